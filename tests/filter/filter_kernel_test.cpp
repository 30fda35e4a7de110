// The software filter and blend kernels against the plain model of
// tests/common/RzFilterModel.h over fixture images (every variant of the
// kernel tables, the blur, the down-scaling and the Y+UV conversion), and the
// values the filters are known to give, run through the door on the software
// fake so that the parameter conversions are held too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "FilterTestSupport.h"
#include "Filter/RzFilterKernels.h"

using namespace ReRaz;
using namespace rzfilter;
using rzfilter::i64;
using rzfilter::Px;

namespace {

// Channel values where the rules turn (0, 1, the 128 split, 254, 255) mixed
// with scattered ones; every alpha class (0, 1, half, opaque) appears.
std::vector<Px> FixturePixels(int count, uint32_t seed) {
  // The list has ten entries and is indexed by next() % 10 below, so adding or removing a value
  // means changing that divisor too.
  static const i64 kEdges[] = {0, 1, 8, 64, 127, 128, 129, 200, 254, 255};
  // These twelve pixels open each result whatever the seed, in B, G, R, A order, and the loop
  // below only appends. A count under twelve therefore still returns twelve pixels, and callers
  // that need fewer, such as a 1 x 1 image, use the first ones and ignore the rest.
  std::vector<Px> out = {{0, 0, 0, 0},       {255, 255, 255, 255}, {0, 0, 0, 255},     {255, 255, 255, 0},
                         {128, 127, 129, 128}, {1, 254, 0, 1},      {30, 60, 90, 200},  {255, 0, 0, 255},
                         {0, 0, 255, 255},    {255, 255, 0, 255},  {100, 100, 100, 100}, {8, 0, 0, 255}};
  // The sequence depends on the seed alone, so a failing pixel comes back at the same place on
  // every run.
  uint32_t state = seed;
  // A linear congruential step modulo 2^32. With an odd multiplier and an odd increment the lowest
  // bit of the state simply flips each time, so the low eight bits are shifted out; otherwise the
  // next() % 2 below would alternate instead of choosing.
  auto next = [&] { return state = state * 1664525u + 1013904223u, state >> 8; };
  while ((int)out.size() < count) {
    Px p;
    // Each channel takes two draws: the first picks edge value or free byte, the second picks the
    // value. About half of the generated channels thus sit on a turning point of the rules.
    for (int c = 0; c < 4; ++c) p[c] = next() % 2 ? kEdges[next() % 10] : (i64)(next() % 256);
    out.push_back(p);
  }
  return out;
}

// A 32-bit image with a row pitch wider than its pixels (kernels must step by it).
struct Image {
  // The declaration order matters: pitch is initialised before bytes, whose size is computed from
  // it.
  int width, height, pitch;
  // Holds pitch x height bytes plus four spare ones behind the last row. The spare bytes keep the
  // buffer non-empty for an image of height 0 and give the down-scaling test a place to look for
  // an overrun.
  std::vector<uint8_t> bytes;
  // The padding is in bytes per row. Two 40-pixel images with paddings 8 and 20 have pitches 168
  // and 180, so a kernel that steps the destination by the source's pitch lands on wrong pixels.
  // The fill also covers the padding and the spare bytes.
  Image(int w, int h, int padding, uint8_t fill = 0)
      : width(w), height(h), pitch(4 * w + padding), bytes((size_t)pitch * h + 4, fill) {}
  // There is no bounds check, so x and y must lie inside the image. The sums are done in size_t,
  // and the pointer stays valid as long as the vector is not resized.
  uint8_t* at(int x, int y) { return bytes.data() + (size_t)y * pitch + 4 * (size_t)x; }
  Px get(int x, int y) { return rzfilter::Load(at(x, y)); }
  void set(int x, int y, const Px& p) { rzfilter::Store(p, at(x, y)); }
};

::testing::AssertionResult SamePixel(const Px& got, const Px& want, const std::string& where) {
  // Compares all four channels exactly, with no tolerance: the kernels are integer arithmetic and
  // must agree with the model to the last bit.
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << where << ": " << rzfilter::Describe(got) << ", want "
                                       << rzfilter::Describe(want);
}

// ---- Blends ----

class BlendKernelTest : public ::testing::Test {
 protected:
  // The kernels are called directly here and not through ApplyGraphFilter, so the multiply and
  // divide tables that the premultiplied rules look up have to be built before the first run.
  void SetUp() override { EnsureBaseImageTables(); }
};

// Every blend row (the straight rules, their premultiplied forms, Mask) on
// all pairs of fixture pixels at ratios 0, one half and 1, against the model;
// pixels a rule leaves unwritten keep what the destination held.
TEST_F(BlendKernelTest, EveryTypeMatchesTheModelOnAllFixturePairs) {
  // Twelve fixed and 28 generated pixels, which makes 1600 source and blend pairs in one 40 x 40
  // run.
  const std::vector<Px> pixels = FixturePixels(40, 7);
  const int n = (int)pixels.size();
  // KernelRun carries one pitch for the source and none for the blend image, so these two must
  // have the same padding. The destination has another one on purpose.
  Image source(n, n, 8), blend(n, n, 8), dest(n, n, 20);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) source.set(x, y, pixels[x]), blend.set(x, y, pixels[y]);
  // The same byte value as the fill before each run, so a pixel that still reads as this was not
  // touched by the kernel.
  const Px kUnwritten{0xA5, 0xA5, 0xA5, 0xA5};
  for (int type = 0; type <= 35; ++type) {
    // The two RGBA-mix rows choose channels by codes and ignore the ratio, so they do not fit this
    // loop and have their own test below.
    if (type == kBlendRgbaMix || type == kBlendRgbaMixPremultiplied) continue;
    for (int premultipliedFlag = 0; premultipliedFlag <= 1; ++premultipliedFlag) {
      // The kernel is picked by the mapped row while the model gets the plain type and the flag.
      // The comparison therefore also holds PremultipliedBlendRow to the right mapping, not just
      // the kernels behind it.
      const int row = premultipliedFlag ? PremultipliedBlendRow(type) : type;
      for (int r256 : {0, 128, 256}) {
        // The refill has to happen for each run. Without it, a pixel the rule leaves unwritten
        // would show the result of the previous ratio or type.
        std::fill(dest.bytes.begin(), dest.bytes.end(), (uint8_t)0xA5);
        const KernelRun run{source.bytes.data(), source.pitch, blend.bytes.data(), dest.bytes.data(), dest.pitch, n, n};
        BlendKernelParams params{};
        params.r256 = r256;
        BlendKernels()[row].kernel(run, params);
        int wrong = 0;
        // Both loop conditions stop after three wrong pixels, so a broken kernel gives a few
        // readable reports and not 1600; the following ratio and type still run.
        for (int y = 0; y < n && wrong < 3; ++y)
          for (int x = 0; x < n && wrong < 3; ++x) {
            bool written;
            // The model reports through its last argument whether the rule writes this pixel at
            // all. When it does not, the returned colour is ignored and the fill value is
            // expected.
            const Px want = rzfilter::BlendPixel(type, premultipliedFlag, pixels[x], pixels[y], r256, &written);
            if (dest.get(x, y) == (written ? want : kUnwritten)) continue;
            ++wrong;
            // SamePixel is called again just to build the message with both pixels; the mismatch
            // is already established above.
            ADD_FAILURE() << SamePixel(dest.get(x, y), written ? want : kUnwritten,
                                       std::string(BlendKernels()[row].name) + " r256 " + std::to_string(r256) +
                                           " S " + rzfilter::Describe(pixels[x]) + " B " + rzfilter::Describe(pixels[y]))
                                 .message();
          }
      }
    }
  }
}

