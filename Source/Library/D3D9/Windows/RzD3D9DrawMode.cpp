// The Direct3D 9 draw mode: the parameters a draw is made with (blend mode,
// blend graph, alpha test, textures, switches), their application as render
// states, stage programs or a built-in pixel shader, the 2D set-up that
// pushes the front-end's draw state, and the prologue of every 2D primitive.
#include <cstring>

#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsState.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

// Parameters for the next draw, written by the setters and resolved by
// Graphics_D3D9_DeviceState_ApplyDrawMode. Three flags carry the pending work: changed asks for a
// full resolve of blend, alpha test and stages, textureChanged alone only rebinds textures, and
// dirty makes Graphics_D3D9_BeginPrimitive run the 2D set-up again. A new setter has to raise the
// right ones, or its value stays unsent.
D3D9DrawModeParams g_D3D9DrawMode;

namespace {

// Reference of the alpha test of images that use alpha testing.
constexpr DWORD kImageAlphaTestRef = 16;
// Caller-defined blends: factor indices 0-10 and operation indices 0-4.
constexpr int kCallerFactors = 11;
constexpr int kCallerOps = 5;
// A table rather than an offset, because the caller's order differs from the D3DBLEND values:
// index 6 gives D3DBLEND_DESTCOLOR, which is 9, while D3DBLEND_DESTALPHA, which is 7, sits at
// index 8.
constexpr int32_t kCallerFactorTable[kCallerFactors] = {
    D3DBLEND_ZERO,      D3DBLEND_ONE,         D3DBLEND_SRCCOLOR,  D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA,
    D3DBLEND_SRCALPHASAT};
// Marks a blend factor or operation the mode does not define; SendBlendValue then leaves the
// device's value as it is.
constexpr int32_t kNotSet = -1;

// The front-end's switches this engine does not have yet: all off.
constexpr int kAlphaFromParameter = 0;
constexpr int kTextColorSwitch = 0;
constexpr int kIgnoreTextureColorSwitch = 0;
constexpr int kBlendAlphaOptionSwitch = 0;

D3D9DeviceState& S() { return g_D3D9State; }
D3D9DrawModeParams& M() { return g_D3D9DrawMode; }
bool HasDevice() { return g_D3D9.device != nullptr; }

// The factors and operations a draw is blended with.
struct Blend {
  int32_t enable, separate;
  // D3DBLEND and D3DBLENDOP values, or kNotSet.
  int32_t src, dest, op, srcAlpha, destAlpha, opAlpha;
};

// The resolved mode: what the application sends.
struct Resolved {
  bool alphaTest;
  DWORD alphaFunc, alphaRef;
  DWORD textureFactor;
  Blend blend;
  // Stays at a count of 0 on the shader path, which is why the stage loop also tests shaderPath
  // before it binds a texture.
  D3D9StageProgram program;
  // Indexed by stage; a null entry unbinds whatever the stage held.
  IDirect3DBaseTexture9* textures[kD3D9Stages];
  IDirect3DPixelShader9* shader;
  bool shaderPath;
};

// The textures of the stages for the current texture and blend graph.
void StageTextures(IDirect3DBaseTexture9* textures[kD3D9Stages]) {
  const D3D9DrawModeParams& m = M();
  for (int i = 0; i < kD3D9Stages; ++i) textures[i] = nullptr;
  // Without a blend graph the image alone sits on stage 0.
  if (!m.blendTexture) {
    textures[0] = m.texture;
    return;
  }
  switch (m.blendGraphMode) {
    case 0:
      textures[0] = m.blendTexture;
      // In mode 0 the image is bound twice, on stages 1 and 3, so kD3D9Stages has to be at least
      // 4.
      textures[1] = textures[3] = m.texture;
      break;
    case 1:
      textures[0] = m.blendTexture;
      // An image with an alpha channel moves to stage 2. ApplyBorderFade picks its stage by the
      // same test when it ignores the texture colour, so the two must change together.
      textures[m.imageAlphaChannel ? 2 : 1] = m.texture;
      break;
    default:
      textures[0] = m.texture;
      textures[1] = m.blendTexture;
      break;
  }
}

// The row of a blend mode (a caller-defined blend maps its own values); false
// for caller values outside their tables.
bool BlendOfMode(int mode, Blend* b) {
  // A mode outside the table falls back to row 0 rather than being refused; only caller-defined
  // values can make this return false.
  const D3D9BlendModeRow& row = D3D9BlendModeTable[mode >= 0 && mode < kD3D9BlendModeRows ? mode : 0];
  *b = Blend{row.enable, row.separateAlpha, row.src, row.dest, row.op, row.srcAlpha, row.destAlpha, row.opAlpha};
  if (mode != kD3D9BlendModeCallerDefined) return true;
  const int32_t* v = M().blendValues;
  auto factor = [](int32_t index, int32_t* out) {
    if (index < 0 || index >= kCallerFactors) return false;
    *out = kCallerFactorTable[index];
    return true;
  };
  // The operations run consecutively from D3DBLENDOP_ADD (1) to D3DBLENDOP_MAX (5), so indices 0
  // to 4 need just an offset: index 2 gives 3, D3DBLENDOP_REVSUBTRACT.
  auto op = [](int32_t index, int32_t* out) {
    if (index < 0 || index >= kCallerOps) return false;
    *out = D3DBLENDOP_ADD + index;
    return true;
  };
  // The values are, in order, enable, source, destination, operation, then the same three for
  // alpha. On an index out of range the chain stops with the blend half filled, so a caller must
  // drop it when the result is false.
  b->enable = v[0] ? 1 : 0;
  return factor(v[1], &b->src) && factor(v[2], &b->dest) && op(v[3], &b->op) && factor(v[4], &b->srcAlpha) &&
         factor(v[5], &b->destAlpha) && op(v[6], &b->opAlpha);
}

D3D9StageRecord StageOf(uint16_t alphaOp, uint16_t alphaArg1, uint16_t alphaArg2, uint16_t colorOp,
                        uint16_t colorArg1, uint16_t colorArg2) {
  D3D9StageRecord r{};
  r.alphaOp = alphaOp, r.alphaArg1 = alphaArg1, r.alphaArg2 = alphaArg2;
  r.colorOp = colorOp, r.colorArg1 = colorArg1, r.colorArg2 = colorArg2;
  return r;
}

// The untextured programs, one stage on coordinate set 0.
void UntexturedProgram(int type, bool fixedSubtract, D3D9StageProgram* p, IDirect3DBaseTexture9** texture) {
  constexpr uint16_t D = D3DTA_DIFFUSE, T = D3DTA_TEXTURE, F = D3DTA_TFACTOR, Cu = D3DTA_CURRENT;
  constexpr uint16_t kLeave = kD3D9Leave;
  // The shared alpha part passes the vertex alpha through unchanged; the cases below differ in how
  // they treat colour.
  const uint16_t alpha[3] = {D3DTOP_SELECTARG2, D, D};
  p->count = 1;
  // Plain pass-through of the vertex colour and alpha. The caller asks for it when the subtract
  // mode was not replaced by the native one.
  if (fixedSubtract) {
    p->stages[0] = StageOf(D3DTOP_SELECTARG2, D, D, D3DTOP_SELECTARG1, D, kLeave);
    return;
  }
  switch (type) {
    case 1:
      // The colour fades towards the texture factor as alpha falls: colour * alpha + factor * (1 -
      // alpha). The factor is white for untextured draws, so a channel of 0.2 at alpha 0.5 becomes
      // 0.2 * 0.5 + 1.0 * 0.5 = 0.6.
      p->stages[0] = StageOf(alpha[0], alpha[1], alpha[2], D3DTOP_BLENDDIFFUSEALPHA, D, F);
      break;
    case 2:
      p->stages[0] = StageOf(alpha[0], alpha[1], alpha[2], D3DTOP_SELECTARG1, D | D3DTA_COMPLEMENT, kLeave);
      break;
    case 3:
    case 6:
      // x4 needs a second factor: the white graph as texture.
      p->stages[0] = StageOf(alpha[0], alpha[1], alpha[2], D3DTOP_MODULATE4X, D, T);
      *texture = Graphics_D3D9_WhiteTexture();
      // Type 6 adds a stage that scales the x4 result by the vertex alpha: a channel of 0.2
      // becomes 0.8, and at alpha 0.5 ends as 0.4. The first stage's alpha is handed on unchanged.
      if (type == 6) p->stages[p->count++] = StageOf(D3DTOP_SELECTARG1, Cu, kLeave, D3DTOP_MODULATE, Cu, D | D3DTA_ALPHAREPLICATE);
      break;
    case 4:
      p->stages[0] = StageOf(alpha[0], alpha[1], alpha[2], D3DTOP_MODULATE, D, D | D3DTA_ALPHAREPLICATE);
      break;
    case 5:
      // Inverted colour scaled by alpha: a channel of 0.2 at alpha 0.5 gives 0.8 * 0.5 = 0.4.
      p->stages[0] =
          StageOf(alpha[0], alpha[1], alpha[2], D3DTOP_MODULATE, D | D3DTA_COMPLEMENT, D | D3DTA_ALPHAREPLICATE);
      break;
    default:
      p->stages[0] = StageOf(alpha[0], alpha[1], alpha[2], D3DTOP_SELECTARG2, D, D);
      break;
  }
}

// Ignoring the texture colour: the texture argument becomes the texture factor (stage 0).
void IgnoreColorWithFactor(D3D9StageRecord* stage) {
  auto swap = [](uint16_t* arg) {
    // Only the source bits are replaced, so a modifier survives: a complemented texture argument
    // becomes the complemented texture factor.
    if ((*arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE) *arg = (uint16_t)((*arg & ~D3DTA_SELECTMASK) | D3DTA_TFACTOR);
  };
  // kD3D9Leave is a marker and not an argument, so it must not go through the mask.
  if (stage->colorArg1 != kD3D9Leave) swap(&stage->colorArg1);
  if (stage->colorArg2 != kD3D9Leave) swap(&stage->colorArg2);
}

// The border fade of blend-graph mode 1 (the graph's alpha wipes in by the
// blend graph); returns the draw-suppress flag.
bool ApplyBorderFade(Resolved* r, bool imageAlpha) {
  const D3D9DrawModeParams& m = M();
  const int p = m.blendGraphParam[0], range = m.blendGraphParam[1];
  // A range above 1 gives a soft edge by blending; 0, 1 or less gives a hard edge by the alpha
  // test in the other branch.
  if (range > 1) {
    r->blend.enable = 1;
    r->alphaTest = false;
    // Steeper ranges scale the blend alpha up before the threshold.
    int op, limit;
    if (range <= 64) {
      op = D3DTOP_MODULATE4X, limit = 1280;
    } else if (range <= 128) {
      op = D3DTOP_MODULATE2X, limit = 768;
    } else {
      op = D3DTOP_MODULATE, limit = 512;
    }
    if (r->program.count > 1) r->program.stages[1].alphaOp = (uint16_t)op;
    // As p goes from 0 to 255, t falls from limit to 0. With a range of 128, limit is 768 and h is
    // 512: p = 0 gives t = 768 and adds 128, p = 85 gives t = 512 and adds 0, p = 170 gives t =
    // 256 and subtracts 128, and p = 255 subtracts 255.
    const int t = limit - p * limit / 255;
    const int h = limit - 256;
    int alpha;
    // Above h the texture factor's alpha is added, below it is subtracted. The divisor matches the
    // scale chosen above, 4 or 2, because the next stage multiplies the sum by it.
    if (t >= h) {
      r->program.stages[0].alphaOp = D3DTOP_ADD;
      alpha = range <= 64 ? (t - h) / 4 : range <= 128 ? (t - h) / 2 : (t - h) * 255 / 256;
    } else {
      r->program.stages[0].alphaOp = D3DTOP_SUBTRACT;
      alpha = 255 - t * 255 / h;
    }
    // The alpha travels in the top byte of the factor and the colour stays white.
    r->textureFactor = (DWORD)(alpha & 0xFF) << 24 | 0xFFFFFF;
  } else {
    r->alphaTest = true;
    r->alphaFunc = D3DCMP_GREATEREQUAL;
    // Pixels whose alpha is at least p pass. At p = 0 even alpha 0 would pass, so images with
    // transparency use 1, which keeps their fully transparent pixels out.
    r->alphaRef = (DWORD)(p == 0 && imageAlpha ? 1 : p);
    r->blend.enable = 0;
    r->textureFactor = 0x00FFFFFF;
  }
  // The image's colour is replaced by the current colour, or dropped from a product by selecting
  // the second argument. Stages of another form are left as they are.
  if (m.ignoreTextureColor) {
    D3D9StageRecord& s = r->program.stages[m.imageAlphaChannel ? 2 : 1];
    if (s.colorOp == D3DTOP_SELECTARG1 && s.colorArg1 == D3DTA_TEXTURE) {
      s.colorArg1 = D3DTA_CURRENT;
    } else if (s.colorOp == D3DTOP_SELECTARG1 && s.colorArg1 == (D3DTA_TEXTURE | D3DTA_COMPLEMENT)) {
      s.colorArg1 = D3DTA_CURRENT | D3DTA_COMPLEMENT;
    } else if ((s.colorOp == D3DTOP_MODULATE || s.colorOp == D3DTOP_MODULATE2X || s.colorOp == D3DTOP_MODULATE4X) &&
               s.colorArg1 == D3DTA_TEXTURE) {
      s.colorOp = D3DTOP_SELECTARG2;
    }
  }
  // At 255 the fade is at its end, and the result goes into the batch's drawSuppress.
  return p == 255;
}

// Steps 4-8 of the application without a caller record: false when nothing changed.
int ResolveOwnMode(Resolved* r, bool shaderPathAllowed) {
  D3D9DrawModeParams& m = M();
  D3D9DeviceState& s = S();
  // Results: 0 when the mode is resolved into r and still has to be sent, 1 when just the textures
  // differed and are already bound, -1 when nothing changed, -2 when the caller's blend values are
  // refused.
  if (!s.force && !m.changed) {
    if (!m.textureChanged) return -1;
    IDirect3DBaseTexture9* textures[kD3D9Stages];
    StageTextures(textures);
    for (int i = 0; i < kD3D9Stages; ++i) {
      // A stage that holds a texture but gets none is included, so it is unbound rather than left
      // with the old one.
      if (textures[i] || s.stages[i].texture) Graphics_D3D9_DeviceState_BindStageTexture(i, textures[i]);
    }
    m.textureChanged = 0;
    m.dirty = 1;
    return 1;
  }
  // Cleared before the blend values are checked, so a refused blend is not tried again until a
  // setter raises changed or force is on.
  m.changed = m.textureChanged = 0;
  m.dirty = 1;
  const bool textured = m.texture != nullptr;
  int mode = m.blendMode;
  // No blend mode still needs a choice. A blend graph in mode 1 always blends by alpha, modes 0
  // and 2 do so for images with an alpha channel or alpha test, and without a blend graph just the
  // alpha channel counts. Otherwise a target with alpha gets the copy mode.
  if (mode == kDrawBlendNone) {
    if (FrontView().draw->alphaTarget) mode = kDrawBlendCopy;
    if (textured) {
      const bool alphaImage = m.imageAlphaChannel || m.imageAlphaTest;
      if (m.blendTexture ? m.blendGraphMode == 1 || ((m.blendGraphMode == 0 || m.blendGraphMode == 2) && alphaImage)
                         : m.imageAlphaChannel) {
        mode = kDrawBlendAlpha;
      }
    }
  }
  // Has to come before the lookups below: the table row, the type and the untextured program all
  // follow the replaced mode.
  if (mode == kDrawBlendSubtract && g_D3D9Caps.blendOpNative) mode = kDrawBlendSubtractNative;
  if (!BlendOfMode(mode, &r->blend)) return -2;
  const int type = D3D9BlendModeTable[mode >= 0 && mode < kD3D9BlendModeRows ? mode : 0].type;
  const D3D9BlendModeRow& row = D3D9BlendModeTable[mode >= 0 && mode < kD3D9BlendModeRows ? mode : 0];
  // A blend graph always takes the fixed-function stages, whatever the caller allows.
  r->shaderPath = shaderPathAllowed && !m.blendTexture;
  // Reset on each full resolve, since only the border fade sets it again; otherwise a finished
  // fade would go on suppressing later draws.
  g_D3D9Batch.drawSuppress = 0;

  if (!textured) {
    if (r->shaderPath) {
      r->shader = g_D3D9Shaders.noTexture[type][0];
    } else {
      UntexturedProgram(type, mode == kDrawBlendSubtract, &r->program, &r->textures[0]);
    }
    Graphics_D3D9_SetBatchTextureKind(0);
    return 0;
  }
  StageTextures(r->textures);
  if (!m.blendTexture) {
    int alphaMode = m.imageAlphaChannel ? 1 : m.imageAlphaTest ? 2 : 0;
    // Depth testing picks the program or shader of an alpha-tested image. The alpha test state
    // itself still follows imageAlphaTest and the blend row below.
    if (alphaMode == 0 && s.depthEnable == 1) alphaMode = 2;
    Graphics_D3D9_SetBatchTextureKind(1);
    if (r->shaderPath) {
      r->shader = g_D3D9Shaders.texture[0][type][m.ignoreTextureColor ? 1 : 0][alphaMode == 0 ? 1 : 0][0];
    } else {
      r->program = Graphics_D3D9_GetStageProgram(
          D3D9StageProgramIndex(type, 0, m.useDiffuseRGB ? 1 : 0, m.useDiffuseAlpha ? 1 : 0, alphaMode));
      if (m.ignoreTextureColor) IgnoreColorWithFactor(&r->program.stages[0]);
    }
    if (m.imageAlphaTest) {
      // The comparison is strictly greater: alpha 16 is dropped and 17 is drawn.
      r->alphaTest = true, r->alphaFunc = D3DCMP_GREATER, r->alphaRef = kImageAlphaTestRef;
    } else if (row.enable && row.alphaTestOnBlend) {
      // A reference of 0 drops just the fully transparent pixels.
      r->alphaTest = true, r->alphaFunc = D3DCMP_GREATER, r->alphaRef = 0;
    }
    return 0;
  }
  // With a blend graph: the fixed-function programs.
  const int alphaMode = m.imageAlphaChannel ? 1 : m.imageAlphaTest ? 2 : 0;
  // Blend-graph index 0 of the program table is the case without a blend graph, hence the + 1.
  r->program = Graphics_D3D9_GetStageProgram(D3D9StageProgramIndex(type, m.blendGraphMode + 1, m.useDiffuseRGB ? 1 : 0,
                                                                   m.useDiffuseAlpha ? 1 : 0, alphaMode));
  Graphics_D3D9_SetBatchTextureKind(2);
  switch (m.blendGraphMode) {
    case 0:
      if (m.imageAlphaTest || r->blend.enable || m.imageAlphaChannel) {
        r->alphaTest = true, r->alphaFunc = D3DCMP_GREATER, r->alphaRef = 0;
      }
      // The blend strength is passed to the stages as the factor's alpha: 128 gives 0x80FFFFFF.
      r->textureFactor = (DWORD)(m.blendGraphParam[0] & 0xFF) << 24 | 0xFFFFFF;
      break;
    case 1:
      g_D3D9Batch.drawSuppress = ApplyBorderFade(r, m.imageAlphaChannel || m.imageAlphaTest);
      break;
    default:
      if (r->blend.enable) r->alphaTest = true, r->alphaFunc = D3DCMP_GREATER, r->alphaRef = 0;
      if (m.ignoreTextureColor && r->program.count > 0) r->program.stages[0].colorArg1 = D3DTA_DIFFUSE;
      break;
  }
  return 0;
}

// The texture of a graph or shadow-map handle of a caller record (first tile).
IDirect3DBaseTexture9* HandleTexture(intptr_t handle) {
  return Graphics_D3D9_HandleTexture((int32_t)handle);
}

void SendRenderState(DWORD* cache, D3DRENDERSTATETYPE state, DWORD value) {
  // The cache decides whether a call is made, so a render state set elsewhere must update its
  // cache field too, or a later send may be skipped wrongly. Force sends equal values as well.
  if (!S().force && *cache == value) return;
  Direct3DDevice9_SetRenderState(state, value);
  *cache = value;
}

// A factor or operation; "not set" leaves it, except that a forced re-send
// sends the held value again.
void SendBlendValue(DWORD* cache, D3DRENDERSTATETYPE state, int32_t value) {
  if (value == kNotSet) {
    if (S().force && *cache > 1) Direct3DDevice9_SetRenderState(state, *cache);
    return;
  }
  SendRenderState(cache, state, (DWORD)value);
}

void SendStageValue(int stage, D3DTEXTURESTAGESTATETYPE type, uint16_t value, DWORD* cache) {
  // A left value is not sent even under force.
  if (value == kD3D9Leave) return;
  if (!S().force && *cache == value) return;
  Direct3DDevice9_SetTextureStageState((DWORD)stage, type, value);
  *cache = value;
}

}  // namespace

// ---- Application ----

int Graphics_D3D9_DeviceState_ApplyDrawMode(const D3D9DrawModeRecord* record, int keepStageOps, int handles,
                                             int allowShader) {
  if (!HasDevice()) return -1;
  D3D9DeviceState& s = S();
  D3D9DrawModeParams& m = M();
  Resolved r{};
  r.alphaFunc = D3DCMP_GREATER;
  r.textureFactor = 0xFFFFFFFF;
  // Defaults of the own mode: no blending and nothing set, so the factors on the device stay as
  // they are unless a table row or option fills them in.
  r.blend = Blend{0, 0, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet};
  if (record) {
    r.alphaTest = record->alphaTestEnable != 0;
    r.alphaRef = (DWORD)record->alphaRef;
    r.alphaFunc = (DWORD)record->alphaFunc;
    r.blend = Blend{record->blendEnable, record->separateAlphaEnable, record->src,      record->dest,
                    record->op,          record->srcAlpha,            record->destAlpha, record->opAlpha};
    r.textureFactor = record->textureFactor;
    // A longer record is cut to the stages there are, which keeps the loop inside the arrays.
    r.program.count = record->stageCount > kD3D9Stages ? kD3D9Stages : record->stageCount;
    for (int i = 0; i < r.program.count; ++i) {
      r.program.stages[i] = record->stages[i];
      // With handles set, the record's texture field holds a graph or shadow-map handle and not a
      // pointer.
      r.textures[i] = handles ? HandleTexture((intptr_t)record->stages[i].texture) : record->stages[i].texture;
    }
  } else {
    const int own = ResolveOwnMode(&r, g_D3D9Shaders.used && allowShader);
    // The textures are already bound and no other state differs, so the rest is skipped.
    if (own == 1) return 0;
    if (own == -1) return -1;
    // Reached only after a resolve. When nothing changed, the line above returns first and an
    // earlier refusal stands, so Graphics_D3D9_BeginPrimitive keeps failing until the values
    // change.
    m.refused = own == -2;
    if (m.refused) return -1;
  }

  // Step 9: a different number of stages re-sends the filters to all of them.
  if (r.program.count != s.stagesInUse) {
    s.stagesInUse = r.program.count;
    const int saved = s.force;
    // Force is raised for these filter calls alone and put back afterwards, so the states below
    // are still sent by the caller's setting.
    s.force = 1;
    if (s.filterMode <= 2) Graphics_D3D9_DeviceState_SetDrawFilterMode(s.filterMode);
    if (s.maxAnisotropyAll > 0) {
      const int all = s.maxAnisotropyAll;
      s.maxAnisotropyAll = 0;
      Graphics_D3D9_DeviceState_SetMaxAnisotropy(all, -1);
    }
    s.force = saved;
  }
  // An alpha test set by the caller replaces the one derived from the image or blend mode; -1
  // means none is set. A caller's record keeps its own test.
  if (!record && m.alphaTestMode != -1) {
    r.alphaTest = true;
    r.alphaFunc = (DWORD)m.alphaTestMode;
    r.alphaRef = (DWORD)m.alphaTestRef;
  }
  if (!record && m.blendAlphaOption) {
    r.blend.separate = 1;
    // Zero times the source plus one times the destination leaves the target's alpha untouched
    // while the colour blends as before.
    r.blend.srcAlpha = D3DBLEND_ZERO, r.blend.destAlpha = D3DBLEND_ONE, r.blend.opAlpha = D3DBLENDOP_ADD;
  }

  // Step 13: render states.
  SendRenderState(&s.alphaFunc, D3DRS_ALPHAFUNC, r.alphaFunc);
  SendRenderState(&s.alphaRef, D3DRS_ALPHAREF, r.alphaRef);
  SendRenderState(&s.alphaTestEnable, D3DRS_ALPHATESTENABLE, r.alphaTest ? TRUE : FALSE);
  SendRenderState(&s.alphaBlendEnable, D3DRS_ALPHABLENDENABLE, r.blend.enable ? TRUE : FALSE);
  if (!r.shaderPath) SendRenderState(&s.textureFactor, D3DRS_TEXTUREFACTOR, r.textureFactor);
  const DWORD tf = r.textureFactor;
  // The factor as floats in the order blue, green, red, alpha: 0x80FFFFFF gives 1, 1, 1 and about
  // 0.502. Unlike the render state above, this constant is also sent on the shader path.
  const float factor[4] = {(float)(tf & 0xFF) / 255.0f, (float)((tf >> 8) & 0xFF) / 255.0f,
                           (float)((tf >> 16) & 0xFF) / 255.0f, (float)(tf >> 24) / 255.0f};
  if (s.force || std::memcmp(factor, s.textureFactorConstant, sizeof factor) != 0) {
    std::memcpy(s.textureFactorConstant, factor, sizeof factor);
    Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, 5, factor, 1);
  }
  SendBlendValue(&s.srcBlend, D3DRS_SRCBLEND, r.blend.src);
  SendBlendValue(&s.destBlend, D3DRS_DESTBLEND, r.blend.dest);
  SendBlendValue(&s.blendOp, D3DRS_BLENDOP, r.blend.op);
  SendRenderState(&s.separateAlpha, D3DRS_SEPARATEALPHABLENDENABLE, r.blend.separate ? TRUE : FALSE);
  SendBlendValue(&s.srcBlendAlpha, D3DRS_SRCBLENDALPHA, r.blend.srcAlpha);
  SendBlendValue(&s.destBlendAlpha, D3DRS_DESTBLENDALPHA, r.blend.destAlpha);
  SendBlendValue(&s.blendOpAlpha, D3DRS_BLENDOPALPHA, r.blend.opAlpha);

