// The shader choice: from the draw mode (blend mode, alpha test, textures
// and blend graph), the blend-mode row, the alpha test the shader or the
// blend unit does, the textures bound and the built-in pixel shader of the
// draw. Run by the 2D set-up when the draw mode went stale.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"
#include "D3D11/Windows/RzD3D11StateInternal.h"

namespace ReRaz {

using namespace d3d11state;

namespace {

// The alpha test's comparisons (the pixel constants hold a
// D3D11_COMPARISON_FUNC): alpha above the reference, the blend unit's own
// test and the "off" value, or at least the reference (border mode).
constexpr int kTestGreater = D3D11_COMPARISON_GREATER;
constexpr int kTestGreaterEqual = D3D11_COMPARISON_GREATER_EQUAL;
// Graphs made for alpha testing drop texels of alpha 16 and less.
constexpr int kGraphAlphaTestReference = 16;
// The draw mode's blend-graph modes.
constexpr int kBlendGraphCrossFade = 0, kBlendGraphBorder = 1, kBlendGraphMask = 2;
// Shader kinds (column 0 of the blend-mode table).
constexpr int kShaderKinds = 7;

// The built-in textured pixel shaders (Shaders/RzD3D11Base2D.hlsl) by
// table, kind, texture colour ignored, texture alpha ignored and alpha test
// by any comparison (not only "greater than").
enum TextureTable { kTextureAlone = 0, kTextureCrossFade = 1, kTextureBorder = 2, kTextureMask = 3 };
int TexturedShaderIndex(TextureTable table, int kind, int ignoreColor, int ignoreAlpha, int anyComparison) {
  return (((table * kShaderKinds + kind) * 2 + ignoreColor) * 2 + ignoreAlpha) * 2 + anyComparison;
}

// The same shaders without the add and the discard, for a texture alone
// (Shaders/RzD3D11Base2D.hlsl, PLAIN=1..2): [plain][kind][ignore colour][ignore alpha].
enum PlainShader { kPlainNothingDropped = 0, kPlainDroppedAsBlack = 1 };
int PlainTexturedShaderIndex(PlainShader plain, int kind, int ignoreColor, int ignoreAlpha) {
  return ((plain * kShaderKinds + kind) * 2 + ignoreColor) * 2 + ignoreAlpha;
}

// A transparent black source pixel leaves the destination as it is when the
// destination factor is then one and the operation keeps the destination's
// term; the source factor must not read the destination (a float target's
// infinity times zero is no zero).
bool OneUnderBlack(int factor) {
  return factor == D3D11_BLEND_ONE || factor == D3D11_BLEND_INV_SRC_ALPHA || factor == D3D11_BLEND_INV_SRC_COLOR;
}
bool ZeroUnderBlack(int factor) {
  return factor != D3D11_BLEND_DEST_COLOR && factor != D3D11_BLEND_INV_DEST_COLOR &&
         factor != D3D11_BLEND_DEST_ALPHA && factor != D3D11_BLEND_INV_DEST_ALPHA;
}
bool KeepsDestinationTerm(int op) { return op == D3D11_BLEND_OP_ADD || op == D3D11_BLEND_OP_REV_SUBTRACT; }
bool BlackLeavesChannel(int src, int dest, int op) {
  return ZeroUnderBlack(src) && OneUnderBlack(dest) && KeepsDestinationTerm(op);
}
bool BlackLeavesDestination(const D3D11BlendModeRow& r, bool keepDestinationAlpha) {
  return r.enable && BlackLeavesChannel(r.src, r.dest, r.op) &&
         (keepDestinationAlpha || BlackLeavesChannel(r.srcAlpha, r.destAlpha, r.opAlpha));
}

// A dropped pixel writes no depth or stencil; one drawn transparent black would.
bool WritesDepthOrStencil(const D3D11_DEPTH_STENCIL_DESC& d) {
  return (d.DepthEnable && d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) || d.StencilEnable;
}

// Formats whose alpha reads 0..1: with the test off ("greater than -1") no
// pixel of theirs can fail it. A float or signed alpha can be negative.
bool AlphaNeverNegative(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_B4G4R4A4_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_A8_UNORM:
    case DXGI_FORMAT_BC1_UNORM:
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC7_UNORM:
      return true;
    default:
      return false;
  }
}

// What the choice settles for one draw.
struct ShaderChoice {
  int row;
  int textureKind;  // 0 none, 1 texture, 2 texture and blend texture
  bool testOn = false;
  int testFunction = kTestGreater;
  int testReference = 0;
  int inShader = 0;  // the shader tests with any comparison, not only "greater than"
  bool haveVector = false;
  float vector[4] = {0, 0, 0, 0};  // common vector 0 of the pixel constants
  ID3D11PixelShader* shader = nullptr;
  ID3D11ShaderResourceView* views[11] = {};  // 0 texture, 1 blend texture, 8-10 shadow maps
  int viewCount = 0;

