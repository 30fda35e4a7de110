// The renderer's life on a real Direct3D 11 device: start-up (device, formats,
// built-in shaders and layouts), the present, re-initialisation in both
// modes, a device removal, and a shutdown that leaves no live object.
#include "D3D11TestSupport.h"

#include <algorithm>

#include "Core/RzASyncLoad.h"
#include "System/Windows/RzWindowInternalWin.h"

using namespace ReRaz;
using rzd3d::Rgba;

namespace {

// Drives the renderer through one engine environment that googletest starts before the first test,
// so the cases share one device, one log and the live-object counts in g_D3D11ObjectCount. The two
// helpers clear or draw, then read the screen back and compare pixels; other tests compare counts,
// engine state or log text. State such as the blend mode, the draw area, the window rectangle and
// the screen-mode option carries over from test to test, so a test that changes it sets it back
// for the next. The order matters at the end: the last test stops the engine, and nothing that
// needs the device can run after it.
auto* const g_Engine =
    static_cast<rzd3d::EngineEnvironment*>(::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("RzD3D11Life")));

// The corners and the centre of the screen carry the clear colour.
void ExpectScreenColor(int r, int g, int b, const char* when) {
  rzd3d::ScreenPixels pixels;
  // A failed ASSERT in a helper returns from the helper only; the calling test goes on after it.
  ASSERT_TRUE(pixels.ok()) << when;
  // Coordinates count from 0, so the last column is kScreenWidth - 1 and the last row
  // kScreenHeight - 1.
  const int probes[4][2] = {{0, 0}, {rzd3d::kScreenWidth - 1, 0}, {0, rzd3d::kScreenHeight - 1},
                            {rzd3d::kScreenWidth / 2, rzd3d::kScreenHeight / 2}};
  for (const auto& p : probes) {
    const Rgba c = pixels.at(p[0], p[1]);
    // Tolerance 0: a plain clear involves no blending or filtering, so the colour has to match
    // exactly, with alpha 255.
    EXPECT_TRUE(rzd3d::Near(c, Rgba{r, g, b, 255}, 0))
        << when << " at (" << p[0] << ", " << p[1] << "): " << rzd3d::Describe(c);
  }
}

// Draws a box and reads it back: the device draws after whatever happened.
void ExpectDrawingWorks(const char* when) {
  // The clear gives the pixels outside the box a known colour, whatever the calling test left on
  // the screen.
  rzd3d::ClearBackScreen(10, 20, 30);
  // A blend mode left by an earlier test would mix the box with the background and break the exact
  // comparison below.
  SetBlendModeParam(0, 255);
  ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(100, 100, 140, 120, MakeScreenColorValue(250, 40, 7)));
  rzd3d::ScreenPixels pixels;
  ASSERT_TRUE(pixels.ok()) << when;
  // (120, 110) lies well inside the box and (99, 110) one pixel left of its edge, so a lost box
  // and one that starts a pixel too early both fail.
  EXPECT_TRUE(rzd3d::Near(pixels.at(120, 110), Rgba{250, 40, 7, 255}, 0)) << when << rzd3d::Describe(pixels.at(120, 110));
  EXPECT_TRUE(rzd3d::Near(pixels.at(99, 110), Rgba{10, 20, 30, 255}, 0)) << when << rzd3d::Describe(pixels.at(99, 110));
}

