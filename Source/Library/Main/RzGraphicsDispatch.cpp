/*
 * Routes the front-end's graphics operations to the function table of the renderer in use. Start
 * tries the hardware renderers in turn and falls back to software; the choice stays in g_BackEnd,
 * and ActiveOps looks the table up from it on every call. g_HardwareInUse is a separate flag, set
 * through SetHardwareInUse, and it decides whether re-making and ending go to the renderer or only
 * handle the vertical-blank object. The vertical-blank helpers bypass the selector and use the
 * Direct3D 9 table. With no hardware table, a timer that re-arms itself keeps flipping the front
 * screen.
 */
#include "RzGraphicsDispatch.h"

#include "RzASyncLoad.h"
#include "RzDisplay.h"
#include "RzGraphicsNeighbours.h"
#include "RzGraphicsState.h"
#include "RzThread.h"

namespace ReRaz {

namespace {

int32_t g_BackEnd = kGraphicsBackEndSoftware;
int32_t g_HardwareInUse = 0;
int32_t g_UseDialogBoxMode = 0;
GraphicsDeviceCaps g_Caps;

// Indexed by selector value: Direct3D 9 is slot 1, Direct3D 11 slot 2. A null slot means the
// provider's table is used.
const GraphicsBackEndOps* g_Override[3];
const SoftwareRendererOps* g_SoftwareOverride;

// The table the dispatch calls: only the hardware selectors have one.
const GraphicsBackEndOps* ActiveOps() {
  if (g_BackEnd != kGraphicsBackEndD3D9 && g_BackEnd != kGraphicsBackEndD3D11) return nullptr;
  return GetGraphicsBackEndOps(g_BackEnd);
}

// The vertical-blank waiter lives in the Direct3D 9 renderer whatever runs.
const GraphicsBackEndOps* VBlankOps() { return GetGraphicsBackEndOps(kGraphicsBackEndD3D9); }

int VBlankSetup() {
  const GraphicsBackEndOps* ops = VBlankOps();
  // A missing waiter counts as a failure (-1), which Graphics_Hardware_Reinitialize passes on but
  // Graphics_Hardware_Initialize ignores.
  return ops && ops->VBlankSetup ? ops->VBlankSetup() : -1;
}

void VBlankRelease() {
  const GraphicsBackEndOps* ops = VBlankOps();
  if (ops && ops->VBlankRelease) ops->VBlankRelease();
}

void VBlankMeasure() {
  const GraphicsBackEndOps* ops = VBlankOps();
  if (ops && ops->VBlankMeasureRefreshPeriod) ops->VBlankMeasureRefreshPeriod();
}

// Calls a renderer's start; a missing renderer cannot start.
bool StartBackEnd(int backEnd) {
  // Set before the start so that operations dispatched during Initialize reach this renderer's
  // table. A failed start leaves the selector here, so the caller must choose another back end
  // afterwards.
  g_BackEnd = backEnd;
  const GraphicsBackEndOps* ops = GetGraphicsBackEndOps(backEnd);
  return ops && ops->Initialize && ops->Initialize() >= 0;
}

}  // namespace

void SetGraphicsBackEndOverride(int backEnd, const GraphicsBackEndOps* ops) {
  if (backEnd == kGraphicsBackEndD3D9 || backEnd == kGraphicsBackEndD3D11) g_Override[backEnd] = ops;
}

void SetSoftwareRendererOverride(const SoftwareRendererOps* ops) { g_SoftwareOverride = ops; }

const GraphicsBackEndOps* GetGraphicsBackEndOps(int backEnd) {
  // Looked up on each call, so an override installed or cleared later takes effect at the next
  // operation.
  if (backEnd == kGraphicsBackEndD3D9) return g_Override[1] ? g_Override[1] : GetD3D9BackEndOps();
  if (backEnd == kGraphicsBackEndD3D11) return g_Override[2] ? g_Override[2] : GetD3D11BackEndOps();
  return nullptr;
}

const SoftwareRendererOps* SoftwareRenderer() {
  return g_SoftwareOverride ? g_SoftwareOverride : GetSoftwareRendererOps();
}

int32_t GetGraphicsBackEnd() { return g_BackEnd; }
int IsHardwareInUse() { return g_HardwareInUse; }
void SetHardwareInUse(int flag) { g_HardwareInUse = flag ? 1 : 0; }
GraphicsDeviceCaps& GraphicsCaps() { return g_Caps; }

// R() yields 0 for the integer results and is also valid for void, so one body serves both kinds
// of operation.
#define RZ_GRAPHICS_OP_DEFINE(R, Name, Params, Args) \
  R Graphics_Hardware_##Name Params {                \
    const GraphicsBackEndOps* ops = ActiveOps();     \
    if (!ops || !ops->Name) return R();              \
    return ops->Name Args;                           \
  }
