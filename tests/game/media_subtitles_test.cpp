// Subtitle files and volume tags: timing lines, cleaned text, both line
// ends, the entry cap, the name rule, repositioning and the tag sums.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "MediaFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

TEST(MediaSubtitleText, TimingLinesConvertBoundedAndClamped) {
  struct Case {
    const char* line;
    int32_t expected;
  };
  // Results are milliseconds less 600, so 62500 becomes 61900 and 300 stops at 0. The 600 comes
  // off before the upper clamp: 596:31:24,248 is 2147484248 ms, less 600 is 2^31, one too many for
  // int32_t, so INT_MAX is expected and not INT_MAX - 600.
  const Case cases[] = {
      {"00:01:02,500 --> 00:01:05,000", 62500 - 600},
      {"00:00:00,300 --> 00:00:01,000", 0},
      {"0:0:0,601", 1},
      {"1:00:00,000", 3600000 - 600},
      {"+1:00:00,000", 3600000 - 600},
      {"abc", 0},
      {"", 0},
      {"99999999999999:99:99,999 --> x", INT_MAX},
      {"596:31:24,248", INT_MAX},  // 2^31 - 1 + 601 clamps
      {"596:31:22,000", 2147482000 - 600},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSubtitleTiming(c.line), c.expected) << c.line;
}

TEST(MediaSubtitleText, LinesLoseItalicTagsAndPercentSigns) {
  struct Case {
    const char *in, *out;
  };
  // Each percent sign turns into the letter p, so "%s%n" becomes "pspn". Only complete italic tags
  // go, in either case; bold tags and an unclosed "<i" stay as text.
  const Case cases[] = {{"100% <i>sure</i>", "100p sure"}, {"<I>%s%n</I>", "pspn"}, {"plain", "plain"},
                        {"<b>bold</b>", "<b>bold</b>"},   {"<i", "<i"}};
  for (const Case& c : cases) {
    // The function edits its argument in place, so the literal is copied to a writable buffer
    // first.
    char line[kPathBytes] = {};
    std::strcpy(line, c.in);
    SplitSubtitleLine(line);
    EXPECT_STREQ(line, c.out) << c.in;
  }
}

class MediaSubtitles : public MediaTest {};

TEST_F(MediaSubtitles, BothLineEndsLoadTheSameEntries) {
  const std::string lf =
      "1\n00:00:01,000 --> 00:00:02,000\nfirst 50%\n<i>second</i>\n\n2\n00:01:02,500 --> 00:01:03,000\none\ntwo\n"
      "three\nfour\n00:02:00,000 --> x\nlate\n";
  std::string crlf;
  // Both texts come from one string and differ in nothing but their line ends, so the same
  // expectations hold for both.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& text : {lf, crlf}) {
    Write("clip.srt", text);
    // A marker in the entry just behind the three that the text yields; finding it unchanged shows
    // that a load writes start times only for entries it reads.
    gSubs.startMs[3] = 777;  // not cleared by a load
    LoadSubtitles((root / "clip.mp4").u8string().c_str());
    ASSERT_EQ(gSubs.loaded, 1);
    EXPECT_EQ(gSubs.startMs[0], 400);
    EXPECT_STREQ(gSubs.text[0][0], "first 50p");
    EXPECT_STREQ(gSubs.text[0][1], "second");
    EXPECT_EQ(gSubs.startMs[1], 61900);
    EXPECT_STREQ(gSubs.text[1][2], "three");
    // The fourth text line is taken as the next entry's number.
    EXPECT_EQ(gSubs.startMs[2], 119400);
    EXPECT_STREQ(gSubs.text[2][0], "late");
    EXPECT_EQ(gSubs.startMs[3], 777);
    EXPECT_EQ(gSubs.text[3][0][0], 0);
  }
}

TEST_F(MediaSubtitles, EntriesStopAt4999) {
  std::string text;
  // The seconds field runs far past 59 and is simply multiplied out: entry 4998 reads
  // "0:0:4998,000", which is 4998000 ms before the 600 come off.
  for (int i = 0; i < 5100; ++i) text += std::to_string(i + 1) + "\n0:0:" + std::to_string(i) + ",000\nline\n\n";
  Write("long.srt", text);
  LoadSubtitles((root / "long.ogv").u8string().c_str());
  EXPECT_EQ(gSubs.startMs[4998], 4998000 - 600);
  EXPECT_STREQ(gSubs.text[4998][0], "line");
  EXPECT_EQ(gSubs.startMs[4999], 0);
  EXPECT_EQ(gSubs.text[4999][0][0], 0);
}

