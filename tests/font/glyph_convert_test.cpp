// The conversion of rasterised glyphs into cache cells, pixel by pixel against
// the independent model (tests/common/RzGlyphReference.h): every source kind
// with every cache format it meets, with and without premultiplied alpha, for
// edge sizes 0 to 6; then the values the rules single out, and a glyph larger
// than its cell.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "Font/RzFontInternal.h"
#include "RzGlyphReference.h"
#include "RzTestSupport.h"

using namespace ReRaz;

namespace {

// Texture16 stands for two pixel formats, picked in CellFont by the glyph kind: A4R4G4B4 for
// anti-aliased kinds, A1R5G5B5 for the others.
enum class Cache { Memory, Texture16, Texture32 };

// One combination under test. CellFont turns it both into the font record for the converter and
// into the setting for the model, so the two are always asked for the same thing. Edge 0 means no
// edge.
struct Setting {
  int kind;
  Cache cache;
  bool premultiplied;
  int edge;
};

std::string Name(const Setting& s) {
  const char* caches[] = {"memory", "texture16", "texture32"};
  return "kind " + std::to_string(s.kind) + " " + caches[(int)s.cache] + (s.premultiplied ? " premultiplied" : "") +
         " edge " + std::to_string(s.edge);
}

// The answer picks the font type, the 16-bit texture format and whether the 32-bit texture cache
// is tried at all.
bool Antialiased(int kind) { return kind != kGlyphBits1 && kind != kGlyphTextOut; }

// The three reducing kinds need the font type of their own factor; the remaining kinds need only
// the plain or the anti-aliased type.
int FontTypeFor(int kind, int edge) {
  const int base = kind == kGlyphBits1x4 ? kFontTypeAntialiasing4x4
                   : kind == kGlyphBits1x8 ? kFontTypeAntialiasing8x8
                   : kind == kGlyphBits1x16 ? kFontTypeAntialiasing16x16
                   : Antialiased(kind) ? kFontTypeAntialiasing
                                        : kFontTypeNormal;
  // The low bit of a font type marks an edge. An edged normal font is therefore no longer equal to
  // kFontTypeNormal, and CellFont gives it a memory cache of 8 bits instead of 1.
  return base | (edge ? 1 : 0);
}

// One font record for every case (its tables are large): the fields and
// the table slots a conversion touches are cleared for each.
FontHandle* SharedRecord() {
  // Created once and never freed. Since every CellFont works on this same record, only one of them
  // may be alive at a time.
  static FontHandle* record = new FontHandle();
  FontHandle& f = *record;
  // These clearings go by the order of the members in FontHandle: moving a member can put it
  // outside the cleared spans, and then it carries values from one case into the next.
  std::memset(&f, 0, offsetof(FontHandle, Glyphs));
  // Only the first eight entries are cleared, so a CellFont may have at most eight cells; the
  // largest here has 2 x 2.
  std::memset(f.Glyphs, 0, sizeof f.Glyphs[0] * 8);
  // These are the codes the tests convert. A test that uses another code must add it here, or its
  // slot keeps what an earlier case left in it.
  for (uint32_t code : {(uint32_t)'A', (uint32_t)'x', (uint32_t)' '}) f.DirectTable[code] = DirectGlyphSlot{};
  std::memset(&f.ListCount, 0, offsetof(FontHandle, ImageGlyphCount) - offsetof(FontHandle, ListCount));
  std::memset(f.FontNameNarrow, 0, sizeof(FontHandle) - offsetof(FontHandle, FontNameNarrow));
  return record;
}

// A font record with one cache of cols x rows cells.
struct CellFont {
  FontHandle* font = SharedRecord();
  // The record holds raw pointers into these two buffers, so it may be used only as long as its
  // CellFont lives.
  std::vector<uint8_t> pixels, work;
  rzfont::CacheSetting ref;

