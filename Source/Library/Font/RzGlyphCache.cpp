// The glyph cache of a font: sizing and creating it (a texture graph mirrored
// from a CPU image while a hardware renderer draws, a plain memory image
// otherwise), re-making its graph after the graphics system lost it, emptying
// it, looking glyphs up and rasterising missing ones into cells taken in
// cyclic order, sending the changed part to the texture, and the image glyphs
// (graphs standing in for characters). Called by font creation and by string
// layout, on the main thread (creation also on a loading worker).
#include "Graphics/RzDisplay.h"
#include "Font/RzFontInternal.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// The screen share the texture cache may cover (85 %).
constexpr int kCacheAreaPercent = 85;
// Caps one plane on each side, whatever the device allows; an edged font's image is twice as wide
// as its plane.
constexpr int kMaxCacheTextureSide = 8192;
// The memory cache holds about 320 KB of cells, at least 20 of them.
constexpr int kMemoryCacheBytes = 327680;
// Takes over once a cell is larger than 128 pixels, since 327680 / (128 * 128) is exactly 20.
constexpr int kMemoryCacheMinCells = 20;
// Compared with the final cell side, after the edge has been added and the size rounded.
constexpr int kMaxCellSize = 1024;

// Expects a value of 0 or more: RoundUp(13, 8) is 20 / 8 * 8 = 16, and a value already on a
// multiple stays as it is.
int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// Grows one plane from 8 x 8 by doubling a side at a time until it holds enough cells. With
// 32-pixel cells, no requested count and a 1920 x 1080 screen the target is 1762560 pixels: 1024 x
// 1024 falls short, 2048 x 1024 is enough and gives 64 * 32 = 2048 cells, unless the cell limit
// stops it sooner. The caller must have refused a cell of 0, which is a divisor here.
void SizeTextureCache(FontHandle* font, const FontCreateOptions* options, int cell) {
  int maxTexture = GraphicsCaps().maxTextureSize;
  if (maxTexture <= 0) maxTexture = 2048;
  // The edge plane lies to the right of the glyph plane in one texture, so each gets half the
  // width.
  int maxWidth = font->HasEdge() ? maxTexture / 2 : maxTexture;
  int maxHeight = maxTexture;
  if (maxWidth > kMaxCacheTextureSide) maxWidth = kMaxCacheTextureSide;
  if (maxHeight > kMaxCacheTextureSide) maxHeight = kMaxCacheTextureSide;
  int32_t screenWidth = 0, screenHeight = 0;
  GetScreenSize(&screenWidth, &screenHeight);
  // Widened to 64 bits before multiplying: a 7680 x 4320 screen times 85 is already above the
  // 32-bit signed range.
  const int64_t target = (int64_t)screenWidth * screenHeight * kCacheAreaPercent / 100;
  int w = 8, h = 8;
  int n = (8 / cell) * (8 / cell);
  for (;;) {
    // Tested first, so the limit also holds against a larger requested count; the texture keeps
    // the size it has reached.
    if (n >= kGlyphCacheMaxCells) {
      n = kGlyphCacheMaxCells;
      break;
    }
    // A requested count replaces the screen-area target. It is a minimum: asking for 100 cells of
    // 32 pixels passes 256 x 256 (64 cells) and stops at 512 x 256 with 128.
    if (options->CacheCharNumSetting > 0) {
      if (n >= options->CacheCharNumSetting) break;
    } else if ((int64_t)w * h >= target && n >= 10) {
      break;
    }
    // Width doubles first and height catches up, so the plane is square or twice as wide as high
    // until one side meets its limit; then the other grows alone.
    if (w < maxWidth) {
      if (h < maxHeight && w > h) {
        h *= 2;
      } else {
        w *= 2;
      }
    } else {
      // Both sides are at their limit. The count may still be 0 here, which CreateFontToHandle
      // checks for.
      if (h >= maxHeight) break;
      h *= 2;
    }
    n = (w / cell) * (h / cell);
  }
  font->CacheWidth = w;
  font->CacheHeight = h;
  font->CacheCharNum = n;
  // Cells are numbered down a column first; ClearGlyphCache turns a cell number into a column and
  // row with this value.
  font->CellsPerColumn = h / cell;
}

