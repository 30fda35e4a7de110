// Engine start-up and shutdown: the order of the steps in the log, the
// working folder, soft images across start and stop, the refused and failed
// starts (each must leave nothing of itself running), a second instance,
// repeated start/stop cycles, the fatal exit, and a child process that ends
// with the killed test that runs it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Core/RzASyncLoad.h"
#include "Core/RzApiLock.h"
#include "Image/RzBaseImage.h"
#include "Files/RzFileHandle.h"
#include "Core/RzHandle.h"
#include "Core/RzLastError.h"
#include "Core/Windows/RzWinApi.h"
#include "System/Windows/RzWindowInternalWin.h"
#include "WindowTestSupport.h"

using namespace ReRaz;
using rzwin::ProcessResources;

namespace {

const auto* const g_Folder = ::testing::AddGlobalTestEnvironment(new rzwin::TempWorkingFolder);

// Restores the real desktop-depth query and entries of the API table.
struct HookGuard {
  ~HookGuard() { g_DesktopColorDepthQuery = saved; }
  int (*saved)() = g_DesktopColorDepthQuery;
};

void PumpFrames(int frames) {
  for (int i = 0; i < frames; ++i) ASSERT_EQ(0, PumpEngineMessages());
}

TEST(EngineLifecycle, StopBeforeStartTouchesNothing) {
  const int lockSetUp = GetEngineAPILock().setUp;
  EXPECT_EQ(0, StopEngine());
  EXPECT_EQ(lockSetUp, GetEngineAPILock().setUp);
  EXPECT_EQ(0, IsEngineInitialized());
}

TEST(EngineLifecycle, StartsInOrderAndStopsLeavingNothing) {
  const std::wstring folder = rzwin::CurrentFolder();
  rzwin::PrepareEngineSettings("RzTestLifecycle");
  // The first use of the joystick functions and DirectInput starts system
  // device threads that live as long as the process: one cycle brings them up
  // before the count.
  ASSERT_EQ(0, StartEngine());
  ASSERT_EQ(0, StopEngine());
  const ProcessResources before = ProcessResources::Now();
  ASSERT_EQ(0, StartEngine());
  HWND window = static_cast<HWND>(GetEngineWindow());
  ASSERT_TRUE(::IsWindow(window));
  EXPECT_TRUE(rzwin::IsClassRegistered(L"RzTestLifecycle"));
  EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(window, nullptr));
  // Started: a second start changes nothing.
  EXPECT_EQ(0, StartEngine());
  EXPECT_EQ(window, GetEngineWindow());
  PumpFrames(5);

  // The program moves elsewhere; the engine's end brings it back.
  rzwin::ScopedTempFolder elsewhere(L"rzelsewhere");
  ASSERT_TRUE(::SetCurrentDirectoryW(elsewhere.path().c_str()));
  EXPECT_EQ(0, StopEngine());
  EXPECT_EQ(folder, rzwin::CurrentFolder());
  EXPECT_EQ(0, IsEngineInitialized());
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(rzwin::IsClassRegistered(L"RzTestLifecycle"));
  EXPECT_EQ(nullptr, GetEngineWindow());
  const ProcessResources after = ProcessResources::Settled(before);
  EXPECT_EQ(before.threads, after.threads);
  EXPECT_EQ(before.heapBlocks, after.heapBlocks);

  const std::string log = rzwin::ReadEngineLog();
  const char* missing = rzwin::FindOutOfOrder(
      log, {"RIvodazの初期化処理開始", "ＣＯＭの初期化... 成功", "非同期読み込み処理の初期化...成功",
            "ファイルアクセス処理の初期化...成功", "メモリ総量:", "タイマー",
            "ソフトの二重起動検査... 二重起動はされていませんでした",
            "ウインドウクラスを登録します... 登録に成功しました", "ウインドウモード起動用のウインドウを作成します",
            "ウインドウ矩形 (", "ウインドウの作成に成功しました", "ウインドウを表示します", "ＩＭＥを無効にしました",
            "RIvodazの初期化処理終了", "ウィンドウ関連の終了処理... ", "ウインドウを閉じようとしています",
            "ウインドウが破棄されようとしています", "完了", "ＣＯＭを終了... 完了", "Alloc memory dump",
            "Alloc num:0"});
  EXPECT_EQ(nullptr, missing) << missing << "\n" << log;
  EXPECT_EQ("", rzwin::LeakReportBody(log));
}

