// The font tests' common set-up: graphics started on the recording fakes
// (Direct3D 11 with a valid device, a 640 x 480 x 32 screen) with the fake
// platform font layer, and small helpers over the fakes' call log and the
// engine's log file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakeFontPlatform.h"
#include "FakeGraphics.h"
#include "Graphics/RzDisplay.h"
#include "Font/RzFontInternal.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzLog.h"
#include "RzTestSupport.h"

namespace rzfont {

class FontTest : public ::testing::Test {
 protected:
  // Before graphics starts: the screen and what the fakes report.
  virtual void Configure() {}
  void SetUp() override {
    ReRaz::g_Screen = ReRaz::ScreenSettings{};
    ReRaz::StoreScreenSize(640, 480);
    ReRaz::g_Screen.colorBits = 32;
    rzfake::InstallFakes();
    InstallFakeFontPlatform();
    rzfake::SetResult("IsDeviceValid", 1);
    Configure();
    rzfake::StartGraphicsWithFakes();
  }
  void TearDown() override {
    rzfake::StopGraphics();
    ReRaz::SetFontCachePremultipliedAlpha(0);
    ReRaz::g_Screen = ReRaz::ScreenSettings{};
  }
};

inline ReRaz::FontCreateOptions Options(int noTexture = 0, int cacheChars = 0, int premultiplied = 0) {
  return ReRaz::FontCreateOptions{noTexture, 0, cacheChars, premultiplied, 0};
}

// A font of the fake platform, made at once.
inline int32_t MakeFont(int size = 16, int type = ReRaz::kFontTypeNormal, int edge = -1,
                        const ReRaz::FontCreateOptions& options = Options()) {
  return ReRaz::CreateFontHandleBase(&options, nullptr, size, -1, type, -1, edge, 0, -1, 0);
}

// The log file's text (written to the working folder).
inline std::string LogText() {
  ReRaz::AddLogUtf16(u"font test\n");
  ReRaz::WChar path[1024];
  if (ReRaz::BuildLogFolderPath(path, sizeof path) != 0) return "";
  std::string narrow;
  for (int i = 0; path[i]; ++i) {
#ifdef _WIN32
    narrow += (char)path[i];
#else
    narrow += path[i] == '\\' ? '/' : (char)path[i];
#endif
  }
  const std::vector<uint8_t> bytes = rztest::ReadWholeFile(narrow);
  return std::string(bytes.begin(), bytes.end());
}

inline std::string Utf8(const char16_t* text) {
  std::string out;
  for (; *text; ++text) {
    const uint32_t c = *text;
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | c >> 6);
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xE0 | c >> 12);
      out += (char)(0x80 | (c >> 6 & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A wide string of the engine from UTF-16 units.
inline std::vector<ReRaz::WChar> W(const std::u16string& text) {
  std::vector<ReRaz::WChar> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// One glyph draw the fakes recorded, in draw-target pixels: unscaled draws of
// the whole cache graph clipped to one cell are turned back into the glyph's
// top-left with the cell given; stretched draws keep their float rectangle.
struct Draw {
  std::string kind;  // "part", "stretched", "image"
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int graphWidth = 0, graphHeight = 0;
};

inline std::vector<std::string> Split(const std::string& call) {
  std::vector<std::string> out;
  const size_t open = call.find('('), close = call.rfind(')');
  std::string inner = call.substr(open + 1, close - open - 1), part;
  int depth = 0;
  for (char c : inner) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  out.push_back(part);
  return out;
}

inline void GraphSize(const std::string& text, int* w, int* h) { std::sscanf(text.c_str(), "graph(%dx%d)", w, h); }

// The draws and draw-bright changes of a call log, in order.
inline std::vector<std::string> DrawAndBrightCalls(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (c.rfind("DrawGraph", 0) == 0 || c.rfind("UpdateDrawColorPacked", 0) == 0) out.push_back(c);
  }
  return out;
}

inline Draw ParseDraw(const std::string& call) {
  Draw d;
  const std::vector<std::string> a = Split(call);
  if (call.rfind("DrawGraphAtPoint", 0) == 0) {
    d.kind = "at";
    d.x1 = std::stod(a[0]);
    d.y1 = std::stod(a[1]);
    GraphSize(a[4], &d.graphWidth, &d.graphHeight);
  } else if (call.rfind("DrawGraphStretched", 0) == 0) {
    d.kind = "stretched";
    d.x1 = std::stod(a[4]);
    d.y1 = std::stod(a[5]);
    d.x2 = std::stod(a[6]);
    d.y2 = std::stod(a[7]);
    GraphSize(a[8], &d.graphWidth, &d.graphHeight);
  }
  return d;
}

}  // namespace rzfont
