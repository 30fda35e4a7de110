// Direct3D 9 graph textures: the device objects of every texture tile of a
// graph (plain, cube map, render target with or without multisampling and
// depth), the transfer of CPU images into them through system-memory
// surfaces, their release, fills, copies between graphs and the copy of a
// movie decoder's YUV surface. Called by the front-end's dispatch
// (RzD3D9BackEnd.cpp), by the handle re-creation and by the loading thread
// through the hand-over forms of the call layer.
#include <cstring>

#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Movie/RzMovie.h"
#include "Image/RzPixelConvert.h"
#include "Movie/RzTheora.h"
#include "Core/Windows/RzComRelease.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

namespace {

// Front-end compression codes 1-5 are DXT1-DXT5; 6 and 7 have no Direct3D 9 format.
constexpr D3DFORMAT kBlockFormatOfCode[8] = {D3DFMT_UNKNOWN, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3,
                                             D3DFMT_DXT4,    D3DFMT_DXT5, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN};

// An index outside the table gives D3DFMT_UNKNOWN, which Graphics_D3D9_CreateGraphTexture turns
// into an error.
D3DFORMAT GraphFormat(const GraphImageInfo* image) {
  const int index = image->colorFormatIndex;
  return index >= 0 && index < kD3D9FormatCount ? g_D3D9Formats.formats[index] : D3DFMT_UNKNOWN;
}

// Bytes of one 4 x 4 block of a DXT format.
int BlockBytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8 : 16; }

// The record's cube flag picks the interface to release, so it must still be the one the texture
// was created with. Clearing the pointer lets a later creation build a new texture.
void ReleaseBaseTexture(D3D9GraphTextureRecord* r) {
  if (!r->texture) return;
  if (r->cube) {
    Direct3D9_ReleaseCubeTexture(static_cast<IDirect3DCubeTexture9*>(r->texture));
  } else {
    Direct3D9_ReleaseTexture(static_cast<IDirect3DTexture9*>(r->texture));
  }
  r->texture = nullptr;
}

// The cache's bindings of a surface about to go are forgotten (the device's own go with the next set).
void ForgetSurface(IDirect3DSurface9* surface) {
  // A pointer left in the cache would be used after the release, for example by the clear, which
  // asks target 0 for its size.
  if (!surface) return;
  D3D9DeviceState& s = g_D3D9State;
  for (IDirect3DSurface9*& target : s.renderTargets) {
    if (target == surface) target = nullptr;
  }
}

