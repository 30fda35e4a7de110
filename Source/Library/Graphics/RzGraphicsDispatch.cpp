// The back-end selector, the renderers' tables (checked and completed at
// install) and the Graphics_Hardware_ dispatch family. The front-end calls
// the dispatch; the renderers only provide their tables.
#include "Graphics/RzGraphicsDispatch.h"

#include <cassert>
#include <initializer_list>

#include "Core/RzASyncLoad.h"
#include "Graphics/RzDisplayPlatform.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzLog.h"
#include "Core/RzThread.h"

namespace ReRaz {

namespace {

int32_t g_BackEnd = kGraphicsBackEndSoftware;
int32_t g_HardwareInUse = 0;
int32_t g_UseDialogBoxMode = 0;
GraphicsDeviceCaps g_Caps;

const GraphicsBackEndOps* g_Override[3];
const SoftwareRendererOps* g_SoftwareOverride;

// A back end's table as the dispatch calls it: the given table checked and
// completed, made again whenever another table is given.
template <class Ops>
struct Installed {
  const Ops* given = nullptr;
  bool complete = false;
  Ops ops{};

  const Ops* From(const Ops* table, bool (*install)(const Ops&, Ops*)) {
    if (!table) return nullptr;
    if (table != given) {
      given = table;
      complete = install(*table, &ops);
    }
    return complete ? &ops : nullptr;
  }
};
Installed<GraphicsBackEndOps> g_Installed[3];
Installed<SoftwareRendererOps> g_InstalledSoftware;

// The chosen renderer's installed table, or null for the software renderer:
// set whenever the choice or its table changes, so a dispatch is one load.
const GraphicsBackEndOps* g_Active = nullptr;
// The software renderer's installed table once looked up, so a software draw
// is one load too; cleared when its table is given again. The same for its
// memory-image layer.
const GraphicsBackEndOps* g_Software = nullptr;
const SoftwareRendererOps* g_SoftwareLayer = nullptr;

const GraphicsBackEndOps* GivenOps(int backEnd) {
  if (backEnd == kGraphicsBackEndSoftware) return g_Override[0] ? g_Override[0] : GetSoftwareBackEndOps();
  if (backEnd == kGraphicsBackEndD3D9) return g_Override[1] ? g_Override[1] : GetD3D9BackEndOps();
  if (backEnd == kGraphicsBackEndD3D11) return g_Override[2] ? g_Override[2] : GetD3D11BackEndOps();
  return nullptr;
}

bool IsHardwareBackEnd(int backEnd) { return backEnd == kGraphicsBackEndD3D9 || backEnd == kGraphicsBackEndD3D11; }

// What a draw calls where no renderer can take it: every operation answers 0.
GraphicsBackEndOps MakeAbsentOps() {
  GraphicsBackEndOps o{};
  o.name = "none";
#define RZ_ABSENT_ROW(Need, Answer, R, Name, Params, Args) o.Name = [] Params -> R { return BackEndNothing<R>(); };
  RZ_GRAPHICS_CONTROL_OPS(RZ_ABSENT_ROW)
  RZ_GRAPHICS_HARDWARE_OPS(RZ_ABSENT_ROW)
  RZ_GRAPHICS_MEMORY_OPS(RZ_ABSENT_ROW)
#undef RZ_ABSENT_ROW
  return o;
}
const GraphicsBackEndOps g_Absent = MakeAbsentOps();

// Only the hardware selectors have a table.
void SelectBackEnd(int backEnd) {
  g_BackEnd = backEnd;
  g_Active = IsHardwareBackEnd(backEnd) ? GetGraphicsBackEndOps(backEnd) : nullptr;
}

// The vertical-blank waiter lives in the Direct3D 9 renderer whatever runs;
// without that renderer the platform's service stands in. Empty: none.
VBlankServiceOps VBlankOps() {
  if (const GraphicsBackEndOps* ops = GetGraphicsBackEndOps(kGraphicsBackEndD3D9)) {
    return VBlankServiceOps{ops->VBlankSetup, ops->VBlankRelease, ops->VBlankGetObject,
                            ops->VBlankMeasureRefreshPeriod, ops->VBlankWait};
  }
  const VBlankServiceOps* service = GetVBlankService();
  return service ? *service : VBlankServiceOps{};
}

// Calls a renderer's start; a missing renderer cannot start.
bool StartBackEnd(int backEnd) {
  SelectBackEnd(backEnd);
  return g_Active && g_Active->Initialize() >= 0;
}

// Every table given must be complete: one lacking a required member is a
// renderer that cannot be used on any machine, so graphics start stops.
bool AllTablesComplete() {
  bool complete = true;
  for (int backEnd : {kGraphicsBackEndD3D11, kGraphicsBackEndD3D9, kGraphicsBackEndSoftware}) {
    if (GivenOps(backEnd) && !GetGraphicsBackEndOps(backEnd)) complete = false;
  }
  if (g_SoftwareOverride || GetSoftwareRendererOps()) complete = complete && SoftwareRenderer() != nullptr;
  return complete;
}

template <class Ops>
void LogMissingMember(const Ops& table, const char* member) {
  AddLogFormatUtf16(u"描画バックエンド %S の操作表に必須の操作 %S がありません", table.name ? table.name : "?",
                    member);
  assert(!"a back-end table lacks a required operation");
}

enum class MissingMembers { kLog, kQuiet };

bool InstallOps(const GraphicsBackEndOps& given, GraphicsBackEndOps* installed, bool device, MissingMembers report) {
  GraphicsBackEndOps& table = *installed;
  table = given;
  bool complete = true;
  auto missing = [&](const char* member) {
    if (report == MissingMembers::kLog) LogMissingMember(given, member);
    complete = false;
  };
  RZ_GRAPHICS_CONTROL_OPS(RZ_BACKEND_INSTALL_ROW)
  RZ_GRAPHICS_HARDWARE_OPS(RZ_BACKEND_INSTALL_ROW)
  RZ_GRAPHICS_FILTER_OPS(RZ_BACKEND_INSTALL_ROW)
  RZ_GRAPHICS_MEMORY_OPS(RZ_BACKEND_INSTALL_ROW)
  return complete;
}

bool InstallHardwareOpsQuietly(const GraphicsBackEndOps& given, GraphicsBackEndOps* installed) {
  return InstallOps(given, installed, true, MissingMembers::kQuiet);
}

}  // namespace

int SetUpVBlankWaiter() {
  const VBlankServiceOps ops = VBlankOps();
  return ops.Setup ? ops.Setup() : -1;
}

void ReleaseVBlankWaiter() {
  if (const VBlankServiceOps ops = VBlankOps(); ops.Release) ops.Release();
}

void MeasureVBlankPeriod() {
  if (const VBlankServiceOps ops = VBlankOps(); ops.MeasureRefreshPeriod) ops.MeasureRefreshPeriod();
}

void WaitForVBlank() {
  if (const VBlankServiceOps ops = VBlankOps(); ops.Wait) ops.Wait();
}

bool InstallGraphicsBackEndOps(const GraphicsBackEndOps& given, GraphicsBackEndOps* installed, bool device) {
  return InstallOps(given, installed, device, MissingMembers::kLog);
}

bool InstallSoftwareRendererOps(const SoftwareRendererOps& given, SoftwareRendererOps* installed) {
  SoftwareRendererOps& table = *installed;
  table = given;
  bool complete = true;
  auto missing = [&](const char* member) {
    LogMissingMember(given, member);
    complete = false;
  };
  RZ_SOFTWARE_RENDERER_OPS(RZ_BACKEND_INSTALL_ROW)
  return complete;
}

// A table set here is installed again, even at the address of an earlier
// one: at once for the chosen renderer, else at its next look-up.
void SetGraphicsBackEndOverride(int backEnd, const GraphicsBackEndOps* ops) {
  if (backEnd != kGraphicsBackEndSoftware && !IsHardwareBackEnd(backEnd)) return;
  g_Override[backEnd] = ops;
  g_Installed[backEnd] = {};
  if (backEnd == kGraphicsBackEndSoftware) g_Software = nullptr;
  if (backEnd != g_BackEnd || !IsHardwareBackEnd(backEnd)) return;
  // The chosen renderer's table takes over at once. An incomplete one is
  // left uninstalled so that its next look-up names what it lacks.
  g_Active = g_Installed[backEnd].From(GivenOps(backEnd), InstallHardwareOpsQuietly);
  if (!g_Active) g_Installed[backEnd] = {};
}

void SetSoftwareRendererOverride(const SoftwareRendererOps* ops) {
  g_SoftwareOverride = ops;
  g_InstalledSoftware = {};
  g_SoftwareLayer = nullptr;
}

const GraphicsBackEndOps* GetGraphicsBackEndOps(int backEnd) {
  if (backEnd == kGraphicsBackEndSoftware) {
    g_Software =
        g_Installed[backEnd].From(GivenOps(backEnd), [](const GraphicsBackEndOps& given, GraphicsBackEndOps* ops) {
          return InstallGraphicsBackEndOps(given, ops, false);
        });
    return g_Software;
  }
  if (!IsHardwareBackEnd(backEnd)) return nullptr;
  return g_Installed[backEnd].From(GivenOps(backEnd), [](const GraphicsBackEndOps& given, GraphicsBackEndOps* ops) {
    return InstallGraphicsBackEndOps(given, ops);
  });
}

const GraphicsBackEndOps& DrawOps(int hardwareImage) {
  // A hardware image is drawn only by the hardware renderer that is chosen.
  if (hardwareImage) return g_Active ? *g_Active : g_Absent;
  if (g_Software) return *g_Software;
  const GraphicsBackEndOps* ops = GetGraphicsBackEndOps(kGraphicsBackEndSoftware);
  return ops ? *ops : g_Absent;
}

const GraphicsBackEndOps* ActiveGraphicsBackEndOps() { return g_Active; }

const SoftwareRendererOps* SoftwareRenderer() {
  if (g_SoftwareLayer) return g_SoftwareLayer;
  return g_SoftwareLayer = g_InstalledSoftware.From(g_SoftwareOverride ? g_SoftwareOverride : GetSoftwareRendererOps(),
                                  InstallSoftwareRendererOps);
}

int32_t GetGraphicsBackEnd() { return g_BackEnd; }
int IsHardwareInUse() { return g_HardwareInUse; }
void SetHardwareInUse(int flag) { g_HardwareInUse = flag ? 1 : 0; }
GraphicsDeviceCaps& GraphicsCaps() { return g_Caps; }

#define RZ_GRAPHICS_OP_DEFINE(Need, Answer, R, Name, Params, Args) \
  R Graphics_Hardware_##Name Params {                              \
    const GraphicsBackEndOps* ops = g_Active;                      \
    if (!ops) return R();                                          \
    return ops->Name Args;                                         \
  }
