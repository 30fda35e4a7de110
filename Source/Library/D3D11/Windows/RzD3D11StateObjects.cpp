// The device's plain state objects: samplers, rasterizer, depth-stencil and
// blend states. Their descriptions live in the device-state cache; plain
// descriptions are made once into fixed caches, others into objects owned by
// their slot, and everything marked is made and bound before a draw
// (ApplyStateObjectsCore). Also the blend-mode table the shader choice reads.
#include "D3D11/Windows/RzD3D11Call.h"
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

// One row: shader kind (KIND of Shaders/RzD3D11Base2D.hlsl: 0 plain,
// 1 multiply kept white where transparent, 2 inverted, 3 x4, 4 premultiplied,
// 5 premultiplied inverted, 6 premultiplied x4), blending on, colour (source,
// destination, operation), alpha (source, destination, operation), and
// whether a texture's fully transparent texels are dropped by the alpha
// test. Every row writes all four channels.
#define RZ_BLEND_ROW(kind, enable, src, dest, op, srcAlpha, destAlpha, opAlpha, alphaTestAtZero) \
  {kind,                                                                                         \
   enable,                                                                                       \
   D3D11_BLEND_##src,                                                                            \
   D3D11_BLEND_##dest,                                                                           \
   D3D11_BLEND_OP_##op,                                                                          \
   D3D11_BLEND_##srcAlpha,                                                                       \
   D3D11_BLEND_##destAlpha,                                                                      \
   D3D11_BLEND_OP_##opAlpha,                                                                     \
   D3D11_COLOR_WRITE_ENABLE_ALL,                                                                 \
   alphaTestAtZero}

// Row n serves the front-end's blend mode n, except where the shader choice
// maps a mode to another row (kD3D11BlendRow*).
const D3D11BlendModeRow D3D11BlendModeTable[kD3D11BlendModeRows] = {
    RZ_BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),                                 // 0 none (copy)
    RZ_BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),  // 1 alpha
    RZ_BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),                      // 2 add
    RZ_BLEND_ROW(0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 1),          // 3 (drawn as row 16)
    RZ_BLEND_ROW(0, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 0),                    // 4 multiply
    RZ_BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),                      // 5
    RZ_BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),                                // 6
    RZ_BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),                                // 7
    RZ_BLEND_ROW(0, 1, ZERO, ONE, ADD, ZERO, ONE, ADD, 0),                                // 8
    RZ_BLEND_ROW(0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),          // 9
    RZ_BLEND_ROW(2, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),  // 10 inverted source
    RZ_BLEND_ROW(1, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 1),                    // 11 weighted multiply
    RZ_BLEND_ROW(3, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),  // 12
    RZ_BLEND_ROW(3, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),                      // 13
    RZ_BLEND_ROW(0, 1, ONE, ZERO, ADD, ONE, ZERO, ADD, 0),                                // 14 (also mode 0 onto alpha)
    RZ_BLEND_ROW(0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),              // 15
    RZ_BLEND_ROW(0, 1, SRC_ALPHA, ONE, REV_SUBTRACT, SRC_ALPHA, ONE, REV_SUBTRACT, 1),    // 16 (mode 3: subtract)
    RZ_BLEND_ROW(4, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),              // 17 premultiplied alpha
    RZ_BLEND_ROW(4, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),                                  // 18
    RZ_BLEND_ROW(4, 1, ONE, ONE, REV_SUBTRACT, ONE, ONE, REV_SUBTRACT, 1),                // 19
    RZ_BLEND_ROW(5, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),              // 20
    RZ_BLEND_ROW(6, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),              // 21
    RZ_BLEND_ROW(6, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),                                  // 22
    RZ_BLEND_ROW(0, 1, ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0),                              // 23
    RZ_BLEND_ROW(0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),              // 24
    RZ_BLEND_ROW(0, 1, ONE, ONE, ADD, ZERO, ONE, ADD, 0),                                 // 25
    RZ_BLEND_ROW(0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, ZERO, ONE, ADD, 0),                // 26
    RZ_BLEND_ROW(0, 1, ZERO, INV_SRC_COLOR, ADD, ZERO, INV_SRC_ALPHA, ADD, 0),            // 27
    RZ_BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),        // 28
    RZ_BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, ONE, ONE, ADD, 0),                            // 29
    RZ_BLEND_ROW(0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, INV_SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),  // 30
    RZ_BLEND_ROW(0, 1, ONE, INV_SRC_COLOR, ADD, INV_SRC_COLOR, INV_SRC_COLOR, ADD, 0),          // 31
    RZ_BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),  // 32 from the engine codes
    RZ_BLEND_ROW(0, 1, ZERO, ONE, ADD, ONE, ZERO, ADD, 0),                                // 33
    RZ_BLEND_ROW(0, 1, ZERO, ONE, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),                     // 34
    RZ_BLEND_ROW(0, 1, ZERO, ONE, ADD, ZERO, SRC_ALPHA, ADD, 0),                          // 35
    RZ_BLEND_ROW(0, 1, ZERO, SRC_ALPHA, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),               // 36
    RZ_BLEND_ROW(0, 1, ZERO, SRC_ALPHA, ADD, ZERO, SRC_ALPHA, ADD, 0),                    // 37
};
#undef RZ_BLEND_ROW

