/*
 * Plays positioned sound effects and streams the music into a player sample by sample. Requests
 * made through PlaySoundEffect are collected in gEffectSlot; its call with id 0 starts the waiting
 * one-shots, fades loops and counts off pauses, while loops start within the request itself.
 * Nothing is heard until a call with id -1 has set the hearing distance and loaded the effects.
 * For music, LoadMusic fills the parts and makes the player, SwitchBgm chooses a sequence in
 * gMusic, and TrackBgmLevel, called repeatedly, keeps the player's queue full, carries out waiting
 * changes and reports beats through gBeat.
 */
#include "SoundFx.h"
#include "GameFiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "EnginePort.h"
#include "Core/RzClock.h"
#include "ShellMath.h"
#include "ShellState.h"

namespace Trelvo {

int32_t SoundEffectTable[kEffectIds];
int32_t gEffectRestartDelay[kEffectIds];
// State 0 is idle, 1 a one-shot waiting for the next service, 2 a loop at effect volume, 3 a loop
// at music volume, and below 0 a pause before the id may sound again. Volume is a percentage of
// the engine volume for the current level.
EffectSlot gEffectSlot[kEffectIds];
// The id of the state 3 loop that may keep sounding; all other such loops fade. -1 means no loop
// owns the place.
int32_t gLoopOwner = -1;
MusicPart gMusicParts[kMusicParts];
MusicState gMusic;

namespace {

// Request drops everything while this is 0, so it must be set before any effect can sound.
int32_t gHearingDistance = 0;
int32_t gMinimumPercent = 0;
bool gEffectsLoaded = false;

// Engine volume of each level 0..20, effects and music samples.
constexpr int32_t kEffectVolume[21] = {0,   10,  20,  32,  45,  57,  70,  82,  95,  107, 120,
                                       137, 155, 167, 180, 192, 205, 217, 230, 242, 255};
constexpr int32_t kMusicVolume[21] = {0,  1,  3,   6,   11,  18,  27,  38,  52,  62, 73,
                                      85, 99, 114, 130, 147, 166, 186, 207, 230, 255};

// The player takes the sample format of this part.
constexpr int kPlayerModelPart = 22;

// A scene code's music: its sequence, where it resumes after its end, the
// step that a change waits for while music plays, and whether the new part
// then starts at its beginning.
struct BgmCode {
  int32_t code;
  int32_t sequence[3];
  int32_t length;
  // An index into sequence, not a part number: code 1 plays parts 0, 1, 2 and then repeats part 2,
  // while code 3 with 0 alternates parts 3 and 2.
  int32_t restart;
  int32_t switchMode;
  int32_t restartFromZero;
};
constexpr BgmCode kBgmCodes[] = {
    {1, {0, 1, 2}, 3, 2, 2, 0},   {2, {1, 1, 2}, 3, 2, 3, 0},    {3, {3, 2, -1}, 2, 0, 4, 0},
    {4, {4, 3, -1}, 2, 0, 4, 1},  {5, {5, 3, -1}, 2, 0, 4, 1},   {6, {10, 11, -1}, 2, 0, 4, 1},
    {9, {0, -1, -1}, 1, 0, 5, 0}, {10, {6, 7, -1}, 2, 1, 2, 1},  {11, {6, 7, -1}, 2, 1, 2, 1},
    {12, {8, 7, -1}, 2, 0, 2, 1}, {13, {6, 8, 7}, 3, 1, 2, 1},   {14, {21, 22, -1}, 2, 0, 2, 1},
    {21, {2, 1, -1}, 2, 1, 3, 0}, {22, {2, 1, -1}, 2, 1, 3, 0},  {23, {2, 1, -1}, 2, 1, 3, 0},
    {24, {2, 1, -1}, 2, 1, 3, 0}, {25, {5, 1, -1}, 2, 1, 3, 0},  {27, {4, 1, 0}, 3, 2, 5, 1},
    {60, {10, 11, -1}, 2, 0, 4, 0},
};
// Code 26 keeps the sequence and only sets the resume point to 0.
constexpr int32_t kBgmKeepSequence = 26;

int32_t ClampLevel(int32_t level) { return level < 0 ? 0 : level > 20 ? 20 : level; }

// The override can only lower a level. It comes in by quarters as gPanelShow2 goes from 1 to 4:
// setting 16 with override 12 gives 14 at 2 and 12 from 4 on.
int32_t WithOverride(int32_t setting, int32_t override) {
  if (gPanelShow2 <= 0 || override >= setting) return setting;
  if (gPanelShow2 >= 4) return override;
  return (int32_t)(setting + (override - setting) * 0.25 * gPanelShow2);
}

void ServiceEffects() {
  const int32_t effectVolume = EffectVolumeOfLevel(EffectLevel());
  const int32_t musicVolume = MusicVolumeOfLevel(MusicLevel());
  // Starts at 1 because id 0 is the service command and never a sound.
  for (int id = 1; id < kEffectIds; ++id) {
    EffectSlot& slot = gEffectSlot[id];
    const int32_t handle = SoundEffectTable[id];
    ClampInt(-255, &slot.pan, 255);
    if (slot.state == 2 || slot.state == 3) {
      const int32_t level = slot.state == 2 ? effectVolume : musicVolume;
      if (handle >= 0) {
        eng::SetSoundPan255(slot.pan, handle);
        // A slot at 50 percent with level 16, engine volume 205, is set to 102.
        eng::SetSoundVolume255((int32_t)(slot.volume * 0.01 * level), handle);
      }
      if (slot.state == 2) {
        // A loop fades out unless new requests keep raising it.
        if (!gHalfFrame && (gSpeedFlag == 1 || FFSlow < 2)) slot.volume -= 6;
      } else if (gLoopOwner != id) {
        // With no owner a loop fades by 1 a service, so a full one takes 100 services; when
        // another loop has taken over it fades by 10 and is gone in 10.
        slot.volume -= gLoopOwner == -1 ? 1 : 10;
      }
      // Reaching 0 stops the sound and frees the slot, and only from state 0 can Request start the
      // loop anew.
      if (slot.volume <= 0) {
        slot.state = 0;
        slot.volume = 0;
        if (handle >= 0) {
          eng::SetSoundVolume255(0, handle);
          eng::HaltSoundHandle(handle);
        }
      }
    } else if (slot.state == 1) {
      if (handle >= 0) {
        eng::SetNextPlayPan255(slot.pan, handle);
        eng::SetNextPlayVolume255((int32_t)(slot.volume * 0.01 * effectVolume), handle);
        if (slot.volume > 0) eng::StartSoundHandle(handle, 1, 1);
      }
      // The volume goes back to 0 so that the next round's comparison for the loudest request
      // starts afresh.
      slot.pan = 0;
      slot.volume = 0;
      // Three frames (and the caller's extra delay) pass before the next.
      slot.state = -(3 + gEffectRestartDelay[id]);
      // The extra delay is used up by one start; a caller that wants it again must set it again.
      gEffectRestartDelay[id] = 0;
    } else if (slot.state < 0) {
      // Request ignores the id while the state is below 0, so repeated requests can't cut the
      // pause short.
      slot.state += 1;
    }
  }
}

// Turns an offset from the listening point into pan and volume. With a hearing distance of 1000,
// an offset of 300, 400 without tilt is 500 away, which gives 50 percent, scaled by factor, and a
// pan of 76.
void Request(int32_t id, int32_t x, int32_t y, int32_t mode, float factor, int32_t rate) {
  EffectSlot& slot = gEffectSlot[id];
  // Mode 3 loops follow the music setting, so they stay silent with the music and not with the
  // effects.
  const int32_t level = mode == 3 ? MusicLevel() : EffectLevel();
  if (level == 0 || slot.state < 0) return;
  const double tilt = gViewTilt;
  // The offset is turned by the view tilt first, so that left and right match the tilted picture.
  const double rx = x * std::cos(tilt) - y * std::sin(tilt);
  const double ry = y * std::cos(tilt) + x * std::sin(tilt);
  const double distance = gHearingDistance;
  if (distance <= 0 || !(-distance < ry && ry < distance)) return;
  const double d = std::sqrt(rx * rx + ry * ry);
  const double percent = (distance - d) / distance * 100;
  if (percent < gMinimumPercent) return;
  int32_t pan = (int32_t)(rx * 255 / distance);
  ClampInt(-255, &pan, 255);
  const double v = (percent < 100 ? percent : 100) * factor;
  const int32_t handle = SoundEffectTable[id];
  if (mode == 1) {
    slot.state = 1;
    // The loudest request of the frame wins.
    if (v > slot.volume) {
      slot.pan = pan;
      slot.volume = (int32_t)v;
    }
  } else if (mode == 3) {
    if (slot.state == 0) {
      slot.state = 3;
      slot.pan = pan;
      // Taking ownership makes the previous mode 3 loop fade quickly in ServiceEffects.
      gLoopOwner = id;
      slot.volume = (int32_t)v;
      if (handle >= 0) {
        // The volume is set before the start so that the first moment isn't heard at the handle's
        // former loudness.
        eng::SetSoundVolume255((int32_t)(MusicVolumeOfLevel(level) * v * 0.01), handle);
        eng::StartSoundHandle(handle, 3, 1);
      }
    }
    // Further requests glide toward the new place and loudness, which avoids audible jumps when
    // the source moves.
    StepToward(&slot.pan, pan, 5);
    StepToward(&slot.volume, (int32_t)v, 10);
  } else if (mode == 2 && gHalfFrame) {
    // The slot's volume is still 0 here, so the loop starts silent and rises by at most rate + 2
    // with each request.
    if (slot.state == 0 && factor > 0.01f) {
      slot.state = 2;
      slot.pan = pan;
      if (handle >= 0) {
        eng::SetSoundVolume255((int32_t)(slot.volume * 0.01 * EffectVolumeOfLevel(level)), handle);
        eng::StartSoundHandle(handle, 3, 1);
      }
    }
    StepToward(&slot.pan, pan, 10);
    StepToward(&slot.volume, (int32_t)v, rate + 2);
  }
}

void StopMusic() {
  // The player is -1 when none could be made, and then only the counters are reset.
  if (gMusic.playing && gMusic.player >= 0) {
    eng::EndSoftSoundPlayback(gMusic.player);
    eng::ResetSoftSoundPlayer(gMusic.player);
  }
  gMusic.position = 0;
  gMusic.playing = 0;
}

// The index names the part to play after the current one. Past the end it goes to the restart
// entry, or to 0 if that lies outside the sequence.
void AdvanceIndex() {
  gMusic.index += 1;
  if (gMusic.index >= gMusic.length) gMusic.index = gMusic.restart < gMusic.length ? gMusic.restart : 0;
}

// Steps are sixty-fourths of a part, and barStep holds only multiples of 4, or -1 when none was
// passed in this call. Mode 2 thus takes the next multiple of 4, mode 3 the middle, mode 4 a
// quarter point, and mode 5 a multiple of 8 other than the start.
bool SwitchDue() {
  const int32_t bar = gMusic.barStep;
  switch (gMusic.pendingMode) {
    case 2:
      return bar != -1;
    case 3:
      return bar == 32;
    case 4:
      return bar == 16 || bar == 32 || bar == 48;
    case 5:
      return bar > 0 && bar % 8 == 0;
    default:
      return false;
  }
}

}  // namespace

int32_t EffectLevel() { return ClampLevel(WithOverride(gSeVol, gSivveltSeVol)); }
int32_t MusicLevel() { return ClampLevel(WithOverride(gBgmVol, gSivveltBgmVol)); }
int32_t EffectVolumeOfLevel(int32_t level) { return kEffectVolume[ClampLevel(level)]; }
int32_t MusicVolumeOfLevel(int32_t level) { return kMusicVolume[ClampLevel(level)]; }

void ResetSoundState() {
  // Handles from 0 up count as loaded, so an empty entry has to be -1; zeroed memory would look
  // like a real sound.
  for (int32_t& handle : SoundEffectTable) handle = -1;
  std::memset(gEffectRestartDelay, 0, sizeof gEffectRestartDelay);
  std::memset(gEffectSlot, 0, sizeof gEffectSlot);
  gLoopOwner = -1;
  gHearingDistance = gMinimumPercent = 0;
  gEffectsLoaded = false;
  for (MusicPart& part : gMusicParts) part = {-1, 0};
  std::memset(&gMusic, 0, sizeof gMusic);
  for (int32_t& entry : gMusic.sequence) entry = -1;
  gMusic.lastStep = gMusic.barStep = gMusic.beatStamp = -1;
  gMusic.player = -1;
}

namespace {
// Runs during start-up, so the tables hold -1 before any play or load call tests them.
const bool kSoundStateSet = (ResetSoundState(), true);
}  // namespace

void LoadSoundEffects() {
  if (gEffectsLoaded) return;
  gEffectsLoaded = true;
  for (const EffectFile& file : kEffectFiles) {
    char path[64];
    std::snprintf(path, sizeof path, "sys/se/%s", file.name);
    SoundEffectTable[file.id] = eng::LoadSoundFromFile(path, 3, -1);
  }
}

// Ids -1, -2 and 0 are commands. With -1, x is the hearing distance and y the lowest percentage
// still played, and the effects are loaded again; -2 gives up the loop's ownership so that it
// fades slowly. Ids outside the table are ignored.
void PlaySoundEffect(int32_t id, int32_t x, int32_t y, int32_t mode, float factor, int32_t rate) {
  if (id == -1) {
    gHearingDistance = x;
    gMinimumPercent = y;
    for (int i = 0; i < kEffectIds; ++i) {
      SoundEffectTable[i] = -1;
      gEffectSlot[i] = {};
    }
    // Without clearing the flag, LoadSoundEffects would return at once and leave the table at -1.
    gEffectsLoaded = false;
    LoadSoundEffects();
  } else if (id == -2) {
    gLoopOwner = -1;
  } else if (id == 0) {
    ServiceEffects();
  } else if (id > 0 && id < kEffectIds) {
    Request(id, x, y, mode, factor, rate);
  }
}

void LoadMusic() {
  for (MusicPart& part : gMusicParts) part = {-1, 0};
  for (const MusicFile& file : kMusicFiles) {
    char path[64];
    std::snprintf(path, sizeof path, "sys/se/jj/%s", file.name);
    MusicPart& part = gMusicParts[file.part];
    part.soft = eng::LoadSoftSoundFromFile(path);
    // A part that fails to load keeps length 0, which makes TrackBgmLevel skip it and never divide
    // by it.
    part.length = part.soft >= 0 ? eng::GetSoftSoundSampleCount(part.soft) : 0;
    if (part.length < 0) part.length = 0;
  }
  gMusic.player = eng::MakeSoftSoundPlayerLike(gMusicParts[kPlayerModelPart].soft);
  gMusic.muted = gMusic.player < 0;
}

void SwitchBgm(int32_t code) {
  if (code == -1) {
    StopMusic();
    return;
  }
  const BgmCode* row = nullptr;
  for (const BgmCode& candidate : kBgmCodes) {
    if (candidate.code == code) row = &candidate;
  }
  // An unknown code leaves the music as it is.
  if (!row && code != kBgmKeepSequence) return;
  if (gMusic.muted) {
    gMusic.playing = 0;
    // These values repeat the restart column of kBgmCodes, so a change to one needs the other;
    // without a player just this field is kept up to date.
    gMusic.restart = code == 1 || code == 2 || code == 27                                       ? 2
                     : code == 10 || code == 11 || code == 13 || (code >= 21 && code <= 25) ? 1
                                                                                             : 0;
    return;
  }
  if (!row) {
    gMusic.restart = 0;
    return;
  }
  for (int i = 0; i < 8; ++i) gMusic.sequence[i] = i < 3 ? row->sequence[i] : -1;
  gMusic.length = row->length;
  gMusic.restart = row->restart;
  // While music plays, index 0 makes the new first part come next even if the old part ends before
  // its switch step.
  gMusic.index = 0;
  if (gMusic.playing) {
    gMusic.pendingMode = row->switchMode;
    gMusic.restartFromZero = row->restartFromZero;
    // Forgetting the last step means the one under way isn't taken for a step change; the wait
    // begins with the next boundary.
    gMusic.lastStep = -1;
  } else {
    if (gMusic.player >= 0) eng::BeginSoftSoundPlayback(gMusic.player);
    gMusic.current = gMusic.sequence[0];
    gMusic.position = 0;
    gMusic.playing = 1;
    // The first part is already current, so the next is entry 1, or entry 0 again when the
    // sequence has just one.
    gMusic.index = gMusic.length == 1 ? 0 : 1;
  }
}

void TrackBgmLevel() {
  const int32_t volume = MusicVolumeOfLevel(MusicLevel());
  // Both values hold for a single call, so readers must look at them before the next one.
  gMusic.barStep = -1;
  gBeat = -1;
  if (!gMusic.playing || gMusic.current < 0 || gMusic.current >= kMusicParts) return;
  if (gMusicParts[gMusic.current].soft < 0 || gMusicParts[gMusic.current].length <= 0) return;
  // One clock reading a frame: the stamps of this frame's samples and the
  // beat test share it.
  const int32_t now = eng::GetBeatClock();
  const int queued = eng::GetSoftSoundPlayerQueued(gMusic.player, 0);
  // Tops the queue up to kBgmQueueFrames samples. A negative count from the player adds none.
  for (int n = queued < 0 ? 0 : kBgmQueueFrames - queued; n > 0; --n) {
    const MusicPart& part = gMusicParts[gMusic.current];
    if (part.soft < 0 || part.length <= 0) break;
    int left = 0, right = 0;
    if (eng::ReadSoftSoundSample(part.soft, gMusic.position, &left, &right) < 0) break;
    // The product is formed in 64 bits so that large samples can't overflow. At the top volume of
    // 255 a sample of 32767 goes in as 32639.
    if (eng::AddSampleToSoftSoundPlayer(gMusic.player, (int)((int64_t)left * volume / 256),
                                        (int)((int64_t)right * volume / 256)) < 0) {
      break;
    }
    gMusic.position += 1;
    // Every part is 64 equal steps of its own length.
    const int32_t step = (int32_t)(gMusic.position / (part.length * 0.015625));
    if (step != gMusic.lastStep && gMusic.lastStep != -1) {
      if (step % 4 == 0) gMusic.barStep = step;
      gMusic.beatStamp = now;
    }
    gMusic.lastStep = step;
    if (gMusic.position >= part.length) {
      gMusic.position = 0;
      gMusic.current = gMusic.sequence[gMusic.index];
      AdvanceIndex();
      // A waiting change is done at this point too: its index was 0, so the part just taken is the
      // first of the new sequence.
      gMusic.pendingMode = 0;
      if (gMusic.current < 0 || gMusic.current >= kMusicParts) break;
    } else if (gMusic.pendingMode && SwitchDue()) {
      const int64_t oldLength = part.length;
      gMusic.current = gMusic.sequence[0];
      const int64_t newLength = gMusicParts[gMusic.current].length;
      // Without a restart the relative place is kept: halfway through 640000 samples becomes
      // 240000 of 480000, so the step count runs on unbroken.
      gMusic.position = gMusic.restartFromZero ? 0 : (int64_t)((float)gMusic.position * newLength / oldLength);
      AdvanceIndex();
      gMusic.pendingMode = 0;
    }
  }
  // Samples are stamped when queued, ahead of being heard, so the beat is reported at least 76 ms
  // later. Clearing the stamp lets each one report once, and a newer step before then starts the
  // wait again.
  if (gMusic.beatStamp != -1 && ReRaz::MillisecondClockDiff(now, gMusic.beatStamp) >= 76) {
    gBeat = gMusic.lastStep;
    gMusic.beatStamp = -1;
  }
}

}  // namespace Trelvo