// Pixels worked out by hand from the rules (one colour channel, the others
// equal), so the model is held to them too.
TEST_F(BlendKernelTest, HandComputedPixels) {
  struct Case {
    const char* what;
    int type, r256;
    Px s, b, want;
  };
  // Pixels are in B, G, R, A order. The weight of a straight blend is r256 x blend alpha in
  // 65536ths. For the row that keeps the source alpha it is 128 x 255 = 32640, so the colour
  // becomes (200 x 32640) >> 16 = 99, while the alpha 7 passes through. At r256 256 the weight
  // tops out at 65280, which is why white over black ends at 254.
  const Case cases[] = {
      // 255 x 65280 / 65536: an opaque blend pixel at ratio 1 is not fully weighed.
      {"normal at ratio 1", 0, 256, {0, 0, 0, 255}, {255, 255, 255, 255}, {254, 254, 254, 255}},
      {"normal at ratio 0", 0, 0, {10, 20, 30, 40}, {255, 255, 255, 255}, {10, 20, 30, 40}},
      {"normal keeps the source alpha", 0, 128, {0, 0, 0, 7}, {200, 200, 200, 255}, {99, 99, 99, 7}},
      // (200 x 65536 + (78 - 200) x 65280) >> 16
      {"multiple", 2, 256, {200, 200, 200, 255}, {100, 100, 100, 255}, {78, 78, 78, 255}},
      // (200 x 65536 - 100 x 65280) >> 16 = 100.4; 50 - 100 clamps to 0
      {"difference is clamped, not absolute", 3, 256, {50, 200, 50, 255}, {100, 100, 100, 255}, {0, 100, 0, 255}},
      {"add saturates", 4, 256, {200, 200, 200, 255}, {100, 100, 100, 255}, {254, 254, 254, 255}},
      {"dodge with a white blend", 7, 256, {0, 0, 0, 255}, {255, 255, 255, 255}, {254, 254, 254, 255}},
      {"burn of white", 8, 256, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
      {"burn of black by black", 8, 256, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
      // blend alpha 0: no weight at all
      {"darken under a transparent blend", 9, 256, {90, 90, 90, 255}, {0, 0, 0, 0}, {90, 90, 90, 255}},
      // a = 0, D = 0: the pixel is left as the destination held it (cleared)
      {"normal alpha channel, both transparent", 14, 0, {10, 20, 30, 0}, {1, 2, 3, 0}, {0, 0, 0, 0}},
      // a = 255, D = 255 x 256: the blend colour with its alpha
      {"normal alpha channel onto clear", 14, 256, {10, 20, 30, 0}, {100, 150, 200, 255}, {100, 150, 200, 255}},
      // a = 128, d = ((128 x 100) + 128 x 256) >> 8 = 178; (50 x 128 + 40 x 100) / 178
      {"add alpha channel", 15, 256, {40, 40, 40, 100}, {50, 50, 50, 128}, {58, 58, 58, 178}},
      // 200 + ((100 - 200) x 256 x 255) >> 16 = 100.4 -> 100: alpha times the blend's
      {"multiple alpha only", 16, 256, {1, 2, 3, 200}, {9, 9, 9, 128}, {1, 2, 3, 100}},
      // no weight, yet the colour goes through the tables: Mul[Div[64][128] = 127][128] = 63
      {"premultiplied normal at ratio 0", 17, 0, {64, 64, 64, 128}, {255, 255, 255, 255}, {63, 63, 63, 128}},
      {"premultiplied normal, transparent source", 17, 256, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}},
      // t = (((255 - 0) x 128 + 0) >> 8) = 127; O = (127 x 256) >> 8
      {"mask", 34, 256, {0, 0, 0, 255}, {255, 255, 255, 128}, {127, 127, 127, 255}},
      {"premultiplied mask of transparent pixels", 35, 256, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The destination starts at zero, so a rule that writes nothing leaves (0, 0, 0, 0), which is
    // what the model branch below substitutes when written is false.
    Image source(1, 1, 0), blend(1, 1, 0), dest(1, 1, 0);
    source.set(0, 0, c.s);
    blend.set(0, 0, c.b);
    BlendKernelParams params{};
    params.r256 = c.r256;
    // The type is used as the row itself, so the premultiplied rules are reached by their own
    // numbers (17, 35) and no mapping is applied. One pixel without padding makes both pitches 4.
    BlendKernels()[c.type].kernel({source.bytes.data(), 4, blend.bytes.data(), dest.bytes.data(), 4, 1, 1}, params);
    EXPECT_TRUE(SamePixel(dest.get(0, 0), c.want, "kernel"));
    bool written;
    // The flag stays false because c.type already names the premultiplied rule where one is meant.
    const Px model = rzfilter::BlendPixel(c.type, false, c.s, c.b, c.r256, &written);
    EXPECT_TRUE(SamePixel(written ? model : Px{0, 0, 0, 0}, c.want, "model"));
  }
}

// The channel codes: a swap, the game's opaque mask from an alpha, and the
// game's "take the mask's alpha"; codes 8..15 are one minus a channel.
TEST_F(BlendKernelTest, RgbaMixTakesEachChannelFromItsCode) {
  // Codes 0 to 3 are R, G, B and A of s, codes 4 to 7 the same channels of b, and adding 8 gives
  // one minus that channel. Code 15 is thus 255 - 80 = 175, code 11 is 255 - 40 = 215 and code 12
  // is 255 - 70 = 185. The codes are listed for R first while pixels are listed from B, so {2, 1,
  // 0, 3} puts s's B of 10 into the third place.
  const Px s{10, 20, 30, 40}, b{50, 60, 70, 80};  // B, G, R, A
  struct Case {
    const char* what;
    int codes[4];  // sources of R, G, B, A
    Px want;
  };
  const Case cases[] = {
      {"R and B exchanged", {2, 1, 0, 3}, {30, 20, 10, 40}},
      {"opaque mask from the blend alpha", {15, 15, 15, 11}, {175, 175, 175, 215}},
      {"the mask's alpha taken", {0, 1, 2, 12}, {10, 20, 30, 185}},
      {"all from the blend", {4, 5, 6, 7}, {50, 60, 70, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = 3;
    Image source(n, 1, 4), blend(n, 1, 4), dest(n, 1, 0);
    for (int x = 0; x < n; ++x) source.set(x, 0, s), blend.set(x, 0, b);
    BlendKernelParams params{};
    params.r256 = 77;  // the ratio plays no part
    std::memcpy(params.codes, c.codes, sizeof c.codes);
    // Both rows must give the same pixel: a mix moves channels as they are, without dividing or
    // multiplying by an alpha.
    for (int row : {(int)kBlendRgbaMix, (int)kBlendRgbaMixPremultiplied}) {
      BlendKernels()[row].kernel({source.bytes.data(), source.pitch, blend.bytes.data(), dest.bytes.data(), dest.pitch,
                                  n, 1},
                                 params);
      for (int x = 0; x < n; ++x) EXPECT_TRUE(SamePixel(dest.get(x, 0), c.want, "kernel"));
    }
    EXPECT_TRUE(SamePixel(rzfilter::RgbaMixPixel(s, b, c.codes), c.want, "model"));
  }
}

// ---- Per-pixel filters ----

struct PixelCase {
  const char* what;
  // Doubles as the index into the table that PixelFilterKernels() returns.
  PixelFilterVariant variant;
  // Fills in the kernel's parameters on top of a zeroed struct, so a case sets just the fields its
  // variant reads.
  std::function<void(PixelFilterParams&)> params;
  // The expected pixel, computed from the same settings passed as plain arguments. It also
  // receives the pixel the destination held before, which is the right answer where a filter skips
  // the pixel.
  std::function<Px(const Px& source, const Px& dest)> model;
};

class PixelFilterKernelTest : public ::testing::Test {
 protected:
  // As with the blends, the tables have to exist before a premultiplied variant is called
  // directly.
  void SetUp() override { EnsureBaseImageTables(); }
};

// Every variant of the per-pixel table with a few parameter sets, on fixture
// images, against the model. The destination starts with other pixels, which
// only BrightClip without a fill may leave.
TEST_F(PixelFilterKernelTest, EveryVariantMatchesTheModel) {
  // 600 pixels fill the 30 x 20 image below. The two seeds give different pixels from the
  // thirteenth on; the first twelve are the same fixed list in both, so a skipped pixel can be
  // told from a copied one only after those.
  const std::vector<Px> pixels = FixturePixels(600, 11);
  const std::vector<Px> before = FixturePixels(600, 12);
  const int width = 30, height = 20;
  static uint32_t gradient[256];
  std::vector<Px> gradientPx(256);
  // Each channel of the gradient runs differently (up, down, half speed, wrapping by 7), so a
  // wrong index or exchanged channels show in the result. The kernel reads the packed form and the
  // model the unpacked one, both filled from the same entry.
  for (int k = 0; k < 256; ++k) {
    gradientPx[k] = {(i64)k, (i64)(255 - k), (i64)(k / 2), (i64)(k * 7 % 256)};
    gradient[k] = FromPx(gradientPx[k]);
  }
  static int32_t levelTable[256];
  // Kernel and model share this one curve, so these cases check how the table is applied and not
  // how it is built.
  const std::vector<i64> curve = rzfilter::LevelTable(0.6f);
  for (int i = 0; i < 256; ++i) levelTable[i] = (int32_t)curve[i];
  const Px low{10, 20, 30, 40}, high{200, 210, 220, 230}, target{30, 60, 90, 200}, replacement{1, 2, 3, 4};
  // The first colour is BrightClip's fill, TwoColor's low colour or the pixel Replacement looks
  // for; the second is the high colour or the new pixel. BrightClip's model takes no second
  // colour.
  auto setColors = [&](PixelFilterParams& p, const Px& a, const Px& b) {
    rzfilter::Store(a, p.colorA);
    rzfilter::Store(b, p.colorB);
  };
  // The factor is 255 x 4096 divided by the range, with the range's sign kept: 0..255 gives 4096,
  // 100..101 gives 1044480 and the inverted 200..30 gives -6144. Equal bounds would divide by zero
  // and must not be passed here; ApplyGraphFilter is tested separately with equal bounds.
  auto scale = [](int minimum, int maximum) {
    return [=](PixelFilterParams& p) { p.scaleMin = minimum, p.scaleFactor = 1044480 / (maximum - minimum); };
  };
  auto hsb = [](int kind, int hue, int saturation, int brightness) {
    return [=](PixelFilterParams& p) {
      p.hueKind = kind, p.hueSteps = hue, p.saturationSteps = saturation, p.brightnessSteps = brightness;
    };
  };
  // The captured pointer refers to a static array, so the returned function stays valid after this
  // call. Bounds go in the order input, then output, as in the model.
  auto level = [&](int inMin, int inMax, int outMin, int outMax) {
    return [=](PixelFilterParams& p) {
      p.levelTable = levelTable, p.inMin = inMin, p.inMax = inMax, p.outMin = outMin, p.outMax = outMax;
    };
  };
  // Thresholds carry twelve fraction bits because they are compared with the weighted channel sum
  // before it is shifted down. 100 * 4096 + 7 lies between two whole brightness steps, so a kernel
  // that shifted first and compared afterwards could be caught.
  const PixelCase cases[] = {
      {"mono grey", kPixelMono, [](PixelFilterParams&) {}, [](const Px& s, const Px&) { return rzfilter::Mono(s, 0, 0, 0); }},
      {"mono tinted", kPixelMono, [](PixelFilterParams& p) { p.offsetB = 925409, p.offsetG = -553000, p.offsetR = -300000; },
       [](const Px& s, const Px&) { return rzfilter::Mono(s, 925409, -553000, -300000); }},
      {"invert", kPixelInvert, [](PixelFilterParams&) {}, [](const Px& s, const Px&) { return rzfilter::Invert(s, false); }},
      {"invert premultiplied", kPixelInvertPremultiplied, [](PixelFilterParams&) {},
       [](const Px& s, const Px&) { return rzfilter::Invert(s, true); }},
      {"premultiply", kPixelPremultipliedAlpha, [](PixelFilterParams&) {},
       [](const Px& s, const Px&) { return rzfilter::Premultiply(s); }},
      {"unpremultiply", kPixelInterpolatedAlpha, [](PixelFilterParams&) {},
       [](const Px& s, const Px&) { return rzfilter::Unpremultiply(s); }},
      {"clip darker, no fill", kPixelBrightClip, [](PixelFilterParams& p) { p.clipKind = 2, p.threshold = 128 * 4096; },
       [](const Px& s, const Px& d) { return rzfilter::BrightClip(s, d, false, 2, 128 * 4096, false, {}); }},
      {"clip brighter, fill", kPixelBrightClip,
       [&](PixelFilterParams& p) { p.clipKind = 5, p.threshold = 60 * 4096, p.fill = 1, setColors(p, low, high); },
       [&](const Px& s, const Px& d) { return rzfilter::BrightClip(s, d, false, 5, 60 * 4096, true, low); }},
      {"clip darker premultiplied, fill", kPixelBrightClipPremultiplied,
       [&](PixelFilterParams& p) { p.clipKind = 2, p.threshold = 4096, p.fill = 1, setColors(p, low, high); },
       [&](const Px& s, const Px& d) { return rzfilter::BrightClip(s, d, true, 2, 4096, true, low); }},
      {"two colour", kPixelTwoColor, [&](PixelFilterParams& p) { p.threshold = 100 * 4096, setColors(p, low, high); },
       [&](const Px& s, const Px&) { return rzfilter::TwoColor(s, false, 100 * 4096, low, high); }},
      {"two colour premultiplied", kPixelTwoColorPremultiplied,
       [&](PixelFilterParams& p) { p.threshold = 100 * 4096 + 7, setColors(p, low, high); },
       [&](const Px& s, const Px&) { return rzfilter::TwoColor(s, true, 100 * 4096 + 7, low, high); }},
      {"gradient map", kPixelGradientMap, [&](PixelFilterParams& p) { p.table = gradient; },
       [&](const Px& s, const Px&) { return rzfilter::GradientMap(s, false, gradientPx); }},
      {"gradient map premultiplied", kPixelGradientMapPremultiplied, [&](PixelFilterParams& p) { p.table = gradient; },
       [&](const Px& s, const Px&) { return rzfilter::GradientMap(s, true, gradientPx); }},
      {"replacement", kPixelReplacement, [&](PixelFilterParams& p) { setColors(p, target, replacement); },
       [&](const Px& s, const Px&) { return rzfilter::Replacement(s, false, target, replacement); }},
      {"replacement premultiplied", kPixelReplacementPremultiplied,
       [&](PixelFilterParams& p) { setColors(p, {255, 255, 255, 128}, replacement); },
       [&](const Px& s, const Px&) { return rzfilter::Replacement(s, true, {255, 255, 255, 128}, replacement); }},
      {"brightness scale", kPixelBrightnessScale, scale(0, 255),
       [](const Px& s, const Px&) { return rzfilter::BrightnessScale(s, false, 0, 255); }},
      {"brightness scale narrow", kPixelBrightnessScale, scale(100, 101),
       [](const Px& s, const Px&) { return rzfilter::BrightnessScale(s, false, 100, 101); }},
      {"brightness scale inverted, premultiplied", kPixelBrightnessScalePremultiplied, scale(200, 30),
       [](const Px& s, const Px&) { return rzfilter::BrightnessScale(s, true, 200, 30); }},
      {"hsb shift", kPixelHsb, hsb(0, 768, 0, 0), [](const Px& s, const Px&) { return rzfilter::Hsb(s, false, 0, 768, 0, 0); }},
      {"hsb shift back, desaturate, darken", kPixelHsb, hsb(0, -500, -128, -77),
       [](const Px& s, const Px&) { return rzfilter::Hsb(s, false, 0, -500, -128, -77); }},
      {"hsb set, saturate, brighten", kPixelHsb, hsb(1, 1536, 1280, 255),
       [](const Px& s, const Px&) { return rzfilter::Hsb(s, false, 1, 1536, 1280, 255); }},
      {"hsb premultiplied", kPixelHsbPremultiplied, hsb(2, 300, 100, 40),
       [](const Px& s, const Px&) { return rzfilter::Hsb(s, true, 2, 300, 100, 40); }},
      {"level", kPixelLevel, level(0, 255, 0, 255),
       [&](const Px& s, const Px&) { return rzfilter::Level(s, false, curve, 0, 255, 0, 255); }},
      {"level narrowed", kPixelLevel, level(30, 200, 20, 180),
       [&](const Px& s, const Px&) { return rzfilter::Level(s, false, curve, 30, 200, 20, 180); }},
      {"level with equal bounds", kPixelLevel, level(128, 128, 0, 255),
       [&](const Px& s, const Px&) { return rzfilter::Level(s, false, curve, 128, 128, 0, 255); }},
      {"level premultiplied", kPixelLevelPremultiplied, level(10, 250, 5, 255),
       [&](const Px& s, const Px&) { return rzfilter::Level(s, true, curve, 10, 250, 5, 255); }},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.what);
    Image source(width, height, 12), dest(width, height, 4);
    for (int i = 0; i < width * height; ++i) source.set(i % width, i / width, pixels[i]);
    // Loading the old pixels again for each case gives the model's second argument a known value;
    // a result left over from the previous case would not match it.
    for (int i = 0; i < width * height; ++i) dest.set(i % width, i / width, before[i]);
    PixelFilterParams params{};
    c.params(params);
    // The second image is null because a per-pixel filter reads just one.
    PixelFilterKernels()[c.variant].kernel({source.bytes.data(), source.pitch, nullptr, dest.bytes.data(), dest.pitch,
                                            width, height},
                                           params);
    int wrong = 0;
    for (int i = 0; i < width * height && wrong < 3; ++i) {
      const auto result = SamePixel(dest.get(i % width, i / width), c.model(pixels[i], before[i]),
                                    "source " + rzfilter::Describe(pixels[i]));
      if (!result) {
        ++wrong;
        ADD_FAILURE() << result.message();
      }
    }
  }
}

// ---- Area filters ----

// Both directions of the blur, per channel, with every tap clamped to the
// line, for each kernel size on lines shorter and longer than its reach.
TEST(GaussKernelTest, MatchesTheSeparableModel) {
  struct Case {
    int kernelSize, width, height;
    double variance;
  };
  // On the 1 x 1 image every tap clamps to the single pixel, and the one-pixel-wide or
  // one-pixel-high images isolate one direction. The 3 x 70 case with K 32 has a row far shorter
  // than the kernel beside a column longer than it.
  const Case cases[] = {{8, 1, 1, 1.0}, {8, 1, 23, 2.0},   {8, 23, 1, 2.0},   {8, 40, 33, 4.0},
                        {16, 5, 9, 6.0}, {16, 37, 30, 9.0}, {32, 3, 70, 30.0}, {32, 70, 41, 100.0},
                        {8, 9, 7, 0.01}};  // a centre weight of 65536
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "K " << c.kernelSize << ", " << c.width << " x " << c.height);
    // For the 1 x 1 case this returns twelve pixels. The rows vector below takes the same size,
    // and the entries past the image are never read.
    const std::vector<Px> pixels = FixturePixels(c.width * c.height, (uint32_t)(c.width * 31 + c.height));
    // GaussKernel receives no pitch for the intermediate buffer, so it is given the same size and
    // padding as the destination.
    Image source(c.width, c.height, 16), dest(c.width, c.height, 8), intermediate(c.width, c.height, 8);
    for (int i = 0; i < c.width * c.height; ++i) source.set(i % c.width, i / c.width, pixels[i]);
    const std::vector<i64> w = rzfilter::GaussWeights(c.kernelSize, (float)c.variance);
    // The copy below has no bounds check, so GaussWeights may return at most 16 entries even for K
    // 32.
    int32_t weights[16];
    for (size_t i = 0; i < w.size(); ++i) weights[i] = (int32_t)w[i];
    GaussKernel({source.bytes.data(), source.pitch, nullptr, dest.bytes.data(), dest.pitch, c.width, c.height},
                intermediate.bytes.data(), c.kernelSize, weights);
    // The model: rows, then columns of the row results.
    std::vector<Px> rows(pixels.size());
    // Each row result is rounded to an integer before the column pass reads it. The model has to
    // work in the same order as the kernel, since columns first could round differently.
    for (int ch = 0; ch < 4; ++ch) {
      for (int y = 0; y < c.height; ++y) {
        std::vector<i64> line(c.width);
        for (int x = 0; x < c.width; ++x) line[x] = pixels[(size_t)y * c.width + x][ch];
        const std::vector<i64> out = rzfilter::GaussLine(line, c.kernelSize, w);
        for (int x = 0; x < c.width; ++x) rows[(size_t)y * c.width + x][ch] = out[x];
      }
    }
    int wrong = 0;
    for (int x = 0; x < c.width && wrong < 3; ++x) {
      // The column is collected for all four channels before comparing, because SamePixel needs
      // whole pixels while the model blurs one channel at a time.
      std::vector<Px> want(c.height);
      for (int ch = 0; ch < 4; ++ch) {
        std::vector<i64> line(c.height);
        for (int y = 0; y < c.height; ++y) line[y] = rows[(size_t)y * c.width + x][ch];
        const std::vector<i64> out = rzfilter::GaussLine(line, c.kernelSize, w);
        for (int y = 0; y < c.height; ++y) want[y][ch] = out[y];
      }
      for (int y = 0; y < c.height && wrong < 3; ++y) {
        const auto result = SamePixel(dest.get(x, y), want[y], std::to_string(x) + "," + std::to_string(y));
        if (!result) {
        ++wrong;
        ADD_FAILURE() << result.message();
      }
      }
    }
  }
}

// A uniform image stays uniform, each channel at most one lower per direction.
TEST(GaussKernelTest, UniformImageLosesAtMostOnePerDirection) {
  for (int kernelSize : {8, 16, 32}) {
    Image source(50, 20, 0), dest(50, 20, 0), intermediate(50, 20, 0);
    // With one colour everywhere, clamped and ordinary taps read the same value, so any difference
    // between pixels must come from the kernel treating the border or part of a row differently.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 50; ++x) source.set(x, y, {200, 100, 255, 1});
    const std::vector<i64> w = rzfilter::GaussWeights(kernelSize, 3.0f);
    int32_t weights[16];
    for (size_t i = 0; i < w.size(); ++i) weights[i] = (int32_t)w[i];
    GaussKernel({source.bytes.data(), source.pitch, nullptr, dest.bytes.data(), dest.pitch, 50, 20},
                intermediate.bytes.data(), kernelSize, weights);
    // The first pixel stands for the whole image once all others equal it, so the range check
    // further down is needed just once.
    const Px first = dest.get(0, 0);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 50; ++x) ASSERT_EQ(first, dest.get(x, y)) << kernelSize << " at " << x << "," << y;
    const Px original{200, 100, 255, 1};
    for (int c = 0; c < 4; ++c) {
      EXPECT_LE(first[c], original[c]);
      // Two directions may take one each: 200 may end as 198, 199 or 200. For the alpha of 1 the
      // bound is -1, so an alpha of 0 passes.
      EXPECT_GE(first[c], original[c] - 2);
    }
  }
}

