// The Direct3D 9 renderer's life on Wine's real device (Direct3D 11 switched
// off): the start with its fixed log, every built-in object, the fall-backs
// that failures injected through the call layer walk, the hand-over of a
// loading thread's calls, the system-memory caches' lending limit and idle
// release, the surfaces of each render-target layout, block-compressed
// textures, and a shutdown that leaves no live object.
#include "D3D9TestSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "Graphics/RzDisplay.h"
#include "Image/RzImageDecode.h"
#include "RzTestSupport.h"

using namespace ReRaz;

namespace {

auto* const g_Engine =
    static_cast<rzwin::EngineEnvironment*>(::testing::AddGlobalTestEnvironment(new rzwin::EngineEnvironment("RzD3D9Life")));

// The live counts of the kinds that are not 0, as "kind:count ...".
std::string LiveObjects() {
  std::string live;
  for (int i = 0; i < kD3D9ObjectTypeCount; ++i)
    if (g_D3D9ObjectCount[i]) live += std::to_string(i) + ":" + std::to_string(g_D3D9ObjectCount[i]) + " ";
  return live;
}

TEST(D3D9Lifecycle, StartsOnDirect3D9WithEveryBuiltInObject) {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(kGraphicsBackEndD3D9, GetGraphicsBackEnd());
  ASSERT_TRUE(IsHardwareInUse());
  ASSERT_TRUE(Direct3DDevice9_IsValid());
  EXPECT_EQ(std::u16string(u"DirectX 9"), std::u16string(GraphicsCaps().apiName));
  EXPECT_EQ(1, GraphicsCaps().hardwareShadersAvailable);
  // The vertex shader, 238 draw-mode and 9 mask pixel shaders; 12 + 54 declarations.
  EXPECT_EQ(248, Graphics_D3D9_CountBaseShaderObjects());
  EXPECT_EQ(1, g_D3D9ObjectCount[kD3D9ObjectVertexShader]);
  EXPECT_EQ(247, g_D3D9ObjectCount[kD3D9ObjectPixelShader]);
  EXPECT_EQ(66, g_D3D9ObjectCount[kD3D9ObjectVertexDeclaration]);
  // The pixel-centre calibration after the start picks one of its three X offsets.
  const float x = g_D3D9Renderer.pixelCentreX;
  EXPECT_TRUE(x == -0.5f || x == -0.1f || x == 0.0f) << x;
  EXPECT_EQ(-0.5f, g_D3D9Renderer.pixelCentreY);

  const std::string log = rzwin::ReadEngineLog();
  const char* missing = rzwin::FindOutOfOrder(
      log, {"DirectDraw オブジェクトの取得を行います....  成功", "引き続き初期化処理... 初期化に成功しました",
            "IDirect3D9Ex オブジェクトを取得します.... 成功", "IDirect3DDevice9Ex オブジェクトを取得します.... ",
            "ハードウエア頂点演算を使用します", "成功", "Driver:", "画面のフォーマットは D3DFMT_X8R8G8B8 です",
            "16bit Zバッファフォーマットは D3DFMT_D16 です", "24bit Zバッファフォーマットは",
            "32bit Zバッファフォーマットは", "16bit カラーフォーマットは D3DFMT_R5G6B5 です",
            "32bit カラーフォーマットは D3DFMT_X8R8G8B8 です", "アルファ付き 16bit カラーフォーマットは",
            "アルファ付き 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です", "アルファテスト用 16bit カラーフォーマットは",
            "アルファテスト用 32bit カラーフォーマットは", "ＤＸＴ１テクスチャフォーマットは", "ＤＸＴ５テクスチャフォーマットは",
            "ABGR 整数 16 ビット型カラーフォーマットは", "２チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8B8G8R8 です",
            "２チャンネル浮動小数点 32 ビット型", "描画用 16bit カラーフォーマットは",
            "描画用 32bit カラーフォーマットは D3DFMT_X8R8G8B8 です", "描画用アルファ付き 32bit カラーフォーマットは",
            "描画用２チャンネル浮動小数点 32 ビット型", "A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに",
            "X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに", "一度に描画できるプリミティブの最大数:",
            "対応している最大頂点インデックス:", "同時にレンダリングできるバッファの数:", "最大テクスチャサイズ　幅:",
            "テクスチャステージテンポラリレジスタ：", "減算合成のハードウェア対応：", "ハードウェア頂点シェーダーバージョンコード：",
            "エミュレーション頂点シェーダーバージョンコード：エミュレーション無し", "ピクセルシェーダーバージョンコード：",
            "Ｚバッファを作成します.... 成功", "プログラマブルシェーダーを使用します"});
  EXPECT_EQ(nullptr, missing) << missing << "\n" << log;
  // Nothing failed once Direct3D 11 had been given up.
  const std::string d3d9 = log.substr(log.find("DirectDraw オブジェクトの取得"));
  EXPECT_EQ(std::string::npos, d3d9.find("失敗")) << d3d9;
  EXPECT_EQ(std::string::npos, d3d9.find("プログラマブルシェーダーを使用しません")) << d3d9;
}

TEST(D3D9Lifecycle, LibraryComesFromTheSystemFolder) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  HMODULE module = GetModuleHandleW(L"d3d9.dll");
  ASSERT_NE(nullptr, module);
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), length);
  path[length] = 0;
  EXPECT_EQ(0, _wcsicmp(system, path));
}

