// Image filters and graph blends: the public entry points, the run record and
// the parameter block every filter step reads, and the hardware filter
// dispatch. The front door (RzFilterDoor.cpp) validates, clips and frames a
// run; each pass calls one type function (RzFilterSoftware.cpp), which hands
// the work to the active renderer's filter operations when it has them and
// shaders are usable, else computes it on working images (RzFilterImages.cpp)
// with the kernels of RzFilterKernels.h. Called by the game, the shadow-map
// blur and the movie code; the renderers' filter back ends read the records.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Image/RzBaseImage.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

struct GraphRecord;

// Filter numbers shared by the game, the door and both renderers; 21..28 are
// the premultiplied-alpha forms of 3..10.
enum GraphFilterType : int32_t {
  kFilterMono = 0,
  kFilterGauss = 1,
  kFilterDownScale = 2,
  kFilterBrightClip = 3,
  kFilterBrightnessScale = 4,
  kFilterHsb = 5,
  kFilterInvert = 6,
  kFilterLevel = 7,
  kFilterTwoColor = 8,
  kFilterGradientMap = 9,
  kFilterReplacement = 10,
  kFilterPremultipliedAlpha = 11,
  kFilterInterpolatedAlpha = 12,
  kFilterY2uv2ToRgb = 13,
  kFilterY2uv1ToRgb = 14,
  kFilterY2uv2ToRgbRra = 15,
  kFilterY2uv1ToRgbRra = 16,
  kFilterBicubic = 17,
  kFilterLanczos3 = 18,
  kFilterSsao = 19,
  kFilterFloatColorScale = 20,
  kFilterPremultipliedFirst = 21,  // 21..28: premultiplied 3..10
  kFilterTypeLast = 28,
};

// The rule of the Y + UV types (13..16): full range for the callers that run
// them, the limited range of coded video for the movies' planes (the rule
// their frame images are converted by, so that a movie looks the same on
// every renderer).
enum class YuvRange : int32_t { Full = 0, Limited = 1 };

// Blend numbers: 17..33 the premultiplied forms of 0..16, 34 Mask, 35 Mask
// premultiplied.
enum GraphBlendType : int32_t {
  kBlendNormal = 0,
  kBlendRgbaMix = 1,
  kBlendMultiple = 2,
  kBlendDifference = 3,
  kBlendAdd = 4,
  kBlendScreen = 5,
  kBlendOverlay = 6,
  kBlendDodge = 7,
  kBlendBurn = 8,
  kBlendDarken = 9,
  kBlendLighten = 10,
  kBlendSoftLight = 11,
  kBlendHardLight = 12,
  kBlendExclusion = 13,
  kBlendNormalAlphaCh = 14,
  kBlendAddAlphaCh = 15,
  kBlendMultipleAOnly = 16,
  kBlendPremultipliedFirst = 17,
  kBlendRgbaMixPremultiplied = 18,
  kBlendMask = 34,
  kBlendMaskPremultiplied = 35,
  kBlendTypeLast = 35,
};

// The run record of one filter or blend run.
struct GraphFilterInfo {
  int32_t linearSampling;  // 1 while the sampling option is on
  int32_t secondFlag;      // always 0
  int32_t mode;            // 0 filter, 1 blend
  int32_t type;
  int32_t source;      // input of the current pass
  int32_t blendGraph;  // -1 for filters
  int32_t dest;        // output of the current pass; -2 the back screen
  int32_t clearAfterReduction;
  float blendRatio;  // 0..1
  int32_t passIndex;
  int32_t srcX1, srcY1, srcX2, srcY2;  // clipped; x2, y2 exclusive
  int32_t divisor;                     // DownScale: 1, 2, 4 or 8
  int32_t blendX1, blendY1, blendRectGiven, blendX2, blendY2, blendRectScaled;
  int32_t destX, destY;
  int32_t passCount, workFlag;  // set by the begin step
  int32_t workWidth, workHeight;
  BaseImage sourceImage, blendImage, destImage;  // software working images
  GraphRecord* sourceRecord;
  GraphRecord* destRecord;
  GraphRecord* blendRecord;
  GraphRecord* drawTargetRecord;  // a multisampled draw target, else null
};

