// The platform converters behind the chain of RzSoundPlatformWin.cpp: ACM
// (kind 3, RzSoundAcmWin.cpp), the DirectShow MP3 decode held in memory
// (kind 4, RzSoundDirectShowWin.cpp) and Media Foundation (kind 5,
// RzSoundMediaFoundationWin.cpp). Set-ups return 0 or -1 and leave nothing
// allocated on failure; fills 0 with bytes in the work buffer, -1 at the end.
#pragma once

#include <cstdint>

#include "Sound/RzSoundConvert.h"

struct IMediaSample;

namespace ReRaz {

int LoadAcmLibrary();
int FreeAcmLibrary();
int SetupAcmWaveConvert(SoundConvertRecord* record);
int SetupAcmMp3Convert(SoundConvertRecord* record);
int RunAcmConvert(SoundConvertRecord* record);
int SeekAcmConvert(SoundConvertRecord* record, int64_t frame);
int64_t GetAcmConvertLength(SoundConvertRecord* record);
int ReleaseAcmConvert(SoundConvertRecord* record);

int ConvertMP3ToPCM(SoundConvertRecord* record);
// The sample grabber's callback: appends the sample's bytes to the record's
// PCM buffer (growing it in 1 MiB steps; on failure the buffer is freed and
// null). Always 0.
int CollectMp3PcmSamples(IMediaSample* sample, int64_t start, int64_t stop, int typeChanged,
                         SoundConvertRecord* record);
int FillPcmMemoryBlock(SoundConvertRecord* record);
int SeekPcmMemoryConvert(SoundConvertRecord* record, int64_t frame);
int ReleasePcmMemoryConvert(SoundConvertRecord* record);

int SetupMediaFoundationConvert(SoundConvertRecord* record);
int RunMediaFoundationConvert(SoundConvertRecord* record);
int SeekMediaFoundationConvert(SoundConvertRecord* record, int64_t frame);
int64_t GetMediaFoundationConvertLength(SoundConvertRecord* record);
int ReleaseMediaFoundationConvert(SoundConvertRecord* record);

}  // namespace ReRaz
