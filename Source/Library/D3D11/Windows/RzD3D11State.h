// The Direct3D 11 renderer's device-state cache (RzD3D11State.cpp and its
// parts RzD3D11StateObjects, RzD3D11Constants, RzD3D11ShaderChoice): the
// record of everything bound, the blend-mode table and the setters.
#pragma once

#include "Graphics/RzGraphicsState.h"
#include "Core/RzMath.h"
#include "D3D11/Windows/RzD3D11Call.h"

namespace ReRaz {

// Keeps one global record of the state meant for the Direct3D 11 device, next to caches of the
// state objects made from it. The state-object setters compare a new value with the record, flush,
// store it and raise a changed flag, but bind nothing themselves. ApplyStateObjectsCore later
// turns flagged descriptions into objects, binds them and updates changed constant buffers, so it
// has to run between a setter and the draw that relies on it. A nonzero force makes equal values
// count as changed. The cache sizes below must agree with the index functions that address the
// caches.
constexpr int kD3D11Samplers = 16;
// 16 samplers, 128 shader resources and 14 constant buffers are Direct3D 11's own slot limits for
// one shader stage.
constexpr int kD3D11ShaderResourceSlots = 128;
constexpr int kD3D11ConstantBufferSlots = 14;
// 3 anisotropies * 6 * 6 * 6 address digits * 18 filters; a static_assert beside SamplerCacheIndex
// checks the product.
constexpr int kD3D11SamplerCacheSize = 11664;
// The highest index is 63: both flags set, solid fill (3) and back culling (3) give 1 + 2 * (1 + 2
// * (3 + 4 * 3)).
constexpr int kD3D11RasterizerCacheSize = 64;
// The highest index is 35: depth test 18, depth writes 9 and comparison 8. No assertion guards
// this size, so change it together with DepthStencilCacheIndex.
constexpr int kD3D11DepthStencilCacheSize = 36;
// Two objects for each of the 38 table rows, without and with the destination's alpha kept. It
// must grow with kD3D11BlendModeRows.
constexpr int kD3D11BlendCacheSize = 76;
constexpr int kD3D11BlendModeRows = 38;
// Rows of the blend-mode table the renderer picks by name; row n otherwise
// serves the front-end's blend mode n.
enum D3D11BlendRow : int {
  kD3D11BlendRowCallerDesc = -1,  // the caller's D3D11_BLEND_DESC, not a row
  kD3D11BlendRowNone = 0,
  kD3D11BlendRowAlpha = 1,
  // Copies like row 0 but with blending on, so replaced alpha factors take effect; Direct3D
  // ignores the factors of a target whose blending is off.
  kD3D11BlendRowNoneOntoAlpha = 14,  // blend mode 0 onto a target with alpha
  kD3D11BlendRowSubtract = 16,       // blend mode 3
  // This number also lies inside the table, so ApplyBlend tests for it before it treats the row as
  // a table index.
  kD3D11BlendRowFromCodes = 32,      // made from the seven engine blend codes
};

// The bound views, shaders, buffers, targets and constant buffers: what a
// device release or re-creation forgets
// (Graphics_D3D11_DeviceState_ForgetBindings) by taking these values again.
struct D3D11Bindings {
  // Shader resources (shared by the pixel, vertex and geometry stages).
  ID3D11ShaderResourceView* views[kD3D11ShaderResourceSlots] = {};
  // Kept apart per stage, because Direct3D numbers the vertex and pixel stages' constant buffer
  // slots separately.
  ID3D11Buffer* vsConstantBuffers[kD3D11ConstantBufferSlots] = {};
  ID3D11Buffer* psConstantBuffers[kD3D11ConstantBufferSlots] = {};
  int32_t userVertexShader = 0;
  ID3D11VertexShader* vertexShader = nullptr;
  ID3D11GeometryShader* geometryShader = nullptr;
  int32_t pixelShaderByChoice = 0;
  ID3D11PixelShader* pixelShader = nullptr;
  ID3D11Buffer* indexBuffer = nullptr;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_R16_UINT;
  ID3D11InputLayout* inputLayout = nullptr;
  ID3D11Buffer* vertexBuffer = nullptr;
  UINT vertexStride = 0;
  // Targets.
  ID3D11Texture2D* targetTexture[8] = {};
  D3D11_TEXTURE2D_DESC targetDesc[8] = {};
  ID3D11RenderTargetView* targetView[8] = {};
  ID3D11Texture2D* depthTexture = nullptr;
  D3D11_TEXTURE2D_DESC depthDesc = {};
  ID3D11DepthStencilView* depthView = nullptr;
};

// Adds descriptions, objects and caches to the bindings, which sit in a base so that they can be
// reset alone. The members here have no initialisers, and zero is no valid address, fill, cull or
// comparison mode, so the descriptions must be filled before the first apply.
struct D3D11DeviceState : D3D11Bindings {
  // Lighting, material and fog.
  int32_t fogEnable;
  int32_t fogMode;
  uint32_t fogColor;
  float fogStart, fogEnd, fogDensity;
  float ambient[4];
  int32_t maxLightIndex;
  int32_t lightEnable[6];
  LightParams lights[6];
  int32_t lightStored[6];
  int32_t lightingEnable;
  int32_t specularEnable;
  MaterialParams material;
  float materialAdjust[4];
  int32_t useVertexDiffuse;
  int32_t useVertexSpecular;
  // Samplers.
  int32_t drawFilterMode;  // -1 when the samplers differ
  int32_t maxAnisotropy;   // -1 when the samplers differ
  // Summary flag over samplerChanged: ApplySamplers returns early while it is 0, so raise both
  // through SetSamplerChanged.
  int32_t samplersChanged;
  int32_t samplerChanged[kD3D11Samplers];
  D3D11_SAMPLER_DESC samplerDesc[kD3D11Samplers];
  // Either a borrowed pointer into samplerCache or an object of the slot's own; samplerOwned tells
  // which, and only an owned one is released through this array.
  ID3D11SamplerState* sampler[kD3D11Samplers];
  int32_t samplerOwned[kD3D11Samplers];
  // Filled on demand by ApplySamplers; a null entry means that combination has not been made yet.
  ID3D11SamplerState* samplerCache[kD3D11SamplerCacheSize];
  // Rasterizer.
  int32_t rasterizerChanged;
  D3D11_RASTERIZER_DESC rasterizerDesc;
  ID3D11RasterizerState* rasterizer;
  // 1 when rasterizer is not a cache entry and has to be released before it is replaced.
  // depthStencilOwned and blendOwned follow the same rule.
  int32_t rasterizerOwned;
  ID3D11RasterizerState* rasterizerCache[kD3D11RasterizerCacheSize];
  D3D11_VIEWPORT viewport;
  // Depth-stencil.
  int32_t depthStencilChanged;
  D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
  ID3D11DepthStencilState* depthStencil;
  int32_t depthStencilOwned;
  ID3D11DepthStencilState* depthStencilCache[kD3D11DepthStencilCacheSize];
  // Blend: row, the seven engine codes, keep-destination-alpha.
  int32_t blendRow;
  // Order: enable, colour source, destination and operation, then the same three for alpha. For
  // example {1, 4, 5, 0, 1, 5, 0} means SRC_ALPHA, INV_SRC_ALPHA, ADD for colour and ONE,
  // INV_SRC_ALPHA, ADD for alpha.
  int32_t blendCodes[7];
  // Affects table rows only; ApplyBlend ignores it for the caller's description and for the row
  // made from codes.
  int32_t keepDestinationAlpha;
  int32_t blendChanged;
  // Read only while blendRow is kD3D11BlendRowCallerDesc.
  D3D11_BLEND_DESC callerBlendDesc;
  ID3D11BlendState* blend;
  int32_t blendOwned;
  ID3D11BlendState* blendCache[kD3D11BlendCacheSize];
  // Shader choice.
  int32_t alphaTestOn;
  int32_t alphaTestFunction;  // as in the pixel constants
  int32_t alphaTestReference;  // 0..255 or -1
  int32_t alphaTestInShader;
  D3D11_PRIMITIVE_TOPOLOGY topology;
  // Texture transform.
  int32_t textureTransformEnable;
  Mat44F textureTransform;
  // While nonzero, setters skip their early return and the apply step rebuilds and rebinds
  // unflagged state too.
  int32_t force;
};
extern D3D11DeviceState g_D3D11State;

// One row of the blend-mode table: shader kind, the render-target blend
// description, alpha-test-at-zero.
struct D3D11BlendModeRow {
  int32_t kind;
  // Apart from enable, these are Direct3D enum values held as int, not the engine's blend codes,
  // so FillTargetBlend can take them directly.
  int32_t enable, src, dest, op, srcAlpha, destAlpha, opAlpha, mask;
  int32_t alphaTestAtZero;
};
extern const D3D11BlendModeRow D3D11BlendModeTable[kD3D11BlendModeRows];

int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader* shader, int user);
int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader* shader, int chosenByShaderChoice);
int Graphics_D3D11_DeviceState_SetUserVertexShader(int32_t shaderHandle);
int Graphics_D3D11_DeviceState_SetUserPixelShader(int32_t shaderHandle);
int Graphics_D3D11_DeviceState_SetUserGeometryShader(int32_t shaderHandle);
int Graphics_D3D11_DeviceState_SetGeometryShader(ID3D11GeometryShader* shader);
int Graphics_D3D11_DeviceState_ResetGeometryShader();
int Graphics_D3D11_DeviceState_ResetVertexShader(int keepUser);
int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout* layout);
int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride);
int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int start, int count,
                                                    ID3D11Buffer* const* buffers);