  void UserAlphaTest(const D3D11DrawMode& m) {
    testOn = true;
    testFunction = m.alphaTestMode;
    testReference = m.alphaTestRef;
    inShader = testFunction != kTestGreater ? 1 : 0;
  }
  void TestAboveZero() {
    testOn = true;
    testFunction = kTestGreater;
    testReference = 0;
  }
};

// Blend mode 3 has a row of its own; blend mode 0 of a graph with alpha, or
// with a blend graph in border mode, blends as alpha.
int ChooseBlendRow(const D3D11DrawMode& m) {
  int row = m.blendMode;
  if (row == kDrawBlendSubtract) {
    row = kD3D11BlendRowSubtract;
  } else if (row == kDrawBlendNone) {
    row = g_D3D11Renderer.alphaTarget ? kD3D11BlendRowNoneOntoAlpha : kD3D11BlendRowNone;
    if (m.texture) {
      if (m.blendTexture) {
        if (m.blendGraphMode == kBlendGraphBorder || m.alphaTestFlag == 1 || m.alphaChannelFlag == 1)
          row = kD3D11BlendRowAlpha;
      } else if (m.alphaChannelFlag == 1) {
        row = kD3D11BlendRowAlpha;
      }
    }
  }
  return row >= 0 && row < kD3D11BlendModeRows ? row : kD3D11BlendRowNone;
}

// The ramp of the border mode by border range: a narrower range compresses
// the border into a steeper ramp (longer in steps of the border value, a
// larger scale in the shader, a smaller weight of the offset past it).
struct BorderRamp {
  int above;  // the ramp serves ranges above this
  int length;
  float scale;
  int offsetWeight;
};
constexpr BorderRamp kBorderRamps[] = {{128, 512, 1.0f, 255}, {64, 768, 2.0f, 128}, {1, 1280, 4.0f, 64}};

// Blend-graph mode 1: a soft border over a ramp, or a hard one through the
// alpha test.
void ChooseBorder(const D3D11DrawMode& m, ShaderChoice* c) {
  const int border = m.blendBorderValue, range = m.blendBorderRange;
  if (range > 1) {
    const BorderRamp* ramp = &kBorderRamps[2];
    for (const BorderRamp& r : kBorderRamps) {
      if (range > r.above) {
        ramp = &r;
        break;
      }
    }
    const int start = ramp->length - 256;
    const int t = ramp->length - border * ramp->length / 255;
    c->vector[2] = ramp->scale;
    c->vector[3] = t >= start ? (float)((t - start) * ramp->offsetWeight / 256) / 255.0f
                              : (float)(255 - t * 255 / start) / -255.0f;
  } else {
    c->testOn = true;
    c->testFunction = kTestGreaterEqual;
    // A border of 0 would pass texels of alpha 0 that the graph's own alpha hides.
    c->testReference = border == 0 && (m.alphaTestFlag == 1 || m.alphaChannelFlag == 1) ? 1 : border;
    c->inShader = 1;
    c->row = kD3D11BlendRowNone;
    c->vector[2] = 1.0f;
  }
  c->haveVector = true;
}

// The shader and alpha test of a draw with a texture and a blend texture.
void ChooseBlendGraph(const D3D11DrawMode& m, const D3D11BlendModeRow& rowInfo, ShaderChoice* c) {
  VertexBatch& batch = g_VertexBatch;
  const bool userTest = m.alphaTestMode != -1;
  if (m.blendGraphMode == kBlendGraphBorder) {
    // Nothing passes a border of 255: the batch draws nothing.
    batch.suppress = m.blendBorderValue == 255 ? 1 : 0;
    ChooseBorder(m, c);
  } else if (m.blendGraphMode == kBlendGraphMask) {
    batch.suppress = 0;
    if (userTest) {
      c->UserAlphaTest(m);
    } else if (rowInfo.enable) {
      c->TestAboveZero();
    }
    c->inShader = userTest && c->testFunction != kTestGreater ? 1 : 0;
  } else {
    batch.suppress = 0;
    if (userTest) {
      c->UserAlphaTest(m);
    } else if (m.alphaTestFlag == 1 || rowInfo.enable || m.alphaChannelFlag == 1) {
      c->TestAboveZero();
    }
    c->inShader = c->testOn && c->testFunction != kTestGreater ? 1 : 0;
    c->vector[0] = c->vector[1] = c->vector[2] = 1.0f;
    c->vector[3] = (float)m.blendGraphValue / 255.0f;
    c->haveVector = true;
  }
}

// The textures, alpha test and pixel shader of the draw.
void ChooseShader(const D3D11DrawMode& m, const D3D11DeviceState& s, ShaderChoice* c) {
  const D3D11BlendModeRow& rowInfo = D3D11BlendModeTable[c->row];
  const int kind = rowInfo.kind;
  // Without alpha flags the texture's alpha is one (with depth testing its
  // alpha still drops texels, unless a blend graph decides).
  const int opaque =
      m.alphaTestFlag == 0 && m.alphaChannelFlag == 0 && (!s.depthStencilDesc.DepthEnable || m.blendTexture) ? 1 : 0;
  const int ignoreColor = m.switchB ? 1 : 0;
  const bool userTest = m.alphaTestMode != -1;
  if (!m.texture) {
    c->textureKind = 0;
    if (userTest) c->UserAlphaTest(m);
    c->shader = g_D3D11Shaders.noTexturePS[kind * 2 + c->inShader];
    return;
  }
  c->views[0] = m.texture->view;
  c->viewCount = 1;
  TextureTable table = kTextureAlone;
  if (!m.blendTexture) {
    c->textureKind = 1;
    if (userTest) {
      c->UserAlphaTest(m);
    } else if (m.alphaTestFlag == 1) {
      c->testOn = true;
      c->testReference = kGraphAlphaTestReference;
    } else if (rowInfo.enable && rowInfo.alphaTestAtZero) {
      c->TestAboveZero();
    }
  } else {
    c->textureKind = 2;
    c->views[1] = m.blendTexture->view;
    c->viewCount = 2;
    ChooseBlendGraph(m, rowInfo, c);
    table = m.blendGraphMode == kBlendGraphBorder ? kTextureBorder
            : m.blendGraphMode == kBlendGraphMask ? kTextureMask
                                                  : kTextureCrossFade;
  }
  c->shader = g_D3D11Shaders.texturePS[TexturedShaderIndex(table, kind, ignoreColor, opaque, c->inShader)];
  // A texture alone that nothing is added to gives the same pixels without
  // the add and the discard when its alpha lies in 0..1 (the test off then
  // passes every pixel, and zero added in proportion to the alpha stays zero)
  // and either no alpha test is on, or the failing pixels of the test
  // "greater than 0" (the blend rows' own), drawn transparent black instead,
  // blend into nothing.
  if (c->textureKind != 1 || m.addColorSet || !(opaque || AlphaNeverNegative(m.texture->format))) return;
  ID3D11PixelShader* const* plain = g_D3D11Shaders.plainTexturePS;
  if (!c->testOn) {
    c->shader = plain[PlainTexturedShaderIndex(kPlainNothingDropped, kind, ignoreColor, opaque)];
  } else if (!c->inShader && c->testReference == 0 && !WritesDepthOrStencil(s.depthStencilDesc) &&
             BlackLeavesDestination(rowInfo, m.keepDestinationAlpha != 0)) {
    c->shader = plain[PlainTexturedShaderIndex(kPlainDroppedAsBlack, kind, ignoreColor, opaque)];
  }
}

// Shadow maps in use take view slots 8 to 10, sampled clamped and linear.
void AddShadowMapViews(ShaderChoice* c) {
  for (int k = 0; k < 3 && FrontView().draw->shadowMapCount > 0; ++k) {
    ShadowMapRecord* shadow = Graphics_D3D11_GetShadowMapRecord(FrontView().draw->shadowMaps[k], 0);
    if (!shadow || !shadow->depthView) continue;
    c->views[8 + k] = shadow->colorView;
    c->viewCount = 9 + k;
    Graphics_D3D11_DeviceState_SetTextureAddressMode(D3D11_TEXTURE_ADDRESS_CLAMP, 8 + k);
    Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + k);
  }
}