RZ_GRAPHICS_HARDWARE_OPS(RZ_GRAPHICS_OP_DEFINE)
#undef RZ_GRAPHICS_OP_DEFINE

int Graphics_Hardware_Initialize() {
  // The software renderer has one draw target; a renderer reports its own.
  g_Caps = GraphicsDeviceCaps{};
  // Must precede the starts: a renderer writes its own caps over these values.
  g_Caps.renderTargetCount = 1;
  if (!g_DrawAside.hardwareRefused) {
    if (StartBackEnd(kGraphicsBackEndD3D11)) return 0;
    if (StartBackEnd(kGraphicsBackEndD3D9)) return 0;
  }
  g_BackEnd = kGraphicsBackEndSoftware;
  // Software: the DirectDraw object only serves the vertical-blank waits.
  VBlankSetup();
  // Measuring follows setup because it works on the object made there. A failure of either still
  // leaves a usable software start, hence the 0.
  VBlankMeasure();
  return 0;
}

int Graphics_Hardware_AfterDeviceSetup() {
  const GraphicsBackEndOps* ops = ActiveOps();
  if (!ops || !ops->AfterDeviceSetup) return 0;
  return ops->AfterDeviceSetup() < 0 ? -1 : 0;
}

int Graphics_Hardware_Reinitialize(int changeSize, int width, int height, int colorBits, int refreshRate) {
  // No loading thread may touch graphics while the device is re-made.
  while (GetASyncLoadRequestCount() > 0) {
    // Requests are served on every pass, so a load that waits for the main thread can finish and
    // let the count reach zero.
    RunMainThreadRequests();
    SleepEngineThread(GraphicsPlatform::LogicalProcessorCount() <= 1 ? 2 : 0);
  }
  if (g_HardwareInUse) {
    const GraphicsBackEndOps* ops = ActiveOps();
    if (!ops || !ops->Reinitialize) return 0;
    return ops->Reinitialize(changeSize, width, height, colorBits, refreshRate);
  }
  VBlankRelease();
  // Only exactly 1 stores the new mode; other values just re-make the vertical-blank object. The
  // values stay stored even if the setup below then fails with -1.
  if (changeSize == 1) {
    StoreScreenSize(width, height);
    g_Screen.refreshRate = refreshRate;
    g_Screen.colorBits = colorBits;
  }
  if (VBlankSetup() < 0) return -1;
  VBlankMeasure();
  return 0;
}

int Graphics_Hardware_Terminate() {
  GraphicsPlatform::EnsureWinApi();
  int result = 0;
  if (g_HardwareInUse) {
    const GraphicsBackEndOps* ops = ActiveOps();
    if (ops && ops->Terminate) {
      const int ended = ops->Terminate();
      // Only the Direct3D 11 result reaches the caller; after a Direct3D 9 end the function
      // returns 0.
      if (g_BackEnd == kGraphicsBackEndD3D11) result = ended;
    }
  } else {
    // The software path made the vertical-blank object at its start.
    VBlankRelease();
  }
  // The device is gone: nothing may take the hardware path any more.
  g_HardwareInUse = 0;
  FreeDisplayInfo();
  return result;
}

int Graphics_Hardware_FlushVertexBatch(int handOver) {
  const GraphicsBackEndOps* ops = ActiveOps();
  if (!ops || !ops->FlushVertexBatch) return 0;
  return ops->FlushVertexBatch(-1, handOver);
}