  CellFont(const Setting& s, int cell, int cols = 1, int rows = 1) {
    FontHandle& f = *font;
    f.OSFont = &f.OSFontStateRecord;
    f.FontType = (uint32_t)FontTypeFor(s.kind, s.edge);
    f.EdgeSize = (uint32_t)s.edge;
    // Cells are square: this one value serves as both the width and the height of a cell, here and
    // in At.
    f.Metrics.MaxWidth = (uint16_t)cell;
    f.PremultipliedAlpha = s.premultiplied;
    f.CacheWidth = cell * cols;
    f.CacheHeight = cell * rows;
    f.CellsPerColumn = rows;
    f.CacheCharNum = cols * rows;
    f.CacheGraph = f.CacheEdgeGraph = -1;
    ref.texture = s.cache != Cache::Memory;
    ref.texture32 = s.cache == Cache::Texture32;
    ref.premultiplied = s.premultiplied;
    ref.antialiased = Antialiased(s.kind);
    ref.edge = s.edge;
    ref.cell = cell;
    if (ref.texture) {
      f.TextureCache = 1;
      f.CacheGraphBitDepth = ref.texture32 ? 32 : 16;
      ref.format = ref.texture32 ? rzfont::A8R8G8B8() : ref.antialiased ? rzfont::A4R4G4B4() : rzfont::A1R5G5B5();
      const rzfont::PixelFormat& p = ref.format;
      SetupColorDataFromMasks(&f.CacheImage.Color, p.bits, p.r, p.g, p.b, p.a);
      // An edged texture is twice as wide: glyphs on the left, their edges at the same place
      // CacheWidth further right. A memory cache has no second half; body and edge share one value
      // there.
      f.CacheImage.Width = (s.edge ? 2 : 1) * f.CacheWidth;
      f.CacheImage.Height = f.CacheHeight;
      f.CacheImage.Pitch = f.CacheImage.Width * (p.bits / 8);
      // Whatever the cell held before must not show through.
      pixels.assign((size_t)f.CacheImage.Pitch * f.CacheImage.Height, 0xA5);
      f.CacheImage.Pixels = pixels.data();
    } else {
      f.MemCacheBitDepth = f.FontType == kFontTypeNormal ? 1 : 8;
      f.MemCachePitch = (cell * f.MemCacheBitDepth + 7) / 8;
      pixels.assign((size_t)f.MemCachePitch * f.CacheHeight, 0xA5);
      f.MemCacheImage = pixels.data();
    }
    work.assign((size_t)GlyphWorkBufferBytes(cell), 0);
    f.GlyphWorkBuffer = work.data();
    f.GlyphWorkBufferSize = (int32_t)work.size();
    // Only edges above 4 use a pattern image. Its rows are copied without their padding into the
    // model's circle, so both sides widen glyphs by the same shape, and the comparison covers how
    // it is applied, not how it was made.
    if (s.edge > 4) {
      EXPECT_EQ(0, MakeFontEdgePattern(&f));
      const BaseImage& c = f.EdgePattern;
      for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x) ref.circle.push_back(c.Pixels[(size_t)y * c.Pitch + x]);
    }
    // Cells are numbered down the columns: with 2 x 2 cells, index 1 is column 0, row 1 and index
    // 2 is column 1, row 0. At reckons the same way.
    for (int i = 0; i < cols * rows; ++i) {
      f.Glyphs[i].CellIndex = i;
      f.Glyphs[i].CellColumn = i / rows;
      f.Glyphs[i].CellRow = i % rows;
    }
  }
  // Frees the pattern that edges above 4 made; the record itself is shared and stays.
  ~CellFont() { DisposeBaseImage(&font->EdgePattern); }

  // The value at (x, y) of cell index's glyph half (or edge half).
  uint32_t At(int index, int x, int y, bool edgeHalf = false) const {
    const FontHandle& f = *font;
    const int cell = f.Metrics.MaxWidth;
    // The division comes first and drops the remainder. Index 3 with two cells to a column and
    // 16-pixel cells gives column 1, row 1, so its pixels begin at (16, 16).
    const int cx = index / f.CellsPerColumn * cell + x, cy = index % f.CellsPerColumn * cell + y;
    if (f.TextureCache) {
      const int bytes = f.CacheImage.Color.PixelBytes;
      const uint8_t* p =
          f.CacheImage.Pixels + (size_t)cy * f.CacheImage.Pitch + (size_t)(cx + (edgeHalf ? f.CacheWidth : 0)) * bytes;
      // Cleared first because a 16-bit pixel fills only two of the four bytes.
      uint32_t v = 0;
      std::memcpy(&v, p, (size_t)bytes);
      return v;
    }
    const uint8_t* row = f.MemCacheImage + (size_t)cy * f.MemCachePitch;
    // One-bit rows keep their leftmost pixel in the top bit: column 10 is bit 5 of byte 1.
    return f.MemCacheBitDepth == 1 ? (row[cx / 8] >> (7 - cx % 8)) & 1 : row[cx];
  }
};