// Block averages for each divisor; rows and columns past the last whole
// block are not read.
TEST(DownScaleKernelTest, AveragesWholeBlocks) {
  for (int divisor : {1, 2, 4, 8}) {
    // Size 5 with divisor 8 gives an 8 x 5 source and a result of 1 x 0 pixels, where the kernel
    // must write nothing. Size 17 with divisor 8 gives 20 x 17 and a 2 x 2 result, which leaves
    // columns 16 to 19 and row 16 out.
    for (int size : {5, 8, 17}) {
      SCOPED_TRACE(::testing::Message() << "divisor " << divisor << ", size " << size);
      const int width = size + 3, height = size;
      const std::vector<Px> pixels = FixturePixels(width * height, (uint32_t)(divisor * 100 + size));
      Image source(width, height, 4), dest(width / divisor, height / divisor, 8, 0xA5);
      for (int i = 0; i < width * height; ++i) source.set(i % width, i / width, pixels[i]);
      // The width and height in the run are the source's; the kernel derives the reduced size from
      // them and the divisor.
      DownScaleKernel({source.bytes.data(), source.pitch, nullptr, dest.bytes.data(), dest.pitch, width, height}, divisor);
      for (int j = 0; j < height / divisor; ++j)
        for (int i = 0; i < width / divisor; ++i)
          ASSERT_TRUE(SamePixel(dest.get(i, j), rzfilter::DownScalePixel(pixels, width, divisor, i, j),
                                std::to_string(i) + "," + std::to_string(j)));
      // This looks at the last of the four spare bytes, which still holds the fill value if the
      // kernel kept inside the image.
      EXPECT_EQ(0xA5, dest.bytes.back());  // nothing written past the reduced image
    }
  }
}

