// Each third-party library decodes or computes something small whose result is
// known exactly (or within codec tolerance). The fixtures come from
// make-fixtures.sh; the expected values below mirror the ones it writes.
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <btBulletDynamicsCommon.h>
#include <ogg/ogg.h>
#include <opusfile.h>
#include <png.h>
#include <theora/theoradec.h>
#include <tiffio.h>
#include <vorbis/vorbisfile.h>
#include <zlib.h>
#include <jpeglib.h>  // after <cstdio>; the header carries its own extern "C"
#include <windows.h>  // after jpeglib.h on purpose: their INT32/boolean must agree

#include "deps_fixtures.h"

namespace {

// Decodes small embedded fixtures with the image, audio and video libraries and compares pixels or
// tones with known values, then exercises zlib, Bullet, GoogleTest and GoogleMock on data made in
// place. Fixtures are looked up by name and passed around as a pointer and a size. The TIFF and
// Vorbis tests read theirs through one set of in-memory file callbacks that share a position,
// while the other decoders take the bytes directly. Both audio tests measure the decoded tone with
// the same single-frequency transform, and lossy codecs get a tolerance.
struct Blob {
  const unsigned char* data;
  size_t size;
};

// An unknown name records a failure but does not stop the test: the caller goes on with a null
// pointer and size 0.
Blob Fixture(const char* name) {
  for (const auto& f : kFixtures) {
    if (std::strcmp(f.name, name) == 0) return {f.data, f.size};
  }
  ADD_FAILURE() << "no embedded fixture " << name;
  return {nullptr, 0};
}

// Colours of the four 8x8 quadrants of quads16.* (TL, TR, BL, BR).
const int kQuads[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {128, 128, 128}};
// The lower half adds 2 to the index and the right half adds 1, so (9, 3) gives 0 * 2 + 1 = 1, the
// top right colour.
const int* QuadColour(int x, int y) { return kQuads[(y >= 8) * 2 + (x >= 8)]; }

constexpr double kPi = 3.14159265358979323846;

// Amplitude of the `hz` component of a mono signal (single-bin DFT).
double ToneAmplitude(const std::vector<float>& s, double hz, double rate) {
  // Summing against both cosine and sine makes the result independent of the tone's phase. The
  // factor 2 / N gives back the peak amplitude when the signal holds whole cycles: 2000 samples at
  // 8000 Hz hold 110 cycles of 440 Hz and 250 of 1000 Hz, so neither leaks into the other.
  double re = 0, im = 0;
  for (size_t n = 0; n < s.size(); ++n) {
    double w = 2 * kPi * hz * n / rate;
    re += s[n] * std::cos(w);
    im -= s[n] * std::sin(w);
  }
  return 2 * std::sqrt(re * re + im * im) / s.size();
}

// ------------------------------------------------------------------- zlib

TEST(Zlib, RoundTripAndKnownCrc) {
  // The header compiled against and the library linked in must be of the same version.
  EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
  const char* check = "123456789";
  EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(check), 9), 0xCBF43926u);

  std::string text;
  // The lines repeat after every seven, which is why the packed size can be expected below a
  // quarter of the text.
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i % 7) + " of the text\n";
  // Goes in as the capacity of the buffer, here the worst case for this input, and comes out of
  // compress as the bytes really used.
  uLongf packed_len = compressBound(text.size());
  std::vector<Bytef> packed(packed_len);
  ASSERT_EQ(compress(packed.data(), &packed_len, reinterpret_cast<const Bytef*>(text.data()),
                     text.size()),
            Z_OK);
  EXPECT_LT(packed_len, text.size() / 4);
  std::vector<Bytef> back(text.size());
  // Again capacity in, length out; a buffer of exactly the original size is enough.
  uLongf back_len = back.size();
  ASSERT_EQ(uncompress(back.data(), &back_len, packed.data(), packed_len), Z_OK);
  ASSERT_EQ(back_len, text.size());
  EXPECT_EQ(std::memcmp(back.data(), text.data(), text.size()), 0);
}

// ------------------------------------------------------------------ libpng