  // Step 14: the stages, the program's and its terminating record.
  const int stageCount = r.program.count < kD3D9Stages ? r.program.count + 1 : kD3D9Stages;
  const bool fixedPath = !r.shaderPath;
  // Direct3D ignores the texture stage operations while a pixel shader is bound, so it has to go
  // before they can take effect.
  if (!keepStageOps && fixedPath) Graphics_D3D9_DeviceState_ResetPixelShader(0);
  int used = 0;
  for (int i = 0; i < stageCount; ++i) {
    // Stages after a disabled one have no effect, so the loop may stop; their textures are unbound
    // further down.
    if (!s.force && i >= 2 && (r.shaderPath || s.stages[i - 1].alphaOp == D3DTOP_DISABLE)) break;
    const D3D9StageRecord stage = i < r.program.count
                                      ? r.program.stages[i]
                                      : StageOf(D3DTOP_DISABLE, kD3D9Leave, kD3D9Leave, D3DTOP_DISABLE, kD3D9Leave,
                                                kD3D9Leave);
    // The terminating stage gets no texture. On the shader path the program is empty, so stage 0
    // is bound through the second half of the test.
    Graphics_D3D9_DeviceState_BindStageTexture(i, i < r.program.count || r.shaderPath ? r.textures[i] : nullptr);
    D3D9StageCache& c = s.stages[i];
    if (fixedPath && i < g_D3D9Caps.maxTextureBlendStages && i < r.program.count) {
      SendStageValue(i, D3DTSS_TEXCOORDINDEX, (uint16_t)stage.texCoordIndex, &c.texCoordIndex);
    }
    if (!keepStageOps) {
      if (fixedPath) {
        // D3DTSS_RESULTARG is valid only on devices that report the temporary register capability.
        if (g_D3D9Caps.tssArgTemp)
          SendStageValue(i, D3DTSS_RESULTARG, stage.resultToTemp ? D3DTA_TEMP : D3DTA_CURRENT, &c.resultArg);
        SendStageValue(i, D3DTSS_ALPHAOP, stage.alphaOp, &c.alphaOp);
        SendStageValue(i, D3DTSS_ALPHAARG1, stage.alphaArg1, &c.alphaArg1);
        SendStageValue(i, D3DTSS_ALPHAARG2, stage.alphaArg2, &c.alphaArg2);
        SendStageValue(i, D3DTSS_COLOROP, stage.colorOp, &c.colorOp);
        SendStageValue(i, D3DTSS_COLORARG1, stage.colorArg1, &c.colorArg1);
        SendStageValue(i, D3DTSS_COLORARG2, stage.colorArg2, &c.colorArg2);
      } else if (i == 0) {
        Graphics_D3D9_DeviceState_SetPixelShader(r.shader, 1);
      }
    }
    used = i + 1;
  }
  // Stages past the program just lose their textures, as the chain has already ended. Under force
  // their operations and arguments are also put back to fixed values, so cache and device agree
  // again.
  for (int i = used; i < kD3D9Stages; ++i) {
    D3D9StageCache& c = s.stages[i];
    if (c.texture) Graphics_D3D9_DeviceState_BindStageTexture(i, nullptr);
    if (!s.force) continue;
    Graphics_D3D9_DeviceState_BindStageTexture(i, nullptr);
    SendStageValue(i, D3DTSS_COLOROP, D3DTOP_DISABLE, &c.colorOp);
    SendStageValue(i, D3DTSS_ALPHAOP, D3DTOP_DISABLE, &c.alphaOp);
    SendStageValue(i, D3DTSS_COLORARG1, 0, &c.colorArg1);
    SendStageValue(i, D3DTSS_COLORARG2, 0, &c.colorArg2);
    SendStageValue(i, D3DTSS_ALPHAARG1, 0, &c.alphaArg1);
    SendStageValue(i, D3DTSS_ALPHAARG2, 0, &c.alphaArg2);
    if (g_D3D9Caps.tssArgTemp) SendStageValue(i, D3DTSS_RESULTARG, D3DTA_CURRENT, &c.resultArg);
    if (i < g_D3D9Caps.maxTextureBlendStages) SendStageValue(i, D3DTSS_TEXCOORDINDEX, 0, &c.texCoordIndex);
  }
  return 0;
}

