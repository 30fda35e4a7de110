// The device objects behind the engine's handles on Direct3D 9: released all
// together before the device goes and made again when it is back, and the
// texture behind a graph or shadow-map handle as the draw modes bind it.
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzHandle.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Recreation.h"
#include "D3D9/Windows/RzD3D9Settings.h"
#include "D3D9/Windows/RzD3D9State.h"

namespace ReRaz {

namespace {

D3D9GraphTextureRecord* FirstTile(const GraphRecord* graph) {
  if (!graph || !graph->image || graph->image->tileCount <= 0 || !graph->image->tiles) return nullptr;
  return reinterpret_cast<D3D9GraphTextureRecord*>(graph->image->tiles[0].texture);
}

}  // namespace

IDirect3DBaseTexture9* Graphics_D3D9_HandleTexture(int32_t handle) {
  if (GraphRecord* graph = GetGraphRecord(handle, 0)) {
    const D3D9GraphTextureRecord* tile = FirstTile(graph);
    return tile ? tile->texture : nullptr;
  }
  if (const D3D9ShadowMapRecord* shadow = Graphics_D3D9_ShadowMapRecord(handle)) return shadow->texture;
  return nullptr;
}

IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture() {
  const int32_t white = GetWhiteDummyGraph();
  return white >= 0 ? Graphics_D3D9_HandleTexture(white) : nullptr;
}

int Graphics_D3D9_ReleaseHandleObjects() {
  ReleaseHandleDeviceObjects<D3D9Recreation>();
  Graphics_D3D9_ReleaseMemCacheObjects();
  return 0;
}

int Graphics_D3D9_RecreateHandleObjects() {
  Graphics_D3D9_RecreateMemCacheObjects();
  RecreateHandleDeviceObjects<D3D9Recreation>();
  return 0;
}

}  // namespace ReRaz
