/*
 * Imitates the engine's handles for graphs, movies, sounds, fonts and screens, and provides the
 * fixture that runs the media feature on them. Table rows create MediaItem entries in one map
 * keyed by handle, and later calls look the handle up to change or report its state, while control
 * calls and draws are also logged in order. SetUp() installs FakeEngine first and this fake over
 * it, so clock and input still come from Fake() while the rows set by both belong here. Playback
 * does not follow the clock: an item's position changes when it is seeked or when a test sets it.
 */
#include "MediaFake.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "Media.h"
#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Files/RzFileHandle.h"
#include "Core/RzThread.h"

namespace rztest {

MediaFake& Media() {
  static MediaFake fake;
  return fake;
}

// Gives nullptr for a handle that was not issued or has been erased. The pointer stays valid while
// other items come and go, since map nodes do not move, but not after its own item is erased.
MediaItem* MediaFake::Item(int32_t handle) {
  auto found = items.find(handle);
  return found == items.end() ? nullptr : &found->second;
}

// A failing path still receives a handle; the failure shows when QueryHandleLoading is asked about
// it. Handles count up from 500 after Install() and are not reused after a delete.
int32_t MediaFake::Add(const std::string& kind, const std::string& path) {
  MediaItem item;
  item.kind = kind;
  item.path = path;
  for (const std::string& bad : failing) {
    if (bad == path) item.loadState = -1;
  }
  // A failure takes precedence over loadsPending, so a bad path reports -1 at the first query
  // instead of first appearing to load.
  if (item.loadState == 0 && loadsPending) item.loadState = 1;
  items[next] = item;
  return next++;
}

// Completes the loads in flight; items marked as failed keep their -1.
void MediaFake::FinishLoads() {
  for (auto& [handle, item] : items) {
    if (item.loadState == 1) item.loadState = 0;
  }
}

// Matches the start of each logged call, so "MovieSeek" counts time and frame seeks together,
// while "MoviePlay(500," picks out one handle.
int MediaFake::Count(const std::string& prefix) const {
  int n = 0;
  for (const std::string& call : calls) n += call.compare(0, prefix.size(), prefix) == 0;
  return n;
}

std::vector<MediaDraw> MediaFake::DrawsOf(int32_t graph) const {
  std::vector<MediaDraw> out;
  for (const MediaDraw& d : draws) {
    if (d.graph == graph) out.push_back(d);
  }
  return out;
}

namespace {

// Logs "what(a,b)"; the first number is mostly the handle, but for SoundDataKind it is the kind
// and for LoadSound the buffer count.
void Call(const std::string& what, int a, int b = 0) {
  Media().calls.push_back(what + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
}

// Stores the draw target in force now, so a test can tell drawing into an off-screen graph from
// drawing to the screen.
void Draw(const char* what, int x, int y, int cx, int cy, double sx, double sy, int32_t graph,
          const std::string& text = "") {
  Media().draws.push_back({what, Media().target, x, y, cx, cy, sx, sy, graph, text});
}

}  // namespace

void MediaFake::Install() {
  *this = MediaFake();
  Trelvo::EngineTable& t = Trelvo::InstalledEngineTable();
  // Scripted answers come first and are returned as they stand, without being limited to n. After
  // that a generator with a fixed start seed gives 0..n inclusive, so runs repeat exactly; n = 5
  // takes the remainder by 6 and yields 0 to 5.
  t.GetRandomUpTo = [](int32_t n) -> int32_t {
    MediaFake& m = Media();
    if (!m.randoms.empty()) {
      const int32_t r = m.randoms.front();
      m.randoms.erase(m.randoms.begin());
      return r;
    }
    // Leaves the seed alone, so a call with n of 0 or less does not shift the later sequence.
    if (n <= 0) return 0;
    m.seed = m.seed * 6364136223846793005ull + 1442695040888963407ull;
    // The upper 31 bits are used because the low bits of such a generator repeat with short
    // periods.
    return (int32_t)((m.seed >> 33) % (uint64_t)(n + 1));
  };
  t.LoadGraphFromFile = [](const char* path) { return Media().Add("graph", path); };
  // The new graph takes the size of the cut-out, and the source handle is not checked. It goes
  // through Add() with an empty path, so loadsPending applies to it too.
  t.CreateSubRectGraph = [](int, int, int w, int h, int32_t) {
    const int32_t handle = Media().Add("graph", "");
    Media().items[handle].width = w;
    Media().items[handle].height = h;
    return handle;
  };
  t.CreateDrawableGraph = [](int w, int h, int) {
    const int32_t handle = Media().Add("screen", "");
    Media().items[handle].width = w;
    Media().items[handle].height = h;
    return handle;
  };
  t.QueryGraphSize = [](int32_t graph, int32_t* w, int32_t* h) {
    MediaItem* item = Media().Item(graph);
    if (!item) return -1;
    *w = item->width;
    *h = item->height;
    return 0;
  };
  // The attempt is logged even for an unknown handle, which lets a test find double deletes; the
  // result is then -1.
  t.DeleteEngineHandle = [](int32_t handle) {
    Call("Delete", handle);
    return Media().items.erase(handle) ? 0 : -1;
  };
  t.SetASyncLoading = [](int flag) {
    Media().asyncFlag = flag;
    return 0;
  };
  t.QueryHandleLoading = [](int32_t handle) {
    MediaItem* item = Media().Item(handle);
    if (!item) return -1;
    // Asking about a failed load also erases the item, so from then on the handle is unknown to
    // the other rows and further queries give -1 as well.
    if (item->loadState == -1) {
      Media().items.erase(handle);
      return -1;
    }
    return item->loadState;
  };
  // Takes the place of FakeEngine's row, so sounds get handles from Media() and missingSounds has
  // no effect here.
  t.LoadSoundFromFile = [](const char* path, int buffers, int) {
    Call(std::string("LoadSound:") + path, buffers);
    return Media().Add("sound", path);
  };
  t.SetSoundDataKind = [](int kind) {
    Call("SoundDataKind", kind);
    return 0;
  };
  t.QuerySoundPlaying = [](int sound) {
    MediaItem* item = Media().Item(sound);
    return item ? (item->playing ? 1 : 0) : -1;
  };
  t.GetSoundTotalMs = [](int sound) {
    MediaItem* item = Media().Item(sound);
    return item ? item->soundTotalMs : int64_t{-1};
  };
  t.GetSoundCurrentMs = [](int sound) {
    MediaItem* item = Media().Item(sound);
    return item ? (int64_t)item->timeMs : int64_t{-1};
  };
  // The log has the handle first and the time second, the reverse of the argument order.
  t.SetSoundCurrentMs = [](int64_t ms, int sound) {
    Call("SoundTime", sound, (int)ms);
    if (MediaItem* item = Media().Item(sound)) item->timeMs = (int)ms;
    return 0;
  };
  // Logs fromTop but does not rewind timeMs; a test that needs a start from the top checks the
  // logged value.
  t.StartSoundHandle = [](int sound, int type, int fromTop) {
    Call("SoundStart", sound, fromTop);
    if (MediaItem* item = Media().Item(sound)) item->playing = true;
    return 0;
  };
  t.HaltSoundHandle = [](int sound) {
    Call("SoundHalt", sound);
    if (MediaItem* item = Media().Item(sound)) item->playing = false;
    return 0;
  };
  t.SetSoundVolume255 = [](int volume, int sound) {
    if (MediaItem* item = Media().Item(sound)) item->volume = volume;
    return 0;
  };
  t.PlayGraphMovie = [](int32_t graph, int type) {
    Call("MoviePlay", graph, type);
    if (MediaItem* item = Media().Item(graph)) item->playing = true;
    return 0;
  };
  t.PauseGraphMovie = [](int32_t graph) {
    Call("MoviePause", graph);
    if (MediaItem* item = Media().Item(graph)) item->playing = false;
    return 0;
  };
  t.SeekGraphMovieTime = [](int32_t graph, int ms) {
    Call("MovieSeekTime", graph, ms);
    if (MediaItem* item = Media().Item(graph)) item->timeMs = ms;
    return 0;
  };
  t.SeekGraphMovieFrame = [](int32_t graph, int frame) {
    Call("MovieSeekFrame", graph, frame);
    // Turns a frame into milliseconds: frame 30 at 33333 us is 999990 us, stored as 999 ms. The
    // product is made in 64 bits because at that frame time 32 bits would overflow after some
    // 64,000 frames.
    if (MediaItem* item = Media().Item(graph)) item->timeMs = (int)((int64_t)frame * item->frameTimeUs / 1000);
    return 0;
  };
  t.SetGraphMovieSpeed = [](int32_t graph, double speed) {
    // The log holds integers, so the speed is kept in tenths: 1.5 is logged as 15.
    Call("MovieSpeed", graph, (int)(speed * 10));
    return 0;
  };
  t.GetGraphMovieTimeMs = [](int32_t graph) {
    MediaItem* item = Media().Item(graph);
    return item ? item->timeMs : -1;
  };
  t.GetGraphMoviePlayState = [](int32_t graph) {
    MediaItem* item = Media().Item(graph);
    return item ? (item->playing ? 1 : 0) : -1;
  };
  t.GetGraphMovieTotalFrames = [](int32_t graph) {
    MediaItem* item = Media().Item(graph);
    return item ? item->totalFrames : -1;
  };
  t.GetGraphMovieFrameTime = [](int32_t graph) {
    MediaItem* item = Media().Item(graph);
    return item ? item->frameTimeUs : -1;
  };
  t.SetGraphMovieVolume = [](int volume, int32_t graph) {
    if (MediaItem* item = Media().Item(graph)) item->volume = volume;
    return 0;
  };
  t.SetDrawTarget = [](int32_t graph) {
    // -2 is the target a fresh fake starts with and needs no item. An unknown handle is refused
    // and the earlier target stays in force.
    if (graph != -2 && !Media().Item(graph)) return -1;
    Media().target = graph;
    return 0;
  };
  t.ClearDrawTarget = [] { return 0; };
  // The size is kept for GetFontHandleSize; StartLikeTheShell halves it, so its size 38 gives a
  // fontHalf of 19.
  t.CreateFontHandle = [](const char*, int size, int, int, int, int) {
    const int32_t handle = Media().Add("font", "");
    Media().items[handle].size = size;
    return handle;
  };
  t.GetFontHandleSize = [](int32_t font) {
    MediaItem* item = Media().Item(font);
    return item ? item->size : -1;
  };
  // Width is 10 per byte, not per character, so a character of three UTF-8 bytes measures 30.
  t.GetTextWidthWithFont = [](const char* text, int32_t) { return 10 * (int)std::strlen(text); };
  t.MakeScreenColorValue = [](int r, int g, int b) { return (uint32_t)(r << 16 | g << 8 | b); };
  // Keeps the parameter alone; the blend mode is not recorded.
  t.SetBlendModeParam = [](int, int param) {
    Media().blends.push_back(param);
    return 0;
  };
  t.DrawGraphRotatedAboutCentre = [](int x, int y, int cx, int cy, double scale, double, int32_t graph, int, int,
                                     int) {
    Draw("rot", x, y, cx, cy, scale, scale, graph);
    return 0;
  };
  t.DrawGraphRotatedScaledXY = [](int x, int y, int cx, int cy, double sx, double sy, double, int32_t graph, int, int,
                                  int) {
    Draw("xy", x, y, cx, cy, sx, sy, graph);
    return 0;
  };
  t.DrawGraphAtPoint = [](int x, int y, int32_t graph, int) {
    Draw("point", x, y, 0, 0, 1, 1, graph);
    return 0;
  };
  // Only the first two corners are kept, the second in cx and cy; the rectangle row below stores
  // its opposite corner the same way.
  t.DrawGraphToQuad = [](int x1, int y1, int x2, int y2, int, int, int, int, int32_t graph, int) {
    Draw("quad", x1, y1, x2, y2, 1, 1, graph);
    return 0;
  };
  t.DrawRectangle = [](int x1, int y1, int x2, int y2, uint32_t, int) {
    Draw("rect", x1, y1, x2, y2, 1, 1, -1);
    return 0;
  };
  // The font handle goes into the graph field, so DrawsOf(font) finds the text drawn with it.
  // Edged text is recorded under the same "text" name.
  t.DrawScaledTextWithFont = [](int x, int y, double sx, double sy, const char* text, uint32_t, int32_t font) {
    Draw("text", x, y, 0, 0, sx, sy, font, text);
    return 0;
  };
  t.DrawEdgedScaledText = [](int x, int y, double sx, double sy, const char* text, uint32_t, int32_t font, uint32_t) {
    Draw("text", x, y, 0, 0, sx, sy, font, text);
    return 0;
  };
}

// Runs once per suite, ahead of its tests. 65001 is the UTF-8 code page, matching the UTF-8 paths
// that the fixture builds with u8string().
void MediaTest::SetUpTestSuite() {
  ReRaz::SetNarrowCharCode(65001);
  ReRaz::InitializeASyncLoad(ReRaz::GetCurrentEngineThreadId());
  ReRaz::InitFileAccess();
}

void MediaTest::SetUp() {
  // The order matters: both fakes set the sound, draw and text rows, and the later one wins.
  Fake().Install();
  Media().Install();
  static int serial;
  // The serial and the test name keep the tests of one process apart, but the serial restarts with
  // each run, so a leftover folder of the same name is removed before use.
  root = fs::temp_directory_path() / ("rz_media_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                      "_" + std::to_string(serial++) + "_" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(root);
  fs::create_directories(root);
  // Must come before the file names are written, since it replaces the whole structure they live
  // in.
  Trelvo::gSivvelt = Trelvo::SivveltSetup{};
  const std::string base = root.u8string();
  std::snprintf(Trelvo::gSivvelt.saveFile, sizeof Trelvo::gSivvelt.saveFile, "%s/gg_save.dat", base.c_str());
  std::snprintf(Trelvo::gSivvelt.folderListFile, sizeof Trelvo::gSivvelt.folderListFile, "%s/gg_folderlist.txt",
                base.c_str());
  std::snprintf(Trelvo::gSivvelt.extensionFile, sizeof Trelvo::gSivvelt.extensionFile, "%s/gg_ext.txt",
                base.c_str());
  Trelvo::ResetMediaState();
}

// The table is restored so that later tests do not run on the fakes. The error_code overload keeps
// a folder that cannot be deleted from throwing out of the teardown.
void MediaTest::TearDown() {
  Trelvo::RestoreDefaultEngineTable();
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

std::string MediaTest::Write(const std::string& relative, const std::string& bytes) const {
  const fs::path path = root / fs::u8path(relative);
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned. Binary mode keeps line ends as given.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.u8string();
}

// A file that cannot be opened reads as "", the same as an empty one, so this does not tell
// whether the file exists.
std::string MediaTest::Read(const std::string& relative) const {
  std::ifstream in(root / fs::u8path(relative), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void MediaTest::Start(int width, int height, Trelvo::SivveltPanelLoad panel) {
  StartLikeTheShell(width, height, panel);
}

void MediaTest::Frame(int ms, bool button, int x, int y) {
  // A negative coordinate means the pointer stays where the last frame left it; the button is not
  // remembered and counts as released unless passed.
  if (x >= 0) mouseX = x;
  if (y >= 0) mouseY = y;
  // The clock moves before either update, so player and panel both see the new time.
  Fake().clock += ms;
  Trelvo::UpdateSivveltPlayer(1, 0, 0, 1.0f, 0.0f);
  Trelvo::UpdateSivveltPanel(button ? 1 : 0, mouseX, mouseY);
}

}  // namespace rztest