TEST(Png, DecodesEveryPixel) {
  EXPECT_EQ(png_access_version_number(), static_cast<png_uint_32>(PNG_LIBPNG_VER));
  Blob f = Fixture("rgb8x8.png");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, f.data, f.size)) << image.message;
  ASSERT_EQ(image.width, 8u);
  ASSERT_EQ(image.height, 8u);
  // Chosen between reading the header and the pixels: it makes libpng convert to three bytes a
  // pixel, and PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) << image.message;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The row stride of 0 passed above means tightly packed rows, so there is no padding to
      // skip.
      const unsigned char* p = &px[(y * 8 + x) * 3];
      ASSERT_EQ(p[0], x * 32) << x << "," << y;
      ASSERT_EQ(p[1], y * 32) << x << "," << y;
      // Stays within a byte: the last pixel (7, 7) gives 255 - 14 * 16 = 31.
      ASSERT_EQ(p[2], 255 - (x + y) * 16) << x << "," << y;
    }
  }
}

// ----------------------------------------------------------------- libjpeg

struct JpegError {
  // Must stay the first member: libjpeg only knows the address of this part, and JpegErrorExit
  // casts it back to the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. It formats the text first, while cinfo is
// still intact, then jumps back to the setjmp in DecodeJpeg.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Decodes into `out` (RGB); returns an error message or "" on success.
std::string DecodeJpeg(Blob f, int* w, int* h, std::vector<unsigned char>* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = [](j_common_ptr) {};  // warnings are expected for bad input
  // Set before the first libjpeg call that can fail. A fatal error in any later call lands here a
  // second time with 1, and the message is copied into the returned string before err goes away.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return err.message;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, f.data, f.size);
  jpeg_read_header(&cinfo, TRUE);
  // Has to come after jpeg_read_header, which fills in default output settings, and before
  // jpeg_start_decompress, which acts on them.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *w = cinfo.output_width;
  *h = cinfo.output_height;
  // The output size is only settled once decompression has started, so the buffer cannot be sized
  // earlier.
  out->assign(static_cast<size_t>(*w) * *h * 3, 0);
  // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and selects the
  // next row of the buffer.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &(*out)[static_cast<size_t>(cinfo.output_scanline) * *w * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return "";
}

TEST(Jpeg, DecodesQuadrantColours) {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  ASSERT_EQ(DecodeJpeg(Fixture("quads16.jpg"), &w, &h, &px), "");
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      for (int c = 0; c < 3; ++c) {
        // JPEG is lossy, so each channel may be off by up to 4.
        ASSERT_NEAR(px[(y * 16 + x) * 3 + c], QuadColour(x, y)[c], 4) << x << "," << y;
      }
    }
  }
}

TEST(Jpeg, TruncatedInputReportsError) {
  Blob f = Fixture("quads16.jpg");
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  // Cut inside the header: the library must fail through error_exit, not crash.
  EXPECT_NE(DecodeJpeg({f.data, 40}, &w, &h, &px), "");
}

// ----------------------------------------------------------------- libtiff

struct MemFile {
  Blob blob;
  // The read position, moved by MemRead and MemSeek; the Vorbis callbacks use it too.
  toff_t pos = 0;
};

// Gives at most what is left: at position 90 of 100, a request for 20 bytes copies 10 and moves to
// 100. At or past the end it returns 0.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  toff_t left = m->pos < m->blob.size ? m->blob.size - m->pos : 0;
  tmsize_t k = static_cast<tmsize_t>(n) < static_cast<tmsize_t>(left) ? n : left;
  std::memcpy(buf, m->blob.data + m->pos, k);
  m->pos += k;
  return k;
}
// The files are opened for reading only, so any write reports failure.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
// Offsets are unsigned, but a negative one still works because the addition wraps: -10 from the
// end of 100 bytes gives 90. The result is not limited to the size; MemRead treats a position past
// the end as the end of the data.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  if (whence == SEEK_CUR) off += m->pos;
  if (whence == SEEK_END) off += m->blob.size;
  m->pos = off;
  return off;
}
// Nothing to release: the bytes belong to the fixture table and the MemFile to the test.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->blob.size; }
// Returning 0 tells libtiff that the file cannot be mapped, so it goes through MemRead instead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

struct TiffCase {
  const char* file;
  uint16_t compression;
  // The tolerance is the allowed error per channel: 0 for the lossless deflate case, 4 for JPEG.
  int width, height, tolerance;
  // Writes the colour the fixture should have at x, y.
  void (*expected)(int x, int y, int rgb[3]);
};

