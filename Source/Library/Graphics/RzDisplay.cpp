// Graphics start and end, the screen-mode change, the screen geometry, the
// software screen images and the shared work buffers.
#include "Graphics/RzDisplay.h"

#include "Core/RzClock.h"
#include "Font/RzFont.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzHandle.h"
#include "Core/RzLog.h"
#include "Graphics/RzMask.h"
#include "Core/RzMath.h"
#include "Core/RzMemory.h"
#include "Model/RzModel.h"
#include "Graphics/RzShaderHandle.h"
#include "Software/RzSoftImage.h"
#include "Software/RzSoftwarePresent.h"

namespace ReRaz {

// Two size pairs live side by side: requestedWidth and requestedHeight keep what was asked, 0 when
// nothing was, while StoreScreenSize fills width and height with 640 and 480 in place of a 0. A
// colorBits of 0 means unset.
ScreenSettings g_Screen;
GraphicsSystemState g_Graphics;

namespace {

void SetDefaultColorType(int is32Bit) { DrawOps(0).SetMemoryColorType(is32Bit); }

// Graphs, then the shader, buffer and shadow-map handle types with their
// module's callbacks.
void RegisterGraphicsHandleTypes() {
  RegisterGraphHandleType();
  RegisterGraphicsResourceHandleTypes();
}

// The requested size wins and the stored one is the fallback, so after StoreScreenSize(0, 0) this
// gives 640; before the first store it can still give 0.
int32_t CurrentWidth() { return g_Screen.requestedWidth ? g_Screen.requestedWidth : g_Screen.width; }
int32_t CurrentHeight() { return g_Screen.requestedHeight ? g_Screen.requestedHeight : g_Screen.height; }

// Unlike StoreScreenMode, this also switches the software renderer's memory colour type: 32 bits
// choose 1, while 8 and 16 bits choose 0.
void StoreMode(int width, int height, int colorBits, int refreshRate) {
  StoreScreenSize(width, height);
  g_Screen.colorBits = colorBits;
  g_Screen.refreshRate = refreshRate;
  SetDefaultColorType(colorBits == 32 ? 1 : 0);
}

// The largest display width and height, for the fitting check of a mode change.
void LargestDisplay(int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (EnsureDisplayInfo() == 0 && g_DisplayTable.count > 0) {
    // The two maxima are taken apart and may come from different displays: 1920x1080 beside
    // 1080x1920 gives 1920x1920.
    for (int32_t i = 0; i < g_DisplayTable.count; ++i) {
      const DisplayEntry& e = g_DisplayTable.entries[i];
      if (e.width > *width) *width = e.width;
      if (e.height > *height) *height = e.height;
    }
    return;
  }
  GraphicsPlatform::GetScreenMetrics(width, height, nullptr, nullptr);
}

// The primary display's size, or the screen's without a display table.
void DesktopSize(int32_t* width, int32_t* height) {
  if (EnsureDisplayInfo() == 0 && g_DisplayTable.count > 0) {
    const DisplayEntry& e = g_DisplayTable.entries[g_DisplayTable.primaryIndex];
    *width = e.width;
    *height = e.height;
    return;
  }
  GraphicsPlatform::GetScreenMetrics(width, height, nullptr, nullptr);
}

}  // namespace

int ScreenColorBits() { return g_Screen.colorBits ? g_Screen.colorBits : 16; }
int IsGraphicsInitialized() { return g_Graphics.initialized; }
int IsGraphicsEnding() { return g_Graphics.ending; }

int EnsureDisplayInfo() {
  if (g_DisplayTable.entries) return 0;
  return SetupDisplayInfo();
}

// Each axis falls back on its own, so (0, 600) is stored as 640x600. The requested width stays 0,
// though, and InitializeGraphicsSystem then replaces both axes with 640x480. The projection size
// is kept in step here.
void StoreScreenSize(int width, int height) {
  g_Screen.requestedWidth = width;
  g_Screen.requestedHeight = height;
  g_Screen.width = width ? width : 640;
  g_Screen.height = height ? height : 480;
  SetProjectionScreenSize(g_Screen.width, g_Screen.height);
}

int SetScreenModeChangeOption(int flag) {
  // Stored inverted: flag 0 lets ChangeScreenMode try to reset the existing device first, any
  // other flag makes it tear the graphics system down and start it again.
  g_Screen.modeChangeOption = flag == 0;
  return 0;
}

// ---- Start and end ----

int InitializeGraphicsSystem() {
  if (g_Graphics.initialized) return 0;
  if (g_Screen.requestedWidth == 0 || g_Screen.requestedHeight == 0) StoreScreenSize(640, 480);
  if (g_Screen.colorBits == 0) {
    g_Screen.colorBits = 16;
    SetDefaultColorType(0);
  }
  RegisterGraphicsHandleTypes();
  const int chosen = Graphics_Hardware_Initialize();
  // Set before the result is looked at, because TerminateGraphicsSystem returns early while this
  // is 0 and would leave the registered handle types behind after a failed start.
  g_Graphics.initialized = 1;
  if (chosen < 0) {
    // A renderer's table lacks a required operation (named in the log).
    TerminateGraphicsSystem();
    return -1;
  }
  SetScreenColorState(IsHardwareInUse(), ScreenColorBits());
  // Each renderer's own start of drawing; the other's answers nothing.
  const GraphicsBackEndOps& renderer = DrawOps(IsHardwareInUse());
  renderer.SetDefaultDrawState();
  renderer.CreateScreenImages(g_Graphics.screenImages);
  ResetDrawSettingsToDefault();
  DrawOps(0).InitializeMemoryBlendTables();
  InitializeFontSystem();
  InitializeMaskSystem();
  if (Graphics_Hardware_AfterDeviceSetup() < 0) {
    TerminateGraphicsSystem();
    return -1;
  }
  for (int i = 0; i < 6; ++i) {
    ClearDrawTarget(nullptr);
    g_Graphics.presentDuringStart = 1;
    PresentScreen();
    // The previous time is taken before the last one is overwritten below; in the other order both
    // fields would hold the same count.
    g_Graphics.previousPresentTime = g_Graphics.lastPresentTime;
    g_Graphics.presentDuringStart = 0;
    g_Graphics.lastPresentTime = GetRawTimerCount();
  }
  return 0;
}

int TerminateGraphicsSystem() {
  // The font system ends even when graphics never started, since this stands before the
  // initialized test.
  TerminateFontSystem();
  if (!g_Graphics.initialized) return 0;
  // KeepGraphOnReset reads this through IsGraphicsEnding: once it is set, keepOnModeChange no
  // longer spares a graph from the bulk deletion below, and keepAlways alone does. It must
  // therefore be set before the graphs are freed.
  g_Graphics.ending = 1;
  TerminateMaskSystem();
  DeleteAllModels();
  DeleteAllModelBases();
  DeleteAllLive2DModels();
  // Handles are freed while the renderer is still up, because TerminateGraphHandle releases
  // textures and rebinds draw targets through it. Graphics_Hardware_Terminate and the
  // unregistering of the handle types have to come after.
  FreeAllTypedHandles(kGraphHandleType, KeepGraphOnReset);
  FreeAllTypedHandles(kShadowMapHandleType, nullptr);
  Graphics_Hardware_ReleaseSysMemCaches();
  FreeAllTypedHandles(kVertexBufferHandleType, nullptr);
  FreeAllTypedHandles(kIndexBufferHandleType, nullptr);
  if (g_Graphics.initialized) {
    FreeAllTypedHandles(kShaderConstantBufferHandleType, nullptr);
    FreeAllTypedHandles(kShaderHandleType, nullptr);
  }
  DeleteAllLights();
  DeleteDefaultLight();
  ReleaseSoftwareScreenImages();
  Graphics_Hardware_Terminate();
  FreeVertexArrayWorkBuffer();
  FreeCircleSpanBuffer();
  UnregisterHandleType(kShadowMapHandleType);
  UnregisterHandleType(kVertexBufferHandleType);
  UnregisterHandleType(kIndexBufferHandleType);
  UnregisterHandleType(kShaderHandleType);
  UnregisterHandleType(kShaderConstantBufferHandleType);
  UnregisterHandleType(kGraphHandleType);
  // Pointer and size are cleared together: ReserveGraphicsWorkBuffer compares the size alone, so a
  // size left behind would report success for a buffer that is gone.
  for (int i = 0; i < 3; ++i) {
    if (g_Graphics.workBuffers[i]) RZ_FREE(g_Graphics.workBuffers[i]);
    g_Graphics.workBuffers[i] = nullptr;
    g_Graphics.workBufferSizes[i] = 0;
  }
  // Cleared at the end, as TerminateGraphHandle still asks IsGraphicsInitialized while the graphs
  // are being freed.
  g_Graphics.initialized = 0;
  g_Graphics.ending = 0;
  return 0;
}

// ---- Screen mode ----

int SetScreenModeRequest(int width, int height, int colorBits, int refreshRate) {
  if (colorBits == 0) colorBits = 16;
  // Under emulation whatever size is asked becomes 320x240, and this comes before the range check,
  // so even a size below 1 is accepted here.
  if (g_Screen.emulate320x240) {
    width = 320;
    height = 240;
  } else if (width < 1 || height < 1) {
    return -1;
  }
  if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
  // Outside run state 2 the mode is just stored, and the next InitializeGraphicsSystem starts with
  // it.
  if (GetEngineRunState() != 2) {
    StoreMode(width, height, colorBits, refreshRate);
    return 0;
  }
  const int32_t oldWidth = CurrentWidth(), oldHeight = CurrentHeight();
  const int32_t oldBits = ScreenColorBits(), oldRefresh = g_Screen.refreshRate;
  // The result is not used: ChangeScreenMode answers 0 also when it refuses a size or ends in a
  // fall-back mode. Success is judged by comparing the mode in force afterwards with the one asked
  // for.
  ChangeScreenMode(width, height, colorBits, 0, refreshRate, 0);
  const int32_t nowWidth = CurrentWidth(), nowHeight = CurrentHeight();
  const int32_t nowBits = ScreenColorBits(), nowRefresh = g_Screen.refreshRate;
  if (nowWidth == width && nowHeight == height && nowBits == colorBits && nowRefresh == refreshRate) return 0;
  const bool unchanged =
      nowWidth == oldWidth && nowHeight == oldHeight && nowBits == oldBits && nowRefresh == oldRefresh;
  if (unchanged || nowWidth != 640 || nowHeight != 480) return -1;
  // -2 reports the 640x480, 16-bit, refresh 0 fall-back. Asking for 1024x768 at 32 bits from
  // 800x600 and ending there gives -2; ending at 640x480 with 32 bits, or still in the old mode,
  // gives -1.
  return nowBits == 16 && nowRefresh == 0 ? -2 : -1;
}

int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate, int reserved) {
  // Raised for the whole change, so each return below has to clear it, and each one after
  // IncLogIndent has to undo the indent too.
  g_Graphics.modeChangeInProgress = 1;
  FlushDrawBatch();
  const int32_t currentWidth = CurrentWidth(), currentHeight = CurrentHeight();
  const int32_t currentBits = ScreenColorBits(), currentRefresh = g_Screen.refreshRate;
  // -1 stands for the current value. It is resolved before the comparison, so a call with four
  // times -1 and neither force nor reserved set ends as no change.
  if (width == -1) width = currentWidth;
  if (height == -1) height = currentHeight;
  if (colorBits == -1) colorBits = currentBits;
  if (refreshRate == -1) refreshRate = currentRefresh;
  if (width == currentWidth && height == currentHeight && colorBits == currentBits && refreshRate == currentRefresh &&
      !force && !reserved) {
    g_Graphics.modeChangeInProgress = 0;
    return 0;
  }
  AddLogUtf16(u"画面モード変更処理を開始します\n");
  IncLogIndent();

  // The default font is made again after a full re-initialisation.
  bool fontKept = false;
  WChar fontFace[256] = {0};
  int32_t fontSize = 0, fontThickness = 0, fontType = 0, fontCharSet = 0, fontEdge = 0, fontItalic = 0, fontSpacing = 0;
  if (g_Graphics.initialized) {
    const int32_t font = EnsureDefaultFont();
    if (IsFontHandleValid(font)) {
      // Read out now, because TerminateGraphicsSystem ends the font system on the full path and
      // the settings could not be asked for afterwards.
      GetFontHandleInfo(fontFace, &fontSize, &fontThickness, font, &fontType, &fontCharSet, &fontEdge, &fontItalic);
      fontSpacing = GetFontCharSpacing(font);
      fontKept = true;
    }
  }
  g_Screen.previousWidth = currentWidth;
  g_Screen.previousHeight = currentHeight;

  bool fullPath = !g_Screen.modeChangeOption;
  if (GetEngineRunState() == 0) {
    DecLogIndent();
    g_Graphics.modeChangeInProgress = 0;
    return 0;
  }
  if (!fullPath) {
    int32_t maxWidth, maxHeight;
    LargestDisplay(&maxWidth, &maxHeight);
    // A size beyond the largest display is refused with 0 and the mode left as it was;
    // SetScreenModeRequest finds that out by its comparison. The check belongs to the reset path
    // and is not made when the full path is taken from the start.
    if (width > maxWidth || height > maxHeight) {
      DecLogIndent();
      g_Graphics.modeChangeInProgress = 0;
      return 0;
    }
    if (Graphics_Hardware_Reinitialize(1, width, height, colorBits, refreshRate) < 0) {
      // A device that could not be reset is made anew, with the fall-back modes.
      AddLogUtf16(u"グラフィックスデバイスの再設定に失敗しました、グラフィックスシステムを再初期化します\n");
      fullPath = true;
    } else {
      // The software renderer's screen images belong to the old mode, so they are released and
      // made again.
      if (!IsHardwareInUse()) {
        ReleaseSoftwareScreenImages();
        CreateSoftwareScreenImages();
      }
      SetScreenColorState(IsHardwareInUse(), ScreenColorBits());
      ApplyGraphicsWindowStyle(1);
      DecLogIndent();
      AddLogUtf16(u"画面モード変更処理は正常に終了しました\n");
    }
  }
  if (fullPath) {
    // Soft images go with the handles that depend on the device.
    DeleteAllSoftImage();
    if (g_Graphics.initialized) TerminateGraphicsSystem();
    StoreMode(width, height, colorBits, refreshRate);
    // Put back between the end of the old font system and InitializeGraphicsSystem, which starts
    // the new one.
    if (fontKept) {
      SetDefaultFontSettings(fontFace, fontSize, fontThickness, fontType, fontCharSet, fontEdge, fontItalic);
      SetDefaultFontCharSpacing(fontSpacing);
    }
    // From here the modes are tried in turn: the one asked for, for 320x240 a second try, the
    // previous mode, 640x480 at 16 bits, then 640x480 at 32 bits. A failed
    // InitializeGraphicsSystem has already terminated itself, leaving initialized at 0; without
    // that the next try would return 0 at once.
    bool ready = InitializeGraphicsSystem() == 0;
    if (!ready && width == 320 && height == 240) {
      StoreMode(640, 480, colorBits, refreshRate);
      // Outside run state 2 the request below merely stores the mode, so it cannot come back into
      // this function. With the flag already set it stores 320x240.
      if (GetEngineRunState() != 2) {
        g_Screen.emulate320x240 = 1;
        g_Screen.emulate320x240Present = 1;
        SetScreenModeRequest(320, 240, colorBits, refreshRate);
      }
      ready = InitializeGraphicsSystem() == 0;
    }
    if (!ready) {
      StoreMode(currentWidth, currentHeight, currentBits, currentRefresh);
      ready = InitializeGraphicsSystem() == 0;
    }
    if (!ready) {
      StoreMode(640, 480, 16, 0);
      ready = InitializeGraphicsSystem() == 0;
    }
    if (!ready) {
      StoreMode(640, 480, 32, 0);
      ready = InitializeGraphicsSystem() == 0;
    }
    if (!ready) {
      AddLogUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
      DecLogIndent();
      g_Graphics.modeChangeInProgress = 0;
      return -1;
    }
    ApplyGraphicsWindowStyle(1);
    DecLogIndent();
    AddLogUtf16(u"画面モード変更処理は正常に終了しました\n");
    PumpGraphicsWindowMessages();
    const DrawState& s = g_DrawState;
    // Slot 0 is bound again from the recorded draw state, which TerminateGraphHandle moves to the
    // front screen when the target graph is deleted. The other slots are cleared rather than
    // restored.
    SetRenderTargetToSlot(0, s.drawTarget[0], s.drawTargetSurface[0], s.drawTargetMipLevel[0]);
    ClearExtraRenderTargetSlots();
  }
  UpdateGraphicsDragAcceptFiles();
  g_Graphics.modeChangeInProgress = 0;
  return 0;
}

