// Seeded differential tests: every loop of the unscaled kernel and of the
// solid kernels against the reference model, on random images, states and
// positions, for the straight-colour modes and (in tests of their own, so
// that the straight modes' streams and hashes stay as they were) the
// premultiplied-alpha modes, whose destinations may have alpha. Every byte
// of a bordered destination buffer is compared (the border and the row
// padding must stay as they were). The kernels' outputs are
// hashed; the hash is the same natively and under Wine. Where two kernels'
// rules meet, the kernels are also held to each other's bytes.
//
// RZ_MEMIMG_CASES sets the cases per loop (default 24); the hash is checked
// only at the default.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "MemImgTestSupport.h"
#include "Core/RzMemory.h"
#include "RzTestSupport.h"

using namespace ReRaz;
using rztest::Img;

namespace {

constexpr int kDefaultCases = 24;
constexpr int kModes[7] = {0, 1, 2, 3, 4, 10, 11};
constexpr int kPremulModes[6] = {17, 18, 19, 20, 21, 22};
constexpr int kParams[7] = {0, 1, 5, 127, 128, 254, 255};

// The modes a test draws in. The premultiplied family draws premultiplied
// sources half the time and into 32-bit destinations with alpha now and then.
struct ModeSet {
  const int* modes;
  int count;
  bool premultiplied;
};
constexpr ModeSet kStraight{kModes, 7, false};
constexpr ModeSet kPremultiplied{kPremulModes, 6, true};

// One block held for the whole suite keeps the engine heap's region alive, so
// the many short-lived images do not map and unmap it every time.
class MemImgDiff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_block = RZ_ALLOC(16); }
  static void TearDownTestSuite() { RZ_FREE(s_block); }
  static void* s_block;
};
void* MemImgDiff::s_block = nullptr;

int CasesPerLoop() {
  const char* v = std::getenv("RZ_MEMIMG_CASES");
  return v ? std::atoi(v) : kDefaultCases;
}

struct Hash {
  uint64_t h = 0xCBF29CE484222325ull;
  void Add(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  }
};

struct Rng : rztest::TestRng {
  using TestRng::TestRng;
  int Int(int lo, int hi) { return lo + (int)(Next() % (uint64_t)(hi - lo + 1)); }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  uint32_t U32() { return (uint32_t)Next(); }
  // A position at which an extent overlaps [0, limit) mostly; sometimes anywhere.
  int Overlap(int extent, int limit) {
    if (Chance(80)) return Int(1 - extent, limit - 1);
    return Coord(limit);
  }
  // A coordinate: mostly near the image, sometimes anywhere in 32 bits.
  int Coord(int span) {
    if (Chance(4)) return (int)U32();
    if (Chance(3)) return Chance(50) ? INT32_MAX - Int(0, 50) : INT32_MIN + Int(0, 50);
    return Int(-span - 8, span + 8);
  }
};

// A destination: a view inside a larger image whose border and padding are
// random canary bytes.
struct Canvas {
  Img outer;
  MemImg view{};
  Canvas(Rng& rng, int type, int w, int h, int palette = 0, int alpha = 0)
      : outer(w + 4, h + 4, type, palette, alpha, 0, 0, -1) {
    for (auto& b : outerBytes()) b = (uint8_t)rng.Next();
    MakeDerivedMemImg(&view, &outer.m, 2, 2, w, h);
  }
  ~Canvas() { TerminateMemImg(&view); }
  std::vector<uint8_t> bytes() const { return outer.bytes(); }
  struct Span {
    uint8_t* b;
    size_t n;
    uint8_t* begin() { return b; }
    uint8_t* end() { return b + n; }
  };
  Span outerBytes() { return {outer.m.Base->PixelBuffer, (size_t)outer.m.Base->Pitch * outer.m.Base->Height}; }
};

// A destination for a draw in the set: with alpha now and then when 32-bit
// and premultiplied (the straight modes' streams draw no such choice).
std::unique_ptr<Canvas> MakeCanvas(Rng& rng, const ModeSet& set, int type, int w, int h) {
  const bool alpha = set.premultiplied && type == 1 && rng.Chance(40);
  return std::make_unique<Canvas>(rng, type, w, h, 0, alpha);
}

rzmodel::State RandomState(Rng& rng, int mode, int param, bool white, const MemImg& dest) {
  rzmodel::State s;
  s.mode = mode;
  s.param = param;
  s.bright = white ? 0xFFFFFF | (rng.U32() & 0xFF000000) : rng.U32() & 0xFFFFFFFF;
  if (!white && (s.bright & 0xFFFFFF) == 0xFFFFFF) s.bright ^= 1;
  if (!white && rng.Chance(20)) s.bright = (rng.U32() & 0xFF000000) | (rng.Chance(50) ? 0xFFFFFE : 0xFEFFFF);
  const int w = dest.Width, h = dest.Height;
  if (rng.Chance(70)) {
    s.area.left = rng.Int(0, w / 2);
    s.area.top = rng.Int(0, h / 2);
    s.area.right = rng.Int(s.area.left, w);
    s.area.bottom = rng.Int(s.area.top, h);
    if (rng.Chance(50)) s.area = PixelRect{0, 0, w, h};
  } else {
    // Reaching beyond the destination: the kernels keep to the image.
    s.area = PixelRect{rng.Int(-10, 3), rng.Int(-10, 3), rng.Int(w - 3, w + 10), rng.Int(h - 3, h + 10)};
  }
  s.rampBorder = rng.Int(0, 255);
  s.rampRange = rng.Int(0, 255);
  return s;
}

