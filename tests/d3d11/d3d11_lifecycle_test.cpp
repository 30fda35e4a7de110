// The renderer's life on a real Direct3D 11 device: start-up (device, formats,
// built-in shaders and layouts), the present, re-initialisation in both
// modes, a device removal, and a shutdown that leaves no live object.
#include "D3D11TestSupport.h"

using namespace ReRaz;
using rzd3d::Rgba;

namespace {

auto* const g_Engine =
    static_cast<rzd3d::EngineEnvironment*>(::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("RzD3D11Life")));

// The corners and the centre of the screen carry the clear colour.
void ExpectScreenColor(int r, int g, int b, const char* when) {
  rzd3d::ScreenPixels pixels;
  ASSERT_TRUE(pixels.ok()) << when;
  const int probes[4][2] = {{0, 0}, {rzd3d::kScreenWidth - 1, 0}, {0, rzd3d::kScreenHeight - 1},
                            {rzd3d::kScreenWidth / 2, rzd3d::kScreenHeight / 2}};
  for (const auto& p : probes) {
    const Rgba c = pixels.at(p[0], p[1]);
    EXPECT_TRUE(rzd3d::Near(c, Rgba{r, g, b, 255}, 0))
        << when << " at (" << p[0] << ", " << p[1] << "): " << rzd3d::Describe(c);
  }
}

// Draws a box and reads it back: the device draws after whatever happened.
void ExpectDrawingWorks(const char* when) {
  rzd3d::ClearBackScreen(10, 20, 30);
  SetBlendModeParam(0, 255);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(100, 100, 140, 120, MakeScreenColorValue(250, 40, 7)));
  rzd3d::ScreenPixels pixels;
  ASSERT_TRUE(pixels.ok()) << when;
  EXPECT_TRUE(rzd3d::Near(pixels.at(120, 110), Rgba{250, 40, 7, 255}, 0)) << when << rzd3d::Describe(pixels.at(120, 110));
  EXPECT_TRUE(rzd3d::Near(pixels.at(99, 110), Rgba{10, 20, 30, 255}, 0)) << when << rzd3d::Describe(pixels.at(99, 110));
}

TEST(D3D11Lifecycle, StartsAtFeatureLevel11WithEveryBuiltInObject) {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());
  ASSERT_TRUE(D3D11Device_IsValid());
  EXPECT_GE(g_D3D11.featureLevel, D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(16384, GraphicsCaps().maxTextureSize);
  EXPECT_EQ(8, GraphicsCaps().renderTargetCount);
  // The base set: 10 vertex and 249 pixel shaders; 10 input layouts.
  EXPECT_EQ(10, g_D3D11ObjectCount[kD3D11VertexShader]);
  EXPECT_EQ(249, g_D3D11ObjectCount[kD3D11PixelShader]);
  EXPECT_EQ(10, g_D3D11ObjectCount[kD3D11InputLayout]);

  const std::string log = rzwin::ReadEngineLog();
  const char* missing = rzwin::FindOutOfOrder(
      log, {"d3d11.dll の読み込み.... 成功", "dxgi.dll の読み込み.... 成功", "IDXGIAdapter を列挙",
            "ID3D11Device オブジェクトを取得します.... 成功", "IDXGIOutput を取得します.... 成功",
            "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です", "16bit Zバッファフォーマットは",
            "24bit Zバッファフォーマットは", "32bit Zバッファフォーマットは", "16bit カラーフォーマットは",
            "32bit カラーフォーマットは", "アルファ付き 16bit カラーフォーマットは",
            "アルファ付き 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です", "アルファテスト用 16bit",
            "アルファテスト用 32bit", "ＤＸＴ１テクスチャフォーマットは", "ＤＸＴ２テクスチャフォーマットは使えません",
            "ＤＸＴ３", "ＤＸＴ４テクスチャフォーマットは使えません", "ＤＸＴ５", "BC7_UNORM テクスチャ",
            "BC7_UNORM_SRGB テクスチャ", "ABGR 整数 16 ビット型", "ABGR 浮動小数点 16 ビット型",
            "ABGR 浮動小数点 32 ビット型", "１チャンネル整数 8 ビット型", "１チャンネル整数 16 ビット型",
            "１チャンネル浮動小数点 16 ビット型", "１チャンネル浮動小数点 32 ビット型", "２チャンネル整数 8 ビット型",
            "２チャンネル整数 16 ビット型", "２チャンネル浮動小数点 16 ビット型", "２チャンネル浮動小数点 32 ビット型",
            "描画用 16bit カラーフォーマットは", "描画用 32bit カラーフォーマットは",
            "描画用アルファ付き 32bit カラーフォーマットは", "描画用 ABGR 整数 16", "描画用 ABGR 浮動小数点 16",
            "描画用 ABGR 浮動小数点 32", "描画用１チャンネル整数 8", "描画用１チャンネル整数 16",
            "描画用１チャンネル浮動小数点 16", "描画用１チャンネル浮動小数点 32", "描画用２チャンネル整数 8",
            "描画用２チャンネル整数 16", "描画用２チャンネル浮動小数点 16", "描画用２チャンネル浮動小数点 32",
            "使用する機能レベル:D3D_FEATURE_LEVEL_11_", "同時にレンダリングできるバッファの数:8",
            "最大テクスチャサイズ　幅:16384 高さ:16384", "シェーダーコード関係の初期化.... 成功",
            "各種シェーダー用定数バッファの作成.... 成功", "各種 ID3D11InputLayout の作成.... 成功",
            "深度バッファを作成します.... 成功"});
  EXPECT_EQ(nullptr, missing) << missing << "\n" << log;
  // No creation failed along the way.
  EXPECT_EQ(std::string::npos, log.find("作成に失敗")) << log;
}

