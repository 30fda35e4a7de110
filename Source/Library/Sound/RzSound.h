// The sound engine's public entry points: start-up and shutdown, loading
// sound files and memory images into "Sound" handles, and playing them with
// volume, pan, frequency, positions and loop areas. Volumes and pans are in
// hundredths of a decibel (-10000..0 and -10000..10000) unless a name says
// 255; positions are bytes of PCM data, sample frames or milliseconds as the
// name says. Every handle operation waits for the handle's pending
// asynchronous load first and returns -1 for an invalid handle or while no
// sound output is open.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// Handle types of the sound engine.
constexpr int kSoundHandleType = 3;
constexpr int kSoftSoundHandleType = 4;
constexpr int kMusicHandleType = 5;

// Play types of StartSoundHandle.
enum : int {
  kSoundPlayWait = 0,   // returns once the sound has ended
  kSoundPlayBack = 1,   // plays in the background
  kSoundPlayLoop = 3,   // loops in the background
};

// Converter skip-mask bits (SoundLoadParams::skipMask).
enum : uint32_t {
  kSkipWave = 1,
  kSkipOggVorbis = 2,
  kSkipOpus = 4,
  kSkipAcmWave = 8,
  kSkipAcmMp3 = 16,
  kSkipDirectShowMp3 = 32,
  kSkipMediaFoundation = 64,
};

// The load settings every load copies (FillSoundLoadParams) and carries as
// raw bytes through the asynchronous-load queue.
struct SoundLoadParams {
  uint32_t keepOnDeleteAll;
  int32_t is3D;
  uint32_t dataKind;         // 0 whole, 2 stream from memory, 3 stream from the open file
  uint32_t pitchChange;
  float pitchRate;
  uint32_t timeStretch;
  float timeStretchRate;
  uint64_t loopStartMs;      // a pair with equal start and end gives no loop area
  uint64_t loopStartSamples;
  uint64_t loopEndMs;
  uint64_t loopEndSamples;
  uint32_t noLoop;
  uint32_t skipMask;
  uint32_t oggSampleWidth;   // 1 or 2 bytes
  uint32_t vorbisInstance;
};

// ---- Start-up and settings ----
int InitializeSoundSystem();
int TerminateSoundSystem();
int IsSoundOutputReady();
void FillSoundLoadParams(SoundLoadParams* params);
// 0..3 (1 is stored as 0); -1 for anything else.
int SetSoundDataKindSetting(int kind);
// The output sample rate asked for (0: 44100); takes effect at start-up.
int SetSoundOutputRateSetting(uint32_t rate);
// Output choice: WASAPI is skipped once disabled, DirectSound is the last resort.
int SetWasapiDisabledSetting(int disabled);
// waveOut in place of WASAPI, at rate (0: 44100) with frames per block (0 or
// less: a thirtieth of a second); takes effect at start-up.
int SetMmeOutputSetting(int enabled, uint32_t rate, int32_t frames);
// ASIO in place of WASAPI: the driver at index (the list's last one when
// beyond it), frames per buffer (0 or less: the driver's preferred size, else
// kept within its range) and rate (0: 44100); takes effect at start-up.
int SetAsioOutputSetting(int enabled, int driverIndex, int32_t frames, uint32_t rate);
// XAudio2 where WASAPI does not open (2.8, else 2.7); takes effect at start-up.
int SetXAudio2OutputSetting(int enabled);
int AddSoundHandle(int is3D, uint32_t keepOnDeleteAll, int asynchronous);

// ---- Loading ----
int LoadSoundFromFile(const char* name, int bufferCount, int bufferOwner);
int LoadSoundFromFileW(const WChar* name, int bufferCount, int bufferOwner);
int LoadSoundFileWithParams(const SoundLoadParams* params, const WChar* name, int bufferCount,
                            int bufferOwner, int asynchronous, int onLoadingThread);
int LoadSoundFromMemImageWithParams(const SoundLoadParams* params, int createHandle, int handle,
                                    const void* image, uint64_t imageBytes, int bufferCount,
                                    int bufferOwner, int asynchronous, int onLoadingThread);
// The loop-point file of a sound file: name without its extension + "_loop.txt".
void MakeLoopInfoFileName(const WChar* soundName, WChar* out, size_t outBytes);
int ReadLoopInfoText(const WChar* loopFileName, int32_t* start, int32_t* end);
// A RIFF WAVE image (RF64 when it does not fit 32 bits) around PCM data;
// the caller frees it with FreeTagged.
int MakeTempWaveFileImage(void** out, uint64_t* outBytes, const void* format, uint32_t formatBytes,
                          const void* data, uint64_t dataBytes);

