// The inputs of the present placement (see RzPresentPlaceWin.h).
#include "Graphics/Windows/RzPresentPlaceWin.h"

#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsView.h"
#include "System/RzWindow.h"

namespace ReRaz {

PresentPlaceInput ReadPresentPlaceInput(const EngineWindowState& window, int clientHeight) {
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  // The fit rectangle keeps the value from this initialisation in windowed mode and in resolution
  // mode 2, because the branch that copies it is skipped for both.
  PresentPlaceInput in{};
  in.screenWidth = width, in.screenHeight = height;
  in.fullScreen = !IsWindowedMode();
  in.resolutionMode = GetFullScreenResolutionMode();
  if (in.fullScreen && in.resolutionMode != 2) {
    ComputeWindowFitScale();
    const ScreenSettings& screen = *FrontView().screen;
    in.fit = PixelRect{screen.fitLeft, screen.fitTop, screen.fitRight, screen.fitBottom};
  }
  GetWindowScaleRates(&in.scaleX, &in.scaleY);
  in.emulate320x240 = FrontView().screen->emulate320x240;
  in.sizeSwitch = window.settings.explicitSize != 0;
  // Reads in.sizeSwitch, so it must come after the line that sets it. An explicit size wins over
  // centring: a maximised window that has one is not centred.
  in.centre = window.maximized && !in.sizeSwitch;
  in.toolbarHeight = GetToolbarHeight();
  in.clientHeight = clientHeight;
  return in;
}

}  // namespace ReRaz
