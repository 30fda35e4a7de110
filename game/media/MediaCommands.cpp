// The panel's commands: at most one a frame, each followed by an input
// cooldown so that a held button repeats it at a fixed pace (500 ms and more
// last until the button is released). Steps settings, changes folder slots,
// moves the player to another file or picture, switches pages, rescans and
// writes the files. Called by the panel as the last step of its frame.
#include <cstring>
#include <initializer_list>

#include "EnginePort.h"
#include "MediaState.h"

namespace Trelvo {

namespace {

constexpr int32_t kHeldMs = 300;         // a held button speeds up after this
// From this value on a cooldown is not counted down but held until the mouse button is up.
// Repeating commands must stay below it, which is why the fast seek uses 490.
constexpr int32_t kReleaseCooldown = 500;
// The highest cursor still replayed, for files and for pictures: 88 is accepted, and stepping to
// 89 resets the history.
constexpr int32_t kHistoryReplayCap = 88;

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }
// last is included: Cycle(v, 2) runs 0, 1, 2, 0.
int32_t Cycle(int32_t v, int32_t last) { return v >= last ? 0 : v + 1; }
bool SlotOk(int32_t s) { return s >= 0 && s < kSlots; }

void VolumeUpdate() {
  if (gPlayer.playing) ApplyMediaVolume();
}

// Asks the engine for the live time of a movie (state 11) or a sound (state 12); in other states
// the last stored position stands in.
int32_t PlayPosition() {
  if (gPlayer.mediaState == 11) return eng::GetGraphMovieTimeMs(gPlayer.mediaHandle);
  if (gPlayer.mediaState == 12) return (int32_t)eng::GetSoundCurrentMs(gPlayer.mediaHandle);
  return gPlayer.positionMs;
}

// Gives callers something to assign to even when no valid slot is current: the write then lands in
// a static that nothing reads, instead of outside the array.
int32_t& CurrentResume() {
  static int32_t none;
  return SlotOk(gPlayer.currentSlot) ? gSlots.resumeSeconds[gPlayer.currentSlot] : none;
}

// Ties the five visible rows, six buttons each from 30 on, to their slots. With folderScroll 2,
// row 3 stands for slot 13 and owns buttons 48 to 53. Must follow every change of folderScroll; it
// also disarms a pending removal, since the rows now mean other slots.
void Renumber() {
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 6; ++c) gButtons[30 + 6 * r + c].param = 5 * gPanel.folderScroll + r;
  }
  gButtons[67].param = gPanel.folderScroll + 1;
  gPanel.removeArmedSlot = gPanel.openSlot = -1;
}

void Rescan() {
  ScanSivveltFolders();
  ResetSivveltPlaylist();
  WriteSivveltFolderList();
}

// Only movies and sounds have their handle deleted here. The next file is not chosen here; callers
// adjust the history and the slot's nextFile afterwards.
void DropCurrentMedia() {
  if (gPlayer.mediaState == 11 || gPlayer.mediaState == 12) {
    gPlayer.mediaHandle = DeleteMediaHandle(gPlayer.mediaHandle);
  }
  gPlayer.mediaState = -3;
  DarkenCurtainNow(1);
}

// False once commands 36 or 37 have moved nextFile away from the playing file, so that skipping
// does not move the index a second time.
bool CurrentPlaysInOrder() {
  const int32_t s = gPlayer.currentSlot;
  return SlotOk(s) && gSlots.playMode[s] == 1 && gSlots.nextFile[s] == gPlayer.currentFile;
}

// Moves one step forward through the history if the cursor is in it, then settles the slot. While
// resumeState is above 0, the saved time and nextFile stay as they are; when paused, the time is
// cleared only if nextFile is another file; otherwise the time is cleared and an in-order slot
// advances.
void NextFile() {
  DropCurrentMedia();
  if (gPlayer.historyCursor >= 0) --gPlayer.historyCursor;
  const int32_t s = gPlayer.currentSlot;
  if (gSettings.resumeState > 0) {
    if (gPlayer.paused && CurrentPlaysInOrder()) ResetHistoryToCurrent();
  } else if (gPlayer.paused) {
    gPlayer.lastEndedSlot = s;
    ResetHistoryToCurrent();
    if (SlotOk(s) && gSlots.nextFile[s] != gPlayer.currentFile) gSlots.resumeSeconds[s] = 0;
  } else {
    CurrentResume() = 0;
    if (CurrentPlaysInOrder()) {
      // Returns before the index moves and leaves resumeState alone, so the same file remains
      // next.
      if (gSettings.repeatOne) return;
      const int32_t count = gSlots.mediaCount[s];
      if (count == 0) {
        gSlots.nextFile[s] = 0;
        gSettings.resumeState = 0;
        return;
      }
      gSlots.nextFile[s] = gSlots.nextFile[s] + 1 >= count ? 0 : gSlots.nextFile[s] + 1;
      gSettings.resumeState = 0;
      return;
    }
  }
  if (!gSettings.repeatOne) gSettings.resumeState = 0;
}

