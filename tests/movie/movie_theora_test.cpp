// The Ogg Theora decoder over the generated clips: seeks and advances show
// the frame's own code (first, middle, last, backwards, same packet, across
// the wrap), planes handed out right after a seek stay put, the opens it must refuse (not Ogg, damaged headers, a zero
// frame-rate term, an empty picture, a granule far ahead), the clip whose Vorbis stream comes
// first, every truncation of a clip failing or playing cleanly, and the
// picture of coloured clips of each chroma layout at any offset in the coded
// frame against libtheora's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MovieClips.h"
#include "Core/RzCharCode.h"
#include "Files/RzFileStream.h"
#include "Movie/RzMovieFrame.h"
#include "Movie/RzTheora.h"
#include "TheoraReference.h"

using namespace ReRaz;
using namespace rzmovie;

namespace {

// A decoder over a memory image; closes both at the end.
struct Opened {
  explicit Opened(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
    stream = CreateMemStream(image.data(), image.size());
    const TheoraOpenArgs args{GetMemStreamFuncSet(), stream, 20, 1, 0};
    decoder = OpenTheoraMovie(&args);
  }
  ~Opened() {
    CloseTheoraMovie(decoder);
    GetMemStreamFuncSet()->close(stream);
  }
  int Code() {
    TheoraFrameToImage(decoder, 1, 0, 0, 0);
    const BaseImage* image = GetTheoraFrameImage(decoder);
    return ReadCode(kClipWidth, kClipHeight,
                    [&](int x, int y) { return image->Pixels[(size_t)y * image->Pitch + 4 * x + 1]; });
  }
  std::vector<uint8_t> image;
  void* stream;
  TheoraDecoder* decoder;
};

class TheoraDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitCharCodes(); }
};

TEST_F(TheoraDecoderTest, SeeksShowTheFramesOwnCode) {
  const std::vector<uint8_t> clip = ReadClip("clip_silent.ogv");
  ASSERT_FALSE(clip.empty());
  Opened movie(clip);
  ASSERT_NE(nullptr, movie.decoder);
  TheoraMovieInfo info{};
  GetTheoraMovieInfo(movie.decoder, &info);
  EXPECT_EQ(kClipRate, info.frameRate);
  EXPECT_EQ(kClipFrames, info.frameCount);
  EXPECT_EQ(kClipWidth, info.width);
  EXPECT_EQ(kClipHeight, info.height);
  EXPECT_EQ(0, GetTheoraCurrentFrame(movie.decoder));
  EXPECT_EQ(0, movie.Code());
  // Middle, last, backwards (re-read from the start), the packet already
  // shown, a keyframe, the frame just before it.
  for (int frame : {13, 29, 5, 5, 16, 15, 0}) {
    EXPECT_EQ(0, SeekTheoraFrame(movie.decoder, frame));
    EXPECT_EQ(frame, GetTheoraCurrentFrame(movie.decoder));
    EXPECT_EQ(frame, movie.Code()) << "after a seek to " << frame;
  }
  // Out of range seeks are clamped.
  SeekTheoraFrame(movie.decoder, 400);
  EXPECT_EQ(kClipFrames - 1, GetTheoraCurrentFrame(movie.decoder));
  SeekTheoraTime(movie.decoder, 510000);
  EXPECT_EQ(15, movie.Code());
}

TEST_F(TheoraDecoderTest, AdvancesFollowThePicturesAndWrapOnce) {
  Opened movie(ReadClip("clip_silent.ogv"));
  ASSERT_NE(nullptr, movie.decoder);
  // Steps of one through the stock, then larger ones that skip packets.
  for (int frame = 1; frame < 24; ++frame) {
    AdvanceTheoraFrames(movie.decoder, 1);
    EXPECT_EQ(frame, movie.Code());
  }
  AdvanceTheoraFrames(movie.decoder, 0);
  EXPECT_EQ(23, GetTheoraCurrentFrame(movie.decoder));
  SeekTheoraFrame(movie.decoder, 29);
  EXPECT_EQ(29, movie.Code());
  AdvanceTheoraFrames(movie.decoder, 3);
  EXPECT_EQ(2, GetTheoraCurrentFrame(movie.decoder));
  EXPECT_EQ(2, movie.Code());
  AdvanceTheoraFrames(movie.decoder, 20);
  EXPECT_EQ(22, movie.Code());
}

