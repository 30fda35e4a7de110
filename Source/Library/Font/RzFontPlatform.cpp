// The platform font layer: makes a font's platform font (two sizing passes,
// the metrics, the kerning pairs, the outline test), the text-output bitmap of
// fonts without outlines, the render context of a batch of glyphs, one
// glyph's rasterising (by character, by glyph index above U+FFFF, through
// shaping for variation sequences, or by text output) handed to the cache
// conversion, and the listing of installed faces. Every platform call goes
// through the counted call table of RzFontPlatform.h. Called by font creation
// (possibly on a loading worker) and by the glyph cache (main thread).
#include "Font/RzFontPlatform.h"

#include <atomic>

#include "Font/RzFontInternal.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

// ---- The counted call table ----

namespace {
// While non-null, this table replaces the one from GetFontPlatformOps for every call made through
// FontPlatformCall.
const FontPlatformOps* g_FontPlatformOverride = nullptr;
std::atomic<uint64_t> g_FontCallCounts[kFontPlatformCallCount];

// Falls back from the override to the platform's table and then to an all-null table, so callers
// can always test a member without testing the table itself.
const FontPlatformOps& Ops() {
  if (g_FontPlatformOverride) return *g_FontPlatformOverride;
  static const FontPlatformOps none{};
  const FontPlatformOps* ops = GetFontPlatformOps();
  return ops ? *ops : none;
}
}  // namespace

// The pointer is kept, not copied, so the table must outlive its use. Null restores the platform's
// table. Switch only while no other thread is making font calls, since the pointer is not atomic.
void SetFontPlatformOverride(const FontPlatformOps* ops) { g_FontPlatformOverride = ops; }

uint64_t GetFontPlatformCallCount(FontPlatformCallId id) {
  return id >= 0 && id < kFontPlatformCallCount ? g_FontCallCounts[id].load() : 0;
}

void ResetFontPlatformCallCounts() {
  for (auto& count : g_FontCallCounts) count.store(0);
}

