// The generated data set against the game's own tables: every effect and
// music file the sound module names exists and is a PCM WAV, and the text
// lines load through the game's reader into the glyph codes the HUD draws.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

#include "GameFiles.h"
#include "GlyphText.h"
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
  // Japanese line 7 "J7", its English form 307 "E7", line 611 "L611"; A is code 16.
  EXPECT_EQ(line(7), (std::vector<int32_t>{16 + 9, 7}));
  EXPECT_EQ(line(307), (std::vector<int32_t>{16 + 4, 7}));
  EXPECT_EQ(line(611), (std::vector<int32_t>{16 + 11, 6, 1, 1}));
  EXPECT_EQ(line(5000), (std::vector<int32_t>{kGlyphBlank})) << "lines without text are the blank";
}

}  // namespace