// ---- Hand-over: a loading thread's device calls run on the main thread ----

DWORD g_CreatingThread;
void RecordCreatingThread(D3D9Call call, const uint64_t*) {
  if (call == D3D9Call_Direct3DDevice9_CreateTexture || call == D3D9Call_Direct3DDevice9_CreateVertexBuffer)
    g_CreatingThread = GetCurrentThreadId();
}

struct LoadingThreadWork {
  IDirect3DTexture9* texture;
  IDirect3DVertexBuffer9* buffer;
  HRESULT textureResult;
  int bufferResult;
  DWORD thread;
};

void MakeObjectsOnLoadingThread(ASyncLoadRequest* request) {
  int32_t offset = 0;
  auto* work = reinterpret_cast<LoadingThreadWork*>(UnpackASyncArgInt64(request->arguments, &offset));
  work->thread = GetCurrentThreadId();
  work->textureResult = Direct3DDevice9_CreateTexture_ASync(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                            &work->texture, nullptr, 1);
  work->bufferResult = Direct3DDevice9_CreateVertexBuffer_ASync(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                                                &work->buffer, 1);
}

TEST(D3D9Lifecycle, ObjectsMadeOnALoadingThreadAreMadeOnTheMainThread) {
  const int32_t textures = g_D3D9ObjectCount[kD3D9ObjectTexture];
  const int32_t buffers = g_D3D9ObjectCount[kD3D9ObjectVertexBuffer];
  const uint64_t creations = D3D9_GetCallCount(D3D9Call_Direct3DDevice9_CreateTexture);
  LoadingThreadWork work{};
  D3D9_SetCallObserver(RecordCreatingThread);
  int32_t offset = 0;
  PackASyncArgInt64(nullptr, &offset, 0);
  ASyncLoadRequest* request = AllocASyncLoadRequest(offset);
  ASSERT_NE(nullptr, request);
  request->function = MakeObjectsOnLoadingThread;
  offset = 0;
  PackASyncArgInt64(request->arguments, &offset, (uint64_t)(uintptr_t)&work);
  int32_t slot = -1;
  ASSERT_GE(QueueASyncLoadRequest(request, &slot), 0);
  WaitASyncLoadRequest(slot);
  D3D9_SetCallObserver(nullptr);

  EXPECT_NE(GetCurrentThreadId(), work.thread);
  EXPECT_EQ(GetCurrentThreadId(), g_CreatingThread);
  ASSERT_EQ(S_OK, work.textureResult);
  ASSERT_EQ(0, work.bufferResult);
  EXPECT_EQ(creations + 1, D3D9_GetCallCount(D3D9Call_Direct3DDevice9_CreateTexture));
  EXPECT_EQ(textures + 1, g_D3D9ObjectCount[kD3D9ObjectTexture]);
  EXPECT_EQ(buffers + 1, g_D3D9ObjectCount[kD3D9ObjectVertexBuffer]);
  // Both are usable: written through a lock and read back.
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(S_OK, Direct3DTexture9_LockRect(work.texture, 0, &locked, nullptr, 0));
  static_cast<uint32_t*>(locked.pBits)[0] = 0x11223344u;
  Direct3DTexture9_UnlockRect(work.texture, 0);
  ASSERT_EQ(S_OK, Direct3DTexture9_LockRect(work.texture, 0, &locked, nullptr, D3DLOCK_READONLY));
  EXPECT_EQ(0x11223344u, static_cast<uint32_t*>(locked.pBits)[0]);
  Direct3DTexture9_UnlockRect(work.texture, 0);
  void* data = nullptr;
  ASSERT_EQ(S_OK, Direct3DVertexBuffer9_Lock(work.buffer, 0, 256, &data, 0));
  std::memset(data, 0x5A, 256);
  Direct3DVertexBuffer9_Unlock(work.buffer);
  Direct3D9_ReleaseTexture(work.texture);
  Direct3D9_ReleaseVertexBuffer(work.buffer);
  EXPECT_EQ(textures, g_D3D9ObjectCount[kD3D9ObjectTexture]);
  EXPECT_EQ(buffers, g_D3D9ObjectCount[kD3D9ObjectVertexBuffer]);
}

