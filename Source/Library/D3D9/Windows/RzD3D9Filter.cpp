// The Direct3D 9 filter back end's framing, draw-state keeping, shader
// loading and common pass (see RzD3D9Filter.h). The front door drives a run
// through the dispatch; the pass functions of RzD3D9FilterPasses.cpp draw
// through the common pass.
#include "D3D9/Windows/RzD3D9Filter.h"

#include <cstring>

#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"

#include "Filter/RzFilterHardware.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsView.h"
#include "Graphics/RzShaderHandle.h"

namespace ReRaz {
namespace {

// Four format classes (integer, -, float 16-bit, float 32-bit) x 18 x 18 sizes x 2 slots.
int32_t g_WorkEntries[4 * 18 * 18 * 2];
FilterSavedDrawState g_Saved;
int32_t g_VertexShader = -1;  // the vs_3_0 the ps_3_0 passes run with

struct Format {
  int32_t floatFlag = 0, channelBits = 8;
};

// The format of a pass's source or destination; false for a dead handle.
bool FormatOf(int32_t handle, Format* out) {
  if (handle == kScreenBack) return true;
  const GraphRecord* graph = GetGraphRecord(handle, 0);
  if (!graph || !graph->image) return false;
  out->floatFlag = graph->image->format.floatKind ? 1 : 0;
  out->channelBits = graph->image->format.channelBits == 32 ? 32 : 16;
  return true;
}

bool SourcePlain(const GraphRecord* graph) {
  return graph->image->tileCount == 1 && graph->drawEntryCount == 1 && graph->DrawEntries()[0].sourceX == 0 &&
         graph->DrawEntries()[0].sourceY == 0;
}

// The surface a pass draws into and, for a multisampled graph, the texture
// surface it is resolved into afterwards.
IDirect3DSurface9* TargetSurface(int32_t handle, IDirect3DSurface9** resolveInto) {
  *resolveInto = nullptr;
  if (handle == kScreenBack) return Graphics_D3D9_ScreenSurface();
  const D3D9GraphTextureRecord* tile = Graphics_D3D9_FirstTile(GetGraphRecord(handle, 0));
  if (!tile || !tile->surfaces[0]) return nullptr;
  if (tile->msSurface) {
    *resolveInto = tile->surfaces[0];
    return tile->msSurface;
  }
  return tile->surfaces[0];
}

// The pass vertex of the common draw: position, diffuse, specular, two pairs.
struct PassVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(PassVertex) == 40, "pass vertex layout");
constexpr int kCustomVertexBytes = 84;

// Makes target the render target with a viewport over all of it, the
// caller's depth buffer set aside when the pass could test against it or it
// does not fit the target. Setting the same surface or depth buffer again
// would cost the device a framebuffer change each pass.
void DrawInto(IDirect3DSurface9* target) {
  D3DSURFACE_DESC desc{};
  Direct3DSurface9_GetDesc(target, &desc);
  if (g_D3D9State.renderTargets[0] != target) {
    Graphics_D3D9_DeviceState_SetRenderTarget(target, 0);
  } else {
    Graphics_D3D9_DeviceState_SetViewportRect(0, 0, (int)desc.Width, (int)desc.Height);
  }
  FilterSavedDrawState& saved = g_Saved;
  if (!saved.depthStencil || saved.depthAside) return;
  const D3DSURFACE_DESC& depth = saved.depthDesc;
  if (FrontView().draw->depth2D.enable || depth.Width < desc.Width || depth.Height < desc.Height ||
      depth.MultiSampleType != desc.MultiSampleType || depth.MultiSampleQuality != desc.MultiSampleQuality) {
    Direct3DDevice9_SetDepthStencilSurface(nullptr);
    saved.depthAside = 1;
  }
}

bool IsModel3(int32_t shader) {
  const ShaderRecord* record = GetShaderRecord(shader, 0);
  return record && record->code && record->codeSize >= 4 &&
         ((*static_cast<const uint32_t*>(record->code) >> 8) & 0xFF) == 3;
}

// One quad of the selected user pixel shader into a surface: the 2D set-up
// under the run's draw state, then the pixel shader, the vertex path its
// model needs and the two textures.
int DrawQuad(IDirect3DSurface9* target, IDirect3DSurface9* resolveInto, const void* vertices, bool custom,
             IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* second) {
  const int32_t pixelShader = g_UserShaders.pixelShader;
  const ShaderRecord* record = GetShaderRecord(pixelShader, 0);
  if (!record || record->kind != 1 || !record->platformData || !source) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  DrawInto(target);
  if (Graphics_D3D9_BeginPrimitive(kSetup2DKeepShaders, source) < 0) return -1;
  Graphics_D3D9_DeviceState_SetPixelShader(static_cast<IDirect3DPixelShader9*>(record->platformData), 1);
  if (IsModel3(pixelShader)) {
    const int32_t vs = FilterShaderFromSlot(&g_VertexShader, "FilterVertex.vso", [](const char* name) {
      return LoadFilterShaderFromArchive(Graphics_D3D9_GetFilterShaderArchive(), name, 0);
    });
    if (vs < 0 || Graphics_D3D9_DeviceState_SetUserVertexShader(vs) < 0) return -1;
    Graphics_D3D9_DeviceState_SetVertexDeclaration(g_D3D9Shaders.declarations[custom ? 9 : 3]);
  } else {
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_SetFVF(custom ? D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8
                                            : D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
  }
  Graphics_D3D9_DeviceState_BindStageTexture(0, source);
  Graphics_D3D9_DeviceState_BindStageTexture(1, second);
  Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices,
                                  custom ? kCustomVertexBytes : (UINT)sizeof(PassVertex));
  // Later draws choose their own shaders again.
  Graphics_D3D9_DeviceState_ResetPixelShader(0);
  Graphics_D3D9_DeviceState_ResetVertexShader(0);
  g_D3D9DrawMode.dirty = 1;
  if (resolveInto) {
    Graphics_D3D9_EndScene();
    Direct3DDevice9_StretchRect(target, nullptr, resolveInto, nullptr, D3DTEXF_NONE);
  }
  return 0;
}

// Pixel-shader constants from c0 in usage layer 1 while a pass draws.
void SetPassConstants(const float* values, int vectors) {
  Graphics_D3D9_ShaderConstant_SetUseMask(&g_D3D9ConstantBank, 3);
  if (vectors > 0) {
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ConstantBank, kShaderConstantPixelFloat, 1, 0, values, vectors, 1);
  }
}
void ReleasePassConstants(int vectors) {
  if (vectors > 0) {
    Graphics_D3D9_ShaderConstant_ResetUseArea(&g_D3D9ConstantBank, kShaderConstantPixelFloat, 1, 0, vectors);
  }
}