// Applies a mode at once, outside the 2D set-up. Queued vertices are flushed first because they
// belong to the old mode. Raising all the flags afterwards makes the next primitive resolve its
// own mode again instead of drawing with the states of this record.
int Graphics_D3D9_DeviceState_SetupDrawMode(const D3D9DrawModeRecord* record, int keepStageOps, int handles,
                                            int allowShader) {
  if (!HasDevice()) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  const int result = Graphics_D3D9_DeviceState_ApplyDrawMode(record, keepStageOps, handles, allowShader);
  D3D9DrawModeParams& m = M();
  m.changed = m.textureChanged = m.dirty = 1;
  return result;
}

// ---- Parameter setters ----

namespace {
// The setters' common pattern: equal values return at once unless forced;
// otherwise flush (unless forced and the setter skips that), store, dirty.
bool Prepare(bool same, bool flushUnderForce) {
  if (!S().force && same) return false;
  // The flush has to come before the new value is stored, since the batched vertices must still be
  // drawn with the old one.
  if (!S().force || flushUnderForce) Graphics_D3D9_FlushVertexBatch(0);
  return true;
}
}  // namespace

int Graphics_D3D9_DrawMode_SetTexture(IDirect3DBaseTexture9* texture) {
  if (!HasDevice()) return -1;
  D3D9DrawModeParams& m = M();
  if (!Prepare(m.texture == texture, false)) return 0;
  // Swapping one texture for another needs just a rebind, but going to or from none picks another
  // program and alpha test, so the whole mode is resolved again.
  if ((m.texture == nullptr) != (texture == nullptr)) m.changed = 1;
  m.texture = texture;
  m.textureChanged = 1;
  m.dirty = 1;
  return 0;
}

