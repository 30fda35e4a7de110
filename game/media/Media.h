// What the shell calls of the background-media feature (the user's own
// pictures, videos and music behind the game) and the settings it hands it
// at start-up. Implemented by game/media.
#pragma once

#include <cstdint>

namespace Trelvo {

struct SivveltSetup {
  int32_t runState;       // 1 running, -1 stopped with media loaded, -2 stopped
  int32_t areaWidth, areaHeight;
  int32_t centreX, centreY;
  float panelScale;
  int32_t font, fontHalf;
  int32_t textColour, edgeColour;
  int32_t hideDelayMs;
  int32_t fadeLevel, fadeTarget;  // the picture curtain (2550: dark)
  int32_t visibleMs;              // the panel's visibility timer, -1 hidden by the shell
  int32_t extraToggle;            // 1: the panel's mark switch is offered
  char saveFile[2048 * 3];
  char folderListFile[2048 * 3];
  char extensionFile[2048 * 3];
};
extern SivveltSetup gSivvelt;

// When InitSivvelt loads the panel's pictures (its control sheet, the picture
// frames and its three screens): with the rest, or on the first frame the
// panel can show, which a run with the feature off may never reach.
enum class SivveltPanelLoad { AtSetUp, WhenShown };
void InitSivvelt(SivveltPanelLoad panel = SivveltPanelLoad::AtSetUp);
void UpdateSivveltPlayer(int32_t drawnFrame, int32_t a, int32_t b, float scale, float angle);
void UpdateSivveltPanel(int32_t mouseL, int32_t mouseX, int32_t mouseY);
void AddSivveltFolder(const char* folderUtf8);
void SaveSivveltSettings();
// Whether a picture or video is shown (or pending), and whether any media is
// loaded: the shell steps gPanelShow and gPanelShow2 by them.
int32_t SivveltShowsPicture();
int32_t SivveltHasMedia();

}  // namespace Trelvo
