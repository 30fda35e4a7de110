// The test build's hooks into the game: wrapped engine rows, keys through
// SendInput, the back screen to PNG, the window from the X display, the report.
#include "ScriptProbe.h"

#include <windows.h>

#include <png.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "EnginePort.h"
#include "GameObject.h"
#include "MainLoop.h"
#include "Image/RzBaseImage.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Input/RzInput.h"
#include "Core/RzLog.h"
#include "Core/RzRandom.h"
#include "System/RzWindow.h"
#include "ShellState.h"
#include "WindowTestSupport.h"

namespace Trelvo {
namespace Script {

namespace {

ProbeSetup gSetup;
FILE* gReport = nullptr;
LARGE_INTEGER gStart, gFrequency;
std::vector<int> gHeldKeys;
std::vector<std::string> gTexts;

const EngineTable& Real() { return DefaultEngineTable(); }

// Flips reported with their time: a picture shown before the loop, then the
// loop's first frame.
constexpr int kStartFlipsReported = 2;

double UnixSeconds(const FILETIME& t) {
  // FILETIME counts 100 ns from 1601; Unix time starts 11,644,473,600 s later.
  return (double)((((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) - 116444736000000000ull) * 1e-7;
}

// ---- Frame figures of the play phase ----

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)gFrequency.QuadPart;
}

double ThreadCpuMilliseconds() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& t) { return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) * 1e-4; };
  return ms(kernel) + ms(user);
}

struct FrameFigures {
  LARGE_INTEGER updateStart{}, updateEnd{}, lastPump{};
  double cpuStart = 0;
  double workCpu = 0;  // main thread, update and drawing
  int updated = 0, drawn = 0;
  double live = 0;  // live objects after each update, summed
  std::vector<float> update, draw, present, interval;
};
FrameFigures gFigures;

bool InPlay() { return gGamePhase == 1; }

// Each update starts from the generator seeded by the run's seed, the phase
// and the updates the phase has run: the drawing takes numbers from it too,
// so otherwise what an update draws would depend on how many frames the
// pacing drew, and a key seen a frame later in one phase would change every
// phase after it.
struct SeedClock {
  int32_t phase = -1;
  uint32_t updates = 0;
};
SeedClock gSeedClock;

void SeedForUpdate() {
  if (gGamePhase != gSeedClock.phase) gSeedClock = {gGamePhase, 0};
  ReRaz::SeedMtRandom(gSetup.seed + 1000003u * (uint32_t)gSeedClock.phase + gSeedClock.updates++);
}

// Of the frames the pacing would draw, one in drawEvery is: the rest are
// updated only. Counted by frames run, so the same frames are drawn on every
// machine and renderer.
void ChooseDrawnFrame() {
  if (gSetup.drawEvery > 0 && gLoop.framesRun % gSetup.drawEvery != 0) gDrawnFrame = 0;
}

void OnFramePoint(FramePoint point) {
  if (point == FramePoint::DrawChosen) return ChooseDrawnFrame();
  if (point == FramePoint::UpdateStart) SeedForUpdate();
  if (!InPlay()) return;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  FrameFigures& f = gFigures;
  switch (point) {
    case FramePoint::UpdateStart:
      f.updateStart = now;
      f.cpuStart = ThreadCpuMilliseconds();
      break;
    case FramePoint::UpdateEnd:
      f.updateEnd = now;
      f.updated += 1;
      f.live += gLiveShots + gLiveUnits + gLiveDebris + gLiveEffects;
      f.update.push_back((float)Milliseconds(f.updateStart, now));
      break;
    case FramePoint::DrawEnd:
      f.workCpu += ThreadCpuMilliseconds() - f.cpuStart;
      if (gDrawnFrame) {
        f.drawn += 1;
        f.draw.push_back((float)Milliseconds(f.updateEnd, now));
      }
      break;
    case FramePoint::DrawChosen:
      break;
  }
}

float Percentile(std::vector<float> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, (size_t)(share * (double)values.size()))];
}

// The music and its beat follow the frames, not the clock: the game tops its
// player up to a queue length each frame and stamps each beat with the clock,
// so the real player's pace and the frame times would decide on which frame a
// beat falls (the heart pulse, the beat window, the banner's start). Here the
// player takes a frame's worth of samples at each frame end (44.1 kHz at 60
// frames a second) and the beat clock moves 1000/60 ms a frame; the samples
// still go to the real player.
constexpr int64_t kMusicFramesPerFrame = 735;
struct MusicPace {
  int64_t queued = 0;
  bool running = false;
  int64_t frames = 0;
};
MusicPace gMusicPace;