int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int start, int count,
                                                    ID3D11Buffer* const* buffers);
int Graphics_D3D11_DeviceState_SetShaderResourceViews(int start, int count,
                                                      ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D* texture,
                                               ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_DeviceState_SetDepthStencil(ID3D11Texture2D* texture,
                                               ID3D11DepthStencilView* view);
int Graphics_D3D11_DeviceState_ApplyRenderTargets();
int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT* viewport);
int Graphics_D3D11_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2);
// In this and the other sampler setters, sampler is a slot from 0 to 15, or -1 for all sixteen.
int Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER filter, int sampler);
int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler);
// Modes are D3D11_TEXTURE_ADDRESS_MODE values; 0 leaves the axis as it is.
int Graphics_D3D11_DeviceState_SetTextureAddressModeU(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressModeV(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressModeW(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressMode(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressModeUVW(int u, int v, int w, int sampler);
int Graphics_D3D11_DeviceState_SetDrawFilterMode(int mode);
int Graphics_D3D11_DeviceState_SetFillMode(int mode);
int Graphics_D3D11_DeviceState_SetCullMode(int mode);
int Graphics_D3D11_DeviceState_SetDepthBias(int bias);
int Graphics_D3D11_DeviceState_SetDepthEnable(int enable);
int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int enable);
int Graphics_D3D11_DeviceState_SetDepthFunc(int function);
int Graphics_D3D11_DeviceState_SetBlendDesc(int row, const int32_t* codes, int keepDestinationAlpha);
int Graphics_D3D11_DeviceState_SetAlphaTestMode(int function);
int Graphics_D3D11_DeviceState_SetAlphaTestRef(int reference);
int Graphics_D3D11_DeviceState_SetCommonVector0(const float* values);
int Graphics_D3D11_DeviceState_SetModelDrawFlag(int on);
int Graphics_D3D11_DeviceState_SetModelFloatParam(float value);
int Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(int on);
int Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(int on);
int Graphics_D3D11_DeviceState_SetSpecularEnable(int on);
int Graphics_D3D11_DeviceState_SetLighting(int on);
int Graphics_D3D11_DeviceState_SetFogEnable(int on);
int Graphics_D3D11_DeviceState_SetFogMode(int mode);
int Graphics_D3D11_DeviceState_SetFogColor(uint32_t color);
int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end);
int Graphics_D3D11_DeviceState_SetFogDensity(float density);
int Graphics_D3D11_DeviceState_UpdateFogConstants();
int Graphics_D3D11_DeviceState_SetAmbientColor(const float* color);
int Graphics_D3D11_DeviceState_SetLightEnable(int slot, int on);
int Graphics_D3D11_DeviceState_SetLightParam(int slot, const LightParams* light);
int Graphics_D3D11_DeviceState_SetMaterial(const MaterialParams* material);
int Graphics_D3D11_DeviceState_UpdateAmbientConstants();
int Graphics_D3D11_DeviceState_SetWorldMatrix(const Mat44F* matrix);
int Graphics_D3D11_DeviceState_SetViewMatrix(const Mat44F* matrix);
int Graphics_D3D11_DeviceState_SetScreenMatrix(const Mat44F* matrix);
int Graphics_D3D11_DeviceState_SetTextureTransformMatrix(int enable, const Mat44F* matrix);
int Graphics_D3D11_DeviceState_UpdateTextureTransformConstants();
int Graphics_D3D11_DeviceState_SetupShaderForDraw();
// Returns -1 without a device or when a state object could not be made; the two wrappers below do
// not pass that failure on.
int Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
int Graphics_D3D11_DeviceState_ApplyStateObjects();
int Graphics_D3D11_DeviceState_ApplyStateObjects_Forced();
void Graphics_D3D11_DeviceState_ReapplyAll();
int Graphics_D3D11_DeviceState_SetDefault();
int Graphics_D3D11_SetDefaultDrawState();
void Graphics_D3D11_ReleaseBlendStateCache();
void Graphics_D3D11_ReleaseDepthStencilStateCache();
void Graphics_D3D11_ReleaseRasterizerStateCache();
void Graphics_D3D11_ReleaseSamplerStateCache();
uint32_t Graphics_D3D11_GetDrawColorPacked();
// Forgets every binding the device held (shutdown and re-creation).
void Graphics_D3D11_DeviceState_ForgetBindings();

}  // namespace ReRaz
