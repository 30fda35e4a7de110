// The Direct3D 9 cache's matrices, material and lights, and the constant
// registers the built-in and model shaders read them from: the view and world
// matrices, the material, the light blocks in view space and the ambient
// terms of the layer-0 register map.
#include <cmath>
#include <cstring>

#include "Graphics/RzGraphicsState.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

namespace {

// The light registers: blocks of seven in the vertex shaders (lights 0-3) and
// the pixel shaders (lights 0-5), and three terms per light (0-3) in the pixel shaders.
constexpr int kVsLightBlock = 14;
// Six blocks of seven fill pixel registers 32 to 73, while the four vertex blocks fill 14 to 41.
// Adding a light or widening a block moves these ranges.
constexpr int kPsLightBlock = 32;
constexpr int kPsLightTerms = kD3D9PsLightTerms;
constexpr int kLightBlockSize = 7;
constexpr int kShaderLights = 6;
constexpr int kVertexShaderLights = 4;
// The transforms' vertex registers (each four, transposed).
constexpr int kVsProjection = 2;
constexpr int kVsView = 6;
constexpr int kVsWorld = 94;
// Spot cones closer than this get the steep fall-off reciprocal.
constexpr float kConeEpsilon = 1e-7f;
// It stands in for a division by a cosine difference that is zero or nearly so.
constexpr float kSteepConeReciprocal = 100000.0f;

D3D9DeviceState& S() { return g_D3D9State; }
bool HasDevice() { return g_D3D9.device != nullptr; }

// Each output row is a column of the matrix, so a shader can get one output component from one
// register with a single dot product.
void Transposed(const D3DMATRIX& m, float out[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = m.m[c][r];
}

// Row-vector transform by the front-end's view matrix: a point (w 1) or a direction (w 0).
void ToView(const D3DVECTOR& v, float w, float out[4]) {
  // The fourth matrix row is the translation, and w scales it. With no rotation and a translation
  // of (0, 0, 5), the point (1, 2, 3) becomes (1, 2, 8), while the same values as a direction stay
  // unchanged.
  const Mat44F& m = FrontView().camera->viewF;
  for (int c = 0; c < 3; ++c) out[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + w * m.m[3][c];
  out[3] = w;
}

void Color4(const D3DCOLORVALUE& c, float out[4]) {
  out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// Light 3 goes to vertex registers 35 to 41 and pixel registers 53 to 59. Its diffuse, specular
// and ambient rows (2 to 4) go to the pixel terms at offset 9 as well. Lights 4 and 5 have only
// the pixel block.
void SendLightBlock(int index, const float block[7][4]) {
  if (index < kVertexShaderLights) {
    Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, kVsLightBlock + kLightBlockSize * index, block[0],
                                     kLightBlockSize);
    Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, kPsLightTerms + 3 * index, block[2], 3);
  }
  Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, kPsLightBlock + kLightBlockSize * index, block[0],
                                   kLightBlockSize);
}

// A transform to the device and, transposed, into its four vertex registers.
void SendMatrix(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix, int firstRegister) {
  // The device transform serves fixed-function drawing and the registers serve shaders, so both
  // are written together and cannot drift apart.
  Direct3DDevice9_SetTransform(state, matrix);
  float t[4][4];
  Transposed(*matrix, t);
  Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, firstRegister, t[0], 4);
}

}  // namespace

// The type number is cast as it stands, so LightParams must already use the D3DLIGHTTYPE values.
D3DLIGHT9 Graphics_D3D9_ToD3DLight(const LightParams& p) {
  D3DLIGHT9 l{};
  l.Type = (D3DLIGHTTYPE)p.type;
  l.Diffuse = D3DCOLORVALUE{p.diffuse[0], p.diffuse[1], p.diffuse[2], p.diffuse[3]};
  l.Specular = D3DCOLORVALUE{p.specular[0], p.specular[1], p.specular[2], p.specular[3]};
  l.Ambient = D3DCOLORVALUE{p.ambient[0], p.ambient[1], p.ambient[2], p.ambient[3]};
  l.Position = D3DVECTOR{p.position[0], p.position[1], p.position[2]};
  l.Direction = D3DVECTOR{p.direction[0], p.direction[1], p.direction[2]};
  l.Range = p.range;
  l.Falloff = p.falloff;
  l.Attenuation0 = p.attenuation0;
  l.Attenuation1 = p.attenuation1;
  l.Attenuation2 = p.attenuation2;
  l.Theta = p.theta;
  l.Phi = p.phi;
  return l;
}