// ---- Geometry ----

int RecomputeScreenGeometry() {
  if (g_Screen.requestedWidth == 0 || g_Screen.requestedHeight == 0) StoreScreenSize(640, 480);
  const bool table = EnsureDisplayInfo() == 0 && g_DisplayTable.count > 0;
  if (g_Screen.colorBits == 0) {
    g_Screen.colorBits = 16;
    SetDefaultColorType(0);
  }
  // displayMode takes the primary display's mode, not the screen's own, from the table when there
  // is one and from the platform otherwise.
  DisplayModeInfo& mode = g_Screen.displayMode;
  if (table) {
    const DisplayEntry& e = g_DisplayTable.entries[g_DisplayTable.primaryIndex];
    mode = DisplayModeInfo{e.width, e.height, e.colorBits, e.refreshRate};
  } else {
    GraphicsPlatform::GetScreenMetrics(&mode.width, &mode.height, &mode.colorBits, &mode.refreshRate);
  }
  return 0;
}

void ComputeFitRect(int width, int height, int desktopWidth, int desktopHeight, PixelRect* rect) {
  // Full desktop height is tried first. 640x480 on 1920x1080 gives width 640 * 1080 / 480 = 1440,
  // which fits, so left is 240 and right 1680. 800x400 on 1024x768 gives 1536, too wide, so width
  // becomes 1024, height 512 and top 128. Width and height must not be 0, as both are divisors.
  int fitWidth = width * desktopHeight / height;
  int fitHeight;
  if (fitWidth >= desktopWidth) {
    fitWidth = desktopWidth;
    fitHeight = height * desktopWidth / width;
  } else {
    fitHeight = desktopHeight;
  }
  rect->left = (desktopWidth - fitWidth) / 2;
  rect->right = rect->left + fitWidth;
  rect->top = (desktopHeight - fitHeight) / 2;
  rect->bottom = rect->top + fitHeight;
}

