// The font system's records and the functions its modules call in each other:
// the Font handle record (FontHandle) with its glyph cache, the platform font
// state, the font data file layout, and the internal steps of creation,
// caching, conversion, layout and the software text path. Only the font
// modules and their tests include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzASyncLoad.h"
#include "Image/RzBaseImage.h"
#include "Font/RzFont.h"
#include "Core/RzHandle.h"
#include "Core/RzMemory.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

struct MemImg;

constexpr int kGlyphCacheEntries = 2025;  // the cache uses at most 2024; one more ends the cells
constexpr int kGlyphCacheMaxCells = 2024;
constexpr int kGlyphListMax = 1024;
constexpr int kImageGlyphMax = 256;
constexpr int kFontNameUnits = 256;
constexpr int kFontMaxHandles = 256;

struct DirectGlyphSlot;

// 16 bytes, the same in memory and in font data files.
struct KerningPair {
  uint32_t First;
  uint32_t Second;
  int32_t Amount;
  uint32_t Reserved;
};
static_assert(sizeof(KerningPair) == 16, "KerningPair layout");

struct GlyphCacheEntry {
  uint32_t Code;
  uint32_t SecondCode;  // the variation selector after the character, 0 for none
  uint8_t InUse;
  uint8_t IsImageGlyph;
  int16_t DrawX, DrawY;  // from the pen position and the line top
  int16_t Advance;
  uint16_t Width, Height;
  int32_t CellIndex;  // image glyphs: the graph handle; -1 ends the cells
  int32_t CellColumn, CellRow;
  KerningPair* Kerning;  // the font's first pair whose First is Code
  uint32_t KerningCount;
  uint32_t Reserved;
  DirectGlyphSlot* TableSlot;  // null while the entry is in List
};

struct DirectGlyphSlot {
  uint32_t Used;
  GlyphCacheEntry* Entry;
};

// The platform layer's part of a font record.
struct OSFontState {
  uint32_t UseTextOut;  // no outlines: glyphs come from text output
  void* WorkDIB;
  uint8_t* WorkDIBBits;
  int32_t WorkDIBPitch;
  void* Font;
  uint8_t* OutlineBuffer;
  uint32_t OutlineBufferSize;
};

// The metrics block of a font record and of a font data header (64 bytes).
struct FontMetricsBlock {
  uint16_t Thickness;
  uint16_t Size;
  uint16_t Height;
  uint16_t HeightAdjust;
  uint8_t Italic;
  uint8_t Reserved0;
  uint16_t MaxWidth;
  uint16_t CharSet;
  uint16_t CodePage;
  uint16_t Ascent;
  uint16_t Reserved1;
  uint32_t KerningPairCount;
  uint8_t Reserved2[40];
};
static_assert(sizeof(FontMetricsBlock) == 64, "FontMetricsBlock layout");

struct FontFileCharEntry;
struct GraphPartMemo;

struct FontHandle {
  HandleRecordHeader Header;
  OSFontState* OSFont;
  int32_t* DeletedFlagAddress;
  uint32_t IsFontFile;
  uint8_t* FontFileImage;
  uint32_t FontFileImageSize;
  uint8_t* FontFileHeader;
  FontFileCharEntry* FontFileCharTable;
  const uint8_t* FontFileGlyphData;
  uint32_t FontFileImageKind;  // 0 (1 bit), 4 or 8 bits a pixel
  const FontFileCharEntry** FontFileCodeTable;
  const FontFileCharEntry** FontFileWideCodeList;
  uint8_t* FontFileUnpackBuffer;
  uint32_t FontFileWideCount;  // entries in FontFileWideCodeList
  uint32_t FontFileGlyphDataSize;
  GlyphCacheEntry Glyphs[kGlyphCacheEntries];
  DirectGlyphSlot DirectTable[65536];
  int32_t ListCount;
  GlyphCacheEntry* List[kGlyphListMax];  // oldest first
  int32_t NextSlot;
  int32_t CacheCharNum;
  uint8_t* MemCacheImage;
  int32_t MemCachePitch;
  int32_t MemCacheBitDepth;
  KerningPair* KerningPairs;
  int32_t ImageGlyphCount;
  GlyphCacheEntry ImageGlyphs[kImageGlyphMax];
  char FontNameNarrow[256];
  WChar FontName[kFontNameUnits];
  FontMetricsBlock Metrics;  // Thickness .. KerningPairCount, as in a font data header
  int32_t TextCharCode;  // -1 when not set
  int32_t CharSpacing;
  uint32_t LineHeightSet;
  int32_t LineHeight;
  uint32_t FontType;
  uint32_t EdgeSize;
  BaseImage EdgePattern;  // edge sizes above 4: a filled circle
  int32_t CacheWidth, CacheHeight;
  int32_t CellsPerColumn;
  uint8_t* GlyphWorkBuffer;
  int32_t GlyphWorkBufferSize;
  int32_t CacheGraph;
  int32_t CacheEdgeGraph;
  int32_t CacheGraphLost;
  BaseImage CacheImage;
  uint32_t CacheGraphBitDepth;  // 16 or 32
  uint32_t PremultipliedAlpha;
  int32_t TextureWidth, TextureHeight;
  float InvTextureWidth, InvTextureHeight;
  uint32_t CacheDirty;
  PixelRect CacheDirtyRect;
  uint32_t TextureCache;
  OSFontState OSFontStateRecord;
  // Scaled draws' part records, two (edge, text) for each cache cell;
  // made at the first scaled draw (RzTextLayout.cpp), freed with the cache.
  GraphPartMemo* PartMemos;
  int32_t PartMemoCount;

