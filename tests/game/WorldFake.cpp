/*
 * Replaces the file, graph, drawing and vibration rows of the engine table for tests of the game
 * world, serving files and image sizes from maps the test fills and logging calls as text lines.
 * Install() resets this fake alone, yet some rows write into Fake()'s log and draws, so those need
 * their own reset through Fake().Install(). That call must come first, because both set rows such
 * as DrawGraphRotatedAboutCentre and the later one wins. A test then fills files and images, runs
 * the game code and compares the output of Lines().
 */
#include "WorldFake.h"

#include <cstdio>
#include <cstring>

namespace rztest {

// The rows and helpers reach their state through this one object, so tests must set up and install
// this instance.
WorldFake& World() {
  static WorldFake fake;
  return fake;
}

namespace {

// "Name(a,b,...)" with floats to three decimals.
void Log(const char* name, std::initializer_list<double> args) {
  // With logging off no line is built, while the other records, such as deleted handles and
  // Fake().draws, still grow.
  if (!World().logging) return;
  std::string line = std::string(name) + "(";
  bool first = true;
  for (double a : args) {
    char text[48];
    // Whole values print without decimals, so an int 2 and a float 2.0 both give "2", while 0.5
    // gives "0.500". Expected lines therefore do not depend on the argument's type.
    if (a == (double)(long long)a) {
      std::snprintf(text, sizeof text, "%lld", (long long)a);
    } else {
      std::snprintf(text, sizeof text, "%.3f", a);
    }
    line += (first ? "" : ",") + std::string(text);
    first = false;
  }
  World().calls.push_back(line + ")");
}

// Copies at most bytes from the stored file and returns the number copied: a 10-byte file read
// with bytes = 4 gives 4. An unknown path gives -1 and an empty file 0. No terminator is added.
int64_t ReadFile(const char* path, void* buffer, int64_t bytes) {
  auto found = World().files.find(path);
  if (found == World().files.end()) return -1;
  const int64_t n = (int64_t)found->second.size() < bytes ? (int64_t)found->second.size() : bytes;
  // Skips the copy for an empty file, and keeps a negative count from turning into a huge size_t.
  if (n > 0) std::memcpy(buffer, found->second.data(), (size_t)n);
  return n;
}

}  // namespace

// Registers a graph by its size alone, with no pixels. Numbers keep rising, so a deleted handle is
// not given out again before the next Install().
int32_t WorldFake::MakeGraph(int w, int h) {
  const int32_t handle = nextGraph++;
  graphs[handle] = {w, h};
  return handle;
}

// Returns the logged lines that start with one of the prefixes, in call order. An empty list keeps
// every line, and a line that fits several prefixes appears once.
std::vector<std::string> WorldFake::Lines(const std::vector<std::string>& prefixes) const {
  std::vector<std::string> out;
  for (const std::string& line : calls) {
    bool keep = prefixes.empty();
    for (const std::string& p : prefixes) keep = keep || line.compare(0, p.size(), p) == 0;
    if (keep) out.push_back(line);
  }
  return out;
}

void WorldFake::Install() {
  *this = WorldFake();
  Trelvo::EngineTable& t = Trelvo::InstalledEngineTable();
  // Both read rows serve the same files map, so a test need not know which of the two the game
  // uses for a path.
  t.ReadEngineFile = [](const char* path, void* buffer, int64_t bytes) { return ReadFile(path, buffer, bytes); };
  t.ReadRawFileNarrow = [](const char* path, void* buffer, int64_t bytes) { return ReadFile(path, buffer, bytes); };
  t.AddLogNarrow = [](const char* text) {
    Fake().log.push_back(text);
    return 0;
  };
  // Loads succeed only for paths listed in images, whose pair is width and height; other paths
  // give -1. Nothing is logged for a load.
  t.LoadGraphFromFile = [](const char* path) {
    auto found = World().images.find(path);
    return found == World().images.end() ? -1 : World().MakeGraph(found->second.first, found->second.second);
  };
  // Fails for every path and leaves the handle array untouched.
  t.LoadDivGraphFromFile = [](const char*, int, int, int, int, int, int32_t*) { return -1; };
  t.CreateSubRectGraph = [](int, int, int w, int h, int32_t graph) {
    // The source must be a live graph, so cutting from a failed load or a deleted sheet gives -1.
    return World().graphs.count(graph) ? World().MakeGraph(w, h) : -1;
  };
  t.QueryGraphSize = [](int32_t graph, int32_t* w, int32_t* h) {
    auto found = World().graphs.find(graph);
    if (found == World().graphs.end()) return -1;
    // Either pointer may be null when the caller wants one dimension.
    if (w) *w = found->second.first;
    if (h) *h = found->second.second;
    return 0;
  };
  t.CreateDrawableGraph = [](int w, int h, int alpha) {
    const int32_t handle = World().MakeGraph(w, h);
    // The line holds the size and alpha flag but not the handle; a test sees the handle in later
    // lines such as SetDrawTarget.
    Log("CreateDrawableGraph", {(double)w, (double)h, (double)alpha});
    return handle;
  };
  // The handle is listed even if unknown or already gone, so a double delete shows up as two
  // entries. Size queries on it fail from here on.
  t.DeleteEngineHandle = [](int32_t handle) {
    World().deleted.push_back(handle);
    World().graphs.erase(handle);
    return 0;
  };
  // Packs the colour as 0xRRGGBB. The log prints it in decimal, so pure red appears in a
  // DrawRectangle line as 16711680.
  t.MakeScreenColorValue = [](int r, int g, int b) { return (uint32_t)(r << 16 | g << 8 | b); };
  t.SetBlendModeParam = [](int mode, int param) {
    Log("SetBlendModeParam", {(double)mode, (double)param});
    return 0;
  };
  // Accepts any handle without checking it; what was selected can be read from the order of the
  // lines.
  t.SetDrawTarget = [](int32_t graph) {
    Log("SetDrawTarget", {(double)graph});
    return 0;
  };
  t.ClearDrawTarget = [] {
    Log("ClearDrawTarget", {});
    return 0;
  };
  t.DrawRectangle = [](int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
    Log("DrawRectangle", {(double)x1, (double)y1, (double)x2, (double)y2, (double)colour, (double)fill});
    return 0;
  };
  t.DrawGraphAtPoint = [](int x, int y, int32_t graph, int transparent) {
    Log("DrawGraphAtPoint", {(double)x, (double)y, (double)graph, (double)transparent});
    return 0;
  };
  t.DrawGraphRotatedAboutCentre = [](int x, int y, int cx, int cy, double scale, double angle, int32_t graph,
                                     int transparent, int reverseX, int) {
    // Recorded twice: as a DrawCall in Fake().draws, whatever the logging switch says, and as a
    // text line that keeps its place among the other calls. The last argument is in neither.
    Fake().draws.push_back({x, y, cx, cy, scale, angle, graph, reverseX});
    Log("DrawGraphRotatedAboutCentre", {(double)x, (double)y, (double)cx, (double)cy, scale, angle, (double)graph,
                                         (double)transparent, (double)reverseX});
    return 0;
  };
  // The float variants go to the text log alone, so tests that count Fake().draws do not see them.
  t.DrawGraphRotatedAboutCentreFloat = [](float x, float y, float cx, float cy, double scale, double angle,
                                          int32_t graph, int transparent, int reverseX, int) {
    Log("DrawGraphRotatedAboutCentreFloat",
        {x, y, cx, cy, scale, angle, (double)graph, (double)transparent, (double)reverseX});
    return 0;
  };
  t.DrawGraphRotatedScaledXYFloat = [](float x, float y, float cx, float cy, double sx, double sy, double angle,
                                       int32_t graph, int transparent, int reverseX, int) {
    Log("DrawGraphRotatedScaledXYFloat", {x, y, cx, cy, sx, sy, angle, (double)graph, (double)transparent,
                                          (double)reverseX});
    return 0;
  };
  t.DrawGraphPartRotatedAboutCentre = [](float x, float y, int sx, int sy, int w, int h, float cx, float cy,
                                         double scaleX, double scaleY, double angle, int32_t graph, int transparent,
                                         int reverseX, int) {
    // The order is position, source rectangle, centre, two scales, angle, graph and flags;
    // expected lines in tests depend on it.
    Log("DrawGraphPartRotatedAboutCentre", {x, y, (double)sx, (double)sy, (double)w, (double)h, cx, cy, scaleX,
                                            scaleY, angle, (double)graph, (double)transparent, (double)reverseX});
    return 0;
  };
  t.SetAddedDrawColor = [](int r, int g, int b) {
    Log("SetAddedDrawColor", {(double)r, (double)g, (double)b});
    return 0;
  };
  t.SetDrawBright = [](int r, int g, int b) {
    Log("SetDrawBright", {(double)r, (double)g, (double)b});
    return 0;
  };
  t.ApplyGraphFilter = [](int32_t graph, int type, int a, int b, int c, int d, int e) {
    Log("ApplyGraphFilter", {(double)graph, (double)type, (double)a, (double)b, (double)c, (double)d, (double)e});
    return 0;
  };
  // Both handles are logged first, the graph being changed and then the one blended in, so a test
  // can check which was which.
  t.ApplyGraphBlend = [](int32_t graph, int32_t blend, int ratio, int type, int s0, int s1, int s2, int s3) {
    Log("ApplyGraphBlend", {(double)graph, (double)blend, (double)ratio, (double)type, (double)s0, (double)s1,
                            (double)s2, (double)s3});
    return 0;
  };
  // Start and stop are logged like drawing calls, so a test can check when a vibration came
  // relative to them.
  t.StartPadVibration = [](int pad, int power, int ms, int effect) {
    Log("StartPadVibration", {(double)pad, (double)power, (double)ms, (double)effect});
    return 0;
  };
  t.StopPadVibration = [](int pad, int effect) {
    Log("StopPadVibration", {(double)pad, (double)effect});
    return 0;
  };
}

}  // namespace rztest
