// The filter and blend front door: the public entry points, the dispatcher
// (handle checks, clipping, the parameter block, the passes) and the hardware
// filter dispatch functions that reach the active renderer's filter
// operations. Called by the game, the shadow-map blur and the movie code;
// the type functions it runs are in RzFilterSoftware.cpp.
#include <cmath>
#include <cstring>

#include "Filter/RzFilter.h"
#include "Filter/RzFilterInternal.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {
namespace {

// Holds the negation of the last SetFilterLinearSampling argument, so the
// option is on until it is first set to 0.
int32_t g_SamplingStore = 0;
const GraphFilterParams* g_CurrentParams = nullptr;
FilterShaderCache g_ShaderCache = [] {
  FilterShaderCache cache;
  std::memset(&cache, 0xFF, sizeof cache);
  cache.gamma = -10000000.0f;
  return cache;
}();

// Each type's variadic parameters: 'i' an int, 'd' a double.
constexpr const char* kFilterArgKinds[kFilterTypeLast + 1] = {
    "ii",        // 0 Mono: Cb, Cr
    "ii",        // 1 Gauss: pixel width, strength
    "i",         // 2 DownScale: divisor
    "iiiii",     // 3 BrightClip: kind, threshold, fill flag, fill colour, fill alpha
    "ii",        // 4 BrightnessScale: minimum, maximum
    "iiii",      // 5 Hsb: hue kind, hue, saturation, brightness
    "",          // 6 Invert
    "iiiii",     // 7 Level: input minimum, maximum, gamma, output minimum, maximum
    "iiiii",     // 8 TwoColor: threshold, low colour, low alpha, high colour, high alpha
    "ii",        // 9 GradientMap: graph, reverse flag
    "iiiiiiii",  // 10 Replacement: target R, G, B, A, new R, G, B, A
    "",          // 11 PremultipliedAlpha
    "",          // 12 InterpolatedAlpha
    "",          // 13 Y2uv2ToRgb
    "i",         // 14 Y2uv1ToRgb: UV graph
    "",          // 15 Y2uv2ToRgb_RRA
    "i",         // 16 Y2uv1ToRgb_RRA: UV graph
    "ii",        // 17 Bicubic: width, height
    "ii",        // 18 Lanczos3: width, height
    "iddddid",   // 19 SSAO
    "dddddddd",  // 20 FloatColorScale: scale R, G, B, A, offset R, G, B, A
    "iiiii",     // 21..28: as 3..10
    "ii",       "iiii", "", "iiiii", "iiiii", "ii", "iiiiiiii",
};

const char* ArgKinds(int mode, int type) {
  if (mode) return type == kBlendRgbaMix || type == kBlendRgbaMixPremultiplied ? "iiii" : "";
  return (uint32_t)type <= kFilterTypeLast ? kFilterArgKinds[type] : nullptr;
}

// The type's base filter (21..28 become 3..10) and its premultiplied flag.
int BaseFilterType(int type, int* premultiplied) {
  *premultiplied = type >= kFilterPremultipliedFirst ? 1 : 0;
  return *premultiplied ? type - (kFilterPremultipliedFirst - kFilterBrightClip) : type;
}

// A screen colour value with its alpha as four floats R, G, B, A in 0..1.
void SplitColorToFloats(int32_t color, int32_t alpha, float* out) {
  int r = 0, g = 0, b = 0;
  SplitScreenColorValue((uint32_t)color, &r, &g, &b);
  out[0] = (float)r / 255.0f;
  out[1] = (float)g / 255.0f;
  out[2] = (float)b / 255.0f;
  out[3] = (float)alpha / 255.0f;
}

float Per255(int32_t value) { return (float)value * 100.0f / 255.0f; }

int DownScaleDivisor(int32_t requested) {
  if (requested <= 1) return 1;
  if (requested == 2) return 2;
  return requested <= 4 ? 4 : 8;
}

// A Graph or ShadowMap handle's size (the graph waited for); 0 or -1.
int SourceSize(int32_t handle, GraphRecord** record, int32_t* width, int32_t* height) {
  if (GraphRecord* graph = GetGraphRecord(handle, 0)) {
    *record = graph;
    *width = graph->width;
    *height = graph->height;
    return 0;
  }
  *record = nullptr;
  return QueryShadowMapSize(handle, width, height);
}

void AdvanceMovie(const GraphRecord* graph) {
  if (graph && graph->image && graph->image->movieHandle != -1) UpdateMovieFrame(graph->image->movieHandle, 0);
}

// A blend-rectangle correction, scaled and truncated toward zero; kept far
// inside 64 bits whatever the scale.
int64_t Scaled(int64_t shift, bool scaled, double factor) {
  if (!scaled) return shift;
  const double v = std::trunc((double)shift * factor);
  return v > 1e15 ? (int64_t)1e15 : v < -1e15 ? (int64_t)-1e15 : (int64_t)v;
}

int32_t Saturate32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

// Fills the parameter block of one filter type; -1 for a UV graph of a size
// the conversion has no layout for.
int FillFilterParams(int type, const FilterArgs& args, int32_t sourceWidth, int32_t sourceHeight,
                     GraphFilterParams* p) {
  int premultiplied;
  const int32_t* v = args.ints;
  switch (BaseFilterType(type, &premultiplied)) {
    case kFilterMono:
      p->monoCb = Per255(v[0]);
      p->monoCr = Per255(v[1]);
      break;
    case kFilterGauss:
      p->gaussWidth = v[0];
      p->gaussVariance = (float)v[1] / 100.0f;
      break;
    case kFilterBrightClip:
      p->clipKind = v[0];
      p->clipThreshold = (float)v[1];
      p->clipFill = v[2];
      if (v[2]) SplitColorToFloats(v[3], v[4], p->clipFillColor);
      break;
    case kFilterBrightnessScale:
      p->scaleMin = v[0];
      p->scaleMax = v[1];
      break;
    case kFilterHsb:
      p->hsbHueKind = v[0];
      p->hsbHue = (float)v[1];
      p->hsbSaturation = Per255(v[2]);
      p->hsbBrightness = Per255(v[3]);
      break;
    case kFilterLevel:
      p->levelInMin = (float)v[0];
      p->levelInMax = (float)v[1];
      p->levelGamma = (float)v[2] / 100.0f;
      p->levelOutMin = (float)v[3];
      p->levelOutMax = (float)v[4];
      break;
    case kFilterTwoColor:
      p->twoColorThreshold = (float)v[0];
      SplitColorToFloats(v[1], v[2], p->twoColorLow);
      SplitColorToFloats(v[3], v[4], p->twoColorHigh);
      break;
    case kFilterGradientMap:
      p->gradientGraph = v[0];
      p->gradientReverse = v[1];
      break;
    case kFilterReplacement:
      for (int i = 0; i < 2; ++i) {
        uint8_t* bytes = i ? p->replaceNew : p->replaceTarget;
        const int32_t* rgba = v + 4 * i;
        bytes[0] = (uint8_t)rgba[2];
        bytes[1] = (uint8_t)rgba[1];
        bytes[2] = (uint8_t)rgba[0];
        bytes[3] = (uint8_t)rgba[3];
      }
      break;
    case kFilterY2uv2ToRgb:
    case kFilterY2uv2ToRgbRra:
      p->uvGraph = -1;
      break;
    case kFilterY2uv1ToRgb:
    case kFilterY2uv1ToRgbRra: {
      // One chroma sample per pixel, per two or per four pixels each way.
      int32_t uvWidth, uvHeight;
      if (QueryGraphSize(v[0], &uvWidth, &uvHeight) < 0 || v[0] < 0) return -1;
      const bool widthFits = uvWidth == sourceWidth || uvWidth == sourceWidth / 2 || uvWidth == sourceWidth / 4;
      const bool heightFits =
          uvHeight == sourceHeight || uvHeight == sourceHeight / 2 || uvHeight == sourceHeight / 4;
      if (!widthFits || !heightFits) return -1;
      p->uvGraph = v[0];
      break;
    }
    case kFilterBicubic:
    case kFilterLanczos3:
      p->resizeWidth = v[0];
      p->resizeHeight = v[1];
      break;
    case kFilterSsao:
      p->ssaoGraph = v[0];
      for (int i = 0; i < 4; ++i) p->ssaoValues[i] = (float)args.doubles[i];
      p->ssaoColor = v[1];
      p->ssaoValue = (float)args.doubles[4];
      p->ssaoGraphAgain = v[0];
      break;
    case kFilterFloatColorScale:
      for (int i = 0; i < 4; ++i) {
        p->colorScale[i] = (float)args.doubles[i];
        p->colorOffset[i] = (float)args.doubles[4 + i];
      }
      break;
    default:
      break;
  }
  return 0;
}

// One pass's type function; its result goes to the pass-end step.
int RunTypeFunction(GraphFilterInfo* info, const GraphFilterParams& p) {
  if (info->mode) {
    const int premultiplied = info->type >= kBlendPremultipliedFirst && info->type <= 33 ? 1 : 0;
    if (info->type == kBlendRgbaMix || info->type == kBlendRgbaMixPremultiplied) {
      return GraphBlend_RGBAMix(info, p.mixSource[0], p.mixSource[1], p.mixSource[2], p.mixSource[3],
                                premultiplied);
    }
    return GraphBlend_Basic(info, premultiplied);
  }
  int pm;
  const GraphicsBackEndOps* hardware = FilterShaderOps();
  switch (BaseFilterType(info->type, &pm)) {
    case kFilterMono:
      return GraphFilter_Mono(info, p.monoCb, p.monoCr);
    case kFilterGauss:
      return GraphFilter_Gauss(info, p.gaussWidth, p.gaussVariance);
    case kFilterDownScale:
      return GraphFilter_DownScale(info, info->divisor);
    case kFilterBrightClip:
      return GraphFilter_BrightClip(info, p.clipKind, p.clipThreshold, p.clipFill, p.clipFillColor, pm);
    case kFilterBrightnessScale:
      return GraphFilter_BrightnessScale(info, p.scaleMin, p.scaleMax, pm);
    case kFilterHsb:
      return GraphFilter_Hsb(info, p.hsbHueKind, p.hsbHue, p.hsbSaturation, p.hsbBrightness, pm);
    case kFilterInvert:
      return GraphFilter_Invert(info, pm);
    case kFilterLevel:
      return GraphFilter_Level(info, p.levelInMin, p.levelInMax, p.levelGamma, p.levelOutMin, p.levelOutMax, pm);
    case kFilterTwoColor:
      return GraphFilter_TwoColor(info, p.twoColorThreshold, p.twoColorLow, p.twoColorHigh, pm);
    case kFilterGradientMap:
      return GraphFilter_GradientMap(info, p.gradientGraph, p.gradientReverse, pm);
    case kFilterReplacement:
      return GraphFilter_Replacement(info, p.replaceTarget, p.replaceNew, pm);
    case kFilterPremultipliedAlpha:
      return GraphFilter_PremultipliedAlpha(info);
    case kFilterInterpolatedAlpha:
      return GraphFilter_InterpolatedAlpha(info);
    case kFilterY2uv2ToRgb:
    case kFilterY2uv1ToRgb:
    case kFilterY2uv2ToRgbRra:
    case kFilterY2uv1ToRgbRra:
      return GraphFilter_YuvToRgb(info, p.uvGraph, p.yuvRange);
    // No software form: the renderer's (its failure passed on, so that the
    // run stops and the destination stays), or nothing.
    case kFilterBicubic:
      if (hardware && hardware->Filter_Bicubic) return hardware->Filter_Bicubic(info, p.resizeWidth, p.resizeHeight);
      return 0;
    case kFilterLanczos3:
      if (hardware && hardware->Filter_Lanczos3) return hardware->Filter_Lanczos3(info, p.resizeWidth, p.resizeHeight);
      return 0;
    case kFilterSsao:
      if (hardware && hardware->Filter_SSAO) {
        return hardware->Filter_SSAO(info, p.ssaoGraph, p.ssaoValues[0], p.ssaoValues[1], p.ssaoValues[2],
                                     p.ssaoValues[3], p.ssaoColor, p.ssaoValue, p.ssaoGraphAgain);
      }
      return 0;
    case kFilterFloatColorScale:
      if (hardware && hardware->Filter_FloatColorScale) {
        float scale[4], offset[4];
        std::memcpy(scale, p.colorScale, sizeof scale);
        std::memcpy(offset, p.colorOffset, sizeof offset);
        return hardware->Filter_FloatColorScale(info, scale, offset);
      }
      return 0;
    default:
      return 0;
  }
}

bool IsGraphOrShadowMap(int32_t handle) {
  int32_t w, h;
  return GetGraphRecord(handle, 0) || QueryShadowMapSize(handle, &w, &h) == 0;
}

}  // namespace

