// Font data files over arbitrary bytes: each input is loaded as a font with a
// memory cache and with a texture cache (recording graphics fakes), and every
// code its character table lists is drawn, into a memory image and through
// the front-end. Nothing may be read or written outside the file, the tables
// or the images, and nothing may be left allocated.
#include <cstring>

#include "FakeGraphics.h"
#include "Font/RzFontInternal.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

using namespace ReRaz;

namespace {

bool Start() {
  SetLogFileOutput(0);
  rzfake::InstallFakes();
  rzfake::SetResult("IsDeviceValid", 1);
  rzfake::StartGraphicsWithFakes();
  return true;
}

// The listed codes as a wide string (at most 256 characters).
std::vector<WChar> ListedCodes(const FontHandle* f, uint32_t count) {
  std::vector<WChar> text;
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    uint32_t code = f->FontFileCharTable[i].Code;
    if (code >= 0x110000) code &= 0xFFFF;
    if (code >= 0x10000) {
      code -= 0x10000;
      text.push_back((WChar)(0xD800 | code >> 10));
      text.push_back((WChar)(0xDC00 | (code & 0x3FF)));
    } else {
      text.push_back((WChar)code);
    }
    if (i % 7 == 6) text.push_back('\n');
  }
  text.push_back(0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  (void)started;
  const uint32_t live = GetAllocCount();
  const int edge = size ? data[size - 1] % 7 : 0;
  for (int noTexture : {1, 0}) {
    const FontCreateOptions options{noTexture, 0, 0, 0, 0};
    const int32_t font = CreateFontFromMemoryBase(&options, data, (uint32_t)size, edge, -1, 0);
    if (font < 0) continue;
    FontHandle* f = GetFontHandleRecord(font);
    uint32_t count;
    std::memcpy(&count, data + 16, 4);
    const std::vector<WChar> text = ListedCodes(f, count);
    const SoftwareRendererOps* software = rzfake::FakeSoftware();
    MemImg* dest = software->CreateImage(64, 64, -1, 0, 1, 0, 0);
    const PixelRect clip{0, 0, 64, 64};
    StringDrawArgs draw{1, -3, -5, 0, 1.0, 1.0, text.data(), 0xFFFFFF, noTexture ? dest : nullptr, &clip, f, 0x00FF00,
                        -1, nullptr, nullptr};
    DrawStringCore(draw);
    MeasureTextWidthWithFont(text.data(), 0, -1, font, 0);
    software->TerminateImage(dest);
    DeleteEngineHandle(font);
  }
  if (GetAllocCount() != live) __builtin_trap();
  return 0;
}
