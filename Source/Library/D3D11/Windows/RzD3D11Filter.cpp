// The Direct3D 11 filter back end's framing, shader loading and common pass
// (see RzD3D11Filter.h). The front door drives a run through the dispatch;
// the pass functions of RzD3D11FilterPasses.cpp draw through the common pass.
#include "D3D11/Windows/RzD3D11Filter.h"

#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Resources.h"

#include "Filter/RzFilterHardware.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzShaderHandle.h"

namespace ReRaz {
namespace {

// Two format classes (integer, floating point) x 18 x 18 sizes x 2 slots.
int32_t g_WorkEntries[2 * 18 * 18 * 2];

// A texture of the filter's images: a graph's first tile, a shadow map, or
// (targets only) the back screen.
struct FilterTexture {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  // Stays null when the graph's texture has no render targets; such an image can be read, but
  // TargetOf refuses it.
  ID3D11RenderTargetView* target = nullptr;
  ID3D11Texture2D* resolveFrom = nullptr;  // a multisampled target's own texture
  // Null for shadow maps and the back screen, so the passes also use it as the test for whether
  // the handle names a graph.
  GraphRecord* graph = nullptr;
  // 0 integer, 1 floating point; it selects the format class of the work textures made to match
  // this image.
  int32_t floatClass = 0;
};

// Looks the handle up first as a graph, then as a shadow map. `out` may be partly filled when this
// returns false, so use it only after true.
bool TextureOf(int32_t handle, bool depth, FilterTexture* out) {
  if (GraphRecord* graph = GetGraphRecord(handle, 0)) {
    // A graph without a loaded first tile fails here and is not tried as a shadow map.
    if (!graph->image || graph->image->tileCount < 1 || !graph->image->tiles[0].texture) return false;
    const GraphTextureRecord* t = graph->image->tiles[0].texture;
    out->graph = graph;
    // With `depth` set, the texture and view are the graph's depth pair; a graph that has none
    // fails the test at the end of this branch.
    out->texture = depth ? t->depthTexture : t->texture;
    out->view = depth ? t->depthShaderView : t->view;
    out->target = t->targets ? t->targets[0] : nullptr;
    out->resolveFrom = t->msTexture;
    out->floatClass = graph->image->format.floatKind ? 1 : 0;
    return out->texture && out->view;
  }
  if (ShadowMapRecord* shadow = Graphics_D3D11_GetShadowMapRecord(handle, 0)) {
    // `depth` makes no difference here: a shadow map gives its colour texture either way.
    out->texture = shadow->colorTexture;
    out->view = shadow->colorView;
    out->target = shadow->colorTarget;
    out->floatClass = shadow->floatFormat ? 1 : 0;
    return out->texture != nullptr;
  }
  return false;
}

// Like TextureOf, but the image must also have a render target, and the back screen is accepted.
bool TargetOf(int32_t handle, FilterTexture* out) {
  if (handle != kScreenBack) return TextureOf(handle, false, out) && out->target;
  // A sub back buffer, when there is one, stands in for the main swap chain's. `graph` and
  // `resolveFrom` stay null for the screen, so DrawPass does not resolve it.
  if (g_SubBackBuffer.texture) {
    out->texture = g_SubBackBuffer.msTexture ? g_SubBackBuffer.msTexture : g_SubBackBuffer.texture;
    out->target = g_SubBackBuffer.target;
  } else {
    const SwapChainEntry& main = g_SwapChains.entries[g_D3D11Renderer.mainSwapChain];
    out->texture = main.backBuffer;
    out->target = main.backBufferTarget;
  }
  return out->texture && out->target;
}

// Copies every tile of a divided or offset source graph to its place in a
// work target of the graph's own size; the copy's handle, or -1.
int32_t CopySourceIntoWork(const FilterTexture& source, int32_t sourceHandle, int slot) {
  GraphRecord* graph = source.graph;
  const int32_t copy = Graphics_D3D11_Filter_GetWorkTexture(source.floatClass, graph->width, graph->height, slot);
  FilterTexture target;
  if (copy < 0 || !TargetOf(copy, &target)) return -1;
  // Looked up again by handle once the work target has been fetched; the loop uses only this
  // pointer, not the one taken before that call.
  GraphRecord* refreshed = GetGraphRecord(sourceHandle, 0);
  if (!refreshed) return -1;
  for (int k = 0; k < refreshed->drawEntryCount; ++k) {
    const GraphTileDrawEntry& e = refreshed->DrawEntries()[k];
    const GraphTextureRecord* tile = e.tile ? e.tile->texture : nullptr;
    // A tile without a texture or view is skipped, and its area of the work target is left as it
    // was.
    if (!tile || !tile->view) continue;
    // Same size on both sides, so nothing is scaled: an entry with sourceX 0, destX 256 and width
    // 256 copies columns 0..256 to 256..512.
    const PixelRect from{e.sourceX, e.sourceY, e.sourceX + e.width, e.sourceY + e.height};
    const PixelRect to{e.destX, e.destY, e.destX + e.width, e.destY + e.height};
    Graphics_D3D11_StretchRect(tile->texture, tile->view, &from, target.texture, target.target, &to, 0, 0, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
  }
  return copy;
}

// True when texture coordinates equal graph coordinates: one tile, drawn once, from its origin. A
// graph cut from x = 32 of a one-tile image is not plain. The image must exist, which TextureOf
// has checked.
bool SourcePlain(const GraphRecord* graph) {
  return graph->image->tileCount == 1 && graph->drawEntryCount == 1 && graph->DrawEntries()[0].sourceX == 0 &&
         graph->DrawEntries()[0].sourceY == 0;
}

}  // namespace

int Graphics_D3D11_Filter_Begin(GraphFilterInfo* info, GraphFilterParams*) {
  if (info->mode == 0 && info->type == kFilterGauss) {
    info->passCount = 2;
    info->workFlag = 1;
  } else if (info->mode == 0 && info->type == kFilterSsao) {
    info->passCount = 3;
    info->workFlag = 1;
  } else {
    info->passCount = 1;
    // A single pass needs the work flag only when it moves the image: source corner (0, 0) to
    // destination (16, 0) gives 1, equal corners give 0.
    info->workFlag = info->srcX1 != info->destX || info->srcY1 != info->destY ? 1 : 0;
  }
  return 0;
}

// `formatClass` must be 0 or 1, as it also picks the part of g_WorkEntries used; the table has
// room for two slots per size.
int32_t Graphics_D3D11_Filter_GetWorkTexture(int formatClass, int width, int height, int slot) {
  GraphCreateParams params;
  InitGraphCreateParamsForWork(&params, 32, 1);
  // A render target takes its float kind from its own field.
  params.floatFlag = formatClass;
  params.renderTargetFloatKind = formatClass;
  return FilterWorkTarget(FilterWorkTable{g_WorkEntries, 2}, formatClass, width, height, slot, params);
}

int Graphics_D3D11_Filter_PassBegin(GraphFilterInfo* info, int32_t* passInput, int32_t* passTarget) {
  FilterTexture source, dest;
  if (!TextureOf(info->source, false, &source)) return -1;
  // The back screen has no record to look up, so `dest` stays empty: it counts as no graph, and
  // its work textures take the integer class.
  if (info->dest != kScreenBack && !TextureOf(info->dest, false, &dest)) return -1;
  FilterPassFacts facts = FilterRunFacts(*info);
  facts.sourceIsGraph = source.graph ? 1 : 0;
  facts.destIsGraph = dest.graph ? 1 : 0;
  facts.destDrawable = dest.graph && dest.graph->image->format.renderTarget ? 1 : 0;
  facts.sourcePlain = source.graph && SourcePlain(source.graph) ? 1 : 0;
  // The planner calls back for what it needs: the first lambda gives a work texture in the
  // destination's format class, the second a copy of the source in the source's own class.
  return BeginPlannedFilterPass(
      *info, facts, passInput, passTarget,
      [&](int32_t width, int32_t height, int slot) {
        return Graphics_D3D11_Filter_GetWorkTexture(dest.floatClass, width, height, slot);
      },
      [&](int slot) { return CopySourceIntoWork(source, info->source, slot); });
}

int Graphics_D3D11_Filter_PassEnd(GraphFilterInfo* info, int32_t passTarget, int lastResult) {
  return FilterPassEndCopy(*info, passTarget, lastResult);
}

int32_t Graphics_D3D11_Filter_LoadShader(const char* fileName) {
  return LoadFilterShaderFromArchive(Graphics_D3D11_GetFilterShaderArchive(), fileName);
}

// Stretches the last source row down from the image's lower edge to `bottom`. With source rows
// 0..100, destY 20 and bottom 128, row 99 fills rows 120..128.
int Graphics_D3D11_Filter_StretchRow(const GraphFilterInfo* info, int bottom) {
  FilterTexture source, target;
  if (!TextureOf(info->source, false, &source) || !TargetOf(info->dest, &target)) return -1;
  const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
  const PixelRect row{info->srcX1, info->srcY2 - 1, info->srcX2, info->srcY2};
  const PixelRect below{info->destX, info->destY + h, info->destX + w, bottom};
  return Graphics_D3D11_StretchRect(source.texture, source.view, &row, target.texture, target.target, &below, 0, 0,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
}

// Draws one pass from the source image to the target with the given pixel shader, plus optional
// second and third images. Every lookup comes before the draw, so a -1 return means nothing was
// drawn.
int Graphics_D3D11_Filter_DrawPass(GraphFilterInfo* info, const D3D11FilterDraw& draw) {
  FilterTexture source, target, second, third;
  if (!TextureOf(info->source, false, &source) || !TargetOf(info->dest, &target)) return -1;
  const ShaderRecord* shader = GetShaderRecord(draw.shader, 0);
  // Only kind 1 passes, because platformData is cast to a pixel shader below.
  if (!shader || shader->kind != 1 || !shader->platformData) return -1;

  // A later pass reads the previous pass's result, which lies at the
  // destination position of its target.
  const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
  const PixelRect from = info->passIndex > 0 ? PixelRect{info->destX, info->destY, info->destX + w, info->destY + h}
                                             : PixelRect{info->srcX1, info->srcY1, info->srcX2, info->srcY2};
  const int divisor = draw.divisor > 0 ? draw.divisor : 1;
  // The divisor shrinks only the target area, in whole pixels: a width of 100 with divisor 8 draws
  // 12 columns.
  const PixelRect to{info->destX, info->destY, info->destX + w / divisor, info->destY + h / divisor};

  const int32_t secondHandle = info->mode ? info->blendGraph : draw.second;
  PixelRect secondRect{};
  // With a nonzero mode the second image is required; in mode 0 a negative handle means there is
  // none. It must be a graph, since its rectangle comes from the first draw entry.
  if (secondHandle >= 0 || info->mode) {
    if (!TextureOf(secondHandle, draw.secondDepth != 0, &second) || !second.graph) return -1;
    const GraphTileDrawEntry& e = second.graph->DrawEntries()[0];
    if (info->mode && info->blendRectGiven) {
      // The blend rectangle is relative to the graph, so the entry's source offset is added. With
      // sourceX 100, blendX1 10 and w 50, the unscaled span is 110..160; a scaled one ends at 100
      // + blendX2 instead.
      secondRect.left = e.sourceX + info->blendX1;
      secondRect.top = e.sourceY + info->blendY1;
      secondRect.right = e.sourceX + (info->blendRectScaled ? info->blendX2 : info->blendX1 + w);
      secondRect.bottom = e.sourceY + (info->blendRectScaled ? info->blendY2 : info->blendY1 + h);
    } else {
      secondRect = PixelRect{e.sourceX, e.sourceY, e.sourceX + e.width, e.sourceY + e.height};
    }
  }
  if (draw.third >= 0 && !TextureOf(draw.third, false, &third)) return -1;

  RendererConstantBuffer* buffer = g_D3D11Renderer.cbFilter;
  // Bound before the draw, as the pass's shader reads its parameters from pixel shader slot 3.
  Graphics_D3D11_ConstantBuffer_SetPS(3, 1, &buffer);
  Graphics_D3D11_StretchRect(source.texture, source.view, &from, target.texture, target.target, &to, draw.linear,
                             0, nullptr, static_cast<ID3D11PixelShader*>(shader->platformData), second.texture,
                             second.view, second.view ? &secondRect : nullptr, draw.vertices, draw.third >= 0 ? 1 : 0,
                             third.view, (int8_t)(draw.thirdWrap ? 1 : 0));
  // A multisampled target is resolved into its plain texture, which is the one TextureOf hands to
  // a later pass. `resolveFrom` is set only for graphs, so target.graph is not null here.
  if (target.resolveFrom) {
    D3D11DeviceContext_ResolveSubresource(target.graph->image->tiles[0].texture->texture, 0, target.resolveFrom, 0,
                                          target.graph->image->tiles[0].texture->format);
  }
  return 0;
}

}  // namespace ReRaz