int MusicQueued(int player, int flag) {
  const int real = Real().GetSoftSoundPlayerQueued(player, flag);
  return real < 0 ? real : (int)gMusicPace.queued;
}

int MusicAdd(int player, int left, int right) {
  const int result = Real().AddSampleToSoftSoundPlayer(player, left, right);
  if (result == 0) gMusicPace.queued += 1;
  return result;
}

int MusicBegin(int player) {
  gMusicPace.running = true;
  return Real().BeginSoftSoundPlayback(player);
}

int MusicEnd(int player) {
  gMusicPace.running = false;
  return Real().EndSoftSoundPlayback(player);
}

int MusicReset(int player) {
  gMusicPace.running = false;
  gMusicPace.queued = 0;
  return Real().ResetSoftSoundPlayer(player);
}

int32_t BeatClock() { return (int32_t)(gMusicPace.frames * 1000 / 60); }

void PlayMusicFrame() {
  gMusicPace.frames += 1;
  if (gMusicPace.running) gMusicPace.queued = std::max<int64_t>(0, gMusicPace.queued - kMusicFramesPerFrame);
}

// ---- The script clock ----

// The game's millisecond clock under the script clock: its real reading at
// the first call, plus 1000/60 ms for each frame (counted at the message
// pump), plus what the game asked to wait. The pacing then sees every frame
// take exactly a frame's time: it draws every frame and never waits, and the
// frame times the input's hold timers add up are those of a machine that
// keeps up, whatever this machine's speed.
struct ScriptClock {
  bool started = false;
  int32_t base = 0;
  int64_t frames = 0;
  int64_t waitedMs = 0;
};
ScriptClock gClock;

int32_t ScriptClockMs() {
  if (!gClock.started) {
    gClock.started = true;
    gClock.base = Real().GetMillisecondClock();
  }
  // The engine's clock keeps 31 bits and wraps; differences are taken modulo 2^31.
  const int64_t passed = gClock.frames * 1000 / 60 + gClock.waitedMs;
  return (int32_t)(((uint32_t)gClock.base + (uint32_t)passed) & 0x7FFFFFFFu);
}

// The start-up's and the exit's short waits still pass in real time.
int ScriptClockWait(int ms) {
  if (ms > 0) gClock.waitedMs += ms;
  return Real().WaitMilliseconds(ms);
}

int StartEngineSeeded() {
  const double begun = SecondsSinceStart();
  const int result = Real().StartEngine();
  Report("engine-start %.2f %.2f", begun, SecondsSinceStart());
  // The engine seeds its generator from the clock at start; the run replaces it.
  if (result == 0) ReRaz::SeedMtRandom(gSetup.seed);
  static const char* const kRenderers[] = {"software", "d3d9", "d3d11"};
  const int32_t renderer = ReRaz::GetGraphicsBackEnd();
  Report("renderer %s", renderer >= 0 && renderer <= 2 ? kRenderers[renderer] : "none");
  return result;
}

int KeepLogOn(int) { return Real().SetLogFileOutput(1); }

// The game's start-up phases on the report's clock too.
int LogAndReportStartUp(const char* text) {
  static const char kPrefix[] = "start-up: ";
  if (std::strncmp(text, kPrefix, sizeof kPrefix - 1) == 0) {
    Report("start-up %.2f %.*s", SecondsSinceStart(), (int)std::strcspn(text + sizeof kPrefix - 1, "\n"),
           text + sizeof kPrefix - 1);
  }
  return Real().AddLogNarrow(text);
}

int PumpThenStep() {
  const int result = Real().PumpEngineMessages();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (InPlay() && gFigures.lastPump.QuadPart != 0) {
    gFigures.interval.push_back((float)Milliseconds(gFigures.lastPump, now));
  }
  gFigures.lastPump = now;
  gClock.frames += 1;
  PlayMusicFrame();
  if (gSetup.onFrameEnd) gSetup.onFrameEnd();
  return result;
}

int StepThenFlip() {
  if (gSetup.onDrawnFlip) gSetup.onDrawnFlip();
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  const int result = Real().FlipScreen();
  QueryPerformanceCounter(&after);
  if (InPlay()) gFigures.present.push_back((float)Milliseconds(before, after));
  // The start-up's pictures: the first presented one and the loop's first.
  static int flips = 0;
  if (flips < kStartFlipsReported) {
    flips += 1;
    Report("flip %.2f %d frames %d", SecondsSinceStart(), flips, gLoop.framesRun);
  }
  return result;
}

