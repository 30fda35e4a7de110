// The calls the platform font layer makes: font objects, memory device
// contexts, text metrics, glyph bitmaps, kerning pairs, glyph indices, text
// output into a small bitmap and the list of installed faces. Windows serves
// them with GDI and Uniscribe (Windows/RzFontPlatformWin.cpp); the host build
// has none (fonts then fall back to the built-in bitmap font). Every call goes
// through FontPlatformCall, which counts it; a missing entry answers failure.
// Tests install tables of their own: a fake font, or the real table with
// entries replaced to inject faults.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

struct FontPlatformTextMetrics {
  int32_t height;
  int32_t ascent;
  int32_t internalLeading;
  int32_t externalLeading;
  int32_t maxCharWidth;
};

struct FontPlatformGlyphMetrics {
  uint32_t blackBoxX;
  uint32_t blackBoxY;
  int32_t originX;  // from the pen
  int32_t originY;  // from the baseline, upward
  int32_t cellIncX;
};

struct FontPlatformKerning {
  uint16_t first;
  uint16_t second;
  int32_t amount;
};

struct FontPlatformFontArgs {
  int32_t height;  // positive: the cell height, leading included
  int32_t weight;
  uint32_t italic;
  uint32_t charSet;    // the platform character set
  const WChar* face;   // empty for none
};

// Glyph bitmap formats: 1-bit, 17 grey levels, 65 grey levels; the flag asks
// for a glyph index instead of a character.
enum : uint32_t {
  kGlyphFormatBitmap = 1,
  kGlyphFormatGray17 = 5,
  kGlyphFormatGray65 = 6,
  kGlyphFormatGlyphIndex = 128,
};
constexpr uint32_t kGlyphOutlineError = 0xFFFFFFFFu;

// One face name a listing found; return 0 to stop the listing.
using FontFaceCallback = int (*)(const WChar* face, void* context);

// (result, name, parameters, arguments, result when the entry is missing)
#define RZ_FONT_PLATFORM_CALLS(X)                                                                          \
  X(int, IsWindowBeingDestroyed, (), (), 0)                                                                \
  X(void*, CreatePlatformFont, (const FontPlatformFontArgs* args), (args), nullptr)                                \
  /* The face name of the font's logical-font description. */                                            \
  X(int, GetFontFaceName, (void* font, WChar* face, int units), (font, face, units), -1)                   \
  X(int, DeletePlatformObject, (void* object), (object), 0)                                                        \
  /* A memory context compatible with the screen. */                                                     \
  X(void*, CreateMemoryDC, (), (), nullptr)                                                                \
  X(int, DeleteMemoryDC, (void* dc), (dc), 0)                                                                    \
  /* The object it replaced, null on failure. */                                                          \
  X(void*, SelectIntoDC, (void* dc, void* object), (dc, object), nullptr)                                  \
  X(int, GetFontMetrics, (void* dc, FontPlatformTextMetrics* metrics), (dc, metrics), -1)                  \
  /* Bytes of the bitmap (written when size allows), kGlyphOutlineError on failure. */                    \
  X(uint32_t, GetGlyphBitmap,                                                                             \
    (void* dc, uint32_t character, uint32_t format, FontPlatformGlyphMetrics* metrics, uint32_t size,      \
     void* buffer),                                                                                        \
    (dc, character, format, metrics, size, buffer), kGlyphOutlineError)                                    \
  /* With a null list: the number of pairs. -1 when the platform has no such call. */                    \
  X(int, GetFontKerningPairs, (void* dc, int count, FontPlatformKerning* pairs), (dc, count, pairs), -1)       \
  /* The glyph index of a character above U+FFFF (placement with shaping); 0 or -1. */                    \
  X(int, GetGlyphIndex, (void* dc, const WChar* text, int units, uint16_t* glyph), (dc, text, units, glyph), \
    -1)                                                                                                    \
  /* The first shaped glyph of a character and its variation selector: 0, -1 on a shaping */              \
  /* error, -2 when the platform cannot shape. */                                                          \
  X(int, ShapeGlyphIndex, (void* dc, const WChar* text, int units, uint16_t* glyph),                        \
    (dc, text, units, glyph), -2)                                                                          \
  /* A top-down 8-bit bitmap of side x side whose palette entry i is (i, 0, i). */                        \
  X(void*, CreateWorkDIB, (void* dc, int side, uint8_t** bits, int32_t* pitch), (dc, side, bits, pitch),   \
    nullptr)                                                                                               \
  /* White text on an opaque black background. */                                                          \
  X(int, SetTextOutColors, (void* dc), (dc), -1)                                                           \
  X(int, MeasureTextExtent, (void* dc, const WChar* text, int units, int32_t* width, int32_t* height),          \
    (dc, text, units, width, height), -1)                                                                  \
  X(int, DrawTextOut, (void* dc, const WChar* text, int units), (dc, text, units), -1)                         \
  /* Lists faces of the platform character set (and face name, empty for all). */                        \
  X(int, EnumFontFaces, (int charSet, const WChar* face, FontFaceCallback callback, void* context),        \
    (charSet, face, callback, context), -1)

#define RZ_FONT_PLATFORM_MEMBER(R, Name, Params, Args, Missing) R(*Name) Params;
struct FontPlatformOps {
  RZ_FONT_PLATFORM_CALLS(RZ_FONT_PLATFORM_MEMBER)
};
#undef RZ_FONT_PLATFORM_MEMBER

// The platform's table (Windows: GDI; host: every entry null).
const FontPlatformOps* GetFontPlatformOps();
// Tests: a table used instead of the platform's (null goes back to it).
void SetFontPlatformOverride(const FontPlatformOps* ops);

enum FontPlatformCallId {
#define RZ_FONT_PLATFORM_ID(R, Name, Params, Args, Missing) kFontCall##Name,
  RZ_FONT_PLATFORM_CALLS(RZ_FONT_PLATFORM_ID)
#undef RZ_FONT_PLATFORM_ID
      kFontPlatformCallCount
};

// Calls made through each entry since the last reset.
uint64_t GetFontPlatformCallCount(FontPlatformCallId id);
void ResetFontPlatformCallCounts();

namespace FontPlatformCall {
#define RZ_FONT_PLATFORM_DECLARE(R, Name, Params, Args, Missing) R Name Params;
RZ_FONT_PLATFORM_CALLS(RZ_FONT_PLATFORM_DECLARE)
#undef RZ_FONT_PLATFORM_DECLARE
}  // namespace FontPlatformCall

}  // namespace ReRaz