int Graphics_D3D9_DrawMode_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height) {
  if (!HasDevice()) return -1;
  D3D9DrawModeParams& m = M();
  // Without a texture the size does not matter, so clearing twice counts as equal.
  const bool same = m.blendTexture == texture &&
                    (!texture || (m.blendWidth == (float)width && m.blendHeight == (float)height));
  if (!Prepare(same, false)) return 0;
  if ((m.blendTexture == nullptr) != (texture == nullptr)) m.changed = 1;
  m.blendTexture = texture;
  // A size of zero or less keeps the previous one, which also avoids dividing by zero. A 256 x 128
  // graph stores the inverses 1/256 and 1/128.
  if (texture && width > 0 && height > 0) {
    m.blendWidth = (float)width, m.blendHeight = (float)height;
    m.blendInvWidth = 1.0f / (float)width, m.blendInvHeight = 1.0f / (float)height;
  }
  m.textureChanged = 1;
  m.dirty = 1;
  return 0;
}

int Graphics_D3D9_DrawMode_SetBlendGraphParam(int mode, const int32_t* params) {
  if (!HasDevice()) return -1;
  D3D9DrawModeParams& m = M();
  bool same = m.blendGraphMode == mode;
  // Mode 0 reads one parameter, mode 1 reads two and the others read none, so params may be null
  // only outside modes 0 and 1.
  if (mode == 0) same = same && m.blendGraphParam[0] == params[0];
  if (mode == 1) same = same && m.blendGraphParam[0] == params[0] && m.blendGraphParam[1] == params[1];
  // Other modes skip the test and the flush.
  if (mode >= 0 && mode <= 2) {
    if (!Prepare(same, false)) return 0;
  }
  if (mode == 0) m.blendGraphParam[0] = params[0];
  if (mode == 1) m.blendGraphParam[0] = params[0], m.blendGraphParam[1] = params[1];
  m.blendGraphMode = mode;
  m.changed = 1;
  m.dirty = 1;
  return 0;
}

