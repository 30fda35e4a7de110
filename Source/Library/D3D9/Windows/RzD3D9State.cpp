// The Direct3D 9 device-state cache: every state the renderer sets goes
// through a setter that remembers the value sent and skips the device call
// when nothing changes; a real change first draws the pending batch so that
// queued geometry keeps the state it was queued under. Also the constant
// bank's device sink, the default state and the forced re-send of everything.
// Matrices, material and lights are in RzD3D9Lights.cpp.
#include "D3D9/Windows/RzD3D9State.h"

#include <cstring>
#include <initializer_list>

#include "Graphics/RzDisplay.h"
#include "Filter/RzFilter.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

// The one cache that the setters below compare against. A state sent to the device without
// updating it here would make a later setter skip a call that is needed.
D3D9DeviceState g_D3D9State;

namespace {

// What a setter does besides the device call.
enum SetterRule : int {
  // The values are bits that FlushFor and SetRenderStateCached test. This one is zero: the
  // default, with a flush outside a forced re-send and the dirty mark set.
  kFlushUnlessForced = 0,
  // Wins over kAlwaysFlush, because FlushFor tests it first.
  kNoFlush = 1,
  kAlwaysFlush = 2,  // also under the force flag
  kNoDirty = 4,
};

// "Not yet sent" for the two vertex-colour switches after the set-up.
constexpr int32_t kNotSent = 255;
// Euler's number, which the fog constants carry for the exponential modes.
constexpr float kE = 2.7182817f;

D3D9DeviceState& S() { return g_D3D9State; }
bool HasDevice() { return g_D3D9.device != nullptr; }
void FlushBatch() { Graphics_D3D9_FlushVertexBatch(0); }
void MarkDirty() { g_D3D9DrawMode.dirty = 1; }

// Has to run before the device call, or geometry already queued would be drawn with the new state.
// Under the force flag the flush is skipped by default, since a re-send repeats the state and does
// not change it.
void FlushFor(int rule) {
  if (rule & kNoFlush) return;
  if (!S().force || (rule & kAlwaysFlush)) FlushBatch();
}

// The caching rule of the render-state setters: result of the device call.
int SetRenderStateCached(int32_t* cache, int32_t value, D3DRENDERSTATETYPE state, DWORD deviceValue, int rule,
                         int withoutDevice) {
  // The caller chooses what a missing device means: the depth and fill setters pass -1, while
  // cull, shade, specular and lighting pass 0.
  if (!HasDevice()) return withoutDevice;
  // Equality is trusted only outside a forced re-send; with the force flag the device gets the
  // value even if the cache already holds it.
  if (!S().force && *cache == value) return 0;
  FlushFor(rule);
  // The cache takes the new value whatever the call returns, so after a failure a second request
  // for the same value returns 0 without another device call.
  const HRESULT hr = Direct3DDevice9_SetRenderState(state, deviceValue);
  *cache = value;
  if (!(rule & kNoDirty)) MarkDirty();
  return FAILED(hr) ? -1 : 0;
}

// Neither flushes nor marks the draw mode dirty. That lets SetAddress and SetDrawFilterMode do
// both once around a loop over many samplers.
int SendSamplerIfDiffers(int sampler, D3DSAMPLERSTATETYPE type, DWORD value, DWORD* cache) {
  if (!S().force && *cache == value) return 0;
  *cache = value;
  return FAILED(Direct3DDevice9_SetSamplerState((DWORD)sampler, type, value)) ? -1 : 0;
}

// A type that is not listed falls through to the anisotropy field, so a caller with a type from
// outside must check it first, as SetSamplerFilter does.
DWORD* SamplerField(D3D9SamplerCache& c, D3DSAMPLERSTATETYPE type) {
  switch (type) {
    case D3DSAMP_ADDRESSU: return &c.address[0];
    case D3DSAMP_ADDRESSV: return &c.address[1];
    case D3DSAMP_ADDRESSW: return &c.address[2];
    case D3DSAMP_MAGFILTER: return &c.magFilter;
    case D3DSAMP_MINFILTER: return &c.minFilter;
    case D3DSAMP_MIPFILTER: return &c.mipFilter;
    default: return &c.maxAnisotropy;
  }
}

// The filters of a draw filter mode: magnification, minification, mip.
bool FiltersOfMode(int mode, DWORD filters[3]) {
  // For an unknown mode the array is left as it was. SetDefault counts on this: it presets point
  // filtering and ignores the result.
  switch (mode) {
    case 0: filters[0] = filters[1] = filters[2] = D3DTEXF_POINT; return true;
    case 1: filters[0] = filters[1] = filters[2] = D3DTEXF_LINEAR; return true;
    case 2:
      filters[0] = D3DTEXF_LINEAR, filters[1] = D3DTEXF_ANISOTROPIC, filters[2] = D3DTEXF_LINEAR;
      return true;
    default: return false;
  }
}

// The texture-stage counterpart of SendSamplerIfDiffers, with the same rule: cache first, no flush
// and no dirty mark.
int SendTextureStageIfDiffers(int stage, D3DTEXTURESTAGESTATETYPE type, DWORD value, DWORD* cache) {
  if (!S().force && *cache == value) return 0;
  *cache = value;
  return FAILED(Direct3DDevice9_SetTextureStageState((DWORD)stage, type, value)) ? -1 : 0;
}

// Shared by the U, V and W setters; which is 0, 1 or 2 and picks both the device state and the
// cache slot. A sampler of -1 means all of them.
int SetAddress(int which, int mode, int sampler) {
  if (!HasDevice()) return -1;
  static const D3DSAMPLERSTATETYPE kTypes[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
  D3D9DeviceState& s = S();
  if (sampler >= kD3D9Samplers || sampler < -1) return -1;
  const int first = sampler < 0 ? 0 : sampler;
  const int last = sampler < 0 ? kD3D9Samplers - 1 : sampler;
  bool differs = s.force;
  // Looks at the whole range before touching anything, so the batch is drawn only when at least
  // one sampler will really change.
  for (int i = first; i <= last; ++i) differs = differs || s.samplers[i].address[which] != (DWORD)mode;
  if (!differs) return 0;
  FlushBatch();
  int result = 0;
  for (int i = first; i <= last; ++i) {
    // A failure is remembered but does not stop the loop, so the remaining samplers still get the
    // mode.
    if (SendSamplerIfDiffers(i, kTypes[which], (DWORD)mode, &s.samplers[i].address[which]) < 0) result = -1;
  }
  MarkDirty();
  return result;
}

// The fog constants the vertex shaders read.
void SendFogConstants() {
  const D3D9DeviceState& s = S();
  const float range = s.fogEnd - s.fogStart;
  // The first two values turn linear fog into one multiply and add: end / range + distance x (-1 /
  // range). With start 100 and end 300 they are 1.5 and -0.005, so distance 200 gives 0.5. Equal
  // start and end send zeros in place of a division by zero.
  const float fog[4] = {range != 0.0f ? s.fogEnd / range : 0.0f, range != 0.0f ? -1.0f / range : 0.0f, s.fogDensity, kE};
  Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, 10, fog, 1);
}

void SendVertexColorConstants() {
  const D3D9DeviceState& s = S();
  // Comparing with 1 makes kNotSent count as off, so one switch can be sent before the other has
  // been set.
  const float flags[4] = {s.useVertexDiffuse == 1 ? 1.0f : 0.0f, s.useVertexSpecular == 1 ? 1.0f : 0.0f, 0.0f, 0.0f};
  Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, 43, flags, 1);
}

