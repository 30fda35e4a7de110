// The constant blocks that stand in for the fixed-function pipeline: the
// alpha test, the blend-graph factors and model flags, fog, lights and
// material, and the matrices, written into the CPU copies of the built-in
// constant buffers (RzD3D11ConstantBuffers.h), which reach the device at the
// next state apply.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11State.h"
#include "D3D11/Windows/RzD3D11StateInternal.h"

#include <cfloat>
#include <cmath>

#include "Core/RzBase.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"

namespace ReRaz {

using namespace d3d11state;

namespace {

// The size comes from the destination, so values must point to at least N floats: 4 for a colour,
// 3 for a light's diffuse.
template <size_t N>
void Copy(float (&out)[N], const float* values) {
  CopyBytes(out, values, sizeof out);
}

// The first `Columns` columns of m, one float4 each (the constant blocks
// hold matrices by column).
template <size_t Columns>
void WriteColumns(float (&out)[Columns][4], const Mat44F& m) {
  // Each output row is one column of m, so a row vector's component j is dot(float4(p, 1), out[j])
  // and the translation m[3][0] lands in out[0][3]. With three columns the constant (0, 0, 0, 1)
  // column of an affine matrix is left out.
  for (size_t j = 0; j < Columns; ++j)
    for (int i = 0; i < 4; ++i) out[j][i] = m.m[i][j];
}
void SetVector(float (&out)[3], const Vec3F& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// A light's position and direction in view space.
void WriteLightPlacement(D3D11LightBlock& out, const LightParams& l, const Mat44F& view) {
  const Vec3F position{l.position[0], l.position[1], l.position[2]};
  const Vec3F direction{l.direction[0], l.direction[1], l.direction[2]};
  Vec3F p, d;
  TransformPointF(&p, &position, &view);
  TransformDirectionF(&d, &direction, &view);
  SetVector(out.Position, p);
  SetVector(out.Direction, d);
}

// The view-space light constants of one slot.
void WriteLightSlot(int slot) {
  D3D11CbCommon* cb = EditConstants<D3D11CbCommon>();
  if (!cb) return;
  const LightParams& l = S().lights[slot];
  D3D11LightBlock& out = cb->Light[slot];
  // Written even for a disabled light; SetLightParam sets it back to 0 afterwards.
  out.Type = l.type;
  // Placed with the camera's current view matrix. When the view changes, SetViewMatrix places the
  // stored lights again.
  WriteLightPlacement(out, l, FrontView().camera->viewF);
  // The square spares a root when compared with a squared distance: a range of 50 gives 2500.
  out.RangePow2 = l.range * l.range;
  out.FallOff = l.falloff;
  // Phi and theta are full cone angles, hence the halves. With 90 and 60 degrees the cosines are
  // 0.7071 and 0.8660, so SpotParam1 is about 6.29, and (cosine - SpotParam0) x SpotParam1 runs
  // from 0 at the outer edge to 1 at the inner one.
  const float cosPhi = std::cos(l.phi * 0.5f);
  const float cosTheta = std::cos(l.theta * 0.5f);
  const float difference = cosTheta - cosPhi;
  Copy(out.Diffuse, l.diffuse);
  out.SpotParam0 = cosPhi;
  Copy(out.Specular, l.specular);
  // A cone without a soft edge: a factor large enough to make the edge hard.
  out.SpotParam1 = std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference;
  out.Attenuation0 = l.attenuation0;
  out.Attenuation1 = l.attenuation1;
  out.Attenuation2 = l.attenuation2;
}

void WriteLightPositions(const Mat44F& view) {
  D3D11DeviceState& s = S();
  D3D11CbCommon* cb = EditConstants<D3D11CbCommon>();
  if (!cb) return;
  for (int slot = 0; slot < 6; ++slot) {
    // Goes by stored, not enabled, so that a light switched on later already has its place in the
    // current view. The other light constants do not depend on the view.
    if (s.lightStored[slot]) WriteLightPlacement(cb->Light[slot], s.lights[slot], view);
  }
}

}  // namespace

// ---- Constant-block values ----

int Graphics_D3D11_DeviceState_SetAlphaTestMode(int function) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.alphaTestFunction == function)) return 0;
  // The setters flush before they change anything, so that pending drawing still goes out with the
  // old value.
  Flush();
  s.alphaTestFunction = function;
  if (D3D11CbPsBase* cb = EditConstants<D3D11CbPsBase>()) cb->AlphaTestCmpMode = function;
  return 0;
}