RZ_GRAPHICS_HARDWARE_OPS(RZ_GRAPHICS_OP_DEFINE)
#undef RZ_GRAPHICS_OP_DEFINE

int Graphics_Hardware_Initialize() {
  // The software renderer has one draw target; a renderer reports its own.
  g_Caps = GraphicsDeviceCaps{};
  g_Caps.renderTargetCount = 1;
  if (!AllTablesComplete()) {
    SelectBackEnd(kGraphicsBackEndSoftware);
    return -1;
  }
  if (!g_DrawAside.hardwareRefused) {
    if (StartBackEnd(kGraphicsBackEndD3D11)) return 0;
    if (StartBackEnd(kGraphicsBackEndD3D9)) return 0;
  }
  SelectBackEnd(kGraphicsBackEndSoftware);
  DrawOps(0).Initialize();
  return 0;
}

int Graphics_Hardware_AfterDeviceSetup() {
  const GraphicsBackEndOps* ops = g_Active;
  if (!ops) return 0;
  return ops->AfterDeviceSetup() < 0 ? -1 : 0;
}

int Graphics_Hardware_Reinitialize(int changeSize, int width, int height, int colorBits, int refreshRate) {
  // No loading thread may touch graphics while the device is re-made.
  while (GetASyncLoadRequestCount() > 0) {
    RunMainThreadRequests();
    SleepEngineThread(GraphicsPlatform::LogicalProcessorCount() <= 1 ? 2 : 0);
  }
  return DrawOps(g_HardwareInUse).Reinitialize(changeSize, width, height, colorBits, refreshRate);
}

