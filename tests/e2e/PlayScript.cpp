// The scripts and their stepper. A step waits for its game state, then acts;
// a step that times out fails the run, which then ends without saving.
#include "PlayScript.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "BusyPool.h"
#include "Input.h"
#include "MainLoop.h"
#include "ModeLogic.h"
#include "PauseMenu.h"
#include "ScriptProbe.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "SurfaceLight.h"
#include "World.h"

namespace Trelvo {
namespace Script {

namespace {

enum class Act {
  Tap,      // down now, up after kTapFrames
  Hold,     // down until a Release step
  Release,
  Shot,     // the back screen to <name>.png, kShotFrames frames after its state came
  Display,  // the window from the X display against the last shot
  Text,     // at a drawn flip: the frame drew this text
  Quit,     // the loop ends as a close request ends it (nothing saved)
  Fill,     // from now on every frame end fills the pool's free slots (in play)
  Mash,     // tapped again and again until a Release step
};

struct Step {
  const char* name;
  bool (*ready)();
  Act act;
  int key;           // virtual key (Tap, Hold, Release)
  const char* text;  // Text
};

struct ScriptTable {
  const char* name;
  const Step* steps;
  int count;
};

// A key is held this many frames, about what a quick press lasts.
constexpr int kTapFrames = 5;
// A key the game has not seen by then is released all the same (reported).
constexpr int kUnseenTapFrames = 120;
// A step's state must come within this many frames (300 s at the game's 60
// a second). Counted in frames, not seconds: on a machine too busy to keep
// the game's pace a state comes later in time but after as many frames.
constexpr int kStepFrames = 18000;
// A shot's moment is the first frame end its state holds; the shot is taken
// at the flip of the frame this many frames later (the references show it).
constexpr int kShotFrames = 16;
// The frames before a shot drawn whatever the pacing chose. Of the layers only
// the glow layer keeps what earlier drawn frames drew: each drawn frame keeps
// 155/255 of it, which takes its brightest (255) down to the last step (1,
// kept or dropped as the renderer rounds) in 11 drawn frames, so whatever the
// pacing drew or skipped before these leaves at most that step.
constexpr int kDrawnBeforeShot = 12;
// A Display step waits this long for the display to show the last shot.
constexpr double kDisplaySeconds = 10;

// ---- The stepper's state ----

struct Runner {
  const ScriptTable* script = nullptr;
  int next = 0;
  int stepFrame = 0;
  double deadline = 180;
  int tapKey = 0;
  int tapFrames = 0;
  bool tapSeen = false;
  int drawn = 0;
  int drawnAtLastEnd = 0;
  int lastUndrawnFrame = 0;
  int lastPhase = -1;
  // Music frames the game has fed its player (its part's position moving on).
  int64_t musicFed = 0;
  int musicPart = -1;
  int64_t musicPosition = 0;
  int shotFrame = -1;  // the frame a shot is taken at; -1 before its moment
  double displaySince = -1;  // the first look at the display for a Display step
  bool filling = false;
  int mashKey = 0;
  // Boss unit types seen beaten (hit points gone), by kBossTypes index.
  bool bossDown[2] = {false, false};
  Picture lastShot;
  std::string failure;
  std::vector<std::pair<std::string, int>> comparisons;
};
Runner gRun;

// ---- Game states the steps wait for ----

template <int Frames>
bool FramesRun() {
  return gLoop.framesRun >= Frames;
}

// Playing (not paused) in the phase, its timer at least Timer.
template <int Phase, int Timer>
bool InPhase() {
  return gLoop.runState == 1 && gGamePhase == Phase && gPhaseTimer >= Timer;
}

template <int Ticks>
bool Playing() {
  return gLoop.runState == 1 && gGamePhase == 1 && gTIME >= Ticks;
}

// The player's record (the pool's scratch record when there is none).
const GameObject& PlayerRecord() { return ObjectPool[gPlayerSlot > 0 && gPlayerSlot < kPoolSlots ? gPlayerSlot : 0]; }

bool HasCredit() { return gLoop.runState == 1 && gCredits > 0; }
template <int Phase>
bool CreditIn() {
  return HasCredit() && gGamePhase == Phase;
}
bool EnemyBeaten() { return Playing<1>() && gScore > 0; }
bool PlayerHurt() { return Playing<1>() && gHudHp > 0 && gHudHp < 1000; }
// Back in play on the next life (its hit points whole again).
template <int Lives>
bool NextLife() {
  return Playing<1>() && gLives == Lives && gHudHp == 1000;
}
bool Continued() { return Playing<1>() && gContinues > 0 && gHudHp > 0; }

// The stage's two bosses, in the order they come.
constexpr int32_t kBossTypes[2] = {104, 108};
template <int Boss>
bool BossBeaten() {
  return gRun.bossDown[Boss];
}

// The last life has walked up to the second boss (or the game went on
// without it). Halted beside the boss, its rings end the life in about two
// seconds; pressed on against the right wall under it, the player went
// unhit for six.
bool LastLifeAtBoss() {
  if (gGamePhase != 1) return true;
  if (!Playing<1>() || gLives != 0 || gHudHp != 1000) return false;
  const GameObject& player = PlayerRecord();
  for (int slot = kUnitFirst; slot <= kUnitLast; ++slot) {
    const GameObject& u = ObjectPool[slot];
    if (u.life != 0 && u.type == kBossTypes[1]) return player.posX >= u.posX;
  }
  return false;
}

// Name entry on the letter, its value shown, ready for the next key.
template <int Letter, int Value>
bool EntryAt() {
  return gLoop.runState == 1 && gGamePhase == 2 && gMode.entryLetter == Letter && gMode.entryName[Letter] == Value &&
         !AnyKeyHeld();
}
bool StageCleared() { return gStageClear >= 2 && gGamePhase == 5; }

// Paused on the page with the cursor on the row, and ready for the next key.
template <int Page, int Cursor>
bool MenuAt() {
  // gMenuHold: the pause's first frame has set its input lock.
  return gLoop.runState == 0 && gMenuHold > 0 && gMenuPage == Page && gMenuCursor == Cursor && gInputLock == 0 &&
         !AnyKeyHeld();
}

bool SoundLevelDown() { return MenuAt<1, 1>() && gSeVol == 15; }
// The WINDOW page's second row switched to the framed window.
bool FramedChosen() { return MenuAt<2, 1>() && gWindowMode == 0; }
// The GUIDE BOOK open on the page.
template <int Page>
bool GuideAt() {
  return MenuAt<5, 0>() && gGuidePage == Page;
}
// The idle title's ranking screen, its rows in place (they stand still from
// its 25th tick).
bool RankingShown() { return InPhase<0, 2030>() && gPhaseTimer < 3000; }
// Some frames after the step before: the display has caught up.
template <int Frames>
bool Settled() {
  return gLoop.framesRun - gRun.stepFrame >= Frames;
}

// ---- The scripts ----

// Title, coin, start and the intro skipped into play.
#define TRELVO_TO_PLAY                                            \
  {"start", FramesRun<13>, Act::Tap, VK_RETURN, nullptr},         \
  {"title", InPhase<0, 40>, Act::Shot, 0, nullptr},               \
  {"coin", InPhase<0, 41>, Act::Tap, VK_INSERT, nullptr},         \
  {"credit", HasCredit, Act::Tap, VK_INSERT, nullptr},            \
  {"intro", InPhase<6, 12>, Act::Shot, 0, nullptr},               \
  {"skip intro", InPhase<6, 12>, Act::Tap, 'Z', nullptr},         \
  {"play", Playing<40>, Act::Shot, 0, nullptr}

// The idle title's ranking screen, then the menu: SE VOL down a step, OK,
// up to SAVE & QUIT.
#define TRELVO_RANKING_TO_QUIT                                    \
  {"ranking", InPhase<0, 2030>, Act::Shot, 0, nullptr},           \
  {"pause", Settled<1>, Act::Tap, VK_DELETE, nullptr},                \
  {"menu", MenuAt<0, 0>, Act::Shot, 0, nullptr},                  \
  {"window", Settled<10>, Act::Display, 0, nullptr},                   \
  {"down 1", MenuAt<0, 0>, Act::Tap, VK_DOWN, nullptr},           \
  {"down 2", MenuAt<0, 1>, Act::Tap, VK_DOWN, nullptr},           \
  {"down 3", MenuAt<0, 2>, Act::Tap, VK_DOWN, nullptr},           \
  {"sound", MenuAt<0, 3>, Act::Tap, VK_RETURN, nullptr},          \
  {"se row", MenuAt<1, 0>, Act::Tap, VK_DOWN, nullptr},           \
  {"se down", MenuAt<1, 1>, Act::Tap, VK_LEFT, nullptr},          \
  {"ok row", SoundLevelDown, Act::Tap, VK_UP, nullptr},           \
  {"ok", MenuAt<1, 0>, Act::Tap, VK_RETURN, nullptr},             \
  TRELVO_UP_TO_QUIT

#define TRELVO_UP_TO_QUIT                                         \
  {"up 1", MenuAt<0, 3>, Act::Tap, VK_UP, nullptr},               \
  {"up 2", MenuAt<0, 2>, Act::Tap, VK_UP, nullptr},               \
  {"up 3", MenuAt<0, 1>, Act::Tap, VK_UP, nullptr},               \
  {"up 4", MenuAt<0, 0>, Act::Tap, VK_UP, nullptr},               \
  {"save and quit", MenuAt<0, 8>, Act::Tap, VK_RETURN, nullptr}

// The whole game: the stage run with attacks, the first boss beaten, every
// life lost to the second, a name entered and the game continued, the second
// boss beaten, the stage's exit, the clear and results skipped.
const Step kFull[] = {
    TRELVO_TO_PLAY,
    {"run", Playing<41>, Act::Hold, VK_RIGHT, nullptr},
    {"spit", Playing<42>, Act::Hold, 'Z', nullptr},
    {"swing", Playing<43>, Act::Mash, 'X', nullptr},
    {"attack", EnemyBeaten, Act::Shot, 0, nullptr},
    {"damage", PlayerHurt, Act::Shot, 0, nullptr},
    {"boss-beaten", BossBeaten<0>, Act::Shot, 0, nullptr},
    // Nothing held into the name entry: a held button takes letters.
    {"stop swing", Settled<1>, Act::Release, 'X', nullptr},
    {"stop spit", Settled<1>, Act::Release, 'Z', nullptr},
    {"up", Settled<1>, Act::Hold, VK_UP, nullptr},
    {"life-lost", NextLife<1>, Act::Shot, 0, nullptr},
    {"halt", LastLifeAtBoss, Act::Release, VK_RIGHT, nullptr},
    {"game over", InPhase<2, 1>, Act::Release, VK_RIGHT, nullptr},
    {"let go", Settled<1>, Act::Release, VK_UP, nullptr},
    {"name-entry", InPhase<2, 30>, Act::Shot, 0, nullptr},
    {"letter 1 up", EntryAt<0, 10>, Act::Tap, VK_UP, nullptr},
    {"letter 1", EntryAt<0, 11>, Act::Tap, 'Z', nullptr},
    {"letter 2 down", EntryAt<1, 10>, Act::Tap, VK_DOWN, nullptr},
    {"letter 2", EntryAt<1, 9>, Act::Tap, 'Z', nullptr},
    {"letter 3", EntryAt<2, 10>, Act::Tap, 'Z', nullptr},
    {"continue", InPhase<3, 30>, Act::Shot, 0, nullptr},
    {"coin again", InPhase<3, 31>, Act::Tap, VK_INSERT, nullptr},
    {"continue play", CreditIn<3>, Act::Tap, VK_INSERT, nullptr},
    {"run again", Continued, Act::Hold, VK_RIGHT, nullptr},
    {"up again", Settled<1>, Act::Hold, VK_UP, nullptr},
    {"spit again", Settled<1>, Act::Hold, 'Z', nullptr},
    {"swing again", Settled<1>, Act::Mash, 'X', nullptr},
    {"second-boss-beaten", BossBeaten<1>, Act::Shot, 0, nullptr},
    {"down", Settled<1>, Act::Release, VK_UP, nullptr},
    {"exit reached", StageCleared, Act::Release, VK_RIGHT, nullptr},
    {"spit done", Settled<1>, Act::Release, 'Z', nullptr},
    {"swing done", Settled<1>, Act::Release, 'X', nullptr},
    {"stage-clear", InPhase<5, 30>, Act::Shot, 0, nullptr},
    {"skip clear", InPhase<5, 45>, Act::Tap, 'Z', nullptr},
    {"results", InPhase<4, 30>, Act::Shot, 0, nullptr},
    {"skip results", InPhase<4, 31>, Act::Tap, 'Z', nullptr},
    {"record", InPhase<4, 85>, Act::Shot, 0, nullptr},
    {"skip tally", InPhase<4, 110>, Act::Tap, 'Z', nullptr},
    TRELVO_RANKING_TO_QUIT,
};

// What the menu and the idle title show: the guide book's eight pages, the
// menu after WINDOW's OK has framed the window (its cursor still on WINDOW),
// HOW TO USE and the row it returns to, the ranking screen; then the window
// closed (nothing saved).
#define TRELVO_GUIDE_PAGE(n, next)                                \
  {"guide-" #n, GuideAt<n - 1>, Act::Shot, 0, nullptr},            \
  {"page " #next, GuideAt<n - 1>, Act::Tap, VK_RIGHT, nullptr}
const Step kScreens[] = {
    {"down 1", MenuAt<0, 0>, Act::Tap, VK_DOWN, nullptr},
    {"down 2", MenuAt<0, 1>, Act::Tap, VK_DOWN, nullptr},
    {"guide book", MenuAt<0, 2>, Act::Tap, VK_RETURN, nullptr},
    TRELVO_GUIDE_PAGE(1, 2),
    TRELVO_GUIDE_PAGE(2, 3),
    TRELVO_GUIDE_PAGE(3, 4),
    TRELVO_GUIDE_PAGE(4, 5),
    TRELVO_GUIDE_PAGE(5, 6),
    TRELVO_GUIDE_PAGE(6, 7),
    TRELVO_GUIDE_PAGE(7, 8),
    {"guide-8", GuideAt<7>, Act::Shot, 0, nullptr},
    {"close guide", GuideAt<7>, Act::Tap, VK_RETURN, nullptr},
    {"down 3", MenuAt<0, 2>, Act::Tap, VK_DOWN, nullptr},
    {"down 4", MenuAt<0, 3>, Act::Tap, VK_DOWN, nullptr},
    {"window", MenuAt<0, 4>, Act::Tap, VK_RETURN, nullptr},
    {"mode row", MenuAt<2, 0>, Act::Tap, VK_DOWN, nullptr},
    {"framed", MenuAt<2, 1>, Act::Tap, VK_RETURN, nullptr},
    {"ok row", FramedChosen, Act::Tap, VK_UP, nullptr},
    {"ok", MenuAt<2, 0>, Act::Tap, VK_RETURN, nullptr},
    {"window-ok", MenuAt<0, 4>, Act::Shot, 0, nullptr},
    {"down 5", MenuAt<0, 4>, Act::Tap, VK_DOWN, nullptr},
    {"down 6", MenuAt<0, 5>, Act::Tap, VK_DOWN, nullptr},
    {"sivveltora", MenuAt<0, 6>, Act::Tap, VK_RETURN, nullptr},
    {"last row", MenuAt<7, 0>, Act::Tap, VK_UP, nullptr},
    {"how to use", MenuAt<7, 7>, Act::Tap, VK_RETURN, nullptr},
    {"help", MenuAt<8, 0>, Act::Shot, 0, nullptr},
    {"leave help", MenuAt<8, 0>, Act::Tap, VK_RETURN, nullptr},
    {"help-back", MenuAt<7, 7>, Act::Shot, 0, nullptr},
    {"first row", MenuAt<7, 7>, Act::Tap, VK_DOWN, nullptr},
    {"leave sivveltora", MenuAt<7, 0>, Act::Tap, VK_RETURN, nullptr},
    {"down 7", MenuAt<0, 6>, Act::Tap, VK_DOWN, nullptr},
    {"down 8", MenuAt<0, 7>, Act::Tap, VK_DOWN, nullptr},
    {"down 9", MenuAt<0, 8>, Act::Tap, VK_DOWN, nullptr},
    {"resume", MenuAt<0, 0>, Act::Tap, VK_RETURN, nullptr},
    {"idle-ranking", RankingShown, Act::Shot, 0, nullptr},
    {"close", Settled<1>, Act::Quit, 0, nullptr},
};
#undef TRELVO_GUIDE_PAGE

// Frame figures: into play, the stage run for 1,800 frames, then the window
// closed (nothing saved).
const Step kBench[] = {
    TRELVO_TO_PLAY,
    {"run", Playing<41>, Act::Hold, VK_RIGHT, nullptr},
    {"played", Settled<1800>, Act::Quit, 0, nullptr},
};

// The busy stage: as the bench, with every free slot of the pool filled at
// each frame end from the second step of the run.
const Step kBusy[] = {
    TRELVO_TO_PLAY,
    {"run", Playing<41>, Act::Hold, VK_RIGHT, nullptr},
    {"fill", Playing<42>, Act::Fill, 0, nullptr},
    {"played", Settled<1200>, Act::Quit, 0, nullptr},
};

// A quicker round without the stage: into play, then back to the title
// through the menu's RESTART.
const Step kShort[] = {
    TRELVO_TO_PLAY,
    {"pause in play", Playing<41>, Act::Tap, VK_DELETE, nullptr},
    {"restart row", MenuAt<0, 0>, Act::Tap, VK_DOWN, nullptr},
    {"restart", MenuAt<0, 1>, Act::Tap, VK_RETURN, nullptr},
    TRELVO_RANKING_TO_QUIT,
};

// A second start: the SOUND page shows the saved level.
const Step kReadBack[] = {
    {"down 1", MenuAt<0, 0>, Act::Tap, VK_DOWN, nullptr},
    {"down 2", MenuAt<0, 1>, Act::Tap, VK_DOWN, nullptr},
    {"down 3", MenuAt<0, 2>, Act::Tap, VK_DOWN, nullptr},
    {"sound", MenuAt<0, 3>, Act::Tap, VK_RETURN, nullptr},
    {"sound page", MenuAt<1, 0>, Act::Shot, 0, nullptr},
    {"level shown", MenuAt<1, 0>, Act::Text, 0, "SE VOL   < 75% >"},
    {"ok", MenuAt<1, 0>, Act::Tap, VK_RETURN, nullptr},
    TRELVO_UP_TO_QUIT,
};

// Play resumed, 3,000 frames on the title, then quit through the menu.
const Step kIdle[] = {
    {"start", FramesRun<13>, Act::Tap, VK_RETURN, nullptr},
    {"idle", FramesRun<3000>, Act::Tap, VK_DELETE, nullptr},
    {"up", MenuAt<0, 0>, Act::Tap, VK_UP, nullptr},
    {"save and quit", MenuAt<0, 8>, Act::Tap, VK_RETURN, nullptr},
};

// Start-up to the menu, then quit through it (start-up figures, by hand).
const Step kStartUp[] = {
    {"menu", MenuAt<0, 0>, Act::Tap, VK_UP, nullptr},
    {"save and quit", MenuAt<0, 8>, Act::Tap, VK_RETURN, nullptr},
};

#undef TRELVO_TO_PLAY
#undef TRELVO_RANKING_TO_QUIT
#undef TRELVO_UP_TO_QUIT

#define TRELVO_SCRIPT(name, steps) {name, steps, (int)(sizeof steps / sizeof steps[0])}
const ScriptTable kScripts[] = {
    TRELVO_SCRIPT("full", kFull),
    TRELVO_SCRIPT("short", kShort),
    TRELVO_SCRIPT("screens", kScreens),
    TRELVO_SCRIPT("readback", kReadBack),
    TRELVO_SCRIPT("idle", kIdle),
    TRELVO_SCRIPT("startup", kStartUp),
    TRELVO_SCRIPT("bench", kBench),
    TRELVO_SCRIPT("busy", kBusy),
};
#undef TRELVO_SCRIPT

// Shots, units, debris and effects spread over 600 x 300 around the player,
// half on each team, all colliding; nothing dies of a hit and nothing is
// culled for leaving the view, and the player is kept alive.
void FillPool() {
  const int32_t player = gPlayerSlot > 0 && gPlayerSlot < kPoolSlots ? gPlayerSlot : 0;
  const float x0 = (float)ObjectPool[player].posX - 300.0f, y0 = (float)ObjectPool[player].posY - 150.0f;
  for (int32_t slot = 1; slot < kPoolSlots; ++slot) {
    if (slot == player || ObjectPool[slot].life != 0) continue;
    SpawnBusySlot(slot, x0 + (float)(slot * 37 % 600), y0 + (float)(slot * 53 % 300));
  }
  if (player > 0 && ObjectPool[player].maxHp > 0) ObjectPool[player].hp = ObjectPool[player].maxHp;
}

bool Done() { return !gRun.script || gRun.next >= gRun.script->count || !gRun.failure.empty(); }
const Step& Current() { return gRun.script->steps[gRun.next]; }

void Fail(const std::string& why) {
  char state[160];
  std::snprintf(state, sizeof state, " (running %d, phase %d, timer %d, page %d, cursor %d, lock %d, focus %d)",
                gLoop.runState, gGamePhase, gPhaseTimer, gMenuPage, gMenuCursor, gInputLock, GameHasFocus() ? 1 : 0);
  gRun.failure = std::string(Current().name) + ": " + why + state;
  Report("fail %s", gRun.failure.c_str());
  ReleaseAllKeys();
  // The loop ends as a close request ends it: nothing is saved.
  gLoop.frameLimit = gLoop.framesRun + 1;
}

uint32_t StateDigest();

// Each step with the game state it acted on: two runs of one script on the
// script clock report the same digests (the course does not depend on the
// machine or on which frames were drawn).
void Advance() {
  Report("step %.2f %d %s state %08x", SecondsSinceStart(), gLoop.framesRun, Current().name, StateDigest());
  gRun.next += 1;
  gRun.stepFrame = gLoop.framesRun;
}

// Whole blocks of 1/32 of each side: the window shows the canvas scaled.
bool ShowsTheSame(const Picture& window, const Picture& shot, int* differing) {
  constexpr int kGrid = 32;
  *differing = 0;
  if (window.pixels.empty() || shot.pixels.empty()) return false;
  auto mean = [](const Picture& p, int bx, int by, int channel) {
    const int x0 = bx * p.width / kGrid, x1 = (bx + 1) * p.width / kGrid;
    const int y0 = by * p.height / kGrid, y1 = (by + 1) * p.height / kGrid;
    long sum = 0, n = 0;
    // The block's inner half: edges blur differently when scaled.
    for (int y = y0 + (y1 - y0) / 4; y < y1 - (y1 - y0) / 4; ++y) {
      for (int x = x0 + (x1 - x0) / 4; x < x1 - (x1 - x0) / 4; ++x) {
        const Rgb8& c = p.pixels[(size_t)y * p.width + x];
        sum += channel == 0 ? c.r : channel == 1 ? c.g : c.b;
        ++n;
      }
    }
    return n ? (int)(sum / n) : 0;
  };
  for (int by = 0; by < kGrid; ++by) {
    for (int bx = 0; bx < kGrid; ++bx) {
      for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(mean(window, bx, by, channel) - mean(shot, bx, by, channel)) > 24) {
          *differing += 1;
          break;
        }
      }
    }
  }
  return *differing <= kGrid * kGrid / 20;
}

// Pixels of b with a channel more than tolerance away from a (all of them
// when the sizes differ), and the largest channel difference.
int CountOutside(const Picture& a, const Picture& b, int tolerance, int* largest) {
  *largest = 255;
  if (a.width != b.width || a.height != b.height) return (int)b.pixels.size();
  *largest = 0;
  int outside = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const Rgb8 &p = a.pixels[i], &q = b.pixels[i];
    const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    *largest = std::max(*largest, d);
    if (d > tolerance) ++outside;
  }
  return outside;
}

uint32_t AddToDigest(uint32_t h, const void* data, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 16777619u;
  return h;
}

// Where a tween's pointer points: its place in the pool (tweens drive fields
// of objects), not its address, which moves with the program's layout.
template <typename T>
T* PlaceInPool(T* pointer) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(ObjectPool), at = reinterpret_cast<uintptr_t>(pointer);
  const uintptr_t place = pointer == nullptr ? 0 : at >= base && at < base + sizeof ObjectPool ? at - base + 1 : ~0u;
  return reinterpret_cast<T*>(place);
}

// The object pool as the game's course leaves it: the drawing flips some
// shots' layer between its passes, so that field tells which frames drew;
// the image handles an object holds are numbered as each renderer made its
// graphs, so they tell which renderer ran.
uint32_t AddPoolToDigest(uint32_t h) {
  for (const GameObject& object : ObjectPool) {
    GameObject course = object;
    course.drawLayer = 0;
    std::memset(course.sourceImages, 0, sizeof course.sourceImages);
    std::memset(course.ownedImages, 0, sizeof course.ownedImages);
    for (TweenSlot& tween : course.tweens) {
      tween.mirrorFlag = PlaceInPool(tween.mirrorFlag);
      tween.value = PlaceInPool(tween.value);
      tween.reference = PlaceInPool(tween.reference);
    }
    h = AddToDigest(h, &course, sizeof course);
  }
  return h;
}

// A digest of the game state a shot shows (object pool, camera, counters):
// two runs that differ in a shot but not here differ in the drawing.
uint32_t StateDigest() {
  uint32_t h = AddPoolToDigest(2166136261u);
  const float camera[] = {gCamX, gCamY, gDSPs, gCamOffX, gCamOffY};
  h = AddToDigest(h, camera, sizeof camera);
  const int32_t counters[] = {gFrameCount, gPhaseTimer, gGamePhase, gBeat, gJJust};
  return AddToDigest(h, counters, sizeof counters);
}

// The shot, how much of it differs from its first pixel and from the shot
// before, and how it compares with the reference shots.
void TakeShot(const char* name) {
  Picture shot = ReadBackScreen();
  if (!WritePicture(shot, name)) return Fail("the back screen could not be written");
  if (std::getenv("RZ_SHOT_LAYERS")) {
    static const int kSizes[12] = {0, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 1000, 500, 500, 500};
    for (int layer = 1; layer < 12; ++layer) {
      char layerName[64];
      std::snprintf(layerName, sizeof layerName, "%s-layer%d", name, layer);
      WritePicture(ReadTarget(LayerOp(layer, 2, 0, 0), kSizes[layer], kSizes[layer]), layerName);
    }
  }
  int largest = 0;
  Picture uniform = shot;
  for (Rgb8& p : uniform.pixels) p = shot.pixels[0];
  const int varied = CountOutside(uniform, shot, 0, &largest);
  const int changed = gRun.lastShot.pixels.empty() ? (int)shot.pixels.size() : CountOutside(gRun.lastShot, shot, 0, &largest);
  // Frames drawn in a row before it: at least kDrawnBeforeShot.
  const int steady = gLoop.framesRun - gRun.lastUndrawnFrame;
  Report("shot %s pixels %d varied %d changed %d steady %d state %08x", name, (int)shot.pixels.size(), varied, changed,
         steady, StateDigest());
  for (const auto& [folder, tolerance] : gRun.comparisons) {
    const Picture reference = ReadPicture(folder + "/" + name + ".png");
    if (reference.pixels.empty()) continue;
    const int outside = CountOutside(reference, shot, tolerance, &largest);
    Report("compare %s %s tolerance %d outside %d largest %d", name, folder.c_str(), tolerance, outside, largest);
  }
  gRun.lastShot = std::move(shot);
}

void Perform(const Step& step) {
  switch (step.act) {
    case Act::Tap:
      PressKey(step.key);
      gRun.tapKey = step.key;
      gRun.tapFrames = 0;
      gRun.tapSeen = false;
      break;
    case Act::Hold:
      PressKey(step.key);
      break;
    case Act::Release:
      ReleaseKey(step.key);
      if (step.key == gRun.mashKey) gRun.mashKey = 0;
      break;
    case Act::Mash:
      gRun.mashKey = step.key;
      break;
    case Act::Shot:
      TakeShot(step.name);
      if (!gRun.failure.empty()) return;
      break;
    case Act::Display: {
      // The frames may run far faster than the display takes a picture (the
      // script clock): the display is read again at later frame ends until
      // it shows the shot or kDisplaySeconds have passed.
      int differing = 0;
      const Picture window = ReadWindowFromDisplay();
      const bool same = ShowsTheSame(window, gRun.lastShot, &differing);
      if (gRun.displaySince < 0) gRun.displaySince = SecondsSinceStart();
      if (!same && SecondsSinceStart() - gRun.displaySince < kDisplaySeconds) return;
      gRun.displaySince = -1;
      Report("display %dx%d blocks-differing %d", window.width, window.height, differing);
      if (!same) return Fail("the window on the display does not show the last shot");
      break;
    }
    case Act::Fill:
      gRun.filling = true;
      break;
    case Act::Quit:
      ReleaseAllKeys();
      gLoop.frameLimit = gLoop.framesRun + 1;
      break;
    case Act::Text: {
      bool found = false;
      for (const std::string& text : TakeDrawnTexts()) found = found || text == step.text;
      if (!found) return Fail(std::string("no text \"") + step.text + "\" drawn");
      break;
    }
  }
  Advance();
}

void TryStep(bool atFlip) {
  if (Done()) return;
  const Step& step = Current();
  // A tap's key goes up before anything else happens.
  if (gRun.tapKey != 0) return;
  if (step.act == Act::Shot) {
    if (!atFlip && gRun.shotFrame < 0 && step.ready()) gRun.shotFrame = gLoop.framesRun + kShotFrames;
    if (atFlip && gRun.shotFrame >= 0 && gLoop.framesRun >= gRun.shotFrame) {
      gRun.shotFrame = -1;
      Perform(step);
    }
    return;
  }
  if ((step.act == Act::Text) != atFlip) return;
  if (step.ready()) Perform(step);
}

// RZ_FRAME_TRACE=<file>: a line a frame of what steps the game's course, to
// find the first frame two runs with the same inputs part.
void TraceFrame() {
  static FILE* const trace = [] {
    const char* path = std::getenv("RZ_FRAME_TRACE");
    return path ? std::fopen(path, "w") : nullptr;
  }();
  if (!trace) return;
  const uint32_t pool = AddPoolToDigest(2166136261u);
  // Keys as the game polled them (arrows, then the A and B slots' first keys), the actions they made.
  std::fprintf(trace,
               "%d drawn %d pool %08x keys %d%d%d%d%d in %d%d%d %d %d ticks %d %d cam %.3f %.3f score %d beat %d %d "
               "mod %d %d %d hold %d surf %d %d spawn %d\n",
               gLoop.framesRun, gDrawnFrame, pool, gKeys[kKeyUp], gKeys[kKeyRight], gKeys[kKeyLeft],
               gKeys[KeyAssignment[12]], gKeys[KeyAssignment[13]], gHoldUp, gHoldRight, gHoldLeft, cB2, cB3,
               HoldTicksA(), HoldTicksB(), gCamX, gCamY, gScore, gBeat, gJJust, gFrameCount, gSpeedFlag, gHalfFrame,
               gScrollHold, gSurface.releaseTimer, gSURF, gNextSpawnOffset);
  std::fflush(trace);
}

}  // namespace

