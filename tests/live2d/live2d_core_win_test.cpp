// The Live2D core library loaded for real from the stand-ins made from the
// engine's list of entry points (RZ_LIVE2D_STAND_INS, one folder per
// variant): each variant's result and the bytes it writes to Log.txt.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Live2D/RzLive2D.h"

using namespace ReRaz;

namespace {

// The log lands in the working folder of its first use: a folder of this
// process's own, so that no other test's log mixes in.
class Live2DCoreWin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring own = std::wstring(folder) + L"rz_live2d_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(own.c_str(), nullptr);
    SetCurrentDirectoryW(own.c_str());
  }
  void TearDown() override { GetLive2DCoreLibrary().path[0] = 0; }

  static std::string ReadLog() {
    std::ifstream file("Log.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

  // Loads the variant's library by its absolute path: the result and the log
  // lines it added.
  static int LoadVariant(const std::string& variant, std::string* added) {
    const char* root = std::getenv("RZ_LIVE2D_STAND_INS");
    std::wstring path = L"Z:";
    for (const char* c = root; c && *c; ++c) path += *c == '/' ? L'\\' : (wchar_t)*c;
    path += L"\\" + std::wstring(variant.begin(), variant.end()) + L"\\Live2DCubismCore.dll";
    path.copy(reinterpret_cast<wchar_t*>(GetLive2DCoreLibrary().path), path.size());
    GetLive2DCoreLibrary().path[path.size()] = 0;
    const size_t before = ReadLog().size();
    const int result = LoadLive2DCoreLibrary();
    UnloadLive2DCoreLibrary();
    *added = ReadLog().substr(before);
    return result;
  }
};

constexpr char kLoaded[] = "Live2DCubismCore.dll の読み込みに成功しました\r\n";

TEST_F(Live2DCoreWin, EveryStandInVariant) {
  ASSERT_NE(std::getenv("RZ_LIVE2D_STAND_INS"), nullptr);
  std::vector<std::pair<std::string, std::string>> missing;  // variant, name in the line
  const char* plain[] = {
#define RZ_TEST_PLAIN(N, Name, Decorated, P, D) #Name,
      RZ_LIVE2D_CORE_ENTRIES(RZ_TEST_PLAIN)
#undef RZ_TEST_PLAIN
  };
  const char* decorated[] = {
#define RZ_TEST_DECORATED(N, Name, Decorated, P, D) Decorated,
      RZ_LIVE2D_CORE_ENTRIES(RZ_TEST_DECORATED)
#undef RZ_TEST_DECORATED
  };
  char folder[32];
  for (int n = 2; n <= 36; ++n) {
    std::snprintf(folder, sizeof folder, "plain_without_%02d", n);
    missing.emplace_back(folder, plain[n - 1]);
  }
  for (int n = 1; n <= 36; ++n) {
    std::snprintf(folder, sizeof folder, "decorated_without_%02d", n);
    missing.emplace_back(folder, decorated[n - 1]);
  }
  missing.emplace_back("neither_1", decorated[0]);

  std::string added;
  for (const char* variant : {"full_plain", "decorated_only"}) {
    EXPECT_EQ(LoadVariant(variant, &added), 0) << variant;
    EXPECT_NE(added.find(kLoaded), std::string::npos) << variant << added;
    EXPECT_EQ(added.find("Error"), std::string::npos) << variant << added;
  }
  for (const auto& [variant, name] : missing) {
    EXPECT_EQ(LoadVariant(variant, &added), -1) << variant;
    EXPECT_NE(added.find(kLoaded), std::string::npos) << variant;
    EXPECT_NE(added.find("Error : Live2D API " + name + (name[0] == '_' ? "\t" : "")), std::string::npos)
        << variant << added;
  }
  // Two lines byte for byte: one blank and three TABs; five TABs.
  LoadVariant("plain_without_35", &added);
  EXPECT_NE(added.find("Error : Live2D API csmGetDrawableIndices \t\t\tを取得できませんでした\r\n"), std::string::npos);
  LoadVariant("neither_1", &added);
  EXPECT_NE(added.find("Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\r\n"), std::string::npos);

  EXPECT_EQ(LoadVariant("not_pe", &added), -1);
  EXPECT_NE(added.find("Live2DCubismCore.dll の読み込みに失敗しました\r\n"), std::string::npos) << added;
  EXPECT_EQ(added.find(kLoaded), std::string::npos);
}

// Only the program's folder is tried: a library on the search path (here the
// working folder) is not taken, and the miss is silent.
TEST_F(Live2DCoreWin, DefaultNameOnlyFromTheProgramsFolder) {
  std::string added;
  LoadVariant("full_plain", &added);  // opens the log in the working folder
  const char* root = std::getenv("RZ_LIVE2D_STAND_INS");
  std::wstring source = L"Z:";
  for (const char* c = root; *c; ++c) source += *c == '/' ? L'\\' : (wchar_t)*c;
  source += L"\\full_plain\\Live2DCubismCore.dll";
  ASSERT_TRUE(CopyFileW(source.c_str(), L"Live2DCubismCore.dll", FALSE));
  GetLive2DCoreLibrary().path[0] = 0;
  const size_t before = ReadLog().size();
  EXPECT_EQ(LoadLive2DCoreLibrary(), -1);
  EXPECT_EQ(ReadLog().size(), before);
  DeleteFileW(L"Live2DCubismCore.dll");
}

}  // namespace

#include <d3d11.h>
#include <d3d9.h>

#include "FakeGraphics.h"
#include "Core/RzCharCode.h"
#include "Live2D/RzLive2DFramework.h"
#include "Core/RzMemory.h"

