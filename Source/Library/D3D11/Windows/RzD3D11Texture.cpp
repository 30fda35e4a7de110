// Graph textures: the Direct3D 11 objects of every texture tile of a graph
// (plain, cube map, render target with or without multisampling and depth),
// the upload of CPU images with or without mip levels, their release, and the
// small resource operations of the front-end's handles.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Scratch memory for uploads outside the loading threads. It grows on demand and is then reused.
// No lock guards it, so a loading thread allocates a block of its own instead.
struct CommonBuffer {
  uint8_t* data;
  size_t size;
};
CommonBuffer g_CommonBuffer;

// An index outside the table gives DXGI_FORMAT_UNKNOWN, which CreateGraphTexture reports as an
// error unless the texture is external.
DXGI_FORMAT GraphFormat(const GraphImageInfo* image) {
  const int index = image->colorFormatIndex;
  return index >= 0 && index < kD3D11FormatIndexCount ? g_D3D11Formats.color[index] : DXGI_FORMAT_UNKNOWN;
}

// The block types this renderer keeps as blocks: the premultiplied DXT2 and
// DXT4 have no format of their own here (see kOwn below).
bool IsD3D11BlockType(int type) {
  return IsBlockFormatType(type) && type != kFormatDxt2 && type != kFormatDxt4;
}

// Forgets cached target bindings of views about to be released.
void ForgetTargetView(ID3D11RenderTargetView* view) {
  D3D11DeviceState& s = g_D3D11State;
  for (int i = 0; i < 8; ++i) {
    if (s.targetView[i] != view) continue;
    // A new view can be created at the address of a released one. A leftover entry would then make
    // the new view look already bound, so view, texture and description are wiped together. One
    // view may sit in several slots, hence no early exit.
    s.targetView[i] = nullptr;
    s.targetTexture[i] = nullptr;
    s.targetDesc[i] = D3D11_TEXTURE2D_DESC{};
  }
}

// Same purpose as ForgetTargetView, for the single cached depth binding.
void ForgetDepthView(ID3D11DepthStencilView* view) {
  D3D11DeviceState& s = g_D3D11State;
  if (s.depthView != view) return;
  s.depthView = nullptr;
  s.depthTexture = nullptr;
  s.depthDesc = D3D11_TEXTURE2D_DESC{};
}

// A graph texture's depth views, depth shader view and depth texture.
void ReleaseDepthObjects(GraphTextureRecord* r) {
  for (int i = 0; i < r->depthViewCount && r->depthViews; ++i) {
    // The cached binding is dropped while the pointer still names this view; after the release the
    // entry is cleared and could no longer be compared.
    ForgetDepthView(r->depthViews[i]);
    ReleaseAndClear(r->depthViews[i], D3D11DepthStencilView_Release);
  }
  RZ_FREE(r->depthViews);
  r->depthViews = nullptr;
  r->depthViewCount = 0;
  // Released through the function that also empties shader slots, because the depth buffer may
  // still be bound for reading.
  if (r->depthShaderView) Graphics_D3D11_ReleaseShaderResourceView(r->depthShaderView);
  r->depthShaderView = nullptr;
  ReleaseAndClear(r->depthTexture, D3D11Texture2D_Release);
}

// Lends the shared buffer, or on a loading thread a block of its own that the caller must free
// when owned comes back true. Null means failure, with nothing to free.
uint8_t* TransferBuffer(size_t bytes, int fromLoadingThread, bool* owned, const char16_t* failure) {
  if (fromLoadingThread && !IsMainThread()) {
    auto* block = static_cast<uint8_t*>(RZ_ALLOC(bytes));
    if (!block) AddLogUtf16(failure);
    *owned = true;
    return block;
  }
  *owned = false;
  if (Graphics_D3D11_Texture_SetupCommonBuffer(bytes) < 0) return nullptr;
  return g_CommonBuffer.data;
}