// Rows are position, direction, diffuse, specular, ambient, then range squared with fall-off and
// the first two attenuations, then the last attenuation with the cone terms. The setters send
// parts of the block by row number, so the order must match theirs. Position and direction depend
// on the front view's camera at the time of the call.
void Graphics_D3D9_BuildLightBlock(const D3DLIGHT9& light, float block[7][4]) {
  ToView(light.Position, 1.0f, block[0]);
  ToView(light.Direction, 0.0f, block[1]);
  Color4(light.Diffuse, block[2]);
  Color4(light.Specular, block[3]);
  Color4(light.Ambient, block[4]);
  block[5][0] = light.Range * light.Range;
  block[5][1] = light.Falloff;
  block[5][2] = light.Attenuation0;
  block[5][3] = light.Attenuation1;
  // Phi and Theta are full cone angles, hence the halves. For Theta 60 and Phi 90 degrees the
  // cosines are 0.866 and 0.707, the difference is 0.159 and the stored reciprocal is about 6.29.
  const float outer = std::cos(light.Phi * 0.5f);
  const float difference = std::cos(light.Theta * 0.5f) - outer;
  block[6][0] = light.Attenuation2;
  block[6][1] = outer;
  block[6][2] = std::fabs(difference) < kConeEpsilon ? kSteepConeReciprocal : 1.0f / difference;
  block[6][3] = 0.0f;
}

int Graphics_D3D9_DeviceState_SetProjectionMatrix(const D3DMATRIX* matrix) {
  if (!HasDevice()) return -1;
  SendMatrix(D3DTS_PROJECTION, matrix, kVsProjection);
  return 0;
}

// The lights are transformed by the front view's camera matrix, not by the argument, so the camera
// must hold the new view before this call.
int Graphics_D3D9_DeviceState_SetViewMatrix(const D3DMATRIX* matrix) {
  if (!HasDevice()) return -1;
  SendMatrix(D3DTS_VIEW, matrix, kVsView);
  const D3D9DeviceState& s = S();
  // Disabled lights are refreshed too, so enabling one later needs no new position. Only rows 0
  // and 1 depend on the view; sending the ambient row here would overwrite the light and material
  // product kept in that register.
  for (int i = 0; i < kShaderLights; ++i) {
    float block[7][4];
    Graphics_D3D9_BuildLightBlock(s.lights[i], block);
    if (i < kVertexShaderLights)
      Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, kVsLightBlock + kLightBlockSize * i, block[0], 2);
    Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, kPsLightBlock + kLightBlockSize * i, block[0], 2);
  }
  return 0;
}

int Graphics_D3D9_DeviceState_SetWorldMatrix(const D3DMATRIX* matrix) {
  if (!HasDevice()) return -1;
  SendMatrix(D3DTS_WORLD, matrix, kVsWorld);
  return 0;
}

// A null extra counts as zeros. Otherwise it must hold as many bytes as materialExtra, since the
// compare and the copy read them all, although only its first three floats reach the registers.
int Graphics_D3D9_DeviceState_SetMaterial(const D3DMATERIAL9* material, const float* extra) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  static const float kNoExtra[4] = {0, 0, 0, 0};
  if (!extra) extra = kNoExtra;
  const bool same = std::memcmp(&s.material, material, sizeof *material) == 0 &&
                    std::memcmp(s.materialExtra, extra, sizeof s.materialExtra) == 0;
  if (same && !s.force) return 0;
  // Vertices already batched belong to the old material and must be drawn before it changes.
  if (!s.force) Graphics_D3D9_FlushVertexBatch(0);
  s.material = *material;
  std::memcpy(s.materialExtra, extra, sizeof s.materialExtra);
  float registers[3][4];
  Color4(material->Diffuse, registers[0]);
  Color4(material->Specular, registers[1]);
  registers[2][0] = material->Power;
  registers[2][1] = extra[0], registers[2][2] = extra[1], registers[2][3] = extra[2];
  Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, 11, registers[0], 3);
  Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, 2, registers[0], 3);
  // The ambient terms are computed from the stored material, so this has to follow the assignment
  // above.
  Graphics_D3D9_DeviceState_UpdateLightConstants();
  g_D3D9DrawMode.dirty = 1;
  return FAILED(Direct3DDevice9_SetMaterial(material)) ? -1 : 0;
}

