// What the hardware renderers' filter back ends share: the filter shader
// file names by shader number, the cached work render targets, the plan of
// one pass (which target it draws into, whether its source is copied first),
// the pass end's copy into the destination, shader loading through a cache
// slot, and the choice of an RGBA-mix shader variant. Platform-free; the
// Direct3D 11 and Direct3D 9 filter modules call it, host tests check it.
#pragma once

#include <cstdint>
#include <utility>

#include "Filter/RzFilter.h"
#include "Graphics/RzGraph.h"

namespace ReRaz {

// ---- Shader file names ----
enum FilterShaderBackEnd : int { kFilterShadersD3D9 = 0, kFilterShadersD3D11 = 1 };
// Numbers both tables share.
enum FilterShaderNumber : int {
  kFsMono = 0,
  kFsGauss = 1,      // + 0, 1, 2 for 8, 16, 32 pixels
  kFsDownScale = 4,  // + 0, 1, 2 for divisor 2, 4, 8
  kFsBrightClip = 8,  // + pm + 2 x fill + 4 x greater
  kFsBrightnessScale = 16,
  kFsHsb = 18,  // Direct3D 11: base + pm, hue lock + 2 + pm
  kFsInvert = 24,
  kFsLevel = 26,
  kFsTwoColor = 28,
  kFsGradientMap = 30,
  kFsGradientMapRev = 32,
  kFsReplacement = 34,
  kFsPremultipliedAlpha = 36,
  kFsInterpolatedAlpha = 37,
  kFsYuv = 38,  // + (UV graph) + 2 x (alpha from the right half)
  kFsBicubic = 42,
  kFsLanczos3 = 43,
  kFsSsao = 44,  // Direct3D 11: + pass
  kFsFloatColorScale = 47,
};
int FilterShaderCount(int backEnd);
// The blend shader number of a blend type on a back end; the general RGBA-mix
// shaders come after the blends.
int FilterBlendShaderNumber(int backEnd, int blendType);
int FilterRgbaMixBaseNumber(int backEnd);
// The file name of a shader number, or null for a gap or a number outside the table.
const char* FilterShaderFileName(int backEnd, int number);

// The FilterShaderCache slot of a shader number (the cache counts as Direct3D 11 does).
int FilterShaderCacheIndex(int backEnd, int number);

// ---- Work render targets ----
// The exponent of the smallest power of two at least side (0 for 0 and 1).
int FilterWorkExponent(int side);
// One back end's cache: formatClasses x 18 x 18 x 2 handles, 0 or negative when none.
struct FilterWorkTable {
  int32_t* entries;
  int32_t formatClasses;
};
inline int FilterWorkIndex(int formatClass, int widthExponent, int heightExponent, int slot) {
  return ((formatClass * 18 + widthExponent) * 18 + heightExponent) * 2 + slot;
}
// The cached target of (formatClass, width, height, slot) rounded to powers of
// two, made from params when the entry holds no live graph; -1 (logged) when
// it cannot be made or the class or a side is out of range.
int32_t FilterWorkTarget(const FilterWorkTable& table, int formatClass, int width, int height, int slot,
                         const GraphCreateParams& params);

// ---- The plan of one pass ----
struct FilterPassFacts {
  int32_t sourceIsGraph;
  int32_t destIsGraph;      // neither the back screen nor a shadow map
  int32_t sourceIsDest;     // the caller's source is the destination
  int32_t destDrawable;     // the destination graph is a render target
  int32_t sameNeedsWork;    // Direct3D 9: source = dest needs its own target only with the work flag
  int32_t workFlag;
  int32_t passIndex, passCount;
  int32_t sourcePlain;  // one texture starting at its texture's origin
};
struct FilterPassPlan {
  int32_t targetIsDest;  // the pass draws straight into the destination
  int32_t targetSlot;    // else the work slot it draws into
  int32_t copySource;    // the source is first copied into a work target
  int32_t copySlot;
};
FilterPassPlan PlanFilterPass(const FilterPassFacts& facts);
// The facts the run itself gives; the renderer adds those of the source and
// the destination.
inline FilterPassFacts FilterRunFacts(const GraphFilterInfo& info) {
  FilterPassFacts facts{};
  facts.sourceIsDest = info.source == info.dest ? 1 : 0;
  facts.workFlag = info.workFlag;
  facts.passIndex = info.passIndex;
  facts.passCount = info.passCount;
  return facts;
}
// The size a pass's work target must cover: the source's (graph size with a
// copy, else texture size) and the result's rectangle at the destination
// position, each way.
void FilterWorkSize(const GraphFilterInfo& info, int copySource, int32_t* width, int32_t* height);
// A pass begun as planned: its target is the destination or the renderer's
// work target workTarget(width, height, slot); a source the plan copies is
// read from copySource(slot). 0, or -1 when either was not made.
template <class WorkTarget, class CopySource>
int BeginPlannedFilterPass(const GraphFilterInfo& info, const FilterPassFacts& facts, int32_t* passInput,
                           int32_t* passTarget, WorkTarget workTarget, CopySource copySource) {
  const FilterPassPlan plan = PlanFilterPass(facts);
  if (plan.targetIsDest) {
    *passTarget = info.dest;
  } else {
    int32_t width, height;
    FilterWorkSize(info, plan.copySource, &width, &height);
    *passTarget = workTarget(width, height, plan.targetSlot);
    if (*passTarget < 0) return -1;
  }
  if (plan.copySource) {
    const int32_t copy = copySource(plan.copySlot);
    if (copy < 0) return -1;
    *passInput = copy;
  }
  return 0;
}

// The pass end, shared: copies the result out of a work target into the
// destination when the run drew elsewhere. 0.
int FilterPassEndCopy(const GraphFilterInfo& info, int32_t passTarget, int lastResult);

// ---- Shaders through the cache ----
// Loads a file's shader on the active back end: a Shader handle, or -1.
using FilterShaderLoader = int32_t (*)(const char* fileName);
// A shader (kind 1 pixel, 0 vertex) made from a file of a back end's filter
// archive: its handle, or -1 (no archive, no such file, not created).
struct ArchiveRecord;
int32_t LoadFilterShaderFromArchive(ArchiveRecord* archive, const char* fileName, int kind = 1);
// The slot's shader, loading it when the slot holds none; a failure logs
// "フィルター用シェーダーの作成に失敗しました %s" with the file name and gives -1.
int32_t FilterShaderFromSlot(int32_t* slot, const char* fileName, FilterShaderLoader load);

// The Level filter's lookup graph (256 x 1, texel i in every colour channel
// what the software filter makes of a straight byte i: bounds, gamma and
// output range in one), remade when the map changes or the graph was
// deleted; -1 when it cannot be made. Bounds are whole 0..255 values.
struct FilterLevelMap {
  int32_t inMin, inMax, outMin, outMax;
  float gamma;
};
int32_t FilterLevelGraph(const FilterLevelMap& map);

// ---- RGBA-mix variants ----
enum RgbaMixKind : int { kRgbaMixTable = 0, kRgbaMixNamedGrey, kRgbaMixNamedRgb, kRgbaMixGeneral };
struct RgbaMixChoice {
  int32_t kind;
  int32_t slot;        // in the kind's cache array (table: the precompiled entry)
  int32_t swap;        // source and blend graphs exchanged for the pass
  int32_t codes[4];    // as the shader's constants take them
  char fileName[48];   // named and general kinds
};
// The variant of codes (each 0..15, checked by the caller) with the
// premultiplied flag; sameLayout: the blend graph is the source's size and
// the blend rectangle (where given) covers the source rectangle exactly.
RgbaMixChoice ChooseRgbaMixVariant(const int* codes, int premultiplied, int sameLayout, int backEnd);
// 1 when the run's blend graph lies over its source exactly (the special
// forms need it): the same size, and a given blend rectangle over the source's.
int RgbaMixSameLayout(const GraphFilterInfo& info);
// The shader cache slot of a choice.
int32_t* RgbaMixCacheSlot(FilterShaderCache& cache, const RgbaMixChoice& choice, int backEnd);
// The shader of a choice through its cache slot: the precompiled entry made
// from code (the back end's table entry of the choice), or the named or
// general file through load; a failure logs as the kind's and gives -1.
struct ShaderCodeEntry;
int32_t RgbaMixShader(const RgbaMixChoice& choice, int backEnd, FilterShaderLoader load, const ShaderCodeEntry* code);
// Runs a choice's pass (pass() gives its result) with the source and blend
// graphs exchanged for it where the choice says so, and put back after it.
template <class Pass>
int RunRgbaMixPass(GraphFilterInfo* info, const RgbaMixChoice& choice, Pass pass) {
  if (choice.swap) std::swap(info->source, info->blendGraph);
  const int result = pass();
  if (choice.swap) std::swap(info->source, info->blendGraph);
  return result;
}

}  // namespace ReRaz