// The shader that copies pixels unchanged (the float scale with 1 and 0).
int32_t g_CopyShader = -1;

// Draws quads of texels unchanged into a surface: each call of draw(quad)
// gives the next quad's vertices and texture, or false when done.
template <class Next>
int CopyQuads(IDirect3DSurface9* target, IDirect3DSurface9* resolve, Next next) {
  const int32_t shader = FilterShaderFromSlot(&g_CopyShader, "FloatColorScale.pso", Graphics_D3D9_Filter_LoadShader);
  if (!target || shader < 0) return -1;
  const D3D9UserShaderState saved = Graphics_D3D9_Filter_SaveUserShaderState(1);
  const float identity[2][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
  SetPassConstants(&identity[0][0], 2);
  SelectUserPixelShader(shader);
  int result = 0;
  PassVertex v[4];
  IDirect3DBaseTexture9* texture = nullptr;
  while (result == 0 && next(v, &texture)) result = DrawQuad(target, resolve, v, false, texture, nullptr);
  Graphics_D3D9_Filter_RestoreUserShaderState(saved);
  ReleasePassConstants(2);
  return result;
}

// A quad's corners: positions (x1, y1)..(x2, y2) less half a pixel, texture
// coordinates (u1, v1)..(u2, v2).
void Corners(PassVertex* v, float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2) {
  for (int c = 0; c < 4; ++c) {
    v[c] = PassVertex{};
    v[c].x = ((c & 1) ? x2 : x1) - 0.5f;
    v[c].y = ((c & 2) ? y2 : y1) - 0.5f;
    v[c].rhw = 1.0f;
    v[c].diffuse = 0xFFFFFFFF;
    v[c].u0 = (c & 1) ? u2 : u1;
    v[c].v0 = (c & 2) ? v2 : v1;
  }
}

// Copies every tile of a divided or offset source graph to its place in a
// work target of the graph's own size; the copy's handle, or -1.
int32_t CopySourceIntoWork(int32_t sourceHandle, const Format& format, int slot) {
  GraphRecord* graph = GetGraphRecord(sourceHandle, 0);
  if (!graph) return -1;
  const int32_t copy =
      Graphics_D3D9_Filter_GetWorkTexture(format.floatFlag, format.channelBits, graph->width, graph->height, slot);
  IDirect3DSurface9* resolve = nullptr;
  IDirect3DSurface9* target = copy >= 0 ? TargetSurface(copy, &resolve) : nullptr;
  graph = GetGraphRecord(sourceHandle, 0);
  if (!graph) return -1;
  int k = 0;
  const int result = CopyQuads(target, resolve, [&](PassVertex* v, IDirect3DBaseTexture9** texture) {
    for (; k < graph->drawEntryCount; ++k) {
      const GraphTileDrawEntry& e = graph->DrawEntries()[k];
      if (!e.tile || !e.tile->texture) continue;
      Corners(v, (float)e.destX, (float)e.destY, (float)(e.destX + e.width), (float)(e.destY + e.height),
              e.vertex[0][2], e.vertex[0][3], e.vertex[3][2], e.vertex[3][3]);
      *texture = D3D9Tile(*e.tile)->texture;
      ++k;
      return true;
    }
    return false;
  });
  return result == 0 ? copy : -1;
}

}  // namespace