void PreviousFile() {
  if (gPlayer.paused) {
    SeekSivveltMedia(0);
    return;
  }
  DropCurrentMedia();
  // Jumps from -1 straight to 1, not 0; NextFile walks back 1, 0, -1.
  gPlayer.historyCursor = gPlayer.historyCursor == -1 ? 1 : gPlayer.historyCursor + 1;
  if (gPlayer.historyCursor > kHistoryReplayCap) ResetHistoryToCurrent();
  if (gSettings.resumeState > 0) {
    if (!gSettings.repeatOne) gSettings.resumeState = 0;
    return;
  }
  CurrentResume() = 0;
  if (CurrentPlaysInOrder()) {
    if (gSettings.repeatOne) return;
    const int32_t s = gPlayer.currentSlot;
    const int32_t count = gSlots.mediaCount[s];
    // Wraps backwards: with 5 files, 0 becomes 4 and 3 becomes 2. An empty folder stays at 0,
    // since count - 1 would be -1.
    gSlots.nextFile[s] = count == 0 ? 0 : gSlots.nextFile[s] - 1 < 0 ? count - 1 : gSlots.nextFile[s] - 1;
    gSettings.resumeState = 0;
    return;
  }
  if (!gSettings.repeatOne) gSettings.resumeState = 0;
}

void DeleteSlot(int32_t s) {
  // The first press only arms the slot and a second one deletes it. Command 48 returns the release
  // cooldown, so holding the button cannot confirm its own first press.
  if (gPanel.removeArmedSlot != s) {
    gPanel.removeArmedSlot = s;
    gPanel.removeArmedMs = 0;
    return;
  }
  // Has to come before the shift, which overwrites this handle with the next slot's.
  if (gSlots.labelScreen[s] != -1) eng::DeleteEngineHandle(gSlots.labelScreen[s]);
  // Ascending order matters: each slot is read before it is overwritten.
  for (int k = s; k < kSlots - 1; ++k) {
    CopyField(gSlots.path[k], gSlots.path[k + 1]);
    for (int32_t* field : {gSlots.labelScreen, gSlots.nextFile, gSlots.playMode, gSlots.withSubfolders,
                           gSlots.volumeOffset, gSlots.rarity, gSlots.segmentChoice, gSlots.resumeSeconds}) {
      field[k] = field[k + 1];
    }
  }
  std::memset(gSlots.path[kSlots - 1], 0, kPathBytes);
  gSlots.nextFile[kSlots - 1] = gSlots.playMode[kSlots - 1] = 0;
  // After the shift this handle belongs to the slot before, so the last slot must give it up or
  // two slots would own one screen.
  gSlots.labelScreen[kSlots - 1] = -1;
  Rescan();
  gPanel.removeArmedSlot = gPanel.openSlot = -1;
}

void Seek(bool forward) {
  // Both time and frames must pass, so a few long frames alone do not trigger the 60-second steps.
  // A fast seek repeats after 490 ms, a normal 5-second one after 150 ms.
  const bool fast = gPanel.heldMs > kHeldMs && gPanel.heldFrames > 15;
  gPanel.cooldownMs = fast ? 490 : 150;
  if (gPlayer.mediaState != 11 && gPlayer.mediaState != 12) return;
  gPlayer.positionMs = PlayPosition();
  // Saves whole seconds from before the jump, 12900 ms as 12, and leaves the slot's time untouched
  // while resumeState is above 0.
  if (gSettings.resumeState < 1) CurrentResume() = gPlayer.positionMs / 1000;
  const int32_t step = fast ? 60000 : 5000;
  SeekSivveltMedia(forward ? gPlayer.positionMs + step : gPlayer.positionMs - step);
}

void TogglePause() {
  const int32_t h = gPlayer.mediaHandle;
  if (gPlayer.paused == 0) {
    gPlayer.paused = 1;
    if (gPlayer.mediaState == 11) eng::PauseGraphMovie(h);
    if (gPlayer.mediaState == 12) eng::HaltSoundHandle(h);
  } else {
    gPlayer.paused = 0;
    if (gPlayer.mediaState == 11) eng::PlayGraphMovie(h, 1);
    if (gPlayer.mediaState == 12) eng::StartSoundHandle(h, 1, 0);
  }
}

