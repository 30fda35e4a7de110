// The filter door against the recording fakes: the parameter block of every
// type, the clipping, the refusals, the passes and their framing, and what a
// run leaves in the destination on the software renderer.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <set>

#include "FilterTestSupport.h"

using namespace ReRaz;
using namespace rzfilter;
using rzfake::Fake;
using rzfake::Record;
using Calls = std::vector<std::string>;

namespace {

// The parameter block of the last captured run. Tests that compare the whole block reset it before
// each run, so values from an earlier run cannot pass for new ones.
GraphFilterParams g_Seen;

// Hooks the fake renderer's begin step, where the door has already stored the parameters. The
// block is copied by value so it can be examined after the run has ended, and returning 0 lets the
// run go on.
void CaptureParams() {
  Fake().behaviours["Filter_Begin"] = [] {
    g_Seen = *CurrentFilterParams();
    return 0;
  };
}

// The float fields of the parameter block (every other 32-bit slot is an int).
std::set<size_t> FloatSlots() {
  std::set<size_t> slots;
  auto add = [&](size_t offset, int count) {
    // A field is named by its 4-byte slot: one at byte offset 16 with a count of 4 adds slots 4 to
    // 7.
    for (int i = 0; i < count; ++i) slots.insert(offset / 4 + i);
  };
  add(offsetof(GraphFilterParams, gaussVariance), 1);
  add(offsetof(GraphFilterParams, clipThreshold), 1);
  add(offsetof(GraphFilterParams, clipFillColor), 4);
  add(offsetof(GraphFilterParams, hsbHue), 3);
  // A count above 1 may span neighbouring fields: here monoCb and monoCr, above hue, saturation
  // and brightness, below the five level values, the threshold with both colours, and scale with
  // offset. It relies on their declared order, so a field inserted between them must be reflected
  // here.
  add(offsetof(GraphFilterParams, monoCb), 2);
  add(offsetof(GraphFilterParams, levelInMin), 5);
  add(offsetof(GraphFilterParams, twoColorThreshold), 9);
  add(offsetof(GraphFilterParams, ssaoValues), 4);
  add(offsetof(GraphFilterParams, ssaoValue), 1);
  add(offsetof(GraphFilterParams, colorScale), 8);
  return slots;
}

::testing::AssertionResult SameBlock(const GraphFilterParams& expected, const GraphFilterParams& seen) {
  static const std::set<size_t> floats = FloatSlots();
  // The comparison covers the block in whole 32-bit slots, so byte fields such as replaceTarget
  // are compared four at a time as one integer.
  constexpr size_t kSlots = sizeof(GraphFilterParams) / 4;
  uint32_t e[kSlots], s[kSlots];
  std::memcpy(e, &expected, sizeof e);
  std::memcpy(s, &seen, sizeof s);
  for (size_t i = 0; i < kSlots; ++i) {
    if (floats.count(i)) {
      float a, b;
      std::memcpy(&a, &e[i], 4);
      std::memcpy(&b, &s[i], 4);
      // Floats get a small tolerance because the door derives many by division, such as 51 / 255
      // for 0.2. Integers below must match exactly.
      if (std::fabs(a - b) > 1e-4f) return ::testing::AssertionFailure() << "slot " << i << ": " << b << ", want " << a;
    } else if (e[i] != s[i]) {
      return ::testing::AssertionFailure() << "slot " << i << ": " << (int32_t)s[i] << ", want " << (int32_t)e[i];
    }
  }
  return ::testing::AssertionSuccess();
}

class DoorHardwareTest : public HardwareFilterTest {};

// Every type's parameters as the block stores them, and the call the type
// function hands to the renderer.
TEST_F(DoorHardwareTest, StoresEachTypesParametersAndHandsThemOn) {
  // The chroma graph is 75 wide, a quarter of 300, for the YUV case that accepts that ratio. The
  // ramp serves wherever a case just needs a second valid graph.
  const int32_t graph = PlainGraph(300, 20);
  const int32_t uv = PlainGraph(75, 20);
  const int32_t ramp = PlainGraph(4, 1);
  const uint32_t red = MakeScreenColorValue(255, 0, 0), blue = MakeScreenColorValue(0, 0, 255);
  // expect edits a zeroed block, so a field it does not set must come out as 0. That also catches
  // a type writing into another type's fields.
  struct Case {
    const char* what;
    std::function<int()> run;
    std::function<void(GraphFilterParams&)> expect;
    std::string call;  // the renderer's type operation, from its name on
  };
  // Source and destination are the same graph, as these runs work in place. The handles are put in
  // now and only the type is left as %d for the run lambda to fill in.
  const std::string whole = "(run(0,%d," + std::to_string(graph) + "->" + std::to_string(graph) + ",[0,0,300,20]@0,0,pass 0)";
  auto run = [&](int type) {
    char text[128];
    std::snprintf(text, sizeof text, whole.c_str(), type);
    return std::string(text);
  };
  // The block and the renderer often use different scales. Mono's 255 is stored as 100 and handed
  // on as 0.5; hue 30 is handed on as 0.5 and saturation -255 as -1. A blur width of 9 is stored
  // as given but handed on as 16, and an empty brightness range 100..100 is handed on as 100..101.
  const Case cases[] = {
      {"mono", [&] { return ApplyGraphFilter(graph, 0, 255, -255); },
       [](GraphFilterParams& p) { p.monoCb = 100.0f, p.monoCr = -100.0f; }, "Filter_Mono" + run(0) + ",0.5,-0.5)"},
      {"gauss", [&] { return ApplyGraphFilter(graph, 1, 9, 250); },
       [](GraphFilterParams& p) { p.gaussWidth = 9, p.gaussVariance = 2.5f; }, "Filter_Gauss" + run(1) + ",16,2.5,ptr)"},
      {"bright clip, premultiplied, fill", [&] { return ApplyGraphFilter(graph, 21, 2, 1, 1, red, 51); },
       [](GraphFilterParams& p) {
         // The threshold of 1 stays 1 in the block and reaches the renderer as 1 / 255 =
         // 0.00392157. The next case shows that 300 is stored unclamped but handed on as 1.
         p.clipKind = 2, p.clipThreshold = 1.0f, p.clipFill = 1;
         // Colours are stored as red, green, blue, alpha from 0 to 1, so pure red sets index 0 and
         // the fill alpha 51 becomes 51 / 255 = 0.2.
         p.clipFillColor[0] = 1.0f, p.clipFillColor[3] = 0.2f;
       },
       "Filter_BrightClip" + run(21) + ",2,0.00392157,1,ptr,1)"},
      {"bright clip without fill keeps no colour", [&] { return ApplyGraphFilter(graph, 3, 5, 300, 0, red, 51); },
       [](GraphFilterParams& p) { p.clipKind = 5, p.clipThreshold = 300.0f; }, "Filter_BrightClip" + run(3) + ",5,1,0,ptr,0)"},
      {"brightness scale", [&] { return ApplyGraphFilter(graph, 4, 100, 100); },
       [](GraphFilterParams& p) { p.scaleMin = 100, p.scaleMax = 100; }, "Filter_BrightnessScale" + run(4) + ",100,101,0)"},
      {"hsb", [&] { return ApplyGraphFilter(graph, 23, 1, 30, -255, 51); },
       [](GraphFilterParams& p) { p.hsbHueKind = 1, p.hsbHue = 30.0f, p.hsbSaturation = -100.0f, p.hsbBrightness = 20.0f; },
       "Filter_Hsb" + run(23) + ",1,0.5,-1,0.2,1)"},
      {"invert", [&] { return ApplyGraphFilter(graph, 24); }, [](GraphFilterParams&) {}, "Filter_Invert" + run(24) + ",1)"},
      {"level", [&] { return ApplyGraphFilter(graph, 7, 200, 100, 50, 10, 255); },
       [](GraphFilterParams& p) {
         // The crossed input range 200..100 is stored as given, while the renderer gets 100 / 255
         // = 0.392157 for both ends. Gamma is a percentage, so 50 becomes 0.5.
         p.levelInMin = 200.0f, p.levelInMax = 100.0f, p.levelGamma = 0.5f, p.levelOutMin = 10.0f, p.levelOutMax = 255.0f;
       },
       "Filter_Level" + run(7) + ",0.392157,0.392157,0.5,0.0392157,1,0)"},
      {"two colour", [&] { return ApplyGraphFilter(graph, 26, 128, red, 255, blue, 0); },
       [](GraphFilterParams& p) {
         p.twoColorThreshold = 128.0f;
         // The low colour is red with alpha 255. The high colour is blue with alpha 0, so its
         // fourth value is left at zero.
         p.twoColorLow[0] = 1.0f, p.twoColorLow[3] = 1.0f, p.twoColorHigh[2] = 1.0f;
       },
       "Filter_TwoColor" + run(26) + ",128,ptr,ptr,1)"},
      {"gradient map", [&] { return ApplyGraphFilter(graph, 9, ramp, 1); },
       [&](GraphFilterParams& p) { p.gradientGraph = ramp, p.gradientReverse = 1; },
       "Filter_GradientMap" + run(9) + "," + std::to_string(ramp) + ",1,0)"},
      {"replacement keeps the low bytes", [&] { return ApplyGraphFilter(graph, 10, 1, 2, 3, 4, 0x105, 6, 7, 8); },
       [](GraphFilterParams& p) {
         // Arguments come as red, green, blue, alpha but are stored blue first. Bytes 3, 2, 1, 4
         // read as a little-endian integer give 0x4010203, and 0x105 keeps only its low byte 5,
         // giving 0x8050607.
         const uint8_t target[4] = {3, 2, 1, 4}, next[4] = {7, 6, 5, 8};
         std::memcpy(p.replaceTarget, target, 4), std::memcpy(p.replaceNew, next, 4);
       },
       "Filter_Replacement" + run(10) + ",0x4010203,0x8050607,0)"},
      {"premultiplied alpha", [&] { return ApplyGraphFilter(graph, 11); }, [](GraphFilterParams&) {},
       "Filter_PremultipliedAlpha" + run(11) + ")"},
      {"luma only", [&] { return ApplyGraphFilter(graph, 13); }, [](GraphFilterParams& p) { p.uvGraph = -1; },
       "Filter_YuvToRgb" + run(13) + ",-1,full)"},
      {"luma and a quarter-width chroma", [&] { return ApplyGraphFilter(graph, 14, uv); },
       [&](GraphFilterParams& p) { p.uvGraph = uv; }, "Filter_YuvToRgb" + run(14) + "," + std::to_string(uv) + ",full)"},
      {"bicubic", [&] { return ApplyGraphFilter(graph, 17, 640, 360); },
       [](GraphFilterParams& p) { p.resizeWidth = 640, p.resizeHeight = 360; }, "Filter_Bicubic" + run(17) + ",640,360)"},
      {"ambient occlusion", [&] { return ApplyGraphFilter(graph, 19, ramp, 1.5, 2.5, 3.5, 4.5, 0x123, 5.5); },
       [&](GraphFilterParams& p) {
         // The graph handle is stored twice and also appears twice in the call. The colour is not
         // cut to a byte: 0x123 arrives whole and prints as 291.
         p.ssaoGraph = ramp, p.ssaoGraphAgain = ramp, p.ssaoColor = 0x123, p.ssaoValue = 5.5f;
         p.ssaoValues[0] = 1.5f, p.ssaoValues[1] = 2.5f, p.ssaoValues[2] = 3.5f, p.ssaoValues[3] = 4.5f;
       },
       "Filter_SSAO" + run(19) + "," + std::to_string(ramp) + ",1.5,2.5,3.5,4.5,291,5.5," + std::to_string(ramp) + ")"},
      {"float colour scale", [&] { return ApplyGraphFilter(graph, 20, 1.0, 2.0, 3.0, 4.0, -1.0, -2.0, -3.0, -4.0); },
       [](GraphFilterParams& p) {
         // The first four arguments are the scales and the last four the offsets, so a swap of the
         // two groups would show in the sign.
         for (int i = 0; i < 4; ++i) p.colorScale[i] = (float)(i + 1), p.colorOffset[i] = -(float)(i + 1);
       },
       "Filter_FloatColorScale" + run(20) + ",ptr,ptr)"},
  };
  CaptureParams();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_Seen = GraphFilterParams{};
    GraphFilterParams expected{};
    c.expect(expected);
    // The door answers 0 or -1 in these tests, so -2 would mean that the run never set a result.
    int result = -2;
    const Calls calls = Record([&] { result = c.run(); });
    EXPECT_EQ(0, result);
    EXPECT_TRUE(SameBlock(expected, g_Seen));
    // The type step sits at index 2, after begin and pass begin. The minimum is 4 calls and not an
    // exact count, because the blur has a second pass and makes 6.
    ASSERT_GE(calls.size(), 4u) << ::testing::PrintToString(calls);
    EXPECT_EQ(c.call, calls[2]);
  }
}

