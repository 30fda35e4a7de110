// Movie graphs under Wine on the real renderer (Direct3D 11, Direct3D 9 with
// Direct3D 11 switched off, software with both): after a seek a draw shows
// that frame's code in the colours of its road, the Y + UV filter's
// conversion of the planes or the frame image the CPU converted, both by the
// limited-range rule of coded video, so that a movie looks the same on every
// renderer; a clip of any chroma layout shows its picture from wherever its
// coded frame holds it; while a movie plays, its sound track reaches the
// device (the ALSA file plugin's capture) as the reference mix of the decoded
// track.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MovieClips.h"
#include "Core/RzASyncLoad.h"
#include "Graphics/RzDisplay.h"
#include "Filter/RzFilter.h"
#include "RzFilterModel.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphLoad.h"
#include "Graphics/RzGraphics.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Movie/RzMovie.h"
#include "Movie/RzMovieFrame.h"
#include "Sound/RzSound.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundInternal.h"
#include "System/RzSystem.h"
#include "Movie/RzTheora.h"
#include "System/RzWindow.h"
#include "SoundCapture.h"
#include "TheoraReference.h"
#include "WindowTestSupport.h"

using namespace ReRaz;
using namespace rzmovie;
using rzsound::CapturedSince;
using rzsound::CaptureSize;

namespace {

// The renderer the environment leaves: software with both Direct3D
// libraries refused (WINEDLLOVERRIDES=d3d11,d3d9=), else the hardware one.
int ExpectedBackEnd() {
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  return overrides && std::strstr(overrides, "d3d9=") ? kGraphicsBackEndSoftware : rzwin::ExpectedHardwareBackEnd();
}

class MovieWin : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNarrowCharCode(65001);
    ASSERT_EQ(0, SetScreenModeRequest(640, 480, 32, 60));
    rzsound::DeleteCaptures();
    // A class name per renderer: the runs may overlap.
    const int backEnd = ExpectedBackEnd();
    engine = new rzwin::EngineSession(backEnd == kGraphicsBackEndD3D9       ? "RzMovieTest9"
                                      : backEnd == kGraphicsBackEndSoftware ? "RzMovieTestSoft"
                                                                            : "RzMovieTest");
    ASSERT_TRUE(engine->started);
    ASSERT_EQ(backEnd, GetGraphicsBackEnd());
  }
  void TearDown() override { delete engine; }
  rzwin::EngineSession* engine = nullptr;
};

// The frames of an uncompressed I420 clip (its "00db" chunks in order): Y,
// then U and V planes of half size.
std::vector<std::vector<uint8_t>> AviFrames(const std::string& clip) {
  const std::vector<uint8_t> data = ReadClip(clip);
  std::vector<std::vector<uint8_t>> frames;
  auto word = [&](size_t at) { return (uint32_t)data[at] | data[at + 1] << 8 | data[at + 2] << 16 | (uint32_t)data[at + 3] << 24; };
  const std::string bytes(data.begin(), data.end());
  size_t at = bytes.find("movi");
  if (at == std::string::npos) return frames;
  for (at += 4; at + 8 <= data.size();) {
    const uint32_t size = word(at + 4);
    if (bytes.compare(at, 4, "idx1") == 0 || at + 8 + size > data.size()) break;
    if (bytes.compare(at, 4, "00db") == 0) frames.emplace_back(data.begin() + at + 8, data.begin() + at + 8 + size);
    at += 8 + size + (size & 1);
  }
  return frames;
}