int ComputeWindowFitScale() {
  int32_t desktopWidth, desktopHeight;
  DesktopSize(&desktopWidth, &desktopHeight);
  // The fallbacks keep ComputeFitRect from dividing by 0 when no size has been stored yet.
  const int width = g_Screen.width ? g_Screen.width : 640;
  const int height = g_Screen.height ? g_Screen.height : 480;
  PixelRect rect;
  ComputeFitRect(width, height, desktopWidth, desktopHeight, &rect);
  g_Screen.fitLeft = rect.left;
  g_Screen.fitTop = rect.top;
  g_Screen.fitRight = rect.right;
  g_Screen.fitBottom = rect.bottom;
  g_Screen.fitDesktopWidth = desktopWidth;
  g_Screen.fitDesktopHeight = desktopHeight;
  g_Screen.fitWidth = rect.right - rect.left;
  g_Screen.fitHeight = rect.bottom - rect.top;
  return 0;
}

const ColorData* BuildScreenColorData(int index) {
  struct Formats {
    ColorData data[5];
  };
  // Built once on the first call and kept for the program's life, so callers may hold the returned
  // pointer and must not free it.
  static const Formats formats = [] {
    Formats f{};
    SetupColorDataFromMasks(&f.data[0], 16, 0xF800, 0x07E0, 0x001F, 0);
    SetupColorDataFromMasks(&f.data[1], 16, 0xF800, 0x07C0, 0x003E, 0);
    SetupColorDataFromMasks(&f.data[2], 16, 0x7C00, 0x03E0, 0x001F, 0);
    SetupColorDataFromMasks(&f.data[3], 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    SetupColorDataFromMasks(&f.data[4], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    return f;
  }();
  if (index < 0 || index > 4) return nullptr;
  return &formats.data[index];
}

// ---- Software screen images ----

void CreateSoftwareScreenImages() { DrawOps(0).CreateScreenImages(g_Graphics.screenImages); }

void ReleaseSoftwareScreenImages() {
  // The loop variable is a reference into the array, so nulling it clears the slot itself and a
  // second release finds nothing to do.
  for (MemImg*& image : g_Graphics.screenImages) {
    if (image) DrawOps(0).ReleaseMemoryImage(image);
    image = nullptr;
  }
  ReleaseSoftwarePresent();
}

MemImg* GetSoftwareScreenImage() { return g_Graphics.screenImages[0]; }

int ReinitializeGraphicsAfterChange() {
  // The outcome is not passed on; callers get 0 either way.
  Graphics_Hardware_Reinitialize(0, -1, -1, -1, -1);
  return 0;
}

int ReserveGraphicsWorkBuffer(int index, size_t size) {
  // The cast turns a negative index into a large number, so one comparison refuses both ends of
  // the range.
  if ((unsigned)index > 2) return -1;
  if (g_Graphics.workBufferSizes[index] >= size) return 0;
  void* buffer = RZ_ALLOC(size);
  // A failed growth keeps the old buffer, which still serves smaller requests.
  if (!buffer) return -1;
  // Old contents are not copied and the old address dies here. After a request for 1000 bytes, one
  // for 600 keeps the buffer, while one for 2000 replaces it.
  if (g_Graphics.workBuffers[index]) RZ_FREE(g_Graphics.workBuffers[index]);
  g_Graphics.workBuffers[index] = buffer;
  g_Graphics.workBufferSizes[index] = size;
  return 0;
}

int RefreshDepthBuffer() { return Graphics_Hardware_ApplyDepthBuffer(); }

// ---- The renderers' notices on the screen (RzGraphicsView.h) ----

void NoticeDeviceRemoved() {
  int32_t w = 0, h = 0;
  GetScreenSize(&w, &h);
  Graphics_Hardware_Reinitialize(0, w, h, ScreenColorBits(), g_Screen.refreshRate);
}

// Leaves the software renderer's memory colour type alone, which StoreMode would set as well.
void StoreScreenMode(int width, int height, int colorBits, int refreshRate) {
  StoreScreenSize(width, height);
  g_Screen.refreshRate = refreshRate;
  g_Screen.colorBits = colorBits;
}

void* ReserveGraphicsWorkBufferMemory(int index, size_t size) {
  // The memory stays owned by g_Graphics: callers must not free it, and the pointer holds until a
  // larger request for the same index or TerminateGraphicsSystem.
  return ReserveGraphicsWorkBuffer(index, size) < 0 ? nullptr : g_Graphics.workBuffers[index];
}

}  // namespace ReRaz
