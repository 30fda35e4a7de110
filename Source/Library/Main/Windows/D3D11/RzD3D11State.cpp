// The device-state cache: a copy of everything bound to the immediate
// context and of the state-object descriptions, the fixed caches of plain
// state objects, the constant blocks that emulate the fixed-function
// pipeline, and the choice of the draw-mode pixel shader.
//
// Every setter skips all work for an unchanged value (unless the force flag
// is set) and flushes the vertex batch before a change, so batched vertices
// are drawn with the state they were written under.
#include "RzD3D11.h"

#include <cfloat>
#include <cmath>

#include "../../RzBase.h"
#include "../../RzGraphicsNeighbours.h"
#include "../../RzLog.h"

namespace ReRaz {

// Each setter here compares its input with this shared record, then either binds the change to the
// context at once (shaders, buffers, views, targets, viewport) or stores a description or constant
// value for later. SetupShaderForDraw turns the draw mode into a blend row, alpha test, views and
// pixel shader. ApplyStateObjectsCore then turns changed descriptions into state objects and
// uploads changed constant blocks, so it has to run after the setters and before the draw.
// ReapplyAll pushes the whole record to the context again under the force flag, and SetDefault
// fills the record with defaults and relies on ReapplyAll to bind them.
D3D11DeviceState g_D3D11State;

// D3D11_BLEND values: ZERO 1, ONE 2, SRC_COLOR 3, INV_SRC_COLOR 4, SRC_ALPHA 5,
// INV_SRC_ALPHA 6, DEST_ALPHA 7, INV_DEST_ALPHA 8, DEST_COLOR 9, INV_DEST_COLOR 10;
// operations ADD 1, SUBTRACT 2, REV_SUBTRACT 3.
const D3D11BlendModeRow D3D11BlendModeTable[kD3D11BlendModeRows] = {
    {0, 0, 2, 1, 1, 2, 1, 1, 15, 1},  {0, 1, 5, 6, 1, 5, 6, 1, 15, 1},  {0, 1, 5, 2, 1, 5, 2, 1, 15, 1},
    {0, 1, 10, 1, 1, 8, 1, 1, 15, 1}, {0, 1, 1, 3, 1, 1, 5, 1, 15, 0},  {0, 1, 5, 2, 1, 5, 2, 1, 15, 1},
    {0, 0, 2, 1, 1, 2, 1, 1, 15, 1},  {0, 0, 2, 1, 1, 2, 1, 1, 15, 1},  {0, 1, 1, 2, 1, 1, 2, 1, 15, 0},
    {0, 1, 10, 1, 1, 8, 1, 1, 15, 0}, {2, 1, 5, 6, 1, 5, 6, 1, 15, 1},  {1, 1, 1, 3, 1, 1, 5, 1, 15, 1},
    {3, 1, 5, 6, 1, 5, 6, 1, 15, 1},  {3, 1, 5, 2, 1, 5, 2, 1, 15, 1},  {0, 1, 2, 1, 1, 2, 1, 1, 15, 0},
    {0, 1, 2, 6, 1, 2, 6, 1, 15, 0},  {0, 1, 5, 2, 3, 5, 2, 3, 15, 1},  {4, 1, 2, 6, 1, 2, 6, 1, 15, 1},
    {4, 1, 2, 2, 1, 2, 2, 1, 15, 1},  {4, 1, 2, 2, 3, 2, 2, 3, 15, 1},  {5, 1, 2, 6, 1, 2, 6, 1, 15, 1},
    {6, 1, 2, 6, 1, 2, 6, 1, 15, 1},  {6, 1, 2, 2, 1, 2, 2, 1, 15, 1},  {0, 1, 1, 1, 1, 1, 1, 1, 15, 0},
    {0, 1, 2, 6, 1, 2, 6, 1, 15, 0},  {0, 1, 2, 2, 1, 1, 2, 1, 15, 0},  {0, 1, 9, 6, 1, 1, 2, 1, 15, 0},
    {0, 1, 1, 4, 1, 1, 6, 1, 15, 0},  {0, 1, 5, 6, 1, 2, 6, 1, 15, 0},  {0, 1, 5, 2, 1, 2, 2, 1, 15, 0},
    {0, 1, 9, 6, 1, 6, 6, 1, 15, 0},  {0, 1, 2, 4, 1, 4, 4, 1, 15, 0},  {0, 1, 5, 6, 1, 5, 6, 1, 15, 0},
    {0, 1, 1, 2, 1, 2, 1, 1, 15, 0},  {0, 1, 1, 2, 1, 8, 1, 1, 15, 0},  {0, 1, 1, 2, 1, 1, 5, 1, 15, 0},
    {0, 1, 1, 5, 1, 8, 1, 1, 15, 0},  {0, 1, 1, 5, 1, 1, 5, 1, 15, 0},
};

namespace {

// Engine blend codes of row 32 to D3D11_BLEND.
const int kBlendCodeToD3D11[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
// The position in this list is the filter's part of the sampler cache index, so the order and the
// count of 18 are tied to BuildFilterIndex and to the size of samplerCache.
const uint8_t kSamplerFilters[18] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                     0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
// Maps a D3D11_FILTER value to its position in kSamplerFilters, or -1 for a filter that has no
// place in the cache. It holds zeros until BuildFilterIndex runs, so it must be built before
// PlainSampler reads it.
int8_t g_FilterIndex[256];
bool g_FilterIndexBuilt;

D3D11DeviceState& S() { return g_D3D11State; }
bool Device() { return g_D3D11.device != nullptr; }
void Flush() { Graphics_D3D11_FlushAll(); }
// With the force flag set this returns false whatever the comparison said, which is how ReapplyAll
// and SetDefault push equal values through the ordinary setters.
bool Unchanged(bool same) { return same && !S().force; }
void MarkSetupStale() { g_D3D11DrawMode.setupStale = 1; }

// The count comes from the destination array, so the source must hold at least N floats; nothing
// checks that.
template <size_t N>
void Copy(float (&out)[N], const float* values) {
  CopyBytes(out, values, sizeof out);
}

// The first `Columns` columns of m, one float4 each (the constant blocks
// hold matrices by column).
template <size_t Columns>
void WriteColumns(float (&out)[Columns][4], const Mat44F& m) {
  // Row and column swap places: m.m[3][0] lands in out[0][3]. The number of columns is taken from
  // the block's field, so a field with three float4 entries simply leaves out the matrix's fourth
  // column.
  for (size_t j = 0; j < Columns; ++j)
    for (int i = 0; i < 4; ++i) out[j][i] = m.m[i][j];
}

void BuildFilterIndex() {
  for (int8_t& v : g_FilterIndex) v = -1;
  for (int i = 0; i < 18; ++i) g_FilterIndex[kSamplerFilters[i]] = (int8_t)i;
  g_FilterIndexBuilt = true;
}

// Only 1, 2 and 16 get an index, which keeps the cache at three entries per filter and address
// combination. A value such as 4 gives -1, and the sampler is then created for its slot alone.
int AnisotropyIndex(UINT value) { return value == 1 ? 0 : value == 2 ? 1 : value == 16 ? 2 : -1; }

// Tells whether a description is fully determined by filter, address modes and one of the three
// anisotropy values. All other fields must have their fixed values, because the cache index does
// not contain them and two different samplers would otherwise share an entry. The range check on
// Filter comes before the table lookup to keep the index inside 256 entries.
bool PlainSampler(const D3D11_SAMPLER_DESC& d) {
  return d.MipLODBias == 0.0f && AnisotropyIndex(d.MaxAnisotropy) >= 0 && d.ComparisonFunc == D3D11_COMPARISON_ALWAYS &&
         d.BorderColor[0] == 0.0f && d.BorderColor[1] == 0.0f && d.BorderColor[2] == 0.0f && d.BorderColor[3] == 0.0f &&
         d.MinLOD == -FLT_MAX && d.MaxLOD == FLT_MAX && d.AddressU >= 1 && d.AddressU <= 5 && d.AddressV >= 1 &&
         d.AddressV <= 5 && d.AddressW >= 1 && d.AddressW <= 5 && (unsigned)d.Filter < 256 &&
         g_FilterIndex[d.Filter] >= 0;
}

// Both flags are needed: ApplySamplers returns early on the common one and then skips slots by
// their own.
void SetSamplerChanged(int i) {
  S().samplerChanged[i] = 1;
  S().samplersChanged = 1;
}

// Runs the callback on one sampler, or on all of them for -1. A number outside the range runs
// nothing and returns -2, which the callers use as their validity check before they flush or
// write.
template <class Apply>
int ForSamplers(int sampler, Apply apply) {
  if (sampler == -1) {
    for (int i = 0; i < kD3D11Samplers; ++i) apply(i);
    return 0;
  }
  if (sampler < 0 || sampler >= kD3D11Samplers) return -2;
  apply(sampler);
  return 0;
}

// Rebuilds the sampler objects of changed slots, then binds them. A slot's object is either
// borrowed from samplerCache or owned by the slot; samplerOwned records which, and only an owned
// one is released here. The flags are cleared even after a failed creation, so a failure is logged
// once and not retried until the slot changes again.
int ApplySamplers() {
  D3D11DeviceState& s = S();
  if (!s.samplersChanged && !s.force) return 0;
  if (!g_FilterIndexBuilt) BuildFilterIndex();
  int result = 0;
  for (int i = 0; i < kD3D11Samplers; ++i) {
    if (!s.samplerChanged[i] && !s.force) continue;
    if (s.samplerOwned[i] && s.sampler[i]) D3D11SamplerState_Release(s.sampler[i]);
    s.sampler[i] = nullptr;
    s.samplerOwned[i] = 0;
    const D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
    if (PlainSampler(d)) {
      // A mixed-radix index: 3 anisotropy steps, 6 values for each address axis (0 is unused) and
      // 18 filters, 11664 entries in all. The default sampler (point filter index 0, clamp 3 on
      // each axis, anisotropy 16 as 2) gives 2 + 3 * (3 + 6 * (3 + 6 * 3)) = 389.
      const int index = AnisotropyIndex(d.MaxAnisotropy) +
                        3 * (d.AddressW + 6 * (d.AddressV + 6 * (d.AddressU + 6 * g_FilterIndex[d.Filter])));
      if (!s.samplerCache[index] && FAILED(D3D11Device_CreateSamplerState(&d, &s.samplerCache[index]))) {
        AddLogUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
        result = -1;
      }
      // After a failed creation the cache entry is still null, so the slot is bound to null and
      // Direct3D uses its default sampler there.
      s.sampler[i] = s.samplerCache[index];
    } else if (FAILED(D3D11Device_CreateSamplerState(&d, &s.sampler[i]))) {
      AddLogUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
      result = -1;
    } else {
      s.samplerOwned[i] = 1;
    }
  }
  // Runs of consecutive changed slots in one call each.
  for (int i = 0; i < kD3D11Samplers;) {
    if (!s.samplerChanged[i] && !s.force) {
      ++i;
      continue;
    }
    // With slots 0, 1, 2 and 5 changed, this makes two calls: slot 0 with count 3 and slot 5 with
    // count 1. Under the force flag the run covers all slots.
    int end = i;
    while (end < kD3D11Samplers && (s.samplerChanged[end] || s.force)) ++end;
    D3D11DeviceContext_PSSetSamplers((UINT)i, (UINT)(end - i), &s.sampler[i]);
    i = end;
  }
  for (int i = 0; i < kD3D11Samplers; ++i) s.samplerChanged[i] = 0;
  s.samplersChanged = 0;
  return result;
}

// Replaces the rasterizer object when its description changed. The change flag is cleared before
// the creation, so a failure is reported once. Nothing is bound in that case, and the context
// keeps the rasterizer state it had.
int ApplyRasterizer() {
  D3D11DeviceState& s = S();
  if (!s.rasterizerChanged && !s.force) return 0;
  s.rasterizerChanged = 0;
  if (s.rasterizerOwned && s.rasterizer) D3D11RasterizerState_Release(s.rasterizer);
  s.rasterizer = nullptr;
  s.rasterizerOwned = 0;
  const D3D11_RASTERIZER_DESC& d = s.rasterizerDesc;
  // Everything the cache index leaves out must have its plain value here. A depth bias, for
  // instance, makes the state an owned object that is created anew at each change.
  const bool plain = !d.FrontCounterClockwise && d.DepthBias == 0 && !d.ScissorEnable && !d.AntialiasedLineEnable &&
                     d.DepthBiasClamp == 0.0f && d.SlopeScaledDepthBias == 0.0f && (d.FillMode == 2 || d.FillMode == 3) &&
                     d.CullMode >= 1 && d.CullMode <= 3;
  int result = 0;
  if (plain) {
    // Two flag bits below fill mode and cull mode. The default (multisample 1, depth clip 1, solid
    // fill 3, no culling 1) gives 1 + 2 * (1 + 2 * (3 + 4)) = 31, and the largest index is 63.
    const int index = (d.MultisampleEnable ? 1 : 0) + 2 * ((d.DepthClipEnable ? 1 : 0) + 2 * (d.FillMode + 4 * d.CullMode));
    if (!s.rasterizerCache[index] && FAILED(D3D11Device_CreateRasterizerState(&d, &s.rasterizerCache[index]))) {
      AddLogUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
      result = -1;
    }
    s.rasterizer = s.rasterizerCache[index];
  } else if (FAILED(D3D11Device_CreateRasterizerState(&d, &s.rasterizer))) {
    AddLogUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
    result = -1;
  } else {
    s.rasterizerOwned = 1;
  }
  if (s.rasterizer) D3D11DeviceContext_RSSetState(s.rasterizer);
  return result;
}

// Works like ApplyRasterizer: a plain description borrows a cached object, any other gets an owned
// one, and a failed creation leaves the previously bound state in place.
int ApplyDepthStencil() {
  D3D11DeviceState& s = S();
  if (!s.depthStencilChanged && !s.force) return 0;
  s.depthStencilChanged = 0;
  if (s.depthStencilOwned && s.depthStencil) D3D11DepthStencilState_Release(s.depthStencil);
  s.depthStencil = nullptr;
  s.depthStencilOwned = 0;
  const D3D11_DEPTH_STENCIL_DESC& d = s.depthStencilDesc;
  auto keep = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
    return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
  };
  // Stencil settings are not part of the index, so the cache only takes descriptions with the
  // stencil test off, full masks and operations that keep the stencil.
  const bool plain = !d.StencilEnable && d.StencilReadMask == 0xFF && d.StencilWriteMask == 0xFF && keep(d.FrontFace) &&
                     keep(d.BackFace) && d.DepthFunc >= 1 && d.DepthFunc <= 8;
  int result = 0;
  if (plain) {
    // The comparison function runs from 1 to 8, so each pair of depth flags takes a block of 9.
    // Depth test on, writing on and LESS_EQUAL (4) give 18 + 9 + 4 = 31; the default, with both
    // off, gives 4.
    const int index = (d.DepthEnable ? 18 : 0) + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) + d.DepthFunc;
    if (!s.depthStencilCache[index] && FAILED(D3D11Device_CreateDepthStencilState(&d, &s.depthStencilCache[index]))) {
      AddLogUtf16(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
      result = -1;
    }
    s.depthStencil = s.depthStencilCache[index];
  } else if (FAILED(D3D11Device_CreateDepthStencilState(&d, &s.depthStencil))) {
    AddLogUtf16(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
    result = -1;
  } else {
    s.depthStencilOwned = 1;
  }
  if (s.depthStencil) D3D11DeviceContext_OMSetDepthStencilState(s.depthStencil, 0);
  return result;
}

void FillTargetBlend(D3D11_RENDER_TARGET_BLEND_DESC* t, int enable, int src, int dest, int op, int srcAlpha,
                     int destAlpha, int opAlpha, int mask) {
  t->BlendEnable = enable ? TRUE : FALSE;
  t->SrcBlend = (D3D11_BLEND)src;
  t->DestBlend = (D3D11_BLEND)dest;
  t->BlendOp = (D3D11_BLEND_OP)op;
  t->SrcBlendAlpha = (D3D11_BLEND)srcAlpha;
  t->DestBlendAlpha = (D3D11_BLEND)destAlpha;
  t->BlendOpAlpha = (D3D11_BLEND_OP)opAlpha;
  t->RenderTargetWriteMask = (UINT8)mask;
}

// A code outside 0 to 10 becomes 1, D3D11_BLEND_ZERO, so an unknown caller value still yields a
// valid description.
int BlendCode(int code) { return code >= 0 && code <= 10 ? kBlendCodeToD3D11[code] : 1; }
// The codes count from 0 and the D3D11 operations from 1, so 2 becomes REV_SUBTRACT (3). Codes
// outside 0 to 4 fall back to ADD.
int BlendOpCode(int code) { return code >= 0 && code <= 4 ? code + 1 : 1; }

// Picks the blend object from blendRow: -1 uses the caller's own description, 32 builds one from
// the seven blend codes, and other rows of D3D11BlendModeTable use the cache. The first two are
// owned because their contents can differ from one call to the next. A row outside these cases
// binds nothing and still returns 0.
int ApplyBlend() {
  D3D11DeviceState& s = S();
  if (!s.blendChanged && !s.force) return 0;
  s.blendChanged = 0;
  if (s.blendOwned && s.blend) D3D11BlendState_Release(s.blend);
  s.blend = nullptr;
  s.blendOwned = 0;
  int result = 0;
  const int row = s.blendRow;
  if (row == -1) {
    if (FAILED(D3D11Device_CreateBlendState(&s.callerBlendDesc, &s.blend))) {
      AddLogUtf16(u"ID3D11BlendState の作成に失敗しました　箇所１\n");
      result = -1;
    } else {
      s.blendOwned = 1;
    }
  } else if (row == 32) {
    D3D11_BLEND_DESC desc{};
    const int32_t* c = s.blendCodes;
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : desc.RenderTarget)
      FillTargetBlend(&t, c[0], BlendCode(c[1]), BlendCode(c[2]), BlendOpCode(c[3]), BlendCode(c[4]), BlendCode(c[5]),
                      BlendOpCode(c[6]), 15);
    if (FAILED(D3D11Device_CreateBlendState(&desc, &s.blend))) {
      AddLogUtf16(u"ID3D11BlendState の作成に失敗しました　箇所３\n");
      result = -1;
    } else {
      s.blendOwned = 1;
    }
  } else if (row >= 0 && row < kD3D11BlendModeRows) {
    // Two entries per row, without and with the destination's alpha kept: row 16 uses 32 and 33.
    // The description is built only when the entry is still empty.
    const int index = row * 2 + (s.keepDestinationAlpha ? 1 : 0);
    if (!s.blendCache[index]) {
      const D3D11BlendModeRow& r = D3D11BlendModeTable[row];
      D3D11_BLEND_DESC desc{};
      for (D3D11_RENDER_TARGET_BLEND_DESC& t : desc.RenderTarget) {
        FillTargetBlend(&t, r.enable, r.src, r.dest, r.op, r.srcAlpha, r.destAlpha, r.opAlpha, r.mask);
        // The destination's alpha stays.
        if (s.keepDestinationAlpha) {
          // Zero times the source plus one times the destination leaves the stored alpha as it
          // was, whatever the row asks for. The colour factors are not touched.
          t.SrcBlendAlpha = D3D11_BLEND_ZERO;
          t.DestBlendAlpha = D3D11_BLEND_ONE;
          t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        }
      }
      if (FAILED(D3D11Device_CreateBlendState(&desc, &s.blendCache[index]))) {
        AddLogUtf16(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
        result = -1;
      }
    }
    s.blend = s.blendCache[index];
  }
  // If the creation failed there is no object and the call is left out, so the previous blend
  // state stays bound.
  if (s.blend) {
    static const FLOAT kFactor[4] = {0, 0, 0, 0};
    D3D11DeviceContext_OMSetBlendState(s.blend, kFactor, 0xFFFFFFFF);
  }
  return result;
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
  out.Type = l.type;
  WriteLightPlacement(out, l, FrontView().camera->viewF);
  out.RangePow2 = l.range * l.range;
  out.FallOff = l.falloff;
  // The cone angles are full angles, hence the halves. With theta at 60 and phi at 90 degrees,
  // cosTheta is 0.866 and cosPhi 0.707, so SpotParam0 is 0.707 and SpotParam1 is 1 / 0.159, about
  // 6.29. The difference is tested below because equal angles would divide by zero.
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

// Light positions are held in view space, so a new view matrix makes them stale. Only position and
// direction depend on the view, and slots that never received parameters are skipped.
void WriteLightPositions(const Mat44F& view) {
  D3D11DeviceState& s = S();
  D3D11CbCommon* cb = EditConstants<D3D11CbCommon>();
  if (!cb) return;
  for (int slot = 0; slot < 6; ++slot) {
    if (s.lightStored[slot]) WriteLightPlacement(cb->Light[slot], s.lights[slot], view);
  }
}

}  // namespace

// ---- Shaders, layout, buffers ----

int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader* shader, int user) {
  // The owner flag is part of the comparison, so the same shader object passed with a different
  // user value is still recorded and bound. This setter binds immediately and does not flush the
  // vertex batch itself.
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.vertexShader == shader && s.userVertexShader == user)) return 0;
  s.vertexShader = shader;
  s.userVertexShader = user;
  D3D11DeviceContext_VSSetShader(shader);
  if (!user) MarkSetupStale();
  return 0;
}