// One blend run: begin, pass begin, the blend step, pass end (Direct3D 11 has
// no end step); the ratio clamped; the sampling option as last set.
TEST_F(DoorHardwareTest, FramesBlendsAndClampsTheRatio) {
  const int32_t graph = PlainGraph(16, 8), mask = PlainGraph(16, 8);
  const std::string pair = std::to_string(graph) + "->" + std::to_string(graph);
  EXPECT_EQ((Calls{"Filter_Begin(run(1,33," + pair + ",[0,0,16,8]@0,0,pass 0,ratio 1,linear 1),params)",
                   "Filter_PassBegin(run(1,33," + pair + ",[0,0,16,8]@0,0,pass 0,ratio 1,linear 1),out,out)",
                   "Filter_Blend(run(1,33," + pair + ",[0,0,16,8]@0,0,pass 0,ratio 1,linear 1))",
                   "Filter_PassEnd(run(1,33," + pair + ",[0,0,16,8]@0,0,pass 0,ratio 1,linear 1)," +
                       std::to_string(graph) + ",0)"}),
            Record([&] { EXPECT_EQ(0, ApplyGraphBlend(graph, mask, 300, 33)); }));
  // The setting outlasts the run: the blend below and the RGBA mix after it both show linear 0.
  // The ratio -5 is clamped to 0, as 300 was clamped to full above.
  SetFilterLinearSampling(0);
  EXPECT_EQ("Filter_Blend(run(1,35," + pair + ",[0,0,16,8]@0,0,pass 0,ratio 0,linear 0))",
            Record([&] { EXPECT_EQ(0, ApplyGraphBlend(graph, mask, -5, 35)); })[2]);
  CaptureParams();
  // Ratio 255 shows as 1. The four codes are passed on as given, and the last 1 marks the
  // premultiplied variant.
  EXPECT_EQ("Filter_RGBAMixBlend(run(1,18," + pair + ",[0,0,16,8]@0,0,pass 0,ratio 1,linear 0),15,15,15,11,1)",
            Record([&] { EXPECT_EQ(0, ApplyGraphBlend(graph, mask, 255, 18, 15, 15, 15, 11)); })[2]);
  EXPECT_EQ(15, g_Seen.mixSource[0]);
  EXPECT_EQ(11, g_Seen.mixSource[3]);
  // Codes index the renderers' letter lists and caches: refused before any work.
  EXPECT_TRUE(Record([&] { EXPECT_EQ(-1, ApplyGraphBlend(graph, mask, 255, 1, 0, 1, 16, 3)); }).empty());
  // 16 and -1 lie just outside the codes, whose top value 15 was accepted above. The empty record
  // shows that not even the begin step was called.
  EXPECT_TRUE(Record([&] { EXPECT_EQ(-1, ApplyGraphBlend(graph, mask, 255, 1, -1, 1, 2, 3)); }).empty());
}

