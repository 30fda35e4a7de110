// The Direct3D 11 filter back end's pass functions: the pass pattern (the
// shader through the filter shader cache, its constants into the filter
// buffer, the common pass of RzD3D11Filter.h) under the shared pass set
// (RzFilterPassSet.h), and the RGBA mix, float colour scale and ambient
// occlusion of its own.
// The renderer's table takes them from Graphics_D3D11_FillFilterOps.
#include <cstring>

#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11Filter.h"

#include "Filter/RzFilterHardware.h"
#include "Filter/RzFilterPassSet.h"
#include "Filter/RzFilterPasses.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzMath.h"
#include "RzSsaoVectors.h"

namespace ReRaz {
namespace {

constexpr int kBackEnd = kFilterShadersD3D11;

// The pass pattern: the device, the shader through its slot, the constants,
// the common pass. A failed common pass is passed on.
int RunPass(GraphFilterInfo* info, int32_t* slot, const char* fileName, const void* constants, int vectors,
            D3D11FilterDraw draw) {
  if (!D3D11Device_IsValid()) return -1;
  draw.shader = FilterShaderFromSlot(slot, fileName, Graphics_D3D11_Filter_LoadShader);
  if (draw.shader < 0) return -1;
  if (vectors > 0) {
    D3D11CbFilter* cb = EditConstants<D3D11CbFilter>();
    if (!cb) return -1;
    std::memcpy(cb->Param, constants, 4 * sizeof(float) * (size_t)vectors);
    Graphics_D3D11_ConstantBuffer_Update(g_D3D11Renderer.cbFilter);
  }
  return Graphics_D3D11_Filter_DrawPass(info, draw);
}

// A described pass (false: its description failed).
int Run(GraphFilterInfo* info, const FilterPass& filterPass, bool described = true) {
  if (!described) return -1;
  D3D11FilterDraw draw{};
  draw.linear = filterPass.linear;
  draw.divisor = filterPass.divisor;
  draw.second = filterPass.second;
  draw.vertices = filterPass.hasVertices ? &filterPass.vertices[0][0] : nullptr;
  return RunPass(info, &GetFilterShaderCache().shader[FilterShaderCacheIndex(kBackEnd, filterPass.number)],
                 FilterShaderFileName(kBackEnd, filterPass.number), filterPass.constants, filterPass.vectors, draw);
}

using Passes = FilterPassSet<kBackEnd, Run, Graphics_D3D11_Filter_StretchRow>;

int FloatColorScale(GraphFilterInfo* info, const float* scale, const float* offset) {
  FilterPass filterPass;
  DescribeFloatColorScale(kBackEnd, scale, offset, &filterPass);
  return Run(info, filterPass);
}

// A row-vector matrix by column, as the shaders' dot products take it.
void Columns(const Mat44F& m, float out[4][4]) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c][r] = m.m[r][c];
}

// The three ambient-occlusion passes by the run's pass index: occlusion from
// the depth graph's depth into the first target, its blur into the second,
// the mix of the mix graph with the occlusion colour into the last.
int Ssao(GraphFilterInfo* info, int32_t depthGraph, float p0, float p1, float p2, float p3, int32_t color,
         float power, int32_t mixGraph) {
  const int pass = info->passIndex;
  if (pass < 0 || pass > 2) return -1;
  D3D11CbSsao cb{};
  int vectors = 2;
  D3D11FilterDraw draw{};
  draw.divisor = 1;
  int32_t width = 0, height = 0;
  QueryGraphTextureSize(info->source, &width, &height);
  if (pass == 0) {
    const float values[4] = {p0, p1, p2, p3};
    std::memcpy(cb.SsaoParam, values, sizeof values);
    cb.SsaoParam1[0] = (float)FrontView().camera->nearZ;
    cb.SsaoParam1[1] = (float)FrontView().camera->farZ;
    cb.SsaoParam1[2] = (float)width;
    cb.SsaoParam1[3] = (float)height;
    // A projection without an inverse leaves it zero: the shader then finds no
    // point and no occlusion (rather than reading the last run's constants).
    Mat44F inverse{};
    if (InvertMatrixF(&inverse, &FrontView().camera->projectionF) < 0) inverse = Mat44F{};
    Columns(FrontView().camera->projectionF, cb.SsaoProjection);
    Columns(inverse, cb.SsaoInverseProjection);
    std::memcpy(cb.SsaoKernel, FilterSsaoKernel, sizeof cb.SsaoKernel);
    vectors = (int)(sizeof cb / (4 * sizeof(float)));
    draw.third = GetSsaoSampleVectorGraph();
    draw.thirdWrap = 1;
    if (draw.third < 0) return -1;
  } else if (pass == 1) {
    cb.SsaoParam[0] = 0.1f;
    cb.SsaoParam1[0] = (float)width;
    cb.SsaoParam1[1] = (float)height;
  } else {
    int r = 0, g = 0, b = 0;
    SplitScreenColorValue((uint32_t)color, &r, &g, &b);
    cb.SsaoParam[0] = (float)r / 255.0f;
    cb.SsaoParam[1] = (float)g / 255.0f;
    cb.SsaoParam[2] = (float)b / 255.0f;
    cb.SsaoParam1[0] = power;
  }
  draw.second = pass == 2 ? mixGraph : depthGraph;
  draw.secondDepth = pass == 2 ? 0 : 1;
  const int number = kFsSsao + pass;
  return RunPass(info, &GetFilterShaderCache().shader[FilterShaderCacheIndex(kBackEnd, number)],
                 FilterShaderFileName(kBackEnd, number), &cb, vectors, draw);
}

int RgbaMixBlend(GraphFilterInfo* info, int r, int g, int b, int a, int pm) {
  if (!D3D11Device_IsValid()) return -1;
  const int codes[4] = {r, g, b, a};
  for (int code : codes) {
    if ((unsigned)code > 15) return -1;
  }
  const RgbaMixChoice choice = ChooseRgbaMixVariant(codes, pm, RgbaMixSameLayout(*info), kBackEnd);
  D3D11FilterDraw draw{};
  draw.divisor = 1;
  draw.linear = info->linearSampling ? 1 : 0;
  draw.shader = RgbaMixShader(choice, kBackEnd, Graphics_D3D11_Filter_LoadShader,
                              choice.kind == kRgbaMixTable ? Graphics_D3D11_GetBlendMixShaderCode(choice.slot) : nullptr);
  if (draw.shader < 0) return -1;
  if (choice.kind == kRgbaMixGeneral) {
    // The general shader reads its codes (+ 0.5) from the first vector.
    D3D11CbFilter* cb = EditConstants<D3D11CbFilter>();
    if (!cb) return -1;
    const float values[4] = {(float)choice.codes[0] + 0.5f, (float)choice.codes[1] + 0.5f,
                             (float)choice.codes[2] + 0.5f, (float)choice.codes[3] + 0.5f};
    std::memcpy(cb->Param, values, sizeof values);
    Graphics_D3D11_ConstantBuffer_Update(g_D3D11Renderer.cbFilter);
  }
  return RunRgbaMixPass(info, choice, [&] { return Graphics_D3D11_Filter_DrawPass(info, draw); });
}

}  // namespace

void Graphics_D3D11_FillFilterOps(GraphicsBackEndOps* o) {
  Passes::Fill(o);
  o->Filter_RGBAMixBlend = RgbaMixBlend;
  o->Filter_FloatColorScale = FloatColorScale;
  o->Filter_SSAO = Ssao;
}

}  // namespace ReRaz