namespace {

const std::vector<std::string> kPrograms = {
    "Live2DShader_PixelMasked.pso",        "Live2DShader_PixelMaskedInverted.pso",
    "Live2DShader_PixelMaskedInvertedPremult.pso", "Live2DShader_PixelMaskedPremult.pso",
    "Live2DShader_PixelNormal.pso",        "Live2DShader_PixelNormalPremult.pso",
    "Live2DShader_PixelSetupMask.pso",     "Live2DShader_VertMasked.vso",
    "Live2DShader_VertNormal.vso",         "Live2DShader_VertSetupMask.vso"};

// The archive's files in table order, each with its bytes.
std::vector<std::pair<std::string, std::string>> ArchiveFiles() {
  std::vector<std::string> names;
  EnumerateArchiveEntries(
      &GetLive2DSystemState().archive,
      [](void* context, const uint8_t* path, int isDirectory) {
        if (!isDirectory) static_cast<std::vector<std::string>*>(context)->push_back(reinterpret_cast<const char*>(path));
      },
      &names);
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) {
    uint64_t position = 0, size = 0;
    GetArchiveFileLocation(&GetLive2DSystemState().archive, kCharCodeShiftJis, name.c_str(), &position, &size);
    files.emplace_back(name, std::string(static_cast<const char*>(GetLive2DSystemState().archiveImage) + position,
                                         (size_t)size));
  }
  return files;
}

HWND HiddenWindow() {
  return CreateWindowExW(0, L"STATIC", L"live2d", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Both stored archives hold the ten programs in order, and each program
// creates on its renderer's device.
TEST(Live2DArchivesWin, TenProgramsPerRendererCreateOnTheirDevice) {
  ID3D11Device* device11 = nullptr;
  ASSERT_TRUE(SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &device11, nullptr, nullptr)));
  IDirect3D9* d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d9, nullptr);
  HWND window = HiddenWindow();
  D3DPRESENT_PARAMETERS present{};
  present.Windowed = TRUE;
  present.SwapEffect = D3DSWAPEFFECT_DISCARD;
  present.hDeviceWindow = window;
  IDirect3DDevice9* device9 = nullptr;
  ASSERT_TRUE(SUCCEEDED(d3d9->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING, &present, &device9)));
  for (int backEnd : {2, 1}) {
    Live2DStoredArchive* stored = GetLive2DStoredArchive(backEnd);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(OpenLive2DShaderArchive(&stored->decoded, stored->text, stored->capacity), 0) << backEnd;
    const auto files = ArchiveFiles();
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.first);
    EXPECT_EQ(names, kPrograms) << backEnd;
    for (const auto& [name, code] : files) {
      const bool vertex = name.find(".vso") != std::string::npos;
      HRESULT hr;
      if (backEnd == 2) {
        ID3D11DeviceChild* shader = nullptr;
        hr = vertex ? device11->CreateVertexShader(code.data(), code.size(), nullptr,
                                                   reinterpret_cast<ID3D11VertexShader**>(&shader))
                    : device11->CreatePixelShader(code.data(), code.size(), nullptr,
                                                  reinterpret_cast<ID3D11PixelShader**>(&shader));
        if (shader) shader->Release();
      } else {
        IUnknown* shader = nullptr;
        const DWORD* tokens = reinterpret_cast<const DWORD*>(code.data());
        hr = vertex ? device9->CreateVertexShader(tokens, reinterpret_cast<IDirect3DVertexShader9**>(&shader))
                    : device9->CreatePixelShader(tokens, reinterpret_cast<IDirect3DPixelShader9**>(&shader));
        if (shader) shader->Release();
      }
      EXPECT_TRUE(SUCCEEDED(hr)) << backEnd << " " << name;
    }
    TerminateLive2D();
  }
  device9->Release();
  d3d9->Release();
  DestroyWindow(window);
  device11->Release();
}

// With a renderer (here the recording stand-in of Direct3D 11) and the core
// library, the facility starts; two start/stop cycles decode the stored text
// once and leave no block; without a renderer the start logs the library's
// success and fails silently.
TEST_F(Live2DCoreWin, StartAndStopTwice) {
  std::string added;
  LoadVariant("full_plain", &added);  // sets the path
  const std::wstring path(reinterpret_cast<const wchar_t*>(GetLive2DCoreLibrary().path));

  size_t before = ReadLog().size();
  EXPECT_EQ(InitializeLive2D(), -1);  // no renderer started
  added = ReadLog().substr(before);
  EXPECT_NE(added.find(kLoaded), std::string::npos);
  EXPECT_EQ(added.find("Error"), std::string::npos);
  EXPECT_EQ(GetLive2DCoreLibrary().module, nullptr);

  rzfake::InstallFakes();
  rzfake::StartGraphicsWithFakes();
  Live2DStoredArchive* stored = GetLive2DStoredArchive(2);
  const uint32_t blocks = GetAllocCount();
  for (int cycle = 0; cycle < 2; ++cycle) {
    path.copy(reinterpret_cast<wchar_t*>(GetLive2DCoreLibrary().path), path.size());
    GetLive2DCoreLibrary().path[path.size()] = 0;
    ASSERT_EQ(InitializeLive2D(), 0) << cycle;
    EXPECT_EQ(InitializeLive2D(), 0);  // started: nothing again
    EXPECT_EQ(GetLive2DSystemState().direct3D11, 1);
    EXPECT_NE(GetLive2DSystemState().strings, nullptr);
    EXPECT_NE(GetLive2DFrameworkStatics().nullValue, nullptr);
    EXPECT_EQ(stored->decoded, 1);
    EXPECT_EQ(TerminateLive2D(), 0);
    EXPECT_EQ(GetAllocCount(), blocks) << cycle;
  }
  rzfake::StopGraphics();
  rzfake::RemoveFakes();
}

}  // namespace
