// MPEG audio frame headers, ID3 tags and the MP3 frame walk; the chunk walk
// of compressed RIFF WAVE files. The ACM converters call these before they
// hand the data to the system's codecs; the host fuzzers run them alone.
#include "Sound/RzSoundPlatformParse.h"

#include "Core/RzBase.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// kbit/s by bit-rate index (0 = free format, 15 refused before lookup).
constexpr uint16_t kMpeg1BitRates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
// The lower-sampling-frequency table (MPEG-2 and MPEG-2.5): Layer I, then II and III.
constexpr uint16_t kLsfBitRates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// Indexed by the version and rate index that ParseMpegAudioFrameHeader stores; rate index 3 is
// refused before the lookup, so three columns are enough.
constexpr uint32_t kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// The top byte is widened to unsigned before its shift, because a value of 128 or more moved up 24
// bits would not fit a signed int. Bytes 10 27 00 00 (hex) give 10000.
uint32_t ReadLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint16_t ReadLe16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
bool IsId(const uint8_t* p, const char* id) {
  return p[0] == (uint8_t)id[0] && p[1] == (uint8_t)id[1] && p[2] == (uint8_t)id[2] && p[3] == (uint8_t)id[3];
}

// Wraps the caller's stream callbacks without owning the stream. A read counts as done only when
// the full byte count arrives, so a short read at the end of the stream is a failure to the
// callers.
struct Source {
  const StreamFuncSet* f;
  void* s;
  bool Read(void* out, int64_t bytes) { return f->read(out, 1, (size_t)bytes, s) == (size_t)bytes; }
  void Seek(int64_t position) { f->seek(s, position, kSeekSet); }
  int64_t Tell() { return f->tell(s); }
  // Measures by seeking to the end and then rewinds. Both walkers rely on that rewind, as their
  // next read expects the first byte of the stream.
  int64_t Size() {
    f->seek(s, 0, kSeekEnd);
    const int64_t size = f->tell(s);
    f->seek(s, 0, kSeekSet);
    return size;
  }
};

// How a pass ended: a frame reached the end of the audio, the sync search or a header read ran out
// of bytes, or a header was unusable. WalkMpegAudioFrames makes its second pass only after the
// first of these.
enum class PassEnd { kLastFrame, kStreamEnd, kRefused };

struct PassResult {
  bool haveFirst = false;
  int64_t firstFrame = 0;
  MpegAudioFrameHeader first{};
  uint32_t highestRate = 0;
  int64_t total = 0;
  int64_t dataEnd = 0;
};

// One walk from the tag's end. The second pass (keepRate != 0) takes the
// first frame at that rate as the first frame and holds later frames to it.
PassEnd WalkPass(Source& in, const MpegFrameWalk& w, uint32_t keepRate, PassResult* out) {
  // pos mirrors the stream position by hand, so the end of the audio can be checked before each
  // read and the callbacks are not asked for the position.
  int64_t pos = w.tagBytes;
  in.Seek(pos);
  for (;;) {
    // Sync: 0xFF, then a byte with its top three bits set.
    for (;;) {
      uint8_t b = 0;
      if (pos >= w.audioEnd || !in.Read(&b, 1)) return PassEnd::kStreamEnd;
      ++pos;
      if (b != 0xFF) continue;
      if (pos >= w.audioEnd || !in.Read(&b, 1)) return PassEnd::kStreamEnd;
      ++pos;
      // When this test fails, both bytes are dropped without losing a sync: the second byte cannot
      // be 0xFF, since 0xFF would have passed.
      if ((b & 0xE0) == 0xE0) break;
    }
    const int64_t frameStart = pos - 2;
    uint8_t bytes[4] = {0xFF, 0, 0, 0};
    // The stream stands two bytes into the header, so it steps back one to read the three bytes
    // after 0xFF together. The check on pos + 2 keeps all four header bytes inside the audio,
    // clear of a trailing tag.
    in.Seek(frameStart + 1);
    if (pos + 2 > w.audioEnd || !in.Read(bytes + 1, 3)) return PassEnd::kStreamEnd;
    MpegAudioFrameHeader h{};
    // A frame length of zero has to be refused here: next would equal frameStart and the loop
    // would find the same frame for ever.
    if (ParseMpegAudioFrameHeader(bytes, &h) != 0 || h.frameBytes == 0) return PassEnd::kRefused;
    if (!keepRate) {
      if (!out->haveFirst) {
        out->haveFirst = true;
        out->firstFrame = frameStart;
        out->first = h;
      }
      // The first pass lets the rate vary and just notes the highest one, which becomes keepRate
      // for the second pass.
      if (h.samplesPerSec > out->highestRate) out->highestRate = h.samplesPerSec;
    } else if (!out->haveFirst) {
      if (h.samplesPerSec == keepRate) {
        out->haveFirst = true;
        out->firstFrame = frameStart;
        out->first = h;
      }
    } else if (h.channels != out->first.channels || h.samplesPerSec != out->first.samplesPerSec) {
      return PassEnd::kRefused;
    }
    // Counted whether or not the frame was kept as the first, so in the second pass the frames
    // skipped for their rate are in the total as well.
    out->total += h.samplesPerFrame;
    const int64_t next = frameStart + h.frameBytes;
    // A last frame that is cut short ends with the audio. With a frame at 1000 of 417 bytes and
    // the audio ending at 1300, next is 1417, dataEnd is 1300 and the pass ends as kLastFrame.
    out->dataEnd = next < w.audioEnd ? next : w.audioEnd;
    if (next >= w.audioEnd) return PassEnd::kLastFrame;
    pos = next;
    in.Seek(pos);
  }
}

}  // namespace