// chosenByShaderChoice records who picked the shader. SetupShaderForDraw reads it to see that its
// own choice is no longer bound, even when the shader pointer happens to match.
int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader* shader, int chosenByShaderChoice) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.pixelShader == shader && s.pixelShaderByChoice == chosenByShaderChoice)) return 0;
  s.pixelShader = shader;
  s.pixelShaderByChoice = chosenByShaderChoice;
  D3D11DeviceContext_PSSetShader(shader);
  if (!chosenByShaderChoice) MarkSetupStale();
  return 0;
}

namespace {
// Resolves a handle to a shader record of the wanted kind: 0 vertex, 1 pixel, 2 geometry, as the
// three callers below pass it. The type bits are tested first, so a handle of another type is
// refused before any waiting for a load. A record whose Direct3D object is null also counts as a
// failure.
ShaderHandleRecord* UserShader(int32_t handle, int kind) {
  constexpr int kShaderType = 12;
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != kShaderType) return nullptr;
  if (ValidateHandleWaitLoad(handle) < 0) return nullptr;
  auto* record = reinterpret_cast<ShaderHandleRecord*>(GetHandleRecord(handle));
  return record && record->kind == kind && record->d3d11Object ? record : nullptr;
}
}  // namespace

int Graphics_D3D11_DeviceState_SetUserVertexShader(int32_t shaderHandle) {
  ShaderHandleRecord* record = UserShader(shaderHandle, 0);
  if (!record) return -1;
  return Graphics_D3D11_DeviceState_SetVertexShader(static_cast<ID3D11VertexShader*>(record->d3d11Object), 1);
}