int Graphics_D3D9_DeviceState_SetLightEnable(int index, int on) {
  if (!HasDevice()) return -1;
  if (index < 0 || index >= kD3D9Lights) return -1;
  D3D9DeviceState& s = S();
  Graphics_D3D9_FlushVertexBatch(0);
  s.lightEnable[index] = on ? 1 : 0;
  if (on && index > s.maxLightIndex) s.maxLightIndex = index;
  // Switching off the highest light searches down for the next enabled one: with 0, 2 and 5 on,
  // turning off 5 gives 2. With none left the index is 0, and the enable flag still keeps light 0
  // out of the loops.
  if (!on && index == s.maxLightIndex) {
    int next = index - 1;
    while (next >= 0 && !s.lightEnable[next]) --next;
    s.maxLightIndex = next < 0 ? 0 : next;
  }
  Graphics_D3D9_DeviceState_UpdateLightConstants();
  // Each light owns three vertex booleans from register 4: enabled, has a position, is a spot.
  // Light 2 uses 10, 11 and 12; the last two are written by SetLightParam.
  if (g_D3D9Shaders.used && index < kVertexShaderLights) {
    const BOOL flag = on ? TRUE : FALSE;
    Graphics_D3D9_SetEngineConstantB(kShaderConstantVertexBool, 4 + 3 * index, &flag, 1);
  }
  Graphics_D3D9_SelectLightingShader();
  g_D3D9DrawMode.dirty = 1;
  return FAILED(Direct3DDevice9_LightEnable((DWORD)index, on ? TRUE : FALSE)) ? -1 : 0;
}

int Graphics_D3D9_DeviceState_SetLightParam(int index, const D3DLIGHT9* light) {
  if (!HasDevice()) return -1;
  if (index < 0 || index >= kD3D9Lights) return -1;
  D3D9DeviceState& s = S();
  Graphics_D3D9_FlushVertexBatch(0);
  s.lights[index] = *light;
  if (index < kShaderLights) {
    float block[7][4];
    Graphics_D3D9_BuildLightBlock(*light, block);
    // This writes the light's plain ambient colour. The update below replaces it with the material
    // product if the light is enabled, so the two calls must keep this order.
    SendLightBlock(index, block);
  }
  Graphics_D3D9_DeviceState_UpdateLightConstants();
  if (index < kVertexShaderLights) {
    // A directional light gives false, false; a point light true, false; a spot light true, true.
    const BOOL kinds[2] = {light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT, light->Type == D3DLIGHT_SPOT};
    Graphics_D3D9_SetEngineConstantB(kShaderConstantVertexBool, 5 + 3 * index, kinds, 2);
  }
  Graphics_D3D9_SelectLightingShader();
  g_D3D9DrawMode.dirty = 1;
  return FAILED(Direct3DDevice9_SetLight((DWORD)index, light)) ? -1 : 0;
}

// Multiplies each enabled light's ambient by the material's and rewrites only that row. For light
// 1 that is vertex register 25, pixel register 43 and pixel term 5. It must run after any change
// to the material, a light or the enable flags.
int Graphics_D3D9_DeviceState_UpdateLightConstants() {
  const D3D9DeviceState& s = S();
  const D3DCOLORVALUE& ambient = s.material.Ambient;
  for (int i = 0; i <= s.maxLightIndex && i < kShaderLights; ++i) {
    if (!s.lightEnable[i]) continue;
    const D3DCOLORVALUE& l = s.lights[i].Ambient;
    const float term[4] = {l.r * ambient.r, l.g * ambient.g, l.b * ambient.b, l.a * ambient.a};
    if (i < kVertexShaderLights) {
      Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, kVsLightBlock + 4 + kLightBlockSize * i, term, 1);
      Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, kPsLightTerms + 2 + 3 * i, term, 1);
    }
    Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, kPsLightBlock + 4 + kLightBlockSize * i, term, 1);
  }
  const D3DCOLORVALUE& emissive = s.material.Emissive;
  // Register 1 holds the part that depends on no light: scene ambient times material ambient, plus
  // emissive.
  const float scene[4] = {s.ambient[0] * ambient.r + emissive.r, s.ambient[1] * ambient.g + emissive.g,
                          s.ambient[2] * ambient.b + emissive.b, s.ambient[3] * ambient.a + emissive.a};
  Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, 1, scene, 1);
  Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, 1, scene, 1);
  return 0;
}

}  // namespace ReRaz
