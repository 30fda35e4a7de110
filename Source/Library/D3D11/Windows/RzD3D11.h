// The Direct3D 11 renderer: the call layer over Direct3D 11 and DXGI, device
// and formats, start-up and shutdown, swap chains and the present, the
// device-state cache, the vertex batch, the 2D primitives, the built-in
// shaders, graph textures, draw targets and shadow maps.
//
// Everything runs on the main thread; a loading thread reaches the device only
// through the hand-over forms of the call layer (fromLoadingThread). The
// front-end reaches the renderer through its dispatch table
// (GetD3D11BackEndOps, RzD3D11BackEnd.cpp).
//
// The declarations are split by role: RzD3D11Call.h (the call layer),
// RzD3D11Device.h (device, start-up, swap chains), RzD3D11State.h (the
// device-state cache), RzD3D11Draw.h (batch and primitives),
// RzD3D11Resources.h (shaders, textures, targets, shadow maps); the constant
// buffers' records are in RzD3D11ConstantBuffers.h. The renderer's files and
// tests include this header; the roles' own files include only their roles.
#pragma once

#include "D3D11/Windows/RzD3D11Call.h"
// After the platform headers of the call layer (see there).
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"