int Graphics_D3D11_DeviceState_SetUserPixelShader(int32_t shaderHandle) {
  ShaderHandleRecord* record = UserShader(shaderHandle, 1);
  if (!record) return -1;
  // The 0 marks the shader as not chosen by SetupShaderForDraw, so the next run of that function
  // replaces it with its own choice.
  return Graphics_D3D11_DeviceState_SetPixelShader(static_cast<ID3D11PixelShader*>(record->d3d11Object), 0);
}

int Graphics_D3D11_DeviceState_SetUserGeometryShader(int32_t shaderHandle) {
  ShaderHandleRecord* record = UserShader(shaderHandle, 2);
  if (!record) return -1;
  return Graphics_D3D11_DeviceState_SetGeometryShader(static_cast<ID3D11GeometryShader*>(record->d3d11Object));
}

int Graphics_D3D11_DeviceState_SetGeometryShader(ID3D11GeometryShader* shader) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.geometryShader == shader)) return 0;
  s.geometryShader = shader;
  D3D11DeviceContext_GSSetShader(shader);
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_ResetGeometryShader() {
  if (!Device()) return -1;
  if (!S().geometryShader && !S().force) return 0;
  return Graphics_D3D11_DeviceState_SetGeometryShader(nullptr);
}

// Unbinds the vertex shader together with its input layout. With keepUser set, a bound user shader
// stays, and so does the layout that goes with it.
int Graphics_D3D11_DeviceState_ResetVertexShader(int keepUser) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (keepUser && s.userVertexShader && s.vertexShader) return 0;
  if (s.vertexShader || s.force) {
    s.vertexShader = nullptr;
    s.userVertexShader = 0;
    D3D11DeviceContext_VSSetShader(nullptr);
  }
  if (s.inputLayout || s.force) {
    s.inputLayout = nullptr;
    D3D11DeviceContext_IASetInputLayout(nullptr);
  }
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout* layout) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.inputLayout == layout)) return 0;
  s.inputLayout = layout;
  // A null layout changes only the record; the context keeps the layout it had. The index and
  // vertex buffer setters below treat a null buffer in the same way.
  if (layout) D3D11DeviceContext_IASetInputLayout(layout);
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.topology == topology)) return 0;
  s.topology = topology;
  D3D11DeviceContext_IASetPrimitiveTopology(topology);
  return 0;
}

int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.indexBuffer == buffer && s.indexFormat == format)) return 0;
  s.indexBuffer = buffer;
  s.indexFormat = format;
  if (buffer) D3D11DeviceContext_IASetIndexBuffer(buffer, format, 0);
  return 0;
}

int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.vertexBuffer == buffer && s.vertexStride == stride)) return 0;
  s.vertexBuffer = buffer;
  s.vertexStride = stride;
  if (buffer) {
    const UINT offset = 0;
    D3D11DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  }
  return 0;
}