int RandomParam(Rng& rng) { return rng.Chance(60) ? kParams[rng.Int(0, 6)] : rng.Int(0, 255); }

// A source of the kind, its pixels written through a base image so that an
// image made with the auxiliary buffers gets its run table.
struct SourceImage {
  Img outer;
  MemImg view{};
  bool isView = false;
  MemImg* get() { return isView ? &view : &outer.m; }
  ~SourceImage() { TerminateMemImg(&view); }
};

// premultiplied: an alpha source's colours are scaled by their alpha half the
// time (the others test the saturation of colours above their alpha).
void MakeSource(Rng& rng, SourceImage* s, int type, int kind, int w, int h, bool runs, uint32_t key,
                bool premultiplied = false) {
  const int palette = kind == 2, alpha = kind == 1;
  const bool view = !runs && rng.Chance(20);
  const int ow = view ? w + rng.Int(0, 3) : w, oh = view ? h + rng.Int(0, 3) : h;
  InitializeMemImg(&s->outer.m, ow, oh, -1, key, type, palette, alpha, runs, nullptr);
  const int bpp = s->outer.bpp();
  BaseImage b{};
  b.Color = *GetMemImgColorData(type, alpha, palette);
  for (auto& e : b.Color.Palette) e = PaletteEntry{(uint8_t)rng.Next(), (uint8_t)rng.Next(), (uint8_t)rng.Next(), 0};
  b.Width = ow;
  b.Height = oh;
  b.Pitch = ow * bpp;
  std::vector<uint8_t> pixels((size_t)b.Pitch * oh);
  const bool scaled = premultiplied && kind == 1 && rng.Chance(50);
  // Pixels biased toward the interesting values: the key, alpha 0 and 255.
  for (int i = 0; i < ow * oh; ++i) {
    uint32_t v = rng.U32();
    if (rng.Chance(15)) v = key;
    if (alpha) {
      const int pick = rng.Int(0, 3);
      const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : (uint32_t)rng.Int(0, 255);
      v = type == 0 ? (v & 0xFF00FFFF) | a << 16 : (v & 0x00FFFFFF) | a << 24;
      if (scaled && type == 1)
        for (int c = 0; c < 24; c += 8) v = (v & ~(0xFFu << c)) | ((v >> c & 0xFF) * a / 255) << c;
      if (scaled && type == 0)
        v = (v & 0xFFFF0000) | ((v >> 11 & 31) * a / 255) << 11 | ((v >> 5 & 63) * a / 255) << 5 | (v & 31) * a / 255;
    }
    std::memcpy(&pixels[(size_t)i * bpp], &v, bpp);
  }
  b.Pixels = pixels.data();
  BltBaseImageToMemImg(&b, nullptr, &s->outer.m, 0, 0, ow, oh, 0, 0, 1);
  s->outer.base()->KeyEnabled = rng.Chance(85) ? 1 : 0;
  if (view) {
    s->isView = true;
    MakeDerivedMemImg(&s->view, &s->outer.m, ow - w, oh - h, w, h);
  }
}

uint32_t RandomKey(Rng& rng, int type, int kind) {
  if (rng.Chance(10)) return rng.U32() | 0x10000;  // above any 16-bit pixel
  if (kind == 2) return rng.Chance(10) ? 256 + rng.Int(0, 9) : (uint32_t)rng.Int(0, 255);
  if (type == 0 && kind == 0) return rng.U32() & 0xFFFF;
  return rng.U32();
}

struct Totals {
  Hash hash;
  int draws = 0;
  int changed = 0;  // draws that changed the destination
  int64_t pixels = 0;
  int mismatches = 0;
};

// Runs one draw on two copies of the canvas, by the kernel and by the model,
// and compares every byte.
template <class Kernel, class Model>
void Compare(Canvas& canvas, const rzmodel::State& s, Totals* t, const char* what, Kernel kernel, Model model) {
  const std::vector<uint8_t> before = canvas.bytes();
  rztest::ApplyState(s);
  kernel(&canvas.view);
  const std::vector<uint8_t> byKernel = canvas.bytes();
  canvas.outer.setBytes(before);
  model(&canvas.view);
  const std::vector<uint8_t> byModel = canvas.bytes();
  canvas.outer.setBytes(before);
  t->hash.Add(byKernel);
  ++t->draws;
  t->changed += byKernel != before;
  t->pixels += canvas.view.Width * canvas.view.Height;
  if (byKernel != byModel) {
    if (++t->mismatches <= 5) {
      size_t at = 0;
      while (byKernel[at] == byModel[at]) ++at;
      ADD_FAILURE() << what << ": kernel and model differ at byte " << at << " (mode " << s.mode << " p " << s.param
                    << " bright " << std::hex << s.bright << ")";
    }
  }
}