int Graphics_D3D9_DrawMode_SetAlphaTest(int mode, int reference) {
  if (!HasDevice()) return -1;
  D3D9DrawModeParams& m = M();
  if (!Prepare(m.alphaTestMode == mode && m.alphaTestRef == reference, true)) return 0;
  m.alphaTestMode = mode, m.alphaTestRef = reference;
  m.changed = m.dirty = 1;
  return 0;
}

int Graphics_D3D9_DrawMode_SetBlendMode(int blendMode, const int32_t* blendValues, int alphaTest, int alphaChannel) {
  if (!HasDevice()) return -1;
  D3D9DrawModeParams& m = M();
  // The whole array is compared and copied in every blend mode, so blendValues must point to a
  // full set even when the mode is not caller-defined.
  const bool same = m.blendMode == blendMode && std::memcmp(m.blendValues, blendValues, sizeof m.blendValues) == 0 &&
                    m.imageAlphaTest == alphaTest && m.imageAlphaChannel == alphaChannel;
  if (!Prepare(same, true)) return 0;
  m.blendMode = blendMode;
  std::memcpy(m.blendValues, blendValues, sizeof m.blendValues);
  m.imageAlphaTest = alphaTest, m.imageAlphaChannel = alphaChannel;
  m.changed = m.dirty = 1;
  return 0;
}