TEST(D3D11Lifecycle, StartsAtFeatureLevel11WithEveryBuiltInObject) {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());
  ASSERT_TRUE(D3D11Device_IsValid());
  // At least 11_0, not equal to it, so a device that reports a higher level passes too.
  EXPECT_GE(g_D3D11.featureLevel, D3D_FEATURE_LEVEL_11_0);
  // 16384 texels a side and 8 render targets are the Direct3D limits at feature level 11.
  EXPECT_EQ(16384, GraphicsCaps().maxTextureSize);
  EXPECT_EQ(8, GraphicsCaps().renderTargetCount);
  // The base set: 10 vertex and 305 pixel shaders; 10 input layouts.
  EXPECT_EQ(10, g_D3D11ObjectCount[kD3D11VertexShader]);
  EXPECT_EQ(305, g_D3D11ObjectCount[kD3D11PixelShader]);
  EXPECT_EQ(10, g_D3D11ObjectCount[kD3D11InputLayout]);

  const std::string log = rzwin::ReadEngineLog();
  // The messages must turn up in this order, and a null result means that none is missing. Several
  // are only the start of a message because the rest depends on the device:
  // "D3D_FEATURE_LEVEL_11_" fits both 11_0 and 11_1.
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
  // The streamed text is evaluated only when the check fails, so the null pointer of a passing run
  // is never printed.
  EXPECT_EQ(nullptr, missing) << missing << "\n" << log;
  // No creation failed along the way.
  EXPECT_EQ(std::string::npos, log.find("作成に失敗")) << log;
}

TEST(D3D11Lifecycle, ClearedScreenSurvivesSixtyPresents) {
  // Drawn once and not again in the loop, so a present that lost or swapped away the screen's
  // contents would show up at the end.
  rzd3d::ClearBackScreen(0, 128, 255);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(0, PresentScreen()) << "present " << i;
  ExpectScreenColor(0, 128, 255, "after 60 presents");
}

TEST(D3D11Lifecycle, ReinitialisationKeepsDrawing) {
  ExpectDrawingWorks("before");
  const int32_t graph = rzd3d::MakeGraph(2, 2, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u});
  ASSERT_GE(graph, 0);
  // Kept as a bare address for comparison, without a reference of its own; it must not be used
  // once the device has been made again.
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
  // The depth buffer has to follow the new screen size, or draws at 800 x 600 would run with one
  // that does not fit.
  EXPECT_EQ(800, g_D3D11Renderer.depthWidth);
  ExpectDrawingWorks("after mode 1");
  // Back to the suite's own size, which the screen probes of the later tests count on.
  ASSERT_EQ(0, ChangeScreenMode(rzd3d::kScreenWidth, rzd3d::kScreenHeight, 32, 0, 0, 0));
  // Mode 0, the restore of the display: a new device, the graph's texture made again.
  ASSERT_EQ(0, Graphics_Hardware_Reinitialize(0, 0, 0, 0, 0));
  // Only checked for null: a new texture may land on the address of the freed one, so comparing it
  // with the old pointer would prove nothing.
  EXPECT_NE(nullptr, rzd3d::Graph(graph)->image->tiles[0].texture->texture);
  ExpectDrawingWorks("after mode 0");
  // Without the option a device made again still draws.
  SetScreenModeChangeOption(1);
  ASSERT_EQ(0, Graphics_Hardware_Reinitialize(0, rzd3d::kScreenWidth, rzd3d::kScreenHeight, 32, 0));
  ExpectDrawingWorks("after mode 0 without the option");
  SetScreenModeChangeOption(0);
  EXPECT_EQ(0, DeleteEngineHandle(graph));
}

