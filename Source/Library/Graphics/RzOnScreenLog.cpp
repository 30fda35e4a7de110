// The on-screen log's state, its font and its drawing.
#include "Graphics/RzOnScreenLog.h"

#include "Font/RzFont.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzHandle.h"

namespace ReRaz {

OnScreenLogState g_OnScreen;

int InitOnScreenLog() {
  if (!Graphics_Hardware_IsDisplayReady()) return -1;
  // A repeated call keeps the text and colours already there.
  if (g_OnScreen.setUp) return 0;
  g_OnScreen.charSize = 16;
  g_OnScreen.ownFont = -1;
  // Marks the font as missing, so that the first draw creates it.
  g_OnScreen.fontLost = 1;
  g_OnScreen.displayFlag = 0;
  FillBytes(g_OnScreen.text, 0, sizeof g_OnScreen.text);
  FillBytes(g_OnScreen.color, 0, sizeof g_OnScreen.color);
  FillBytes(g_OnScreen.edgeColor, 0, sizeof g_OnScreen.edgeColor);
  g_OnScreen.setUp = 1;
  return 0;
}

int CreateOnScreenLogFont() {
  OnScreenLogState& s = g_OnScreen;
  // Doing nothing while the flag is 0 makes this cheap enough to call on every draw.
  if (!s.fontLost) return 0;
  int32_t values[5];
  GetFontCreateOptions(values);
  const FontCreateOptions options{values[0], values[1], values[2], values[3], values[4]};
  // The default face at 16 pixels, thickness 4, edged.
  s.ownFont = CreateFontHandleBase(&options, nullptr, 16, 4, kFontTypeEdge, -1, -1, 0, -1, 0);
  if (s.ownFont >= 0) {
    // Ties fontLost to the font's deletion, so that a later draw makes a new one.
    SetFontDeletedFlagAddress(s.ownFont, &s.fontLost);
  } else {
    s.ownFont = -2;
  }
  // Cleared after a failure too, so a failed creation is not tried again on each draw; ownFont
  // stays -2 and only a caller's font can then draw.
  s.fontLost = 0;
  return 0;
}

int DrawOnScreenLog() {
  OnScreenLogState& s = g_OnScreen;
  if (!s.setUp && InitOnScreenLog() < 0) return 0;
  int32_t left = s.area[0], top = s.area[1], right = s.area[2], bottom = s.area[3];
  if (right - left <= 0 || bottom - top <= 0) {
    left = top = 0;
    GetScreenSize(&right, &bottom);
  }
  CreateOnScreenLogFont();
  int32_t font = s.ownFont;
  int lineHeight = s.charSize > 0 ? s.charSize : 16;
  // A caller's font replaces the own font only if its size reads as positive, and it then sets the
  // line height too.
  if (s.callerFont != 0) {
    const int size = GetFontHandleSize(s.callerFont);
    if (size > 0) {
      font = s.callerFont;
      lineHeight = size;
    }
  }
  if (font < 0 || lineHeight <= 0) return 0;
  // Only whole lines are drawn: a height of 490 with 16-pixel lines gives 30.
  int lines = (bottom - top) / lineHeight;
  if (lines > kOnScreenLines) lines = kOnScreenLines;
  for (int line = 0; line < lines; ++line) {
    const WChar* text = s.text[line];
    if (text[0] == 0) continue;
    int x = left;
    const int y = top + line * lineHeight;
    // Runs of one colour and edge colour.
    for (int start = 0; start < kOnScreenLineUnits && text[start];) {
      int end = start + 1;
      // The unit limit is tested before the text, so a line filling all 255 units needs no
      // terminator.
      while (end < kOnScreenLineUnits && text[end] && s.color[line][end] == s.color[line][start] &&
             s.edgeColor[line][end] == s.edgeColor[line][start])
        ++end;
      const int units = end - start;
      DrawStringWithFontBase(x, y, text + start, (uint64_t)units, s.color[line][start], font,
                             s.edgeColor[line][start], 0);
      x += MeasureTextWidthWithFont(text + start, 0, units, font, 0);
      start = end;
    }
  }
  return 0;
}

int GetOnScreenLogDrawFlag() { return g_OnScreen.displayFlag; }

int TermOnScreenLog() {
  OnScreenLogState& s = g_OnScreen;
  if (!s.setUp) return 0;
  if (!s.fontLost && s.ownFont >= 0) {
    // The flag's address is withdrawn before the font is freed, so the deletion no longer reports
    // to it.
    SetFontDeletedFlagAddress(s.ownFont, nullptr);
    FreeTypedHandle(s.ownFont, 0, 0);
  }
  s.fontLost = 1;
  s.ownFont = -1;
  s.setUp = 0;
  return 0;
}

}  // namespace ReRaz