// The graph-creation settings the cache graph is made under, put back afterwards.
struct CacheGraphSettings {
  int32_t hardwareRefused;
  int32_t createOptionInverted;
  // The initialisers save both settings before the body overwrites them. The settings are global,
  // so an object of this type should live just as long as the graph creation it serves.
  CacheGraphSettings() : hardwareRefused(g_DrawAside.hardwareRefused),
                         createOptionInverted(g_DrawAside.graphCreateOptionInverted) {
    g_DrawAside.hardwareRefused = 0;
    g_DrawAside.graphCreateOptionInverted = 1;
  }
  ~CacheGraphSettings() {
    g_DrawAside.hardwareRefused = hardwareRefused;
    g_DrawAside.graphCreateOptionInverted = createOptionInverted;
  }
};

// Leaves both handles at -1, so a second call does nothing to the graphs.
void DeleteCacheGraphs(FontHandle* font) {
  if (font->CacheGraph >= 0) {
    // The graph must not write its lost flag into a record that is going away.
    SetGraphLostFlagPointer(font->CacheGraph, nullptr);
    // The edge handle is a sub-rectangle of the cache graph, so it goes before the graph it refers
    // to.
    if (font->CacheEdgeGraph >= 0) FreeTypedHandle(font->CacheEdgeGraph, 0, 0);
    FreeTypedHandle(font->CacheGraph, 0, 0);
  }
  font->CacheGraph = -1;
  font->CacheEdgeGraph = -1;
}

}  // namespace

