// The flip's Windows side: the engine's run state, and the software present,
// which hands the software screen image to GDI in its own 16- or 32-bit
// layout through bit-field masks (nothing is converted; only the scaled cases
// stretch).
#include "RzDisplay.h"
#include "RzGraphicsNeighbours.h"
#include "RzGraphicsState.h"
#include "RzScreenFlip.h"
#include "RzSystem.h"
#include "RzWinApi.h"
#include "RzWindow.h"

namespace ReRaz {

// Reports the engine's end request to the flip and puts the software screen image into the output
// window. The present checks the image, waits for the vertical blank unless that is turned off,
// describes the pixels to GDI and then draws them in one of four ways. Every path returns 0, so a
// skipped present looks the same to the caller as a finished one.
int IsFlipEndRequested() { return IsEngineEndRequested(); }

int PresentSoftwareScreen() {
  const WinAPIFunctions& api = WinAPI();
  const int screenWidth = g_Screen.width, screenHeight = g_Screen.height;
  const bool fullScreen = IsGraphicsFullScreen() != 0;
  double scaleX = 1.0, scaleY = 1.0;
  if (!fullScreen) GetWindowScaleRates(&scaleX, &scaleY);
  const int destWidth = (int)(screenWidth * scaleX);
  // A toolbar keeps the image unscaled vertically.
  const int destHeight = GetToolbarHeight() > 0 ? screenHeight : (int)(screenHeight * scaleY);

  const SoftwareRendererOps* software = SoftwareRenderer();
  MemImg* screen = g_Graphics.screenImages[0];
  MemImgInfo info{};
  // Both screen images must exist although only the first is shown. The short circuit means info
  // is tested only after GetImageInfo has filled it.
  if (!screen || !g_Graphics.screenImages[1] || !software || !software->GetImageInfo || !software->GetColorData ||
      software->GetImageInfo(screen, &info) < 0 || info.pixelType > 1) {
    return 0;
  }
  if (!g_DrawAside.waitVSyncOff) Graphics_Hardware_WaitVSync();

  const ColorData* color = software->GetColorData(info.pixelType == 1, 0, 0);
  // With BI_BITFIELDS, GDI reads three colour masks directly after the header, so the two must
  // stay adjacent and in this order.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } bitmap{};
  const int bytesPerPixel = info.pixelType == 1 ? 4 : 2;
  bitmap.header.biSize = sizeof bitmap.header;
  // The width is the full row pitch in pixels, so padded rows do not skew: 2560 bytes at 4 per
  // pixel give 640.
  bitmap.header.biWidth = info.pitch / bytesPerPixel;
  // A negative height marks the rows as running from top to bottom.
  bitmap.header.biHeight = -screenHeight;
  bitmap.header.biPlanes = 1;
  bitmap.header.biBitCount = (WORD)(bytesPerPixel * 8);
  bitmap.header.biCompression = BI_BITFIELDS;
  bitmap.masks[0] = color ? color->RedMask : 0;
  bitmap.masks[1] = color ? color->GreenMask : 0;
  bitmap.masks[2] = color ? color->BlueMask : 0;
  const BITMAPINFO* header = reinterpret_cast<const BITMAPINFO*>(&bitmap);

  HWND window = static_cast<HWND>(GetOutputWindow());
  if (!window || !api.User32.GetDC) return 0;
  // Taken only after the checks above, so those early returns have no context to release.
  HDC dc = api.User32.GetDC(window);
  if (!dc) return 0;
  if (g_Screen.emulate320x240Present) {
    api.Gdi32.StretchDIBits(dc, 0, 0, 640, 480, 0, 0, 320, 240, info.pixels, header, DIB_RGB_COLORS, SRCCOPY);
  } else if (fullScreen) {
    // Must run before the fit rectangle is read from g_Screen.
    ComputeWindowFitScale();
    api.Gdi32.StretchDIBits(dc, g_Screen.fitLeft, g_Screen.fitTop, g_Screen.fitRight - g_Screen.fitLeft,
                            g_Screen.fitBottom - g_Screen.fitTop, 0, 0, screenWidth, screenHeight, info.pixels, header,
                            DIB_RGB_COLORS, SRCCOPY);
  } else if (destWidth == screenWidth && destHeight == screenHeight) {
    api.Gdi32.SetDIBitsToDevice(dc, 0, 0, screenWidth, screenHeight, 0, 0, 0, screenHeight, info.pixels, header,
                                DIB_RGB_COLORS);
  } else {
    RECT client{};
    api.User32.GetClientRect(window, &client);
    // Centres the image: a client 1000 wide and an image 960 wide give x 20. A client of 900 gives
    // -30, cropping both sides equally.
    const int x = (client.right - client.left - destWidth) / 2, y = (client.bottom - client.top - destHeight) / 2;
    api.Gdi32.StretchDIBits(dc, x, y, destWidth, destHeight, 0, 0, screenWidth, screenHeight, info.pixels, header,
                            DIB_RGB_COLORS, SRCCOPY);
  }
  api.User32.ReleaseDC(window, dc);
  return 0;
}

}  // namespace ReRaz