// ---- The constant bank's way to the device ----

int BankDeviceReady() { return HasDevice() ? 1 : 0; }

// The sink that g_D3D9ConstantBank calls to reach the device. For the float and int kinds count is
// in registers of four values, for the bool kinds in single BOOLs.
int BankSend(int kind, int first, const void* values, int count, bool always) {
  if (!HasDevice()) return -1;
  // Without the programmable path constants are not sent, and this counts as success. The always
  // argument overrides it.
  if (!g_D3D9Shaders.used && !always) return 0;
  switch (kind) {
    case kShaderConstantVertexFloat:
      Direct3DDevice9_SetVertexShaderConstantF((UINT)first, static_cast<const float*>(values), (UINT)count);
      break;
    case kShaderConstantVertexInt:
      Direct3DDevice9_SetVertexShaderConstantI((UINT)first, static_cast<const int*>(values), (UINT)count);
      break;
    case kShaderConstantVertexBool:
      Direct3DDevice9_SetVertexShaderConstantB((UINT)first, static_cast<const BOOL*>(values), (UINT)count);
      break;
    case kShaderConstantPixelFloat:
      Direct3DDevice9_SetPixelShaderConstantF((UINT)first, static_cast<const float*>(values), (UINT)count);
      break;
    case kShaderConstantPixelInt:
      Direct3DDevice9_SetPixelShaderConstantI((UINT)first, static_cast<const int*>(values), (UINT)count);
      break;
    // Any kind not listed above is sent as pixel-shader booleans.
    default:
      Direct3DDevice9_SetPixelShaderConstantB((UINT)first, static_cast<const BOOL*>(values), (UINT)count);
      break;
  }
  return 0;
}

// Starts from a zeroed bank and attaches the two functions above. They look for the device when
// called, so the bank can be built before one exists.
ShaderConstantBank MakeBank() {
  ShaderConstantBank bank{};
  bank.sink = ShaderConstantSink{BankDeviceReady, BankSend};
  return bank;
}

}  // namespace

ShaderConstantBank g_D3D9ConstantBank = MakeBank();

// Values must hold four floats for each register counted, as in the fog, viewport and colour
// uploads below.
void Graphics_D3D9_SetEngineConstantF(int kind, int first, const float* values, int count) {
  Graphics_D3D9_ShaderConstant_Set(&g_D3D9ConstantBank, kind, 0, first, values, count, 1);
}

void Graphics_D3D9_SetEngineConstantB(int kind, int first, const BOOL* values, int count) {
  Graphics_D3D9_ShaderConstant_Set(&g_D3D9ConstantBank, kind, 0, first, values, count, 1);
}

// ---- Render states ----

int Graphics_D3D9_DeviceState_SetDepthEnable(int value) {
  // Only exactly 1 switches the depth test on. The cache keeps the caller's number, so 2 and 0 are
  // different entries although both send D3DZB_FALSE.
  return SetRenderStateCached(&S().depthEnable, value, D3DRS_ZENABLE, value == 1 ? D3DZB_TRUE : D3DZB_FALSE,
                              kFlushUnlessForced, -1);
}

int Graphics_D3D9_DeviceState_SetDepthWriteEnable(int value) {
  return SetRenderStateCached(&S().depthWriteEnable, value, D3DRS_ZWRITEENABLE, (DWORD)value, kFlushUnlessForced, -1);
}

int Graphics_D3D9_DeviceState_SetDepthFunc(int value) {
  return SetRenderStateCached(&S().depthFunc, value, D3DRS_ZFUNC, (DWORD)value, kFlushUnlessForced, -1);
}

int Graphics_D3D9_DeviceState_SetDepthBias(int value) {
  return SetRenderStateCached(&S().depthBias, value, D3DRS_DEPTHBIAS, (DWORD)value, kFlushUnlessForced, -1);
}

int Graphics_D3D9_DeviceState_SetFillMode(int value) {
  return SetRenderStateCached(&S().fillMode, value, D3DRS_FILLMODE, (DWORD)value, kFlushUnlessForced, -1);
}

int Graphics_D3D9_DeviceState_SetCullMode(int engineCull) {
  // Any value but none (0) and front (2) culls the back faces.
  const int cull = engineCull == 0 || engineCull == 2 ? engineCull : 1;
  // The cache stores the engine's number, not the D3DCULL value. ReapplyAll can therefore pass
  // s.cullMode straight back in without converting it.
  const DWORD mode = cull == 0 ? D3DCULL_NONE : cull == 2 ? D3DCULL_CW : D3DCULL_CCW;
  return SetRenderStateCached(&S().cullMode, cull, D3DRS_CULLMODE, mode, kFlushUnlessForced, 0);
}

int Graphics_D3D9_DeviceState_SetShadeMode(int value) {
  return SetRenderStateCached(&S().shadeMode, value, D3DRS_SHADEMODE, (DWORD)value, kFlushUnlessForced, 0);
}

