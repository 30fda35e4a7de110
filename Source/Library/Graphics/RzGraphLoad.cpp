// Loading images into graphs. A load copies the global settings into a
// request, allocates its handles at once and either runs the request now or
// queues it to the loading threads; the body decodes, creates the graph,
// uploads the pixels and keeps the source for a restore after device loss.
#include "Graphics/RzGraphLoad.h"

#include <cstddef>

#include "Core/RzASyncLoad.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Graphics/RzDisplay.h"
#include "Files/RzFileStream.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzHandle.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Image/RzImageSignature.h"
#include "Movie/RzMovie.h"

namespace ReRaz {

namespace {

constexpr int kNameStackUnits = 512;
constexpr int kAbsolutePathUnits = 2048;

// A slot of 0 or more means the caller is itself a loading thread; such a caller runs its loads in
// place instead of queueing them.
bool OnLoadingThread() { return GetCurrentASyncLoadRequestSlot() >= 0; }

// Logs the format with the file name made absolute, in UTF-16.
void LogWithAbsoluteName(const char16_t* format, const WChar* fileName) {
  WChar absolute[kAbsolutePathUnits];
  // When the path cannot be made absolute, the name is logged as it was given.
  if (MakeAbsolutePathW(fileName, absolute, sizeof absolute, nullptr) < 0) {
    CopyWideStringSized(absolute, sizeof absolute, fileName);
  }
  char16_t text[kAbsolutePathUnits];
  if (ConvertCharCodeStringEx(absolute, -1, GetWideCharCode(), text, sizeof text, kCharCodeUtf16Le) <= 0) text[0] = 0;
  AddLogFormatUtf16(format, text);
}

// A name in the narrow code as a wide string: on the stack while it fits,
// else on the heap.
struct WideName {
  // The text may point into this object, so it must stay in scope, and must not be copied, while
  // the text is in use.
  WChar stackUnits[kNameStackUnits];
  WChar* heap = nullptr;
  const WChar* text = nullptr;