// ---- System-memory caches, render-target layouts, block-compressed textures ----

// The two system-memory caches, by their entry points: take (key) and give back (index).
struct MemCache {
  const char* name;
  int (*take)(int width);
  int (*giveBack)(int index);
  bool (*used)(int index);
  int (*releaseIdle)();
};
const MemCache kMemCaches[] = {
    {"surfaces", [](int w) { return Graphics_D3D9_GetMemSurface(w, 8, D3DFMT_A8R8G8B8, 0); },
     [](int i) { return Graphics_D3D9_ReleaseMemSurface(i, 0); },
     [](int i) { return g_D3D9MemCaches.surfaces[i].used != 0; }, Graphics_D3D9_ReleaseIdleMemSurfaces},
    {"textures", [](int w) { return Graphics_D3D9_GetMemTexture(0, w, 8, 1, D3DFMT_A8R8G8B8, 0); },
     [](int i) { return Graphics_D3D9_ReleaseMemTexture(i, 0); },
     [](int i) { return g_D3D9MemCaches.textures[i].used != 0; }, Graphics_D3D9_ReleaseIdleMemTextures},
};

TEST(D3D9Lifecycle, MemCachesLendSixteenOfOneKeyAtOnceAndRefuseTheNext) {
  ASSERT_TRUE(g_Engine->started());
  for (const MemCache& c : kMemCaches) {
    SCOPED_TRACE(c.name);
    std::vector<int> lent;
    for (int i = 0; i < 16; ++i) lent.push_back(c.take(24));
    std::vector<int> sorted = lent;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GE(sorted.front(), 0);
    EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end()));
    EXPECT_EQ(-1, c.take(24));
    const int other = c.take(28);  // another size is another key
    EXPECT_GE(other, 0);
    // One given back is lent again.
    c.giveBack(lent[5]);
    EXPECT_EQ(lent[5], c.take(24));
    for (int index : lent) c.giveBack(index);
    c.giveBack(other);
  }
}

int32_t g_CacheNow = 0;

TEST(D3D9Lifecycle, MemCachesDropIdleEntriesTwoSecondsAfterTheyCameBack) {
  ASSERT_TRUE(g_Engine->started());
  Graphics_D3D9_SetMemCacheClock([] { return g_CacheNow; });
  for (const MemCache& c : kMemCaches) {
    SCOPED_TRACE(c.name);
    g_CacheNow = 1000;
    const int idle = c.take(40), lent = c.take(44);
    ASSERT_GE(idle, 0);
    ASSERT_GE(lent, 0);
    c.giveBack(idle);
    g_CacheNow = 2999;
    c.releaseIdle();
    EXPECT_TRUE(c.used(idle)) << "released after 1999 ms";
    g_CacheNow = 3000;
    c.releaseIdle();
    EXPECT_FALSE(c.used(idle)) << "kept after 2000 ms";
    g_CacheNow = 60000;
    c.releaseIdle();
    EXPECT_TRUE(c.used(lent)) << "an entry still lent out was released";
    c.giveBack(lent);
  }
  Graphics_D3D9_SetMemCacheClock(nullptr);
}