int Graphics_D3D9_DeviceState_SetSpecularEnable(int value) {
  return SetRenderStateCached(&S().specularEnable, value, D3DRS_SPECULARENABLE, (DWORD)value, kFlushUnlessForced, 0);
}

int Graphics_D3D9_DeviceState_SetLighting(int value) {
  // The lighting switch is the one setter here that passes kNoFlush, so it does not draw the
  // pending batch. The lighting variant is chosen again even when the cached value was already
  // equal.
  const int result = SetRenderStateCached(&S().lighting, value, D3DRS_LIGHTING, (DWORD)value, kNoFlush, 0);
  Graphics_D3D9_SelectLightingShader();
  return result;
}

int Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(int on) {
  const int value = on ? 1 : 0;
  // Repeats the cache test of SetRenderStateCached so that an unchanged switch skips the constant
  // upload as well.
  if (!HasDevice() || (!S().force && S().useVertexDiffuse == value)) return 0;
  const int result = SetRenderStateCached(&S().useVertexDiffuse, value, D3DRS_DIFFUSEMATERIALSOURCE,
                                          on ? D3DMCS_COLOR1 : D3DMCS_MATERIAL, kFlushUnlessForced, 0);
  // Both switches share one register, so both flags go out together. This must follow the cache
  // update, because the flags are read from the cache.
  SendVertexColorConstants();
  return result;
}

int Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(int on) {
  const int value = on ? 1 : 0;
  // After the set-up the cache holds 255, which equals neither 0 nor 1, so the first request is
  // always sent.
  if (!HasDevice() || (!S().force && S().useVertexSpecular == value)) return 0;
  const int result = SetRenderStateCached(&S().useVertexSpecular, value, D3DRS_SPECULARMATERIALSOURCE,
                                          on ? D3DMCS_COLOR2 : D3DMCS_MATERIAL, kFlushUnlessForced, 0);
  SendVertexColorConstants();
  return result;
}

int Graphics_D3D9_DeviceState_SetFogEnable(int on) {
  if (!HasDevice() || (!S().force && S().fogEnable == on)) return 0;
  const int result = SetRenderStateCached(&S().fogEnable, on, D3DRS_FOGENABLE, (DWORD)on, kFlushUnlessForced, 0);
  Graphics_D3D9_SelectLightingShader();
  const BOOL flag = on ? TRUE : FALSE;
  // Boolean register 3 is also written by SetFogMode, which puts "mode is not none" there.
  // Whichever of the two setters ran last decides its value.
  Graphics_D3D9_SetEngineConstantB(kShaderConstantVertexBool, 3, &flag, 1);
  return result;
}

int Graphics_D3D9_DeviceState_SetFogMode(int engineMode) {
  if (!HasDevice() || (!S().force && S().fogMode == engineMode)) return 0;
  // The engine's modes are D3DFOGMODE's own numbers.
  const int result =
      SetRenderStateCached(&S().fogMode, engineMode, D3DRS_FOGVERTEXMODE, (DWORD)engineMode, kFlushUnlessForced, 0);
  // The render state above serves the fixed pipeline; the four flags matter only to shaders and
  // are left out when the programmable path is off.
  if (g_D3D9Shaders.used) {
    // One flag for each mode, then one for any fog at all: linear fog gives 1, 0, 0, 1 and no fog
    // gives four zeros.
    const BOOL flags[4] = {engineMode == D3DFOG_LINEAR, engineMode == D3DFOG_EXP, engineMode == D3DFOG_EXP2,
                           engineMode != D3DFOG_NONE};
    Graphics_D3D9_SetEngineConstantB(kShaderConstantVertexBool, 0, flags, 4);
  }
  Graphics_D3D9_SelectLightingShader();
  return result;
}

int Graphics_D3D9_DeviceState_SetFogColor(uint32_t rgb) {
  if (!HasDevice()) return 0;
  D3D9DeviceState& s = S();
  if (!s.force && s.fogColor == rgb) return 0;
  FlushBatch();
  const HRESULT hr = Direct3DDevice9_SetRenderState(D3DRS_FOGCOLOR, rgb);
  s.fogColor = rgb;
  // Unpacks 0xRRGGBB into 0 to 1 for the pixel shaders: 0x804020 becomes about 0.502, 0.251 and
  // 0.125. The alpha is fixed at 1, and the top byte of the argument is not used here.
  const float color[4] = {(float)((rgb >> 16) & 0xFF) / 255.0f, (float)((rgb >> 8) & 0xFF) / 255.0f,
                          (float)(rgb & 0xFF) / 255.0f, 1.0f};
  Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, 8, color, 1);
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_DeviceState_SetFogStartEnd(float start, float end) {
  if (!HasDevice()) return 0;
  D3D9DeviceState& s = S();
  // The batch is drawn even if neither value turns out to differ; the comparison is made later,
  // for each value on its own.
  FlushBatch();
  int result = 0;
  auto send = [&](float* cache, float value, D3DRENDERSTATETYPE state) {
    if (!s.force && *cache == value) return;
    DWORD bits;
    // Render states are DWORDs, so the float's bit pattern is passed, not its rounded value: 1.0f
    // goes out as 0x3F800000.
    std::memcpy(&bits, &value, 4);
    if (FAILED(Direct3DDevice9_SetRenderState(state, bits))) result = -1;
    *cache = value;
    // Runs after the cache is written, because SendFogConstants reads start and end from there.
    SendFogConstants();
    MarkDirty();
  };
  // When both values change, the constants go out twice. Moving from 0 and 1 to 100 and 300 first
  // sends a range of 1 - 100 = -99, then 300 - 100 = 200, so only the upload after the second send
  // is meant to last.
  send(&s.fogStart, start, D3DRS_FOGSTART);
  send(&s.fogEnd, end, D3DRS_FOGEND);
  return result;
}

int Graphics_D3D9_DeviceState_SetFogDensity(float density) {
  if (!HasDevice()) return 0;
  D3D9DeviceState& s = S();
  if (!s.force && s.fogDensity == density) return 0;
  FlushBatch();
  DWORD bits;
  std::memcpy(&bits, &density, 4);
  const HRESULT hr = Direct3DDevice9_SetRenderState(D3DRS_FOGDENSITY, bits);
  s.fogDensity = density;
  // The density shares its register with the linear terms and is read from the cache, so it has to
  // be stored first.
  SendFogConstants();
  MarkDirty();
  return FAILED(hr) ? -1 : 0;
}

