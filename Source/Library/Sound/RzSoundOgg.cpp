// The Ogg Vorbis and Ogg Opus converters of the sound conversion front end:
// the file libraries read the record's stream through callbacks, decode one
// work buffer per fill, seek by sample frame and report their totals; Vorbis
// comments LOOPSTART= / LOOPLENGTH= give loop points. The movie player's
// second Vorbis instance is served by the same library (the flag only
// travels with the record).
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>

#include "Core/RzBase.h"
#include "Core/RzCharCode.h"
#include "Core/RzLog.h"
#include "Core/RzScan.h"
#include "Sound/RzSoundConvert.h"

namespace ReRaz {

static_assert(sizeof(OggVorbis_File) <= sizeof(OggVorbisConvertState::file), "Vorbis file state fits the record");

namespace {

constexpr int64_t kOggWorkBuffer = 4096;

OggVorbis_File* VorbisFile(SoundConvertRecord* r) { return reinterpret_cast<OggVorbis_File*>(r->vorbis.file); }

size_t OggReadCallback(void* buffer, size_t size, size_t count, void* source) {
  if (!source) return (size_t)-1;
  auto* r = static_cast<SoundConvertRecord*>(source);
  return r->stream.read(buffer, size, count, r->streamHandle);
}

int OggSeekCallback(void* source, ogg_int64_t offset, int origin) {
  if (!source) return -1;
  auto* r = static_cast<SoundConvertRecord*>(source);
  return r->stream.seek(r->streamHandle, offset, origin);
}

long OggTellCallback(void* source) {
  if (!source) return -1;
  auto* r = static_cast<SoundConvertRecord*>(source);
  return (long)r->stream.tell(r->streamHandle);
}

int OggCloseCallback(void*) { return 0; }

int OpusReadCallback(void* source, unsigned char* buffer, int bytes) {
  if (!source) return -1;
  auto* r = static_cast<SoundConvertRecord*>(source);
  return (int)r->stream.read(buffer, 1, (size_t)bytes, r->streamHandle);
}

opus_int64 OpusTellCallback(void* source) {
  if (!source) return -1;
  auto* r = static_cast<SoundConvertRecord*>(source);
  return r->stream.tell(r->streamHandle);
}

bool StartsWith(const char* text, const char* key) {
  for (; *key; ++text, ++key) {
    if (*text != *key) return false;
  }
  return true;
}

void SetPcmOutFormat(SoundConvertRecord* r, int channels, uint32_t rate, int sampleBytes) {
  r->outFormat = MakePcmFormat((uint32_t)channels, rate, (uint32_t)(8 * sampleBytes));
}

// Why a library's open refused a stream: its error codes as refusals. A
// stream of another kind (an Opus file to Vorbis and the reverse) is not one.
struct OpenError {
  int code;
  SoundRefusal reason;
  const char* why;
};
const OpenError kVorbisOpenErrors[] = {
    {OV_ENOTVORBIS, SoundRefusal::NotThisFormat, "no Vorbis stream"},
    {OV_EREAD, SoundRefusal::Truncated, "the headers could not be read"},
    {OV_EBADHEADER, SoundRefusal::Corrupt, "a missing or damaged Vorbis header"},
    {OV_EVERSION, SoundRefusal::Unsupported, "a Vorbis version the library does not read"},
};
const OpenError kOpusOpenErrors[] = {
    {OP_ENOTFORMAT, SoundRefusal::NotThisFormat, "no Opus stream"},
    {OP_EREAD, SoundRefusal::Truncated, "the headers could not be read"},
    {OP_EBADHEADER, SoundRefusal::Corrupt, "a missing or damaged Opus header"},
    {OP_EVERSION, SoundRefusal::Unsupported, "an Opus version the library does not read"},
    {OP_EIMPL, SoundRefusal::Unsupported, "an Opus feature the library does not read"},
    {OP_EBADLINK, SoundRefusal::Corrupt, "a chained part that cannot be found again"},
    {OP_EBADTIMESTAMP, SoundRefusal::Corrupt, "a first or last time stamp that does not hold"},
};

template <size_t N>
int RefuseOpen(const OpenError (&errors)[N], int code) {
  for (const OpenError& e : errors) {
    if (e.code == code) return RefuseSound(e.reason, "%s", e.why);
  }
  return RefuseSound(SoundRefusal::Corrupt, "the decoding library refused the stream (error %d)", code);
}

// The library finds no Vorbis stream in an Ogg Vorbis file cut inside its
// headers: such a file still begins with a page whose packet is the Vorbis
// identification header.
bool BeginsWithVorbisPage(SoundConvertRecord* r) {
  // Page header (27 bytes) and a one-entry segment table, then the packet.
  uint8_t head[35];
  r->stream.seek(r->streamHandle, 0, kSeekSet);
  if (r->stream.read(head, 1, sizeof head, r->streamHandle) != sizeof head) return false;
  return CompareBytes(head, "OggS", 4) == 0 && head[26] == 1 && CompareBytes(head + 28, "\x01vorbis", 7) == 0;
}

bool SameRateAndChannels(const vorbis_info* a, const vorbis_info* b) {
  return a && b && a->rate == b->rate && a->channels == b->channels;
}

// Frames of the chained parts played (-1: the library gives no total, or
// the parts add up past what a length in bytes can hold).
int64_t PlayedFrames(SoundConvertRecord* r) {
  const int64_t most = INT64_MAX / (r->outFormat.blockAlign ? r->outFormat.blockAlign : 1);
  int64_t frames = 0;
  for (int i = 0; i < r->vorbis.parts; ++i) {
    const ogg_int64_t part = ov_pcm_total(VorbisFile(r), i);
    if (part < 0 || part > most - frames) return -1;
    frames += part;
  }
  return frames;
}

// Loop points from LOOPSTART= and LOOPLENGTH= (see the set-up).
void SetLoopPoints(SoundConvertRecord* r, const vorbis_comment* comment) {
  int64_t loopStart = -1, loopLength = -1;
  for (int i = 0; comment && i < comment->comments; ++i) {
    const char* text = comment->user_comments[i];
    if (!text) continue;
    if (StartsWith(text, "LOOPSTART=")) loopStart = CharCodeStrToInt64(kCharCodeAscii, text + 10);
    else if (StartsWith(text, "LOOPLENGTH=")) loopLength = CharCodeStrToInt64(kCharCodeAscii, text + 11);
  }
  r->vorbis.loopStart = r->vorbis.loopEnd = -1;
  if (loopStart >= 0 && loopLength > 0) {
    if (loopLength > INT64_MAX - loopStart) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Ogg Vorbis: LOOPSTART=%lld and LOOPLENGTH=%lld end past the 64-bit range: no loop\n",
                    (long long)loopStart, (long long)loopLength);
      AddLogNarrow(text);
      return;
    }
    r->vorbis.loopStart = loopStart;
    r->vorbis.loopEnd = loopStart + loopLength;
  } else if (loopStart >= 0) {
    r->vorbis.loopStart = loopStart;
    r->vorbis.loopEnd = (int32_t)PlayedFrames(r);
  } else if (loopLength > 0) {
    r->vorbis.loopStart = 0;
    r->vorbis.loopEnd = loopLength;
  }
}

}  // namespace

