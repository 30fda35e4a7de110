// The filter back ends' shared part (see RzFilterHardware.h): name tables,
// work targets, pass plans, the pass end and the RGBA-mix variant choice.
#include "Filter/RzFilterHardware.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Files/RzArchive.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Filter/RzFilterKernels.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Graphics/RzShaderCode.h"

namespace ReRaz {
namespace {

// Files of the numbers both tables share (0..17 and 24..43).
const char* const kSharedNames[44] = {
    "Mono.pso",
    "Gauss_08Pixel_PS.pso",
    "Gauss_16Pixel_PS.pso",
    "Gauss_32Pixel_PS.pso",
    "DownScaleX2.pso",
    "DownScaleX4.pso",
    "DownScaleX8.pso",
    nullptr,
    "BrightClipLess.pso",
    "BrightClipLess_PMA.pso",
    "BrightClipFillLess.pso",
    "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso",
    "BrightClipGreater_PMA.pso",
    "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso",
    "BrightnessScale_PMA.pso",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // the Hsb files differ by back end
    "Invert.pso",
    "Invert_PMA.pso",
    "Level.pso",
    "Level_PMA.pso",
    "TwoColor.pso",
    "TwoColor_PMA.pso",
    "GradientMap.pso",
    "GradientMap_PMA.pso",
    "GradientMapRev.pso",
    "GradientMapRev_PMA.pso",
    "Replacement.pso",
    "Replacement_PMA.pso",
    "PremultipliedAlpha.pso",
    "InterpolatedAlpha.pso",
    "Y2uv2ToRgb.pso",
    "Y2uv1ToRgb.pso",
    "Y2uv2ToRgb_RRA.pso",
    "Y2uv1ToRgb_RRA.pso",
    "Bicubic.pso",
    "Lanczos3.pso",
};
// The first row is for Direct3D 9, the second for Direct3D 11, and the column is the shader number
// less 18. Number 20 is therefore the HSB to RGB step in one row and the hue lock in the other.
// The two nulls make 22 and 23 gaps on Direct3D 11.
const char* const kHsbNames[2][6] = {
    {"Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso",
     "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso"},
    {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", nullptr, nullptr},
};
// Numbers 44 to 47 of the Direct3D 11 table. These four push its blend shaders up to 48, where
// Direct3D 9 starts them at 44.
const char* const kD3D11OnlyNames[4] = {"SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", "FloatColorScale.pso"};
// Blend types 0..35; the RGBA mixes (1 and 18) have shaders of their own.
const char* const kBlendNames[36] = {
    "BasBF_Normal.pso",         nullptr,
    "BasBF_Multiple.pso",       "BasBF_Difference.pso",
    "BasBF_Add.pso",            "BasBF_Screen.pso",
    "BasBF_Overlay.pso",        "BasBF_Dodge.pso",
    "BasBF_Burn.pso",           "BasBF_Darken.pso",
    "BasBF_Lighten.pso",        "BasBF_SoftLight.pso",
    "BasBF_HardLight.pso",      "BasBF_Exclusion.pso",
    "BasBF_Normal_AlphaCh.pso", "BasBF_Add_AlphaCh.pso",
    "BasBF_Multiple_AOnly.pso", "BasBF_Normal_PMA.pso",
    nullptr,                    "BasBF_Multiple_PMA.pso",
    "BasBF_Difference_PMA.pso", "BasBF_Add_PMA.pso",
    "BasBF_Screen_PMA.pso",     "BasBF_Overlay_PMA.pso",
    "BasBF_Dodge_PMA.pso",      "BasBF_Burn_PMA.pso",
    "BasBF_Darken_PMA.pso",     "BasBF_Lighten_PMA.pso",
    "BasBF_SoftLight_PMA.pso",  "BasBF_HardLight_PMA.pso",
    "BasBF_Exclusion_PMA.pso",  "BasBF_Normal_AlphaCh_PMA.pso",
    "BasBF_Add_AlphaCh_PMA.pso", "BasBF_Multiple_AOnly_PMA.pso",
    "BasBF_Mask.pso",           "BasBF_Mask_PMA.pso",
};
// Indexed by the premultiplied flag; these are the last two numbers of either table.
const char* const kRgbaMixBaseNames[2] = {"RGBAMix_Base.pso", "RGBAMix_Base_PMA.pso"};
const char kChannelLetters[4] = {'R', 'G', 'B', 'A'};

int BlendBase(int backEnd) { return backEnd == kFilterShadersD3D11 ? 48 : 44; }

}  // namespace

// Blend base, 36 blend types and two general mixes: 48 + 36 + 2 = 86, or 44 + 36 + 2 = 82. A new
// name in any table must be carried through to these totals and to BlendBase.
int FilterShaderCount(int backEnd) { return backEnd == kFilterShadersD3D11 ? 86 : 82; }
// The type is not range-checked here: 36 would already land on the first general RGBA mix. Types 1
// and 18 give numbers whose file name is null.
int FilterBlendShaderNumber(int backEnd, int blendType) { return BlendBase(backEnd) + blendType; }
int FilterRgbaMixBaseNumber(int backEnd) { return BlendBase(backEnd) + 36; }

// The range tests run in rising order and each index relies on the ones before it. The Hsb range
// has to be tested ahead of the shared table, which holds only nulls there.
const char* FilterShaderFileName(int backEnd, int number) {
  const int base = BlendBase(backEnd);
  if (number < 0 || number >= FilterShaderCount(backEnd)) return nullptr;
  if (number >= 18 && number < 24) return kHsbNames[backEnd == kFilterShadersD3D11 ? 1 : 0][number - 18];
  if (number < 44) return kSharedNames[number];
  // With Direct3D 9 the base is 44, so this test cannot hold and 44 goes on to the blend names.
  if (number < base) return kD3D11OnlyNames[number - 44];
  if (number < base + 36) return kBlendNames[number - base];
  return kRgbaMixBaseNames[number - base - 36];
}

// Direct3D 9 numbers from 44 up move by four, past the slots of the Direct3D 11-only shaders: its
// blend type 0, number 44, is kept in slot 48.
int FilterShaderCacheIndex(int backEnd, int number) {
  return number < 44 || backEnd == kFilterShadersD3D11 ? number : number + 4;
}

// A side of 640 gives 10 (1024) and 512 gives exactly 9. Zero and negative sides give 0, and the
// limit of 31 keeps the shift within an int for huge sides.
int FilterWorkExponent(int side) {
  int e = 0;
  while (e < 31 && (1 << e) < side) ++e;
  return e;
}

int32_t FilterWorkTarget(const FilterWorkTable& table, int formatClass, int width, int height, int slot,
                         const GraphCreateParams& params) {
  const int we = FilterWorkExponent(width), he = FilterWorkExponent(height);
  // The table has 18 exponents each way, so 17 (131072 pixels) is the largest side it can index.
  // The mask test lets only slots 0 and 1 through.
  if (formatClass < 0 || formatClass >= table.formatClasses || we > 17 || he > 17 || (slot & ~1)) return -1;
  // For class 0, 640 x 480 and slot 1 the exponents are 10 and 9, giving entry (10 * 18 + 9) * 2 +
  // 1 = 379. The creation parameters are not part of the key, so a live entry is returned whatever
  // params holds.
  int32_t& entry = table.entries[FilterWorkIndex(formatClass, we, he, slot)];
  // An entry is trusted only while its handle is a live graph.
  if (entry > 0 && GetGraphRecord(entry, 0)) return entry;
  const int32_t graph = CreateGraphFromParams(&params, 1 << we, 1 << he, 0, 0, 0, 0);
  // A failed creation leaves its negative value in the entry, which counts as empty, so the next
  // request tries again.
  entry = graph;
  if (graph < 0) {
    AddLogFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << we, 1 << he);
    return -1;
  }
  // The notice takes the address of the table entry itself, so the table must stay in place while
  // the graph lives.
  SetHandleDeleteNotice(graph, &entry);
  return graph;
}

FilterPassPlan PlanFilterPass(const FilterPassFacts& f) {
  // With sameNeedsWork clear, a source that is also the destination needs its own target in any
  // run; with it set, only when the work flag is set too.
  const bool sameNeedsOwn = f.sourceIsDest && (!f.sameNeedsWork || f.workFlag);
  const bool needsOwn = f.sourceIsGraph && f.destIsGraph && (sameNeedsOwn || !f.destDrawable);
  // Two passes: the first into a work target, the last into the destination.
  const bool parity = f.workFlag && ((f.passIndex & 1) == (f.passCount & 1));
  // The last pass index always differs in parity from the count, so with the work flag the passes
  // alternate and end on the destination. Of two passes, pass 0 goes to work slot 0 and pass 1 to
  // the destination. If the destination cannot be drawn to directly, pass 1 takes slot 1 instead.
  FilterPassPlan plan{};
  plan.copySource = f.sourceIsGraph && f.passIndex == 0 && !f.sourcePlain ? 1 : 0;
  if (!needsOwn && !parity) {
    plan.targetIsDest = 1;
    plan.targetSlot = -1;
    plan.copySlot = 0;
  } else {
    plan.targetSlot = needsOwn && !parity ? 1 : 0;
    // The copied source takes the slot not drawn into; sharing one would make the pass read the
    // graph it is writing.
    plan.copySlot = 1 - plan.targetSlot;
  }
  return plan;
}

void FilterWorkSize(const GraphFilterInfo& info, int copySource, int32_t* width, int32_t* height) {
  int32_t w = 0, h = 0;
  if (copySource && info.sourceRecord) {
    w = info.sourceRecord->width;
    h = info.sourceRecord->height;
  } else {
    QueryGraphTextureSize(info.source, &w, &h);
  }
  // The result lands at the destination position: the target reaches that far too.
  const int divisor = info.divisor > 0 ? info.divisor : 1;
  // A 256 pixel wide source rectangle with divisor 1 and destX 300 needs 556 columns, though the
  // source may be only 256 wide. The division truncates, and FilterPassEndCopy computes the same
  // edges, so the two must change together.
  const int32_t right = info.destX + (info.srcX2 - info.srcX1) / divisor;
  const int32_t bottom = info.destY + (info.srcY2 - info.srcY1) / divisor;
  *width = w > right ? w : right;
  *height = h > bottom ? h : bottom;
}

// The result is 0 on every path, so it tells nothing about the run; a caller that needs to know of
// a failure must keep lastResult.
int FilterPassEndCopy(const GraphFilterInfo& info, int32_t passTarget, int lastResult) {
  if (lastResult < 0) return 0;
  // A run that drew into the destination is done (with the source as the
  // destination it never does: such runs get a work target).
  if (passTarget == info.dest) return 0;
  const int divisor = info.divisor > 0 ? info.divisor : 1;
  // The work target holds the result at the destination's own coordinates, so one offset serves
  // for both reading and writing.
  CopyGraphRectToGraph(passTarget, 0, 0, info.destX, info.destY, info.destX + (info.srcX2 - info.srcX1) / divisor,
                       info.destY + (info.srcY2 - info.srcY1) / divisor, info.destX, info.destY, info.dest);
  return 0;
}

int32_t LoadFilterShaderFromArchive(ArchiveRecord* archive, const char* fileName, int kind) {
  if (!archive) return -1;
  ArchiveFileState file{};
  if (OpenArchiveFile(&file, archive, fileName, 0) < 0) return -1;
  // The stored data may be packed: read through the archive, whole.
  const uint64_t size = file.entry.dataSize;
  // An empty file, or one of 16 MiB or more, gets no buffer and ends as -1 through the common exit
  // below. The limit also keeps the later cast of the size to int in range.
  void* code = size > 0 && size < (1u << 24) ? RZ_ALLOC((size_t)size) : nullptr;
  int32_t shader = -1;
  // A short read counts as a failure, so a truncated shader is never handed on for creation.
  if (code && ReadInArchiveFile(&file, code, size) == size) {
    shader = CreateShaderFromMemory(kind, code, (int)size, 0, 0, 0);
  }
  CloseArchiveFile(&file);
  RZ_FREE(code);
  return shader;
}

namespace {
// The slot's shader, loaded when the slot holds none; a failure logs format
// with the file name.
int32_t ShaderFromSlotLogged(int32_t* slot, const char* fileName, FilterShaderLoader load, const char16_t* format) {
  // Zero counts as a loaded handle here, unlike in the work target table, so an empty slot must
  // hold a negative number.
  if (*slot >= 0) return *slot;
  // A null name, as the table gives for a gap, skips the loader and is logged with an empty name.
  // The slot stays at -1, so a later call tries and logs again.
  const int32_t shader = fileName ? load(fileName) : -1;
  if (shader < 0) {
    *slot = -1;
    char16_t name[64] = {};
    if (fileName) {
      ConvertCharCodeStringEx(fileName, (int)std::strlen(fileName), kCharCodeAscii, name, sizeof name,
                              kCharCodeUtf16Le);
    }
    AddLogFormatUtf16(format, name);
    return -1;
  }
  *slot = shader;
  SetHandleDeleteNotice(shader, slot);
  return shader;
}
}  // namespace

int32_t FilterShaderFromSlot(int32_t* slot, const char* fileName, FilterShaderLoader load) {
  return ShaderFromSlotLogged(slot, fileName, load, u"フィルター用シェーダーの作成に失敗しました %s");
}

namespace {
// The bounds of the map the cache's lookup graph holds (its gamma is the cache's).
FilterLevelMap g_LevelGraphMap;

// Gamma is left out because the cache keeps it apart and it is compared with a tolerance; the
// bounds are whole numbers and must match exactly.
bool SameBounds(const FilterLevelMap& a, const FilterLevelMap& b) {
  return a.inMin == b.inMin && a.inMax == b.inMax && a.outMin == b.outMin && a.outMax == b.outMax;
}
}  // namespace

int32_t FilterLevelGraph(const FilterLevelMap& map) {
  FilterShaderCache& cache = GetFilterShaderCache();
  const bool live = cache.gammaGraph > 0 && GetGraphRecord(cache.gammaGraph, 0);
  if (live && std::fabs(cache.gamma - map.gamma) <= 0.0001f && SameBounds(g_LevelGraphMap, map)) {
    return cache.gammaGraph;
  }
  // A live graph with another map keeps its handle and has its texels rewritten below, so the
  // handle stays the same while its contents follow the latest map.
  if (!live) {
    GraphCreateParams params;
    InitGraphCreateParams(&params, 32, 1, 0);
    const int32_t graph = CreateGraphFromParams(&params, 256, 1, 0, 0, 0, 0);
    if (graph < 0) return cache.gammaGraph = -1;
    cache.gammaGraph = graph;
    SetHandleDeleteNotice(graph, &cache.gammaGraph);
  }
  // The software kernel run over the 256 grey levels gives each byte's
  // result exactly as it filters that byte.
  int32_t table[256];
  GraphFilter_LevelTable(map.gamma, table);
  PixelFilterParams p{};
  p.levelTable = table;
  p.inMin = map.inMin;
  p.inMax = map.inMax;
  p.outMin = map.outMin;
  p.outMax = map.outMax;
  BaseImage image{};
  if (CreateArgb32BaseImage(256, 1, &image) < 0) return -1;
  uint8_t grey[256 * 4];
  for (int i = 0; i < 256; ++i) {
    const uint8_t pixel[4] = {(uint8_t)i, (uint8_t)i, (uint8_t)i, 255};
    std::memcpy(grey + 4 * i, pixel, 4);
  }
  KernelRun run{};
  run.source = grey;
  // One row of 256 four-byte pixels is 1024 bytes. With a height of 1 no second row is reached, so
  // the same pitch serves for the image too.
  run.sourcePitch = sizeof grey;
  run.dest = image.Pixels;
  run.destPitch = sizeof grey;
  run.width = 256;
  run.height = 1;
  PixelFilterKernels()[kPixelLevel].kernel(run, p);
  const PixelRect whole{0, 0, 256, 1};
  const int written = TransferBaseImageToGraph(&whole, 0, 0, cache.gammaGraph, &image, nullptr, 0, 0, 0, 0);
  // Disposed before the result is tested, so both ways out release the image.
  DisposeBaseImage(&image);
  if (written < 0) return -1;
  // Gamma and bounds describe the uploaded texels and are stored together, since the reuse test at
  // the top compares both.
  cache.gamma = map.gamma;
  g_LevelGraphMap = map;
  return cache.gammaGraph;
}

// Codes 0 to 3 pick R, G, B, A of the source and 4 to 7 those of the blend graph. The special
// forms want the colour from the source, so a choice the other way round is turned by swapping the
// graphs and moving the codes by four.
RgbaMixChoice ChooseRgbaMixVariant(const int* codes, int premultiplied, int sameLayout, int backEnd) {
  RgbaMixChoice c{};
  int r = codes[0], g = codes[1], b = codes[2], a = codes[3];
  const int pm = premultiplied ? 1 : 0;
  const char* suffix = pm ? "_PMA" : "";
  auto all = [&](int lo, int hi) { return r >= lo && r <= hi && g >= lo && g <= hi && b >= lo && b <= hi && a >= lo && a <= hi; };
  c.kind = kRgbaMixGeneral;
  if (sameLayout && all(0, 7)) {
    if (all(0, 3) || all(4, 7)) {
      if (r >= 4) {
        c.swap = 1;
        r -= 4, g -= 4, b -= 4, a -= 4;
      }
      c.kind = kRgbaMixTable;
      // The codes act as base-4 digits, giving 512 slots with the flag. Codes 6, 5, 4, 7 swap to
      // 2, 1, 0, 3, which is 147, so the slot is 294, or 295 when premultiplied.
      c.slot = (((r * 4 + g) * 4 + b) * 4 + a) * 2 + pm;
    } else if (r == g && g == b && r != 3 && r != 7) {
      // One colour code three times, with alpha from the other graph, since the single-graph case
      // is already taken. Codes 5, 5, 5, 3 swap to 1, 1, 1, 7: slot (3 + 1 * 4) * 2 = 14 and file
      // RGBAMix_SGSGSGBA.pso. A repeated alpha code, 3 or 7, goes to the general shader.
      if (r >= 4) {
        c.swap = 1;
        r -= 4, g -= 4, b -= 4, a += 4;
      }
      c.kind = kRgbaMixNamedGrey;
      c.slot = ((a - 4) + r * 4) * 2 + pm;
      std::snprintf(c.fileName, sizeof c.fileName, "RGBAMix_S%cS%cS%cB%c%s.pso", kChannelLetters[r],
                    kChannelLetters[r], kChannelLetters[r], kChannelLetters[a - 4], suffix);
    } else if ((r == 0 && g == 1 && b == 2 && a >= 4) || (r == 4 && g == 5 && b == 6 && a <= 3)) {
      // Codes 4, 5, 6, 3 become 0, 1, 2, 7 with a swap: slot 6 and file RGBAMix_SRSGSBBA.pso.
      if (r == 4) {
        c.swap = 1;
        r = 0, g = 1, b = 2, a += 4;
      }
      c.kind = kRgbaMixNamedRgb;
      c.slot = (a - 4) * 2 + pm;
      std::snprintf(c.fileName, sizeof c.fileName, "RGBAMix_SRSGSBB%c%s.pso", kChannelLetters[a - 4], suffix);
    }
  }
  // Differing layouts, codes above 7 and mixtures such as 0, 1, 6, 3 end here, with the codes
  // unchanged and no swap.
  if (c.kind == kRgbaMixGeneral) {
    c.slot = FilterRgbaMixBaseNumber(backEnd) + pm;
    std::snprintf(c.fileName, sizeof c.fileName, "%s", kRgbaMixBaseNames[pm]);
  }
  // These are the codes after any swap, so they fit only a pass run with the graphs exchanged as
  // RunRgbaMixPass does it.
  c.codes[0] = r, c.codes[1] = g, c.codes[2] = b, c.codes[3] = a;
  return c;
}

int32_t* RgbaMixCacheSlot(FilterShaderCache& cache, const RgbaMixChoice& choice, int backEnd) {
  switch (choice.kind) {
    case kRgbaMixTable:
      return &cache.rgbaMixTable[choice.slot];
    case kRgbaMixNamedGrey:
      return &cache.rgbaMixNamedGrey[choice.slot];
    case kRgbaMixNamedRgb:
      return &cache.rgbaMixNamedRgb[choice.slot];
    // On Direct3D 9 the premultiplied mix is number 81, and 81 - 80 + 84 gives slot 85, the same
    // as FilterShaderCacheIndex.
    default:
      // The cache keeps the general shaders at the Direct3D 11 numbers.
      return &cache.shader[84 + (choice.slot - FilterRgbaMixBaseNumber(backEnd))];
  }
}

int RgbaMixSameLayout(const GraphFilterInfo& info) {
  const GraphRecord* source = info.sourceRecord;
  const GraphRecord* blend = info.blendRecord;
  bool same = source && blend && source->width == blend->width && source->height == blend->height;
  // An unscaled blend rectangle is matched by its top left corner alone; a scaled one must match
  // at the far corner too. Without a rectangle, equal graph sizes are enough.
  if (info.blendRectGiven) {
    same = same && info.blendX1 == info.srcX1 && info.blendY1 == info.srcY1 &&
           (!info.blendRectScaled || (info.blendX2 == info.srcX2 && info.blendY2 == info.srcY2));
  }
  return same ? 1 : 0;
}

int32_t RgbaMixShader(const RgbaMixChoice& choice, int backEnd, FilterShaderLoader load, const ShaderCodeEntry* code) {
  int32_t* slot = RgbaMixCacheSlot(GetFilterShaderCache(), choice, backEnd);
  if (choice.kind == kRgbaMixGeneral) return FilterShaderFromSlot(slot, choice.fileName, load);
  if (choice.kind != kRgbaMixTable) {
    return ShaderFromSlotLogged(slot, choice.fileName, load, u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s");
  }
  if (*slot >= 0) return *slot;
  // A missing table entry or one without code takes the same logged path as a failed creation. The
  // slot is left as it was, so the next call tries again.
  const int32_t shader = code && code->code ? CreatePixelShaderFromMemory(code->code, (int)code->size) : -1;
  if (shader < 0) {
    AddLogUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
    return -1;
  }
  *slot = shader;
  SetHandleDeleteNotice(shader, slot);
  return shader;
}

}  // namespace ReRaz