namespace {
// The field must be one of g_D3D9DrawMode's own, as the flags raised here belong to that record.
int SetSwitch(int32_t* field, int value) {
  if (!HasDevice()) return -1;
  if (!Prepare(*field == value, true)) return 0;
  *field = value;
  M().changed = M().dirty = 1;
  return 0;
}
}  // namespace

int Graphics_D3D9_DrawMode_SetIgnoreTextureColor(int value) { return SetSwitch(&M().ignoreTextureColor, value); }
int Graphics_D3D9_DrawMode_SetUseDiffuseAlpha(int value) { return SetSwitch(&M().useDiffuseAlpha, value); }
int Graphics_D3D9_DrawMode_SetUseDiffuseRGB(int value) { return SetSwitch(&M().useDiffuseRGB, value); }
int Graphics_D3D9_DrawMode_SetBlendAlphaOption(int value) { return SetSwitch(&M().blendAlphaOption, value); }

void Graphics_D3D9_DrawMode_Reset() {
  D3D9DrawModeParams& m = M();
  m = D3D9DrawModeParams{};
  m.dirty = m.changed = 1;
  // No ordinary parameter equals -1, so setting mode 0 with 0 after a reset is not taken for
  // unchanged.
  m.blendGraphParam[0] = -1;
  // -1 means no alpha test of the caller; 0 would switch one on in the application.
  m.alphaTestMode = -1;
}