// No comparison with the cache is made: each call draws the pending batch and sends the colour.
int Graphics_D3D9_DeviceState_SetAmbientLight(uint32_t argb) {
  if (!HasDevice()) return 0;
  D3D9DeviceState& s = S();
  FlushBatch();
  const HRESULT hr = Direct3DDevice9_SetRenderState(D3DRS_AMBIENT, argb);
  // The argument is packed as ARGB, but the cache keeps red, green, blue, alpha, so the top byte
  // goes into the last element.
  s.ambient[0] = (float)((argb >> 16) & 0xFF) / 255.0f;
  s.ambient[1] = (float)((argb >> 8) & 0xFF) / 255.0f;
  s.ambient[2] = (float)(argb & 0xFF) / 255.0f;
  s.ambient[3] = (float)((argb >> 24) & 0xFF) / 255.0f;
  MarkDirty();
  Graphics_D3D9_DeviceState_UpdateLightConstants();
  return FAILED(hr) ? -1 : 0;
}

// ---- Samplers, stages, texture coordinates ----

int Graphics_D3D9_DeviceState_SetDrawFilterMode(int mode) {
  if (!HasDevice()) return -1;
  DWORD filters[3];
  // A mode outside 0 to 2 is refused before the flush, so a bad request leaves the batch and the
  // cache alone.
  if (!FiltersOfMode(mode, filters)) return -1;
  D3D9DeviceState& s = S();
  if (!s.force && s.filterMode == mode) return 0;
  FlushFor(kFlushUnlessForced);
  const int samplers = s.stagesInUse > kD3D9Samplers ? s.stagesInUse : kD3D9Samplers;
  // The second bound keeps the index inside the cache when more stages than samplers are in use.
  for (int i = 0; i < samplers && i < kD3D9Samplers; ++i) {
    SendSamplerIfDiffers(i, D3DSAMP_MAGFILTER, filters[0], &s.samplers[i].magFilter);
    SendSamplerIfDiffers(i, D3DSAMP_MINFILTER, filters[1], &s.samplers[i].minFilter);
    SendSamplerIfDiffers(i, D3DSAMP_MIPFILTER, filters[2], &s.samplers[i].mipFilter);
  }
  // Recording the mode lets the next identical request return early without looking at the
  // samplers.
  s.filterMode = mode;
  MarkDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_SetSamplerFilter(int sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (!HasDevice() || sampler < 0 || sampler >= kD3D9Samplers) return -1;
  if (type != D3DSAMP_MAGFILTER && type != D3DSAMP_MINFILTER && type != D3DSAMP_MIPFILTER) return -1;
  D3D9DeviceState& s = S();
  const int result = SendSamplerIfDiffers(sampler, type, value, SamplerField(s.samplers[sampler], type));
  // 3 stands for filters set one by one. No mode from 0 to 2 equals it, so the next
  // SetDrawFilterMode goes through to the samplers, and ReapplyAll knows that there is no common
  // mode to send.
  s.filterMode = 3;
  return result;
}

int Graphics_D3D9_DeviceState_SetMaxAnisotropy(int value, int sampler) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  const int maximum = g_D3D9Caps.maxAnisotropy > 0 ? g_D3D9Caps.maxAnisotropy : 1;
  // Limits the request to 1 up to the device's maximum. With a maximum of 16, a request for 0
  // becomes 1 and one for 32 becomes 16; a maximum reported as 0 is treated as 1.
  const DWORD v = (DWORD)(value < 1 ? 1 : value > maximum ? maximum : value);
  // A sampler number past the end is ignored and reported as success, unlike in the address and
  // filter setters, which return -1.
  if (sampler >= kD3D9Samplers) return 0;
  if (sampler >= 0) {
    // Once one sampler is set alone the common value no longer holds. -1 matches no limited value,
    // so the next call for all samplers is carried out.
    s.maxAnisotropyAll = -1;
    return SendSamplerIfDiffers(sampler, D3DSAMP_MAXANISOTROPY, v, &s.samplers[sampler].maxAnisotropy);
  }
  // This test does not look at the force flag, so a forced call with the value already recorded
  // also ends here.
  if (s.maxAnisotropyAll == (int32_t)v) return 0;
  FlushBatch();
  const int samplers = s.stagesInUse > 4 ? s.stagesInUse : 4;
  const int saved = s.force;
  // Only the samplers that differ are sent, even in a forced re-send.
  s.force = 0;
  for (int i = 0; i < samplers && i < kD3D9Samplers; ++i) {
    SendSamplerIfDiffers(i, D3DSAMP_MAXANISOTROPY, v, &s.samplers[i].maxAnisotropy);
  }
  // The force flag belongs to the caller: RestoreDrawSettings still needs it for the address and
  // fog calls that follow.
  s.force = saved;
  s.maxAnisotropyAll = (int32_t)v;
  MarkDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_SetTextureAddressU(int mode, int sampler) { return SetAddress(0, mode, sampler); }
int Graphics_D3D9_DeviceState_SetTextureAddressV(int mode, int sampler) { return SetAddress(1, mode, sampler); }
int Graphics_D3D9_DeviceState_SetTextureAddressW(int mode, int sampler) { return SetAddress(2, mode, sampler); }

// All three axes are attempted even if an earlier one fails; one failure is enough for -1.
int Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(int u, int v, int w, int sampler) {
  const int a = Graphics_D3D9_DeviceState_SetTextureAddressU(u, sampler);
  const int b = Graphics_D3D9_DeviceState_SetTextureAddressV(v, sampler);
  const int c = Graphics_D3D9_DeviceState_SetTextureAddressW(w, sampler);
  return a < 0 || b < 0 || c < 0 ? -1 : 0;
}

int Graphics_D3D9_DeviceState_SetTextureTransform(int use, const D3DMATRIX* matrix, int stage) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  // A negative stage addresses the first four stages together. This path sends without comparing
  // and does not consult the device's stage limit.
  if (stage < 0) {
    FlushBatch();
    for (int i = 0; i < 4; ++i) {
      if (use == 1) {
        Direct3DDevice9_SetTextureStageState((DWORD)i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        Direct3DDevice9_SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + i), matrix);
        // With use equal to 1 the matrix is read, so it must not be null. With any other value it
        // is ignored.
        s.textureTransform[i] = *matrix;
      } else {
        Direct3DDevice9_SetTextureStageState((DWORD)i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      }
      s.textureTransformUse[i] = use == 1;
    }
    MarkDirty();
    return 0;
  }
  // A stage the device does not have is skipped with success, so callers need not know the limit.
  if (stage >= 8 || stage >= g_D3D9Caps.maxTextureBlendStages) return 0;
  // Only turning off a transform that is already off is skipped. An active transform is always
  // sent again, since its matrix is not compared.
  if (!s.textureTransformUse[stage] && use != 1 && !s.force) return 0;
  FlushBatch();
  if (use == 1) {
    // The flag asking for three coordinates is needed only when the transform comes on; later
    // calls for the same stage replace just the matrix.
    if (!s.textureTransformUse[stage] || s.force)
      Direct3DDevice9_SetTextureStageState((DWORD)stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    Direct3DDevice9_SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + stage), matrix);
    s.textureTransform[stage] = *matrix;
  } else {
    Direct3DDevice9_SetTextureStageState((DWORD)stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  s.textureTransformUse[stage] = use == 1;
  MarkDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_ResetTextureCoordIndex() {
  if (!HasDevice()) return -1;
  // Gives each stage the coordinate set of its own number, within both the device's limit and the
  // cache. ApplySamplerStates uses the pattern 0, 1, 1, 0 instead.
  for (int i = 0; i < g_D3D9Caps.maxTextureBlendStages && i < kD3D9Stages; ++i) {
    SendTextureStageIfDiffers(i, D3DTSS_TEXCOORDINDEX, (DWORD)i, &S().stages[i].texCoordIndex);
  }
  return 0;
}

// The stage number is used as an index unchecked, so callers must keep it in range. A null texture
// unbinds, which the shadow-map release uses to drop an object before it goes. There is no flush
// here, so a caller with queued geometry draws it first.
void Graphics_D3D9_DeviceState_BindStageTexture(int stage, IDirect3DBaseTexture9* texture) {
  D3D9StageCache& c = S().stages[stage];
  if (!S().force && c.texture == texture) return;
  c.texture = texture;
  Direct3DDevice9_SetTexture((DWORD)stage, texture);
  // The first four stages are mirrored on the vertex-texture samplers.
  if (stage < 4) Direct3DDevice9_SetTexture(D3DVERTEXTEXTURESAMPLER0 + (DWORD)stage, texture);
}

// Sends a basic set of sampler, stage and render states without comparing, then brings the cache
// in line with what was sent. It is part of the forced re-send in ReapplyAll.
int Graphics_D3D9_DeviceState_ApplySamplerStates() {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  FlushFor(kFlushUnlessForced);
  // Stages 0 and 3 read coordinate set 0, stages 1 and 2 read set 1.
  static const DWORD kCoordIndex[4] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    Direct3DDevice9_SetSamplerState((DWORD)i, D3DSAMP_ADDRESSU, s.samplers[i].address[0]);
    Direct3DDevice9_SetSamplerState((DWORD)i, D3DSAMP_ADDRESSV, s.samplers[i].address[1]);
    Direct3DDevice9_SetTextureStageState((DWORD)i, D3DTSS_TEXCOORDINDEX, kCoordIndex[i]);
    s.stages[i].texCoordIndex = kCoordIndex[i];
    // D3DTSS_RESULTARG is set only where the device reports a temporary register; elsewhere both
    // the state and its cached value are left alone.
    if (g_D3D9Caps.tssArgTemp) {
      Direct3DDevice9_SetTextureStageState((DWORD)i, D3DTSS_RESULTARG, D3DTA_CURRENT);
      s.stages[i].resultArg = D3DTA_CURRENT;
    }
  }
  Direct3DDevice9_SetRenderState(D3DRS_SHADEMODE, (DWORD)s.shadeMode);
  Direct3DDevice9_SetRenderState(D3DRS_LIGHTING, (DWORD)s.lighting);
  Direct3DDevice9_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Culling was just switched off directly, so the cache must say so. As a result the SetCullMode
  // call later in ReapplyAll sends none as well.
  s.cullMode = 0;
  Direct3DDevice9_SetRenderState(D3DRS_DITHERENABLE, FALSE);
  static const float kVsZeroOne[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  static const float kPsSteps[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, 0, kVsZeroOne, 1);
  Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, 0, kPsSteps, 1);
  // The 0 means that a user's shader is removed too. Resetting the vertex shader also clears the
  // vertex declaration and the remembered FVF.
  Graphics_D3D9_DeviceState_ResetVertexShader(0);
  Graphics_D3D9_DeviceState_ResetPixelShader(0);
  // Forgetting the buffers makes the next SetVertexBuffer and SetIndexBuffer reach the device even
  // if they name the same objects as before.
  s.vertexBuffer = nullptr;
  s.vertexStride = 0;
  s.indexBuffer = nullptr;
  MarkDirty();
  return 0;
}

// ---- Shaders, declarations, buffers ----

int Graphics_D3D9_DeviceState_SetPixelShader(IDirect3DPixelShader9* shader, int user) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  if (s.force || s.pixelShader != shader) {
    Direct3DDevice9_SetPixelShader(shader);
    s.pixelShader = shader;
  }
  // The user mark is updated even when the shader itself is already set, so the last caller
  // decides whether a reset with keepUser may remove it.
  s.pixelShaderUser = user;
  // A user's pixel shader does not mark the draw mode dirty; one set by the renderer does.
  if (!user) MarkDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_ResetPixelShader(int keepUser) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  // With keepUser set, a user's shader stays in place and 0 is returned. A forced re-send removes
  // it all the same.
  if (keepUser && s.pixelShaderUser && !s.force) return 0;
  if (s.pixelShader || s.force) {
    Direct3DDevice9_SetPixelShader(nullptr);
    s.pixelShader = nullptr;
  }
  s.pixelShaderUser = 0;
  MarkDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_SetVertexShader(IDirect3DVertexShader9* shader, int user) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  if (s.force || s.vertexShader != shader) {
    Direct3DDevice9_SetVertexShader(shader);
    s.vertexShader = shader;
  }
  s.vertexShaderUser = user;
  // Marks the draw mode dirty for user shaders too, unlike the pixel-shader setter.
  MarkDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_ResetVertexShader(int keepUser) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  if (keepUser && s.vertexShaderUser && !s.force) return 0;
  if (s.vertexShader || s.force) {
    Direct3DDevice9_SetVertexShader(nullptr);
    s.vertexShader = nullptr;
  }
  // The declaration goes together with the vertex shader. With it and the FVF cleared, the next
  // SetFVF with a format other than 0 is sent to the device.
  if (s.declaration || s.force) {
    Direct3DDevice9_SetVertexDeclaration(nullptr);
    s.declaration = nullptr;
  }
  s.fvf = 0;
  s.vertexShaderUser = 0;
  MarkDirty();
  return 0;
}