TEST(D3D11Lifecycle, ClearedScreenSurvivesSixtyPresents) {
  rzd3d::ClearBackScreen(0, 128, 255);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(0, PresentScreen()) << "present " << i;
  ExpectScreenColor(0, 128, 255, "after 60 presents");
}

TEST(D3D11Lifecycle, ReinitialisationKeepsDrawing) {
  ExpectDrawingWorks("before");
  const int32_t graph = rzd3d::MakeGraph(2, 2, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u});
  ASSERT_GE(graph, 0);
  ID3D11Texture2D* const texture = rzd3d::Graph(graph)->image->tiles[0].texture->texture;
  // The game's keep-device option: a screen-mode change reaches mode 1 and keeps the device.
  SetScreenModeChangeOption(0);
  ID3D11Device* const device = g_D3D11.device;
  ASSERT_EQ(0, ChangeScreenMode(800, 600, 32, 0, 0, 0));
  int32_t w = 0, h = 0;
  GetScreenSize(&w, &h);
  EXPECT_EQ(800, w);
  EXPECT_EQ(600, h);
  EXPECT_EQ(device, g_D3D11.device);
  EXPECT_EQ(texture, rzd3d::Graph(graph)->image->tiles[0].texture->texture);
  EXPECT_EQ(800, g_D3D11Renderer.depthWidth);
  ExpectDrawingWorks("after mode 1");
  ASSERT_EQ(0, ChangeScreenMode(rzd3d::kScreenWidth, rzd3d::kScreenHeight, 32, 0, 0, 0));
  // Mode 0, the restore of the display: a new device, the graph's texture made again.
  ASSERT_EQ(0, Graphics_Hardware_Reinitialize(0, 0, 0, 0, 0));
  EXPECT_NE(nullptr, rzd3d::Graph(graph)->image->tiles[0].texture->texture);
  ExpectDrawingWorks("after mode 0");
  // Without the option a device made again still draws.
  SetScreenModeChangeOption(1);
  ASSERT_EQ(0, Graphics_Hardware_Reinitialize(0, rzd3d::kScreenWidth, rzd3d::kScreenHeight, 32, 0));
  ExpectDrawingWorks("after mode 0 without the option");
  SetScreenModeChangeOption(0);
  EXPECT_EQ(0, DeleteEngineHandle(graph));
}

TEST(D3D11Lifecycle, RemovedDeviceIsMadeAgainAtThePresent) {
  ExpectDrawingWorks("before the removal");
  D3D11_InjectFault(kD3D11FaultPresent, DXGI_ERROR_DEVICE_REMOVED, 1);
  EXPECT_EQ(-1, PresentScreen());
  ASSERT_TRUE(D3D11Device_IsValid());
  EXPECT_EQ(0, PresentScreen());
  ExpectDrawingWorks("after the removal");
}

// Last: the shutdown releases every object the renderer made.
TEST(D3D11Lifecycle, ZShutdownLeavesNoLiveObject) {
  ASSERT_EQ(0, StopEngine());
  for (int i = 0; i < kD3D11ObjectTypeCount; ++i) EXPECT_EQ(0, g_D3D11ObjectCount[i]) << "object type " << i;
  const std::string log = rzwin::ReadEngineLog();
  const size_t last = log.rfind("Direct3D11 のオブジェクト数を出力");
  ASSERT_NE(std::string::npos, last);
  EXPECT_NE(std::string::npos, log.find("Direct3D11 のオブジェクト合計数 : 0", last)) << log.substr(last);
}

}  // namespace