namespace {

// The engine's blend codes (the seven values of the blend-from-codes row).
const D3D11_BLEND kBlendCodeToD3D11[11] = {
    D3D11_BLEND_ZERO,      D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,  D3D11_BLEND_INV_SRC_COLOR,
    D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
    D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT};
// The filters a cached sampler may have: the point/linear combinations, plain
// and comparison, and the two anisotropic ones. The cache index takes the
// filter's place in this list.
const D3D11_FILTER kSamplerFilters[18] = {
    D3D11_FILTER_MIN_MAG_MIP_POINT,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR,
    D3D11_FILTER_ANISOTROPIC,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
    D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
    D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR,
    D3D11_FILTER_COMPARISON_ANISOTROPIC,
};
// A cached sampler's index: its anisotropy (1, 2 or 16), its three address
// modes (D3D11_TEXTURE_ADDRESS_MODE 1..5, one base-6 digit each) and its
// filter's place in kSamplerFilters.
constexpr int kCachedAnisotropies = 3;
// Modes run from 1 to 5, so digit 0 never comes from a plain sampler and its slots stay empty;
// base 6 avoids subtracting 1 from each mode.
constexpr int kAddressDigit = 6;
// Here anisotropy and filter are list positions, not Direct3D values. Trilinear filtering (place
// 7), wrap (1) on all axes and anisotropy place 0 give 1 + 6 * (1 + 6 * (1 + 6 * 7)) = 1555, then
// 0 + 3 * 1555 = 4665. The result is in range only for a description that passed PlainSampler.
int SamplerCacheIndex(int anisotropy, const D3D11_SAMPLER_DESC& d, int filter) {
  const int addresses = d.AddressW + kAddressDigit * (d.AddressV + kAddressDigit * (d.AddressU + kAddressDigit * filter));
  return anisotropy + kCachedAnisotropies * addresses;
}
// The 18 is the length of kSamplerFilters written out. A new filter has to change it here, in the
// array, in BuildFilterIndex and in the cache size.
static_assert(kCachedAnisotropies * kAddressDigit * kAddressDigit * kAddressDigit * 18 == kD3D11SamplerCacheSize,
              "every plain sampler has a cache slot");

// A cached rasterizer's index: multisample and depth-clip flags, fill mode
// (D3D11_FILL_MODE 2..3) and cull mode (D3D11_CULL_MODE 1..3).
int RasterizerCacheIndex(const D3D11_RASTERIZER_DESC& d) {
  // Fill mode takes a base-4 digit. Solid fill (3), back culling (3), depth clip on and
  // multisampling off give 3 + 12 = 15, then 1 + 30 = 31, then 0 + 62 = 62.
  return (d.MultisampleEnable ? 1 : 0) + 2 * ((d.DepthClipEnable ? 1 : 0) + 2 * (d.FillMode + 4 * d.CullMode));
}

// A cached depth-stencil state's index: depth test on or off, depth writes
// on or off, and the comparison (D3D11_COMPARISON_FUNC 1..8).
constexpr int kComparisonDigit = 9;
// Comparison is the lowest digit, in base 9 because its values run from 1 to 8. Test on, writes on
// and LESS_EQUAL (4) give 18 + 9 + 4 = 31.
int DepthStencilCacheIndex(const D3D11_DEPTH_STENCIL_DESC& d) {
  const int writes = d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? kComparisonDigit : 0;
  return (d.DepthEnable ? 2 * kComparisonDigit : 0) + writes + d.DepthFunc;
}
// Place in kSamplerFilters by D3D11_FILTER value, or -1 for a filter not listed. The highest
// listed value is 0xD5 (213), so 256 entries cover them all.
int8_t g_FilterIndex[256];
bool g_FilterIndexBuilt;

// Has to run before PlainSampler: in the zeroed table every filter would seem to have place 0 and
// would share the point sampler's slots.
void BuildFilterIndex() {
  for (int8_t& v : g_FilterIndex) v = -1;
  for (int i = 0; i < 18; ++i) g_FilterIndex[kSamplerFilters[i]] = (int8_t)i;
  g_FilterIndexBuilt = true;
}

// Place of the anisotropy in the cache index, or -1 for any other value, which keeps the sampler
// out of the cache.
int AnisotropyIndex(UINT value) { return value == 1 ? 0 : value == 2 ? 1 : value == 16 ? 2 : -1; }

// True when every field the cache index leaves out has its one accepted value and every field it
// includes is in range. Loosening a test without extending the index would let two different
// descriptions share one object. The check that Filter is below 256 must stay ahead of the table
// lookup it guards.
bool PlainSampler(const D3D11_SAMPLER_DESC& d) {
  return d.MipLODBias == 0.0f && AnisotropyIndex(d.MaxAnisotropy) >= 0 && d.ComparisonFunc == D3D11_COMPARISON_ALWAYS &&
         d.BorderColor[0] == 0.0f && d.BorderColor[1] == 0.0f && d.BorderColor[2] == 0.0f && d.BorderColor[3] == 0.0f &&
         d.MinLOD == -FLT_MAX && d.MaxLOD == FLT_MAX && d.AddressU >= D3D11_TEXTURE_ADDRESS_WRAP &&
         d.AddressU <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE && d.AddressV >= D3D11_TEXTURE_ADDRESS_WRAP &&
         d.AddressV <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE && d.AddressW >= D3D11_TEXTURE_ADDRESS_WRAP &&
         d.AddressW <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE && (unsigned)d.Filter < 256 &&
         g_FilterIndex[d.Filter] >= 0;
}
// Calls apply for one slot, or for all sixteen when sampler is -1. Any other value outside 0 to 15
// returns -2 without a call, so setters use their first, read-only pass to validate the slot as
// well.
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

// Works in two passes: the first makes or looks up an object for each changed slot, the second
// binds them. The flags must survive until both are done, since both read them. A failed creation
// is logged and turns the result to -1, but the remaining slots are still handled.
int ApplySamplers() {
  D3D11DeviceState& s = S();
  if (!s.samplersChanged && !s.force) return 0;
  if (!g_FilterIndexBuilt) BuildFilterIndex();
  int result = 0;
  for (int i = 0; i < kD3D11Samplers; ++i) {
    if (!s.samplerChanged[i] && !s.force) continue;
    // A borrowed object still belongs to samplerCache and may serve several slots, so only an
    // owned one is released here.
    if (s.samplerOwned[i] && s.sampler[i]) D3D11SamplerState_Release(s.sampler[i]);
    s.sampler[i] = nullptr;
    s.samplerOwned[i] = 0;
    const D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
    if (PlainSampler(d)) {
      // Slots with equal plain descriptions reach the same index and so share one object.
      const int index = SamplerCacheIndex(AnisotropyIndex(d.MaxAnisotropy), d, g_FilterIndex[d.Filter]);
      // Creation is tried only while the cache entry is null, so a combination that succeeded once
      // costs just the lookup from then on.
      if (!s.samplerCache[index] && FAILED(D3D11Device_CreateSamplerState(&d, &s.samplerCache[index]))) {
        AddLogUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
        result = -1;
      }
      // Null after a failed creation; the binding pass then passes null for this slot, which
      // Direct3D treats as the default sampler state.
      s.sampler[i] = s.samplerCache[index];
    } else if (FAILED(D3D11Device_CreateSamplerState(&d, &s.sampler[i]))) {
      AddLogUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
      result = -1;
    } else {
      // Marked as owned only after success, so the next rebuild or cache release knows it has to
      // release it.
      s.samplerOwned[i] = 1;
    }
  }
  // Runs of consecutive changed slots in one call each.
  for (int i = 0; i < kD3D11Samplers;) {
    if (!s.samplerChanged[i] && !s.force) {
      ++i;
      continue;
    }
    // With slots 0, 1 and 4 changed, the loop makes two calls: start 0 with count 2, then start 4
    // with count 1. Under force it makes a single call for all 16.
    int end = i;
    while (end < kD3D11Samplers && (s.samplerChanged[end] || s.force)) ++end;
    D3D11DeviceContext_PSSetSamplers((UINT)i, (UINT)(end - i), &s.sampler[i]);
    i = end;
  }
  // Cleared after failures too, so a failed slot is tried again only when it is marked once more
  // or force is set.
  for (int i = 0; i < kD3D11Samplers; ++i) s.samplerChanged[i] = 0;
  s.samplersChanged = 0;
  return result;
}

// Drops the old object, then takes one from the cache for a plain description or makes one that
// this state owns.
int ApplyRasterizer() {
  D3D11DeviceState& s = S();
  if (!s.rasterizerChanged && !s.force) return 0;
  s.rasterizerChanged = 0;
  if (s.rasterizerOwned && s.rasterizer) D3D11RasterizerState_Release(s.rasterizer);
  s.rasterizer = nullptr;
  s.rasterizerOwned = 0;
  const D3D11_RASTERIZER_DESC& d = s.rasterizerDesc;
  // Plain means that the fields missing from RasterizerCacheIndex are zero or false and that fill
  // and cull mode fit its digits. Any depth bias or scissor test therefore leads to an owned
  // object.
  const bool plain = !d.FrontCounterClockwise && d.DepthBias == 0 && !d.ScissorEnable && !d.AntialiasedLineEnable &&
                     d.DepthBiasClamp == 0.0f && d.SlopeScaledDepthBias == 0.0f &&
                     (d.FillMode == D3D11_FILL_WIREFRAME || d.FillMode == D3D11_FILL_SOLID) &&
                     d.CullMode >= D3D11_CULL_NONE && d.CullMode <= D3D11_CULL_BACK;
  int result = 0;
  if (plain) {
    const int index = RasterizerCacheIndex(d);
    if (!s.rasterizerCache[index] && FAILED(D3D11Device_CreateRasterizerState(&d, &s.rasterizerCache[index]))) {
      AddLogUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
      result = -1;
    }
    // Borrowed from the cache, so rasterizerOwned stays 0 and the next change does not release it.
    s.rasterizer = s.rasterizerCache[index];
  } else if (FAILED(D3D11Device_CreateRasterizerState(&d, &s.rasterizer))) {
    AddLogUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
    result = -1;
  } else {
    s.rasterizerOwned = 1;
  }
  // After a failed creation there is nothing to bind, so the call is skipped; passing null would
  // select Direct3D's default rasterizer state.
  if (s.rasterizer) D3D11DeviceContext_RSSetState(s.rasterizer);
  return result;
}

// Same scheme as ApplyRasterizer, with depth and stencil settings.
int ApplyDepthStencil() {
  D3D11DeviceState& s = S();
  if (!s.depthStencilChanged && !s.force) return 0;
  s.depthStencilChanged = 0;
  if (s.depthStencilOwned && s.depthStencil) D3D11DepthStencilState_Release(s.depthStencil);
  s.depthStencil = nullptr;
  s.depthStencilOwned = 0;
  const D3D11_DEPTH_STENCIL_DESC& d = s.depthStencilDesc;
  // Tests one face for the neutral stencil setting: always pass and keep the stored value whatever
  // the outcome.
  auto keep = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
    return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
  };
  // The index holds nothing about the stencil, so stencil must be off with full masks and neutral
  // faces. The range test on DepthFunc keeps the index within its 36 entries.
  const bool plain = !d.StencilEnable && d.StencilReadMask == 0xFF && d.StencilWriteMask == 0xFF && keep(d.FrontFace) &&
                     keep(d.BackFace) && d.DepthFunc >= D3D11_COMPARISON_NEVER &&
                     d.DepthFunc <= D3D11_COMPARISON_ALWAYS;
  int result = 0;
  if (plain) {
    const int index = DepthStencilCacheIndex(d);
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
  // The second argument is the stencil reference value, which is 0 for every state bound here.
  if (s.depthStencil) D3D11DeviceContext_OMSetDepthStencilState(s.depthStencil, 0);
  return result;
}
// Codes outside the tables become ZERO and ADD.
int BlendCode(int code) { return code >= 0 && code <= 10 ? kBlendCodeToD3D11[code] : D3D11_BLEND_ZERO; }
// Blend-operation codes 0..4 are D3D11_BLEND_OP ADD..MAX.
int BlendOpCode(int code) { return code >= 0 && code <= 4 ? D3D11_BLEND_OP_ADD + code : D3D11_BLEND_OP_ADD; }

// Picks the source of the blend object from blendRow: the caller's description, the seven codes,
// or a table row. The first two are made anew on each rebuild and owned, while table rows are
// cached. A row outside all three cases binds nothing and still returns 0.
int ApplyBlend() {
  D3D11DeviceState& s = S();
  if (!s.blendChanged && !s.force) return 0;
  s.blendChanged = 0;
  if (s.blendOwned && s.blend) D3D11BlendState_Release(s.blend);
  s.blend = nullptr;
  s.blendOwned = 0;
  int result = 0;
  const int row = s.blendRow;
  if (row == kD3D11BlendRowCallerDesc) {
    if (FAILED(D3D11Device_CreateBlendState(&s.callerBlendDesc, &s.blend))) {
      AddLogUtf16(u"ID3D11BlendState の作成に失敗しました　箇所１\n");
      result = -1;
    } else {
      s.blendOwned = 1;
    }
  } else if (row == kD3D11BlendRowFromCodes) {
    // Zeroing leaves IndependentBlendEnable off, so Direct3D applies the first entry to every
    // target; the loop fills all eight alike.
    D3D11_BLEND_DESC desc{};
    // c[0] is used as a flag, while the other six go through BlendCode or BlendOpCode, which turn
    // out-of-range codes into ZERO or ADD.
    const int32_t* c = s.blendCodes;
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : desc.RenderTarget)
      FillTargetBlend(&t, c[0], BlendCode(c[1]), BlendCode(c[2]), BlendOpCode(c[3]), BlendCode(c[4]), BlendCode(c[5]),
                      BlendOpCode(c[6]), D3D11_COLOR_WRITE_ENABLE_ALL);
    if (FAILED(D3D11Device_CreateBlendState(&desc, &s.blend))) {
      AddLogUtf16(u"ID3D11BlendState の作成に失敗しました　箇所３\n");
      result = -1;
    } else {
      s.blendOwned = 1;
    }
  } else if (row >= 0 && row < kD3D11BlendModeRows) {
    // Two cached objects per row: without and with the destination's alpha kept.
    const int index = row * 2 + (s.keepDestinationAlpha ? 1 : 0);
    // Row 1 uses index 2 normally and index 3 with the destination's alpha kept. An object is made
    // once per index and reused until the cache is released.
    if (!s.blendCache[index]) {
      const D3D11BlendModeRow& r = D3D11BlendModeTable[row];
      D3D11_BLEND_DESC desc{};
      for (D3D11_RENDER_TARGET_BLEND_DESC& t : desc.RenderTarget) {
        FillTargetBlend(&t, r.enable, r.src, r.dest, r.op, r.srcAlpha, r.destAlpha, r.opAlpha, r.mask);
        // The destination's alpha stays.
        if (s.keepDestinationAlpha) {
          // ZERO * source + ONE * destination returns the alpha already in the target; the colour
          // factors stay those of the row.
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
    // Borrowed from blendCache, hence blendOwned stays 0; null if the creation above failed.
    s.blend = s.blendCache[index];
  }
  if (s.blend) {
    // No row uses the blend factor; every sample is written.
    static const FLOAT kFactor[4] = {0, 0, 0, 0};
    D3D11DeviceContext_OMSetBlendState(s.blend, kFactor, 0xFFFFFFFF);
  }
  return result;
}

}  // namespace

// The numbers are cast without any check, so callers must pass Direct3D values; engine codes have
// to go through BlendCode and BlendOpCode first.
void d3d11state::FillTargetBlend(D3D11_RENDER_TARGET_BLEND_DESC* t, int enable, int src, int dest, int op, int srcAlpha,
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

// ---- Samplers ----

int Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER filter, int sampler) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  bool changed = false;
  // This pass only compares. It finds out whether any chosen slot differs and rejects an invalid
  // slot, for which the setter returns 0 and changes nothing.
  if (ForSamplers(sampler, [&](int i) { changed |= s.samplerDesc[i].Filter != filter; }) < 0) return 0;
  if (Unchanged(!changed)) return 0;
  // Flushing comes before the write, so whatever the flush draws still uses the old filter. The
  // other setters keep the same order.
  Flush();
  ForSamplers(sampler, [&](int i) {
    s.samplerDesc[i].Filter = filter;
    SetSamplerChanged(i);
  });
  bool uniform = true;
  for (int i = 1; i < kD3D11Samplers; ++i) uniform &= s.samplerDesc[i].Filter == s.samplerDesc[0].Filter;
  const D3D11_FILTER f = s.samplerDesc[0].Filter;
  // 0x00, 0x15 and 0x55 are the point, trilinear and anisotropic filters SetDrawFilterMode can
  // choose. A mixture or any other filter matches no mode, and -1 stops that setter from returning
  // early.
  if (!uniform || (f != 0x00 && f != 0x15 && f != 0x55)) s.drawFilterMode = -1;
  return 0;
}

// Clamps the value, then compares, flushes and stores as SetSamplerFilter does. Only 1, 2 and 16
// can use the sampler cache; a value such as 4 or 8 gives each affected slot an object of its own,
// even under a filter that is not anisotropic.
int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler) {
  if (!Device()) return -1;
  // Samplers take 1 (no anisotropy) to 16.
  if (value < 1) value = 1;
  // For example 0 has become 1 by now, and 32 becomes 16.
  if (value > D3D11_MAX_MAXANISOTROPY) value = D3D11_MAX_MAXANISOTROPY;
  D3D11DeviceState& s = S();
  bool changed = false;
  if (ForSamplers(sampler, [&](int i) { changed |= s.samplerDesc[i].MaxAnisotropy != (UINT)value; }) < 0) return 0;
  if (Unchanged(!changed)) return 0;
  Flush();
  ForSamplers(sampler, [&](int i) {
    s.samplerDesc[i].MaxAnisotropy = (UINT)value;
    SetSamplerChanged(i);
  });
  // Setting a single slot stores -1 without looking at the other slots.
  s.maxAnisotropy = sampler == -1 ? value : -1;
  return 0;
}