// A new device draws with the blend mode that was in force before; the game's
// restore keeps the draw area too, the other one opens it to the whole screen.
TEST(D3D11Lifecycle, RestoreKeepsBlendModeAndDrawArea) {
  struct Case {
    int option;  // SetScreenModeChangeOption: 0 is the game's keep-everything
    bool areaKept;
  };
  // Both options run the same steps; they differ only in what is expected outside the old draw
  // area.
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    SetScreenModeChangeOption(c.option);
    rzd3d::ClearBackScreen(10, 20, 30);
    // Set before the restore and not again after it, so the fill below shows what the new device
    // took over. Strength 128 of 255 turns the fill's red 100 into 100 x 128 / 255, about 50; the
    // tolerance of 1 covers the rounding.
    SetBlendModeParam(2, 128);
    // Puts the probe at (150, 150) inside the draw area and the one at (50, 50) outside it.
    SetDrawClipRect(100, 100, 200, 200);
    // The window code's restore passes no size.
    ASSERT_EQ(0, Graphics_Hardware_Reinitialize(0, -1, -1, -1, -1)) << c.option;
    Rgba inside{}, outside{};
    {
      // Sampled after the restore and before the fill, so the test does not depend on what the
      // restore does to the screen's contents.
      rzd3d::ScreenPixels before;
      ASSERT_TRUE(before.ok());
      inside = before.at(150, 150);
      outside = before.at(50, 50);
    }
    // Covers the whole screen, so only the draw area in force decides which pixels change.
    ASSERT_EQ(0, Graphics_Hardware_DrawFilledRectangle(0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight,
                                                       MakeScreenColorValue(100, 0, 0)));
    rzd3d::ScreenPixels after;
    ASSERT_TRUE(after.ok());
    SetDrawClipRect(0, 0, rzd3d::kScreenWidth, rzd3d::kScreenHeight);
    SetBlendModeParam(0, 255);
    // Added at half strength.
    EXPECT_TRUE(rzd3d::Near(after.at(150, 150), Rgba{inside.r + 50, inside.g, inside.b, 255}, 1))
        << c.option << ": " << rzd3d::Describe(inside) << " -> " << rzd3d::Describe(after.at(150, 150));
    // With option 0 the outside pixel keeps its colour, as the draw area still shuts it out; with
    // option 1 it gains the same 50 of red as the inside one.
    const Rgba wantOutside = c.areaKept ? outside : Rgba{outside.r + 50, outside.g, outside.b, 255};
    EXPECT_TRUE(rzd3d::Near(after.at(50, 50), wantOutside, 1))
        << c.option << ": " << rzd3d::Describe(outside) << " -> " << rzd3d::Describe(after.at(50, 50));
  }
  SetScreenModeChangeOption(0);
}

TEST(D3D11Lifecycle, RemovedOrResetDeviceIsMadeAgainAtThePresent) {
  const HRESULT losses[] = {DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_RESET};
  for (HRESULT loss : losses) {
    ExpectDrawingWorks("before the loss");
    const int32_t graph = rzd3d::MakeGraph(2, 1, {0xFF0A141Eu, 0xFF28323Cu});
    ASSERT_GE(graph, 0);
    // The fault strikes a single present. That call reports -1 but has already made the device
    // again when it returns, so the device is valid straight away and the next present succeeds.
    D3D11_InjectFault(kD3D11FaultPresent, loss, 1);
    EXPECT_EQ(-1, PresentScreen()) << std::hex << loss;
    ASSERT_TRUE(D3D11Device_IsValid());
    EXPECT_EQ(0, PresentScreen()) << std::hex << loss;
    ExpectDrawingWorks("after the loss");
    // Graphs come back with the device.
    EXPECT_NE(nullptr, rzd3d::Graph(graph)->image->tiles[0].texture->texture) << std::hex << loss;
    EXPECT_EQ(0, DeleteEngineHandle(graph));
  }
}

// A DLL of the same name beside the program or in the working folder must not be taken.
TEST(D3D11Lifecycle, LibrariesComeFromTheSystemFolder) {
  wchar_t system[MAX_PATH];
  // On success the length leaves out the terminating null, which makes it the index at which the
  // file name's separator follows in a module path.
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  for (const wchar_t* name : {L"d3d11.dll", L"dxgi.dll"}) {
    // Finds the module already loaded without adding a reference, so there is nothing to free.
    HMODULE module = GetModuleHandleW(name);
    ASSERT_NE(nullptr, module);
    wchar_t path[MAX_PATH];
    // A path longer than the folder's name also keeps the write to path[length] inside the string.
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), length);
    // Cuts the path at the separator: with a 19-character folder, C:\Windows\System32\d3d11.dll
    // becomes C:\Windows\System32.
    path[length] = 0;
    // Compared without regard to case, since Windows may report the same folder in different
    // spellings.
    EXPECT_EQ(0, _wcsicmp(system, path)) << "loaded from a folder other than the system folder";
  }
}

