// Soft sounds (PCM in memory under a "SoftSound" handle, read, made, converted
// and copied sample by sample) and soft-sound players (a queue of pushed
// frames moved into a looping buffer a little ahead of its play position).
// The game pushes its music into a player every frame; the sound processing
// thread refills the players every 10 ms; the load-time pitch change and time
// stretch work on soft sounds.
#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Core/RzCharConvert.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundSoft.h"

namespace ReRaz {

namespace {

// The sign is tested first, because the type bits of a negative error value such as -1 could
// otherwise pass for a real type.
bool IsSoftSoundHandle(int handle) {
  return handle >= 0 && ((handle & kHandleTypeMask) >> kHandleTypeShift) == kSoftSoundHandleType;
}

// The record of a valid handle (after its pending load on the main thread), else null.
SoftSoundRecord* SoftRecord(int handle) {
  if (!g_Sound.initialized || !IsSoftSoundHandle(handle)) return nullptr;
  // Only the main thread validates the handle and waits for its load here. On other threads the
  // lookup goes straight to GetHandleRecord.
  if (IsMainThread() && ValidateHandleWaitLoad(handle) != 0) return nullptr;
  return reinterpret_cast<SoftSoundRecord*>(GetHandleRecord(handle));
}

// A player's record keeps its list node in the union where a sound keeps SampleCount and Data, so
// functions that touch samples must come through here and never see a player.
SoftSoundRecord* SoundOnly(int handle) {
  SoftSoundRecord* r = SoftRecord(handle);
  return r && !r->IsPlayer ? r : nullptr;
}

SoftSoundRecord* PlayerOnly(int handle) {
  SoftSoundRecord* r = SoftRecord(handle);
  return r && r->IsPlayer ? r : nullptr;
}

// Rounds up to whole frames: 5 bytes with 4-byte frames give 8. A zero block returns the value
// unchanged instead of dividing by zero.
uint32_t RoundUp(uint32_t value, uint32_t block) { return block ? (value + block - 1) / block * block : value; }

// 8-bit PCM is unsigned, so its silence is a middle value. It is 127 here, the same zero point as
// in the float conversions below; signed and float formats use 0.
uint8_t SilenceByte(const SoundFormat& f) { return f.formatTag == kFormatPcm && f.bitsPerSample == 8 ? 127 : 0; }

bool OnLoadingThread() { return GetCurrentASyncLoadRequestSlot() >= 0; }

// Work already running on a loading thread goes on without this wait.
void WaitUnlessLoading() {
  if (!OnLoadingThread()) SoundWaitWhileInactive();
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

}  // namespace

SoftSoundRecord* GetSoftSoundDataRecord(int handle) { return SoundOnly(handle); }

int IsSoftSoundPlayerRecord(HandleRecordHeader* header) {
  // The cast works because the header is the first member of SoftSoundRecord.
  return reinterpret_cast<SoftSoundRecord*>(header)->IsPlayer != 0;
}

// IsPlayer tells which half of the union is live, so it is read before anything is released. A
// sound owns just its sample memory; a player owns a queue, a device buffer and a place in the
// player list.
int TerminateSoftSoundHandle(HandleRecordHeader* header) {
  auto* r = reinterpret_cast<SoftSoundRecord*>(header);
  if (!r->IsPlayer) {
    RZ_FREE(r->sound.Data);
    r->sound.Data = nullptr;
    return 0;
  }
  TermRingBuffer(&r->Queue);
  if (r->Buffer.Valid) SoundBuffer_Terminate(&r->Buffer);
  // A player joins the list as the last step of its setup, so one whose setup stopped earlier has
  // no neighbours to unlink.
  if (r->PlayerNode.previous || r->PlayerNode.next) UnlinkHandleNode(&r->PlayerNode);
  return 0;
}

// Fills a record whose handle is already allocated. On -1 it leaves the handle in place, and the
// callers pass the failure up to the function that frees it.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t sampleCount) {
  auto* r = reinterpret_cast<SoftSoundRecord*>(GetHandleRecord(handle));
  if (!r || channels <= 0 || channels > 0xFFFF || rate <= 0 || sampleCount < 0) return -1;
  r->IsPlayer = isPlayer ? 1 : 0;
  SoundFormat& f = r->Format;
  f.formatTag = isFloat ? kFormatFloat : kFormatPcm;
  // Float data is 32 bits wide whatever the caller asked for.
  f.bitsPerSample = (uint16_t)(isFloat ? 32 : bits);
  f.channels = (uint16_t)channels;
  f.samplesPerSec = (uint32_t)rate;
  // For 16-bit stereo this is 16 / 8 * 2 = 4 bytes a frame, and at 44100 Hz the next line gives
  // 176400 bytes a second.
  f.blockAlign = (uint16_t)(f.bitsPerSample / 8 * channels);
  f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
  f.extraSize = 0;
  // Bit depths below 8 come to 0 bytes in the division above. They are turned away here because
  // later code divides by blockAlign.
  if (f.blockAlign == 0) return -1;
  if (!isPlayer) {
    r->sound.SampleCount = (uint64_t)sampleCount;
    // The size is multiplied in 64 bits, so long sounds do not overflow before the allocation.
    r->sound.Data = RZ_ALLOC((size_t)(f.blockAlign * (uint64_t)sampleCount));
    if (!r->sound.Data) {
      AddLogUtf16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
      return -1;
    }
    return 0;
  }
  InitRingBuffer(&r->Queue);
  r->QueuedFrames = 0;
  // One second of sound in the buffer, 1/32 second of lead (byte rate modulo 2^24).
  const uint32_t rate24 = f.avgBytesPerSec & 0xFFFFFF;
  // The buffer must hold whole frames so that wrapped positions stay on frame boundaries. 16-bit
  // stereo at 44100 Hz gives 176400 bytes.
  r->BufferBytes = RoundUp(rate24, f.blockAlign);
  // For the same format, 176400 * 8 / 256 is 5512 bytes, or 1378 frames. RefillSoftSoundPlayer
  // tops up when no more than this is left and fills to twice as much.
  r->Lead = RoundUp(rate24 * 8 / 256, f.blockAlign);
  if (SoundBuffer_Initialize(&r->Buffer, r->BufferBytes, &f, nullptr, 1, 1, 0) != 0) {
    AddLogUtf16(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
    return -1;
  }
  // The buffer starts silent.
  void *part1, *part2;
  uint32_t bytes1, bytes2;
  if (SoundBuffer_Lock(&r->Buffer, 0, r->BufferBytes, &part1, &bytes1, &part2, &bytes2) == 0) {
    FillBytes(part1, SilenceByte(f), bytes1);
    if (part2) FillBytes(part2, SilenceByte(f), bytes2);
    SoundBuffer_Write(&r->Buffer, part1, bytes1, part2, bytes2);
  }
  r->WritePosition = 0;
  r->PlayedPosition = 0;
  // A new player stays idle, and refills return at once, until BeginSoftSoundPlayback sets this.
  r->Running = 0;
  // Linking comes last, once the queue and buffer are ready, so the tick that walks this list does
  // not meet a half-built player.
  HandleTypeLock lock(kSoftSoundHandleType);
  LinkHandleNodeFirst(&g_SoundLists.playersHead, &r->PlayerNode, handle, r);
  return 0;
}

namespace {

// The whole struct is copied as raw bytes into an async request, so it must stay free of pointers
// to the caller's data and of members that own memory.
struct SoftSoundSetup {
  int isPlayer, channels, bits, rate, isFloat;
  int64_t sampleCount;
  int likeHandle;
};

// With a likeHandle of 0 or more, the four format values come from that record, which may be a
// sound or a player, and overwrite those in the private copy s. isPlayer and sampleCount are kept.
int SetupSoftSoundHandle(int handle, SoftSoundSetup s) {
  if (s.likeHandle >= 0) {
    SoftSoundRecord* like = SoftRecord(s.likeHandle);
    if (!like) return -1;
    s.channels = like->Format.channels;
    s.bits = like->Format.bitsPerSample;
    s.rate = (int)like->Format.samplesPerSec;
    s.isFloat = like->Format.formatTag == kFormatFloat;
  }
  return AddSoftSoundData(handle, s.isPlayer, s.channels, s.bits, s.rate, s.isFloat, s.sampleCount);
}

// The arguments must be unpacked in the order in which MakeSoftSoundHandle packs them: the handle,
// then the setup bytes.
void SoftSoundSetupWorker(ASyncLoadRequest* request) {
  int32_t offset = 0;
  const int handle = (int)UnpackASyncArgInt32(request->arguments, &offset);
  SoftSoundSetup s;
  CopyBytes(&s, UnpackASyncArgBytes(request->arguments, &offset), sizeof s);
  const int result = SetupSoftSoundHandle(handle, s);
  // The result goes in before the pending count drops, so whoever waits on the count finds it
  // filled in. A failed handle is freed only after both steps, as they still need the record.
  if (HandleRecordHeader* record = GetHandleRecord(handle)) record->asyncResult = result;
  DecHandleASyncCount(handle);
  if (result < 0) FreeTypedHandle(handle, 0, 0);
}

// A name selects the file stream; a null name selects the memory image. The whole stream is
// decoded into a temporary block, and the record is sized from the decoded length, so the sample
// count need not be known beforehand.
int LoadSoftSoundCore(int handle, const SoundLoadParams* p, const WChar* name, const void* image, uint64_t imageBytes) {
  const StreamFuncSet* funcs = name ? GetFileStreamFuncSet() : GetMemStreamFuncSet();
  void* stream = nullptr;
  if (name) stream = reinterpret_cast<void*>(OpenFileStream(name, 0, 1, 0));
  else stream = CreateMemStream(image, imageBytes);
  if (!stream) return -1;
  SoundConvertRecord convert{};
  if (SetupSoundConvert(&convert, funcs, stream, p->skipMask, p->oggSampleWidth, p->vorbisInstance) != 0) {
    AddLogUtf16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
    funcs->close(stream);
    return -1;
  }
  SoundFormat format{};
  void* pcm = nullptr;
  int64_t bytes = 0;
  const int converted = ConvertWholeSoundStream(&convert, &format, &pcm, &bytes);
  // The converter reads through the stream, so it is shut down before the stream is closed. Both
  // happen before the result is tested, which covers the failure path too.
  TerminateSoundConvert(&convert);
  funcs->close(stream);
  if (converted != 0) {
    AddLogUtf16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  // The division drops an incomplete last frame: 1002 bytes with 4-byte frames make 250 frames.
  // The copy below then takes 1000 bytes and stays inside pcm.
  const int result = AddSoftSoundData(handle, 0, format.channels, format.bitsPerSample, (int)format.samplesPerSec,
                                      format.formatTag == kFormatFloat, bytes / format.blockAlign);
  if (result == 0) {
    auto* r = reinterpret_cast<SoftSoundRecord*>(GetHandleRecord(handle));
    CopyBytes(r->sound.Data, pcm, (size_t)(r->sound.SampleCount * format.blockAlign));
  }
  // The record has its own copy by now, so the temporary block goes whether or not the setup
  // worked.
  RZ_FREE(pcm);
  return result;
}

// Unpacks the handle, parameters, path, image address and image size in the order
// LoadSoftSoundFileAsync packs them, then finishes in the same order as SoftSoundSetupWorker.
void SoftSoundLoadWorker(ASyncLoadRequest* request) {
  int32_t offset = 0;
  const int handle = (int)UnpackASyncArgInt32(request->arguments, &offset);
  SoundLoadParams p;
  CopyBytes(&p, UnpackASyncArgBytes(request->arguments, &offset), sizeof p);
  const WChar* name = UnpackASyncArgWideString(request->arguments, &offset);
  const void* image = (const void*)(uintptr_t)UnpackASyncArgInt64(request->arguments, &offset);
  const uint64_t imageBytes = UnpackASyncArgInt64(request->arguments, &offset);
  const int result = LoadSoftSoundCore(handle, &p, name, image, imageBytes);
  if (HandleRecordHeader* record = GetHandleRecord(handle)) record->asyncResult = result;
  DecHandleASyncCount(handle);
  if (result < 0) FreeTypedHandle(handle, 0, 0);
}

}  // namespace

// Allocates the handle first, then either queues the setup or runs it in place. On a loading
// thread the asynchronous flag is ignored and the work is done at once. Failures in either branch
// fall through to the shared free at the end.
int MakeSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int64_t sampleCount, int isFloat,
                        int likeHandle, int asynchronous) {
  if (!g_Sound.initialized) return -1;
  WaitUnlessLoading();
  const int handle = AllocTypedHandle(kSoftSoundHandleType, 0, -1);
  if (handle < 0) return -1;
  const SoftSoundSetup setup{isPlayer, channels, bits, rate, isFloat, sampleCount, likeHandle};
  if (asynchronous && !OnLoadingThread()) {
    auto pack = [&](uint8_t* block, int32_t* offset) {
      PackASyncArgInt32(block, offset, (uint32_t)handle);
      PackASyncArgBytes(block, offset, &setup, (int32_t)sizeof setup);
    };
    // A handle returned from here may still be pending. If the setup fails later, the worker frees
    // it. The pack lambda refers to locals of this function, so it has to run before the queueing
    // call returns.
    if (QueueSoundHandleWork(handle, SoftSoundSetupWorker, Thunk<decltype(pack)>, &pack) == 0) return handle;
  } else if (SetupSoftSoundHandle(handle, setup) == 0) {
    return handle;
  }
  FreeTypedHandle(handle, 0, 0);
  return -1;
}

int MakeSoftSoundWithFormat(int channels, int bits, int rate, int64_t sampleCount, int isFloat) {
  return MakeSoftSoundHandle(0, channels, bits, rate, sampleCount, isFloat, -1, IsASyncLoadEnabled());
}

int MakeSoftSoundLike(int softSound, int64_t sampleCount) {
  // A negative handle must stop here, since SetupSoftSoundHandle reads it as "no model" and would
  // go on with the zeros passed as format.
  if (softSound < 0) return -1;
  return MakeSoftSoundHandle(0, 0, 0, 0, sampleCount, 0, softSound, IsASyncLoadEnabled());
}

int MakeSoftSoundPlayerLike(int softSound) {
  if (softSound < 0) return -1;
  return MakeSoftSoundHandle(1, 0, 0, 0, 0, 0, softSound, IsASyncLoadEnabled());
}

int LoadSoftSoundFileAsync(const SoundLoadParams* params, const WChar* name, const void* image, uint64_t imageBytes,
                           int asynchronous) {
  if (!g_Sound.initialized) return -1;
  WaitUnlessLoading();
  const int handle = AllocTypedHandle(kSoftSoundHandleType, 0, -1);
  if (handle < 0) return -1;
  WChar absolute[1024];
  // The path is made absolute before queueing, so a later change of the current directory does not
  // affect a load still waiting. If that fails, the name is used as given.
  if (name && MakeAbsolutePathW(name, absolute, sizeof absolute, nullptr) < 0) {
    CopyWideStringSized(absolute, sizeof absolute, name);
  }
  const WChar* path = name ? absolute : nullptr;
  if (asynchronous && !OnLoadingThread()) {
    auto pack = [&](uint8_t* block, int32_t* offset) {
      PackASyncArgInt32(block, offset, (uint32_t)handle);
      PackASyncArgBytes(block, offset, params, (int32_t)sizeof *params);
      PackASyncArgWideString(block, offset, path);
      // Only the address of the image is packed, not its bytes, so the caller must keep the image
      // alive until an asynchronous load has finished.
      PackASyncArgInt64(block, offset, (uint64_t)(uintptr_t)image);
      PackASyncArgInt64(block, offset, imageBytes);
    };
    if (QueueSoundHandleWork(handle, SoftSoundLoadWorker, Thunk<decltype(pack)>, &pack) == 0) return handle;
  } else if (LoadSoftSoundCore(handle, params, path, image, imageBytes) == 0) {
    return handle;
  }
  FreeTypedHandle(handle, 0, 0);
  return -1;
}

int LoadSoftSoundFromFileW(const WChar* name) {
  SoundLoadParams p;
  FillSoundLoadParams(&p);
  return LoadSoftSoundFileAsync(&p, name, nullptr, 0, IsASyncLoadEnabled());
}

int LoadSoftSoundFromFile(const char* name) {
  WChar wide[1024];
  ConvertCharCodeStringEx(name, -1, GetNarrowCharCode(), wide, sizeof wide, GetWideCharCode());
  return LoadSoftSoundFromFileW(wide);
}

// ---- Soft sounds ----

int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat) {
  SoftSoundRecord* r = SoundOnly(handle);
  if (!r) return -1;
  if (channels) *channels = r->Format.channels;
  if (bits) *bits = r->Format.bitsPerSample;
  if (rate) *rate = (int)r->Format.samplesPerSec;
  if (isFloat) *isFloat = r->Format.formatTag == kFormatFloat;
  return 0;
}

int64_t GetSoftSoundSampleCount(int handle) {
  SoftSoundRecord* r = SoundOnly(handle);
  // Players and invalid handles give -1, which keeps them apart from an empty sound's 0.
  return r ? (int64_t)r->sound.SampleCount : -1;
}

int ReadSoftSoundSample(int handle, int64_t index, int* left, int* right) {
  SoftSoundRecord* r = SoundOnly(handle);
  if (!r || index < 0 || (uint64_t)index >= r->sound.SampleCount) return -1;
  const SoundFormat& f = r->Format;
  // With 4-byte frames, index 10 starts at byte 40. Only the first two channels of a frame are
  // read below.
  const uint8_t* p = static_cast<const uint8_t*>(r->sound.Data) + (size_t)index * f.blockAlign;
  const bool mono = f.channels == 1;
  int l, rr;
  if (f.formatTag == kFormatFloat) {
    float a, b = 0.0f;
    CopyBytes(&a, p, 4);
    if (!mono) CopyBytes(&b, p + 4, 4);
    // Floats are scaled to the 16-bit range without a clamp: 0.5 gives 16384 and 1.0 gives 32768,
    // one above the 16-bit maximum.
    l = (int)(a * 32768.0f);
    rr = mono ? 0 : (int)(b * 32768.0f);
  } else if (f.bitsPerSample == 8) {
    l = p[0];
    // 8-bit values come back unsigned, as AddSampleToSoftSoundPlayer takes them. The missing right
    // channel of a mono sound reads as silence, which is 127 here and 0 in the other formats.
    rr = mono ? 127 : p[1];
  } else if (f.bitsPerSample == 16) {
    l = (int16_t)(p[0] | p[1] << 8);
    rr = mono ? 0 : (int16_t)(p[2] | p[3] << 8);
  } else if (f.bitsPerSample == 24) {
    // The three bytes go to the top of the word and are shifted back down to carry the sign: FF FF
    // FF becomes FFFFFF00 and then -1.
    auto read24 = [](const uint8_t* q) { return (int32_t)((uint32_t)(q[0] | q[1] << 8 | q[2] << 16) << 8) >> 8; };
    l = read24(p);
    rr = mono ? 0 : read24(p + 3);
  } else if (f.bitsPerSample == 32) {
    int32_t a, b = 0;
    CopyBytes(&a, p, 4);
    if (!mono) CopyBytes(&b, p + 4, 4);
    l = a;
    rr = b;
  } else {
    return 0;
  }
  if (left) *left = l;
  if (right) *right = rr;
  return 0;
}

int ConvertFloatSoftSoundToInt(int floatSource, int integerDestination) {
  SoftSoundRecord* s = SoundOnly(floatSource);
  SoftSoundRecord* d = SoundOnly(integerDestination);
  // One index walks both buffers, so frame and channel counts must agree or the loops would run
  // past the shorter one.
  if (!s || !d || s->sound.SampleCount != d->sound.SampleCount || s->Format.channels != d->Format.channels ||
      s->Format.formatTag == kFormatPcm || d->Format.formatTag != kFormatPcm) {
    return -1;
  }
  const uint64_t values = s->sound.SampleCount * s->Format.channels;
  const float* in = static_cast<const float*>(s->sound.Data);
  if (d->Format.bitsPerSample == 8) {
    uint8_t* out = static_cast<uint8_t*>(d->sound.Data);
    // Centred on 127: 0.5 gives 191 and 1.0 gives 255. An input of -1.0 gives -1, which the clamp
    // turns into 0 instead of letting it wrap to 255.
    for (uint64_t i = 0; i < values; ++i) out[i] = (uint8_t)Clamp((int32_t)(in[i] * 128.0f + 127.0f), 0, 255);
  } else if (d->Format.bitsPerSample == 16) {
    int16_t* out = static_cast<int16_t*>(d->sound.Data);
    // 1.0 gives 32768, which would wrap to -32768 in 16 bits; the clamp holds it at 32767.
    for (uint64_t i = 0; i < values; ++i) out[i] = (int16_t)Clamp((int32_t)(in[i] * 32768.0f), -32768, 32767);
  }
  return 0;
}

int ConvertIntSoftSoundToFloat(int integerSource, int floatDestination) {
  SoftSoundRecord* s = SoundOnly(integerSource);
  SoftSoundRecord* d = SoundOnly(floatDestination);
  if (!s || !d || s->sound.SampleCount != d->sound.SampleCount || s->Format.channels != d->Format.channels ||
      s->Format.formatTag == kFormatFloat || d->Format.formatTag != kFormatFloat) {
    return -1;
  }
  const uint64_t values = s->sound.SampleCount * s->Format.channels;
  float* out = static_cast<float*>(d->sound.Data);
  if (s->Format.bitsPerSample == 8) {
    const uint8_t* in = static_cast<const uint8_t*>(s->sound.Data);
    // The factor is 1/128, the reverse of the 8-bit conversion above: 127 gives 0, 255 gives 1.0
    // and 0 gives about -0.992.
    for (uint64_t i = 0; i < values; ++i) out[i] = (float)((int)in[i] - 127) * 0.0078125f;
  } else if (s->Format.bitsPerSample == 16) {
    const int16_t* in = static_cast<const int16_t*>(s->sound.Data);
    // The factor is about 1/32768, so 16384 gives 0.5 and -32768 gives -1.0.
    for (uint64_t i = 0; i < values; ++i) out[i] = (float)in[i] * 3.0517578e-5f;
  }
  return 0;
}

int CopySoftSoundData(int source, int destination) {
  SoftSoundRecord* s = SoundOnly(source);
  SoftSoundRecord* d = SoundOnly(destination);
  // The samples are copied as raw bytes, so the bit depth and the format tag must match as well as
  // the counts.
  if (!s || !d || s->sound.SampleCount != d->sound.SampleCount || s->Format.channels != d->Format.channels ||
      s->Format.bitsPerSample != d->Format.bitsPerSample || s->Format.formatTag != d->Format.formatTag) {
    return -1;
  }
  CopyBytes(d->sound.Data, s->sound.Data, (size_t)(s->sound.SampleCount * s->Format.blockAlign));
  return 0;
}

// ---- Players ----

int AddSampleToSoftSoundPlayer(int player, int left, int right) {
  SoftSoundRecord* r = PlayerOnly(player);
  if (!r) return -1;
  uint8_t frame[64] = {};
  const SoundFormat& f = r->Format;
  // The frame is built on the stack, which limits a 16-bit player to 32 channels. Channels after
  // the second keep the zeros from the initializer.
  if (f.blockAlign > sizeof frame) return -1;
  if (f.formatTag == kFormatPcm && f.bitsPerSample == 8) {
    frame[0] = (uint8_t)Clamp(left, 0, 255);
    if (f.channels > 1) frame[1] = (uint8_t)Clamp(right, 0, 255);
  } else if (f.formatTag == kFormatPcm && f.bitsPerSample == 16) {
    const int16_t l = (int16_t)Clamp(left, -32768, 32767), rr = (int16_t)Clamp(right, -32768, 32767);
    CopyBytes(frame, &l, 2);
    if (f.channels > 1) CopyBytes(frame + 2, &rr, 2);
  }
  // Other widths queue a silent frame.
  HandleTypeLock lock(kSoftSoundHandleType);
  // The queue and QueuedFrames change together under the lock, because a refill on another thread
  // uses the count to decide how much to take. The count rises only after the data is in.
  if (AddRingBufferData(&r->Queue, frame, f.blockAlign) != 0) return -1;
  ++r->QueuedFrames;
  return 0;
}

namespace {

// Silences what the device has played since the last refill: a refill that
// stalls past the written data then leaves the device playing silence, not
// the sound written a lap (a second) before.
void SilencePlayed(SoftSoundRecord* r, uint32_t play) {
  const uint32_t B = r->BufferBytes;
  // The distance is taken round the buffer: with 176400 bytes, a last position of 176000 and play
  // at 400, it is 800. Play must be below the buffer size and on a frame boundary, as the caller
  // arranges.
  const uint32_t played = (play + B - r->PlayedPosition) % B;
  if (played == 0) return;
  void *part1, *part2;
  uint32_t bytes1, bytes2;
  // If the lock fails, PlayedPosition stays where it was, so the next refill covers the same
  // stretch again.
  if (SoundBuffer_Lock(&r->Buffer, r->PlayedPosition, played, &part1, &bytes1, &part2, &bytes2) != 0) return;
  const uint8_t quiet = SilenceByte(r->Format);
  FillBytes(part1, quiet, bytes1);
  if (part2) FillBytes(part2, quiet, bytes2);
  SoundBuffer_Write(&r->Buffer, part1, bytes1, part2, bytes2);
  r->PlayedPosition = play;
}

}  // namespace

int RefillSoftSoundPlayer(SoftSoundRecord* r) {
  // GetSoftSoundPlayerQueued and BeginSoftSoundPlayback already hold this lock when they call in,
  // so it must allow the same thread to take it twice.
  HandleTypeLock lock(kSoftSoundHandleType);
  if (!r->Running) return 0;
  if (!r->Buffer.Valid) return -1;
  uint32_t play = 0, safe = 0;
  if (SoundBuffer_GetCurrentPosition(&r->Buffer, &play, &safe) != 0) return -1;
  const uint32_t A = r->Format.blockAlign, B = r->BufferBytes, L = r->Lead;
  // The play position is rounded down to a frame start, so a frame still being played is not
  // silenced halfway.
  SilencePlayed(r, play % B / A * A);
  uint32_t W = r->WritePosition;
  // Bytes written but not yet played, counted across the wrap: W at 100 and play at 176000 in a
  // 176400-byte buffer give 500.
  uint32_t unplayed = (W + B - play % B) % B;
  // A refill leaves at most 2 L ahead, so more means the device has played
  // past the written data (the refills stalled): writing on from W would
  // leave it replaying old buffer contents for up to a second. Write again
  // from where the device can still take new data.
  const bool passed = unplayed > 2 * L;
  if (passed) {
    // Rounding up can land exactly on the end of the buffer; the last modulo turns that into 0.
    W = RoundUp(safe % B, A) % B;
    unplayed = (W + B - play % B) % B;
  }
  // Normally nothing is written while more than L is left. After a restart from the safe position
  // the limit is 2 L, since new data is needed even when that position lies beyond L. Either limit
  // keeps the unsigned subtraction below from wrapping.
  if (unplayed > (passed ? 2 * L : L)) return 0;
  // With 4-byte frames, L at 5512 and 3000 bytes unplayed, this is (11024 - 3000) / 4 = 2006
  // frames.
  const int32_t wanted = (int32_t)((2 * L - unplayed) / A);
  int32_t taken = wanted, silence = 0;
  if (wanted > r->QueuedFrames) {
    // A short queue is written without padding, so frames pushed later follow on with no gap: 500
    // queued of 2006 wanted writes 500. Only an empty queue writes the full amount as silence.
    if (r->QueuedFrames >= 1) {
      taken = r->QueuedFrames;
    } else {
      taken = 0;
      silence = wanted;
    }
  }
  const uint32_t bytes = (uint32_t)(taken + silence) * A;
  if (bytes == 0) return 0;
  void *part1, *part2;
  uint32_t bytes1, bytes2;
  if (SoundBuffer_Lock(&r->Buffer, W, bytes, &part1, &bytes1, &part2, &bytes2) != 0) return -1;
  uint32_t queuedBytes = (uint32_t)taken * A;
  // The locked range may wrap and come back as two parts. The queue fills the first part, and the
  // second call carries on with what is left.
  const uint32_t first = queuedBytes < bytes1 ? queuedBytes : bytes1;
  GetRingBufferData(&r->Queue, part1, (int32_t)first, 0);
  if (queuedBytes > first) GetRingBufferData(&r->Queue, part2, (int32_t)(queuedBytes - first), 0);
  // Silence after the queued frames.
  const uint8_t quiet = SilenceByte(r->Format);
  // taken and silence are never both above zero, so these fills cover the whole locked range when
  // the queue was empty and nothing when it was not.
  if (first < bytes1) FillBytes(static_cast<uint8_t*>(part1) + first, quiet, bytes1 - first);
  if (bytes2) {
    const uint32_t intoSecond = queuedBytes > first ? queuedBytes - first : 0;
    FillBytes(static_cast<uint8_t*>(part2) + intoSecond, quiet, bytes2 - intoSecond);
  }
  r->QueuedFrames -= taken;
  SoundBuffer_Write(&r->Buffer, part1, bytes1, part2, bytes2);
  r->WritePosition = (W + bytes) % B;
  return 0;
}

int GetSoftSoundPlayerQueued(int player, int* unplayed) {
  SoftSoundRecord* r = PlayerOnly(player);
  if (!r) return -1;
  HandleTypeLock lock(kSoftSoundHandleType);
  // Refilling first moves frames from the queue to the buffer, so the returned count covers only
  // frames still in the queue, and unplayed covers those already written.
  if (RefillSoftSoundPlayer(r) != 0) return -1;
  if (unplayed) {
    uint32_t play = 0;
    SoundBuffer_GetCurrentPosition(&r->Buffer, &play, nullptr);
    const uint32_t W = r->WritePosition, A = r->Format.blockAlign;
    *unplayed = (int)(W > play ? (W - play) / A : (r->BufferBytes - play + W) / A);
  }
  return r->QueuedFrames;
}

int BeginSoftSoundPlayback(int player) {
  SoftSoundRecord* r = PlayerOnly(player);
  if (!r) return -1;
  HandleTypeLock lock(kSoftSoundHandleType);
  if (r->Running) return 0;
  // Running is set before the refill, which would otherwise return without writing. The refill
  // comes before Play so that the device starts on fresh data.
  r->Running = 1;
  RefillSoftSoundPlayer(r);
  return SoundBuffer_Play(&r->Buffer, 1) == 0 ? 0 : -1;
}

// The queue and positions are kept, so BeginSoftSoundPlayback can carry on with the frames still
// queued. ResetSoftSoundPlayer is the call that discards them.
int EndSoftSoundPlayback(int player) {
  SoftSoundRecord* r = PlayerOnly(player);
  if (!r) return -1;
  HandleTypeLock lock(kSoftSoundHandleType);
  if (r->Running) {
    SoundBuffer_Stop(&r->Buffer, 1);
    r->Running = 0;
  }
  return 0;
}

int ResetSoftSoundPlayer(int player) {
  SoftSoundRecord* r = PlayerOnly(player);
  if (!r) return -1;
  HandleTypeLock lock(kSoftSoundHandleType);
  SoundBuffer_Stop(&r->Buffer, 1);
  SoundBuffer_SetCurrentPosition(&r->Buffer, 0);
  TermRingBuffer(&r->Queue);
  InitRingBuffer(&r->Queue);
  r->QueuedFrames = 0;
  // The write and silencing positions go back to 0 together with the device position set above.
  // Left at an old value, they would make the next refill measure its distances from the wrong
  // place.
  r->WritePosition = 0;
  r->PlayedPosition = 0;
  r->Running = 0;
  return 0;
}

int ProcessSoftSoundPlayersTick() {
  if (!IsSoundOutputReady()) return -1;
  // The node whose next is null is the end marker of the list and holds no player, so the loop
  // stops before using its data.
  for (HandleNode* node = g_SoundLists.playersHead.next; node && node->next; node = node->next) {
    RefillSoftSoundPlayer(static_cast<SoftSoundRecord*>(node->data));
  }
  return 0;
}

int PauseAllSoftSoundPlayers(int pause) {
  if (!g_Sound.initialized || !IsSoundOutputReady()) return -1;
  HandleTypeLock lock(kSoftSoundHandleType);
  for (HandleNode* node = g_SoundLists.playersHead.next; node && node->next; node = node->next) {
    auto* r = static_cast<SoftSoundRecord*>(node->data);
    if (!SoundBuffer_HasPlayable(&r->Buffer)) continue;
    if (pause) {
      // A second pause call must not touch an already paused player: the buffer is stopped by
      // then, and WasPlaying would be overwritten with 0 and the player never resumed.
      if (r->Paused) continue;
      const int state = SoundBuffer_IsPlaying(&r->Buffer);
      if (state < 0) continue;
      r->Paused = 1;
      r->WasPlaying = (uint32_t)state;
      // Running stays set here, so a pause is not the same as EndSoftSoundPlayback, and the resume
      // branch can tell the two apart.
      if (state == 1) SoundBuffer_Stop(&r->Buffer, 1);
    } else {
      // Only a player that was sounding when paused starts again. One ended or reset during the
      // pause has Running at 0 and stays stopped.
      if (r->Running && r->Paused && r->WasPlaying) SoundBuffer_Play(&r->Buffer, (int)r->Buffer.Loop);
      r->Paused = 0;
    }
  }
  return 0;
}

}  // namespace ReRaz