namespace {
// The device object of a Shader handle of one kind, or null.
void* UserShaderObject(int32_t handle, int kind) {
  if (ValidateHandleWaitLoad(handle) < 0) return nullptr;
  auto* record = reinterpret_cast<ShaderRecord*>(GetHandleRecord(handle));
  // The kind must match, 0 for vertex and 1 for pixel, because the two callers cast the untyped
  // pointer to different interfaces on the strength of it.
  return record && record->kind == kind ? record->platformData : nullptr;
}
}  // namespace

int Graphics_D3D9_DeviceState_SetUserPixelShader(int32_t shaderHandle) {
  auto* shader = static_cast<IDirect3DPixelShader9*>(UserShaderObject(shaderHandle, 1));
  // A handle that does not resolve leaves the current shader bound and returns -1; passing a bad
  // handle is no way to unbind.
  if (!shader) return -1;
  return Graphics_D3D9_DeviceState_SetPixelShader(shader, 0);
}

int Graphics_D3D9_DeviceState_SetUserVertexShader(int32_t shaderHandle) {
  auto* shader = static_cast<IDirect3DVertexShader9*>(UserShaderObject(shaderHandle, 0));
  if (!shader) return -1;
  return Graphics_D3D9_DeviceState_SetVertexShader(shader, 0);
}

