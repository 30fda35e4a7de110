// Writes the BMP, TGA, DDS, BGRA, DBIM, JPEG, TIFF and GIF fixtures of
// tests/image/fixtures (host tool, never shipped):
//   imagefixtures <output folder>
// The raw formats come from the writers in ../RawFixtures.h; JPEG and TIFF
// files are encoded with the system's libjpeg and libtiff; the GIF with an
// LZW coder of its own that keeps every code 9 bits wide.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "../RawFixtures.h"

using rawfix::Bytes;

namespace {

std::string g_out;

bool Write(const std::string& name, const Bytes& bytes) {
  const std::string path = g_out + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "imagefixtures: cannot write %s\n", path.c_str());
    if (f) std::fclose(f);
    return false;
  }
  std::fclose(f);
  return true;
}

// ---- JPEG ----------------------------------------------------------------------

Bytes EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space, int quality, bool fullChroma,
                 const Bytes& samples) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = (JDIMENSION)width;
  c.image_height = (JDIMENSION)height;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (fullChroma)
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&samples[(size_t)c.next_scanline * width * components]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// Flat 8 x 8 blocks decode back exactly at quality 100 without subsampling.
bool WriteJpegs() {
  Bytes grey(16 * 16);
  const uint8_t levels[4] = {10, 100, 180, 250};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) grey[y * 16 + x] = levels[(y / 8) * 2 + x / 8];
  Bytes rgb(16 * 16 * 3);
  const uint8_t colors[4][3] = {{200, 30, 60}, {20, 220, 90}, {40, 60, 230}, {250, 250, 10}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int k = 0; k < 3; ++k) rgb[(y * 16 + x) * 3 + k] = colors[(y / 8) * 2 + x / 8][k];
  // Cyan, magenta, yellow, black: (200, 100, 50) over black 255 and 128.
  Bytes cmyk(16 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &cmyk[(y * 16 + x) * 4];
      p[0] = 200;
      p[1] = 100;
      p[2] = 50;
      p[3] = x < 8 ? 255 : 128;
    }
  // A picture in 4:2:0, whole and cut in the middle of its scan data.
  Bytes photo(48 * 32 * 3);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x)
      for (int k = 0; k < 3; ++k) photo[(y * 48 + x) * 3 + k] = rawfix::Chan(x / 4, y / 4, k);
  const Bytes full = EncodeJpeg(48, 32, 3, JCS_RGB, 90, false, photo);
  const Bytes cut(full.begin(), full.begin() + (long)(full.size() * 6 / 10));
  return Write("jpeg_grey.jpg", EncodeJpeg(16, 16, 1, JCS_GRAYSCALE, 100, true, grey)) &&
         Write("jpeg_rgb.jpg", EncodeJpeg(16, 16, 3, JCS_RGB, 100, true, rgb)) &&
         Write("jpeg_cmyk.jpg", EncodeJpeg(16, 8, 4, JCS_CMYK, 100, true, cmyk)) &&
         Write("jpeg_full.jpg", full) && Write("jpeg_cut.jpg", cut);
}

// ---- TIFF ---------------------------------------------------------------------------

// 7 x 10 RGBA with associated alpha, LZW, three rows per strip.
bool WriteTiff() {
  const std::string path = g_out + "/tiff_s3.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  const int w = 7, h = 10;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
  std::vector<uint8_t> row(w * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Associated alpha: colour never above alpha.
      const uint8_t a = rawfix::Chan(x, y, 3) | 0x80;
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = (uint8_t)(rawfix::Chan(x, y, c) * a / 255);
      row[x * 4 + 3] = a;
    }
    if (TIFFWriteScanline(t, row.data(), (uint32_t)y, 0) < 0) {
      TIFFClose(t);
      return false;
    }
  }
  TIFFClose(t);
  return true;
}

// ---- GIF ----------------------------------------------------------------------------