// Planes as the movies' Y + UV conversion makes them (limited-range BT.601,
// U and V of the 2 x 2 block), as 0xAARRGGBB; with the alpha in the right
// half, the left half's picture with the alpha converted from the right
// half's luma and V.
std::vector<uint32_t> PlanePicture(const MoviePlanes& p, bool alphaFromRight) {
  auto luma = [&](uint32_t x, uint32_t y) { return p.y[(size_t)p.yPitch * y + x]; };
  auto chroma = [&](uint32_t pair, uint32_t y, int c) { return p.uv[(size_t)p.uvPitch * (y / 2) + 2 * pair + c]; };
  std::vector<uint32_t> out;
  const uint32_t width = alphaFromRight ? p.yWidth / 2 : p.yWidth;
  for (uint32_t y = 0; y < p.yHeight; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const rzfilter::Px px = rzfilter::YuvPixel(luma(x, y), chroma(x / 2, y, 0), chroma(x / 2, y, 1), true);
      const int64_t alpha = alphaFromRight ? rzfilter::YuvPixel(luma(x + p.yWidth / 2, y), 128,
                                                                chroma(x / 2 + p.uvWidth / 2, y, 1), true).r
                                           : 255;
      out.push_back((uint32_t)alpha << 24 | (uint32_t)px.r << 16 | (uint32_t)px.g << 8 | (uint32_t)px.b);
    }
  }
  return out;
}

// A 32-bit image's first rows of width pixels, row after row.
std::vector<uint32_t> Pixels(const BaseImage& image, int width, int height = kClipHeight) {
  std::vector<uint32_t> out((size_t)width * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(&out[(size_t)y * width], image.Pixels + (size_t)y * image.Pitch, 4 * (size_t)width);
  return out;
}

// A graph's pixels read back at once (reading pixel by pixel takes seconds
// a frame under Wine).
std::vector<uint32_t> ReadPixels(int32_t graph, int width, int height = kClipHeight) {
  BaseImage image{};
  if (ReadGraphToBaseImage(graph, &image, nullptr) < 0) return {};
  std::vector<uint32_t> out;
  if (image.Width >= width && image.Height >= height && image.Color.PixelBytes == 4) out = Pixels(image, width, height);
  DisposeBaseImage(&image);
  return out;
}

// The largest difference of the channels a mask keeps, and where.
struct Difference {
  int worst = 0;
  size_t at = 0;
};
Difference Compare(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, uint32_t mask) {
  Difference d;
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      if (!(mask >> shift & 255)) continue;
      const int delta = std::abs((int)(got[i] >> shift & 255) - (int)(want[i] >> shift & 255));
      if (delta > d.worst) d = Difference{delta, i};
    }
  }
  return d;
}