  // False when the heap block cannot be had.
  bool Convert(const char* name) {
    if (GetNarrowCharCode() == GetWideCharCode()) {
      // Same code: the caller's text already is the wide form.
      text = reinterpret_cast<const WChar*>(name);
      return true;
    }
    int length = 0;
    while (name[length]) ++length;
    WChar* out = stackUnits;
    size_t bytes = sizeof stackUnits;
    // Names of up to 496 characters stay on the stack, since 496 + 16 is 512 units; 497 gives 513
    // and goes to the heap. The 16 spare units also leave room for the terminator.
    if (length + 16 >= kNameStackUnits + 1) {
      bytes = ((size_t)length + 16) * 2;
      heap = static_cast<WChar*>(RZ_ALLOC(bytes));
      if (!heap) return false;
      out = heap;
    }
    ConvertCharCodeStringEx(name, -1, GetNarrowCharCode(), out, bytes, GetWideCharCode());
    text = out;
    return true;
  }
  ~WideName() {
    if (heap) RZ_FREE(heap);
  }
};

// Packed runs land wherever the previous one ended; the records read in place
// (base images, the handle array) get a pad run first so that they start on
// 8 bytes, as the request's argument block does.
void PackAligned(uint8_t* block, int32_t* offset, const void* bytes, int32_t length) {
  static const uint8_t zeros[8] = {};
  const int32_t start = (int32_t)offsetof(ASyncLoadRequest, arguments);
  const int32_t pad = *offset < 0 ? 0 : (8 - (start + *offset + 4) % 8) % 8;
  // The pad run is written even when its length is 0, so that UnpackAligned can skip exactly one
  // run without knowing the length.
  PackASyncArgBytes(block, offset, zeros, pad);
  PackASyncArgBytes(block, offset, bytes, length);
}

// The first call only steps over the pad run; the second returns the bytes themselves, in place
// inside the block.
const void* UnpackAligned(const uint8_t* block, int32_t* offset) {
  UnpackASyncArgBytes(block, offset);
  return UnpackASyncArgBytes(block, offset);
}

// The order here must match UnpackRequest step for step, as the runs carry no names. Memory images
// are not packed: the copied request holds just their pointers, so those blocks must stay valid
// until the queued load has run. The same goes for anything the BaseImage records point to.
void PackRequest(uint8_t* block, int32_t* offset, const GraphLoadRequest* request, const WChar* absoluteName) {
  PackASyncArgBytes(block, offset, request, (int32_t)sizeof *request);
  PackASyncArgWideString(block, offset, absoluteName);
  PackASyncArgInt32(block, offset, request->colorImage ? 1u : 0u);
  if (request->colorImage) PackAligned(block, offset, request->colorImage, (int32_t)sizeof(BaseImage));
  PackASyncArgInt32(block, offset, request->alphaImage ? 1u : 0u);
  if (request->alphaImage) PackAligned(block, offset, request->alphaImage, (int32_t)sizeof(BaseImage));
  if (request->cells.total > 0 && request->cells.handles) {
    PackAligned(block, offset, request->cells.handles, request->cells.total * (int32_t)sizeof(int32_t));
  }
}

// Points the unpacked request at the packed name, images and handles.
void UnpackRequest(ASyncLoadRequest* queued, GraphLoadRequest* request, int32_t** handles) {
  int32_t offset = 0;
  // The copied request still holds the caller's pointers for the name and images, which may be
  // stale by now, so the lines below replace them with pointers into the block. They are valid
  // only as long as the queued request is.
  CopyBytes(request, UnpackASyncArgBytes(queued->arguments, &offset), sizeof *request);
  request->fileName = UnpackASyncArgWideString(queued->arguments, &offset);
  request->colorImage = UnpackASyncArgInt32(queued->arguments, &offset)
                            ? static_cast<const BaseImage*>(UnpackAligned(queued->arguments, &offset))
                            : nullptr;
  request->alphaImage = UnpackASyncArgInt32(queued->arguments, &offset)
                            ? static_cast<const BaseImage*>(UnpackAligned(queued->arguments, &offset))
                            : nullptr;
  // Single graph loads pass null, as they pack no handle array. A division may unpack it
  // unconditionally because RunDivGraphLoadRequest refuses an empty cell set before queueing.
  if (handles) {
    // The packed copy: the caller's array may be gone by now.
    *handles = static_cast<int32_t*>(const_cast<void*>(UnpackAligned(queued->arguments, &offset)));
    request->cells.handles = *handles;
  }
}

// Packs and queues the request for the handle; null name keeps the request's.
ASyncLoadRequest* BuildQueuedRequest(const GraphLoadRequest* request, ASyncLoadFunction function) {
  WChar absolute[kAbsolutePathUnits];
  const WChar* name = nullptr;
  if (request->fileName) {
    // A relative name would otherwise be resolved against whatever directory is current when the
    // loading thread reaches the request.
    if (MakeAbsolutePathW(request->fileName, absolute, sizeof absolute, nullptr) < 0) {
      CopyWideStringSized(absolute, sizeof absolute, request->fileName);
    }
    name = absolute;
  }
  int32_t size = 0;
  // The first pass has no block and only adds up the size; the second writes the same runs. Both
  // must get the same arguments, or the block would not fit its contents.
  PackRequest(nullptr, &size, request, name);
  ASyncLoadRequest* queued = AllocASyncLoadRequest(size);
  if (!queued) return nullptr;
  queued->function = function;
  int32_t offset = 0;
  PackRequest(queued->arguments, &offset, request, name);
  return queued;
}

// The result is stored before the count is lowered, so that whoever waits for the count finds it
// in place. A failed load frees the graph only if the load allocated it; a reused graph remains
// the caller's.
void GraphLoadTask(ASyncLoadRequest* queued) {
  GraphLoadRequest request;
  UnpackRequest(queued, &request, nullptr);
  const int result = LoadGraphCore(&request, 1);
  if (HandleRecordHeader* record = GetHandleRecord(request.graph)) record->asyncResult = result;
  DecHandleASyncCount(request.graph);
  if (result < 0 && !request.reuse) FreeTypedHandle(request.graph, 0, 0);
}

// Skips entries of 0 or below, which hold no handle, and sets each entry to -1 so that a second
// call over the same array frees nothing.
void FreeCells(int32_t* handles, int count) {
  for (int i = 0; i < count; ++i) {
    if (handles[i] > 0) FreeTypedHandle(handles[i], 0, 0);
    handles[i] = -1;
  }
}

// Settles the counts that RunDivGraphLoadRequest left pending: one for each cell, and one for the
// base graph when the cells are new. The handles come from the packed copy, so the caller's array
// is not written here and keeps its numbers even if the division fails.
void DivGraphLoadTask(ASyncLoadRequest* queued) {
  GraphLoadRequest request;
  int32_t* handles = nullptr;
  UnpackRequest(queued, &request, &handles);
  const int result = LoadDivGraphCore(&request, 1);
  // The base graph goes before any cell is released: a waiter on the cells
  // must never see the division's own graph still alive.
  if (!request.reuse) {
    if (HandleRecordHeader* record = GetHandleRecord(request.baseGraph)) record->asyncResult = result;
    DecHandleASyncCount(request.baseGraph);
    FreeTypedHandle(request.baseGraph, 0, 0);
  }
  // A failed division's cells go as their count reaches zero, under the
  // handle lock: a waiter must never see a finished cell still alive.
  const bool freeCells = !request.reuse && result < 0;
  // Results and free marks go onto the cells in a pass of their own, before any cell's count is
  // lowered, so a waiter released by the first cell already finds the outcome on the others.
  for (int i = 0; i < request.cells.total; ++i) {
    if (HandleRecordHeader* record = GetHandleRecord(handles[i])) {
      record->asyncResult = result;
      if (freeCells) record->freeWhenLoaded = 1;
    }
  }
  for (int i = 0; i < request.cells.total; ++i) DecHandleASyncCount(handles[i]);
  if (freeCells) FreeCells(handles, request.cells.total);
}

}  // namespace

// ---- Settings ----

int LoadGraphParamInit(GraphLoadParams* params) {
  // Takes a snapshot of the current global settings for images, movies and division. A load that
  // has been queued works from this copy, so later changes to the globals do not reach these
  // settings.
  FillImageLoadParams(&params->image, 0);
  GetMovieGraphDefaults(params->movieSettings);
  InitDivisionParams(&params->create);
  return 0;
}

int PrepareGraphFileLoad(GraphLoadParams* params, const WChar*) { return LoadGraphParamInit(params); }
int PrepareDivGraphFileLoad(GraphLoadParams* params, const WChar*) { return LoadGraphParamInit(params); }

// ---- Single graphs ----

int32_t LoadGraphFromFile(const char* fileName, int) {
  if (!fileName) return -1;
  return LoadGraphFromFileCore(fileName);
}

int32_t LoadGraphFromFileCore(const char* fileName) {
  WideName name;
  // The converted name may sit inside this local object; that is enough, because the load below
  // has either finished with it or packed its own copy before returning.
  if (!name.Convert(fileName)) return -1;
  return LoadGraphFromFileWide(name.text);
}

int32_t LoadGraphFromFileWide(const WChar* fileName) {
  if (!fileName) return -1;
  GraphLoadParams params;
  PrepareGraphFileLoad(&params, fileName);
  return BuildGraphFileLoadRequest(&params, 0, -1, fileName, IsASyncLoadEnabled(), 0);
}

// With reuse set, graph names the existing graph to load into; otherwise its value is ignored and
// replaced by a newly allocated handle.
int32_t BuildGraphFileLoadRequest(const GraphLoadParams* params, int reuse, int32_t graph, const WChar* fileName,
                                  int asyncFlag, int noWait) {
  GraphLoadRequest request{};
  request.params = *params;
  request.reuse = reuse;
  request.graph = graph;
  request.baseGraph = -1;
  request.fileName = fileName;
  return RunGraphLoadRequest(&request, asyncFlag, noWait);
}

// Leaves the file name and memory image null, which is what makes ReadImageToBaseImage take the
// base images, as it checks them last.
int32_t LoadGraphFromImageRequest(const GraphLoadParams* params, int reuse, int32_t graph, const BaseImage* color,
                                  const BaseImage* alpha, int asyncFlag, int noWait) {
  GraphLoadRequest request{};
  request.params = *params;
  request.reuse = reuse;
  request.graph = graph;
  request.baseGraph = -1;
  request.colorImage = color;
  request.alphaImage = alpha;
  return RunGraphLoadRequest(&request, asyncFlag, noWait);
}

int32_t LoadGraphFromImageRequestB(const GraphLoadParams* params, int reuse, int32_t graph, const void* memImage,
                                   int32_t memSize, const void* alphaMemImage, int32_t alphaMemSize, int asyncFlag) {
  GraphLoadRequest request{};
  request.params = *params;
  request.reuse = reuse;
  request.graph = graph;
  request.baseGraph = -1;
  request.memImage = memImage;
  request.memSize = memSize;
  request.alphaMemImage = alphaMemImage;
  request.alphaMemSize = alphaMemSize;
  return RunGraphLoadRequest(&request, asyncFlag, 0);
}

// Returns the new handle, 0 for a successful load into an existing graph, or -1. A queued load
// reports success as soon as it is queued; its real result is stored on the handle by
// GraphLoadTask.
int32_t RunGraphLoadRequest(GraphLoadRequest* request, int asyncFlag, int noWait) {
  const bool onLoader = OnLoadingThread();
  if (!onLoader) WaitWhileInactive();
  bool raised = false;
  if (request->reuse) {
    // A graph with a load still pending is refused, so two loads do not write to it at once.
    if (IsHandleASyncLoading(request->graph) != 0) return -1;
    // On a loading thread the reused graph is marked as loading for the duration of the work; the
    // count is lowered again only if raising it succeeded.
    if (onLoader) raised = IncHandleASyncCount(request->graph, -1) == 0;
  } else {
    request->graph = AllocTypedHandle(kGraphHandleType, noWait, -1);
    if (request->graph < 0) return -1;
    // A handle allocated with noWait is treated as arriving with its count already raised, which
    // therefore has to be lowered on each way out.
    raised = noWait != 0;
  }
  const int32_t graph = request->graph;
  const int32_t success = request->reuse ? 0 : graph;

  // Loads started on a loading thread ignore asyncFlag and run in place.
  if (asyncFlag && !onLoader) {
    // The task lowers the graph's count only once, so the one raised above must be given back
    // before queueing or the graph would stay marked as loading.
    if (raised) DecHandleASyncCount(graph);
    ASyncLoadRequest* queued = BuildQueuedRequest(request, GraphLoadTask);
    if (queued) {
      if (QueueASyncLoadRequestForHandle(graph, queued) == 0) return success;
      // A request that was not accepted still belongs to this function.
      RZ_FREE(queued);
    }
    if (!request->reuse) FreeTypedHandle(graph, 0, 0);
    return -1;
  }

  const int result = LoadGraphCore(request, noWait);
  if (raised) DecHandleASyncCount(graph);
  if (result < 0) {
    if (!request->reuse) FreeTypedHandle(graph, 0, 0);
    return -1;
  }
  return success;
}

// Finds out whether the companion exists by opening and closing it through the caller's own file
// functions; without an open function the answer is no.
int HasCompanionAlphaFile(const ImageLoadParams* params, const WChar* fileName) {
  WChar name[kAbsolutePathUnits];
  MakeAlphaImageFileName(fileName, name, sizeof name);
  const FileStream stream = params->FileFuncs.open ? params->FileFuncs.open(name, 0, 0, 0) : 0;
  if (!stream) return 0;
  params->FileFuncs.close(stream);
  return 1;
}

// Takes the first source present, in the order file, memory image, base images. Returns 0 for
// colour with alpha, 1 for colour alone and negative on failure; useColor and useAlpha then point
// at the images to use.
int ReadImageToBaseImage(const GraphLoadRequest* request, GraphLoadResult* result) {
  *result = GraphLoadResult{};
  result->status = -1;
  // The no-alpha-file flag stops the companion image from being looked for.
  BaseImage* alphaOut = request->params.create.noAlphaFile ? nullptr : &result->alpha;
  if (request->fileName) {
    const int companion = alphaOut ? HasCompanionAlphaFile(&request->params.image, request->fileName) : 0;
    result->status = LoadImageWithAlphaFile(&request->params.image, request->fileName, nullptr, 0, 0, nullptr, 0, 0,
                                            &result->color, companion ? alphaOut : nullptr, 0, companion);
    result->owned = 1;
  } else if (request->memImage) {
    // An alpha image is read exactly when the caller supplied one; noAlphaFile governs only the
    // file case.
    result->status = LoadImageWithAlphaFile(&request->params.image, nullptr, request->memImage,
                                            (uint64_t)(uint32_t)request->memSize, 1, request->alphaMemImage,
                                            (uint64_t)(uint32_t)request->alphaMemSize,
                                            request->alphaMemImage ? 1 : 2, &result->color,
                                            request->alphaMemImage ? &result->alpha : nullptr, 0,
                                            request->alphaMemImage ? 1 : 0);
    result->owned = 1;
  } else if (request->colorImage) {
    // These images are borrowed: owned stays 0, so DisposeLoadResult leaves them to the caller.
    result->useColor = request->colorImage;
    result->useAlpha = request->alphaImage;
    result->status = request->alphaImage ? 0 : 1;
    return result->status;
  }
  // Also reached when the request names no source at all, as the status is still the -1 set at the
  // top. Clearing owned keeps a later dispose from touching images that were not produced.
  if (result->status < 0) {
    result->owned = 0;
    return -1;
  }
  result->useColor = &result->color;
  result->useAlpha = result->status == 0 ? &result->alpha : nullptr;
  return result->status;
}

namespace {
// Clearing owned makes a second call harmless.
void DisposeLoadResult(GraphLoadResult* result) {
  if (!result->owned) return;
  DisposeBaseImage(&result->color);
  DisposeBaseImage(&result->alpha);
  result->owned = 0;
}

// The restore source of a load: its file, or else its memory images, or else
// its base images.
int KeepLoadSource(const GraphLoadRequest* request, int32_t graph, int32_t sourceGraph, int noWait) {
  // A cell of a division refers to another graph that holds the source, so the file name or image
  // is not stored again for each cell.
  if (sourceGraph >= 0) {
    return KeepGraphRestoreSource(graph, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, sourceGraph, noWait);
  }
  const int premultiplied = request->params.image.PremultiplyAlpha;
  if (request->fileName) {
    return KeepGraphRestoreSource(graph, request->fileName, nullptr, 0, nullptr, 0, nullptr, nullptr, premultiplied,
                                  -1, noWait);
  }
  if (request->memImage) {
    return KeepGraphRestoreSource(graph, nullptr, request->memImage, request->memSize, request->alphaMemImage,
                                  request->alphaMemImage ? request->alphaMemSize : 0, nullptr, nullptr, premultiplied,
                                  -1, noWait);
  }
  return KeepGraphRestoreSource(graph, nullptr, nullptr, 0, nullptr, 0, request->colorImage, request->alphaImage,
                                premultiplied, -1, noWait);
}
}  // namespace

// Tries the data as an image first, then as a movie. Failure leaves the handle allocated; the
// caller frees it, since only the caller knows what to do with its counts.
int LoadGraphCore(GraphLoadRequest* request, int noWait) {
  const int32_t graph = request->graph;
  GraphLoadResult loaded;
  if (ReadImageToBaseImage(request, &loaded) >= 0) {
    const int result = CreateGraphsFromLoadedImage(&request->params.create, request->reuse, graph, loaded.useColor,
                                                   loaded.useAlpha, noWait);
    // The source is kept only for a graph that was really created. The outcome of keeping it is
    // not checked, so a load still succeeds when its source could not be stored.
    if (result == 0) KeepLoadSource(request, graph, -1, noWait);
    DisposeLoadResult(&loaded);
    return result;
  }
  // An existing graph can be reloaded only from an image; the movie path is for new graphs.
  if (request->reuse) return -1;
  uint8_t head[kImageSignatureBytes];
  size_t headBytes = 0;
  if (request->fileName) {
    const FileStream stream = OpenFileStream(request->fileName, 0, 0, 0);
    if (!stream) {
      LogWithAbsoluteName(u"画像ファイル %s がありません", request->fileName);
      return -1;
    }
    headBytes = ReadFileStream(head, 1, sizeof head, stream);
    CloseFileStream(stream);
  } else if (!request->memImage) {
    return -1;
  } else {
    const size_t size = request->memSize > 0 ? (size_t)request->memSize : 0;
    // Reads no further than the memory image goes: a 5-byte image yields at most 5 head bytes, and
    // a negative size counts as empty.
    headBytes = size < sizeof head ? size : sizeof head;
    CopyBytes(head, request->memImage, headBytes);
  }
  // An image the decoders refused is no movie: a damaged one is not handed
  // to the platform players (one never answered on a PNG cut short).
  if (IdentifyImageSignature(head, headBytes) != ImageSignature::None) {
    if (request->fileName) {
      LogWithAbsoluteName(u"Image File Load Error : %s \n", request->fileName);
    } else {
      AddLogFormatUtf16(u"Image File Load Error : %s \n", u"");
    }
    return -1;
  }
  if (SetupGraphFromFileOrMovie(request, graph, request->fileName, request->memImage, request->memSize, noWait) < 0) {
    return -1;
  }
  // Black until the first frame; a queued load leaves that to the movie.
  if (!OnLoadingThread()) FillGraph(graph, 0, 0, 0, 0, 0);
  return 0;
}

// ---- Divided graphs ----

int LoadDivGraphFromFile(const char* fileName, int total, int countX, int countY, int cellWidth, int cellHeight,
                         int32_t* handles, int, int stepX, int stepY) {
  if (!fileName) return -1;
  return LoadDivGraphFromFileCore(fileName, total, countX, countY, cellWidth, cellHeight, handles, stepX, stepY);
}

int LoadDivGraphFromFileCore(const char* fileName, int total, int countX, int countY, int cellWidth, int cellHeight,
                             int32_t* handles, int stepX, int stepY) {
  WideName name;
  if (!name.Convert(fileName)) return -1;
  return LoadDivGraphFromFileWide(name.text, total, countX, countY, cellWidth, cellHeight, handles, stepX, stepY);
}

// Returns 0 on success, not a handle; the cell handles are written to the caller's array, which
// needs room for total entries.
int LoadDivGraphFromFileWide(const WChar* fileName, int total, int countX, int countY, int cellWidth,
                             int cellHeight, int32_t* handles, int stepX, int stepY) {
  if (!fileName || !handles) return -1;
  GraphLoadParams params;
  PrepareDivGraphFileLoad(&params, fileName);
  return BuildDivGraphFileLoadRequest(
      &params, 0, fileName, WholePixelCells(total, countX, countY, cellWidth, cellHeight, stepX, stepY, handles),
      IsASyncLoadEnabled(), 0);
}

// Both graph fields start at -1: a division has no single target graph, and RunDivGraphLoadRequest
// allocates the base graph itself when the cells are new.
int BuildDivGraphFileLoadRequest(const GraphLoadParams* params, int reuse, const WChar* fileName,
                                 const DivGraphCells& cells, int asyncFlag, int noWait) {
  GraphLoadRequest request{};
  request.params = *params;
  request.reuse = reuse;
  request.graph = -1;
  request.baseGraph = -1;
  request.fileName = fileName;
  request.cells = cells;
  return RunDivGraphLoadRequest(&request, asyncFlag, noWait);
}

int BuildDivLoadRequestFromArgs(const GraphLoadParams* params, int reuse, const MemoryImageFiles& files,
                                const DivGraphCells& cells, int asyncFlag, int noWait) {
  GraphLoadRequest request{};
  request.params = *params;
  request.reuse = reuse;
  request.graph = -1;
  request.baseGraph = -1;
  request.memImage = files.image;
  request.memSize = files.size;
  request.alphaMemImage = files.alphaImage;
  request.alphaMemSize = files.alphaSize;
  request.cells = cells;
  return RunDivGraphLoadRequest(&request, asyncFlag, noWait);
}

// The memory images must outlive the call when asynchronous loading is on, because the queued
// request refers to them by pointer.
int CreateDivGraphFromMemoryFile(const void* memImage, int memSize, int total, int countX, int countY, int cellWidth,
                                 int cellHeight, int32_t* handles, int, const void* alphaMemImage, int alphaMemSize) {
  if (!memImage || !handles) return -1;
  GraphLoadParams params;
  LoadGraphParamInit(&params);
  MemoryImageFiles files;
  files.image = memImage;
  files.size = memSize;
  files.alphaImage = alphaMemImage;
  files.alphaSize = alphaMemSize;
  // Steps 0: the cells touch, in whole and in float pixels alike.
  return BuildDivLoadRequestFromArgs(&params, 0, files,
                                     WholePixelCells(total, countX, countY, cellWidth, cellHeight, 0, 0, handles),
                                     IsASyncLoadEnabled(), 0);
}

// Fills the caller's array with new cells, or loads into the cells already there when reuse is
// set. New cells also need a base graph, a working handle that holds the whole image during the
// division and is freed afterwards.
int RunDivGraphLoadRequest(GraphLoadRequest* request, int asyncFlag, int noWait) {
  const bool onLoader = OnLoadingThread();
  if (!onLoader) WaitWhileInactive();
  const int total = request->cells.total;
  if (total <= 0 || !request->cells.handles) return -1;
  int32_t* handles = request->cells.handles;
  request->baseGraph = -1;
  bool raised = false;
  if (request->reuse) {
    // Each cell is checked before any is changed, so a refusal leaves the whole set as it was.
    for (int i = 0; i < total; ++i) {
      if (IsHandleASyncLoading(handles[i]) != 0) return -1;
    }
    if (onLoader) {
      for (int i = 0; i < total; ++i) IncHandleASyncCount(handles[i], -1);
      raised = true;
    }
  } else {
    for (int i = 0; i < total; ++i) handles[i] = 0;
    // Runs total + 1 times: with 4 cells, passes 0 to 3 fill the array and pass 4 allocates the
    // base graph.
    for (int i = 0; i <= total; ++i) {
      const int32_t handle = AllocTypedHandle(kGraphHandleType, noWait, -1);
      if (handle < 0) {
        // Undoes a partial allocation. If pass 2 of 4 cells fails, cells 0 and 1 have any raised
        // count lowered and are freed, and entries 2 and 3 become -1. If the base graph fails at
        // pass 4, the four cells go.
        for (int k = 0; k < i && k < total; ++k) {
          if (noWait) DecHandleASyncCount(handles[k]);
        }
        FreeCells(handles, i < total ? i : total);
        for (int k = i; k < total; ++k) handles[k] = -1;
        return -1;
      }
      if (i < total) {
        handles[i] = handle;
      } else {
        request->baseGraph = handle;
      }
    }
    raised = noWait != 0;
  }

  // Gives back the counts raised above. The base graph is left out for reuse, where it is -1.
  auto lower = [&] {
    if (!raised) return;
    for (int i = 0; i < total; ++i) DecHandleASyncCount(handles[i]);
    if (request->baseGraph >= 0) DecHandleASyncCount(request->baseGraph);
  };
  // Reused cells belong to the caller and survive a failure; new ones are freed and their entries
  // set to -1.
  auto freeAll = [&] {
    if (request->reuse) return;
    FreeCells(handles, total);
    FreeTypedHandle(request->baseGraph, 0, 0);
    request->baseGraph = -1;
  };

  if (asyncFlag && !onLoader) {
    // DivGraphLoadTask lowers each count once, so counts raised during allocation must be gone
    // before the pending marks are set below.
    lower();
    ASyncLoadRequest* queued = BuildQueuedRequest(request, DivGraphLoadTask);
    if (queued) {
      // The request is queued on one handle; the others are marked pending
      // before it can run, so its task never lowers a count not yet raised.
      const int32_t owner = request->reuse ? handles[0] : request->baseGraph;
      // The owner is left out because its count is left to the queue call. For 4 reused cells, the
      // three after handles[0] are raised here while the task lowers four; for new cells the owner
      // is the base graph, so all four are raised.
      for (int i = 0; i < total; ++i) {
        if (handles[i] != owner) IncHandleASyncCount(handles[i], -1);
      }
      if (QueueASyncLoadRequestForHandle(owner, queued) == 0) return 0;
      // No task will run to lower these marks, so they are taken back before the cells are freed
      // or returned to the caller.
      for (int i = 0; i < total; ++i) {
        if (handles[i] != owner) DecHandleASyncCount(handles[i]);
      }
      RZ_FREE(queued);
    }
    freeAll();
    return -1;
  }

  const int result = LoadDivGraphCore(request, noWait);
  lower();
  if (result < 0) {
    freeAll();
    return -1;
  }
  // The cells are finished, so the base graph is no longer needed; its count was lowered just
  // before.
  if (!request->reuse) {
    FreeTypedHandle(request->baseGraph, 0, 0);
    request->baseGraph = -1;
  }
  return 0;
}

// Unlike LoadGraphCore this has no movie path: data that cannot be read as an image fails the
// division. The handles are left to the caller in either case.
int LoadDivGraphCore(GraphLoadRequest* request, int noWait) {
  GraphLoadResult loaded;
  if (ReadImageToBaseImage(request, &loaded) < 0) {
    if (request->fileName) LogWithAbsoluteName(u"画像ファイル %s のロードに失敗しました", request->fileName);
    return -1;
  }
  const int result = CreateDivGraphFromGraphImage(&request->params.create, request->reuse, request->baseGraph,
                                                  loaded.useColor, loaded.useAlpha, request->cells, noWait);
  if (result < 0) {
    if (request->fileName) LogWithAbsoluteName(u"画像ファイル %s の分割読み込みに失敗しました", request->fileName);
  } else {
    // Only the first cell stores the real source; the others name that cell as theirs. With 4
    // cells, handles 1 to 3 refer to handles[0], so the first must be set up before the loop.
    KeepLoadSource(request, request->cells.handles[0], -1, noWait);
    for (int i = 1; i < request->cells.total; ++i) KeepLoadSource(request, request->cells.handles[i], request->cells.handles[0], noWait);
  }
  DisposeLoadResult(&loaded);
  return result < 0 ? -1 : 0;
}

}  // namespace ReRaz
