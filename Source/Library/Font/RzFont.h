// Fonts and text drawing, as the program and the other engine modules call
// them: Font handles (handle type 8; -2 is the default font wherever a font
// handle is taken), font data files, the default font, and the text drawing
// and measuring entry points. The graphics start-up, shutdown, restore and
// screen-mode change call the font system's life-cycle functions below; the
// game's menu and the engine's on-screen log draw through the text functions.
//
// Functions return 0 (or a handle) on success and -1 on failure unless stated.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

constexpr int kFontHandleType = 8;
constexpr int32_t kDefaultFontHandle = -2;

// Font types: bit 0 edge, bit 1 anti-aliasing, bits 4-5 the super-sampling
// factor of the platform rendering (1: 4 by 4, 2: 8 by 8, 3: 16 by 16).
enum : int32_t {
  kFontTypeNormal = 0,
  kFontTypeEdge = 1,
  kFontTypeAntialiasing = 2,
  kFontTypeAntialiasingEdge = 3,
  kFontTypeAntialiasing4x4 = 18,
  kFontTypeAntialiasingEdge4x4 = 19,
  kFontTypeAntialiasing8x8 = 34,
  kFontTypeAntialiasingEdge8x8 = 35,
  kFontTypeAntialiasing16x16 = 50,
  kFontTypeAntialiasingEdge16x16 = 51,
};

// ---- Life cycle (graphics start-up, shutdown, restore, mode change) ----
int InitializeFontSystem();
// Safe when the font system never started.
int TerminateFontSystem();
// Re-makes every font under its old handle value after the graphs were restored.
int RecreateAllFontHandles();
// Frees every font and makes the default font again.
int ResetFonts();

// ---- Handles ----
// Face names: null (or empty) for the default face. Negative settings take
// their defaults (size 16, thickness 6, normal type, edge 1); a character set
// outside 0..7 is the engine's. handle -1 makes a new handle, else reuses it.
int32_t CreateFontHandle(const char* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                         int italic, int32_t handle);
int32_t CreateFontHandleW(const WChar* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                          int italic, int32_t handle);
// The five creation options: no texture cache, 16-bit anti-aliased cache,
// fixed glyph count, premultiplied alpha, no height adjustment.
struct FontCreateOptions {
  int32_t NoTextureCache;
  int32_t AACache16Bit;
  int32_t CacheCharNumSetting;
  int32_t PremultipliedAlpha;
  int32_t NoHeightAdjust;
};
static_assert(sizeof(FontCreateOptions) == 20, "FontCreateOptions is the 20-byte option block");
int32_t CreateFontHandleBase(const FontCreateOptions* options, const WChar* faceName, int size, int thickness,
                             int fontType, int charSet, int edgeSize, int italic, int32_t handle, int async);

int IsFontHandleValid(int32_t font);
int GetFontHandleSize(int32_t font);
int GetFontCharSpacing(int32_t font);
// Each out-parameter may be null; the face name takes 256 units.
int GetFontHandleInfo(WChar* faceName, int32_t* size, int32_t* thickness, int32_t font, int32_t* fontType,
                      int32_t* charSet, int32_t* edgeSize, int32_t* italic);
// The character code the font's texts are given in.
int GetFontTextCharCode(int32_t font);
int SetFontTextCharCode(int code, int32_t font);
int SetFontCharSpacing(int spacing, int32_t font);
int SetFontLineHeight(int height, int32_t font);
// The flag is set to 0 now and to 1 when the font is released.
int SetFontDeletedFlagAddress(int32_t font, int32_t* flagAddress);
int SetFontCachePremultipliedAlpha(int flag);
int GetFontCreateOptions(int32_t out[5]);

// A graph drawn in place of the first character of text (in the font's text code).
int AddImageGlyphToFont(int32_t font, const char* text, int32_t graph, int x, int y, int advance);

// Lists installed face names of the character set (negative: any), 64 units
// each; maxCount 0 means no limit; a null buffer only counts. The number of names.
int EnumerateFontNames(WChar* buffer, int maxCount, const WChar* faceName, int charSet);

// ---- Font data files ("FNTF") ----
int32_t CreateFontFromDataFile(const char* path, int edgeSize);
int32_t CreateFontFromDataFileW(const WChar* path, int edgeSize);
// The image is copied; a queued creation reads it later, so it must stay
// valid until the handle's creation has run.
int32_t CreateFontFromMemoryBase(const FontCreateOptions* options, const void* image, uint32_t size, int edgeSize,
                                 int32_t handle, int async);

// ---- The default font ----
int CreateDefaultFont();
int32_t EnsureDefaultFont();
int SetDefaultFontSettings(const WChar* faceName, int32_t size, int32_t thickness, int32_t fontType,
                           int32_t charSet, int32_t edgeSize, int32_t italic);
int SetDefaultFontSize(int32_t size);
int SetDefaultFontCharSpacing(int32_t spacing);

// ---- Drawing ----
// Colours: 0x00RRGGBB while a hardware renderer draws, else pixel values of
// the software screen. Texts and formats are in the font's text code (a
// string of that code's units); user text goes in as a "%s" argument, never
// as the format. vertical is 0.
int DrawFormatText(int x, int y, uint32_t color, const char* format, ...);
int DrawFormatTextWithFont(int x, int y, uint32_t color, int32_t font, const char* format, ...);
int DrawScaledFormatTextWithFont(int x, int y, double scaleX, double scaleY, uint32_t color, int32_t font,
                                 const char* format, ...);
int DrawScaledTextWithFont(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, int32_t font,
                           uint32_t edgeColor, int vertical);
int DrawTextWithFontConverted(int x, int y, const char* text, uint32_t color, int32_t font, uint32_t edgeColor,
                              int vertical);
// Text in the engine's wide code with a length in units.
int DrawScaledStringWithFontBase(int x, int y, double scaleX, double scaleY, const WChar* text, uint64_t length,
                                 uint32_t color, int32_t font, uint32_t edgeColor, int vertical);
int DrawStringWithFontBase(int x, int y, const WChar* text, uint64_t length, uint32_t color, int32_t font,
                           uint32_t edgeColor, int vertical);

// ---- Measuring (unscaled, horizontal; the width, -1 for an invalid font) ----
int GetFormatTextSizeWithFont(int32_t* width, int32_t* height, int32_t* lines, int32_t font, const char* format,
                              ...);
int GetFormatTextWidthWithFont(int32_t font, const char* format, ...);
// length: units of the font's text code; negative for the whole text.
int GetTextSizeWithFontConverted(int32_t* width, int32_t* height, int32_t* lines, const char* text, int length,
                                 int32_t font, int vertical);
int GetTextWidthWithFontConverted(const char* text, int length, int32_t font, int vertical);
// Wide text: the explicit length when not 0, else up to the terminator or
// maxLength when that is 0 or more and smaller.
int MeasureTextSizeCore(int32_t* width, int32_t* height, int32_t* lines, const WChar* text, uint64_t explicitLength,
                        int maxLength, int32_t font, int vertical);
int MeasureTextWidthWithFont(const WChar* text, uint64_t explicitLength, int maxLength, int32_t font, int vertical);

}  // namespace ReRaz
