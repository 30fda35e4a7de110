// The ACM converters (kind 3): compressed RIFF WAVE files and MP3 files
// decoded by the system's Audio Compression Manager, with a second,
// pre-roll decoder that follows playback up to the loop start so a loop back
// costs little decoding. Owns the ACM library's entry points (loaded at
// engine start-up). Called by the platform chain (RzSoundPlatformWin.cpp).
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include "Core/RzBase.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundPlatformParse.h"
#include "Core/Windows/RzWinApi.h"
#include "Sound/Windows/RzSoundPlatformWin.h"
#include "Sound/Windows/RzSoundCallWin.h"

namespace ReRaz {

namespace {

// The list is expanded three times: into the typed members of AcmLibrary, the GetProcAddress
// look-ups and the null checks. A name must be spelled as msacm32.dll exports it, because the
// look-up turns it into a string.
#define RZ_ACM_ENTRIES(X)                                                                          \
  X(acmFormatSuggest) X(acmStreamOpen) X(acmStreamClose) X(acmMetrics) X(acmStreamPrepareHeader)   \
  X(acmStreamConvert) X(acmStreamUnprepareHeader) X(acmStreamSize)

struct AcmLibrary {
  HMODULE module;
#define RZ_ACM_MEMBER(name) decltype(&::name) name;
  RZ_ACM_ENTRIES(RZ_ACM_MEMBER)
#undef RZ_ACM_MEMBER
};
// One table serves every record. It is zero until LoadAcmLibrary fills it and zero again after
// FreeAcmLibrary; CloseStream calls through it, so streams have to be closed before the library is
// freed.
AcmLibrary g_Acm{};

// Source bytes per conversion step; a codec block larger than this is
// converted whole (a step shorter than one block converts nothing).
constexpr int64_t kAcmStepBytes = 2048;
// The pre-roll decoder stops this many output bytes before the loop start.
constexpr int64_t kPrerollLead = 10240;
// MP3 decoders delay their output by about this many samples (the format's value).
constexpr WORD kMp3CodecDelay = 700;

AcmConvertState& State(SoundConvertRecord* r) { return r->acm; }
const WAVEFORMATEX* SourceFormat(SoundConvertRecord* r) {
  return reinterpret_cast<const WAVEFORMATEX*>(r->acm.sourceFormat);
}
// ACM reads and writes the record's own format struct through this cast, so its fields must keep
// the WAVEFORMATEX layout.
WAVEFORMATEX* OutFormat(SoundConvertRecord* r) { return reinterpret_cast<WAVEFORMATEX*>(&r->outFormat); }

// Opens a decoder from the record's source format to its output format, so both must be set first.
// The handle is stored and counted only on success; a failure leaves *handle as it was.
int OpenStream(SoundConvertRecord* r, void** handle) {
  HACMSTREAM stream = nullptr;
  const HRESULT hr = SoundCall(kSoundFaultAcmStreamOpen, [&] {
    return (HRESULT)g_Acm.acmStreamOpen(&stream, nullptr, const_cast<WAVEFORMATEX*>(SourceFormat(r)),
                                        OutFormat(r), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
  });
  // ACM errors are small positive numbers, which FAILED() would take for success; hence the test
  // against 0.
  if (hr != 0 || !stream) return -1;
  *handle = stream;
  Sound_CountObject(1);
  return 0;
}

// Clearing the handle makes a second call do nothing, so the object count drops once per opened
// stream.
void CloseStream(void** handle) {
  if (!*handle) return;
  g_Acm.acmStreamClose(static_cast<HACMSTREAM>(*handle), 0);
  *handle = nullptr;
  Sound_CountObject(-1);
}

// MP3 has nBlockAlign 1 and so steps by 2048 bytes; a wave codec with 4096-byte blocks steps by
// 4096.
int64_t StepBytes(SoundConvertRecord* r) {
  const int64_t block = SourceFormat(r)->nBlockAlign;
  return block > kAcmStepBytes ? block : kAcmStepBytes;
}

// One conversion step: at most one step of source from offset into out.
int ConvertStep(SoundConvertRecord* r, void* stream, int64_t offset, uint8_t* out, int64_t outBytes,
                int64_t* used, int64_t* produced) {
  const AcmConvertState& a = State(r);
  // The last step is cut to the bytes left. RunAcmConvert checks that the offset is below
  // sourceBytes before each call, so the length is above 0 here.
  int64_t length = a.sourceBytes - offset;
  if (length > StepBytes(r)) length = StepBytes(r);
  ACMSTREAMHEADER h;
  FillBytes(&h, 0, sizeof h);
  h.cbStruct = sizeof h;
  h.pbSrc = a.sourceData + offset;
  h.cbSrcLength = (DWORD)length;
  h.pbDst = out;
  h.cbDstLength = (DWORD)outBytes;
  HACMSTREAM s = static_cast<HACMSTREAM>(stream);
  if (g_Acm.acmStreamPrepareHeader(s, &h, 0) != 0) return -1;
  // With the block-align flag ACM converts whole blocks only, so the bytes used can be fewer than
  // those offered. With 1500-byte blocks a 2048-byte step uses 1500; the caller moves its offset
  // by that and offers the other 548 again.
  const HRESULT hr = SoundCall(kSoundFaultAcmStreamConvert,
                               [&] { return (HRESULT)g_Acm.acmStreamConvert(s, &h, ACM_STREAMCONVERTF_BLOCKALIGN); });
  // Comes before the result is tested, so that a failed conversion leaves no prepared header
  // behind.
  g_Acm.acmStreamUnprepareHeader(s, &h, 0);
  if (hr != 0) return -1;
  *used = h.cbSrcLengthUsed;
  *produced = h.cbDstLengthUsed;
  return 0;
}

// A stream carries decoder state from step to step, so decoding from the start of the data again
// needs a fresh one. When the opening fails, *handle stays null.
int ReopenStream(SoundConvertRecord* r, void** handle) {
  CloseStream(handle);
  return OpenStream(r, handle);
}

// Output format, data, both streams, the work-buffer size (output bytes per
// second x num / den, whole blocks) and the scratch buffer; the record's
// source format and data range are set.
int FinishAcmSetup(SoundConvertRecord* r, int64_t num, int64_t den) {
  // A failure below returns with whatever was already obtained still in the record; the two set-up
  // functions then call FailAcm to release it.
  AcmConvertState& a = State(r);
  FillBytes(&r->outFormat, 0, sizeof r->outFormat);
  r->outFormat.formatTag = kFormatPcm;
  // Only the PCM tag is prescribed; ACM picks the rate, channels and sample size that its decoder
  // can deliver.
  if (g_Acm.acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(SourceFormat(r)), OutFormat(r), sizeof(SoundFormat),
                             ACM_FORMATSUGGESTF_WFORMATTAG) != 0)
    return -1;
  if (r->outFormat.blockAlign == 0 || r->outFormat.avgBytesPerSec == 0 || r->dataSize <= 0) return -1;
  a.sourceData = static_cast<uint8_t*>(RZ_ALLOC((size_t)r->dataSize));
  if (!a.sourceData) return -1;
  r->stream.seek(r->streamHandle, r->dataStart, kSeekSet);
  // The count really read, not dataSize, bounds all later steps, since a truncated file can
  // deliver less.
  a.sourceBytes = (int64_t)r->stream.read(a.sourceData, 1, (size_t)r->dataSize, r->streamHandle);
  r->stream.seek(r->streamHandle, r->dataStart, kSeekSet);
  if (a.sourceBytes <= 0) return -1;
  a.mainOffset = 0;
  // Both streams start at offset 0 with the same formats, which is what lets SeekAcmConvert
  // exchange them.
  if (OpenStream(r, &a.mainStream) != 0 || OpenStream(r, &a.prerollStream) != 0) return -1;
  // For 8000 Hz 16-bit stereo (32000 bytes per second) and 4/3, this gives 42666, cut to 42664 for
  // 4-byte blocks. The size never falls below one block.
  const int64_t workBytes = (int64_t)r->outFormat.avgBytesPerSec * num / den;
  r->workBufferSize = workBytes - workBytes % r->outFormat.blockAlign;
  if (r->workBufferSize < r->outFormat.blockAlign) r->workBufferSize = r->outFormat.blockAlign;
  // As large as the work buffer, because a pre-roll step is never given more room than
  // workBufferSize.
  a.prerollScratch = static_cast<uint8_t*>(RZ_ALLOC((size_t)r->workBufferSize));
  if (!a.prerollScratch) return -1;
  r->kind = kConvertAcm;
  return 0;
}

// Zeroes without freeing, so a record that still holds streams or memory must go through
// ReleaseAcmConvert first. The -1 means that the frame count is unknown; 0 would be read as a real
// length.
void ClearAcmState(SoundConvertRecord* r) {
  FillBytes(&r->acm, 0, sizeof r->acm);
  r->acm.totalFrames = -1;
}

int FailAcm(SoundConvertRecord* r) {
  ReleaseAcmConvert(r);
  ClearAcmState(r);
  return -1;
}

}  // namespace

int LoadAcmLibrary() {
  if (g_Acm.module) return 0;
  g_Acm.module = LoadSystemLibrary(L"msacm32.dll");
  if (!g_Acm.module) return -1;
  // A missing entry turns the result into -1 but the look-ups go on; the module stays loaded and
  // IsAcmLibraryUsable answers false.
  int result = 0;
#define RZ_ACM_RESOLVE(name)                                                                        \
  g_Acm.name = reinterpret_cast<decltype(&::name)>(                                                \
      reinterpret_cast<void (*)()>(::GetProcAddress(g_Acm.module, #name)));                        \
  if (!g_Acm.name) result = -1;
  RZ_ACM_ENTRIES(RZ_ACM_RESOLVE)
#undef RZ_ACM_RESOLVE
  return result;
}

int FreeAcmLibrary() {
  if (g_Acm.module) ::FreeLibrary(g_Acm.module);
  FillBytes(&g_Acm, 0, sizeof g_Acm);
  return 0;
}

bool IsAcmLibraryUsable() {
  bool all = g_Acm.module != nullptr;
#define RZ_ACM_CHECK(name) all = all && g_Acm.name != nullptr;
  RZ_ACM_ENTRIES(RZ_ACM_CHECK)
#undef RZ_ACM_CHECK
  return all;
}

int SetupAcmWaveConvert(SoundConvertRecord* r) {
  ClearAcmState(r);
  if (!IsAcmLibraryUsable()) return -1;
  AcmWaveLayout layout;
  if (WalkAcmWaveChunks(&r->stream, r->streamHandle, &layout) != 0) return -1;
  // The format block now belongs to the record and is freed by ReleaseAcmConvert.
  r->acm.sourceFormat = layout.format;
  r->formatChunkPosition = layout.formatPosition;
  r->formatChunkSize = layout.formatSize;
  r->dataStart = layout.dataStart;
  r->dataSize = layout.dataSize;
  // The work buffer holds one second of output.
  if (FinishAcmSetup(r, 1, 1) != 0) return FailAcm(r);
  return 0;
}

int SetupAcmMp3Convert(SoundConvertRecord* r) {
  ClearAcmState(r);
  if (!IsAcmLibraryUsable()) return -1;
  MpegFrameWalk walk;
  if (WalkMpegAudioFrames(&r->stream, r->streamHandle, &walk) != 0) return -1;
  DWORD formatBytes = 32;
  // Takes the largest format size any installed codec needs, but at least the MP3 struct filled in
  // below.
  if (g_Acm.acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatBytes) != 0 ||
      formatBytes < sizeof(MPEGLAYER3WAVEFORMAT))
    formatBytes = sizeof(MPEGLAYER3WAVEFORMAT);
  r->acm.sourceFormat = static_cast<uint8_t*>(RZ_ALLOC(formatBytes));
  if (!r->acm.sourceFormat) return -1;
  FillBytes(r->acm.sourceFormat, 0, formatBytes);
  auto* f = reinterpret_cast<MPEGLAYER3WAVEFORMAT*>(r->acm.sourceFormat);
  f->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f->wfx.nChannels = walk.first.channels;
  f->wfx.nSamplesPerSec = walk.first.samplesPerSec;
  // Kilobits to bytes: 128 kbit/s becomes 16000 bytes per second.
  f->wfx.nAvgBytesPerSec = walk.first.kbitPerSec * 1000 / 8;
  f->wfx.nBlockAlign = 1;
  f->wfx.wBitsPerSample = 0;
  f->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  f->wID = MPEGLAYER3_ID_MPEG;
  f->fdwFlags = walk.first.padBit;
  f->nBlockSize = (WORD)walk.first.frameBytes;
  f->nFramesPerBlock = 1;
  f->nCodecDelay = kMp3CodecDelay;
  r->dataStart = walk.firstFrame;
  r->dataSize = walk.dataEnd - walk.firstFrame;
  // The work buffer holds 4/3 of a second of output.
  if (FinishAcmSetup(r, 4, 3) != 0) return FailAcm(r);
  // Set last, after a successful set-up; GetAcmConvertLength then uses the counted samples instead
  // of asking ACM for an estimate.
  r->acm.totalFrames = walk.totalSamples;
  return 0;
}

// Each call moves the pre-roll decoder by at most one step and then decodes one step into the work
// buffer. It returns -1 at the end of the data or on an error; otherwise validBytes holds the new
// output.
int RunAcmConvert(SoundConvertRecord* r) {
  AcmConvertState& a = State(r);
  const int64_t target = r->targetPosition;
  if (target != a.prerollPosition) {
    // A decoder cannot run backwards, so a target that moved to before its position means starting
    // over from 0.
    if (a.prerollPosition > target) {
      if (ReopenStream(r, &a.prerollStream) != 0) return -1;
      a.prerollPosition = 0;
      a.prerollOffset = 0;
    }
    // With the target at 1000000 and the decoder at 980000, a step is due because 989760 is still
    // ahead, and its room is cut to 20000. From 989760 on it rests, so it never passes the target.
    // Its output is thrown away; only the position counts.
    if (target - kPrerollLead > a.prerollPosition && a.prerollOffset < a.sourceBytes) {
      int64_t room = r->workBufferSize;
      if (a.prerollPosition + room > target) room = target - a.prerollPosition;
      int64_t used = 0, produced = 0;
      if (ConvertStep(r, a.prerollStream, a.prerollOffset, a.prerollScratch, room, &used, &produced) != 0) return -1;
      a.prerollPosition += produced;
      a.prerollOffset += used;
    }
  }
  if (a.mainOffset >= a.sourceBytes) return -1;
  int64_t used = 0, produced = 0;
  if (ConvertStep(r, a.mainStream, a.mainOffset, r->workBuffer, r->workBufferSize, &used, &produced) != 0) return -1;
  r->validBytes = produced;
  a.mainOffset += used;
  // No output, for instance from a tail shorter than one block, counts as the end; moving the
  // offset to the end makes later calls stop at once.
  if (produced == 0) {
    r->validBytes = 0;
    a.mainOffset = a.sourceBytes;
    return -1;
  }
  return 0;
}

int SeekAcmConvert(SoundConvertRecord* r, int64_t frame) {
  AcmConvertState& a = State(r);
  // Positions are output bytes, with 4 bytes per frame for 16-bit stereo. A target inside the
  // decoded block needs no decoding: with the block at 1000, 500 valid bytes and a target of 1200,
  // 200 bytes are dropped and 300 remain.
  const int64_t target = frame * r->outFormat.blockAlign;
  if (target >= r->outputPosition) {
    if (target < r->outputPosition + r->validBytes) {
      const int64_t drop = target - r->outputPosition;
      r->validBytes -= drop;
      r->readOffset += drop;
      r->outputPosition = target;
      return 0;
    }
  } else if (target >= a.prerollPosition) {
    // The pre-roll decoder is nearer: it becomes the main one.
    void* held = a.mainStream;
    // The old main stream takes the pre-roll place only to be closed and reopened below, so its
    // decoder starts again at 0 for the next loop.
    a.mainStream = a.prerollStream;
    a.prerollStream = held;
    a.mainOffset = a.prerollOffset;
    r->outputPosition = a.prerollPosition;
    r->validBytes = 0;
    r->readOffset = 0;
    a.prerollOffset = 0;
    a.prerollPosition = 0;
    if (ReopenStream(r, &a.prerollStream) != 0) {
      r->endFlag = 1;
      return 0;
    }
  } else {
    // The target lies before both decoders, so the main one restarts at the first source byte.
    if (ReopenStream(r, &a.mainStream) != 0) {
      r->endFlag = 1;
      return 0;
    }
    r->stream.seek(r->streamHandle, r->dataStart, kSeekSet);
    a.mainOffset = 0;
    r->validBytes = 0;
    r->readOffset = 0;
    r->outputPosition = 0;
  }
  // Decodes and discards whole blocks until one reaches the target. A forward seek past the
  // current block also comes here and goes on from the main decoder's place. Running out of data
  // sets endFlag, yet the seek still returns 0.
  while (r->outputPosition + r->validBytes < target) {
    r->outputPosition += r->validBytes;
    r->validBytes = 0;
    r->readOffset = 0;
    if (RunAcmConvert(r) == -1) {
      r->validBytes = 0;
      r->endFlag = 1;
      return 0;
    }
  }
  const int64_t drop = target - r->outputPosition;
  r->validBytes -= drop;
  r->readOffset += drop;
  r->outputPosition = target;
  return 0;
}

// The length is in output bytes. A known frame count is exact; otherwise ACM estimates it from the
// source size, and a failed query gives 0.
int64_t GetAcmConvertLength(SoundConvertRecord* r) {
  const AcmConvertState& a = State(r);
  if (a.totalFrames != -1) return a.totalFrames * r->outFormat.blockAlign;
  DWORD out = 0;
  if (g_Acm.acmStreamSize(static_cast<HACMSTREAM>(a.mainStream), (DWORD)a.sourceBytes, &out,
                          ACM_STREAMSIZEF_SOURCE) != 0)
    return 0;
  return out;
}

// The pointers and handles are null afterwards, while offsets, positions and totalFrames keep
// their values; FailAcm clears those separately.
int ReleaseAcmConvert(SoundConvertRecord* r) {
  AcmConvertState& a = State(r);
  RZ_FREE(a.sourceFormat);
  RZ_FREE(a.prerollScratch);
  CloseStream(&a.mainStream);
  CloseStream(&a.prerollStream);
  RZ_FREE(a.sourceData);
  a.sourceFormat = nullptr;
  a.prerollScratch = nullptr;
  a.sourceData = nullptr;
  return 0;
}

}  // namespace ReRaz