// Checks every field that can be refused before it writes, so on failure the caller's header is
// left untouched. The decoded version and layer double as row indices into the rate tables.
int ParseMpegAudioFrameHeader(const uint8_t b[4], MpegAudioFrameHeader* h) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return -2;
  const int versionBits = (b[1] >> 3) & 3;
  const int layerBits = (b[1] >> 1) & 3;
  if (versionBits == 1 || layerBits == 0) return -1;
  const int bitRateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  if (bitRateIndex == 15 || rateIndex == 3) return -1;
  FillBytes(h, 0, sizeof *h);
  // The bits count the other way round from the stored value: 3 becomes 0, 2 becomes 1 and 0
  // becomes 2. Value 1 is reserved and was refused above.
  h->version = (uint8_t)(versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2);
  h->layer = (uint8_t)(3 - layerBits);
  h->bitRateIndex = (uint8_t)bitRateIndex;
  h->sampleRateIndex = (uint8_t)rateIndex;
  h->padBit = (uint8_t)((b[2] >> 1) & 1);
  // Channel mode 3 is mono; the other three modes all carry two channels.
  h->channels = (uint8_t)((b[3] >> 6) == 3 ? 1 : 2);
  h->samplesPerSec = kSampleRates[h->version][rateIndex];
  h->kbitPerSec = h->version == 0 ? kMpeg1BitRates[h->layer][bitRateIndex]
                                  : kLsfBitRates[h->layer == 0 ? 0 : 1][bitRateIndex];
  const uint32_t rate = h->samplesPerSec;
  if (h->layer == 0) {
    h->frameBytes = (12000 * h->kbitPerSec / rate + h->padBit) * 4;
    h->samplesPerFrame = 384;
  } else if (h->layer == 2 && h->version != 0) {
    // Half the samples per frame means half the factor: 64 kbit/s at 22050 Hz gives 208 bytes, or
    // 209 with the pad bit.
    h->frameBytes = 72000 * h->kbitPerSec / rate + h->padBit;
    h->samplesPerFrame = 576;
  } else {
    // 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with the pad bit.
    h->frameBytes = 144000 * h->kbitPerSec / rate + h->padBit;
    h->samplesPerFrame = 1152;
  }
  return 0;
}

int WalkMpegAudioFrames(const StreamFuncSet* funcs, void* stream, MpegFrameWalk* walk) {
  Source in{funcs, stream};
  FillBytes(walk, 0, sizeof *walk);
  const int64_t size = in.Size();
  if (size <= 0) return -1;

  uint8_t tag[10];
  if (in.Read(tag, 10) && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3') {
    // The tag size is stored with 7 bits per byte and leaves out the 10-byte tag header. Size
    // bytes 0, 0, 2, 1 mean 257, so the audio search starts at 267.
    walk->tagBytes = 10 + (int64_t)tag[6] * 2097152 + tag[7] * 16384 + tag[8] * 128 + tag[9];
    if (tag[3] == 4 && (tag[5] & 0x10)) walk->tagBytes += 10;  // footer
  }
  walk->audioEnd = size;
  if (size > 128) {
    uint8_t v1[3];
    in.Seek(size - 128);
    if (in.Read(v1, 3) && v1[0] == 'T' && v1[1] == 'A' && v1[2] == 'G') walk->audioEnd = size - 128;
  }

  PassResult first;
  const PassEnd end = WalkPass(in, *walk, 0, &first);
  if (end == PassEnd::kRefused || !first.haveFirst) return -1;
  PassResult kept = first;
  // The second pass repeats the walk at the highest rate found, so leading frames at a lower rate
  // are not taken as the start of the audio. After kStreamEnd the first pass's result stands.
  if (end == PassEnd::kLastFrame) {
    kept = PassResult{};
    if (WalkPass(in, *walk, first.highestRate, &kept) == PassEnd::kRefused || !kept.haveFirst) return -1;
  }
  walk->firstFrame = kept.firstFrame;
  walk->dataEnd = kept.dataEnd;
  walk->totalSamples = kept.total;
  walk->first = kept.first;
  return walk->dataEnd > walk->firstFrame ? 0 : -1;
}

