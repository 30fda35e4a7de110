// The software renderer's present on Windows, which hands the software screen
// image to GDI through bit-field masks: a 32-bit screen as it is, a 5-6-5
// screen widened to 32 bits first (only the scaled cases stretch), through a
// device context kept between presents.
#include "RzDisplay.h"
#include "RzGraphicsNeighbours.h"
#include "RzGraphicsRecords.h"
#include "RzGraphicsState.h"
#include "RzMemory.h"
#include "RzPixelConvert.h"
#include "RzScreenFlip.h"
#include "RzSystem.h"
#include "RzWinApi.h"
#include "RzWindow.h"

namespace ReRaz {

namespace {

// The 5-6-5 screen widened for GDI, kept between presents: GDI's own
// widening of a 16-bit image to the 32-bit display took most of a present.
struct WidenedScreen {
  uint8_t* pixels = nullptr;
  size_t bytes = 0;
};
WidenedScreen g_Widened;

// The output window's device context, kept between presents: getting and
// releasing one every present cost 0.06-0.2 ms of a 1 ms present. Renewed
// when the output window changes or is gone.
struct KeptDC {
  HWND window = nullptr;
  HDC dc = nullptr;
};
KeptDC g_Kept;

void ReleaseWidened() {
  if (g_Widened.pixels) RZ_FREE(g_Widened.pixels);
  g_Widened = WidenedScreen{};
}

void ReleaseKeptDC() {
  if (g_Kept.dc) WinAPI().User32.ReleaseDC(g_Kept.window, g_Kept.dc);
  g_Kept = KeptDC{};
}

HDC OutputDC(HWND window) {
  const WinAPIFunctions& api = WinAPI();
  if (g_Kept.dc && g_Kept.window == window && api.User32.IsWindow(window)) return g_Kept.dc;
  ReleaseKeptDC();
  HDC dc = api.User32.GetDC(window);
  if (dc) g_Kept = KeptDC{window, dc};
  return dc;
}

// What GDI is handed: pixels, pixels per row and the layout.
struct PresentSource {
  const void* pixels;
  LONG rowPixels;
  WORD bitCount;
  DWORD masks[3];
};

bool IsRgb565(const ColorData* color) {
  return color && color->RedMask == 0xF800 && color->GreenMask == 0x07E0 && color->BlueMask == 0x001F;
}

// The screen image in its own layout, or widened when it is 5-6-5, covers
// the screen and the copy can be had (else GDI widens it, as before).
PresentSource SourceOf(const MemImgInfo& info, const ColorData* color, int width, int height) {
  const int bytesPerPixel = info.pixelType == 1 ? 4 : 2;
  PresentSource source{info.pixels, info.pitch / bytesPerPixel, (WORD)(bytesPerPixel * 8),
                       {color ? color->RedMask : 0, color ? color->GreenMask : 0, color ? color->BlueMask : 0}};
  if (info.pixelType == 1 || !IsRgb565(color) || width <= 0 || height <= 0 || width > info.width ||
      height > info.height) {
    return source;
  }
  const size_t bytes = (size_t)width * (size_t)height * 4;
  if (g_Widened.bytes != bytes) {
    ReleaseWidened();
    g_Widened.pixels = static_cast<uint8_t*>(RZ_ALLOC(bytes));
    if (!g_Widened.pixels) return source;
    g_Widened.bytes = bytes;
  }
  WidenRgb565ForDisplay(g_Widened.pixels, width * 4, info.pixels, info.pitch, width, height);
  return PresentSource{g_Widened.pixels, width, 32, {0xFF0000, 0xFF00, 0xFF}};
}

}  // namespace

void ReleaseSoftwarePresent() {
  ReleaseWidened();
  ReleaseKeptDC();
}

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
  if (!screen || !g_Graphics.screenImages[1] || !software || !software->GetImageInfo || !software->GetColorData ||
      software->GetImageInfo(screen, &info) < 0 || info.pixelType > 1) {
    return 0;
  }
  if (!g_DrawAside.waitVSyncOff) Graphics_Hardware_WaitVSync();

  HWND window = static_cast<HWND>(GetOutputWindow());
  if (!window || !api.User32.GetDC || !api.User32.IsWindow) return 0;
  const PresentSource source =
      SourceOf(info, software->GetColorData(info.pixelType == 1, 0, 0), screenWidth, screenHeight);
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } bitmap{};
  bitmap.header.biSize = sizeof bitmap.header;
  bitmap.header.biWidth = source.rowPixels;
  bitmap.header.biHeight = -screenHeight;
  bitmap.header.biPlanes = 1;
  bitmap.header.biBitCount = source.bitCount;
  bitmap.header.biCompression = BI_BITFIELDS;
  for (int i = 0; i < 3; ++i) bitmap.masks[i] = source.masks[i];
  const BITMAPINFO* header = reinterpret_cast<const BITMAPINFO*>(&bitmap);
  const void* pixels = source.pixels;

  HDC dc = OutputDC(window);
  if (!dc) return 0;
  if (g_Screen.emulate320x240Present) {
    api.Gdi32.StretchDIBits(dc, 0, 0, 640, 480, 0, 0, 320, 240, pixels, header, DIB_RGB_COLORS, SRCCOPY);
  } else if (fullScreen) {
    ComputeWindowFitScale();
    api.Gdi32.StretchDIBits(dc, g_Screen.fitLeft, g_Screen.fitTop, g_Screen.fitRight - g_Screen.fitLeft,
                            g_Screen.fitBottom - g_Screen.fitTop, 0, 0, screenWidth, screenHeight, pixels, header,
                            DIB_RGB_COLORS, SRCCOPY);
  } else if (destWidth == screenWidth && destHeight == screenHeight) {
    api.Gdi32.SetDIBitsToDevice(dc, 0, 0, screenWidth, screenHeight, 0, 0, 0, screenHeight, pixels, header,
                                DIB_RGB_COLORS);
  } else {
    RECT client{};
    api.User32.GetClientRect(window, &client);
    const int x = (client.right - client.left - destWidth) / 2, y = (client.bottom - client.top - destHeight) / 2;
    api.Gdi32.StretchDIBits(dc, x, y, destWidth, destHeight, 0, 0, screenWidth, screenHeight, pixels, header,
                            DIB_RGB_COLORS, SRCCOPY);
  }
  return 0;
}

}  // namespace ReRaz