// Settles the cell size, then builds a texture cache or, when that is not wanted or fails, a
// memory cache, and last the work buffers. It rewrites Height and MaxWidth in the metrics with the
// edge included, so running it again on the same metrics would add the edge twice. On -1 the
// buffers made so far stay in the font, where ReleaseGlyphCache frees them.
int CreateFontToHandle(const FontCreateOptions* options, FontHandle* font, int async) {
  FontMetricsBlock& m = font->Metrics;
  const int edge = font->HasEdge() ? (int)font->EdgeSize : 0;
  int maxWidth = m.MaxWidth + 2 * edge;
  // With a widest glyph of 21, a height of 25 and an edge of 2, the width goes 25 to 32, the
  // height 29 to 30, and the cell becomes 32 x 32.
  maxWidth = RoundUp(maxWidth, 8);
  int height = m.Height + 2 * edge;
  height = RoundUp(height, 2);
  m.Height = (uint16_t)height;
  const int cell = maxWidth > height ? maxWidth : height;
  // From here on MaxWidth is the side of the square cell, and ConvertGlyphBitmapToCache reads it
  // as such. The cast may cut a huge value, but the checks below use the uncut integer.
  m.MaxWidth = (uint16_t)cell;
  // Metrics come from the platform or a font data file: a cell no cache could
  // hold, or an empty one (both caches divide by its size), is refused before
  // anything is sized from it.
  if (cell > kMaxCellSize) {
    AddLogFormatUtf16(u"Font glyph cell too large : %d", cell);
    return -1;
  }
  if (cell < 1) {
    AddLogUtf16(u"Font glyph cell empty : the widest glyph and the height are 0");
    return -1;
  }

  font->TextureCache = IsHardwareInUse() && options->NoTextureCache == 0 ? 1 : 0;
  // Also decides the precision of reduced glyphs: Normalise keeps up to 65 or 256 levels for 32
  // bits and 17 for 16 bits.
  font->CacheGraphBitDepth = font->TextureCache && font->IsAntialiased() && options->AACache16Bit == 0 ? 32 : 16;
  font->PremultipliedAlpha = options->PremultipliedAlpha ? 1 : 0;
  font->CacheDirty = 0;
  font->CacheDirtyRect = PixelRect{0, 0, 0, 0};

  if (font->TextureCache) SizeTextureCache(font, options, cell);
  if (font->TextureCache && font->CacheCharNum < 1) {
    // Not one cell fits the largest texture: the memory cache takes the font.
    AddLogUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
    font->TextureCache = 0;
  }
  if (font->TextureCache) {
    BaseImage& image = font->CacheImage;
    const ColorData* format = font->IsAntialiased()
                                  ? GetStandardColorData(1, 0, font->CacheGraphBitDepth == 32 ? 1 : 0, 0)
                                  : GetStandardColorData(0, 1, 0, 0);
    CopyBytes(&image.Color, format, sizeof image.Color);
    // Glyph plane on the left, edge plane of the same size on the right.
    image.Width = (edge ? 2 : 1) * font->CacheWidth;
    image.Height = font->CacheHeight;
    image.Pitch = image.Color.PixelBytes * image.Width;
    image.MipMapCount = 0;
    image.CubeFaceCount = 0;
    image.Pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)image.Pitch * (size_t)image.Height));
    if (!image.Pixels) {
      AddLogUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
      return -1;
    }
    // An empty pixel is all zero for premultiplied alpha, otherwise white with alpha 0, the same
    // values PlainPixel gives for no coverage.
    if (font->PremultipliedAlpha) {
      ClearBaseImageToColor(&image, 0, 0, 0, 0);
    } else {
      ClearBaseImageToColor(&image, 255, 255, 255, 0);
    }
    // SetupGlyphCacheGraph returns at once unless this is 1, so a first creation is presented as a
    // lost graph.
    font->CacheGraphLost = 1;
    // Failure here is not fatal: the image is dropped and the memory cache below takes over.
    if (SetupGlyphCacheGraph(font, async) < 0) {
      AddLogUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
      font->TextureCache = 0;
      DisposeBaseImage(&image);
    }
  }
  if (!font->TextureCache) {
    font->MemCacheBitDepth = font->FontType == kFontTypeNormal ? 1 : 8;
    int n = options->CacheCharNumSetting;
    if (n <= 0) {
      // Counts a byte per pixel even for 1-bit cells: a 32-pixel cell gives 327680 / 1024 = 320
      // cells.
      n = kMemoryCacheBytes / (cell * cell);
      if (n < kMemoryCacheMinCells) n = kMemoryCacheMinCells;
    }
    if (n > kGlyphCacheMaxCells) n = kGlyphCacheMaxCells;
    // The memory cache is a single column of cells, so CellColumn is 0 for each of them and the
    // writer needs just a y position.
    font->CacheWidth = cell;
    font->CacheHeight = cell * n;
    font->CacheCharNum = n;
    font->CellsPerColumn = n;
    // Rounds up to whole bytes: a 30-pixel cell at 1 bit takes 37 / 8 = 4 bytes a row.
    font->MemCachePitch = (cell * font->MemCacheBitDepth + 7) / 8;
    font->MemCacheImage = static_cast<uint8_t*>(RZ_CALLOC((size_t)font->MemCachePitch * (size_t)font->CacheHeight));
    if (!font->MemCacheImage) {
      AddLogUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
      return -1;
    }
    // After a failed texture attempt the lost flag is already 0, so this returns 0 without making
    // a graph.
    if (SetupGlyphCacheGraph(font, async) < 0) {
      AddLogUtf16(u"フォント用描画スクリーンの作成に失敗しました\n");
      return -1;
    }
  }
  font->GlyphWorkBufferSize = GlyphWorkBufferBytes(cell);
  font->GlyphWorkBuffer = static_cast<uint8_t*>(RZ_ALLOC((size_t)font->GlyphWorkBufferSize));
  if (!font->GlyphWorkBuffer) {
    AddLogUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  if (CreateGlyphWorkDIB(options, font, async) < 0) return -1;
  // Gives the memory cache its cell positions, because SetupGlyphCacheGraph skips its own clearing
  // when no graph is due.
  ClearGlyphCache(font, async);
  return 0;
}