namespace {
// Shared by the vertex and pixel stages, each with its own cached array. A range that runs past
// the last slot is refused before the cache is touched. One differing buffer is enough to rebind
// the whole range.
int SetConstantBuffers(ID3D11Buffer** cache, int start, int count, ID3D11Buffer* const* buffers, bool vertex) {
  if (!Device()) return -1;
  if (start < 0 || count < 0 || start + count > kD3D11ConstantBufferSlots) return -1;
  bool differs = S().force;
  for (int i = 0; i < count && !differs; ++i) differs = cache[start + i] != buffers[i];
  if (!differs) return 0;
  for (int i = 0; i < count; ++i) cache[start + i] = buffers[i];
  if (vertex) {
    D3D11DeviceContext_VSSetConstantBuffers((UINT)start, (UINT)count, buffers);
  } else {
    D3D11DeviceContext_PSSetConstantBuffers((UINT)start, (UINT)count, buffers);
  }
  return 0;
}
}  // namespace

int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(S().vsConstantBuffers, start, count, buffers, true);
}

int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(S().psConstantBuffers, start, count, buffers, false);
}

// Binds the smallest run that covers all changed views. If only entries 1 and 3 of a list starting
// at slot 0 differ, slots 1 to 3 are set in one call, the equal one between them included. The
// pixel, vertex and geometry stages get the same views. An invalid range is ignored and returns 0,
// unlike the constant buffer setter.
int Graphics_D3D11_DeviceState_SetShaderResourceViews(int start, int count, ID3D11ShaderResourceView* const* views) {
  if (!Device()) return -1;
  if (count < 1 || start < 0 || start + count > kD3D11ShaderResourceSlots) return 0;
  D3D11DeviceState& s = S();
  int first = -1, last = -1;
  for (int i = 0; i < count; ++i) {
    if (s.views[start + i] != views[i] || s.force) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return 0;
  for (int i = first; i <= last; ++i) s.views[start + i] = views[i];
  const UINT slot = (UINT)(start + first), n = (UINT)(last - first + 1);
  D3D11DeviceContext_PSSetShaderResources(slot, n, &s.views[slot]);
  D3D11DeviceContext_VSSetShaderResources(slot, n, &s.views[slot]);
  D3D11DeviceContext_GSSetShaderResources(slot, n, &s.views[slot]);
  return 0;
}

// ---- Targets and viewport ----

int Graphics_D3D11_DeviceState_ApplyRenderTargets() {
  D3D11DeviceState& s = S();
  int first = -1;
  for (int i = 0; i < 8 && first < 0; ++i)
    if (s.targetTexture[i]) first = i;
  if (first >= 0) {
    const UINT w = s.targetDesc[first].Width, h = s.targetDesc[first].Height;
    for (int i = 0; i < 8; ++i) {
      if (!s.targetTexture[i]) continue;
      // Mixed sizes cannot be bound together: the previous binding stays.
      if (s.targetDesc[i].Width != w || s.targetDesc[i].Height != h) return 0;
    }
    if (s.depthTexture && (s.depthDesc.Width != w || s.depthDesc.Height != h)) return 0;
  }
  D3D11DeviceContext_OMSetRenderTargets(8, s.targetView, s.depthView);
  return 0;
}

int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
  if (!Device()) return -1;
  if (slot < 0 || slot >= 8) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.targetTexture[slot] == texture && s.targetView[slot] == view)) return 0;
  // The flush must come before the record changes, because the batched vertices belong to the
  // target that is still bound.
  Flush();
  s.targetTexture[slot] = texture;
  s.targetView[slot] = view;
  if (texture) {
    texture->GetDesc(&s.targetDesc[slot]);
  } else {
    s.targetDesc[slot] = D3D11_TEXTURE2D_DESC{};
  }
  Graphics_D3D11_DeviceState_ApplyRenderTargets();
  if (slot == 0 && texture && view) {
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc;
    view->GetDesc(&viewDesc);
    UINT mip = 0;
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) mip = viewDesc.Texture2D.MipSlice;
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) mip = viewDesc.Texture2DArray.MipSlice;
    // A view of a smaller mip level needs a viewport of that level's size, since the texture
    // description gives level 0. For level 2 of a 640 x 480 texture the loop yields 160 x 120; no
    // side goes below 1. For level 0 the viewport is left alone.
    if (mip > 0) {
      UINT w = s.targetDesc[0].Width, h = s.targetDesc[0].Height;
      for (UINT i = 0; i < mip; ++i) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
      Graphics_D3D11_DeviceState_SetViewportRect(0, 0, (int)w, (int)h);
    }
  }
  return 0;
}

int Graphics_D3D11_DeviceState_SetDepthStencil(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.depthTexture == texture && s.depthView == view)) return 0;
  Flush();
  s.depthTexture = texture;
  s.depthView = view;
  if (texture) {
    texture->GetDesc(&s.depthDesc);
  } else {
    s.depthDesc = D3D11_TEXTURE2D_DESC{};
  }
  Graphics_D3D11_DeviceState_ApplyRenderTargets();
  return 0;
}

int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT* viewport) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // The viewport is compared byte by byte with the stored one, which is why SetDefault can write
  // the stored copy directly only because ReapplyAll binds it without this check.
  if (Unchanged(CompareBytes(&s.viewport, viewport, sizeof *viewport) == 0)) return 0;
  Flush();
  s.viewport = *viewport;
  D3D11DeviceContext_RSSetViewports(1, &s.viewport);
  return 0;
}

// Takes the corners, with x2 and y2 exclusive: (10, 20, 110, 220) becomes a viewport 100 wide and
// 200 high with the full depth range.
int Graphics_D3D11_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2) {
  D3D11_VIEWPORT viewport{(FLOAT)x1, (FLOAT)y1, (FLOAT)(x2 - x1), (FLOAT)(y2 - y1), 0.0f, 1.0f};
  return Graphics_D3D11_DeviceState_SetViewport(&viewport);
}

// ---- Samplers ----

int Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER filter, int sampler) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  bool changed = false;
  if (ForSamplers(sampler, [&](int i) { changed |= s.samplerDesc[i].Filter != filter; }) < 0) return 0;
  if (Unchanged(!changed)) return 0;
  Flush();
  ForSamplers(sampler, [&](int i) {
    s.samplerDesc[i].Filter = filter;
    SetSamplerChanged(i);
  });
  // drawFilterMode describes all samplers at once. When they differ from one another, or share a
  // filter that is none of the three draw modes, it becomes -1, and the next SetDrawFilterMode
  // cannot skip its work.
  bool uniform = true;
  for (int i = 1; i < kD3D11Samplers; ++i) uniform &= s.samplerDesc[i].Filter == s.samplerDesc[0].Filter;
  const D3D11_FILTER f = s.samplerDesc[0].Filter;
  if (!uniform || (f != 0x00 && f != 0x15 && f != 0x55)) s.drawFilterMode = -1;
  return 0;
}

int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler) {
  if (!Device()) return -1;
  if (value < 1) value = 1;
  if (value > 16) value = 16;
  D3D11DeviceState& s = S();
  bool changed = false;
  if (ForSamplers(sampler, [&](int i) { changed |= s.samplerDesc[i].MaxAnisotropy != (UINT)value; }) < 0) return 0;
  if (Unchanged(!changed)) return 0;
  Flush();
  ForSamplers(sampler, [&](int i) {
    s.samplerDesc[i].MaxAnisotropy = (UINT)value;
    SetSamplerChanged(i);
  });
  // The single remembered value is valid only if every sampler was set; after a change to one
  // sampler it is -1.
  s.maxAnisotropy = sampler == -1 ? value : -1;
  return 0;
}

namespace {
// A mode of 0 leaves that axis as it is, which works because the D3D11 address modes start at 1.
// The single-axis setters below rely on it by passing 0 for the other two. A bad sampler number
// returns -1 here, while the filter setter returns 0.
int SetAddressModes(int u, int v, int w, int sampler) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  bool changed = false;
  if (ForSamplers(sampler, [&](int i) {
        const D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
        changed |= (u && d.AddressU != u) || (v && d.AddressV != v) || (w && d.AddressW != w);
      }) < 0)
    return -1;
  if (Unchanged(!changed)) return 0;
  Flush();
  ForSamplers(sampler, [&](int i) {
    D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
    if (u) d.AddressU = (D3D11_TEXTURE_ADDRESS_MODE)u;
    if (v) d.AddressV = (D3D11_TEXTURE_ADDRESS_MODE)v;
    if (w) d.AddressW = (D3D11_TEXTURE_ADDRESS_MODE)w;
    SetSamplerChanged(i);
  });
  return 0;
}
}  // namespace

int Graphics_D3D11_DeviceState_SetTextureAddressModeU(int mode, int sampler) {
  return SetAddressModes(mode, 0, 0, sampler);
}
int Graphics_D3D11_DeviceState_SetTextureAddressModeV(int mode, int sampler) {
  return SetAddressModes(0, mode, 0, sampler);
}
int Graphics_D3D11_DeviceState_SetTextureAddressModeW(int mode, int sampler) {
  return SetAddressModes(0, 0, mode, sampler);
}
int Graphics_D3D11_DeviceState_SetTextureAddressMode(int mode, int sampler) {
  return SetAddressModes(mode, mode, mode, sampler);
}
int Graphics_D3D11_DeviceState_SetTextureAddressModeUVW(int u, int v, int w, int sampler) {
  return SetAddressModes(u, v, w, sampler);
}

