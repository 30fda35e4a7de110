/*
 * Answers the engine's platform font calls from in-memory records, so that font behaviour depends
 * only on settings a test can change. MakeOps gathers the functions into one table, and
 * InstallFakeFontPlatform resets the settings and hands that table to the engine. Fonts, bitmaps
 * and contexts travel as untyped pointers: selecting an object stores it in the context, and the
 * later metric, glyph and text calls take their height from the font stored there. The settings
 * and the bitmap registry are shared by the whole process.
 */
#include "FakeFontPlatform.h"

using namespace ReRaz;

namespace rzfont {

namespace {

std::u16string U16(const WChar* text) {
  std::u16string out;
  for (int i = 0; text && text[i]; ++i) out += (char16_t)text[i];
  return out;
}

// A context with no font selected measures as height 16.
int HeightOf(const FakeFontObject* font) { return font ? font->args.height : 16; }

void* CreatePlatformFont(const FontPlatformFontArgs* args) {
  FakeFontSettings& f = FakeFonts();
  // Recorded before the refusal check, so refused creations are listed too.
  f.created.push_back(*args);
  if (f.refuseCreates > 0) {
    --f.refuseCreates;
    return nullptr;
  }
  auto* font = new FakeFontObject{*args, U16(args->face)};
  // A face that is not installed is replaced by the default one.
  bool installed = false;
  for (const std::u16string& name : f.installedFaces) installed = installed || name == font->face;
  if (!installed) font->face = f.defaultFace;
  ++f.liveObjects;
  return font;
}

// The unit count includes the terminator: with 5 units "Fake Sans" comes back as "Fake". One unit
// is written even for an empty name.
int GetFontFaceName(void* font, WChar* face, int units) {
  const std::u16string& name = static_cast<FakeFontObject*>(font)->face;
  int i = 0;
  for (; i < units - 1 && i < (int)name.size(); ++i) face[i] = (WChar)name[i];
  face[i] = 0;
  return 0;
}

// Fonts and bitmaps share the delete call: a bitmap is told apart by its tag.
std::map<void*, bool>& Bitmaps() {
  static std::map<void*, bool> bitmaps;
  return bitmaps;
}

int DeletePlatformObject(void* object) {
  if (!object) return -1;
  --FakeFonts().liveObjects;
  // Erasing both identifies the bitmap and drops its entry; a stale entry would make a later font
  // at the same address be deleted as a bitmap.
  if (Bitmaps().erase(object)) {
    delete static_cast<FakeBitmap*>(object);
  } else {
    delete static_cast<FakeFontObject*>(object);
  }
  return 0;
}

// The context's first selection hands back a stock object, as GDI does.
int g_StockObject;

void* CreateMemoryDC() { return new FakeDC; }
int DeleteMemoryDC(void* dc) {
  delete static_cast<FakeDC*>(dc);
  return 0;
}

void* SelectIntoDC(void* dcPointer, void* object) {
  auto* dc = static_cast<FakeDC*>(dcPointer);
  // Must come before the casts below, which would store the address of an int as a font.
  if (object == &g_StockObject) return &g_StockObject;
  if (Bitmaps().count(object)) {
    void* previous = dc->bitmap ? static_cast<void*>(dc->bitmap) : &g_StockObject;
    dc->bitmap = static_cast<FakeBitmap*>(object);
    return previous;
  }
  void* previous = dc->font ? static_cast<void*>(dc->font) : &g_StockObject;
  dc->font = static_cast<FakeFontObject*>(object);
  return previous;
}

int GetFontMetrics(void* dc, FontPlatformTextMetrics* metrics) {
  *metrics = FakeFonts().metrics(HeightOf(static_cast<FakeDC*>(dc)->font));
  return 0;
}

uint32_t GetGlyphBitmap(void* dcPointer, uint32_t character, uint32_t format, FontPlatformGlyphMetrics* metrics,
                        uint32_t size, void* buffer) {
  FakeFontSettings& f = FakeFonts();
  if (!f.outlines) return kGlyphOutlineError;
  const int h = HeightOf(static_cast<FakeDC*>(dcPointer)->font);
  const FakeGlyph g = f.glyph(character, h);
  *metrics = FontPlatformGlyphMetrics{g.blackBoxX, g.blackBoxY, g.originX, g.originY, g.cellIncX};
  // The index flag affects only the format comparison; the pattern is made from the number passed
  // in, be it a code or an index.
  const uint32_t kind = format & ~kGlyphFormatGlyphIndex;
  // Rows are padded to 4 bytes: 9 pixels take 2 bytes in 1-bit form, padded to 4, and 9 bytes in
  // grey, padded to 12.
  uint32_t pitch = kind == kGlyphFormatBitmap ? (g.blackBoxX + 7) / 8 : g.blackBoxX;
  pitch = (pitch + 3) & ~3u;
  // The metrics are already filled in, so a blank glyph still reports its advance.
  if (character == ' ' || g.blackBoxX == 0 || g.blackBoxY == 0) return 0;
  const uint32_t bytes = pitch * g.blackBoxY;
  // A missing or short buffer is left untouched and the needed size is returned, so callers can
  // ask first and fetch afterwards.
  if (!buffer || size < bytes) return bytes;
  auto* out = static_cast<uint8_t*>(buffer);
  std::memset(out, 0, bytes);
  const int max = kind == kGlyphFormatGray17 ? 16 : 64;
  for (uint32_t y = 0; y < g.blackBoxY; ++y) {
    for (uint32_t x = 0; x < g.blackBoxX; ++x) {
      if (kind == kGlyphFormatBitmap) {
        // The leftmost pixel is the high bit: x = 9 sets 0x40 in the row's second byte.
        if (PatternInk(character, (int)x, (int)y)) out[y * pitch + x / 8] |= (uint8_t)(0x80 >> (x % 8));
      } else {
        out[y * pitch + x] = (uint8_t)PatternLevel(character, (int)x, (int)y, max);
      }
    }
  }
  return bytes;
}

int GetFontKerningPairs(void*, int count, FontPlatformKerning* pairs) {
  const auto& kerning = FakeFonts().kerning;
  if (!pairs) return (int)kerning.size();
  const int n = count < (int)kerning.size() ? count : (int)kerning.size();
  for (int i = 0; i < n; ++i) pairs[i] = kerning[(size_t)i];
  return n;
}

// Glyph indices: the code folded into 16 bits, marked so they differ from codes.
uint16_t IndexOf(uint32_t code) { return (uint16_t)((code & 0x7FFF) | 0x8000); }

uint32_t FirstCode(const WChar* text, int units) {
  const uint32_t first = (uint16_t)text[0];
  if (first >= 0xD800 && first <= 0xDBFF && units > 1) {
    // D840 DC00 gives 0x10000 + 0x10000 = U+20000. A high surrogate with no unit after it is
    // returned as it stands.
    return (((first & 0x3FF) << 10) | ((uint16_t)text[1] & 0x3FF)) + 0x10000;
  }
  return first;
}

int GetGlyphIndex(void*, const WChar* text, int units, uint16_t* glyph) {
  *glyph = IndexOf(FirstCode(text, units));
  return 0;
}

int ShapeGlyphIndex(void*, const WChar* text, int units, uint16_t* glyph) {
  if (!FakeFonts().shaping) return -2;
  *glyph = IndexOf(FirstCode(text, units));
  return 0;
}

void* CreateWorkDIB(void*, int side, uint8_t** bits, int32_t* pitch) {
  auto* bitmap = new FakeBitmap;
  bitmap->side = side;
  // One byte per pixel, rows rounded up to 4: side 30 gives pitch 32.
  bitmap->pitch = (side + 3) & ~3;
  bitmap->bits.assign((size_t)bitmap->pitch * (size_t)side, 0);
  // Without this entry, selection and deletion would treat the bitmap as a font.
  Bitmaps()[bitmap] = true;
  ++FakeFonts().liveObjects;
  *bits = bitmap->bits.data();
  *pitch = bitmap->pitch;
  return bitmap;
}

int SetTextOutColors(void*) { return 0; }

// Text output: a box of half the height per unit, filled with white (255).
int MeasureTextExtent(void* dc, const WChar*, int units, int32_t* width, int32_t* height) {
  const int h = HeightOf(static_cast<FakeDC*>(dc)->font);
  *width = units * (h / 2);
  *height = h;
  return 0;
}

int DrawTextOut(void* dcPointer, const WChar* text, int units) {
  auto* dc = static_cast<FakeDC*>(dcPointer);
  if (!dc->bitmap) return -1;
  int32_t w = 0, h = 0;
  MeasureTextExtent(dc, text, units, &w, &h);
  FakeBitmap& b = *dc->bitmap;
  for (int y = 0; y < h && y < b.side; ++y) {
    for (int x = 0; x < w && x < b.side; ++x) {
      // Every third diagonal stays 0, so row 0 starts 0, 255, 255; pixels outside the clipped box
      // keep their old values.
      b.bits[(size_t)y * b.pitch + x] = (x + y) % 3 ? 255 : 0;
    }
  }
  return 0;
}

int EnumFontFaces(int, const WChar* face, FontFaceCallback callback, void* context) {
  const std::u16string wanted = U16(face);
  for (const std::u16string& name : FakeFonts().installedFaces) {
    // A face and its '@' twin both match the bare name, but the callback gets the full name,
    // repeats included.
    const std::u16string bare = name[0] == u'@' ? name.substr(1) : name;
    if (!wanted.empty() && bare != wanted) continue;
    std::vector<WChar> text(name.begin(), name.end());
    text.push_back(0);
    // A zero result from the callback ends the listing; the text buffer lasts only for this call.
    if (!callback(text.data(), context)) break;
  }
  return 0;
}

FontPlatformOps MakeOps() {
  FontPlatformOps ops{};
  ops.CreatePlatformFont = CreatePlatformFont;
  ops.GetFontFaceName = GetFontFaceName;
  ops.DeletePlatformObject = DeletePlatformObject;
  ops.CreateMemoryDC = CreateMemoryDC;
  ops.DeleteMemoryDC = DeleteMemoryDC;
  ops.SelectIntoDC = SelectIntoDC;
  ops.GetFontMetrics = GetFontMetrics;
  ops.GetGlyphBitmap = GetGlyphBitmap;
  ops.GetFontKerningPairs = GetFontKerningPairs;
  ops.GetGlyphIndex = GetGlyphIndex;
  ops.ShapeGlyphIndex = ShapeGlyphIndex;
  ops.CreateWorkDIB = CreateWorkDIB;
  ops.SetTextOutColors = SetTextOutColors;
  ops.MeasureTextExtent = MeasureTextExtent;
  ops.DrawTextOut = DrawTextOut;
  ops.EnumFontFaces = EnumFontFaces;
  return ops;
}

const FontPlatformOps g_Ops = MakeOps();

}  // namespace

FakeFontSettings& FakeFonts() {
  static FakeFontSettings settings;
  return settings;
}

void InstallFakeFontPlatform() {
  // The count survives the reset because objects made earlier may still be deleted later, and each
  // deletion lowers it.
  const int live = FakeFonts().liveObjects;
  FakeFonts() = FakeFontSettings{};
  FakeFonts().liveObjects = live;
  SetFontPlatformOverride(&g_Ops);
}

const FontPlatformOps* FakeFontOps() { return &g_Ops; }

}  // namespace rzfont