// Planes asked for right after a seek into the stocked window come from the
// new window: the old window's entry of that frame is freed and refilled as
// the thread repositions, so it must not be handed out.
TEST_F(TheoraDecoderTest, PlanesAskedForRightAfterASeekStayThatFramesWhileItIsCurrent) {
  Opened movie(ReadClip("clip_silent.ogv"));
  ASSERT_NE(nullptr, movie.decoder);
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };  // the stock fills
  settle();
  // Each target lies in the window the stock holds, at an entry the refill reuses.
  for (int frame : {10, 17, 25}) {
    ASSERT_EQ(0, SeekTheoraFrame(movie.decoder, frame));
    MoviePlanes planes{};
    ASSERT_EQ(0, GetTheoraFramePlanes(movie.decoder, &planes));
    auto code = [&] { return ReadCode(kClipWidth, kClipHeight, [&](int x, int y) { return planes.y[(size_t)y * planes.yPitch + x]; }); };
    EXPECT_EQ(frame, code()) << "handed out";
    settle();
    EXPECT_EQ(frame, code()) << "after the refill";
  }
}

TEST_F(TheoraDecoderTest, TheVorbisFirstClipOpens) {
  Opened movie(ReadClip("clip_vorbis_first.ogv"));
  ASSERT_NE(nullptr, movie.decoder);
  SeekTheoraFrame(movie.decoder, 21);
  EXPECT_EQ(21, movie.Code());
}

// A copy of the clip with one change made to it.
std::vector<uint8_t> Altered(void (*change)(std::vector<uint8_t>&)) {
  std::vector<uint8_t> clip = ReadClip("clip_short.ogv");
  change(clip);
  return clip;
}

// The first page with the Theora stream's serial and a granule position
// after the headers (pages 0..2 carry the headers of both streams).
size_t TheoraDataPage(const std::vector<uint8_t>& clip) {
  const std::vector<size_t> pages = PageOffsets(clip);
  for (size_t i = 3; i < pages.size(); ++i) {
    int64_t granule;
    std::memcpy(&granule, &clip[pages[i] + 6], 8);
    if (std::memcmp(&clip[pages[i] + 14], &clip[14], 4) == 0 && granule > 0) return pages[i];
  }
  return 0;
}

TEST_F(TheoraDecoderTest, RefusesWhatItCannotIndex) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  };
  const Case cases[] = {
      {"empty", {}},
      {"not Ogg", std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"an Ogg stream without Theora", Altered([](std::vector<uint8_t>& c) {
         c[29] = 'X';  // "\x80theora" -> "\x80tXeora" in the first page
         FixPageChecksum(c, 0);
       })},
      {"a zero frame-rate numerator", Altered([](std::vector<uint8_t>& c) {
         // The identification header starts at byte 28 of the first page;
         // the frame-rate numerator is its bytes 22..25.
         std::memset(&c[28 + 22], 0, 4);
         FixPageChecksum(c, 0);
       })},
      {"an empty picture", Altered([](std::vector<uint8_t>& c) {
         std::memset(&c[28 + 14], 0, 3);  // the picture width
         FixPageChecksum(c, 0);
       })},
      {"the headers cut off", Altered([](std::vector<uint8_t>& c) { c.resize(PageOffsets(c)[1]); })},
      {"a granule far ahead", Altered([](std::vector<uint8_t>& c) {
         const size_t page = TheoraDataPage(c);
         const int64_t granule = int64_t{1} << 40;
         std::memcpy(&c[page + 6], &granule, 8);
         FixPageChecksum(c, page);
       })},
  };
  for (const Case& c : cases) {
    Opened movie(c.image);
    EXPECT_EQ(nullptr, movie.decoder) << c.what;
  }
}

TEST_F(TheoraDecoderTest, EveryTruncationFailsOrPlaysCleanly) {
  for (const char* name : {"clip_short.ogv", "clip_vorbis_first.ogv"}) {
    const std::vector<uint8_t> clip = ReadClip(name);
    ASSERT_FALSE(clip.empty()) << name;
    int opened = 0;
    // Every 97th length and the whole clip (its pictures sit in its last page).
    for (size_t size = 0; size <= clip.size(); size = size == clip.size() ? size + 1 : std::min(size + 97, clip.size())) {
      Opened movie(std::vector<uint8_t>(clip.begin(), clip.begin() + (ptrdiff_t)size));
      if (!movie.decoder) continue;
      ++opened;
      TheoraMovieInfo info{};
      GetTheoraMovieInfo(movie.decoder, &info);
      ASSERT_GT(info.frameCount, 0);
      SeekTheoraFrame(movie.decoder, info.frameCount - 1);
      AdvanceTheoraFrames(movie.decoder, 1);
      movie.Code();
    }
    EXPECT_GT(opened, 0) << name;
  }
}