int Graphics_D3D9_DeviceState_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  if (s.force || s.declaration != declaration) {
    Direct3DDevice9_SetVertexDeclaration(declaration);
    s.declaration = declaration;
  }
  // A declaration and an FVF replace each other on the device, so remembering one clears the
  // other.
  s.fvf = 0;
  MarkDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_SetVertexDeclarationByType(int bump, int skinning, int texCoords) {
  // The order of the 54 declarations: bump 1, skinning 2 and 3 texture coordinates give (1 x 3 +
  // 2) x 9 + 3 = 48.
  const int index = (bump * 3 + skinning) * 9 + texCoords;
  // Only the combined index is checked. Callers must keep bump to 0 or 1, skinning to 0 to 2 and
  // texCoords to 0 to 8: a texCoords of 9 would silently select the first entry of the next
  // skinning group.
  if (index < 0 || index >= kD3D9ModelDeclarations) return -1;
  return Graphics_D3D9_DeviceState_SetVertexDeclaration(g_D3D9Shaders.modelDeclarations[index]);
}

int Graphics_D3D9_DeviceState_SetFVF(DWORD fvf) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  // An equal FVF may be skipped only while no declaration is set, since a declaration would have
  // taken its place on the device.
  if (!s.force && !s.declaration && s.fvf == fvf) return 0;
  if (s.declaration || s.force) {
    Direct3DDevice9_SetVertexDeclaration(nullptr);
    s.declaration = nullptr;
  }
  // An FVF of 0 is only recorded, unless a forced re-send is running.
  if (fvf || s.force) Direct3DDevice9_SetFVF(fvf);
  s.fvf = fvf;
  MarkDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_SetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  // A null buffer changes the cache but not the device. Setting A, null and A again therefore
  // sends A twice.
  if ((s.force || s.indexBuffer != buffer) && buffer) Direct3DDevice9_SetIndices(buffer);
  s.indexBuffer = buffer;
  return 0;
}

int Graphics_D3D9_DeviceState_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  // The stride is part of the binding: the same buffer with another stride has to be sent again.
  if ((s.force || s.vertexBuffer != buffer || s.vertexStride != stride) && buffer) {
    Direct3DDevice9_SetStreamSource(0, buffer, 0, stride);
  }
  s.vertexBuffer = buffer;
  s.vertexStride = stride;
  return 0;
}

// Clears just the D3D9Bindings part of the state, by assigning through the base class. The device
// is not called and the other cached states stay.
void Graphics_D3D9_DeviceState_ForgetBindings() { static_cast<D3D9Bindings&>(S()) = D3D9Bindings{}; }

// ---- Targets, viewport, scissor ----

int Graphics_D3D9_DeviceState_SetRenderTarget(IDirect3DSurface9* surface, int slot) {
  if (!HasDevice() || slot < 0 || slot >= kD3D9RenderTargets) return -1;
  D3D9DeviceState& s = S();
  // Queued geometry belongs to the old target, so it is drawn before the switch. The surface is
  // not compared with the cached one, so each call reaches the device.
  FlushBatch();
  Direct3DDevice9_SetRenderTarget((DWORD)slot, surface);
  s.renderTargets[slot] = surface;
  MarkDirty();
  // Direct3D 9 resets the viewport to the full surface when target 0 changes. Setting the same
  // rectangle here keeps the cache and the 2D constants in step with the new size.
  if (slot == 0 && surface) {
    D3DSURFACE_DESC desc{};
    Direct3DSurface9_GetDesc(surface, &desc);
    Graphics_D3D9_DeviceState_SetViewportRect(0, 0, (int)desc.Width, (int)desc.Height);
  }
  return 0;
}