// Every chroma layout, on a rectangle inside the luma picture, and the alpha
// taken from the right half; odd luma sizes, whose last column or row has no
// chroma sample of its own, leave those pixels alone. Each case by both rules:
// the full range of the filter's callers, the limited range of the movies.
TEST(YuvKernelTest, ConvertsEachLayoutLikeTheModel) {
  struct Case {
    int lumaWidth, lumaHeight, blockW, blockH, alphaFromRight;
  };
  const Case cases[] = {{12, 8, 1, 1, 0}, {12, 8, 2, 2, 0}, {12, 8, 2, 1, 0}, {12, 8, 1, 2, 0}, {12, 8, 4, 1, 0},
                        {12, 8, 2, 2, 1}, {12, 8, 1, 1, 1}, {13, 9, 2, 2, 0}, {15, 7, 4, 1, 0}, {11, 5, 1, 2, 0},
                        {10, 3, 4, 1, 1}};
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  // One counter runs through the table twice: the eleven cases at k 0 to 10 with the full range,
  // then the same ones at 11 to 21 with the limited range.
  for (size_t k = 0; k < 2 * kCases; ++k) {
    const Case& c = cases[k % kCases];
    const bool limited = k >= kCases;
    SCOPED_TRACE(::testing::Message() << c.lumaWidth << " x " << c.lumaHeight << ", blocks " << c.blockW << " x "
                                      << c.blockH << (c.alphaFromRight ? ", alpha right" : "")
                                      << (limited ? ", limited range" : ", full range"));
    const int lumaWidth = c.lumaWidth, lumaHeight = c.lumaHeight;
    // The division drops a partial block. A luma width of 13 over blocks of 2 gives 6 chroma
    // columns, and luma column 12 would need column 6, which does not exist.
    const int chromaWidth = lumaWidth / c.blockW, chromaHeight = lumaHeight / c.blockH;
    const std::vector<Px> lumaPixels = FixturePixels(lumaWidth * lumaHeight, 3);
    const std::vector<Px> chromaPixels = FixturePixels(chromaWidth * chromaHeight, 4);
    Image luma(lumaWidth, lumaHeight, 8), chroma(chromaWidth, chromaHeight, 4), dest(lumaWidth, lumaHeight, 0, 0xA5);
    for (int i = 0; i < lumaWidth * lumaHeight; ++i) luma.set(i % lumaWidth, i / lumaWidth, lumaPixels[i]);
    for (int i = 0; i < chromaWidth * chromaHeight; ++i) chroma.set(i % chromaWidth, i / chromaWidth, chromaPixels[i]);
    // Types 13/14 convert a rectangle from (x1, y1) (to the picture's end for
    // odd sizes); 15/16 the left half from (0, 0).
    const bool odd = lumaWidth % 2 || lumaHeight % 2;
    // Starting at (3, 1) puts the first pixel inside a chroma block and not at its edge. With
    // blocks 2 wide, luma column 3 reads chroma column 1 and column 4 already reads column 2, so a
    // kernel counting blocks from the rectangle's corner would be caught.
    const int x1 = c.alphaFromRight ? 0 : 3, y1 = c.alphaFromRight ? 0 : 1;
    // Even sizes use a 7 x 6 rectangle that ends before the border of the 12 x 8 picture; odd
    // sizes go to the border so that the pixels without a chroma sample are included.
    const int width = c.alphaFromRight ? lumaWidth / 2 : odd ? lumaWidth - x1 : 7;
    const int height = c.alphaFromRight ? lumaHeight : odd ? lumaHeight - y1 : 6;
    YuvKernelRun run{};
    // The luma pointer is already moved to the rectangle's corner, but the chroma pointer below
    // stays at the plane's origin. This is why x1 and y1 are passed as well: the kernel needs them
    // to find the chroma sample, and adding them to the luma again would read the wrong place.
    run.luma = luma.at(x1, y1);
    run.lumaPitch = luma.pitch;
    run.chroma = chroma.bytes.data();
    run.chromaPitch = chroma.pitch;
    run.chromaWidth = chromaWidth;
    run.chromaHeight = chromaHeight;
    run.dest = dest.bytes.data();
    run.destPitch = dest.pitch;
    run.x1 = x1, run.y1 = y1, run.width = width, run.height = height;
    run.blockW = c.blockW, run.blockH = c.blockH;
    run.alphaFromRight = c.alphaFromRight;
    // The distance in luma pixels from a colour pixel to the one that holds its alpha. It is set
    // in each case, though it matters just where alphaFromRight is set.
    run.halfWidth = lumaWidth / 2;
    // The run keeps a pointer, so it relies on YuvRuleOf returning a reference to a rule that
    // outlives the call.
    run.rule = &YuvRuleOf(limited ? YuvRange::Limited : YuvRange::Full);
    YuvToRgbKernel(run);
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        const int cx = (x1 + i) / c.blockW, cy = (y1 + j) / c.blockH;
        const std::string where = std::to_string(i) + "," + std::to_string(j);
        // Without a chroma sample the kernel must skip the whole pixel, alpha included, so the
        // fill value is expected in all four bytes.
        if (cx >= chromaWidth || cy >= chromaHeight) {
          ASSERT_TRUE(SamePixel(dest.get(i, j), Px{0xA5, 0xA5, 0xA5, 0xA5}, where));
          continue;
        }
        const Px& sample = chromaPixels[(size_t)cy * chromaWidth + (size_t)cx];
        // Luma sits in the B channel of its graph; the chroma graph has U in B and V in G. Both
        // images hold unrelated values in their other channels, so reading the wrong one changes
        // the result.
        Px want =
            rzfilter::YuvPixel(lumaPixels[(size_t)(y1 + j) * lumaWidth + x1 + i].b, sample.b, sample.g, limited);
        // The alpha's chroma column, in the right half; past the plane (luma
        // 10 over blocks of 4: column 2 of 2) the alpha stays as it was.
        const int alphaX = i / c.blockW + chromaWidth / 2;
        if (c.alphaFromRight && alphaX >= chromaWidth) {
          want.a = 0xA5;
        } else if (c.alphaFromRight) {
          // The alpha is the R that the right half converts to. R depends on luma and V but not on
          // U, so the model can pass the neutral 128 for U. Columns and rows start at zero here
          // because these cases convert from (0, 0).
          const Px& alphaSample = chromaPixels[(size_t)(j / c.blockH) * chromaWidth + (size_t)alphaX];
          want.a =
              rzfilter::YuvPixel(lumaPixels[(size_t)j * lumaWidth + i + lumaWidth / 2].b, 128, alphaSample.g, limited)
                  .r;
        }
        ASSERT_TRUE(SamePixel(dest.get(i, j), want, where));
      }
  }
}