// Makes the cache graph when the lost flag is 1, for a new font as well as after a loss; otherwise
// it returns 0 and changes nothing. The CPU image is left alone, but the lookup tables are
// emptied, so glyph pointers obtained earlier no longer stand for their characters.
int SetupGlyphCacheGraph(FontHandle* font, int async) {
  if (font->CacheGraphLost != 1) return 0;
  font->CacheGraphLost = 0;
  GraphCreateParams params;
  if (font->IsAntialiased()) {
    InitGraphCreateParams(&params, (int)font->CacheGraphBitDepth, 1, 0);
  } else {
    InitGraphCreateParams(&params, 16, 0, 1);
  }
  params.keepAlways = 1;
  // A graph still there (its contents were lost) goes first.
  DeleteCacheGraphs(font);
  const int edge = font->HasEdge();
  {
    // The block bounds the lifetime of the forced settings; they are restored before anything
    // below runs.
    CacheGraphSettings forced;
    font->CacheGraph =
        CreateGraphFromParams(&params, (edge ? 2 : 1) * font->CacheWidth, font->CacheHeight, 0, 0, async, 0);
    if (font->CacheGraph >= 0 && edge) {
      const float w = (float)font->CacheWidth, h = (float)font->CacheHeight;
      // A second handle onto the right half of the same graph, starting at x = CacheWidth, so that
      // the edge can be drawn separately from the glyph.
      font->CacheEdgeGraph = CreateSubRectGraphHandle(font->CacheWidth, 0, font->CacheWidth, font->CacheHeight, w,
                                                      0.0f, w, h, font->CacheGraph, 0);
    }
  }
  if (font->CacheGraph < 0) {
    font->CacheGraph = -1;
    return -1;
  }
  // The graphics system writes to this field of the font later on, so the font must not move or be
  // freed before DeleteCacheGraphs detaches the pointer.
  SetGraphLostFlagPointer(font->CacheGraph, &font->CacheGraphLost);
  int32_t tw = 0, th = 0;
  QueryGraphTextureSize(font->CacheGraph, &tw, &th);
  font->TextureWidth = tw;
  font->TextureHeight = th;
  font->InvTextureWidth = tw > 0 ? 1.0f / (float)tw : 0.0f;
  font->InvTextureHeight = th > 0 ? 1.0f / (float)th : 0.0f;
  // The whole CPU image goes up with the next glyph: the new texture holds nothing.
  ClearGlyphCache(font, async);
  return 0;
}

void ReleaseGlyphCache(FontHandle* font) {
  DeleteCacheGraphs(font);
  if (font->MemCacheImage) RZ_FREE(font->MemCacheImage);
  font->MemCacheImage = nullptr;
  if (font->GlyphWorkBuffer) RZ_FREE(font->GlyphWorkBuffer);
  font->GlyphWorkBuffer = nullptr;
  DisposeBaseImage(&font->CacheImage);
  if (font->PartMemos) RZ_FREE(font->PartMemos);
  font->PartMemos = nullptr;
  font->PartMemoCount = 0;
}

// Forgets the cached glyphs without touching pixels; each cell is wiped when its next glyph is
// converted. Image glyphs are kept.
int ClearGlyphCache(FontHandle* font, int async) {
  FillBytes(font->DirectTable, 0, sizeof font->DirectTable);
  FillBytes(font->Glyphs, 0, sizeof font->Glyphs);
  FillBytes(font->List, 0, sizeof font->List);
  font->ListCount = 0;
  const int perColumn = font->CellsPerColumn > 0 ? font->CellsPerColumn : 1;
  const int count = font->CacheCharNum < kGlyphCacheMaxCells ? font->CacheCharNum : kGlyphCacheMaxCells;
  for (int i = 0; i < count; ++i) {
    GlyphCacheEntry& e = font->Glyphs[i];
    e.CellIndex = i;
    // With 32 cells per column, cell 70 lands in column 2, row 6.
    e.CellColumn = i / perColumn;
    e.CellRow = i % perColumn;
  }
  // End marker after the last usable cell. With a full-sized cache this is index
  // kGlyphCacheMaxCells, so the array needs one element more than that.
  font->Glyphs[count].CellIndex = -1;
  font->NextSlot = 0;
  return 0;
}