int Graphics_D3D11_DeviceState_SetAlphaTestRef(int reference) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.alphaTestReference == reference)) return 0;
  Flush();
  s.alphaTestReference = reference;
  // Scaled to the range of a colour channel: 128 becomes about 0.502, and -1 becomes -1/255, the
  // value for no test.
  if (D3D11CbPsBase* cb = EditConstants<D3D11CbPsBase>()) cb->AlphaTestRef = (float)reference / 255.0f;
  return 0;
}

int Graphics_D3D11_DeviceState_SetCommonVector0(const float* values) {
  if (!Device()) return -1;
  const D3D11CbPsBase* current = Constants<D3D11CbPsBase>();
  if (!current) return -1;
  // The CPU copy itself serves as the cached value here, so the comparison needs no field of its
  // own in the device state.
  if (Unchanged(CompareBytes(current->FactorColor, values, sizeof current->FactorColor) == 0)) return 0;
  Flush();
  Copy(EditConstants<D3D11CbPsBase>()->FactorColor, values);
  return 0;
}

int Graphics_D3D11_DeviceState_SetModelDrawFlag(int on) {
  if (!Device()) return -1;
  const float value = on ? 1.0f : 0.0f;
  const D3D11CbPsBase* current = Constants<D3D11CbPsBase>();
  if (!current || Unchanged(current->MulAlphaColor == value)) return 0;
  Flush();
  EditConstants<D3D11CbPsBase>()->MulAlphaColor = value;
  return 0;
}

int Graphics_D3D11_DeviceState_SetModelFloatParam(float value) {
  if (!Device()) return -1;
  const D3D11CbVsBase* current = Constants<D3D11CbVsBase>();
  // Comparing the first element is enough, since this function writes the same value to all four.
  if (!current || Unchanged(current->ToonOutLineSize[0] == value)) return 0;
  Flush();
  for (float& v : EditConstants<D3D11CbVsBase>()->ToonOutLineSize) v = value;
  return 0;
}

namespace {
// Keeps a flag twice, as the cached integer and as a 0 or 1 float in the vertex block; the member
// pointer picks the float, so three setters share one path.
int SetMatrixFlag(int32_t* cached, float D3D11CbVsBase::*member, int on) {
  if (!Device()) return -1;
  // Reduced to 0 or 1 first, so that 1 followed by 5 counts as unchanged.
  on = on ? 1 : 0;
  if (Unchanged(*cached == on)) return 0;
  Flush();
  *cached = on;
  if (D3D11CbVsBase* cb = EditConstants<D3D11CbVsBase>()) cb->*member = on ? 1.0f : 0.0f;
  MarkSetupStale();
  return 0;
}
}  // namespace

int Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(int on) {
  return SetMatrixFlag(&S().useVertexDiffuse, &D3D11CbVsBase::DiffuseSource, on);
}
int Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(int on) {
  return SetMatrixFlag(&S().useVertexSpecular, &D3D11CbVsBase::SpecularSource, on);
}
int Graphics_D3D11_DeviceState_SetSpecularEnable(int on) {
  return SetMatrixFlag(&S().specularEnable, &D3D11CbVsBase::MulSpecularColor, on);
}