// Every unscaled loop of the set, with the refusals after the straight modes.
void CheckUnscaledLoops(const ModeSet& set, uint64_t seed, uint64_t pinned) {
  InitializeMemImgBlendTables();
  Rng rng(seed);
  Totals t;
  const int cases = CasesPerLoop();
  for (int bits : {16, 32})
    for (int kind = 0; kind < 3; ++kind)
      for (int mi = 0; mi < set.count; ++mi)
        for (int blend = 0; blend < 2; ++blend)
          for (int white = 0; white < 2; ++white)
            for (int key = 0; key < 3; ++key)  // 2: transparency 1 on the run-length path
              for (int n = 0; n < cases; ++n) {
                const int type = bits == 16 ? 0 : 1;
                const int w = rng.Int(1, 48), h = rng.Int(1, 48);
                const bool runs = key == 2;
                const uint32_t sourceKey = RandomKey(rng, type, kind);
                SourceImage src;
                MakeSource(rng, &src, type, kind, w, h, runs, sourceKey, set.premultiplied);
                if (runs) src.outer.base()->KeyEnabled = 1;
                const int cw = rng.Int(1, 48), ch = rng.Int(1, 48);
                const std::unique_ptr<Canvas> made = MakeCanvas(rng, set, type, cw, ch);
                Canvas& canvas = *made;
                const int mode = set.modes[mi];
                int param = RandomParam(rng);
                if (mode == 1 && (param == 0 || param == 255) && rng.Chance(50)) param = 128;
                const rzmodel::State s = RandomState(rng, mode, param, white, canvas.view);
                const int bw = w + rng.Int(0, 2), bh = h + rng.Int(0, 2);
                Img blendImg(bw, bh, 2);
                for (int y = 0; y < blendImg.m.Height; ++y)
                  for (int x = 0; x < blendImg.m.Width; ++x) blendImg.set(x, y, (uint32_t)rng.Int(0, 255));
                const MemImg* bl = blend ? &blendImg.m : nullptr;
                // Unclipped on the run-length path, anywhere otherwise.
                int x = runs && rng.Chance(70) ? rng.Int(0, std::max(0, canvas.view.Width - w)) : rng.Overlap(w, canvas.view.Width);
                int y = runs && rng.Chance(70) ? rng.Int(0, std::max(0, canvas.view.Height - h)) : rng.Overlap(h, canvas.view.Height);
                const int transparent = key == 0 ? 0 : key == 2 ? 1 : (rng.Chance(50) ? 1 : 2);
                MemImg* source = src.get();
                Compare(canvas, s, &t, "DrawMemImgAt",
                        [&](MemImg* d) { DrawMemImgAt(d, source, x, y, transparent, bl); },
                        [&](MemImg* d) { rzmodel::DrawAt(s, d, source, x, y, transparent, bl); });
                if (runs) {
                  // The per-pixel path (transparency 2) draws what the run-length path drew.
                  const std::vector<uint8_t> before = canvas.bytes();
                  rztest::ApplyState(s);
                  DrawMemImgAt(&canvas.view, source, x, y, 1, bl);
                  const std::vector<uint8_t> viaRuns = canvas.bytes();
                  canvas.outer.setBytes(before);
                  DrawMemImgAt(&canvas.view, source, x, y, 2, bl);
                  EXPECT_EQ(viaRuns, canvas.bytes()) << "run-length and per-pixel paths differ";
                  canvas.outer.setBytes(before);
                }
              }
  // Refusals: mismatched types, palette or alpha destinations, pixel types 2
  // and 3, modes that draw nothing, blend images smaller than the source.
  for (int n = 0; n < (set.premultiplied ? 0 : cases * 20); ++n) {
    const int destType = rng.Int(0, 3), srcType = rng.Chance(70) ? destType : rng.Int(0, 3);
    const int w = rng.Int(1, 20), h = rng.Int(1, 20);
    SourceImage src;
    const int srcKind = srcType > 1 ? 0 : rng.Int(0, 2);
    const uint32_t key = rng.U32();
    MakeSource(rng, &src, srcType, srcKind, w, h, false, key);
    const int cw = rng.Int(1, 20), ch = rng.Int(1, 20);
    const bool palette = destType < 2 && rng.Chance(20);
    const bool alpha = destType < 2 && rng.Chance(20);
    Canvas canvas(rng, destType, cw, ch, palette, alpha);
    const int mode = rng.Chance(50) ? kModes[rng.Int(0, 6)] : rng.Int(-3, 20);
    const int param = RandomParam(rng);
    const bool white = rng.Chance(50);
    const rzmodel::State s = RandomState(rng, mode, param, white, canvas.view);
    const int bw = std::max(1, w - rng.Int(0, 1)), bh = std::max(1, h - rng.Int(0, 1));
    Img blendImg(bw, bh, 2);
    const MemImg* bl = rng.Chance(50) ? &blendImg.m : nullptr;
    const int x = rng.Coord(20), y = rng.Coord(20), tr = rng.Int(0, 2);
    MemImg* source = src.get();
    Compare(canvas, s, &t, "DrawMemImgAt refusal", [&](MemImg* d) { DrawMemImgAt(d, source, x, y, tr, bl); },
            [&](MemImg* d) { rzmodel::DrawAt(s, d, source, x, y, tr, bl); });
  }
  EXPECT_EQ(t.mismatches, 0);
  std::printf("unscaled: %d draws (%d changed), hash %016" PRIx64 "\n", t.draws, t.changed, t.hash.h);
  if (cases == kDefaultCases) {
    EXPECT_EQ(t.hash.h, pinned) << "hash of the kernels' outputs changed";
  }
}