// Removes the entry from whichever lookup holds it: a set TableSlot means the direct table, a null
// one the list.
void UnregisterGlyphEntry(FontHandle* font, GlyphCacheEntry* entry) {
  if (!entry->InUse) return;
  if (entry->TableSlot) {
    if (entry->TableSlot->Entry == entry) {
      entry->TableSlot->Used = 0;
      entry->TableSlot->Entry = nullptr;
    }
    entry->TableSlot = nullptr;
  } else {
    for (int i = 0; i < font->ListCount; ++i) {
      if (font->List[i] != entry) continue;
      // Closing the gap keeps the list in order of age, which RegisterGlyphEntry relies on when it
      // drops the first element.
      MoveBytes(&font->List[i], &font->List[i + 1], sizeof font->List[0] * (size_t)(font->ListCount - i - 1));
      --font->ListCount;
      font->List[font->ListCount] = nullptr;
      break;
    }
  }
  entry->InUse = 0;
}

// Codes up to 0xFFFF without a second code get a direct slot; the rest go to the list. The entry
// must have been unregistered first, or its former character would still lead to it.
void RegisterGlyphEntry(FontHandle* font, GlyphCacheEntry* entry) {
  if (entry->Code <= 0xFFFF && entry->SecondCode == 0) {
    DirectGlyphSlot& slot = font->DirectTable[entry->Code];
    if (slot.Used && slot.Entry && slot.Entry != entry) {
      // An older cell of the same character is forgotten.
      slot.Entry->TableSlot = nullptr;
      // With InUse at 0, a later UnregisterGlyphEntry on that cell returns early and cannot clear
      // the slot that now belongs to the new entry.
      slot.Entry->InUse = 0;
    }
    slot.Used = 1;
    slot.Entry = entry;
    entry->TableSlot = &slot;
    return;
  }
  if (font->ListCount >= kGlyphListMax) {
    GlyphCacheEntry* oldest = font->List[0];
    MoveBytes(&font->List[0], &font->List[1], sizeof font->List[0] * (size_t)(font->ListCount - 1));
    --font->ListCount;
    // The dropped glyph loses its lookup, not its cell; the cell is refilled when the cycle
    // reaches it.
    if (oldest) oldest->InUse = 0;
  }
  font->List[font->ListCount++] = entry;
  entry->TableSlot = nullptr;
}

// Searches image glyphs, then the direct table or the list, and rasterises on a miss. The returned
// entry belongs to the font and is overwritten once its cell is reused, so it should not be kept
// across later lookups.
GlyphCacheEntry* FindOrCacheGlyph(FontHandle* font, uint32_t code, uint32_t secondCode, FontHandle** outFont,
                                  int* outX, int* outY, int useImageGlyphs, int logFailure) {
  if (outFont) *outFont = font;
  if (outX) *outX = 0;
  if (outY) *outY = 0;
  // Searched first, so a graph set for a character wins over the font's own glyph. Image glyphs
  // have a second code of 0, so a character with a variation selector does not match them.
  if (useImageGlyphs) {
    for (int i = 0; i < font->ImageGlyphCount; ++i) {
      GlyphCacheEntry& e = font->ImageGlyphs[i];
      if (e.Code == code && e.SecondCode == secondCode) return &e;
    }
  }
  if (const DirectGlyphSlot* slot = DirectGlyphSlotOf(font, code, secondCode)) {
    if (slot->Used) return slot->Entry;
  } else {
    for (int i = 0; i < font->ListCount; ++i) {
      GlyphCacheEntry* e = font->List[i];
      if (e->Code == code && e->SecondCode == secondCode) return e;
    }
  }
  if (GlyphCacheEntry* e = CacheGlyph(1, &code, &secondCode, font, 1)) return e;
  if (logFailure) AddLogUtf16(u"テキストキャッシュの追加に失敗しました\n");
  return nullptr;
}

