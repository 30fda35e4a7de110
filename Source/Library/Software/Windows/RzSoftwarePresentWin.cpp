// The software renderer's present on Windows, which hands the software screen
// image to GDI through bit-field masks: a 32-bit screen as it is, a 5-6-5
// screen widened to 32 bits first (band by band when unscaled; only the scaled
// cases stretch), through a device context kept between presents.
#include <algorithm>

#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzMemory.h"
#include "Image/RzPixelConvert.h"
#include "Graphics/RzScreenFlip.h"
#include "System/RzSystem.h"
#include "Core/Windows/RzWinApi.h"
#include "System/RzWindow.h"

namespace ReRaz {

namespace {

// The 5-6-5 screen widened for GDI, kept between presents: GDI's own
// widening of a 16-bit image to the 32-bit display took most of a present.
// Unscaled, it holds one band of rows at a time.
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

// Unscaled, the widened rows go to GDI in bands of about this size, each
// still in the core's cache when GDI reads it: a whole widened frame written
// and then read back cost about 0.07 ms more a 640 x 480 present.
constexpr size_t kBandBytes = 128 * 1024;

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

constexpr PresentSource kWidenedLayout{nullptr, 0, 32, {0xFF0000, 0xFF00, 0xFF}};

// Whether the screen is widened: 5-6-5 and covering the screen.
bool IsWidened(const MemImgInfo& info, const ColorData* color, int width, int height) {
  return info.pixelType != 1 && IsRgb565(color) && width > 0 && height > 0 && width <= info.width &&
         height <= info.height;
}

uint8_t* WidenedBuffer(size_t bytes) {
  if (g_Widened.bytes != bytes) {
    ReleaseWidened();
    g_Widened.pixels = static_cast<uint8_t*>(RZ_ALLOC(bytes));
    if (g_Widened.pixels) g_Widened.bytes = bytes;
  }
  return g_Widened.pixels;
}

// The screen image in its own layout, or widened when that applies and the
// copy can be had (else GDI widens it, as before).
PresentSource SourceOf(const MemImgInfo& info, const ColorData* color, int width, int height) {
  const int bytesPerPixel = info.pixelType == 1 ? 4 : 2;
  PresentSource source{info.pixels, info.pitch / bytesPerPixel, (WORD)(bytesPerPixel * 8),
                       {color ? color->RedMask : 0, color ? color->GreenMask : 0, color ? color->BlueMask : 0}};
  if (!IsWidened(info, color, width, height)) return source;
  uint8_t* widened = WidenedBuffer((size_t)width * (size_t)height * 4);
  if (!widened) return source;
  WidenRgb565ForDisplay(widened, width * 4, info.pixels, info.pitch, width, height);
  source = kWidenedLayout;
  source.pixels = widened;
  source.rowPixels = width;
  return source;
}

// GDI's header for rows of a source, top row first.
struct DibHeader {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

DibHeader HeaderOf(const PresentSource& source, int rows) {
  DibHeader bitmap{};
  bitmap.header.biSize = sizeof bitmap.header;
  bitmap.header.biWidth = source.rowPixels;
  bitmap.header.biHeight = -rows;
  bitmap.header.biPlanes = 1;
  bitmap.header.biBitCount = source.bitCount;
  bitmap.header.biCompression = BI_BITFIELDS;
  for (int i = 0; i < 3; ++i) bitmap.masks[i] = source.masks[i];
  return bitmap;
}

// The unscaled 5-6-5 screen widened and handed to GDI band by band; false
// when no band buffer can be had.
bool PresentWidenedBands(HDC dc, const MemImgInfo& info, int width, int height) {
  const int bandRows = std::clamp((int)(kBandBytes / ((size_t)width * 4)), 1, height);
  uint8_t* widened = WidenedBuffer((size_t)width * (size_t)bandRows * 4);
  if (!widened) return false;
  PresentSource band = kWidenedLayout;
  band.pixels = widened;
  band.rowPixels = width;
  for (int top = 0; top < height; top += bandRows) {
    const int rows = std::min(bandRows, height - top);
    WidenRgb565ForDisplay(widened, width * 4, info.pixels + (size_t)top * (size_t)info.pitch, info.pitch, width,
                          rows);
    const DibHeader bitmap = HeaderOf(band, rows);
    WinAPI().Gdi32.SetDIBitsToDevice(dc, 0, top, width, rows, 0, 0, 0, rows, band.pixels,
                                     reinterpret_cast<const BITMAPINFO*>(&bitmap), DIB_RGB_COLORS);
  }
  return true;
}

}  // namespace

void ReleaseSoftwarePresent() {
  ReleaseWidened();
  ReleaseKeptDC();
}

int PresentSoftwareScreen() {
  const WinAPIFunctions& api = WinAPI();
  const GraphicsFrontView& front = FrontView();
  const ScreenSettings& mode = *front.screen;
  const int screenWidth = mode.width, screenHeight = mode.height;
  const bool fullScreen = IsGraphicsFullScreen() != 0;
  double scaleX = 1.0, scaleY = 1.0;
  if (!fullScreen) GetWindowScaleRates(&scaleX, &scaleY);
  const int destWidth = (int)(screenWidth * scaleX);
  // A toolbar keeps the image unscaled vertically.
  const int destHeight = GetToolbarHeight() > 0 ? screenHeight : (int)(screenHeight * scaleY);

  const SoftwareRendererOps* software = SoftwareRenderer();
  MemImg* screen = front.system->screenImages[0];
  MemImgInfo info{};
  if (!screen || !front.system->screenImages[1] || !software || !software->GetImageInfo || !software->GetColorData ||
      software->GetImageInfo(screen, &info) < 0 || info.pixelType > 1) {
    return 0;
  }
  if (!front.settings->waitVSyncOff) WaitForVBlank();

  HWND window = static_cast<HWND>(GetOutputWindow());
  if (!window || !api.User32.GetDC || !api.User32.IsWindow) return 0;
  const ColorData* color = software->GetColorData(info.pixelType == 1, 0, 0);
  const bool unscaled = !mode.emulate320x240Present && !fullScreen && destWidth == screenWidth &&
                        destHeight == screenHeight;
  if (unscaled && IsWidened(info, color, screenWidth, screenHeight)) {
    HDC dc = OutputDC(window);
    if (!dc || PresentWidenedBands(dc, info, screenWidth, screenHeight)) return 0;
  }
  const PresentSource source = SourceOf(info, color, screenWidth, screenHeight);
  const DibHeader bitmap = HeaderOf(source, screenHeight);
  const BITMAPINFO* header = reinterpret_cast<const BITMAPINFO*>(&bitmap);
  const void* pixels = source.pixels;

  HDC dc = OutputDC(window);
  if (!dc) return 0;
  if (mode.emulate320x240Present) {
    api.Gdi32.StretchDIBits(dc, 0, 0, 640, 480, 0, 0, 320, 240, pixels, header, DIB_RGB_COLORS, SRCCOPY);
  } else if (fullScreen) {
    ComputeWindowFitScale();
    api.Gdi32.StretchDIBits(dc, mode.fitLeft, mode.fitTop, mode.fitRight - mode.fitLeft, mode.fitBottom - mode.fitTop,
                            0, 0, screenWidth, screenHeight, pixels, header, DIB_RGB_COLORS, SRCCOPY);
  } else if (unscaled) {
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