// The parameter block, zeroed before each run; fields in the order the
// renderers read them.
struct GraphFilterParams {
  int32_t gaussWidth;
  float gaussVariance;
  int32_t clipKind;
  float clipThreshold;
  int32_t clipFill;
  float clipFillColor[4];  // R, G, B, A in 0..1
  int32_t scaleMin, scaleMax;
  int32_t hsbHueKind;
  float hsbHue, hsbSaturation, hsbBrightness;
  float monoCb, monoCr;
  float levelInMin, levelInMax, levelGamma, levelOutMin, levelOutMax;
  float twoColorThreshold;
  float twoColorLow[4];
  float twoColorHigh[4];
  int32_t gradientGraph;
  int32_t gradientReverse;
  int32_t uvGraph;  // -1 for types 13 and 15
  int32_t resizeWidth, resizeHeight;
  uint8_t replaceTarget[4];  // B, G, R, A
  uint8_t replaceNew[4];
  int32_t ssaoGraph;
  float ssaoValues[4];
  int32_t ssaoColor;
  float ssaoValue;
  int32_t ssaoGraphAgain;
  float colorScale[4];
  float colorOffset[4];
  int32_t mixSource[4];  // R, G, B, A
  YuvRange yuvRange;      // types 13..16
};
static_assert(sizeof(GraphFilterParams) == 59 * 4, "GraphFilterParams: every field 32-bit");

// The hardware filter state's cached handles: one per filter shader file (by
// the Direct3D 11 shader number, blend files from 48, the two general RGBA-mix
// shaders at 84 and 85), the RGBA-mix shaders made by name (8 and 32) and
// precompiled (512), and the Level gamma lookup graph with its gamma.
// Negative: not loaded.
struct FilterShaderCache {
  int32_t shader[86];
  int32_t rgbaMixNamedRgb[8];
  int32_t rgbaMixNamedGrey[32];
  int32_t rgbaMixTable[512];
  int32_t gammaGraph;
  float gamma;
};
static_assert(sizeof(FilterShaderCache) == 640 * 4, "FilterShaderCache holds 640 slots");
FilterShaderCache& GetFilterShaderCache();

// ---- Public entry points: 0, or -1 on failure ----
// Whole graph in place.
int ApplyGraphFilter(int32_t graph, int type, ...);
// The whole source into dest at (0, 0).
int ApplyGraphFilterTo(int32_t srcGraph, int32_t destGraph, int type, ...);
int ApplyGraphFilterRectTo(int32_t srcGraph, int32_t destGraph, int srcX1, int srcY1, int srcX2, int srcY2,
                           int destX, int destY, int type, ...);
// blendGraph into graph in place; the ratio is clamped to 0..255.
int ApplyGraphBlend(int32_t graph, int32_t blendGraph, int blendRatio, int blendType, ...);
// A movie's planes into its graph: the Y + UV conversion (14, or 16 with the
// alpha from the luma's right half: the left half converted) by the given
// rule. 0, or -1 on failure.
int ConvertMoviePlanesToGraph(int32_t yPlane, int32_t uvPlane, int32_t destGraph, int alphaFromRight,
                              YuvRange range);
// Sampling of the Direct3D 11 blend steps: on (the default) linear, 0 point.
int SetFilterLinearSampling(int flag);
// Sets every slot of the hardware filter state to "not loaded"; the renderers
// call it whenever they make their device objects anew.
int ResetFilterShaderCache();

// ---- The dispatcher ----
struct FilterRunRequest {
  int32_t mode;  // nonzero: a blend
  int32_t source;
  int32_t blendGraph;
  int32_t dest;
  int32_t blendRatio;
  int32_t type;
  int32_t srcX1, srcY1, srcX2, srcY2;
  int32_t blendX1, blendY1, blendRectGiven, blendX2, blendY2, blendRectScaled;
  int32_t destX, destY;
  YuvRange yuvRange;  // Full but for the movies' planes
};