// Render-target graphs get the surfaces of their layout: a depth surface of
// their own, a multisampled surface drawn into instead of the texture's (the
// pixels they read back are the shared draw test's, run on this renderer).
TEST(D3D9Lifecycle, EachRenderTargetLayoutGetsItsSurfaces) {
  ASSERT_TRUE(g_Engine->started());
  struct Layout {
    const char* name;
    int depth, samples;
  };
  const Layout layouts[] = {{"plain", 0, 0}, {"with depth", 1, 0}, {"multisampled", 0, 4}, {"both", 1, 4}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    GraphCreateParams params;
    InitDivisionParams(&params);
    params.renderTarget = 1;
    params.depthBuffer = l.depth;
    params.multiSampleCount = l.samples;
    const int32_t graph = CreateGraphFromParams(&params, 16, 8, 0, 0, 0, 0);
    ASSERT_GE(graph, 0);
    const D3D9GraphTextureRecord* tile = Graphics_D3D9_FirstTile(GetGraphRecord(graph, 0));
    ASSERT_NE(nullptr, tile);
    EXPECT_NE(nullptr, tile->surfaces[0]);
    EXPECT_EQ(l.depth != 0 || l.samples != 0, tile->depthSurface != nullptr);
    EXPECT_EQ(l.samples != 0, tile->msSurface != nullptr);
    DeleteEngineHandle(graph);
  }
}

// Block-compressed files keep their blocks: the graph's texture has the
// file's format, and drawn 1:1 without blending it shows the texels the
// software decoder makes of the same file.
TEST(D3D9Lifecycle, BlockCompressedGraphsKeepTheirBlocks) {
  ASSERT_TRUE(g_Engine->started());
  const struct {
    const char* file;
    D3DFORMAT format;
  } files[] = {{"dds_dxt1_mips.dds", D3DFMT_DXT1}, {"dds_dxt3.dds", D3DFMT_DXT3}, {"dds_dxt5.dds", D3DFMT_DXT5}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::string path = rztest::SourcePath(std::string("tests/image/fixtures/") + f.file);
    ImageLoadParams params;
    FillImageLoadParams(&params, 0);
    const std::wstring wide(path.begin(), path.end());
    BaseImage decoded{};
    ASSERT_EQ(0, DecodeImageToBaseImage(&params, wide.c_str(), nullptr, 0, 0, 0, 0, 0, &decoded, nullptr, nullptr));
    ASSERT_EQ(0, DecompressDxtBaseImage(&decoded, 1));
    const int32_t graph = LoadGraphFromFile(path.c_str());
    ASSERT_GE(graph, 0);
    const D3D9GraphTextureRecord* tile = Graphics_D3D9_FirstTile(GetGraphRecord(graph, 0));
    ASSERT_NE(nullptr, tile);
    EXPECT_EQ(f.format, tile->format);
    SetDrawTarget(kScreenBack);
    SetBackgroundColor(0, 0, 0, 255);
    ClearDrawTarget(nullptr);
    SetBlendModeParam(0, 255);
    ASSERT_EQ(0, DrawGraphAtPoint(10, 20, graph, 0));
    const rzd3d9::TargetPixels drawn;
    ASSERT_TRUE(drawn.ok());
    int misses = 0;
    std::string first;
    for (int y = 0; y < decoded.Height; ++y)
      for (int x = 0; x < decoded.Width; ++x) {
        rzd3d9::Rgba want{};
        GetBaseImagePixelRgba(&decoded, x, y, &want.r, &want.g, &want.b, &want.a);
        const rzd3d9::Rgba got = drawn.at(10 + x, 20 + y);
        // Texels of alpha 0 are dropped by the alpha test; decoders may round
        // the interpolated colours of a block by a level or two.
        if (want.a == 0 || rzd3d9::Near(got, want, 3)) continue;
        if (++misses == 1) first = std::to_string(x) + "," + std::to_string(y) + " got " + rzd3d9::Describe(got) +
                                   " want " + rzd3d9::Describe(want);
      }
    EXPECT_EQ(0, misses) << first;
    SetBlendModeParam(17, 255);
    DisposeBaseImage(&decoded);
    DeleteEngineHandle(graph);
  }
}

