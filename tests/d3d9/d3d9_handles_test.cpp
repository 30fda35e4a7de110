// The device objects behind the handles no game code reaches on Direct3D 9,
// called directly on Wine's device: a shadow map's colour texture, its level
// and its depth surface made (every failure logged and refused) and released,
// buffer handles written (a failed lock logged and refused, a released
// buffer left alone), the constant-buffer release refused, and a movie's YUV
// surface copied into a graph.
#include "D3D9TestSupport.h"
#include "D3D9/Windows/RzD3D9Settings.h"

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/RzGraph.h"
#include "Core/RzHandle.h"
#include "Movie/RzMovie.h"
#include "Graphics/RzShaderHandle.h"

using namespace ReRaz;

namespace {

auto* const g_Engine = static_cast<rzwin::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzwin::EngineEnvironment("RzD3D9Handles")));

void Prepare() {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
  D3D9_ClearFaults();
}

// What the log gained since the mark.
class LogSince {
 public:
  LogSince() : size_(rzwin::ReadFileBytes(L"Log.txt").size()) {}
  std::string Added() const { return rzwin::ReadFileBytes(L"Log.txt").substr(size_); }

 private:
  size_t size_;
};

int LiveObjects() {
  int n = 0;
  for (int32_t count : g_D3D9ObjectCount) n += count;
  return n;
}

// A ShadowMap handle of the front-end's fields; freed with the scope.
struct ShadowMap {
  int32_t handle;
  D3D9ShadowMapRecord* record;
  ShadowMap(int width, int height, int bits, int floatFormat) {
    handle = AllocTypedHandle(kShadowMapHandleType, 0, -1);
    record = Graphics_D3D9_ShadowMapRecord(handle);
    if (!record) return;
    record->head.width = width;
    record->head.height = height;
    record->head.bitDepth = bits;
    record->head.floatFormat = floatFormat;
  }
  ~ShadowMap() {
    if (record) Graphics_D3D9_ReleaseShadowMap(record);
    FreeTypedHandle(handle, 0, 0);
  }
};

// ---- Shadow maps ----

// Each depth makes its colour type's render-target texture, its level 0 and
// a depth surface of its depth format, all of the map's size; the texture is
// what the map's handle binds; the release gives all three back.
TEST(D3D9ShadowMaps, EachDepthMakesItsTextureLevelAndDepthSurface) {
  Prepare();
  struct Case {
    int bits, floatFormat;
    int colorType, depthIndex;
  };
  const Case cases[] = {{16, 0, 42, 0}, {16, 1, 43, 0}, {32, 0, 44, 2}, {32, 1, 44, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("bits " + std::to_string(c.bits) + " float " + std::to_string(c.floatFormat));
    const D3DFORMAT color = g_D3D9Formats.formats[c.colorType];
    const D3DFORMAT depth = g_D3D9Formats.formats[kD3D9FormatDepth16 + c.depthIndex];
    ASSERT_NE(D3DFMT_UNKNOWN, color);
    const int live = LiveObjects();
    ShadowMap map(64, 32, c.bits, c.floatFormat);
    ASSERT_NE(nullptr, map.record);
    ASSERT_EQ(0, Graphics_D3D9_ShadowMap_CreateTexture(map.record, 0));
    EXPECT_EQ(c.colorType, map.record->head.colorFormatIndex);
    EXPECT_EQ(c.depthIndex, map.record->head.depthFormatIndex);
    ASSERT_NE(nullptr, map.record->texture);
    ASSERT_NE(nullptr, map.record->surface);
    ASSERT_NE(nullptr, map.record->depthSurface);
    D3DSURFACE_DESC level{}, depthDesc{};
    Direct3DSurface9_GetDesc(map.record->surface, &level);
    Direct3DSurface9_GetDesc(map.record->depthSurface, &depthDesc);
    EXPECT_EQ(color, level.Format);
    EXPECT_EQ((DWORD)D3DUSAGE_RENDERTARGET, level.Usage);
    EXPECT_EQ(D3DPOOL_DEFAULT, level.Pool);
    EXPECT_EQ(64u, level.Width);
    EXPECT_EQ(32u, level.Height);
    EXPECT_EQ(1u, map.record->texture->GetLevelCount());
    EXPECT_EQ(depth, depthDesc.Format);
    EXPECT_EQ(D3DMULTISAMPLE_NONE, depthDesc.MultiSampleType);
    EXPECT_EQ(64u, depthDesc.Width);
    EXPECT_EQ(32u, depthDesc.Height);
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(map.record->texture), Graphics_D3D9_HandleTexture(map.handle));
    EXPECT_EQ(live + 3, LiveObjects());
    // A second call keeps what is there.
    IDirect3DTexture9* texture = map.record->texture;
    EXPECT_EQ(0, Graphics_D3D9_ShadowMap_CreateTexture(map.record, 0));
    EXPECT_EQ(texture, map.record->texture);
    EXPECT_EQ(live + 3, LiveObjects());
    EXPECT_EQ(0, Graphics_D3D9_ReleaseShadowMap(map.record));
    EXPECT_EQ(nullptr, map.record->texture);
    EXPECT_EQ(nullptr, map.record->surface);
    EXPECT_EQ(nullptr, map.record->depthSurface);
    EXPECT_EQ(live, LiveObjects());
  }
}