// ---- Known values through the door on the software renderer ----

struct ValueCase {
  const char* what;
  Pixels pixels;  // a width x 1 graph
  // Returns the call's own result code, which is compared with the field below before the pixels
  // are.
  std::function<int(int32_t graph)> run;
  int result;
  // For a refused call this repeats the input, so the case also checks that a failure leaves the
  // graph as it was.
  Pixels want;
};

class FilterValuesTest : public SoftwareFilterTest {
 protected:
  static void RunValueCases(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
      SCOPED_TRACE(c.what);
      // Each case gets a new graph, one pixel high and as wide as its list, and filters it in
      // place. No case depends on what another one left.
      const int32_t graph = MakeGraph((int)c.pixels.size(), 1, c.pixels);
      EXPECT_EQ(c.result, c.run(graph));
      EXPECT_EQ(c.want, Read(graph));
    }
  }
};

TEST_F(FilterValuesTest, ColourFilters) {
  // These are colour arguments for the filters, with the alpha passed separately, whereas Bgra
  // builds the expected pixels. Red with alpha 255 therefore appears in the results as Bgra(0, 0,
  // 255, 255).
  const uint32_t red = MakeScreenColorValue(255, 0, 0), blue = MakeScreenColorValue(0, 0, 255);
  const uint32_t grey128 = Bgra(128, 128, 128, 255), grey129 = Bgra(129, 129, 129, 255);
  const uint32_t white = Bgra(255, 255, 255, 255);
  const int32_t ramp = MakeGraph(2, 1, {Bgra(1, 2, 3, 4), Bgra(5, 6, 7, 8)});
  // The first three pixels surround a threshold of 1, and the fourth has colour equal to its
  // alpha, so its straight colour is white and far from the limit.
  const Pixels premultipliedOrder = {Bgra(0, 0, 0, 255), Bgra(8, 0, 0, 255), Bgra(9, 0, 0, 255), Bgra(40, 40, 40, 40)};
  // Premultiplying multiplies by the alpha and shifts by 8: 255 x 128 gives 127, 128 x 128 gives
  // 64 and 2 x 128 gives 1, while opaque white drops to 254. Going back, 64 x 255 / 128 is cut to
  // 127, and 200 under alpha 128 would be 398 and is held at 255.
  RunValueCases({
      // (30 x 466 + 60 x 2404 + 90 x 1224) >> 12
      {"mono grey", {Bgra(30, 60, 90, 200)}, [](int32_t g) { return ApplyGraphFilter(g, 0, 0, 0); }, 0,
       {Bgra(65, 65, 65, 200)}},
      // Cb 128: B up by 1.772 x 128 / 2, G down by 0.344 x 128 / 2 from the grey 65
      {"mono tinted blue", {Bgra(30, 60, 90, 200)}, [](int32_t g) { return ApplyGraphFilter(g, 0, 128, 0); }, 0,
       {Bgra(178, 43, 65, 200)}},
      {"premultiplied white shifts by 8", {white, Bgra(255, 128, 2, 128)},
       [](int32_t g) { return ApplyGraphFilter(g, 11); }, 0, {white - 0x010101, Bgra(127, 64, 1, 128)}},
      {"unpremultiplied", {Bgra(64, 32, 200, 128), Bgra(9, 9, 9, 0)}, [](int32_t g) { return ApplyGraphFilter(g, 12); },
       0, {Bgra(127, 63, 255, 128), 0}},
      {"inverted premultiplied, transparent", {0, Bgra(10, 20, 30, 255)},
       [](int32_t g) { return ApplyGraphFilter(g, 24); }, 0, {0, Bgra(245, 235, 225, 255)}},
      // T = 4096: Y of (8, 0, 0) is 3728, of (9, 0, 0) 4194; the fill's alpha 0 clears
      {"bright clip at threshold 1, premultiplied, transparent fill", premultipliedOrder,
       [=](int32_t g) { return ApplyGraphFilter(g, 21, 2, 1, 1, red, 0); }, 0,
       {0, 0, Bgra(9, 0, 0, 255), Bgra(40, 40, 40, 40)}},
      {"bright clip of brighter pixels without fill, in place", premultipliedOrder,
       [=](int32_t g) { return ApplyGraphFilter(g, 3, 5, 0, 0, red, 255); },
       0, premultipliedOrder},
      // a fill alpha far above 255 is 255
      {"bright clip with a wild fill alpha", {0, Bgra(9, 0, 0, 255)},
       [=](int32_t g) { return ApplyGraphFilter(g, 3, 2, 1, 1, red, 2000000000); }, 0,
       {Bgra(0, 0, 255, 255), Bgra(9, 0, 0, 255)}},
      {"bright clip kind 3 refused", premultipliedOrder, [=](int32_t g) { return ApplyGraphFilter(g, 3, 3, 100, 1, red, 255); },
       -1, premultipliedOrder},
      {"two colour at 0: all high", {0, white}, [=](int32_t g) { return ApplyGraphFilter(g, 8, 0, red, 255, blue, 128); },
       0, {Bgra(255, 0, 0, 128), Bgra(255, 0, 0, 128)}},
      {"two colour at 256: all low", {0, white}, [=](int32_t g) { return ApplyGraphFilter(g, 8, 256, red, 255, blue, 128); },
       0, {Bgra(0, 0, 255, 255), Bgra(0, 0, 255, 255)}},
      // thresholds far outside 0..255 act as 256 and 0
      {"two colour far above", {0, white},
       [=](int32_t g) { return ApplyGraphFilter(g, 8, 2000000000, red, 255, blue, 128); }, 0,
       {Bgra(0, 0, 255, 255), Bgra(0, 0, 255, 255)}},
      {"two colour far below", {0, white},
       [=](int32_t g) { return ApplyGraphFilter(g, 8, -2000000000, red, 255, blue, 128); }, 0,
       {Bgra(255, 0, 0, 128), Bgra(255, 0, 0, 128)}},
      // Y >> 12 of grey 128 is 127 (the weights sum to 4094); white reaches 254
      {"two-pixel gradient", {grey128, grey129, white}, [=](int32_t g) { return ApplyGraphFilter(g, 9, ramp, 0); }, 0,
       {Bgra(1, 2, 3, 4), Bgra(5, 6, 7, 8), Bgra(5, 6, 7, 8)}},
      {"two-pixel gradient reversed", {grey128, grey129, 0}, [=](int32_t g) { return ApplyGraphFilter(g, 9, ramp, 1); },
       0, {Bgra(5, 6, 7, 8), Bgra(1, 2, 3, 4), Bgra(5, 6, 7, 8)}},
      {"gradient graph missing", {grey128}, [=](int32_t g) { return ApplyGraphFilter(g, 9, 777, 0); }, -1, {grey128}},
      {"replacement needs the alpha exactly", {Bgra(3, 2, 1, 4), Bgra(3, 2, 1, 5)},
       [](int32_t g) { return ApplyGraphFilter(g, 10, 1, 2, 3, 4, 9, 8, 7, 6); }, 0,
       {Bgra(7, 8, 9, 6), Bgra(3, 2, 1, 5)}},
      // straight (255, 255, 255) under alpha 128; the new colour premultiplied by its own alpha
      {"replacement premultiplied", {Bgra(128, 128, 128, 128)},
       [](int32_t g) { return ApplyGraphFilter(g, 28, 255, 255, 255, 128, 255, 0, 0, 128); }, 0,
       {Bgra(0, 0, 128, 128)}},
  });
}