int SetupOggVorbisConvert(SoundConvertRecord* r) {
  r->vorbis.opened = 0;
  const ov_callbacks callbacks = {OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};
  const int opened = ov_open_callbacks(r, VorbisFile(r), nullptr, 0, callbacks);
  if (opened != 0) {
    if (opened == OV_ENOTVORBIS && BeginsWithVorbisPage(r))
      return RefuseSound(SoundRefusal::Truncated, "the Vorbis headers end early");
    return RefuseOpen(kVorbisOpenErrors, opened);
  }
  r->vorbis.opened = 1;
  // The first part's format is the sound's.
  const vorbis_info* info = ov_info(VorbisFile(r), 0);
  const int width = r->oggSampleWidth == 1 ? 1 : 2;
  // Channel counts the PCM format cannot describe are not decoded.
  if (!info || info->channels <= 0 || info->channels > 255 || info->rate <= 0) {
    ReleaseOggVorbisConvert(r);
    return RefuseSound(SoundRefusal::BadField, "%d channels at %ld Hz", info ? info->channels : 0,
                       info ? info->rate : 0);
  }
  SetPcmOutFormat(r, info->channels, (uint32_t)info->rate, width);

  // Chained parts play on while they keep the first one's rate and channel
  // count; decoding a part of another format into this one would garble it.
  const long links = ov_streams(VorbisFile(r));
  r->vorbis.parts = 1;
  while (r->vorbis.parts < links && SameRateAndChannels(ov_info(VorbisFile(r), r->vorbis.parts), info))
    ++r->vorbis.parts;
  if (r->vorbis.parts < links) {
    const vorbis_info* other = ov_info(VorbisFile(r), r->vorbis.parts);
    char text[192];
    std::snprintf(text, sizeof text,
                  "Ogg Vorbis: chained part %d of %ld changes the format to %ld Hz, %d ch (from %ld Hz, %d ch): the "
                  "sound ends before it\n",
                  r->vorbis.parts + 1, links, other ? other->rate : 0L, other ? other->channels : 0, info->rate,
                  info->channels);
    AddLogNarrow(text);
  }

  SetLoopPoints(r, ov_comment(VorbisFile(r), -1));
  r->workBufferSize = kOggWorkBuffer;
  r->dataSize = GetOggVorbisLength(r);
  r->kind = kConvertOggVorbis;
  return 0;
}

