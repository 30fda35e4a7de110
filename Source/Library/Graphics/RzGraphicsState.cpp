// The draw state and its setters, the draw target, and the draw settings as a
// whole: 2D and 3D mode, save and restore, defaults, blend graph and clear.
#include "Graphics/RzGraphicsState.h"

#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsView.h"
#include "Image/RzImageDecode.h"
#include "Graphics/RzMask.h"
#include "Model/RzModel.h"

namespace ReRaz {

namespace {

// Builds the state as it stands before any setter runs. Slot 0 stays at the zero of the value
// initialisation, while the slots above it hold -1, which marks a slot as unused; the same
// convention returns in ResetDrawSettingsToDefault and ClearExtraRenderTargetSlots.
DrawState MakeInitialDrawState() {
  DrawState state{};
  state.stateDirty = 1;  // the first draw applies everything
  state.blendGraph = -1;
  for (int i = 1; i < kRenderTargetSlots; ++i) state.drawTarget[i] = -1;
  return state;
}

int Clamp255(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// The size of a draw target at a mip level; false for an unknown target.
bool TargetSize(int32_t target, int level, int32_t* width, int32_t* height) {
  // The level counts only for graphs: the two screens report their own size whatever level is
  // passed. For an unknown graph the outputs are left unwritten, so callers must test the result
  // first.
  if (target == kScreenFront || target == kScreenBack) return QueryGraphSize(target, width, height) == 0;
  GraphRecord* graph = GetGraphRecord(target, 0);
  if (!graph) return false;
  GetMipmapLevelSize(graph->width, graph->height, level, width, height);
  return true;
}

// The memory renderer is told the area even while hardware draws, and it receives the address of
// the live record rather than a copy.
void TellMemoryDrawArea() { DrawOps(0).SetMemoryDrawArea(&g_DrawState.drawArea); }

}  // namespace

DrawState g_DrawState = MakeInitialDrawState();
DrawSettingsAside g_DrawAside;

// Setters call this before they store a new value, so that draws already queued go out under the
// state they were issued with. Storing first would let the old draws pick up the new setting.
void FlushDrawBatch() {
  Graphics_Hardware_FlushVertexBatch(0);
  FlushPendingModelDrawIfAny();
}

void WaitWhileInactive() {
  if (!IsGraphicsWindowActive()) WaitGraphicsWindowActive();
}

// ---- Setters ----

int SetBlendModeParam(int mode, int param) {
  // The early return compares the caller's raw param with the clamped one in the record. A
  // repeated 300 therefore does not match the stored 255 and runs through the setter again, with
  // the same result.
  DrawState& s = g_DrawState;
  if (mode == s.blendMode && param == s.blendParam) return 0;
  WaitWhileInactive();
  const int clamped = Clamp255(param);
  // Only a new mode needs a full state set-up at the next draw. A changed param alone reaches the
  // renderers through the two calls below.
  if (mode != s.blendMode) s.stateDirty = 1;
  s.blendMode = mode;
  s.blendParam = clamped;
  DrawOps(0).SetMemoryBlendMode(mode, clamped);
  if (IsHardwareInUse()) Graphics_Hardware_UpdateDrawColorForBlend(mode, clamped);
  return 0;
}

int SetAlphaTestMode(int mode, int param) {
  DrawState& s = g_DrawState;
  if (mode == s.alphaTestMode && param == s.alphaTestParam) return 0;
  WaitWhileInactive();
  const int clamped = Clamp255(param);
  s.alphaTestMode = mode;
  s.alphaTestParam = clamped;
  s.stateDirty = 1;
  if (IsHardwareInUse()) Graphics_Hardware_UpdateDrawColorForBlend(mode, clamped);
  return 0;
}

int SetBrightColor(int red, int green, int blue) {
  DrawState& s = g_DrawState;
  const uint32_t stored = s.drawBright;
  // The cast makes a negative component a huge unsigned number, which cannot equal a stored byte,
  // so out-of-range input always goes on to the clamping below.
  if ((uint32_t)red == (stored >> 16 & 0xFF) && (uint32_t)green == (stored >> 8 & 0xFF) &&
      (uint32_t)blue == (stored & 0xFF)) {
    return 0;
  }
  red = Clamp255(red);
  green = Clamp255(green);
  blue = Clamp255(blue);
  // Packed as 0xRRGGBB. For example (300, -5, 128) is clamped to (255, 0, 128) and stored as
  // 0xFF0080.
  s.drawBright = (uint32_t)red << 16 | (uint32_t)green << 8 | (uint32_t)blue;
  DrawOps(IsHardwareInUse()).UpdateDrawColor(red, green, blue);
  return 0;
}

// Unlike the bright colour, these components are not clamped: negative values and values above 255
// are stored as given. The float copy is the same colour divided by 255, so 51 becomes 0.2.
int SetAddedDrawColor(int red, int green, int blue) {
  DrawState& s = g_DrawState;
  if (red == s.addColor[0] && green == s.addColor[1] && blue == s.addColor[2]) return 0;
  FlushDrawBatch();
  s.addColor[0] = red;
  s.addColor[1] = green;
  s.addColor[2] = blue;
  s.addColorF[0] = (float)(red / 255.0);
  s.addColorF[1] = (float)(green / 255.0);
  s.addColorF[2] = (float)(blue / 255.0);
  s.addColorF[3] = 0.0f;
  if (IsHardwareInUse()) Graphics_Hardware_SetDrawAddColor(red, green, blue);
  return 0;
}

int SetDrawFilterMode(int mode) {
  DrawState& s = g_DrawState;
  if (mode == s.drawFilterMode) return 0;
  s.drawFilterMode = mode;
  s.stateDirty = 1;
  if (IsHardwareInUse()) Graphics_Hardware_SetDrawFilterMode(mode);
  return 0;
}

int SetFogOnOff(int flag) {
  DrawState& s = g_DrawState;
  if (flag == s.fogEnable) return 0;
  FlushDrawBatch();
  s.fogEnable = flag;
  s.stateDirty = 1;
  if (IsHardwareInUse()) Graphics_Hardware_SetFogEnable(flag);
  return 0;
}

// Sets the U and V address modes of one sampler stage, or of all stages when stage is -1. The W
// mode is not touched. A stage outside the table is ignored and still returns 0.
int SetTextureAddressModeUV(int u, int v, int stage) {
  DrawState& s = g_DrawState;
  if (stage == -1) {
    bool same = true;
    // Stops at the first stage that differs. The check comes before the flush, so a call that
    // changes nothing does not break up the vertex batch.
    for (int i = 0; i < kSamplerStages && same; ++i) same = s.textureAddressU[i] == u && s.textureAddressV[i] == v;
    if (same) return 0;
    FlushDrawBatch();
    for (int i = 0; i < kSamplerStages; ++i) {
      s.textureAddressU[i] = u;
      s.textureAddressV[i] = v;
    }
  } else {
    if (stage < 0 || stage >= kSamplerStages) return 0;
    if (s.textureAddressU[stage] == u && s.textureAddressV[stage] == v) return 0;
    FlushDrawBatch();
    s.textureAddressU[stage] = u;
    s.textureAddressV[stage] = v;
  }
  s.stateDirty = 1;
  if (IsHardwareInUse()) Graphics_Hardware_SetTextureAddressMode(u, v, stage);
  return 0;
}

int SetDrawSamplerOverride(int value) {
  DrawState& s = g_DrawState;
  if (value == s.samplerOverride) return 0;
  FlushDrawBatch();
  s.samplerOverride = value;
  s.stateDirty = 1;
  return 0;
}

// There is no early return here: each call marks the lights and the draw state as changed, even
// when the flag is the same. The record holds the opposite of the flag, so lightingOff is 1 for
// flag 0.
int SwitchLighting(int flag) {
  DrawState& s = g_DrawState;
  s.lightingOff = flag == 0;
  s.lightsChanged = 1;
  s.stateDirty = 1;
  Graphics_Hardware_DeviceState_SetLighting(flag);
  return 0;
}

// Clips drawing to a rectangle of the current target and rebuilds the 2D screen matrices for it.
// Corners may come in any order and may lie outside the target. For (700, -20, 100, 500) on a 640
// x 480 target the corners are swapped to (100, -20, 700, 500) and clamped to (100, 0, 640, 480).
int SetDrawClipRect(int left, int top, int right, int bottom) {
  DrawState& s = g_DrawState;
  // Queued draws and the pending mask rectangle belong to the old area, so both must go out before
  // the area changes.
  FlushDrawBatch();
  FlushPendingMaskRect();
  // Kept exactly as the caller gave it, before swapping and clamping, and even when the target's
  // size turns out to be unknown and the call returns -1.
  s.requestedDrawArea = PixelRect{left, top, right, bottom};
  int32_t width, height;
  if (!TargetSize(s.drawTarget[0], s.drawTargetMipLevel[0], &width, &height)) return -1;
  if (left > right) {
    const int t = left;
    left = right;
    right = t;
  }
  if (top > bottom) {
    const int t = top;
    top = bottom;
    bottom = t;
  }
  // The upper limit is the width or height itself, not one less, because right and bottom are
  // exclusive: an area is empty when left equals right or top equals bottom.
  auto clamp = [](int value, int high) { return value < 0 ? 0 : value > high ? high : value; };
  left = clamp(left, width);
  right = clamp(right, width);
  top = clamp(top, height);
  bottom = clamp(bottom, height);
  s.drawArea = PixelRect{left, top, right, bottom};
  s.drawAreaF[0] = (float)left;
  s.drawAreaF[1] = (float)top;
  s.drawAreaF[2] = (float)right;
  s.drawAreaF[3] = (float)bottom;
  TellMemoryDrawArea();
  // An empty area is a valid request and returns 0. It leaves before the matrices are built, so
  // they keep the values of the last area that was not empty, and the hardware renderer is not
  // told of the new one.
  if (left == right || top == bottom) {
    s.drawAreaEmpty = 1;
    return 0;
  }
  s.drawAreaEmpty = 0;
  // The matrix is given the centre and size of the area: (100, 0, 640, 480) gives centre (370,
  // 240) and size 540 x 480.
  BuildViewportMatrixD(&s.screenMatrix2D, left + (right - left) * 0.5, top + (bottom - top) * 0.5,
                       (double)(right - left), (double)(bottom - top));
  InvertMatrixD(&s.screenMatrix2DInverse, &s.screenMatrix2D);
  // The renderer sends the 2D matrices again at the next 2D draw.
  g_Camera.mode2D = 0;
  s.drawAreaApplied = 0;
  ConvertMatrixDoubleToFloat(&s.screenMatrix2DF, &s.screenMatrix2D);
  ConvertMatrixDoubleToFloat(&s.screenMatrix2DInverseF, &s.screenMatrix2DInverse);
  if (IsHardwareInUse()) Graphics_Hardware_SetDrawArea(left, top, right, bottom);
  return 0;
}

// Makes a graph or a screen the target of slot 0. All checks come first, so a refused handle
// returns -1 with the old target still in place. On success the clip area, the camera and the
// world matrix are reset to suit the new target; callers that want their own must set them
// afterwards.
int SetDrawTarget(int32_t handle) {
  DrawState& s = g_DrawState;
  if (!IsGraphicsInitialized()) return -1;
  WaitWhileInactive();
  GraphRecord* newGraph = nullptr;
  if (handle >= 0) {
    newGraph = GetGraphRecord(handle, 0);
    // The graph's image must have been created as a render target; without hardware it also needs
    // a memory image to draw into.
    if (!newGraph || !newGraph->image || !newGraph->image->format.renderTarget) return -1;
    if (!IsHardwareInUse() && !newGraph->memImg) return -1;
  } else if (handle != kScreenFront && handle != kScreenBack) {
    // Other negative values name no target whose size is known.
    return -1;
  }
  if (s.drawTarget[0] == kScreenFront) {
    // What was drawn to the front screen reaches the window first.
    if (IsHardwareInUse()) Graphics_Hardware_BeforeFlip(1);
    FlipScreenCore();
  }
  // Surface and level of the old target are read before they are zeroed, since the renderer is
  // given them below together with the old graph.
  const int previousSurface = s.drawTargetSurface[0];
  const int previousLevel = s.drawTargetMipLevel[0];
  s.drawTargetSurface[0] = 0;
  s.drawTargetMipLevel[0] = 0;
  const int32_t previous = s.drawTarget[0];
  s.drawTarget[0] = handle;
  // The stored size must be up to date before ResetDrawAreaForTarget runs, because that function
  // reads it from the draw state and ignores its handle argument.
  QueryGraphSize(handle, &s.drawTargetWidth, &s.drawTargetHeight);
  Graphics_Hardware_SyncDrawTargets();
  GraphRecord* previousGraph = previous >= 0 ? GetGraphRecord(previous, 1) : nullptr;
  DrawOps(IsHardwareInUse())
      .SetDrawTarget(handle, previousSurface, previousLevel, newGraph, previousGraph, nullptr, nullptr);
  ResetDrawAreaForTarget(handle);
  Graphics_Hardware_AfterSetDrawTarget(handle);
  return 0;
}

int32_t GetDrawTargetHandle() { return g_DrawState.drawTarget[0]; }

// Binds a target to one slot, with a surface and mip level. Slot 0 with surface 0 and level 0 is
// the plain case and goes to SetDrawTarget, which also works without hardware; the other
// combinations need hardware and return -1 otherwise.
int SetRenderTargetToSlot(int slot, int32_t handle, int surface, int level) {
  DrawState& s = g_DrawState;
  if (slot < 0 || slot >= GraphicsCaps().renderTargetCount) return -1;
  if (slot == 0 && surface == 0 && level == 0) return SetDrawTarget(handle);
  if (!IsHardwareInUse()) return -1;
  const int32_t previous = s.drawTarget[0];
  // The record is written before the renderer is asked, and this function does not undo it on
  // failure. NoticeRenderTargetSlotRefused is the notice that puts a refused slot back.
  s.drawTarget[slot] = handle;
  s.drawTargetSurface[slot] = surface;
  s.drawTargetMipLevel[slot] = level;
  // Only slot 0 decides the size of the drawing area. It takes the size of the chosen mip level,
  // not of the whole graph, and the reset below then fits the clip area and camera to it.
  if (slot == 0) {
    int32_t width = 0, height = 0;
    if (QueryGraphSize(handle, &width, &height) == 0) {
      GetMipmapLevelSize(width, height, level, &s.drawTargetWidth, &s.drawTargetHeight);
    }
  }
  Graphics_Hardware_SyncDrawTargets();
  if (Graphics_Hardware_SetRenderTargetSlot(slot, handle, surface, level) < 0) return -1;
  if (slot == 0) ResetDrawAreaForTarget(previous);
  return 0;
}

void ClearExtraRenderTargetSlots() {
  DrawState& s = g_DrawState;
  const int count = GraphicsCaps().renderTargetCount;
  for (int slot = 1; slot < count && slot < kRenderTargetSlots; ++slot) {
    if (!IsHardwareInUse()) continue;
    s.drawTarget[slot] = -1;
    s.drawTargetSurface[slot] = 0;
    s.drawTargetMipLevel[slot] = 0;
    Graphics_Hardware_SyncDrawTargets();
    Graphics_Hardware_SetRenderTargetSlot(slot, -1, 0, 0);
  }
}

int SelectBlendGraph(int32_t graph, int mode, int p1, int p2) {
  // The unsigned cast rejects negative modes along with those above 2.
  if ((unsigned)mode > 2) return -1;
  const int32_t params[2] = {p1, p2};
  return SelectBlendGraphCore(graph, mode, params);
}

int SelectBlendGraphTwoParams(int32_t graph, int p1, int p2) { return SelectBlendGraph(graph, 1, p1, p2); }

// Components are masked to their low eight bits rather than clamped, so 256 counts as 0 and 300 as
// 44. On an 8-bit screen the call leaves the key as it was and still returns 0.
int SetTransparentColorKey(int red, int green, int blue) {
  if (ScreenColorBits() == 8) return 0;
  const uint32_t key = (uint32_t)(red & 0xFF) << 16 | (uint32_t)(green & 0xFF) << 8 | (uint32_t)(blue & 0xFF);
  g_DrawAside.transparentColorKey = key;
  SetImageLoadColorKey(key);
  return 0;
}

// Refused with -1 while the engine run state is 2. The flag is stored inverted, and
// SaveDrawSettings turns it back when it fills its waitVSync field.
int SetWaitVSync(int flag) {
  if (GetEngineRunState() == 2) return -1;
  g_DrawAside.waitVSyncOff = flag == 0;
  return 0;
}

int SetHardwareRenderingWanted(int flag) {
  if (GetEngineRunState() == 2) return -1;
  g_DrawAside.hardwareRefused = flag == 0;
  return 0;
}

int SetGraphCreateOption(int flag) {
  g_DrawAside.graphCreateOptionInverted = flag == 0;
  return 0;
}

int SetDeleteGraphOnDeviceLost(int32_t graph, int flag) {
  GraphRecord* record = GetGraphRecord(graph, 1);
  if (!record) return -1;
  record->deleteOnDeviceLost = flag != 0;
  return 0;
}

// The graph record keeps the caller's pointer itself, so the integer must stay valid for as long
// as it is registered; passing null takes it out again. The integer is set to 0 at once.
int SetGraphLostFlagPointer(int32_t graph, int32_t* flag) {
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (!record) return -1;
  record->lostFlag = flag;
  if (flag) *flag = 0;
  return 0;
}

// Null selects the built-in restore function, so after this call the stored hook is not null.
int SetGraphRestoreHook(GraphRestoreHook hook) {
  g_DrawAside.restoreHook = hook ? hook : RestoreGraphsAfterDeviceLoss;
  return 0;
}

int SetBackgroundColor(int red, int green, int blue, int alpha) {
  DrawState& s = g_DrawState;
  s.backgroundColor[0] = red;
  s.backgroundColor[1] = green;
  s.backgroundColor[2] = blue;
  s.backgroundColor[3] = alpha;
  s.backgroundColorSet = 1;
  return 0;
}

// ---- 2D and 3D mode ----

void BeginDraw2D() {
  CameraState& c = g_Camera;
  if (!IsHardwareInUse() || c.mode2D) return;
  Graphics_Hardware_FlushVertexBatch(0);
  c.mode2D = 1;
  c.current3D = 0;
  c.projectionSent = 0;
  Graphics_Hardware_SetProjectionMatrix(&c.projection2DF);
}

// Sends whichever 3D matrices the device does not hold yet, each guarded by its own flag. Code
// that changes one of them must clear both its flag and current3D; with current3D left at 1 the
// function returns before looking at the flags.
void BeginDraw3D(int skipWorld) {
  CameraState& c = g_Camera;
  if (!IsHardwareInUse() || c.current3D == 1) return;
  if (!c.worldSent && !skipWorld) {
    Graphics_Hardware_DeviceState_SetWorldMatrix(&c.worldF);
    c.worldSent = 1;
  }
  if (!c.viewSent) {
    Graphics_Hardware_DeviceState_SetViewMatrix(&c.viewF);
    c.viewSent = 1;
  }
  if (!c.projectionSent) {
    // Vertices still in the batch were queued for the old projection and must be drawn before it
    // is replaced.
    Graphics_Hardware_FlushVertexBatch(0);
    c.mode2D = 0;
    c.projectionSent = 1;
    Graphics_Hardware_SetProjectionMatrix(&c.projectionF);
  }
  if (!c.textureTransformSent) {
    Graphics_Hardware_SetTextureTransformMatrix(c.textureTransformStage, &c.textureTransformF, -1);
    c.textureTransformSent = 1;
  }
  // With skipWorld set and the world still unsent, 3D mode is not marked complete, so a later call
  // without skipWorld gets past the early return and sends the world matrix.
  c.current3D = c.worldSent == 1;
}

// Opening the bracket first puts the view and projection on the device. Clearing worldSent
// afterwards makes the next BeginDraw3D send the world again, while view and projection still
// count as sent.
void NoticeModelDrawTakesDevice() {
  if (!g_Camera.current3D && IsHardwareInUse() && !g_DrawAside.hardwareRefused) BeginDraw3D(0);
  g_Camera.current3D = 0;
  g_Camera.worldSent = 0;
}

int RefreshFogEnable() { return Graphics_Hardware_RefreshFogEnable(); }

int SetTextureTransformDirect(int stage, const Mat44F* matrix, int index) {
  Graphics_Hardware_SetTextureTransformMatrix(stage, matrix, index);
  // The device now holds a matrix that is not the camera's own. Both flags are cleared so that the
  // next BeginDraw3D puts the camera's texture transform back.
  g_Camera.textureTransformSent = 0;
  g_Camera.current3D = 0;
  return 0;
}

int SetDeviceWorldMatrixDirect(const Mat44F* matrix) {
  Graphics_Hardware_DeviceState_SetWorldMatrix(matrix);
  g_Camera.current3D = 0;
  g_Camera.worldSent = 0;
  return 0;
}

// ---- Save and restore ----

int SaveDrawSettings(SavedDrawSettings* record) {
  const DrawState& s = g_DrawState;
  const CameraState& c = g_Camera;
  *record = SavedDrawSettings{};
  record->hardwareRendering = IsHardwareRenderingUsable();
  for (int i = 0; i < 4; ++i) record->backgroundColor[i] = s.backgroundColor[i];
  record->blendMode = s.blendMode;
  record->blendParam = s.blendParam;
  record->drawFilterMode = s.drawFilterMode;
  record->waitVSync = g_DrawAside.waitVSyncOff == 0;
  record->drawTarget = s.drawTarget[0];
  record->view = c.view;
  record->projection = c.projection;
  record->viewport = c.viewport;
  record->world = c.world;
  record->projectionMode = c.projectionMode;
  record->fieldOfView = c.fieldOfView;
  record->orthoSize = c.orthoSize;
  record->nearZ = c.nearZ;
  record->farZ = c.farZ;
  record->aspectFactor = c.aspectFactor;
  record->userProjection = c.userProjection;
  record->drawArea[0] = s.drawArea.left;
  record->drawArea[1] = s.drawArea.top;
  record->drawArea[2] = s.drawArea.right;
  record->drawArea[3] = s.drawArea.bottom;
  for (int i = 0; i < kSamplerStages; ++i) {
    record->addressU[i] = s.textureAddressU[i];
    record->addressV[i] = s.textureAddressV[i];
    record->addressW[i] = s.textureAddressW[i];
  }
  record->maxAnisotropy = s.maxAnisotropy;
  record->cullMode = s.cullMode;
  return 0;
}

// Puts a saved record back, mostly through the public setters, so values that have not changed
// cost little. The order matters, because the target change resets several of the settings
// restored after it.
int RestoreDrawSettings(const SavedDrawSettings* record) {
  DrawState& s = g_DrawState;
  CameraState& c = g_Camera;
  for (int i = 0; i < 4; ++i) s.backgroundColor[i] = record->backgroundColor[i];
  s.backgroundColorSet = 1;
  SetBlendModeParam(record->blendMode, record->blendParam);
  if (s.drawFilterMode != record->drawFilterMode) {
    s.drawFilterMode = record->drawFilterMode;
    s.stateDirty = 1;
    if (IsHardwareInUse()) Graphics_Hardware_SetDrawFilterMode(s.drawFilterMode);
  }
  const bool started = IsGraphicsInitialized() != 0;
  // Vertical sync and the choice of hardware are taken from the record only while graphics has not
  // been started; once it runs, the current choices stay.
  if (!started) g_DrawAside.waitVSyncOff = record->waitVSync == 0;
  // This must come before the clip area, world, view and projection, all of which SetDrawTarget
  // resets. If the saved target no longer exists the call fails, the current target stays, and the
  // saved area is clamped to that one instead.
  SetDrawTarget(record->drawTarget);
  if (!started) g_DrawAside.hardwareRefused = record->hardwareRendering == 0;
  SetDrawClipRect(record->drawArea[0], record->drawArea[1], record->drawArea[2], record->drawArea[3]);
  SetWorldMatrix(&record->world);
  SetViewMatrix(&record->view);
  // Only the parameter that belongs to the saved projection mode is restored: the field of view
  // for 0, the orthographic size for 1, the user matrix for 2. The others keep their current
  // values.
  switch (record->projectionMode) {
    case 0:
      c.fieldOfView = record->fieldOfView;
      break;
    case 1:
      c.orthoSize = record->orthoSize;
      break;
    case 2:
      c.projectionSource = record->userProjection;
      c.userProjection = record->userProjection;
      break;
    default:
      break;
  }
  c.projectionMode = record->projectionMode;
  RecomputeProjectionMatrix();
  c.nearZ = record->nearZ;
  c.farZ = record->farZ;
  RecomputeProjectionMatrix();
  c.aspectFactor = record->aspectFactor;
  RecomputeProjectionMatrix();
  SetViewportMatrix(&record->viewport);
  for (int i = 0; i < kSamplerStages; ++i) SetTextureAddressModeUV(record->addressU[i], record->addressV[i], i);
  if (s.cullMode != record->cullMode) {
    s.cullMode = record->cullMode;
    s.stateDirty = 1;
  }
  if (s.maxAnisotropy != record->maxAnisotropy) {
    s.maxAnisotropy = record->maxAnisotropy;
    s.stateDirty = 1;
    if (IsHardwareInUse()) Graphics_Hardware_SetMaxAnisotropy(s.maxAnisotropy);
  }
  return 0;
}

// ---- Defaults ----

int ResetDrawSettingsToDefault() {
  DrawState& s = g_DrawState;
  CameraState& c = g_Camera;
  const PixelRect requested = s.requestedDrawArea;
  s = DrawState{};
  c = CameraState{};
  s.requestedDrawArea = requested;
  // Needed by the camera reset of the target change below.
  c.drawSizeFactor = 1.0f;
  for (int i = 1; i < kRenderTargetSlots; ++i) s.drawTarget[i] = -1;

  for (int i = 0; i < kSamplerStages; ++i) {
    s.textureAddressU[i] = 3;
    s.textureAddressV[i] = 3;
    s.textureAddressW[i] = 3;
  }
  s.drawDepth2D = 0.2f;
  s.blendGraph = -1;
  s.depth2D = DepthSettings{0, 0, 4, 0};
  s.depth3D = DepthSettings{0, 0, 4, 0};
  s.depthBufferGraph = -2;
  s.lightsChanged = 1;
  s.stateDirty = 1;
  g_DrawAside.createAlphaTest = 1;
  g_DrawAside.createColorBits = 0;
  SetImageLoadColorKeyUse(1);
  s.drawFilterMode = 0;
  s.maxAnisotropy = 1;
  s.fillMode = 3;
  s.blendMode = kDrawBlendNone;
  s.blendParam = 0;
  s.alphaTestMode = -1;

  s.drawBright = 0xFFFFFF;
  DrawOps(IsHardwareInUse()).UpdateDrawColor(255, 255, 255);
  SetAddedDrawColor(0, 0, 0);

  s.fogMode = 3;
  FlushDrawBatch();
  Graphics_Hardware_SetFogMode(3);
  s.fogColor = 0xFFFFFFFF;
  FlushDrawBatch();
  Graphics_Hardware_SetFogColor(0xFFFFFFFF);
  s.fogStart = 0.0f;
  s.fogEnd = 1500.0f;
  FlushDrawBatch();
  Graphics_Hardware_SetFogStartEnd(0.0f, 1500.0f);

  g_Mask.enabled = 1;
  g_Mask.inEffect = 0;

  // Naming the back screen as the current target first keeps SetDrawTarget from flipping, which it
  // does when the target it leaves is the front screen.
  s.drawTarget[0] = kScreenBack;
  s.drawTargetSurface[0] = 0;
  s.drawTargetMipLevel[0] = 0;
  SetDrawTarget(kScreenFront);
  int32_t width = 0, height = 0;
  // Asks for the target actually in the record: if SetDrawTarget was refused because graphics is
  // not initialised, that is still the back screen. A failed query leaves 0 x 0.
  QueryGraphSize(s.drawTarget[0], &width, &height);
  SetDrawClipRect(0, 0, width, height);

  // Deleted before it is created, so repeated resets do not pile up default lights.
  DeleteDefaultLight();
  CreateDefaultLight();

  Mat44D identity;
  SetIdentityMatrixD(&identity);
  Mat44F identityF;
  SetIdentityMatrixF(&identityF);
  c.projection2DF = identityF;
  // Overwrites the world, view and projection matrices that the target change above worked out.
  // They stay identity when this function returns, since it does not recompute them.
  c.world = c.view = c.projection = c.viewport = identity;
  c.worldF = c.viewF = c.projectionF = c.viewportF = identityF;
  s.screenMatrix2D = s.screenMatrix2DInverse = identity;
  s.screenMatrix2DF = s.screenMatrix2DInverseF = identityF;
  c.combined = c.combinedInverse = c.worldView = c.viewProjViewport = c.billboard = identity;
  c.combinedF = c.combinedInverseF = c.billboardF = identityF;
  c.textureTransformF = identityF;

  c.projectionMode = 0;
  c.nearZ = 10.0;
  c.farZ = 10000.0;
  c.aspectFactor = 1.0;
  // 60 degrees in radians, rounded to float precision so that it equals the value
  // ResetDrawAreaForTarget stores.
  c.fieldOfView = (double)(float)(3.14159265358979323846 / 3.0);
  c.orthoSize = 1.0;
  c.userProjection = identity;

  s.material = MaterialParams{{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
  s.materialChanged = 1;
  c.drawSizeFactor = 1.0f;
  s.stateDirty = 1;
  return 0;
}

// Fits clip area and camera to the size stored in the draw state, so that at z = 0 one world unit
// covers one pixel. The unnamed handle is not used; drawTargetWidth and drawTargetHeight must be
// current before the call.
int ResetDrawAreaForTarget(int32_t) {
  const DrawState& s = g_DrawState;
  CameraState& c = g_Camera;
  const int32_t width = s.drawTargetWidth;
  const int32_t height = s.drawTargetHeight;
  SetDrawClipRect(0, 0, width, height);
  c.aspectFactor = 1.0;
  RecomputeProjectionMatrix();
  Mat44F identity;
  SetIdentityMatrixF(&identity);
  SetWorldMatrixFloat(&identity);
  c.screenCenterX = width * 0.5;
  c.screenCenterY = height * 0.5;
  SetCameraScreenCenter(c.screenCenterX, c.screenCenterY);
  // The distance at which a vertical field of view of 60 degrees spans the height.
  const float d = (float)(height / 2) / 0.57735026f;
  // The camera sits d in front of the centre of the target and looks straight along positive z at
  // a point one unit ahead.
  SetCameraPositionTargetUp(Vec3D{width * 0.5, height * 0.5, -(double)d},
                            Vec3D{width * 0.5, height * 0.5, 1.0 - (double)d}, Vec3D{0.0, 1.0, 0.0});
  c.fieldOfView = (double)(float)(3.14159265358979323846 / 3.0);
  c.projectionMode = 0;
  RecomputeProjectionMatrix();
  // With d at 415.7 the near plane is about 41.6 and the far plane about 20415.7 from the camera,
  // so what is visible runs from z = -374.1 to z = 20000.
  c.nearZ = d * 0.1;
  c.farZ = d + 20000.0;
  RecomputeProjectionMatrix();
  return 0;
}

// ---- Blend graph, shader texture slots, clear ----

int SelectBlendGraphCore(int32_t graph, int mode, const int32_t* params) {
  DrawState& s = g_DrawState;
  GraphRecord* record = nullptr;
  if (graph < 1) {
    s.blendGraph = -1;
  } else {
    record = GetGraphRecord(graph, 0);
    if (!record) return -1;
    s.blendGraph = graph;
  }
  WaitWhileInactive();
  int32_t values[2] = {0, 0};
  // Mode 0 uses one parameter and mode 1 uses two, each clamped to 0..255. With mode 0 and a first
  // parameter of 300 the renderer gets {255, 0}, while the second stored parameter keeps its old
  // value. In other modes, or with no graph, params is not read and the renderer gets zeros.
  if (record && mode == 0) {
    values[0] = Clamp255(params[0]);
    s.blendGraphParam[0] = values[0];
  } else if (record && mode == 1) {
    values[0] = Clamp255(params[0]);
    values[1] = Clamp255(params[1]);
    s.blendGraphParam[0] = values[0];
    s.blendGraphParam[1] = values[1];
  }
  s.blendGraphMode = mode;
  DrawOps(IsHardwareInUse()).SetBlendGraph(record, mode, values);
  return 0;
}

// Brings movie graphs bound to the 16 user shader texture slots up to date, so that a shader
// samples the current frame. Empty slots, graphs that no longer exist and graphs without a movie
// are passed over.
int PrepareShaderTextureSlots() {
  for (int slot = 0; slot < 16; ++slot) {
    const int32_t handle = GetUserShaderTextureSlot(slot);
    if (handle < 1) continue;
    GraphRecord* graph = GetGraphRecord(handle, 0);
    if (!graph || !graph->image) continue;
    if (graph->image->movieHandle >= 0) UpdateMovieFrame(graph->image->movieHandle, 0);
  }
  return 0;
}

// Clears the given rectangle, or the whole target when rect is null or its left or top is
// negative. Right and bottom are passed on unchecked.
int ClearDrawTarget(const int32_t* rect) {
  // A mask rectangle still pending belongs to drawing done before the clear, so it is finished
  // first.
  FlushPendingMaskRect();
  PixelRect area{};
  const PixelRect* given = nullptr;
  if (rect && rect[0] >= 0 && rect[1] >= 0) {
    area = PixelRect{rect[0], rect[1], rect[2], rect[3]};
    given = &area;
  }
  DrawOps(IsHardwareInUse()).ClearDrawScreen(given);
  return 0;
}

}  // namespace ReRaz