FilterShaderCache& GetFilterShaderCache() { return g_ShaderCache; }

int ResetFilterShaderCache() {
  // Every handle slot (and the gamma graph) back to "not loaded"; the gamma
  // is forgotten with its graph, so the next Level run fills a new one.
  std::memset(&g_ShaderCache, 0xFF, sizeof g_ShaderCache);
  g_ShaderCache.gamma = -10000000.0f;
  return 0;
}

const GraphFilterParams* CurrentFilterParams() { return g_CurrentParams; }

const GraphicsBackEndOps* FilterFramingOps() {
  const GraphicsBackEndOps* ops = ActiveGraphicsBackEndOps();
  if (!ops || !ops->Filter_Begin || !ops->Filter_PassBegin || !ops->Filter_PassEnd) return nullptr;
  return ops;
}

const GraphicsBackEndOps* FilterShaderOps() {
  return GraphicsCaps().hardwareShadersAvailable == 1 ? FilterFramingOps() : nullptr;
}

int FilterHardwareFraming() { return FilterShaderOps() ? 1 : 0; }

int FilterYuvToRgbOnDevice() {
  const GraphicsBackEndOps* ops = FilterShaderOps();
  return ops && ops->Filter_YuvToRgb ? 1 : 0;
}

int Graphics_Hardware_Filter_Begin(GraphFilterInfo* info, GraphFilterParams* params) {
  if (const GraphicsBackEndOps* ops = FilterFramingOps()) return ops->Filter_Begin(info, params);
  // Without a renderer's framing the blur runs twice (both directions each
  // time), and a run needs a work copy only when it moves the rectangle.
  if (info->mode == 0 && info->type == kFilterGauss) {
    info->passCount = 2;
    info->workFlag = 1;
  } else {
    info->passCount = 1;
    info->workFlag = info->srcX1 != info->destX || info->srcY1 != info->destY ? 1 : 0;
  }
  return 0;
}