namespace {
// Shared body of the address-mode setters. A zero for u, v or w means leave that axis alone, which
// is unambiguous because Direct3D's modes start at 1. An invalid slot returns -1 here, whereas the
// filter and anisotropy setters return 0.
int SetAddressModes(int u, int v, int w, int sampler) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  bool changed = false;
  if (ForSamplers(sampler, [&](int i) {
        const D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
        // Axes passed as 0 are left out of the comparison, so they cannot cause a flush.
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
    // The whole slot is marked, because one sampler object holds all three axes and cannot be
    // altered after creation.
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

// Modes 0, 1 and 2 choose point, trilinear and anisotropic filtering for all sixteen samplers; any
// other mode returns -1 and changes nothing.
int Graphics_D3D11_DeviceState_SetDrawFilterMode(int mode) {
  if (!Device()) return -1;
  static const D3D11_FILTER kFilters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                           D3D11_FILTER_ANISOTROPIC};
  if (mode < 0 || mode > 2) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.drawFilterMode == mode)) return 0;
  Graphics_D3D11_DeviceState_SetSamplerFilter(kFilters[mode], -1);
  // SetSamplerFilter writes nothing but -1 to this field, so the mode has to be recorded here,
  // after that call.
  s.drawFilterMode = mode;
  return 0;
}

// ---- Rasterizer, depth, blend ----

int Graphics_D3D11_DeviceState_SetFillMode(int mode) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  // The mode is a D3D11_FILL_MODE value stored without a check: 2 is wireframe and 3 is solid.
  // Other values fail the plain test in ApplyRasterizer.
  if (Unchanged(s.rasterizerDesc.FillMode == mode)) return 0;
  Flush();
  s.rasterizerDesc.FillMode = (D3D11_FILL_MODE)mode;
  s.rasterizerChanged = 1;
  return 0;
}