// Rasterises the codes into successive cells and returns the entry of the last one, or null if
// that one failed, even when earlier ones succeeded.
GlyphCacheEntry* CacheGlyph(int count, const uint32_t* codes, const uint32_t* secondCodes, FontHandle* font,
                            int markDirty) {
  if (font->TextureCache && !Graphics_Hardware_IsDeviceValid()) return nullptr;
  const bool platform = font->IsFontFile == 0;
  if (platform && SetupGlyphRenderDC(font) < 0) return nullptr;
  GlyphCacheEntry* result = nullptr;
  for (int i = 0; i < count; ++i) {
    GlyphCacheEntry* entry = &font->Glyphs[font->NextSlot];
    const int rendered = platform ? RenderGlyphOS(font, entry, codes[i], secondCodes[i], markDirty)
                                  : RenderGlyphFromFontFile(font, entry, codes[i], secondCodes[i], markDirty);
    if (rendered < 0) {
      // NextSlot stays put after a failure, so the next code is tried in the same cell.
      result = nullptr;
      continue;
    }
    result = entry;
    // Wrapping to 0 overwrites cells in the order they were filled, regardless of how recently
    // they were used.
    if (++font->NextSlot >= font->CacheCharNum) font->NextSlot = 0;
  }
  // One transfer serves the whole batch, using the merged rectangle of the cells it touched.
  UploadGlyphCacheTexture(font);
  if (platform) ReleaseGlyphRenderDC(font);
  return result;
}

int UploadGlyphCacheTexture(FontHandle* font) {
  if (!font->CacheDirty) return 0;
  font->CacheDirty = 0;
  if (font->CacheGraph < 0 || !font->CacheImage.Pixels) return 0;
  // The dirty rectangle is kept in glyph-plane coordinates. The edge plane needs the same area
  // moved by CacheWidth: with a plane 512 wide, columns 64 to 96 become 576 to 608.
  PixelRect rect = font->CacheDirtyRect;
  TransferBaseImageToGraphAt(&font->CacheImage, nullptr, &rect, rect.left, rect.top, font->CacheGraph, 1, 0);
  if (font->HasEdge()) {
    rect.left += font->CacheWidth;
    rect.right += font->CacheWidth;
    TransferBaseImageToGraphAt(&font->CacheImage, nullptr, &rect, rect.left, rect.top, font->CacheGraph, 1, 0);
  }
  return 0;
}

// Adds a character drawn from a graph, or replaces the one already set for that code. Returns -1,
// changing nothing, when a new code finds the table full.
int AddImageGlyphToFontCore(FontHandle* font, const WChar* text, int32_t graph, int x, int y, int advance) {
  uint32_t code = (uint16_t)text[0];
  // Joins a surrogate pair: 0xD83D 0xDE00 gives 0xF600 + 0x10000 = 0x1F600.
  if (code >= 0xD800 && code <= 0xDBFF) code = (((code & 0x3FF) << 10) | ((uint16_t)text[1] & 0x3FF)) + 0x10000;
  GlyphCacheEntry* entry = nullptr;
  for (int i = 0; i < font->ImageGlyphCount; ++i) {
    if (font->ImageGlyphs[i].Code == code) {
      entry = &font->ImageGlyphs[i];
      break;
    }
  }
  if (!entry) {
    if (font->ImageGlyphCount >= kImageGlyphMax) return -1;
    entry = &font->ImageGlyphs[font->ImageGlyphCount++];
  }
  int32_t width = 0, height = 0;
  QueryGraphSize(graph, &width, &height);
  FillBytes(entry, 0, sizeof *entry);
  entry->Code = code;
  entry->InUse = 1;
  entry->IsImageGlyph = 1;
  entry->DrawX = (int16_t)x;
  entry->DrawY = (int16_t)y;
  entry->Advance = (int16_t)advance;
  entry->Width = (uint16_t)width;
  entry->Height = (uint16_t)height;
  // For an image glyph this field holds the graph handle, not a cell number; IsImageGlyph tells
  // the two apart.
  entry->CellIndex = graph;
  entry->TableSlot = nullptr;
  return 0;
}

}  // namespace ReRaz