int Graphics_Hardware_Filter_PassBegin(GraphFilterInfo* info, int32_t* passInput, int32_t* passOutput) {
  if (const GraphicsBackEndOps* ops = FilterFramingOps()) return ops->Filter_PassBegin(info, passInput, passOutput);
  *passOutput = info->dest;
  return 0;
}

int Graphics_Hardware_Filter_PassEnd(GraphFilterInfo* info, int32_t lastOutput, int lastResult) {
  if (const GraphicsBackEndOps* ops = FilterFramingOps()) return ops->Filter_PassEnd(info, lastOutput, lastResult);
  return 0;
}

int Graphics_Hardware_Filter_End() {
  if (const GraphicsBackEndOps* ops = FilterFramingOps()) return ops->Filter_End();
  return 0;
}

int SetFilterLinearSampling(int flag) {
  g_SamplingStore = flag ? 0 : 1;
  return 0;
}

bool ReadFilterArgs(int mode, int type, va_list args, FilterArgs* out) {
  *out = FilterArgs{};
  const char* kinds = ArgKinds(mode, type);
  if (!kinds) return false;
  int ints = 0, doubles = 0;
  for (const char* k = kinds; *k; ++k) {
    if (*k == 'i') {
      out->ints[ints++] = va_arg(args, int);
    } else {
      out->doubles[doubles++] = va_arg(args, double);
    }
  }
  return true;
}