int DecodeOggVorbisBlock(SoundConvertRecord* r) {
  const int width = r->oggSampleWidth == 1 ? 1 : 2;
  int link = 0;
  const long got = ov_read(VorbisFile(r), reinterpret_cast<char*>(r->workBuffer), (int)r->workBufferSize, 0, width,
                           width == 2 ? 1 : 0, &link);
  // The sound ends where the first part of another format begins.
  if (got <= 0 || link >= r->vorbis.parts) return -1;
  r->validBytes = got;
  return 0;
}

int SeekOggVorbisConvert(SoundConvertRecord* r, int64_t frame) {
  ov_pcm_seek(VorbisFile(r), frame);
  r->validBytes = 0;
  r->readOffset = 0;
  r->outputPosition = frame * r->outFormat.blockAlign;
  return 0;
}

int64_t GetOggVorbisLength(SoundConvertRecord* r) {
  const int64_t frames = PlayedFrames(r);
  if (frames < 0) return -1;
  return frames * r->outFormat.blockAlign;
}

int GetOggLoopPoints(SoundConvertRecord* r, int64_t* start, int64_t* end) {
  if (r->vorbis.loopStart < 0 || r->vorbis.loopEnd < 0) return -1;
  if (start) *start = r->vorbis.loopStart;
  if (end) *end = r->vorbis.loopEnd;
  return 0;
}

int ReleaseOggVorbisConvert(SoundConvertRecord* r) {
  if (r->vorbis.opened == 1) {
    ov_clear(VorbisFile(r));
    r->vorbis.opened = 0;
  }
  return 0;
}

int SetupOpusConvert(SoundConvertRecord* r) {
  r->opus.opened = 0;
  const OpusFileCallbacks callbacks = {OpusReadCallback, OggSeekCallback, OpusTellCallback, OggCloseCallback};
  int error = 0;
  OggOpusFile* file = op_open_callbacks(r, &callbacks, nullptr, 0, &error);
  if (!file) return RefuseOpen(kOpusOpenErrors, error);
  r->opus.file = file;
  r->opus.opened = 1;
  const OpusHead* head = op_head(file, -1);
  if (!head || head->channel_count <= 0) {
    ReleaseOpusConvert(r);
    return RefuseSound(SoundRefusal::BadField, "%d channels", head ? head->channel_count : 0);
  }
  SetPcmOutFormat(r, head->channel_count, 48000, 2);
  r->opus.blockAlign = r->outFormat.blockAlign;
  r->workBufferSize = kOggWorkBuffer;
  r->dataSize = GetOpusLength(r);
  r->kind = kConvertOpus;
  return 0;
}

int DecodeOpusBlock(SoundConvertRecord* r) {
  // The decoder's buffer size, in 16-bit values: 2048 for mono, 1024 for stereo.
  const int values = (int)(r->workBufferSize / r->opus.blockAlign);
  const int got = op_read(static_cast<OggOpusFile*>(r->opus.file), reinterpret_cast<opus_int16*>(r->workBuffer),
                          values, nullptr);
  if (got < 1) return -1;
  r->validBytes = (int64_t)got * (int64_t)r->opus.blockAlign;
  return 0;
}

int SeekOpusConvert(SoundConvertRecord* r, int64_t frame) {
  op_pcm_seek(static_cast<OggOpusFile*>(r->opus.file), frame);
  r->validBytes = 0;
  r->readOffset = 0;
  r->outputPosition = frame * r->outFormat.blockAlign;
  return 0;
}

int64_t GetOpusLength(SoundConvertRecord* r) {
  const ogg_int64_t frames = op_pcm_total(static_cast<OggOpusFile*>(r->opus.file), -1);
  if (frames < 0) return -1;
  return frames * (int64_t)r->opus.blockAlign;
}

int ReleaseOpusConvert(SoundConvertRecord* r) {
  if (r->opus.opened == 1) {
    op_free(static_cast<OggOpusFile*>(r->opus.file));
    r->opus.file = nullptr;
    r->opus.opened = 0;
  }
  return 0;
}

}  // namespace ReRaz
