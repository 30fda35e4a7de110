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

// Luma sampled hSamp x vSamp (0: libjpeg's default, or 1 x 1 with
// fullChroma), a restart marker every `restart` blocks of sampling (0: none).
Bytes EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space, int quality, bool fullChroma,
                 const Bytes& samples, int hSamp = 0, int vSamp = 0, unsigned restart = 0) {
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
  if (hSamp) {
    c.comp_info[0].h_samp_factor = hSamp;
    c.comp_info[0].v_samp_factor = vSamp;
  }
  c.restart_interval = restart;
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

// Old-style JPEG in TIFF (compression 6) in the tables form: the quantisation
// and Huffman tables stand in fields, each strip holds one restart interval
// of entropy-coded data (libtiff puts the markers back between them). The
// JPEG is libjpeg's own with luma sampled h x v; rows per strip 0 for one strip.
bool WriteOldJpegTiff(const char* name, int w, int h, int hSamp, int vSamp, int rowsPerStrip) {
  Bytes rgb((size_t)w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) rgb[((size_t)y * w + x) * 3 + k] = rawfix::OldJpegColour(x, y, k);
  const int mcusAcross = (w + 8 * hSamp - 1) / (8 * hSamp);
  const unsigned restart = rowsPerStrip ? (unsigned)(mcusAcross * (rowsPerStrip / (8 * vSamp))) : 0;
  const Bytes jpeg = EncodeJpeg(w, h, 3, JCS_RGB, 92, false, rgb, hSamp, vSamp, restart);

  // The tables by number and the entropy-coded segments between the markers.
  Bytes qt[4], dc[4], ac[4];
  std::vector<Bytes> segments;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = (size_t)jpeg[at + 2] << 8 | jpeg[at + 3];
    const uint8_t* body = &jpeg[at + 4];
    if (marker == 0xDB) {
      for (size_t i = 0; i + 65 <= length - 2; i += 65) qt[body[i] & 3].assign(body + i + 1, body + i + 65);
    } else if (marker == 0xC4) {
      for (size_t i = 0; i < length - 2;) {
        size_t n = 0;
        for (int k = 0; k < 16; ++k) n += body[i + 1 + k];
        Bytes& table = (body[i] >> 4) ? ac[body[i] & 3] : dc[body[i] & 3];
        table.assign(body + i + 1, body + i + 17 + n);
        i += 17 + n;
      }
    }
    at += 2 + length;
    if (marker == 0xDA) break;
  }
  segments.emplace_back();
  for (; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7) {
      segments.emplace_back();
      ++at;
    } else if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xD9) {
      break;
    } else {
      segments.back().push_back(jpeg[at]);
    }
  }
  // Luma takes table 0, both chroma components table 1.
  rawfix::TiffLayout t;
  t.width = (uint32_t)w;
  t.height = (uint32_t)h;
  t.samples = 3;
  t.photometric = 6;  // YCbCr
  t.compression = 6;
  t.rowsPerStrip = (uint32_t)rowsPerStrip;
  t.alpha = false;
  t.strips = segments;
  t.fields = {{512, 3, {1}, {}},  // baseline process
              {519, 4, {}, {qt[0], qt[1], qt[1]}},
              {520, 4, {}, {dc[0], dc[1], dc[1]}},
              {521, 4, {}, {ac[0], ac[1], ac[1]}},
              {530, 3, {(uint32_t)hSamp, (uint32_t)vSamp}, {}}};
  return Write(name, rawfix::MakeTiff(t));
}

bool WriteOldJpegTiffs() {
  // Odd sizes, neither a multiple of 16: one strip, strips of 8 rows with a
  // short last one, and 2 x 2 subsampling over an odd height.
  return WriteOldJpegTiff("tiff_ojpeg_1strip.tif", 37, 21, 2, 1, 0) &&
         WriteOldJpegTiff("tiff_ojpeg_strips8.tif", 101, 27, 2, 1, 8) &&
         WriteOldJpegTiff("tiff_ojpeg_22_odd.tif", 23, 19, 2, 2, 0);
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
  return WriteRaw() && WriteJpegs() && WriteTiff() && WriteOldJpegTiffs() && WriteGif() ? 0 : 1;
}