int Graphics_D3D11_DeviceState_SetDrawFilterMode(int mode) {
  if (!Device()) return -1;
  static const D3D11_FILTER kFilters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                           D3D11_FILTER_ANISOTROPIC};
  if (mode < 0 || mode > 2) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.drawFilterMode == mode)) return 0;
  Graphics_D3D11_DeviceState_SetSamplerFilter(kFilters[mode], -1);
  // Written even when SetSamplerFilter found nothing to change, so a mode that had become -1 is
  // valid again after this call.
  s.drawFilterMode = mode;
  return 0;
}

// ---- Rasterizer, depth, blend ----

int Graphics_D3D11_DeviceState_SetFillMode(int mode) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.rasterizerDesc.FillMode == mode)) return 0;
  Flush();
  s.rasterizerDesc.FillMode = (D3D11_FILL_MODE)mode;
  s.rasterizerChanged = 1;
  return 0;
}

int Graphics_D3D11_DeviceState_SetCullMode(int mode) {
  if (!Device()) return -1;
  // Mode 1 culls back faces, 2 front faces, and any other value culls nothing. ReapplyAll holds
  // the reverse mapping, so both must change together.
  const D3D11_CULL_MODE cull = mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
  D3D11DeviceState& s = S();
  if (Unchanged(s.rasterizerDesc.CullMode == cull)) return 0;
  Flush();
  s.rasterizerDesc.CullMode = cull;
  s.rasterizerChanged = 1;
  return 0;
}

int Graphics_D3D11_DeviceState_SetDepthBias(int bias) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.rasterizerDesc.DepthBias == bias)) return 0;
  Flush();
  s.rasterizerDesc.DepthBias = bias;
  s.rasterizerChanged = 1;
  return 0;
}

int Graphics_D3D11_DeviceState_SetDepthEnable(int enable) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  const BOOL value = enable ? TRUE : FALSE;
  if (Unchanged(s.depthStencilDesc.DepthEnable == value)) return 0;
  Flush();
  s.depthStencilDesc.DepthEnable = value;
  s.depthStencilChanged = 1;
  return 0;
}

int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int enable) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  const D3D11_DEPTH_WRITE_MASK mask = enable ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  if (Unchanged(s.depthStencilDesc.DepthWriteMask == mask)) return 0;
  Flush();
  s.depthStencilDesc.DepthWriteMask = mask;
  s.depthStencilChanged = 1;
  return 0;
}

int Graphics_D3D11_DeviceState_SetDepthFunc(int function) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.depthStencilDesc.DepthFunc == function)) return 0;
  Flush();
  s.depthStencilDesc.DepthFunc = (D3D11_COMPARISON_FUNC)function;
  s.depthStencilChanged = 1;
  return 0;
}

// Stores only the choice; ApplyBlend builds or looks up the object. Null codes are replaced by
// seven zeros, so comparing and copying always have a full array. The codes are compared for every
// row, so new codes cause a flush and a rebuild even when the row does not use them.
int Graphics_D3D11_DeviceState_SetBlendDesc(int row, const int32_t* codes, int keepDestinationAlpha) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  static const int32_t kNoCodes[7] = {0, 0, 0, 0, 0, 0, 0};
  if (!codes) codes = kNoCodes;
  keepDestinationAlpha = keepDestinationAlpha ? 1 : 0;
  if (Unchanged(s.blendRow == row && CompareBytes(s.blendCodes, codes, sizeof s.blendCodes) == 0 &&
                s.keepDestinationAlpha == keepDestinationAlpha))
    return 0;
  Flush();
  s.blendRow = row;
  CopyBytes(s.blendCodes, codes, sizeof s.blendCodes);
  s.keepDestinationAlpha = keepDestinationAlpha;
  s.blendChanged = 1;
  return 0;
}

// ---- Constant-block values ----

int Graphics_D3D11_DeviceState_SetAlphaTestMode(int function) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.alphaTestFunction == function)) return 0;
  Flush();
  s.alphaTestFunction = function;
  if (D3D11CbPsBase* cb = EditConstants<D3D11CbPsBase>()) cb->AlphaTestCmpMode = function;
  return 0;
}

// The reference is on the 0 to 255 scale and goes to the shader as a fraction: 16 becomes 0.063.
// SetupShaderForDraw passes -1 when no test is wanted, which becomes about -0.004 and so lies
// below any alpha from 0 to 1.
int Graphics_D3D11_DeviceState_SetAlphaTestRef(int reference) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.alphaTestReference == reference)) return 0;
  Flush();
  s.alphaTestReference = reference;
  if (D3D11CbPsBase* cb = EditConstants<D3D11CbPsBase>()) cb->AlphaTestRef = (float)reference / 255.0f;
  return 0;
}

int Graphics_D3D11_DeviceState_SetCommonVector0(const float* values) {
  if (!Device()) return -1;
  // The constant block itself is the record here, with no second copy in the device state. Without
  // the block there is nothing to compare with, and the call fails.
  const D3D11CbPsBase* current = Constants<D3D11CbPsBase>();
  if (!current) return -1;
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
  // Comparing the first element is enough, because this setter writes the same value to all of
  // them.
  if (!current || Unchanged(current->ToonOutLineSize[0] == value)) return 0;
  Flush();
  for (float& v : EditConstants<D3D11CbVsBase>()->ToonOutLineSize) v = value;
  return 0;
}

namespace {
// Keeps one on/off value in two places: as 0 or 1 in the device state, used for the comparison,
// and as 0.0 or 1.0 in the vertex constant block. The member pointer picks the field, so the three
// setters below differ only in what they pass. The input is normalised first, so 1 and 5 count as
// equal.
int SetMatrixFlag(int32_t* cached, float D3D11CbVsBase::*member, int on) {
  if (!Device()) return -1;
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
  if (Unchanged(S().fogMode == mode)) return 0;
  Flush();
  S().fogMode = mode;
  MarkSetupStale();
  return 0;
}

int Graphics_D3D11_DeviceState_SetFogColor(uint32_t color) {
  if (!Device()) return -1;
  // The top byte is dropped before the comparison, so colours that differ only there are equal.
  // 0xFF8040 is stored as (1.0, 0.502, 0.251) with alpha fixed at 1.
  color &= 0xFFFFFF;
  if (Unchanged(S().fogColor == color)) return 0;
  Flush();
  S().fogColor = color;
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
  // The two values turn the linear fog into one multiply and add: FogLinearAdd + depth *
  // FogLinearDiv equals (end - depth) / (end - start). With start 100 and end 300 they are 1.5 and
  // -0.005, which gives 0.5 at depth 200. An empty range writes zeros to avoid the division.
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
  // Equal values still raise setupStale before returning; only the flush and the constants are
  // skipped.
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
  for (int slot = 0; slot <= s.maxLightIndex && slot < 6; ++slot) {
    if (!s.lightEnable[slot]) continue;
    for (int c = 0; c < 4; ++c) cb->Light[slot].Ambient[c] = m.ambient[c] * s.lights[slot].ambient[c];
  }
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
  // maxLightIndex stays at the highest enabled slot so that loops can stop there. With slots 0, 2
  // and 5 on, switching 5 off searches downwards and finds 2. With no light left it is 0, so 0
  // does not prove that slot 0 is on; lightEnable has to be tested as well.
  if (on) {
    if (s.maxLightIndex < slot) s.maxLightIndex = slot;
  } else if (slot == s.maxLightIndex) {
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
  Graphics_D3D11_DeviceState_UpdateAmbientConstants();
  MarkSetupStale();
  return 0;
}

// Parameters may be stored for a disabled slot; they are kept and take effect when it is enabled.
// lightStored is part of the comparison because an unset slot could otherwise match the incoming
// bytes by chance.
int Graphics_D3D11_DeviceState_SetLightParam(int slot, const LightParams* light) {
  if (!Device()) return -1;
  if (slot < 0 || slot >= 6 || !light) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.lightStored[slot] && CompareBytes(&s.lights[slot], light, sizeof *light) == 0)) return 0;
  Flush();
  s.lights[slot] = *light;
  s.lightStored[slot] = 1;
  WriteLightSlot(slot);
  // WriteLightSlot has just written the light's real type, so a disabled slot must be set back to
  // 0 after it, not before.
  if (!s.lightEnable[slot]) {
    if (D3D11CbCommon* cb = EditConstants<D3D11CbCommon>()) cb->Light[slot].Type = 0;
  }
  return Graphics_D3D11_DeviceState_UpdateAmbientConstants();
}

