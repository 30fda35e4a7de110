// Sound effects and music. Effects are engine sound handles by id, played by
// PlaySoundEffect with a volume and pan from the source's offset to the
// camera and serviced once a frame (one-shots, fading loops, the loop owner).
// Music is fed by the game itself: TrackBgmLevel copies samples of the
// current part, scaled by the music level, into one soft-sound player every
// frame, moves through the sequence SwitchBgm chose and publishes the beat
// (gBeat). Called by the main loop, start-up and every Part that makes sound.
#pragma once

#include <cstdint>

namespace Trelvo {

constexpr int kEffectIds = 250;
extern int32_t SoundEffectTable[kEffectIds];
// Extra frames an id stays silent after a one-shot starts; callers write the
// entry right after their request, the start uses and clears it.
extern int32_t gEffectRestartDelay[kEffectIds];

// The state of one effect id (for tests and the loop owner's readers):
// 0 idle, 1 one-shot requested, 2 loop at the effect level, 3 loop at the
// music level, below 0 recently started (counting up to 0).
struct EffectSlot {
  int32_t state;
  int32_t pan;
  int32_t volume;  // percent
};
extern EffectSlot gEffectSlot[kEffectIds];
extern int32_t gLoopOwner;

// id -1: set-up (hearing distance x, minimum percent y; loads the effects);
// -2: forget the loop owner; 0: the per-frame service; 1..249: a request
// from (x, y) relative to the camera, mode 1 one-shot, 2 loop at the effect
// level, 3 loop at the music level; factor scales the volume, rate is the
// volume step of mode 2 less 2.
void PlaySoundEffect(int32_t id, int32_t x, int32_t y, int32_t mode, float factor, int32_t rate);
void LoadSoundEffects();

// The levels of this frame after the background-media overrides.
int32_t EffectLevel();
int32_t MusicLevel();
// Engine volumes 0..255 of the levels 0..20.
int32_t EffectVolumeOfLevel(int32_t level);
int32_t MusicVolumeOfLevel(int32_t level);

// Music parts: soft-sound handles and lengths in sample frames.
constexpr int kMusicParts = 100;
struct MusicPart {
  int32_t soft;
  int64_t length;
};
extern MusicPart gMusicParts[kMusicParts];
// The part table, the 13 parts of sys/se/jj and the player (muted for the
// run when the player cannot be made).
void LoadMusic();
void SwitchBgm(int32_t code);
void TrackBgmLevel();
// Frames the player is kept topped up to.
constexpr int kBgmQueueFrames = 2206;

struct MusicState {
  int32_t sequence[8];
  int32_t length;   // L: entries used
  int32_t restart;  // R: where the sequence resumes after its end
  int32_t index;
  int32_t current;
  int64_t position;
  int32_t lastStep;   // -1 none
  int32_t barStep;    // -1 none this frame
  int32_t beatStamp;  // -1 none
  int32_t pendingMode;
  int32_t restartFromZero;
  int32_t playing;
  int32_t muted;
  int32_t player;
};
extern MusicState gMusic;
// Back to the state before the set-up (tests and a new start).
void ResetSoundState();

}  // namespace Trelvo