// Takes its own numbering, not D3D11_CULL_MODE: 1 culls back faces, 2 culls front faces and
// anything else culls none. Passing D3D11_CULL_NONE, which is 1, would select back-face culling.
int Graphics_D3D11_DeviceState_SetCullMode(int mode) {
  if (!Device()) return -1;
  const D3D11_CULL_MODE cull = mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
  D3D11DeviceState& s = S();
  if (Unchanged(s.rasterizerDesc.CullMode == cull)) return 0;
  Flush();
  s.rasterizerDesc.CullMode = cull;
  s.rasterizerChanged = 1;
  return 0;
}

// A nonzero bias takes the description out of the cached set, so each change of bias costs a new
// object at the next apply. Returning to 0 allows the cache again if the other fields are plain.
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
  // Reduced to TRUE or FALSE first, so that 1 and 2 compare as equal and cause no needless flush.
  const BOOL value = enable ? TRUE : FALSE;
  if (Unchanged(s.depthStencilDesc.DepthEnable == value)) return 0;
  Flush();
  s.depthStencilDesc.DepthEnable = value;
  s.depthStencilChanged = 1;
  // The shader choice reads the depth state (a pixel's alpha and its drop).
  g_D3D11DrawMode.shaderChoiceStale = 1;
  return 0;
}