// A random glyph of the kind: ink only inside its width, and some pixels full.
rzfont::GlyphSource RandomGlyph(int kind, rztest::TestRng& rng) {
  rzfont::GlyphSource s;
  s.kind = kind;
  // Bitmap pixels per output pixel along each axis; the kinds that are not reduced have 1.
  const int factor = kind == 1 ? 4 : kind == 2 ? 8 : kind == 3 ? 16 : 1;
  // Three to fourteen output pixels, less a part of one, so that reduced glyphs often end in an
  // incomplete block: at factor 4 the width runs from 9 to 56.
  s.width = (int)(rng.Next() % 12 + 3) * factor - (int)(rng.Next() % factor);
  s.height = (int)(rng.Next() % 12 + 3) * factor - (int)(rng.Next() % factor);
  // From two output pixels left of the pen to almost four right of it. Negative offsets are
  // wanted, since they show whether the reduction rounds them as the model does.
  s.xOffset = (int)(rng.Next() % (6 * factor)) - 2 * factor;
  s.yOffset = (int)(rng.Next() % (8 * factor)) - factor;
  s.advance = (int)(rng.Next() % (16 * factor));
  const bool bits = kind <= 3 || kind == 0;
  // Rows padded as the platform pads them, or (every other glyph) not at all,
  // so that a read past a row's last column meets the next row or the end.
  const bool tight = rng.Next() % 2 == 0;
  // A 1-bit row of 9 pixels takes 2 bytes tight and 4 padded; a 4-bit row of 9 takes 5 or 6, with
  // two pixels to a byte.
  s.pitch = bits ? (tight ? (s.width + 7) / 8 : ((s.width + 7) / 8 + 3) / 4 * 4)
                 : kind == 4 ? (s.width + 1) / 2 + (tight ? 0 : 1) : s.width + (tight ? 0 : 3);
  s.bits.assign((size_t)s.pitch * s.height, 0);
  // The highest level each kind can hold: kinds 6 and 7 count 0 to 16 and 0 to 64, not the full
  // byte range.
  const int max = kind == 6 ? 16 : kind == 7 ? 64 : 255;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const uint64_t r = rng.Next();
      uint8_t* row = &s.bits[(size_t)y * s.pitch];
      if (bits) {
        if (r % 3) row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
      } else if (kind == 4) {
        // A quarter of the pixels are forced to full coverage, which random levels alone would
        // seldom reach. Even columns go into the high half of the byte.
        const int level = r % 4 == 0 ? 15 : (int)(r % 16);
        row[x / 2] |= (uint8_t)(x % 2 ? level : level << 4);
      } else if (kind == 5) {
        // The low bit is set so that an ink byte is never zero, while its other bits stay random:
        // any nonzero value has to count as ink.
        row[x] = r % 2 ? (uint8_t)(r >> 8 | 1) : 0;
      } else {
        row[x] = r % 4 == 0 ? (uint8_t)max : (uint8_t)(r >> 8) % (max + 1);
      }
    }
  }
  return s;
}

// The result points into the source's own bits, so the source must outlive it. A source without
// bits, such as a space, gives a null pointer.
GlyphBitmap AsBitmap(const rzfont::GlyphSource& s) {
  return GlyphBitmap{s.kind, s.bits.empty() ? nullptr : s.bits.data(), s.width, s.height, s.pitch,
                     s.xOffset, s.yOffset, s.advance, s.isSpace ? 1 : 0};
}

