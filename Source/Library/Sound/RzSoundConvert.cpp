// The sound conversion front end (converter chain, block hand-out, seek,
// length, loop points, whole conversion) and the engine's own RIFF WAVE /
// RF64 converter for PCM and 32-bit float data. The loader, the stream
// refill and the soft-sound loader call it; the Ogg converters plug into the
// same record (RzSoundOgg.cpp), the platform chain through
// SetupPlatformSoundConvert, whose libraries it loads at engine start-up.
#include "Sound/RzSoundConvert.h"

#include <cstdarg>
#include <cstdio>

#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSound.h"

namespace ReRaz {

namespace {

// Fill granularity bounds: a header's byte rate only chooses how much is
// converted per block, so it is kept within these to bound what a file can
// make the converter allocate.
constexpr int64_t kMaxWorkBuffer = 4 << 20;
// Whole conversions of compressed data allocate the declared length at once
// while it is at most this many times the stream's size (far beyond what the
// codecs reach), else they grow towards it from 16 MiB: a wrong declared
// length costs no memory.
constexpr int64_t kPlausibleExpansion = 64;
constexpr int64_t kWholeConvertFirstBlock = 16 << 20;
// Past the announced length a whole conversion reads on while the converter
// gives more (a length from a platform's duration can fall short of what its
// decoder delivers), looking ahead this much before it grows the buffer by at
// least kWholeConvertStep.
constexpr int64_t kWholeConvertProbe = 4096;
constexpr int64_t kWholeConvertStep = 64 << 10;

// The top byte is widened to unsigned before its shift, since 0x80 or more moved up 24 places
// would not fit a signed int. Building the value byte by byte also makes it independent of host
// byte order and of the pointer's alignment.
uint32_t ReadLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint64_t ReadLe64(const uint8_t* p) { return ReadLe32(p) | ((uint64_t)ReadLe32(p + 4) << 32); }
// Compares exactly four bytes, so case and trailing spaces count: "fmt " needs its space, and the
// stream bytes need no terminator.
bool IsId(const uint8_t* p, const char* id) {
  return p[0] == (uint8_t)id[0] && p[1] == (uint8_t)id[1] && p[2] == (uint8_t)id[2] && p[3] == (uint8_t)id[3];
}

// A cursor over the record's own stream. The position lives in the stream and not here, so a read
// or seek made through the record moves this reader too.
struct ChunkReader {
  SoundConvertRecord* r;
  bool ReadExact(void* out, int64_t bytes) {
    // A short read counts as failure, but the position has moved by then; callers that go on
    // afterwards have to seek.
    return bytes == 0 || r->stream.read(out, 1, (size_t)bytes, r->streamHandle) == (size_t)bytes;
  }
  int64_t Tell() { return r->stream.tell(r->streamHandle); }
  void Seek(int64_t position) { r->stream.seek(r->streamHandle, position, kSeekSet); }
  void Skip(int64_t bytes) { r->stream.seek(r->streamHandle, Tell() + bytes, kSeekSet); }
  // The next chunk header; false at the end of the stream.
  bool Next(uint8_t id[4], uint32_t* size) {
    // The end test alone is not enough: fewer than 8 bytes can remain after the last chunk, and
    // the failed header read below ends the scan then.
    if (r->stream.eof(r->streamHandle)) return false;
    uint8_t header[8];
    if (!ReadExact(header, 8)) return false;
    CopyBytes(id, header, 4);
    *size = ReadLe32(header + 4);
    return true;
  }
  // Chunks start at even offsets, so an odd size is followed by one pad byte: 5 occupies 6, 4
  // stays 4.
  static int64_t Padded(int64_t size) { return size + (size & 1); }
  // Scans forward to a chunk with the id (its data start is the position
  // afterwards). rf64DataSize >= 0 skips a "data" chunk by that size.
  // limit >= 0 stops once the position reaches it.
  bool Find(const char* want, uint32_t* size, int64_t rf64DataSize, int64_t limit) {
    uint8_t id[4];
    for (;;) {
      // Tested before a header is read, so a chunk that begins ahead of the limit can still be
      // returned.
      if (limit >= 0 && Tell() >= limit) return false;
      if (!Next(id, size)) return false;
      if (IsId(id, want)) return true;
      // Held in 64 bits so that padding the largest size, 4294967295, gives 4294967296 and does
      // not wrap to 0, which would leave the scan standing still.
      int64_t skip = *size;
      if (rf64DataSize >= 0 && IsId(id, "data")) skip = rf64DataSize;
      Skip(Padded(skip));
    }
  }
};

// Rounds down to whole blocks but keeps at least one. With 6-byte blocks, 5000000 is cut to
// 4194304 and then to 4194300; 100 bytes with 4096-byte blocks rounds down to 0 and so becomes
// 4096.
int64_t ClampWorkBuffer(int64_t bytes, int64_t block) {
  if (block <= 0) block = 1;
  if (bytes > kMaxWorkBuffer) bytes = kMaxWorkBuffer;
  bytes -= bytes % block;
  return bytes < block ? block : bytes;
}

// Loop points start at -1 because 0 is a real loop start. The fill also overwrites the floatBuffer
// pointer, so a buffer still held must be freed before this call, as FailWave does.
void ClearWaveState(SoundConvertRecord* r) {
  FillBytes(&r->wave, 0, sizeof r->wave);
  FillBytes(&r->outFormat, 0, sizeof r->outFormat);
  r->wave.loopStart = -1;
  r->wave.loopEnd = -1;
}

// Frees what the set-up holds and passes its refusal on:
// `return FailWave(r, chunk, RefuseSound(...));`.
int FailWave(SoundConvertRecord* r, void* chunk, int refused) {
  // The refusal arrives as an argument, so its text is formatted before this body runs. That
  // matters for the float buffer message, which prints a size that ClearWaveState wipes.
  RZ_FREE(chunk);
  RZ_FREE(r->wave.floatBuffer);
  ClearWaveState(r);
  return refused;
}

// Both sizes of the loop-point ("smpl") chunk search: after the data chunk,
// then from the chunk list's start up to the data.
int ReadSampleLoop(ChunkReader& in, int64_t listStart, int64_t rf64DataSize) {
  // A missing chunk, or one too short for a loop record, is no error: it returns 0 and the loop
  // points stay -1. The stream is left wherever the search ended, so the caller has to seek back
  // to the data.
  SoundConvertRecord* r = in.r;
  uint32_t size = 0;
  const int64_t dataSize = rf64DataSize >= 0 ? rf64DataSize : r->dataSize;
  in.Seek(r->dataStart);
  in.Skip(ChunkReader::Padded(dataSize));
  bool found = in.Find("smpl", &size, rf64DataSize, -1);
  if (!found) {
    // The second pass walks the chunks ahead of the data. The data chunk's own header lies before
    // the limit, so it is read and skipped, and the limit test then ends the search.
    in.Seek(listStart);
    found = in.Find("smpl", &size, rf64DataSize, r->dataStart);
  }
  if (!found) return 0;
  // The size comes straight from the file, so it is bounded before it decides an allocation.
  if (size > kWaveChunkLimit)
    return RefuseSound(SoundRefusal::OverLimits, "the smpl chunk of %u bytes is over the limit of %lld", size,
                       (long long)kWaveChunkLimit);
  uint8_t* chunk = static_cast<uint8_t*>(RZ_ALLOC(size));
  if (!chunk) return RefuseSound(SoundRefusal::OutOfMemory, "no memory for the smpl chunk of %u bytes", size);
  // 60 bytes hold the fixed part and one loop record (start at 44, end at 48).
  if (size >= 60 && in.ReadExact(chunk, size)) {
    r->wave.loopStart = ReadLe32(chunk + 44);
    r->wave.loopEnd = ReadLe32(chunk + 48);
  }
  RZ_FREE(chunk);
  return 0;
}

int FillWaveBlock(SoundConvertRecord* r) {
  // There is no separate read counter: progress is the stream's position relative to dataStart.
  // Whatever moves the stream between two fills therefore moves the playback position.
  const int64_t position = r->stream.tell(r->streamHandle);
  // Keeps chunks that follow the data from being played as samples. With dataStart 44 and dataSize
  // 1000, position 1044 leaves 0 and ends the sound.
  const int64_t remaining = r->dataSize - (position - r->dataStart);
  if (remaining <= 0) return -1;
  const SoundFormat& source = r->wave.sourceFormat;
  if (source.formatTag == kFormatPcm) {
    // The last block is simply shorter: 1000 bytes through a 400-byte buffer come out as 400, 400
    // and 200.
    const int64_t want = remaining < r->workBufferSize ? remaining : r->workBufferSize;
    const size_t got = r->stream.read(r->workBuffer, 1, (size_t)want, r->streamHandle);
    if (got == 0) return -1;
    r->validBytes = (int64_t)got;
    return 0;
  }
  if (source.formatTag == kFormatFloat) {
    const int64_t sourceBlock = source.blockAlign;
    const int64_t outBlock = r->outFormat.blockAlign;
    // No more source frames than the work buffer takes as output.
    int64_t want = r->wave.floatBufferSize;
    // The two buffers are sized from different figures, the header's declared byte rate and the
    // computed output rate, so either can be the smaller. For stereo, a 192000-byte work buffer
    // takes 48000 frames of 4 bytes, which is 384000 source bytes at 8 per frame.
    const int64_t fit = r->workBufferSize / outBlock * sourceBlock;
    if (want > fit) want = fit;
    if (want > remaining) want = remaining;
    const size_t got = r->stream.read(r->wave.floatBuffer, 1, (size_t)want, r->streamHandle);
    if (got == 0) return -1;
    // Division drops a trailing partial frame, so the loop does not convert bytes that were not
    // read.
    const int64_t frames = (int64_t)got / sourceBlock;
    int16_t* out = reinterpret_cast<int16_t*>(r->workBuffer);
    for (int64_t f = 0; f < frames; ++f) {
      // Steps by the declared block and not by channels x 4, so padding at the end of a source
      // frame is passed over.
      const uint8_t* frame = r->wave.floatBuffer + f * sourceBlock;
      for (int c = 0; c < source.channels; ++c) {
        float x;
        // Copied out because a frame's address need not be aligned for a float.
        CopyBytes(&x, frame + c * 4, 4);
        // 0.5 becomes 16384 and -1.0 becomes exactly -32768, but 1.0 becomes 32768, one too many
        // for 16 bits, hence the clamp.
        const float scaled = x * 32768.0f;
        int32_t v;
        // The comparison is negated so that NaN, which fails every ordering test, lands here and
        // not in the cast below. Converting NaN or an out-of-range float to an integer is
        // undefined, so the tests must stay ahead of the cast.
        if (!(scaled < 32767.0f)) v = scaled != scaled ? 0 : 32767;  // NaN reads as silence
        else if (scaled < -32768.0f) v = -32768;
        else v = (int32_t)scaled;
        *out++ = (int16_t)v;
      }
    }
    r->validBytes = frames * outBlock;
    return 0;
  }
  return 0;
}

// One frame number gives two byte offsets: for stereo float, frame 100 is 800 bytes into the
// source but 400 bytes into the output. The frame is not clamped; past the end, FillWaveBlock
// finds nothing remaining and reports the end. Clearing validBytes drops samples left over from
// the old position.
int SeekWaveConvert(SoundConvertRecord* r, int64_t frame) {
  r->stream.seek(r->streamHandle, r->dataStart + frame * r->wave.sourceFormat.blockAlign, kSeekSet);
  r->outputPosition = frame * r->outFormat.blockAlign;
  r->validBytes = 0;
  r->readOffset = 0;
  return 0;
}

// The result is in output bytes: 8000 bytes of stereo float at 8 per frame are 1000 frames, or
// 4000 bytes of 16-bit output. PCM needs no conversion, as set-up has already trimmed dataSize to
// whole blocks.
int64_t GetWaveConvertLength(SoundConvertRecord* r) {
  // Float frames convert whole, padding and all, into 16-bit frames.
  if (r->wave.sourceFormat.formatTag == kFormatFloat)
    return r->dataSize / r->wave.sourceFormat.blockAlign * r->outFormat.blockAlign;
  return r->dataSize;
}

int ReleaseWaveConvert(SoundConvertRecord* r) {
  RZ_FREE(r->wave.floatBuffer);
  r->wave.floatBuffer = nullptr;
  return 0;
}

// These initialisers are positional: fill, seek, length. A fill returns 0 to go on and nonzero at
// the end, and writes through r->workBuffer, which RunSoundConvert may have pointed at the
// caller's memory.
const SoundConvertOps kWaveOps = {FillWaveBlock, SeekWaveConvert, GetWaveConvertLength};
const SoundConvertOps kOggVorbisOps = {DecodeOggVorbisBlock, SeekOggVorbisConvert, GetOggVorbisLength};
const SoundConvertOps kOpusOps = {DecodeOpusBlock, SeekOpusConvert, GetOpusLength};

const SoundConverterRow kEngineConverters[] = {
    {"WAVE", OpenConverter<kSkipWave, SetupWaveConvert>, ReleaseWaveConvert, &kWaveOps},
    {"Ogg Vorbis", OpenConverter<kSkipOggVorbis, SetupOggVorbisConvert>, ReleaseOggVorbisConvert, &kOggVorbisOps},
    {"Opus", OpenConverter<kSkipOpus, SetupOpusConvert>, ReleaseOpusConvert, &kOpusOps},
};

// A record no converter took: nothing to hand out, seek or release.
int FillNothing(SoundConvertRecord*) { return -1; }
int SeekNothing(SoundConvertRecord*, int64_t) { return -1; }
int64_t NoLength(SoundConvertRecord*) { return 0; }
int ReleaseNothing(SoundConvertRecord*) { return 0; }
const SoundConvertOps kNoConverterOps = {FillNothing, SeekNothing, NoLength};
// Stands in after a failed set-up so that r->converter is not null and length or seek calls get a
// harmless answer. Its open entry is null, so it does not belong in the table of converters to
// try.
const SoundConverterRow kNoConverter = {"none", nullptr, ReleaseNothing, &kNoConverterOps};

// Per thread, like the two notes below, so sounds set up on different threads do not mix their
// results.
thread_local ChainRecord t_ConvertAttempts;

// A refusal's reason and words: the converter trying the stream fills the
// attempt, the chain keeps one of them for the set-up's log line.
struct RefusalNote {
  SoundRefusal reason = SoundRefusal::None;
  const char* converter = "";
  char why[192] = {};
};
// RefuseSound writes t_attempt; NoteSoundRefusal then empties it and decides whether it replaces
// t_kept, the one that gets logged.
thread_local RefusalNote t_attempt;
thread_local RefusalNote t_kept;

// The cases are generated from the refusal list, so a reason added there brings its own firmness
// along.
bool Firm(SoundRefusal reason) {
  switch (reason) {
#define RZ_SOUND_REFUSAL_FIRM(name, text, firm) \
  case SoundRefusal::name: return firm;
    RZ_SOUND_REFUSALS(RZ_SOUND_REFUSAL_FIRM)
#undef RZ_SOUND_REFUSAL_FIRM
  }
  return false;
}

// The set-up refused the stream: its reason in one line.
int LogSoundRefusal() {
  // Nothing worth keeping was noted, so a general reason is filled in; LastSoundRefusal then
  // reports NotThisFormat and not None.
  if (t_kept.reason == SoundRefusal::None) {
    t_kept.reason = SoundRefusal::NotThisFormat;
    t_kept.converter = "sound";
    std::snprintf(t_kept.why, sizeof t_kept.why, "no converter recognised the data");
  }
  char text[256];
  std::snprintf(text, sizeof text, "%s: %s: not converted\n", t_kept.converter, t_kept.why);
  AddLogNarrow(text);
  return -1;
}

}  // namespace

const char* SoundRefusalName(SoundRefusal reason) {
  switch (reason) {
#define RZ_SOUND_REFUSAL_NAME(name, text, firm) \
  case SoundRefusal::name: return text;
    RZ_SOUND_REFUSALS(RZ_SOUND_REFUSAL_NAME)
#undef RZ_SOUND_REFUSAL_NAME
  }
  return "?";
}

// Valid for the calling thread until its next set-up. A successful set-up resets it to None.
SoundRefusal LastSoundRefusal() { return t_kept.reason; }

// Returns -1 so that a converter can refuse and return in one statement. A later call replaces the
// earlier reason, and text beyond 191 characters is cut off.
int RefuseSound(SoundRefusal reason, const char* format, ...) {
  t_attempt.reason = reason;
  va_list args;
  va_start(args, format);
  std::vsnprintf(t_attempt.why, sizeof t_attempt.why, format, args);
  va_end(args);
  return -1;
}

void NoteSoundRefusal(const char* converter) {
  // Taken and cleared at once, so one converter's reason cannot be blamed on the next.
  RefusalNote attempt = t_attempt;
  t_attempt = RefusalNote{};
  if (attempt.reason == SoundRefusal::None || attempt.reason == SoundRefusal::NotThisFormat) return;
  // The first firm reason wins for good. A soft one is kept just until a firm one comes: soft A,
  // soft B, firm C, firm D leaves A, A, C, C.
  if (Firm(t_kept.reason) || (t_kept.reason != SoundRefusal::None && !Firm(attempt.reason))) return;
  // The pointer is stored and not the text, so the name must outlive the note.
  attempt.converter = converter;
  t_kept = attempt;
}

int SetupWaveConvert(SoundConvertRecord* r) {
  // Works through the stream in order: signature, ds64 for RF64, fmt, data, then the loop search.
  // A signature mismatch returns a bare -1 without a reason, which NoteSoundRefusal passes over,
  // so an ordinary foreign file does not hide a more telling refusal.
  ChunkReader in{r};
  ClearWaveState(r);
  uint8_t head[12];
  if (!in.ReadExact(head, 12)) return -1;
  const bool rf64 = IsId(head, "RF64");
  if (!(IsId(head, "RIFF") || rf64) || !IsId(head + 8, "WAVE")) return -1;
  const int64_t listStart = in.Tell();
  // Measures the stream once and returns to the chunk list; the end found here bounds the sizes
  // the file declares.
  const int64_t streamEnd = [&] {
    in.r->stream.seek(in.r->streamHandle, 0, kSeekEnd);
    const int64_t end = in.Tell();
    in.Seek(listStart);
    return end;
  }();

  uint32_t size = 0;
  int64_t rf64DataSize = -1;
  if (rf64) {
    if (!in.Find("ds64", &size, -1, -1)) return RefuseSound(SoundRefusal::Truncated, "RF64 without a ds64 chunk");
    if (size < 28) return RefuseSound(SoundRefusal::BadField, "a ds64 chunk of %u bytes, 28 needed", size);
    const int64_t chunkStart = in.Tell();
    uint8_t ds64[28];
    if (!in.ReadExact(ds64, 28)) return RefuseSound(SoundRefusal::Truncated, "the ds64 chunk is cut short");
    // No data chunk is longer than the stream it stands in.
    const uint64_t declared = ReadLe64(ds64 + 8);
    // Compared as unsigned before the cast, since a declared size with its top bit set would turn
    // negative as int64_t and slip under the bound.
    rf64DataSize = declared > (uint64_t)streamEnd ? streamEnd : (int64_t)declared;
    // Seeks from the chunk's start because it may be longer than the 28 bytes read: a 40-byte
    // chunk has 12 more to pass.
    in.Seek(chunkStart + ChunkReader::Padded(size));
  }

  if (!in.Find("fmt ", &size, rf64DataSize, -1)) return RefuseSound(SoundRefusal::Truncated, "no fmt chunk");
  if (size > kWaveChunkLimit)
    return RefuseSound(SoundRefusal::OverLimits, "the fmt chunk of %u bytes is over the limit of %lld", size,
                       (long long)kWaveChunkLimit);
  r->formatChunkPosition = in.Tell();
  r->formatChunkSize = size;
  uint8_t* chunk = static_cast<uint8_t*>(RZ_ALLOC(size));
  if (!chunk) return RefuseSound(SoundRefusal::OutOfMemory, "no memory for the fmt chunk of %u bytes", size);
  if (!in.ReadExact(chunk, size))
    return FailWave(r, chunk, RefuseSound(SoundRefusal::Truncated, "the fmt chunk of %u bytes is cut short", size));
  in.Skip(size & 1);
  ClearWaveState(r);
  SoundFormat header{};
  // The format header uses at most 18 bytes. A 16-byte chunk leaves extraSize at zero, and fields
  // missing from a still shorter one stay zero too.
  CopyBytes(&header, chunk, size < 18 ? size : 18);
  // These fields are divisors and buffer sizes later on, so zeros have to be stopped here.
  if (header.channels == 0 || header.blockAlign == 0 || header.avgBytesPerSec == 0)
    return FailWave(r, chunk,
                    RefuseSound(SoundRefusal::BadField, "%u channels, block align %u, %u bytes per second",
                                header.channels, header.blockAlign, header.avgBytesPerSec));

  if (header.formatTag == kFormatPcm) {
    r->outFormat = header;
    // With a 16-byte chunk the sample width is derived from the block: 4 bytes over 2 channels
    // gives 2 x 8 = 16 bits.
    if (size == 16) r->outFormat.bitsPerSample = (uint16_t)(header.blockAlign / header.channels * 8);
    r->outFormat.extraSize = 0;
  } else if (header.formatTag == kFormatFloat) {
    // Float frames are read as channels x 32-bit values.
    if (header.bitsPerSample != 32)
      return FailWave(r, chunk,
                      RefuseSound(SoundRefusal::Unsupported, "float samples of %u bits", header.bitsPerSample));
    // FillWaveBlock reads channels x 4 bytes from each frame, so a smaller block would make it
    // read past the last frame. A larger one is accepted as padding.
    if (header.blockAlign < header.channels * 4)
      return FailWave(r, chunk,
                      RefuseSound(SoundRefusal::BadField, "block align %u for %u float channels", header.blockAlign,
                                  header.channels));
    r->outFormat.formatTag = kFormatPcm;
    r->outFormat.channels = header.channels;
    r->outFormat.samplesPerSec = header.samplesPerSec;
    r->outFormat.bitsPerSample = 16;
    r->outFormat.blockAlign = (uint16_t)(header.channels * 2);
    // Recomputed because the header's rate counts float bytes: 48000 Hz stereo is 192000 bytes per
    // second here against 384000 in the source.
    r->outFormat.avgBytesPerSec = r->outFormat.blockAlign * header.samplesPerSec;
    r->outFormat.extraSize = 0;
    r->wave.floatBufferSize = ClampWorkBuffer(header.avgBytesPerSec, header.blockAlign);
    r->wave.floatBuffer = static_cast<uint8_t*>(RZ_ALLOC((size_t)r->wave.floatBufferSize));
    if (!r->wave.floatBuffer)
      return FailWave(r, chunk,
                      RefuseSound(SoundRefusal::OutOfMemory, "no memory for a float buffer of %lld bytes",
                                  (long long)r->wave.floatBufferSize));
  } else {
    return FailWave(r, chunk,
                    RefuseSound(SoundRefusal::Unsupported, "format tag 0x%04X is not PCM or float", header.formatTag));
  }
  if (r->outFormat.blockAlign == 0)
    return FailWave(r, chunk, RefuseSound(SoundRefusal::BadField, "an output block of 0 bytes"));
  r->wave.sourceFormat = header;
  RZ_FREE(chunk);
  chunk = nullptr;

  // The scan goes on from the end of the fmt chunk, so the data chunk has to follow it. For RF64
  // the 32-bit size returned here is ignored in favour of the ds64 value.
  if (!in.Find("data", &size, -1, -1))
    return FailWave(r, nullptr, RefuseSound(SoundRefusal::Truncated, "no data chunk"));
  r->dataStart = in.Tell();
  int64_t dataSize = rf64 ? rf64DataSize : (int64_t)size;
  // A declared size past the stream's end only promises bytes that are not there.
  if (r->dataStart + dataSize > streamEnd) dataSize = streamEnd - r->dataStart;
  if (dataSize < 0) dataSize = 0;
  // Drops a partial last frame: 1003 bytes in 4-byte blocks become 1000.
  r->dataSize = dataSize - dataSize % r->outFormat.blockAlign;
  // About one second of output within the clamp, such as 176400 bytes for 44100 Hz 16-bit stereo.
  // SetupSoundConvert allocates the buffer once a converter has accepted the stream.
  r->workBufferSize = ClampWorkBuffer(r->outFormat.avgBytesPerSec, r->outFormat.blockAlign);

  if (ReadSampleLoop(in, listStart, rf64DataSize) != 0) return FailWave(r, nullptr, -1);
  // The loop search moved the stream, and FillWaveBlock reads from wherever it stands, so it must
  // be put back at the first sample.
  in.Seek(r->dataStart);
  r->kind = kConvertWave;
  return 0;
}

int SetupSoundConvert(SoundConvertRecord* r, const StreamFuncSet* funcs, void* streamHandle, uint32_t skipMask,
                      uint32_t oggSampleWidth, uint32_t vorbisInstance) {
  r->vorbisInstance = vorbisInstance;
  r->oggSampleWidth = oggSampleWidth;
  // The function set is copied, but the handle is kept as given, so the stream must stay open for
  // as long as the record is in use.
  r->stream = *funcs;
  r->streamHandle = streamHandle;
  r->targetPosition = 0;
  r->stream.seek(streamHandle, 0, kSeekSet);
  t_attempt = RefusalNote{};
  t_kept = RefusalNote{};
  // The engine's own converters come first; the platform chain is asked when none of them takes
  // the stream.
  const SoundConverterRow* converter = TryConverters(kEngineConverters, r, skipMask, &t_ConvertAttempts);
  if (!converter) converter = SetupPlatformSoundConvert(r, skipMask);
  r->converter = converter ? converter : &kNoConverter;
  if (!converter) return LogSoundRefusal();
  // Reasons noted by converters that passed on the stream no longer matter once another has
  // accepted it.
  t_kept = RefusalNote{};
  // Stays 0 until the work buffer exists, so that after a failed allocation RunSoundConvert hands
  // out nothing and TerminateSoundConvert does not close the converter a second time.
  r->initialized = 0;
  r->endFlag = 0;
  r->workBuffer = static_cast<uint8_t*>(RZ_ALLOC((size_t)r->workBufferSize));
  if (!r->workBuffer) {
    RefuseSound(SoundRefusal::OutOfMemory, "no memory for a work buffer of %lld bytes", (long long)r->workBufferSize);
    NoteSoundRefusal(converter->name);
    // Closed through its own row before the row is swapped, or the converter's state would be left
    // unreleased.
    r->converter->close(r);
    r->converter = &kNoConverter;
    return LogSoundRefusal();
  }
  r->validBytes = 0;
  r->readOffset = 0;
  r->outputPosition = 0;
  r->initialized = 1;
  return 0;
}

int64_t RunSoundConvert(SoundConvertRecord* r, void* destination, int64_t bytes) {
  if (!r->initialized || r->endFlag || bytes <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(destination);
  int64_t written = 0;
  while (written < bytes) {
    if (r->validBytes <= 0) {
      // A whole block that fits the destination is decoded straight into it.
      const bool direct = bytes - written >= r->workBufferSize;
      // The buffer pointer is swapped for the fill and restored before the result is looked at.
      // With 176400-byte blocks, a request for 400000 gets two blocks straight in place; the last
      // 47200 go through the work buffer, which keeps 129200 for the next call.
      uint8_t* work = r->workBuffer;
      if (direct) r->workBuffer = out + written;
      r->readOffset = 0;
      r->validBytes = 0;
      const int filled = r->converter->ops->fill(r);
      r->workBuffer = work;
      if (filled != 0) {
        r->validBytes = 0;
        // The flag stays set, so later calls return 0 until a seek clears it. Bytes gathered
        // before the end are still returned.
        r->endFlag = 1;
        return written;
      }
      // The bytes are already in the destination, so they are counted and validBytes is cleared;
      // otherwise the copy below would take them from the untouched work buffer.
      if (direct) {
        written += r->validBytes;
        r->outputPosition += r->validBytes;
        r->validBytes = 0;
      }
      continue;
    }
    int64_t n = bytes - written;
    if (n > r->validBytes) n = r->validBytes;
    CopyBytes(out + written, r->workBuffer + r->readOffset, (size_t)n);
    r->validBytes -= n;
    r->readOffset += n;
    r->outputPosition += n;
    written += n;
  }
  return written;
}

int SeekSoundConvert(SoundConvertRecord* r, int64_t frame) {
  const int64_t target = frame * r->outFormat.blockAlign;
  // Both positions are in output bytes. A move of less than 16 bytes is treated as already there:
  // with 4-byte frames, 3 frames (12 bytes) are ignored and 4 frames (16 bytes) do seek.
  const int64_t distance = target - r->outputPosition;
  if (distance > -16 && distance < 16) return 0;
  const int result = r->converter->ops->seek(r, frame);
  r->endFlag = 0;
  return result;
}

int SetSoundConvertTargetPosition(SoundConvertRecord* r, int64_t frame) {
  // Stored in output bytes; this does not move the stream.
  r->targetPosition = frame * r->outFormat.blockAlign;
  return 0;
}

int GetSoundConvertFormat(SoundConvertRecord* r, SoundFormat* format) {
  *format = r->outFormat;
  return 0;
}

// Counted in bytes of converted output, not in frames or stream bytes.
int64_t GetSoundConvertLength(SoundConvertRecord* r) { return r->converter->ops->length(r); }

// Refers to the calling thread's own record, which that thread's next set-up reuses; copy it to
// keep it.
const ChainRecord& GetSoundConvertAttempts() { return t_ConvertAttempts; }

int GetSoundConvertLoopPoints(SoundConvertRecord* r, int64_t* start, int64_t* end) {
  // Either output pointer may be null. Without loop points both values are -1 and so is the
  // result.
  int64_t s = -1, e = -1;
  int result = -1;
  if (r->kind == kConvertWave) {
    if (r->wave.loopStart >= 0 && r->wave.loopEnd >= 0) {
      s = r->wave.loopStart;
      e = r->wave.loopEnd;
      result = 0;
    }
  } else if (r->kind == kConvertOggVorbis) {
    result = GetOggLoopPoints(r, &s, &e);
    if (result != 0) s = e = -1;
  }
  if (start) *start = s;
  if (end) *end = e;
  return result;
}

// Set when a fill finds nothing more, not when the last byte is handed out: reading exactly 1000
// bytes of a 1000-byte sound leaves it 0, and the next call returns 0 and sets it.
int GetSoundConvertEndFlag(SoundConvertRecord* r) { return (int)r->endFlag; }

// On success the caller owns the buffer, which comes from RZ_ALLOC or RZ_REALLOC. On failure the
// three outputs are left untouched.
int ConvertWholeSoundStream(SoundConvertRecord* r, SoundFormat* format, void** buffer, int64_t* bytes) {
  const int64_t length = GetSoundConvertLength(r);
  if (length < 0) return -1;
  SeekSoundConvert(r, 0);
  // Plain PCM is the same in the stream as in the output, so it is read in one go without the work
  // buffer. Its length was already bounded by the stream's end during set-up.
  const bool plainPcm = r->kind == kConvertWave && r->wave.sourceFormat.formatTag == kFormatPcm;
  int64_t capacity = length;
  if (!plainPcm && capacity > kWholeConvertFirstBlock) {
    // The position is saved and restored around the size check because the converter goes on
    // reading from it.
    const int64_t here = r->stream.tell(r->streamHandle);
    r->stream.seek(r->streamHandle, 0, kSeekEnd);
    const int64_t streamBytes = r->stream.tell(r->streamHandle);
    r->stream.seek(r->streamHandle, here, kSeekSet);
    // A declared 2 GiB divided by 64 is 32 MiB, so a stream smaller than that starts with the 16
    // MiB block.
    if (capacity / kPlausibleExpansion > streamBytes) capacity = kWholeConvertFirstBlock;
  }
  uint8_t* data = static_cast<uint8_t*>(RZ_ALLOC((size_t)capacity));
  if (!data) return -1;
  int64_t done = 0;
  if (plainPcm) {
    done = (int64_t)r->stream.read(data, 1, (size_t)length, r->streamHandle);
    done -= done % r->outFormat.blockAlign;
  } else {
    uint8_t probe[kWholeConvertProbe];
    int64_t probed = 0;
    for (;;) {
      done += RunSoundConvert(r, data + done, capacity - done);
      // RunSoundConvert returns less than asked just when the converter has ended, so a buffer
      // that is not full means the sound is complete.
      if (done < capacity) break;
      // Below the announced length the buffer doubles, with that length as the ceiling.
      int64_t grown = capacity * 2 < length ? capacity * 2 : length;
      if (capacity >= length) {
        probed = RunSoundConvert(r, probe, kWholeConvertProbe);
        if (probed == 0) break;
        // Grows by an eighth or by 64 KiB, whichever is more: 1048576 becomes 1179648, while
        // 100000 becomes 165536. Either step is larger than the probe, so the probed bytes fit.
        grown = capacity + (capacity / 8 > kWholeConvertStep ? capacity / 8 : kWholeConvertStep);
      }
      void* bigger = RZ_REALLOC(data, (size_t)grown);
      if (!bigger) {
        // A failed reallocation leaves the old block allocated, so it is freed here.
        RZ_FREE(data);
        return -1;
      }
      data = static_cast<uint8_t*>(bigger);
      capacity = grown;
      // The probe has already consumed these bytes from the converter, so they must be appended
      // before the next read. After a plain doubling probed is 0 and nothing is copied.
      CopyBytes(data + done, probe, (size_t)probed);
      done += probed;
      probed = 0;
    }
  }
  *format = r->outFormat;
  *buffer = data;
  *bytes = done;
  return 0;
}

int TerminateSoundConvert(SoundConvertRecord* r) {
  // Makes a second call harmless: it returns -1 before anything is freed again.
  if (!r->initialized) return -1;
  RZ_FREE(r->workBuffer);
  r->workBuffer = nullptr;
  r->converter->close(r);
  r->initialized = 0;
  return 0;
}

namespace {
// A flag and not a count: a second initialisation returns -1, and a single termination takes the
// platform down.
int32_t g_ConvertPlatformUp = 0;
}  // namespace

int InitializeSoundConvertPlatform() {
  if (g_ConvertPlatformUp) return -1;
  // Set before loading, so termination still runs the library clean-up after a load that failed.
  g_ConvertPlatformUp = 1;
  return LoadPlatformConvertLibraries();
}

int TerminateSoundConvertPlatform() {
  if (!g_ConvertPlatformUp) return -1;
  g_ConvertPlatformUp = 0;
  return FreePlatformConvertLibraries();
}

int ReadWholeStreamToMemory(const StreamFuncSet* funcs, void* stream, void** out, uint64_t* bytes) {
  funcs->seek(stream, 0, kSeekEnd);
  const int64_t size = funcs->tell(stream);
  funcs->seek(stream, 0, kSeekSet);
  // A negative size from tell takes the same path as a failed allocation, and the outputs are left
  // unset.
  void* data = size >= 0 ? RZ_ALLOC((size_t)size) : nullptr;
  if (!data) {
    AddLogUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました\n");
    return -1;
  }
  // A short read is not an error: the count reported is what arrived, which can be less than the
  // allocated size. The caller owns the memory.
  const size_t got = funcs->read(data, 1, (size_t)size, stream);
  *out = data;
  *bytes = got;
  return 0;
}

}  // namespace ReRaz