// ---- Framing ----

namespace {
// The premultiplied forms of Hsb and GradientMap.
constexpr int kHsbPremultiplied = kFilterPremultipliedFirst + kFilterHsb - kFilterBrightClip;
constexpr int kGradientMapPremultiplied = kFilterPremultipliedFirst + kFilterGradientMap - kFilterBrightClip;
}  // namespace

int Graphics_D3D9_Filter_Begin(GraphFilterInfo* info, GraphFilterParams* params) {
  info->passCount = -1;
  if (info->mode == 1) {
    info->passCount = 1;
  } else {
    const int type = info->type;
    if ((type == kFilterHsb || type == kHsbPremultiplied) && params && params->hsbHueKind == 1) {
      info->passCount = 1;
    }
    // A gradient drawn into the multisampled draw target is read as drawn so far.
    if ((type == kFilterGradientMap || type == kGradientMapPremultiplied) && params && info->drawTargetRecord &&
        params->gradientGraph == info->drawTargetRecord->header.handle) {
      const D3D9GraphTextureRecord* tile = Graphics_D3D9_FirstTile(info->drawTargetRecord);
      if (tile && tile->msSurface && tile->surfaces[0]) {
        Graphics_D3D9_EndScene();
        Direct3DDevice9_StretchRect(tile->msSurface, nullptr, tile->surfaces[0], nullptr, D3DTEXF_NONE);
      }
    }
    if (info->passCount < 0) {
      info->passCount = type == kFilterGauss || type == kFilterHsb || type == kHsbPremultiplied ? 2 : 1;
    }
  }
  info->workFlag = 1;
  if (GraphicsCaps().hardwareShadersAvailable == 0) info->passCount = 1;
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_Filter_SaveState(&g_Saved, info->secondFlag);
  return 0;
}

int Graphics_D3D9_Filter_End() {
  Graphics_D3D9_Filter_RestoreState(&g_Saved);
  return 0;
}

int32_t Graphics_D3D9_Filter_GetWorkTexture(int floatFlag, int channelBits, int width, int height, int slot) {
  const int formatClass = floatFlag ? (channelBits == 32 ? 3 : 2) : 0;
  GraphCreateParams params;
  InitGraphCreateParamsForWork(&params, 32, 1);
  if (floatFlag) {
    params.floatFlag = 1;
    params.renderTargetFloatKind = 1;
    params.channelCount = 4;
    params.renderTargetChannels = 4;
    params.channelBits = channelBits == 32 ? 32 : 16;
  }
  return FilterWorkTarget(FilterWorkTable{g_WorkEntries, 4}, formatClass, width, height, slot, params);
}

int Graphics_D3D9_Filter_PassBegin(GraphFilterInfo* info, int32_t* passInput, int32_t* passTarget) {
  Format source, dest;
  GraphRecord* sourceGraph = GetGraphRecord(info->source, 0);
  if (!sourceGraph || !FormatOf(info->source, &source) || !FormatOf(info->dest, &dest)) return -1;
  if (GraphicsCaps().hardwareShadersAvailable == 0) {
    *passTarget = info->dest;
    return 0;
  }
  const GraphRecord* destGraph = info->dest == kScreenBack ? nullptr : GetGraphRecord(info->dest, 0);
  FilterPassFacts facts = FilterRunFacts(*info);
  facts.sourceIsGraph = 1;
  facts.destIsGraph = destGraph ? 1 : 0;
  facts.destDrawable = destGraph && destGraph->image->format.renderTarget ? 1 : 0;
  facts.sameNeedsWork = 1;
  facts.sourcePlain = SourcePlain(sourceGraph) ? 1 : 0;
  return BeginPlannedFilterPass(
      *info, facts, passInput, passTarget,
      [&](int32_t width, int32_t height, int slot) {
        return Graphics_D3D9_Filter_GetWorkTexture(dest.floatFlag, dest.channelBits, width, height, slot);
      },
      [&](int slot) { return CopySourceIntoWork(info->source, source, slot); });
}