// Walks the chunks in file order, holding the format block in a local pointer. The layout receives
// it only at the very end, so each failure after the allocation has to free it first.
int WalkAcmWaveChunks(const StreamFuncSet* funcs, void* stream, AcmWaveLayout* layout) {
  Source in{funcs, stream};
  FillBytes(layout, 0, sizeof *layout);
  const int64_t streamEnd = in.Size();
  uint8_t header[8];
  uint8_t form[4];
  if (!in.Read(header, 8) || !IsId(header, "RIFF") || !in.Read(form, 4) || !IsId(form, "WAVE")) return -1;
  if (!in.Read(header, 8)) return -1;
  if (IsId(header, "bext")) {
    in.Seek(in.Tell() + ReadLe32(header + 4));
    if (!in.Read(header, 8)) return -1;
  }
  const uint32_t size = ReadLe32(header + 4);
  // The lower bound guarantees the fields read below, up to byte 15; the upper bound limits the
  // allocation that a file can ask for.
  if (!IsId(header, "fmt ") || size > kAcmFormatChunkLimit || size < 16) return -1;
  // Held at 18 bytes at least, so the extra-size field always exists.
  const uint32_t held = size < 18 ? 18 : size;
  uint8_t* format = static_cast<uint8_t*>(RZ_ALLOC(held));
  if (!format) return -1;
  FillBytes(format, 0, held);
  layout->formatPosition = in.Tell();
  layout->formatSize = size;
  if (!in.Read(format, size)) {
    RZ_FREE(format);
    return -1;
  }
  const uint16_t tag = ReadLe16(format), channels = ReadLe16(format + 2), blockAlign = ReadLe16(format + 12);
  if (channels == 0) {
    RZ_FREE(format);
    return -1;
  }
  // For a bare 16-byte PCM format the bits per sample are worked out from the block size, whatever
  // the file says: 4 bytes over 2 channels gives 16.
  if (size == 16 && tag == 1) {
    const uint16_t bits = (uint16_t)(blockAlign / channels * 8);
    format[14] = (uint8_t)bits;
    format[15] = (uint8_t)(bits >> 8);
  }
  // The codec reads as many extra bytes as the format says: no more than are here.
  uint16_t extra = size >= 18 ? ReadLe16(format + 16) : 0;
  // A 20-byte chunk that claims 12 extra bytes is cut to 2. The result is written back, because
  // the codec reads the block and not this variable.
  if (extra > held - 18) extra = (uint16_t)(held - 18);
  format[16] = (uint8_t)extra;
  format[17] = (uint8_t)(extra >> 8);
  // Seeks from the recorded position; chunks are padded to an even length, so an odd size skips
  // one more byte.
  in.Seek(layout->formatPosition + size + (size & 1));

  for (;;) {
    if (funcs->eof(stream) || !in.Read(header, 8)) {
      RZ_FREE(format);
      return -1;
    }
    const uint32_t chunk = ReadLe32(header + 4);
    if (IsId(header, "data")) {
      layout->dataStart = in.Tell();
      layout->dataSize = chunk;
      break;
    }
    // Chunks between the format and the data are passed over, pad byte included: one of 35 bytes
    // moves the stream by 36.
    in.Seek(in.Tell() + chunk + (chunk & 1));
  }
  // A declared size past the stream's end only promises bytes that are not there.
  if (layout->dataSize > streamEnd - layout->dataStart) layout->dataSize = streamEnd - layout->dataStart;
  if (layout->dataSize < 0) layout->dataSize = 0;
  layout->format = format;
  layout->formatBytes = held;
  return 0;
}

}  // namespace ReRaz