TEST(D3D11Lifecycle, TextureMadeOnALoadingThreadIsCountedAndReleased) {
  // The whole table is kept, not just the texture count, so the last loop also catches a view or
  // other object left behind.
  int32_t before[kD3D11ObjectTypeCount];
  std::copy(g_D3D11ObjectCount, g_D3D11ObjectCount + kD3D11ObjectTypeCount, before);
  const int32_t textures = before[kD3D11Texture2D];
  SetASyncLoadEnabled(1);
  const int32_t graph = CreateDrawableGraph(32, 32, 1);
  // Switched off as soon as the graph is requested, so that nothing later in the test loads in the
  // background.
  SetASyncLoadEnabled(0);
  ASSERT_GE(graph, 0);
  // The loading thread hands its device calls to the main thread: pump until done.
  for (int i = 0; i < 2000 && IsHandleASyncLoading(graph) == 1; ++i) PumpEngineMessages();
  // The loop gives up after 2000 pumps, so a load that never ends fails here instead of hanging
  // the run.
  ASSERT_EQ(0, IsHandleASyncLoading(graph));
  GraphRecord* record = rzd3d::Graph(graph);
  ASSERT_NE(nullptr, record);
  EXPECT_NE(nullptr, record->image->tiles[0].texture->texture);
  // The colour texture and the graph's own depth texture.
  EXPECT_NE(nullptr, record->image->tiles[0].texture->depthTexture);
  EXPECT_EQ(textures + 2, g_D3D11ObjectCount[kD3D11Texture2D]);
  ASSERT_EQ(0, DeleteEngineHandle(graph));
  // Carries out frees that are still deferred, so that they are in the counts compared next.
  ProcessDeferredHandleFrees(1);
  for (int i = 0; i < kD3D11ObjectTypeCount; ++i) EXPECT_EQ(before[i], g_D3D11ObjectCount[i]) << "object type " << i;
}

TEST(D3D11Lifecycle, ConstantBufferSizesMustBeMultiplesOfSixteen) {
  const int32_t buffers = g_D3D11ObjectCount[kD3D11Buffer];
  // Direct3D 11 takes constant buffers only in multiples of 16 bytes: 100 is 6 x 16 + 4 and is
  // refused, 96 is 6 x 16 and passes.
  EXPECT_EQ(nullptr, Graphics_D3D11_ConstantBuffer_Create(100, 0));
  RendererConstantBuffer* record = Graphics_D3D11_ConstantBuffer_Create(96, 0);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(96u, record->size);
  // One more than at the start, which also shows that the refused request left no buffer behind.
  EXPECT_EQ(buffers + 1, g_D3D11ObjectCount[kD3D11Buffer]);
  EXPECT_EQ(0, Graphics_D3D11_ConstantBuffer_Delete(record));
  EXPECT_EQ(buffers, g_D3D11ObjectCount[kD3D11Buffer]);
}

TEST(D3D11Lifecycle, FullBrightnessVolumeKeepsHueAndIsMadeOnce) {
  struct Case {
    int r, g, b, outR, outG, outB;
  };
  // The largest channel goes to 255 and the others keep their proportion: in 200, 0, 100 the blue
  // becomes 100 x 255 / 200 = 127.5, expected as 127, and in 10, 40, 40 the red becomes 63.75,
  // expected as 64. Black has no hue and gives white; 300 shows an input above the byte range.
  const Case cases[] = {{200, 0, 100, 255, 0, 127}, {0, 0, 0, 255, 255, 255},   {90, 90, 90, 255, 255, 255},
                        {300, 0, 0, 255, 0, 0},     {10, 40, 40, 64, 255, 255}, {0, 128, 64, 0, 255, 127}};
  for (const Case& c : cases) {
    uint8_t r, g, b;
    Graphics_FillRGBToMaxBrightnessVolume(c.r, c.g, c.b, &r, &g, &b);
    EXPECT_EQ(c.outR, r) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(c.outG, g) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(c.outB, b) << c.r << "," << c.g << "," << c.b;
  }
  // Setting it up again replaces the objects instead of leaking them.
  ASSERT_EQ(1, g_D3D11ObjectCount[kD3D11Texture3D]);
  ASSERT_EQ(0, Graphics_D3D11_SetupRGBToMaxBrightnessVolumeTexture());
  EXPECT_EQ(1, g_D3D11ObjectCount[kD3D11Texture3D]);
}