void Gradient8x4(int x, int y, int rgb[3]) {
  rgb[0] = x * 30;
  rgb[1] = y * 60;
  rgb[2] = 7;
}
void Quads16(int x, int y, int rgb[3]) {
  for (int c = 0; c < 3; ++c) rgb[c] = QuadColour(x, y)[c];
}

class Tiff : public testing::TestWithParam<TiffCase> {};

TEST_P(Tiff, DecodesEveryPixel) {
  const TiffCase& tc = GetParam();
  MemFile mem{Fixture(tc.file)};
  TIFF* tif = TIFFClientOpen(tc.file, "r", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                             MemMap, MemUnmap);
  ASSERT_NE(tif, nullptr);
  uint32_t w = 0, h = 0;
  uint16_t compression = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  // Makes sure that the fixture really goes through the codec this case is meant to cover.
  EXPECT_EQ(compression, tc.compression);
  ASSERT_EQ(static_cast<int>(w), tc.width);
  ASSERT_EQ(static_cast<int>(h), tc.height);
  // One packed 32-bit pixel each, whatever the file's own layout; the TIFFGetR, G and B macros
  // take it apart.
  std::vector<uint32_t> raster(w * h);
  // libtiff's plain RGBA read puts the bottom row first. Asking for the top left origin lets
  // raster[y * w + x] match the expected coordinates.
  ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
  TIFFClose(tif);
  for (int y = 0; y < tc.height; ++y) {
    for (int x = 0; x < tc.width; ++x) {
      uint32_t p = raster[y * w + x];
      int want[3];
      tc.expected(x, y, want);
      ASSERT_NEAR(static_cast<int>(TIFFGetR(p)), want[0], tc.tolerance) << x << "," << y;
      ASSERT_NEAR(static_cast<int>(TIFFGetG(p)), want[1], tc.tolerance) << x << "," << y;
      ASSERT_NEAR(static_cast<int>(TIFFGetB(p)), want[2], tc.tolerance) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, Tiff,
    testing::Values(TiffCase{"rgb8x4-deflate.tif", COMPRESSION_ADOBE_DEFLATE, 8, 4, 0, Gradient8x4},
                    TiffCase{"quads16-jpeg.tif", COMPRESSION_JPEG, 16, 16, 4, Quads16}),
    [](const testing::TestParamInfo<TiffCase>& i) {
      return std::string(i.param.compression == COMPRESSION_JPEG ? "Jpeg" : "Deflate");
    });

// ------------------------------------------------------- libogg/libvorbis

size_t VorbisRead(void* dst, size_t size, size_t n, void* src) {
  // Follows fread and returns whole items rather than bytes; the guard avoids dividing by a size
  // of 0.
  auto* m = static_cast<MemFile*>(src);
  return MemRead(m, dst, static_cast<tmsize_t>(size * n)) / (size ? size : 1);
}
// Follows fseek, where 0 means success, so the new position that MemSeek returns must not be
// passed on.
int VorbisSeek(void* src, ogg_int64_t off, int whence) {
  MemSeek(src, static_cast<toff_t>(off), whence);
  return 0;
}
long VorbisTell(void* src) { return static_cast<long>(static_cast<MemFile*>(src)->pos); }

TEST(Vorbis, DecodesTone) {
  MemFile mem{Fixture("tone.ogg")};
  // The null entry is the close callback: the MemFile lives on the test's stack, so there is
  // nothing to close.
  ov_callbacks cb = {VorbisRead, VorbisSeek, nullptr, VorbisTell};
  OggVorbis_File vf;
  ASSERT_EQ(ov_open_callbacks(&mem, &vf, nullptr, 0, cb), 0);
  vorbis_info* info = ov_info(&vf, -1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->channels, 1);
  EXPECT_EQ(info->rate, 8000);
  EXPECT_EQ(ov_pcm_total(&vf, -1), 2000);
  std::vector<float> pcm;
  for (;;) {
    float** chunk = nullptr;
    int section = 0;
    // Returns samples per channel, 0 at the end and a negative value on an error. The chunk memory
    // belongs to the decoder, so it is copied out before the next call.
    long n = ov_read_float(&vf, &chunk, 512, &section);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    pcm.insert(pcm.end(), chunk[0], chunk[0] + n);
  }
  ov_clear(&vf);
  ASSERT_EQ(pcm.size(), 2000u);
  EXPECT_NEAR(ToneAmplitude(pcm, 440, 8000), 0.5, 0.05);
  // Almost nothing at another frequency shows that the energy sits at 440 Hz and is not noise.
  EXPECT_LT(ToneAmplitude(pcm, 1000, 8000), 0.05);
}

// ---------------------------------------------------------- opus/opusfile

TEST(Opus, DecodesTone) {
  Blob f = Fixture("tone.opus");
  int err = 0;
  OggOpusFile* of = op_open_memory(f.data, f.size, &err);
  ASSERT_NE(of, nullptr) << err;
  EXPECT_EQ(op_channel_count(of, -1), 1);
  EXPECT_EQ(op_pcm_total(of, -1), 12000);  // 0.25 s, always at 48 kHz
  std::vector<float> pcm;
  float buf[2048];
  for (;;) {
    // The count is per channel. With one channel it equals the number of floats written, so
    // appending n values is right.
    int n = op_read_float(of, buf, 2048, nullptr);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    pcm.insert(pcm.end(), buf, buf + n);
  }
  op_free(of);
  ASSERT_EQ(pcm.size(), 12000u);
  EXPECT_NEAR(ToneAmplitude(pcm, 440, 48000), 0.5, 0.05);
  EXPECT_LT(ToneAmplitude(pcm, 1000, 48000), 0.05);
}

// ---------------------------------------------------------------- libtheora

TEST(Theora, DecodesBothFrames) {
  Blob f = Fixture("clip.ogv");
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The sync layer owns this buffer; the bytes only count once ogg_sync_wrote reports how many
  // were filled in.
  char* in = ogg_sync_buffer(&sync, static_cast<long>(f.size));
  std::memcpy(in, f.data, f.size);
  ogg_sync_wrote(&sync, static_cast<long>(f.size));

  ogg_stream_state stream;
  bool have_stream = false;
  th_info info;
  th_comment comment;
  th_info_init(&info);
  th_comment_init(&comment);
  th_setup_info* setup = nullptr;
  th_dec_ctx* dec = nullptr;
  int headers = 0, frames = 0;
  ogg_page page;
  // The whole file is already in the buffer, so the loop ends when no complete page is left.
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!have_stream) {
      // The stream is bound to the serial number of the first page. A page from any other stream
      // would make ogg_stream_pagein fail below.
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      have_stream = true;
    }
    ASSERT_EQ(ogg_stream_pagein(&stream, &page), 0);
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      if (!dec) {
        // Positive for a header packet, 0 for the first packet of video data. That packet is not
        // skipped: the decoder is created and the same packet goes on to be decoded as frame 0.
        int r = th_decode_headerin(&info, &comment, &setup, &packet);
        ASSERT_GE(r, 0);
        if (r > 0) {
          ++headers;
          continue;
        }
        dec = th_decode_alloc(&info, setup);
        ASSERT_NE(dec, nullptr);
      }
      ogg_int64_t granule = 0;
      ASSERT_EQ(th_decode_packetin(dec, &packet, &granule), 0) << "frame " << frames;
      th_ycbcr_buffer ycbcr;
      ASSERT_EQ(th_decode_ycbcr_out(dec, ycbcr), 0);
      // Frame 0: top half 60, bottom half 180; frame 1 the other way round.
      const int top = frames == 0 ? 60 : 180, bottom = frames == 0 ? 180 : 60;
      ++frames;
      for (unsigned y = 0; y < info.pic_height; ++y) {
        // The visible picture may sit inside a larger coded frame, so rows and columns start at
        // the picture offset, and rows are a stride apart.
        const unsigned char* row = ycbcr[0].data + (info.pic_y + y) * ycbcr[0].stride;
        for (unsigned x = 0; x < info.pic_width; ++x) {
          ASSERT_NEAR(row[info.pic_x + x], y < 8 ? top : bottom, 6) << frames << ":" << x << "," << y;
        }
      }
      // The two colour planes have half the width and height in 4:2:0, so the offsets are halved.
      // Grey frames have neutral colour, 128; one sample per plane is checked.
      for (int p = 1; p < 3; ++p) {
        EXPECT_NEAR(ycbcr[p].data[(info.pic_y / 2) * ycbcr[p].stride + info.pic_x / 2], 128, 6);
      }
    }
  }
  EXPECT_EQ(headers, 3);
  EXPECT_EQ(info.pic_width, 16u);
  EXPECT_EQ(info.pic_height, 16u);
  EXPECT_EQ(info.pixel_fmt, TH_PF_420);
  EXPECT_EQ(frames, 2);
  if (dec) th_decode_free(dec);
  th_setup_free(setup);
  th_comment_clear(&comment);
  th_info_clear(&info);
  if (have_stream) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
}