// Converts into cell 0 and compares every pixel of the cell with the model.
void CheckAgainstModel(const Setting& setting, const rzfont::GlyphSource& source) {
  // Ample room: a random glyph comes to some 15 output pixels and an edge of 6 adds 12, so cutting
  // at the cell's border plays no part here.
  const int cell = 64;
  CellFont f(setting, cell);
  GlyphCacheEntry* entry = &f.font->Glyphs[0];
  ASSERT_EQ(0, ConvertGlyphBitmapToCache(f.font, entry, 'A', 0, AsBitmap(source), 1));
  const rzfont::Converted want = rzfont::ConvertGlyph(source, f.ref);
  EXPECT_EQ(want.drawX, entry->DrawX);
  EXPECT_EQ(want.drawY, entry->DrawY);
  EXPECT_EQ(want.advance, entry->Advance);
  EXPECT_EQ(want.width, entry->Width);
  EXPECT_EQ(want.height, entry->Height);
  EXPECT_EQ(1, entry->InUse);
  // Every case uses the same entry, so a slot left from the case before would satisfy this; it
  // means something only because SharedRecord clears the slot.
  EXPECT_EQ(entry, f.font->DirectTable[(uint32_t)'A'].Entry);
  // Ends the scan after about three reports, as one wrong rule could otherwise fail thousands of
  // pixels.
  int wrong = 0;
  for (int y = 0; y < cell && wrong < 3; ++y) {
    for (int x = 0; x < cell && wrong < 3; ++x) {
      const uint32_t expected = want.cell[(size_t)y * cell + x];
      if (f.At(0, x, y) != expected) {
        ADD_FAILURE() << "glyph (" << x << "," << y << ") " << std::hex << f.At(0, x, y) << " want " << expected;
        ++wrong;
      }
      if (!want.edgeCell.empty() && f.At(0, x, y, true) != want.edgeCell[(size_t)y * cell + x]) {
        ADD_FAILURE() << "edge (" << x << "," << y << ") " << std::hex << f.At(0, x, y, true) << " want "
                      << want.edgeCell[(size_t)y * cell + x];
        ++wrong;
      }
    }
  }
  // The changed area must span the whole cell, not just the ink, because the conversion also
  // overwrites the old contents around the glyph.
  if (f.font->TextureCache) {
    EXPECT_EQ(1u, f.font->CacheDirty);
    EXPECT_EQ(0, f.font->CacheDirtyRect.left);
    EXPECT_EQ(cell, f.font->CacheDirtyRect.right);
  }
}

std::vector<Setting> AllSettings() {
  std::vector<Setting> out;
  for (int kind = 0; kind <= 8; ++kind) {
    for (Cache cache : {Cache::Memory, Cache::Texture16, Cache::Texture32}) {
      if (!Antialiased(kind) && cache == Cache::Texture32) continue;
      for (bool premultiplied : {false, true}) {
        // Edge 6 is the one size here that goes through the pattern image.
        for (int edge : {0, 1, 2, 3, 4, 6}) out.push_back(Setting{kind, cache, premultiplied, edge});
      }
    }
  }
  return out;
}

TEST(GlyphConvert, EveryKindFormatAndEdgeMatchesTheModel) {
  // One generator runs through all settings, so a failure repeats from run to run, but adding or
  // reordering settings changes the glyphs of those that follow.
  rztest::TestRng rng(0x600D);
  for (const Setting& setting : AllSettings()) {
    SCOPED_TRACE(Name(setting));
    for (int round = 0; round < 2; ++round) CheckAgainstModel(setting, RandomGlyph(setting.kind, rng));
  }
}

TEST(GlyphConvert, SpacesAndEmptyGlyphsOnlyAdvance) {
  for (const Setting& setting : {Setting{0, Cache::Memory, false, 0}, Setting{2, Cache::Texture32, false, 2}}) {
    SCOPED_TRACE(Name(setting));
    CellFont f(setting, 32);
    rzfont::GlyphSource space;
    space.kind = setting.kind;
    // Not a multiple of 8, the factor of the second setting, so the rounding of a reduced advance
    // is tested too.
    space.advance = 37;
    space.isSpace = true;
    GlyphCacheEntry* entry = &f.font->Glyphs[0];
    ConvertGlyphBitmapToCache(f.font, entry, ' ', 0, AsBitmap(space), 0);
    const rzfont::Converted want = rzfont::ConvertGlyph(space, f.ref);
    EXPECT_EQ(want.advance, entry->Advance);
    EXPECT_EQ(0, entry->Width + entry->Height);
    EXPECT_EQ(0u, f.font->CacheDirty);
  }
}

// A 1-bit, 4-bit or byte source whose rows hold fewer columns than its width
// says gives only the columns its rows hold.
TEST(GlyphConvert, SourcesNarrowerThanTheirWidthAreCutToTheirRows) {
  // The last number is what a row really holds: 2 bytes of 1-bit pixels give 16 columns of the
  // claimed 20, and 4 bytes of 4-bit pixels give 8 of 9.
  const struct {
    int kind, width, pitch, columns;
  } cases[] = {{0, 20, 2, 16}, {4, 9, 4, 8}, {8, 7, 5, 5}, {5, 3, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", width " << c.width << ", pitch " << c.pitch);
    CellFont f(Setting{c.kind, Cache::Memory, false, 0}, 32);
    // Every byte full: a column read past the rows would show as ink.
    std::vector<uint8_t> bits((size_t)c.pitch * 3, c.kind == 8 ? 255 : c.kind == 5 ? 1 : 0xFF);
    const GlyphBitmap b{c.kind, bits.data(), c.width, 3, c.pitch, 0, 0, 30, 0};
    GlyphCacheEntry* entry = &f.font->Glyphs[0];
    ASSERT_EQ(0, ConvertGlyphBitmapToCache(f.font, entry, 'A', 0, b, 0));
    EXPECT_EQ(c.columns, entry->Width);
    EXPECT_EQ(3, entry->Height);
    // The middle row is checked because reading past its end would pick up the full bytes of the
    // row below.
    for (int x = 0; x < 32; ++x) EXPECT_EQ(x < c.columns ? 1 : 0, f.At(0, x, 1) != 0) << "column " << x;
  }
}

