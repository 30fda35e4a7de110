// The panel's drawing pieces: numbers and times in the sheet's digits, the
// seek bar with its own mouse handling, the two black curtains, text labels
// in off-screen screens and the subtitle block. Called by the panel, the
// player (labels, subtitle clears) and start-up (the subtitle font). Texts
// from the user's files are always drawn as literal text.
#include <cstdlib>

#include "EnginePort.h"
#include "MediaState.h"

namespace Trelvo {

namespace {

constexpr int kBackScreen = -2;
constexpr int kNormalBlend = 17;
constexpr int kSubtitleWidth = 1536;  // a subtitle line screen is this wide (+1)
constexpr int kRaiseStep = 54;        // unscaled pixels per subtitleRaise step

int32_t DigitCount(int64_t v) {
  int32_t d = 1;
  for (; v >= 10; v /= 10) ++d;
  return d;
}

// Works from the highest place down, so a digits count above the value's own gives leading zeros:
// 7 in two digits draws 0, then 7.
void DrawDigits(int32_t x0, int32_t y, int64_t v, int32_t digits, int32_t step, const int32_t* images) {
  if (!gPlayer.frameDrawn) return;
  int64_t power = 1;
  for (int k = 1; k < digits; ++k) power *= 10;
  for (int k = 0; k < digits; ++k, power /= 10) {
    eng::DrawGraphAtPoint(x0 + step * k, y, images[(v / power) % 10], 1);
  }
}

// Screen 0 holds the newest line: the oldest screen is moved to the front, wiped and drawn into,
// so the ten are reused in turn. phase names the line to render next, 0 for none, and moves on
// even when this line is empty, or the entry would stick at it.
bool RenderSubtitleLine(int k) {
  if (gSubs.lineWidths[k] > 0) {
    const int32_t oldest = gSubs.lineScreens[9];
    for (int i = 9; i > 0; --i) gSubs.lineScreens[i] = gSubs.lineScreens[i - 1];
    gSubs.lineScreens[0] = oldest;
    if (eng::SetDrawTarget(gSubs.lineScreens[0]) != 0) return false;
    eng::ClearDrawTarget();
    const int32_t w = gSubs.lineWidths[k];
    // Narrows the text without lowering it: a width of 3072 gets a factor of 0.5.
    const double squeeze = w > kSubtitleWidth ? (double)kSubtitleWidth / w : 1.0;
    const int32_t x = w > kSubtitleWidth ? 0 : (kSubtitleWidth - w) / 2;
    eng::SetBlendModeParam(kNormalBlend, gSettings.subtitleOpacity);
    eng::DrawEdgedScaledText(x, 0, squeeze, 1.0, gSubs.text[gSubs.entry][k], (uint32_t)gSivvelt.textColour, gSubs.font,
                             (uint32_t)gSivvelt.edgeColour);
    eng::SetBlendModeParam(kNormalBlend, 255);
    // Moves the block down one line step, so the lines already there keep their place and the new
    // one slides in from below.
    gSubs.scroll += gSubs.lineStep;
  }
  eng::SetDrawTarget(kBackScreen);
  gSubs.phase = (gSubs.phase + 1) % 3;
  gSubs.holdFrames = 0;
  return true;
}

void MakeSubtitleFont(int32_t size) {
  if (gSubs.font != -1) eng::DeleteEngineHandle(gSubs.font);
  gSubs.font = eng::CreateFontHandle(nullptr, size, 9, 1, 0, 2);
  gSubs.lineHeight = eng::GetFontHandleSize(gSubs.font);
  if (gSubs.lineHeight < 1) gSubs.lineHeight = size;
  gSubs.lineStep = (int32_t)(gSubs.lineHeight * 1.25);
  for (int32_t& screen : gSubs.lineScreens) {
    if (screen != -1) eng::DeleteEngineHandle(screen);
    screen = eng::CreateDrawableGraph(kSubtitleWidth + 1, gSubs.lineHeight + 4, 1);
  }
}

void DrawSubtitleBlock() {
  const double sy = gSivvelt.panelScale;
  const double fit = (double)gSivvelt.areaWidth / kSubtitleWidth;
  // The width is capped to fit the area while the height is not: an area 768 wide with panelScale
  // 0.8 gives sx 0.5 and sy 0.8.
  const double sx = sy < fit ? sy : fit;
  const int32_t lines = gSettings.subtitleLines > 10 ? 10 : gSettings.subtitleLines;
  for (int i = 0; i < lines && gPlayer.frameDrawn; ++i) {
    const double y = (gSubs.scroll - kRaiseStep * gSettings.subtitleRaise - gSubs.lineStep * i) * sy;
    eng::DrawGraphRotatedScaledXY(gSivvelt.centreX, (int32_t)(y + gSivvelt.areaHeight), kSubtitleWidth / 2,
                                  gSubs.lineHeight, sx, sy, 0.0, gSubs.lineScreens[i], 1, 0, 0);
  }
  const bool waiting = (gSubs.phase == 1 && gSubs.lineWidths[1] > 0) || (gSubs.phase == 2 && gSubs.lineWidths[2] > 0);
  // With a line height of 40, the block moves a steady 4.1 a frame while a line waits. Otherwise
  // it moves 1.33 plus a tenth of scroll, which slows it until it settles near -13.3, a third of
  // the height above 0.
  const double d = waiting || gSubs.scroll > gSubs.lineHeight ? 0.1 * gSubs.lineHeight + 0.1
                                                                : gSubs.lineHeight / 30.0 + 0.1 * gSubs.scroll;
  gSubs.scroll -= d;
}

}  // namespace

// alignment 0 puts the number's left edge at x, 1 its middle and 2 its right end: 12 with
// alignment 2 at x 336 starts at 248. A value below 0 is drawn as 0.
void DrawSivveltNumber(int32_t x, int32_t y, int32_t value, int32_t alignment, int32_t minimum) {
  const int64_t v = value < 0 ? 0 : value;
  int32_t d = DigitCount(v);
  if (minimum >= 1 && d < minimum) d = minimum;
  DrawDigits(x - d * alignment * 22, y, v, d, 44, gPanelImages.row1060);
}

void DrawSivveltSmallNumber(int32_t x, int32_t y, int32_t value) {
  const int64_t v = value < 0 ? 0 : value;
  const int32_t d = DigitCount(v);
  DrawDigits(x - d * 11, y, v, d, 22, gPanelImages.smallDigits);
}

// The x argument is ignored; the minutes end left of the colon and grow leftwards. 754000 ms gives
// 12:34. Widening before llabs keeps the lowest int32 value from overflowing.
void DrawSivveltTime(int32_t, int32_t y, int32_t ms) {
  const int64_t s = std::llabs((int64_t)ms) / 1000;
  DrawSivveltNumber(336, y, (int32_t)(s / 60), 2, 2);
  if (gPlayer.frameDrawn) eng::DrawGraphAtPoint(326, y, gPanelImages.row1060[10], 1);
  DrawSivveltNumber(444, y, (int32_t)(s % 60), 2, 2);
}

void DrawSivveltSeekBar() {
  if (gPlayer.durationMs <= 1) return;
  if (gPlayer.frameDrawn) {
    eng::DrawGraphAtPoint(0, 75, gPanelImages.seekBar, 1);
    const int32_t knobX = (int32_t)((double)gPlayer.positionMs / gPlayer.durationMs * 608 + 45);
    eng::DrawGraphRotatedAboutCentre(knobX, 127, 24, 25, 1.0, 0.0, gPanelImages.row1060[21], 1, 0, 0);
  }
  if (gPanel.seekHoldMs > 0) gPanel.seekHoldMs -= gPlayer.tickMs;
  if (!gPanel.mouseDown) return;
  const double dx = (gPanel.mouseX - gSivvelt.centreX) / (double)gSivvelt.panelScale;
  const int32_t dy = (int32_t)((gPanel.mouseY - gSivvelt.areaHeight) / (double)gSivvelt.panelScale);
  // The bar's band: bottom-strip x 1..699, y 46..139.
  if ((int32_t)dx < -349 || (int32_t)dx > 349 || dy < -234 || dy > -141) return;
  if (gPanel.seekHoldMs < 1 && gPanel.cooldownMs < 1) {
    // The knob starts at 45, which is 305 left of the panel's middle; a dx of -1 gives p 304 of
    // 608, half the duration.
    int32_t p = (int32_t)(dx + 305);
    p = p < 0 ? 0 : p > 607 ? 607 : p;
    SeekSivveltMedia((int32_t)(p / 608.0 * gPlayer.durationMs));
    // While the button stays down the next seek waits 300 ms; frames in between give command 54
    // instead of 53.
    gPanel.seekHoldMs = 300;
    gPanel.command = 53;
  } else {
    gPanel.command = 54;
  }
}

int32_t UpdateSivveltDimmer(int32_t) {
  const int32_t tick = gPlayer.tickMs;
  for (int which = 0; which < 2; ++which) {
    int32_t& level = CurtainLevel(which);
    const int32_t target = CurtainTarget(which);
    if (target < level) {
      // Levels are ten times the alpha, so 2550 is fully dark.
      level = level - 10 * tick < target ? target : level - 10 * tick;  // 255 ms from dark to clear
    } else if (target > level) {
      level = level + 15 * tick > target ? target : level + 15 * tick;  // 170 ms from clear to dark
    }
    // A target lasts for one call; a curtain that is to stay dark has to be raised again before
    // the next.
    CurtainTarget(which) = 0;
  }
  int32_t veil = CurtainLevel(0);
  if (gSettings.pictureMode == 0 && CurtainLevel(1) > veil) veil = CurtainLevel(1);
  if (gPlayer.frameDrawn && veil > 0) {
    eng::SetBlendModeParam(kNormalBlend, veil / 10);
    eng::DrawRectangle(0, 0, gSivvelt.areaWidth, gSivvelt.areaHeight, eng::MakeScreenColorValue(0, 0, 0), 1);
    eng::SetBlendModeParam(kNormalBlend, 255);
  }
  return 0;
}

// Takes its text from gPlayer.titleText, which must be set first. The old screen is deleted and
// *handle replaced, so a kept copy of the old handle is dead. The back screen is the drawing
// target afterwards, whatever it was before.
void MakeSivveltLabel(int32_t* handle, int32_t width) {
  const char* text = gPlayer.titleText;
  const int32_t font = gSivvelt.font;
  const int32_t w = eng::GetTextWidthWithFont(text, font);
  int32_t h = eng::GetFontHandleSize(font);
  if (h < 1) h = 1;
  const double scale = w > width ? (double)width / w : 1.0;
  const int32_t x = w > width ? 0 : (width - w) / 2;
  if (*handle != -1) eng::DeleteEngineHandle(*handle);
  *handle = eng::CreateDrawableGraph(width + 1, h + 2, 1);
  if (eng::SetDrawTarget(*handle) == 0) {
    if (gSivvelt.edgeColour != -1) {
      eng::DrawScaledTextWithFont(x + 1, 2, scale, 1.0, text, (uint32_t)gSivvelt.edgeColour, font);
    }
    eng::DrawScaledTextWithFont(x, 0, scale, 1.0, text, (uint32_t)gSivvelt.textColour, font);
  }
  eng::SetDrawTarget(kBackScreen);
}

void DrawSivveltSubtitles(int32_t command, int32_t value) {
  if (command == 69) {
    MakeSubtitleFont(value);
  } else if (command == 70) {
    for (int32_t screen : gSubs.lineScreens) {
      if (eng::SetDrawTarget(screen) != 0) break;
      eng::ClearDrawTarget();
    }
    eng::SetDrawTarget(kBackScreen);
    gSubs.phase = 0;
    gSubs.scroll = 0.0;
  } else if (command == 71) {
    if (value < 0 || value >= kSubtitleEntries) return;
    gSubs.phase = 0;
    gSubs.entry = value;
    for (int k = 0; k < 3; ++k) {
      const char* line = gSubs.text[value][k];
      gSubs.lineWidths[k] = line[0] ? eng::GetTextWidthWithFont(line, gSubs.font) : 0;
    }
    RenderSubtitleLine(0);
  } else {
    // The next line waits until the one before it has slid into place, with scroll at or below 0.
    if ((gSubs.phase == 1 || gSubs.phase == 2) && gSubs.scroll <= 0.0 && !RenderSubtitleLine(gSubs.phase)) return;
    DrawSubtitleBlock();
  }
}

}  // namespace Trelvo
