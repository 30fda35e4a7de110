// Read-only queries of screens, graphs, display modes and draw settings, and
// the table of standard colour formats with the choice of one for a texture.
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"

namespace ReRaz {

namespace {

struct StandardColorTable {
  ColorData formats[kStandardColorFormatCount];
};

// The slot numbers are a contract with ClassifyColorFormat, which returns them as plain numbers,
// so both must change together. Slots not filled here, such as 0 to 5, keep the zeros of the
// initialiser.
StandardColorTable BuildStandardColorTable() {
  StandardColorTable t{};
  ColorData* f = t.formats;
  // Masks are given as red, green, blue, alpha. Slots 6, 8 and 10 are the 16 bit layouts: 5-6-5
  // without alpha, 4-4-4-4, and 5-5-5 with one alpha bit.
  SetupColorDataFromMasks(&f[6], 16, 0xF800, 0x07E0, 0x001F, 0);
  SetupColorDataFromMasks(&f[7], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  SetupColorDataFromMasks(&f[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  SetupColorDataFromMasks(&f[9], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  SetupColorDataFromMasks(&f[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  // At 32 bits alpha test needs no layout of its own and shares the one with 8 bits of alpha.
  f[11] = f[9];
  for (int kind = 1; kind <= 11; ++kind) {
    // Block kinds 1 to 11 land in slots 12 to 22. They start from the 32 bit alpha format, then
    // take their own type and a depth of 4 bits for kind 1 or 8 for the others.
    f[11 + kind] = f[9];
    f[11 + kind].FormatType = (uint8_t)kind;
    f[11 + kind].BitDepth = (uint8_t)(kind == 1 ? 4 : 8);
  }
  // Channel-described formats: 4 channels (24-26), 1 channel (27-30), 2 channels (31-34).
  struct Channels {
    int index, count, bits, isFloat;
  };
  static const Channels kChannels[] = {
      {24, 4, 16, 0}, {25, 4, 16, 1}, {26, 4, 32, 1}, {27, 1, 8, 0},  {28, 1, 16, 0}, {29, 1, 16, 1},
      {30, 1, 32, 1}, {31, 2, 8, 0},  {32, 2, 16, 0}, {33, 2, 16, 1}, {34, 2, 32, 1},
  };
  for (const Channels& c : kChannels) {
    // The depth is channels times bits, so slot 26 is 4 * 32 = 128 bits. The masks are zero
    // because the channel count, width and float flag describe the format.
    SetupColorDataFromMasks(&f[c.index], c.count * c.bits, 0, 0, 0, 0, c.count, c.bits, c.isFloat);
  }
  // Slots from 35 on are the render target twins of earlier ones. The loop keeps a fixed distance
  // of 14, so slot 48 copies slot 34.
  f[35] = f[6];
  f[36] = f[7];
  f[37] = f[9];
  for (int i = 0; i < 11; ++i) f[38 + i] = f[24 + i];
  return t;
}

// The screen size of the current mode, as draw targets see it.
void ScreenSize(int32_t* width, int32_t* height) {
  *width = g_Screen.requestedWidth ? g_Screen.requestedWidth : g_Screen.width ? g_Screen.width : 640;
  *height = g_Screen.requestedHeight ? g_Screen.requestedHeight : g_Screen.height ? g_Screen.height : 480;
}

}  // namespace

const ColorData* GetStandardColorDataByIndex(int index) {
  // Built once; the static's guard keeps loading threads from racing the build.
  static const StandardColorTable table = BuildStandardColorTable();
  // Out of range indexes give null. Other pointers stay valid until the program's static objects
  // are destroyed, and callers don't own them.
  if (index < 0 || index >= kStandardColorFormatCount) return nullptr;
  return &table.formats[index];
}

const ColorData* GetStandardColorData(int alpha, int alphaTest, int is32Bit, int renderTarget) {
  // The block, channel and float fields stay zero, so only the depth and the three flags decide.
  // Alpha with 32 bits and no render target gives slot 9.
  GraphFormatRequest request{};
  request.alpha = (uint8_t)(alpha != 0);
  request.alphaTest = (uint8_t)(alphaTest != 0);
  request.colorBits = (uint8_t)(is32Bit ? 32 : 16);
  request.renderTarget = (uint8_t)(renderTarget != 0);
  return GetStandardColorDataByIndex(ClassifyColorFormat(&request));
}

// The tests run from most to least specific: block kind, one or two channels, 4 or 8 bit colour,
// then four channel formats. An earlier match hides later fields; a block kind, for instance,
// ignores renderTarget.
int ClassifyColorFormat(const GraphFormatRequest* request) {
  const int kind = request->blockKind;
  const int channels = request->channelCount;
  const int channelBits = request->channelBits;
  const bool isFloat = request->floatKind != 0;
  const bool renderTarget = request->renderTarget != 0;
  const int bits = request->colorBits;
  const bool alpha = request->alpha != 0;
  const int alphaTest = request->alphaTest;
  // The bits per channel when given, else the colour bits against their own limit.
  auto below = [&](int channelLimit, int bitsLimit) {
    // Returns 1 to step down to the narrower format in the slot before. One integer channel of 8
    // bits gives 28 - 1 = 27; with no channel bits but 32 colour bits it stays at 28.
    return channelBits != 0 ? (channelBits < channelLimit ? 1 : 0) : (bits < bitsLimit ? 1 : 0);
  };
  if (kind >= 1 && kind <= 11) return 11 + kind;
  if (channels == 1) {
    if (renderTarget) return isFloat ? 44 - below(32, 32) : 42 - below(16, 16);
    return isFloat ? 30 - below(32, 32) : 28 - below(16, 16);
  }
  if (channels == 2) {
    // The colour bit limits are twice the channel limits here, since colour bits count both
    // channels together.
    if (renderTarget) return isFloat ? 48 - below(32, 64) : 46 - below(16, 32);
    return isFloat ? 34 - below(32, 64) : 32 - below(16, 32);
  }
  if (bits == 4) return alpha ? 2 : alphaTest ? 4 : 0;
  if (bits == 8) return alpha ? 3 : alphaTest ? 5 : 1;
  // Any depth other than 16 counts as 32 bit from here on.
  const int wide = bits != 16 ? 1 : 0;
  if (!renderTarget) {
    // With channelBits 0 and 32 colour bits, 32 is below 128, so a plain float request gets slot
    // 25, the 16 bit float format.
    if (isFloat) return 26 - below(32, 128);
    if (channelBits >= 9) return 24;
    if (alpha) return 8 + wide;
    if (!alphaTest) return 6 + wide;
    return 10 + wide;
  }
  if (isFloat) return 40 - below(32, 128);
  if (channelBits >= 9) return 38;
  // Render targets with alpha have a single slot, a 32 bit one, so a 16 bit request gets it too.
  if (alpha || alphaTest == 1) return 37;
  return 35 + wide;
}

// ---- Screen and display ----

int GetScreenSize(int32_t* width, int32_t* height) {
  // Reads the actual size, with 640 x 480 until one is set; the ScreenSize helper above prefers
  // the requested size.
  if (width) *width = g_Screen.width ? g_Screen.width : 640;
  if (height) *height = g_Screen.height ? g_Screen.height : 480;
  return 0;
}

int GetRequestedScreenSize(int32_t* width, int32_t* height, int32_t* colorBits) {
  // Passed on raw, without a default: 0 means that no size was requested.
  if (width) *width = g_Screen.requestedWidth;
  if (height) *height = g_Screen.requestedHeight;
  if (colorBits) *colorBits = ScreenColorBits();
  return 0;
}

int GetScreenColorBitDepth() { return ScreenColorBits(); }
int GetFullScreenResolutionMode() { return g_Screen.fullScreenResolutionMode; }
int GetWindow640x480Setting() { return g_Screen.emulate320x240; }

int IsFullScreenScaledMode() { return IsGraphicsFullScreen() && g_Screen.fullScreenResolutionMode != 0 ? 1 : 0; }

DisplayModeInfo GetDisplayModeInfo(int modeIndex, int displayIndex) {
  const DisplayModeInfo none{-1, -1, -1, -1};
  // Failure is reported by -1 in all four fields, so callers can test any one of them.
  if (EnsureDisplayInfo() < 0 || displayIndex < 0 || displayIndex >= g_DisplayTable.count) return none;
  const DisplayEntry& display = g_DisplayTable.entries[displayIndex];
  if (modeIndex < 0 || modeIndex >= display.modeCount || !display.modes) return none;
  return display.modes[modeIndex];
}

int GetDisplayModeCount(int displayIndex) {
  if (EnsureDisplayInfo() < 0 || displayIndex < 0 || displayIndex >= g_DisplayTable.count) return -1;
  return g_DisplayTable.entries[displayIndex].modeCount;
}

// ---- Draw settings ----

int GetDrawAddColor(int32_t* red, int32_t* green, int32_t* blue) {
  if (red) *red = g_DrawState.addColor[0];
  if (green) *green = g_DrawState.addColor[1];
  if (blue) *blue = g_DrawState.addColor[2];
  return 0;
}

int GetBlendModeParam(int32_t* mode, int32_t* param) {
  if (mode) *mode = g_DrawState.blendMode;
  if (param) *param = g_DrawState.blendParam;
  return 0;
}

// The flag is stored inverted, so a zeroed state reads as switched on.
int GetGraphCreateOption() { return g_DrawAside.graphCreateOptionInverted == 0 ? 1 : 0; }
int GetNoHalfPixelOffset() { return GraphicsCaps().noHalfPixelOffset; }
int GetWaitVSync() { return g_DrawAside.waitVSyncOff == 0 ? 1 : 0; }
int HasGraphRestoreHook() { return g_DrawAside.restoreHook ? 1 : 0; }
int GetShaderVersionLevel() { return Graphics_Hardware_GetShaderVersionLevel(); }

int IsHardwareRenderingUsable() {
  // Before initialisation no renderer is running, so the answer is whether hardware has been
  // refused; afterwards it is what is really in use.
  if (!IsGraphicsInitialized()) return g_DrawAside.hardwareRefused == 0 ? 1 : 0;
  return IsHardwareInUse();
}

int GetTransparentColorKey(int32_t* red, int32_t* green, int32_t* blue) {
  if (ScreenColorBits() == 8) return -1;
  // The key is packed as 0xRRGGBB: 0xFF8000 gives 255, 128, 0. All three pointers must be valid
  // here, and they are left untouched when -1 is returned.
  const uint32_t key = g_DrawAside.transparentColorKey;
  *red = (int32_t)(key >> 16 & 0xFF);
  *green = (int32_t)(key >> 8 & 0xFF);
  *blue = (int32_t)(key & 0xFF);
  return 0;
}

// ---- Graphs ----

int QueryGraphSize(int32_t handle, int32_t* width, int32_t* height) {
  // Tries the screen handles, then graphs, then shadow maps. The outputs are written only on
  // success, and either may be null.
  int32_t w, h;
  if (handle == kScreenFront || handle == kScreenBack) {
    ScreenSize(&w, &h);
  } else if (const GraphRecord* graph = GetGraphRecord(handle, 0)) {
    w = graph->width;
    h = graph->height;
  } else if (QueryShadowMapSize(handle, &w, &h) < 0) {
    return -1;
  }
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

int QueryGraphTextureSize(int32_t handle, int32_t* width, int32_t* height) {
  int32_t w, h;
  if (const GraphRecord* graph = GetGraphRecord(handle, 0)) {
    const GraphImageInfo* image = graph->image;
    // A graph made of several tiles reports the texture size of its first tile only. Without tiles
    // the graph's own size stands in.
    if (image && image->tileCount > 0) {
      w = image->tiles[0].textureWidth;
      h = image->tiles[0].textureHeight;
    } else {
      w = graph->width;
      h = graph->height;
    }
  } else if (QueryShadowMapSize(handle, &w, &h) < 0) {
    return -1;
  }
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

int CopyDrawScreenRectToGraph(int x1, int y1, int x2, int y2, int32_t graph) {
  const GraphRecord* record = GetGraphRecord(graph, 0);
  // The right and bottom edges are exclusive and the sizes must match exactly, as nothing is
  // scaled: (10, 20) to (110, 70) needs a graph of 100 x 50.
  if (!record || record->width != x2 - x1 || record->height != y2 - y1) return -1;
  const DrawState& s = g_DrawState;
  return CopyGraphRectToGraph(s.drawTarget[0], s.drawTargetSurface[0], s.drawTargetMipLevel[0], x1, y1, x2, y2, 0, 0,
                              graph);
}

uint32_t GetDrawScreenPixel(int x, int y) {
  const DrawState& s = g_DrawState;
  // Positions outside the draw target return all bits set and never reach the renderer.
  if (x < 0 || y < 0 || x >= s.drawTargetWidth || y >= s.drawTargetHeight) return 0xFFFFFFFFu;
  return DrawOps(IsHardwareInUse()).GetPixel(x, y);
}

}  // namespace ReRaz