// ------------------------------------------------------------------- Bullet

TEST(Bullet, BoxSettlesOnPlane) {
  // Bullet takes half extents, so this box is 2 on each side, and the expected inertia is 2 / 12 *
  // 8, about 1.33.
  btBoxShape box(btVector3(1, 1, 1));
  btVector3 inertia(0, 0, 0);
  box.calculateLocalInertia(2, inertia);
  EXPECT_NEAR(inertia.x(), 2.0 / 12 * (4 + 4), 1e-5);  // m/12 * (h^2 + d^2)

  btDefaultMotionState box_motion(btTransform(btQuaternion::getIdentity(), btVector3(0, 5, 0)));
  btRigidBody body(btRigidBody::btRigidBodyConstructionInfo(2, &box_motion, &box, inertia));
  EXPECT_FLOAT_EQ(body.getInvMass(), 0.5f);

  btStaticPlaneShape plane(btVector3(0, 1, 0), 0);
  btDefaultMotionState ground_motion;
  // A mass of 0 is how Bullet marks a body as static; its inverse mass is then 0 and gravity does
  // not move it.
  btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0, &ground_motion, &plane));
  EXPECT_EQ(ground.getInvMass(), 0);
  EXPECT_TRUE(ground.isStaticObject());

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // The world only keeps pointers to these objects. It is declared after them, so it is destroyed
  // before them.
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -10, 0));
  world.addRigidBody(&ground);
  world.addRigidBody(&body);
  // Three simulated seconds, one fixed step per call. The box falls 4 units, from centre height 5
  // to 1, in about 0.9 s at gravity 10, which leaves some two seconds to come to rest.
  for (int i = 0; i < 180; ++i) world.stepSimulation(1.0f / 60, 1, 1.0f / 60);
  btTransform t;
  body.getMotionState()->getWorldTransform(t);
  EXPECT_NEAR(t.getOrigin().y(), 1.0, 0.05);  // resting on its half extent
  EXPECT_NEAR(t.getOrigin().x(), 0.0, 0.1);
  EXPECT_LT(body.getLinearVelocity().length(), 0.1f);
  world.removeRigidBody(&body);
  world.removeRigidBody(&ground);
}