  bool HasEdge() const { return (FontType & 1) != 0; }
  bool IsAntialiased() const { return (FontType & 2) != 0; }
};

// ---- Font data file layout ----
constexpr uint32_t kFontFileHeadSize = 24;
constexpr uint32_t kFontFileCharTableOffset = 412;
constexpr uint32_t kFontFileMetricsOffset = 280;
constexpr uint32_t kFontFileImageKindOffset = 344;
constexpr uint32_t kFontFileV0Gap = 44;  // version 0 lacks offsets 300..343

struct FontFileCharEntry {
  uint32_t Code;
  uint8_t Packed;
  uint8_t Unused0;
  int16_t XOffset;
  int16_t YOffset;
  int16_t Advance;
  uint16_t Width;
  uint16_t Height;
  uint32_t ImageOffset;  // from the start of the glyph data
  uint32_t Pitch;
  uint8_t Unused1[8];
};
static_assert(sizeof(FontFileCharEntry) == 32, "FontFileCharEntry layout");

// ---- Handles (RzFontHandle.cpp) ----
// Resolves -2, validates and waits for a pending creation; null when invalid.
FontHandle* GetFontHandleRecord(int32_t font);
// The record without waiting (workers fill records they own).
FontHandle* GetFontHandleRecordNoWait(int32_t font);
// The code set a font's texts are in (GetFontTextCharCode of its record).
int FontTextCharCode(const FontHandle* record);
int CreateFontHandleStatic(const FontCreateOptions* options, int32_t handle, const WChar* faceName, int size,
                           int thickness, int fontType, int charSet, int edgeSize, int italic, int async);
int ResetFontHandles(int terminating);
// Measures with pack(nullptr, &size), allocates, packs and queues a request
// running function for the handle: 0, or -1 (nothing queued).
template <typename Pack>
int QueueFontRequest(int32_t handle, ASyncLoadFunction function, Pack pack) {
  int32_t size = 0;
  pack(nullptr, &size);
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  if (!request) return -1;
  request->function = function;
  int32_t offset = 0;
  pack(request->arguments, &offset);
  if (QueueASyncLoadRequestForHandle(handle, request) == 0) return 0;
  FreeTagged(request);
  return -1;
}
// Ends a queued creation: stores the result in the record, ends the
// operation and frees the handle when the creation failed.
void FinishQueuedFontCreation(int32_t handle, int result);
void CurrentFontCreateOptions(FontCreateOptions* options);
// Makes the EdgePattern circle of an edge size above 4; 0 or -1.
int MakeFontEdgePattern(FontHandle* font);
// The engine's code of U+3000 in the wide code.
uint32_t FullWidthSpaceCode();
int IsFontSystemInitialized();
int FontDefaultCharSet();

// ---- Glyph cache (RzGlyphCache.cpp) ----
int CreateFontToHandle(const FontCreateOptions* options, FontHandle* font, int async);
int SetupGlyphCacheGraph(FontHandle* font, int async);
int ClearGlyphCache(FontHandle* font, int async);
// The direct table's slot of a character, or null for one kept in the list
// (beyond 16 bits or with a second code).
inline const DirectGlyphSlot* DirectGlyphSlotOf(const FontHandle* font, uint32_t code, uint32_t secondCode) {
  return code <= 0xFFFF && secondCode == 0 ? &font->DirectTable[code] : nullptr;
}
GlyphCacheEntry* FindOrCacheGlyph(FontHandle* font, uint32_t code, uint32_t secondCode, FontHandle** outFont,
                                  int* outX, int* outY, int useImageGlyphs, int logFailure);
GlyphCacheEntry* CacheGlyph(int count, const uint32_t* codes, const uint32_t* secondCodes, FontHandle* font,
                            int markDirty);
int UploadGlyphCacheTexture(FontHandle* font);
// Frees the cache images, the work buffer and the cache graphs.
void ReleaseGlyphCache(FontHandle* font);
int AddImageGlyphToFontCore(FontHandle* font, const WChar* text, int32_t graph, int x, int y, int advance);
// Unregisters an entry from DirectTable or List (its cell is about to change).
void UnregisterGlyphEntry(FontHandle* font, GlyphCacheEntry* entry);
void RegisterGlyphEntry(FontHandle* font, GlyphCacheEntry* entry);