// Codes of 9 bits: a clear code before every 254 literals keeps the table
// from growing past 511 entries.
Bytes LzwUncompressed(const Bytes& indices) {
  Bytes packed;
  uint32_t acc = 0;
  int bits = 0;
  auto emit = [&](uint32_t code) {
    acc |= code << bits;
    bits += 9;
    while (bits >= 8) {
      packed.push_back((uint8_t)acc);
      acc >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % 254 == 0) emit(256);
    emit(indices[i]);
  }
  emit(257);
  if (bits) packed.push_back((uint8_t)acc);
  Bytes blocks = {8};  // minimum code size
  for (size_t i = 0; i < packed.size(); i += 255) {
    const size_t n = packed.size() - i < 255 ? packed.size() - i : 255;
    blocks.push_back((uint8_t)n);
    blocks.insert(blocks.end(), packed.begin() + (long)i, packed.begin() + (long)(i + n));
  }
  blocks.push_back(0);
  return blocks;
}

bool WriteGif() {
  const int w = 7, h = 5;
  Bytes o = {'G', 'I', 'F', '8', '9', 'a'};
  rawfix::Put16(&o, w);
  rawfix::Put16(&o, h);
  o.insert(o.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) {
    const rawfix::Rgba c = rawfix::PaletteColor(i);
    o.insert(o.end(), {c.r, c.g, c.b});
  }
  for (int frame = 0; frame < 2; ++frame) {
    o.insert(o.end(), {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0});  // 0.1 s, no transparency
    o.push_back(0x2C);
    rawfix::Put16(&o, 0);
    rawfix::Put16(&o, 0);
    rawfix::Put16(&o, w);
    rawfix::Put16(&o, h);
    o.push_back(0);
    Bytes indices;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) indices.push_back((uint8_t)(frame == 0 ? rawfix::Index(x, y, 256) : 255 - x));
    const Bytes data = LzwUncompressed(indices);
    o.insert(o.end(), data.begin(), data.end());
  }
  o.push_back(0x3B);
  return Write("gif_2frames.gif", o);
}

// ---- The engine's own formats ---------------------------------------------------

bool WriteRaw() {
  for (const auto& f : rawfix::BmpFixtures())
    if (!Write(std::string(f.name) + ".bmp", rawfix::BmpFile(f))) return false;
  const uint32_t none[3] = {0, 0, 0};
  Bytes ba = rawfix::MakeBmp(2, 2, false, 24, 0, 40, none, {}, Bytes(16, 0x40));
  ba[1] = 'A';
  if (!Write("bmp_ba.bmp", ba)) return false;
  for (const auto& f : rawfix::TgaFixtures())
    if (!Write(std::string(f.name) + ".tga", rawfix::TgaFile(f))) return false;
  uint32_t seed = 1;
  for (const auto& f : rawfix::DdsFixtures())
    if (!Write(std::string(f.name) + ".dds", rawfix::DdsFile(f, seed++))) return false;
  if (!Write("bgra8.bgra", rawfix::MakeBgra(13, 5, 0x08080808, rawfix::BgraPixels(13, 5, false))) ||
      !Write("bgra16.bgra", rawfix::MakeBgra(13, 5, 0x10101010, rawfix::BgraPixels(13, 5, true))))
    return false;
  // An 8-bit palette image 5 x 3 with rows of 8 bytes, its data placed 16
  // bytes after the header.
  Bytes palette;
  for (int i = 0; i < 256; ++i) {
    const rawfix::Rgba c = rawfix::PaletteColor(i);
    palette.insert(palette.end(), {c.b, c.g, c.r, c.a});
  }
  const rawfix::DbimLayout pal = {0, 0, 0, 0, 1, 8, 24, 8, {8, 8, 8, 0}, {16, 8, 0, 0},
                                  {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0xFF000000, 255, palette.data()};
  Bytes rows(8 * 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) rows[y * 8 + x] = (uint8_t)rawfix::Index(x, y, 256);
  const size_t headerBytes = 76 + 1024;
  if (!Write("dbim_pal8.dbim", rawfix::MakeDbim(5, 3, 8, 0, 0, pal, rows, (uint32_t)headerBytes + 16))) return false;
  const rawfix::DbimLayout dxt = {1, 0, 0, 0, 4, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, nullptr};
  return Write("dbim_dxt1_cube.dbim",
               rawfix::MakeDbim(8, 4, 0, 2, 6, dxt, rawfix::Filler(rawfix::DdsDataSize(8, 4, 2, 6, 8, 0), 99)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: imagefixtures <output folder>\n");
    return 2;
  }
  g_out = argv[1];
  return WriteRaw() && WriteJpegs() && WriteTiff() && WriteGif() ? 0 : 1;
}