// The frame image and the planes hold the stream's picture from their top
// left corner, whatever its offset in the coded frame (the example encoder
// centres an odd-sized picture), with each pixel's chroma taken where the
// layout puts it. 4:2:0 converts by the table rule; offsets that split its
// chroma pairs (the picture moved in the header) keep that chroma per pixel
// and convert by the float rule as 4:2:2 and 4:4:4 do.
TEST_F(TheoraDecoderTest, ThePictureComesFromItsOffsetWithTheChromaOfItsLayout) {
  struct Case {
    const char* clip;
    int x, top;  // -1: where the encoder put it
    uint32_t (*rule)(int, int, int);
  } cases[] = {
      {"colour_420.ogv", -1, -1, TableRulePixel}, {"colour_420.ogv", 0, 0, TableRulePixel},
      {"colour_420.ogv", 7, 5, FloatRulePixel},   {"colour_420.ogv", 6, 5, FloatRulePixel},
      {"colour_420.ogv", 7, 4, FloatRulePixel},   {"colour_422.ogv", -1, -1, FloatRulePixel},
      {"colour_422.ogv", 3, 1, FloatRulePixel},   {"colour_444.ogv", -1, -1, FloatRulePixel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clip << " picture at " << c.x << ", " << c.top);
    std::vector<uint8_t> clip = ReadClip(c.clip);
    ASSERT_FALSE(clip.empty());
    if (c.x >= 0) MovePicture(clip, c.x, c.top);
    ReferencePicture want;
    ASSERT_TRUE(DecodeReferenceFrame(clip, 1, &want));
    if (c.x >= 0) {
      ASSERT_EQ(c.x, want.x);
    } else {
      ASSERT_GT(want.x * want.y, 0) << "the encoder centres the picture";
    }
    Opened movie(clip);
    ASSERT_NE(nullptr, movie.decoder);
    TheoraMovieInfo info{};
    GetTheoraMovieInfo(movie.decoder, &info);
    EXPECT_EQ(want.width, info.width);
    EXPECT_EQ(want.height, info.height);
    ASSERT_EQ(0, SeekTheoraFrame(movie.decoder, 1));
    ASSERT_EQ(1, TheoraFrameToImage(movie.decoder, 1, 0, 0, 0));
    const BaseImage* image = GetTheoraFrameImage(movie.decoder);
    MoviePlanes planes{};
    ASSERT_EQ(0, GetTheoraFramePlanes(movie.decoder, &planes));
    ASSERT_GE((int)planes.yWidth, want.width);
    ASSERT_GE((int)planes.yHeight, want.height);
    const uint32_t shiftX = planes.uvWidth < planes.yWidth, shiftY = planes.uvHeight < planes.yHeight;
    const std::vector<uint32_t> pixels = ConvertReference(want, c.rule);
    int wrongImage = 0, wrongPlanes = 0;
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        const size_t i = (size_t)y * want.width + x;
        uint32_t got;
        std::memcpy(&got, image->Pixels + (size_t)y * image->Pitch + 4 * x, 4);
        if (got != pixels[i] && wrongImage++ < 3)
          ADD_FAILURE() << "image at " << x << ", " << y << ": " << std::hex << got << " want " << pixels[i];
        const uint8_t* uv = planes.uv + (size_t)(y >> shiftY) * planes.uvPitch + 2 * (x >> shiftX);
        const uint8_t luma = planes.y[(size_t)y * planes.yPitch + x];
        if ((luma != want.luma[i] || uv[0] != want.u[i] || uv[1] != want.v[i]) && wrongPlanes++ < 3)
          ADD_FAILURE() << "planes at " << x << ", " << y << ": " << (int)luma << " " << (int)uv[0] << " "
                        << (int)uv[1] << " want " << (int)want.luma[i] << " " << (int)want.u[i] << " " << (int)want.v[i];
      }
    }
  }
}

}  // namespace