int Graphics_D3D9_Filter_PassEnd(GraphFilterInfo* info, int32_t passTarget, int lastResult) {
  if (GraphicsCaps().hardwareShadersAvailable != 1) return 0;
  return FilterPassEndCopy(*info, passTarget, lastResult);
}

int32_t Graphics_D3D9_Filter_LoadShader(const char* fileName) {
  return LoadFilterShaderFromArchive(Graphics_D3D9_GetFilterShaderArchive(), fileName);
}

// ---- The draw state around a run ----

void Graphics_D3D9_Filter_SaveState(FilterSavedDrawState* saved, int blendFlag) {
  const DrawState& front = *FrontView().draw;
  const int slots = g_D3D9Caps.simultaneousRenderTargets > 0 && g_D3D9Caps.simultaneousRenderTargets <= 8
                        ? g_D3D9Caps.simultaneousRenderTargets
                        : 1;
  for (int i = 0; i < 8; ++i) saved->renderTargets[i] = i < slots ? g_D3D9State.renderTargets[i] : nullptr;
  for (int i = 1; i < slots; ++i) {
    if (saved->renderTargets[i]) Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, i);
  }
  saved->samplerOverride = front.samplerOverride;
  saved->blendMode = front.blendMode;
  saved->blendParam = front.blendParam;
  saved->drawFilterMode = front.drawFilterMode;
  saved->alphaTestMode = front.alphaTestMode;
  saved->alphaTestParam = front.alphaTestParam;
  // Each pass and copy picks its sampling, and the passes' 2D set-up (no
  // lighting or fog flags) turns lighting and fog off on the device by
  // itself: switching those here too would only cost device calls (48
  // sampler states a change) and a full set-up of the caller's next draw.
  SetDrawSamplerOverride(0);
  SetBlendModeParam(blendFlag ? blendFlag : 14, 255);
  SetAlphaTestMode(8, 0);
  // The depth buffer stays bound until a pass needs it aside (DrawInto).
  saved->depthStencil = nullptr;
  saved->depthAside = 0;
  if (g_D3D9.device && SUCCEEDED(Direct3DDevice9_GetDepthStencilSurface(&saved->depthStencil)) &&
      saved->depthStencil) {
    Direct3DSurface9_GetDesc(saved->depthStencil, &saved->depthDesc);
  }
}

void Graphics_D3D9_Filter_RestoreState(FilterSavedDrawState* saved) {
  if (g_D3D9.device) {
    if (saved->depthAside) Direct3DDevice9_SetDepthStencilSurface(saved->depthStencil);
    if (saved->depthStencil) Direct3D9_ReleaseSurface(saved->depthStencil);
    saved->depthStencil = nullptr;
    saved->depthAside = 0;
  }
  for (int i = 0; i < 8; ++i) {
    if (saved->renderTargets[i] && g_D3D9State.renderTargets[i] != saved->renderTargets[i]) {
      Graphics_D3D9_DeviceState_SetRenderTarget(saved->renderTargets[i], i);
    }
  }
  // The viewport cache saw every change the run made.
  const PixelRect& area = FrontView().draw->drawArea;
  Graphics_D3D9_DeviceState_SetViewportRect(area.left, area.top, area.right, area.bottom);
  SetAlphaTestMode(saved->alphaTestMode, saved->alphaTestParam);
  SetDrawFilterMode(saved->drawFilterMode);
  SetBlendModeParam(saved->blendMode, saved->blendParam);
  SetDrawSamplerOverride(saved->samplerOverride);
}

D3D9UserShaderState Graphics_D3D9_Filter_SaveUserShaderState(int slots) {
  D3D9UserShaderState state{};
  state.vertexShader = g_UserShaders.vertexShader;
  state.pixelShader = g_UserShaders.pixelShader;
  state.count = slots < 2 ? slots : 2;
  for (int i = 0; i < state.count; ++i) state.textures[i] = g_UserShaders.textures[i];
  return state;
}

void Graphics_D3D9_Filter_RestoreUserShaderState(const D3D9UserShaderState& state) {
  for (int i = 0; i < state.count; ++i) BindUserShaderTexture(i, state.textures[i] == 0 ? -1 : state.textures[i]);
  SelectUserVertexShader(state.vertexShader);
  SelectUserPixelShader(state.pixelShader);
}

// ---- The common pass ----