TEST_F(MemImgDiff, EveryUnscaledLoopAgainstTheModel) {
  CheckUnscaledLoops(kStraight, 0x5EED0023, 0xe4dfb8423091fd25ull);
}
TEST_F(MemImgDiff, EveryPremultipliedUnscaledLoopAgainstTheModel) {
  CheckUnscaledLoops(kPremultiplied, 0x5EED0017, 0xeada37b7d1c4d87eull);
}

// Runs body(type, kind, mode, blend, white, key) `cases` times for every
// variant of the textured loops of the set's modes.
template <class Body>
void ForEveryImageVariant(const ModeSet& set, int cases, Body&& body) {
  for (int bits : {16, 32})
    for (int kind = 0; kind < 3; ++kind)
      for (int mi = 0; mi < set.count; ++mi)
        for (int blend = 0; blend < 2; ++blend)
          for (int white = 0; white < 2; ++white)
            for (int key = 0; key < 2; ++key)
              for (int n = 0; n < cases; ++n)
                body(bits == 16 ? 0 : 1, kind, set.modes[mi], blend != 0, white != 0, key != 0);
}

// Everything one textured draw needs, at random for the variant.
struct ImageCase {
  SourceImage src;
  Img blendImg;
  std::unique_ptr<Canvas> canvas;
  rzmodel::State s;
  const MemImg* blend = nullptr;
  int transparent = 0;
  ImageCase(Rng& rng, const ModeSet& set, int type, int kind, int mode, bool blend, bool white, bool key,
            int maxSide)
      : blendImg(1, 1, 2) {
    const int w = rng.Int(1, maxSide), h = rng.Int(1, maxSide);
    MakeSource(rng, &src, type, kind, w, h, false, RandomKey(rng, type, kind), set.premultiplied);
    const int cw = rng.Int(1, 48), ch = rng.Int(1, 48);
    canvas = MakeCanvas(rng, set, type, cw, ch);
    int param = RandomParam(rng);
    if (mode == 1 && (param == 0 || param == 255) && rng.Chance(50)) param = 128;
    s = RandomState(rng, mode, param, white, canvas->view);
    TerminateMemImg(&blendImg.m);
    const int bw = w + rng.Int(0, 2), bh = h + rng.Int(0, 2);
    InitializeMemImg(&blendImg.m, bw, bh, -1, 0, 2, 0, 0, 0, nullptr);
    for (int y = 0; y < blendImg.m.Height; ++y)
      for (int x = 0; x < blendImg.m.Width; ++x) blendImg.set(x, y, (uint32_t)rng.Int(0, 255));
    this->blend = blend ? &blendImg.m : nullptr;
    transparent = key ? rng.Int(1, 2) : 0;
  }
};

void CheckScaledLoops(const ModeSet& set, uint64_t seed, uint64_t pinned) {
  InitializeMemImgBlendTables();
  Rng rng(seed);
  Totals t;
  ForEveryImageVariant(set, CasesPerLoop(), [&](int type, int kind, int mode, bool blend, bool white, bool key) {
    ImageCase c(rng, set, type, kind, mode, blend, white, key, 24);
    MemImg* source = c.src.get();
    // Enlarged, shrunk, mirrored, now and then of the source's own size.
    auto side = [&](int own) { return rng.Chance(10) ? own : rng.Int(1, 60); };
    const int w = side(source->Width), h = side(source->Height);
    const int x = rng.Overlap(w, c.canvas->view.Width), y = rng.Overlap(h, c.canvas->view.Height);
    PixelRect corners{x, y, (int)((int64_t)x + w), (int)((int64_t)y + h)};
    if (rng.Chance(40)) std::swap(corners.left, corners.right);
    if (rng.Chance(40)) std::swap(corners.top, corners.bottom);
    if (rng.Chance(3)) corners.right = corners.left;
    Compare(*c.canvas, c.s, &t, "DrawMemImgScaled",
            [&](MemImg* d) { DrawMemImgScaled(d, source, &corners, c.transparent, c.blend); },
            [&](MemImg* d) { rzmodel::DrawScaled(c.s, d, source, &corners, c.transparent, c.blend); });
  });
  EXPECT_EQ(t.mismatches, 0);
  std::printf("scaled: %d draws (%d changed), hash %016" PRIx64 "\n", t.draws, t.changed, t.hash.h);
  if (CasesPerLoop() == kDefaultCases) {
    EXPECT_EQ(t.hash.h, pinned) << "hash of the kernels' outputs changed";
  }
}

