// The precompiled header of the engine's Windows sources (Source/Library/
// CMakeLists.txt): the platform headers they include, parsed once per build
// instead of once per file. winnt.h alone pulls in every intrinsics header of
// the compiler, about two seconds of each file's compile. Platform headers
// only (RzWinSystemHeaders.h and the renderers'); a file still includes what
// it uses itself. No standard header: which of stdio.h and wchar.h a file
// meets first decides the linkage of stdio.h's inline functions, and that
// stays each file's own.
#pragma once

#include "Core/Windows/RzWinSystemHeaders.h"

#include <d3d11.h>
#include <dxgi1_6.h>
#include <d3d9.h>

// As in the renderers' call-layer headers: user32's macro of that name would
// rename the front-end's DrawState in the files that include it after this.
#undef DrawState