// One tile, one level: the rectangle of the image converted into the
// destination layout, with the image's last column and row repeated beyond
// the image part so that filtering at its edge stays clean.
int UploadLevel0(GraphTextureRecord* record, const GraphTileEntry& tile, int face, const PixelRect& textureRect,
                 const PixelRect& sourceRect, const BaseImage* image, const BaseImage* alphaImage, int alphaFromRed,
                 int keyToAlpha, uint32_t keyColor, const ColorData* dest, int fromLoadingThread) {
  const int w = sourceRect.right - sourceRect.left, h = sourceRect.bottom - sourceRect.top;
  // An extra column is added when the texture is wider than the image part and this rectangle
  // reaches the image's edge. For an image 100 wide in a texture 128 wide, a rectangle ending at
  // 100 gets one and a rectangle ending at 60 does not. extraY works the same way for rows.
  const int extraX = tile.usedWidth < tile.textureWidth && textureRect.right == tile.usedWidth ? 1 : 0;
  const int extraY = tile.usedHeight < tile.textureHeight && textureRect.bottom == tile.usedHeight ? 1 : 0;
  const int bpp = dest->PixelBytes;
  // The pitch includes the extra column: 100 pixels of 4 bytes plus one give 404 bytes.
  const int pitch = (w + extraX) * bpp;
  bool owned = false;
  uint8_t* buffer =
      TransferBuffer((size_t)pitch * (size_t)(h + extraY), fromLoadingThread, &owned,
                     u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n");
  if (!buffer) return -1;
  const uint8_t* pixels = image->Pixels;
  const uint8_t* alphaPixels = alphaImage ? alphaImage->Pixels : nullptr;
  // The six faces of a cube map lie one after another in the image, so Height is the height of one
  // face. Face 2 starts 2 * Pitch * Height bytes in, and the alpha image is laid out likewise.
  if (face > 0) {
    pixels += (size_t)face * (size_t)image->Pitch * (size_t)image->Height;
    if (alphaPixels) alphaPixels += (size_t)face * (size_t)alphaImage->Pitch * (size_t)alphaImage->Height;
  }
  PixelConvertJob job;
  job.DestPixels = buffer;
  job.DestPitch = pitch;
  job.DestColor = dest;
  job.SetSourceImages(*image, pixels, alphaImage, alphaPixels);
  job.SrcRect = sourceRect;
  job.KeyToAlpha = keyToAlpha;
  job.KeyColor = keyColor;
  job.AlphaFromRed = alphaFromRed != 0;
  if (ConvertPixelFormatBlt(job) < 0) {
    if (owned) RZ_FREE(buffer);
    return -1;
  }
  // The column is repeated for 2-byte and 4-byte pixels. Other sizes keep the wider pitch but
  // leave the column unfilled, so the box below must leave it out under the same condition.
  if (extraX && (bpp == 2 || bpp == 4)) {
    for (int y = 0; y < h; ++y) CopyBytes(buffer + y * pitch + w * bpp, buffer + y * pitch + (w - 1) * bpp, bpp);
  }
  // Runs after the column loop, so the copied row already contains the repeated pixel and the
  // corner is filled too.
  if (extraY) CopyBytes(buffer + h * pitch, buffer + (h - 1) * pitch, (size_t)pitch);
  // Right and bottom of the box are exclusive, so adding one takes in the repeated column or row.
  const D3D11_BOX box{(UINT)textureRect.left, (UINT)textureRect.top, 0,
                      (UINT)(textureRect.right + (extraX && (bpp == 2 || bpp == 4) ? 1 : 0)),
                      (UINT)(textureRect.bottom + extraY), 1};
  D3D11DeviceContext_UpdateSubresource_ASync(record->texture, (UINT)face, &box, buffer, (UINT)pitch, 0,
                                             fromLoadingThread);
  if (owned) RZ_FREE(buffer);
  return 0;
}

// Fills a texture of one level, face by face. Block-compressed images are copied as they are;
// others go through the converting upload. A failed conversion stops the remaining faces.
int NoMipMapBlt(GraphImageInfo* info, const GraphTileEntry& tile, const PixelRect& textureRect,
                const PixelRect& sourceRect, const BaseImage* image, const BaseImage* alphaImage, int alphaFromRed,
                int option, const ColorData* dest, int fromLoadingThread) {
  GraphTextureRecord* record = tile.texture;
  const int faces = info->format.cubeMap ? 6 : 1;
  for (int face = 0; face < faces; ++face) {
    if (IsD3D11BlockType(image->Color.FormatType)) {
      // Blocks are not converted or cut here, so the image has to cover the whole texture.
      // Otherwise the face is logged and skipped, without turning the result into an error.
      if (textureRect.left != 0 || textureRect.top != 0 || textureRect.right != tile.textureWidth ||
          textureRect.bottom != tile.textureHeight) {
        AddLogUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        continue;
      }
      const int bits = image->Color.BitDepth;
      // Compressed faces are packed without padding, so the size follows from the bits per pixel:
      // 256x256 at 4 bits is 32768 bytes per face.
      const uint8_t* data = image->Pixels + (size_t)face * ((size_t)image->Width * image->Height * bits / 8);
      const D3D11_BOX box{0, 0, 0, (UINT)tile.textureWidth, (UINT)tile.textureHeight, 1};
      // The pitch of compressed data spans one row of blocks, which is four pixel lines: width * 4
      // * bits / 8, or bits / 2 * width. At 4 bits and 256 pixels that is 512 bytes.
      D3D11DeviceContext_UpdateSubresource_ASync(record->texture, (UINT)face, &box, data,
                                                 (UINT)(bits / 2 * tile.textureWidth), 0, fromLoadingThread);
      continue;
    }
    if (UploadLevel0(record, tile, face, textureRect, sourceRect, image, alphaImage, alphaFromRed, option ? 1 : 0,
                     info->transparentColor, dest, fromLoadingThread) < 0)
      return -1;
  }
  return 0;
}

// Fills a texture with several levels in one of two ways. An image that brings enough levels of
// its own and covers the whole texture is copied level by level; otherwise level 0 is converted
// and each smaller level is averaged from the one before. Compressed images can use the first way
// only.
int MipMapBlt(GraphImageInfo* info, const GraphTileEntry& tile, const PixelRect& textureRect,
              const PixelRect& sourceRect, const BaseImage* image, const BaseImage* alphaImage, int alphaFromRed,
              int option, const ColorData* dest, int fromLoadingThread) {
  GraphTextureRecord* record = tile.texture;
  const int faces = info->format.cubeMap ? 6 : 1;
  const int mips = info->levelCount > 0 ? info->levelCount : 1;
  const bool whole = textureRect.left == 0 && textureRect.top == 0 && textureRect.right == tile.textureWidth &&
                     textureRect.bottom == tile.textureHeight;
  const bool block = IsD3D11BlockType(image->Color.FormatType);
  // Extra levels in the image are harmless, since only the texture's number of levels is read. One
  // level too few, or a partial rectangle, sends the image to the generated levels.
  if (whole && image->MipMapCount >= mips) {
    // The image's own levels go in as they are.
    const uint8_t* data = image->Pixels;
    const int bits = image->Color.BitDepth;
    // The data pointer runs on through all faces, so the image must hold each face with its
    // levels, largest first, before the next face.
    for (int face = 0; face < faces; ++face) {
      int w = tile.textureWidth, h = tile.textureHeight;
      for (int level = 0; level < mips; ++level) {
        size_t levelSize;
        UINT pitch;
        D3D11_BOX box{0, 0, 0, (UINT)w, (UINT)h, 1};
        if (block) {
          // A compressed level occupies whole 4x4 blocks even when it is smaller, so a level 2
          // pixels wide is sent with a box 4 wide.
          box.right = (UINT)((w + 3) & ~3);
          box.bottom = (UINT)((h + 3) & ~3);
          pitch = (UINT)((w + 3) / 4 * 4 * (bits * 4 / 8));
          // A block holds 16 pixels, so bits * 2 bytes. A 10x6 level at 8 bits needs 3 by 2
          // blocks: 8 * 2 * 3 * 2 = 96 bytes, with a pitch of 48.
          levelSize = (size_t)bits * ((h + 3) / 4) * ((w + 3) / 4) * 2;
        } else {
          pitch = (UINT)(w * image->Color.PixelBytes);
          levelSize = (size_t)w * h * image->Color.PixelBytes;
        }
        // Subresources are numbered face by face: with 5 levels, level 2 of face 3 is 3 * 5 + 2 =
        // 17.
        D3D11DeviceContext_UpdateSubresource_ASync(record->texture, (UINT)(face * mips + level), &box, data, pitch, 0,
                                                   fromLoadingThread);
        // Levels follow each other without padding, so a wrong size here would shift all later
        // levels and faces.
        data += levelSize;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
    }
    return 0;
  }
  // Reached when the image's own levels could not be used. Blocks cannot be averaged into smaller
  // levels, so the transfer is logged and dropped with a result of 0.
  if (block) {
    AddLogUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return 0;
  }
  const int rw = sourceRect.right - sourceRect.left, rh = sourceRect.bottom - sourceRect.top;
  // The work area is rounded up to powers of two, so halving stays exact down to 1: a width of 100
  // works in 128, and 128 stays 128.
  int W = 1, H = 1;
  while (W < rw) W <<= 1;
  while (H < rh) H <<= 1;
  const int bpp = dest->PixelBytes;
  // One block holds two areas of this size. Each level is made in one area from the level in the
  // other, so two are enough for any number of levels.
  const size_t half = (size_t)W * H * bpp;
  bool owned = false;
  uint8_t* buffer = nullptr;
  // The shared buffer must not be touched from a loading thread, so this case takes its own block
  // and frees it at the end.
  if (fromLoadingThread && !IsMainThread()) {
    buffer = static_cast<uint8_t*>(RZ_ALLOC(half * 2));
    if (!buffer) AddLogUtf16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    owned = true;
  } else if (Graphics_D3D11_Texture_SetupCommonBuffer(half * 2) == 0) {
    buffer = g_CommonBuffer.data;
  }
  if (!buffer) return -1;
  int result = 0;
  // A failure on one face ends the loop, and the block is still freed below.
  for (int face = 0; face < faces && result == 0; ++face) {
    const uint8_t* pixels = image->Pixels + (size_t)face * (size_t)image->Pitch * image->Height;
    const uint8_t* alphaPixels =
        alphaImage ? alphaImage->Pixels + (size_t)face * (size_t)alphaImage->Pitch * alphaImage->Height : nullptr;
    // Level 0 is converted into the first area; the low bit of the level number then selects the
    // area, so level 1 goes to the second and level 2 back to the first.
    uint8_t* halves[2] = {buffer, buffer + half};
    PixelConvertJob job;
    job.DestPixels = halves[0];
    job.DestPitch = W * bpp;
    job.DestColor = dest;
    job.SetSourceImages(*image, pixels, alphaImage, alphaPixels);
    job.SrcRect = sourceRect;
    job.KeyToAlpha = option ? 1 : 0;
    job.KeyColor = info->transparentColor;
    job.AlphaFromRed = alphaFromRed != 0;
    if (ConvertPixelFormatBlt(job) < 0) {
      result = -1;
      break;
    }
    int levelW = W, levelH = H;
    for (int level = 0; level < mips; ++level) {
      // The source is the previous level, whose size levelW and levelH still hold during the call.
      // They are halved after it, ready for the next level.
      if (level > 0) {
        if (DownsampleHalfBox(dest, halves[level & 1], W * bpp, halves[(level - 1) & 1], W * bpp, levelW, levelH) < 0) {
          result = -1;
          break;
        }
        levelW = levelW > 1 ? levelW / 2 : 1;
        levelH = levelH > 1 ? levelH / 2 : 1;
      }
      // The target rectangle shrinks with the level: a right edge of 100 is 100 >> 3 = 12 at level
      // 3.
      D3D11_BOX box{(UINT)(textureRect.left >> level), (UINT)(textureRect.top >> level), 0,
                    (UINT)(textureRect.right >> level), (UINT)(textureRect.bottom >> level), 1};
      // Small rectangles shift down to nothing, as 0 to 4 does at level 3. An empty box would
      // upload nothing, so at least one pixel is sent.
      if (box.right <= box.left) box.right = box.left + 1;
      if (box.bottom <= box.top) box.bottom = box.top + 1;
      // The pitch stays that of level 0 for all levels, because the reduced pictures are written
      // into the same wide rows.
      D3D11DeviceContext_UpdateSubresource_ASync(record->texture, (UINT)(face * mips + level), &box,
                                                 halves[level & 1], (UINT)(W * bpp), 0, fromLoadingThread);
    }
  }
  if (owned) RZ_FREE(buffer);
  return result;
}

}  // namespace

// ---- Creation and release ----

namespace {

// What every tile of a graph's texture shares.
struct TextureLayout {
  // Format of the colour texture and its views; the depth formats are looked up through depthKind.
  DXGI_FORMAT format;
  bool cube;
  bool target;
  UINT mips;
  UINT faces;
  // 1 means no multisampling. From 2 up, a tile gets a second, multisampled texture to draw into.
  UINT sampleCount;
  UINT sampleQuality;
  int depthKind;  // 0 16-bit, 1 24-bit, 2 32-bit depth
  bool fromLoadingThread;
};

// Gathers once, from the graph's image, what does not vary between tiles, so that all tiles get
// the same levels, faces and sampling.
TextureLayout LayoutOf(const GraphImageInfo* image, DXGI_FORMAT format, int fromLoadingThread) {
  TextureLayout t{};
  t.format = format;
  t.cube = image->format.cubeMap != 0;
  t.target = image->format.renderTarget != 0;
  // A level count of zero or less is taken as one level.
  t.mips = image->levelCount > 0 ? (UINT)image->levelCount : 1u;
  t.faces = t.cube ? 6 : 1;  // a cube map is an array of six faces
  t.sampleCount = 1;
  t.sampleQuality = 0;
  // Multisampling needs feature level 10.0 and a texture of one face.
  if (!image->externalTexture && image->format.multiSampleCount != 0 && !t.cube &&
      g_D3D11.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
    t.sampleCount = image->format.multiSampleCount;
    t.sampleQuality = image->format.multiSampleQuality;
    // Count and quality are passed by pointer, so the check can replace the requested values with
    // ones it settles on; the later steps use what it leaves here.
    D3D11Device_CheckMultisampleQualityLevels(format, &t.sampleCount, &t.sampleQuality, 0, fromLoadingThread);
  }
  // Used as an index into the depth format tables, so a value outside 0 to 2 falls back to 0.
  t.depthKind = image->depthBufferKind >= 0 && image->depthBufferKind <= 2 ? image->depthBufferKind : 0;
  t.fromLoadingThread = fromLoadingThread != 0;
  return t;
}

// The tile's textures: the multisampled one a target draws into, and the
// single-sampled one shaders read.
int CreateTileTextures(GraphTextureRecord* r, const GraphTileEntry& tile, const TextureLayout& t) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = (UINT)tile.textureWidth;
  desc.Height = (UINT)tile.textureHeight;
  desc.MipLevels = t.mips;
  desc.ArraySize = t.faces;
  desc.Format = t.format;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // A target is also bindable as a shader resource, because a graph that has been drawn to is
  // later drawn from.
  desc.BindFlags = t.target ? D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE : D3D11_BIND_SHADER_RESOURCE;
  desc.MiscFlags = t.cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
  // Textures already in the record are kept, so only missing ones are made. The pointer is reset
  // to null on failure so that a later release does not touch it.
  if (t.sampleCount >= 2 && !r->msTexture) {
    D3D11_TEXTURE2D_DESC ms = desc;
    ms.SampleDesc.Count = t.sampleCount;
    ms.SampleDesc.Quality = t.sampleQuality;
    if (FAILED(D3D11Device_CreateTexture2D(&ms, nullptr, &r->msTexture, t.fromLoadingThread))) {
      r->msTexture = nullptr;
      AddLogUtf16(u"マルチサンプルテクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  if (!r->texture) {
    // The description starts out zeroed, and a sample count of 0 is not valid; a plain texture has
    // 1.
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    if (FAILED(D3D11Device_CreateTexture2D(&desc, nullptr, &r->texture, t.fromLoadingThread))) {
      r->texture = nullptr;
      AddLogUtf16(u"テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

// One render-target view per face and level.
int CreateTargetViews(GraphTextureRecord* r, const GraphTileEntry& tile, const TextureLayout& t) {
  const int views = (int)(t.faces * t.mips);
  if (!r->targets) {
    // The array must start zeroed, because the loop takes a non-null entry for a finished view. If
    // creation stops half way, the remaining entries stay null.
    r->targets = static_cast<ID3D11RenderTargetView**>(RZ_CALLOC(sizeof(ID3D11RenderTargetView*) * views));
    if (!r->targets) {
      AddLogUtf16(u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
      return -1;
    }
    r->targetCount = views;
  }
  for (UINT face = 0; face < t.faces; ++face) {
    for (UINT mip = 0; mip < t.mips; ++mip) {
      // Same order as GraphTargetView reads: a cube map with 4 levels has 24 views, and face 2,
      // level 1 is entry 9.
      ID3D11RenderTargetView*& view = r->targets[face * t.mips + mip];
      if (view) continue;
      D3D11_RENDER_TARGET_VIEW_DESC v{};
      v.Format = t.format;
      if (t.cube) {
        // A single cube face is drawn to as one slice of the six-slice array.
        v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        v.Texture2DArray.MipSlice = mip;
        v.Texture2DArray.FirstArraySlice = face;
        v.Texture2DArray.ArraySize = 1;
      } else if (t.sampleCount < 2) {
        v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        v.Texture2D.MipSlice = mip;
      } else {
        // A multisampled texture has a single level, so this kind of view has no level to name.
        v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
      }
      // Drawing goes to the multisampled texture when there is one; the single-sampled texture
      // then receives its content by a resolve.
      if (FAILED(D3D11Device_CreateRenderTargetView(r->msTexture ? r->msTexture : r->texture, &v, &view,
                                                    t.fromLoadingThread))) {
        view = nullptr;
        AddLogFormatUtf16(u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                          (int)t.format, (int)tile.textureWidth, (int)tile.textureHeight);
        return -1;
      }
    }
  }
  return 0;
}

// A target's own depth buffer, one depth view per level.
int CreateDepthBuffer(GraphTextureRecord* r, const GraphTileEntry& tile, const TextureLayout& t) {
  D3D11_TEXTURE2D_DESC depth{};
  depth.Width = (UINT)tile.textureWidth;
  depth.Height = (UINT)tile.textureHeight;
  depth.MipLevels = t.mips;
  // One slice even for a cube map, so its six faces share the depth buffer.
  depth.ArraySize = 1;
  depth.Format = g_D3D11Formats.depthTexture[t.depthKind];
  // Colour and depth targets bound together must agree in sample count and quality, so both come
  // from the same layout.
  depth.SampleDesc.Count = t.sampleCount;
  depth.SampleDesc.Quality = t.sampleQuality;
  depth.Usage = D3D11_USAGE_DEFAULT;
  // Shaders may read a depth buffer of 24 or 32 bits; a 16-bit one only serves the depth test.
  depth.BindFlags = depth.Format == DXGI_FORMAT_D16_UNORM ? D3D11_BIND_DEPTH_STENCIL
                                                           : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
  if (FAILED(D3D11Device_CreateTexture2D(&depth, nullptr, &r->depthTexture, t.fromLoadingThread))) {
    // The device may refuse a depth texture that shaders can read, above all with multisampling. A
    // second try without that use still gives a working depth test.
    depth.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (FAILED(D3D11Device_CreateTexture2D(&depth, nullptr, &r->depthTexture, t.fromLoadingThread))) {
      r->depthTexture = nullptr;
      AddLogUtf16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  r->depthViews = static_cast<ID3D11DepthStencilView**>(RZ_CALLOC(sizeof(ID3D11DepthStencilView*) * t.mips));
  if (!r->depthViews) {
    AddLogUtf16(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  // Set before the views exist, so that a release after a failure half way also reaches those
  // already made.
  r->depthViewCount = (int)t.mips;
  for (UINT mip = 0; mip < t.mips; ++mip) {
    D3D11_DEPTH_STENCIL_VIEW_DESC v{};
    v.Format = g_D3D11Formats.depthStencilView[t.depthKind];
    if (t.sampleCount < 2) {
      v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
      v.Texture2D.MipSlice = mip;
    } else {
      v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    }
    if (FAILED(D3D11Device_CreateDepthStencilView(r->depthTexture, &v, &r->depthViews[mip], t.fromLoadingThread))) {
      r->depthViews[mip] = nullptr;
      AddLogUtf16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

// The views shaders read: the texture's, and the depth buffer's when it can be read.
int CreateShaderViews(GraphTextureRecord* r, const GraphTileEntry& tile, const TextureLayout& t) {
  if (!r->view) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = r->external ? DXGI_FORMAT_UNKNOWN : t.format;
    D3D11_SHADER_RESOURCE_VIEW_DESC* desc = &v;
    if (r->external) {
      // With no description, Direct3D builds a view over the whole resource in the resource's own
      // format.
      desc = nullptr;  // the external texture's own description
    } else if (t.cube) {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      v.TextureCube.MipLevels = t.mips;
    } else {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      v.Texture2D.MipLevels = t.mips;
    }
    if (FAILED(D3D11Device_CreateShaderResourceView(r->texture, desc, &r->view, t.fromLoadingThread))) {
      r->view = nullptr;
      AddLogFormatUtf16(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        (int)t.format, (int)tile.textureWidth, (int)tile.textureHeight);
      return -1;
    }
  }
  // A 16-bit depth buffer was created without shader access, so no view is tried for it.
  if (r->depthTexture && !r->depthShaderView && g_D3D11Formats.depthTexture[t.depthKind] != DXGI_FORMAT_D16_UNORM) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = g_D3D11Formats.depthView[t.depthKind];
    // The view's kind has to match the texture, and a multisampled view has no levels to state.
    if (r->sampleCount >= 2) {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    } else {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      v.Texture2D.MipLevels = t.mips;
    }
    // Without it the depth buffer still serves the depth test.
    if (FAILED(D3D11Device_CreateShaderResourceView(r->depthTexture, &v, &r->depthShaderView, t.fromLoadingThread)))
      r->depthShaderView = nullptr;
  }
  return 0;
}

// A target starts cleared to transparent black, its depth to the far plane.
void ClearTarget(const GraphTextureRecord* r, const TextureLayout& t) {
  static const FLOAT kClear[4] = {0, 0, 0, 0};
  for (int i = 0; i < r->targetCount; ++i)
    D3D11DeviceContext_ClearRenderTargetView_ASync(r->targets[i], kClear, t.fromLoadingThread);
  for (int i = 0; i < r->depthViewCount; ++i)
    D3D11DeviceContext_ClearDepthStencilView_ASync(r->depthViews[i], D3D11_CLEAR_DEPTH, 1.0f, 0, t.fromLoadingThread);
}

// The objects of one tile made in the engine's texture.
int CreateOwnTile(GraphTextureRecord* r, const GraphTileEntry& tile, const GraphImageInfo* image,
                  const TextureLayout& t) {
  // Kept in the record because later steps read them there: uploads look up the pixel layout by
  // this format, and ResolveGraph passes it on.
  r->format = t.format;
  r->sampleCount = t.sampleCount;
  r->sampleQuality = t.sampleQuality;
  if (CreateTileTextures(r, tile, t) < 0) return -1;
  // A texture that is not a target is complete here; target views and depth buffers are made for
  // targets alone.
  if (!t.target) return 0;
  if (CreateTargetViews(r, tile, t) < 0) return -1;
  // Its own depth buffer: when asked, or when it and the screen differ in multisampling.
  const UINT screenSamples = g_SwapChains.sampleCount ? g_SwapChains.sampleCount : 1;
  // The shared depth buffer goes with the screen's sample count, so a mismatch calls for a
  // separate one: a 4-sample target beside a 1-sample screen, or the reverse. With both at 1, a
  // depth buffer is made only on request.
  const bool ownDepth = image->depthBufferFlag || (screenSamples == 1 && t.sampleCount >= 2) ||
                        (screenSamples >= 2 && t.sampleCount == 1);
  // Depth objects from an earlier creation are released first, since CreateDepthBuffer overwrites
  // the pointers without looking at them.
  ReleaseDepthObjects(r);
  return ownDepth ? CreateDepthBuffer(r, tile, t) : 0;
}

}  // namespace

// Makes the objects for all tiles of a hardware graph; a software graph needs none and succeeds at
// once. The tiles must already have their records. The first failure returns and leaves the
// finished objects in the records, where ReleaseGraphTextures can find them.
int Graphics_D3D11_CreateGraphTexture(GraphImageInfo* image, int fromLoadingThread) {
  if (!g_D3D11.device) return -1;
  if (!image || !image->format.hardware) return 0;
  const DXGI_FORMAT format = GraphFormat(image);
  // An external texture brings its own format, so an unknown one matters only for textures made
  // here.
  if (!image->externalTexture && format == DXGI_FORMAT_UNKNOWN) {
    AddLogUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const TextureLayout layout = LayoutOf(image, format, fromLoadingThread);
  for (int k = 0; k < image->tileCount; ++k) {
    GraphTileEntry& tile = image->tiles[k];
    GraphTextureRecord* r = tile.texture;
    image->format.managed = 0;
    if (image->externalTexture) {
      r->texture = static_cast<ID3D11Texture2D*>(image->externalTexture);
      // Marks the texture as belonging to the caller, which makes ReleaseGraphTextures drop the
      // pointer without releasing it.
      r->external = 1;
    } else if (CreateOwnTile(r, tile, image, layout) < 0) {
      return -1;
    }
    if (CreateShaderViews(r, tile, layout) < 0) return -1;
    if (layout.target) ClearTarget(r, layout);
  }
  return 0;
}

// Releases the Direct3D objects of each tile and clears the record's fields, while the records
// themselves stay. Calling it again finds null pointers and zero counts, and the graph can be
// created anew in the same records.
int Graphics_D3D11_ReleaseGraphTextures(GraphImageInfo* image) {
  if (!image || !image->format.hardware || image->tileCount <= 0) return 0;
  for (int k = 0; k < image->tileCount; ++k) {
    GraphTextureRecord* r = image->tiles[k].texture;
    if (!r) continue;
    if (g_D3D11DrawMode.texture == r || g_D3D11DrawMode.blendTexture == r) {
      // Queued vertices may still draw with this texture, so they go out while it exists; only
      // then is it removed from the draw mode.
      Graphics_D3D11_FlushAll();
      if (g_D3D11DrawMode.texture == r) Graphics_D3D11_DrawMode_SetTexture(nullptr);
      if (g_D3D11DrawMode.blendTexture == r) Graphics_D3D11_DrawMode_SetBlendTexture(nullptr, 0, 0);
    }
    for (int i = 0; i < r->targetCount && r->targets; ++i) {
      // The cached binding is cleared before the release, so that a new view at the same address
      // is not mistaken for this one.
      ForgetTargetView(r->targets[i]);
      ReleaseAndClear(r->targets[i], D3D11RenderTargetView_Release);
    }
    RZ_FREE(r->targets);
    r->targets = nullptr;
    r->targetCount = 0;
    // Goes through the function that also takes the view out of the shader slots it occupies.
    if (r->view) Graphics_D3D11_ReleaseShaderResourceView(r->view);
    r->view = nullptr;
    ReleaseAndClear(r->msTexture, D3D11Texture2D_Release);
    if (!r->external) ReleaseAndClear(r->texture, D3D11Texture2D_Release);
    r->texture = nullptr;
    r->external = 0;
    ReleaseDepthObjects(r);
  }
  return 0;
}

// Takes the view out of each cached slot and from the pixel, vertex and geometry stages before
// giving up its reference. An unbound view is just released. The view may be gone afterwards, so
// callers must clear their pointer.
int Graphics_D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView* view) {
  if (!view) return 0;
  D3D11DeviceState& s = g_D3D11State;
  bool cleared = false;
  for (int i = 0; i < kD3D11ShaderResourceSlots; ++i) {
    if (s.views[i] != view) continue;
    // One flush before the first slot is emptied is enough; after it no queued draw needs the
    // view.
    if (!cleared) Graphics_D3D11_FlushAll();
    cleared = true;
    s.views[i] = nullptr;
    ID3D11ShaderResourceView* none = nullptr;
    D3D11DeviceContext_PSSetShaderResources((UINT)i, 1, &none);
    D3D11DeviceContext_VSSetShaderResources((UINT)i, 1, &none);
    D3D11DeviceContext_GSSetShaderResources((UINT)i, 1, &none);
  }
  // Slots were changed behind the draw mode's back, so its texture is reset and the next draw
  // binds what it needs again.
  if (cleared && g_D3D11DrawMode.texture) Graphics_D3D11_DrawMode_SetTexture(nullptr);
  D3D11ShaderResourceView_Release(view);
  return 0;
}

// ---- Transfers ----

int Graphics_D3D11_Texture_SetupCommonBuffer(size_t bytes) {
  if (g_CommonBuffer.size >= bytes && g_CommonBuffer.data) return 0;
  RZ_FREE(g_CommonBuffer.data);
  // Zero bytes still allocate one, so that a null pointer always means failure.
  g_CommonBuffer.data = static_cast<uint8_t*>(RZ_ALLOC(bytes ? bytes : 1));
  if (!g_CommonBuffer.data) {
    // Size and pointer are reset together, so the next request does not trust the freed block's
    // size.
    g_CommonBuffer.size = 0;
    AddLogUtf16(u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    return -1;
  }
  g_CommonBuffer.size = bytes;
  return 0;
}

// Leaves an empty buffer that the next SetupCommonBuffer fills again, so it can be called at any
// time between transfers.
void Graphics_D3D11_Texture_FreeCommonBuffer() {
  RZ_FREE(g_CommonBuffer.data);
  g_CommonBuffer.data = nullptr;
  g_CommonBuffer.size = 0;
}

// Copies part of a CPU image, with an optional separate alpha image, into a graph. The rectangle
// is split over the graph's tiles, and each piece goes to MipMapBlt or NoMipMapBlt depending on
// the number of levels.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3(const PixelRect* sourceRect, int destX, int destY, int32_t graph,
                                             const BaseImage* image, const BaseImage* alphaImage, int alphaFromRed,
                                             int option, int wholeImage, int fromLoadingThread) {
  if (!g_D3D11.device) return -1;
  // The caller's flag alone is not enough: work marked for a loading thread may run on the main
  // thread, which then takes the ordinary way.
  const bool onLoader = fromLoadingThread && !IsMainThread();
  // Draws already queued must see the texture as it was, so they are sent before its content
  // changes.
  Graphics_D3D11_FlushVertexBatch(-1, onLoader ? 1 : 0);
  const int width = sourceRect->right - sourceRect->left, height = sourceRect->bottom - sourceRect->top;
  if (width <= 0 || height <= 0) return 0;
  GraphRecord* record = GetGraphRecord(graph, onLoader ? 1 : 0);
  if (!record || !record->image) return -1;
  GraphImageInfo* info = record->image;
  const bool block = IsD3D11BlockType(image->Color.FormatType);
  auto transferTile = [&](const GraphTileEntry& tile, const PixelRect& textureRect, const PixelRect& source) {
    const ColorData* dest = Graphics_D3D11_GetDXGIFormatColorData(tile.texture ? (int)tile.texture->format : 0);
    // A format without a pixel layout can still take block data, which is copied without
    // conversion; any other image needs the layout to convert to.
    if (!tile.texture || !tile.texture->texture || (!dest && !block)) return -1;
    if (info->levelCount > 1)
      return MipMapBlt(info, tile, textureRect, source, image, alphaImage, alphaFromRed, option, dest,
                       fromLoadingThread);
    return NoMipMapBlt(info, tile, textureRect, source, image, alphaImage, alphaFromRed, option, dest,
                       fromLoadingThread);
  };
  const TileTransferArea area{sourceRect->left, sourceRect->top, width, height, destX, destY, block ? 1 : 0};
  return ForEachTransferTile(record, wholeImage, area, transferTile);
}

int Graphics_D3D11_CheckCompressedTransfer(GraphImageInfo* image, int imageFormatCode, int* needConvertImage,
                                           int alphaFormatCode, int* needConvertAlpha) {
  // The premultiplied types 2 and 4 have no format of their own here.
  static const DXGI_FORMAT kOwn[8] = {DXGI_FORMAT_UNKNOWN,   DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_UNKNOWN,
                                      DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_UNKNOWN,   DXGI_FORMAT_BC3_UNORM,
                                      DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM_SRGB};
  return AnswerCompressedTransferCheck(
      {image, imageFormatCode, needConvertImage, alphaFormatCode, needConvertAlpha},
      [image](int type) { return kOwn[type] != DXGI_FORMAT_UNKNOWN && GraphFormat(image) == kOwn[type]; });
}

// ---- Handle operations ----

int Graphics_D3D11_FillGraph(GraphRecord* graph, int r, int g, int b, int a) {
  if (!g_D3D11.device) return -1;
  // The result 2 is neither success nor the -1 of a missing device; it tells the caller that the
  // graph is no render target and was not filled here.
  if (!graph || !graph->image || !graph->image->format.renderTarget) return 2;
  Graphics_D3D11_FlushAll();
  const FLOAT color[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  for (int k = 0; k < graph->image->tileCount; ++k) {
    GraphTextureRecord* record = graph->image->tiles[k].texture;
    if (record && record->targets && record->targets[0])
      D3D11DeviceContext_ClearRenderTargetView(record->targets[0], color);
  }
  return 0;
}

// Copies a rectangle of a graph, or of the screen when there is no source, without scaling. A
// render-target destination is drawn on the GPU; any other is filled by reading the source back
// and uploading it, which is slower because the CPU waits for the GPU.
int Graphics_D3D11_CopyGraphRect(GraphRecord* dest, GraphRecord* source, int32_t sourceHandle, int surface, int level,
                                 int sourceWidth, int sourceHeight, int left, int top, int right, int bottom, int destX,
                                 int destY) {
  if (!g_D3D11.device) return -1;
  if (!dest || !dest->image || dest->image->tileCount < 1) return -1;
  Graphics_D3D11_FlushAll();
  GraphTextureRecord* destRecord = dest->image->tiles[0].texture;
  if (dest->image->format.renderTarget && destRecord && destRecord->targets) {
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    if (source && source->image && source->image->tileCount > 0) {
      texture = source->image->tiles[0].texture->texture;
      view = source->image->tiles[0].texture->view;
    } else if (g_SubBackBuffer.texture) {
      // The multisampled screen texture cannot be read as a plain one, so its content is resolved
      // first.
      if (g_SubBackBuffer.msTexture)
        D3D11DeviceContext_ResolveSubresource(g_SubBackBuffer.texture, 0, g_SubBackBuffer.msTexture, 0,
                                              DXGI_FORMAT_R8G8B8A8_UNORM);
      texture = g_SubBackBuffer.texture;
      view = g_SubBackBuffer.view;
    } else {
      const SwapChainEntry& main = g_SwapChains.entries[g_D3D11Renderer.mainSwapChain];
      texture = main.backBuffer;
      view = main.backBufferView;
    }
    if (!texture || !view) return -1;
    const PixelRect src{left, top, right, bottom};
    // Same width and height as the source, so a 100x50 piece stays 100x50 at its new place.
    const PixelRect dst{destX, destY, destX + (right - left), destY + (bottom - top)};
    return Graphics_D3D11_StretchRect(texture, view, &src, destRecord->texture, destRecord->targets[0], &dst, 0, 0,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
  }
  BaseImage locked{};
  const PixelRect rect{left, top, right, bottom};
  if (Graphics_D3D11_LockDrawScreen(&rect, &locked, sourceHandle, source, surface, level, 0, 0) < 0) return -1;
  // The lock already moved the pixel pointer to the rectangle's corner, so the upload starts at
  // 0,0.
  const PixelRect whole{0, 0, locked.Width, locked.Height};
  const int result = TransferBaseImageToGraph(&whole, destX, destY, dest->header.handle, &locked, nullptr, 0, 0, 0, 0);
  // Must wait until the upload has read the pixels, as they lie in the mapped staging texture; it
  // runs whether or not the upload worked.
  Graphics_D3D11_UnlockDrawScreen();
  (void)sourceWidth;
  (void)sourceHeight;
  return result;
}

// Locks a 1x1 rectangle of the current target and packs the pixel as 0xAARRGGBB with alpha fixed
// at 0xFF: red 255, green 128, blue 0 gives 0xFFFF8000. Each call copies the whole level to the
// CPU and waits for it, so it is costly in loops.
uint32_t Graphics_D3D11_GetPixel(int x, int y) {
  if (!g_D3D11.device) return 0xFFFFFFFFu;
  Graphics_D3D11_FlushAll();
  const DrawState& front = *FrontView().draw;
  const int32_t target = front.drawTarget[0];
  GraphRecord* graph = target >= 0 ? GetGraphRecord(target, 0) : nullptr;
  BaseImage image{};
  const PixelRect rect{x, y, x + 1, y + 1};
  if (Graphics_D3D11_LockDrawScreen(&rect, &image, target, graph, 0, front.drawTargetMipLevel[0], 0, 0) < 0)
    return 0xFFFFFFFFu;
  int r = 0, g = 0, b = 0, a = 0;
  const ColorData& c = image.Color;
  if (c.IsFloat) {
    // Channels the format lacks keep 1.0, so a one-channel float target reports green and blue as
    // 255.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < c.ChannelCount && i < 4; ++i) {
      if (c.ChannelBits == 16) {
        uint16_t half;
        CopyBytes(&half, image.Pixels + i * 2, 2);
        channels[i] = HalfToFloat(half);
      } else {
        CopyBytes(&channels[i], image.Pixels + i * 4, 4);
      }
    }
    // Values are clamped to 0 to 1 and the fraction is cut off: 0.5 gives 127, and 3.0 gives 255.
    auto to255 = [](float v) { return (int)((v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v) * 255.0f); };
    r = to255(channels[0]), g = to255(channels[1]), b = to255(channels[2]);
  } else {
    uint32_t value = 0;
    // Copied byte by byte into a zeroed value, so pixels shorter than 4 bytes leave the upper
    // bytes zero.
    CopyBytes(&value, image.Pixels, c.PixelBytes <= 4 ? c.PixelBytes : 4);
    SplitColorValueByColorData(&c, value, &r, &g, &b, &a);
  }
  Graphics_D3D11_UnlockDrawScreen();
  return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

int Graphics_D3D11_VertexIndexBuffer_SetData(void* handleRecord, int start, const void* data, int count) {
  auto* record = static_cast<BufferHandleRecord*>(handleRecord);
  if (!record || !record->d3d11Buffer || count <= 0) return 0;
  const UINT size = (UINT)record->elementSize;
  // For buffers the box counts bytes along one line, with the right side exclusive. Start 10,
  // count 4 and 32-byte elements cover bytes 320 to 448. The other two extents must be 0 to 1, or
  // the box would be empty.
  const D3D11_BOX box{(UINT)start * size, 0, 0, (UINT)(start + count) * size, 1, 1};
  D3D11DeviceContext_UpdateSubresource(record->d3d11Buffer, 0, &box, data, 0, 0);
  return 0;
}

int Graphics_D3D11_ReleaseBufferHandle(void* handleRecord) {
  auto* record = static_cast<BufferHandleRecord*>(handleRecord);
  if (!record) return 0;
  D3D11DeviceState& s = g_D3D11State;
  // A later buffer may be created at the same address and would then pass for the one already
  // bound, so the cached pointers are cleared before the release.
  if (s.vertexBuffer == record->d3d11Buffer) s.vertexBuffer = nullptr;
  if (s.indexBuffer == record->d3d11Buffer) s.indexBuffer = nullptr;
  ReleaseAndClear(record->d3d11Buffer, D3D11Buffer_Release);
  return 0;
}

int Graphics_D3D11_ShaderConstantBuffer_Release(void* handleRecord) {
  auto* record = static_cast<ConstantBufferHandleRecord*>(handleRecord);
  if (!record) return 0;
  Graphics_D3D11_ConstantBuffer_Delete(record->buffer);
  // Cleared so that the handle's record does not keep a pointer to the deleted buffer.
  record->buffer = nullptr;
  return 0;
}

}  // namespace ReRaz