// Clipping against the source and the destination, the DownScale divisor and
// the refusals, as the renderer's steps see the run.
TEST_F(DoorHardwareTest, ClipsAndRefusesBeforeAnyStep) {
  // The destination is smaller than the source both ways, so clipping against each graph can be
  // told apart. The chroma graph is a third of the 300-wide luma graph, a ratio that is refused.
  const int32_t source = PlainGraph(40, 30), dest = PlainGraph(25, 20), uv = PlainGraph(100, 30);
  const int32_t luma = PlainGraph(300, 30);
  const std::string pair = std::to_string(source) + "->" + std::to_string(dest);
  struct Case {
    const char* what;
    std::function<int()> run;
    int result;
    std::string step;  // the type step, or "" for no call at all
  };
  // In the first case the corner (-10, -5) moves the destination to (10, 5), which leaves 25 - 10
  // = 15 by 20 - 5 = 15 pixels. With a reduction by 8 at (20, 18), 2 rows remain and cover 16
  // source rows, while 5 columns cover all 40. Nothing left to draw gives 0, but an empty
  // rectangle or an invalid argument gives -1.
  const Case cases[] = {
      {"negative corner moves the destination",
       [&] { return ApplyGraphFilterRectTo(source, dest, -10, -5, 20, 20, 0, 0, 6); }, 0,
       "Filter_Invert(run(0,6," + pair + ",[0,0,15,15]@10,5,pass 0),0)"},
      {"negative destination moves the source",
       [&] { return ApplyGraphFilterRectTo(source, dest, 0, 0, 40, 30, -3, -4, 6); }, 0,
       "Filter_Invert(run(0,6," + pair + ",[3,4,28,24]@0,0,pass 0),0)"},
      {"cut to the destination", [&] { return ApplyGraphFilterRectTo(source, dest, 5, 5, 40, 30, 10, 10, 6); }, 0,
       "Filter_Invert(run(0,6," + pair + ",[5,5,20,15]@10,10,pass 0),0)"},
      {"wholly right of the source", [&] { return ApplyGraphFilterRectTo(source, dest, 45, 0, 60, 10, 0, 0, 6); }, 0, ""},
      {"destination beyond its graph", [&] { return ApplyGraphFilterRectTo(source, dest, 0, 0, 10, 10, 25, 0, 6); }, 0, ""},
      {"no area", [&] { return ApplyGraphFilterRectTo(source, dest, 10, 0, 10, 10, 0, 0, 6); }, -1, ""},
      {"divisor 3 reduces by 4", [&] { return ApplyGraphFilterTo(source, dest, 2, 3); }, 0,
       "Filter_DownScale(run(0,2," + pair + ",[0,0,40,30]@0,0,pass 0),4)"},
      {"divisor 100 reduces by 8, cut by the reduced size",
       [&] { return ApplyGraphFilterRectTo(source, dest, 0, 0, 40, 30, 20, 18, 2, 100); }, 0,
       "Filter_DownScale(run(0,2," + pair + ",[0,0,40,16]@20,18,pass 0),8)"},
      {"divisor 0 copies", [&] { return ApplyGraphFilterRectTo(source, dest, 0, 0, 40, 30, 0, 0, 2, 0); }, 0,
       "Filter_DownScale(run(0,2," + pair + ",[0,0,25,20]@0,0,pass 0),1)"},
      {"type 29", [&] { return ApplyGraphFilter(source, 29); }, -1, ""},
      {"type -1", [&] { return ApplyGraphFilter(source, -1); }, -1, ""},
      {"blend type 36", [&] { return ApplyGraphBlend(source, dest, 255, 36); }, -1, ""},
      {"a shadow-map-free invalid blend graph", [&] { return ApplyGraphBlend(source, 12345, 255, 0); }, -1, ""},
      {"invalid source", [&] { return ApplyGraphFilter(-7, 6); }, -1, ""},
      {"invalid destination", [&] { return ApplyGraphFilterTo(source, 999999, 6); }, -1, ""},
      {"chroma a third of the luma width", [&] { return ApplyGraphFilterTo(luma, dest, 14, uv); }, -1, ""},
      {"chroma of a graph that does not exist", [&] { return ApplyGraphFilterTo(source, dest, 14, 54321); }, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int result = -2;
    const Calls calls = Record([&] { result = c.run(); });
    EXPECT_EQ(c.result, result);
    if (c.step.empty()) {
      // The message is only built when the check fails, so front() is not reached on an empty
      // list.
      EXPECT_TRUE(calls.empty()) << calls.front();
    } else {
      // None of the drawing cases is the blur, so a run is exactly begin, pass begin, the type
      // step and pass end.
      ASSERT_EQ(4u, calls.size());
      EXPECT_EQ(c.step, calls[2]);
    }
  }
}

// The blur runs two passes; a failing pass begin or pass ends the run with
// -1 and still closes it (a later pass would read a target never drawn); a
// failing step makes the run -1.
TEST_F(DoorHardwareTest, PassesEndEarlyOnAFailingPassBegin) {
  const int32_t graph = PlainGraph(8, 8);
  const Calls blur = Record([&] { EXPECT_EQ(0, ApplyGraphFilter(graph, 1, 8, 100)); });
  // The blur's second step is at index 4, and its run text must say pass 1. The call is matched by
  // its beginning only, since its further arguments are not the subject here.
  ASSERT_EQ(6u, blur.size());
  EXPECT_EQ(0u, blur[4].find("Filter_Gauss(run(0,1," + std::to_string(graph) + "->" + std::to_string(graph) +
                             ",[0,0,8,8]@0,0,pass 1)"));
  // The forced result stays until it is set back, so it is restored right after the run; otherwise
  // the later runs would fail for the wrong reason.
  rzfake::SetResult("Filter_Gauss", -1);
  const Calls blurFailed = Record([&] { EXPECT_EQ(-1, ApplyGraphFilter(graph, 1, 8, 100)); });
  rzfake::SetResult("Filter_Gauss", 0);
  ASSERT_EQ(4u, blurFailed.size()) << ::testing::PrintToString(blurFailed);
  EXPECT_EQ(0u, blurFailed[2].find("Filter_Gauss("));
  EXPECT_EQ(0u, blurFailed[3].find("Filter_PassEnd("));
  // The text \",-1)\" has four characters, so finding it at size - 4 means the closing call ends
  // with the failure code as its last argument.
  EXPECT_EQ(blurFailed[3].size() - 4, blurFailed[3].rfind(",-1)"));
  rzfake::SetResult("Filter_PassBegin", -1);
  const Calls failed = Record([&] { EXPECT_EQ(-1, ApplyGraphFilter(graph, 6)); });
  // With pass begin failing, the type step is missing: only begin, pass begin and the closing pass
  // end are left.
  ASSERT_EQ(3u, failed.size());
  EXPECT_EQ(0u, failed[2].find("Filter_PassEnd("));
  EXPECT_EQ(failed[2].size() - 4, failed[2].rfind(",-1)"));
  // With the fakes answering 0 again, the -1 expected next can only come from the filter's own
  // check of its arguments.
  rzfake::SetResult("Filter_PassBegin", 0);
  EXPECT_EQ(-1, ApplyGraphFilter(graph, 3, 4, 100, 0, 0, 0));  // compare kind 4 is refused
}

// A renderer without filter operations is served as one without shaders: the
// door frames the run and the software kernels work on read-back pixels.
TEST_F(DoorHardwareTest, ARendererWithoutFilterOperationsIsFramedByTheDoor) {
  GraphicsBackEndOps bare = *rzfake::FakeD3D11();
// The list macro expands this once per filter operation, so an operation added to the list is
// cleared here without a change to the test.
#define RZ_CLEAR_FILTER_OP(Need, Answer, R, Name, Params, Args) bare.Name = nullptr;
  RZ_GRAPHICS_FILTER_OPS(RZ_CLEAR_FILTER_OP)
#undef RZ_CLEAR_FILTER_OP
  GraphicsBackEndOps installed{};
  ASSERT_TRUE(InstallGraphicsBackEndOps(bare, &installed));
  EXPECT_EQ(nullptr, installed.Filter_Mono);
  // Although the table was given no end operation, installing it leaves one that can be called and
  // answers 0. Filter_Mono, in contrast, stays null, which shows that the type operations are
  // absent.
  EXPECT_EQ(0, installed.Filter_End());
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &bare);
  const int32_t graph = PlainGraph(8, 8);
  const Calls calls = Record([&] { ApplyGraphFilter(graph, 6); });
  for (const std::string& call : calls) EXPECT_EQ(std::string::npos, call.find("Filter_")) << call;
  // The read-back shows as a lock of the whole 8 x 8 rectangle followed by its unlock. Other calls
  // may come between them, so only the order is checked.
  EXPECT_TRUE(rzfake::ContainsInOrder(
      calls, {"LockDrawScreen([0,0,8,8],ptr," + std::to_string(graph) + ",graph(8x8),0,0,1,0)", "UnlockDrawScreen()"}))
      << ::testing::PrintToString(calls);
  // Puts the full fake back before the local table, whose address the override was given, goes out
  // of scope.
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, rzfake::FakeD3D11());
}

