// A fake of the game's engine table for host tests: a settable millisecond
// clock (waits advance it), scripted keyboard, mouse and pad, sound handles
// and soft-sound players that keep what they are given, and a log of draws.
// Install() puts it in every row it fakes; the other rows keep the engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "EnginePort.h"

namespace rztest {

struct SoundCall {
  std::string what;  // "start", "halt", "volume", "pan", "nextVolume", "nextPan"
  int sound;
  int value;
};

struct DrawCall {
  int x, y, cx, cy;
  double scale, angle;
  int32_t graph;
  int reverseX;
};

struct TextCall {
  int x, y;
  double scale;
  std::string text;
  uint32_t colour;
  int32_t font;
};

struct SoftSound {
  std::vector<int> left, right;
};

struct FakeEngine {
  // Clock: GetMillisecondClock answers clock; each call then adds step.
  int32_t clock = 1000;
  int32_t step = 0;
  std::vector<int> waits;
  // Input.
  uint8_t keys[256] = {};
  int mouseX = 0, mouseY = 0, mouseButtons = 0, wheel = 0;
  // The window's origin on the screen: the pointer's screen position is the
  // mouse position plus this.
  int windowX = 0, windowY = 0;
  bool xinput = false;
  Trelvo::XInputPadState pad = {};
  int padBits = 0;
  std::vector<int> cursorCalls;
  int closeRequest = 0, maximizeClick = 0;
  // Sound: LoadSoundFromFile gives 100 + the order of loading (missing names
  // listed in missingSounds give -1); soft sounds by file name.
  std::vector<std::string> loadedSounds;
  std::vector<std::string> missingSounds;
  std::vector<SoundCall> soundCalls;
  std::map<std::string, SoftSound> softFiles;
  std::vector<SoftSound> softs;       // handle = index
  std::vector<int> playerLeft, playerRight;  // everything appended
  int queued = 0;                     // what the player holds now
  bool playerMade = true;
  int playerBegun = 0, playerEnded = 0, playerReset = 0;
  // Draws and other records.
  std::vector<DrawCall> draws;
  std::vector<TextCall> texts;  // scaled and plain font text
  std::vector<std::string> log;
  std::vector<std::string> messages;  // ShowGameMessage: "title|text|kind"
  std::vector<std::string> calls;  // window and engine calls worth checking, in order
  int startResult = 0;
  int pumpResult = 0;
  std::string chosenFile;  // ChooseMediaFile's answer (empty: cancelled)

  void Install();
  std::vector<SoundCall> CallsOf(const std::string& what) const;
};

FakeEngine& Fake();

}  // namespace rztest
