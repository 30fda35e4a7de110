// Sound conversion: one SoundConvertRecord turns a stream (a sound file, in a
// file, an archive or memory) into linear PCM block by block. The front end
// (RzSoundConvert.cpp) runs the converter chain over the stream, says why
// when none takes it, and hands out bytes, seeks, length and loop points;
// the engine's own converters are RIFF WAVE / RF64 (RzSoundConvert.cpp) and
// Ogg Vorbis / Opus (RzSoundOgg.cpp).
// Callers: the sound loader, the stream refill and the soft-sound loader.
#pragma once

#include <cstdint>

#include "Core/RzChain.h"
#include "Files/RzFileStream.h"
#include "Sound/RzSoundInternal.h"

namespace ReRaz {

enum SoundConvertKind : uint32_t {
  kConvertWave = 0,
  kConvertOggVorbis = 1,
  kConvertOpus = 2,
  kConvertAcm = 3,
  kConvertPcmMemory = 4,
  kConvertMediaFoundation = 5,
};

// The WAVE converter refuses "fmt " and "smpl" chunks larger than this.
constexpr int64_t kWaveChunkLimit = 65536;

struct WaveConvertState {
  uint8_t* floatBuffer;      // null for PCM sources
  int64_t floatBufferSize;
  int64_t loopStart;         // sample frames, -1 none
  int64_t loopEnd;
  SoundFormat sourceFormat;
};

struct OggVorbisConvertState {
  uint32_t opened;
  // The chained parts played: the first and those after it of its rate and
  // channel count; the sound ends where a part of another format begins.
  int32_t parts;
  int64_t loopStart;
  int64_t loopEnd;
  // The library's per-file state, held in the record (size checked where it is used).
  alignas(16) uint8_t file[1152];
};

struct OpusConvertState {
  uint32_t opened;
  void* file;
  uint64_t blockAlign;
};

// The ACM converters (kind 3). The stream handles are HACMSTREAMs.
struct AcmConvertState {
  uint8_t* sourceFormat;  // WAVEFORMATEX-headed description of the compressed data
  void* mainStream;
  void* prerollStream;
  uint8_t* sourceData;    // the whole compressed data
  int64_t sourceBytes;
  int64_t mainOffset;     // source bytes the main stream consumed
  int64_t totalFrames;    // -1: ask ACM (WAVE); else the MP3 frame walk's count
  int64_t prerollOffset;
  int64_t prerollPosition;  // output bytes the pre-roll stream produced
  uint8_t* prerollScratch;
};

// The DirectShow MP3 decode held whole (kind 4). Sizes in 64 bits: the
// buffer may outgrow 32-bit sizes only to fail cleanly.
struct PcmMemoryConvertState {
  uint8_t* pcm;
  uint64_t capacity;
  uint64_t size;
  uint64_t readOffset;
};

// The Media Foundation converter (kind 5); the pointers are IMFSourceReader,
// IMFMediaType (current, requested) and the byte stream's IMFByteStream.
struct MediaFoundationConvertState {
  void* reader;
  void* currentType;
  void* requestedType;
  void* byteStream;
  uint64_t duration;  // 100-ns units
  uint32_t cacheCapacity;
  uint8_t* cache;
  uint32_t cacheReadOffset;
  uint32_t cacheValidBytes;
};

struct SoundConvertRecord;

// What the front end calls on the converter that took a sound.
struct SoundConvertOps {
  int (*fill)(SoundConvertRecord* record);  // 0 with bytes in the work buffer, -1 at the end
  int (*seek)(SoundConvertRecord* record, int64_t frame);
  int64_t (*length)(SoundConvertRecord* record);  // bytes of output
};

// A converter: its set-up given the skip mask, its release and its operations.
using SoundConverterRow =
    ChainRow<SoundConvertOps, ChainOutcome (*)(SoundConvertRecord*, uint32_t), int (*)(SoundConvertRecord*)>;

struct SoundConvertRecord {
  uint32_t initialized;
  uint32_t endFlag;
  uint32_t kind;
  const SoundConverterRow* converter;  // the one that took the stream
  StreamFuncSet stream;
  void* streamHandle;
  int64_t formatChunkPosition;
  int64_t formatChunkSize;
  int64_t dataStart;
  int64_t dataSize;
  SoundFormat outFormat;
  union {
    WaveConvertState wave;
    OggVorbisConvertState vorbis;
    OpusConvertState opus;
    AcmConvertState acm;
    PcmMemoryConvertState pcmMemory;
    MediaFoundationConvertState mf;
  };
  uint8_t* workBuffer;
  int64_t workBufferSize;
  int64_t validBytes;
  int64_t readOffset;
  int64_t outputPosition;
  int64_t targetPosition;
  uint32_t oggSampleWidth;
  uint32_t vorbisInstance;
};

int SetupSoundConvert(SoundConvertRecord* record, const StreamFuncSet* funcs, void* streamHandle,
                      uint32_t skipMask, uint32_t oggSampleWidth, uint32_t vorbisInstance);
int64_t RunSoundConvert(SoundConvertRecord* record, void* destination, int64_t bytes);
int SeekSoundConvert(SoundConvertRecord* record, int64_t frame);
int SetSoundConvertTargetPosition(SoundConvertRecord* record, int64_t frame);
int GetSoundConvertFormat(SoundConvertRecord* record, SoundFormat* format);
int64_t GetSoundConvertLength(SoundConvertRecord* record);
int GetSoundConvertLoopPoints(SoundConvertRecord* record, int64_t* start, int64_t* end);
int GetSoundConvertEndFlag(SoundConvertRecord* record);
int ConvertWholeSoundStream(SoundConvertRecord* record, SoundFormat* format, void** buffer, int64_t* bytes);
int TerminateSoundConvert(SoundConvertRecord* record);

// The engine's own converters. Set-up: 0 or -1; fill: 0 with bytes in the
// work buffer, -1 once the source is exhausted.
int SetupWaveConvert(SoundConvertRecord* record);
int SetupOggVorbisConvert(SoundConvertRecord* record);
int DecodeOggVorbisBlock(SoundConvertRecord* record);
int SeekOggVorbisConvert(SoundConvertRecord* record, int64_t frame);
int64_t GetOggVorbisLength(SoundConvertRecord* record);
int GetOggLoopPoints(SoundConvertRecord* record, int64_t* start, int64_t* end);
int ReleaseOggVorbisConvert(SoundConvertRecord* record);
int SetupOpusConvert(SoundConvertRecord* record);
int DecodeOpusBlock(SoundConvertRecord* record);
int SeekOpusConvert(SoundConvertRecord* record, int64_t frame);
int64_t GetOpusLength(SoundConvertRecord* record);
int ReleaseOpusConvert(SoundConvertRecord* record);

// Why a set-up refused its sound. A converter that recognised the data and
// found it wanting records one reason with its words; the chain keeps the
// first firm one, else the first that is not (a variant left to the other
// converters), and a set-up that no converter takes logs it in one line,
// once ("<converter>: <why>: not converted"). Read back by tests and fuzzers.
//   X(name, printed name, firm)
#define RZ_SOUND_REFUSALS(X)                                                                  \
  X(None, "none", false)                     /* nothing refused by the last set-up */         \
  X(NotThisFormat, "not_this_format", false) /* no converter recognised the data */           \
  X(Unsupported, "unsupported", false)       /* a variant left to other converters */         \
  X(Truncated, "truncated", true)            /* the data ends before what it announces */     \
  X(BadField, "bad_field", true)             /* a header field out of range or in conflict */ \
  X(OverLimits, "over_limits", true)         /* a chunk larger than the converter reads */    \
  X(OutOfMemory, "out_of_memory", true)                                                       \
  X(Corrupt, "corrupt", true)                /* headers the decoding library rejects */

enum class SoundRefusal : uint8_t {
#define RZ_SOUND_REFUSAL_ENUM(name, text, firm) name,
  RZ_SOUND_REFUSALS(RZ_SOUND_REFUSAL_ENUM)
#undef RZ_SOUND_REFUSAL_ENUM
};

const char* SoundRefusalName(SoundRefusal reason);
// The reason the last SetupSoundConvert on this thread gave; None after a success.
SoundRefusal LastSoundRefusal();
// A converter's set-up records why it refuses the stream and returns -1:
// `return RefuseSound(SoundRefusal::X, "what, in words %d", ...);`.
int RefuseSound(SoundRefusal reason, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The chain takes the reason of the converter that just refused (named so in the log).
void NoteSoundRefusal(const char* converter);

// A converter row's set-up: not enabled when the skip mask has the bit.
template <uint32_t SkipBit, int (*Setup)(SoundConvertRecord*)>
ChainOutcome OpenConverter(SoundConvertRecord* record, uint32_t skipMask) {
  if (skipMask & SkipBit) return ChainOutcome::NotEnabled;
  return ChainResult(Setup(record));
}

// Tries the converters in order; the stream is rewound after each that tried and refused.
template <size_t N>
const SoundConverterRow* TryConverters(const SoundConverterRow (&rows)[N], SoundConvertRecord* record,
                                       uint32_t skipMask, ChainRecord* attempts) {
  const auto rewind = [record](const SoundConverterRow& row, ChainOutcome outcome) {
    NoteSoundRefusal(row.name);
    if (outcome == ChainOutcome::Failed) record->stream.seek(record->streamHandle, 0, kSeekSet);
  };
  return TryChainThen(rows, attempts, rewind, record, skipMask);
}

// The engine's converters the last set-up on this thread tried, in order.
const ChainRecord& GetSoundConvertAttempts();

// The platform chain (ACM, DirectShow, Media Foundation; on the host none):
// the converter that took the stream, or null.
const SoundConverterRow* SetupPlatformSoundConvert(SoundConvertRecord* record, uint32_t skipMask);
// The platform converters the last set-up on this thread tried, in order.
const ChainRecord& GetPlatformConvertAttempts();
// The libraries the platform converters load at engine start-up (ACM).
int LoadPlatformConvertLibraries();
int FreePlatformConvertLibraries();

// Reads a whole stream into a new tagged block (the caller frees it).
int ReadWholeStreamToMemory(const StreamFuncSet* funcs, void* stream, void** out, uint64_t* bytes);

}  // namespace ReRaz