// A graph held in several texture tiles is read tile by tile: each lock names
// its tile and covers only the overlap, shifted into the tile's texture. The
// renderer's lock here serves every tile texture's pixel as the graph pixel
// it holds, with the tile's index in blue.
struct TileLock {
  PixelRect rect;
  int tile;
};
std::vector<TileLock> g_TileLocks;
// One texture is held at a time: the lock creates it and the unlock frees it, so locks must not
// nest.
BaseImage g_TileTexture;

int LockTileTexture(const PixelRect* rect, BaseImage* image, int32_t, GraphRecord* graph, int, int, int readOnly,
                    int tile) {
  // Refused before anything is recorded, so g_TileLocks holds only read-only locks that name an
  // existing tile of a graph.
  if (readOnly != 1 || !graph || tile < 0 || tile >= graph->image->tileCount) return -1;
  g_TileLocks.push_back({*rect, tile});
  const GraphTileEntry& t = graph->image->tiles[tile];
  if (CreateArgb32BaseImage(t.textureWidth, t.textureHeight, &g_TileTexture) < 0) return -1;
  for (int v = 0; v < t.textureHeight; ++v)
    for (int u = 0; u < t.textureWidth; ++u) {
      // Red is the graph's x and green its y, which fit in a byte because the graph is 40 x 48.
      // Graph pixel (20, 35) lies in tile 7 and reads 0xFF142307.
      const uint32_t pixel = 0xFF000000u | (uint32_t)(t.x + u) << 16 | (uint32_t)(t.y + v) << 8 | (uint32_t)tile;
      std::memcpy(g_TileTexture.Pixels + (size_t)v * g_TileTexture.Pitch + 4 * (size_t)u, &pixel, 4);
    }
  *image = g_TileTexture;
  // The result is a view into the texture: the pointer moves to the rectangle's corner, while the
  // pitch stays that of the full row. g_TileTexture keeps the ownership, so the pixels last only
  // until the unlock.
  image->Pixels += (size_t)rect->top * image->Pitch + 4 * (size_t)rect->left;
  image->Width = rect->right - rect->left;
  image->Height = rect->bottom - rect->top;
  return 0;
}
int UnlockTileTexture() {
  DisposeBaseImage(&g_TileTexture);
  return 0;
}