// Values the rules name, each from a one-pixel or one-block glyph.
TEST(GlyphConvert, SingledOutValues) {
  struct Case {
    const char* what;
    Setting setting;
    int level;  // the source pixel (kinds 6-8) or -1 for a full 1-bit block
    uint32_t want;
  };
  // Straight textures keep white and vary only the alpha, so level 200 is C8 over FFFFFF.
  // Premultiplied ones scale all four channels alike: level 32 of 64 gives 80 in each byte.
  const Case cases[] = {
      {"17 levels, 1, A4R4G4B4", {6, Cache::Texture16, false, 0}, 1, 0x0FFF},
      {"17 levels, 1, A4R4G4B4 premultiplied", {6, Cache::Texture16, true, 0}, 1, 0x1111},
      {"17 levels, full, A4R4G4B4", {6, Cache::Texture16, false, 0}, 16, 0xFFFF},
      {"65 levels, full: alpha 252", {7, Cache::Texture32, false, 0}, 64, 0xFCFFFFFF},
      {"65 levels, full, edged: opaque", {7, Cache::Texture32, false, 1}, 64, 0xFFFFFFFF},
      {"65 levels, 32, premultiplied", {7, Cache::Texture32, true, 0}, 32, 0x80808080},
      {"256 levels, 200", {8, Cache::Texture32, false, 0}, 200, 0xC8FFFFFF},
      {"16x16 block, 32-bit: 256 clamped", {3, Cache::Texture32, false, 0}, -1, 0xFFFFFFFF},
      {"16x16 block, memory: 16 stored as 15", {3, Cache::Memory, false, 0}, -1, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rzfont::GlyphSource s;
    s.kind = c.setting.kind;
    if (c.level < 0) {
      s.width = s.height = 16;
      s.pitch = 4;
      s.bits.assign(64, 0);
      // Sets the first 16 bits of each row, 256 in all, which the reduction by 16 gathers into a
      // single output pixel. That count is one more than a byte can hold.
      for (int y = 0; y < 16; ++y) s.bits[(size_t)y * 4] = s.bits[(size_t)y * 4 + 1] = 0xFF;
    } else {
      s.width = s.height = 1;
      s.pitch = 4;
      s.bits = {(uint8_t)c.level, 0, 0, 0};
    }
    CellFont f(c.setting, 32);
    ConvertGlyphBitmapToCache(f.font, &f.font->Glyphs[0], 'x', 0, AsBitmap(s), 1);
    // Textures leave one empty pixel around a glyph and memory caches none, and the edge pushes
    // the body in by its own size. An edged texture thus has the pixel at (2, 2), a plain memory
    // cache at (0, 0).
    const int at = (f.font->TextureCache ? 1 : 0) + c.setting.edge;
    EXPECT_EQ(c.want, f.At(0, at, at)) << std::hex << f.At(0, at, at);
    if (c.setting.edge) {
      EXPECT_EQ(0xFFFFFFu, f.At(0, at, at, true)) << "the edge plane is clear under a full glyph";
    }
  }
}

TEST(GlyphConvert, ReducedRowsKeepTheGlyphsPlaceBelowTheLineTop) {
  // y offset 5 at factor 4: DrawY 1 and r 1, so the first output row holds
  // one empty row above three bitmap rows.
  CellFont f({1, Cache::Memory, false, 0}, 32);
  rzfont::GlyphSource s;
  s.kind = 1;
  s.width = 4;
  s.height = 4;
  s.pitch = 4;
  s.yOffset = 5;
  s.bits = {0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0};
  GlyphCacheEntry* e = &f.font->Glyphs[0];
  ConvertGlyphBitmapToCache(f.font, e, 'x', 0, AsBitmap(s), 0);
  EXPECT_EQ(1, e->DrawY);
  // Two rows although the bitmap is only one block high: the empty row and the four bitmap rows
  // make five, which reach into a second block.
  EXPECT_EQ(2, e->Height);
  EXPECT_EQ(12u - 1, f.At(0, 0, 0));  // 12 of 16 bits
  // Only the fourth bitmap row falls here, with 4 bits set. The memory cache stores these counts
  // less one, so 12 and 4 become 11 and 3.
  EXPECT_EQ(4u - 1, f.At(0, 0, 1));
}

TEST(GlyphConvert, EdgeOneIsASquareInTexturesAndAPlusInMemory) {
  rzfont::GlyphSource dot;
  dot.kind = 0;
  dot.width = dot.height = 1;
  dot.pitch = 4;
  dot.bits = {0x80, 0, 0, 0};
  {
    // The inner block ends this CellFont before the next one begins, as both would use the same
    // record.
    CellFont texture({0, Cache::Texture16, false, 1}, 16);
    ConvertGlyphBitmapToCache(texture.font, &texture.font->Glyphs[0], 'x', 0, AsBitmap(dot), 1);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        // In A1R5G5B5 the top bit is the alpha, so 7FFF is transparent white and FFFF opaque
        // white.
        const bool centre = x == 1 && y == 1;
        // Opaque white edge all round; transparent under the glyph itself.
        EXPECT_EQ(centre ? 0x7FFFu : 0xFFFFu, texture.At(0, 1 + x, 1 + y, true)) << x << "," << y;
      }
    }
  }
  CellFont memory({0, Cache::Memory, false, 1}, 16);
  ConvertGlyphBitmapToCache(memory.font, &memory.font->Glyphs[0], 'x', 0, AsBitmap(dot), 1);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // True for the four direct neighbours of the centre, where exactly one coordinate is 1; the
      // corners stay empty. In the memory cache 1 is the body and 2 the edge.
      const bool centre = x == 1 && y == 1, plus = (x == 1) != (y == 1);
      EXPECT_EQ(centre ? 1u : plus ? 2u : 0u, memory.At(0, x, y)) << x << "," << y;
    }
  }
}