int Graphics_D3D11_DeviceState_SetMaterial(const MaterialParams* material) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // The adjustment values are zero here, but they are compared with the recorded ones. A material
  // that is itself unchanged is therefore written again if materialAdjust holds anything else.
  float adjust[4] = {0, 0, 0, 0};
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
  Graphics_D3D11_DeviceState_UpdateAmbientConstants();
  MarkSetupStale();
  return 0;
}

// ---- Matrices ----

int Graphics_D3D11_DeviceState_SetWorldMatrix(const Mat44F* matrix) {
  if (!Device()) return -1;
  if (D3D11CbVsBase* cb = EditConstants<D3D11CbVsBase>()) WriteColumns(cb->LocalWorldMatrix, *matrix);
  return 0;
}

int Graphics_D3D11_DeviceState_SetViewMatrix(const Mat44F* matrix) {
  if (!Device()) return -1;
  // The stored lights are moved into the new view space with the matrix passed in, so their
  // constants match the view matrix written below.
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

// Flushes on each call without comparing. Any enable value other than 1, or a null matrix, puts
// the identity into the constants, so no separate switch is needed for the matrix itself.
int Graphics_D3D11_DeviceState_SetTextureTransformMatrix(int enable, const Mat44F* matrix) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  Flush();
  s.textureTransformEnable = enable == 1 ? 1 : 0;
  if (enable == 1 && matrix) {
    s.textureTransform = *matrix;
  } else {
    SetIdentityMatrixF(&s.textureTransform);
  }
  return Graphics_D3D11_DeviceState_UpdateTextureTransformConstants();
}

// ---- Applying state objects ----

int Graphics_D3D11_DeviceState_ApplyStateObjectsCore() {
  if (!Device()) return -1;
  int result = 0;
  if (ApplySamplers() < 0) result = -1;
  if (ApplyRasterizer() < 0) result = -1;
  if (ApplyDepthStencil() < 0) result = -1;
  if (ApplyBlend() < 0) result = -1;
  D3D11Renderer& r = g_D3D11Renderer;
  RendererConstantBuffer* order[7] = {r.cbCommon, r.cbMatrix, r.cbTexture, r.cbSkinning,
                                      r.cbPixel,  r.cbShadowPixel, r.cbFilter};
  for (RendererConstantBuffer* cb : order)
    if (cb && cb->changed) Graphics_D3D11_ConstantBuffer_Update(cb);
  return result;
}

int Graphics_D3D11_DeviceState_ApplyStateObjects() {
  Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
  return 0;
}

int Graphics_D3D11_DeviceState_ApplyStateObjects_Forced() {
  if (!Device()) return -1;
  // The hull, domain and compute stages have no entry in the device state, so they are unbound
  // directly rather than through a setter.
  D3D11DeviceContext_HSSetShader(nullptr);
  D3D11DeviceContext_DSSetShader(nullptr);
  D3D11DeviceContext_CSSetShader(nullptr);
  D3D11DeviceState& s = S();
  // ReapplyAll calls this with the force flag already set and needs it afterwards, so the old
  // value is restored instead of 0.
  const int saved = s.force;
  s.force = 1;
  Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
  s.force = saved;
  return 0;
}

// ---- The shader choice ----

int Graphics_D3D11_DeviceState_SetupShaderForDraw() {
  D3D11DrawMode& m = g_D3D11DrawMode;
  m.shaderChoiceStale = 0;
  m.textureBindingStale = 0;
  MarkSetupStale();
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  VertexBatch& batch = g_VertexBatch;

  // Blend-mode row.
  int row = m.blendMode;
  // Most blend modes are their own table row. Mode 3 goes to row 16, which computes destination
  // minus source times source alpha. Mode 0 starts as a plain overwrite (row 14 for an alpha
  // target, else row 0) and becomes the alpha blend of row 1 when the texture or the blend texture
  // brings transparency.
  if (row == 3) {
    row = 16;
  } else if (row == 0) {
    row = g_D3D11Renderer.alphaTarget ? 14 : 0;
    if (m.texture) {
      if (m.blendTexture) {
        if (m.blendGraphMode == 1 || m.alphaTestFlag == 1 || m.alphaChannelFlag == 1) row = 1;
      } else if (m.alphaChannelFlag == 1) {
        row = 1;
      }
    }
  }
  if (row < 0 || row >= kD3D11BlendModeRows) row = 0;
  const D3D11BlendModeRow& rowInfo = D3D11BlendModeTable[row];
  const int kind = rowInfo.kind;
  // Selects the opaque shader variants. It needs both alpha flags off; with a single texture it
  // also needs the depth test off, while with a blend texture the depth test does not matter.
  const int opaque = m.alphaTestFlag == 0 && m.alphaChannelFlag == 0 &&
                             (!s.depthStencilDesc.DepthEnable || m.blendTexture)
                         ? 1
                         : 0;
  const int switchB = m.switchB ? 1 : 0;
  const bool userTest = m.alphaTestMode != -1;

  int textureKind = 0;
  bool testOn = false;
  int testFunction = 5, testReference = 0, inShader = 0;
  bool haveVector = false;
  float vector[4] = {0, 0, 0, 0};
  ID3D11PixelShader* shader = nullptr;
  ID3D11ShaderResourceView* views[11] = {};
  int viewCount = 0;
  // Takes over the caller's alpha test. Function 5 uses the ordinary shader; any other function
  // needs the shader variant that does the test itself, which inShader selects.
  auto userAlphaTest = [&] {
    testOn = true;
    testFunction = m.alphaTestMode;
    testReference = m.alphaTestRef;
    inShader = testFunction != 5 ? 1 : 0;
  };
  // Four tables of 56 shaders: 7 kinds, then switchB, opaque and inShader with two values each.
  // Table 1 with kind 3, switchB 0, opaque 1 and inShader 0 gives 56 + ((3 * 2) * 2 + 1) * 2 = 82.
  // inShader is captured by reference, so it must have its final value before this is called.
  auto texturedIndex = [&](int table) {
    return table * 56 + ((kind * 2 + switchB) * 2 + opaque) * 2 + inShader;
  };

  if (!m.texture) {
    textureKind = 0;
    if (userTest) userAlphaTest();
    // Without a texture only the kind and the in-shader test matter, so this table has two entries
    // per kind.
    shader = g_D3D11Shaders.noTexturePS[kind * 2 + inShader];
  } else if (!m.blendTexture) {
    textureKind = 1;
    views[0] = m.texture->view;
    viewCount = 1;
    // The caller's test takes precedence over the texture's own alpha test, and that over the
    // default test at 0, which applies only to rows that blend and ask for it.
    if (userTest) {
      userAlphaTest();
    } else if (m.alphaTestFlag == 1) {
      testOn = true, testFunction = 5, testReference = 16;
    } else if (rowInfo.enable && rowInfo.alphaTestAtZero) {
      testOn = true, testFunction = 5, testReference = 0;
    }
    if (!userTest) inShader = 0;
    shader = g_D3D11Shaders.texturePS[texturedIndex(0)];
  } else {
    textureKind = 2;
    views[0] = m.texture->view;
    views[1] = m.blendTexture->view;
    viewCount = 2;
    if (m.blendGraphMode == 1) {
      // A border value of 255 sets suppress on the vertex batch. The other branches reset it to 0,
      // so it does not carry over to the next draw mode.
      batch.suppress = m.blendBorderValue == 255 ? 1 : 0;
      const int border = m.blendBorderValue, range = m.blendBorderRange;
      // A range above 1 gives a soft border through a scale and an offset in the shader constants.
      // Otherwise the border is a hard edge, made with an alpha test.
      if (range > 1) {
        int L, scaleShift;
        float scale;
        // Ranges fall into three bands: above 128, 65 to 128, and 64 or less. A narrower band gets
        // a larger scale and so a steeper transition. L is 256 more than 256 times the scale, so h
        // below is 256, 512 or 1024.
        if (range > 128) {
          L = 512, scale = 1.0f, scaleShift = 256;
        } else if (range > 64) {
          L = 768, scale = 2.0f, scaleShift = 128;
        } else {
          L = 1280, scale = 4.0f, scaleShift = 64;
        }
        const int h = L - 256;
        // The offset falls as the border rises. For range 128 and border 128, L is 768 and h 512;
        // T = 768 - 385 = 383 is below h, so the offset is (255 - 190) / -255 = -0.255. Border 0
        // gives T 768 and 128 / 255 = 0.502, border 255 gives T 0 and -1.
        const int T = L - border * L / 255;
        float offset;
        if (T >= h) {
          // The widest band multiplies by 255 instead of its scaleShift of 256, so at border 0 the
          // result is 256 * 255 / 256 / 255, exactly 1.
          offset = (float)((T - h) * (range > 128 ? 255 : scaleShift) / 256) / 255.0f;
        } else {
          offset = (float)(255 - T * 255 / h) / -255.0f;
        }
        vector[2] = scale;
        vector[3] = offset;
        haveVector = true;
      } else {
        testOn = true;
        testFunction = 7;
        // For a texture with transparency, border 0 is raised to 1, so the reference is not 0
        // there.
        testReference = border == 0 && (m.alphaTestFlag == 1 || m.alphaChannelFlag == 1) ? 1 : border;
        inShader = 1;
        // The hard edge does not blend, so the row goes back to 0. kind was read before this, so
        // the shader still matches the blend mode that was asked for.
        row = 0;
        vector[2] = 1.0f;
        haveVector = true;
      }
      shader = g_D3D11Shaders.texturePS[texturedIndex(2)];
    } else if (m.blendGraphMode == 2) {
      batch.suppress = 0;
      if (userTest) {
        userAlphaTest();
      } else if (rowInfo.enable) {
        testOn = true, testFunction = 5, testReference = 0;
      }
      inShader = userTest && testFunction != 5 ? 1 : 0;
      shader = g_D3D11Shaders.texturePS[texturedIndex(3)];
    } else {
      batch.suppress = 0;
      if (userTest) {
        userAlphaTest();
      } else if (m.alphaTestFlag == 1 || rowInfo.enable || m.alphaChannelFlag == 1) {
        testOn = true, testFunction = 5, testReference = 0;
      }
      inShader = testOn && testFunction != 5 ? 1 : 0;
      vector[0] = vector[1] = vector[2] = 1.0f;
      // The blend amount goes to the shader as a fraction, 128 as 0.502, beside a neutral colour
      // factor of 1.
      vector[3] = (float)m.blendGraphValue / 255.0f;
      haveVector = true;
      shader = g_D3D11Shaders.texturePS[texturedIndex(1)];
    }
  }
  if (textureKind != 2) batch.suppress = 0;
  if (batch.textureKind != textureKind) {
    // Vertices written for the old kind must not be drawn with the new one.
    if (batch.count) Graphics_D3D11_FlushVertexBatch(-1, 0);
    batch.textureKind = textureKind;
  }

  // Shadow maps in use take view slots 8 to 10.
  for (int k = 0; k < 3; ++k) {
    ShadowMapRecord* shadow = Graphics_D3D11_GetShadowMapRecord(g_D3D11ShadowMapSlots[k], 0);
    if (!shadow || !shadow->depthView) continue;
    // The list then reaches up to slot 8 + k, so unused entries below it are bound as null. Views
    // already bound there are replaced, not kept.
    views[8 + k] = shadow->colorView;
    viewCount = 9 + k;
    Graphics_D3D11_DeviceState_SetTextureAddressMode(D3D11_TEXTURE_ADDRESS_CLAMP, 8 + k);
    // This touches one sampler only, so the samplers may no longer agree, and SetSamplerFilter
    // then sets drawFilterMode to -1.
    Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + k);
  }
  if (viewCount > 0) Graphics_D3D11_DeviceState_SetShaderResourceViews(0, viewCount, views);

  if (testOn) {
    if (s.alphaTestReference != testReference || s.force) Graphics_D3D11_DeviceState_SetAlphaTestRef(testReference);
    if (s.alphaTestFunction != testFunction || s.force) Graphics_D3D11_DeviceState_SetAlphaTestMode(testFunction);
  } else {
    // Without a test the function is 5 again and the reference -1. A test left over from the
    // previous draw mode would otherwise stay in the pixel constants.
    if (s.alphaTestReference != -1 || s.force) Graphics_D3D11_DeviceState_SetAlphaTestRef(-1);
    if (s.alphaTestFunction != 5 || s.force) Graphics_D3D11_DeviceState_SetAlphaTestMode(5);
  }
  s.alphaTestOn = testOn ? 1 : 0;
  s.alphaTestInShader = inShader;
  if (haveVector) Graphics_D3D11_DeviceState_SetCommonVector0(vector);

  Graphics_D3D11_DeviceState_SetBlendDesc(row, m.blendValues, m.keepDestinationAlpha);
  // The owner flag is checked as well as the pointer, so a pixel shader set by the user is
  // replaced here even if it is the same object.
  if (s.pixelShader != shader || !s.pixelShaderByChoice || s.force)
    Graphics_D3D11_DeviceState_SetPixelShader(shader, 1);

  if (batch.buffer && !batch.mapped) Graphics_D3D11_FlushVertexBatch(-1, 0);
  return 0;
}

