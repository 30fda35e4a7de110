// The test build's entry point: the shipped game (GameMain) under a script.
//
//   Trelvo2Script.exe --script NAME [--shots DIR] [--report FILE] [--seed N] [--deadline SECONDS]
//                     [--draw-every N] [--compare FOLDER,TOLERANCE]...
//
// --draw-every N runs the game on the script clock (ScriptProbe.h) and draws
// one frame in N; without it the game keeps its own pace on the real clock.
// Runs in the game's working folder (sys/ beside it). The report lists the
// renderer, each step and phase with its time, the shots, and at exit the
// engine's live allocations and graphics objects. Exit code 0 only when the
// script ran to its end, the game returned 0 and nothing was left alive.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D9/Windows/RzD3D9Call.h"
#include "MainLoop.h"
#include "PlayScript.h"
#include "Core/RzMemory.h"
#include "ScriptProbe.h"

namespace {

using namespace Trelvo;

struct Arguments {
  std::string script;
  std::string shots = "shots";
  std::string report = "script-report.txt";
  uint32_t seed = 20261215;
  double deadline = 180;
  int drawEvery = 0;
};

std::string Narrow(const wchar_t* text) {
  char out[1024];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
  return out;
}

bool ParseArguments(Arguments* out) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  bool ok = arguments != nullptr;
  for (int i = 1; ok && i < count; i += 2) {
    if (i + 1 >= count) {
      ok = false;
      break;
    }
    const std::wstring name = arguments[i];
    const std::string value = Narrow(arguments[i + 1]);
    if (name == L"--script") {
      out->script = value;
    } else if (name == L"--shots") {
      out->shots = value;
    } else if (name == L"--report") {
      out->report = value;
    } else if (name == L"--seed") {
      out->seed = (uint32_t)std::strtoul(value.c_str(), nullptr, 10);
    } else if (name == L"--compare") {
      // FOLDER,TOLERANCE
      const size_t comma = value.rfind(',');
      ok = comma != std::string::npos;
      if (ok) Script::AddShotComparison(value.substr(0, comma).c_str(), std::atoi(value.c_str() + comma + 1));
    } else if (name == L"--deadline") {
      out->deadline = std::atof(value.c_str());
    } else if (name == L"--draw-every") {
      out->drawEvery = std::atoi(value.c_str());
      ok = out->drawEvery > 0;
    } else {
      ok = false;
    }
  }
  if (arguments) LocalFree(arguments);
  return ok && Script::SelectScript(out->script.c_str());
}

template <size_t N>
int Sum(const int32_t (&counts)[N]) {
  int total = 0;
  for (int32_t c : counts) total += c;
  return total;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Arguments arguments;
  if (!ParseArguments(&arguments)) {
    std::fprintf(stderr, "usage: Trelvo2Script --script {%s} [--shots DIR] [--report FILE] [--seed N] [--deadline S] "
                 "[--draw-every N] [--compare FOLDER,TOLERANCE]...\n",
                 Script::ScriptNames());
    return 2;
  }
  Script::ProbeSetup setup;
  setup.seed = arguments.seed;
  setup.shotFolder = arguments.shots;
  setup.reportPath = arguments.report;
  setup.onFrameEnd = Script::StepAtFrameEnd;
  setup.onDrawnFlip = Script::StepAtDrawnFlip;
  setup.drawEvery = arguments.drawEvery;
  Script::InstallProbe(setup);
  Script::SetScriptDeadline(arguments.deadline);
  Script::Report("script %s seed %u draw-every %d", arguments.script.c_str(), arguments.seed, arguments.drawEvery);

  const int game = GameMain();
  Script::ReportFrameFigures();

  // What the engine still holds once it has stopped.
  const uint32_t allocations = ReRaz::GetAllocCount();
  const int d3d11 = Sum(ReRaz::g_D3D11ObjectCount), d3d9 = Sum(ReRaz::g_D3D9ObjectCount);
  Script::Report("exit %.2f game %d allocations %u d3d11-objects %d d3d9-objects %d", Script::SecondsSinceStart(), game,
                 allocations, d3d11, d3d9);
  if (!Script::ScriptFinished()) {
    Script::Report("unfinished %s", Script::ScriptFailure());
    return 1;
  }
  return game == 0 && allocations == 0 && d3d11 == 0 && d3d9 == 0 ? 0 : 1;
}