int Graphics_Hardware_AfterSetDrawTarget(int32_t target) {
  GraphicsPlatform::EnsureWinApi();
  // An active hardware table ends the function here even when its member is null, so the timer is
  // armed only in software mode.
  if (const GraphicsBackEndOps* ops = ActiveOps()) {
    return ops->AfterSetDrawTarget ? ops->AfterSetDrawTarget(target) : 0;
  }
  if (target == kScreenFront) GraphicsPlatform::ArmFlipTimer(GetGraphicsMainWindow());
  return 0;
}

void FlipTimerProc() {
  GraphicsPlatform::EnsureWinApi();
  void* window = GetGraphicsMainWindow();
  // Stopped first and armed again after the flip, so the next wait starts once this tick's work is
  // done.
  GraphicsPlatform::KillFlipTimer(window);
  // Leaving without re-arming ends the cycle; selecting the front screen again restarts it.
  if (g_DrawState.drawTarget[0] != kScreenFront) return;
  // An inactive window skips the flip but keeps the timer running, so flips resume once it is
  // active.
  if (IsGraphicsWindowActive() == 1) FlipScreenEntry();
  GraphicsPlatform::ArmFlipTimer(window);
}

void* Graphics_Hardware_GetDirectDrawObject() {
  const GraphicsBackEndOps* ops = VBlankOps();
  return ops && ops->VBlankGetObject ? ops->VBlankGetObject() : nullptr;
}

int Graphics_Hardware_SetDialogBoxMode(int flag) {
  const GraphicsBackEndOps* ops = GetGraphicsBackEndOps(kGraphicsBackEndD3D9);
  return ops && ops->SetDialogBoxMode ? ops->SetDialogBoxMode(flag) : 0;
}

int Graphics_Hardware_SetUseDialogBoxMode(int flag) {
  // Stored whatever runs, so the getter reports the request even when no device takes it.
  g_UseDialogBoxMode = flag;
  if (g_HardwareInUse && g_BackEnd == kGraphicsBackEndD3D9 && Graphics_Hardware_IsDeviceValid()) {
    const GraphicsBackEndOps* ops = ActiveOps();
    if (ops && ops->DeviceSetDialogBoxMode) {
      // The mode is always switched off first: a flag of 5 makes two calls, 0 then 1, and a flag
      // of 0 makes just the first.
      ops->DeviceSetDialogBoxMode(0);
      if (flag) ops->DeviceSetDialogBoxMode(1);
    }
  }
  return 0;
}

int Graphics_Hardware_GetUseDialogBoxMode() { return g_UseDialogBoxMode; }

int Graphics_Hardware_ReleaseIdleMemCaches() {
  if (g_BackEnd != kGraphicsBackEndD3D9) return 0;
  const GraphicsBackEndOps* ops = ActiveOps();
  if (!ops) return 0;
  if (ops->ReleaseIdleMemTextures) ops->ReleaseIdleMemTextures();
  if (ops->ReleaseIdleMemSurfaces) ops->ReleaseIdleMemSurfaces();
  return 0;
}

int Graphics_Hardware_IsDisplayReady() {
  if (!GetGraphicsMainWindow()) return 0;
  if (g_HardwareInUse) {
    // Direct3D 11 is judged by its device, while Direct3D 9 and software are judged by the
    // DirectDraw object.
    if (g_BackEnd == kGraphicsBackEndD3D11) return Graphics_Hardware_IsDeviceValid() ? 1 : 0;
    if (g_BackEnd == kGraphicsBackEndD3D9) return Graphics_Hardware_GetDirectDrawObject() ? 1 : 0;
    return 0;
  }
  return Graphics_Hardware_GetDirectDrawObject() ? 1 : 0;
}

void Graphics_Hardware_WaitVSync() {
  const GraphicsBackEndOps* ops = VBlankOps();
  if (ops && ops->VBlankWait) ops->VBlankWait();
}

}  // namespace ReRaz
