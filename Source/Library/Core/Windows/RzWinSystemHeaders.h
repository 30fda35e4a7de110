// The platform headers the engine's Windows layer is written against, in the
// order they must come (winsock2.h before windows.h): included by RzWinApi.h
// and by the Windows sources' precompiled header (RzWindowsPch.h).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>
#include <dwmapi.h>
#include <imm.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mmsystem.h>
#include <ole2.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <usp10.h>
#include <winnls32.h>