// A queued load that asks the main thread for a call, then takes a while.
std::atomic<int> g_LoadsDone{0};
std::atomic<int> g_MainCalls{0};

int32_t CountMainCall(MainThreadCallRequest*) {
  g_MainCalls.fetch_add(1);
  return 0;
}

void SlowLoad(ASyncLoadRequest*) {
  MainThreadCallRequest call{};
  call.function = CountMainCall;
  RequestMainThreadCall(&call);
  ::Sleep(20);
  g_LoadsDone.fetch_add(1);
}

TEST(EngineLifecycle, ShutdownWaitsForQueuedLoadsServingTheMainThread) {
  rzwin::PrepareEngineSettings("RzTestQueuedLoads");
  ASSERT_EQ(0, StartEngine());
  g_LoadsDone = 0;
  g_MainCalls = 0;
  // More than the loading threads run at once: some stay queued.
  constexpr int kLoads = 40;
  for (int i = 0; i < kLoads; ++i) {
    ASyncLoadRequest* request = AllocASyncLoadRequest(0);
    ASSERT_TRUE(request != nullptr);
    request->function = SlowLoad;
    ASSERT_EQ(0, QueueASyncLoadRequest(request));
  }
  EXPECT_EQ(0, StopEngine());
  EXPECT_EQ(kLoads, g_LoadsDone.load());
  EXPECT_EQ(kLoads, g_MainCalls.load());
}

TEST(EngineLifecycle, RefusesA24BitDesktopWithNothingLeftRunning) {
  HookGuard guard;
  rzwin::PrepareEngineSettings("RzTestDepth");
  const ProcessResources before = ProcessResources::Now();
  g_DesktopColorDepthQuery = [] { return 24; };
  EXPECT_EQ(-1, StartEngine());
  EXPECT_EQ(0x1010001, GetLastErrorCode());
  EXPECT_EQ(0, IsEngineInitialized());
  EXPECT_EQ(0, IsEngineStarting());
  EXPECT_EQ(nullptr, GetEngineWindow());
  EXPECT_EQ(before.threads, rzwin::CountProcessThreads());

  // A 32-bit desktop then starts.
  g_DesktopColorDepthQuery = [] { return 32; };
  ASSERT_EQ(0, StartEngine());
  EXPECT_EQ(0, StopEngine());
}

// Failing entries of the API table; the table is reloaded (real entries)
// when the failed start unloads it.
int g_ThreadsAllowed = 0;
decltype(&::CreateThread) g_RealCreateThread = nullptr;
HANDLE WINAPI FewThreads(SECURITY_ATTRIBUTES* security, SIZE_T stack, LPTHREAD_START_ROUTINE start, void* parameter,
                         DWORD flags, DWORD* id) {
  if (g_ThreadsAllowed-- <= 0) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return g_RealCreateThread(security, stack, start, parameter, flags, id);
}
HWND WINAPI NoWindow(DWORD, const wchar_t*, const wchar_t*, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                     void*) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(window, message, wParam, lParam);
}

