// The Ogg Theora decoder (RzTheora.h): index at open, a decode thread that
// keeps a stock of pictures ahead of the current frame, seeks that re-read
// the stream from its start skipping undecoded packets up to keyframes, and
// the main thread's hand-over into the frame image or the plane graphs.
// The main thread never waits under the lock: it polls the thread's state.
#include "Movie/RzTheora.h"

#include <theora/theora.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "Core/RzASyncLoad.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Core/RzHandle.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Movie/RzMovieFrame.h"
#include "Core/RzThread.h"

namespace ReRaz {

namespace {

// Bytes handed to the sync layer per read.
constexpr int kReadChunk = 4096;
// Index tables grow by this many entries.
constexpr int64_t kIndexStep = 1000;
// Bounds of the index: one granule may move the frame count this far ahead,
// and the whole movie stays below 2^24 frames (the frame map is then at most
// 64 MiB), so a damaged granule cannot make the open allocate without end.
constexpr int64_t kMaxFrameJump = 65536;
constexpr int64_t kMaxFrames = int64_t{1} << 24;
// theora_control request that tells the decoder a packet's granule position.
constexpr int kSetGranulePosition = 5;

enum ThreadState : int32_t { kIdle = 0, kDecoding = 1, kSeeking = 2, kEnded = 3, kParked = 4 };

struct StockEntry {
  uint32_t inUse;
  uint32_t dataFrame;
  uint8_t* y;
  uint8_t* uv;  // U and V interleaved, U first
  uint32_t yWidth, yHeight, yPitch;
  uint32_t uvWidth, uvHeight, uvPitch;
};

struct SurfaceSlot {
  void* surface;
  uint32_t fourCc;
  int32_t formatSet, lost, updated;
};

}  // namespace

struct TheoraDecoder {
  TaggedCriticalSection lock;
  int32_t lockMade;
  volatile int32_t state;
  volatile int32_t parkRequest;
  volatile int32_t endRequest;
  volatile int32_t seekRequest;
  volatile int32_t decodingEnabled;
  uint32_t seekTarget;
  volatile int32_t endOfData;
  EngineThread thread;
  int32_t threadMade;
  StreamFuncSet funcs;
  void* stream;

  ogg_sync_state sync;
  ogg_page page;
  ogg_stream_state oggStream;
  int32_t oggStreamMade;
  ogg_packet packet;
  theora_info info;
  theora_comment comment;
  theora_state theora;
  int32_t theoraMade;
  double secondsPerFrame;

  int64_t* pageTable;  // packets seen before each page (kept for diagnosis)
  int64_t pageCount, pageCapacity;
  uint32_t* frameMap;
  int64_t frameCount, frameCapacity;
  uint8_t* keyframes;
  int64_t packetCount, packetCapacity;

  volatile int32_t currentFrame;
  volatile int32_t currentDataFrame;
  volatile int32_t decodePosition;  // the packet whose picture the decoder holds, -1 none
  int32_t headerCount;

