// Movie handles over the generated clips with a clock of the test's own: the
// open and its refusals, seeks past the end, the speed rule, the sound track
// restarted at each wrap of a looping movie and holding the last frame of a
// non-looping one, suspension and resumption of all movies, and no decode
// thread left after the release. The sound plays on the host's output that
// mixes only when pumped (host) or on the real output (Wine).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <objbase.h>

#include "WindowTestSupport.h"
#else
#include <dirent.h>
#endif

#include <string>
#include <vector>

#include "MovieClips.h"
#include "Core/RzASyncLoad.h"
#include "Core/RzCharCode.h"
#include "Core/RzHandle.h"
#include "Movie/RzMovie.h"
#include "Sound/RzSound.h"
#include "Sound/RzSoundInternal.h"
#include "Movie/RzTheora.h"
#include "Core/RzThread.h"

using namespace ReRaz;
using namespace rzmovie;

namespace {

uint64_t g_Now = 1000000;
uint64_t TestClock() { return g_Now; }

std::vector<WChar> Wide(const std::string& s) {
  std::vector<WChar> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

int ThreadCount() {
#ifdef _WIN32
  return rzwin::CountProcessThreads();
#else
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) count += e->d_name[0] != '.';
    closedir(dir);
  }
  return count;
#endif
}

// Lets the sound output play for about the given time.
void PlaySound(int milliseconds) {
  for (int t = 0; t < milliseconds; t += 10) {
    ProcessStreamSoundsTick();
#ifdef _WIN32
    SleepEngineThread(10);
#else
    SoundPumpMessages();
#endif
  }
}

class MovieHandleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef _WIN32
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif
    InitCharCodes();
    InitializeASyncLoad(GetCurrentEngineThreadId());
  }
  void SetUp() override {
#ifndef _WIN32
    SetHostSoundOutputFormat(SoundOutputFormat{2, 44100, 16, 16, 4, 0});
#endif
    ASSERT_EQ(0, InitializeSoundSystem());
    ASSERT_EQ(0, InitializeMovieHandles());
    g_Now = 1000000;
    SetMovieClock(TestClock);
  }
  void TearDown() override {
    SetMovieClock(nullptr);
    TerminateMovieHandles();
    TerminateSoundSystem();
  }
  static int32_t Open(const char* name) {
    const std::vector<WChar> path = Wide(ClipPath(name));
    return OpenMovieHandle(-1, nullptr, path.data(), nullptr, 0, nullptr, nullptr, 0, 0);
  }
  static int Frame(int32_t movie) {
    UpdateMovieFrame(movie, 0);
    return GetTheoraCurrentFrame(GetMovieHandleRecord(movie)->decoder);
  }
};

TEST_F(MovieHandleTest, OpenReportsTheClipAndRefusesSeeksPastTheEnd) {
  int32_t width = 0, height = 0;
  const std::vector<WChar> path = Wide(ClipPath("clip_short.ogv"));
  const int32_t movie = OpenMovieHandle(-1, nullptr, path.data(), nullptr, 0, &width, &height, 0, 0);
  ASSERT_GT(movie, 0);
  EXPECT_EQ(kClipWidth, width);
  EXPECT_EQ(kClipHeight, height);
  EXPECT_EQ(kClipFrames, GetMovieTotalFrames(movie));
  EXPECT_EQ(33333, GetMovieFrameDuration(movie));
  EXPECT_EQ(0, GetMoviePlayState(movie));
  const MovieHandle* record = GetMovieHandleRecord(movie);
  EXPECT_EQ(1000, record->totalTimeMs);
  EXPECT_NE(-1, record->sound);
  EXPECT_EQ(0, record->soundOutlastsVideo);
  EXPECT_EQ(-1, SeekMovieFrame(movie, kClipFrames));
  EXPECT_EQ(0, SeekMovieFrame(movie, kClipFrames - 1));
  EXPECT_EQ(-1, SeekMovieTime(movie, 1000));
  EXPECT_EQ(0, SeekMovieFrame(movie, 15));
  EXPECT_EQ(500u, GetMovieTime(movie));
  EXPECT_EQ(0xFFFFFFFFu, GetMovieTime(movie + 1));

  // A memory image that is no Theora movie fails and says so; so does a file
  // no player opens.
  const std::vector<uint8_t> junk(64, 7);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, OpenMovieHandle(-1, nullptr, nullptr, junk.data(), junk.size(), nullptr, nullptr, 0, 0));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("ムービーファイルオープン処理時に失敗しました"));
  EXPECT_EQ(1, GetHandleTypeEntry(kMovieHandleType)->count);
}