TEST(EngineLifecycle, AStartFailingAtTheWindowStepUndoesItself) {
  struct Case {
    const char* what;
    int32_t error;
  };
  const Case cases[] = {
      {"window not created", 0x1010003},
      {"loading threads not started", 0x1010004},
      {"another window of the class exists", 0x1010002},
  };
  rzwin::PrepareEngineSettings("RzTestFailedStart");
  // A first run sets up what a process keeps (Wine's own threads and caches).
  ASSERT_EQ(0, StartEngine());
  ASSERT_EQ(0, StopEngine());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND other = nullptr;
    WNDCLASSEXW otherClass = {};
    if (c.error == 0x1010003) {
      WinAPI();
      WinAPITable().User32.CreateWindowExW = NoWindow;
    } else if (c.error == 0x1010004) {
      WinAPI();
      g_RealCreateThread = WinAPITable().Kernel32.CreateThread;
      g_ThreadsAllowed = 5;
      WinAPITable().Kernel32.CreateThread = FewThreads;
    } else {
      otherClass.cbSize = sizeof otherClass;
      otherClass.lpfnWndProc = PlainProc;
      otherClass.hInstance = ::GetModuleHandleW(nullptr);
      otherClass.lpszClassName = L"RzTestFailedStart";
      ASSERT_NE(0, ::RegisterClassExW(&otherClass));
      other = ::CreateWindowExW(0, L"RzTestFailedStart", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                otherClass.hInstance, nullptr);
      ASSERT_TRUE(other != nullptr);
    }

    const ProcessResources before = ProcessResources::Now();
    EXPECT_EQ(-1, StartEngine());
    EXPECT_EQ(c.error, GetLastErrorCode());
    EXPECT_EQ(0, IsEngineInitialized());
    EXPECT_EQ(0, IsEngineStarting());
    EXPECT_EQ(nullptr, GetEngineWindow());
    const ProcessResources after = ProcessResources::Settled(before);
    EXPECT_EQ(before.threads, after.threads);
    EXPECT_EQ(before.heapBlocks, after.heapBlocks);
    EXPECT_EQ(before.windows, after.windows);
    if (other) {
      // The other window and its class are not the engine's to end.
      EXPECT_TRUE(::IsWindow(other));
      EXPECT_TRUE(rzwin::IsClassRegistered(L"RzTestFailedStart"));
      ::DestroyWindow(other);
      ::UnregisterClassW(L"RzTestFailedStart", otherClass.hInstance);
    } else {
      EXPECT_FALSE(rzwin::IsClassRegistered(L"RzTestFailedStart"));
    }
    // Nothing of the failed start stands in the way of the next one.
    ASSERT_EQ(0, StartEngine());
    EXPECT_EQ(0, StopEngine());
  }
}

TEST(EngineLifecycle, TwentyCyclesLeakNothing) {
  // Wine's winmm.dll leaves registry handles open each time it is loaded,
  // and the engine loads it afresh at every start: kept loaded here, as in a
  // program that imports it.
  ::LoadLibraryW(L"winmm.dll");
  rzwin::PrepareEngineSettings("RzTestCycles");
  SetLogFileOutput(0);
  ASSERT_EQ(0, StartEngine());
  PumpFrames(3);
  ASSERT_EQ(0, StopEngine());
  rzwin::ReserveWindowDcCache();
  const ProcessResources before = ProcessResources::Now();
  ASSERT_GT(before.handles, 0);
  ASSERT_GT(before.gdiObjects, 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(0, StartEngine()) << "cycle " << i;
    PumpFrames(3);
    ASSERT_EQ(0, StopEngine());
  }
  const ProcessResources after = ProcessResources::Settled(before);
  SetLogFileOutput(1);
  EXPECT_EQ(before.threads, after.threads);
  EXPECT_EQ(before.handles, after.handles);
  EXPECT_EQ(before.gdiObjects, after.gdiObjects);
  EXPECT_EQ(before.windows, after.windows);
  EXPECT_EQ(before.heapBlocks, after.heapBlocks);
  EXPECT_FALSE(rzwin::IsClassRegistered(L"RzTestCycles"));
}