// A type's variadic parameters read into plain values, ints and doubles in
// the order the type lists them.
struct FilterArgs {
  int32_t ints[8];
  double doubles[8];
};
// Reads the parameters of (mode, type) from args; false for an unknown type.
bool ReadFilterArgs(int mode, int type, va_list args, FilterArgs* out);
int GraphFilterDispatch(const FilterRunRequest& request, const FilterArgs& args);

// ---- Hardware filter dispatch (the active renderer's filter operations) ----
int Graphics_Hardware_Filter_Begin(GraphFilterInfo* info, GraphFilterParams* params);
int Graphics_Hardware_Filter_PassBegin(GraphFilterInfo* info, int32_t* passInput, int32_t* passOutput);
int Graphics_Hardware_Filter_PassEnd(GraphFilterInfo* info, int32_t lastOutput, int lastResult);
int Graphics_Hardware_Filter_End();

// 1 while the type functions hand their work to the renderer: shaders are
// usable and the renderer frames filter runs itself.
int FilterHardwareFraming();
// 1 when such a renderer also converts Y + UV plane graphs (the movies'
// plane road).
int FilterYuvToRgbOnDevice();
// The filter door's parameter block of the run in progress (null outside a
// run); tests and the renderers' begin steps read it.
const GraphFilterParams* CurrentFilterParams();

// ---- Working images ----
// handle: a Graph or -2 (back screen); rect null: the whole graph.
int ReadGraphToBaseImage(int32_t handle, BaseImage* image, const PixelRect* rect);
// workWidth/Height negative: the rectangle's size; rect null: the source rectangle.
int GraphFilter_PrepareImages(GraphFilterInfo* info, int destIsNew, int workWidth, int workHeight,
                              const PixelRect* rect);
// -1 when writing the destination failed (the graph is then unchanged).
int GraphFilter_FinishImages(GraphFilterInfo* info);
void GraphFilter_DisposeImages(GraphFilterInfo* info);

// ---- Type functions (one per type family; 0 or -1) ----
int GraphFilter_Mono(GraphFilterInfo* info, float cb, float cr);
int GraphFilter_Gauss(GraphFilterInfo* info, int pixelWidth, float variance);
int GraphFilter_DownScale(GraphFilterInfo* info, int divisor);
int GraphFilter_BrightClip(GraphFilterInfo* info, int kind, float threshold, int fill, const float* fillColor,
                           int premultiplied);
int GraphFilter_BrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int premultiplied);
int GraphFilter_Hsb(GraphFilterInfo* info, int hueKind, float hue, float saturation, float brightness,
                    int premultiplied);
int GraphFilter_Invert(GraphFilterInfo* info, int premultiplied);
int GraphFilter_Level(GraphFilterInfo* info, float inMin, float inMax, float gamma, float outMin, float outMax,
                      int premultiplied);
int GraphFilter_TwoColor(GraphFilterInfo* info, float threshold, const float* low, const float* high,
                         int premultiplied);
int GraphFilter_GradientMap(GraphFilterInfo* info, int32_t gradientGraph, int reverse, int premultiplied);
int GraphFilter_Replacement(GraphFilterInfo* info, const uint8_t* target, const uint8_t* newColor,
                            int premultiplied);
int GraphFilter_PremultipliedAlpha(GraphFilterInfo* info);
int GraphFilter_InterpolatedAlpha(GraphFilterInfo* info);
int GraphFilter_YuvToRgb(GraphFilterInfo* info, int32_t uvGraph, YuvRange range);
int GraphBlend_Basic(GraphFilterInfo* info, int premultiplied);
int GraphBlend_RGBAMix(GraphFilterInfo* info, int r, int g, int b, int a, int premultiplied);

// The Level filter's gamma table (256 entries, the software filter's own),
// for the renderers' lookup graph.
void GraphFilter_LevelTable(float gamma, int32_t* table);

// Counters of the process-wide caches (tests): Gauss weight tables and Level
// gamma tables built so far.
int GetGaussWeightBuildCount();
int GetLevelTableBuildCount();

}  // namespace ReRaz