// A missing colour format and each failed creation is logged in its own
// words and refused; a later call makes what is still missing.
TEST(D3D9ShadowMaps, FailuresAreLoggedAndRefused) {
  Prepare();
  {
    const D3DFORMAT saved = g_D3D9Formats.formats[44];
    g_D3D9Formats.formats[44] = D3DFMT_UNKNOWN;
    ShadowMap map(16, 16, 32, 0);
    const LogSince log;
    EXPECT_EQ(-1, Graphics_D3D9_ShadowMap_CreateTexture(map.record, 0));
    g_D3D9Formats.formats[44] = saved;
    EXPECT_NE(std::string::npos,
              log.Added().find("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
    EXPECT_EQ(nullptr, map.record->depthSurface);
  }
  struct Case {
    D3D9Call call;
    const char* text;
  };
  const Case cases[] = {
      {D3D9Call_Direct3DDevice9_CreateDepthStencilSurface, "シャドウマップ用深度サーフェスの作成に失敗しました"},
      {D3D9Call_Direct3DDevice9_CreateTexture, "シャドウマップ用テクスチャの作成に失敗しました"},
      {D3D9Call_Direct3DTexture9_GetSurfaceLevel, "シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(D3D9_CallName(c.call));
    ShadowMap map(16, 16, 16, 0);
    const LogSince log;
    D3D9_InjectFault(c.call, E_OUTOFMEMORY, 1);
    EXPECT_EQ(-1, Graphics_D3D9_ShadowMap_CreateTexture(map.record, 0));
    D3D9_ClearFaults();
    EXPECT_NE(std::string::npos, log.Added().find(c.text)) << log.Added();
    EXPECT_EQ(0, Graphics_D3D9_ShadowMap_CreateTexture(map.record, 0));
    EXPECT_NE(nullptr, map.record->surface);
    EXPECT_NE(nullptr, map.record->depthSurface);
  }
}

// ---- Buffer handles ----

// A buffer handle's record with a device buffer of `count` elements of `size` bytes.
struct BufferHandle {
  int32_t handle;
  BufferRecord* record;
  BufferHandle(int type, int size, int count) {
    handle = AllocTypedHandle(type, 0, -1);
    record = reinterpret_cast<BufferRecord*>(GetHandleRecord(handle));
    if (!record) return;
    record->elementSize = size;
    record->elementCount = count;
    const UINT bytes = (UINT)(size * count);
    if (type == kVertexBufferHandleType) {
      IDirect3DVertexBuffer9* buffer = nullptr;
      if (Direct3DDevice9_CreateVertexBuffer_ASync(bytes, 0, 0, D3DPOOL_DEFAULT, &buffer, 0) == 0)
        record->platformData = buffer;
    } else {
      IDirect3DIndexBuffer9* buffer = nullptr;
      if (Direct3DDevice9_CreateIndexBuffer_ASync(bytes, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffer, 0) == 0)
        record->platformData = buffer;
    }
  }
  ~BufferHandle() {
    Graphics_D3D9_ReleaseBufferHandle(record);
    FreeTypedHandle(handle, 0, 0);
  }
  // The buffer's bytes, read through a lock.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out((size_t)(record->elementSize * record->elementCount));
    void* data = nullptr;
    const bool vertex = ((handle & kHandleTypeMask) >> kHandleTypeShift) == kVertexBufferHandleType;
    auto* vb = static_cast<IDirect3DVertexBuffer9*>(record->platformData);
    auto* ib = static_cast<IDirect3DIndexBuffer9*>(record->platformData);
    if (FAILED(vertex ? Direct3DVertexBuffer9_Lock(vb, 0, 0, &data, D3DLOCK_READONLY)
                      : Direct3DIndexBuffer9_Lock(ib, 0, 0, &data, D3DLOCK_READONLY)))
      return {};
    std::memcpy(out.data(), data, out.size());
    if (vertex) Direct3DVertexBuffer9_Unlock(vb);
    else Direct3DIndexBuffer9_Unlock(ib);
    return out;
  }
};

// Through the front-end's writers: the elements land at their place; a lock
// that fails writes nothing, is logged with the buffer's kind and answers
// -1; a buffer whose device object is gone answers 0 and writes nothing.
TEST(D3D9Buffers, WritesLandAndFailedLocksAreLoggedAndRefused) {
  Prepare();
  struct Case {
    int type;
    D3D9Call lock;
    const char* text;
    int (*write)(int start, const void* data, int count, int32_t buffer);
  };
  const Case cases[] = {
      {kVertexBufferHandleType, D3D9Call_Direct3DVertexBuffer9_Lock, "頂点バッファのロックに失敗しました",
       CopyVertexBufferContents},
      {kIndexBufferHandleType, D3D9Call_Direct3DIndexBuffer9_Lock, "インデックスバッファのロックに失敗しました",
       SetIndexBufferData},
  };
  const uint16_t values[3] = {0x1111, 0x2222, 0x3333};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BufferHandle buffer(c.type, 2, 8);
    ASSERT_NE(nullptr, buffer.record);
    ASSERT_NE(nullptr, buffer.record->platformData);
    ASSERT_EQ(0, c.write(2, values, 3, buffer.handle));
    std::vector<uint8_t> want(16, 0);
    std::memcpy(&want[4], values, sizeof values);
    EXPECT_EQ(want, buffer.Bytes());

    const LogSince log;
    D3D9_InjectFault(c.lock, E_FAIL, 1);
    const uint16_t other[1] = {0x7777};
    EXPECT_EQ(-1, c.write(0, other, 1, buffer.handle));
    D3D9_ClearFaults();
    EXPECT_NE(std::string::npos, log.Added().find(c.text)) << log.Added();
    EXPECT_EQ(want, buffer.Bytes());

    EXPECT_EQ(0, Graphics_D3D9_ReleaseBufferHandle(buffer.record));
    EXPECT_EQ(nullptr, buffer.record->platformData);
    const uint64_t locks = D3D9_GetCallCount(c.lock);
    EXPECT_EQ(0, c.write(0, other, 1, buffer.handle));
    EXPECT_EQ(locks, D3D9_GetCallCount(c.lock));
  }
  // Constants live in the register bank: no constant-buffer object to release.
  EXPECT_EQ(-1, Graphics_Hardware_ShaderConstantBuffer_Release(nullptr));
}

// ---- The movie surface copy ----

// The surface's (0, 0)-(movie width, height) rectangle, stretched over the
// graph's texture: the left half of a 16 x 8 YUY2 surface (grey) fills the
// 8 x 8 render-target graph; its right half (white) stays out. A movie whose
// decoder holds no surface copies nothing.
TEST(D3D9MovieSurface, TheMovieRectangleOfTheSurfaceFillsTheGraph) {
  Prepare();
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(S_OK, Direct3DDevice9_CreateOffscreenPlainSurface(16, 8, D3DFMT_YUY2, D3DPOOL_DEFAULT, &surface, nullptr));
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(S_OK, Direct3DSurface9_LockRect(surface, &locked, nullptr, 0));
  for (int y = 0; y < 8; ++y) {
    uint8_t* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
    for (int pair = 0; pair < 8; ++pair) {
      // Y0 U Y1 V: grey on the left, white on the right, no colour.
      const uint8_t luma = pair < 4 ? 126 : 235;
      const uint8_t bytes[4] = {luma, 128, luma, 128};
      std::memcpy(row + pair * 4, bytes, 4);
    }
  }
  Direct3DSurface9_UnlockRect(surface);

  GraphCreateParams params;
  InitDivisionParams(&params);
  params.renderTarget = 1;
  const int32_t graph = CreateGraphFromParams(&params, 8, 8, 0, 0, 0, 0);
  ASSERT_GE(graph, 0);
  GraphRecord* record = GetGraphRecord(graph, 0);
  ASSERT_EQ(0, SetDrawTarget(graph));
  ClearDrawTarget(nullptr);

  // Nothing to copy: a movie without a decoder, a decoder without a surface.
  MovieHandle movie{};
  movie.theora = 1;
  movie.width = 8;
  movie.height = 8;
  const uint64_t stretches = D3D9_GetCallCount(D3D9Call_Direct3DDevice9_StretchRect);
  EXPECT_EQ(0, Graphics_Hardware_MovieCopyYUVSurface(&movie, record));
  EXPECT_EQ(0, Graphics_D3D9_CopySurfaceToGraph(nullptr, movie.width, movie.height, record));
  EXPECT_EQ(stretches, D3D9_GetCallCount(D3D9Call_Direct3DDevice9_StretchRect));

  EXPECT_EQ(0, Graphics_D3D9_CopySurfaceToGraph(surface, movie.width, movie.height, record));
  EXPECT_EQ(stretches + 1, D3D9_GetCallCount(D3D9Call_Direct3DDevice9_StretchRect));
  const rzd3d9::TargetPixels pixels;
  ASSERT_TRUE(pixels.ok());
  ASSERT_EQ(8, pixels.width());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const rzd3d9::Rgba p = pixels.at(x, y);
      ASSERT_TRUE(rzd3d9::Near(p, rzd3d9::Rgba{128, 128, 128, 255}, 6)) << x << "," << y << " " << rzd3d9::Describe(p);
    }
  SetDrawTarget(kScreenBack);
  DeleteEngineHandle(graph);
  Direct3D9_ReleaseSurface(surface);
}

}  // namespace