TEST_F(DoorHardwareTest, ReadsTiledGraphsTileByTile) {
  // Must be set before the graph is made, because the limit decides how the graph is split: 40 x
  // 48 with a limit of 16 gives 3 x 3 tiles.
  GraphicsCaps().maxTextureSize = 16;
  const int32_t graph = PlainGraph(40, 48);  // tiles of 16 x 16 at x 0, 16, 32 and y 0, 16, 32
  ASSERT_EQ(9, GetGraphRecord(graph, 0)->image->tileCount);
  GraphicsBackEndOps tiled = *rzfake::FakeD3D11();
  tiled.LockDrawScreen = LockTileTexture;
  tiled.UnlockDrawScreen = UnlockTileTexture;
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &tiled);
  struct Case {
    PixelRect rect;
    std::vector<PixelRect> locks;  // in the tiles' textures, in the order read
  };
  // The rectangle 10..30 by 20..40 crosses four tiles. Across, it takes 10..16 of the first tile
  // and 16..30 as 0..14 of the second; down, 20..32 becomes 4..16 and 32..40 becomes 0..8. The
  // left tile of a row is read before the right one.
  const Case cases[] = {
      {{10, 20, 30, 40}, {{10, 4, 16, 16}, {0, 4, 14, 16}, {10, 0, 16, 8}, {0, 0, 14, 8}}},
      // the tiles around only touch the rectangle's edges
      {{16, 16, 32, 32}, {{0, 0, 16, 16}}},
      {{39, 47, 40, 48}, {{7, 15, 8, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rect));
    g_TileLocks.clear();
    BaseImage read{};
    ASSERT_EQ(0, ReadGraphToBaseImage(graph, &read, &c.rect));
    // Only the rectangles are compared here; the tile numbers are proved below through the blue
    // channel.
    std::vector<PixelRect> locks;
    for (const TileLock& lock : g_TileLocks) locks.push_back(lock.rect);
    EXPECT_EQ(c.locks, locks);
    for (int y = 0; y < read.Height; ++y)
      for (int x = 0; x < read.Width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, read.Pixels + (size_t)y * read.Pitch + 4 * (size_t)x, 4);
        const int gx = c.rect.left + x, gy = c.rect.top + y;
        // Compares red and green with the graph position, so a tile copied to the wrong place in
        // the image fails even if the locks were right.
        ASSERT_EQ((uint32_t)(gx << 16 | gy << 8), pixel & 0xFFFF00u) << "at " << x << "," << y;
        // Tiles are numbered row by row, three to a row: at (20, 35) that is 35 / 16 * 3 + 20 / 16
        // = 7.
        ASSERT_EQ((uint32_t)(gy / 16 * 3 + gx / 16), pixel & 0xFFu) << "tile at " << x << "," << y;
      }
    DisposeBaseImage(&read);
  }
  // A failed lock gives -1 and no image.
  tiled.LockDrawScreen = [](const PixelRect*, BaseImage*, int32_t, GraphRecord*, int, int, int, int) { return -1; };
  // Set again after the change, so the failing lock is in force whether or not the override keeps
  // its own copy of the table.
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &tiled);
  BaseImage none{};
  const PixelRect rect{0, 0, 40, 48};
  EXPECT_EQ(-1, ReadGraphToBaseImage(graph, &none, &rect));
  EXPECT_EQ(nullptr, none.Pixels);
  // The local table is about to go out of scope, so the shared fake is put back.
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, rzfake::FakeD3D11());
}