int RecordScaledText(int x, int y, double scaleX, double scaleY, const char* text, uint32_t colour, int32_t font) {
  if (text && gTexts.size() < 512) gTexts.emplace_back(text);
  return Real().DrawScaledTextWithFont(x, y, scaleX, scaleY, text, colour, font);
}

int RecordText(int x, int y, const char* text, uint32_t colour, int32_t font) {
  if (text && gTexts.size() < 512) gTexts.emplace_back(text);
  return Real().DrawTextWithFont(x, y, text, colour, font);
}

HWND EngineWindow() { return static_cast<HWND>(ReRaz::GetEngineWindow()); }

bool Extended(int key) {
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
      return true;
    default:
      return false;
  }
}

// The engine's code of each virtual key the scripts send.
int EngineKeyCode(int key) {
  static const struct {
    int virtualKey, engineCode;
  } kCodes[] = {{VK_RETURN, 28}, {VK_INSERT, 210}, {VK_DELETE, 211}, {'Z', 44},      {'X', 45},
                {VK_UP, 200},    {VK_DOWN, 208},   {VK_LEFT, 203},   {VK_RIGHT, 205}};
  for (const auto& k : kCodes) {
    if (k.virtualKey == key) return k.engineCode;
  }
  return -1;
}

// A key sent at a frame end is in the engine's key states before the next
// frame polls them: how long the system takes to deliver it would otherwise
// move a phase start by a frame or two from run to run (or, for a mashed
// button, the frames of a fight). A key with no code here cannot be waited
// for: it is told as undelivered.
constexpr double kKeyDeliverySeconds = 1.0;
void WaitForKeyState(int key, bool up) {
  const int code = EngineKeyCode(key);
  if (code < 0) {
    Report("undelivered %.2f key %d %s (not waited for)", SecondsSinceStart(), key, up ? "up" : "down");
    return;
  }
  const double start = SecondsSinceStart();
  while (ReRaz::IsKeyDown(code) != (up ? 0 : 1)) {
    if (SecondsSinceStart() - start > kKeyDeliverySeconds) {
      Report("undelivered %.2f key %d %s", SecondsSinceStart(), key, up ? "up" : "down");
      return;
    }
    Sleep(1);
  }
}

void SendKey(int key, bool up) {
  // No window manager on the test display: the game's window is made the
  // foreground one before a key goes down, as a click on it would.
  HWND window = EngineWindow();
  if (!up && window && GetForegroundWindow() != window) SetForegroundWindow(window);
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = (WORD)key;
  input.ki.wScan = (WORD)MapVirtualKeyW((UINT)key, MAPVK_VK_TO_VSC);
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (Extended(key) ? KEYEVENTF_EXTENDEDKEY : 0);
  SendInput(1, &input, sizeof input);
  WaitForKeyState(key, up);
}

}  // namespace

void InstallProbe(const ProbeSetup& setup) {
  gSetup = setup;
  QueryPerformanceFrequency(&gFrequency);
  QueryPerformanceCounter(&gStart);
  gReport = std::fopen(setup.reportPath.c_str(), "w");
  // Wall clock (Unix seconds) now and at the process's creation, so a
  // launcher can split what passes before the probe's own clock starts.
  FILETIME now, created, unused;
  GetSystemTimePreciseAsFileTime(&now);
  GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused);
  Report("clock wall %.3f created %.3f", UnixSeconds(now), UnixSeconds(created));
  CreateDirectoryA(setup.shotFolder.c_str(), nullptr);
  EngineTable& table = InstalledEngineTable();
  table.StartEngine = StartEngineSeeded;
  table.SetLogFileOutput = KeepLogOn;
  table.AddLogNarrow = LogAndReportStartUp;
  table.PumpEngineMessages = PumpThenStep;
  table.FlipScreen = StepThenFlip;
  table.DrawScaledTextWithFont = RecordScaledText;
  table.DrawTextWithFont = RecordText;
  table.GetSoftSoundPlayerQueued = MusicQueued;
  table.AddSampleToSoftSoundPlayer = MusicAdd;
  table.BeginSoftSoundPlayback = MusicBegin;
  table.EndSoftSoundPlayback = MusicEnd;
  table.ResetSoftSoundPlayer = MusicReset;
  table.GetBeatClock = BeatClock;
  if (setup.drawEvery > 0) {
    table.GetMillisecondClock = ScriptClockMs;
    table.WaitMilliseconds = ScriptClockWait;
  }
  gFrameProbe = OnFramePoint;
}