int Graphics_D3D9_DeviceState_SetViewport(const D3DVIEWPORT9* viewport) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  const D3DVIEWPORT9& v = *viewport;
  const bool same = s.viewport.X == v.X && s.viewport.Y == v.Y && s.viewport.Width == v.Width &&
                    s.viewport.Height == v.Height && s.viewport.MinZ == v.MinZ && s.viewport.MaxZ == v.MaxZ;
  if (!s.force && same) return 0;
  FlushBatch();
  // Comes after the flush, so that the pending batch is still drawn with the old viewport.
  Graphics_D3D9_EndScene();
  const HRESULT hr = Direct3DDevice9_SetViewport(viewport);
  // The cache is written only after success, so the same viewport can be requested again after a
  // failure.
  if (FAILED(hr)) {
    AddLogFormatUtf16(u"ビューポートのセットに失敗しました ErrorCode %x\n", (unsigned)hr);
    return -1;
  }
  s.viewport = v;
  MarkDirty();
  // Target pixels to clip space for the 2D vertex shader.
  if (v.Width && v.Height) {
    // An empty viewport is skipped, because its width and height are divisors here.
    const float w = (float)v.Width, h = (float)v.Height;
    // Two scales, then two offsets. For 640 x 480 at the origin they are 0.003125, -0.004167, -1
    // and 1: x = 320 maps to 0 and y = 480 to -1. The offsets take in the viewport's corner, so
    // pixel x = X lands on -1; y is negated because clip space points up.
    const float toClip[4] = {2.0f / w, -2.0f / h, -1.0f - 2.0f * (float)v.X / w, 1.0f + 2.0f * (float)v.Y / h};
    Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, 98, toClip, 1);
  }
  return 0;
}

int Graphics_D3D9_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2) {
  // The right and bottom edges are exclusive, so 0 to 640 is 640 wide. They must not lie before
  // the left and top ones, since the differences are converted to unsigned.
  const D3DVIEWPORT9 viewport{(DWORD)x1, (DWORD)y1, (DWORD)(x2 - x1), (DWORD)(y2 - y1), 0.0f, 1.0f};
  return Graphics_D3D9_DeviceState_SetViewport(&viewport);
}

int Graphics_D3D9_DeviceState_SetScissorRect(const RECT* rect) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  const bool same = s.scissor.left == rect->left && s.scissor.top == rect->top && s.scissor.right == rect->right &&
                    s.scissor.bottom == rect->bottom;
  if (!s.force && same) return 0;
  // As with the viewport, the batch is drawn before the rectangle changes so that it is clipped by
  // the old one.
  FlushBatch();
  Graphics_D3D9_EndScene();
  Direct3DDevice9_SetScissorRect(rect);
  s.scissor = *rect;
  MarkDirty();
  return 0;
}

// ---- Default state and the forced re-send ----