// A movie graph drawn after each seek shows that frame: its code, and colours
// within 2 levels of its road's conversion (the texture upload and the blend
// unit round). The plane road converts on the device, the image road
// (no-planes setting) shows the frame image the CPU converted, both by the
// limited-range rule. A frame with its alpha in the right half makes a graph
// half as wide whose alpha comes from the right half. The Media Foundation
// clip takes the planes.
TEST_F(MovieWin, ADrawAfterASeekShowsThatFrameInItsRoadsColours) {
  struct Case {
    const char* clip;
    int noPlanes, rightHalfAlpha;
  } cases[] = {{"clip_short.ogv", 0, 0}, {"clip_short.ogv", 1, 0}, {"clip_short.ogv", 0, 1}, {"i420.avi", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + (c.noPlanes ? " image road" : " plane road") +
                 (c.rightHalfAlpha ? ", alpha in the right half" : ""));
    const bool theora = std::string(c.clip).find(".ogv") != std::string::npos;
    const int32_t settings[3] = {c.rightHalfAlpha, 0, c.noPlanes}, none[3] = {0, 0, 0};
    ASSERT_EQ(0, SetMovieGraphDefaults(settings));
    const int32_t graph = LoadGraphFromFile(ClipPath(c.clip).c_str());
    SetMovieGraphDefaults(none);
    ASSERT_GT(graph, 0);
    const int width = c.rightHalfAlpha ? kClipWidth / 2 : kClipWidth;
    int32_t graphWidth = 0, graphHeight = 0;
    ASSERT_EQ(0, QueryGraphSize(graph, &graphWidth, &graphHeight));
    EXPECT_EQ(width, graphWidth);
    const int32_t target = CreateDrawableGraph(kClipWidth, kClipHeight, 0);
    ASSERT_GT(target, 0);
    const MovieHandle* movie = GetMovieHandleRecord(GetGraphRecord(graph, 0)->image->movieHandle);
    ASSERT_NE(nullptr, movie);
    ASSERT_EQ(theora, movie->theora == 1);
    const std::vector<std::vector<uint8_t>> avi = theora ? std::vector<std::vector<uint8_t>>() : AviFrames(c.clip);
    const int frames = theora ? kClipFrames : (int)avi.size();
    ASSERT_GT(frames, 13);
    EXPECT_EQ(-1, SeekGraphMovieFrame(graph, frames));
    // First, middle, last, backwards, the same packet again.
    for (int frame : {0, 13, frames - 1, 5, 5}) {
      SCOPED_TRACE(frame);
      ASSERT_EQ(0, SeekGraphMovieFrame(graph, frame));
      ASSERT_EQ(0, SetDrawTarget(target));
      ClearDrawTarget(nullptr);
      SetBlendModeParam(0, 255);
      DrawGraphAtPoint(0, 0, graph, 0);
      SetDrawTarget(kScreenBack);
      const std::vector<uint32_t> drawn = ReadPixels(target, width);
      ASSERT_EQ((size_t)width * kClipHeight, drawn.size());
      const int32_t yGraph = theora ? GetTheoraYPlaneGraph(movie->decoder) : movie->yPlaneGraph;
      EXPECT_EQ(c.noPlanes == 0, yGraph >= 0) << "the road taken";
      std::vector<uint32_t> want;
      if (!theora) {
        // The clip's U and V planes interleaved as the UV graph holds them.
        const std::vector<uint8_t>& f = avi[frame];
        const size_t ySize = (size_t)kClipWidth * kClipHeight;
        std::vector<uint8_t> uv;
        for (size_t i = 0; i < ySize / 4; ++i) {
          uv.push_back(f[ySize + i]);
          uv.push_back(f[ySize + ySize / 4 + i]);
        }
        want = PlanePicture(MoviePlanes{f.data(), uv.data(), kClipWidth, kClipHeight, kClipWidth, kClipWidth / 2,
                                        kClipHeight / 2, kClipWidth},
                            false);
        int code = 0;
        for (int bit = 0; bit < 8; ++bit)
          if ((drawn[8 * kClipWidth + 8 * bit + 4] >> 8 & 255) > 128) code |= 1 << bit;
        EXPECT_EQ(frame, code);
      } else if (c.noPlanes) {
        want = Pixels(*GetTheoraFrameImage(movie->decoder), width);
      } else {
        MoviePlanes planes{};
        ASSERT_EQ(0, GetTheoraFramePlanes(movie->decoder, &planes));
        want = PlanePicture(planes, c.rightHalfAlpha != 0);
      }
      if (theora && !c.rightHalfAlpha) {
        EXPECT_EQ(frame, ReadCode(kClipWidth, kClipHeight, [&](int x, int y) { return drawn[y * kClipWidth + x] >> 8 & 255; }));
      }
      ASSERT_EQ(drawn.size(), want.size());
      const Difference colour = Compare(drawn, want, 0xFFFFFF);
      EXPECT_LE(colour.worst, 2) << "at " << colour.at % width << ", " << colour.at / width << ": drawn "
                                 << std::hex << drawn[colour.at] << " want " << want[colour.at];
      if (c.rightHalfAlpha) {
        // The graph keeps the alpha the right half gave.
        const std::vector<uint32_t> held = ReadPixels(graph, width);
        ASSERT_EQ(want.size(), held.size());
        const Difference alpha = Compare(held, want, 0xFF000000u);
        EXPECT_LE(alpha.worst, 2) << "alpha at " << alpha.at % width << ", " << alpha.at / width << ": held "
                                  << std::hex << held[alpha.at] << " want " << want[alpha.at];
      }
    }
    DeleteEngineHandle(target);
    DeleteEngineHandle(graph);
  }
}