// Objects already in the record are kept and the missing ones made, so the call can be repeated. A
// failure returns -1 and leaves what was created in the record, for
// Graphics_D3D9_ReleaseGraphTextures to free.
int CreateTileObjects(D3D9GraphTextureRecord* r, const GraphTileEntry& tile, const GraphImageInfo* image,
                      D3DFORMAT format, int handOver) {
  const bool target = image->format.renderTarget != 0;
  // Zero must not reach Direct3D, where it asks for the full mip chain; here it means one level.
  const UINT levels = image->levelCount > 0 ? (UINT)image->levelCount : 1u;
  const DWORD usage = target ? D3DUSAGE_RENDERTARGET : 0;
  r->format = format;
  r->cube = image->format.cubeMap ? 1 : 0;
  r->levels = (int32_t)levels;
  if (!r->texture) {
    HRESULT hr;
    if (r->cube) {
      IDirect3DCubeTexture9* cube = nullptr;
      // A cube map has square faces, so the width alone is its edge length. The default pool keeps
      // the texture in device memory, which is why images arrive through system-memory surfaces.
      hr = Direct3DDevice9_CreateCubeTexture_ASync((UINT)tile.textureWidth, levels, usage, format, D3DPOOL_DEFAULT,
                                                   &cube, nullptr, handOver);
      r->texture = SUCCEEDED(hr) ? cube : nullptr;
    } else {
      IDirect3DTexture9* plain = nullptr;
      hr = Direct3DDevice9_CreateTexture_ASync((UINT)tile.textureWidth, (UINT)tile.textureHeight, levels, usage, format,
                                               D3DPOOL_DEFAULT, &plain, nullptr, handOver);
      r->texture = SUCCEEDED(hr) ? plain : nullptr;
    }
    if (!r->texture) {
      AddLogFormatUtf16(u"テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n", (int)format,
                        tile.textureWidth, tile.textureHeight);
      return -1;
    }
  }
  for (int face = 0; face < (r->cube ? 6 : 1); ++face) {
    // The level 0 surface of a face is held for the life of the texture, since drawing, fills and
    // resolves use it directly.
    if (r->surfaces[face]) continue;
    const HRESULT hr =
        r->cube ? Direct3DCubeTexture9_GetCubeMapSurface_ASync(static_cast<IDirect3DCubeTexture9*>(r->texture),
                                                               (D3DCUBEMAP_FACES)face, 0, &r->surfaces[face], handOver)
                : Direct3DTexture9_GetSurfaceLevel_ASync(static_cast<IDirect3DTexture9*>(r->texture), 0,
                                                         &r->surfaces[face], handOver);
    if (FAILED(hr)) {
      r->surfaces[face] = nullptr;
      AddLogUtf16(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
      return -1;
    }
  }
  // Plain textures are complete here; what follows is for render targets.
  if (!target) return 0;
  // Cube maps are never multisampled, and a count of 1 means none: 4 stays 4 on a plain target and
  // becomes 0 on a cube map.
  int samples = image->format.multiSampleCount >= 2 && !r->cube ? image->format.multiSampleCount : 0;
  int quality = image->format.multiSampleQuality;
  // The query takes samples and quality by address and can lower them to what the device supports,
  // so samples is tested again before a surface is made.
  if (samples) Graphics_D3D9_GetMultiSampleSupport(format, &samples, &quality, 0, handOver);
  if (samples >= 2 && !r->msSurface &&
      FAILED(Direct3DDevice9_CreateRenderTarget_ASync((UINT)tile.textureWidth, (UINT)tile.textureHeight, format,
                                                      (D3DMULTISAMPLE_TYPE)samples, (DWORD)quality, FALSE,
                                                      &r->msSurface, nullptr, handOver))) {
    r->msSurface = nullptr;
    AddLogUtf16(u"マルチサンプルレンダリングターゲットの作成に失敗しました\n");
    return -1;
  }
  // Depth of its own: asked for, or the default depth buffer cannot serve a multisampled target.
  if ((image->depthBufferFlag || r->msSurface) && !r->depthSurface) {
    // A kind outside 0 to 2 falls back to 0. The kind is an offset from the first depth entry of
    // the format table, so the depth entries must stay next to each other.
    const int kind = image->depthBufferKind >= 0 && image->depthBufferKind <= 2 ? image->depthBufferKind : 0;
    const D3DFORMAT depth = g_D3D9Formats.formats[kD3D9FormatDepth16 + kind];
    // Direct3D 9 wants the depth buffer to have the same sample type and quality as the colour
    // surface it is used with, so both come from the values used for msSurface.
    if (depth == D3DFMT_UNKNOWN ||
        FAILED(Direct3DDevice9_CreateDepthStencilSurface_ASync(
            (UINT)tile.textureWidth, (UINT)tile.textureHeight, depth,
            r->msSurface ? (D3DMULTISAMPLE_TYPE)samples : D3DMULTISAMPLE_NONE, r->msSurface ? (DWORD)quality : 0, TRUE,
            &r->depthSurface, nullptr, handOver))) {
      r->depthSurface = nullptr;
      AddLogUtf16(u"深度バッファの作成に失敗しました\n");
      return -1;
    }
  }
  // A render-target graph starts transparent black.
  for (int face = 0; face < (r->cube ? 6 : 1); ++face)
    Direct3DDevice9_ColorFill_ASync(r->surfaces[face], nullptr, 0, handOver);
  // The multisampled surface needs the fill as well, because the next resolve copies it over the
  // texture.
  if (r->msSurface) Direct3DDevice9_ColorFill_ASync(r->msSurface, nullptr, 0, handOver);
  return 0;
}

// The surface of a level of a tile's face (a reference the caller releases), or null.
IDirect3DSurface9* LevelSurface(const D3D9GraphTextureRecord* r, int face, int level, int handOver) {
  IDirect3DSurface9* surface = nullptr;
  const HRESULT hr =
      r->cube ? Direct3DCubeTexture9_GetCubeMapSurface_ASync(static_cast<IDirect3DCubeTexture9*>(r->texture),
                                                             (D3DCUBEMAP_FACES)face, (UINT)level, &surface, handOver)
              : Direct3DTexture9_GetSurfaceLevel_ASync(static_cast<IDirect3DTexture9*>(r->texture), (UINT)level,
                                                       &surface, handOver);
  return SUCCEEDED(hr) ? surface : nullptr;
}

// The pixels of a system-memory surface of the cache, locked for writing.
struct StagingSurface {
  // -1 means that no cache entry is held. There is no destructor, so every path after a successful
  // Take has to call GiveBack.
  int index = -1;
  IDirect3DSurface9* surface = nullptr;
  D3DLOCKED_RECT locked{};
  int handOver = 0;

  // On success the surface is locked and its pixels can be written. On failure nothing is held and
  // the caller has nothing to give back.
  bool Take(int width, int height, D3DFORMAT format, int handOverFlag) {
    handOver = handOverFlag;
    index = Graphics_D3D9_GetMemSurface(width, height, format, handOver);
    if (index < 0) return false;
    surface = g_D3D9MemCaches.surfaces[index].surface;
    if (!surface || FAILED(Direct3DSurface9_LockRect_ASync(surface, &locked, nullptr, 0, handOver))) {
      GiveBack();
      return false;
    }
    return true;
  }
  // Unlocks and copies the whole surface to (x, y) of the destination.
  HRESULT SendTo(IDirect3DSurface9* dest, int x, int y) {
    // UpdateSurface cannot read a locked surface, so the unlock comes first. The cache entry stays
    // taken until GiveBack.
    Direct3DSurface9_UnlockRect_ASync(surface, handOver);
    const POINT at{x, y};
    return Direct3DDevice9_UpdateSurface_ASync(surface, nullptr, dest, &at, handOver);
  }
  // This returns the entry to the cache without unlocking it. The index is reset, so a second call
  // does nothing.
  void GiveBack() {
    if (index >= 0) Graphics_D3D9_ReleaseMemSurface(index, handOver);
    index = -1;
  }
};

// The blocks of one level of a system-memory texture of the cache, locked for writing.
HRESULT LockMemTextureLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, D3DLOCKED_RECT* locked,
                            int handOver) {
  // The null rectangle locks the whole level; a cube map is locked face by face.
  return cube ? Direct3DCubeTexture9_LockRect_ASync(static_cast<IDirect3DCubeTexture9*>(texture),
                                                    (D3DCUBEMAP_FACES)face, (UINT)level, locked, nullptr, 0, handOver)
              : Direct3DTexture9_LockRect_ASync(static_cast<IDirect3DTexture9*>(texture), (UINT)level, locked,
                                                nullptr, 0, handOver);
}
void UnlockMemTextureLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, int handOver) {
  if (cube) {
    Direct3DCubeTexture9_UnlockRect_ASync(static_cast<IDirect3DCubeTexture9*>(texture), (D3DCUBEMAP_FACES)face,
                                          (UINT)level, handOver);
  } else {
    Direct3DTexture9_UnlockRect_ASync(static_cast<IDirect3DTexture9*>(texture), (UINT)level, handOver);
  }
}

