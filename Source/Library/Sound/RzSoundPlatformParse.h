// What the platform converters read of a file themselves before handing its
// data to the system's decoders: MPEG audio frame headers, ID3 tags and the
// frame walk of an MP3 file, and the chunk walk of a compressed RIFF WAVE
// file. Portable (the host fuzzers run them); the ACM converters call them.
#pragma once

#include <cstdint>

#include "Files/RzFileStream.h"

namespace ReRaz {

struct MpegAudioFrameHeader {
  uint8_t layer;       // 0 Layer I, 1 Layer II, 2 Layer III
  uint8_t version;     // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  uint8_t bitRateIndex;
  uint8_t sampleRateIndex;
  uint8_t padBit;
  uint8_t channels;
  uint32_t samplesPerSec;
  uint32_t kbitPerSec;
  uint32_t frameBytes;
  uint32_t samplesPerFrame;
};

// 0, -1 for a reserved or invalid field, -2 when the bytes hold no frame sync.
int ParseMpegAudioFrameHeader(const uint8_t bytes[4], MpegAudioFrameHeader* header);

// The audio range of an MP3 file as the ACM decoder is to be fed.
struct MpegFrameWalk {
  int64_t tagBytes;      // ID3v2 tag (with its footer) before the audio
  int64_t audioEnd;      // stream size, less a trailing ID3v1 block
  int64_t firstFrame;    // stream offset of the first frame kept
  int64_t dataEnd;       // end of the last frame, within the audio
  int64_t totalSamples;  // per channel, frames before the first one included
  MpegAudioFrameHeader first;
};

// Leaves the stream anywhere. 0, or -1 when no usable frame is found or the
// frames disagree (reserved fields, zero length, channel count or rate
// changing after the first frame).
int WalkMpegAudioFrames(const StreamFuncSet* funcs, void* stream, MpegFrameWalk* walk);

// "fmt " chunks larger than this are refused (as the engine's WAVE reader does).
constexpr uint32_t kAcmFormatChunkLimit = 65536;

struct AcmWaveLayout {
  uint8_t* format;       // the fmt chunk, tagged allocation of formatBytes (>= 18)
  uint32_t formatBytes;
  int64_t formatPosition;
  int64_t formatSize;    // as the file declares it
  int64_t dataStart;
  int64_t dataSize;      // cut to the bytes the stream holds
};

// RIFF "WAVE", an optional "bext", then "fmt " and a "data" chunk somewhere
// after it. 0 with the fmt chunk allocated (the caller frees it), or -1 with
// nothing allocated. The format's extra size is cut to the bytes present.
int WalkAcmWaveChunks(const StreamFuncSet* funcs, void* stream, AcmWaveLayout* layout);

}  // namespace ReRaz