// The alpha test into the pixel constants; off is reference -1 with the
// "greater" comparison, which every pixel passes.
void ApplyAlphaTest(const ShaderChoice& c, D3D11DeviceState& s) {
  const int reference = c.testOn ? c.testReference : -1;
  const int function = c.testOn ? c.testFunction : kTestGreater;
  if (s.alphaTestReference != reference || s.force) Graphics_D3D11_DeviceState_SetAlphaTestRef(reference);
  if (s.alphaTestFunction != function || s.force) Graphics_D3D11_DeviceState_SetAlphaTestMode(function);
  s.alphaTestOn = c.testOn ? 1 : 0;
  s.alphaTestInShader = c.inShader;
}

}  // namespace

int Graphics_D3D11_DeviceState_SetupShaderForDraw() {
  D3D11DrawMode& m = g_D3D11DrawMode;
  m.shaderChoiceStale = 0;
  m.textureBindingStale = 0;
  MarkSetupStale();
  if (!Device()) return -1;
  D3D11DeviceState& s = S();
  VertexBatch& batch = g_VertexBatch;

  ShaderChoice choice;
  choice.row = ChooseBlendRow(m);
  ChooseShader(m, s, &choice);
  if (choice.textureKind != 2) batch.suppress = 0;
  if (batch.textureKind != choice.textureKind) {
    // Vertices written for the old kind must not be drawn with the new one.
    if (batch.count) Graphics_D3D11_FlushVertexBatch(-1, 0);
    batch.textureKind = choice.textureKind;
  }
  AddShadowMapViews(&choice);
  if (choice.viewCount > 0) Graphics_D3D11_DeviceState_SetShaderResourceViews(0, choice.viewCount, choice.views);
  ApplyAlphaTest(choice, s);
  if (choice.haveVector) Graphics_D3D11_DeviceState_SetCommonVector0(choice.vector);
  Graphics_D3D11_DeviceState_SetBlendDesc(choice.row, m.blendValues, m.keepDestinationAlpha);
  if (s.pixelShader != choice.shader || !s.pixelShaderByChoice || s.force)
    Graphics_D3D11_DeviceState_SetPixelShader(choice.shader, 1);

  if (batch.buffer && !batch.mapped) Graphics_D3D11_FlushVertexBatch(-1, 0);
  return 0;
}

}  // namespace ReRaz
