// Font handles: the handle type "Font" and its callbacks, creation from a face
// name (at once or queued to a loading worker), the queries and setters of a
// font, re-creation of every font under its old handle value after the
// graphics system was reset, and the font system's start-up, reset and end.
// Called by the program, the graphics front-end's life cycle and the other
// font modules.
#include <initializer_list>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Font/RzFontInternal.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Core/RzString.h"

namespace ReRaz {

namespace {

// InitializeFontSystem sets this and TerminateFontSystem clears it; a second start, or an end
// without a start, returns -1 because of it.
bool g_Initialized = false;
// Creation works on a local copy of these settings, so a change made here later does not reach a
// request that is already queued.
FontCreateOptions g_Options{};
// Holds U+3000 as a UTF-32 value until InitializeFontSystem replaces it with the same character in
// the wide character code in use.
uint32_t g_FullWidthSpace = 0x3000;

constexpr int kDefaultSize = 16;
constexpr int kDefaultThickness = 6;
constexpr int kDefaultEdge = 1;
constexpr int kPatternEdgeFrom = 5;  // edges above 4 use a circle image

struct FontTypeName {
  int32_t type;
  const WChar* name;
};
const FontTypeName kFontTypeNames[] = {
    {kFontTypeNormal, RZ_W("RZ_FONTTYPE_NORMAL")},
    {kFontTypeEdge, RZ_W("RZ_FONTTYPE_EDGE")},
    {kFontTypeAntialiasing, RZ_W("RZ_FONTTYPE_ANTIALIASING")},
    {kFontTypeAntialiasingEdge, RZ_W("RZ_FONTTYPE_ANTIALIASING_EDGE")},
    {kFontTypeAntialiasing4x4, RZ_W("RZ_FONTTYPE_ANTIALIASING_4X4")},
    {kFontTypeAntialiasingEdge4x4, RZ_W("RZ_FONTTYPE_ANTIALIASING_EDGE_4X4")},
    {kFontTypeAntialiasing8x8, RZ_W("RZ_FONTTYPE_ANTIALIASING_8X8")},
    {kFontTypeAntialiasingEdge8x8, RZ_W("RZ_FONTTYPE_ANTIALIASING_EDGE_8X8")},
    {kFontTypeAntialiasing16x16, RZ_W("RZ_FONTTYPE_ANTIALIASING_16X16")},
    {kFontTypeAntialiasingEdge16x16, RZ_W("RZ_FONTTYPE_ANTIALIASING_EDGE_16X16")},
};

// A linear search by value; a type that is not in the table is logged as "Null" rather than
// treated as an error.
const WChar* FontTypeNameOf(uint32_t type) {
  for (const FontTypeName& n : kFontTypeNames) {
    if ((uint32_t)n.type == type) return n.name;
  }
  return RZ_W("Null");
}

// OSFont points at a member of the same record, so a record copied or moved byte by byte would
// still refer to the old one's state. The two cache graphs start at -1, meaning no graph yet.
int InitFontHandleRecord(HandleRecordHeader* record) {
  auto* font = reinterpret_cast<FontHandle*>(record);
  font->OSFont = &font->OSFontStateRecord;
  font->CacheGraph = -1;
  font->CacheEdgeGraph = -1;
  return 0;
}

// Runs when the handle is freed, also for a font whose creation stopped halfway, so it has to cope
// with parts that were never made.
int ReleaseFontHandleRecord(HandleRecordHeader* record) {
  auto* font = reinterpret_cast<FontHandle*>(record);
  if (!font->OSFont) font->OSFont = &font->OSFontStateRecord;
  ReleaseOSFont(font);
  ReleaseGlyphCache(font);
  // Only a font made from a face name frees its kerning pairs here. For a font file the pointer is
  // merely cleared, before the file image goes.
  if (!font->IsFontFile && font->KerningPairs) RZ_FREE(font->KerningPairs);
  font->KerningPairs = nullptr;
  FreeFontFileImage(font);
  // The stored edge size stands for "a pattern was made", using the same limit as
  // CreateFontHandleStatic: size 4 has none, size 5 has one. Changing the limit in one place only,
  // or EdgeSize after creation, breaks the match.
  if (font->EdgeSize >= (uint32_t)kPatternEdgeFrom) DisposeBaseImage(&font->EdgePattern);
  // The program's variable is written at this moment, so it must live as long as the font or be
  // unregistered first with a null address.
  if (font->DeletedFlagAddress) *font->DeletedFlagAddress = 1;
  font->DeletedFlagAddress = nullptr;
  return 0;
}

int DumpFontHandle(HandleRecordHeader* record) {
  auto* font = reinterpret_cast<FontHandle*>(record);
  if (font->IsFontFile && font->FontFileHeader) {
    // The name and metrics as the font data header holds them.
    char16_t face[129];
    // 256 bytes are 128 UTF-16 units; unit 128 of the 129 is the forced terminator, so a name that
    // fills its field still ends.
    CopyBytes(face, font->FontFileHeader + kFontFileHeadSize, 256);
    face[128] = 0;
    WChar name[kFontNameUnits];
    if (ConvertCharCodeStringEx(face, -1, kCharCodeUtf16Le, name, sizeof name, GetWideCharCode()) <= 0) name[0] = 0;
    FontMetricsBlock m;
    // Copied into a local block rather than read through a cast pointer, so the alignment of the
    // header data does not matter.
    CopyBytes(&m, font->FontFileHeader + kFontFileMetricsOffset, sizeof m);
    return AddLogFormat(RZ_W("Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d"),
                        record->handle, name, FontTypeNameOf(font->FontType), m.Size, m.Thickness, m.Height);
  }
  return AddLogFormat(RZ_W("Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d"),
                      record->handle, font->FontName, FontTypeNameOf(font->FontType), font->Metrics.Size,
                      font->Metrics.Thickness, font->Metrics.Height);
}

// Turns a handle into its record, or null when the value is negative, of another type, or without
// a record. With wait set it returns only after a queued creation has ended, so the record is
// complete.
FontHandle* FontRecordOf(int32_t font, bool wait) {
  // The default font is made on demand here; the rest of the lookup then uses its real handle
  // value. If that is still negative, the next test returns null.
  if (font == kDefaultFontHandle) {
    CreateDefaultFont();
    font = DefaultFontHandle();
  }
  if (font < 0 || ((font & kHandleTypeMask) >> kHandleTypeShift) != kFontHandleType) return nullptr;
  HandleTypeEntry* entry = GetHandleTypeEntry(kFontHandleType);
  if (!entry || !entry->enabled) return nullptr;
  HandleRecordHeader* record = GetHandleRecord(font);
  if (!record) return nullptr;
  if (wait && record->asyncCount != 0) {
    // With exactly one pending load and a known request, that request is waited for directly.
    // Whatever is still pending afterwards goes through ValidateHandleWaitLoad. The record is
    // fetched anew after each wait, as the old pointer may be gone.
    if (record->asyncCount == 1 && record->asyncRequest >= 0) WaitASyncLoadRequest(record->asyncRequest);
    record = GetHandleRecord(font);
    if (record && record->asyncCount != 0 && ValidateHandleWaitLoad(font) < 0) return nullptr;
    // A failed queued creation frees its handle.
    record = GetHandleRecord(font);
  }
  return reinterpret_cast<FontHandle*>(record);
}

// Arguments must be unpacked in the order CreateFontHandleBase packs them: options, handle, face
// name, then size, thickness, font type, character set, edge size and italic as v[0] to v[5]. A
// new argument has to be added at the same place on both sides.
void CreateFontHandleASyncWorker(ASyncLoadRequest* request) {
  int32_t offset = 0;
  FontCreateOptions options;
  CopyBytes(&options, UnpackASyncArgBytes(request->arguments, &offset), sizeof options);
  const int32_t handle = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  const WChar* face = UnpackASyncArgWideString(request->arguments, &offset);
  int v[6];
  for (int& value : v) value = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  FinishQueuedFontCreation(handle, CreateFontHandleStatic(&options, handle, face, v[0], v[1], v[2], v[3], v[4], v[5], 1));
}

// The face name's copy in the record, always terminated.
void StoreFaceName(FontHandle* font, const WChar* face) {
  // Copies at most kFontNameUnits - 1 units, and a null face copies none. The second loop clears
  // the whole rest, so nothing of an earlier name remains behind the terminator.
  int n = 0;
  for (; face && n < kFontNameUnits - 1 && face[n]; ++n) font->FontName[n] = face[n];
  for (; n < kFontNameUnits; ++n) font->FontName[n] = 0;
}

// What re-creation keeps of a font besides its creation settings.
struct KeptFontState {
  int32_t lineHeight, charSpacing, textCharCode;
  uint32_t edgeSize, isFontFile, lineHeightSet;
  // Addresses owned by the program, set aside while the font is re-created. If that fails, the
  // first receives -1 and the second 1.
  int32_t* deleteNotice;
  int32_t* deletedFlag;
  int32_t imageGlyphCount;
  GlyphCacheEntry* imageGlyphs;  // a heap copy, null when there are none
};

}  // namespace

void CurrentFontCreateOptions(FontCreateOptions* options) { *options = g_Options; }
uint32_t FullWidthSpaceCode() { return g_FullWidthSpace; }
int IsFontSystemInitialized() { return g_Initialized ? 1 : 0; }

FontHandle* GetFontHandleRecord(int32_t font) { return FontRecordOf(font, true); }
FontHandle* GetFontHandleRecordNoWait(int32_t font) { return FontRecordOf(font, false); }

// The result is stored while the handle still counts as pending, so it is there once the count
// drops. A failed handle is freed last, after which lookups by waiting callers find no record.
void FinishQueuedFontCreation(int32_t handle, int result) {
  if (HandleRecordHeader* record = GetHandleRecord(handle)) record->asyncResult = result < 0 ? -1 : 0;
  DecHandleASyncCount(handle);
  if (result < 0) FreeTypedHandle(handle, 0, 0);
}

// The image is a square with the edge size as radius and a centre pixel: edge 5 gives 11 by 11
// pixels with the centre at (5, 5). Only palette entry 1 is white; the others are zero.
int MakeFontEdgePattern(FontHandle* font) {
  const int edge = (int)font->EdgeSize;
  BaseImage& image = font->EdgePattern;
  if (CreatePal8BaseImage(2 * edge + 1, 2 * edge + 1, &image, 0) < 0) return -1;
  FillBytes(image.Color.Palette, 0, sizeof image.Color.Palette);
  image.Color.Palette[1] = PaletteEntry{255, 255, 255, 0};
  // Cleared by pitch, not width, so that padding bytes at the end of a row are covered too.
  FillBytes(image.Pixels, 0, (size_t)image.Pitch * (size_t)image.Height);
  DrawCircleOnBaseImage(&image, edge, edge, edge, 255, 255, 255, 0, 1);
  return 0;
}

int32_t CreateFontHandle(const char* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                         int italic, int32_t handle) {
  // A null name, or narrow text already in the wide character code, needs no conversion and is
  // passed on as it is.
  if (!faceName || GetNarrowCharCode() == GetWideCharCode()) {
    return CreateFontHandleW(reinterpret_cast<const WChar*>(faceName), size, thickness, fontType, charSet, edgeSize,
                             italic, handle);
  }
  const WideText wide(faceName, GetNarrowCharCode());
  if (!wide.ok()) return -1;
  return CreateFontHandleW(wide.text(), size, thickness, fontType, charSet, edgeSize, italic, handle);
}

int32_t CreateFontHandleW(const WChar* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                          int italic, int32_t handle) {
  FontCreateOptions options = g_Options;
  return CreateFontHandleBase(&options, faceName, size, thickness, fontType, charSet, edgeSize, italic, handle,
                              IsASyncLoadEnabled());
}

// Allocates the handle first, then fills it now or queues the work. In the queued case the handle
// is returned before the font exists, and a later failure shows only in that the handle becomes
// invalid.
int32_t CreateFontHandleBase(const FontCreateOptions* options, const WChar* faceName, int size, int thickness,
                             int fontType, int charSet, int edgeSize, int italic, int32_t handle, int async) {
  WaitGraphicsWindowActive();
  const int32_t font = AllocTypedHandle(kFontHandleType, 0, handle);
  if (font < 0) return -1;
  if (!async) {
    if (CreateFontHandleStatic(options, font, faceName, size, thickness, fontType, charSet, edgeSize, italic, 0) == 0) {
      return font;
    }
  } else {
    // Everything the worker needs is packed into the request, since the caller's options and name
    // may be gone when it runs. Once queued, the worker's side frees a failed handle; the release
    // below is only for a request that could not be queued.
    const int queued = QueueFontRequest(font, CreateFontHandleASyncWorker, [&](uint8_t* block, int32_t* at) {
      PackASyncArgBytes(block, at, options, (int32_t)sizeof *options);
      PackASyncArgInt32(block, at, (uint32_t)font);
      PackASyncArgWideString(block, at, faceName);
      for (int v : {size, thickness, fontType, charSet, edgeSize, italic}) PackASyncArgInt32(block, at, (uint32_t)v);
    });
    if (queued == 0) return font;
  }
  FreeTypedHandle(font, 0, 0);
  return -1;
}

// Fills an already allocated handle and returns 0 or -1. It does not free the handle on failure:
// each caller must do so, as CreateFontHandleBase, FinishQueuedFontCreation,
// RecreateAllFontHandles and ResetFontHandles do.
int CreateFontHandleStatic(const FontCreateOptions* options, int32_t handle, const WChar* faceName, int size,
                           int thickness, int fontType, int charSet, int edgeSize, int italic, int async) {
  // The lookup must not wait: in the worker this very creation is what the handle is pending on,
  // so waiting would never end.
  FontHandle* font = GetFontHandleRecordNoWait(handle);
  if (!font) return -1;
  // Negative arguments select the defaults, for example size -1 gives 16 and thickness -1 gives 6.
  // Zero is not replaced.
  if (fontType < 0) fontType = kFontTypeNormal;
  if (size < 0) size = kDefaultSize;
  if (thickness < 0) thickness = kDefaultThickness;
  if (edgeSize < 0) edgeSize = kDefaultEdge;
  int characterSetNotChosen = 0;
  // Character sets 0 to 7 fix the code page. Any other value takes the current set and stores
  // 65535, "no code page", which FontTextCharCode later skips; CreateOSFont is told that the set
  // was not chosen.
  if (charSet >= 0 && charSet <= 7) {
    font->Metrics.CharSet = (uint16_t)charSet;
    font->Metrics.CodePage = (uint16_t)CodePageOfCharSet(charSet);
  } else {
    font->Metrics.CharSet = (uint16_t)GetCharSetId();
    font->Metrics.CodePage = 65535;
    characterSetNotChosen = 1;
  }
  // On an 8-bit screen the bit of value 2 is removed while the edge bit stays: type 3 becomes 1,
  // type 2 becomes 0.
  if (GetScreenColorBitDepth() == 8) fontType &= ~2;
  font->Metrics.Thickness = (uint16_t)thickness;
  font->Metrics.Italic = (uint8_t)(italic != 0);
  font->Metrics.Size = (uint16_t)size;
  font->FontType = (uint32_t)fontType;
  // Without the edge bit the size is stored as 0 whatever the caller passed, so no pattern is made
  // below or disposed of at release.
  font->EdgeSize = (fontType & 1) ? (uint32_t)edgeSize : 0;
  font->CharSpacing = 0;
  font->LineHeightSet = 0;
  font->LineHeight = 0;
  font->TextCharCode = -1;
  font->DeletedFlagAddress = nullptr;
  font->IsFontFile = 0;
  StoreFaceName(font, faceName);
  if (font->EdgeSize >= (uint32_t)kPatternEdgeFrom && MakeFontEdgePattern(font) < 0) return -1;
  if (CreateOSFont(options, font, characterSetNotChosen) < 0) return -1;
  // A name that cannot be converted does not fail the creation; the narrow name is just left
  // empty.
  if (ConvertCharCodeStringEx(font->FontName, -1, GetWideCharCode(), font->FontNameNarrow, sizeof font->FontNameNarrow,
                              GetNarrowCharCode()) <= 0)
    font->FontNameNarrow[0] = 0;
  // Text output has no grey levels: the cache is made for the type it draws.
  DropAntialiasingForTextOut(font);
  if (CreateFontToHandle(options, font, async) < 0) {
    DeleteOSFont(font);
    return -1;
  }
  return 0;
}

// Waits for a queued creation, so the answer is about the finished font and not about a request
// still running.
int IsFontHandleValid(int32_t font) { return GetFontHandleRecord(font) ? 1 : 0; }

int GetFontHandleSize(int32_t font) {
  const FontHandle* record = GetFontHandleRecord(font);
  return record ? record->Metrics.Size : -1;
}

int GetFontCharSpacing(int32_t font) {
  const FontHandle* record = GetFontHandleRecord(font);
  return record ? record->CharSpacing : -1;
}

// Each output pointer may be null to skip that value. The values are those stored at creation,
// after defaults and adjustments, and can differ from the arguments given then.
int GetFontHandleInfo(WChar* faceName, int32_t* size, int32_t* thickness, int32_t font, int32_t* fontType,
                      int32_t* charSet, int32_t* edgeSize, int32_t* italic) {
  const FontHandle* record = GetFontHandleRecord(font);
  if (!record) return -1;
  if (faceName) CopyWideStringSized(faceName, sizeof record->FontName, record->FontName);
  if (size) *size = record->Metrics.Size;
  if (thickness) *thickness = record->Metrics.Thickness;
  if (fontType) *fontType = (int32_t)record->FontType;
  if (charSet) *charSet = record->Metrics.CharSet;
  if (edgeSize) *edgeSize = (int32_t)record->EdgeSize;
  if (italic) *italic = record->Metrics.Italic;
  return 0;
}

// The first choice that is set wins: the font's own code, then its code page, then the library's
// narrow code. With TextCharCode -1 and code page 932 the result is 932; with 65535 it is
// GetNarrowCharCode().
int FontTextCharCode(const FontHandle* record) {
  if (record->TextCharCode >= 0) return record->TextCharCode;
  if (record->Metrics.CodePage < 65535) return record->Metrics.CodePage;
  return GetNarrowCharCode();
}

int GetFontTextCharCode(int32_t font) {
  const FontHandle* record = GetFontHandleRecord(font);
  return record ? FontTextCharCode(record) : -1;
}

// A negative code removes the font's own setting and brings back the choice by code page.
int SetFontTextCharCode(int code, int32_t font) {
  FontHandle* record = GetFontHandleRecord(font);
  if (!record) return -1;
  record->TextCharCode = code;
  return 0;
}

int SetFontCharSpacing(int spacing, int32_t font) {
  FontHandle* record = GetFontHandleRecord(font);
  if (!record) return -1;
  record->CharSpacing = spacing;
  return 0;
}

int SetFontLineHeight(int height, int32_t font) {
  FontHandle* record = GetFontHandleRecord(font);
  if (!record) return -1;
  record->LineHeight = height;
  // A separate mark, so that a height of 0 also counts as set and re-creation restores only
  // heights the program gave.
  record->LineHeightSet = 1;
  return 0;
}

int SetFontDeletedFlagAddress(int32_t font, int32_t* flagAddress) {
  FontHandle* record = GetFontHandleRecord(font);
  if (!record) return -1;
  record->DeletedFlagAddress = flagAddress;
  if (flagAddress) *flagAddress = 0;
  return 0;
}

// Takes effect for fonts created from now on; existing ones follow only when
// RecreateAllFontHandles builds them again from the current options.
int SetFontCachePremultipliedAlpha(int flag) {
  g_Options.PremultipliedAlpha = flag != 0;
  return 0;
}

int GetFontCreateOptions(int32_t out[5]) {
  out[0] = g_Options.NoTextureCache;
  out[1] = g_Options.AACache16Bit;
  out[2] = g_Options.CacheCharNumSetting;
  out[3] = g_Options.PremultipliedAlpha;
  out[4] = g_Options.NoHeightAdjust;
  return 0;
}

// Each font is saved, freed, allocated again under its old value and built anew, so handles held
// by the program stay usable. A font that fails is reported to its watchers and the loop goes on;
// the result is still 0.
int RecreateAllFontHandles() {
  HandleTypeEntry* entry = GetHandleTypeEntry(kFontHandleType);
  if (!entry || !entry->enabled) return -1;
  for (int32_t i = entry->lowestIndex; i <= entry->highestIndex; ++i) {
    auto* font = reinterpret_cast<FontHandle*>(entry->records[i]);
    if (!font) continue;
    const int32_t handle = font->Header.handle;
    KeptFontState kept{font->LineHeight, font->CharSpacing, font->TextCharCode, font->EdgeSize,
                       font->IsFontFile,  font->LineHeightSet, font->Header.deleteNotice, font->DeletedFlagAddress,
                       font->ImageGlyphCount, nullptr};
    // The handle lives on under the same value: its watchers are told only
    // when it cannot be made again.
    font->Header.deleteNotice = nullptr;
    font->DeletedFlagAddress = nullptr;
    // The list is lost with the old record, hence the heap copy. If the copy cannot be allocated,
    // the font is still re-created, only without its image glyphs.
    if (kept.imageGlyphCount > 0) {
      const size_t bytes = sizeof(GlyphCacheEntry) * (size_t)kept.imageGlyphCount;
      kept.imageGlyphs = static_cast<GlyphCacheEntry*>(RZ_ALLOC(bytes));
      if (kept.imageGlyphs) CopyBytes(kept.imageGlyphs, font->ImageGlyphs, bytes);
    }
    FontCreateOptions options = g_Options;
    int result = -1;
    if (kept.isFontFile) {
      const uint32_t size = font->FontFileImageSize;
      // Freeing the handle also frees the font file image, so the new font needs its own source
      // data. Asking for at least one byte keeps a null result meaning failure even for size 0.
      auto* copy = static_cast<uint8_t*>(RZ_ALLOC(size ? size : 1));
      if (!copy) {
        AddLogUtf16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
        // The old font has not been touched yet, so it stays as it is and gets its two
        // notification addresses back.
        font->Header.deleteNotice = kept.deleteNotice;
        font->DeletedFlagAddress = kept.deletedFlag;
        if (kept.imageGlyphs) RZ_FREE(kept.imageGlyphs);
        continue;
      }
      CopyBytes(copy, font->FontFileImage, size);
      FreeTypedHandle(handle, 0, 0);
      WaitGraphicsWindowActive();
      // Only the same handle value is of use. If it cannot be had, result stays -1 and the font
      // counts as lost.
      if (AllocTypedHandle(kFontHandleType, 0, handle) == handle) {
        result = CreateFontFromMemoryImage(&options, handle, copy, size, (int)kept.edgeSize, 0);
        if (result < 0) FreeTypedHandle(handle, 0, 0);
      }
      RZ_FREE(copy);
    } else {
      // Name, metrics and type are copied out first, because the font pointer is no longer valid
      // after FreeTypedHandle.
      WChar face[kFontNameUnits];
      CopyBytes(face, font->FontName, sizeof face);
      const FontMetricsBlock m = font->Metrics;
      const int type = (int)font->FontType;
      FreeTypedHandle(handle, 0, 0);
      WaitGraphicsWindowActive();
      if (AllocTypedHandle(kFontHandleType, 0, handle) == handle) {
        // The last argument is 0 because this creation runs at once, whatever the asynchronous
        // loading setting is.
        result = CreateFontHandleStatic(&options, handle, face, m.Size, m.Thickness, type, m.CharSet,
                                        (int)kept.edgeSize, m.Italic, 0);
        if (result < 0) FreeTypedHandle(handle, 0, 0);
      }
    }
    if (result < 0) {
      if (kept.deleteNotice) *kept.deleteNotice = -1;
      if (kept.deletedFlag) *kept.deletedFlag = 1;
      if (kept.imageGlyphs) RZ_FREE(kept.imageGlyphs);
      continue;
    }
    // These must follow the creation, which resets spacing, line height and text code to their
    // starting values.
    SetFontCharSpacing(kept.charSpacing, handle);
    if (kept.lineHeightSet) SetFontLineHeight(kept.lineHeight, handle);
    SetFontTextCharCode(kept.textCharCode, handle);
    if (FontHandle* made = GetFontHandleRecordNoWait(handle)) {
      // Image glyphs are the program's registrations; their graphs outlive the font.
      if (kept.imageGlyphs) {
        CopyBytes(made->ImageGlyphs, kept.imageGlyphs, sizeof(GlyphCacheEntry) * (size_t)kept.imageGlyphCount);
        made->ImageGlyphCount = kept.imageGlyphCount;
      }
      made->DeletedFlagAddress = kept.deletedFlag;
    }
    // Registered again only now that the new font stands, so the freeing of the old one did not
    // reach the program's variable.
    if (kept.deleteNotice) SetHandleDeleteNotice(handle, kept.deleteNotice);
    if (kept.imageGlyphs) RZ_FREE(kept.imageGlyphs);
  }
  return 0;
}

// Frees every font and, unless terminating, makes a new default font. The old default's settings
// are read first, since they disappear with its record.
int ResetFontHandles(int terminating) {
  AddLogUtf16(u"フォントの初期化を行います\n");
  IncLogIndent();
  DefaultFontChoice choice;
  GetDefaultFontChoice(&choice);
  // A living default font overrides the configured choice, so its look survives the reset. Without
  // one the configured choice is used unchanged.
  if (const FontHandle* current = GetFontHandleRecordNoWait(DefaultFontHandle())) {
    CopyBytes(choice.face, current->FontName, sizeof choice.face);
    choice.size = current->Metrics.Size;
    choice.thickness = current->Metrics.Thickness;
    choice.fontType = (int32_t)current->FontType;
    choice.charSet = current->Metrics.CharSet;
    choice.edgeSize = (int32_t)current->EdgeSize;
    choice.italic = current->Metrics.Italic;
  }
  FreeAllTypedHandles(kFontHandleType, nullptr);
  // The old value now names a freed handle and must not be looked up while the new font is being
  // made.
  SetDefaultFontHandleValue(-1);
  if (!terminating) {
    FontCreateOptions options = g_Options;
    int32_t handle = AllocTypedHandle(kFontHandleType, 0, -1);
    if (handle >= 0 && CreateFontHandleStatic(&options, handle, choice.face, choice.size, choice.thickness,
                                              choice.fontType, choice.charSet, choice.edgeSize, choice.italic, 0) < 0) {
      FreeTypedHandle(handle, 0, 0);
      handle = -1;
    }
    // If the creation failed this stores -1 and the reset still returns 0; the next lookup of the
    // default font calls CreateDefaultFont again.
    SetDefaultFontHandleValue(handle);
  }
  DecLogIndent();
  AddLogUtf16(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

int ResetFonts() { return ResetFontHandles(0); }

// The order matters: the handle type must be registered before ResetFontHandles allocates the
// default font, and that font's settings are completed before they are read there.
int InitializeFontSystem() {
  if (g_Initialized) return -1;
  g_Initialized = true;
  RegisterHandleType(kFontHandleType, (int32_t)sizeof(FontHandle), kFontMaxHandles, InitFontHandleRecord,
                     ReleaseFontHandleRecord, DumpFontHandle, RZ_W("Font"));
  g_FullWidthSpace = ConvertCharBetweenCodes(0x3000, kCharCodeUtf32Le, GetWideCharCode());
  CompleteDefaultFontSettings();
  InitializeGlyphConvertTables();
  ResetFontHandles(0);
  return 0;
}

int TerminateFontSystem() {
  if (!g_Initialized) return -1;
  // The fonts go first, while their type and its release callback are still registered. The
  // argument 1 keeps a new default font from being made.
  ResetFontHandles(1);
  UnregisterHandleType(kFontHandleType);
  ReleaseDefaultFontImages();
  g_Initialized = false;
  return 0;
}

}  // namespace ReRaz