bool SelectScript(const char* name) {
  for (const ScriptTable& script : kScripts) {
    if (std::strcmp(script.name, name) == 0) {
      gRun.script = &script;
      return true;
    }
  }
  return false;
}

const char* ScriptNames() { return "full short screens readback idle startup bench busy"; }

void SetScriptDeadline(double seconds) { gRun.deadline = seconds; }

void AddShotComparison(const char* folder, int tolerance) { gRun.comparisons.emplace_back(folder, tolerance); }

void StepAtFrameEnd() {
  TraceFrame();
  if (gRun.drawn == gRun.drawnAtLastEnd) gRun.lastUndrawnFrame = gLoop.framesRun;
  gRun.drawnAtLastEnd = gRun.drawn;
  if (gLoop.framesRun % 300 == 0) {
    // Where the stage run is: the scroll mark the exit waits for, the player.
    const GameObject& player = PlayerRecord();
    Report("frames %.2f %d drawn %d cpu %.2f scroll %d step %.2f hold %d player %d %d hp %d", SecondsSinceStart(),
           gLoop.framesRun, gRun.drawn, ProcessCpuSeconds(), gScrollMark, gScrollStep, gScrollHold, player.posX,
           player.posY, player.hp);
  }
  if (gMusic.current == gRun.musicPart && gMusic.position > gRun.musicPosition) {
    gRun.musicFed += gMusic.position - gRun.musicPosition;
  }
  gRun.musicPart = gMusic.current;
  gRun.musicPosition = gMusic.position;
  if (gRun.filling && gGamePhase == 1) FillPool();
  for (int boss = 0; boss < 2; ++boss) {
    for (int slot = kUnitFirst; slot <= kUnitLast && !gRun.bossDown[boss]; ++slot) {
      const GameObject& u = ObjectPool[slot];
      gRun.bossDown[boss] = u.life != 0 && u.type == kBossTypes[boss] && u.hp < 1;
    }
  }
  // A mashed key: down for kTapFrames, up as long, over and over.
  if (gRun.mashKey != 0 && gLoop.framesRun % kTapFrames == 0) {
    if ((gLoop.framesRun / kTapFrames) % 2 == 0) {
      PressKey(gRun.mashKey);
    } else {
      ReleaseKey(gRun.mashKey);
    }
  }
  if (gGamePhase != gRun.lastPhase) {
    Report("phase %.2f %d %d music-fed %lld score %d", SecondsSinceStart(), gLoop.framesRun, gGamePhase,
           (long long)gRun.musicFed, gScore);
    gRun.lastPhase = gGamePhase;
  }
  // A tap lasts until the game has seen the key, and at least kTapFrames.
  if (gRun.tapKey != 0) {
    gRun.tapFrames += 1;
    gRun.tapSeen = gRun.tapSeen || GameSeesKey(gRun.tapKey);
    if ((gRun.tapSeen && gRun.tapFrames >= kTapFrames) || gRun.tapFrames >= kUnseenTapFrames) {
      if (!gRun.tapSeen) Report("unseen %.2f %d key %d", SecondsSinceStart(), gLoop.framesRun, gRun.tapKey);
      ReleaseKey(gRun.tapKey);
      gRun.tapKey = 0;
    }
  }
  if (Done()) return;
  const double now = SecondsSinceStart();
  if (now > gRun.deadline) return Fail("the run took longer than its deadline");
  if (gLoop.framesRun - gRun.stepFrame > kStepFrames) return Fail("its game state never came");
  TryStep(false);
  if (gRun.shotFrame >= 0 && gLoop.framesRun >= gRun.shotFrame - kDrawnBeforeShot) DrawNextFrame();
}

void StepAtDrawnFlip() {
  gRun.drawn += 1;
  // The texts of this frame only.
  if (!Done() && Current().act != Act::Text) TakeDrawnTexts();
  TryStep(true);
  if (!Done() && Current().act == Act::Text) TakeDrawnTexts();
}

bool ScriptFinished() { return gRun.script && gRun.next >= gRun.script->count && gRun.failure.empty(); }

const char* ScriptFailure() { return gRun.failure.c_str(); }

}  // namespace Script
}  // namespace Trelvo