// A program may read a file before it starts the engine (the game reads its
// display sizes so): the stop still gives back the file layer it set up.
TEST(EngineLifecycle, AFileOpenedBeforeTheStartIsGivenBackAtTheStop) {
  rzwin::PrepareEngineSettings("RzTestEarlyFile");
  SetLogFileOutput(0);
  const uint32_t before = GetAllocCount();
  EXPECT_EQ(0, OpenFileHandleW(RZ_W("no-such-file.txt"), 0, 0));
  ASSERT_EQ(0, StartEngine());
  PumpFrames(2);
  ASSERT_EQ(0, StopEngine());
  SetLogFileOutput(1);
  EXPECT_EQ(before, GetAllocCount());
}

// --- Across processes ---

TEST(EngineLifecycle, ASecondInstanceIsRefusedAndLeavesTheFirstAlone) {
  rzwin::PrepareEngineSettings("RzTestSecondInstance");
  ASSERT_EQ(0, StartEngine());
  HWND window = static_cast<HWND>(GetEngineWindow());
  const rzwin::ChildResult child = rzwin::RunChildTest("EngineLifecycleChild.SecondStart", L"second-start");
  ASSERT_TRUE(child.started);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(0u, child.exitCode);
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_EQ(0, PumpEngineMessages());
  EXPECT_EQ(0, StopEngine());
}

TEST(EngineLifecycleChild, SecondStart) {
  if (rzwin::ChildRole() != "second-start") GTEST_SKIP() << "run by ASecondInstanceIsRefusedAndLeavesTheFirstAlone";
  rzwin::PrepareEngineSettings("RzTestSecondInstance");
  WinAPI();
  const int threads = rzwin::CountProcessThreads();
  EXPECT_EQ(-1, StartEngine());
  EXPECT_EQ(0x1010002, GetLastErrorCode());
  EXPECT_EQ(threads, rzwin::CountProcessThreads());
  EXPECT_FALSE(rzwin::IsClassRegistered(L"RzTestSecondInstance"));
}

// CTest kills a test at its time limit; the child the test runs must end
// with it, here the child of a parent killed while it waits.
TEST(EngineLifecycle, AChildEndsWithTheKilledTestThatRunsIt) {
  rzwin::ScopedTempFolder folder(L"rzkilled");
  const std::wstring idFile = folder.path() + L"\\child.id";
  ::SetEnvironmentVariableW(L"RZ_CHILD_ID_FILE", idFile.c_str());
  std::wstring line = L"\"" + rzwin::ProgramPath() + L"\" --gtest_filter=EngineLifecycleChild.Sleeper";
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION parent;
  ::SetEnvironmentVariableW(L"RZ_CHILD", L"parent");
  const BOOL started = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                        folder.path().c_str(), &startup, &parent);
  ::SetEnvironmentVariableW(L"RZ_CHILD", nullptr);
  ::SetEnvironmentVariableW(L"RZ_CHILD_ID_FILE", nullptr);
  ASSERT_TRUE(started);
  // Two Wine processes starting: as long as RunChildTest grants one.
  DWORD childId = 0;
  for (int i = 0; i < 1500 && !childId; ++i) {
    const std::string text = rzwin::ReadFileBytes(idFile);
    if (!text.empty() && text.back() == '\n') childId = std::strtoul(text.c_str(), nullptr, 10);
    if (!childId) ::Sleep(100);
  }
  HANDLE child = childId ? ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, childId) : nullptr;
  ::TerminateProcess(parent.hProcess, 9);
  ::WaitForSingleObject(parent.hProcess, 30000);
  ::CloseHandle(parent.hThread);
  ::CloseHandle(parent.hProcess);
  ASSERT_NE(nullptr, child) << "the child did not start";
  const bool ended = ::WaitForSingleObject(child, 30000) == WAIT_OBJECT_0;
  if (!ended) ::TerminateProcess(child, 9);
  ::CloseHandle(child);
  ::DeleteFileW(idFile.c_str());
  EXPECT_TRUE(ended) << "the child outlived the killed test that ran it";
}