int GraphFilterDispatch(const FilterRunRequest& request, const FilterArgs& args) {
  const bool blend = request.mode != 0;
  // Source and destination.
  GraphRecord* sourceRecord;
  int32_t sourceWidth, sourceHeight;
  if (SourceSize(request.source, &sourceRecord, &sourceWidth, &sourceHeight) < 0) return -1;
  AdvanceMovie(sourceRecord);
  GraphRecord* destRecord = nullptr;
  int32_t destWidth, destHeight;
  if (request.dest == kScreenBack) {
    GetScreenSize(&destWidth, &destHeight);
  } else if (SourceSize(request.dest, &destRecord, &destWidth, &destHeight) < 0) {
    return -1;
  }
  GraphRecord* drawTargetRecord = nullptr;
  const int32_t drawTarget = FrontView().draw->drawTarget[0];
  if (drawTarget >= 0 && GetGraphTextureOptionFlag(drawTarget)) drawTargetRecord = GetGraphRecord(drawTarget, 0);
  if (request.srcX2 <= request.srcX1 || request.srcY2 <= request.srcY1) return -1;

  // The blend graph and the type.
  GraphRecord* blendRecord = nullptr;
  double scaleX = 1.0, scaleY = 1.0;
  if (blend) {
    blendRecord = GetGraphRecord(request.blendGraph, 0);
    if (!blendRecord || (uint32_t)request.type > kBlendTypeLast) return -1;
    AdvanceMovie(blendRecord);
    if (request.blendRectGiven && request.blendRectScaled) {
      scaleX = ((double)request.blendX2 - request.blendX1) / ((double)request.srcX2 - request.srcX1);
      scaleY = ((double)request.blendY2 - request.blendY1) / ((double)request.srcY2 - request.srcY1);
    }
  } else if ((uint32_t)request.type > kFilterTypeLast) {
    return -1;
  }
  // Blend codes index letter lists and caches on the renderers: refused
  // before any work.
  if (blend && (request.type == kBlendRgbaMix || request.type == kBlendRgbaMixPremultiplied)) {
    for (int i = 0; i < 4; ++i) {
      if ((uint32_t)args.ints[i] > 15) return -1;
    }
  }

  // Clipping, in 64 bits: the caller's values may lie anywhere.
  int64_t srcX1 = request.srcX1, srcY1 = request.srcY1, srcX2 = request.srcX2, srcY2 = request.srcY2;
  int64_t destX = request.destX, destY = request.destY;
  int64_t blendX1 = request.blendX1, blendY1 = request.blendY1, blendX2 = request.blendX2,
          blendY2 = request.blendY2;
  const bool given = request.blendRectGiven != 0, scaled = request.blendRectScaled != 0;
  if (srcX1 < 0) {
    destX -= srcX1;
    if (given) blendX1 -= Scaled(srcX1, scaled, scaleX);
    srcX1 = 0;
  }
  if (srcY1 < 0) {
    destY -= srcY1;
    if (given) blendY1 -= Scaled(srcY1, scaled, scaleY);
    srcY1 = 0;
  }
  if (destX < 0) {
    srcX1 -= destX;
    if (given) blendX1 -= Scaled(destX, scaled, scaleX);
    destX = 0;
  }
  if (destY < 0) {
    srcY1 -= destY;
    if (given) blendY1 -= Scaled(destY, scaled, scaleY);
    destY = 0;
  }
  if (srcX2 > sourceWidth) {
    if (given) blendX2 -= Scaled(srcX2 - sourceWidth, scaled, scaleX);
    srcX2 = sourceWidth;
  }
  if (srcY2 > sourceHeight) {
    if (given) blendY2 -= Scaled(srcY2 - sourceHeight, scaled, scaleY);
    srcY2 = sourceHeight;
  }
  if (srcX2 <= srcX1 || srcY2 <= srcY1 || srcX1 >= sourceWidth || srcY1 >= sourceHeight || srcX2 <= 0 ||
      srcY2 <= 0 || destX >= destWidth || destY >= destHeight) {
    return 0;
  }
  int64_t w = srcX2 - srcX1, h = srcY2 - srcY1;

  // Size against the destination; DownScale compares the reduced size.
  int divisor = 1;
  if (!blend && request.type == kFilterDownScale) {
    divisor = DownScaleDivisor(args.ints[0]);
    if (w / divisor + destX > destWidth) {
      w = (destWidth - destX) * divisor;
      srcX2 = srcX1 + w;
    }
    if (h / divisor + destY > destHeight) {
      h = (destHeight - destY) * divisor;
      srcY2 = srcY1 + h;
    }
  } else {
    if (w + destX > destWidth) {
      w = destWidth - destX;
      srcX2 = srcX1 + w;
    }
    if (h + destY > destHeight) {
      h = destHeight - destY;
      srcY2 = srcY1 + h;
    }
  }
  if (w < 1 || h < 1) return 0;

  // The run record and the parameter block.
  GraphFilterParams params{};
  GraphFilterInfo info{};
  info.linearSampling = g_SamplingStore == 0 ? 1 : 0;
  info.secondFlag = 0;
  info.mode = blend ? 1 : 0;
  info.type = request.type;
  info.source = request.source;
  info.blendGraph = blend ? request.blendGraph : -1;
  info.dest = request.dest;
  info.clearAfterReduction = !blend && request.type == kFilterDownScale ? 1 : 0;
  info.blendRatio = blend ? (float)(request.blendRatio < 0 ? 0 : request.blendRatio > 255 ? 255 : request.blendRatio) /
                                255.0f
                          : 0.0f;
  info.srcX1 = (int32_t)srcX1;
  info.srcY1 = (int32_t)srcY1;
  info.srcX2 = (int32_t)srcX2;
  info.srcY2 = (int32_t)srcY2;
  info.divisor = divisor;
  info.blendX1 = Saturate32(blendX1);
  info.blendY1 = Saturate32(blendY1);
  info.blendRectGiven = request.blendRectGiven;
  info.blendX2 = Saturate32(blendX2);
  info.blendY2 = Saturate32(blendY2);
  info.blendRectScaled = request.blendRectScaled;
  info.destX = (int32_t)destX;
  info.destY = (int32_t)destY;
  info.sourceRecord = sourceRecord;
  info.destRecord = destRecord;
  info.blendRecord = blendRecord;
  info.drawTargetRecord = drawTargetRecord;
  if (blend) {
    for (int i = 0; i < 4; ++i) params.mixSource[i] = args.ints[i];
  } else if (FillFilterParams(request.type, args, sourceWidth, sourceHeight, &params) < 0) {
    return -1;
  }
  params.yuvRange = request.yuvRange;

  // The passes.
  g_CurrentParams = &params;
  Graphics_Hardware_Filter_Begin(&info, &params);
  int32_t input = request.source, output = -1;
  int lastResult = -1;
  bool complete = true;
  bool failed = false;
  for (int pass = 0; pass < info.passCount; ++pass) {
    info.passIndex = pass;
    info.source = request.source;
    info.dest = request.dest;
    if (Graphics_Hardware_Filter_PassBegin(&info, &input, &output) < 0 ||
        (output != kScreenBack && !IsGraphOrShadowMap(output))) {
      complete = false;
      break;
    }
    info.source = input;
    info.dest = output;
    lastResult = RunTypeFunction(&info, params);
    // A later pass would read a target this pass never drew (and the last
    // one may draw straight into the destination): the run ends here and the
    // destination stays as it was.
    if (lastResult < 0) {
      failed = true;
      break;
    }
    // In place, the part of the rectangle the reduced image leaves is cleared
    // before the pass end copies the result in (a pass straight into the
    // destination clears inside the type function, after reading the source).
    if (pass == 0 && info.clearAfterReduction && request.source == request.dest && output != request.dest) {
      ClearGraphRectTransparent(request.dest, info.srcX1, info.srcY1, (int)w, (int)h);
    }
    input = output;
  }
  Graphics_Hardware_Filter_End();
  info.source = request.source;
  info.dest = request.dest;
  Graphics_Hardware_Filter_PassEnd(&info, output, lastResult);
  g_CurrentParams = nullptr;
  return complete && !failed ? 0 : -1;
}