TEST_F(MemImgDiff, EveryScaledLoopAgainstTheModel) { CheckScaledLoops(kStraight, 0x5EED0106, 0x583615aff70607e0ull); }
TEST_F(MemImgDiff, EveryPremultipliedScaledLoopAgainstTheModel) {
  CheckScaledLoops(kPremultiplied, 0x5EED1706, 0xdf7f00b0dae813ebull);
}

// Angles away from float rounding edges: whole degrees plus a fixed offset.
float RandomAngle(Rng& rng) {
  if (rng.Chance(10)) return 0.0f;
  return (float)(rng.Int(-720, 720) * 0.5 + 0.123) * 3.14159265f / 180.0f;
}

void CheckRotatedLoops(const ModeSet& set, uint64_t seed, uint64_t pinned) {
  InitializeMemImgBlendTables();
  Rng rng(seed);
  Totals t;
  ForEveryImageVariant(set, CasesPerLoop(), [&](int type, int kind, int mode, bool blend, bool white, bool key) {
    ImageCase c(rng, set, type, kind, mode, blend, white, key, 24);
    MemImg* source = c.src.get();
    const float angle = RandomAngle(rng);
    const float sx = rng.Chance(20) ? 1.0f : (float)rng.Int(-300, 300) / 100.0f + 0.013f;
    const float sy = rng.Chance(50) ? sx : (float)rng.Int(-300, 300) / 100.0f + 0.017f;
    const int cx = rng.Int(-10, c.canvas->view.Width + 10), cy = rng.Int(-10, c.canvas->view.Height + 10);
    const int rx = rng.Chance(15), ry = rng.Chance(15);
    Compare(*c.canvas, c.s, &t, "DrawMemImgRotated",
            [&](MemImg* d) { DrawMemImgRotated(d, source, cx, cy, angle, sx, sy, c.transparent, rx, ry, c.blend); },
            [&](MemImg* d) { rzmodel::DrawRotated(c.s, d, source, cx, cy, angle, sx, sy, c.transparent, rx, ry, c.blend); });
  });
  EXPECT_EQ(t.mismatches, 0);
  std::printf("rotated: %d draws (%d changed), hash %016" PRIx64 "\n", t.draws, t.changed, t.hash.h);
  if (CasesPerLoop() == kDefaultCases) {
    EXPECT_EQ(t.hash.h, pinned) << "hash of the kernels' outputs changed";
  }
}

TEST_F(MemImgDiff, EveryRotatedLoopAgainstTheModel) { CheckRotatedLoops(kStraight, 0x5EED0113, 0xf04da7162a378fe0ull); }
TEST_F(MemImgDiff, EveryPremultipliedRotatedLoopAgainstTheModel) {
  CheckRotatedLoops(kPremultiplied, 0x5EED1713, 0x0e704fdd17a4871bull);
}

void CheckTriangleLoops(const ModeSet& set, uint64_t seed, uint64_t pinned) {
  InitializeMemImgBlendTables();
  Rng rng(seed);
  Totals t;
  auto vertex = [&](int span, const MemImg* source) {
    MemImgVertex v;
    v.x = rng.Int(-span, 48 + span);
    v.y = rng.Int(-span, 48 + span);
    v.u = source ? rng.Int(-4, source->Width + 4) : 0;
    v.v = source ? rng.Int(-4, source->Height + 4) : 0;
    if (rng.Chance(2)) v.x = rng.Chance(50) ? 8191 : -8192;
    return v;
  };
  auto draw = [&](Canvas& canvas, const rzmodel::State& s, const MemImg* source, int transparent,
                  const MemImg* blend, uint32_t colour) {
    MemImgVertex v[3] = {vertex(8, source), vertex(8, source), vertex(8, source)};
    if (rng.Chance(10)) v[1].y = v[0].y;  // flat edges
    if (rng.Chance(10)) v[2].y = v[1].y;
    const int32_t m[12] = {v[0].x, v[0].y, v[0].u, v[0].v, v[1].x, v[1].y, v[1].u, v[1].v, v[2].x, v[2].y, v[2].u, v[2].v};
    Compare(canvas, s, &t, "DrawMemImgTriangle",
            [&](MemImg* d) { DrawMemImgTriangle(d, source, v, transparent, blend, colour); },
            [&](MemImg* d) { rzmodel::Triangle(s, d, source, m, transparent, blend, colour); });
  };
  ForEveryImageVariant(set, CasesPerLoop(), [&](int type, int kind, int mode, bool blend, bool white, bool key) {
    ImageCase c(rng, set, type, kind, mode, blend, white, key, 24);
    draw(*c.canvas, c.s, c.src.get(), c.transparent, c.blend, 0);
  });
  for (int bits : {16, 32})
    for (int mi = 0; mi < set.count; ++mi)
      for (int n = 0; n < CasesPerLoop() * 8; ++n) {
        const int cw = rng.Int(1, 48), ch = rng.Int(1, 48);
        const std::unique_ptr<Canvas> canvas = MakeCanvas(rng, set, bits == 16 ? 0 : 1, cw, ch);
        const int param = RandomParam(rng);
        const bool white = rng.Chance(50);
        const rzmodel::State s = RandomState(rng, set.modes[mi], param, white, canvas->view);
        const uint32_t colour = bits == 16 && rng.Chance(90) ? rng.U32() & 0xFFFF : rng.U32();
        draw(*canvas, s, nullptr, 0, nullptr, colour);
      }
  EXPECT_EQ(t.mismatches, 0);
  std::printf("triangle: %d draws (%d changed), hash %016" PRIx64 "\n", t.draws, t.changed, t.hash.h);
  if (CasesPerLoop() == kDefaultCases) {
    EXPECT_EQ(t.hash.h, pinned) << "hash of the kernels' outputs changed";
  }
}

