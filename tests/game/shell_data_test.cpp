// The generated data set against the game's own tables: every effect and
// music file the sound module names exists and is a PCM WAV, and the text
// lines load through the game's reader into the glyph codes the HUD draws,
// character by character.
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

class ShellData : public rztest::ShellTest {};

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