namespace FontPlatformCall {
// Generates one wrapper for each listed call. The count rises before the null test, so a call the
// table lacks is counted too and then returns its Missing value.
#define RZ_FONT_PLATFORM_DEFINE(R, Name, Params, Args, Missing) \
  R Name Params {                                               \
    g_FontCallCounts[kFontCall##Name].fetch_add(1);             \
    const FontPlatformOps& ops = Ops();                         \
    if (!ops.Name) return Missing;                              \
    return ops.Name Args;                                       \
  }
RZ_FONT_PLATFORM_CALLS(RZ_FONT_PLATFORM_DEFINE)
#undef RZ_FONT_PLATFORM_DEFINE
}  // namespace FontPlatformCall

namespace {

namespace P = FontPlatformCall;

// The engine's character-set index -> platform character set and text code page.
constexpr int kPlatformCharSets[8] = {1, 128, 129, 136, 134, 0, 0, 1};
constexpr int kCharSetCodePages[8] = {65535, 932, 949, 950, 936, 1252, 32764, 65001};
// The platform default face, "ＭＳ ゴシック".
const WChar kDefaultFace[] = {0xFF2D, 0xFF33, 0x0020, 0x30B4, 0x30B7, 0x30C3, 0x30AF, 0};
constexpr int kShiftJisPlatformCharSet = 128;
constexpr int kDefaultPlatformCharSet = 1;
constexpr int kFaceNameUnits = 64;  // one listed face name
constexpr int kFaceQueryUnits = 32; // the face name a listing asks for, terminator included

// Bits 4 and 5 of the font type select the factor by which glyphs are rendered larger than drawn:
// a field of 2 gives 8, and 0 gives 1.
int SuperSampling(uint32_t fontType) {
  switch (fontType >> 4 & 3) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 16;
    default: return 1;
  }
}

// The module-wide render context of one batch of glyphs.
struct GlyphRenderState {
  void* dc;
  void* previousFont;
  void* previousBitmap;
  FontPlatformTextMetrics metrics;
};
// Shared by all fonts, so only one batch can be open at a time. RenderGlyphOS uses it unchecked
// and relies on a successful SetupGlyphRenderDC for the same font.
GlyphRenderState g_Render;

// A context with the font selected, or null.
struct FontDC {
  void* dc = nullptr;
  void* previous = nullptr;
  explicit FontDC(void* font) {
    dc = P::CreateMemoryDC();
    if (dc) previous = P::SelectIntoDC(dc, font);
  }
  bool Ok() const { return dc && previous; }
  ~FontDC() {
    if (!dc) return;
    // Putting the former font back first leaves the font out of any context, so its owner can
    // delete it later.
    if (previous) P::SelectIntoDC(dc, previous);
    P::DeleteMemoryDC(dc);
  }
};

// The failure path of CreateOSFont and CreateGlyphWorkDIB. OSFont must not be null. Every freed
// pointer is cleared, so a later release finds nothing to free twice.
void FreeOSObjects(FontHandle* font) {
  OSFontState* os = font->OSFont;
  // Only pairs read from the platform are freed here; those of a font-file font are left alone.
  if (font->IsFontFile == 0 && font->KerningPairs) {
    RZ_FREE(font->KerningPairs);
    font->KerningPairs = nullptr;
    font->Metrics.KerningPairCount = 0;
  }
  if (os->Font) P::DeletePlatformObject(os->Font);
  os->Font = nullptr;
  if (os->WorkDIB) P::DeletePlatformObject(os->WorkDIB);
  os->WorkDIB = nullptr;
  os->WorkDIBBits = nullptr;
  if (os->OutlineBuffer) RZ_FREE(os->OutlineBuffer);
  os->OutlineBuffer = nullptr;
  os->OutlineBufferSize = 0;
}

bool SameFace(const WChar* a, const WChar* b) {
  for (int i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
}

// UTF-16 of a character (and its selector): the units written.
int EncodeUtf16(uint32_t code, WChar* out) {
  // Characters above U+FFFF become a surrogate pair: U+20BB7 leaves 0x10BB7, whose high ten bits
  // 0x42 and low ten bits 0x3B7 give D842 DFB7.
  if (code >= 0x10000) {
    code -= 0x10000;
    out[0] = (WChar)(0xD800 | (code >> 10 & 0x3FF));
    out[1] = (WChar)(0xDC00 | (code & 0x3FF));
    return 2;
  }
  out[0] = (WChar)code;
  return 1;
}

// ---- Listing faces ----

struct FaceList {
  WChar* buffer;   // maxCount x 64 units, or null when only counting
  int maxCount;    // 0: no limit
  int count;
  WChar* seen;     // the names kept for counting without a buffer
  int seenCapacity;
  bool failed;
};

// Searches the names stored so far, in the caller's buffer or in the private list, so a face
// reported several times counts once.
bool AlreadyListed(const FaceList& list, const WChar* face) {
  const WChar* names = list.buffer ? list.buffer : list.seen;
  for (int i = 0; i < list.count; ++i) {
    if (SameFace(names + (size_t)i * kFaceNameUnits, face)) return true;
  }
  return false;
}

// Returns 1 to go on with the enumeration and 0 to end it. Names starting with an at-sign are
// passed over without being counted.
int EnumFontNameCallbackEx(const WChar* face, void* context) {
  auto* list = static_cast<FaceList*>(context);
  if (face[0] == '@' || AlreadyListed(*list, face)) return 1;
  WChar* slot;
  if (list->buffer) {
    slot = list->buffer + (size_t)list->count * kFaceNameUnits;
  } else {
    // Without a caller's buffer the names are still kept, because duplicates can only be
    // recognised against them. The room starts at 64 names and doubles.
    if (list->count >= list->seenCapacity) {
      const int capacity = list->seenCapacity ? list->seenCapacity * 2 : 64;
      auto* grown = static_cast<WChar*>(RZ_ALLOC((size_t)capacity * kFaceNameUnits * sizeof(WChar)));
      if (!grown) {
        list->failed = true;
        return 0;
      }
      if (list->seen) {
        CopyBytes(grown, list->seen, (size_t)list->count * kFaceNameUnits * sizeof(WChar));
        RZ_FREE(list->seen);
      }
      list->seen = grown;
      list->seenCapacity = capacity;
    }
    slot = list->seen + (size_t)list->count * kFaceNameUnits;
  }
  int n = 0;
  for (; n < kFaceNameUnits - 1 && face[n]; ++n) slot[n] = face[n];
  // The whole rest of the slot is cleared, which also ends the name: SameFace reads stored names
  // up to their terminator.
  for (; n < kFaceNameUnits; ++n) slot[n] = 0;
  ++list->count;
  return list->maxCount > 0 && list->count >= list->maxCount ? 0 : 1;
}

int EnumFontNamesCore(FaceList* list, int useCharSet, int charSet, const WChar* faceName) {
  WChar face[kFaceQueryUnits] = {0};
  for (int i = 0; faceName && i < kFaceQueryUnits - 1 && faceName[i]; ++i) face[i] = faceName[i];
  // A negative index, like one outside the table, asks for the platform's default set.
  const int platformCharSet = useCharSet && charSet >= 0 ? PlatformCharSetOf(charSet) : kDefaultPlatformCharSet;
  P::EnumFontFaces(platformCharSet, face, EnumFontNameCallbackEx, list);
  return list->count;
}

// The face name without a leading at-sign is among the installed faces of the font's set.
bool FaceIsInstalled(const FontHandle* font) {
  const WChar* name = font->FontName[0] == '@' ? font->FontName + 1 : font->FontName;
  WChar local[16 * kFaceNameUnits];
  WChar* names = local;
  int count = EnumerateFontNames(local, 16, name, font->Metrics.CharSet);
  // Sixteen names fill the local array, so the list may have been cut short. The faces are then
  // counted without a limit and listed again into a block of that size.
  if (count >= 16) {
    const int total = EnumerateFontNames(nullptr, 0, name, font->Metrics.CharSet);
    names = total > 0 ? static_cast<WChar*>(RZ_ALLOC((size_t)total * kFaceNameUnits * sizeof(WChar))) : nullptr;
    count = names ? EnumerateFontNames(names, total, name, font->Metrics.CharSet) : 0;
  }
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = SameFace(names + (size_t)i * kFaceNameUnits, name);
  if (names && names != local) RZ_FREE(names);
  return found;
}

void* MakeFont(const FontHandle* font, int height, const WChar* face, int platformCharSet, int italic) {
  // Thickness is kept in hundredths of the platform's weight, so 4 is passed as 400.
  const FontPlatformFontArgs args{height, font->Metrics.Thickness * 100, (uint32_t)italic,
                                  (uint32_t)platformCharSet, face ? face : RZ_W("")};
  return P::CreatePlatformFont(&args);
}

}  // namespace

int PlatformCharSetOf(int charSet) {
  return charSet >= 0 && charSet < 8 ? kPlatformCharSets[charSet] : kDefaultPlatformCharSet;
}

int CodePageOfCharSet(int charSet) { return charSet >= 0 && charSet < 8 ? kCharSetCodePages[charSet] : 65535; }

// Returns the number of distinct names. With a null buffer it only counts; with a buffer, a
// maxCount of 0 or less sets no limit, so the buffer must then hold every face at 64 units each.
int EnumerateFontNames(WChar* buffer, int maxCount, const WChar* faceName, int charSet) {
  FaceList list{buffer, buffer ? maxCount : 0, 0, nullptr, 0, false};
  if (buffer && maxCount <= 0) list.maxCount = 0;
  EnumFontNamesCore(&list, 1, charSet, faceName);
  if (list.seen) RZ_FREE(list.seen);
  return list.count;
}

// Returns 0 or -1. A font-file font needs no platform font and succeeds at once. UseTextOut,
// MaxWidth and FontType must be settled here before CreateGlyphWorkDIB reads them.
int CreateOSFont(const FontCreateOptions* options, FontHandle* font, int characterSetNotChosen) {
  if (P::IsWindowBeingDestroyed()) return -1;
  if (font->IsFontFile) return 0;
  OSFontState* os = font->OSFont;
  const int f = SuperSampling(font->FontType);
  // The font is made larger by the supersampling factor, so the platform's measurements below are
  // divided by f before they are stored.
  const int h = font->Metrics.Size * f;
  int correction = 0;
  FontPlatformTextMetrics first{}, metrics{};
  void* dc = nullptr;
  void* previousFont = nullptr;
  auto closeDC = [&] {
    if (!dc) return;
    if (previousFont) P::SelectIntoDC(dc, previousFont);
    P::DeleteMemoryDC(dc);
    dc = nullptr;
    previousFont = nullptr;
  };
  // The context is closed first so that the font is no longer selected when FreeOSObjects deletes
  // it.
  auto fail = [&] {
    closeDC();
    FreeOSObjects(font);
    return -1;
  };

  // The first pass measures the font at the plain size, the second at the corrected one. Each exit
  // by break leaves the context open with the final font selected, as the outline test and the
  // kerning query after the loop need it.
  for (int pass = 1; pass <= 2; ++pass) {
    if (os->Font) P::DeletePlatformObject(os->Font);
    os->Font = nullptr;
    const int platformSet = PlatformCharSetOf(font->Metrics.CharSet);
    if (font->FontName[0] != 0) {
      // The set may change here, so the creation below looks it up again instead of using
      // platformSet, which was taken before. Index 0 is the platform's default set.
      if (characterSetNotChosen == 1 && !FaceIsInstalled(font)) font->Metrics.CharSet = 0;
      os->Font = MakeFont(font, h + correction, font->FontName, PlatformCharSetOf(font->Metrics.CharSet),
                          font->Metrics.Italic);
      // The same face is tried with the default set and then with the Shift-JIS set before
      // creation is given up.
      if (!os->Font) os->Font = MakeFont(font, h + correction, font->FontName, kDefaultPlatformCharSet, font->Metrics.Italic);
      if (!os->Font) os->Font = MakeFont(font, h + correction, font->FontName, kShiftJisPlatformCharSet, font->Metrics.Italic);
      if (!os->Font) {
        AddLogUtf16(u"指定のフォントの作成に失敗しました\n");
        return fail();
      }
    } else {
      os->Font = MakeFont(font, h + correction, kDefaultFace, platformSet, font->Metrics.Italic);
      // The fallbacks for the default face drop the italic style first and the face name last.
      if (!os->Font) os->Font = MakeFont(font, h + correction, kDefaultFace, kDefaultPlatformCharSet, 0);
      if (!os->Font) os->Font = MakeFont(font, h + correction, nullptr, kDefaultPlatformCharSet, 0);
      if (!os->Font) {
        AddLogUtf16(u"フォントの作成に失敗しました\n");
        return fail();
      }
    }
    WChar face[kFontNameUnits];
    // The platform may have substituted another face, so the name it really selected is recorded.
    // The second pass then asks for that face by name, even when the first used the default.
    if (P::GetFontFaceName(os->Font, face, kFontNameUnits) >= 0) {
      face[kFontNameUnits - 1] = 0;
      CopyBytes(font->FontName, face, sizeof font->FontName);
    }
    dc = P::CreateMemoryDC();
    if (!dc) {
      AddLogUtf16(u"デバイスコンテキストの取得に失敗しました\n");
      return fail();
    }
    previousFont = P::SelectIntoDC(dc, os->Font);
    metrics = FontPlatformTextMetrics{};
    P::GetFontMetrics(dc, &metrics);
    if (pass == 2) {
      // The growth in height between the passes, in final pixels: heights 128 and 170 at factor 4
      // store 42 / 4 = 10.
      font->Metrics.HeightAdjust = (uint16_t)((metrics.height - first.height) / f);
      break;
    }
    const int leading = metrics.internalLeading + metrics.externalLeading;
    // Without leading, or when the caller declined the adjustment, the first font is already the
    // final one.
    if (options->NoHeightAdjust || leading < 1 || metrics.height <= 0) {
      font->Metrics.HeightAdjust = 0;
      break;
    }
    // The second font is made taller so that its height without leading is the size asked.
    first = metrics;
    // For h = 24, a measured height of 32 with 8 of leading gives a ratio of -0.75 and a scaled
    // value of -32. The correction becomes 8, and the second pass asks for 32.
    const float ratio = (float)leading / (float)metrics.height - 1.0f;
    const float scaled = ratio < 0.0f ? (float)h / ratio : 0.0f;
    // Leading as tall as the font (or taller) leaves nothing to correct.
    if (ratio >= 0.0f || scaled < -1.0e6f) {
      font->Metrics.HeightAdjust = 0;
      break;
    }
    correction = -((int)scaled + h);
    // The first font must leave its context before the next pass deletes it.
    closeDC();
  }

  FontMetricsBlock& m = font->Metrics;
  // A maximum width of 40 at factor 1 gives 44 upright. Italic gives (5400 + 540) / 100 = 59,
  // which is the upright width times 1.35 to make room for the slant. The value is also the side
  // of the text-output bitmap.
  m.MaxWidth = (uint16_t)(m.Italic ? (metrics.maxCharWidth * 135 / f + 540) / 100 : metrics.maxCharWidth / f + 4);
  m.Height = (uint16_t)(metrics.height / f + 1);
  // At factor 8 an ascent of 100 is 12 with remainder 4, which rounds up to 13. At factor 1 the
  // remainder 0 passes the test as well, so 20 is stored as 21.
  m.Ascent = (uint16_t)(metrics.ascent / f + (metrics.ascent % f >= f / 2 ? 1 : 0));

  FontPlatformGlyphMetrics space{};
  // Only the size of a space is queried. An error means the font has no outlines, and
  // RenderGlyphOS then takes the text-output path.
  os->UseTextOut = P::GetGlyphBitmap(dc, ' ', kGlyphFormatBitmap, &space, 0, nullptr) == kGlyphOutlineError ? 1 : 0;

  m.KerningPairCount = 0;
  const int n = P::GetFontKerningPairs(dc, 0, nullptr);
  if (n > 0) {
    auto* raw = static_cast<FontPlatformKerning*>(RZ_ALLOC(sizeof(FontPlatformKerning) * (size_t)n));
    if (!raw) {
      AddLogUtf16(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
      return fail();
    }
    font->KerningPairs = static_cast<KerningPair*>(RZ_CALLOC(sizeof(KerningPair) * (size_t)n));
    if (!font->KerningPairs) {
      RZ_FREE(raw);
      AddLogUtf16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
      return fail();
    }
    int got = P::GetFontKerningPairs(dc, n, raw);
    // The second call must not make the loop read past the n entries allocated.
    if (got > n) got = n;
    uint32_t count = 0;
    for (int i = 0; i < got; ++i) {
      // Insertion sort by first, then second character: the pair 0x41, 0x56 has the key
      // 0x00410056. Pairs with the same first character end up adjacent, which lets a cache entry
      // describe them by a pointer and a count.
      const uint32_t key = (uint32_t)raw[i].first << 16 | raw[i].second;
      uint32_t at = 0;
      while (at < count && (font->KerningPairs[at].First << 16 | font->KerningPairs[at].Second) < key) ++at;
      // The ranges overlap, hence a move rather than a copy. At this point count is below n, so
      // the shifted tail still fits.
      MoveBytes(&font->KerningPairs[at + 1], &font->KerningPairs[at], sizeof(KerningPair) * (count - at));
      // Amounts return to final pixels, and positive ones round up from three quarters: at factor
      // 16, 12 gives 1 and 11 gives 0.
      font->KerningPairs[at] = KerningPair{raw[i].first, raw[i].second, (raw[i].amount + f / 4) / f, 0};
      ++count;
    }
    m.KerningPairCount = count;
    RZ_FREE(raw);
  }
  closeDC();
  return 0;
}

// Deletes only the platform font; the work bitmap, the outline buffer and the kerning pairs stay.
int DeleteOSFont(FontHandle* font) {
  OSFontState* os = font->OSFont;
  if (os && os->Font) P::DeletePlatformObject(os->Font);
  if (os) os->Font = nullptr;
  return 0;
}

// Frees the font, the bitmap and the outline buffer but, unlike FreeOSObjects, leaves the kerning
// pairs. Repeated calls and a null OSFont do nothing.
int ReleaseOSFont(FontHandle* font) {
  OSFontState* os = font->OSFont;
  if (!os) return 0;
  if (os->OutlineBuffer) RZ_FREE(os->OutlineBuffer);
  os->OutlineBuffer = nullptr;
  os->OutlineBufferSize = 0;
  if (os->Font) P::DeletePlatformObject(os->Font);
  os->Font = nullptr;
  if (os->WorkDIB) P::DeletePlatformObject(os->WorkDIB);
  os->WorkDIB = nullptr;
  os->WorkDIBBits = nullptr;
  return 0;
}

void DropAntialiasingForTextOut(FontHandle* font) {
  if (!font->OSFont->UseTextOut || !font->IsAntialiased()) return;
  // The edge survives: an antialiased edge type becomes the plain edge type.
  font->FontType = font->HasEdge() ? kFontTypeEdge : kFontTypeNormal;
}

int CreateGlyphWorkDIB(const FontCreateOptions* options, FontHandle* font, int async) {
  OSFontState* os = font->OSFont;
  // The fields are reset without freeing, so an earlier bitmap must have been released before this
  // call.
  os->WorkDIB = nullptr;
  os->WorkDIBBits = nullptr;
  os->WorkDIBPitch = 0;
  if (!os->UseTextOut) return 0;
  FontDC dc(os->Font);
  if (!dc.Ok()) {
    AddLogUtf16(u"デバイスコンテキストの取得に失敗しました\n");
    FreeOSObjects(font);
    return -1;
  }
  DropAntialiasingForTextOut(font);
  // The bitmap is sized by MaxWidth, the same limit RenderGlyphOS applies to what it reads back.
  os->WorkDIB = P::CreateWorkDIB(dc.dc, font->Metrics.MaxWidth, &os->WorkDIBBits, &os->WorkDIBPitch);
  if (!os->WorkDIB || !os->WorkDIBBits) {
    AddLogUtf16(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
    FreeOSObjects(font);
    return -1;
  }
  return 0;
}

// Opens the batch for one font and must be matched by ReleaseGlyphRenderDC, because the shared
// record is overwritten without being released. On failure nothing stays open.
int SetupGlyphRenderDC(FontHandle* font) {
  GlyphRenderState& r = g_Render;
  r = GlyphRenderState{};
  r.dc = P::CreateMemoryDC();
  bool ok = r.dc != nullptr;
  if (ok) {
    r.previousFont = P::SelectIntoDC(r.dc, font->OSFont->Font);
    ok = r.previousFont != nullptr && P::GetFontMetrics(r.dc, &r.metrics) >= 0;
  }
  if (ok && font->OSFont->UseTextOut) {
    // Text output draws into whatever bitmap the context holds, so the font's work bitmap is
    // selected for the whole batch.
    r.previousBitmap = P::SelectIntoDC(r.dc, font->OSFont->WorkDIB);
    ok = r.previousBitmap != nullptr && P::SetTextOutColors(r.dc) >= 0;
  }
  if (!ok) {
    if (r.dc) {
      if (r.previousBitmap) P::SelectIntoDC(r.dc, r.previousBitmap);
      if (r.previousFont) P::SelectIntoDC(r.dc, r.previousFont);
      P::DeleteMemoryDC(r.dc);
    }
    r = GlyphRenderState{};
    AddLogUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  return 0;
}

// Does nothing when no batch is open. Call it before the font or its work bitmap is deleted, as
// the context still holds them.
int ReleaseGlyphRenderDC(FontHandle* font) {
  GlyphRenderState& r = g_Render;
  if (!r.dc) return 0;
  if (r.previousBitmap) P::SelectIntoDC(r.dc, r.previousBitmap);
  if (r.previousFont) P::SelectIntoDC(r.dc, r.previousFont);
  P::DeleteMemoryDC(r.dc);
  r = GlyphRenderState{};
  return 0;
}

int RenderGlyphOS(FontHandle* font, GlyphCacheEntry* entry, uint32_t code, uint32_t secondCode, int markDirty) {
  OSFontState* os = font->OSFont;
  const bool space = code == ' ' || code == FullWidthSpaceCode();
  // At most four units are used: a surrogate pair for the character and another for the selector.
  WChar text[16];
  int units = EncodeUtf16(code, text);
  if (secondCode) units += EncodeUtf16(secondCode, text + units);

  if (os->UseTextOut) {
    int32_t width = 0, height = 0;
    P::MeasureTextExtent(g_Render.dc, text, units, &width, &height);
    P::DrawTextOut(g_Render.dc, text, units);
    // The advance keeps the measured width even when the pixels are cut below: with MaxWidth 44, a
    // width of 50 reads 44 columns and still advances 50.
    GlyphBitmap b{kGlyphTextOut, os->WorkDIBBits, width, height, os->WorkDIBPitch, 0, 0, width, 0};
    // Only what lies inside the work bitmap is read.
    const int side = font->Metrics.MaxWidth;
    if (b.width > side) b.width = side;
    if (b.height > side) b.height = side;
    if (b.width > os->WorkDIBPitch) b.width = os->WorkDIBPitch;
    if (b.width < 0) b.width = 0;
    if (b.height < 0) b.height = 0;
    return ConvertGlyphBitmapToCache(font, entry, code, secondCode, b, markDirty);
  }

  uint32_t format;
  int kind;
  switch (font->FontType) {
    case kFontTypeAntialiasing4x4:
    case kFontTypeAntialiasingEdge4x4: format = kGlyphFormatBitmap; kind = kGlyphBits1x4; break;
    case kFontTypeAntialiasing8x8:
    case kFontTypeAntialiasingEdge8x8: format = kGlyphFormatBitmap; kind = kGlyphBits1x8; break;
    case kFontTypeAntialiasing16x16:
    case kFontTypeAntialiasingEdge16x16: format = kGlyphFormatBitmap; kind = kGlyphBits1x16; break;
    case kFontTypeAntialiasing:
    case kFontTypeAntialiasingEdge:
      // The 65-level format is used only for a texture cache of 32 bits; every other cache gets 17
      // levels.
      if (font->TextureCache && font->CacheGraphBitDepth == 32) {
        format = kGlyphFormatGray65;
        kind = kGlyphLevel65;
      } else {
        format = kGlyphFormatGray17;
        kind = kGlyphLevel17;
      }
      break;
    default: format = kGlyphFormatBitmap; kind = kGlyphBits1; break;
  }

  uint32_t character = code;
  // Such characters cannot be asked for by a 16-bit code, and a variation needs the glyph chosen
  // for the whole sequence, so both are looked up as a glyph index first.
  if (code > 0xFFFF || secondCode) {
    uint16_t glyph = 0;
    if (secondCode) {
      const int shaped = P::ShapeGlyphIndex(g_Render.dc, text, units, &glyph);
      if (shaped == -2) {
        AddLogUtf16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
        return -1;
      }
      if (shaped < 0) {
        AddLogUtf16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
        return -1;
      }
    } else if (P::GetGlyphIndex(g_Render.dc, text, units, &glyph) < 0) {
      AddLogUtf16(u"Win32API GetCharacterPlacement が失敗しました\n");
      return -1;
    }
    character = glyph;
    // Tells the platform that character now holds a glyph index. The flag is masked out again
    // below where the pixel format is tested.
    format |= kGlyphFormatGlyphIndex;
  }

  FontPlatformGlyphMetrics gm{};
  // With no buffer the call returns the byte count and fills the metrics, which size the buffer
  // for the second call.
  const uint32_t size = P::GetGlyphBitmap(g_Render.dc, character, format, &gm, 0, nullptr);
  if (size == kGlyphOutlineError) {
    AddLogUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  const bool grey = (format & ~kGlyphFormatGlyphIndex) != kGlyphFormatBitmap;
  // Grey formats take a byte a pixel, the others a bit, and rows are padded to 4 bytes: a width of
  // 13 gives 16 for grey and 4 for one bit.
  uint32_t pitch = grey ? gm.blackBoxX : (gm.blackBoxX + 7) / 8;
  pitch = (pitch + 3) & ~3u;
  // Spaces are treated as empty even if the font has pixels for them.
  if (space || size == 0 || pitch == 0) {
    // No pixels, only an advance (reduced by the factor as every metric is).
    GlyphBitmap b{kind, nullptr, 0, 0, 0, 0, 0, gm.cellIncX, space ? 1 : 0};
    // Nothing is written into the cache image, so markDirty is passed as 0.
    return ConvertGlyphBitmapToCache(font, entry, code, secondCode, b, 0);
  }
  const uint32_t rows = size / pitch;
  // Room for the glyph with blank rows around it. A size of 320 at pitch 16 is 20 rows and needs
  // 672 bytes; the bits start at 336 and end at 656, leaving one blank row after them.
  const uint64_t needed = (uint64_t)(rows + 2) * pitch + size;
  if (needed > 0x7FFFFFFF) return -1;
  // The buffer is kept between glyphs and only grows. Its old contents are not needed, so it is
  // freed before the larger one is allocated.
  if (os->OutlineBufferSize < needed) {
    if (os->OutlineBuffer) RZ_FREE(os->OutlineBuffer);
    os->OutlineBuffer = static_cast<uint8_t*>(RZ_ALLOC((size_t)needed));
    os->OutlineBufferSize = os->OutlineBuffer ? (uint32_t)needed : 0;
    if (!os->OutlineBuffer) {
      AddLogUtf16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
      return -1;
    }
  }
  // Clears what an earlier glyph left, so the margin rows read as blank.
  FillBytes(os->OutlineBuffer, 0, (size_t)needed);
  uint8_t* bits = os->OutlineBuffer + (size_t)(rows + 1) * pitch;
  if (P::GetGlyphBitmap(g_Render.dc, character, format, &gm, size, bits) == kGlyphOutlineError) {
    AddLogUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // The platform measures originY upwards from the baseline, while the cache counts down from the
  // line top: an ascent of 26 and an originY of 20 put the glyph 6 rows down, still in enlarged
  // pixels.
  GlyphBitmap b{kind, bits, (int)gm.blackBoxX, (int)rows, (int)pitch, gm.originX, g_Render.metrics.ascent - gm.originY,
                gm.cellIncX, 0};
  return ConvertGlyphBitmapToCache(font, entry, code, secondCode, b, markDirty);
}

}  // namespace ReRaz