TEST_F(MemImgDiff, EveryTriangleLoopAgainstTheModel) {
  CheckTriangleLoops(kStraight, 0x5EED0116, 0xed123ecd612d43f1ull);
}
TEST_F(MemImgDiff, EveryPremultipliedTriangleLoopAgainstTheModel) {
  CheckTriangleLoops(kPremultiplied, 0x5EED1716, 0x37792510a58a3161ull);
}

// Where two kernels' rules meet they draw the same bytes: a scaled draw at the
// source's own size is the unscaled draw; a rotated draw at angle 0 and scale
// 1, centred on the image, is the unscaled draw at its corner, except where the
// unscaled kernel copies alpha pixels unweighted (drawn in mode 0, white, no
// blend image, transparency off or the key disabled); mode 1 at p 255 draws
// as mode 0 in every textured kernel. The premultiplied modes after the
// straight ones.
TEST_F(MemImgDiff, KernelsAgreeWhereTheirRulesMeet) {
  InitializeMemImgBlendTables();
  Rng rng(0x5EED0024);
  Totals t;
  for (const ModeSet* set : {&kStraight, &kPremultiplied})
  ForEveryImageVariant(*set, std::max(1, CasesPerLoop() / 4), [&](int type, int kind, int mode, bool blend,
                                                                  bool white, bool key) {
    ImageCase c(rng, *set, type, kind, mode, blend, white, key, 24);
    MemImg* source = c.src.get();
    const int w = source->Width, h = source->Height;
    const int x = rng.Int(1 - w, c.canvas->view.Width - 1), y = rng.Int(1 - h, c.canvas->view.Height - 1);
    const int tr = c.transparent;
    const MemImg* bl = c.blend;
    auto unscaled = [&](MemImg* d) { DrawMemImgAt(d, source, x, y, tr, bl); };
    const PixelRect own{x, y, x + w, y + h};
    Compare(*c.canvas, c.s, &t, "scaled at its own size against unscaled",
            [&](MemImg* d) { DrawMemImgScaled(d, source, &own, tr, bl); }, unscaled);
    // The copy quirk goes by the mode drawn (mode 1 at p 255 draws as mode 0)
    // and by the transparency in force (none when the source's key is off).
    const bool drawsMode0 = mode == 0 || (mode == 1 && c.s.param == 255);
    const bool keyed = tr != 0 && source->Base->KeyEnabled;
    if (!(kind == 1 && drawsMode0 && white && !blend && !keyed))
      Compare(*c.canvas, c.s, &t, "rotated at angle 0 scale 1 against unscaled",
              [&](MemImg* d) { DrawMemImgRotated(d, source, x + w / 2, y + h / 2, 0.0f, 1.0f, 1.0f, tr, 0, 0, bl); },
              unscaled);
    if (mode != 0) return;
    // Mode 1 at p 255 (first) against mode 0, in each kernel's general case.
    const PixelRect corners{x, y, x + rng.Int(1, 60), y + rng.Int(1, 60)};
    const float angle = RandomAngle(rng), scale = (float)rng.Int(30, 300) / 100.0f + 0.013f;
    const MemImgVertex v[3] = {{x, y, 0, 0}, {x + rng.Int(1, 40), y, w, 0}, {x, y + rng.Int(1, 40), 0, h}};
    const std::function<void(MemImg*)> draws[4] = {
        unscaled, [&](MemImg* d) { DrawMemImgScaled(d, source, &corners, tr, bl); },
        [&](MemImg* d) { DrawMemImgRotated(d, source, x, y, angle, scale, scale, tr, 0, 0, bl); },
        [&](MemImg* d) { DrawMemImgTriangle(d, source, v, tr, bl, 0); }};
    for (const auto& draw : draws)
      Compare(*c.canvas, c.s, &t, "mode 1 at p 255 against mode 0",
              [&](MemImg* d) {
                SetMemImgBlendMode(1, 255);
                draw(d);
              },
              [&](MemImg* d) {
                SetMemImgBlendMode(0, 255);
                draw(d);
              });
  });
  EXPECT_EQ(t.mismatches, 0);
  EXPECT_GT(t.changed, t.draws / 4);
}