TEST(EngineLifecycleChild, Sleeper) {
  const std::string role = rzwin::ChildRole();
  if (role == "parent") {
    // Killed while it waits, as a test at its time limit.
    rzwin::RunChildTest("EngineLifecycleChild.Sleeper", L"sleeper");
    return;
  }
  if (role != "sleeper") GTEST_SKIP() << "run by AChildEndsWithTheKilledTestThatRunsIt";
  const char* idFile = std::getenv("RZ_CHILD_ID_FILE");
  ASSERT_NE(nullptr, idFile);
  const std::string text = std::to_string(::GetCurrentProcessId()) + "\n";
  HANDLE file = ::CreateFileA(idFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  ::WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr);
  ::CloseHandle(file);
  // Outlasts every wait of the test: only its parent's end may end it.
  ::Sleep(120000);
}

TEST(EngineLifecycle, AFatalExitEndsTheProcessWithMinusOne) {
  for (const wchar_t* role : {L"abort-main", L"abort-worker"}) {
    const rzwin::ChildResult child = rzwin::RunChildTest("EngineLifecycleChild.Abort", role);
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.finished) << "the fatal exit hung";
    EXPECT_EQ(0xFFFFFFFFu, child.exitCode);
  }
}

TEST(EngineLifecycleChild, Abort) {
  const std::string role = rzwin::ChildRole();
  if (role != "abort-main" && role != "abort-worker") GTEST_SKIP() << "run by AFatalExitEndsTheProcessWithMinusOne";
  rzwin::PrepareEngineSettings("RzTestAbort");
  ASSERT_EQ(0, StartEngine());
  if (role == "abort-main") AbortEngineWithFormat(u"fatal %d", 1);
  HANDLE thread = ::CreateThread(
      nullptr, 0, [](void*) -> DWORD { AbortEngineWithText(u"fatal on a worker"); }, nullptr, 0, nullptr);
  ::WaitForSingleObject(thread, 30000);
  ADD_FAILURE() << "the process went on";
}

// --- The engine's smallest program ---

TEST(SampleProgram, Runs300FramesAndEndsOnClose) {
  rzwin::ScopedTempFolder folder(L"rzsample");
  const rzwin::ChildResult run = rzwin::RunProcess(rzwin::ProgramFolder() + L"\\RzMinimal.exe", L"",
                                                   folder.path().c_str(), nullptr, nullptr, 120000);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(0u, run.exitCode);
  const std::string log = folder.ReadLog();
  const char* missing = rzwin::FindOutOfOrder(
      log, {"RIvodazの初期化処理開始", "ＣＯＭの初期化... 成功", "ソフトの二重起動検査... 二重起動はされていませんでした",
            "ウインドウの作成に成功しました", "RIvodazの初期化処理終了", "ウインドウを閉じようとしています",
            "ウインドウが破棄されようとしています", "ウィンドウ関連の終了処理... ", "ＣＯＭを終了... 完了",
            "Alloc memory dump", "Alloc num:0"});
  EXPECT_EQ(nullptr, missing) << missing << "\n" << log;
  EXPECT_EQ("", rzwin::LeakReportBody(log));
}

// Soft images: their handle type exists from start-up to shutdown, and an
// image still alive at the stop gives its pixels back before the leak report.
TEST(EngineLifecycle, SoftImagesLiveFromStartToStop) {
  constexpr int kSoftImageType = 2;
  struct Record {
    HandleRecordHeader header;
    BaseImage image;
  };
  rzwin::PrepareEngineSettings("RzTestSoftImages");
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(0, StartEngine());
    const HandleTypeEntry* entry = GetHandleTypeEntry(kSoftImageType);
    ASSERT_TRUE(entry && entry->enabled);
    const int32_t handle = AllocTypedHandle(kSoftImageType, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<Record*>(GetHandleRecord(handle));
    ASSERT_TRUE(record);
    ASSERT_EQ(0, CreateArgb32BaseImage(64, 64, &record->image));
    ASSERT_EQ(0, StopEngine());
    EXPECT_FALSE(GetHandleTypeEntry(kSoftImageType)->enabled);
    EXPECT_EQ("", rzwin::LeakReportBody(rzwin::ReadEngineLog()));
  }
}

}  // namespace