TEST_F(MovieHandleTest, SpeedScalesMovieTime) {
  const int32_t movie = Open("clip_silent.ogv");
  ASSERT_GT(movie, 0);
  ASSERT_EQ(0, StartMoviePlayback(movie, 1, 0));
  EXPECT_EQ(1, GetMoviePlayState(movie));
  g_Now += 33334;
  EXPECT_EQ(1, Frame(movie));
  ASSERT_EQ(0, SetMoviePlaySpeed(movie, 2.0));
  g_Now += 33334;
  EXPECT_EQ(3, Frame(movie));
  g_Now += 2 * 33334;
  EXPECT_EQ(7, Frame(movie));
  // The last frame of a movie without sound stops it at once.
  g_Now += 1000000;
  EXPECT_EQ(29, Frame(movie));
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(0, GetMoviePlayState(movie));
}

TEST_F(MovieHandleTest, ALoopingMovieRestartsAShorterSoundAtEachWrap) {
  const int32_t movie = Open("clip_short.ogv");
  ASSERT_GT(movie, 0);
  const int sound = GetMovieHandleRecord(movie)->sound;
  ASSERT_NE(-1, sound);
  ASSERT_EQ(0, StartMoviePlayback(movie, 3, 0));  // background + loop
  EXPECT_EQ(1, QuerySoundPlaying(sound));
  PlaySound(900);
  EXPECT_EQ(0, QuerySoundPlaying(sound)) << "the 0.5 s track has ended";
  g_Now += 900000;
  EXPECT_EQ(27, Frame(movie));
  EXPECT_EQ(0, QuerySoundPlaying(sound));
  g_Now += 200000;
  EXPECT_EQ(3, Frame(movie));
  EXPECT_EQ(1, QuerySoundPlaying(sound)) << "restarted at the wrap";
  EXPECT_EQ(1, GetMoviePlayState(movie));
}

TEST_F(MovieHandleTest, ANonLoopingMovieHoldsItsLastFrameUntilALongerSoundEnds) {
  const int32_t movie = Open("clip_long.ogv");
  ASSERT_GT(movie, 0);
  const int sound = GetMovieHandleRecord(movie)->sound;
  ASSERT_EQ(1, GetMovieHandleRecord(movie)->soundOutlastsVideo);
  ASSERT_EQ(0, StartMoviePlayback(movie, 1, 0));
  g_Now += 1200000;
  EXPECT_EQ(29, Frame(movie));
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(1, GetMoviePlayState(movie)) << "the sound still plays";
  for (int t = 0; t < 3000 && QuerySoundPlaying(sound) == 1; t += 100) PlaySound(100);
  EXPECT_EQ(0, QuerySoundPlaying(sound));
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(0, GetMoviePlayState(movie));
  EXPECT_EQ(29, Frame(movie));
}

TEST_F(MovieHandleTest, SuspensionStopsAndResumptionRestartsOnlyThePlayingMovies) {
  const int32_t playing = Open("clip_silent.ogv");
  const int32_t stopped = Open("clip_silent.ogv");
  ASSERT_GT(playing, 0);
  ASSERT_GT(stopped, 0);
  ASSERT_EQ(0, StartMoviePlayback(playing, 1, 0));
  ASSERT_EQ(0, PauseAllMovies());
  EXPECT_EQ(1, GetMovieHandleRecord(playing)->stopped);
  EXPECT_EQ(1, GetMovieHandleRecord(playing)->playing) << "the mark is kept";
  g_Now += 500000;  // no movie time passes while suspended
  ASSERT_EQ(0, ResumeAllMovies());
  EXPECT_EQ(0, GetMovieHandleRecord(playing)->stopped);
  EXPECT_EQ(1, GetMovieHandleRecord(stopped)->stopped);
  EXPECT_EQ(0, Frame(playing));
  g_Now += 100000;
  EXPECT_EQ(3, Frame(playing));
  // A user stop clears the mark: a resumption leaves the movie alone.
  ASSERT_EQ(0, PauseMoviePlayback(playing, 0));
  ASSERT_EQ(0, ResumeAllMovies());
  EXPECT_EQ(0, GetMoviePlayState(playing));
}

TEST_F(MovieHandleTest, NoDecodeThreadSurvivesTheRelease) {
  // A first movie starts the sound streaming's own threads.
  ASSERT_EQ(0, DeleteEngineHandle(Open("clip_short.ogv")));
  // Its decode thread may still be leaving the process's list: counted while
  // it is there, it would vanish under the next check.
  int before = ThreadCount();
  for (int i = 0, same = 0; i < 100 && same < 3; ++i) {
    SleepEngineThread(10);
    const int now = ThreadCount();
    same = now == before ? same + 1 : 0;
    before = now;
  }
  const int32_t a = Open("clip_short.ogv");
  const int32_t b = Open("clip_vorbis_first.ogv");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_GE(ThreadCount(), before + 2);
  EXPECT_EQ(0, DeleteEngineHandle(a));
  EXPECT_EQ(0, DeleteEngineHandle(b));
  // A thread whose function has returned may take a moment to leave the
  // process's list; one that survives never does.
  for (int i = 0; i < 100 && ThreadCount() != before; ++i) SleepEngineThread(10);
  EXPECT_EQ(before, ThreadCount());
}

}  // namespace