// Runs body(mode, n) for the CasesPerLoop() * 8 cases n of modes 0 and 1 in
// each form of the row blends: SSE2 and, where the processor has it, AVX2.
template <class Body>
void ForBothRowForms(Body&& body) {
  for (int wide : {0, 1}) {
    if (SelectMemImgRowRuns(wide) != wide) continue;
    for (int mode : {0, 1})
      for (int n = 0; n < CasesPerLoop() * 8; ++n) body(mode, n);
  }
  SelectMemImgRowRuns(1);
}

// A draw the row blends of the mode serve: an alpha source of w x h of the
// pixel type, the transparency test, white draw bright, no blend image, on a
// canvas of up to canvasW x canvasH, at a position overlapping it.
struct RowCase {
  SourceImage src;
  std::unique_ptr<Canvas> canvas;
  rzmodel::State s;
  MemImg* source;
  int x, y;
  RowCase(Rng& rng, int type, int w, int h, int canvasW, int canvasH, int mode) {
    MakeSource(rng, &src, type, 1, w, h, false, rng.U32());
    canvas = std::make_unique<Canvas>(rng, type, rng.Int(1, canvasW), rng.Int(1, canvasH));
    const int param = mode == 0 ? 255 : rng.Int(1, 254);
    s = RandomState(rng, mode, param, true, canvas->view);
    source = src.get();
    x = rng.Overlap(w, canvas->view.Width);
    y = rng.Overlap(h, canvas->view.Height);
  }
  void CompareUnscaled(Totals* t) {
    Compare(*canvas, s, t, "DrawMemImgAt", [&](MemImg* d) { DrawMemImgAt(d, source, x, y, 1, nullptr); },
            [&](MemImg* d) { rzmodel::DrawAt(s, d, source, x, y, 1, nullptr); });
  }
};

// The row blends of 32-bit alpha sources (modes 0 and 1) in both their forms,
// SSE2 and (where the processor has it) AVX2: unscaled draws of every width
// mod 8; axis-aligned triangles at 1:1 (texels read in place), enlarged and
// shrunk, their texture coordinates reaching past the source's edges; scaled
// draws (columns gathered or, enlarged, read in windows; mirrored; or one
// column per pixel) and rotated draws (texels gathered along both axes).
TEST_F(MemImgDiff, RowBlendsOfBothFormsAgainstTheModel) {
  InitializeMemImgBlendTables();
  Rng rng(0x5EED0232);
  Totals t;
  ForBothRowForms([&](int mode, int) {
    const int w = rng.Int(1, 48), h = rng.Int(1, 48);
    RowCase rc(rng, 1, w, h, 48, 48, mode);
    rc.CompareUnscaled(&t);
    Canvas& canvas = *rc.canvas;
    const rzmodel::State& s = rc.s;
    MemImg* source = rc.source;
    const int x = rc.x, y = rc.y;
    // Texture size k/2 of the covered size, k = 2 being 1:1.
    const int k = rng.Chance(50) ? 2 : rng.Int(1, 4), u0 = rng.Int(-4, 4), v0 = rng.Int(-4, 4);
    const int tw = rng.Int(1, 48), th = rng.Int(1, 48);
    const MemImgVertex a{x, y, u0, v0}, b{x + tw, y, u0 + tw * k / 2, v0}, c{x, y + th, u0, v0 + th * k / 2},
        e{x + tw, y + th, u0 + tw * k / 2, v0 + th * k / 2};
    const MemImgVertex v1[3] = {a, b, c}, v2[3] = {b, c, e};
    for (const MemImgVertex* v : {v1, v2}) {
      const int32_t m[12] = {v[0].x, v[0].y, v[0].u, v[0].v, v[1].x, v[1].y, v[1].u, v[1].v, v[2].x, v[2].y, v[2].u, v[2].v};
      Compare(canvas, s, &t, "DrawMemImgTriangle",
              [&](MemImg* d) { DrawMemImgTriangle(d, source, v, 1, nullptr, 0); },
              [&](MemImg* d) { rzmodel::Triangle(s, d, source, m, 1, nullptr, 0); });
    }
    const int sw = rng.Chance(25) ? w : rng.Int(1, 60), sh = rng.Int(1, 60);
    PixelRect corners{x, y, (int)((int64_t)x + sw), (int)((int64_t)y + sh)};
    if (rng.Chance(25)) std::swap(corners.left, corners.right);
    Compare(canvas, s, &t, "DrawMemImgScaled", [&](MemImg* d) { DrawMemImgScaled(d, source, &corners, 1, nullptr); },
            [&](MemImg* d) { rzmodel::DrawScaled(s, d, source, &corners, 1, nullptr); });
    const float angle = RandomAngle(rng), scale = (float)rng.Int(30, 300) / 100.0f + 0.013f;
    Compare(canvas, s, &t, "DrawMemImgRotated",
            [&](MemImg* d) { DrawMemImgRotated(d, source, x, y, angle, scale, scale, 1, 0, 0, nullptr); },
            [&](MemImg* d) { rzmodel::DrawRotated(s, d, source, x, y, angle, scale, scale, 1, 0, 0, nullptr); });
  });
  EXPECT_EQ(t.mismatches, 0);
  EXPECT_GT(t.changed, t.draws / 4);
}