// A movie graph loaded with the no-planes setting as given, drawn at a frame
// into a target of its size and read back; planes: whether the frame took
// the plane road. Empty pixels when the load failed.
struct DrawnFrame {
  int32_t width = 0, height = 0;
  bool planes = false;
  std::vector<uint32_t> pixels;
};
DrawnFrame DrawMovieFrame(const std::string& path, int noPlanes, int frame) {
  DrawnFrame out;
  const int32_t settings[3] = {0, 0, noPlanes}, none[3] = {0, 0, 0};
  SetMovieGraphDefaults(settings);
  const int32_t graph = LoadGraphFromFile(path.c_str());
  SetMovieGraphDefaults(none);
  if (graph <= 0) return out;
  const int32_t target = QueryGraphSize(graph, &out.width, &out.height) == 0
                             ? CreateDrawableGraph(out.width, out.height, 0)
                             : -1;
  if (target > 0 && SeekGraphMovieFrame(graph, frame) == 0 && SetDrawTarget(target) == 0) {
    ClearDrawTarget(nullptr);
    SetBlendModeParam(0, 255);
    DrawGraphAtPoint(0, 0, graph, 0);
    SetDrawTarget(kScreenBack);
    out.pixels = ReadPixels(target, out.width, out.height);
    const MovieHandle* movie = GetMovieHandleRecord(GetGraphRecord(graph, 0)->image->movieHandle);
    out.planes = movie && GetTheoraYPlaneGraph(movie->decoder) >= 0;
  }
  if (target > 0) DeleteEngineHandle(target);
  DeleteEngineHandle(graph);
  return out;
}

// Bars at the limited-range levels of black, mid-grey and white drawn on
// each renderer: the plane road (Direct3D 11 and 9) shows what the image road
// (the frame image the CPU converted) shows, within 2 levels, and both the
// levels every decoder gives: 0, 128 and 255.
TEST_F(MovieWin, ADrawShowsThePictureOfLevelBarsAsTheImageRoadDoes) {
  const bool software = GetGraphicsBackEnd() == kGraphicsBackEndSoftware;
  const DrawnFrame planes = DrawMovieFrame(ClipPath("bars.ogv"), 0, 1);
  const DrawnFrame image = DrawMovieFrame(ClipPath("bars.ogv"), 1, 1);
  ASSERT_EQ(48, planes.width);
  ASSERT_EQ(16, planes.height);
  ASSERT_EQ((size_t)48 * 16, planes.pixels.size());
  ASSERT_EQ(planes.pixels.size(), image.pixels.size());
  EXPECT_EQ(!software, planes.planes) << "the road taken";
  EXPECT_FALSE(image.planes);
  const Difference roads = Compare(planes.pixels, image.pixels, 0xFFFFFF);
  EXPECT_LE(roads.worst, 2) << "at " << roads.at % 48 << ", " << roads.at / 48 << ": planes " << std::hex
                            << planes.pixels[roads.at] << ", image " << image.pixels[roads.at];
  const int levels[3] = {0, 128, 255};
  for (int bar = 0; bar < 3; ++bar) {
    const uint32_t grey = 0xFF000000u | (uint32_t)levels[bar] * 0x010101u;
    const std::vector<uint32_t> centre = {planes.pixels[8 * 48 + 16 * bar + 8]};
    const Difference level = Compare(centre, {grey}, 0xFFFFFF);
    EXPECT_LE(level.worst, 2) << "bar " << bar << ": " << std::hex << centre[0];
  }
}