int Graphics_D3D11_DeviceState_SetLighting(int on) {
  if (!Device()) return -1;
  on = on ? 1 : 0;
  if (Unchanged(S().lightingEnable == on)) return 0;
  Flush();
  S().lightingEnable = on;
  // No constant is written for lighting, so marking the setup stale is what makes the change take
  // effect.
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetFogEnable(int on) {
  if (!Device()) return -1;
  on = on ? 1 : 0;
  if (Unchanged(S().fogEnable == on)) return 0;
  Flush();
  S().fogEnable = on;
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetFogMode(int mode) {
  if (!Device()) return -1;
  // UpdateFogConstants writes the linear and the exponential values together, so a change of mode
  // needs no new constants.
  if (Unchanged(S().fogMode == mode)) return 0;
  Flush();
  S().fogMode = mode;
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetFogColor(uint32_t color) {
  if (!Device()) return -1;
  // The top byte is dropped before the comparison, so colours that differ only there count as
  // equal.
  color &= 0xFFFFFF;
  if (Unchanged(S().fogColor == color)) return 0;
  Flush();
  S().fogColor = color;
  // Red comes from bits 16 to 23: 0xFF8000 gives (1.0, 0.502, 0.0), with alpha fixed at 1.
  const float values[4] = {(float)(color >> 16 & 0xFF) / 255.0f, (float)(color >> 8 & 0xFF) / 255.0f,
                           (float)(color & 0xFF) / 255.0f, 1.0f};
  if (D3D11CbCommon* cb = EditConstants<D3D11CbCommon>()) Copy(cb->FogColor, values);
  return 0;
}

int Graphics_D3D11_DeviceState_UpdateFogConstants() {
  if (!Device()) return -1;
  const D3D11DeviceState& s = S();
  D3D11CbCommon* cb = EditConstants<D3D11CbCommon>();
  if (!cb) return 0;
  // The linear factor is FogLinearAdd + distance x FogLinearDiv. Start 100 and end 500 give 1.25
  // and -0.0025: 1 at distance 100, 0.5 at 300, 0 at 500. An empty range writes two zeros instead
  // of dividing by zero.
  const float range = s.fogEnd - s.fogStart;
  cb->FogLinearAdd = range != 0.0f ? s.fogEnd / range : 0.0f;
  cb->FogLinearDiv = range != 0.0f ? -1.0f / range : 0.0f;
  cb->FogDensity = s.fogDensity;
  cb->FogE = 2.7182817f;  // e, for the exponential fog modes
  return 0;
}

int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // Equal values still mark the setup stale but skip the flush and the constants; the force flag
  // sends them through the full path.
  if (s.fogStart == start && s.fogEnd == end && !s.force) {
    MarkSetupStale();
    return 0;
  }
  Flush();
  s.fogStart = start;
  s.fogEnd = end;
  Graphics_D3D11_DeviceState_UpdateFogConstants();
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetFogDensity(float density) {
  if (!Device()) return -1;
  if (Unchanged(S().fogDensity == density)) return 0;
  Flush();
  S().fogDensity = density;
  return Graphics_D3D11_DeviceState_UpdateFogConstants();
}

// ---- Lights and material ----

int Graphics_D3D11_DeviceState_UpdateAmbientConstants() {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  D3D11CbCommon* cb = EditConstants<D3D11CbCommon>();
  if (!cb) return 0;
  const MaterialParams& m = s.material;
  // maxLightIndex ends the loop early and the test against 6 keeps it inside the array. Disabled
  // slots keep an old product, which SetLightEnable renews by calling this after switching one on.
  for (int slot = 0; slot <= s.maxLightIndex && slot < 6; ++slot) {
    if (!s.lightEnable[slot]) continue;
    // The products are computed ahead, so a change on either side, light or material, has to run
    // this function again.
    for (int c = 0; c < 4; ++c) cb->Light[slot].Ambient[c] = m.ambient[c] * s.lights[slot].ambient[c];
  }
  // A global ambient of 0.2, a material ambient of 0.5 and an emissive of 0.1 give 0.2 x 0.5 + 0.1
  // = 0.2.
  for (int c = 0; c < 4; ++c) cb->MaterialAmbientEmissive[c] = s.ambient[c] * m.ambient[c] + m.emissive[c];
  return 0;
}

int Graphics_D3D11_DeviceState_SetAmbientColor(const float* color) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(CompareBytes(s.ambient, color, sizeof s.ambient) == 0)) return 0;
  Flush();
  CopyBytes(s.ambient, color, sizeof s.ambient);
  return Graphics_D3D11_DeviceState_UpdateAmbientConstants();
}

int Graphics_D3D11_DeviceState_SetLightEnable(int slot, int on) {
  if (!Device()) return -1;
  if (slot < 0 || slot >= 6) return -1;
  D3D11DeviceState& s = S();
  on = on ? 1 : 0;
  if (Unchanged(s.lightEnable[slot] == on)) return 0;
  Flush();
  s.lightEnable[slot] = on;
  if (on) {
    if (s.maxLightIndex < slot) s.maxLightIndex = slot;
  } else if (slot == s.maxLightIndex) {
    // With slots 0, 2 and 5 on, switching off 5 scans 4, 3, 2 and stops at 2. If none is left the
    // index is 0, so loops up to it still have to test lightEnable.
    int highest = 0;
    for (int i = slot - 1; i >= 0; --i) {
      if (s.lightEnable[i]) {
        highest = i;
        break;
      }
    }
    s.maxLightIndex = highest;
  }
  // A disabled slot's type reads as "none" to the shaders.
  if (D3D11CbCommon* cb = EditConstants<D3D11CbCommon>()) cb->Light[slot].Type = on ? s.lights[slot].type : 0;
  // Has to follow the update of lightEnable and maxLightIndex, which decide the slots it covers.
  Graphics_D3D11_DeviceState_UpdateAmbientConstants();
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetLightParam(int slot, const LightParams* light) {
  if (!Device()) return -1;
  if (slot < 0 || slot >= 6 || !light) return -1;
  D3D11DeviceState& s = S();
  // The stored flag is tested first because a slot never set has no light to compare with; without
  // it a first light equal to the initial bytes would be skipped.
  if (Unchanged(s.lightStored[slot] && CompareBytes(&s.lights[slot], light, sizeof *light) == 0)) return 0;
  Flush();
  s.lights[slot] = *light;
  s.lightStored[slot] = 1;
  WriteLightSlot(slot);
  // WriteLightSlot has just written the light's real type, which would switch on a disabled slot
  // in the shaders.
  if (!s.lightEnable[slot]) {
    if (D3D11CbCommon* cb = EditConstants<D3D11CbCommon>()) cb->Light[slot].Type = 0;
  }
  return Graphics_D3D11_DeviceState_UpdateAmbientConstants();
}

int Graphics_D3D11_DeviceState_SetMaterial(const MaterialParams* material) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // The model's material-type parameters (0 outside model draws).
  float adjust[4];
  CopyBytes(adjust, FrontView().draw->materialAdjust, sizeof adjust);
  // Both parts are compared, since the material adjustment can change while the material stays the
  // same.
  if (Unchanged(CompareBytes(&s.material, material, sizeof *material) == 0 &&
                CompareBytes(s.materialAdjust, adjust, sizeof adjust) == 0))
    return 0;
  Flush();
  s.material = *material;
  CopyBytes(s.materialAdjust, adjust, sizeof adjust);
  if (D3D11CbCommon* cb = EditConstants<D3D11CbCommon>()) {
    Copy(cb->MaterialDiffuse, material->diffuse);
    Copy(cb->MaterialSpecular, material->specular);
    // A power of 0 would make the specular term pow(x, 0): kept just above.
    cb->MaterialPower = material->power < 1e-11f ? 1e-11f : material->power;
    cb->TypeParam0 = adjust[0];
    cb->TypeParam1 = adjust[1];
    cb->TypeParam2 = adjust[2];
  }
  // Reads s.material, so it has to run after the new material is stored.
  Graphics_D3D11_DeviceState_UpdateAmbientConstants();
  MarkSetupStale();
  return 0;
}

// ---- Matrices ----

int Graphics_D3D11_DeviceState_SetWorldMatrix(const Mat44F* matrix) {
  // Neither compares nor flushes: the matrix goes into the block at each call, so drawing that
  // needs the old one has to be flushed by the caller.
  if (!Device()) return -1;
  if (D3D11CbVsBase* cb = EditConstants<D3D11CbVsBase>()) WriteColumns(cb->LocalWorldMatrix, *matrix);
  return 0;
}

int Graphics_D3D11_DeviceState_SetViewMatrix(const Mat44F* matrix) {
  if (!Device()) return -1;
  // Light positions are kept in view space, so a new view matrix makes them wrong until they are
  // computed again from the stored lights.
  WriteLightPositions(*matrix);
  if (D3D11CbVsBase* cb = EditConstants<D3D11CbVsBase>()) WriteColumns(cb->ViewMatrix, *matrix);
  return 0;
}

int Graphics_D3D11_DeviceState_SetScreenMatrix(const Mat44F* matrix) {
  if (!Device()) return -1;
  if (D3D11CbVsBase* cb = EditConstants<D3D11CbVsBase>()) WriteColumns(cb->AntiViewportMatrix, *matrix);
  return 0;
}

int Graphics_D3D11_DeviceState_UpdateTextureTransformConstants() {
  if (!Device()) return -1;
  if (D3D11CbVsOtherMatrix* cb = EditConstants<D3D11CbVsOtherMatrix>())
    WriteColumns(cb->TextureMatrix, S().textureTransform);
  return 0;
}

int Graphics_D3D11_DeviceState_SetTextureTransformMatrix(int enable, const Mat44F* matrix) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  Flush();
  // Only the value 1 enables the transform; other nonzero values count as off.
  s.textureTransformEnable = enable == 1 ? 1 : 0;
  if (enable == 1 && matrix) {
    s.textureTransform = *matrix;
  } else {
    // Identity leaves texture coordinates as they are, so the constants hold a valid matrix when
    // the transform is off or no matrix is given.
    SetIdentityMatrixF(&s.textureTransform);
  }
  return Graphics_D3D11_DeviceState_UpdateTextureTransformConstants();
}

}  // namespace ReRaz