// The 16-bit row blends (unscaled, modes 0 and 1) in both forms: every width
// from 1 to 48, so every rest after the wide groups (a group of the SSE2 form,
// single pixels), at odd destination columns and from source views.
TEST_F(MemImgDiff, Row16BlendsOfBothFormsAgainstTheModel) {
  InitializeMemImgBlendTables();
  Rng rng(0x5EED0233);
  Totals t;
  ForBothRowForms([&](int mode, int n) {
    const int w = 1 + n % 48, h = rng.Int(1, 16);
    RowCase(rng, 0, w, h, 64, 24, mode).CompareUnscaled(&t);
  });
  EXPECT_EQ(t.mismatches, 0);
  EXPECT_GT(t.changed, t.draws / 2);
}

void CheckSolidLoops(const ModeSet& set, uint64_t seed, uint64_t pinned) {
  InitializeMemImgBlendTables();
  Rng rng(seed);
  Totals t;
  const int cases = CasesPerLoop() * 4;
  for (int bits : {16, 32})
    for (int mi = 0; mi < set.count; ++mi)
      for (int n = 0; n < cases; ++n) {
        const int type = bits == 16 ? 0 : 1;
        const bool alphaDest = rng.Chance(set.premultiplied ? 40 : 10);
        const int cw0 = rng.Int(1, 48), ch0 = rng.Int(1, 48);
        Canvas canvas(rng, type, cw0, ch0, 0, alphaDest);
        const int param = RandomParam(rng);
        const bool white = rng.Chance(50);
        const rzmodel::State s = RandomState(rng, set.modes[mi], param, white, canvas.view);
        const uint32_t colour = bits == 16 && rng.Chance(90) ? rng.U32() & 0xFFFF : rng.U32();
        const int cw = canvas.view.Width, ch = canvas.view.Height;
        auto cx = [&] { return rng.Chance(85) ? rng.Int(-4, cw + 4) : rng.Coord(cw); };
        auto cy = [&] { return rng.Chance(85) ? rng.Int(-4, ch + 4) : rng.Coord(ch); };
        PixelRect r{cx(), cy(), cx(), cy()};
        const bool nullRect = rng.Chance(10);
        Compare(canvas, s, &t, "DrawMemImgFillBox",
                [&](MemImg* d) { DrawMemImgFillBox(d, nullRect ? nullptr : &r, colour); },
                [&](MemImg* d) { rzmodel::FillBox(s, d, nullRect ? nullptr : &r, colour); });
        const int x1 = cx(), y1 = cy(), x2 = cx(), y2 = cy();
        Compare(canvas, s, &t, "DrawMemImgLine", [&](MemImg* d) { DrawMemImgLine(d, x1, y1, x2, y2, colour); },
                [&](MemImg* d) { rzmodel::Line(s, d, x1, y1, x2, y2, colour); });
        const int ox = cx(), oy = cy(), radius = rng.Chance(90) ? rng.Int(0, 40) : rng.Int(0, 3000);
        const int fill = rng.Int(0, 1), ew = rng.Chance(30), eh = rng.Chance(30);
        Compare(canvas, s, &t, "DrawMemImgCircle",
                [&](MemImg* d) { DrawMemImgCircle(d, ox, oy, radius, colour, fill, ew, eh); },
                [&](MemImg* d) { rzmodel::Circle(s, d, ox, oy, radius, colour, fill, ew, eh); });
      }
  EXPECT_EQ(t.mismatches, 0);
  std::printf("solid: %d draws (%d changed), hash %016" PRIx64 "\n", t.draws, t.changed, t.hash.h);
  if (CasesPerLoop() == kDefaultCases) {
    EXPECT_EQ(t.hash.h, pinned) << "hash of the kernels' outputs changed";
  }
}

TEST_F(MemImgDiff, EverySolidLoopAgainstTheModel) { CheckSolidLoops(kStraight, 0x5EED0104, 0x093505468d013749ull); }
TEST_F(MemImgDiff, EveryPremultipliedSolidLoopAgainstTheModel) {
  CheckSolidLoops(kPremultiplied, 0x5EED1704, 0xa4390cc32c1e6c1eull);
}

}  // namespace
