// The background-media player: once a frame it steps the media channel (one
// video or music file at a time, picked at random or in order, loaded
// asynchronously, faded, played in segments, resumed after a restart) and
// the picture channel (one picture at a time), and draws them centred behind
// the game. Called by the shell's main loop before the panel.
#include <cstring>

#include "EnginePort.h"
#include "MediaState.h"

namespace Trelvo {

namespace {

// SegmentCheck uses a slot's segmentChoice as the index here. The saved range of 0 to 8 matches
// the nine entries, so both must change together. Choice 0 turns segments off, and SegmentCheck
// returns before it reads entry 0.
constexpr int32_t kSegmentSeconds[9] = {99999, 60, 120, 180, 300, 600, 1200, 1800, 3600};
constexpr int32_t kTitleShowMs = 3000;
constexpr int32_t kPollMs = 166;        // positions are polled about every 167 ms
constexpr double kFadePerMs = 0.005;    // a full fade takes 200 ms
constexpr int kPickAttempts = 1000;
constexpr int kAvoidTries = 20;

// UpdateSivveltPlayer clears this at the start of a frame, and StepPlaying or StepPictures sets it
// on reaching its drawing step. SivveltShowsPicture therefore reports the current frame only once
// the update has run.
bool ShowingThisFrame = false;

// The value -2 cannot precede any real quotient or second, so the first poll after a reset only
// records where playback stands and never counts as a boundary. Thirty polls come to about five
// seconds.
void ResetSegment() {
  gPlayer.segmentSwitch = 0;
  gPlayer.segmentCountdown = 30;  // polls after a start or seek before a boundary may switch
  gPlayer.segmentLastQuotient = gPlayer.segmentLastSeconds = -2;
}

bool SlotValid(int32_t slot) { return slot >= 0 && slot < kSlots; }

// Returns a reference so that callers can assign without checking the slot. With no valid slot the
// write lands in a static dummy and no slot's saved position changes.
int32_t& SlotResume() {
  static int32_t none;
  return SlotValid(gPlayer.currentSlot) ? gSlots.resumeSeconds[gPlayer.currentSlot] : none;
}

// Wraps from the last file to the first: with 5 files, 3 becomes 4 and 4 becomes 0. An empty slot
// also gives 0. The slot is used as an index unchecked, so callers test it first.
void AdvanceNextFile(int32_t slot) {
  const int32_t count = gSlots.mediaCount[slot];
  gSlots.nextFile[slot] = count == 0 || gSlots.nextFile[slot] + 1 >= count ? 0 : gSlots.nextFile[slot] + 1;
}

// A volume of 50 with a tag offset of 3 gives 65. A volume of 0 stays silent whatever the tag
// adds, and the result is held within 0 to 100.
int32_t TotalLevel() {
  int32_t v = gSettings.volume + 5 * gPlayer.tagOffset;
  if (v < 0 || gSettings.volume < 1) v = 0;
  return v > 100 ? 100 : v;
}

// A 1440x1080 video in a 1920x1080 area has ratios 1.333 and 1.0. Mode 0 takes 1.0 and shows it
// whole, mode 1 takes the mean 1.167, and mode 2 takes 1.333, which fills the area and crops.
// Callers raise both sizes to at least 1 so that the ratios stay finite.
void Fit(int32_t width, int32_t height, double* fit, double* contain) {
  const double rw = (double)gSivvelt.areaWidth / width, rh = (double)gSivvelt.areaHeight / height;
  const double smaller = rw < rh ? rw : rh, larger = rw < rh ? rh : rw;
  if (contain) *contain = smaller;
  *fit = gSettings.fitMode == 0 ? smaller : gSettings.fitMode == 1 ? (rw + rh) / 2 : larger;
}

void DrawSivveltPicture(int32_t width, int32_t height, double scale, double angle, int32_t handle) {
  // A frame that is not drawn skips only the drawing; the timers and states of both channels still
  // advance.
  if (!gPlayer.frameDrawn) return;
  eng::DrawGraphRotatedAboutCentre(gSivvelt.centreX, gSivvelt.centreY, width / 2, height / 2,
                                   gSettings.zoom * 0.01 * scale, angle, handle, 0, 0, 0);
}

// Gradient bands along the four edges of the video (0) or picture (1).
void DrawSivveltFrame(int which, double scale) {
  if (!gPlayer.frameDrawn || gSettings.frameStyle == 0) return;
  const int32_t w = which == 0 ? gPlayer.videoWidth : gPlayer.pictureWidth;
  const int32_t h = which == 0 ? gPlayer.videoHeight : gPlayer.pictureHeight;
  const double s = gSettings.zoom * 0.01 * (scale * 0.5);
  const int32_t cx = gSivvelt.centreX, cy = gSivvelt.centreY;
  // A cropped picture reaches past the area, so its half size is limited to the centre coordinate
  // to keep the bands in view, with 3 pixels of overlap. With cx 960 and a wider picture hw is
  // 963, and style 1 then gives a band depth of 600 * 963 / 1920, cut to 300.
  const int32_t hw = ((int32_t)(w * s) < cx ? (int32_t)(w * s) : cx) + 3;
  const int32_t hh = ((int32_t)(h * s) < cy ? (int32_t)(h * s) : cy) + 3;
  const double depth = gSettings.frameStyle == 1 ? 600.0 : 900.0;  // band depth at a 1920 px half size
  const int32_t d = (int32_t)(depth * (hw > hh ? hw : hh) / 1920.0);
  const int32_t image = gPanelImages.frames[gSettings.frameStyle - 1];
  // Each band: the image's left edge on the picture's edge, its right edge d inward.
  eng::DrawGraphToQuad(cx - hw, cy - hh, cx - hw + d, cy - hh, cx - hw + d, cy + hh, cx - hw, cy + hh, image, 1);
  eng::DrawGraphToQuad(cx + hw, cy - hh, cx + hw - d, cy - hh, cx + hw - d, cy + hh, cx + hw, cy + hh, image, 1);
  // For the top and bottom bands the corners are passed a quarter turn round, so the one image
  // fades inward from these edges as well.
  eng::DrawGraphToQuad(cx + hw, cy - hh, cx + hw, cy - hh + d, cx - hw, cy - hh + d, cx - hw, cy - hh, image, 1);
  eng::DrawGraphToQuad(cx - hw, cy + hh, cx - hw, cy + hh - d, cx + hw, cy + hh - d, cx + hw, cy + hh, image, 1);
}

// In resume state 2 the path comes from the resume record and the slot and file are ignored. An
// index out of range yields an empty string, never null.
const char* CurrentPath() {
  if (gSettings.resumeState == 2) return gResume.resumeFilePath;
  if (!SlotValid(gPlayer.currentSlot) || gPlayer.currentFile < 0 || gPlayer.currentFile >= kListRoom) return "";
  return gLibrary.mediaList[gPlayer.currentSlot][gPlayer.currentFile];
}

// The title must be set before this call, because the tag text is copied from it. Media state 0
// makes StepMedia issue the load on a later frame. Clearing lastEndedSlot limits the exclusion of
// that slot to a single pick.
void BeginFile(const char* path) {
  gPlayer.mediaState = 0;
  gPlayer.positionMs = 0;
  LoadSubtitles(path);
  CopyField(gPlayer.tagText, gPlayer.titleText);
  gPlayer.lastEndedSlot = -1;
  gPlayer.segmentSwitch = 0;
}

void StartResumeFile() {
  SetSivveltTitle(gResume.resumeFilePath);
  MakeSivveltLabel(&gPlayer.titleLabel, 620);
  BeginFile(gResume.resumeFilePath);
}

void StartListedFile() {
  SetSivveltTitle(CurrentPath());
  MakeSivveltLabel(&gPlayer.titleLabel, 620);
  if (gSettings.resumeState < 1 && SlotValid(gPlayer.currentSlot)) {
    gSlots.nextFile[gPlayer.currentSlot] = gPlayer.currentFile;
  }
  BeginFile(CurrentPath());
}

// A random number 0..n avoiding the first k entries of a recent ring, then
// recorded in it.
int32_t PickAvoiding(int32_t total, int32_t* recent, int32_t* next) {
  // The total must be at least 1. At most n of the n + 1 numbers are avoided, so a free one
  // exists: with a total of 3 and the recent entries 0 and 2, a draw of 2 steps to 0 and then to
  // 1. With a total of 1, k is 0 and the search is skipped. The walk is capped at kAvoidTries
  // steps.
  const int32_t n = total - 1;
  int32_t r = eng::GetRandomUpTo(n);
  const int32_t k = n < kRecent ? n : kRecent;
  for (int t = 0; t < kAvoidTries && k > 0; ++t) {
    bool seen = false;
    for (int i = 0; i < k; ++i) seen = seen || recent[i] == r;
    if (!seen) break;
    r = r + 1 > n ? 0 : r + 1;
  }
  if (*next < 0 || *next >= kRecent) *next = 0;
  recent[*next] = r;
  // Wraps when it reaches or passes k: a rescan may have lowered k.
  if (++*next >= k) *next = 0;
  return r;
}

}  // namespace

// Draws across all slots and then accepts by rarity. Rarity 0 always passes, 1 passes one draw in
// 2, 2 one in 5, 3 one in 10, 4 one in 17 and 5 one in 37. If every attempt is refused, the last
// draw stands, so a library whose only filled slot has just ended still gets a file.
void PickSivveltMedia() {
  int32_t slot = 0, file = 0;
  for (int attempt = 0; attempt < kPickAttempts; ++attempt) {
    const int32_t r = PickAvoiding(gLibrary.totalMedia, gPlayer.recentMedia, &gPlayer.recentMediaNext);
    MapToSlot(r, gSlots.mediaCount, &slot, &file);
    if (slot == gPlayer.lastEndedSlot) continue;
    const int32_t rarity = gSlots.rarity[slot];
    const int32_t w = rarity == 5 ? 36 : rarity * rarity;
    if (eng::GetRandomUpTo(w) == 0) break;
  }
  // A saved position belongs to the slot's nextFile, so a slot with one must return to that file
  // rather than the one drawn. Otherwise MediaReady would seek the drawn file to another file's
  // position.
  if (gSlots.playMode[slot] == 1 || (gSettings.resumeState < 1 && gSlots.resumeSeconds[slot] > 1)) {
    // A rescan can leave fewer files than the stored index expects.
    if (gSlots.nextFile[slot] >= gSlots.mediaCount[slot]) gSlots.nextFile[slot] = 0;
    file = gSlots.nextFile[slot];
  }
  gPlayer.currentSlot = slot;
  gPlayer.currentFile = file;
}

namespace {

// The order of the tests sets the priority: repeat keeps the current file, a startup resume keeps
// the restored one, then the history is replayed, and only after that is a new file picked.
void ChooseNextFile() {
  if (gSettings.repeatOne) {
    // No save is made while a startup resume is pending. StepMedia has already zeroed the
    // position, so saving here would overwrite savedPositionMs with 0 before MediaReady seeks to
    // it.
    if (gPlayer.startupResume) {
      RecordSivveltHistory(0);
    } else {
      SaveSivveltSettings();
    }
  } else if (gPlayer.startupResume) {
    RecordSivveltHistory(0);
  } else if (gPlayer.historyCursor >= 0 && gPlayer.historyCursor < kHistory &&
             gPlayer.historySlot[gPlayer.historyCursor] >= 0) {
    gPlayer.currentSlot = gPlayer.historySlot[gPlayer.historyCursor];
    gPlayer.currentFile = gPlayer.historyFile[gPlayer.historyCursor];
    // An in-order slot carries on from the replayed file instead of from where it stood before.
    if (SlotValid(gPlayer.currentSlot) && gSlots.playMode[gPlayer.currentSlot] == 1) {
      gSlots.nextFile[gPlayer.currentSlot] = gPlayer.currentFile;
    }
    SaveSivveltSettings();
  } else {
    PickSivveltMedia();
    RecordSivveltHistory(gPlayer.historyCursor >= 0 ? gPlayer.historyCursor : 0);
    SaveSivveltSettings();
  }
  StartListedFile();
}

void IssueMediaLoad() {
  const char* path = CurrentPath();
  ApplyVolumeTags();
  // The resume file is classed by the same lines as a listed one; no match plays as video.
  const int32_t kind = SivveltMediaKind(path);
  const bool music = kind >= 11;
  gPlayer.mediaState = music ? 2 : 1;
  if (gPlayer.mediaHandle != -1) return;
  // Asynchronous loading and the sound data kind are engine-wide switches, so each is set just for
  // this load and put back afterwards.
  eng::SetASyncLoading(1);
  if (music) {
    eng::SetSoundDataKind(2);  // streamed from the file
    gPlayer.mediaHandle = eng::LoadSoundFromFile(path, 3, 0);
    eng::SetSoundDataKind(0);
  } else {
    gPlayer.mediaHandle = eng::LoadGraphFromFile(path);
  }
  eng::SetASyncLoading(0);
  // 1 is a video load, 2 music and 3 a picture; 0 means idle. Both channels share this field and
  // start a load only at 0, so one load runs at a time.
  gPlayer.loadingKind = music ? 2 : 1;
}

int32_t PollPosition() {
  return gPlayer.mediaState == 11 ? eng::GetGraphMovieTimeMs(gPlayer.mediaHandle)
                                  : (int32_t)eng::GetSoundCurrentMs(gPlayer.mediaHandle);
}

// Starting or seeking always ends a pause. With subtitles in use the position is read back from
// the engine, since the point reached may differ from the one asked for, and the subtitles are
// moved to it. Without them the next poll updates the position.
void AfterStartOrSeek() {
  gPlayer.paused = 0;
  if (gSubs.loaded == 1 && gSettings.subtitlesOn) {
    DrawSivveltSubtitles(70, 0);
    gPlayer.positionMs = PollPosition();
    if (gSettings.resumeState < 1) SlotResume() = gPlayer.positionMs / 1000;
    RepositionSubtitles(gPlayer.positionMs);
  }
}

void MediaReady(bool music) {
  const int32_t h = gPlayer.mediaHandle;
  // Playback starts at volume 0 with the fade-in armed, so no sound bursts out before
  // FadeSivveltMedia takes its first step.
  gPlayer.fadeState = 1;
  gPlayer.fadeLevel = 0.0;
  if (music) {
    eng::SetSoundVolume255(0, h);
    gPlayer.durationMs = (int32_t)eng::GetSoundTotalMs(h);
    gPlayer.videoWidth = gPlayer.videoHeight = 1;
  } else {
    eng::SetGraphMovieVolume(0, h);
    int32_t w = 1, ht = 1;
    eng::QueryGraphSize(h, &w, &ht);
    gPlayer.videoWidth = w < 1 ? 1 : w;
    gPlayer.videoHeight = ht < 1 ? 1 : ht;
    Fit(gPlayer.videoWidth, gPlayer.videoHeight, &gPlayer.videoFitScale, &gPlayer.videoContainScale);
    // The frame time is in microseconds. 216000 frames of 16667 make about 3.6 billion, which
    // overflows 32 bits, so the product is taken in 64 bits before dividing down to milliseconds.
    const int64_t duration =
        (int64_t)eng::GetGraphMovieTotalFrames(h) * (int64_t)eng::GetGraphMovieFrameTime(h) / 1000;
    gPlayer.durationMs = (int32_t)(duration < -1 ? -duration : duration);
  }
  gPlayer.titleTime = kTitleShowMs;
  // The playing state has to be set before the seek below, because SeekSivveltMedia chooses video
  // or sound by it and does nothing in other states.
  gPlayer.mediaState = music ? 12 : 11;
  // A startup resume goes to the saved position. A listed file goes to its slot's position or,
  // when repeating, to the start of the segment just played. A resume file starts without a seek.
  if (gPlayer.startupResume) {
    gPlayer.startupResume = 0;
    SeekSivveltMedia(gResume.savedPositionMs);
  } else if (gSettings.resumeState < 1) {
    SeekSivveltMedia((gSettings.repeatOne ? gPlayer.segmentResumeSeconds : SlotResume()) * 1000);
    ResetSegment();
  } else if (music) {
    eng::StartSoundHandle(h, 1, 1);
  } else {
    eng::PlayGraphMovie(h, 1);
  }
  gPlayer.pollTimer = 0;
  AfterStartOrSeek();
}

void HaltMedia() {
  if (gPlayer.mediaState == 11) {
    eng::PauseGraphMovie(gPlayer.mediaHandle);
  } else {
    eng::HaltSoundHandle(gPlayer.mediaHandle);
  }
}

// Used when a file has run out. The slot position and the in-order step both depend on
// resumeState, so they come before it is cleared; a finished resume file must leave the slot's own
// progress alone. Lowering the history cursor moves replay one entry towards the newest, and -1
// ends it.
void EndFile() {
  gPlayer.mediaHandle = DeleteMediaHandle(gPlayer.mediaHandle);
  gPlayer.mediaState = -3;
  ResetSegment();
  if (gSettings.resumeState < 1) SlotResume() = 0;
  if (gPlayer.historyCursor >= 0) --gPlayer.historyCursor;
  const int32_t slot = gPlayer.currentSlot;
  if (SlotValid(slot) && gSlots.playMode[slot] == 1 && gSettings.repeatOne == 0 && gSettings.resumeState == 0) {
    AdvanceNextFile(slot);
  }
  if (!gSettings.repeatOne) gSettings.resumeState = 0;
  gPlayer.playing = 0;
}

// Unlike EndFile this halts playback that is still running, does not advance an in-order slot, and
// cuts the history down to the current file.
void StopMedia() {
  HaltMedia();
  gPlayer.mediaHandle = DeleteMediaHandle(gPlayer.mediaHandle);
  gPlayer.mediaState = -3;
  ResetSegment();
  if (gSettings.resumeState < 1) SlotResume() = 0;
  ResetHistoryToCurrent();
  if (!gSettings.repeatOne) gSettings.resumeState = 0;
}

void SegmentCheck() {
  const int32_t slot = gPlayer.currentSlot;
  if (!SlotValid(slot) || gSlots.segmentChoice[slot] <= 0 || gSettings.resumeState >= 1) {
    ResetSegment();
    return;
  }
  if (gPlayer.segmentCountdown > 0) --gPlayer.segmentCountdown;
  const int32_t length = kSegmentSeconds[gSlots.segmentChoice[slot]];
  const int32_t s = gSlots.resumeSeconds[slot];
  // A boundary counts only when playback runs across it second by second. With 60 s segments, a
  // poll at 59 records quotient 0, and the poll at 60 gives quotient 1 and the very next second. A
  // seek from 20 to 130 fails the test and is merely recorded.
  if (s / length == gPlayer.segmentLastQuotient + 1 && s == gPlayer.segmentLastSeconds + 1 &&
      gPlayer.segmentCountdown == 0) {
    gPlayer.segmentLastQuotient = gPlayer.segmentLastSeconds = -2;
    // Only with a whole segment and a margin left.
    if ((int64_t)gPlayer.positionMs <= (int64_t)gPlayer.durationMs - (int64_t)(length + 120) * 250) {
      gPlayer.segmentSwitch = 1;
      // At a boundary s is a multiple of the length, so this is the start of the segment that just
      // ended: 180 with a length of 60 gives 120. MediaReady returns there when one file is
      // repeated.
      const int32_t start = s - s % length - length;
      gPlayer.segmentResumeSeconds = start > 0 ? start : 0;
    }
  } else {
    gPlayer.segmentLastQuotient = s / length;
    gPlayer.segmentLastSeconds = s;
  }
}

void StepPlaying(bool music) {
  const int32_t h = gPlayer.mediaHandle;
  // A paused handle does not report itself as playing, so the pause flag must count as running or
  // a pause would end the file.
  const bool running = (music ? eng::QuerySoundPlaying(h) == 1 : eng::GetGraphMoviePlayState(h) == 1) ||
                       gPlayer.paused;
  if (!running) {
    EndFile();
    return;
  }
  if (!music) {
    // Refitted each frame so that a change of area or fit mode shows at once.
    Fit(gPlayer.videoWidth, gPlayer.videoHeight, &gPlayer.videoFitScale, &gPlayer.videoContainScale);
    if (gSettings.pictureMode == 0) {
      ShowingThisFrame = true;
      DrawSivveltPicture(gPlayer.videoWidth, gPlayer.videoHeight, gPlayer.videoFitScale, 0.0, h);
      DrawSivveltFrame(0, gPlayer.videoFitScale);
    }
    // A video fades its sound and darkens over its last 450 ms, so the cut to the next file is
    // hidden. A position of 0 is excluded because it may not have been polled yet.
    if (gPlayer.durationMs - gPlayer.positionMs < 450 && gPlayer.positionMs > 0) {
      gPlayer.fadeState = 0;
      RaiseCurtain(1, kDark);
    }
  }
  gPlayer.playing = 1;
  if (gPlayer.pollTimer == 0) {
    gPlayer.positionMs = PollPosition();
    if (gSettings.resumeState < 1) SlotResume() = gPlayer.positionMs / 1000;
    SegmentCheck();
  }
  if (gPlayer.segmentSwitch == 1) {
    gPlayer.fadeState = 0;
    RaiseCurtain(1, kDark);
    // The switch waits until the curtain is fully dark. The slot's resume seconds are kept here,
    // unlike in EndFile, and nextFile is pinned to this file, so a later pick of the slot
    // continues with the next segment. lastEndedSlot steers the next pick to another slot.
    if (CurtainLevel(1) >= kDark && gPlayer.pollTimer == 0) {
      if (!music) eng::PauseGraphMovie(h);
      gPlayer.mediaHandle = DeleteMediaHandle(h);
      gPlayer.mediaState = -3;
      if (!gSettings.repeatOne) gSettings.resumeState = 0;
      gPlayer.playing = 0;
      ResetSegment();
      if (SlotValid(gPlayer.currentSlot)) gSlots.nextFile[gPlayer.currentSlot] = gPlayer.currentFile;
      gPlayer.lastEndedSlot = gPlayer.currentSlot;
      ResetHistoryToCurrent();
      return;
    }
  }
  // Saving must come before StopMedia, which zeroes the slot's position. With startupResume set, a
  // later start keeps this file and seeks to the position saved here.
  if (gSivvelt.runState == -1) {
    gPlayer.startupResume = 1;
    SaveSivveltSettings();
    gSivvelt.runState = -2;
    StopMedia();
  } else if (gLibrary.totalMedia == 0 && gSettings.resumeState < 1) {
    StopMedia();
  } else if (gPlayer.positionMs >= gPlayer.durationMs - (music ? 0 : 200)) {
    HaltMedia();
    EndFile();
  }
}

// An in-order slot steps past the file that failed, so the retry does not meet it again. The
// resume request is dropped for the same reason.
void LoadFailed() {
  gPlayer.loadingKind = 0;
  gPlayer.mediaState = -5;
  ResetHistoryToCurrent();
  gPlayer.startupResume = 0;
  const int32_t slot = gPlayer.currentSlot;
  if (SlotValid(slot) && gSlots.playMode[slot] == 1) AdvanceNextFile(slot);
  gSettings.resumeState = 0;
}

void StepMedia() {
  // Load progress is checked before the switch, so a finished load becomes ready in the same
  // frame. 0 means done and -1 failed; any other result leaves the load pending.
  if (gPlayer.loadingKind == 1 || gPlayer.loadingKind == 2) {
    const int state = eng::QueryHandleLoading(gPlayer.mediaHandle);
    if (state == 0) {
      gPlayer.loadingKind = 0;
    } else if (state == -1) {
      LoadFailed();
    }
  }
  const bool on = gSivvelt.runState > 0;
  // -5 waits for a mouse press after a failure and -4 for its release; -3 is idle and -2 chooses a
  // file. 0 has a file but no load, 1 and 2 are loading video and music, and 11 and 12 are playing
  // them.
  switch (gPlayer.mediaState) {
    case -5:
      if (gPanel.mouseDown == 1 && on) gPlayer.mediaState = -4;
      gPlayer.mediaHandle = -1;
      gPlayer.titleTime = kTitleShowMs;
      break;
    case -4:
      if (gPanel.mouseDown != 0 || !on) break;
      gPlayer.mediaState = -3;
      [[fallthrough]];
    case -3:
      gPlayer.positionMs = gPlayer.durationMs = 0;
      // A resume file may play with an empty library, so the media count matters only when none is
      // requested.
      if (!on || (gLibrary.totalMedia < 1 && gSettings.resumeState < 1)) break;
      gPlayer.mediaState = -2;
      gPanel.playSpeed = 0;
      if (gSettings.resumeState >= 1) {
        gSettings.resumeState = 2;
        StartResumeFile();
        break;
      }
      [[fallthrough]];
    case -2:
      if (gSettings.resumeState == 2) {
        StartResumeFile();
      } else {
        ChooseNextFile();
      }
      break;
    case 0:
      if (gPlayer.loadingKind == 0) IssueMediaLoad();
      break;
    case 1:
    case 2:
      if (gPlayer.loadingKind == 0) MediaReady(gPlayer.mediaState == 2);
      break;
    case 11:
    case 12:
      StepPlaying(gPlayer.mediaState == 12);
      break;
    default:
      break;
  }
}

void PickPicture() {
  int32_t& cursor = gPlayer.pictureCursor;
  if (cursor > kHistory - 1) cursor = kHistory - 1;
  int32_t number;
  // A valid history entry is shown again; otherwise a new picture is drawn and inserted, pushing
  // older entries down and the oldest out. State 1, set further on, has no case in StepPictures
  // and simply waits for the load to finish.
  if (cursor < 0 || gPlayer.pictureHistory[cursor] < 0) {
    number = PickAvoiding(gLibrary.totalImages, gPlayer.recentPictures, &gPlayer.recentPictureNext);
    if (gPlayer.pictureHistory[0] < 0) cursor = -1;
    const int32_t p = cursor > 0 ? cursor : 0;
    if (gPlayer.pictureHistory[p] != number) {
      std::memmove(&gPlayer.pictureHistory[p + 1], &gPlayer.pictureHistory[p],
                   sizeof(int32_t) * (size_t)(kHistory - 1 - p));
      gPlayer.pictureHistory[p] = number;
    }
  } else {
    number = gPlayer.pictureHistory[cursor];
  }
  gPlayer.pictureNumber = number;
  gPlayer.pictureState = 1;
  if (gPlayer.pictureHandle != -1) return;
  int32_t slot = 0, index = 0;
  MapToSlot(number, gSlots.imageCount, &slot, &index);
  eng::SetASyncLoading(1);
  gPlayer.pictureHandle = eng::LoadGraphFromFile(gLibrary.imageList[slot][index < 0 ? 0 : index]);
  eng::SetASyncLoading(0);
  gPlayer.loadingKind = 3;
}

void StepPictures() {
  if (gPlayer.loadingKind == 3) {
    const int state = eng::QueryHandleLoading(gPlayer.pictureHandle);
    if (state == -1) {
      gPlayer.loadingKind = 0;
      gPlayer.pictureState = -5;
      // Five failures in a row keep the channel idle in state -3; one successful load sets the
      // count back to 0.
      ++gPlayer.pictureFailures;
    } else if (state == 0) {
      gPlayer.loadingKind = 0;
      gPlayer.pictureState = 3;
      int32_t w = 1, h = 1;
      eng::QueryGraphSize(gPlayer.pictureHandle, &w, &h);
      gPlayer.pictureWidth = w < 1 ? 1 : w;
      gPlayer.pictureHeight = h < 1 ? 1 : h;
      Fit(gPlayer.pictureWidth, gPlayer.pictureHeight, &gPlayer.pictureFitScale, nullptr);
      gPlayer.pictureFailures = 0;
      gPlayer.pictureElapsedMs = 0;
    }
  }
  switch (gPlayer.pictureState) {
    case -5:
      if (gPanel.mouseDown == 1) gPlayer.pictureState = -4;
      gPlayer.pictureHandle = -1;
      gPlayer.titleTime = kTitleShowMs;
      break;
    case -4:
      if (gPanel.mouseDown == 0) gPlayer.pictureState = -3;
      break;
    case -3:
      if (gLibrary.totalImages > 0 && gSivvelt.runState > 0 && gPlayer.pictureFailures < 5) {
        gPlayer.pictureState = 0;
      }
      break;
    case 0:
      if (gPlayer.loadingKind == 0) PickPicture();
      break;
    case 3: {
      const int32_t showMs = gSettings.imageTime * 15;  // imageTime counts 15 ms units
      // In picture mode 0 a loading or playing video hides the pictures, while music leaves them
      // visible. Hidden time resets the elapsed count, so a picture gets its full time when it
      // returns.
      const bool shown = (gPlayer.mediaState != 1 && gPlayer.mediaState != 11) || gSettings.pictureMode > 0;
      if (shown && gSivvelt.runState > 0) {
        ShowingThisFrame = true;
        if (gPlayer.pictureElapsedMs >= showMs) RaiseCurtain(0, kDark);
        Fit(gPlayer.pictureWidth, gPlayer.pictureHeight, &gPlayer.pictureFitScale, nullptr);
        DrawSivveltPicture(gPlayer.pictureWidth, gPlayer.pictureHeight, gPlayer.pictureFitScale, 0.0,
                           gPlayer.pictureHandle);
        DrawSivveltFrame(1, gPlayer.pictureFitScale);
        if (!gPlayer.picturePaused) gPlayer.pictureElapsedMs += gPlayer.tickMs;
      } else {
        gPlayer.pictureElapsedMs = 0;
      }
      // The picture is released only when its time is up and the curtain is nearly closed, or at
      // once when the library has no pictures.
      if (gLibrary.totalImages == 0 || (CurtainLevel(0) >= 2540 && gPlayer.pictureElapsedMs >= showMs)) {
        gPlayer.pictureHandle = DeleteMediaHandle(gPlayer.pictureHandle);
        gPlayer.pictureState = -3;
        // With imageTime 560 the display time is 8400 ms and this limit is 1226 * 15 = 18390 ms. A
        // picture released below it moves the history cursor on; above it the cursor stays put.
        if (gPlayer.pictureElapsedMs < (gSettings.imageTime + 666) * 15 && gPlayer.pictureCursor >= 0) {
          --gPlayer.pictureCursor;
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Measuring restarts the interval, so it should happen once a frame; other readers pass 0 and
// share the same tick. The first measurement gives 0, and a clock that steps backwards also gives
// 0.
int32_t SivveltTickMs(int32_t measure) {
  if (measure == 0) return gPlayer.tickMs;
  const int32_t now = eng::GetMillisecondClock();
  if (!gPlayer.clockStarted) {
    gPlayer.clockStarted = 1;
    gPlayer.clockLast = now;
  }
  const int32_t tick = now - gPlayer.clockLast;
  gPlayer.clockLast = now;
  gPlayer.tickMs = tick < 0 ? 0 : tick;
  return gPlayer.tickMs;
}

// Level 50 at full fade gives 127, and at half fade 63. Outside states 11 and 12 nothing is sent
// to the engine.
void ApplyMediaVolume() {
  const int32_t level = (int32_t)(TotalLevel() * 2.55 * gPlayer.fadeLevel);
  if (gPlayer.mediaState == 11) eng::SetGraphMovieVolume(level, gPlayer.mediaHandle);
  if (gPlayer.mediaState == 12) eng::SetSoundVolume255(level, gPlayer.mediaHandle);
}

// Command 1 restarts the fade-in from silence, 0 fades out from the present level, and other
// values advance by one frame; a 16 ms tick moves the level by 0.08. Once a fade has finished no
// volume is sent, so a changed volume setting needs its own call to ApplyMediaVolume.
void FadeSivveltMedia(int32_t command) {
  if (command == 1) {
    gPlayer.fadeLevel = 0.0;
    gPlayer.fadeState = 1;
    return;
  }
  if (command == 0) {
    gPlayer.fadeState = 0;
    return;
  }
  if (gPlayer.fadeState == 1) {
    gPlayer.fadeLevel += gPlayer.tickMs * kFadePerMs;
    if (gPlayer.fadeLevel >= 1.0) {
      gPlayer.fadeLevel = 1.0;
      gPlayer.fadeState = -1;
    }
  } else if (gPlayer.fadeState == 0) {
    gPlayer.fadeLevel -= gPlayer.tickMs * kFadePerMs;
    if (gPlayer.fadeLevel <= 0.0) {
      gPlayer.fadeLevel = 0.0;
      gPlayer.fadeState = -1;
    }
  } else {
    return;
  }
  ApplyMediaVolume();
}

// Inserts the current file at the position and drops the oldest entry. If that entry already holds
// the file nothing moves, so repeats do not fill the history.
void RecordSivveltHistory(int32_t position) {
  if (position < 0 || position >= kHistory) return;
  if (gPlayer.historySlot[position] == gPlayer.currentSlot && gPlayer.historyFile[position] == gPlayer.currentFile) {
    return;
  }
  const size_t moved = sizeof(int32_t) * (size_t)(kHistory - 1 - position);
  std::memmove(&gPlayer.historySlot[position + 1], &gPlayer.historySlot[position], moved);
  std::memmove(&gPlayer.historyFile[position + 1], &gPlayer.historyFile[position], moved);
  gPlayer.historySlot[position] = gPlayer.currentSlot;
  gPlayer.historyFile[position] = gPlayer.currentFile;
}

void ClearHistory() {
  for (int i = 0; i < kHistory; ++i) {
    gPlayer.historySlot[i] = -1;
    gPlayer.historyFile[i] = 0;
  }
  gPlayer.historyCursor = -1;
}

void ResetHistoryToCurrent() {
  ClearHistory();
  gPlayer.historySlot[0] = gPlayer.currentSlot;
  gPlayer.historyFile[0] = gPlayer.currentFile;
}

// Callers must store the result in place of the handle, because a load starts only when the field
// is -1.
int32_t DeleteMediaHandle(int32_t handle) {
  if (handle < 0) return -1;
  if (eng::DeleteEngineHandle(handle) == 0) return -1;
  // A handle that is no longer valid is gone; -2 would stop every later load.
  return eng::QueryHandleLoading(handle) == -1 ? -1 : -2;
}

// Keeps the name after the last slash and cuts at its last dot: "music/song.v2.mp3" becomes
// "song.v2". Backslashes count only when the path has no forward slash.
void SetSivveltTitle(const char* path) {
  const char* start = std::strrchr(path, '/');
  if (!start) start = std::strrchr(path, '\\');
  start = start ? start + 1 : path;
  CopyField(gPlayer.titleText, start);
  if (char* dot = std::strrchr(gPlayer.titleText, '.')) *dot = 0;
}

void SeekSivveltMedia(int32_t ms) {
  const int32_t h = gPlayer.mediaHandle;
  if (gPlayer.mediaState == 11) {
    const int32_t p = ms < 0 ? 0 : ms;
    eng::PauseGraphMovie(h);
    if (eng::GetGraphMovieTotalFrames(h) == -1) {
      eng::SeekGraphMovieTime(h, p);
    } else {
      const int32_t frameTime = eng::GetGraphMovieFrameTime(h);  // microseconds
      // 10000 ms at 33333 microseconds a frame is frame 300. The 64-bit product matters beyond
      // about 35 minutes, where p * 1000 no longer fits in 32 bits.
      eng::SeekGraphMovieFrame(h, frameTime == 0 ? 0 : (int32_t)((int64_t)p * 1000 / frameTime));
    }
    eng::PlayGraphMovie(h, 1);
  } else if (gPlayer.mediaState == 12) {
    const int64_t total = eng::GetSoundTotalMs(h);
    // A target past the end of a sound is set 10 ms before the end, so the file finishes normally.
    const int64_t p = ms > total ? total - 10 : ms;
    eng::HaltSoundHandle(h);
    eng::SetSoundCurrentMs(p < 0 ? 0 : p, h);
    eng::StartSoundHandle(h, 1, 0);
  } else {
    return;
  }
  ResetSegment();
  AfterStartOrSeek();
  gPlayer.fadeLevel = 0.0;
  gPlayer.fadeState = 1;
}

void UpdateSivveltPlayer(int32_t drawnFrame, int32_t, int32_t, float, float) {
  // Stopped without media (-2), neither the player nor the panel shows anything.
  if (gSivvelt.runState > -2) LoadDeferredSivveltPanel();
  ShowingThisFrame = false;
  gPlayer.playing = 0;
  gPlayer.frameDrawn = drawnFrame;
  // The tick is measured first because the fade, the poll timer and the picture time all use it.
  // The poll timer advances after StepMedia, so its return to 0 is seen by the next frame's step.
  SivveltTickMs(1);
  FadeSivveltMedia(-1);
  StepMedia();
  if (!gPlayer.paused && gSettings.subtitleHold != 10) ++gSubs.holdFrames;
  gPlayer.pollTimer += gPlayer.tickMs;
  if (gPlayer.pollTimer > kPollMs) gPlayer.pollTimer = 0;
  // State 1 is a request to play the resume file. If something is already playing it is unloaded
  // here, and the idle state then starts the resume file on the next frame.
  if (gSettings.resumeState == 1 && gPlayer.playing == 1) {
    gSettings.resumeState = 2;
    if (gPlayer.mediaState == 11 || gPlayer.mediaState == 12) {
      gPlayer.mediaHandle = DeleteMediaHandle(gPlayer.mediaHandle);
    }
    gPlayer.mediaState = -3;
    DarkenCurtainNow(1);
    ResetHistoryToCurrent();
  } else if (gPlayer.mediaState >= -2 && gPlayer.mediaState <= 10 &&
             (CurtainLevel(1) >= 1600 || gPlayer.loadingKind == 1)) {
    DarkenCurtainNow(1);
  }
  StepPictures();
}

int32_t SivveltShowsPicture() { return ShowingThisFrame ? 1 : 0; }
int32_t SivveltHasMedia() { return gPlayer.mediaState > -3 ? 1 : 0; }

}  // namespace Trelvo