int Graphics_Hardware_Terminate() {
  GraphicsPlatform::EnsureWinApi();
  int result = 0;
  const int ended = DrawOps(g_HardwareInUse).Terminate();
  if (g_HardwareInUse && g_BackEnd == kGraphicsBackEndD3D11) result = ended;
  // The device is gone: nothing may take the hardware path any more.
  g_HardwareInUse = 0;
  FreeDisplayInfo();
  return result;
}

int Graphics_Hardware_FlushVertexBatch(int handOver) {
  const GraphicsBackEndOps* ops = g_Active;
  if (!ops) return 0;
  return ops->FlushVertexBatch(-1, handOver);
}

int Graphics_Hardware_AfterSetDrawTarget(int32_t target) {
  GraphicsPlatform::EnsureWinApi();
  // The software renderer's own table arms the front screen's timer.
  return (g_Active ? *g_Active : DrawOps(0)).AfterSetDrawTarget(target);
}

int ArmFlipTimerOnFront(int32_t target) {
  if (target == kScreenFront) GraphicsPlatform::ArmFlipTimer(GetGraphicsMainWindow());
  return 0;
}

void FlipTimerProc() {
  GraphicsPlatform::EnsureWinApi();
  void* window = GetGraphicsMainWindow();
  GraphicsPlatform::KillFlipTimer(window);
  if (g_DrawState.drawTarget[0] != kScreenFront) return;
  if (IsGraphicsWindowActive() == 1) FlipScreenEntry();
  GraphicsPlatform::ArmFlipTimer(window);
}