// Block data goes in unchanged, whole tiles only. A whole mip chain passes
// through a system-memory texture: levels below 4 texels, or not a multiple
// of 4, cannot be system-memory surfaces of a block format. A lone first
// level of a longer chain goes through a surface.
int TransferBlocks(const D3D9GraphTextureRecord* r, const GraphTileEntry& tile, const PixelRect& textureRect,
                   const BaseImage* image, int handOver) {
  // Compressed blocks are neither converted nor cut, so the rectangle has to cover the full
  // texture and the image's DXT type has to equal the texture's. DXT1 data for a DXT5 texture is
  // refused.
  if (textureRect.left != 0 || textureRect.top != 0 || textureRect.right != tile.textureWidth ||
      textureRect.bottom != tile.textureHeight || kBlockFormatOfCode[image->Color.FormatType] != r->format) {
    AddLogUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return -1;
  }
  const bool cube = r->cube != 0;
  const int faces = cube ? 6 : 1;
  // An image with fewer levels than the texture supplies its first level alone. Texture 5 and
  // image 3 gives levels 1 and no chain; image 5 or more gives all 5 as a chain. A texture with
  // one level counts as a chain too.
  const int levels = image->MipMapCount >= r->levels ? r->levels : 1;
  const bool chain = levels == r->levels;
  int memIndex = -1;
  IDirect3DBaseTexture9* memTexture = nullptr;
  if (chain) {
    memIndex = Graphics_D3D9_GetMemTexture(cube, tile.textureWidth, tile.textureHeight, levels, r->format, handOver);
    if (memIndex < 0) return -1;
    memTexture = g_D3D9MemCaches.textures[memIndex].texture;
  }
  const uint8_t* data = image->Pixels;
  int result = 0;
  for (int face = 0; face < faces && result == 0; ++face) {
    int w = tile.textureWidth, h = tile.textureHeight;
    // The loop runs over the image's levels, not the texture's, because the data holds one face
    // after another with all its levels. Levels that are not copied still have to be stepped over
    // to reach the next face. A count of 0 is taken as 1.
    for (int level = 0; (level < image->MipMapCount || level < 1) && result == 0; ++level) {
      // Sizes round up to whole blocks. A 256 x 256 DXT1 level has 64 x 8 = 512 bytes a row and 64
      // rows; a 2 x 2 level still takes one block of 8 bytes.
      const int rowBytes = (w + 3) / 4 * BlockBytes(r->format), rows = (h + 3) / 4;
      if (level < levels) {
        D3DLOCKED_RECT locked{};
        StagingSurface staging;
        if (chain) {
          if (FAILED(LockMemTextureLevel(memTexture, cube, face, level, &locked, handOver))) {
            AddLogUtf16(cube ? u"キューブマップミップマップテクスチャのロックに失敗しました\n"
                             : u"ミップマップテクスチャのロックに失敗しました\n");
            result = -1;
            break;
          }
        } else {
          if (!staging.Take(w, h, r->format, handOver)) {
            result = -1;
            break;
          }
          locked = staging.locked;
        }
        // Rows are copied one at a time, since the locked pitch can be larger than the packed rows
        // of the image.
        for (int row = 0; row < rows; ++row)
          std::memcpy(static_cast<uint8_t*>(locked.pBits) + (size_t)row * locked.Pitch,
                      data + (size_t)row * rowBytes, (size_t)rowBytes);
        if (chain) {
          UnlockMemTextureLevel(memTexture, cube, face, level, handOver);
        } else {
          IDirect3DSurface9* dest = LevelSurface(r, face, level, handOver);
          const HRESULT hr = dest ? staging.SendTo(dest, 0, 0) : E_FAIL;
          Direct3D9_ReleaseSurface_ASync(dest, handOver);
          staging.GiveBack();
          if (FAILED(hr)) result = -1;
        }
      }
      // This advance is outside the copy branch on purpose, so that skipped levels move the
      // pointer as well.
      data += (size_t)rowBytes * rows;
      // The halving stops at 1: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1.
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  if (chain) {
    // One call sends all faces and levels, after the last of them is unlocked. It is left out when
    // a level failed, but the cache entry is returned in both cases.
    if (result == 0 && FAILED(Direct3DDevice9_UpdateTexture_ASync(memTexture, r->texture, handOver))) result = -1;
    Graphics_D3D9_ReleaseMemTexture(memIndex, handOver);
  }
  return result;
}

// The settings shared by all tiles of one transfer. The image pointers are borrowed and must stay
// valid until the transfer returns.
struct Transfer {
  const BaseImage* image;
  const BaseImage* alphaImage;
  int alphaFromRed;
  int keyToAlpha;
  uint32_t keyColor;
  int handOver;
};

// One tile: the rectangle of the image converted into the texture's layout,
// with the image's last column and row repeated past the used part so that
// filtering at its edge stays clean; mip levels halve it.
int TransferPixels(const D3D9GraphTextureRecord* r, const GraphTileEntry& tile, const PixelRect& textureRect,
                   const PixelRect& sourceRect, const Transfer& t) {
  // A format without a known pixel layout cannot be converted into, so the tile is refused.
  const ColorData* dest = Graphics_D3D9_GetD3DFormatColorData(r->format);
  if (!dest) return -1;
  const int w = sourceRect.right - sourceRect.left, h = sourceRect.bottom - sourceRect.top;
  // The extra column is added when the rectangle reaches the edge of the used part and the texture
  // has room beyond it. With 100 of 128 columns used, a rectangle ending at 100 gets one more, and
  // one ending at 60 gets none. Rows follow the same rule.
  const int extraX = tile.usedWidth < tile.textureWidth && textureRect.right == tile.usedWidth ? 1 : 0;
  const int extraY = tile.usedHeight < tile.textureHeight && textureRect.bottom == tile.usedHeight ? 1 : 0;
  const int bpp = dest->PixelBytes;
  const int faces = r->cube ? 6 : 1;
  for (int face = 0; face < faces; ++face) {
    const BaseImage* image = t.image;
    // The faces of a cube map lie one below another in the image, and Height is that of one face.
    // With a pitch of 256 and a height of 64, face 3 starts at 3 x 256 x 64 = 49152 bytes.
    const uint8_t* pixels = image->Pixels + (size_t)face * image->Pitch * image->Height * (faces > 1 ? 1 : 0);
    const uint8_t* alphaPixels = t.alphaImage ? t.alphaImage->Pixels : nullptr;
    if (alphaPixels && faces > 1) alphaPixels += (size_t)face * t.alphaImage->Pitch * t.alphaImage->Height;
    int levelW = w + extraX, levelH = h + extraY;
    StagingSurface staging;
    // The staging surface is sized for level 0 with its extra column and row; the smaller levels
    // reuse its top left corner.
    if (!staging.Take(levelW, levelH, r->format, t.handOver)) {
      AddLogUtf16(u"テクスチャに画像を転送するためのサーフェスの取得に失敗しました\n");
      return -1;
    }
    auto* bits = static_cast<uint8_t*>(staging.locked.pBits);
    const int pitch = staging.locked.Pitch;
    PixelConvertJob job;
    job.DestPixels = bits;
    job.DestPitch = pitch;
    job.DestColor = dest;
    // Colour and alpha sources go in together, so format conversion, colour key and alpha merge
    // happen in one pass written straight into the staging surface.
    job.SetSourceImages(*image, pixels, t.alphaImage, alphaPixels);
    job.SrcRect = sourceRect;
    job.KeyToAlpha = t.keyToAlpha;
    job.KeyColor = t.keyColor;
    job.AlphaFromRed = t.alphaFromRed != 0;
    if (ConvertPixelFormatBlt(job) < 0) {
      // GiveBack does not unlock, so this has to be done before the surface returns to the cache.
      Direct3DSurface9_UnlockRect_ASync(staging.surface, t.handOver);
      staging.GiveBack();
      return -1;
    }
    if (extraX) {
      // Column w receives a copy of column w - 1 in each of the h image rows.
      for (int y = 0; y < h; ++y) std::memcpy(bits + y * pitch + w * bpp, bits + y * pitch + (w - 1) * bpp, bpp);
    }
    // This follows the column copy and takes levelW pixels, the extra one included, so the corner
    // is filled too. In the opposite order the corner would stay unset.
    if (extraY) std::memcpy(bits + h * pitch, bits + (h - 1) * pitch, (size_t)levelW * bpp);
    // Mip levels: the staged level halves in place, each sent to its level's rectangle.
    int result = 0;
    for (int level = 0; level < r->levels && result == 0; ++level) {
      if (level > 0) {
        // Source and destination are the same memory, so each level is made from the one before it
        // and the surface must be locked at this point. The level before has already been sent and
        // may be overwritten.
        if (DownsampleHalfBox(dest, bits, pitch, bits, pitch, levelW, levelH) < 0) break;
        levelW = levelW > 1 ? levelW / 2 : 1;
        levelH = levelH > 1 ? levelH / 2 : 1;
      }
      // Level 0 is the record's own surface and is not released here. Higher levels are references
      // from LevelSurface and are released after the copy.
      IDirect3DSurface9* target = level == 0 ? r->surfaces[face] : LevelSurface(r, face, level, t.handOver);
      if (!target) {
        result = -1;
        break;
      }
      // The surface must be unlocked for UpdateSurface, and is locked again below if another level
      // has to be computed.
      Direct3DSurface9_UnlockRect_ASync(staging.surface, t.handOver);
      const RECT part{0, 0, levelW, levelH};
      // The target position shrinks with the level: a tile rectangle starting at 64 starts at 16
      // on level 2.
      const POINT at{textureRect.left >> level, textureRect.top >> level};
      if (FAILED(Direct3DDevice9_UpdateSurface_ASync(staging.surface, &part, target, &at, t.handOver))) result = -1;
      if (level > 0) Direct3D9_ReleaseSurface_ASync(target, t.handOver);
      // After the last level no new lock is made, so the surface goes back to the cache unlocked.
      if (level + 1 < r->levels &&
          FAILED(Direct3DSurface9_LockRect_ASync(staging.surface, &staging.locked, nullptr, 0, t.handOver)))
        result = -1;
      // A new lock may return another address, so the pointer is read again.
      bits = static_cast<uint8_t*>(staging.locked.pBits);
    }
    staging.GiveBack();
    if (result < 0) return -1;
  }
  return 0;
}

}  // namespace

// The record belongs to the graph's image and is lent to the caller. Code that goes through this
// function works on tile 0 alone; fills, releases and image transfers walk the tiles instead.
D3D9GraphTextureRecord* Graphics_D3D9_FirstTile(const GraphRecord* graph) {
  if (!graph || !graph->image || graph->image->tileCount <= 0 || !graph->image->tiles) return nullptr;
  return D3D9Tile(graph->image->tiles[0]);
}

int Graphics_D3D9_CreateGraphTexture(GraphImageInfo* image, int handOver) {
  if (!g_D3D9.device) return -1;
  // An image that is not kept on the device needs no objects, which counts as success.
  if (!image || !image->format.hardware) return 0;
  const D3DFORMAT format = GraphFormat(image);
  if (format == D3DFMT_UNKNOWN) {
    AddLogUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  // The textures are created in the default pool, so Direct3D keeps no managed copy of them.
  image->format.managed = 0;
  for (int k = 0; k < image->tileCount; ++k) {
    D3D9GraphTextureRecord* r = D3D9Tile(image->tiles[k]);
    // The first failure ends the loop. Tiles finished before it keep their objects until the
    // image's textures are released.
    if (!r || CreateTileObjects(r, image->tiles[k], image, format, handOver) < 0) return -1;
  }
  return 0;
}

// Every use of a tile's objects is taken away before they are released: queued vertices, draw-mode
// textures, stage bindings and cached targets. Pointers are cleared as they go, so a second call
// finds nothing left to free.
int Graphics_D3D9_ReleaseGraphTextures(GraphImageInfo* image) {
  if (!image || !image->format.hardware || image->tileCount <= 0 || !image->tiles) return 0;
  D3D9DrawModeParams& m = g_D3D9DrawMode;
  for (int k = 0; k < image->tileCount; ++k) {
    D3D9GraphTextureRecord* r = D3D9Tile(image->tiles[k]);
    if (!r) continue;
    // Queued vertices may still need this texture, so they are drawn while it exists. Tiles not in
    // use by the draw mode cause no flush.
    if (r->texture && (m.texture == r->texture || m.blendTexture == r->texture)) {
      Graphics_D3D9_FlushVertexBatch(0);
      if (m.texture == r->texture) Graphics_D3D9_DrawMode_SetTexture(nullptr);
      if (m.blendTexture == r->texture) Graphics_D3D9_DrawMode_SetBlendTexture(nullptr, 0, 0);
    }
    // Stages are checked apart from the draw mode, since a texture can stay bound on a stage after
    // the draw mode has dropped it. The null test keeps a tile without a texture from matching
    // empty stages.
    for (int stage = 0; stage < kD3D9Stages; ++stage) {
      if (r->texture && g_D3D9State.stages[stage].texture == r->texture)
        Graphics_D3D9_DeviceState_BindStageTexture(stage, nullptr);
    }
    for (IDirect3DSurface9*& surface : r->surfaces) {
      ForgetSurface(surface);
      ReleaseAndClear(surface, Direct3D9_ReleaseSurface);
    }
    // A multisampled graph is bound through this surface, so the target cache can hold it just
    // like the face surfaces. The depth surface is not part of that cache.
    ForgetSurface(r->msSurface);
    ReleaseAndClear(r->msSurface, Direct3D9_ReleaseSurface);
    ReleaseAndClear(r->depthSurface, Direct3D9_ReleaseSurface);
    ReleaseBaseTexture(r);
  }
  return 0;
}

int Graphics_D3D9_BltBmpOrBaseImageToGraph3(const PixelRect* sourceRect, int destX, int destY, int32_t graph,
                                            const BaseImage* image, const BaseImage* alphaImage, int alphaFromRed,
                                            int option, int wholeImage, int handOver) {
  if (!g_D3D9.device) return -1;
  // The hand-over applies to calls from another thread; on the main thread the flag is ignored and
  // the device is called directly.
  const bool onLoader = handOver && !IsMainThread();
  Graphics_D3D9_FlushVertexBatch(onLoader ? 1 : 0);
  const int width = sourceRect->right - sourceRect->left, height = sourceRect->bottom - sourceRect->top;
  // An empty rectangle is not an error: nothing is sent and 0 is returned, before the handle is
  // looked up.
  if (width <= 0 || height <= 0) return 0;
  GraphRecord* record = GetGraphRecord(graph, onLoader ? 1 : 0);
  if (!record || !record->image) return -1;
  GraphImageInfo* info = record->image;
  const bool block = IsBlockFormatType(image->Color.FormatType);
  // Any nonzero option turns the graph's transparent colour into alpha during conversion.
  const Transfer t{image, alphaImage, alphaFromRed, option ? 1 : 0, info->transparentColor, onLoader ? 1 : 0};
  // The lambda captures by reference and runs inside this call, once for each piece that
  // ForEachTransferTile cuts. A tile without a texture makes the piece fail.
  auto transferTile = [&](const GraphTileEntry& tile, const PixelRect& textureRect, const PixelRect& source) {
    const D3D9GraphTextureRecord* r = D3D9Tile(tile);
    if (!r || !r->texture) return -1;
    // Block data ignores the source rectangle, because TransferBlocks accepts whole tiles only and
    // reads the image from its start.
    return block ? TransferBlocks(r, tile, textureRect, image, t.handOver)
                 : TransferPixels(r, tile, textureRect, source, t);
  };
  const TileTransferArea area{sourceRect->left, sourceRect->top, width, height, destX, destY, block ? 1 : 0};
  return ForEachTransferTile(record, wholeImage, area, transferTile);
}

int Graphics_D3D9_CheckCompressedTransfer(GraphImageInfo* image, int imageFormatCode, int* needConvertImage,
                                          int alphaFormatCode, int* needConvertAlpha) {
  return AnswerCompressedTransferCheck(
      {image, imageFormatCode, needConvertImage, alphaFormatCode, needConvertAlpha}, [image](int type) {
        // Data can go in unchanged if its DXT format is exactly that of the graph. Codes 0, 6 and
        // 7 map to D3DFMT_UNKNOWN and are refused first, since an unknown graph format would
        // otherwise match them.
        return kBlockFormatOfCode[type] != D3DFMT_UNKNOWN && GraphFormat(image) == kBlockFormatOfCode[type];
      });
}

int Graphics_D3D9_FillGraph(GraphRecord* graph, int r, int g, int b, int a) {
  if (!g_D3D9.device) return -1;
  // The value 2 sets a graph that cannot be filled this way apart from failure (-1) and success
  // (0).
  if (!graph || !graph->image || !graph->image->format.renderTarget) return 2;
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_EndScene();
  const D3DCOLOR color = D3DCOLOR_ARGB(a & 0xFF, r & 0xFF, g & 0xFF, b & 0xFF);
  for (int k = 0; k < graph->image->tileCount; ++k) {
    const D3D9GraphTextureRecord* record = D3D9Tile(graph->image->tiles[k]);
    if (!record) continue;
    // A plain target has one of the six entries set and a cube map all of them. The entries are
    // level 0 surfaces, so lower mip levels are not filled.
    for (IDirect3DSurface9* surface : record->surfaces) {
      if (surface) Direct3DDevice9_ColorFill(surface, nullptr, color);
    }
    // Without this the next resolve would bring the old picture back over the filled texture.
    if (record->msSurface) Direct3DDevice9_ColorFill(record->msSurface, nullptr, color);
  }
  return 0;
}

// A render-target destination is filled on the device with StretchRect. Any other goes through
// system memory, which is much slower because the device has to finish the source first.
int Graphics_D3D9_CopyGraphRect(GraphRecord* dest, GraphRecord* source, int32_t sourceHandle, int surface, int level,
                                int left, int top, int right, int bottom, int destX, int destY) {
  if (!g_D3D9.device) return -1;
  const D3D9GraphTextureRecord* destRecord = Graphics_D3D9_FirstTile(dest);
  if (!destRecord) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_EndScene();
  if (dest->image->format.renderTarget && destRecord->surfaces[0]) {
    // A null source graph stands for the screen.
    IDirect3DSurface9* from = source ? Graphics_D3D9_GraphTargetSurface(source, surface, level)
                                     : Graphics_D3D9_ScreenSurface();
    if (!from) return -1;
    const RECT src{left, top, right, bottom};
    // The target rectangle has the size of the source, so nothing is scaled: 10 to 110 copied to
    // destX 5 lands on 5 to 105.
    const RECT dst{destX, destY, destX + (right - left), destY + (bottom - top)};
    // For a multisampled graph this is the surface that a resolve copies over the texture, so
    // pixels put into the texture alone would be lost.
    IDirect3DSurface9* to = destRecord->msSurface ? destRecord->msSurface : destRecord->surfaces[0];
    return FAILED(Direct3DDevice9_StretchRect(from, &src, to, &dst, D3DTEXF_NONE)) ? -1 : 0;
  }
  // Into a plain texture: through a read-back of the source.
  BaseImage locked{};
  const PixelRect rect{left, top, right, bottom};
  if (Graphics_D3D9_LockDrawScreen(&rect, &locked, source, surface, level) < 0) return -1;
  // The locked image already begins at the corner of the wanted rectangle, so the transfer starts
  // at 0, 0 and not at left, top.
  const PixelRect whole{0, 0, locked.Width, locked.Height};
  const int result = TransferBaseImageToGraph(&whole, destX, destY, dest->header.handle, &locked, nullptr, 0, 0, 0, 0);
  // The lock is released whether the transfer succeeded or not; the result was saved before.
  Graphics_D3D9_UnlockDrawScreen();
  (void)sourceHandle;
  return result;
}

// The return value is 0 even when nothing was copied, so callers cannot tell a skipped frame from
// a drawn one.
int Graphics_D3D9_CopySurfaceToGraph(IDirect3DSurface9* surface, int width, int height, GraphRecord* graph) {
  const D3D9GraphTextureRecord* record = Graphics_D3D9_FirstTile(graph);
  if (!surface || !record || !record->texture) return 0;
  // This reference is owned here and released after the copy, unlike the lent surfaces in the
  // record.
  IDirect3DSurface9* level = LevelSurface(record, 0, 0, 0);
  if (!level) return 0;
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_EndScene();
  // The source is limited to the given width and height, as a decoder's surface can be larger than
  // the picture. The null destination below is the whole level.
  const RECT source{0, 0, width, height};
  Direct3DDevice9_StretchRect(surface, &source, level, nullptr, D3DTEXF_NONE);
  Direct3D9_ReleaseSurface(level);
  return 0;
}

int Graphics_D3D9_Movie_CopyYUVSurface(void* movieRecord, GraphRecord* graph) {
  if (!g_D3D9.device) return -1;
  const auto* movie = static_cast<const MovieHandle*>(movieRecord);
  // A movie without a Theora decoder has no such surface, and that is not an error.
  if (!movie || !movie->theora || !movie->decoder) return 0;
  // A null surface is caught in Graphics_D3D9_CopySurfaceToGraph, which then leaves the graph as
  // it is.
  auto* surface = static_cast<IDirect3DSurface9*>(GetTheoraYUVSurface(movie->decoder));
  return Graphics_D3D9_CopySurfaceToGraph(surface, movie->width, movie->height, graph);
}

}  // namespace ReRaz
