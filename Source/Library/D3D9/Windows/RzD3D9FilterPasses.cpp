// The Direct3D 9 filter back end's pass functions: the pass pattern of
// RzD3D9Filter.h (the shader through the filter shader cache) under the
// shared pass set (RzFilterPassSet.h), and its RGBA mix (precompiled table
// or general shader). The renderer's table takes them from
// Graphics_D3D9_FillFilterOps.
#include "D3D9/Windows/RzD3D9Filter.h"

#include "D3D9/Windows/RzD3D9Call.h"
#include "D3D9/Windows/RzD3D9Shader.h"

#include "Filter/RzFilterHardware.h"
#include "Filter/RzFilterPassSet.h"
#include "Filter/RzFilterPasses.h"
#include "Graphics/RzGraphics.h"

namespace ReRaz {
namespace {

constexpr int kBackEnd = kFilterShadersD3D9;

int RunShader(GraphFilterInfo* info, const FilterPass& filterPass, int32_t* slot, const char* fileName) {
  if (!Direct3DDevice9_IsValid()) return -1;
  D3D9FilterPass pass{};
  pass.shader = FilterShaderFromSlot(slot, fileName, Graphics_D3D9_Filter_LoadShader);
  if (pass.shader < 0) return -1;
  pass.constants = &filterPass.constants[0][0];
  pass.vectors = filterPass.vectors;
  pass.linear = filterPass.linear;
  pass.divisor = filterPass.divisor;
  pass.second = filterPass.second;
  pass.vertices = filterPass.hasVertices ? &filterPass.vertices[0][0] : nullptr;
  return Graphics_D3D9_Filter_RunPass(info, pass);
}

// A described pass (false: its description failed).
int Run(GraphFilterInfo* info, const FilterPass& filterPass, bool described = true) {
  if (!described) return -1;
  return RunShader(info, filterPass,
                   &GetFilterShaderCache().shader[FilterShaderCacheIndex(kBackEnd, filterPass.number)],
                   FilterShaderFileName(kBackEnd, filterPass.number));
}

using Passes = FilterPassSet<kBackEnd, Run, Graphics_D3D9_Filter_StretchRow>;

// An RGBA mix: a precompiled table entry or a named file where the codes
// and layout allow one (the graphs exchanged for codes 4..7), else the
// general shader; c0 the ratio, c1 the codes (+ 0.5), point sampling.
int RgbaMixBlend(GraphFilterInfo* info, int r, int g, int b, int a, int pm) {
  const int codes[4] = {r, g, b, a};
  for (int code : codes) {
    if ((unsigned)code > 15) return -1;
  }
  if (!Direct3DDevice9_IsValid()) return -1;
  const RgbaMixChoice choice = ChooseRgbaMixVariant(codes, pm, RgbaMixSameLayout(*info), kBackEnd);
  D3D9FilterPass pass{};
  pass.shader = RgbaMixShader(choice, kBackEnd, Graphics_D3D9_Filter_LoadShader,
                              choice.kind == kRgbaMixTable ? Graphics_D3D9_GetRGBAMixShaderCode(choice.slot) : nullptr);
  if (pass.shader < 0) return -1;
  FilterPass filterPass;
  DescribeBlend(kBackEnd, *info, &filterPass);
  for (int c = 0; c < 4; ++c) filterPass.constants[1][c] = (float)choice.codes[c] + 0.5f;
  pass.constants = &filterPass.constants[0][0];
  pass.vectors = 2;
  pass.linear = 0;
  pass.divisor = 1;
  pass.second = -1;
  return RunRgbaMixPass(info, choice, [&] { return Graphics_D3D9_Filter_RunPass(info, pass); });
}

}  // namespace

void Graphics_D3D9_FillFilterOps(GraphicsBackEndOps* o) {
  o->Filter_End = Graphics_D3D9_Filter_End;
  Passes::Fill(o);
  o->Filter_RGBAMixBlend = RgbaMixBlend;
}

}  // namespace ReRaz