void ToggleSubtitles() {
  if (gSettings.subtitlesOn == 1) {
    gSettings.subtitlesOn = 0;
    return;
  }
  gSettings.subtitlesOn = 1;
  if (gSubs.loaded != 1) return;
  DrawSivveltSubtitles(70, 0);
  gPlayer.positionMs = PlayPosition();
  if (gSettings.resumeState < 1) CurrentResume() = gPlayer.positionMs / 1000;
  RepositionSubtitles(gPlayer.positionMs);
}

void StepFont(int32_t delta) {
  gSettings.subtitleFontSize += delta;
  // A step past the limit is pulled back and skips the redraw: 85 + 5 gives 90, then 85 again.
  if (gSettings.subtitleFontSize > 85 || gSettings.subtitleFontSize < 25) {
    gSettings.subtitleFontSize = Clamp(gSettings.subtitleFontSize, 25, 85);
    return;
  }
  DrawSivveltSubtitles(69, gSettings.subtitleFontSize);
}

// Carries out one command; returns the cooldown it sets, -1 when the
// command is not one of the table.
int32_t Run(int32_t command, int32_t s) {
  SivveltSettings& g = gSettings;
  // s comes unchecked from the panel; cases that index the slot arrays must test this first.
  const bool slot = SlotOk(s);
  switch (command) {
    case 1: TogglePause(); return kReleaseCooldown;
    case 2: Seek(true); return gPanel.cooldownMs;
    case 3: Seek(false); return gPanel.cooldownMs;
    case 4: g.repeatOne = 1 - g.repeatOne; return 250;
    case 5: if (gPlayer.playing) PreviousFile(); return 250;
    case 6: if (gPlayer.playing) NextFile(); return 250;
    case 10: gPanel.page = 1; return 250;
    case 11:
      gPanel.page = 2;
      gPanel.folderScroll = 0;
      Renumber();
      return 250;
    case 12:
    case 13:
      if (gPanel.page == 2) {
        gPanel.folderScroll = command == 12 ? (gPanel.folderScroll <= 0 ? 4 : gPanel.folderScroll - 1)
                                            : (gPanel.folderScroll >= 4 ? 0 : gPanel.folderScroll + 1);
        Renumber();
      }
      return 250;
    case 14: g.volume = Clamp(g.volume + 5, 0, 100); VolumeUpdate(); return 150;
    case 15: g.volume = Clamp(g.volume - 5, 0, 100); VolumeUpdate(); return 150;
    case 16: g.imageTime = Clamp(g.imageTime - 50, 60, 1060); return 150;
    case 17: g.imageTime = Clamp(g.imageTime + 50, 60, 1060); return 150;
    case 18: g.zoom = Clamp(g.zoom + 5, 20, 180); return 150;
    case 19: g.zoom = Clamp(g.zoom - 5, 20, 180); return 150;
    case 20: StepFont(5); return 150;
    case 21: StepFont(-5); return 150;
    case 22: g.subtitleOpacity = Clamp(g.subtitleOpacity + 10, 55, 255); return 150;
    case 23: g.subtitleOpacity = Clamp(g.subtitleOpacity - 10, 55, 255); return 150;
    case 24: g.subtitleRaise = Clamp(g.subtitleRaise + 1, 0, 18); return 150;
    case 25: g.subtitleRaise = Clamp(g.subtitleRaise - 1, 0, 18); return 150;
    case 26: g.subtitleLines = Clamp(g.subtitleLines + 1, 3, 10); return 150;
    // Skips 1 and 2: going down from 3 gives 0, and command 26 goes from 0 back to 3 through its
    // lower bound.
    case 27: g.subtitleLines = g.subtitleLines - 1 < 3 ? 0 : g.subtitleLines - 1; return 150;
    case 28: g.subtitleHold = Clamp(g.subtitleHold + 1, 0, 10); return 150;
    case 29: g.subtitleHold = Clamp(g.subtitleHold - 1, 0, 10); return 150;
    case 30: ToggleSubtitles(); return 250;
    case 34:
      if (slot) {
        gSlots.withSubfolders[s] = 1 - gSlots.withSubfolders[s];
        Rescan();
        gSlots.resumeSeconds[s] = 0;
      }
      return 250;
    case 35:
      if (slot) {
        gSlots.playMode[s] = Cycle(gSlots.playMode[s], 2);
        ResetSivveltPlaylist();
      }
      return 250;
    case 36:
    case 37:
      if (slot) {
        const int32_t count = gSlots.mediaCount[s];
        int32_t& next = gSlots.nextFile[s];
        if (count == 0) {
          next = 0;
        } else if (command == 36) {
          next = next + 1 >= count ? 0 : next + 1;
        } else {
          next = next - 1 < 0 ? count - 1 : next - 1;
        }
        // The saved time belonged to the file that was next before, so it must not carry over to
        // the new one.
        gSlots.resumeSeconds[s] = 0;
        ClearHistory();
      }
      return gPanel.heldMs > kHeldMs ? 30 : 150;
    case 44:
      gPanel.page = 0;
      SaveSivveltSettings();
      return 250;
    case 45:
    case 46:
      gPanel.page = gPanel.page == 1 ? 3 : gPanel.page == 3 ? 1 : gPanel.page;
      return 250;
    case 47:
      if (gPlayer.mediaState == 11) {
        gPanel.playSpeed = Cycle(gPanel.playSpeed, 2);
        // playSpeed 0, 1, 2 gives 1.0, 1.5 and 2.0; only movies react.
        eng::SetGraphMovieSpeed(gPlayer.mediaHandle, 1.0 + 0.5 * gPanel.playSpeed);
      }
      return 250;
    case 48: if (slot) DeleteSlot(s); return kReleaseCooldown;
    case 51: gResume.resumeOn = 1 - gResume.resumeOn; return 250;
    case 52: g.markFlag = 1 - g.markFlag; return 250;
    case 53: return 150;
    case 57:
      Rescan();
      for (int k = 0; k < kSlots; ++k) {
        // The index now lies past the end of the rescanned list, for example 7 with 5 files, so
        // the saved time no longer has a file.
        if (gSlots.nextFile[k] >= gSlots.mediaCount[k]) gSlots.resumeSeconds[k] = 0;
      }
      return 250;
    case 58:
      gPanel.page = 4;
      gPlayer.titleTime = 0;
      return 150;
    case 60: gPlayer.picturePaused = 1 - gPlayer.picturePaused; return 250;
    case 61:
      gPlayer.pictureElapsedMs = g.imageTime * 15 + 9999;  // the shown picture is over
      if (gPlayer.pictureCursor > -1) --gPlayer.pictureCursor;
      return 250;
    case 62:
      gPlayer.pictureElapsedMs = g.imageTime * 15 + 9999;
      // Makes the increment below land on 1, the same first step back that PreviousFile takes.
      if (gPlayer.pictureCursor == -1) gPlayer.pictureCursor = 0;
      if (++gPlayer.pictureCursor > kHistoryReplayCap) {
        for (int32_t& entry : gPlayer.pictureHistory) entry = -1;
        gPlayer.pictureCursor = -1;
      }
      return 250;
    case 72:
      gPanel.openSlot = gPanel.openSlot == s ? -1 : s;
      return kReleaseCooldown;
    case 73:
    case 74:
      if (slot) {
        gSlots.volumeOffset[s] = Clamp(gSlots.volumeOffset[s] + (command == 73 ? 1 : -1), -9, 9);
        if (gPlayer.playing) {
          ApplyVolumeTags();
          VolumeUpdate();
        }
      }
      return 150;
    case 75:
      if (slot && gSlots.path[s][0] != 0) MoveSivveltFolderUp();
      return 250;
    case 76: return 250;
    case 77: if (slot) gSlots.rarity[s] = Cycle(gSlots.rarity[s], 5); return 250;
    case 78: if (slot) gSlots.segmentChoice[s] = Cycle(gSlots.segmentChoice[s], 8); return 250;
    case 79: g.pictureMode = Cycle(g.pictureMode, 2); return 250;
    case 80: g.frameStyle = Cycle(g.frameStyle, 2); return 250;
    case 82: g.fitMode = Cycle(g.fitMode, 2); return 250;
    default: return -1;
  }
}

}  // namespace

void RunPanelCommand() {
  if (gPanel.cooldownMs > 0) {
    // Overwrites whatever was requested with a number Run does not know, so presses during a
    // cooldown are dropped, not queued.
    gPanel.command = 54;
    if (gPanel.cooldownMs < kReleaseCooldown) {
      // With 16 ms ticks a 150 ms cooldown runs out after 10 frames, at -10, and the 11th can run
      // a command.
      gPanel.cooldownMs -= gPlayer.tickMs;
    } else if (gPanel.mouseDown == 0) {
      gPanel.cooldownMs = 0;
    }
    return;
  }
  if (gPlayer.loadingKind > 0) return;  // one load in flight: commands wait
  const int32_t cooldown = gPanel.command == 0 ? -1 : Run(gPanel.command, gPanel.commandSlot);
  if (cooldown >= 0) {
    // On page 4 a press without a valid command returns to page 0.
    gPanel.cooldownMs = cooldown;
  } else if (gPanel.page == 4 && gPanel.mouseDown == 1) {
    gPanel.cooldownMs = 250;
    gPanel.page = 0;
  }
}

}  // namespace Trelvo
