// The Direct3D 11 filter back end's pass functions: the pass pattern (the
// shader through the filter shader cache, its constants into the filter
// buffer, the common pass of RzD3D11Filter.h) under the shared pass set
// (RzFilterPassSet.h), and the RGBA mix and float colour scale of its own.
// The renderer's table takes them from Graphics_D3D11_FillFilterOps.
#include <cstring>
#include <utility>

#include "RzD3D11.h"
#include "RzD3D11Filter.h"

#include "RzFilterHardware.h"
#include "RzFilterPassSet.h"
#include "RzFilterPasses.h"
#include "RzGraphics.h"
#include "RzLog.h"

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
int Run(GraphFilterInfo* info, const FilterPassSpec& spec, bool described = true) {
  if (!described) return -1;
  D3D11FilterDraw draw{};
  draw.linear = spec.linear;
  draw.divisor = spec.divisor;
  draw.second = spec.second;
  draw.vertices = spec.hasVertices ? &spec.vertices[0][0] : nullptr;
  return RunPass(info, &GetFilterShaderCache().shader[FilterShaderCacheIndex(kBackEnd, spec.number)],
                 FilterShaderFileName(kBackEnd, spec.number), spec.constants, spec.vectors, draw);
}

// This renderer's side of the shared pass functions.
struct Device {
  static constexpr int kBackEnd = ReRaz::kBackEnd;
  static int Run(GraphFilterInfo* info, const FilterPassSpec& spec, bool described) {
    return ReRaz::Run(info, spec, described);
  }
  static void StretchRow(GraphFilterInfo* info, int32_t targetHeight) {
    Graphics_D3D11_Filter_StretchRow(info, targetHeight);
  }
};
using Passes = FilterPassSet<Device>;

int FloatColorScale(GraphFilterInfo* info, const float* scale, const float* offset) {
  FilterPassSpec spec;
  DescribeFloatColorScale(kBackEnd, scale, offset, &spec);
  return Run(info, spec);
}

int32_t PrecompiledMixShader(int32_t* slot, int entry) {
  if (*slot >= 0) return *slot;
  const ShaderCodeEntry* code = Graphics_D3D11_GetBlendMixShaderCode(entry);
  const int32_t shader = code && code->code ? CreatePixelShaderFromMemory(code->code, (int)code->size) : -1;
  if (shader < 0) {
    AddLogUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
    return -1;
  }
  *slot = shader;
  SetHandleDeleteNotice(shader, slot);
  return shader;
}

int RgbaMixBlend(GraphFilterInfo* info, int r, int g, int b, int a, int pm) {
  if (!D3D11Device_IsValid()) return -1;
  const int codes[4] = {r, g, b, a};
  for (int code : codes) {
    if ((unsigned)code > 15) return -1;
  }
  const RgbaMixChoice choice = ChooseRgbaMixVariant(codes, pm, RgbaMixSameLayout(*info), kBackEnd);
  FilterShaderCache& cache = GetFilterShaderCache();
  int32_t* slot = RgbaMixCacheSlot(cache, choice, kBackEnd);
  D3D11FilterDraw draw{};
  draw.divisor = 1;
  draw.linear = info->linearSampling ? 1 : 0;
  const float c[4] = {(float)choice.codes[0] + 0.5f, (float)choice.codes[1] + 0.5f, (float)choice.codes[2] + 0.5f,
                      (float)choice.codes[3] + 0.5f};
  if (choice.swap) std::swap(info->source, info->blendGraph);
  int result;
  if (choice.kind == kRgbaMixTable) {
    draw.shader = PrecompiledMixShader(slot, choice.slot);
    result = draw.shader < 0 ? -1 : Graphics_D3D11_Filter_DrawPass(info, draw);
  } else {
    result = RunPass(info, slot, choice.fileName, c, 1, draw);
  }
  if (choice.swap) std::swap(info->source, info->blendGraph);
  return result;
}

}  // namespace

void Graphics_D3D11_FillFilterOps(GraphicsBackEndOps* o) {
  o->Filter_Begin = Graphics_D3D11_Filter_Begin;
  o->Filter_PassBegin = Graphics_D3D11_Filter_PassBegin;
  o->Filter_PassEnd = Graphics_D3D11_Filter_PassEnd;
  Passes::Fill(o);
  o->Filter_RGBAMixBlend = RgbaMixBlend;
  o->Filter_FloatColorScale = FloatColorScale;
}

}  // namespace ReRaz