TEST_F(FilterValuesTest, LightnessAndHueFilters) {
  const uint32_t white = Bgra(255, 255, 255, 255);
  // In the last two level cases the bounds 100..100 and the crossed 200..100 give the same pixels:
  // 99 goes to 0, and 100 and 101 go to 254. Crossed bounds therefore act as a step at the maximum
  // and not as an inverted ramp.
  RunValueCases({
      // 128 + ((127 x 127 x 2) >> 8)
      {"brightness scale 0..255", {Bgra(128, 128, 128, 255), white},
       [](int32_t g) { return ApplyGraphFilter(g, 4, 0, 255); }, 0, {Bgra(128, 128, 128, 255), Bgra(254, 254, 254, 255)}},
      // 100..101: lightness 100 gives 0, 101 gives 255 (treated as 255 in the rebuild)
      {"brightness scale with equal bounds", {Bgra(100, 100, 100, 255), Bgra(101, 101, 101, 255)},
       [](int32_t g) { return ApplyGraphFilter(g, 4, 100, 100); }, 0, {Bgra(0, 0, 0, 255), Bgra(254, 254, 254, 255)}},
      {"hue turned half way", {Bgra(0, 0, 255, 255)}, [](int32_t g) { return ApplyGraphFilter(g, 5, 0, 180, 0, 0); }, 0,
       {Bgra(253, 253, 0, 255)}},
      {"hue set to red keeps grey", {Bgra(0, 255, 0, 255), Bgra(90, 90, 90, 255)},
       [](int32_t g) { return ApplyGraphFilter(g, 5, 1, 0, 0, 0); }, 0, {Bgra(0, 0, 253, 255), Bgra(90, 90, 90, 255)}},
      // every channel 255 first; the grey then rebuilds at lightness 255 as 254
      {"full brightness", {Bgra(0, 40, 200, 9)}, [](int32_t g) { return ApplyGraphFilter(g, 5, 0, 0, 0, 255); }, 0,
       {Bgra(254, 254, 254, 9)}},
      // brightness far outside -255..255 acts as the ends
      {"brightness far above", {Bgra(0, 40, 200, 9)},
       [](int32_t g) { return ApplyGraphFilter(g, 5, 0, 0, 0, 2000000000); }, 0, {Bgra(254, 254, 254, 9)}},
      {"brightness far below", {Bgra(0, 40, 200, 9)},
       [](int32_t g) { return ApplyGraphFilter(g, 23, 0, 0, 0, -2000000000); }, 0, {Bgra(0, 0, 0, 9)}},
      {"level 0..255 maps 255 to 254", {white, Bgra(0, 255, 0, 3)},
       [](int32_t g) { return ApplyGraphFilter(g, 7, 0, 255, 100, 0, 255); }, 0,
       {Bgra(254, 254, 254, 255), Bgra(0, 254, 0, 3)}},
      {"level to output 0..0", {Bgra(10, 200, 255, 77)}, [](int32_t g) { return ApplyGraphFilter(g, 7, 0, 255, 100, 0, 0); },
       0, {Bgra(0, 0, 0, 77)}},
      // Equal input bounds: a step at the bound
      {"level with equal bounds", {Bgra(99, 100, 101, 255)},
       [](int32_t g) { return ApplyGraphFilter(g, 7, 100, 100, 100, 0, 255); }, 0, {Bgra(0, 254, 254, 255)}},
      {"level bounds crossed", {Bgra(99, 100, 101, 255)},
       [](int32_t g) { return ApplyGraphFilter(g, 7, 200, 100, 100, 0, 255); }, 0, {Bgra(0, 254, 254, 255)}},
  });
}

