// The platform font calls on Windows: GDI for fonts, contexts, metrics, glyph
// bitmaps, kerning pairs, text output and the face listing, Uniscribe for the
// glyphs of variation sequences. Every entry point is reached through the
// engine's Windows function table (RzWinApi.h). The font layer calls these
// through its counted table (RzFontPlatform.h).
#include "Font/RzFontPlatform.h"
#include "Core/Windows/RzWinApi.h"
#include "System/Windows/RzWindowInternalWin.h"
#include "Core/RzCharConvert.h"

namespace ReRaz {

namespace {

// Not anti-aliased, fixed pitch: the settings every font of the engine is made with.
constexpr DWORD kFontQuality = NONANTIALIASED_QUALITY;
constexpr DWORD kFontPitchAndFamily = FIXED_PITCH;
// A character and its selector are one item on Windows; some platforms make
// the selector an item of its own, so there is room for a few.
constexpr int kMaxScriptItems = 8;
constexpr int kMaxShapedGlyphs = 22;
constexpr int kWorkPaletteSize = 256;

// Copies at most units - 1 characters and then terminates, so 32 units keep 31 characters of a
// longer name. units must be at least 1, as the terminator is written in every case.
void CopyFace(WChar* destination, const WChar* source, int units) {
  int i = 0;
  for (; i < units - 1 && source[i]; ++i) destination[i] = source[i];
  destination[i] = 0;
}

int IsWindowBeingDestroyed() { return GetEngineWindowState().windowDestroyed ? 1 : 0; }

void* CreateFontWin(const FontPlatformFontArgs* a) {
  return WinAPI_CreateFont(a->height, 0, 0, 0, a->weight, a->italic, FALSE, FALSE, a->charSet, 0, 0, kFontQuality,
                           kFontPitchAndFamily, a->face);
}

// Uses the wide call when the wide API is in use and present, otherwise reads the narrow name and
// converts it. A return of -1 leaves face untouched.
int GetFontFaceName(void* font, WChar* face, int units) {
  const auto& api = WinAPI();
  if (api.WideApi && api.Gdi32.GetObjectW) {
    LOGFONTW lf{};
    if (api.Gdi32.GetObjectW(font, sizeof lf, &lf) == 0) return -1;
    CopyFace(face, lf.lfFaceName, units);
    return 0;
  }
  if (!api.Gdi32.GetObjectA) return -1;
  LOGFONTA lf{};
  if (api.Gdi32.GetObjectA(font, sizeof lf, &lf) == 0) return -1;
  // The destination size is given in bytes, so 32 units of 2 bytes are passed as 64. A failed
  // conversion gives an empty name, and the function still returns 0.
  if (ConvertCharCodeStringEx(lf.lfFaceName, -1, GetNarrowApiCharCode(), face, (size_t)units * sizeof(WChar),
                              GetWideCharCode()) <= 0)
    face[0] = 0;
  return 0;
}

int DeleteObjectWin(void* object) {
  const auto& api = WinAPI();
  return api.Gdi32.DeleteObject && api.Gdi32.DeleteObject(static_cast<HGDIOBJ>(object)) ? 0 : -1;
}

// The null reference makes the context compatible with the screen. The caller owns it and gives it
// back through DeleteDCWin.
void* CreateMemoryDC() {
  const auto& api = WinAPI();
  return api.Gdi32.CreateCompatibleDC ? api.Gdi32.CreateCompatibleDC(nullptr) : nullptr;
}

int DeleteDCWin(void* dc) {
  const auto& api = WinAPI();
  return api.Gdi32.DeleteDC && api.Gdi32.DeleteDC(static_cast<HDC>(dc)) ? 0 : -1;
}

// Returns the object that was selected before. The caller keeps it to select it back before
// deleting its own object, since GDI does not delete an object that is still selected. Null stands
// for both an absent function and a failed selection.
void* SelectObjectWin(void* dc, void* object) {
  const auto& api = WinAPI();
  if (!api.Gdi32.SelectObject) return nullptr;
  HGDIOBJ previous = api.Gdi32.SelectObject(static_cast<HDC>(dc), static_cast<HGDIOBJ>(object));
  return previous == HGDI_ERROR ? nullptr : previous;
}

int GetTextMetricsWin(void* dc, FontPlatformTextMetrics* m) {
  TEXTMETRICW tm{};
  if (!WinAPI_GetTextMetrics(static_cast<HDC>(dc), &tm)) return -1;
  *m = FontPlatformTextMetrics{tm.tmHeight, tm.tmAscent, tm.tmInternalLeading, tm.tmExternalLeading,
                               tm.tmMaxCharWidth};
  return 0;
}

// Serves both steps of a glyph read: a call with size 0 and a null buffer returns the bytes
// needed, and a second call fills the buffer. The metrics are written even when the result is
// kGlyphOutlineError, so the result has to be tested first.
uint32_t GetGlyphOutlineWin(void* dc, uint32_t character, uint32_t format, FontPlatformGlyphMetrics* metrics,
                            uint32_t size, void* buffer) {
  // Each FIXED is written fraction first, so {0, 1} is 1.0 and the matrix leaves the glyph
  // unscaled and unrotated.
  static const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  const DWORD result = WinAPI_GetGlyphOutline(static_cast<HDC>(dc), character, format, &gm, size, buffer, &kIdentity);
  *metrics = FontPlatformGlyphMetrics{gm.gmBlackBoxX, gm.gmBlackBoxY, gm.gmptGlyphOrigin.x, gm.gmptGlyphOrigin.y,
                                      gm.gmCellIncX};
  return result == GDI_ERROR ? kGlyphOutlineError : (uint32_t)result;
}

int GetKerningPairsWin(void* dc, int count, FontPlatformKerning* pairs) {
  const auto& api = WinAPI();
  if (!api.Gdi32.GetKerningPairsW) return -1;
  // GDI writes straight into the caller's array through the cast below, so both structures must
  // have the same layout.
  static_assert(sizeof(KERNINGPAIR) == sizeof(FontPlatformKerning), "the platform's pair layout");
  // A null array asks with a count of 0, and GDI then returns the number of pairs, which tells the
  // caller how large an array to pass next.
  return (int)api.Gdi32.GetKerningPairsW(static_cast<HDC>(dc), pairs ? (DWORD)count : 0,
                                         reinterpret_cast<KERNINGPAIR*>(pairs));
}

int ShapeGlyphIndexWin(void* dc, const WChar* text, int units, uint16_t* glyph);

// Asks GDI placement for the glyph and falls back to Uniscribe for a two-unit text that comes out
// as glyph 0. If shaping fails too, the result is still 0 with *glyph at 0, so callers detect a
// missing glyph by its value.
int GetGlyphIndexWin(void* dc, const WChar* text, int units, uint16_t* glyph) {
  WCHAR glyphs[2] = {0, 0};
  GCP_RESULTSW results{};
  results.lStructSize = sizeof results;
  results.lpGlyphs = glyphs;
  results.nGlyphs = 2;
  if (WinAPI_GetCharacterPlacement(static_cast<HDC>(dc), text, units, 0, &results, GCP_GLYPHSHAPE) == 0) return -1;
  *glyph = glyphs[0];
  // Placement that does not join a surrogate pair gives the missing glyph:
  // shaping joins it.
  uint16_t shaped = 0;
  if (glyphs[0] == 0 && units == 2 && ShapeGlyphIndexWin(dc, text, units, &shaped) == 0) *glyph = shaped;
  return 0;
}

int ShapeGlyphIndexWin(void* dc, const WChar* text, int units, uint16_t* glyph) {
  const auto& api = WinAPI();
  // An absent Uniscribe gives -2, apart from the -1 of a text that could not be shaped.
  if (!api.Usp10.ScriptItemize || !api.Usp10.ScriptShape) return -2;
  // ScriptItemize writes a closing item after the last real one, hence the extra slot beyond the
  // maximum passed to it.
  SCRIPT_ITEM items[kMaxScriptItems + 1];
  int itemCount = 0;
  if (FAILED(api.Usp10.ScriptItemize(text, units, kMaxScriptItems, nullptr, nullptr, items, &itemCount)) ||
      itemCount < 1)
    return -1;
  WORD glyphs[kMaxShapedGlyphs];
  // ScriptShape writes one cluster entry for each input unit, so units must be 16 at most.
  WORD clusters[16];
  SCRIPT_VISATTR attributes[kMaxShapedGlyphs];
  int glyphCount = 0;
  // Uniscribe requires a null cache on first use and allocates it itself.
  SCRIPT_CACHE cache = nullptr;
  // The whole sequence is shaped as the first item: the selector stays with its character.
  const HRESULT shaped = api.Usp10.ScriptShape(static_cast<HDC>(dc), &cache, text, units, kMaxShapedGlyphs,
                                               &items[0].a, glyphs, clusters, attributes, &glyphCount);
  // Freed before the result is tested, so a failed shaping releases the cache as well.
  if (cache && api.Usp10.ScriptFreeCache) api.Usp10.ScriptFreeCache(&cache);
  if (FAILED(shaped) || glyphCount < 1) return -1;
  *glyph = glyphs[0];
  return 0;
}

void* CreateWorkDIBWin(void* dc, int side, uint8_t** bits, int32_t* pitch) {
  const auto& api = WinAPI();
  if (!api.Gdi32.CreateDIBSection || !api.Gdi32.GetObjectA) return nullptr;
  // BITMAPINFO declares room for a single colour, while an 8-bit bitmap reads 256 of them. This
  // structure puts the full palette directly behind the header.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD palette[kWorkPaletteSize];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = side;
  info.header.biHeight = -side;  // top-down
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  info.header.biSizeImage = (DWORD)side * (DWORD)side;
  // Red and blue rise with the index and green stays 0. White is therefore nearest to entry 255
  // and black is entry 0, so text drawn in the colours of SetTextOutColorsWin leaves 255 for ink
  // and 0 for background.
  for (int i = 0; i < kWorkPaletteSize; ++i) info.palette[i] = RGBQUAD{(BYTE)i, 0, (BYTE)i, 0};
  void* pixels = nullptr;
  HBITMAP bitmap = api.Gdi32.CreateDIBSection(static_cast<HDC>(dc), reinterpret_cast<BITMAPINFO*>(&info),
                                              DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap) return nullptr;
  BITMAP described{};
  // Rows of a DIB are padded to 4 bytes, so the pitch is read back instead of taken from side: a
  // side of 30 has a pitch of 32.
  api.Gdi32.GetObjectA(bitmap, sizeof described, &described);
  *bits = static_cast<uint8_t*>(pixels);
  *pitch = described.bmWidthBytes;
  return bitmap;
}

int SetTextOutColorsWin(void* dc) {
  const auto& api = WinAPI();
  // All three functions are tested before the first is called, so a failure leaves the context
  // unchanged.
  if (!api.Gdi32.SetTextColor || !api.Gdi32.SetBkColor || !api.Gdi32.SetBkMode) return -1;
  api.Gdi32.SetTextColor(static_cast<HDC>(dc), RGB(255, 255, 255));
  api.Gdi32.SetBkColor(static_cast<HDC>(dc), RGB(0, 0, 0));
  // Opaque mode makes the text output paint the background of its cells too, which overwrites what
  // an earlier glyph left there.
  api.Gdi32.SetBkMode(static_cast<HDC>(dc), OPAQUE);
  return 0;
}

int GetTextExtentWin(void* dc, const WChar* text, int units, int32_t* width, int32_t* height) {
  SIZE size{};
  if (!WinAPI_GetTextExtentPoint32(static_cast<HDC>(dc), text, units, &size)) return -1;
  *width = size.cx;
  *height = size.cy;
  return 0;
}

int TextOutWin(void* dc, const WChar* text, int units) {
  return WinAPI_TextOut(static_cast<HDC>(dc), 0, 0, text, units) ? 0 : -1;
}

// Carries the callback and its context through the single LPARAM that GDI passes along.
struct EnumContext {
  FontFaceCallback callback;
  void* context;
};

int CALLBACK EnumProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM parameter) {
  const auto* e = reinterpret_cast<const EnumContext*>(parameter);
  // The callback's answer goes back to GDI, where 0 ends the enumeration and another value
  // continues it.
  return e->callback(font->lfFaceName, e->context);
}

// Returns 0 once the enumeration has run, even if no face matched or the callback stopped it. A
// caller that needs to know whether a face exists must record it in its callback.
int EnumFontFacesWin(int charSet, const WChar* face, FontFaceCallback callback, void* context) {
  const auto& api = WinAPI();
  if (!api.User32.GetDC || !api.User32.ReleaseDC) return -1;
  HDC screen = api.User32.GetDC(nullptr);
  if (!screen) return -1;
  LOGFONTW lf{};
  lf.lfCharSet = (BYTE)charSet;
  CopyFace(lf.lfFaceName, face, LF_FACESIZE);
  lf.lfPitchAndFamily = 0;
  // This can live on the stack because GDI makes all its callbacks before the enumeration call
  // returns.
  EnumContext e{callback, context};
  WinAPI_EnumFontFamiliesEx(screen, &lf, reinterpret_cast<FONTENUMPROCW>(EnumProc), reinterpret_cast<LPARAM>(&e), 0);
  // A screen context is a shared resource and goes back through ReleaseDC, not through
  // DeleteDCWin.
  api.User32.ReleaseDC(nullptr, screen);
  return 0;
}

// Members not assigned here stay null because ops starts value-initialised.
FontPlatformOps MakeGdiFontOps() {
  FontPlatformOps ops{};
  ops.IsWindowBeingDestroyed = IsWindowBeingDestroyed;
  ops.CreatePlatformFont = CreateFontWin;
  ops.GetFontFaceName = GetFontFaceName;
  ops.DeletePlatformObject = DeleteObjectWin;
  ops.CreateMemoryDC = CreateMemoryDC;
  ops.DeleteMemoryDC = DeleteDCWin;
  ops.SelectIntoDC = SelectObjectWin;
  ops.GetFontMetrics = GetTextMetricsWin;
  ops.GetGlyphBitmap = GetGlyphOutlineWin;
  ops.GetFontKerningPairs = GetKerningPairsWin;
  ops.GetGlyphIndex = GetGlyphIndexWin;
  ops.ShapeGlyphIndex = ShapeGlyphIndexWin;
  ops.CreateWorkDIB = CreateWorkDIBWin;
  ops.SetTextOutColors = SetTextOutColorsWin;
  ops.MeasureTextExtent = GetTextExtentWin;
  ops.DrawTextOut = TextOutWin;
  ops.EnumFontFaces = EnumFontFacesWin;
  return ops;
}

// Filled during static initialisation, so an initialiser in another source file could run earlier
// and find null members.
const FontPlatformOps kGdiFontOps = MakeGdiFontOps();

}  // namespace

const FontPlatformOps* GetFontPlatformOps() { return &kGdiFontOps; }

}  // namespace ReRaz