// ---- Conversion into the cache (RzGlyphConvert.cpp) ----
// Source kinds of ConvertGlyphBitmapToCache.
enum GlyphSourceKind : int {
  kGlyphBits1 = 0,
  kGlyphBits1x4 = 1,
  kGlyphBits1x8 = 2,
  kGlyphBits1x16 = 3,
  kGlyphNibbles = 4,
  kGlyphTextOut = 5,
  kGlyphLevel17 = 6,
  kGlyphLevel65 = 7,
  kGlyphLevel256 = 8,
};
struct GlyphBitmap {
  int kind;
  const uint8_t* bits;  // null: no pixels
  int width, height, pitch;
  int xOffset, yOffset, advance;  // source pixels (times the factor for kinds 1 to 3)
  int isSpace;
};
int ConvertGlyphBitmapToCache(FontHandle* font, GlyphCacheEntry* entry, uint32_t code, uint32_t secondCode,
                              const GlyphBitmap& bitmap, int markDirty);
void InitializeGlyphConvertTables();
// Bytes GlyphWorkBuffer needs for a cell size.
int32_t GlyphWorkBufferBytes(int cellSize);

// ---- Platform font layer (RzFontPlatform.cpp) ----
int CreateOSFont(const FontCreateOptions* options, FontHandle* font, int characterSetNotChosen);
int DeleteOSFont(FontHandle* font);
int ReleaseOSFont(FontHandle* font);
// A font without outlines draws through text output, which has no grey levels.
void DropAntialiasingForTextOut(FontHandle* font);
int CreateGlyphWorkDIB(const FontCreateOptions* options, FontHandle* font, int async);
int SetupGlyphRenderDC(FontHandle* font);
int ReleaseGlyphRenderDC(FontHandle* font);
int RenderGlyphOS(FontHandle* font, GlyphCacheEntry* entry, uint32_t code, uint32_t secondCode, int markDirty);
// The platform character set of an engine character-set index; the text code page (65535 none).
int PlatformCharSetOf(int charSet);
int CodePageOfCharSet(int charSet);

// ---- Font data files (RzFontData.cpp) ----
int CreateFontFromMemoryImage(const FontCreateOptions* options, int32_t handle, const void* image, uint32_t size,
                              int edgeSize, int async);
// The same with the name the checks' log lines give for the source (null: a
// memory image). Every field is checked before it is used: a violation logs
// the source and the field and fails.
int CreateFontFromMemoryImageNamed(const FontCreateOptions* options, int32_t handle, const void* image,
                                   uint32_t size, int edgeSize, int async, const WChar* source);
// Frees the font's copy of the file with its tables and its unpack buffer.
void FreeFontFileImage(FontHandle* font);
// The glyph fetch of CacheGlyph for a font-file font; -1 when it has no glyph.
int RenderGlyphFromFontFile(FontHandle* font, GlyphCacheEntry* entry, uint32_t code, uint32_t secondCode,
                            int markDirty);

// ---- Default font (RzDefaultFont.cpp) ----
int32_t DefaultFontHandle();
void CompleteDefaultFontSettings();
void ReleaseDefaultFontImages();
// The default-font settings ResetFontHandles makes a font from.
struct DefaultFontChoice {
  WChar face[kFontNameUnits];
  int32_t size, thickness, fontType, charSet, edgeSize, italic;
};
void GetDefaultFontChoice(DefaultFontChoice* choice);
void SetDefaultFontHandleValue(int32_t handle);

// ---- String layout (RzTextLayout.cpp) ----
struct StringDrawArgs {
  int mode;  // 1 draws, 0 measures
  int x, y;
  int scaled;
  double scaleX, scaleY;
  const WChar* text;
  uint32_t color;
  MemImg* destination;    // null: through the graphics front-end
  const PixelRect* clip;  // bounds the pixels written into destination
  FontHandle* font;
  uint32_t edgeColor;
  int length;           // units; negative: up to the terminator
  int32_t* outSize;     // width, height; may be null
  int32_t* outLines;    // may be null
};
int DrawStringCore(const StringDrawArgs& args);
int PrepareStringGlyphs(FontHandle* font, const WChar* text, int length, uint32_t* codes, uint32_t* secondCodes,
                        int* count);

// ---- Text drawing paths (RzTextDraw.cpp) ----
// A text of the font's text code converted into the engine's wide code: on
// the stack up to 504 units, else in a heap block of 2 x units + 32 bytes.
class WideText {
 public:
  // units: the text's length in units of its code, or -1 to measure it.
  WideText(const void* text, CharCodeId code, int units = -1);
  ~WideText();
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  bool ok() const { return text_ != nullptr; }
  const WChar* text() const { return text_; }
  int length() const { return length_; }

 private:
  WChar local_[512];
  WChar* text_ = nullptr;
  int length_ = 0;
};
int DrawStringGPU(int x, int y, const WChar* text, int length, uint32_t color, FontHandle* font, uint32_t edgeColor);
int DrawScaledStringGPU(int x, int y, double scaleX, double scaleY, const WChar* text, int length, uint32_t color,
                        FontHandle* font, uint32_t edgeColor);

}  // namespace ReRaz
