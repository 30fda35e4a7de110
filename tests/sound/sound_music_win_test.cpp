// MIDI music: the music mode's output comes up through DirectMusic (or logs
// its fall-back), and the Music handle logic drives the sequencer as a
// player expects: an end notice replays a looping sequence from the start or
// closes the device, a stop cannot restart it, and a DirectMusic segment
// that has not begun is not taken for an ended one. Wine has no MIDI
// synthesiser: the MCI sequencer is a fake in the API table, the
// performance a fake object.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/RzHandle.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSound.h"
#include "Sound/RzSoundInternal.h"
#include "System/RzSystem.h"
#include "Core/Windows/RzWinApi.h"
#include "System/RzWindow.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "System/Windows/RzWindowInternalWin.h"
#include "WindowTestSupport.h"

#include <dmusici.h>

using namespace ReRaz;

namespace {

struct MciCall {
  MCIDEVICEID device;
  UINT command;
  DWORD_PTR flags;
  DWORD_PTR callback;
  DWORD from;
};
std::vector<MciCall> g_Mci;

MCIERROR WINAPI FakeMciSendCommand(MCIDEVICEID device, UINT command, DWORD_PTR flags, DWORD_PTR params) {
  MciCall call{device, command, flags, 0, 0xFFFFFFFF};
  if (command == MCI_PLAY && params) {
    const auto* play = reinterpret_cast<const MCI_PLAY_PARMS*>(params);
    call.callback = play->dwCallback;
    call.from = play->dwFrom;
  }
  g_Mci.push_back(call);
  return 0;
}

// The slot of a virtual member in its interface's table (the Itanium ABI
// keeps the table offset + 1 in a pointer to a virtual member).
template <class M>
size_t SlotOf(M member) {
  ptrdiff_t raw;
  std::memcpy(&raw, &member, sizeof raw);
  return (size_t)(raw - 1) / sizeof(void*);
}

// A performance that answers IsPlaying from a script and records StopEx;
// every other call is refused.
struct FakePerformance {
  void** table;
  std::vector<HRESULT> answers;  // IsPlaying, in order; S_FALSE once used up
  size_t next = 0;
  std::vector<void*> asked, stopped;
};
void* g_FakeTable[160];

HRESULT STDMETHODCALLTYPE Refuse() { return E_NOTIMPL; }
ULONG STDMETHODCALLTYPE One(void*) { return 1; }
HRESULT STDMETHODCALLTYPE FakeIsPlaying(FakePerformance* self, void* segment, void*) {
  self->asked.push_back(segment);
  return self->next < self->answers.size() ? self->answers[self->next++] : S_FALSE;
}
HRESULT STDMETHODCALLTYPE FakeStopEx(FakePerformance* self, void* object, __int64 time, DWORD flags) {
  if (time != 0 || flags != 0) return E_INVALIDARG;
  self->stopped.push_back(object);
  return S_OK;
}

void BuildFakeTable() {
  for (void*& entry : g_FakeTable) entry = reinterpret_cast<void*>(Refuse);
  g_FakeTable[SlotOf(&IDirectMusicPerformance8::AddRef)] = reinterpret_cast<void*>(One);
  g_FakeTable[SlotOf(&IDirectMusicPerformance8::Release)] = reinterpret_cast<void*>(One);
  g_FakeTable[SlotOf(&IDirectMusicPerformance8::IsPlaying)] = reinterpret_cast<void*>(FakeIsPlaying);
  g_FakeTable[SlotOf(&IDirectMusicPerformance8::StopEx)] = reinterpret_cast<void*>(FakeStopEx);
}

void StartSound() {
  SetLogFileOutput(1);
  SetWindowClassName("RzSoundMusicTest");
  ChangeWindowMode(1);
  SetRunWhileInactive(1);
  ASSERT_EQ(StartEngine(), 0);
}

MusicRecord* NewMusic(int* handle) {
  *handle = AllocTypedHandle(kMusicHandleType, 0, -1);
  return *handle < 0 ? nullptr : reinterpret_cast<MusicRecord*>(GetHandleRecord(*handle));
}

TEST(SoundMusicWin, MusicModeComesUpThroughDirectMusicOrLogsItsFallBack) {
  ::DeleteFileW(L"Log.txt");
  ASSERT_EQ(SetSoundMusicModeSetting(1), 0);
  StartSound();
  std::string log = rzwin::ReadFileBytes(L"Log.txt");
  EXPECT_NE(log.find("DirectSound8 の初期化を行います"), std::string::npos);
  if (GetSoundMusicMode() == 1) {
    // DirectMusic came up: its performance drives the DirectSound output.
    EXPECT_EQ(IsDirectSoundOutput(), 1);
    EXPECT_NE(log.find("Output port"), std::string::npos);
    EXPECT_NE(log.find("DirectSound の初期化は正常に終了しました"), std::string::npos);
  } else {
    EXPECT_NE(log.find("前バージョンでの初期化処理に移ります"), std::string::npos);
    EXPECT_NE(log.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
  }
  std::printf("music mode 1 start-up: %s\n", GetSoundMusicMode() == 1 ? "DirectMusic" : "fall-back");
  StopEngine();
  EXPECT_EQ(Sound_GetLiveObjectCount(), 0);

  // Each failing step logs its line and moves the choice on, leaving nothing held.
  struct Row {
    SoundFaultPoint point;
    const char* line;
  };
  const Row rows[] = {
      {kSoundFaultDirectMusicLoader, "DirectMusicLoader8 オブジェクトの作成に失敗しました"},
      {kSoundFaultDirectMusicPerformance, "DirectMusicPerformance オブジェクトの作成に失敗しました"},
      {kSoundFaultDirectMusicInit, "DirectMusicPerformanceオブジェクトの初期化に失敗しました"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    ::DeleteFileW(L"Log.txt");
    ASSERT_EQ(SetSoundMusicModeSetting(1), 0);
    Sound_InjectFault(row.point, E_OUTOFMEMORY, 1);
    StartSound();
    log = rzwin::ReadFileBytes(L"Log.txt");
    Sound_ClearFaults();
    EXPECT_EQ(GetSoundMusicMode(), 0);
    EXPECT_NE(log.find(row.line), std::string::npos);
    EXPECT_NE(log.find("前バージョンでの初期化処理に移ります"), std::string::npos);
    EXPECT_NE(log.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
    StopEngine();
    EXPECT_EQ(Sound_GetLiveObjectCount(), 0);
  }
}

// The sequencer over the API table's fake, on the default output (music mode 0).
class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Mci.clear();
    SetSoundMusicModeSetting(0);
    StartSound();
    saved_ = WinAPITable().Winmm.mciSendCommandW;
    WinAPITable().Winmm.mciSendCommandW = FakeMciSendCommand;
    g_Midi.mciDeviceId = 7;
  }
  void TearDown() override {
    g_Midi.mciPlaying = g_Midi.mciLoopRequest = 0;
    StopEngine();
    WinAPITable().Winmm.mciSendCommandW = saved_;
  }
  decltype(WinAPIFunctions{}.Winmm.mciSendCommandW) saved_ = nullptr;
};

TEST_F(MusicTest, EndNoticeReplaysALoopingSequenceFromTheStartElseCloses) {
  const DWORD_PTR window = (DWORD_PTR)GetEngineWindowState().mainWindow;
  struct Row {
    uint32_t loop, playing;
    UINT command;  // 0: nothing sent
    uint32_t playingAfter;
  } const rows[] = {
      {1, 1, MCI_PLAY, 1},
      {1, 0, MCI_PLAY, 1},
      {0, 1, MCI_CLOSE, 0},
      {0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "loop " << row.loop << " playing " << row.playing);
    g_Mci.clear();
    g_Midi.mciLoopRequest = row.loop;
    g_Midi.mciPlaying = row.playing;
    // The notice arrives at the main window as the sequencer sends it.
    ::SendMessageW(GetEngineWindowState().mainWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 7);
    EXPECT_EQ(g_Midi.mciPlaying, row.playingAfter);
    if (!row.command) {
      EXPECT_TRUE(g_Mci.empty());
      continue;
    }
    ASSERT_EQ(g_Mci.size(), 1u);
    EXPECT_EQ(g_Mci[0].device, 7u);
    EXPECT_EQ(g_Mci[0].command, row.command);
    if (row.command == MCI_PLAY) {
      EXPECT_EQ(g_Mci[0].flags, (DWORD_PTR)(MCI_NOTIFY | MCI_FROM));
      EXPECT_EQ(g_Mci[0].from, 0u);
      EXPECT_EQ(g_Mci[0].callback, window);
    }
  }
}

TEST_F(MusicTest, StopClearsTheLoopRequestFirstSoTheCloseCannotRestart) {
  int h;
  MusicRecord* r = NewMusic(&h);
  ASSERT_NE(r, nullptr);
  r->playing = 1;
  g_Midi.mciPlaying = 1;
  g_Midi.mciLoopRequest = 1;
  // The temporary MIDI file goes with the output.
  const wchar_t* temp = L"music.tmp.mid";
  if (FILE* f = _wfopen(temp, L"wb")) {
    std::fputs("MThd", f);
    std::fclose(f);
  }
  std::wcscpy(reinterpret_cast<wchar_t*>(g_Midi.tempFilePath), temp);
  g_Midi.tempFileSet = 1;
  EXPECT_EQ(QueryMusicPlaying(h), 1);

  EXPECT_EQ(StopMusicHandle(h), 0);
  ASSERT_EQ(g_Mci.size(), 1u);
  EXPECT_EQ(g_Mci[0].command, (UINT)MCI_CLOSE);
  EXPECT_EQ(g_Midi.mciLoopRequest, 0u);
  EXPECT_EQ(g_Midi.mciPlaying, 0u);
  EXPECT_EQ(r->playing, 0u);
  EXPECT_EQ(QueryMusicPlaying(h), 0);
  EXPECT_EQ(g_Midi.tempFileSet, 0u);
  EXPECT_EQ(::GetFileAttributesW(temp), INVALID_FILE_ATTRIBUTES);

  // The release frees the MIDI data with the record; a freed handle is refused.
  const uint32_t blocks = GetAllocCount();  // the record's among them
  r->midiData = RZ_ALLOC(100);
  r->midiDataSize = 100;
  EXPECT_EQ(DeleteEngineHandle(h), 0);
  EXPECT_EQ(GetAllocCount(), blocks - 1);
  EXPECT_EQ(QueryMusicPlaying(h), -1);
  EXPECT_EQ(StopMusicHandle(h), -1);
  EXPECT_EQ(QueryMusicPlaying(0x12345678), -1);
}

TEST_F(MusicTest, APlayFileSoundAnswersAndStopsInTheMusicHandlesPlace) {
  int music;
  ASSERT_NE(NewMusic(&music), nullptr);
  const int sound = AddSoundHandle(0, 0, 0);
  ASSERT_GE(sound, 0);
  SetPlayFileHandle(sound, 1);
  g_Midi.mciPlaying = 1;  // the sequencer's flag is not asked
  EXPECT_EQ(QueryMusicPlaying(music), QuerySoundPlaying(sound));
  EXPECT_EQ(StopMusicHandle(music), 0);
  EXPECT_TRUE(g_Mci.empty());
  EXPECT_EQ(g_Midi.playFileHandle, -1);
  EXPECT_EQ(QuerySoundPlaying(sound), -1);  // freed
  EXPECT_EQ(StopFileSoundHandle(), 0);
}

TEST_F(MusicTest, ASegmentThatHasNotBegunIsNotTakenForAnEndedOne) {
  BuildFakeTable();
  FakePerformance fake{g_FakeTable, {S_FALSE, S_FALSE, S_OK, S_OK, S_FALSE}};
  IDirectMusicPerformance8* engines =
      Sound_ReplaceMusicPerformance(reinterpret_cast<IDirectMusicPerformance8*>(&fake));
  ASSERT_EQ(SetSoundMusicModeSetting(1), 0);
  int h;
  MusicRecord* r = NewMusic(&h);
  ASSERT_NE(r, nullptr);
  void* segment = &fake.answers;  // only compared
  r->segment = segment;
  r->playing = 1;  // as the start leaves it
  // Not begun yet (twice), then seen playing: only started is set.
  const uint32_t expectStarted[] = {0, 0, 1, 1, 1};
  const uint32_t expectPlaying[] = {1, 1, 1, 1, 0};
  for (int poll = 0; poll < 5; ++poll) {
    SCOPED_TRACE(poll);
    EXPECT_EQ(UpdateAllMusicPlayStates(), 0);
    EXPECT_EQ(r->started, expectStarted[poll]);
    EXPECT_EQ(r->playing, expectPlaying[poll]);
    EXPECT_EQ(QueryMusicPlaying(h), (int)expectPlaying[poll]);
  }
  ASSERT_EQ(fake.asked.size(), 5u);
  EXPECT_EQ(fake.asked[4], segment);
  // Ended: no longer polled.
  EXPECT_EQ(UpdateAllMusicPlayStates(), 0);
  EXPECT_EQ(fake.asked.size(), 5u);

  // A stop in this mode stops the segment at once; the sequencer is not used.
  r->playing = 1;
  EXPECT_EQ(StopMusicHandle(h), 0);
  ASSERT_EQ(fake.stopped.size(), 1u);
  EXPECT_EQ(fake.stopped[0], segment);
  EXPECT_TRUE(g_Mci.empty());
  r->segment = nullptr;
  DeleteEngineHandle(h);
  SetSoundMusicModeSetting(0);
  Sound_ReplaceMusicPerformance(engines);
}

}  // namespace