int Graphics_D3D9_DeviceState_SetDefault() {
  // Puts device and cache into one known state. The order matters: samplers and fixed states are
  // sent directly, then the cache fields are assigned, and only then does ReapplyAll send what the
  // cache holds.
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  Graphics_D3D9_ResetVertexBatch();
  // New device objects: every cached filter shader is made again on first use.
  ResetFilterShaderCache();
  DWORD filters[3] = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT};
  // A filter mode of 3, or another unknown one, leaves the point filters from the line above in
  // force.
  FiltersOfMode(s.filterMode, filters);
  // Unset address modes become clamp (the front-end's default too).
  NoticeDefaultTextureAddressModes();
  // Read after the call above, so that the loop copies address modes that are already filled in.
  const DrawState& front = *FrontView().draw;
  for (int i = 0; i < kD3D9Samplers; ++i) {
    D3D9SamplerCache& c = s.samplers[i];
    c.address[0] = (DWORD)front.textureAddressU[i], c.address[1] = (DWORD)front.textureAddressV[i];
    c.address[2] = (DWORD)front.textureAddressW[i];
    Direct3DDevice9_SetSamplerState((DWORD)i, D3DSAMP_ADDRESSU, c.address[0]);
    Direct3DDevice9_SetSamplerState((DWORD)i, D3DSAMP_ADDRESSV, c.address[1]);
    Direct3DDevice9_SetSamplerState((DWORD)i, D3DSAMP_ADDRESSW, c.address[2]);
    c.magFilter = filters[0], c.minFilter = filters[1], c.mipFilter = filters[2];
    Direct3DDevice9_SetSamplerState((DWORD)i, D3DSAMP_MAGFILTER, c.magFilter);
    Direct3DDevice9_SetSamplerState((DWORD)i, D3DSAMP_MINFILTER, c.minFilter);
    Direct3DDevice9_SetSamplerState((DWORD)i, D3DSAMP_MIPFILTER, c.mipFilter);
    // Recorded without a device call, because 1 is Direct3D's own default for this sampler state.
    c.maxAnisotropy = 1;
  }
  for (DWORD i = 0; i < 4; ++i) {
    // The vertex-texture samplers have no entry in the cache, so their fixed settings are sent
    // here directly.
    const DWORD sampler = D3DVERTEXTEXTURESAMPLER0 + i;
    for (D3DSAMPLERSTATETYPE a : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
      Direct3DDevice9_SetSamplerState(sampler, a, D3DTADDRESS_CLAMP);
    Direct3DDevice9_SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    Direct3DDevice9_SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    Direct3DDevice9_SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  // The fixed-function render states the renderer relies on.
  static const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } kRenderStates[] = {
      {D3DRS_CULLMODE, D3DCULL_NONE},     {D3DRS_LIGHTING, TRUE},   {D3DRS_SHADEMODE, D3DSHADE_FLAT},
      {D3DRS_DITHERENABLE, FALSE},        {D3DRS_SPECULARENABLE, TRUE}, {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_NORMALIZENORMALS, TRUE},     {D3DRS_FOGENABLE, FALSE}, {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
      {D3DRS_FOGCOLOR, 0},                {D3DRS_FOGSTART, 0},      {D3DRS_FOGEND, 0x3F800000},  // 1.0f
  };
  // These calls go past the cache. The assignments further down must name the same values, or the
  // setters would compare against something the device does not have.
  for (const auto& r : kRenderStates) Direct3DDevice9_SetRenderState(r.state, r.value);
  // Takes the device's current material into the cache, so that ReapplyAll has a valid one to send
  // back.
  Direct3DDevice9_GetMaterial(&s.material);

  for (D3D9StageCache& stage : s.stages) stage = D3D9StageCache{};
  s.stagesInUse = 0;
  s.lighting = 1;
  s.maxAnisotropyAll = 1;
  s.shadeMode = D3DSHADE_FLAT;
  s.depthEnable = 1;
  s.depthFunc = D3DCMP_LESSEQUAL;
  s.depthWriteEnable = 0;
  s.cullMode = 0;
  s.depthBias = 0;
  s.fillMode = D3DFILL_SOLID;
  s.fogEnable = 0;
  s.specularEnable = 1;
  s.fogMode = 0;
  s.fogColor = 0;
  s.fogStart = 0.0f;
  s.fogEnd = 1.0f;
  // Neither switch has a value yet. ReapplyAll skips both, and the first real request passes the
  // cache test.
  s.useVertexDiffuse = s.useVertexSpecular = kNotSent;
  s.viewport = D3DVIEWPORT9{0, 0, (DWORD)FrontView().screen->width, (DWORD)FrontView().screen->height, 0.0f, 1.0f};
  // Only the cache is told about the target here; the device call is not made. The substitute
  // surface takes precedence over the back buffer when there is one.
  s.renderTargets[0] = g_D3D9Renderer.subBackBufferSurface ? g_D3D9Renderer.subBackBufferSurface
                                                           : g_D3D9Renderer.backBuffer;
  // The filters went out sampler by sampler above, so no common mode is recorded and ReapplyAll
  // leaves them alone.
  s.filterMode = 3;

  Graphics_D3D9_DrawMode_Reset();
  g_D3D9Batch.drawColor = 0xFFFFFFFF;
  g_D3D9Renderer.sceneOpen = 0;
  // Must follow the assignments above, because it reads each value from the cache.
  Graphics_D3D9_DeviceState_ReapplyAll();
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_DeviceState_SetupDraw2D(0);
  // The batch starts empty (the texture kind stays as the draw mode set it).
  g_D3D9Batch.primitiveType = D3DPT_POINTLIST;
  // Emptied after the 2D set-up, so that whatever the calls above did to the batch does not remain
  // in it.
  g_D3D9Batch.count = 0;
  g_D3D9Batch.write = g_D3D9Batch.buffers[g_D3D9Batch.textureKind];
  return 0;
}

int Graphics_D3D9_DeviceState_ReapplyAll() {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  // From here on the setters ignore equality with the cache. There is no early return below, so
  // the flag is always cleared at the end.
  s.force = 1;
  MarkDirty();
  Graphics_D3D9_DeviceState_SetFogEnable(s.fogEnable);
  // Passes a copy, because SetViewport writes the cache it would otherwise be reading through the
  // pointer. The scissor rectangle and the material are copied for the same reason.
  const D3DVIEWPORT9 viewport = s.viewport;
  Graphics_D3D9_DeviceState_SetViewport(&viewport);
  const RECT scissor = s.scissor;
  Graphics_D3D9_DeviceState_SetScissorRect(&scissor);
  Graphics_D3D9_DrawMode_SetTexture(g_D3D9DrawMode.texture);
  Graphics_D3D9_DeviceState_ApplySamplerStates();
  const int filterMode = s.filterMode;
  // A mode above 2 means that the samplers were set one by one, so there is nothing common to
  // send.
  if (filterMode <= 2) Graphics_D3D9_DeviceState_SetDrawFilterMode(filterMode);
  Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 0);
  Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 1);
  Graphics_D3D9_DeviceState_SetDepthEnable(s.depthEnable);
  Graphics_D3D9_DeviceState_SetDepthWriteEnable(s.depthWriteEnable);
  Graphics_D3D9_DeviceState_SetDepthFunc(s.depthFunc);
  Graphics_D3D9_DeviceState_SetDepthBias(s.depthBias);
  Graphics_D3D9_DeviceState_SetFillMode(s.fillMode);
  Graphics_D3D9_DeviceState_SetCullMode(s.cullMode);
  Graphics_D3D9_DeviceState_SetShadeMode(s.shadeMode);
  const D3DMATERIAL9 material = s.material;
  Graphics_D3D9_DeviceState_SetMaterial(&material, s.materialExtra);
  Graphics_D3D9_DeviceState_SetSpecularEnable(s.specularEnable);
  // The unsent marker has to be filtered out here: the setter turns any value but 0 into 1, so 255
  // would switch vertex colours on.
  if (s.useVertexDiffuse != kNotSent) Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(s.useVertexDiffuse);
  if (s.useVertexSpecular != kNotSent) Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(s.useVertexSpecular);
  // The shader constants are kept in the bank, not in the state cache, and are uploaded
  // separately.
  Graphics_D3D9_ShaderConstant_UploadDeviceImage(&g_D3D9ConstantBank);
  s.force = 0;
  return 0;
}

}  // namespace ReRaz

namespace ReRaz {

// After a device re-creation: the defaults, then the front-end's settings
// that outlive a draw, sent whatever the cache holds.
int Graphics_D3D9_RestoreDrawSettings() {
  if (!HasDevice()) return -1;
  Graphics_D3D9_DeviceState_SetDefault();
  Graphics_D3D9_DrawMode_Reset();
  D3D9DeviceState& s = S();
  const DrawState& front = *FrontView().draw;
  // Set again because ReapplyAll, called from SetDefault, has cleared it. Without it a front-end
  // value equal to a default would be skipped.
  s.force = 1;
  Graphics_D3D9_DeviceState_SetDrawFilterMode(front.drawFilterMode);
  // A setting of 0 or less is raised to 1, and -1 addresses all the samplers. This setter sends
  // only the samplers that differ, even now.
  Graphics_D3D9_DeviceState_SetMaxAnisotropy(front.maxAnisotropy > 0 ? front.maxAnisotropy : 1, -1);
  for (int i = 0; i < kD3D9Samplers; ++i) {
    Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(front.textureAddressU[i], front.textureAddressV[i],
                                                       front.textureAddressW[i], i);
  }
  // The fog switch goes before the fog mode, so boolean register 3 ends up as SetFogMode writes it
  // when the programmable path is in use.
  Graphics_D3D9_DeviceState_SetFogEnable(front.fogEnable);
  Graphics_D3D9_DeviceState_SetFogMode(front.fogMode);
  Graphics_D3D9_DeviceState_SetFogColor(front.fogColor);
  Graphics_D3D9_DeviceState_SetFogStartEnd(front.fogStart, front.fogEnd);
  // Cleared before the front-end is notified, so later setters compare with the cache again.
  s.force = 0;
  NoticeDrawStateStale();
  return 0;
}

}  // namespace ReRaz