// Any nonzero value selects the full write mask. The mask is independent of the depth test's
// switch, and DepthStencilCacheIndex keeps the two apart.
int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int enable) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  const D3D11_DEPTH_WRITE_MASK mask = enable ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  if (Unchanged(s.depthStencilDesc.DepthWriteMask == mask)) return 0;
  Flush();
  s.depthStencilDesc.DepthWriteMask = mask;
  s.depthStencilChanged = 1;
  // Raised for the same reason as in SetDepthEnable, since depth writes are part of the depth
  // state.
  g_D3D11DrawMode.shaderChoiceStale = 1;
  return 0;
}

// Takes a D3D11_COMPARISON_FUNC value from 1 to 8 without checking it; ApplyDepthStencil sends
// other values past the cache to protect its index.
int Graphics_D3D11_DeviceState_SetDepthFunc(int function) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  if (Unchanged(s.depthStencilDesc.DepthFunc == function)) return 0;
  Flush();
  s.depthStencilDesc.DepthFunc = (D3D11_COMPARISON_FUNC)function;
  s.depthStencilChanged = 1;
  return 0;
}

// Row, codes and the alpha flag are compared and stored as one unit. The codes count even for a
// row that does not use them, so callers who pass none for table rows avoid needless rebuilds. The
// contents of callerBlendDesc take no part in the comparison.
int Graphics_D3D11_DeviceState_SetBlendDesc(int row, const int32_t* codes, int keepDestinationAlpha) {
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  static const int32_t kNoCodes[7] = {0, 0, 0, 0, 0, 0, 0};
  // Null stands for seven zeros, so the comparison and the copy below always have a full array to
  // read.
  if (!codes) codes = kNoCodes;
  // Made 0 or 1, so that different nonzero values do not look like a change.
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

// ---- Applying state objects ----

int Graphics_D3D11_DeviceState_ApplyStateObjectsCore() {
  if (!Device()) return -1;
  int result = 0;
  // Each group runs even if an earlier one failed, so one bad description does not hold back the
  // others; the result remembers any failure.
  if (ApplySamplers() < 0) result = -1;
  if (ApplyRasterizer() < 0) result = -1;
  if (ApplyDepthStencil() < 0) result = -1;
  if (ApplyBlend() < 0) result = -1;
  D3D11Renderer& r = g_D3D11Renderer;
  RendererConstantBuffer* order[7] = {r.cbCommon, r.cbMatrix, r.cbTexture, r.cbSkinning,
                                      r.cbPixel,  r.cbShadowPixel, r.cbFilter};
  // Buffers go up after the state objects and only if marked changed. A null pointer is skipped,
  // and the outcome of an update does not affect the result.
  for (RendererConstantBuffer* cb : order)
    if (cb && cb->changed) Graphics_D3D11_ConstantBuffer_Update(cb);
  return result;
}

// Drops the core's result and returns 0 in every case, even without a device, so callers that need
// to know about a failure must call the core.
int Graphics_D3D11_DeviceState_ApplyStateObjects() {
  Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
  return 0;
}

// Rebuilds and rebinds all four groups whatever their flags say. Plain states still come from the
// caches, while owned objects are released and made again.
int Graphics_D3D11_DeviceState_ApplyStateObjects_Forced() {
  if (!Device()) return -1;
  // Nothing in the apply step touches the hull, domain and compute stages, so they are cleared
  // here; a hull or domain shader left bound would take part in later draws.
  D3D11DeviceContext_HSSetShader(nullptr);
  D3D11DeviceContext_DSSetShader(nullptr);
  D3D11DeviceContext_CSSetShader(nullptr);
  D3D11DeviceState& s = S();
  const int saved = s.force;
  s.force = 1;
  Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
  // Restores the earlier value instead of writing 0, so a caller that had already set force keeps
  // it.
  s.force = saved;
  return 0;
}

// ---- Cache releases ----

void Graphics_D3D11_ReleaseBlendStateCache() {
  D3D11DeviceState& s = S();
  if (s.blendOwned && s.blend) D3D11BlendState_Release(s.blend);
  // The current pointer may refer to a cache entry, so it is cleared along with the cache and
  // cannot dangle. An owned object is not in the cache, which is why it is released separately
  // just above.
  s.blend = nullptr;
  s.blendOwned = 0;
  for (ID3D11BlendState*& b : s.blendCache) {
    D3D11BlendState_Release(b);
    b = nullptr;
  }
  // Makes the next apply create and bind a blend state again from the recorded row; the row, codes
  // and alpha flag are untouched.
  s.blendChanged = 1;
}

// Releases the owned object and the 36 entries once each; the description stays, so the next apply
// can rebuild the same state.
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

// Same order as for the other caches: owned object, current pointer, entries, then the flag that
// asks for a rebuild.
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

// Up to sixteen slots can hold objects of their own, and several may borrow one cache entry. Owned
// objects go in the first loop and cache entries in the second, so nothing is released twice.
void Graphics_D3D11_ReleaseSamplerStateCache() {
  D3D11DeviceState& s = S();
  for (int i = 0; i < kD3D11Samplers; ++i) {
    if (s.samplerOwned[i] && s.sampler[i]) D3D11SamplerState_Release(s.sampler[i]);
    s.sampler[i] = nullptr;
    s.samplerOwned[i] = 0;
    // Raises the slot's flag and the summary flag, so the next ApplySamplers rebuilds and rebinds
    // all sixteen slots from their unchanged descriptions.
    SetSamplerChanged(i);
  }
  for (ID3D11SamplerState*& c : s.samplerCache) {
    D3D11SamplerState_Release(c);
    c = nullptr;
  }
}

}  // namespace ReRaz