// ---- Start failures and fall-backs, each from a fresh start ----

struct Restart {
  D3D9Call fault;
  int count;
  int backEnd;                     // what graphics runs on afterwards
  int shaders;                     // the front-end's hardware-shaders flag afterwards
  std::vector<const char*> texts;  // log lines of this start, in order
};

void ExpectRestart(const Restart& r) {
  ASSERT_EQ(0, StopEngine());
  EXPECT_EQ("", LiveObjects()) << D3D9_CallName(r.fault);
  D3D9_InjectFault(r.fault, D3DERR_NOTAVAILABLE, r.count);
  ASSERT_EQ(0, StartEngine()) << D3D9_CallName(r.fault);
  D3D9_ClearFaults();
  EXPECT_EQ(r.backEnd, GetGraphicsBackEnd()) << D3D9_CallName(r.fault);
  EXPECT_EQ(r.shaders, GraphicsCaps().hardwareShadersAvailable) << D3D9_CallName(r.fault);
  // Each start writes a new log.
  const std::string log = rzwin::ReadEngineLog();
  const char* missing = rzwin::FindOutOfOrder(log, r.texts);
  EXPECT_EQ(nullptr, missing) << D3D9_CallName(r.fault) << ": " << missing << "\n" << log;
  if (r.backEnd != kGraphicsBackEndD3D9) {
    EXPECT_EQ("", LiveObjects()) << D3D9_CallName(r.fault);
  }
}

TEST(D3D9Lifecycle, FailuresWalkTheirFallBacks) {
  const Restart restarts[] = {
      // Mixed vertex processing refused: software vertex processing.
      {D3D9Call_Direct3D9Ex_CreateDeviceEx, 1, kGraphicsBackEndD3D9, 1,
       {"IDirect3DDevice9Ex オブジェクトを取得します.... ", "ソフトウエア頂点演算を使用します",
        "エミュレーション頂点シェーダーバージョンコード：", "プログラマブルシェーダーを使用します"}},
      // A pixel shader refused: the fixed-function path.
      {D3D9Call_Direct3DDevice9_CreatePixelShader, 1, kGraphicsBackEndD3D9, 0,
       {"基本シェーダーオブジェクトの作成に失敗しました", "プログラマブルシェーダーを使用しません"}},
      // No depth buffer: the whole start unwinds and graphics runs in software.
      {D3D9Call_Direct3DDevice9_CreateDepthStencilSurface, 1, kGraphicsBackEndSoftware, 0,
       {"Ｚバッファを作成します.... ", "Ｚバッファの作成に失敗しました", "d3d9.dll の解放 1",
        "DirectDraw オブジェクトの取得を行います....  成功"}},
      // The Ex device refused twice: the plain interface from then on.
      {D3D9Call_Direct3D9Ex_CreateDeviceEx, 2, kGraphicsBackEndD3D9, 1,
       {"IDirect3DDevice9Ex オブジェクトを取得します.... ", "Direct3DDevice9Ex の作成に失敗しました",
        "IDirect3D9 オブジェクトを取得します.... 成功", "IDirect3DDevice9 オブジェクトを取得します.... ",
        "ハードウエア頂点演算を使用します", "プログラマブルシェーダーを使用します"}},
  };
  for (const Restart& r : restarts) ExpectRestart(r);
  EXPECT_EQ(nullptr, g_D3D9.d3dEx);
}

// Last: the shutdown releases every object made through the layer.
TEST(D3D9Lifecycle, ZShutdownLeavesNoLiveObject) {
  ASSERT_EQ(0, StopEngine());
  for (int i = 0; i < kD3D9ObjectTypeCount; ++i) EXPECT_EQ(0, g_D3D9ObjectCount[i]) << "object type " << i;
}

}  // namespace
