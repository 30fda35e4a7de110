// The Direct3D 11 renderer's filter back end: the framing of a run (begin,
// pass set-up with work targets and source copies, pass end), the shader
// loading from the filter archive and the common pass draw
// (RzD3D11Filter.cpp), and the per-type pass functions that fill the filter
// members of the renderer's table (RzD3D11FilterPasses.cpp).
#pragma once

#include <cstdint>

#include "Filter/RzFilter.h"
#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

int Graphics_D3D11_Filter_Begin(GraphFilterInfo* info, GraphFilterParams* params);
int Graphics_D3D11_Filter_PassBegin(GraphFilterInfo* info, int32_t* passInput, int32_t* passTarget);
int Graphics_D3D11_Filter_PassEnd(GraphFilterInfo* info, int32_t passTarget, int lastResult);
// formatClass: the image's float flag.
int32_t Graphics_D3D11_Filter_GetWorkTexture(int formatClass, int width, int height, int slot);
// A Shader handle of the archive's file, or -1.
int32_t Graphics_D3D11_Filter_LoadShader(const char* fileName);

// What one pass draws besides the record's source into its target.
struct D3D11FilterDraw {
  int32_t shader;        // pixel-shader handle
  int32_t linear;        // linear sampling, else point
  int32_t divisor;       // the result is the source rectangle / divisor
  int32_t second = -1;   // filters: a second texture (blends: the blend graph)
  int32_t secondDepth = 0;  // the second texture's depth view
  const float* vertices = nullptr;  // four 84-byte vertices, or none
  int32_t third = -1;
  int32_t thirdWrap = 0;  // the third texture point-sampled and wrapped
};
// 0, or -1 for a dead handle or a shader that is not a pixel shader.
int Graphics_D3D11_Filter_DrawPass(GraphFilterInfo* info, const D3D11FilterDraw& draw);

// Stretches the pass source's last row of the rectangle over the target's
// rows from below the result down to bottom (the blur's first pass).
int Graphics_D3D11_Filter_StretchRow(const GraphFilterInfo* info, int bottom);

// Fills the filter members of the renderer's table but its framing
// (Filter_Begin, Filter_PassBegin, Filter_PassEnd: RzHardwareBackEndOps.h).
void Graphics_D3D11_FillFilterOps(GraphicsBackEndOps* ops);

}  // namespace ReRaz