namespace {

int Dispatch(const FilterRunRequest& request, va_list args) {
  FilterArgs values;
  if (!ReadFilterArgs(request.mode, request.type, args, &values)) return -1;
  return GraphFilterDispatch(request, values);
}

FilterRunRequest WholeGraph(int32_t source, int32_t dest, int type) {
  FilterRunRequest request{};
  request.source = source;
  request.dest = dest;
  request.blendGraph = -1;
  request.type = type;
  int32_t w = 0, h = 0;
  // An invalid source leaves an empty rectangle; the dispatcher refuses the handle first.
  QueryGraphSize(source, &w, &h);
  request.srcX2 = w;
  request.srcY2 = h;
  return request;
}

}  // namespace

int ApplyGraphFilter(int32_t graph, int type, ...) {
  va_list args;
  va_start(args, type);
  const int result = Dispatch(WholeGraph(graph, graph, type), args);
  va_end(args);
  return result;
}

int ApplyGraphFilterTo(int32_t srcGraph, int32_t destGraph, int type, ...) {
  va_list args;
  va_start(args, type);
  const int result = Dispatch(WholeGraph(srcGraph, destGraph, type), args);
  va_end(args);
  return result;
}

int ApplyGraphFilterRectTo(int32_t srcGraph, int32_t destGraph, int srcX1, int srcY1, int srcX2, int srcY2,
                           int destX, int destY, int type, ...) {
  FilterRunRequest request{};
  request.source = srcGraph;
  request.dest = destGraph;
  request.blendGraph = -1;
  request.type = type;
  request.srcX1 = srcX1;
  request.srcY1 = srcY1;
  request.srcX2 = srcX2;
  request.srcY2 = srcY2;
  request.destX = destX;
  request.destY = destY;
  va_list args;
  va_start(args, type);
  const int result = Dispatch(request, args);
  va_end(args);
  return result;
}

int ConvertMoviePlanesToGraph(int32_t yPlane, int32_t uvPlane, int32_t destGraph, int alphaFromRight,
                              YuvRange range) {
  FilterRunRequest request = WholeGraph(yPlane, destGraph, alphaFromRight ? kFilterY2uv1ToRgbRra : kFilterY2uv1ToRgb);
  if (alphaFromRight) request.srcX2 /= 2;
  request.yuvRange = range;
  FilterArgs args{};
  args.ints[0] = uvPlane;
  return GraphFilterDispatch(request, args);
}

int ApplyGraphBlend(int32_t graph, int32_t blendGraph, int blendRatio, int blendType, ...) {
  FilterRunRequest request = WholeGraph(graph, graph, blendType);
  request.mode = 1;
  request.blendGraph = blendGraph;
  request.blendRatio = blendRatio;
  va_list args;
  va_start(args, blendType);
  const int result = Dispatch(request, args);
  va_end(args);
  return result;
}

}  // namespace ReRaz