TEST(GlyphConvert, AGlyphLargerThanItsCellStaysInsideIt) {
  // Four cells; a 1-bit glyph of 40 x 40 goes into cell 0 of 16-pixel cells.
  for (const Setting& setting : {Setting{0, Cache::Texture16, false, 0}, Setting{0, Cache::Memory, false, 2},
                                 Setting{8, Cache::Texture32, true, 3}, Setting{6, Cache::Memory, false, 0}}) {
    SCOPED_TRACE(Name(setting));
    // Cell 0 has neighbours to the right and below, where an overrun would land.
    CellFont f(setting, 16, 2, 2);
    const std::vector<uint8_t> before = f.pixels;
    rzfont::GlyphSource big;
    big.kind = setting.kind;
    big.width = big.height = 40;
    big.pitch = setting.kind == 0 ? 8 : 40;
    // The value 16 is full coverage for kind 6 but a faint level for kind 8, so both full and
    // partial pixels meet the border.
    big.bits.assign((size_t)big.pitch * 40, setting.kind == 0 ? 0xFF : 16);
    GlyphCacheEntry* e = &f.font->Glyphs[0];
    ConvertGlyphBitmapToCache(f.font, e, 'x', 0, AsBitmap(big), 1);
    EXPECT_LE(e->Width, 16);
    EXPECT_LE(e->Height, 16);
    // Only cell 0 (and its edge half) changed.
    const FontHandle& h = *f.font;
    for (size_t i = 0; i < f.pixels.size(); ++i) {
      if (f.pixels[i] == before[i]) continue;
      int x, y;
      if (h.TextureCache) {
        const int bytes = h.CacheImage.Color.PixelBytes;
        y = (int)(i / (size_t)h.CacheImage.Pitch);
        x = (int)(i % (size_t)h.CacheImage.Pitch) / bytes;
        // Folds the edge half onto the glyph half, so that one bound serves both: with 32 pixels
        // of cache width, pixel 35 is column 3 of cell 0's edge.
        if (x >= h.CacheWidth) x -= h.CacheWidth;
      } else {
        y = (int)(i / (size_t)h.MemCachePitch);
        x = (int)(i % (size_t)h.MemCachePitch) * 8 / h.MemCacheBitDepth;
      }
      ASSERT_TRUE(x < 16 && y < 16) << "changed outside the cell at " << x << "," << y;
    }
  }
}

}  // namespace