class DoorSoftwareTest : public SoftwareFilterTest {};

// On the software renderer every run is the door's: the blur's two passes,
// a moved rectangle, DownScale's in-place clear, and the hardware-only types.
TEST_F(DoorSoftwareTest, WritesOnlyWhatTheClippedRectangleCovers) {
  Pixels ramp(16 * 8);
  // With 128 pixels the blue values 0 to 127 are all different, so a pixel taken from the wrong
  // place is noticed.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = Bgra((int)i & 255, (int)(i * 3) & 255, 40, 255);
  const int32_t source = MakeGraph(16, 8, ramp);
  const Pixels grey = Uniform(10 * 10, Bgra(9, 9, 9, 9));
  const int32_t dest = MakeGraph(10, 10, grey);

  // Invert of (-10, -5)..(4, 3) lands at (10, 5): only (0..3, 0..2) of the source, cut at x 10.
  EXPECT_EQ(0, ApplyGraphFilterRectTo(source, dest, -10, -5, 4, 3, 0, 0, 6));
  EXPECT_EQ(grey, Read(dest));  // the destination x 10 is outside a 10-wide graph
  // Now 6 columns and 5 rows are cut off, so source columns 0..3 and rows 0..2 land at x 6..9 and
  // y 5..7, just inside the 10-wide graph.
  EXPECT_EQ(0, ApplyGraphFilterRectTo(source, dest, -6, -5, 4, 3, 0, 0, 6));
  Pixels want = grey;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The expected pixels come from the filter model, and the rest of want stays grey, so a
      // write outside the clipped rectangle fails the comparison too.
      const rzfilter::Px p = rzfilter::Invert(ToPx(ramp[(size_t)y * 16 + x]), false);
      want[(size_t)(y + 5) * 10 + (x + 6)] = FromPx(p);
    }
  }
  EXPECT_EQ(want, Read(dest));

  // Hardware-only types leave the destination as it was.
  for (int type : {17, 18, 19, 20}) {
    SCOPED_TRACE(type);
    // The run counts as a success although nothing is drawn. Comparing with want, not grey, keeps
    // the earlier invert as the state to be preserved.
    EXPECT_EQ(0, ApplyGraphFilterTo(source, dest, type, 4, 4, 0.0, 0.0, 0.0, 0.0, 0, 0.0));
    EXPECT_EQ(want, Read(dest));
  }

  // In place, DownScale by 2 leaves the reduced 8 x 4 image in the corner and
  // the rest of the rectangle transparent black.
  EXPECT_EQ(0, ApplyGraphFilter(source, 2, 2));
  const Pixels reduced = Read(source);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (x < 8 && y < 4) {
        // A reduced pixel is the mean of a 2 x 2 block, rounded down in each channel. At (0, 0)
        // the blue values 0, 1, 16 and 17 add up to 34, and 34 >> 2 is 8.
        int sum[4] = {};
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const rzfilter::Px p = ToPx(ramp[(size_t)(2 * y + dy) * 16 + 2 * x + dx]);
            for (int c = 0; c < 4; ++c) sum[c] += (int)p[c];
          }
        EXPECT_EQ(Bgra(sum[0] >> 2, sum[1] >> 2, sum[2] >> 2, sum[3] >> 2), reduced[(size_t)y * 16 + x]);
      } else {
        // The old ramp pixels would still be here if the run only wrote the reduced image, as
        // source and destination are one graph.
        EXPECT_EQ(0u, reduced[(size_t)y * 16 + x]) << x << "," << y;
      }
    }
  }
}

