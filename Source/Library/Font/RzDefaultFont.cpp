// The default font (handle value -2): its settings, which the program may
// change at any time (before the font system starts they are only stored),
// making it on first use and again whenever the settings no longer match, and
// the built-in 8 x 16 ASCII bitmap font it falls back to when no platform
// font can be made. Called by every font operation given -2, the settings'
// setters, the font reset and the font system's end.
#include "Core/RzCodec.h"
#include "Font/RzDefaultFontData.h"
#include "Font/RzFontInternal.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Setters write into one shared settings record, and CreateDefaultFont compares that record with
// the live font, freeing and re-making the font when the two differ. A platform font is tried
// first. If that fails, an empty font data image is filled with glyph graphs cut from an unpacked
// sheet, and g_Mode records which kind was made. The font handle and the glyph graphs register
// their variables for delete notices. Settings given before the font system starts are marked as
// set, so that CompleteDefaultFontSettings keeps them and fills in the rest.
constexpr int kBuiltinGlyphs = 128;
constexpr int kBuiltinCellWidth = 8;
constexpr int kBuiltinCellHeight = 16;
// 16 columns by 8 rows give the 128 glyphs, so at 8 x 16 pixels a cell the sheet covers 128 x 128
// pixels.
constexpr int kBuiltinColumns = 16;
constexpr int kBuiltinRows = 8;

struct DefaultFontSettings {
  // Has no initialiser, but the one instance is a global and starts zeroed, which reads as an
  // empty name.
  WChar face[kFontNameUnits];
  int32_t size = 16;
  int32_t thickness = 6;
  int32_t fontType = kFontTypeNormal;
  int32_t charSet = 0;
  // Raised when the character set changes and cleared once a font is made. UpToDate tests this
  // flag because it does not compare the character set itself.
  uint32_t charSetChanged = 1;
  int32_t edgeSize = 1;
  int32_t italic = 0;
  int32_t spacing = 0;
  // Set by setters called before the font system started.
  bool faceSet = false, sizeSet = false, thicknessSet = false, typeSet = false, charSetSet = false, edgeSet = false,
       italicSet = false, spacingSet = false;
};

DefaultFontSettings g_Settings;
int32_t g_DefaultFont = -1;
int g_Mode = 0;  // 0 platform font, 1 built-in bitmap font
int32_t g_GlyphGraphs[kBuiltinGlyphs];
uint8_t* g_Sheet = nullptr;
int64_t g_SheetSize = 0;

// One missing graph makes the whole set count as missing. Zero counts as missing too, since the
// array starts zeroed.
bool GlyphGraphsExist() {
  for (int32_t graph : g_GlyphGraphs) {
    if (graph <= 0) return false;
  }
  return true;
}