// A clip of each chroma layout whose picture lies off the corner of its coded
// frame (and the 4:2:0 one moved to offsets that split its chroma pairs),
// drawn after a seek: the picture and nothing of the padding, within 2
// levels of libtheora's own decode of that frame converted by the road's
// rule. The plane road runs the Y + UV filter on the device by the table
// rule; the image road shows the CPU's conversion (the table rule for 4:2:0
// in pairs, else the float rule), and is the software renderer's only road.
TEST_F(MovieWin, ADrawShowsThePictureOfEveryLayoutFromItsOffset) {
  struct Case {
    const char* clip;
    int x, top;  // -1: where the encoder put it (centred)
    uint32_t (*imageRule)(int, int, int);
  } cases[] = {{"colour_420.ogv", -1, -1, TableRulePixel},
               {"colour_420.ogv", 7, 5, FloatRulePixel},
               {"colour_422.ogv", -1, -1, FloatRulePixel},
               {"colour_444.ogv", -1, -1, FloatRulePixel}};
  const bool software = GetGraphicsBackEnd() == kGraphicsBackEndSoftware;
  for (const Case& c : cases) {
    std::vector<uint8_t> clip = ReadClip(c.clip);
    ASSERT_FALSE(clip.empty()) << c.clip;
    std::string path = ClipPath(c.clip);
    if (c.x >= 0) {
      MovePicture(clip, c.x, c.top);
      path = "moved.ogv";
      FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(nullptr, file);
      std::fwrite(clip.data(), 1, clip.size(), file);
      std::fclose(file);
    }
    ReferencePicture want;
    ASSERT_TRUE(DecodeReferenceFrame(clip, 1, &want)) << c.clip;
    for (int noPlanes : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.clip << " picture at " << want.x << ", " << want.y
                                      << (noPlanes ? ", image road" : ", plane road"));
      const DrawnFrame drawn = DrawMovieFrame(path, noPlanes, 1);
      ASSERT_EQ(want.width, drawn.width);
      ASSERT_EQ(want.height, drawn.height);
      ASSERT_EQ((size_t)drawn.width * drawn.height, drawn.pixels.size());
      const bool planes = !software && !noPlanes;
      EXPECT_EQ(planes, drawn.planes) << "the road taken";
      const std::vector<uint32_t> expected = ConvertReference(want, planes ? TableRulePixel : c.imageRule);
      const Difference colour = Compare(drawn.pixels, expected, 0xFFFFFF);
      EXPECT_LE(colour.worst, 2) << "at " << colour.at % drawn.width << ", " << colour.at / drawn.width << ": drawn "
                                 << std::hex << drawn.pixels[colour.at] << " want " << expected[colour.at];
    }
  }
}

// The clip's sound track as the engine's converter the movie uses decodes it.
struct DecodedTrack {
  std::vector<uint8_t> pcm;
  SoundFormat format{};
};

DecodedTrack DecodeTrack(const std::string& clip, uint32_t skipMask) {
  DecodedTrack track;
  const std::vector<uint8_t> image = ReadClip(clip);
  EXPECT_FALSE(image.empty());
  MemStream* stream = CreateMemStream(image.data(), image.size());
  SoundConvertRecord convert{};
  void* data = nullptr;
  int64_t bytes = 0;
  EXPECT_EQ(0, SetupSoundConvert(&convert, GetMemStreamFuncSet(), stream, skipMask, 2, 1));
  EXPECT_EQ(0, ConvertWholeSoundStream(&convert, &track.format, &data, &bytes));
  if (data) track.pcm.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
  RZ_FREE(data);
  TerminateSoundConvert(&convert);
  GetMemStreamFuncSet()->close(stream);
  return track;
}

// The capture leaves out frames that are exactly 0; the reference model's
// interpolation (in doubles) may put a value a hair off 0 where the mixer
// gives 0: such frames go on both sides.
std::vector<float> DropNearSilentFrames(const std::vector<float>& in) {
  std::vector<float> out;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    if (std::fabs(in[i]) < 1e-6f && std::fabs(in[i + 1]) < 1e-6f) continue;
    out.push_back(in[i]);
    out.push_back(in[i + 1]);
  }
  return out;
}