int Graphics_D3D9_Filter_DrawPass(GraphFilterInfo* info, int divisor, const float* customVertices) {
  GraphRecord* source = GetGraphRecord(info->source, 0);
  if (!source) return -1;
  IDirect3DSurface9* resolve = nullptr;
  IDirect3DSurface9* target = TargetSurface(info->dest, &resolve);
  if (!target) return -1;
  IDirect3DBaseTexture9* second = nullptr;
  PassVertex v[4] = {};
  if (!customVertices) {
    int32_t tw = 0, th = 0;
    if (QueryGraphTextureSize(info->source, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
    // A later pass reads the previous pass's result, which lies at the
    // destination position of its target.
    const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
    const int x1 = info->passIndex > 0 ? info->destX : info->srcX1;
    const int y1 = info->passIndex > 0 ? info->destY : info->srcY1;
    const int d = divisor > 0 ? divisor : 1;
    for (int c = 0; c < 4; ++c) {
      v[c].x = (float)(info->destX + ((c & 1) ? w / d : 0)) - 0.5f;
      v[c].y = (float)(info->destY + ((c & 2) ? h / d : 0)) - 0.5f;
      v[c].rhw = 1.0f;
      v[c].u0 = (float)(x1 + ((c & 1) ? w : 0)) / (float)tw;
      v[c].v0 = (float)(y1 + ((c & 2) ? h : 0)) / (float)th;
    }
  }
  if (info->mode == 1) {
    GraphRecord* blend = GetGraphRecord(info->blendGraph, 0);
    if (!blend || blend->drawEntryCount < 1 || !blend->DrawEntries()[0].tile) return -1;
    if (!customVertices) {
      const GraphTileDrawEntry& e = blend->DrawEntries()[0];
      if (info->blendRectGiven) {
        const float bw = (float)e.tile->textureWidth, bh = (float)e.tile->textureHeight;
        const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
        const int x2 = info->blendRectScaled ? info->blendX2 : info->blendX1 + w;
        const int y2 = info->blendRectScaled ? info->blendY2 : info->blendY1 + h;
        for (int c = 0; c < 4; ++c) {
          v[c].u1 = (float)(e.sourceX + ((c & 1) ? x2 : info->blendX1)) / bw;
          v[c].v1 = (float)(e.sourceY + ((c & 2) ? y2 : info->blendY1)) / bh;
        }
      } else {
        for (int c = 0; c < 4; ++c) {
          v[c].u1 = e.vertex[c][2];
          v[c].v1 = e.vertex[c][3];
        }
      }
    }
    BindUserShaderTexture(1, info->blendGraph);
  }
  BindUserShaderTexture(0, info->source);
  if (g_UserShaders.textures[1] > 0) second = Graphics_D3D9_HandleTexture(g_UserShaders.textures[1]);
  const void* vertices = customVertices ? static_cast<const void*>(customVertices) : static_cast<const void*>(v);
  return DrawQuad(target, resolve, vertices, customVertices != nullptr, Graphics_D3D9_HandleTexture(info->source),
                  second);
}

int Graphics_D3D9_Filter_RunPass(GraphFilterInfo* info, const D3D9FilterPass& pass) {
  SetDrawFilterMode(pass.linear ? 1 : 0);
  const D3D9UserShaderState saved =
      Graphics_D3D9_Filter_SaveUserShaderState(pass.second >= 0 || info->mode == 1 ? 2 : 1);
  SetPassConstants(pass.constants, pass.vectors);
  SelectUserPixelShader(pass.shader);
  if (pass.second >= 0) BindUserShaderTexture(1, pass.second);
  const int result = Graphics_D3D9_Filter_DrawPass(info, pass.divisor, pass.vertices);
  Graphics_D3D9_Filter_RestoreUserShaderState(saved);
  ReleasePassConstants(pass.vectors);
  return result;
}

int Graphics_D3D9_Filter_StretchRow(const GraphFilterInfo* info, int bottom) {
  IDirect3DSurface9* resolve = nullptr;
  IDirect3DSurface9* target = TargetSurface(info->dest, &resolve);
  int32_t tw = 0, th = 0;
  if (!target || QueryGraphTextureSize(info->source, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
  const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
  const float row = ((float)info->srcY2 - 0.5f) / (float)th;
  bool done = false;
  return CopyQuads(target, resolve, [&](PassVertex* v, IDirect3DBaseTexture9** texture) {
    if (done) return false;
    done = true;
    Corners(v, (float)info->destX, (float)(info->destY + h), (float)(info->destX + w), (float)bottom,
            (float)info->srcX1 / (float)tw, row, (float)info->srcX2 / (float)tw, row);
    *texture = Graphics_D3D9_HandleTexture(info->source);
    return *texture != nullptr;
  });
}

}  // namespace ReRaz
