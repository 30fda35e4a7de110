// The generated data set against the game's own tables: every effect and
// music file the sound module names exists and is a PCM WAV, the text
// lines load through the game's reader into the glyph codes the HUD draws,
// character by character, and the guide book's pages say everything where
// the menu's drawing puts it on the canvas.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

#include "GameFiles.h"
#include "GlyphText.h"
#include "GuideBook.h"
#include "Image/RzBaseImage.h"
#include "Image/RzImageDecode.h"
#include "SyntheticTexts.h"
#include "ShellTestSupport.h"

namespace {

using namespace Trelvo;

// The folder the build writes sys/ into (a Wine path on Windows: Z: is /).
std::string DataFolder() {
#ifdef _WIN32
  std::string path = std::string("Z:") + RZ_DATA_DIR;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
#else
  return RZ_DATA_DIR;
#endif
}

std::vector<char> ReadAll(const std::string& path) {
  std::vector<char> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

std::vector<uint32_t> Utf8Characters(const char* text) {
  std::vector<uint32_t> out;
  for (const unsigned char* p = (const unsigned char*)text; *p;) {
    const int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    uint32_t c = *p++ & (0x7F >> extra);
    for (int k = 0; k < extra && *p; ++k) c = c << 6 | (*p++ & 0x3F);
    out.push_back(c);
  }
  return out;
}

// A PNG of the data set as stored: RGBA rows, empty when it does not decode.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgba;  // 0xRRGGBBAA
  uint32_t at(int x, int y) const { return rgba[(size_t)y * width + x]; }
};

Picture ReadPicture(const std::string& path) {
  Picture picture;
  const std::vector<char> bytes = ReadAll(path);
  ReRaz::ImageLoadParams params;
  ReRaz::FillImageLoadParams(&params, 0);
  params.PremultiplyAlpha = 0;
  params.UseColorKey = 0;
  ReRaz::BaseImage image{};
  if (bytes.empty() || ReRaz::DecodeImageToBaseImage(&params, nullptr, bytes.data(), bytes.size(), 1, 0, 0, 0, &image,
                                                     nullptr, nullptr) < 0) {
    return picture;
  }
  picture.width = image.Width;
  picture.height = image.Height;
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width; ++x) {
      int r, g, b, a;
      ReRaz::GetBaseImagePixelRgba(&image, x, y, &r, &g, &b, &a);
      picture.rgba.push_back((uint32_t)r << 24 | (uint32_t)g << 16 | (uint32_t)b << 8 | (uint32_t)a);
    }
  }
  ReRaz::DisposeBaseImage(&image);
  return picture;
}

class ShellData : public rztest::ShellTest {};

// The menu sets a page's point on the canvas centre and the corner image at
// the canvas's corner (GuideBook.h): whatever a page says lies in the part
// of it the canvas shows, for both canvas sizes of "sys/sys.txt", and none of
// it under the corner image (which carries the page number). Outside that
// part a page holds its paper alone.
TEST_F(ShellData, GuidePagesSayEverythingWhereTheCanvasShowsIt) {
  const std::string sys = DataFolder() + "/sys/";
  const std::vector<char> sizes = ReadAll(sys + "sys.txt");
  int canvas[4] = {};
  ASSERT_EQ(std::sscanf(std::string(sizes.begin(), sizes.end()).c_str(), "%d %d %d %d", &canvas[0], &canvas[1],
                        &canvas[2], &canvas[3]),
            4);
  const Picture corner = ReadPicture(sys + "ktp/GBbox.png");
  ASSERT_GT(corner.width, 0);
  for (int page = 0; page < kGuidePages; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "ktp/GB%02d.png", page);
    SCOPED_TRACE(name);
    const Picture p = ReadPicture(sys + name);
    ASSERT_GT(p.width, 0);
    const uint32_t paper = p.at(0, 0);
    for (int choice = 0; choice < 2; ++choice) {
      const int w = canvas[2 * choice], h = canvas[2 * choice + 1];
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      // The page's pixel under the canvas's (0, 0).
      const int left = kGuidePagePoint.x - w / 2, top = kGuidePagePoint.y - h / 2;
      const int cornerRight = left + kGuideCornerAt.x + corner.width, cornerBottom = top + kGuideCornerAt.y + corner.height;
      int said = 0, astray = 0;
      std::string first;
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          if (p.at(x, y) == paper) continue;
          const bool shown = x >= left && x < left + w && y >= top && y < top + h;
          const bool covered = x < cornerRight && y < cornerBottom;
          if (shown && !covered) {
            said += 1;
          } else if (astray++ == 0) {
            first = "at " + std::to_string(x) + ", " + std::to_string(y);
          }
        }
      }
      EXPECT_EQ(astray, 0) << "ink off the canvas or under the corner, the first " << first;
      EXPECT_GT(said, w * h / 50) << "a page with next to nothing on it";
    }
  }
}