// Converter skip masks: the Ogg Vorbis converter alone (Theora clips), the
// Media Foundation one alone (platform movies).
constexpr uint32_t kOnlyOggVorbis = (uint32_t)-3, kOnlyMediaFoundation = (uint32_t)-65;

TEST_F(MovieWin, APlayingMoviesSoundTrackIsTheReferenceMixOfTheDecodedTrack) {
  struct Case {
    const char* clip;
    uint32_t skipMask;
    double speed;
    int volume;  // the graph's 0..255 level
  } cases[] = {{"clip_short.ogv", kOnlyOggVorbis, 1.0, 255},
               {"clip_vorbis_first.ogv", kOnlyOggVorbis, 1.0, 255},
               {"clip_short.ogv", kOnlyOggVorbis, 2.0, 160},
               {"i420.avi", kOnlyMediaFoundation, 1.0, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " speed " + std::to_string(c.speed) + " volume " + std::to_string(c.volume));
    const DecodedTrack track = DecodeTrack(c.clip, c.skipMask);
    ASSERT_GT(track.format.samplesPerSec, 0u);
    ASSERT_EQ(16, track.format.bitsPerSample);
    ASSERT_GE(track.pcm.size(), track.format.samplesPerSec / 2 * track.format.blockAlign);  // half a second
    const int32_t graph = LoadGraphFromFile(ClipPath(c.clip).c_str());
    ASSERT_GT(graph, 0);
    const MovieHandle* movie = GetMovieHandleRecord(GetGraphRecord(graph, 0)->image->movieHandle);
    ASSERT_NE(nullptr, movie);
    EXPECT_EQ(c.skipMask == kOnlyOggVorbis, movie->theora == 1);
    const int sound = movie->sound;
    ASSERT_GE(sound, 0);
    ASSERT_EQ(0, SetGraphMovieSpeed(graph, c.speed));
    ASSERT_EQ(0, SetGraphMovieVolume(c.volume, graph));
    const size_t mark = CaptureSize();
    ASSERT_EQ(0, PlayGraphMovie(graph, 1, 0));
    // Drawn as a game draws it, until the movie has ended and the device has
    // taken the whole mix.
    for (int i = 0; i < 1000 && (GetGraphMoviePlayState(graph) == 1 || QuerySoundPlaying(sound) == 1); ++i) {
      DrawGraphAtPoint(0, 0, graph, 0);
      PumpEngineMessages();
      ::Sleep(5);
    }
    EXPECT_EQ(0, GetGraphMoviePlayState(graph));
    for (int i = 0; i < 30; ++i) {
      PumpEngineMessages();
      ::Sleep(10);
    }
    rztest::RefVoice voice;
    voice.data = track.pcm;
    voice.channels = track.format.channels;
    voice.rate = (int)track.format.samplesPerSec;
    voice.frequency = (int)(voice.rate * c.speed);
    voice.volumeGain = GetSoundRecord(sound, 0)->Buffer[0].VolumeGain;
    EXPECT_EQ(c.volume < 255, voice.volumeGain < 0.9f);
    // The rate conversion may end a few frames early or late.
    const int frames = (int)(voice.Frames() * 48000.0 / voice.frequency) - 8;
    const std::vector<float> want = DropNearSilentFrames(rzsound::ReferenceMix(voice, frames));
    const std::vector<float> got = DropNearSilentFrames(CapturedSince(mark));
    ASSERT_GE(got.size(), want.size());
    // Rate conversion carries its phase across device passes: one 16-bit step.
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      if (std::fabs(got[i] - want[i]) > 1.0f / 32768 && bad++ == 0) first = i;
    }
    EXPECT_EQ(0u, bad) << "first at " << first << ": " << got[first] << " vs " << want[first];
    DeleteEngineHandle(graph);
  }
}

}  // namespace

