// The Direct3D 9 renderer's filter back end: the framing of a run (begin
// with the draw state saved, pass set-up with work targets and source
// copies, end with the state restored, pass end), the shader loading from
// the filter archive and the common pass draw (RzD3D9Filter.cpp), and the
// per-type pass functions that fill the filter members of the renderer's
// table (RzD3D9FilterPasses.cpp).
#pragma once

#include <cstdint>

#include "D3D9/Windows/RzD3D9Call.h"

#include "Filter/RzFilter.h"
#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

int Graphics_D3D9_Filter_Begin(GraphFilterInfo* info, GraphFilterParams* params);
int Graphics_D3D9_Filter_PassBegin(GraphFilterInfo* info, int32_t* passInput, int32_t* passTarget);
int Graphics_D3D9_Filter_End();
int Graphics_D3D9_Filter_PassEnd(GraphFilterInfo* info, int32_t passTarget, int lastResult);
// floatFlag and channelBits (16 or 32) give the format class.
int32_t Graphics_D3D9_Filter_GetWorkTexture(int floatFlag, int channelBits, int width, int height, int slot);
// A Shader handle of the archive's file, or -1.
int32_t Graphics_D3D9_Filter_LoadShader(const char* fileName);

// What a run changes of the draw state, kept by the begin step and put back by the end step.
struct FilterSavedDrawState {
  IDirect3DSurface9* renderTargets[8];
  IDirect3DSurface9* depthStencil;  // a counted reference while saved
  D3DSURFACE_DESC depthDesc;
  int32_t depthAside;  // unbound for the run's passes
  int32_t blendMode, blendParam, alphaTestMode, alphaTestParam, samplerOverride, drawFilterMode;
};
void Graphics_D3D9_Filter_SaveState(FilterSavedDrawState* saved, int blendFlag);
void Graphics_D3D9_Filter_RestoreState(FilterSavedDrawState* saved);

// The front-end's user shaders and the user-shader textures of the slots a
// pass uses, as they were before it selected its own.
struct D3D9UserShaderState {
  int32_t vertexShader, pixelShader;
  int32_t textures[2];
  int32_t count;
};
D3D9UserShaderState Graphics_D3D9_Filter_SaveUserShaderState(int slots);
void Graphics_D3D9_Filter_RestoreUserShaderState(const D3D9UserShaderState& state);

// The common pass: the record's source (user-shader slot 0) into its
// destination with the selected user pixel shader; custom vertices are four
// 84-byte vertices. 0, or -1 for a dead handle or no target surface.
int Graphics_D3D9_Filter_DrawPass(GraphFilterInfo* info, int divisor, const float* customVertices);

// One pass of the pattern: the sampling, the user shader state kept, the
// constants in layer 1 from c0, the shader and second texture selected, the
// common pass, everything put back. The common pass's result.
struct D3D9FilterPass {
  int32_t shader;
  const float* constants;  // four floats a register
  int32_t vectors;
  int32_t linear;
  int32_t divisor;
  int32_t second;  // a texture for slot 1, -1 none
  const float* vertices;
};
int Graphics_D3D9_Filter_RunPass(GraphFilterInfo* info, const D3D9FilterPass& pass);

// Stretches the pass source's last row of the rectangle over the target's
// rows from below the result down to bottom (the blur's first pass).
int Graphics_D3D9_Filter_StretchRow(const GraphFilterInfo* info, int bottom);

// Fills the filter members of the renderer's table but its framing
// (Filter_Begin, Filter_PassBegin, Filter_PassEnd: RzHardwareBackEndOps.h).
void Graphics_D3D9_FillFilterOps(GraphicsBackEndOps* ops);

}  // namespace ReRaz