TEST_F(ShellData, EverySoundFileTheGameNamesIsAWave) {
  const std::string se = DataFolder() + "/sys/se/";
  std::vector<std::string> names;
  for (const EffectFile& file : kEffectFiles) names.push_back(se + file.name);
  for (const MusicFile& file : kMusicFiles) names.push_back(se + "jj/" + file.name);
  EXPECT_EQ(names.size(), 69u + 13u);
  for (const std::string& name : names) {
    const std::vector<char> bytes = ReadAll(name);
    ASSERT_GT(bytes.size(), 44u) << name;
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0) << name;
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0) << name;
  }
}

TEST_F(ShellData, TextLinesLoadIntoTheGlyphCodesDrawn) {
  std::string here(4096, '\0');
#ifdef _WIN32
  ASSERT_NE(_getcwd(&here[0], (int)here.size()), nullptr);
  ASSERT_EQ(_chdir(DataFolder().c_str()), 0);
#else
  ASSERT_NE(getcwd(&here[0], here.size()), nullptr);
  ASSERT_EQ(chdir(DataFolder().c_str()), 0);
#endif
  RestoreDefaultEngineTable();  // the runtime library's files, as the game reads them
  LoadGlyphTextTables();
#ifdef _WIN32
  _chdir(here.c_str());
#else
  ASSERT_EQ(chdir(here.c_str()), 0);
#endif
  const auto line = [](int n) {
    std::vector<int32_t> codes;
    for (int32_t i = TextLineIndex[n][0]; i <= TextLineIndex[n][1]; ++i) codes.push_back(GlyphCodeTable[i]);
    return codes;
  };
  // Every written line loads as its text: English characters as the sheet's
  // narrow codes, Japanese ones as wide codes, one code per character.
  std::map<uint32_t, int32_t> wide;
  for (const GlyphLine& written : kGlyphLines) {
    SCOPED_TRACE(written.line);
    const std::vector<int32_t> codes = line(written.line);
    const std::vector<uint32_t> characters = Utf8Characters(written.text);
    ASSERT_EQ(codes.size(), characters.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      const int32_t narrow = NarrowGlyphCode(characters[i]);
      if (narrow >= 0) {
        EXPECT_EQ(codes[i], narrow);
      } else {
        EXPECT_GE(codes[i], kFirstWideGlyph);
        EXPECT_LT(codes[i], kGlyphCodes);
        const auto seen = wide.emplace(characters[i], codes[i]).first;
        EXPECT_EQ(seen->second, codes[i]) << "one character, one code";
      }
    }
  }
  std::set<int32_t> wideCodes;
  for (const auto& [character, code] : wide) wideCodes.insert(code);
  EXPECT_EQ(wideCodes.size(), wide.size()) << "two characters share a code";
  // The logo in English: T R E L V O, a blank, 2 (A is code 16, the blank 11).
  EXPECT_EQ(line(451), (std::vector<int32_t>{16 + 19, 16 + 17, 16 + 4, 16 + 11, 16 + 21, 16 + 14, 11, 2}));
  EXPECT_EQ(line(5000), (std::vector<int32_t>{kGlyphBlank})) << "lines without text are the blank";
}

}  // namespace