// ---- The 2D set-up ----

void Graphics_D3D9_DeviceState_SetupDraw2D(uint32_t flags) {
  D3D9DrawModeParams& m = M();
  D3D9DeviceState& s = S();
  const DrawState& front = *FrontView().draw;
  // Cleared at the start and not at the end: a setter that changes something below raises it
  // again, so the next primitive runs the set-up once more.
  m.dirty = 0;
  NoticeDrawStateApplied();
  if (!HasDevice()) return;

  if (!(flags & kSetup2DKeepShaders)) {
    Graphics_D3D9_DeviceState_ResetVertexShader(1);
    if (s.pixelShader && (!s.pixelShaderUser || s.force)) Graphics_D3D9_DeviceState_ResetPixelShader(0);
  }
  s.vertexBuffer = nullptr;
  s.indexBuffer = nullptr;

  if ((flags & kSetup2DLighting) && !front.lightingOff) {
    if (front.lightsChanged) {
      ApplyLightsToDevice();
    } else if (!s.lighting) {
      Graphics_D3D9_DeviceState_SetLighting(1);
    }
    if (TakeMaterialChange()) {
      D3DMATERIAL9 material{};
      const MaterialParams& f = front.material;
      material.Diffuse = D3DCOLORVALUE{f.diffuse[0], f.diffuse[1], f.diffuse[2], f.diffuse[3]};
      material.Ambient = D3DCOLORVALUE{f.ambient[0], f.ambient[1], f.ambient[2], f.ambient[3]};
      material.Specular = D3DCOLORVALUE{f.specular[0], f.specular[1], f.specular[2], f.specular[3]};
      material.Emissive = D3DCOLORVALUE{f.emissive[0], f.emissive[1], f.emissive[2], f.emissive[3]};
      material.Power = f.power;
      Graphics_D3D9_DeviceState_SetMaterial(&material, front.materialAdjust);
    }
    Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(front.ignoreVertexDiffuse ? 0 : 1);
    Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(front.ignoreVertexSpecular ? 0 : 1);
  } else if (s.lighting) {
    Graphics_D3D9_DeviceState_SetLighting(0);
    m.dirty = 1;
  }

  const int specular = (flags & kSetup2DSpecular) && !front.specularOff ? 1 : 0;
  if (s.specularEnable != specular) Graphics_D3D9_DeviceState_SetSpecularEnable(specular);

  const DepthSettings& depth = (flags & kSetup2DDepth3D) ? front.depth3D : front.depth2D;
  if (depth.enable) {
    Graphics_D3D9_DeviceState_SetDepthEnable(depth.enable);
    Graphics_D3D9_DeviceState_SetDepthWriteEnable(depth.writeEnable);
    // Compare functions start at 1, so 0 means not set and becomes less or equal.
    Graphics_D3D9_DeviceState_SetDepthFunc(depth.compareFunction ? depth.compareFunction : D3DCMP_LESSEQUAL);
    Graphics_D3D9_DeviceState_SetDepthBias(depth.bias);
  } else if (s.depthEnable) {
    // The state is sent directly and not through a setter, so the flush is done by hand; queued
    // draws still need the depth test.
    if (!s.force) Graphics_D3D9_FlushVertexBatch(0);
    Direct3DDevice9_SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    s.depthEnable = 0;
    m.dirty = 1;
    if (!(flags & kSetup2DDepth3D) && s.depthWriteEnable) Graphics_D3D9_DeviceState_SetDepthWriteEnable(0);
  }
  // Fill modes start at 1; 0 means not set and becomes solid.
  const int fill = front.fillMode ? front.fillMode : D3DFILL_SOLID;
  if (s.fillMode != fill) Graphics_D3D9_DeviceState_SetFillMode(fill);
  const int fog = (flags & kSetup2DFog) ? front.fogEnable : 0;
  if (s.fogEnable != fog) Graphics_D3D9_DeviceState_SetFogEnable(fog);

  const bool shaderPath = g_D3D9Shaders.used != 0;
  const bool specularOn = (flags & kSetup2DDepth3D) && s.specularEnable;
  if (!(flags & kSetup2DKeepDrawMode)) {
    const Setup2DImageAlpha alpha = ImageAlphaOfSetup2D(flags, front.blendMode, front.drawFilterMode);
    const uint32_t bright = front.drawBright & 0xFFFFFF;
    // White brightness leaves colours as they are, so the vertex colour is needed only when the
    // draw brings its own or brightness tints it: 0x8080FF switches it on.
    const int useRGB = (flags & kSetup2DDiffuseRgb) || bright != 0xFFFFFF || kTextColorSwitch ? 1 : 0;
    const int useAlpha = (flags & kSetup2DDiffuseAlpha) || front.blendMode != kDrawBlendNone || kAlphaFromParameter ? 1 : 0;
    if (m.useDiffuseRGB != useRGB) Graphics_D3D9_DrawMode_SetUseDiffuseRGB(useRGB);
    if (m.useDiffuseAlpha != useAlpha) Graphics_D3D9_DrawMode_SetUseDiffuseAlpha(useAlpha);
    if (m.ignoreTextureColor != kIgnoreTextureColorSwitch) Graphics_D3D9_DrawMode_SetIgnoreTextureColor(kIgnoreTextureColorSwitch);
    if (m.blendAlphaOption != kBlendAlphaOptionSwitch) Graphics_D3D9_DrawMode_SetBlendAlphaOption(kBlendAlphaOptionSwitch);
    Graphics_D3D9_DrawMode_SetBlendMode(front.blendMode, front.blendValues, alpha.alphaTest, alpha.alphaChannel);
    Graphics_D3D9_DrawMode_SetAlphaTest(front.alphaTestMode, front.alphaTestParam);
    // With specular on, the built-in pixel shaders are refused and the fixed-function stages are
    // used.
    const int allow = specularOn ? 0 : 1;
    // Tested after all the setters above, because they are what raises these flags.
    if (m.changed || m.textureChanged) {
      Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, allow);
    } else if (shaderPath && ((!s.pixelShaderUser && !specularOn) || (s.pixelShaderUser && specularOn))) {
      Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, allow);
    }
  } else if (shaderPath) {
    if (!s.pixelShaderUser && !specularOn) {
      Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 1);
    } else if (s.pixelShaderUser && specularOn) {
      Graphics_D3D9_DeviceState_ApplyDrawMode(nullptr, 0, 1, 0);
    }
  }

  const int shade = (flags & kSetup2DGouraud) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
  if (s.shadeMode != shade) Graphics_D3D9_DeviceState_SetShadeMode(shade);
  // A filter mode outside 0 to 2 leaves the device's filters alone.
  if (front.drawFilterMode >= 0 && front.drawFilterMode <= 2 && s.filterMode != front.drawFilterMode)
    Graphics_D3D9_DeviceState_SetDrawFilterMode(front.drawFilterMode);
  if (front.maxAnisotropy > 0 && s.maxAnisotropyAll != front.maxAnisotropy)
    Graphics_D3D9_DeviceState_SetMaxAnisotropy(front.maxAnisotropy, -1);
  if (flags & kSetup2DCull) {
    Graphics_D3D9_DeviceState_SetCullMode(front.cullMode);
  } else if (s.cullMode != 0) {
    // As with the depth test, this state bypasses its setter, so the queued draws are flushed
    // first.
    if (!s.force) Graphics_D3D9_FlushVertexBatch(0);
    Direct3DDevice9_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    s.cullMode = 0;
    m.dirty = 1;
  }
  const CameraState& camera = *FrontView().camera;
  // Sent once and then marked as sent, so draws that follow skip it until the mark is cleared.
  if (!camera.textureTransformSent) {
    D3DMATRIX matrix;
    std::memcpy(&matrix, &camera.textureTransformF, sizeof matrix);
    Graphics_D3D9_DeviceState_SetTextureTransform(camera.textureTransformStage == 1 ? 1 : 0, &matrix, -1);
    NoticeTextureTransformSent();
  }
  if (flags & kSetup2DAddressModes) {
    for (int i = 0; i < 8; ++i) {
      // Address modes start at 1; 0 means not set and becomes clamp.
      const int u = front.textureAddressU[i] ? front.textureAddressU[i] : D3DTADDRESS_CLAMP;
      const int v = front.textureAddressV[i] ? front.textureAddressV[i] : D3DTADDRESS_CLAMP;
      if (s.samplers[i].address[0] != (DWORD)u) Graphics_D3D9_DeviceState_SetTextureAddressU(u, i);
      if (s.samplers[i].address[1] != (DWORD)v) Graphics_D3D9_DeviceState_SetTextureAddressV(v, i);
    }
  } else {
    // Without the flag the first four samplers go back to clamping on all three axes, which undoes
    // the modes an earlier draw with the flag left there.
    for (int i = 0; i < 4; ++i) {
      const D3D9SamplerCache& c = s.samplers[i];
      const bool clamped = c.address[0] == D3DTADDRESS_CLAMP && c.address[1] == D3DTADDRESS_CLAMP &&
                           c.address[2] == D3DTADDRESS_CLAMP;
      if (!clamped || s.force)
        Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, i);
    }
  }
  // Remembered so that Graphics_D3D9_BeginPrimitive repeats the set-up for a primitive with other
  // flags even when no state is dirty.
  m.lastSetupFlags = flags;
}

// The texture is set before the test because a change raises dirty, which then brings the set-up
// on. If nothing is dirty and the flags match, the draw goes on with the states already there. A
// result of -1 means the blend values were refused and the caller must not draw.
int Graphics_D3D9_BeginPrimitive(uint32_t flags, IDirect3DBaseTexture9* texture) {
  Graphics_D3D9_BeginScene();
  D3D9DrawModeParams& m = M();
  if (m.texture != texture) Graphics_D3D9_DrawMode_SetTexture(texture);
  if (FrontView().draw->stateDirty || m.dirty || m.lastSetupFlags != flags) Graphics_D3D9_DeviceState_SetupDraw2D(flags);
  return m.refused ? -1 : 0;
}

}  // namespace ReRaz