bool SameFace(const WChar* a, const WChar* b) {
  for (int i = 0; i < kFontNameUnits; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// In bitmap mode the settings are not compared: the font stands as long as its glyph graphs exist.
// In platform mode a setting of -1 is first replaced by its default, so size -1 matches a font of
// size 16.
bool UpToDate() {
  const FontHandle* font = GetFontHandleRecord(g_DefaultFont);
  if (!font) return false;
  if (g_Mode == 1) return GlyphGraphsExist();
  const DefaultFontSettings& s = g_Settings;
  const int32_t type = s.fontType == -1 ? 0 : s.fontType;
  const int32_t size = s.size == -1 ? 16 : s.size;
  const int32_t thickness = s.thickness == -1 ? 6 : s.thickness;
  const int32_t edge = s.edgeSize == -1 ? 1 : s.edgeSize;
  // An empty wanted name accepts whatever face the font got.
  if (s.face[0] != 0 && !SameFace(s.face, font->FontName)) return false;
  if (font->FontType != (uint32_t)type || font->Metrics.Size != size || font->Metrics.Thickness != thickness) {
    return false;
  }
  if (s.charSetChanged) return false;
  // The edge size matters only for types with the edge bit, so changing it under type 2 does not
  // re-make the font.
  if ((type & 1) && font->EdgeSize != (uint32_t)edge) return false;
  return font->Metrics.Italic == s.italic;
}

// The glyph sheet: base64 text -> LZ stream -> BMP file.
int UnpackGlyphSheet() {
  // The sheet stays in memory after the first unpacking until ReleaseDefaultFontImages drops it.
  if (g_Sheet) return 0;
  const size_t textLength = sizeof kDefaultFontSheet - 1;
  // Both decoders run twice: with a null output they return the size, then they fill a buffer of
  // that size. A second result that differs from the first counts as failure.
  const int64_t lzSize = DecodeBase64Block(kDefaultFontSheet, textLength, nullptr, 0);
  if (lzSize <= 0) return -1;
  auto* lz = static_cast<uint8_t*>(RZ_ALLOC((size_t)lzSize));
  if (!lz) return -1;
  int64_t sheetSize = -1;
  if (DecodeBase64Block(kDefaultFontSheet, textLength, lz, (size_t)lzSize) == lzSize) {
    sheetSize = DecodeEngineLz(lz, (size_t)lzSize, nullptr, 0);
  }
  if (sheetSize > 0) {
    g_Sheet = static_cast<uint8_t*>(RZ_CALLOC((size_t)sheetSize));
    // Resetting the pointer after a failed unpacking lets a later call try again instead of taking
    // the early return.
    if (g_Sheet && DecodeEngineLz(lz, (size_t)lzSize, g_Sheet, (size_t)sheetSize) != sheetSize) {
      RZ_FREE(g_Sheet);
      g_Sheet = nullptr;
    }
  }
  RZ_FREE(lz);
  g_SheetSize = g_Sheet ? sheetSize : 0;
  return g_Sheet ? 0 : -1;
}

void MakeGlyphGraphs() {
  if (GlyphGraphsExist()) return;
  // The create option and the colour key are shared engine settings, so they are saved here and
  // put back once the sheet is cut up.
  const int option = GetGraphCreateOption();
  int32_t keyR = 0, keyG = 0, keyB = 0;
  GetTransparentColorKey(&keyR, &keyG, &keyB);
  // Magenta marks the empty pixels of the sheet.
  SetTransparentColorKey(255, 0, 255);
  SetGraphCreateOption(0);
  for (int32_t& graph : g_GlyphGraphs) graph = 0;
  CreateDivGraphFromMemoryFile(g_Sheet, (int)g_SheetSize, kBuiltinGlyphs, kBuiltinColumns, kBuiltinRows,
                               kBuiltinCellWidth, kBuiltinCellHeight, g_GlyphGraphs);
  SetTransparentColorKey(keyR, keyG, keyB);
  for (int32_t& graph : g_GlyphGraphs) {
    if (graph > 0) SetHandleDeleteNotice(graph, &graph);
  }
  SetGraphCreateOption(option);
}

}  // namespace

int32_t DefaultFontHandle() { return g_DefaultFont; }

// Takes over a font made elsewhere as the platform default. The changed flag is cleared so that
// UpToDate does not reject the font for its character set at the next use.
void SetDefaultFontHandleValue(int32_t handle) {
  g_DefaultFont = handle;
  if (handle < 0) return;
  g_Mode = 0;
  g_Settings.charSetChanged = 0;
  SetHandleDeleteNotice(handle, &g_DefaultFont);
}

void GetDefaultFontChoice(DefaultFontChoice* choice) {
  const DefaultFontSettings& s = g_Settings;
  CopyBytes(choice->face, s.face, sizeof choice->face);
  choice->size = s.size;
  choice->thickness = s.thickness;
  choice->fontType = s.fontType;
  choice->charSet = s.charSet;
  // Without the edge bit the edge size is reported as -1: type 2 gives -1, type 3 gives the stored
  // size.
  choice->edgeSize = (s.fontType & 1) ? s.edgeSize : -1;
  choice->italic = s.italic;
}

// Replaces whatever was not set beforehand with its default. After SetDefaultFontSize(24) before
// the start, size stays 24 while an unset thickness becomes 6.
void CompleteDefaultFontSettings() {
  DefaultFontSettings& s = g_Settings;
  if (!s.faceSet) s.face[0] = 0;
  if (!s.sizeSet) s.size = 16;
  if (!s.thicknessSet) s.thickness = 6;
  if (!s.typeSet) s.fontType = kFontTypeNormal;
  if (!s.charSetSet) {
    s.charSet = (int32_t)GetCharSetId();
    s.charSetChanged = 1;
  }
  if (!s.edgeSet) s.edgeSize = 1;
  if (!s.italicSet) s.italic = 0;
  if (!s.spacingSet) s.spacing = 0;
  // Clearing the marks means a further call returns to the defaults unless setters have marked
  // values again in between.
  s.faceSet = s.sizeSet = s.thicknessSet = s.typeSet = s.charSetSet = s.edgeSet = s.italicSet = s.spacingSet = false;
}

void ReleaseDefaultFontImages() {
  if (g_Sheet) RZ_FREE(g_Sheet);
  g_Sheet = nullptr;
  g_SheetSize = 0;
  for (int32_t& graph : g_GlyphGraphs) {
    if (graph > 0) {
      // The notice is withdrawn before the graph is freed, and the slot is then zeroed here.
      SetHandleDeleteNotice(graph, nullptr);
      FreeTypedHandle(graph, 0, 0);
    }
    graph = 0;
  }
}

// Cheap when nothing changed, so callers may run it before each use. The old font is freed before
// its successor is made, so the handle value can change.
int CreateDefaultFont() {
  if (g_DefaultFont >= 0) {
    if (UpToDate()) return 0;
    if (g_DefaultFont >= 0) FreeTypedHandle(g_DefaultFont, 0, 0);
    g_DefaultFont = -1;
  }
  const DefaultFontSettings& s = g_Settings;
  FontCreateOptions options;
  CurrentFontCreateOptions(&options);
  WaitGraphicsWindowActive();
  int32_t handle = AllocTypedHandle(kFontHandleType, 0, -1);
  if (handle >= 0 && CreateFontHandleStatic(&options, handle, s.face, s.size, s.thickness, s.fontType, s.charSet,
                                            (s.fontType & 1) ? s.edgeSize : -1, s.italic, 0) < 0) {
    // The handle was allocated before the font was built, so a failed build has to give it back
    // before the fallback starts.
    FreeTypedHandle(handle, 0, 0);
    handle = -1;
  }
  g_DefaultFont = handle;
  g_Settings.charSetChanged = 0;
  if (handle >= 0) {
    g_Mode = 0;
    SetFontCharSpacing(s.spacing, handle);
    SetHandleDeleteNotice(handle, &g_DefaultFont);
    return 0;
  }

  // No platform font: the built-in bitmap font, an empty font data image with
  // one image glyph per ASCII code.
  g_DefaultFont = CreateFontFromMemoryBase(&options, kDefaultFontEmptyImage, sizeof kDefaultFontEmptyImage, 0, -1,
                                           IsASyncLoadEnabled());
  // Without the sheet there are no glyphs to add, so this returns before bitmap mode is recorded.
  if (UnpackGlyphSheet() < 0) return -1;
  MakeGlyphGraphs();
  if (FontHandle* font = GetFontHandleRecord(g_DefaultFont)) {
    for (int code = 0; code < kBuiltinGlyphs; ++code) {
      // The glyph call takes a text, so the code is wrapped in a one-unit string with a
      // terminator.
      const WChar text[2] = {(WChar)code, 0};
      AddImageGlyphToFontCore(font, text, g_GlyphGraphs[code], 0, 0, kBuiltinCellWidth);
    }
  }
  g_Mode = 1;
  if (g_DefaultFont >= 0) SetHandleDeleteNotice(g_DefaultFont, &g_DefaultFont);
  return 0;
}

// The result of the attempt is not passed on; callers must check the returned handle, which may be
// negative.
int32_t EnsureDefaultFont() {
  CreateDefaultFont();
  return g_DefaultFont;
}

int SetDefaultFontSettings(const WChar* faceName, int32_t size, int32_t thickness, int32_t fontType,
                           int32_t charSet, int32_t edgeSize, int32_t italic) {
  DefaultFontSettings& s = g_Settings;
  int n = 0;
  // At most kFontNameUnits - 1 units are copied and the rest is zeroed, so the name stays
  // terminated. A null name leaves it empty.
  for (; faceName && n < kFontNameUnits - 1 && faceName[n]; ++n) s.face[n] = faceName[n];
  for (; n < kFontNameUnits; ++n) s.face[n] = 0;
  s.fontType = fontType < 0 ? 0 : fontType;
  // An edge of 2 or more switches the edge bit on by itself: type 2 with edge size 3 is stored as
  // type 3.
  if (edgeSize >= 2) s.fontType |= kFontTypeEdge;
  s.size = size < 0 ? 16 : size;
  s.thickness = thickness < 0 ? 6 : thickness;
  if (charSet != s.charSet) {
    s.charSet = charSet;
    s.charSetChanged = 1;
  }
  s.italic = italic;
  s.edgeSize = edgeSize < 0 ? 1 : edgeSize;
  if (!IsFontSystemInitialized()) {
    s.faceSet = s.typeSet = s.sizeSet = s.thicknessSet = s.charSetSet = s.edgeSet = s.italicSet = true;
    return 0;
  }
  CreateDefaultFont();
  return 0;
}

int SetDefaultFontSize(int32_t size) {
  g_Settings.size = size == -1 ? 16 : size;
  if (!IsFontSystemInitialized()) {
    g_Settings.sizeSet = true;
    return 0;
  }
  CreateDefaultFont();
  return 0;
}

// Spacing is applied to the existing font, since UpToDate does not look at it and it needs no
// re-making. The font is brought up to date first so that the spacing lands on the current handle;
// the stored value serves later platform fonts.
int SetDefaultFontCharSpacing(int32_t spacing) {
  if (!IsFontSystemInitialized()) {
    g_Settings.spacing = spacing;
    g_Settings.spacingSet = true;
    return 0;
  }
  CreateDefaultFont();
  g_Settings.spacing = spacing;
  SetFontCharSpacing(spacing, g_DefaultFont);
  return 0;
}

}  // namespace ReRaz