  StockEntry* stock;
  int32_t stockSize;
  BaseImage frameImage;
  int32_t imageConverted;
  int32_t yPlaneGraph, uvPlaneGraph;
  int32_t planesUpdated;
  int32_t noPlanes;
  SurfaceSlot surface;
};

namespace {

struct Locked {
  explicit Locked(TheoraDecoder* d) : decoder(d) { RZ_ENTER_LOCK(&decoder->lock); }
  ~Locked() { LeaveTaggedCriticalSection(&decoder->lock); }
  TheoraDecoder* decoder;
};

// Reads one chunk into the sync layer; the bytes read (0 at the end).
size_t ReadChunk(TheoraDecoder* d) {
  char* buffer = ogg_sync_buffer(&d->sync, kReadChunk);
  if (!buffer) return 0;
  const size_t read = d->funcs.read(buffer, 1, kReadChunk, d->stream);
  ogg_sync_wrote(&d->sync, (long)read);
  return read;
}

void RewindStream(TheoraDecoder* d) {
  ogg_sync_reset(&d->sync);
  ogg_stream_reset(&d->oggStream);
  d->funcs.seek(d->stream, 0, kSeekSet);
}

// The next packet of the Theora stream: 1, or 0 at the end of the stream.
int NextPacket(TheoraDecoder* d, int useEof) {
  while (ogg_stream_packetout(&d->oggStream, &d->packet) != 1) {
    if (ogg_sync_pageout(&d->sync, &d->page) > 0) {
      ogg_stream_pagein(&d->oggStream, &d->page);
      continue;
    }
    if (useEof && d->funcs.eof(d->stream)) return 0;
    if (ReadChunk(d) == 0) return 0;
  }
  return 1;
}

// Finds the Theora stream among the beginning-of-stream pages and decodes
// its three headers; 0, or -1 when the stream has none or they are damaged.
int ReadTheoraHeaders(TheoraDecoder* d) {
  bool bosPages = true;
  while (bosPages) {
    if (ReadChunk(d) == 0) return -1;
    while (ogg_sync_pageout(&d->sync, &d->page) > 0) {
      if (!ogg_page_bos(&d->page)) {
        if (d->oggStreamMade) ogg_stream_pagein(&d->oggStream, &d->page);
        bosPages = false;
        break;
      }
      ogg_stream_state trial;
      ogg_stream_init(&trial, ogg_page_serialno(&d->page));
      ogg_stream_pagein(&trial, &d->page);
      ogg_packet first;
      if (!d->oggStreamMade && ogg_stream_packetout(&trial, &first) == 1 &&
          theora_decode_header(&d->info, &d->comment, &first) >= 0) {
        std::memcpy(&d->oggStream, &trial, sizeof trial);
        d->oggStreamMade = 1;
        d->headerCount = 1;
      } else {
        ogg_stream_clear(&trial);
      }
    }
  }
  if (!d->oggStreamMade) return -1;
  while (d->headerCount < 3) {
    if (!NextPacket(d, 0)) return -1;
    if (theora_decode_header(&d->info, &d->comment, &d->packet) < 0) return -1;
    ++d->headerCount;
  }
  return 0;
}

template <typename T>
bool GrowTable(T** table, int64_t* capacity, int64_t needed) {
  if (needed <= *capacity) return true;
  const int64_t grown = *capacity + kIndexStep;
  void* bigger = RZ_REALLOC(*table, (size_t)grown * sizeof(T));
  if (!bigger) return false;
  *table = (T*)bigger;
  *capacity = grown;
  return true;
}

// One pass over the whole stream: the keyframe flag of every packet and the
// packet each time frame shows. -1 on a bound or allocation failure.
int BuildIndex(TheoraDecoder* d) {
  struct Table {
    bool ok;
    const char16_t* failure;
  };
  const Table tables[] = {
      {GrowTable(&d->pageTable, &d->pageCapacity, 1), u"Theora ページ情報格納用メモリの確保に失敗しました\n"},
      {GrowTable(&d->keyframes, &d->packetCapacity, 1), u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n"},
      {GrowTable(&d->frameMap, &d->frameCapacity, 1),
       u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n"},
  };
  for (const Table& table : tables) {
    if (!table.ok) {
      AddLogUtf16(table.failure);
      return -1;
    }
  }
  int64_t previous = 0;  // frame numbers count frame ends: the first packet ends frame 1
  for (;;) {
    while (ogg_stream_packetout(&d->oggStream, &d->packet) != 1) {
      if (ogg_sync_pageout(&d->sync, &d->page) > 0) {
        if (!GrowTable(&d->pageTable, &d->pageCapacity, d->pageCount + 1)) return -1;
        d->pageTable[d->pageCount++] = d->packetCount;
        ogg_stream_pagein(&d->oggStream, &d->page);
        continue;
      }
      if (ReadChunk(d) == 0) return 0;
    }
    if (theora_packet_isheader(&d->packet)) continue;
    int64_t frame = previous + 1;
    if (d->packet.granulepos >= 0) {
      // The granule time is the end of the frame; the guard keeps a product
      // such as 3 x (1 / 30) / (1 / 30) from truncating to 2.
      const double time = theora_granule_time(&d->theora, d->packet.granulepos);
      frame = (int64_t)std::floor(time / d->secondsPerFrame + 1e-6);
    }
    if (frame - d->frameCount > kMaxFrameJump || frame >= kMaxFrames || d->packetCount >= kMaxFrames) return -1;
    if (!GrowTable(&d->keyframes, &d->packetCapacity, d->packetCount + 1)) return -1;
    d->keyframes[d->packetCount] = theora_packet_iskeyframe(&d->packet) == 1 ? 1 : 0;
    for (; d->frameCount < frame; ++d->frameCount) {
      if (!GrowTable(&d->frameMap, &d->frameCapacity, d->frameCount + 1)) return -1;
      d->frameMap[d->frameCount] = (uint32_t)d->packetCount;
    }
    previous = frame;
    ++d->packetCount;
  }
}

// Reads the next n packets, decoding only from the last keyframe among them
// on (the pictures before it are not needed); the decode position ends n
// packets further. 1 when the last packet is a keyframe, 0 when not, -1 at
// the end of the stream.
int TheoraSkipToKeyframe(TheoraDecoder* d, int n) {
  const int64_t first = (int64_t)d->decodePosition + 1;
  const int64_t last = first + n - 1;
  int64_t keyframe = -1;
  for (int64_t i = first; i <= last && i < d->packetCount; ++i) {
    if (d->keyframes[i]) keyframe = i;
  }
  int lastIsKey = 0;
  for (int64_t i = first; i <= last;) {
    if (!NextPacket(d, 1)) return -1;
    if (theora_packet_isheader(&d->packet)) continue;
    if (keyframe < 0 || i >= keyframe) theora_decode_packetin(&d->theora, &d->packet);
    if (d->packet.granulepos >= 0) {
      ogg_int64_t granule = d->packet.granulepos;
      theora_control(&d->theora, kSetGranulePosition, &granule, sizeof granule);
    }
    lastIsKey = theora_packet_iskeyframe(&d->packet) == 1;
    d->decodePosition = (int32_t)i;
    ++i;
  }
  return lastIsKey;
}

StockEntry* FindEntry(TheoraDecoder* d, int64_t dataFrame) {
  for (int i = 0; i < d->stockSize; ++i) {
    if (d->stock[i].inUse && (int64_t)d->stock[i].dataFrame == dataFrame) return &d->stock[i];
  }
  return nullptr;
}

// Whether a packet (an index past the last wraps to the start) lies in the
// window of the current data frame and the stock size after it.
bool InWindow(const TheoraDecoder* d, int64_t packet) {
  if (packet >= d->packetCount) packet -= d->packetCount;
  const int64_t current = d->currentDataFrame;
  const int64_t windowEnd = current + d->stockSize;
  return (packet >= current && packet < windowEnd) ||
         (windowEnd > d->packetCount && packet < windowEnd - d->packetCount);
}

// Frees the entries the window no longer needs (see the decode step).
void KeepWindow(TheoraDecoder* d) {
  const int64_t current = d->currentDataFrame;
  const int64_t windowEnd = current + d->stockSize;
  for (int i = 0; i < d->stockSize; ++i) {
    StockEntry& e = d->stock[i];
    if (!e.inUse) continue;
    const int64_t frame = e.dataFrame;
    const bool beyond = frame > windowEnd && frame > d->decodePosition;
    const bool wrapsIn = windowEnd > d->packetCount && frame <= windowEnd - d->packetCount;
    if (beyond || (frame < current && !wrapsIn)) e.inUse = 0;
  }
}

// One direction of the picture as the stock keeps it. The picture starts at
// the stream's offset inside the coded frame; halved chroma keeps whole
// pairs (an odd count takes the frame's next sample, which exists: the frame
// is a multiple of 16), and where an odd offset splits a pair the chroma is
// kept per luma sample instead, so that every sample stays where it belongs.
struct PictureAxis {
  uint32_t offset;  // first luma sample of the picture in the frame
  uint32_t shift;   // 1 when the frame's chroma is halved in this direction
  bool perSample;
  uint32_t lumaCount, chromaCount;
  // The frame's chroma sample behind the stock's chroma sample i.
  uint32_t ChromaSource(uint32_t i) const { return perSample ? (offset + i) >> shift : (offset >> shift) + i; }
};

PictureAxis MakePictureAxis(uint32_t offset, uint32_t count, uint32_t frameLuma, uint32_t frameChroma) {
  PictureAxis a{};
  // The header check keeps the picture inside the frame; a frame narrower
  // than that (it never is) shows what it has.
  a.offset = offset < frameLuma ? offset : frameLuma;
  if (count > frameLuma - a.offset) count = frameLuma - a.offset;
  a.shift = frameChroma < frameLuma ? 1 : 0;
  a.perSample = a.shift && (a.offset & 1);
  const bool pairs = a.shift && !a.perSample;
  a.lumaCount = pairs ? (count + 1) & ~1u : count;
  a.chromaCount = pairs ? a.lumaCount / 2 : count;
  return a;
}

// Copies the picture part of the decoder's frame into a free entry. Returns
// false when a buffer could not be had: the picture is skipped and asked for
// again.
bool StorePicture(TheoraDecoder* d, StockEntry* e) {
  yuv_buffer picture;
  if (theora_decode_YUVout(&d->theora, &picture) < 0) return false;
  const PictureAxis ax =
      MakePictureAxis(d->info.offset_x, d->info.frame_width, (uint32_t)picture.y_width, (uint32_t)picture.uv_width);
  const PictureAxis ay =
      MakePictureAxis(d->info.offset_y, d->info.frame_height, (uint32_t)picture.y_height, (uint32_t)picture.uv_height);
  const uint32_t yPitch = ax.lumaCount;
  const uint32_t uvPitch = 2u * ax.chromaCount;
  if (e->y && (e->yWidth != ax.lumaCount || e->yHeight != ay.lumaCount || e->yPitch != yPitch)) {
    RZ_FREE(e->y);
    e->y = nullptr;
  }
  if (e->uv && (e->uvWidth != ax.chromaCount || e->uvHeight != ay.chromaCount || e->uvPitch != uvPitch)) {
    RZ_FREE(e->uv);
    e->uv = nullptr;
  }
  e->yWidth = ax.lumaCount;
  e->yHeight = ay.lumaCount;
  e->yPitch = yPitch;
  e->uvWidth = ax.chromaCount;
  e->uvHeight = ay.chromaCount;
  e->uvPitch = uvPitch;
  if (!e->y) e->y = (uint8_t*)RZ_ALLOC((size_t)e->yHeight * yPitch);
  if (!e->uv) e->uv = (uint8_t*)RZ_ALLOC((size_t)e->uvHeight * uvPitch);
  if (!e->y || !e->uv) return false;
  for (uint32_t row = 0; row < e->yHeight; ++row) {
    std::memcpy(e->y + (size_t)row * yPitch, picture.y + (ptrdiff_t)(ay.offset + row) * picture.y_stride + ax.offset,
                e->yWidth);
  }
  for (uint32_t row = 0; row < e->uvHeight; ++row) {
    uint8_t* out = e->uv + (size_t)row * uvPitch;
    const ptrdiff_t source = (ptrdiff_t)ay.ChromaSource(row) * picture.uv_stride;
    const uint8_t* u = picture.u + source;
    const uint8_t* v = picture.v + source;
    if (ax.perSample) {
      for (uint32_t x = 0; x < e->uvWidth; ++x) {
        out[2 * x] = u[ax.ChromaSource(x)];
        out[2 * x + 1] = v[ax.ChromaSource(x)];
      }
      continue;
    }
    u += ax.ChromaSource(0);
    v += ax.ChromaSource(0);
    uint32_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= e->uvWidth; x += 16) {
      const __m128i us = _mm_loadu_si128((const __m128i*)(u + x));
      const __m128i vs = _mm_loadu_si128((const __m128i*)(v + x));
      _mm_storeu_si128((__m128i*)(out + 2 * x), _mm_unpacklo_epi8(us, vs));
      _mm_storeu_si128((__m128i*)(out + 2 * x + 16), _mm_unpackhi_epi8(us, vs));
    }
#endif
    for (; x < e->uvWidth; ++x) {
      out[2 * x] = u[x];
      out[2 * x + 1] = v[x];
    }
  }
  return true;
}

void SleepWhile(TheoraDecoder* d, bool idle) {
  LeaveTaggedCriticalSection(&d->lock);
  SleepEngineThread(idle ? 1 : 0);
  RZ_ENTER_LOCK(&d->lock);
}

// Re-reads the stream from its start up to the seek target.
void Reposition(TheoraDecoder* d) {
  RewindStream(d);
  d->decodePosition = -1;
  const int skipped = TheoraSkipToKeyframe(d, (int)d->seekTarget + 1);
  RZ_ENTER_LOCK(&d->lock);
  for (int i = 0; i < d->stockSize; ++i) d->stock[i].inUse = 0;
  d->decodePosition = (int32_t)d->seekTarget;
  d->seekRequest = 0;
  d->endOfData = skipped < 0 ? 1 : 0;
}

// One step of the decode thread, entered and left with the lock taken; 2
// when the thread ends.
int TheoraDecodeStep(TheoraDecoder* d) {
  if (d->endRequest) {
    d->state = kEnded;
    return 2;
  }
  if (d->parkRequest) {
    d->state = kParked;
    SleepWhile(d, true);
    return 0;
  }
  if (d->seekRequest) {
    d->state = kSeeking;
    LeaveTaggedCriticalSection(&d->lock);
    Reposition(d);  // comes back with the lock taken
    return 0;
  }
  if (!d->decodingEnabled) {
    SleepWhile(d, d->state == kIdle);
    return 0;
  }
  if (!d->endOfData) KeepWindow(d);
  StockEntry* freeEntry = nullptr;
  for (int i = 0; i < d->stockSize && !freeEntry; ++i) {
    if (!d->stock[i].inUse) freeEntry = &d->stock[i];
  }
  const int64_t current = d->currentDataFrame;
  if (!freeEntry) {
    if (!FindEntry(d, current)) {
      for (int i = 0; i < d->stockSize; ++i) d->stock[i].inUse = 0;
    } else {
      d->state = kIdle;
    }
    SleepWhile(d, d->state == kIdle);
    return 0;
  }
  if (d->endOfData) {
    d->state = kIdle;
    SleepWhile(d, true);
    return 0;
  }
  d->state = kDecoding;
  const bool haveDecoded = FindEntry(d, d->decodePosition) != nullptr;
  const bool haveCurrent = FindEntry(d, current) != nullptr;
  if (haveDecoded && haveCurrent && !InWindow(d, d->decodePosition + 1)) {
    // The stock holds the window; decoding further would only be freed again.
    d->state = kIdle;
    SleepWhile(d, true);
    return 0;
  }
  if (haveDecoded || current > d->decodePosition || d->decodePosition < 0) {
    const int64_t skip = !haveCurrent && current > d->decodePosition ? current - d->decodePosition : 1;
    const int64_t position = d->decodePosition;
    LeaveTaggedCriticalSection(&d->lock);
    int skipped;
    if (position + skip < d->packetCount) {
      skipped = TheoraSkipToKeyframe(d, (int)skip);
    } else {
      // The window passed the last packet: start over and go on from the top.
      RewindStream(d);
      d->decodePosition = -1;
      skipped = TheoraSkipToKeyframe(d, (int)(position + skip - d->packetCount) + 1);
    }
    RZ_ENTER_LOCK(&d->lock);
    if (skipped < 0) {
      d->endOfData = 1;
      SleepWhile(d, true);
      return 0;
    }
    if (d->seekRequest || d->parkRequest || d->endRequest) return 0;
    if (FindEntry(d, d->decodePosition)) return 0;
  }
  const uint32_t dataFrame = (uint32_t)d->decodePosition;
  LeaveTaggedCriticalSection(&d->lock);
  const bool stored = StorePicture(d, freeEntry);
  RZ_ENTER_LOCK(&d->lock);
  if (stored && !d->seekRequest && !d->parkRequest) {
    freeEntry->dataFrame = dataFrame;
    freeEntry->inUse = 1;
  }
  SleepWhile(d, !stored || d->state == kIdle);
  return 0;
}

void TheoraDecodeThread(EngineThread*, void* parameter) {
  auto* d = static_cast<TheoraDecoder*>(parameter);
  RZ_ENTER_LOCK(&d->lock);
  while (TheoraDecodeStep(d) != 2) {
  }
  LeaveTaggedCriticalSection(&d->lock);
}

int StartDecodeThread(TheoraDecoder* d) {
  d->parkRequest = 1;
  d->state = kIdle;
  if (StartEngineThread(&d->thread, TheoraDecodeThread, d) < 0) {
    AddLogUtf16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
    return -1;
  }
  d->threadMade = 1;
  WakeEngineThread(&d->thread);
  return 0;
}

MoviePlanes PlanesOf(const StockEntry& e) {
  return MoviePlanes{e.y, e.uv, e.yWidth, e.yHeight, e.yPitch, e.uvWidth, e.uvHeight, e.uvPitch};
}

// BGRA with alpha 255 from the entry's planes, the platform players' rule.
void ConvertEntry(TheoraDecoder* d, const StockEntry& e) { ConvertMoviePlanesToBgra(PlanesOf(e), &d->frameImage); }

bool PlanesPossible(const TheoraDecoder* d) { return !d->noPlanes && GetShaderVersionLevel() >= 200; }

}  // namespace

namespace {

// The record with its lock and the libogg and libtheora set-up; null (and a
// log line) when memory runs out.
TheoraDecoder* NewDecoder(const StreamFuncSet* funcs, void* stream) {
  auto* d = (TheoraDecoder*)RZ_CALLOC(sizeof(TheoraDecoder));
  if (!d) {
    AddLogUtf16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  InitTaggedCriticalSection(&d->lock);
  d->lockMade = 1;
  d->currentFrame = d->currentDataFrame = -1;
  d->decodePosition = -1;
  d->yPlaneGraph = d->uvPlaneGraph = -1;
  ogg_sync_init(&d->sync);
  theora_info_init(&d->info);
  theora_comment_init(&d->comment);
  d->funcs = *funcs;
  d->stream = stream;
  return d;
}

// Headers, decoder set-up and the index: false when the stream is no Theora
// movie one can play.
bool ReadHeadersAndIndex(TheoraDecoder* d) {
  // A picture of no pixels has nothing to show (the movie's graph would be empty).
  if (ReadTheoraHeaders(d) < 0 || d->info.fps_numerator == 0 || d->info.fps_denominator == 0 ||
      d->info.frame_width == 0 || d->info.frame_height == 0) {
    return false;
  }
  {
    Locked locked(d);
    if (theora_decode_init(&d->theora, &d->info) != 0) return false;
    d->theoraMade = 1;
    d->secondsPerFrame = 1.0 / ((double)d->info.fps_numerator / (double)d->info.fps_denominator);
    RewindStream(d);
  }
  return BuildIndex(d) == 0 && d->frameCount > 0;
}

bool IsOgg(const StreamFuncSet* funcs, void* stream) {
  char magic[4] = {};
  const bool ogg = funcs->read(magic, 1, 4, stream) == 4 && std::memcmp(magic, "OggS", 4) == 0;
  funcs->seek(stream, 0, kSeekSet);
  return ogg;
}

}  // namespace

int ProbeTheoraStream(const StreamFuncSet* funcs, void* stream, TheoraMovieInfo* info) {
  if (!IsOgg(funcs, stream)) return -1;
  TheoraDecoder* d = NewDecoder(funcs, stream);
  if (!d) return -1;
  const bool indexed = ReadHeadersAndIndex(d);
  if (indexed) GetTheoraMovieInfo(d, info);
  CloseTheoraMovie(d);
  return indexed ? 0 : -1;
}

TheoraDecoder* OpenTheoraMovie(const TheoraOpenArgs* args) {
  if (!IsOgg(args->funcs, args->stream)) return nullptr;
  TheoraDecoder* d = NewDecoder(args->funcs, args->stream);
  if (!d) return nullptr;
  d->noPlanes = args->noPlanes;
  if (!ReadHeadersAndIndex(d)) {
    CloseTheoraMovie(d);
    return nullptr;
  }
  ReleaseTheoraSurfaces(d, args->asyncFlag);
  if (CreateXrgb32BaseImage((int)d->info.width, (int)d->info.height, &d->frameImage) < 0) {
    AddLogUtf16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
    CloseTheoraMovie(d);
    return nullptr;
  }
  d->stockSize = args->stockSize;
  d->stock = (StockEntry*)RZ_CALLOC(sizeof(StockEntry) * (size_t)d->stockSize);
  if (!d->stock) {
    AddLogUtf16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
    CloseTheoraMovie(d);
    return nullptr;
  }
  RewindStream(d);
  if (StartDecodeThread(d) < 0) {
    CloseTheoraMovie(d);
    return nullptr;
  }
  SeekTheoraFrame(d, 0);
  d->decodingEnabled = 1;
  TheoraFrameToImage(d, 1, 1, 1, args->asyncFlag);
  return d;
}

int CloseTheoraMovie(TheoraDecoder* d) {
  if (!d) return 0;
  if (d->threadMade) {
    {
      Locked locked(d);
      d->endRequest = 1;
    }
    for (;;) {
      {
        Locked locked(d);
        if (d->state == kEnded) break;
      }
      SleepEngineThread(1);
    }
    WaitEngineThreadEnd(&d->thread);
    CloseEngineThread(&d->thread);
    d->threadMade = 0;
  }
  if (d->stock) {
    for (int i = 0; i < d->stockSize; ++i) {
      RZ_FREE(d->stock[i].y);
      RZ_FREE(d->stock[i].uv);
    }
    RZ_FREE(d->stock);
  }
  ReleaseTheoraSurfaces(d, 0);
  RZ_FREE(d->pageTable);
  RZ_FREE(d->keyframes);
  RZ_FREE(d->frameMap);
  DisposeBaseImage(&d->frameImage);
  for (int32_t* graph : {&d->yPlaneGraph, &d->uvPlaneGraph}) {
    if (*graph != -1) {
      const int32_t handle = *graph;
      *graph = -1;
      SetHandleDeleteNotice(handle, nullptr);
      DeleteEngineHandle(handle);
    }
  }
  if (d->oggStreamMade) ogg_stream_clear(&d->oggStream);
  ogg_sync_clear(&d->sync);
  if (d->theoraMade) theora_clear(&d->theora);
  theora_comment_clear(&d->comment);
  theora_info_clear(&d->info);
  if (d->lockMade) DeleteTaggedCriticalSection(&d->lock);
  RZ_FREE(d);
  return 0;
}

int GetTheoraMovieInfo(TheoraDecoder* d, TheoraMovieInfo* info) {
  info->frameRate = (double)d->info.fps_numerator / (double)d->info.fps_denominator;
  info->frameCount = (int32_t)d->frameCount;
  info->width = (int32_t)d->info.frame_width;
  info->height = (int32_t)d->info.frame_height;
  return 0;
}

int GetTheoraCurrentFrame(TheoraDecoder* d) { return d->currentFrame; }

void AdvanceTheoraFrames(TheoraDecoder* d, int frames) {
  if (frames < 1) return;
  Locked locked(d);
  int64_t frame = (int64_t)d->currentFrame + frames;
  if (frame >= d->frameCount) frame -= d->frameCount;
  d->currentFrame = (int32_t)frame;
  d->currentDataFrame = (int32_t)d->frameMap[frame];
  d->imageConverted = 0;
  d->planesUpdated = 0;
  d->surface.updated = 0;
}

int SeekTheoraFrame(TheoraDecoder* d, int frame) {
  RZ_ENTER_LOCK(&d->lock);
  if (frame < 0) frame = 0;
  if (frame > d->frameCount - 1) frame = (int)d->frameCount - 1;
  const uint32_t packet = d->frameMap[frame];
  if ((int32_t)packet == d->currentDataFrame) {
    LeaveTaggedCriticalSection(&d->lock);
    return 0;
  }
  d->imageConverted = 0;
  d->surface.updated = 0;
  d->planesUpdated = 0;
  d->parkRequest = 1;
  while (d->state != kParked) {
    LeaveTaggedCriticalSection(&d->lock);
    SleepEngineThread(0);
    RZ_ENTER_LOCK(&d->lock);
  }
  d->currentDataFrame = (int32_t)packet;
  d->currentFrame = frame;
  d->seekTarget = packet;
  d->seekRequest = 1;
  d->parkRequest = 0;
  LeaveTaggedCriticalSection(&d->lock);
  return 0;
}

int SeekTheoraTime(TheoraDecoder* d, int64_t microseconds) {
  const double rate = (double)d->info.fps_numerator / (double)d->info.fps_denominator;
  return SeekTheoraFrame(d, (int)((double)microseconds / (1000000.0 / rate)));
}

namespace {

// The stock entry of the current frame, waiting for the decode thread while
// it seeks or has not reached it; null when there is none to be had. The
// entry stays in use while the current frame does not move, and only the main
// thread moves it. A seek the thread has not taken up yet counts as seeking:
// the stock still holds the old window, whose entries the thread frees and
// refills as it repositions.
const StockEntry* CurrentEntry(TheoraDecoder* d) {
  Locked locked(d);
  for (;;) {
    if (d->state == kEnded) return nullptr;
    if (d->state == kSeeking || d->seekRequest) {
      SleepWhile(d, true);
      continue;
    }
    if (const StockEntry* entry = FindEntry(d, d->currentDataFrame)) return entry;
    if (d->endOfData) return nullptr;
    SleepWhile(d, false);
  }
}

}  // namespace

int TheoraFrameToImage(TheoraDecoder* d, int wantImage, int wantPlanes, int, int asyncFlag) {
  const bool planes = wantPlanes && !d->planesUpdated && PlanesPossible(d);
  const bool image = wantImage && !d->imageConverted;
  if (!planes && !image) return 0;
  const StockEntry* entry = CurrentEntry(d);
  if (!entry) return 0;
  if (planes && UpdateMoviePlaneGraphs(PlanesOf(*entry), &d->yPlaneGraph, &d->uvPlaneGraph, asyncFlag) == 0) {
    d->planesUpdated = 1;
  }
  if (image) {
    ConvertEntry(d, *entry);
    d->imageConverted = 1;
  }
  return 1;
}

int GetTheoraFramePlanes(TheoraDecoder* d, MoviePlanes* planes) {
  const StockEntry* entry = CurrentEntry(d);
  if (!entry) return -1;
  *planes = PlanesOf(*entry);
  return 0;
}

BaseImage* GetTheoraFrameImage(TheoraDecoder* d) {
  if (!d->imageConverted) TheoraFrameToImage(d, 1, 0, 0, 0);
  return &d->frameImage;
}

int32_t GetTheoraYPlaneGraph(TheoraDecoder* d) { return d->yPlaneGraph; }
int32_t GetTheoraUVPlaneGraph(TheoraDecoder* d) { return d->uvPlaneGraph; }

int MarkTheoraSurfaceLost(TheoraDecoder* d) {
  d->surface.lost = 1;
  d->surface.updated = 0;
  return 0;
}

int ReleaseTheoraSurfaces(TheoraDecoder* d, int) {
  // Nothing ever fills the slot; clearing it is all there is.
  d->surface = SurfaceSlot{};
  return 0;
}

void* GetTheoraYUVSurface(TheoraDecoder* d) { return d->surface.surface; }

int IsTheoraThreadRunning(const TheoraDecoder* d) { return d->threadMade; }

}  // namespace ReRaz