// ---- Playback ----
int StartSoundHandle(int handle, int playType, int restartFromTop);
int HaltSoundHandle(int handle, int endLoopOnly);
int QuerySoundPlaying(int handle);
int QuerySoundPlayingWithPause(int handle);
int SetSoundVolume255(int volume, int handle);
int SetNextPlayVolume255(int volume, int handle);
int SetSoundPan255(int pan, int handle);
int SetNextPlayPan255(int pan, int handle);
int SetSoundVolumeDb(int volume, int handle);
int SetSoundPanDb(int pan, int handle);
int GetSoundChannelVolumeDb(int channel, int handle);
int GetSoundPanDb(int handle);
int SetSoundFrequency(int hz, int handle);
int GetSoundFrequency(int handle);
int64_t GetSoundPlayPosition(int handle);
int64_t GetSoundCurrentTimeMs(int handle);
int64_t GetSoundTotalSamples(int handle, int onLoadingThread);
int64_t GetSoundTotalTimeMs(int handle);
int SetSoundPlayPosition(int64_t bytes, int handle);
int SetSoundCurrentTimeMs(int64_t ms, int handle);
int SetSoundLoopSamples(int64_t start, int64_t end, int handle, int onLoadingThread);
int SetSoundLoopTimeMs(int64_t start, int64_t end, int handle, int onLoadingThread);
int SetSoundLoopPointSamples(int64_t samples, int handle, int onLoadingThread);
int SetSoundLoopPointTimeMs(int64_t ms, int handle, int onLoadingThread);
int SetSoundLoopStartSamples(int64_t samples, int handle, int onLoadingThread);
int SetSoundLoopStartTimeMs(int64_t ms, int handle, int onLoadingThread);
int PauseAllSounds(int pause);

// ---- Soft sounds and soft-sound players ----
int LoadSoftSoundFromFile(const char* name);
int LoadSoftSoundFromFileW(const WChar* name);
int LoadSoftSoundFileAsync(const SoundLoadParams* params, const WChar* name, const void* image, uint64_t imageBytes,
                           int asynchronous);
int MakeSoftSoundWithFormat(int channels, int bits, int rate, int64_t sampleCount, int isFloat);
int MakeSoftSoundLike(int softSound, int64_t sampleCount);
int MakeSoftSoundPlayerLike(int softSound);
int MakeSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int64_t sampleCount, int isFloat,
                        int likeHandle, int asynchronous);
int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat);
int64_t GetSoftSoundSampleCount(int handle);
int ReadSoftSoundSample(int handle, int64_t index, int* left, int* right);
int ConvertFloatSoftSoundToInt(int floatSource, int integerDestination);
int ConvertIntSoftSoundToFloat(int integerSource, int floatDestination);
int CopySoftSoundData(int source, int destination);
// Players: frames pushed into the queue play after what is queued already.
int AddSampleToSoftSoundPlayer(int player, int left, int right);
int GetSoftSoundPlayerQueued(int player, int* unplayed);
int BeginSoftSoundPlayback(int player);
int EndSoftSoundPlayback(int player);
int ResetSoftSoundPlayer(int player);

// ---- Periodic work (sound processing thread and message pump) ----
int RemoveStoppedFromPlayList();
int RemoveStoppedFromPlayingList();
int DeleteFinishedAutoDeleteSounds();
int CheckSoundDeviceChange();
int ProcessStreamSoundsTick();
int ProcessSoftSoundPlayersTick();
int PauseAllSoftSoundPlayers(int pause);

// ---- Conversion platform (engine start-up and shutdown) ----
int InitializeSoundConvertPlatform();
int TerminateSoundConvertPlatform();

// ---- MIDI music ----
// 1 playing, 0 not, -1 for an invalid handle.
int QueryMusicPlaying(int handle);
int StopMusicHandle(int handle);
// 0 MCI sequencer, 1 or 2 DirectSound with DirectMusic; takes effect at start-up.
int SetSoundMusicModeSetting(int mode);
int StopFileSoundHandle();
int UpdateAllMusicPlayStates();
int HandleMciMidiNotify();

}  // namespace ReRaz