// ---- Reapply and defaults ----

void Graphics_D3D11_DeviceState_ForgetBindings() {
  D3D11DeviceState& s = S();
  for (int i = 0; i < kD3D11ShaderResourceSlots; ++i) s.views[i] = nullptr;
  s.inputLayout = nullptr;
  s.vertexShader = nullptr;
  s.userVertexShader = 0;
  s.pixelShader = nullptr;
  s.pixelShaderByChoice = 0;
  s.geometryShader = nullptr;
  s.indexBuffer = nullptr;
  s.indexFormat = DXGI_FORMAT_R16_UINT;
  s.vertexBuffer = nullptr;
  s.vertexStride = 0;
  for (int i = 0; i < 8; ++i) {
    s.targetTexture[i] = nullptr;
    s.targetView[i] = nullptr;
    s.targetDesc[i] = D3D11_TEXTURE2D_DESC{};
  }
  s.depthTexture = nullptr;
  s.depthView = nullptr;
  s.depthDesc = D3D11_TEXTURE2D_DESC{};
  for (int i = 0; i < kD3D11ConstantBufferSlots; ++i) s.vsConstantBuffers[i] = s.psConstantBuffers[i] = nullptr;
}

// Hands each stored value back to its own setter while the force flag defeats the unchanged
// checks, so the context ends up matching the record. The vertex batch is flushed first. Several
// setters raise their change flags again, so the next ApplyStateObjects binds those states once
// more.
void Graphics_D3D11_DeviceState_ReapplyAll() {
  if (!Device()) return;
  D3D11DeviceState& s = S();
  s.force = 1;
  MarkSetupStale();
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  D3D11DeviceContext_RSSetViewports(1, &s.viewport);
  Graphics_D3D11_DrawMode_SetTexture(g_D3D11DrawMode.texture);
  Graphics_D3D11_DeviceState_ApplyStateObjects_Forced();
  // A mode of -1 means the samplers have individual filters. They are left as they are, since the
  // forced apply above has already bound them from their descriptions.
  const int filterMode = s.drawFilterMode;
  if (filterMode >= 0) Graphics_D3D11_DeviceState_SetDrawFilterMode(filterMode);
  Graphics_D3D11_DeviceState_SetupShaderForDraw();
  const D3D11_DEPTH_STENCIL_DESC depth = s.depthStencilDesc;
  Graphics_D3D11_DeviceState_SetDepthEnable(depth.DepthEnable);
  Graphics_D3D11_DeviceState_SetDepthWriteEnable(depth.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
  Graphics_D3D11_DeviceState_SetDepthFunc(depth.DepthFunc);
  const D3D11_RASTERIZER_DESC raster = s.rasterizerDesc;
  Graphics_D3D11_DeviceState_SetDepthBias(raster.DepthBias);
  Graphics_D3D11_DeviceState_SetFillMode(raster.FillMode);
  Graphics_D3D11_DeviceState_SetCullMode(raster.CullMode == D3D11_CULL_BACK ? 1 : raster.CullMode == D3D11_CULL_FRONT ? 2 : 0);
  const MaterialParams material = s.material;
  Graphics_D3D11_DeviceState_SetMaterial(&material);
  Graphics_D3D11_DeviceState_SetSpecularEnable(s.specularEnable);
  Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(s.useVertexDiffuse);
  Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(s.useVertexSpecular);
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(s.topology);
  if (s.inputLayout) Graphics_D3D11_DeviceState_SetInputLayout(s.inputLayout);
  Graphics_D3D11_DeviceState_SetVertexShader(s.vertexShader, s.userVertexShader);
  if (s.indexBuffer) Graphics_D3D11_DeviceState_SetIndexBuffer(s.indexBuffer, s.indexFormat);
  Graphics_D3D11_DeviceState_SetGeometryShader(s.geometryShader);
  // SetupShaderForDraw has stored its own choice by now, so this rebinds that shader; a user's
  // pixel shader from before the call is not restored.
  Graphics_D3D11_DeviceState_SetPixelShader(s.pixelShader, s.pixelShaderByChoice);
  Graphics_D3D11_DeviceState_SetVertexBuffer(s.vertexBuffer, s.vertexStride);
  Graphics_D3D11_DeviceState_ApplyRenderTargets();
  D3D11DeviceContext_RSSetViewports(1, &s.viewport);
  D3D11Renderer& r = g_D3D11Renderer;
  RendererConstantBuffer* all[7] = {r.cbCommon, r.cbMatrix, r.cbTexture, r.cbSkinning,
                                    r.cbPixel,  r.cbShadowPixel, r.cbFilter};
  for (RendererConstantBuffer* cb : all) {
    if (!cb) continue;
    // Marked as changed so that blocks nobody has edited are treated as needing an upload too.
    cb->changed = 1;
    Graphics_D3D11_ConstantBuffer_Update(cb);
  }
  // The position in each list is the constant buffer slot: the common block is slot 0 in both
  // stages and the others follow in this order, which the shaders' registers must match. A list is
  // bound only if all four of its blocks exist.
  RendererConstantBuffer* vs[4] = {r.cbCommon, r.cbMatrix, r.cbTexture, r.cbSkinning};
  RendererConstantBuffer* ps[4] = {r.cbCommon, r.cbPixel, r.cbShadowPixel, r.cbFilter};
  if (r.cbCommon && r.cbMatrix && r.cbTexture && r.cbSkinning) Graphics_D3D11_ConstantBuffer_SetVS(0, 4, vs);
  if (r.cbCommon && r.cbPixel && r.cbShadowPixel && r.cbFilter) Graphics_D3D11_ConstantBuffer_SetPS(0, 4, ps);
  // The flag is set to 0 rather than restored, so a caller that had it set finds it cleared.
  s.force = 0;
}

// Puts the device state and the draw mode back to their defaults. Many fields are written
// directly, without a setter and without binding; that works only because ReapplyAll runs near the
// end and sends the record to the context. A new default added here needs either a setter or a
// place in ReapplyAll.
int Graphics_D3D11_DeviceState_SetDefault() {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // The image filters' shader cache is reset here once they exist (ResetFilterShaderCache).
  s.force = 1;
  D3D11_RASTERIZER_DESC raster{};
  raster.FillMode = D3D11_FILL_SOLID;
  raster.CullMode = D3D11_CULL_NONE;
  raster.DepthClipEnable = TRUE;
  raster.MultisampleEnable = TRUE;
  s.rasterizerDesc = raster;
  s.rasterizerChanged = 1;
  D3D11_DEPTH_STENCIL_DESC depth{};
  depth.DepthEnable = FALSE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  depth.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
  depth.StencilReadMask = 0xFF;
  depth.StencilWriteMask = 0xFF;
  const D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
  depth.FrontFace = face;
  depth.BackFace = face;
  s.depthStencilDesc = depth;
  s.depthStencilChanged = 1;
  D3D11_BLEND_DESC blend{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& t : blend.RenderTarget) FillTargetBlend(&t, 0, 2, 1, 1, 2, 1, 1, 15);
  s.callerBlendDesc = blend;
  for (int i = 0; i < kD3D11Samplers; ++i) {
    D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
    d = D3D11_SAMPLER_DESC{};
    d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    d.MipLODBias = 0.0f;
    // 16 is one of the three cached anisotropy values and the other fields are plain, so the
    // default samplers share one cache entry. maxAnisotropy below must agree with it.
    d.MaxAnisotropy = 16;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = -FLT_MAX;
    d.MaxLOD = FLT_MAX;
    SetSamplerChanged(i);
  }
  NoticeDefaultTextureAddressModes();
  s.drawFilterMode = 0;
  s.maxAnisotropy = 16;
  SetIdentityMatrixF(&s.textureTransform);
  s.textureTransformEnable = 0;
  Graphics_D3D11_DeviceState_UpdateTextureTransformConstants();
  s.lightingEnable = 1;
  const MaterialParams material{{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
  Graphics_D3D11_DeviceState_SetMaterial(&material);
  Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(1);
  Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(1);
  Graphics_D3D11_DeviceState_SetSpecularEnable(1);
  s.fogEnable = 0;
  Graphics_D3D11_DeviceState_SetFogColor(0);
  s.fogMode = 0;
  s.fogStart = 0.0f;
  s.fogEnd = 1.0f;
  s.fogDensity = 1.0f;
  Graphics_D3D11_DeviceState_UpdateFogConstants();
  const float black[4] = {0, 0, 0, 0};
  CopyBytes(s.ambient, black, sizeof s.ambient);
  Graphics_D3D11_DeviceState_UpdateAmbientConstants();
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  // Stored without a bind; ReapplyAll sets it after the render target is in place.
  s.viewport = D3D11_VIEWPORT{0.0f, 0.0f, (FLOAT)width, (FLOAT)height, 0.0f, 1.0f};
  Graphics_D3D11_DrawMode_SetConstantSwitchA(0);
  Graphics_D3D11_DrawMode_SetConstantSwitchB(0);
  Graphics_D3D11_DrawMode_SetConstantSwitchC(0);
  Graphics_D3D11_DrawMode_SetKeepDestinationAlpha(0);
  const SwapChainEntry& main = g_SwapChains.entries[g_D3D11Renderer.mainSwapChain];
  Graphics_D3D11_DeviceState_SetRenderTarget(main.backBuffer, main.backBufferTarget, 0);
  static const int32_t kNoCodes[7] = {0, 0, 0, 0, 0, 0, 0};
  s.blendRow = 0;
  CopyBytes(s.blendCodes, kNoCodes, sizeof s.blendCodes);
  s.keepDestinationAlpha = 0;
  s.blendChanged = 1;
  s.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  Graphics_D3D11_DrawMode_SetAlphaTest(-1, 0);
  D3D11DrawMode& m = g_D3D11DrawMode;
  // The draw mode drops its textures before ReapplyAll, whose shader choice would otherwise still
  // be made for them.
  m.blendTexture = nullptr;
  m.blendBorderValue = -1;
  m.blendGraphMode = 0;
  m.texture = nullptr;
  m.alphaTestFlag = 0;
  m.alphaChannelFlag = 0;
  m.textureBindingStale = 1;
  // ReapplyAll sets and clears the flag itself.
  s.force = 0;
  Graphics_D3D11_DeviceState_ReapplyAll();
  Graphics_D3D11_ResetVertexBatch();
  return 0;
}

int Graphics_D3D11_SetDefaultDrawState() { return Graphics_D3D11_DeviceState_SetDefault(); }

// ---- Cache releases ----

void Graphics_D3D11_ReleaseBlendStateCache() {
  D3D11DeviceState& s = S();
  if (s.blendOwned && s.blend) D3D11BlendState_Release(s.blend);
  s.blend = nullptr;
  s.blendOwned = 0;
  for (ID3D11BlendState*& b : s.blendCache) {
    D3D11BlendState_Release(b);
    b = nullptr;
  }
  s.blendChanged = 1;
}

void Graphics_D3D11_ReleaseDepthStencilStateCache() {
  D3D11DeviceState& s = S();
  if (s.depthStencilOwned && s.depthStencil) D3D11DepthStencilState_Release(s.depthStencil);
  s.depthStencil = nullptr;
  s.depthStencilOwned = 0;
  for (ID3D11DepthStencilState*& d : s.depthStencilCache) {
    D3D11DepthStencilState_Release(d);
    d = nullptr;
  }
  s.depthStencilChanged = 1;
}

void Graphics_D3D11_ReleaseRasterizerStateCache() {
  D3D11DeviceState& s = S();
  if (s.rasterizerOwned && s.rasterizer) D3D11RasterizerState_Release(s.rasterizer);
  s.rasterizer = nullptr;
  s.rasterizerOwned = 0;
  for (ID3D11RasterizerState*& r : s.rasterizerCache) {
    D3D11RasterizerState_Release(r);
    r = nullptr;
  }
  s.rasterizerChanged = 1;
}

void Graphics_D3D11_ReleaseSamplerStateCache() {
  D3D11DeviceState& s = S();
  for (int i = 0; i < kD3D11Samplers; ++i) {
    if (s.samplerOwned[i] && s.sampler[i]) D3D11SamplerState_Release(s.sampler[i]);
    s.sampler[i] = nullptr;
    s.samplerOwned[i] = 0;
    // Marks each slot, so that the next ApplySamplers recreates and binds all of them after the
    // cache is emptied.
    SetSamplerChanged(i);
  }
  for (ID3D11SamplerState*& c : s.samplerCache) {
    D3D11SamplerState_Release(c);
    c = nullptr;
  }
}

// Packs the front view's draw brightness and blend amount into one vertex colour. Blend mode 0
// ignores the blend parameter and uses alpha 255; otherwise its low eight bits are the alpha.
// Brightness 0xFF8040 at alpha 255 gives 0xFFFF8040 for BGRA vertex colours and 0xFF4080FF for
// RGBA.
uint32_t Graphics_D3D11_GetDrawColorPacked() {
  const DrawState& d = *FrontView().draw;
  const uint32_t alpha = d.blendMode == 0 ? 255u : (uint32_t)(d.blendParam & 0xFF);
  const uint32_t r = d.drawBright >> 16 & 0xFF, g = d.drawBright >> 8 & 0xFF, b = d.drawBright & 0xFF;
  if (GraphicsCaps().vertexColorBgra) return b | g << 8 | r << 16 | alpha << 24;
  return r | g << 8 | b << 16 | alpha << 24;
}

}  // namespace ReRaz