TEST(D3D11Lifecycle, PresentAfterAFailedResizeTriesAgainNextTime) {
  rzd3d::ClearBackScreen(0, 128, 255);
  ASSERT_EQ(0, PresentScreen());
  EngineWindowState& window = GetEngineWindowState();
  // Only the engine's record of the client area is changed, not the real window; the present takes
  // its size from this record.
  const RECT saved = window.clientRect;
  window.clientRect.right = window.clientRect.left + 700;
  window.clientRect.bottom = window.clientRect.top + 500;
  D3D11_InjectFault(kD3D11FaultResizeBuffers, DXGI_ERROR_INVALID_CALL, 1);
  EXPECT_EQ(-1, PresentScreen());
  // ResizeBuffers needs the references to the old back buffer released first, so after a failed
  // resize there is none to hold.
  EXPECT_EQ(nullptr, g_SwapChains.entries[0].backBuffer);
  // The rectangle has not changed since the failure, so this present must notice by itself that
  // the resize is still due.
  EXPECT_EQ(0, PresentScreen());
  EXPECT_EQ(700u, g_SwapChains.entries[0].backBufferDesc.Width);
  window.clientRect = saved;
  EXPECT_EQ(0, PresentScreen());
  EXPECT_EQ((UINT)(saved.right - saved.left), g_SwapChains.entries[0].backBufferDesc.Width);
  // The clear came before both resizes, so the colour shows that the screen's contents outlived
  // them.
  ExpectScreenColor(0, 128, 255, "after the resizes");
}

// The count log names only the types with live objects; geometry shaders are left out of it.
TEST(D3D11Lifecycle, ObjectCountLogNamesOnlyLiveTypes) {
  int32_t saved[kD3D11ObjectTypeCount];
  // The test writes made-up counts into the live table. The real ones go back before the first
  // check, so a failure here cannot spoil the counts of the shutdown test.
  std::copy(g_D3D11ObjectCount, g_D3D11ObjectCount + kD3D11ObjectTypeCount, saved);
  std::fill(g_D3D11ObjectCount, g_D3D11ObjectCount + kD3D11ObjectTypeCount, 0);
  g_D3D11ObjectCount[kD3D11ShaderResourceView] = 1;  // a leaked view
  // If geometry shaders were counted, the logged total would be 3 instead of the 1 expected below.
  g_D3D11ObjectCount[kD3D11GeometryShader] = 2;
  D3D11_LogObjectCounts();
  std::copy(saved, saved + kD3D11ObjectTypeCount, g_D3D11ObjectCount);
  const std::string log = rzwin::ReadEngineLog();
  // Searched from the end, because the log may hold earlier count listings.
  const size_t last = log.rfind("Direct3D11 のオブジェクト数を出力");
  ASSERT_NE(std::string::npos, last);
  const std::string tail = log.substr(last);
  EXPECT_NE(std::string::npos, tail.find("ID3D11ShaderResourceView : 1")) << tail;
  EXPECT_NE(std::string::npos, tail.find("Direct3D11 のオブジェクト合計数 : 1")) << tail;
  for (const char* absent : {"ID3D11Buffer", "ID3D11Texture2D", "Geometry", "ID3D11PixelShader"})
    EXPECT_EQ(std::string::npos, tail.find(absent)) << absent << "\n" << tail;
}

// Last: the shutdown releases every object the renderer made.
TEST(D3D11Lifecycle, ZShutdownLeavesNoLiveObject) {
  ASSERT_EQ(0, StopEngine());
  for (int i = 0; i < kD3D11ObjectTypeCount; ++i) EXPECT_EQ(0, g_D3D11ObjectCount[i]) << "object type " << i;
  const std::string log = rzwin::ReadEngineLog();
  const size_t last = log.rfind("Direct3D11 のオブジェクト数を出力");
  ASSERT_NE(std::string::npos, last);
  // The search starts at the last listing, so a total of 0 from an earlier one cannot satisfy it.
  EXPECT_NE(std::string::npos, log.find("Direct3D11 のオブジェクト合計数 : 0", last)) << log.substr(last);
}

}  // namespace
