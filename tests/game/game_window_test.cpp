// The game's start-up on the real engine under Wine: the canvas size from
// sys/sys.txt and the framed window from ww_save.dat, the per-user folders
// under the application-data folder, the save files written and read back,
// glyph text as the window shows it (read from the X display), and keys
// pressed through SendInput read as the game's actions.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Assets.h"
#include "EnginePort.h"
#include "GlyphText.h"
#include "Input.h"
#include "MainLoop.h"
#include "Graphics/RzGraphics.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"
#include "SaveFiles.h"
#include "ShellState.h"

namespace {

using namespace Trelvo;

constexpr int kCanvasW = 960, kCanvasH = 540;
// The framed window is 90 % of the canvas.
constexpr int kWindowW = 864, kWindowH = 486;

struct Rgb {
  int r, g, b;
};

// The colour of glyph cell `code` in the test's glyph sheet.
Rgb CellColour(int code) { return {(code * 37 + 20) & 255, (code * 91 + 40) & 255, (code * 53 + 80) & 255}; }

// A 24-bit bottom-up BMP of 12 x 2 glyph cells of 12 x 16 pixels, each cell
// filled with its colour. The loaders go by content, not by the name.
std::vector<uint8_t> GlyphSheetBmp() {
  const int w = 12 * 12, h = 2 * 16, row = w * 3;
  std::vector<uint8_t> file(54 + (size_t)row * h);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, (uint32_t)file.size());
  put32(10, 54);
  put32(14, 40);
  put32(18, (uint32_t)w);
  put32(22, (uint32_t)h);
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = CellColour((y / 16) * 12 + x / 12);
      uint8_t* p = &file[54 + (size_t)(h - 1 - y) * row + (size_t)x * 3];
      p[0] = (uint8_t)c.b;
      p[1] = (uint8_t)c.g;
      p[2] = (uint8_t)c.r;
    }
  }
  return file;
}

bool WriteFile(const std::wstring& path, const void* data, size_t bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, bytes, f) == bytes;
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadFile(const std::wstring& path) {
  std::vector<uint8_t> data;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return data;
}

// The window's client area as the X display shows it (GDI reads the screen
// from the X server).
std::vector<Rgb> CaptureClient(HWND window, int w, int h) {
  std::vector<Rgb> out;
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return out;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY) && bits) {
    GdiFlush();
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < w * h; ++i) out.push_back({(int)(p[i] >> 16 & 255), (int)(p[i] >> 8 & 255), (int)(p[i] & 255)});
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out;
}

class GameWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"trelvo_window_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    CreateDirectoryW((folder_ + L"\\sys").c_str(), nullptr);
    CreateDirectoryW((folder_ + L"\\sys\\tt").c_str(), nullptr);
    GetCurrentDirectoryW(MAX_PATH, original_);
    SetCurrentDirectoryW(folder_.c_str());
    const char sizes[] = "960\r\n540\r\n540\r\n960\r\n";
    WriteFile(folder_ + L"\\sys\\sys.txt", sizes, sizeof sizes - 1);
    const std::vector<uint8_t> sheet = GlyphSheetBmp();
    WriteFile(folder_ + L"\\sys\\tt\\TTIMLST1.png", sheet.data(), sheet.size());

    ResetShellGlobals();
    CreateUserFolders();
    // The prefix's own saves are put back afterwards.
    savedSettings_ = ReadFile(GamePath(L"save.dat"));
    savedWindow_ = ReadFile(GamePath(L"ww_save.dat"));
    DeleteFileW(GamePath(L"save.dat").c_str());
    const std::vector<uint8_t> framed(kWindowSaveBytes, 0);  // framed window, first size pair
    WriteFile(GamePath(L"ww_save.dat"), framed.data(), framed.size());
    eng::SetLogFileOutput(0);
    started_ = LoadStartupSettings() == 0;
    if (!started_) return;
    eng::MakeEngineWindowTopmost();
    LoadGlyphs();
  }

  static void TearDownTestSuite() {
    if (started_) ReRaz::StopEngine();
    for (const wchar_t* name : {L"save.dat", L"ww_save.dat"}) DeleteFileW(GamePath(name).c_str());
    if (!savedSettings_.empty()) WriteFile(GamePath(L"save.dat"), savedSettings_.data(), savedSettings_.size());
    if (!savedWindow_.empty()) WriteFile(GamePath(L"ww_save.dat"), savedWindow_.data(), savedWindow_.size());
    SetCurrentDirectoryW(original_);
    DeleteFileW((folder_ + L"\\sys\\tt\\TTIMLST1.png").c_str());
    DeleteFileW((folder_ + L"\\sys\\sys.txt").c_str());
    DeleteFileW((folder_ + L"\\Log.txt").c_str());
    RemoveDirectoryW((folder_ + L"\\sys\\tt").c_str());
    RemoveDirectoryW((folder_ + L"\\sys").c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  void SetUp() override { ASSERT_TRUE(started_) << "the engine did not start"; }

  static std::wstring GamePath(const wchar_t* name) {
    return std::wstring(reinterpret_cast<const wchar_t*>(gGameFolder)) + L"\\" + name;
  }
  static HWND Window() { return static_cast<HWND>(ReRaz::GetEngineWindow()); }

  static std::wstring folder_;
  static wchar_t original_[MAX_PATH];
  static std::vector<uint8_t> savedSettings_, savedWindow_;
  static bool started_;
};

std::wstring GameWindow::folder_;
wchar_t GameWindow::original_[MAX_PATH];
std::vector<uint8_t> GameWindow::savedSettings_, GameWindow::savedWindow_;
bool GameWindow::started_;

TEST_F(GameWindow, TheCanvasComesFromTheSizeFileInAFramedWindow) {
  int32_t w = 0, h = 0;
  ReRaz::GetScreenSize(&w, &h);
  EXPECT_EQ(w, kCanvasW);
  EXPECT_EQ(h, kCanvasH);
  EXPECT_EQ(gWindowMode, 0);
  const LONG style = GetWindowLongW(Window(), GWL_STYLE);
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_TRUE(style & WS_VISIBLE);
  // The framed window's size is its client area's, the frame lies around it.
  RECT outer{}, client{};
  ASSERT_TRUE(GetWindowRect(Window(), &outer));
  ASSERT_TRUE(GetClientRect(Window(), &client));
  EXPECT_EQ(client.right - client.left, kWindowW);
  EXPECT_EQ(client.bottom - client.top, kWindowH);
  EXPECT_GT(outer.right - outer.left, kWindowW);
  EXPECT_GT(outer.bottom - outer.top, kWindowH);
  wchar_t title[64] = {};
  GetWindowTextW(Window(), title, 64);
  EXPECT_STREQ(title, L"Trelvo2 v407");
}

// The menu's WINDOW setting: full screen and back to the framed window, whose
// client area holds the canvas at 90 % again.
TEST_F(GameWindow, BackFromFullScreenTheClientHoldsTheCanvasAgain) {
  gWindowMode = 2;
  ApplyDisplayMode();
  ReRaz::PumpEngineMessages();
  EXPECT_EQ(ReRaz::IsWindowedMode(), 0);
  gWindowMode = 0;
  ApplyDisplayMode();
  ReRaz::PumpEngineMessages();
  EXPECT_EQ(ReRaz::IsWindowedMode(), 1);
  RECT client{};
  ASSERT_TRUE(GetClientRect(Window(), &client));
  EXPECT_EQ(client.right - client.left, kWindowW);
  EXPECT_EQ(client.bottom - client.top, kWindowH);
  EXPECT_EQ(GetWindowLongW(Window(), GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
}

TEST_F(GameWindow, TheUserFoldersLieUnderTheApplicationDataFolder) {
  wchar_t appData[MAX_PATH] = {};
  ASSERT_TRUE(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH) > 0);
  const std::wstring maker = std::wstring(appData) + L"\\Balmwhirt";
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(gGameFolder)), maker + L"\\Trelvo2");
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(gFeatureFolder)), maker + L"\\Sivvelt");
  for (const std::wstring& path : {maker + L"\\Trelvo2", maker + L"\\Sivvelt"}) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << path.size();
  }
}

