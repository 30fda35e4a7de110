// Restoring graphs after device loss. Every graph whose pixels were given
// keeps a reference-counted copy of where they came from (an absolute file
// name, a copy of the memory file image, or a copy of the base images); after
// the renderer has made the textures again, the restore refills each graph
// from it, decoding each run of graphs sharing one source once.
#include "Core/RzASyncLoad.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Graphics/RzDisplay.h"
#include "Files/RzFileStream.h"
#include "Font/RzFont.h"
#include "Graphics/RzGraphLoad.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

// One block: this head, then the kept data.
struct GraphRestoreSource {
  // Exactly one of fileName, memImage and color is set by the Keep functions, and the restore
  // tests them in that order to tell the kind of source. They point into this same block, so
  // freeing the block frees everything they name.
  WChar* fileName;
  BaseImage* color;
  BaseImage* alpha;
  void* memImage;
  int32_t memSize;
  void* alphaMemImage;
  int32_t alphaMemSize;
  // Handed to the decoder for file and memory sources, so two sources that differ here never share
  // a decode. Kept base images are written back without looking at it.
  int32_t premultiplied;
  // Counts the graphs holding the block. It starts at 0, and attaching the block to its first
  // graph raises it to 1.
  int32_t refCount;
};

namespace {

constexpr int kAbsolutePathUnits = 2048;
// Goes up once per real decode attempt; a cache hit leaves it unchanged.
int64_t g_DecodeCount = 0;

// Next multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
size_t Align16(size_t value) { return (value + 15) & ~(size_t)15; }

void Release(GraphRestoreSource* source) {
  if (source && --source->refCount == 0) RZ_FREE(source);
}

// The Keep functions fill in the fields of their own kind alone and rely on the rest of the head
// being zero. Returns null when the allocation fails.
GraphRestoreSource* NewBlock(size_t dataBytes) {
  const size_t head = Align16(sizeof(GraphRestoreSource));
  auto* source = static_cast<GraphRestoreSource*>(RZ_CALLOC(head + dataBytes));
  return source;
}

// Must round the head just as NewBlock does, or the data would start at one offset and be
// allocated for another.
uint8_t* DataOf(GraphRestoreSource* source) {
  return reinterpret_cast<uint8_t*>(source) + Align16(sizeof(GraphRestoreSource));
}

GraphRestoreSource* KeepFileName(const WChar* fileName) {
  WChar absolute[kAbsolutePathUnits];
  // An absolute name still finds the file if the working directory has changed by the time of the
  // restore. If none can be made, the name is kept as it was given.
  if (MakeAbsolutePathW(fileName, absolute, sizeof absolute, nullptr) < 0) {
    CopyWideStringSized(absolute, sizeof absolute, fileName);
  }
  const int length = WideStrLenUnits(absolute);
  GraphRestoreSource* source = NewBlock(((size_t)length + 1) * sizeof(WChar));
  if (!source) {
    AddLogUtf16(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  source->fileName = reinterpret_cast<WChar*>(DataOf(source));
  CopyBytes(source->fileName, absolute, ((size_t)length + 1) * sizeof(WChar));
  return source;
}

// Both memory images go back to back into one block: with sizes of 1000 and 200 the alpha image
// starts at byte 1000, with no padding. A size of zero or less is kept as 0, and memImage is still
// set, so the block counts as a memory source.
GraphRestoreSource* KeepMemory(const void* memImage, int32_t memSize, const void* alphaMemImage,
                               int32_t alphaMemSize) {
  const size_t size = memSize > 0 ? (size_t)memSize : 0;
  const size_t alphaSize = alphaMemImage && alphaMemSize > 0 ? (size_t)alphaMemSize : 0;
  GraphRestoreSource* source = NewBlock(size + alphaSize);
  if (!source) {
    AddLogUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  source->memImage = DataOf(source);
  source->memSize = (int32_t)size;
  CopyBytes(source->memImage, memImage, size);
  if (alphaSize) {
    source->alphaMemImage = DataOf(source) + size;
    source->alphaMemSize = (int32_t)alphaSize;
    CopyBytes(source->alphaMemImage, alphaMemImage, alphaSize);
  }
  return source;
}

// Bytes a kept copy of the image takes. A plain single-level image is copied
// row by row at its natural pitch, so a view into a larger image is never
// read past its own rows; other layouts are copied whole, every cube face.
bool IsPlainImage(const BaseImage* image) {
  return image->Color.FormatType == 0 && image->MipMapCount < 2 && image->CubeFaceCount != 6;
}
// Rows are padded to 4 bytes: 5 pixels of 3 bytes take 15 bytes and get a pitch of 16.
int32_t PlainPitch(const BaseImage* image) { return (image->Width * image->Color.PixelBytes + 3) & ~3; }
int64_t KeptBytes(const BaseImage* image) {
  // Widened before the multiplication, so a tall image cannot overflow 32 bits here.
  if (IsPlainImage(image)) return (int64_t)PlainPitch(image) * image->Height;
  const int64_t bytes = GetBaseImageDataSize(image);
  return bytes < 0 ? -1 : bytes * (image->CubeFaceCount == 6 ? 6 : 1);
}

// The block holds the colour record, the colour pixels, then the alpha record and the alpha
// pixels, each starting at a multiple of 16 bytes. The order and the rounding in the size below
// must match what the copy lambda does.
GraphRestoreSource* KeepImages(const BaseImage* color, const BaseImage* alpha) {
  const int64_t colorBytes = KeptBytes(color);
  const int64_t alphaBytes = alpha ? KeptBytes(alpha) : 0;
  GraphRestoreSource* source = nullptr;
  // A size that could not be determined (-1) or one at the limit leaves source null, and so ends
  // in the same log and return as a failed allocation.
  if (colorBytes >= 0 && alphaBytes >= 0 && colorBytes + alphaBytes < (int64_t)kMaxImageBytes) {
    const size_t record = Align16(sizeof(BaseImage));
    source = NewBlock(record + Align16((size_t)colorBytes) + (alpha ? record + (size_t)alphaBytes : 0));
  }
  if (!source) {
    AddLogUtf16(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  uint8_t* at = DataOf(source);
  // The write position is captured by reference, so the alpha copy carries on where the colour
  // copy ended.
  auto copy = [&at](const BaseImage* image, int64_t bytes) {
    auto* kept = reinterpret_cast<BaseImage*>(at);
    *kept = *image;
    at += Align16(sizeof(BaseImage));
    // The copied record still names the caller's pixels until this line points it at the block's
    // own.
    kept->Pixels = at;
    if (IsPlainImage(image)) {
      kept->Pitch = PlainPitch(image);
      const size_t row = (size_t)image->Width * image->Color.PixelBytes;
      // The two sides step by their own pitches. A view 100 pixels wide at 4 bytes each, inside an
      // image with a pitch of 4096, reads 400 bytes from every 4096 and stores them at a pitch of
      // 400.
      for (int y = 0; y < image->Height; ++y) {
        CopyBytes(at + (size_t)kept->Pitch * y, image->Pixels + (size_t)image->Pitch * y, row);
      }
    } else {
      CopyBytes(at, image->Pixels, (size_t)bytes);
    }
    at += Align16((size_t)bytes);
    return kept;
  };
  source->color = copy(color, colorBytes);
  if (alpha) source->alpha = copy(alpha, alphaBytes);
  return source;
}

void LogUtf16Name(const char16_t* format, const WChar* name) {
  char16_t text[kAbsolutePathUnits];
  // A name that cannot be converted is logged as an empty string.
  if (ConvertCharCodeStringEx(name, -1, GetWideCharCode(), text, sizeof text, kCharCodeUtf16Le) <= 0) text[0] = 0;
  AddLogFormatUtf16(format, text);
}

// The decoded images of the last file or memory source, kept while the next
// graph names the same source.
struct DecodeCache {
  // Set once a decode has been tried, even if it failed; decoded tells whether it worked.
  bool valid = false;
  bool decoded = false;
  // 0 means that both colour and alpha were decoded, above 0 colour alone, below 0 a failure.
  int status = -1;
  BaseImage color{};
  BaseImage alpha{};
  // Borrowed, not counted: the graph it came from must keep its source for as long as the cache is
  // in use.
  const GraphRestoreSource* source = nullptr;

  // Alpha is disposed of for status 0 alone, since no other status yields an alpha image. The
  // final reset makes a second call harmless.
  void Dispose() {
    if (decoded) {
      DisposeBaseImage(&color);
      if (status == 0) DisposeBaseImage(&alpha);
    }
    *this = DecodeCache{};
  }
};

// Names are compared by content, so graphs that were loaded separately from one file still share a
// decode. SameMemory compares addresses, so there the graphs must share the kept block itself.
bool SameFile(const GraphRestoreSource* a, const GraphRestoreSource* b) {
  return a && b && a->fileName && b->fileName && a->premultiplied == b->premultiplied &&
         CompareWideString(a->fileName, b->fileName) == 0;
}

bool SameMemory(const GraphRestoreSource* a, const GraphRestoreSource* b) {
  return a && b && a->memImage == b->memImage && a->memSize == b->memSize && a->alphaMemImage == b->alphaMemImage &&
         a->premultiplied == b->premultiplied;
}

// Decodes the source into the cache unless the cache holds it; false when it
// cannot be read.
bool Decode(DecodeCache* cache, const GraphRestoreSource* source, bool file) {
  // A failed decode is remembered too: the next graph with the same source gets false at once,
  // without a second attempt.
  if (cache->valid && (file ? SameFile(cache->source, source) : SameMemory(cache->source, source))) {
    return cache->decoded;
  }
  cache->Dispose();
  cache->valid = true;
  cache->source = source;
  ImageLoadParams params;
  FillImageLoadParams(&params, 0);
  params.PremultiplyAlpha = source->premultiplied;
  ++g_DecodeCount;
  if (file) {
    // An alpha image is asked for only when a companion file was found.
    const int companion = HasCompanionAlphaFile(&params, source->fileName);
    cache->status = LoadImageWithAlphaFile(&params, source->fileName, nullptr, 0, 0, nullptr, 0, 0, &cache->color,
                                           companion ? &cache->alpha : nullptr, 0, companion);
  } else {
    cache->status = LoadImageWithAlphaFile(
        &params, nullptr, source->memImage, (uint64_t)(uint32_t)source->memSize, 1, source->alphaMemImage,
        (uint64_t)(uint32_t)source->alphaMemSize, source->alphaMemImage ? 1 : 2, &cache->color,
        source->alphaMemImage ? &cache->alpha : nullptr, 0, source->alphaMemImage ? 1 : 0);
  }
  cache->decoded = cache->status >= 0;
  return cache->decoded;
}

}  // namespace

// ---- Keeping sources ----

int KeepGraphRestoreSource(GraphRecord* graph, GraphRestoreSource* source) {
  // The new reference first: when it is the record the graph already holds
  // with a count of 1, releasing first would free it and then keep it.
  if (source) ++source->refCount;
  // With a null source this just drops the old one, and the restore then skips the graph.
  Release(graph->restoreSource);
  graph->restoreSource = source;
  return 0;
}

// The piece shares its source graph's block, and its own sourceX and sourceY later pick the right
// part of the image.
int KeepSubRectRestoreSource(GraphRecord* graph, GraphRecord* sourceGraph) {
  return KeepGraphRestoreSource(graph, sourceGraph ? sourceGraph->restoreSource : nullptr);
}

int KeepGraphRestoreSource(int32_t graph, const WChar* fileName, const void* memImage, int32_t memSize,
                           const void* alphaMemImage, int32_t alphaMemSize, const BaseImage* color,
                           const BaseImage* alpha, int premultiplied, int32_t sourceGraph, int noWait) {
  GraphRecord* record = GetGraphRecord(graph, noWait);
  if (!record) return -1;
  // A source graph wins over all other arguments. With neither a source graph nor any data, the
  // graph's old source is dropped.
  if (sourceGraph >= 0 || (!fileName && !memImage && !color)) {
    GraphRecord* shared = sourceGraph >= 0 ? GetGraphRecord(sourceGraph, noWait) : nullptr;
    return KeepGraphRestoreSource(record, shared ? shared->restoreSource : nullptr);
  }
  GraphRestoreSource* source = fileName   ? KeepFileName(fileName)
                               : memImage ? KeepMemory(memImage, memSize, alphaMemImage, alphaMemSize)
                                          : KeepImages(color, alpha);
  if (!source) {
    // The old source is dropped as well, since it no longer describes the pixels the graph was
    // given.
    KeepGraphRestoreSource(record, nullptr);
    return -1;
  }
  source->premultiplied = premultiplied;
  source->refCount = 0;
  return KeepGraphRestoreSource(record, source);
}

const WChar* GetGraphRestoreFileName(const GraphRestoreSource* source) { return source ? source->fileName : nullptr; }

int64_t GetGraphRestoreDecodeCount() { return g_DecodeCount; }

// The image is copied into the graph and then kept as its restore source, so the caller may
// dispose of it afterwards. A failed transfer leaves the old source in place.
int ReloadGraphFromImageData(int32_t graph, const BaseImage* image, const BaseImage* alphaImage) {
  if (!IsGraphicsInitialized()) return -1;
  // Written as given: a fill or filter result has no colour-key pixels to drop.
  const int result = SetGraphImageData(image, alphaImage, 0, 0, graph, 0, 0);
  if (result != 0) return result;
  KeepGraphRestoreSource(graph, nullptr, nullptr, 0, nullptr, 0, image, alphaImage, 0, -1, 0);
  return result;
}

// ---- Device loss ----

int DeleteDeviceLostGraphs() {
  HandleTypeEntry* entry = GetHandleTypeEntry(kGraphHandleType);
  if (!entry || !entry->enabled || entry->count == 0) return 0;
  for (int32_t i = entry->lowestIndex; i <= entry->highestIndex; ++i) {
    auto* graph = reinterpret_cast<GraphRecord*>(entry->records[i]);
    if (graph && graph->image && graph->deleteOnDeviceLost) FreeTypedHandle(graph->header.handle, 0, 0);
  }
  return 0;
}

int RunGraphRestore() {
  const int async = IsASyncLoadEnabled();
  // Asynchronous loading is off until the hook and the fonts are done, so that loads they start
  // finish before this returns; the earlier setting is put back at the end.
  SetASyncLoadEnabled(0);
  // A user hook replaces the built-in restore altogether.
  const GraphRestoreHook hook = g_DrawAside.restoreHook ? g_DrawAside.restoreHook : RestoreGraphsAfterDeviceLoss;
  hook();
  RecreateAllFontHandles();
  SetASyncLoadEnabled(async);
  return 0;
}

int RestoreGraphsAfterDeviceLoss() {
  AddLogUtf16(u"グラフィックを復帰します\n");
  HandleTypeEntry* entry = GetHandleTypeEntry(kGraphHandleType);
  if (!entry || !entry->enabled || entry->count == 0) {
    AddLogUtf16(u"グラフィックの復帰が完了しました\n");
    return 0;
  }
  for (int32_t i = entry->lowestIndex; i <= entry->highestIndex; ++i) {
    auto* graph = reinterpret_cast<GraphRecord*>(entry->records[i]);
    // The flag belongs to the image, which several graphs can share, so it is cleared for all of
    // them before the second pass begins to set it.
    if (graph && graph->image) graph->image->restored = 0;
  }
  // With two caches, a memory graph between two graphs of one file does not push the decoded file
  // out.
  DecodeCache fileCache, memoryCache;
  for (int32_t i = entry->lowestIndex; i <= entry->highestIndex; ++i) {
    auto* graph = reinterpret_cast<GraphRecord*>(entry->records[i]);
    if (!graph || !graph->restoreSource || !graph->image || graph->image->restored) continue;
    const GraphRestoreSource* source = graph->restoreSource;
    const BaseImage* color = nullptr;
    const BaseImage* alpha = nullptr;
    if (source->fileName) {
      if (!Decode(&fileCache, source, true)) {
        LogUtf16Name(u"Image File Load Error : %s", source->fileName);
        // A source that cannot be read costs this graph its pixels, but the loop goes on with the
        // others.
        continue;
      }
      color = &fileCache.color;
      alpha = fileCache.status == 0 ? &fileCache.alpha : nullptr;
    } else if (source->memImage) {
      if (!Decode(&memoryCache, source, false)) {
        AddLogUtf16(u"メモリからの画像データのローができませんでした");
        continue;
      }
      color = &memoryCache.color;
      alpha = memoryCache.status == 0 ? &memoryCache.alpha : nullptr;
    } else if (source->color) {
      // Used straight from the kept block: nothing is decoded, and nothing has to be disposed of
      // later.
      color = source->color;
      alpha = source->alpha;
    } else {
      continue;
    }
    const int32_t handle = graph->header.handle;
    const int format = graph->image->colorFormatIndex;
    if (format >= 12 && format <= 18) {
      // Block-compressed textures take the whole image at once; the graphs
      // sharing it are then done.
      const PixelRect whole{0, 0, color->Width, color->Height};
      TransferBaseImageToGraph(&whole, 0, 0, handle, color, alpha, graph->image->format.blendImage, 1, 1, 0);
      graph->image->restored = 1;
    } else {
      // Each graph refills its own part from its stored corner. The image is not marked as
      // restored, so other graphs sharing it still get their turn.
      SetGraphImageData(color, alpha, graph->sourceX, graph->sourceY, handle, 1, 0);
    }
  }
  // The caches still hold the last decoded images when the loop ends.
  fileCache.Dispose();
  memoryCache.Dispose();
  AddLogUtf16(u"グラフィックの復帰が完了しました\n");
  return 0;
}

}  // namespace ReRaz