// Blend 35 run through ApplyGraphBlend is the premultiplied Mask with a
// premultiplied flag of 0; a failing type function leaves the graph and gives -1.
TEST_F(DoorSoftwareTest, BlendsReadTheBlendGraphOverTheSourceRectangle) {
  // The pixels pair opaque, half transparent and empty sources with masks of different alpha, so
  // the blend is tested at the ends of the alpha range and between them.
  const Pixels a = {Bgra(200, 100, 50, 255), Bgra(10, 20, 30, 128), Bgra(0, 0, 0, 0), Bgra(255, 255, 255, 255)};
  const Pixels b = {Bgra(0, 255, 0, 128), Bgra(90, 90, 90, 255), Bgra(1, 2, 3, 4), Bgra(0, 0, 0, 255)};
  const int32_t graph = MakeGraph(2, 2, a), mask = MakeGraph(2, 2, b);
  EXPECT_EQ(0, ApplyGraphBlend(graph, mask, 128, 35));
  const Pixels got = Read(graph);
  for (size_t i = 0; i < 4; ++i) {
    bool written;
    // The model also reports whether the pixel is written; the test does not use that and compares
    // the returned value for all four pixels.
    const rzfilter::Px want = rzfilter::BlendPixel(35, false, ToPx(a[i]), ToPx(b[i]), 128, &written);
    EXPECT_EQ(FromPx(want), got[i]) << i;
  }
  const int32_t small = MakeGraph(1, 1, {Bgra(1, 1, 1, 1)});
  // A 1 x 1 blend graph is refused for a 2 x 2 rectangle, with no partial blend: the next check
  // finds the graph unchanged.
  EXPECT_EQ(-1, ApplyGraphBlend(graph, small, 255, 0));  // the blend graph cannot cover the rectangle
  EXPECT_EQ(got, Read(graph));
  // Compare kind 3 is refused by the bright clip, as kind 4 is in the hardware test, and the
  // pixels must survive the failed run.
  EXPECT_EQ(-1, ApplyGraphFilter(graph, 3, 3, 100, 0, 0, 0));
  EXPECT_EQ(got, Read(graph));
}

}  // namespace
