// The frame of the sound engine: start-up and shutdown in their fixed order,
// the three sound handle types with their create, free and dump callbacks,
// the shared tables and locks, "Sound" handle creation and the load settings
// every load copies. Engine start-up and shutdown call it on the main thread.
#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/RzSoundSoft.h"

namespace ReRaz {

// Brings the sound engine up and down in a fixed order. Start-up registers three handle types with
// their callbacks, prepares locks, mixer, lists and tables, opens the output, applies the defaults
// and only then marks the engine initialized. When a step from the output onwards fails, it runs
// the normal shutdown, which therefore copes with an engine that is only partly up. Freeing a
// sound handle stops it, takes it off the shared lists under their locks and then drops its data.
// Loads begin from a copy of the settings kept in g_Sound.
SoundLists g_SoundLists;

namespace {

// Nonzero while the locks and the mixer exist. TerminateSoundSystem tests and clears it, so a
// second call does not delete them twice.
uint32_t g_ListsReady = 0;

int InitSoundRecord(HandleRecordHeader* header) {
  auto* r = reinterpret_cast<SoundHandleRecord*>(header);
  FillBytes(r->ChannelVolume, 0, sizeof r->ChannelVolume);
  r->Pan = 0;
  r->Radius3D = 14.0f;  // the platform emitter's default distance scaler
  FillBytes(r->Position3D, 0, sizeof r->Position3D);
  FillBytes(r->Velocity3D, 0, sizeof r->Velocity3D);
  r->FileStream = 0;
  r->PartCount = 0;
  r->BufferOwner = -1;
  r->BufferUser = -1;
  return 0;
}

int DumpSoundHandleInfo(HandleRecordHeader* header) {
  auto* r = reinterpret_cast<SoundHandleRecord*>(header);
  if (r->Type == 0) {
    // PcmBytes over the size of one frame gives the frame count: 176400 bytes at blockAlign 4
    // print 44100. A blockAlign of 0 prints 0 instead of dividing by it.
    AddLogFormatUtf16(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                      header->handle, (int)r->Format.samplesPerSec, (int)r->Format.bitsPerSample,
                      (int)r->Format.channels, (int)(r->Format.blockAlign ? r->PcmBytes / r->Format.blockAlign : 0));
  } else {
    AddLogFormatUtf16(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", header->handle,
                      (int)r->Format.samplesPerSec, (int)r->Format.bitsPerSample, (int)r->Format.channels);
  }
  return 0;
}

// With a flag pointer, a zero flag means the node is in no list and is left alone; with null, the
// neighbour pointers alone decide. The flag is read and cleared inside the lock, so it changes
// together with the list.
void UnlinkUnder(TaggedCriticalSection* lock, HandleNode* node, uint32_t* linked) {
  RZ_ENTER_LOCK(lock);
  if (!linked || *linked) {
    if (node->previous || node->next) UnlinkHandleNode(node);
    if (linked) *linked = 0;
  }
  LeaveTaggedCriticalSection(lock);
}

void ReleaseWholeData(SoundHandleRecord* r) {
  for (int i = 0; i < r->BufferCount && i < 10; ++i) {
    SOUNDBUFFER* b = &r->Buffer[i];
    if (!b->Valid) continue;
    SoundBuffer_Terminate(b);
  }
  r->BufferCount = 0;
  // Records can share one PCM block through the counter. With two holders the first call takes it
  // from 2 to 1 and frees nothing; the second reaches 0 and frees the block and the counter.
  if (r->PcmRefCount && --*r->PcmRefCount == 0) {
    RZ_FREE(r->Pcm);
    RZ_FREE(r->PcmRefCount);
  }
  r->Pcm = nullptr;
  r->PcmRefCount = nullptr;
}

// The order matters: playback stops first, then the record leaves the lists so that nobody walking
// them reaches it, and only then is its data released. Type 1 is a stream and has its own stop and
// release.
int TerminateSoundHandle(HandleRecordHeader* header) {
  auto* r = reinterpret_cast<SoundHandleRecord*>(header);
  if (r->Type == 1) StopStreamSoundRecord(r, 0);
  else HaltSoundRecord(r, 0);
  if (r->Is3D) {
    // No flag is needed here, since AddSoundHandle links Node3D for every 3D handle.
    UnlinkUnder(&g_SoundLists.lock3D, &r->Node3D, nullptr);
    UnlinkUnder(&g_SoundLists.lockPlaying3D, &r->Playing3DNode, &r->Playing3DLinked);
  }
  UnlinkUnder(&g_SoundLists.lockPlaying, &r->PlayingNode, &r->PlayingLinked);
  if (r->Type == 1) return TerminateStreamSoundRecord(r);
  ReleaseWholeData(r);
  return 0;
}

int InitMusicRecord(HandleRecordHeader* header) {
  reinterpret_cast<MusicRecord*>(header)->volume = 255;
  return 0;
}

int KeepOnDeleteAll(HandleRecordHeader* header) {
  return reinterpret_cast<SoundHandleRecord*>(header)->KeepOnDeleteAll != 0;
}

void FreeSoundHandlesInOrder() {
  FreeAllTypedHandles(kSoundHandleType, KeepOnDeleteAll);
  FreeAllTypedHandles(kSoftSoundHandleType, IsSoftSoundPlayerRecord);
  // Without a test this pass takes the handles the one before left.
  FreeAllTypedHandles(kSoftSoundHandleType, nullptr);
}

void BuildTables() {
  for (int i = 0; i < 65536; ++i) {
    float sine, cosine;
    // 2 pi i / 65536, every step in single precision.
    SinCosF(((float)i * 3.1415927f) * 2.0f * 1.5258789e-5f, &sine, &cosine);
    // Scaled so that 1.0 is 16384: index 16384 is a quarter turn and holds about 16384, index
    // 49152 about -16384.
    g_SineTable[i] = (int16_t)(int32_t)(sine * 16384.0f);
  }
  // The factor 257 stretches 0..255 over the whole 16-bit range: 0 gives -32768, 128 gives 128 and
  // 255 gives 32767.
  for (int i = 0; i < 256; ++i) g_Pcm8To16Table[i] = (int16_t)(i * 257 - 32768);
}

void SetDefaults() {
  SoundGlobals& s = g_Sound;
  FillBytes(s.listenerPosition, 0, sizeof s.listenerPosition);
  s.listenerFront[0] = 0.0f, s.listenerFront[1] = 0.0f, s.listenerFront[2] = 1.0f;
  s.listenerSide[0] = 1.0f, s.listenerSide[1] = 0.0f, s.listenerSide[2] = 0.0f;
  s.listenerConeAngle[0] = 2.617994f;  // 150 degrees
  s.listenerConeAngle[1] = 5.759587f;  // 330 degrees
  s.listenerConeGain[0] = 1.0f;
  s.listenerConeGain[1] = 0.75f;
  // Zero makes each loop start equal its end, which FillSoundLoadParams reads as no loop area. The
  // rates need 1.0 afterwards, as zero would not mean unchanged speed.
  FillBytes(&s.loadSettings, 0, sizeof s.loadSettings);
  s.loadSettings.pitchRate = 1.0f;
  s.loadSettings.timeStretchRate = 1.0f;
  s.loadSettings.oggSampleWidth = 2;
}

}  // namespace

void InitializeSoundTables() { BuildTables(); }

int InitializeSoundSystem() {
  if (g_Sound.initialized) return -1;
  // Applies only when SetSoundOutputRateSetting has left no rate, and has to come before the
  // output is opened.
  if (g_Sound.outputRateSetting == 0) g_Sound.outputRateSetting = 44100;
  RegisterHandleType(kSoundHandleType, (int32_t)sizeof(SoundHandleRecord), 32768, InitSoundRecord,
                     TerminateSoundHandle, DumpSoundHandleInfo, RZ_W("Sound"));
  RegisterHandleType(kSoftSoundHandleType, (int32_t)sizeof(SoftSoundRecord), 8192, nullptr, TerminateSoftSoundHandle,
                     nullptr, RZ_W("SoftSound"));
  RegisterHandleType(kMusicHandleType, (int32_t)sizeof(MusicRecord), 256, InitMusicRecord, TerminateMusicHandle,
                     nullptr, RZ_W("Music"));
  SoundLists& l = g_SoundLists;
  InitTaggedCriticalSection(&l.lock3D);
  InitTaggedCriticalSection(&l.lockPlaying3D);
  InitTaggedCriticalSection(&l.lockPlaying);
  InitTaggedCriticalSection(&l.lockStream);
  InitializeSoundMixer();
  g_ListsReady = 1;
  InitHandleNodeList(&l.sounds3DHead, &l.sounds3DTail);
  InitHandleNodeList(&l.streamHead, &l.streamTail);
  InitHandleNodeList(&l.playersHead, &l.playersTail);
  InitHandleNodeList(&l.deleteAfterPlayHead, &l.deleteAfterPlayTail);
  InitHandleNodeList(&l.playing3DHead, &l.playing3DTail);
  InitHandleNodeList(&l.playingHead, &l.playingTail);
  BuildTables();

  g_SoundMixer.FramesMixed = 0;
  // On this path initialized is still 0, so the shutdown skips freeing sound handles but still
  // removes the handle types, locks and mixer.
  if (InitializeSoundOutput() != 0) {
    TerminateSoundSystem();
    return -1;
  }
  SetDefaults();
  // GetSoundRecord answers null while this is 0, so it is set before the remaining steps. If one
  // of them fails, the shutdown clears it again.
  g_Sound.initialized = 1;
  FreeSoundHandlesInOrder();
  if (FinishSoundOutputInit() != 0) {
    TerminateSoundSystem();
    return -1;
  }
  // Half the output rate is half a second of frames: 24000 at 48000 Hz.
  if (g_Sound.SelfMixing) g_SoundMixer.limiterLength = g_Sound.outputFormat.rate / 2;
  if (CreateBeepBuffer() != 0) {
    TerminateSoundSystem();
    return -1;
  }
  return 0;
}

// The process thread stops before any handle goes. Handles are freed while their types and the
// locks still exist, because TerminateSoundHandle takes those locks; the locks are deleted last.
int TerminateSoundSystem() {
  AddLogUtf16(u"サウンド関連の終了処理... ");
  StopSoundProcessThread();
  ReleaseAuxSoundBuffers();
  if (g_Sound.initialized) FreeSoundHandlesInOrder();
  FreeAllTypedHandles(kMusicHandleType, nullptr);
  UnregisterHandleType(kSoundHandleType);
  UnregisterHandleType(kSoftSoundHandleType);
  UnregisterHandleType(kMusicHandleType);
  int result = 0;
  if (TerminateSoundOutput() != 0) result = -1;
  if (g_ListsReady) {
    SoundLists& l = g_SoundLists;
    DeleteTaggedCriticalSection(&l.lock3D);
    DeleteTaggedCriticalSection(&l.lockPlaying3D);
    DeleteTaggedCriticalSection(&l.lockPlaying);
    DeleteTaggedCriticalSection(&l.lockStream);
    TerminateSoundMixer();
    g_ListsReady = 0;
  }
  // Cleared even when the output failed to close, so InitializeSoundSystem can be called again.
  g_Sound.initialized = 0;
  if (result != 0) return -1;
  AddLogUtf16(u"完了\n");
  return 0;
}

int IsSoundOutputReady() { return g_Sound.outputReady ? 1 : 0; }

int SetSoundOutputRateSetting(uint32_t rate) {
  g_Sound.outputRateSetting = rate;
  return 0;
}

void FillSoundLoadParams(SoundLoadParams* params) {
  *params = g_Sound.loadSettings;
  const bool loopArea =
      params->loopStartMs != params->loopEndMs || params->loopStartSamples != params->loopEndSamples;
  // Only the copy changes. With loopStartSamples 0 and loopEndSamples 44100, kind 0 becomes 2,
  // unless noLoop is set.
  if (params->dataKind == 0 && loopArea && params->noLoop == 0) params->dataKind = 2;
}

int SetSoundDataKindSetting(int kind) {
  // The unsigned cast rejects negative kinds in the same test, as -1 becomes 4294967295.
  if ((uint32_t)kind > 3) return -1;
  // Kind 1 is stored as 0, so a loop area can still turn it into 2 in FillSoundLoadParams.
  g_Sound.loadSettings.dataKind = kind == 1 ? 0 : (uint32_t)kind;
  return 0;
}

int AddSoundHandle(int is3D, uint32_t keepOnDeleteAll, int asynchronous) {
  const int handle = AllocTypedHandle(kSoundHandleType, asynchronous, -1);
  if (handle < 0) return -1;
  auto* r = reinterpret_cast<SoundHandleRecord*>(GetHandleRecord(handle));
  r->Is3D = is3D ? 1 : 0;
  r->KeepOnDeleteAll = keepOnDeleteAll;
  if (r->Is3D) {
    RZ_ENTER_LOCK(&g_SoundLists.lock3D);
    LinkHandleNodeFirst(&g_SoundLists.sounds3DHead, &r->Node3D, handle, r);
    LeaveTaggedCriticalSection(&g_SoundLists.lock3D);
  }
  return handle;
}

SoundHandleRecord* GetSoundRecord(int handle, int onLoadingThread) {
  if (!g_Sound.initialized || handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != kSoundHandleType) {
    return nullptr;
  }
  // Just the main thread, when not loading, goes through the wait; a loader waiting for its own
  // handle would never finish.
  if (!onLoadingThread && IsMainThread() && ValidateHandleWaitLoad(handle) != 0) return nullptr;
  return reinterpret_cast<SoundHandleRecord*>(GetHandleRecord(handle));
}

}  // namespace ReRaz
