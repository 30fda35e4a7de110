// The pixel rules' worked examples, each drawn by the kernel and by the
// model, and the box, line and circle traversals.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "MemImgTestSupport.h"

using namespace ReRaz;
using rztest::Img;

namespace {

// The neutral bright. With it a source keeps its full values, while other brights scale each
// channel by truncation, so even 0xFF under a bright byte of 0xFF becomes 255 * 255 >> 8 = 0xFE,
// as the 0xFFFFFE examples show.
constexpr uint32_t kWhite = 0xFFFFFF;
// A draw area larger than the images drawn with it, so that here clipping comes from the image
// bounds alone.
const PixelRect kBig{0, 0, 100, 100};

class Ops : public ::testing::Test {
 protected:
  // The blend tables are globals, so they are filled once before the suite's first test and shared
  // by the rest.
  static void SetUpTestSuite() { InitializeMemImgBlendTables(); }
};

// One solid write on a 1 x 1 image, by the box kernel and by the model.
uint32_t SolidOne(int bits, int mode, int p, uint32_t bright, uint32_t colour, uint32_t dest) {
  // One State feeds both sides: ApplyState sets the globals the kernel reads, and the model gets
  // the same State as an argument. Change a setting after ApplyState and the two would draw with
  // different rules.
  const rzmodel::State s = rztest::StateFor(mode, p, bright, kBig);
  rztest::ApplyState(s);
  // Type 0 is the 16-bit format and type 1 the 32-bit one. Kernel and model each get an image of
  // their own, holding the same destination value, because blending reads what is already there.
  Img k(1, 1, bits == 16 ? 0 : 1), m(1, 1, bits == 16 ? 0 : 1);
  k.set(0, 0, dest);
  m.set(0, 0, dest);
  DrawMemImgFillBox(&k, nullptr, colour);
  rzmodel::FillBox(s, &m, nullptr, colour);
  // An EXPECT, since gtest's ASSERT macros return without a value and do not compile in a function
  // that returns one. The kernel's pixel goes back to the caller, so a case fails separately for
  // disagreeing with the model and for missing the literal.
  EXPECT_EQ(k.get(0, 0), m.get(0, 0)) << "kernel and model differ";
  return k.get(0, 0);
}

// The older modes multiply and shift: at p 128 white over black gives 255 * 128 >> 8 = 127, hence
// 0x7F7F7F. Modes 17 and up round to nearest, so the same input in mode 17 gives 0x80. Modes 2 and
// 3 are not exact in each channel: 0x050505 taken from 0x101010 leaves 0x0D0D0B, where only blue
// is the plain difference. Modes without a rule, such as 7 and -1, leave the destination as it
// was.
TEST_F(Ops, SolidColourExamples) {
  struct Case {
    int bits, mode, p;
    uint32_t bright, colour, dest, want;
  } cases[] = {
      {32, 1, 128, kWhite, 0xFFFFFF, 0, 0x7F7F7F},
      {32, 1, 254, kWhite, 0xFFFFFF, 0, 0xFDFDFD},
      {16, 1, 128, kWhite, 0xFFFF, 0, 0x7BEF},
      {32, 2, 255, kWhite, 0x010101, 0x010101, 0x010102},
      {32, 2, 255, kWhite, 0x000001, 0x0000FF, 0x0001FF},
      {16, 2, 255, kWhite, 0x07E0, 0x07E0, 0x0FE0},
      {16, 2, 255, kWhite, 0x0001, 0x001F, 0x003F},
      {32, 3, 255, kWhite, 0x050505, 0x101010, 0x0D0D0B},
      {32, 3, 255, kWhite, 0, 0, 0x010100},
      {16, 3, 255, kWhite, 0, 0, 0x0800},
      {16, 3, 255, kWhite, 4 << 11 | 6 << 5 | 3, 10 << 11 | 20 << 5 | 10, 0x39C7},
      {32, 4, 0, kWhite, 0xFF8040, 0x808080, 0x7F4020},
      {16, 4, 255, kWhite, 0xFFFF, 0xFFFF, 0xF7DE},
      {32, 10, 255, kWhite, 0xFF0000, 0, 0x00FEFE},
      {32, 11, 255, kWhite, 0x808080, 0xFFFFFF, 0x7F7F7F},
      {32, 0, 255, 0xFFFFFE, 0xFFFFFF, 0, 0xFEFEFD},
      {32, 0, 7, 0x12FFFFFF, 0xAB123456, 0, 0xAB123456},  // byte 3 of the bright is ignored
      {16, 0, 255, 0x808080, 0xFFFF, 0, 0x7BEF},
      {16, 2, 0, kWhite, 0xFFFF, 0x1234, 0x1234},
      {32, 7, 255, kWhite, 0xFFFFFF, 0x1234, 0x1234},
      {32, -1, 255, kWhite, 0xFFFFFF, 0x1234, 0x1234},
      // Premultiplied: the colour and its alpha p scaled alike; byte 3 takes the alpha.
      {32, 17, 128, kWhite, 0xFFFFFF, 0, 0x80808080},
      {32, 17, 255, kWhite, 0x00123456, 0xFFFFFFFF, 0xFF123456},
      {32, 17, 64, kWhite, 0x000000, 0x40FFFFFF, 0x70BFBFBF},
      {16, 18, 255, kWhite, 0x0010, 0x0010, 0x001F},
      {32, 19, 255, kWhite, 0x010101, 0x80808080, 0x007F7F7F},
      {32, 20, 255, kWhite, 0xFF0000, 0, 0xFF00FFFF},
      {32, 21, 255, kWhite, 0x402010, 0, 0xFFFF8040},
      {32, 17, 0, kWhite, 0xFFFFFF, 0x1234, 0x1234},  // p 0 draws nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(SolidOne(c.bits, c.mode, c.p, c.bright, c.colour, c.dest), c.want)
        << c.bits << "-bit mode " << c.mode << " p " << c.p;
}

// The source layouts: kAlpha turns on the image's alpha flag and kPalette its palette flag, while
// kPlain sets neither.
enum Kind { kPlain, kAlpha, kPalette };

// One drawn pixel with its settings. The colour fields are raw pixel values in the layout of bits
// and kind: a 16-bit source with alpha is 4 bytes wide, with the alpha in bits 16 to 23, so
// 0x0080F800 is full red at alpha 0x80.
struct ImageCase {
  int bits;
  Kind kind;
  int mode, p;
  uint32_t bright;
  int g;  // blend value, -1 without a blend image
  // Nonzero turns on the transparency test, which skips source pixels of alpha 0. With it off, a
  // mode 0 draw at white bright and without a blend image copies such a pixel whole: 0x00123456
  // replaces 0xFFFFFFFF.
  int transparent;
  uint32_t source;  // the pixel, or for a palette source the entry of index 0
  uint32_t dest, want;
};

// One pixel drawn by DrawMemImgAt and by the model.
uint32_t ImageOne(const ImageCase& c) {
  // The ramp is part of the State, so it has to be changed before ApplyState hands the State to
  // the kernel; set later, it would reach the model alone.
  rzmodel::State s = rztest::StateFor(c.mode, c.p, c.bright, kBig);
  s.rampBorder = 128;  // identity ramp: blend value = byte
  s.rampRange = 255;
  rztest::ApplyState(s);
  const int type = c.bits == 16 ? 0 : 1;
  Img src(1, 1, type, c.kind == kPalette, c.kind == kAlpha, 0, 0x12345678);
  if (c.kind == kPalette) {
    // Palette entries are as wide as the colour format, so 2 or 4 bytes are copied, the low ones
    // on a little-endian machine. The pixel then holds index 0, which selects this entry.
    std::memcpy(src.base()->Palette, &c.source, c.bits / 8);
    src.set(0, 0, 0);
  } else {
    src.set(0, 0, c.source);
  }
  // The blend image is a single-channel one, a byte a pixel. It is made for every case but handed
  // over only when g is 0 or more, because a blend value of 0 is a real input and must not be
  // mistaken for having no blend image.
  Img blend(1, 1, 2);
  blend.set(0, 0, c.g < 0 ? 0 : (uint32_t)c.g);
  Img k(1, 1, type), m(1, 1, type);
  k.set(0, 0, c.dest);
  m.set(0, 0, c.dest);
  DrawMemImgAt(&k, &src, 0, 0, c.transparent, c.g < 0 ? nullptr : &blend.m);
  rzmodel::DrawAt(s, &m, &src, 0, 0, c.transparent, c.g < 0 ? nullptr : &blend.m);
  EXPECT_EQ(k.get(0, 0), m.get(0, 0)) << "kernel and model differ";
  return k.get(0, 0);
}

// Packs 5, 6 and 5 bits without masking, so r and b must stay within 31 and g within 63, or they
// spill into the neighbouring field. R16(30, 62, 30) is 0xF7DE.
constexpr uint32_t R16(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

// Factors are multiplied one after another and each step truncates. Full alpha and a full blend
// value give 255 * 255 >> 8 = 254, and white scaled by that is 255 * 254 >> 8 = 253, hence
// 0xFDFDFD. With p 254 as well the factor falls to 254 * 254 >> 8 = 252 and the result to 0xFB.
// Merging the factors in another order or with rounding would shift these values by a step.
TEST_F(Ops, ImagePixelExamples) {
  const ImageCase cases[] = {
      // Copy: the plain copy carries byte 3; a non-white bright keeps it.
      {32, kPlain, 0, 0, kWhite, -1, 0, 0x7F123456, 0, 0x7F123456},
      {32, kPlain, 0, 9, 0xFFFFFE, -1, 0, 0x7F0000C8, 0x11000000, 0x110000C7},
      {16, kPlain, 0, 9, 0x80FFFF, -1, 0, 0xF800, 0, 0x7800},
      {16, kPlain, 0, 9, 0xFF80FF, -1, 0, 0x07E0, 0, 0x03E0},
      {16, kPlain, 0, 9, kWhite, 255, 0, 0x001F, 0, 0x001E},
      {16, kPlain, 0, 9, kWhite, 255, 0, 0x0000, 0x001F, 0x0000},
      {32, kAlpha, 0, 9, kWhite, -1, 1, 0x80FFFFFF, 0, 0x007F7F7F},
      {32, kAlpha, 0, 9, kWhite, 255, 0, 0xFFFFFFFF, 0, 0x00FDFDFD},
      {32, kAlpha, 0, 9, kWhite, 255, 0, 0xFF000000, 0x00FFFFFF, 0x00010101},
      {16, kAlpha, 0, 9, kWhite, 128, 0, 0x0080F800, 0, 0x3800},
      {32, kAlpha, 0, 9, kWhite, -1, 0, 0x00123456, 0xFFFFFFFF, 0x00123456},  // alpha not read
      {32, kAlpha, 0, 9, 0xFEFEFE, -1, 0, 0x00123456, 0xFFFFFFFF, 0xFFFFFFFF},
      {32, kAlpha, 0, 9, kWhite, -1, 1, 0x00123456, 0xAB000000, 0xAB000000},  // alpha 0 skipped
      {32, kAlpha, 0, 9, kWhite, -1, 1, 0xFF123456, 0xAB000000, 0xFF123456},
      {32, kPalette, 0, 9, kWhite, -1, 0, 0x5A0000FF, 0, 0x5A0000FF},
      // Alpha blend.
      {16, kPlain, 1, 128, kWhite, -1, 0, 0xF800, 0, 0x7800},
      {16, kPlain, 1, 128, kWhite, -1, 0, 0, 0xFFFF, R16(16, 32, 16)},
      {32, kPlain, 1, 128, kWhite, -1, 0, 0xFF, 0, 0x7F},
      {32, kPlain, 1, 128, kWhite, -1, 0, 0, 0xFF, 0x7F},
      {16, kPlain, 1, 254, kWhite, -1, 0, 0xFFFF, 0, R16(30, 62, 30)},
      {16, kPlain, 1, 254, kWhite, -1, 0, 0, 0xFFFF, R16(1, 1, 1)},
      {32, kPlain, 1, 254, kWhite, -1, 0, 0xFFFFFF, 0xFF000000, 0xFFFDFDFD},
      {32, kAlpha, 1, 254, kWhite, -1, 0, 0xFFFFFFFF, 0, 0x00FCFCFC},
      {32, kAlpha, 1, 254, kWhite, -1, 0, 0xFF000000, 0xFFFFFF, 0x020202},
      {16, kAlpha, 1, 254, kWhite, -1, 0, 0x00FF0000, 0x07E0, 0},
      {32, kPlain, 1, 254, kWhite, 255, 0, 0xFF, 0, 0xFC},
      {32, kAlpha, 1, 254, kWhite, 255, 0, 0xFFFFFFFF, 0, 0xFBFBFB},
      {32, kPlain, 1, 255, kWhite, -1, 0, 0x7F123456, 0, 0x7F123456},  // p 255 copies
      {32, kPlain, 1, 0, kWhite, -1, 0, 0x7F123456, 0x55, 0x55},       // p 0 draws nothing
      // Add.
      {32, kPlain, 2, 255, kWhite, -1, 0, 0, 0xAB123456, 0x00123456},
      {16, kPlain, 2, 255, kWhite, -1, 0, 0x0010, 0x0010, 0x003F},
      {16, kPlain, 2, 255, kWhite, -1, 0, 0x0800, 0x0800, 0x0800},
      {16, kPlain, 2, 255, kWhite, -1, 0, R16(15, 0, 0), R16(15, 0, 0), R16(29, 0, 0)},
      {16, kPlain, 2, 255, kWhite, -1, 0, R16(0, 62, 16), R16(0, 62, 16), R16(1, 63, 31)},
      {16, kPlain, 2, 255, kWhite, -1, 0, R16(0, 32, 0), R16(0, 32, 0), R16(1, 62, 0)},
      {32, kPlain, 2, 255, kWhite, -1, 0, 0x80, 0x80, 0x1FF},
      {32, kPlain, 2, 255, kWhite, -1, 0, 0x800000, 0x800000, 0x01FF0000},
      {32, kPlain, 2, 255, kWhite, -1, 0, 0x010101, 0x010101, 0x010102},
      {32, kAlpha, 2, 255, kWhite, -1, 0, 0xFFFFFFFF, 0, 0xFDFDFD},
      {16, kAlpha, 2, 255, kWhite, -1, 0, 0x00FFFFFF, 0, R16(30, 62, 30)},
      {32, kAlpha, 2, 255, kWhite, 255, 0, 0xFFFFFFFF, 0, 0xFCFCFC},
      {32, kPlain, 2, 255, kWhite, 255, 0, 0xFFFFFF, 0, 0xFDFDFD},
      {16, kPlain, 2, 8, kWhite, -1, 0, 0xFFFF, 0, R16(0, 1, 0)},
      {16, kAlpha, 2, 255, 0xC8FFFF, -1, 0, 0x0080F800, 0, R16(11, 0, 0)},
      // Subtract.
      {16, kPlain, 3, 255, kWhite, -1, 0, 0, 0xFFFF, 0xFFDF},
      {16, kPlain, 3, 255, kWhite, -1, 0, 0, 0x1234, 0x1A14},
      {32, kPlain, 3, 255, kWhite, -1, 0, 0, 0xAB123456, 0x00133556},
      {16, kPlain, 3, 255, kWhite, -1, 0, R16(7, 3, 0), R16(20, 10, 0), R16(15, 8, 0)},
      {16, kPlain, 3, 255, kWhite, -1, 0, R16(7, 12, 0), R16(20, 10, 0), R16(14, 0, 0)},
      {16, kPlain, 3, 255, kWhite, -1, 0, R16(5, 40, 0), R16(4, 40, 0), R16(1, 0, 0)},
      {32, kPlain, 3, 255, kWhite, -1, 0, 0xFFFFFF, 0xFFFFFFFF, 0x010100},
      {32, kPlain, 3, 255, kWhite, -1, 0, 0x000403, 0x000A05, 0x010702},
      {32, kPlain, 3, 255, kWhite, -1, 0, 0x000065, 0x646464, 0x656400},
      {32, kPlain, 3, 255, kWhite, -1, 0, 0x323232, 0x4DC89664, 0x976532},
      {32, kPlain, 3, 255, kWhite, 255, 0, 0xFFFFFF, 0xFFFFFF, 0x030302},
      {32, kPalette, 3, 0, kWhite, -1, 0, 0, 0x1234, 0x1234},  // p 0 draws nothing, palette too
      // Multiply.
      {32, kPlain, 4, 0, kWhite, -1, 0, 0xFFFF80, 0xFFC880, 0xFEC740},
      {16, kPlain, 4, 77, kWhite, -1, 0, 0xFFFF, 0xFFFF, 0xF7DE},
      {32, kAlpha, 4, 9, kWhite, -1, 0, 0xFFFFFFFF, 0xFFFFFF, 0xFDFDFD},
      {16, kAlpha, 4, 9, kWhite, -1, 0, 0x00FFFFFF, 0xFFFF, 0xEFBD},
      {32, kPlain, 4, 9, 0x80FFFF, -1, 0, 0xFF0000, 0xFF0000, 0x7F0000},
      {32, kAlpha, 4, 9, kWhite, 255, 0, 0xFFFFFFFF, 0xFFFFFF, 0xFCFCFC},
      {32, kAlpha, 4, 9, kWhite, -1, 0, 0x00FFFFFF, 0xFFFFFF, 0},  // alpha 0, test off: black
      // Inverted blend.
      {16, kPlain, 10, 128, kWhite, -1, 0, 0xF800, 0, R16(0, 31, 15)},
      {32, kPlain, 10, 128, kWhite, -1, 0, 0xFF0000, 0x12000000, 0x12007F7F},
      {16, kPlain, 10, 255, kWhite, -1, 0, 0x1234, 0xFFFF, 0xEDCB},
      {32, kPlain, 10, 255, kWhite, -1, 0, 0x000000, 0x0000FF, 0xFEFEFF},
      {32, kAlpha, 10, 255, kWhite, 255, 0, 0xFF000000, 0, 0xFCFCFC},
      // Multiplied blend.
      {16, kPlain, 11, 255, kWhite, -1, 0, 0xFFFF, 0xFFFF, 0xF7DE},
      {32, kPlain, 11, 128, kWhite, -1, 0, 0xFFFFFF, 0x12FFFFFF, 0x12FEFEFE},
      {16, kPlain, 11, 128, kWhite, -1, 0, 0xFFFF, 0xFFFF, 0xFFFF},
      {32, kPlain, 11, 255, 0x80FFFF, -1, 0, 0xFF0000, 0xFF0000, 0x7F0000},
      {32, kAlpha, 11, 255, kWhite, -1, 0, 0xFF000000, 0xFFFFFF, 0x010101},
      {16, kAlpha, 11, 255, kWhite, -1, 0, 0x00FF0020, 44 << 5, 1 << 5},  // green keeps fraction bits
      {16, kAlpha, 11, 255, 0xFFFFFE, -1, 0, 0x00FF0020, 44 << 5, 0},
      {32, kAlpha, 11, 255, kWhite, 255, 0, 0xFF000000, 0xFFFFFF, 0x020202},
      // Premultiplied over: u + d (255 - A) / 255 with u and A scaled by p,
      // each rounded to nearest.
      {32, kAlpha, 17, 255, kWhite, -1, 0, 0x80604020, 0x00C8C8C8, 0x80C4A484},
      {32, kPlain, 17, 128, kWhite, -1, 0, 0x00FF8000, 0x000000FF, 0x8080407F},
      {32, kAlpha, 17, 255, kWhite, -1, 0, 0x00FFFFFF, 0x11223344, 0x11223344},  // alpha 0 left out, test off too
      {32, kAlpha, 17, 255, kWhite, -1, 0, 0x40FFFFFF, 0x00FFFFFF, 0x40FFFFFF},  // colour above alpha: kept in range
      {32, kAlpha, 17, 255, kWhite, 128, 0, 0xFF804020, 0, 0x80402010},        // g scales colour and alpha
      {32, kPlain, 17, 255, 0x80FFFF, -1, 0, 0x00FFFFFF, 0, 0xFF80FFFF},
      {16, kAlpha, 17, 255, kWhite, -1, 1, 0x0080F800, R16(20, 40, 10), R16(31, 20, 5)},
      {16, kPlain, 17, 0, kWhite, -1, 0, 0xFFFF, 0x1234, 0x1234},
      {32, kPalette, 17, 128, kWhite, -1, 0, 0x00FFFFFF, 0, 0x80808080},
      // Add and take away, alpha alike.
      {32, kPlain, 18, 255, kWhite, -1, 0, 0x00102030, 0x40808080, 0xFF90A0B0},
      {32, kAlpha, 18, 128, kWhite, -1, 0, 0x80404040, 0x10101010, 0x50303030},
      {32, kPlain, 19, 255, kWhite, -1, 0, 0x00204060, 0x80103070, 0x00000010},
      {32, kAlpha, 19, 255, kWhite, -1, 0, 0x80204060, 0xFF305070, 0x7F101010},
      // Inverted, and times four.
      {32, kPlain, 20, 255, kWhite, -1, 0, 0x00FF0000, 0, 0xFF00FFFF},
      {32, kPlain, 21, 255, kWhite, -1, 0, 0x00402010, 0, 0xFFFF8040},
      {32, kPlain, 22, 255, kWhite, -1, 0, 0x00102030, 0x00101010, 0xFF5090D0},
  };
  for (const ImageCase& c : cases)
    EXPECT_EQ(ImageOne(c), c.want) << c.bits << "-bit kind " << c.kind << " mode " << c.mode << " p " << c.p
                                   << " source " << std::hex << c.source << " dest " << c.dest;
}

// The premultiplied modes draw into 32-bit images with alpha (the layers a
// scene is composed of), byte 3 taking the coverage; other modes, and 16-bit
// images with alpha, are still refused. Every kernel, by the model too.
TEST_F(Ops, PremultipliedModesDrawIntoImagesWithAlpha) {
  // The rectangle and the triangle reach over the whole 4 x 4 canvas: the long side of the
  // triangle runs along x + y = 8, while the farthest pixel is (3, 3). Each vertex is x, y and
  // then the source position.
  const PixelRect corners{0, 0, 4, 4};
  const MemImgVertex tri[3] = {{0, 0, 0, 0}, {8, 0, 2, 0}, {0, 8, 0, 2}};
  // The same three vertices as a flat list, the form the model takes. Both arrays must be changed
  // together or the comparison means nothing.
  const int32_t triModel[12] = {0, 0, 0, 0, 8, 0, 2, 0, 0, 8, 0, 2};
  struct Kernel {
    const char* name;
    std::function<void(MemImg*, const MemImg*)> draw;
    std::function<void(const rzmodel::State&, MemImg*, const MemImg*)> model;
  };
  // Each entry pairs a kernel with its model call under equal arguments. The shapes differ, but
  // each covers pixel (1, 1), which is the one looked at below; a new entry has to cover it too.
  // The box takes no source image and draws white.
  const Kernel kernels[] = {
      {"box", [](MemImg* d, const MemImg*) { DrawMemImgFillBox(d, nullptr, 0xFFFFFF); },
       [](const rzmodel::State& s, MemImg* d, const MemImg*) { rzmodel::FillBox(s, d, nullptr, 0xFFFFFF); }},
      {"unscaled", [](MemImg* d, const MemImg* src) { DrawMemImgAt(d, src, 1, 1, 0, nullptr); },
       [](const rzmodel::State& s, MemImg* d, const MemImg* src) { rzmodel::DrawAt(s, d, src, 1, 1, 0, nullptr); }},
      {"scaled", [&](MemImg* d, const MemImg* src) { DrawMemImgScaled(d, src, &corners, 0, nullptr); },
       [&](const rzmodel::State& s, MemImg* d, const MemImg* src) {
         rzmodel::DrawScaled(s, d, src, &corners, 0, nullptr);
       }},
      {"rotated",
       [](MemImg* d, const MemImg* src) { DrawMemImgRotated(d, src, 2, 2, 0.0f, 2.0f, 2.0f, 0, 0, 0, nullptr); },
       [](const rzmodel::State& s, MemImg* d, const MemImg* src) {
         rzmodel::DrawRotated(s, d, src, 2, 2, 0.0f, 2.0f, 2.0f, 0, 0, 0, nullptr);
       }},
      {"triangle", [&](MemImg* d, const MemImg* src) { DrawMemImgTriangle(d, src, tri, 0, nullptr, 0); },
       [&](const rzmodel::State& s, MemImg* d, const MemImg* src) {
         rzmodel::Triangle(s, d, src, triModel, 0, nullptr, 0);
       }},
  };
  for (const Kernel& kernel : kernels)
    for (const int bits : {32, 16})
      for (const int mode : {17, 1}) {
        const int type = bits == 32 ? 1 : 0;
        // Source and both canvases all carry alpha. In the 16-bit case this makes a pixel 4 bytes,
        // so the values filled in below keep their alpha in byte 2 instead of byte 3.
        Img src(2, 2, type, 0, 1), k(4, 4, type, 0, 1), m(4, 4, type, 0, 1);
        src.fill(bits == 32 ? 0x80402010 : 0x00800000 | R16(8, 8, 4));
        const uint32_t background = bits == 32 ? 0x40000000 : 0x00400000;
        k.fill(background);
        m.fill(background);
        const rzmodel::State s = rztest::StateFor(mode, 255, kWhite, kBig);
        rztest::ApplyState(s);
        kernel.draw(&k.m, &src.m);
        kernel.model(s, &m.m, &src.m);
        // Compares the whole buffers, so a stray write beside the shape is caught as well as a
        // wrong colour.
        EXPECT_EQ(k.bytes(), m.bytes()) << kernel.name << ": kernel and model differ";
        const bool drawn = k.get(1, 1) != background;
        // The one combination that may draw is mode 17 into 32 bits. In the other three the
        // background must survive, which also shows that neither kernel nor model writes before
        // refusing.
        EXPECT_EQ(drawn, mode == 17 && bits == 32) << kernel.name << " " << bits << "-bit mode " << mode;
        // The source over alpha 0x40 (colour 0): the colour, and 128 + 64 * 127 / 255 rounded.
        if (drawn) {
          // The name is turned into a std::string because comparing two char pointers would
          // compare addresses. The box is drawn opaque at p 255, so the background drops out and
          // all four bytes become 0xFF.
          const bool box = kernel.name == std::string("box");
          EXPECT_EQ(k.get(1, 1), box ? 0xFFFFFFFFu : 0xA0402010u) << kernel.name;
        }
      }
}

// The pixels a draw changed on a cleared 32-bit canvas, with their values.
std::set<std::pair<int, int>> Changed(const Img& img) {
  // Pairs sort by x and then by y, so for a rectangle the first element is its top left pixel and
  // the last its bottom right. A pixel counts as changed when it is not 0, which needs a cleared
  // canvas and a colour other than 0.
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < img.m.Height; ++y)
    for (int x = 0; x < img.m.Width; ++x)
      if (img.get(x, y) != 0) out.insert({x, y});
  return out;
}

using Points = std::set<std::pair<int, int>>;

// The rectangle's corners may come in either order: {5, 5, 0, 0} covers columns and rows 0 to 4,
// 25 pixels. Right and bottom are exclusive, so a rectangle with equal left and right draws
// nothing. A null rectangle stands for the whole draw area, here 4 x 2 = 8 pixels.
TEST_F(Ops, Boxes) {
  struct Case {
    PixelRect area;
    bool nullRect;
    PixelRect rect;
    int wantCount;
    std::pair<int, int> first, last;
  } cases[] = {
      {{0, 0, 10, 10}, false, {5, 5, 0, 0}, 25, {0, 0}, {4, 4}},
      {{2, 1, 6, 3}, true, {}, 8, {2, 1}, {5, 2}},
      {{0, 0, 10, 10}, false, {3, 3, 3, 9}, 0, {}, {}},
      {{0, 0, 10, 10}, false, {-20, -20, 20, 20}, 100, {0, 0}, {9, 9}},
  };
  for (const Case& c : cases) {
    const rzmodel::State s = rztest::StateFor(0, 255, kWhite, c.area);
    rztest::ApplyState(s);
    Img k(10, 10, 1), m(10, 10, 1);
    k.fill(0);
    m.fill(0);
    DrawMemImgFillBox(&k, c.nullRect ? nullptr : &c.rect, 0xFF);
    rzmodel::FillBox(s, &m, c.nullRect ? nullptr : &c.rect, 0xFF);
    const Points got = Changed(k);
    EXPECT_EQ(got, Changed(m));
    EXPECT_EQ((int)got.size(), c.wantCount);
    // An empty set has no first or last element, and reading through begin() would be undefined,
    // so the corners are compared only when pixels are expected.
    if (c.wantCount) {
      EXPECT_EQ(*got.begin(), std::make_pair(c.first.first, c.first.second));
      EXPECT_EQ(*got.rbegin(), std::make_pair(c.last.first, c.last.second));
    }
  }
  // Destinations with alpha or a palette are not drawn into.
  rztest::ApplyState(rztest::StateFor(0, 255, kWhite, kBig));
  // The first pass gives the image alpha and no palette, the second a palette and no alpha. This
  // refusal holds for mode 0; the premultiplied modes do accept 32-bit images with alpha.
  for (int palette = 0; palette < 2; ++palette) {
    Img img(4, 4, 1, palette, !palette);
    img.fill(0);
    DrawMemImgFillBox(&img, nullptr, 0xFF);
    EXPECT_EQ(img.get(2, 2), 0u);
  }
}

// The pixels a line writes, by the kernel (which must agree with the model).
Points LinePixels(PixelRect area, int x1, int y1, int x2, int y2) {
  // Mode 0 at white bright stores the colour as it is, so each pixel the line touches becomes 0xFF
  // and shows up in the set, however often it is written. Repeated writes have to be counted with
  // mode 2 instead.
  const rzmodel::State s = rztest::StateFor(0, 255, kWhite, area);
  rztest::ApplyState(s);
  Img k(100, 100, 1), m(100, 100, 1);
  k.fill(0);
  m.fill(0);
  DrawMemImgLine(&k, x1, y1, x2, y2, 0xFF);
  rzmodel::Line(s, &m, x1, y1, x2, y2, 0xFF);
  const Points got = Changed(k);
  EXPECT_EQ(got, Changed(m)) << "kernel and model differ";
  return got;
}

// Both ends are included, unlike a line's second end: a line from x 0 to 10 is expected as Row(y,
// 0, 9).
Points Row(int y, int from, int to) {
  Points p;
  for (int x = from; x <= to; ++x) p.insert({x, y});
  return p;
}
Points Column(int x, int from, int to) {
  Points p;
  for (int y = from; y <= to; ++y) p.insert({x, y});
  return p;
}

// A line leaves out its second end, so the reverse of 0 to 10 covers 1 to 10 and a line of no
// length draws nothing. Halves round up: from (0, 0) to (4, 2), column 1 lies at 0.5 and takes row
// 1. A clipped line is not simply the unclipped one cut to the area: from (-5, 5) to (15, 8),
// column 0 lies at 5.75, yet the expected row there is 5.
TEST_F(Ops, LinePixelLists) {
  const PixelRect all{0, 0, 100, 100}, ten{0, 0, 10, 10};
  struct Case {
    PixelRect area;
    int x1, y1, x2, y2;
    Points want;
  } cases[] = {
      {all, 0, 5, 10, 5, Row(5, 0, 9)},
      {all, 10, 5, 0, 5, Row(5, 1, 10)},
      {all, 2, 0, 2, 4, Column(2, 0, 3)},
      {all, 3, 3, 3, 3, {}},
      {all, 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
      {all, 0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}}},
      {all, 0, 0, 5, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {ten, -10, -10, 20, 20, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
      {ten, 5, -3, 5, 20, Column(5, 0, 9)},
      {{0, 0, 10, 7}, -5, 5, 15, 8, {{0, 5}, {1, 5}, {2, 6}, {3, 6}, {4, 6}, {5, 6}}},
      {all, 0, 0, 4, -2, {{0, 0}}},
      {ten, -10, 5, 5, -10, {}},  // misses the area: nothing, not the clamped corner
      {ten, 20, 20, 30, 30, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinePixels(c.area, c.x1, c.y1, c.x2, c.y2), c.want) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  // A rectangle outline as four records writes its 14 pixels once each (mode 2 counts the writes).
  const rzmodel::State s = rztest::StateFor(2, 255, kWhite, all);
  rztest::ApplyState(s);
  Img img(10, 10, 1);
  img.fill(0);
  // Each record starts where the one before ended and leaves its own end out, so every corner is
  // written once: 4 + 3 + 4 + 3 = 14. If ends were drawn, the corners would be added twice.
  const MemImgLineRecord lines[4] = {{0, 0, 4, 0, 1, 255}, {4, 0, 4, 3, 1, 255}, {4, 3, 0, 3, 1, 255}, {0, 3, 0, 0, 1, 255}};
  DrawMemImgLineList(&img, lines, 4);
  int count = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // Colour 1 in mode 2 adds one to the pixel for each write, so a 2 here would mean two
      // records shared a pixel.
      EXPECT_LE(img.get(x, y), 1u);
      count += img.get(x, y) != 0;
    }
  EXPECT_EQ(count, 14);
  // Zero and negative counts have to return without reading a record. The pixels are not looked at
  // again, so this covers the return alone.
  DrawMemImgLineList(&img, lines, 0);
  DrawMemImgLineList(&img, lines, -3);
}

// Circle writes counted in mode 2 with colour 1 on a cleared 32-bit image.
struct CircleCount {
  int pixels;
  // The sum of the pixel values, which equals the number of writes since each one adds 1 to the
  // blue byte. This holds while no pixel is written more than 255 times.
  uint32_t writes;
};
// By default the centre is (16, 16) and the area is the full 32 x 32 canvas, so the radii up to 5
// used with these defaults are not clipped.
CircleCount CircleWrites(int r, int fill, int ew = 0, int eh = 0, PixelRect area = {0, 0, 32, 32}, int cx = 16,
                         int cy = 16) {
  const rzmodel::State s = rztest::StateFor(2, 255, kWhite, area);
  rztest::ApplyState(s);
  Img k(32, 32, 1), m(32, 32, 1);
  k.fill(0);
  m.fill(0);
  DrawMemImgCircle(&k, cx, cy, r, 1, fill, ew, eh);
  rzmodel::Circle(s, &m, cx, cy, r, 1, fill, ew, eh);
  EXPECT_EQ(k.bytes(), m.bytes()) << "kernel and model differ, r " << r;
  CircleCount c{0, 0};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      c.pixels += k.get(x, y) != 0;
      c.writes += k.get(x, y);
    }
  return c;
}

// Filled circles must write each pixel once, or a blending mode would show seams. Radius 2 is a 5
// x 5 square without its corners, 21 pixels.
TEST_F(Ops, CircleCounts) {
  const int filled[] = {1, 5, 21, 37, 61, 97};
  for (int r = 0; r <= 5; ++r) {
    const CircleCount c = CircleWrites(r, 1);
    EXPECT_EQ(c.pixels, filled[r]) << r;
    EXPECT_EQ(c.writes, (uint32_t)filled[r]) << "filled writes each pixel once, r " << r;
  }
  // Outlines may write a pixel again, and the counts pin that down: at radius 0 the single pixel
  // is written four times, and at radius 3 the 16 pixels take 20 writes. A change that removes the
  // repeats alters what blended outlines look like.
  const CircleCount outline[] = {{1, 4}, {4, 4}, {12, 12}, {16, 20}};
  for (int r = 0; r <= 3; ++r) {
    const CircleCount c = CircleWrites(r, 0);
    EXPECT_EQ(c.pixels, outline[r].pixels) << r;
    EXPECT_EQ(c.writes, outline[r].writes) << r;
  }
  EXPECT_EQ(CircleWrites(5, 0).pixels, 28);
  EXPECT_EQ(CircleWrites(5, 0).writes, 28u);
  // Even width and height.
  EXPECT_EQ(CircleWrites(2, 0, 1, 1).pixels, 8);
  EXPECT_EQ(CircleWrites(2, 1, 1, 1).pixels, 12);
  EXPECT_EQ(CircleWrites(2, 0, 1, 0).pixels, 10);
  EXPECT_EQ(CircleWrites(2, 0, 0, 1).pixels, 10);
  EXPECT_EQ(CircleWrites(1, 0, 1, 0).pixels, 2);
  EXPECT_EQ(CircleWrites(1, 1, 1, 0).pixels, 2);
  EXPECT_EQ(CircleWrites(0, 1, 1, 0).pixels, 0);
  // Clipped at the area's edges.
  EXPECT_EQ(CircleWrites(0, 1, 0, 0, {0, 0, 32, 32}, 10, 31).pixels, 1);
  EXPECT_EQ(CircleWrites(1, 1, 0, 0, {0, 0, 32, 32}, 10, 30).pixels, 5);
  // Rows 32 and 33 fall below the image, leaving rows 29, 30 and 31 with 3 + 5 + 5 = 13 pixels.
  // The radius 1 circle before it only touches the edge and keeps all 5.
  EXPECT_EQ(CircleWrites(2, 1, 0, 0, {0, 0, 32, 32}, 10, 31).pixels, 13);
  EXPECT_EQ(CircleWrites(3, 1, 0, 0, {5, 5, 5, 20}).pixels, 0);
  // Wholly outside, or with a radius of a million outside: nothing.
  EXPECT_EQ(CircleWrites(1000000, 1, 0, 0, {0, 0, 32, 32}, -2000000, 16).pixels, 0);
  EXPECT_EQ(CircleWrites(1000000, 0, 0, 0, {0, 0, 32, 32}, 16, 2000000).pixels, 0);
}

}  // namespace