// A long file with CR LF line ends (the line reader's road), as subtitle
// files of whole films come: every entry up to the cap, the last one whole.
TEST_F(MediaSubtitles, AFileOf5000EntriesLoadsUpToTheCap) {
  std::string text;
  auto clock = [](int64_t ms) {
    char field[32];
    std::snprintf(field, sizeof field, "%02d:%02d:%02d,%03d", (int)(ms / 3600000), (int)(ms / 60000 % 60),
                  (int)(ms / 1000 % 60), (int)(ms % 1000));
    return std::string(field);
  };
  for (int i = 0; i < 5000; ++i) {
    const int64_t start = (int64_t)i * 2500 + 123;
    text += std::to_string(i + 1) + "\r\n" + clock(start) + " --> " + clock(start + 2000) + "\r\n<i>Line " +
            std::to_string(i + 1) + "</i> at 50%\r\nsecond \xE6\x97\xA5\xE6\x9C\xAC\r\n\r\n";
  }
  Write("film.srt", text);
  const auto began = std::chrono::steady_clock::now();
  LoadSubtitles((root / "film.mkv").u8string().c_str());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  // The load time is printed for information; no expectation depends on it.
  std::printf("5,000-entry .srt (%zu bytes) loaded in %.1f ms\n", text.size(), ms);
  ASSERT_EQ(gSubs.loaded, 1);
  int entries = 0;
  while (entries < kSubtitleEntries && gSubs.text[entries][0][0] != 0) ++entries;
  // The count stops at the first entry with an empty first line, so the array's last entry must
  // stay empty.
  EXPECT_EQ(entries, kSubtitleEntries - 1);
  EXPECT_EQ(gSubs.startMs[4998], 4998 * 2500 + 123 - 600);
  EXPECT_STREQ(gSubs.text[4998][0], "Line 4999 at 50p");
  EXPECT_STREQ(gSubs.text[4998][1], "second \xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(gSubs.text[4998][2][0], 0);
}

TEST_F(MediaSubtitles, TheNameIsThePathCutAtItsLastDot) {
  // "movie" has no dot of its own, so the cut falls in the folder name: "dir.v1/movie" becomes
  // "dir" and "dir.srt" is looked for. This file must therefore not be found.
  Write("dir.v1.srt", "1\n0:0:5,000\nfrom the folder name\n");
  LoadSubtitles((root / "dir.v1" / "movie").u8string().c_str());
  EXPECT_EQ(gSubs.loaded, 0);
  Write("dir.srt", "1\n0:0:5,000\nfrom the folder name\n");
  LoadSubtitles((root / "dir.v1" / "movie").u8string().c_str());
  EXPECT_EQ(gSubs.loaded, 1);
  EXPECT_STREQ(gSubs.text[0][0], "from the folder name");
  // After a successful load, a missing file must set loaded back to 0, or the previous subtitles
  // would count for the new media.
  LoadSubtitles((root / "nothing.mp4").u8string().c_str());
  EXPECT_EQ(gSubs.loaded, 0);
  // A name whose ".srt" form would not fit is not opened (a cut name is another file).
  const std::string longName = (root / std::string(250, 'n')).u8string().substr(0, 258);
  LoadSubtitles(longName.c_str());
  EXPECT_EQ(gSubs.loaded, 0);
}

TEST_F(MediaSubtitles, RepositionShowsEntriesBegunUpTo5600MsBefore) {
  gSubs.startMs[0] = 0;
  gSubs.startMs[1] = 10000;
  gSubs.startMs[2] = 20000;
  // Fills every remaining entry, so the result does not depend on what an earlier load left there.
  for (int i = 3; i < kSubtitleEntries; ++i) gSubs.startMs[i] = 0;
  struct Case {
    int32_t position, cursor;
  };
  // The cursor goes to the first entry whose start + 5600 is not below the position. Entry 0 still
  // matches at 5600 but not at 5601; entry 1 reaches to 15600, so 16000 moves on to entry 2.
  for (const Case& c : {Case{0, 0}, Case{5600, 0}, Case{5601, 1}, Case{15600, 1}, Case{16000, 2}}) {
    // A value no case expects, so a call that left the cursor alone would fail.
    gSubs.cursor = -7;
    RepositionSubtitles(c.position);
    EXPECT_EQ(gSubs.cursor, c.cursor) << c.position;
  }
  // No start + 5600 reaches INT_MAX, and with no match the cursor keeps its old value.
  gSubs.cursor = 42;
  RepositionSubtitles(INT_MAX);
  EXPECT_EQ(gSubs.cursor, 42);
}

TEST_F(MediaSubtitles, VolumeTagsSumOnceEachAndClamp) {
  struct Case {
    const char* name;
    int32_t slotOffset, resumeState, expected;
  };
  // A repeated tag counts once: [p3] three times gives 3. The slot's offset is added (3 + 4 = 7)
  // except when resumeState is 2, and the sum is clamped to -9..9, so 9 + 5 gives 9. A capital P,
  // a zero and a two-digit number are not tags, which leaves the slot's -2. In the last row 1 + 2
  // + 3 - 6 cancels out and the slot's 9 remains.
  const Case cases[] = {
      {"song [p3][m1]", 0, 0, 2},     {"song [p9] [p5]", 0, 0, 9},   {"[m9][m9][m2]", 0, 0, -9},
      {"[p3][p3][p3]", 0, 0, 3},      {"[p3] loud", 4, 0, 7},        {"[p3] resumed", 4, 2, 3},
      {"[P3] [p0] [p10]", -2, 0, -2}, {"[p1][p2][p3][m6]", 9, 0, 9},
  };
  for (const Case& c : cases) {
    gPlayer.currentSlot = 5;
    gSlots.volumeOffset[5] = c.slotOffset;
    gSettings.resumeState = c.resumeState;
    CopyField(gPlayer.tagText, c.name);
    ApplyVolumeTags();
    EXPECT_EQ(gPlayer.tagOffset, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace rztest
