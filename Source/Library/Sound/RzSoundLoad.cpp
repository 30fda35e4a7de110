// Sound loading: a file or memory image becomes a "Sound" handle, whole in
// its buffers or as a stream; loop-point text files beside sound files; the
// asynchronous-load requests; the temporary WAVE image around PCM data. The
// game, the background-media feature and the movie player call it, on the
// main thread or on loading threads.
#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/RzScan.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundPitch.h"
#include "Sound/RzSoundSoft.h"

namespace ReRaz {

namespace {

// This is a byte size; the path arrays divide it by sizeof(WChar) to get their length in units.
constexpr int kAbsolutePathBytes = 2048;
// Upper limit for the handle record's Buffer index. File loads clamp to it, while
// LoadSoundMemByMemImageBase refuses a larger count.
constexpr int kMaxBuffers = 10;
// A sound of more whole seconds than this plays as a stream.
constexpr int64_t kWholeSoundSeconds = 180;
// Only the loop file's first characters take part.
constexpr int kLoopTextChars = 239;

// A pair counts as given when its two ends differ, so 0 and 0, or any two equal values, mean that
// the caller set no loop.
bool LoopPairSet(const SoundLoadParams* p) {
  return p->loopStartMs != p->loopEndMs || p->loopStartSamples != p->loopEndSamples;
}

// Milliseconds win over samples when both pairs are given. With neither pair set, or with noLoop,
// the handle's loop settings stay as they are.
void ApplyLoopArea(const SoundLoadParams* p, int handle, int onLoadingThread) {
  if (p->noLoop) return;
  if (p->loopStartMs != p->loopEndMs) {
    SetSoundLoopTimeMs((int64_t)p->loopStartMs, (int64_t)p->loopEndMs, handle, onLoadingThread);
  } else if (p->loopStartSamples != p->loopEndSamples) {
    SetSoundLoopSamples((int64_t)p->loopStartSamples, (int64_t)p->loopEndSamples, handle, onLoadingThread);
  }
}

// For loads that made their handle themselves and ran in place on a loading thread. The queued
// workers lower the count on their own, so calling this for them as well would count down twice.
void EndLoadOnLoadingThread(int handle, int onLoadingThread) {
  if (onLoadingThread) DecHandleASyncCount(handle);
}

// The count goes down before the free, in the same order as in the workers.
void FreeFailedHandle(int handle, int deferred, int onLoadingThread) {
  if (onLoadingThread) DecHandleASyncCount(handle);
  FreeTypedHandle(handle, deferred, 0);
}

// ---- Loop-point file ----
bool IsDigit(WChar c) { return c >= '0' && c <= '9'; }

// The terminator ends the search, so looking for the character 0 gives nullptr.
const WChar* FindChar(const WChar* p, WChar c) {
  for (; *p; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

// Everything that is not a digit is passed over, a minus sign included: "=-5" reads as 5.
const WChar* FindDigit(const WChar* p) {
  for (; *p; ++p) {
    if (IsDigit(*p)) return p;
  }
  return nullptr;
}

// A text shorter than the key mismatches at its terminator, so nothing past its end is read.
bool StartsWithKey(const WChar* p, const char* key) {
  for (; *key; ++p, ++key) {
    if (*p != (WChar)*key) return false;
  }
  return true;
}

// "=" then the first digit; *after gets the position after the digits.
bool ReadKeyNumber(const WChar* from, int32_t* value, const WChar** after) {
  // Any text may stand between the key, the "=" and the digits, line breaks included, because both
  // searches run on until they hit or the text ends.
  const WChar* equals = FindChar(from, '=');
  if (!equals) return false;
  const WChar* digit = FindDigit(equals + 1);
  if (!digit) return false;
  *value = CharCodeStrToInt(GetWideCharCode(), digit);
  while (IsDigit(*digit)) ++digit;
  *after = digit;
  return true;
}

}  // namespace

// Accepts LOOPSTART followed by LOOPEND or LOOPLENGTH, and turns a length into an end position.
// "LOOPSTART=1000 LOOPLENGTH=500" gives start 1000 and end 1500. The outputs are written only on
// success, so a caller's values survive a failed parse.
bool ParseLoopInfoText(const WChar* text, int32_t* start, int32_t* end) {
  // The first capital L in the text must begin LOOPSTART; any other word with an L before it makes
  // the parse fail. The same goes for the second key after the first number.
  const WChar* l = FindChar(text, 'L');
  if (!l || !StartsWithKey(l, "LOOPSTART")) return false;
  int32_t first = 0, second = 0;
  const WChar* after = nullptr;
  // 9 is the length of "LOOPSTART". Text that ends right after the first number has no second key.
  if (!ReadKeyNumber(l + 9, &first, &after) || *after == 0) return false;
  l = FindChar(after, 'L');
  if (!l) return false;
  bool length;
  if (StartsWithKey(l, "LOOPEND")) length = false;
  else if (StartsWithKey(l, "LOOPLENGTH")) length = true;
  else return false;
  if (!ReadKeyNumber(l, &second, &after)) return false;
  // The sum is made in 64 bits so that an overflow shows: 2000000000 + 2000000000 gives
  // 4000000000, which the next test rejects instead of wrapping to a negative end.
  const int64_t last = length ? (int64_t)first + second : second;
  // An empty or reversed area is refused as well, so a successful parse has start < end.
  if (!(first < last) || last > INT32_MAX) return false;
  *start = first;
  *end = (int32_t)last;
  return true;
}

// "bgm/theme.ogg" becomes "bgm/theme_loop.txt". A result too long for the buffer is cut, but it is
// still terminated.
void MakeLoopInfoFileName(const WChar* soundName, WChar* out, size_t outBytes) {
  const size_t units = outBytes / sizeof(WChar);
  if (units == 0) return;
  // The extension's dot is the last one after the last path separator.
  size_t length = 0, cut = (size_t)-1, nameStart = 0;
  for (; soundName[length]; ++length) {
    // Restarting the name here keeps a dot in a folder from counting: "a.b/theme" becomes
    // "a.b/theme_loop.txt".
    if (soundName[length] == '\\' || soundName[length] == '/') nameStart = length + 1;
  }
  for (size_t i = nameStart; i < length; ++i) {
    if (soundName[i] == '.') cut = i;
  }
  // Without an extension the suffix goes after the whole name.
  if (cut == (size_t)-1) cut = length;
  static const char kSuffix[] = "_loop.txt";
  size_t o = 0;
  // Testing o + 1 keeps one unit back for the terminator written at the end.
  for (size_t i = 0; i < cut && o + 1 < units; ++i) out[o++] = soundName[i];
  for (size_t i = 0; kSuffix[i] && o + 1 < units; ++i) out[o++] = (WChar)kSuffix[i];
  out[o] = 0;
}

// Returns 0 only when the text holds a valid loop area. A file that does not open gives -1 without
// a log line, since most sounds can do without one; start and end are then untouched.
int ReadLoopInfoText(const WChar* loopFileName, int32_t* start, int32_t* end) {
  const FileStream file = OpenFileStream(loopFileName, 0, 1, 0);
  if (!file) return -1;
  SeekFileStream(file, 0, kSeekEnd);
  const int64_t size = TellFileStream(file);
  SeekFileStream(file, 0, kSeekSet);
  // The four extra bytes take the zeros written after the data. A negative size skips the
  // allocation and ends in the same failure path.
  uint8_t* bytes = size >= 0 ? static_cast<uint8_t*>(RZ_ALLOC((size_t)size + 4)) : nullptr;
  if (!bytes) {
    AddLogFormatUtf16(u"File Load : Memory Alloc Error : %s", loopFileName);
    CloseFileStream(file);
    return -1;
  }
  const size_t got = ReadFileStream(bytes, 1, (size_t)size, file);
  CloseFileStream(file);
  // Placed after the bytes really read, not after the size asked for, so a short read leaves no
  // unset bytes behind the text.
  FillBytes(bytes + got, 0, 4);
  int result = -1;
  // The mark tests below look at up to three bytes.
  if (got >= 3) {
    // A text without a byte order mark is read as Shift-JIS.
    CharCodeId code = kCharCodeShiftJis;
    size_t skip = 0;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) code = kCharCodeUtf16Le, skip = 2;
    else if (bytes[0] == 0xFE && bytes[1] == 0xFF) code = kCharCodeUtf16Be, skip = 2;
    else if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) code = kCharCodeUtf8, skip = 3;
    const int unit = GetCharUnitSize(code);
    // The converter takes a count of code units, not bytes: 42 bytes of UTF-16 with its mark are
    // (42 - 2) / 2 = 20 units.
    const int sourceUnits = (int)((got - skip) / (size_t)unit);
    WChar text[kLoopTextChars + 1];
    WChar whole[1024];
    // The conversion goes into the larger buffer first, and the limit on characters is applied to
    // the converted text, so it counts the same way for every source encoding.
    ConvertCharCodeStringEx(bytes + skip, sourceUnits, code, whole, sizeof whole, GetWideCharCode());
    CopyWideStringCountSized(text, sizeof text, whole, kLoopTextChars);
    int32_t s = 0, e = 0;
    if (ParseLoopInfoText(text, &s, &e)) {
      *start = s;
      *end = e;
      result = 0;
    }
  }
  RZ_FREE(bytes);
  return result;
}

// Writes everything up to the format bytes and returns how much that is: 20 for RIFF, 56 for RF64.
// The caller tells the two forms apart by this value, and out needs room for 56 bytes.
int BuildTempWaveHeader(uint8_t* out, uint32_t formatBytes, uint64_t dataBytes, uint32_t blockAlign) {
  // Bytes are stored low first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
  auto put32 = [&](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
  };
  auto put64 = [&](uint8_t* p, uint64_t v) {
    put32(p, (uint32_t)v);
    put32(p + 4, (uint32_t)(v >> 32));
  };
  // 28 is 12 bytes of RIFF header, 8 of "fmt " chunk header and 8 of "data" chunk header. With 16
  // format bytes and 1000 data bytes the file is 1044 bytes, and its size field holds 1036.
  const uint64_t riffTotal = 28 + (uint64_t)formatBytes + dataBytes;
  if (riffTotal <= 0xFFFFFFFFull) {
    CopyBytes(out, "RIFF", 4);
    put32(out + 4, (uint32_t)(riffTotal - 8));
    CopyBytes(out + 8, "WAVEfmt ", 8);
    put32(out + 16, formatBytes);
    return 20;  // then the format bytes, "data", u32 size, the data
  }
  // RF64 takes over when the total no longer fits 32 bits. 64 is the 56 bytes written here plus
  // the 8 of the "data" chunk header.
  const uint64_t total = 64 + (uint64_t)formatBytes + dataBytes;
  CopyBytes(out, "RF64", 4);
  // All ones in a 32-bit size field sends the reader to the ds64 chunk for the real size.
  put32(out + 4, 0xFFFFFFFFu);
  CopyBytes(out + 8, "WAVEds64", 8);
  // The ds64 body: three 64-bit values and a 32-bit table length, 3 x 8 + 4 = 28.
  put32(out + 16, 28);
  put64(out + 20, total - 8);
  put64(out + 28, dataBytes);
  // Sample frames in the data. A format without a block alignment gives 0 here rather than a
  // division by zero.
  put64(out + 36, blockAlign ? dataBytes / blockAlign : 0);
  put32(out + 44, 0);
  CopyBytes(out + 48, "fmt ", 4);
  put32(out + 52, formatBytes);
  return 56;
}

// On success the caller owns the image and releases it with RZ_FREE. On failure neither output is
// written.
int MakeTempWaveFileImage(void** out, uint64_t* outBytes, const void* format, uint32_t formatBytes, const void* data,
                          uint64_t dataBytes) {
  uint16_t blockAlign = 0;
  // The block alignment is the 16-bit field at offset 12 of a wave format, so 14 bytes must be
  // there to read it.
  if (formatBytes >= 14) CopyBytes(&blockAlign, static_cast<const uint8_t*>(format) + 12, 2);
  uint8_t header[56];
  const int headerBytes = BuildTempWaveHeader(header, formatBytes, dataBytes, blockAlign);
  const bool rf64 = headerBytes == 56;
  // The 8 is the "data" id with its size field. This sum has to agree with the totals in
  // BuildTempWaveHeader, which went into the header.
  const uint64_t total = (uint64_t)headerBytes + formatBytes + 8 + dataBytes;
  uint8_t* image = static_cast<uint8_t*>(RZ_ALLOC((size_t)total));
  if (!image) {
    AddLogUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    return -1;
  }
  CopyBytes(image, header, (size_t)headerBytes);
  uint8_t* p = image + headerBytes;
  CopyBytes(p, format, formatBytes);
  p += formatBytes;
  CopyBytes(p, "data", 4);
  // In the RF64 form the true data size already stands in the ds64 chunk.
  const uint32_t size32 = rf64 ? 0xFFFFFFFFu : (uint32_t)dataBytes;
  for (int i = 0; i < 4; ++i) p[4 + i] = (uint8_t)(size32 >> (8 * i));
  CopyBytes(p + 8, data, (size_t)dataBytes);
  *out = image;
  *outBytes = total;
  return 0;
}

// Sets up a handle's buffers in one of two shapes. With streamFlag it is a single buffer of Type
// 1, entered in the stream list; otherwise it is Type 0 with up to kMaxBuffers buffers, the later
// ones made from the first. A share handle supplies the size and format in place of the arguments
// and cannot be combined with streamFlag.
int CreateStreamSoundBuffer(const SoundFormat* format, uint32_t bytes, int streamFlag, int bufferCount, int handle,
                            int shareHandle, int onLoadingThread) {
  SoundHandleRecord* r = GetSoundRecord(handle, onLoadingThread);
  if (!r) return -1;
  SoundHandleRecord* share = nullptr;
  // A copy, because a share handle's format may replace it and the caller's must stay unchanged.
  SoundFormat f = *format;
  if (shareHandle != -1) {
    share = GetSoundRecord(shareHandle, onLoadingThread);
    if (!share || streamFlag) return -1;
    bytes = share->PcmBytes;
    f = share->Format;
  }
  if (streamFlag) {
    if (SoundBuffer_Initialize(&r->Buffer[0], bytes, &f, nullptr, 1, 1, r->Is3D) != 0) {
      AddLogUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      return -1;
    }
    r->BufferCount = 1;
    r->Type = 1;
    RZ_ENTER_LOCK(&g_SoundLists.lockStream);
    // The flag keeps a handle that is set up again from being linked twice, which would break the
    // list. It is tested and set under the lock that guards the list.
    if (!r->streamLinked) {
      LinkHandleNodeFirst(&g_SoundLists.streamHead, &r->StreamNode, handle, r);
      r->streamLinked = 1;
    }
    LeaveTaggedCriticalSection(&g_SoundLists.lockStream);
    return 0;
  }
  if (bufferCount > kMaxBuffers) bufferCount = kMaxBuffers;
  r->BufferCount = bufferCount < 1 ? bufferCount : 0;
  for (int i = 0; i < bufferCount; ++i) {
    SOUNDBUFFER* b = &r->Buffer[i];
    // The first buffer duplicates the share handle's first one if there is such a handle; each
    // later buffer duplicates this handle's own first.
    SOUNDBUFFER* source = i > 0 ? &r->Buffer[0] : share ? &share->Buffer[0] : nullptr;
    int result = -1;
    if (source) result = SoundBuffer_Initialize(b, 0, nullptr, source, 1, 0, r->Is3D);
    // With 4 buffers asked for and the third failing, BufferCount stays 2 and the call still
    // succeeds.
    if (result != 0 && i > 0) break;  // fewer buffers, no error
    // Reached by the first buffer alone: it has no source, or duplicating the share handle's
    // buffer failed, so it gets memory of its own.
    if (result != 0) result = SoundBuffer_Initialize(b, bytes, &f, nullptr, 1, 0, r->Is3D);
    if (result != 0) {
      for (int k = 0; k < i; ++k) SoundBuffer_Terminate(&r->Buffer[k]);
      r->BufferCount = 0;
      AddLogUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
      return -1;
    }
    // Raised one buffer at a time so that BufferCount covers only buffers already set up.
    r->BufferCount = i + 1;
  }
  r->Type = 0;
  return 0;
}

// Loads an image into an existing handle by one of three routes: through a soft sound for pitch or
// time changes, decoded whole into the buffers, or as a stream. A sound that decodes but does not
// suit the whole route falls back to a stream instead of failing. Freeing the handle after -1 is
// left to the caller.
int LoadSoundMemByMemImageBase(const SoundLoadParams* params, int handle, const void* image, uint64_t imageBytes,
                               int bufferCount, int bufferOwner, int onLoadingThread) {
  if (!IsSoundOutputReady() || bufferCount > kMaxBuffers) return -1;
  // Worked on as a copy, since loop points found in the sound and the fallback to a stream change
  // it.
  SoundLoadParams p = *params;
  if (p.pitchChange || p.timeStretch) {
    const int soft = LoadSoftSoundFileAsync(&p, nullptr, image, imageBytes, 0);
    if (soft < 0) {
      AddLogUtf16(u"LoadSoundMemByMemImageBase Error 1");
      return -1;
    }
    const int result = ApplyLoadPitchAndTimeStretch(handle, &p, soft, bufferCount, onLoadingThread);
    // The soft sound is only an intermediate, so it is freed before the result is looked at and
    // both outcomes release it.
    FreeTypedHandle(soft, 0, 0);
    if (result < 0) {
      AddLogFormatUtf16(u"LoadSoundMemByMemImageBase Error %d", -result);
      return -1;
    }
    return 0;
  }
  bool stream = p.dataKind != 0;
  if (!stream) {
    MemStream* memory = CreateMemStream(image, imageBytes);
    if (!memory) return -1;
    SoundConvertRecord convert{};
    if (SetupSoundConvert(&convert, GetMemStreamFuncSet(), memory, p.skipMask, p.oggSampleWidth, p.vorbisInstance) !=
        0) {
      AddLogUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
      GetMemStreamFuncSet()->close(memory);
      return -1;
    }
    SoundFormat format{};
    void* pcm = nullptr;
    int64_t pcmBytes = 0;
    // From here on the converter is set up too, so a failure has to terminate it before closing
    // the memory stream it reads from.
    if (ConvertWholeSoundStream(&convert, &format, &pcm, &pcmBytes) != 0) {
      AddLogUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
      TerminateSoundConvert(&convert);
      GetMemStreamFuncSet()->close(memory);
      return -1;
    }
    int64_t loopStart = -1, loopEnd = -1;
    // The sound's own loop points are asked for only when the caller gave none and did not forbid
    // looping. The -1 set above stands for none.
    if (!LoopPairSet(&p) && !p.noLoop) GetSoundConvertLoopPoints(&convert, &loopStart, &loopEnd);
    TerminateSoundConvert(&convert);
    GetMemStreamFuncSet()->close(memory);

    // A sound that carries loop points becomes a stream however short it is, and ApplyLoopArea
    // later uses these sample positions.
    if (loopStart >= 0 && loopEnd >= 0) {
      p.loopStartSamples = (uint64_t)loopStart;
      p.loopEndSamples = (uint64_t)loopEnd;
      stream = true;
    } else if (format.avgBytesPerSec == 0 || pcmBytes / format.avgBytesPerSec > kWholeSoundSeconds ||
               pcmBytes > 0xFFFFFFFFll ||
               CreateStreamSoundBuffer(&format, (uint32_t)pcmBytes, 0, bufferCount, handle, -1, onLoadingThread) != 0) {
      // Too long, too large for a 32-bit size, without a byte rate, or no buffer to be had. The
      // division drops fractions: at 176400 bytes per second, 180.9 seconds counts as 180 and
      // stays whole, while 181 seconds streams.
      stream = true;
    }
    if (stream) {
      // The stream is built from the encoded image, so the decoded data is of no more use.
      RZ_FREE(pcm);
    } else {
      SoundHandleRecord* r = GetSoundRecord(handle, onLoadingThread);
      int32_t* count = static_cast<int32_t*>(RZ_ALLOC(sizeof(int32_t)));
      if (!r || !count) {
        AddLogUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        RZ_FREE(count);
        RZ_FREE(pcm);
        return -1;
      }
      r->Frequency = format.samplesPerSec;
      r->Format = format;
      // The record holds pcm and count from here, so the failure returns further down must not
      // free them.
      r->Pcm = pcm;
      r->PcmBytes = (uint32_t)pcmBytes;
      r->PcmRefCount = count;
      *count = 1;
      for (int i = 0; i < r->BufferCount; ++i) {
        SOUNDBUFFER* b = &r->Buffer[i];
        void *part1 = nullptr, *part2 = nullptr;
        uint32_t bytes1 = 0, bytes2 = 0;
        // The lock covers the whole buffer but may hand it back in two parts; the second continues
        // the data at offset bytes1.
        if (!b->Valid || SoundBuffer_Lock(b, 0, r->PcmBytes, &part1, &bytes1, &part2, &bytes2) != 0) {
          AddLogUtf16(u"サウンドデータの転送に失敗しました_1");
          return -1;
        }
        CopyBytes(part1, pcm, bytes1);
        if (bytes2) CopyBytes(part2, static_cast<uint8_t*>(pcm) + bytes1, bytes2);
        if (SoundBuffer_Write(b, part1, bytes1, part2, bytes2) != 0) {
          AddLogUtf16(u"サウンドデータの転送に失敗しました_2");
          return -1;
        }
      }
      ApplyLoopArea(&p, handle, onLoadingThread);
      return 0;
    }
    // The image passed every decoding step but not the whole route, so it goes on as stream kind
    // 2.
    p.dataKind = 2;
  }
  // Kind 3 is handed on as 2 here; LoadSoundFileCore passes it unchanged for files.
  if (AddStreamSoundMemImage(&p, image, imageBytes, 0, handle, p.dataKind == 3 ? 2 : (int)p.dataKind, bufferOwner,
                             onLoadingThread) != 0) {
    return -1;
  }
  PrepareStreamSoundPlayback(handle, onLoadingThread);
  ApplyLoopArea(&p, handle, onLoadingThread);
  return 0;
}

// Takes the loop file into account first, because a hit changes which route is chosen. After that
// come the soft sound route, the stream from the file, and last the whole file read into memory
// and given to the image loader.
int LoadSoundFileCore(const SoundLoadParams* params, int handle, const WChar* name, int bufferCount, int bufferOwner,
                      int onLoadingThread) {
  if (!IsSoundOutputReady()) return -1;
  SoundLoadParams p = *params;
  // Loop points from the caller, or noLoop, keep the loop file from being looked for at all.
  if (!LoopPairSet(&p) && !p.noLoop) {
    WChar loopName[kAbsolutePathBytes / sizeof(WChar)];
    MakeLoopInfoFileName(name, loopName, sizeof loopName);
    int32_t start = 0, end = 0;
    if (ReadLoopInfoText(loopName, &start, &end) == 0) {
      p.loopStartSamples = (uint64_t)start;
      p.loopEndSamples = (uint64_t)end;
      // A loop area from the text file turns a whole load into a stream; other kinds keep their
      // value.
      if (p.dataKind == 0) p.dataKind = 2;
    }
  }
  // Clamped here so that the image loader's check on the count does not refuse the load.
  if (bufferCount > kMaxBuffers) bufferCount = kMaxBuffers;
  if (p.pitchChange || p.timeStretch) {
    const int soft = LoadSoftSoundFileAsync(&p, name, nullptr, 0, 0);
    if (soft < 0) {
      AddLogFormatUtf16(u"Sound File Load Error 2 : %s", name);
      return -1;
    }
    const int result = ApplyLoadPitchAndTimeStretch(handle, &p, soft, bufferCount, onLoadingThread);
    FreeTypedHandle(soft, 0, 0);
    if (result < 0) {
      AddLogFormatUtf16(u"Sound File Setup Error %d : %s", -result, name);
      return -1;
    }
    ApplyLoopArea(&p, handle, onLoadingThread);
    return 0;
  }
  if (p.dataKind == 2 || p.dataKind == 3) {
    if (AddStreamSoundFile(&p, name, 0, handle, (int)p.dataKind, bufferOwner, onLoadingThread) != 0) return -1;
    PrepareStreamSoundPlayback(handle, onLoadingThread);
    ApplyLoopArea(&p, handle, onLoadingThread);
    return 0;
  }
  const FileStream file = OpenFileStream(name, 0, 1, 0);
  if (!file) {
    AddLogFormatUtf16(u"File Open Error : %s", name);
    AddLogFormatUtf16(u"Sound File Load Error : %s", name);
    return -1;
  }
  SeekFileStream(file, 0, kSeekEnd);
  const int64_t size = TellFileStream(file);
  SeekFileStream(file, 0, kSeekSet);
  void* image = size >= 0 ? RZ_ALLOC((size_t)size) : nullptr;
  if (!image) {
    CloseFileStream(file);
    AddLogFormatUtf16(u"File Load : Memory Alloc Error : %s", name);
    AddLogFormatUtf16(u"Sound File Load Error : %s", name);
    return -1;
  }
  // The count really read goes on to the loader, so a short read does not expose unset bytes at
  // the end of the block.
  const size_t got = ReadFileStream(image, 1, (size_t)size, file);
  CloseFileStream(file);
  // Called with createHandle and asynchronous both 0: the work stays on this thread and on this
  // handle, and success is 0 rather than a handle.
  const int result = LoadSoundFromMemImageWithParams(&p, 0, handle, image, got, bufferCount, bufferOwner, 0, onLoadingThread);
  RZ_FREE(image);
  if (result < 0) {
    AddLogFormatUtf16(u"Sound File Setup Error : %s", name);
    return -1;
  }
  return 0;
}

namespace {

// The arguments must be unpacked in exactly the order in which LoadSoundFileWithParams packs them,
// as nothing in the block marks where one ends.
void SoundFileLoadWorker(ASyncLoadRequest* request) {
  int32_t offset = 0;
  SoundLoadParams params;
  CopyBytes(&params, UnpackASyncArgBytes(request->arguments, &offset), sizeof params);
  const int handle = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const WChar* name = UnpackASyncArgWideString(request->arguments, &offset);
  const int bufferCount = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int bufferOwner = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int result = LoadSoundFileCore(&params, handle, name, bufferCount, bufferOwner, 1);
  // The result is stored before the count goes down, so that it is in place once the load no
  // longer counts as running. Freeing a failed handle comes last.
  if (HandleRecordHeader* record = GetHandleRecord(handle)) record->asyncResult = result;
  DecHandleASyncCount(handle);
  if (result < 0) FreeTypedHandle(handle, 0, 0);
}

// Unpacks in the order packed by LoadSoundFromMemImageWithParams. A failure frees the handle only
// if the request created it; a handle given by the caller stays with the caller.
void SoundMemImageLoadWorker(ASyncLoadRequest* request) {
  int32_t offset = 0;
  SoundLoadParams params;
  CopyBytes(&params, UnpackASyncArgBytes(request->arguments, &offset), sizeof params);
  const int createHandle = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int handle = (int)UnpackASyncArgInt32(request->arguments, &offset);
  // Just the address travels in the request, not the bytes, so the image has to stay valid until
  // this load has finished.
  const void* image = (const void*)(uintptr_t)UnpackASyncArgInt64(request->arguments, &offset);
  const uint64_t imageBytes = UnpackASyncArgInt64(request->arguments, &offset);
  const int bufferCount = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int bufferOwner = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int result = LoadSoundMemByMemImageBase(&params, handle, image, imageBytes, bufferCount, bufferOwner, 1);
  if (HandleRecordHeader* record = GetHandleRecord(handle)) record->asyncResult = result;
  DecHandleASyncCount(handle);
  if (result < 0 && createHandle) FreeTypedHandle(handle, 0, 0);
}

}  // namespace

// Runs pack twice: with a null block it only adds up the size, then it fills the block. Both runs
// must therefore pack the same arguments. The request belongs to the queue once queueing succeeds
// and is freed here if it does not.
int QueueSoundHandleWork(int handle, void (*worker)(ASyncLoadRequest*),
                         void (*pack)(uint8_t* block, int32_t* offset, const void* context), const void* context) {
  int32_t size = 0;
  pack(nullptr, &size, context);
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  if (!request) return -1;
  request->function = worker;
  int32_t offset = 0;
  pack(request->arguments, &offset, context);
  if (QueueASyncLoadRequestForHandle(handle, request) == 0) return 0;
  RZ_FREE(request);
  return -1;
}

// Returns the new handle or -1. An asynchronous call returns the handle as soon as the request is
// queued, before it is known whether the file loads.
int LoadSoundFileWithParams(const SoundLoadParams* params, const WChar* name, int bufferCount, int bufferOwner,
                            int asynchronous, int onLoadingThread) {
  if (!IsSoundOutputReady()) return -1;
  const int handle = AddSoundHandle(params->is3D, params->keepOnDeleteAll, onLoadingThread);
  if (handle < 0) return -1;
  WChar absolute[kAbsolutePathBytes / sizeof(WChar)];
  // The path is made absolute before queueing, so a later change of the current directory cannot
  // redirect the load. If that fails, the name is used as given.
  if (MakeAbsolutePathW(name, absolute, sizeof absolute, nullptr) < 0) CopyWideStringSized(absolute, sizeof absolute, name);
  // A call that is already on a loading thread does the work in place instead of queueing another
  // request.
  if (asynchronous && !onLoadingThread) {
    // Capturing by reference is fine, since both pack runs are over before QueueSoundHandleWork
    // returns.
    auto pack = [&](uint8_t* block, int32_t* offset) {
      PackASyncArgBytes(block, offset, params, (int32_t)sizeof *params);
      PackASyncArgInt32(block, offset, (uint32_t)handle);
      PackASyncArgWideString(block, offset, absolute);
      PackASyncArgInt32(block, offset, (uint32_t)bufferCount);
      PackASyncArgInt32(block, offset, (uint32_t)bufferOwner);
    };
    if (QueueSoundHandleWork(handle, SoundFileLoadWorker, Thunk<decltype(pack)>, &pack) == 0) return handle;
    FreeTypedHandle(handle, 1, 0);
    return -1;
  }
  if (LoadSoundFileCore(params, handle, absolute, bufferCount, bufferOwner, onLoadingThread) == 0) {
    EndLoadOnLoadingThread(handle, onLoadingThread);
    return handle;
  }
  FreeFailedHandle(handle, asynchronous || onLoadingThread, onLoadingThread);
  return -1;
}

// With createHandle the result is a new handle; without it the given handle is filled and success
// is 0. Either way -1 is failure, and only a handle created here is freed then.
int LoadSoundFromMemImageWithParams(const SoundLoadParams* params, int createHandle, int handle, const void* image,
                                    uint64_t imageBytes, int bufferCount, int bufferOwner, int asynchronous,
                                    int onLoadingThread) {
  if (!IsSoundOutputReady()) return -1;
  if (createHandle) {
    handle = AddSoundHandle(params->is3D, params->keepOnDeleteAll, onLoadingThread);
    if (handle < 0) return -1;
  }
  if (asynchronous && !onLoadingThread) {
    auto pack = [&](uint8_t* block, int32_t* offset) {
      PackASyncArgBytes(block, offset, params, (int32_t)sizeof *params);
      PackASyncArgInt32(block, offset, (uint32_t)createHandle);
      PackASyncArgInt32(block, offset, (uint32_t)handle);
      PackASyncArgInt64(block, offset, (uint64_t)(uintptr_t)image);
      PackASyncArgInt64(block, offset, imageBytes);
      PackASyncArgInt32(block, offset, (uint32_t)bufferCount);
      PackASyncArgInt32(block, offset, (uint32_t)bufferOwner);
    };
    if (QueueSoundHandleWork(handle, SoundMemImageLoadWorker, Thunk<decltype(pack)>, &pack) == 0) {
      return createHandle ? handle : 0;
    }
    if (createHandle) FreeTypedHandle(handle, 1, 0);
    return -1;
  }
  if (LoadSoundMemByMemImageBase(params, handle, image, imageBytes, bufferCount, bufferOwner, onLoadingThread) == 0) {
    // For a handle passed in, the count is settled by whoever owns the load, such as the file
    // worker above LoadSoundFileCore.
    if (createHandle) EndLoadOnLoadingThread(handle, onLoadingThread);
    return createHandle ? handle : 0;
  }
  if (createHandle) FreeFailedHandle(handle, asynchronous || onLoadingThread, onLoadingThread);
  return -1;
}

// Uses default parameters, and the global asynchronous setting decides whether the load is queued.
int LoadSoundFromFileW(const WChar* name, int bufferCount, int bufferOwner) {
  SoundLoadParams params;
  FillSoundLoadParams(&params);
  return LoadSoundFileWithParams(&params, name, bufferCount, bufferOwner, IsASyncLoadEnabled(), 0);
}

int LoadSoundFromFile(const char* name, int bufferCount, int bufferOwner) {
  // Names of 497 units or more convert into a heap block.
  constexpr int kStackUnits = 497;
  WChar local[kStackUnits + 16];
  const int length = NarrowStringLength(name);
  const size_t bytes = (size_t)(length + 16) * 2;
  // The length is compared in narrow bytes. A name of 600 bytes gets a heap block of (600 + 16) x
  // 2 = 1232 bytes.
  WChar* wide = length < kStackUnits ? local : static_cast<WChar*>(RZ_ALLOC(bytes));
  if (!wide) return -1;
  ConvertCharCodeStringEx(name, -1, GetNarrowCharCode(), wide, wide == local ? sizeof local : bytes, GetWideCharCode());
  const int result = LoadSoundFromFileW(wide, bufferCount, bufferOwner);
  // The load builds its own absolute path from the name, so the converted one can go even if the
  // load is still queued.
  if (wide != local) RZ_FREE(wide);
  return result;
}

}  // namespace ReRaz