void ReportFrameFigures() {
  const FrameFigures& f = gFigures;
  if (f.updated == 0) return;
  Report("figures play-frames %d drawn %d update-ms %.3f %.3f draw-ms %.3f %.3f work-cpu-ms %.3f present-ms %.3f %.3f "
         "interval-ms %.2f %.2f live %.0f",
         f.updated, f.drawn, Percentile(f.update, 0.5), Percentile(f.update, 0.99), Percentile(f.draw, 0.5),
         Percentile(f.draw, 0.99), f.workCpu / f.updated, Percentile(f.present, 0.5), Percentile(f.present, 0.99),
         Percentile(f.interval, 0.5), Percentile(f.interval, 0.99), f.live / f.updated);
}

void DrawNextFrame() {
  if (gDrawnFrame) return;
  gDrawnFrame = 1;
  // As the frame end prepares a frame it chose to draw: the back screen
  // cleared, the layers cleared or faded (else the layers keep what the last
  // drawn frame left, and glow layers add up unfaded).
  eng::SetDrawTarget(-2);
  eng::ClearDrawTarget();
  PrepareLayersForDrawnFrame();
}

void PressKey(int key) {
  if (std::find(gHeldKeys.begin(), gHeldKeys.end(), key) != gHeldKeys.end()) return;
  gHeldKeys.push_back(key);
  SendKey(key, false);
}

void ReleaseKey(int key) {
  auto it = std::find(gHeldKeys.begin(), gHeldKeys.end(), key);
  if (it == gHeldKeys.end()) return;
  gHeldKeys.erase(it);
  SendKey(key, true);
}

bool GameSeesKey(int key) {
  const int code = EngineKeyCode(key);
  return code >= 0 && gKeys[code] == 1;
}

bool GameHasFocus() { return EngineWindow() && GetForegroundWindow() == EngineWindow(); }

bool AnyKeyHeld() {
  if (!gHeldKeys.empty()) return true;
  // Sent up, but the game has not seen it yet.
  for (int code = 0; code < 256; ++code) {
    if (gKeys[code]) return true;
  }
  return false;
}

void ReleaseAllKeys() {
  while (!gHeldKeys.empty()) ReleaseKey(gHeldKeys.back());
}

Picture ReadBackScreen() { return ReadTarget(-2, gScreenW, gScreenH); }

Picture ReadTarget(int32_t target, int w, int h) {
  Picture out;
  const ReRaz::PixelRect whole{0, 0, w, h};
  ReRaz::BaseImage image{};
  if (ReRaz::LockDrawScreen(&whole, &image, target, -1, -1, 0, 0) < 0) return out;
  if (image.Width == w && image.Height == h) {
    out.width = w;
    out.height = h;
    out.pixels.resize((size_t)w * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int r = 0, g = 0, b = 0, a = 0;
        ReRaz::GetBaseImagePixelRgba(&image, x, y, &r, &g, &b, &a);
        out.pixels[(size_t)y * w + x] = {(uint8_t)r, (uint8_t)g, (uint8_t)b};
      }
    }
  }
  ReRaz::UnlockDrawScreen();
  return out;
}

bool WritePicture(const Picture& picture, const char* name) {
  if (picture.pixels.empty()) return false;
  const std::string path = gSetup.shotFolder + "/" + name + ".png";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = (png_uint_32)picture.width;
  png.height = (png_uint_32)picture.height;
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

Picture ReadPicture(const std::string& path) {
  Picture out;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return out;
  png.format = PNG_FORMAT_RGB;
  out.pixels.resize((size_t)png.width * png.height);
  if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    out.pixels.clear();
    return out;
  }
  out.width = (int)png.width;
  out.height = (int)png.height;
  return out;
}

Picture ReadWindowFromDisplay() {
  Picture out;
  RECT client{};
  if (!EngineWindow() || !GetClientRect(EngineWindow(), &client)) return out;
  const int w = client.right - client.left, h = client.bottom - client.top;
  const std::vector<uint32_t> pixels = rzwin::CaptureClientArea(w, h);
  if (pixels.empty()) return out;
  out.width = w;
  out.height = h;
  out.pixels.reserve(pixels.size());
  for (uint32_t p : pixels) out.pixels.push_back({(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p});
  return out;
}

std::vector<std::string> TakeDrawnTexts() {
  std::vector<std::string> out;
  out.swap(gTexts);
  return out;
}

void Report(const char* format, ...) {
  if (!gReport) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(gReport, format, args);
  va_end(args);
  std::fputc('\n', gReport);
  std::fflush(gReport);
}

double SecondsSinceStart() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)(now.QuadPart - gStart.QuadPart) / (double)gFrequency.QuadPart;
}

double ProcessCpuSeconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) { return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) * 1e-7; };
  return seconds(kernel) + seconds(user);
}

}  // namespace Script
}  // namespace Trelvo