// ------------------------------------------------------ GoogleTest/GoogleMock

TEST(GoogleTestDeathTest, ChildProcessIsObserved) {
  // The block runs in a child process, whose abort must not end this one; the text is matched
  // against what the child wrote to stderr.
  EXPECT_DEATH(
      {
        std::fputs("dying on purpose\n", stderr);
        std::abort();
      },
      "dying on purpose");
  EXPECT_EXIT(std::exit(3), testing::ExitedWithCode(3), "");
}

// The worker is joined inside the checked statement, so its failure is recorded before the macro
// looks for it.
TEST(GoogleTest, FailuresFromOtherThreadsAreCaught) {
  // Only a thread-safe build sees the failure raised on the worker thread.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      std::thread([] { ADD_FAILURE() << "from worker"; }).join(), "from worker");
  // Atomic because four threads add 1000 each without a lock; a lost update would leave the sum
  // below 4000.
  std::atomic<int> sum{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&sum] {
      for (int i = 0; i < 1000; ++i) sum += 1;
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(sum.load(), 4000);
}

class Sink {
 public:
  virtual ~Sink() = default;
  virtual int Put(int v) = 0;
};
class MockSink : public Sink {
 public:
  MOCK_METHOD(int, Put, (int v), (override));
};

TEST(GoogleMock, ExpectationsAndActions) {
  MockSink sink;
  // The two expectations do not overlap, as 1 is not greater than 2. The call counts are verified
  // when the mock is destroyed at the end of the test.
  EXPECT_CALL(sink, Put(testing::Gt(2))).Times(2).WillRepeatedly(testing::Return(7));
  EXPECT_CALL(sink, Put(1)).WillOnce(testing::Return(-1));
  // Calls go through the base class, so they reach the mock by virtual dispatch.
  Sink& s = sink;
  EXPECT_EQ(s.Put(1), -1);
  EXPECT_EQ(s.Put(3), 7);
  EXPECT_EQ(s.Put(9), 7);
}

}  // namespace