TEST_F(FilterValuesTest, ScalingAndYuv) {
  // 5 x 5 by 2: 2 x 2; the block (10, 11, 12, 13) gives 46 >> 2 = 11.
  Pixels square(25, Bgra(250, 250, 250, 250));
  // In a graph 5 wide, indexes 0, 1, 5 and 6 form the top left 2 x 2 block; everything else is
  // 250, so a block read from the wrong place stands out.
  square[0] = Bgra(10, 10, 10, 10), square[1] = Bgra(11, 11, 11, 11);
  square[5] = Bgra(12, 12, 12, 12), square[6] = Bgra(13, 13, 13, 13);
  const int32_t source = MakeGraph(5, 5, square);
  const Pixels untouched(25, Bgra(1, 2, 3, 4));
  // The destination is larger than the 2 x 2 result, so the pixels that keep (1, 2, 3, 4) show
  // that no more than the reduced area was written.
  const int32_t dest = MakeGraph(5, 5, untouched);
  EXPECT_EQ(0, ApplyGraphFilterTo(source, dest, 2, 2));
  Pixels want = untouched;
  want[0] = Bgra(11, 11, 11, 11), want[1] = want[5] = want[6] = Bgra(250, 250, 250, 250);
  EXPECT_EQ(want, Read(dest));

  // Luma 128 with neutral chroma is grey; luma 255 with V 255 saturates R.
  const int32_t luma = MakeGraph(2, 2, {Bgra(128, 0, 0, 0), Bgra(128, 0, 0, 0), Bgra(255, 0, 0, 0), Bgra(255, 0, 0, 0)});
  // The layout follows from the two graphs' sizes: 2 x 1 chroma for 2 x 2 luma means one sample
  // per column shared by both rows. The left sample is neutral, the right one has U 128 and V 255.
  const int32_t chroma = MakeGraph(2, 1, {Bgra(128, 128, 0, 0), Bgra(128, 255, 0, 0)});  // W by H / 2
  const int32_t rgb = MakeGraph(4, 2, Uniform(8, 0));
  EXPECT_EQ(0, ApplyGraphFilterTo(luma, rgb, 14, chroma));
  const Pixels got = Read(rgb);
  EXPECT_EQ(Bgra(128, 128, 128, 255), got[0]);
  // Index 4 + 1 is the second pixel of the second row in the 4-wide graph, with luma 255 and V
  // 255. R would pass 255 and has to stop there; the shift binds before the mask.
  EXPECT_EQ(255u, got[4 + 1] >> 16 & 255);
  EXPECT_EQ(-1, ApplyGraphFilterTo(luma, rgb, 13));  // no chroma graph in software
  // Alpha in the right half: the rectangle must be the left half exactly.
  const uint32_t colour = Bgra(128, 0, 0, 0), alpha = Bgra(60, 0, 0, 0);
  // The picture is 2 x 2 pixels of colour on the left and their alpha on the right, so 2 x 1
  // chroma now means blocks of 2 x 2.
  const int32_t wide = MakeGraph(4, 2, {colour, colour, alpha, alpha, colour, colour, alpha, alpha});
  EXPECT_EQ(-1, ApplyGraphFilterRectTo(wide, rgb, 0, 0, 3, 2, 0, 0, 16, chroma));
  EXPECT_EQ(0, ApplyGraphFilterRectTo(wide, rgb, 0, 0, 2, 2, 0, 0, 16, chroma));
  // A: R of luma 60 with the V 255 of the chroma sample half the chroma width right.
  EXPECT_EQ(Bgra(128, 128, 128, 238), Read(rgb)[0]);
}