void* Graphics_Hardware_GetDirectDrawObject() {
  const VBlankServiceOps ops = VBlankOps();
  return ops.Object ? ops.Object() : nullptr;
}

int Graphics_Hardware_SetDialogBoxMode(int flag) {
  const GraphicsBackEndOps* ops = GetGraphicsBackEndOps(kGraphicsBackEndD3D9);
  return ops ? ops->SetDialogBoxMode(flag) : 0;
}

int Graphics_Hardware_SetUseDialogBoxMode(int flag) {
  g_UseDialogBoxMode = flag;
  if (g_HardwareInUse && g_BackEnd == kGraphicsBackEndD3D9 && Graphics_Hardware_IsDeviceValid()) {
    const GraphicsBackEndOps* ops = g_Active;
    if (ops) {
      ops->DeviceSetDialogBoxMode(0);
      if (flag) ops->DeviceSetDialogBoxMode(1);
    }
  }
  return 0;
}

int Graphics_Hardware_GetUseDialogBoxMode() { return g_UseDialogBoxMode; }

int Graphics_Hardware_ReleaseIdleMemCaches() {
  if (g_BackEnd != kGraphicsBackEndD3D9) return 0;
  const GraphicsBackEndOps* ops = g_Active;
  if (!ops) return 0;
  ops->ReleaseIdleMemTextures();
  ops->ReleaseIdleMemSurfaces();
  return 0;
}

int Graphics_Hardware_IsDisplayReady() {
  if (!GetGraphicsMainWindow()) return 0;
  if (g_HardwareInUse) {
    if (g_BackEnd == kGraphicsBackEndD3D11) return Graphics_Hardware_IsDeviceValid() ? 1 : 0;
    if (g_BackEnd == kGraphicsBackEndD3D9) return Graphics_Hardware_GetDirectDrawObject() ? 1 : 0;
    return 0;
  }
  return Graphics_Hardware_GetDirectDrawObject() ? 1 : 0;
}

}  // namespace ReRaz