TEST_F(GameWindow, SettingsAreWrittenAndReadBack) {
  gSeVol = 5;
  gLanguage = 0;
  KeyAssignment[16] = 30;
  RankingTable[0].score = 123456;
  WriteSaveFiles();
  EXPECT_EQ(ReadFile(GamePath(L"save.dat")).size(), (size_t)kSaveImageBytes);
  const std::vector<uint8_t> window = ReadFile(GamePath(L"ww_save.dat"));
  ASSERT_EQ(window.size(), (size_t)kWindowSaveBytes);
  EXPECT_EQ(ReadSaveInt(window.data(), 0), 0);  // framed
  EXPECT_EQ(GetFileAttributesW(GamePath(L"save.dat.tmp").c_str()), INVALID_FILE_ATTRIBUTES);

  gSeVol = 16;
  gLanguage = 1;
  KeyAssignment[16] = 0;
  RankingTable[0].score = 75000;
  ReadSettingsSave();
  EXPECT_EQ(gSeVol, 5);
  EXPECT_EQ(gLanguage, 0);
  EXPECT_EQ(KeyAssignment[16], 30);
  EXPECT_EQ(RankingTable[0].score, 123456);
}

TEST_F(GameWindow, GlyphTextShowsInTheWindow) {
  eng::SetDrawTarget(-2);
  eng::ClearDrawTarget();
  // -7 at scale 4: the minus glyph at x 200..247, the 7 from 200 + 8 x 4 on.
  DrawGlyphNumber(200, 200, -7, 4.0f, 0, 0, 0, 0, 0);
  eng::FlipScreen();
  ReRaz::PumpEngineMessages();
  SetForegroundWindow(Window());
  Sleep(200);
  RECT client{};
  ASSERT_TRUE(GetClientRect(Window(), &client));
  const int clientW = client.right - client.left, clientH = client.bottom - client.top;
  const std::vector<Rgb> pixels = CaptureClient(Window(), clientW, clientH);
  ASSERT_EQ(pixels.size(), (size_t)clientW * clientH);
  struct Probe {
    int canvasX, canvasY;
    Rgb expected;
  } const probes[] = {
      {212, 230, CellColour(kGlyphMinus)},
      {260, 230, CellColour(7)},
      {100, 100, {0, 0, 0}},  // cleared background
      {300, 230, {0, 0, 0}},  // past the 7
  };
  for (const Probe& p : probes) {
    // The client area shows the whole canvas, scaled.
    const Rgb got = pixels[(size_t)(p.canvasY * clientH / kCanvasH) * clientW + p.canvasX * clientW / kCanvasW];
    EXPECT_NEAR(got.r, p.expected.r, 4) << p.canvasX;
    EXPECT_NEAR(got.g, p.expected.g, 4) << p.canvasX;
    EXPECT_NEAR(got.b, p.expected.b, 4) << p.canvasX;
  }
}

TEST_F(GameWindow, KeysPressedThroughSendInputSetTheActionFlags) {
  struct Key {
    WORD virtualKey;
    bool extended;
    int32_t* flag;
  } const keys[] = {{'Z', false, &cB2}, {'X', false, &cB3}, {'C', false, &cB2}, {VK_LEFT, true, &gHoldLeft}};
  gInputLock = 0;
  for (const Key& k : keys) {
    auto send = [&](bool up) {
      INPUT input = {};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = k.virtualKey;
      input.ki.wScan = (WORD)MapVirtualKeyW(k.virtualKey, MAPVK_VK_TO_VSC);
      input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (k.extended ? KEYEVENTF_EXTENDEDKEY : 0);
      SendInput(1, &input, sizeof input);
    };
    bool set = false, seen = false;
    for (int attempt = 0; attempt < 5 && !set; ++attempt) {
      SetForegroundWindow(Window());
      for (int i = 0; i < 50 && GetForegroundWindow() != Window(); ++i) ReRaz::PumpEngineMessages();
      send(false);
      for (int i = 0; i < 500 && !set; ++i) {
        ReRaz::PumpEngineMessages();
        PollInput();
        set = *k.flag == 1;
        if (!set) Sleep(2);
      }
      seen = seen || (GetAsyncKeyState(k.virtualKey) & 0x8000) != 0;
      send(true);
    }
    if (!set && seen) GTEST_SKIP() << "another window holds the keyboard";
    EXPECT_TRUE(set) << k.virtualKey;
    // Released: the flag clears on a later poll.
    bool cleared = false;
    for (int i = 0; i < 500 && !cleared; ++i) {
      ReRaz::PumpEngineMessages();
      PollInput();
      cleared = *k.flag == 0;
      if (!cleared) Sleep(2);
    }
    EXPECT_TRUE(cleared) << k.virtualKey;
  }
}

}  // namespace