// The blur: strength 0 copies, the kernel size follows the pixel width, and
// the weights are made once per kernel size and variance.
TEST_F(FilterValuesTest, GaussCopiesAtStrengthZeroAndCachesItsWeights) {
  const Pixels pixels = {Bgra(0, 0, 0, 0), Bgra(255, 255, 255, 255), Bgra(7, 70, 170, 250), Bgra(9, 9, 9, 9)};
  const int32_t graph = MakeGraph(2, 2, pixels);
  EXPECT_EQ(0, ApplyGraphFilter(graph, 1, 8, 0));
  // The copy is exact in all channels, also for the fully transparent pixel and for the uneven
  // colour.
  EXPECT_EQ(pixels, Read(graph));

  // The counter is not reset, so the test compares with its value on entry. That works as long as
  // strengths 137 and 138 for these kernel sizes are not already in the cache when the test
  // starts.
  const int builds = GetGaussWeightBuildCount();
  EXPECT_EQ(0, ApplyGraphFilter(graph, 1, 8, 137));
  EXPECT_EQ(0, ApplyGraphFilter(graph, 1, 5, 137));  // still K = 8
  EXPECT_EQ(builds + 1, GetGaussWeightBuildCount());
  EXPECT_EQ(0, ApplyGraphFilter(graph, 1, 16, 137));
  // A new kernel size and a new strength each cost one build, which with the first call makes
  // three in total.
  EXPECT_EQ(0, ApplyGraphFilter(graph, 1, 16, 138));
  EXPECT_EQ(builds + 3, GetGaussWeightBuildCount());

  const int tables = GetLevelTableBuildCount();
  EXPECT_EQ(0, ApplyGraphFilter(graph, 7, 0, 255, 77, 0, 255));
  // Another filter type and other bounds share the table of the first call, because the curve
  // depends on the 77 alone. The bounds are applied later, when pixels are converted.
  EXPECT_EQ(0, ApplyGraphFilter(graph, 25, 10, 200, 77, 0, 255));
  EXPECT_EQ(tables + 1, GetLevelTableBuildCount());
}

// Uses the hardware fixture because the chosen kernel size is visible there as an argument of a
// recorded call, while in software it would have to be guessed from blurred pixels.
class GaussSizeTest : public HardwareFilterTest {};

TEST_F(GaussSizeTest, KernelSizeFollowsThePixelWidth) {
  const int32_t graph = PlainGraph(8, 8);
  // Widths up to 8, negative ones included, give 8; 9 to 16 give 16; anything larger gives 32. The
  // pairs sit on both sides of each limit.
  const std::pair<int, int> cases[] = {{-3, 8}, {0, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {400, 32}};
  for (const auto& c : cases) {
    const int kernelSize = c.second;
    const std::vector<std::string> calls = rzfake::Record([&] { ApplyGraphFilter(graph, 1, c.first, 100); });
    // An assertion and not an expectation, since calls[2] is read next and would be out of range
    // after a shorter recording.
    ASSERT_GE(calls.size(), 3u);
    const size_t at = calls[2].find("pass 0),");
    ASSERT_NE(std::string::npos, at) << calls[2];
    // The search text is 8 characters long, so at + 8 is the first character after its comma. The
    // whole remainder is compared, for width 9 with "16,1,ptr)", so a longer number or an extra
    // argument fails as well. The test depends on the fake's wording and on this being the third
    // call.
    EXPECT_EQ(0u, calls[2].compare(at + 8, std::string::npos, std::to_string(kernelSize) + ",1,ptr)")) << calls[2];
  }
}

}  // namespace
