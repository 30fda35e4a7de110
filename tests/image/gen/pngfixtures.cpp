// Writes the PNG fixtures of tests/image/fixtures (host tool, never shipped):
//   pngfixtures <output folder>
// Interlaced files are encoded with libpng; the others are filtered here so
// that their rows cycle through the five filter types (first rows included),
// and written chunk by chunk with zlib. Some files split their image data
// over many IDAT chunks, and two carry damaged CRCs.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../PngPattern.h"

namespace {

using pngfix::Fixture;

// libpng calls this with each piece of output. The io pointer is the vector given to
// png_set_write_fn, so the pieces join up there in order.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// Packs row y as PNG stores it: channels interleaved, first sample in the highest bits, last byte
// filled up with zero bits. Five 2-bit grey samples take 10 bits, so 2 bytes.
std::vector<uint8_t> PackRow(const Fixture& f, int y) {
  const int channels = pngfix::Channels(f);
  const size_t bits = (size_t)f.width * channels * f.depth;
  std::vector<uint8_t> row((bits + 7) / 8, 0);
  size_t bit = 0;
  for (int x = 0; x < f.width; ++x)
    for (int c = 0; c < channels; ++c, bit += f.depth) {
      const uint32_t v = pngfix::Sample(f, x, y, c);
      // PNG stores 16-bit samples high byte first.
      if (f.depth == 16) {
        row[bit / 8] = (uint8_t)(v >> 8);
        row[bit / 8 + 1] = (uint8_t)v;
      } else if (f.depth == 8) {
        row[bit / 8] = (uint8_t)v;
      } else {
        // At depth 2 the sample at bit 4 is shifted left by 8 - 2 - 4 = 2, into bits 3 and 2. The
        // OR relies on the row starting at zero and on v fitting in depth bits.
        row[bit / 8] |= (uint8_t)(v << (8 - f.depth - bit % 8));
      }
    }
  return row;
}

bool EncodeInterlaced(const Fixture& f, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a failure in the calls below ends in this
  // branch and a false result.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, WriteToVector, NoFlush);
  png_set_IHDR(png, info, f.width, f.height, f.depth, f.colorType,
               f.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (f.colorType == 3) {
    std::vector<png_color> palette(pngfix::PaletteCount(f));
    for (size_t i = 0; i < palette.size(); ++i)
      pngfix::PaletteColor((int)i, &palette[i].red, &palette[i].green, &palette[i].blue);
    png_set_PLTE(png, info, palette.data(), (int)palette.size());
    // One alpha byte per palette entry, from entry 0 on; PNG treats entries past the end of the
    // list as opaque.
    if (f.trns) {
      std::vector<png_byte> alpha(pngfix::PaletteTrnsCount(f));
      for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = pngfix::PaletteTrnsAlpha((int)i);
      png_set_tRNS(png, info, alpha.data(), (int)alpha.size(), nullptr);
    }
  } else if (f.trns) {
    // Without a palette, tRNS holds a single colour key: one grey sample or one each for red,
    // green and blue.
    png_color_16 key{};
    if (f.colorType == 0) {
      key.gray = (png_uint_16)pngfix::SampleKey(f, 0);
    } else {
      key.red = (png_uint_16)pngfix::SampleKey(f, 0);
      key.green = (png_uint_16)pngfix::SampleKey(f, 1);
      key.blue = (png_uint_16)pngfix::SampleKey(f, 2);
    }
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_text text{};
  // Set before png_write_info so that the tEXt chunk goes out with the header chunks; main damages
  // its CRC afterwards.
  if (f.badTextCrc) {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("fixture");
    png_set_text(png, info, &text, 1);
  }
  // libpng emits an IDAT chunk whenever this buffer fills, which gives chunks of 48 data bytes,
  // the same size EncodeFiltered uses.
  if (f.smallIdat) png_set_compression_buffer_size(png, 48);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);

  std::vector<std::vector<uint8_t>> rows;
  // All rows stay in memory until png_write_image returns, because it goes over the image once for
  // each Adam7 pass.
  for (int y = 0; y < f.height; ++y) rows.push_back(PackRow(f, y));
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}


void Be32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out->push_back((uint8_t)(v >> (8 * i)));
}

// Appends one chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers the type and the data, hence the start mark after the length and the + 4 below.
void Chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  Be32(out, (uint32_t)data.size());
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  Be32(out, (uint32_t)crc32(0, out->data() + start, (uInt)(data.size() + 4)));
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and b wins.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Non-interlaced files: each row filtered with type (y + name length) % 5.
bool EncodeFiltered(const Fixture& f, std::vector<uint8_t>* out) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  out->assign(kSig, kSig + 8);
  std::vector<uint8_t> ihdr;
  Be32(&ihdr, (uint32_t)f.width);
  Be32(&ihdr, (uint32_t)f.height);
  ihdr.insert(ihdr.end(), {(uint8_t)f.depth, (uint8_t)f.colorType, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  if (f.badTextCrc) {
    const char text[] = "Comment\0fixture";
    // The inner NUL separates keyword and text and must stay; - 1 drops just the literal's final
    // NUL, leaving 7 + 1 + 7 = 15 bytes.
    Chunk(out, "tEXt", std::vector<uint8_t>(text, text + sizeof text - 1));
  }
  if (f.colorType == 3) {
    std::vector<uint8_t> plte;
    for (int i = 0; i < pngfix::PaletteCount(f); ++i) {
      uint8_t r, g, b;
      pngfix::PaletteColor(i, &r, &g, &b);
      plte.insert(plte.end(), {r, g, b});
    }
    Chunk(out, "PLTE", plte);
    if (f.trns) {
      std::vector<uint8_t> alpha;
      for (int i = 0; i < pngfix::PaletteTrnsCount(f); ++i) alpha.push_back(pngfix::PaletteTrnsAlpha(i));
      Chunk(out, "tRNS", alpha);
    }
  } else if (f.trns) {
    std::vector<uint8_t> key;
    // Each key sample takes two bytes, high byte first, whatever the image depth.
    for (int c = 0; c < (f.colorType == 0 ? 1 : 3); ++c) {
      const uint32_t v = pngfix::SampleKey(f, c);
      key.insert(key.end(), {(uint8_t)(v >> 8), (uint8_t)v});
    }
    Chunk(out, "tRNS", key);
  }
  // Filters look back by whole bytes: 6 for 16-bit RGB, and 1 where a pixel is smaller than a byte
  // (1 * 2 / 8 = 0 for 2-bit grey).
  const int bpp = std::max(1, pngfix::Channels(f) * f.depth / 8);
  std::vector<uint8_t> raw, prev;
  for (int y = 0; y < f.height; ++y) {
    const std::vector<uint8_t> row = PackRow(f, y);
    // The first row has nothing above it, and PNG defines that missing row as zeros.
    if (prev.empty()) prev.assign(row.size(), 0);
    // A name of 7 characters starts with type 2 and goes on with 3, 4, 0, 1.
    const int type = (y + (int)std::strlen(f.name)) % 5;
    raw.push_back((uint8_t)type);
    for (size_t i = 0; i < row.size(); ++i) {
      // Left, above and above-left bytes, taken from the unfiltered rows, since a decoder predicts
      // from bytes it has already restored.
      const int a = i >= (size_t)bpp ? row[i - bpp] : 0, b = prev[i], c = i >= (size_t)bpp ? prev[i - bpp] : 0;
      const int pred = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : Paeth(a, b, c);
      // The difference wraps modulo 256: 5 - 10 is stored as 251, and a decoder's 251 + 10 wraps
      // back to 5.
      raw.push_back((uint8_t)(row[i] - pred));
    }
    prev = row;
  }
  uLongf size = compressBound((uLong)raw.size());
  std::vector<uint8_t> z(size);
  if (compress2(z.data(), &size, raw.data(), (uLong)raw.size(), 9) != Z_OK) return false;
  z.resize(size);
  // Using the whole size as the step gives a single IDAT. A zlib stream is not empty, so the step
  // is above zero and the loop ends.
  const size_t step = f.smallIdat ? 48 : z.size();
  for (size_t i = 0; i < z.size(); i += step)
    Chunk(out, "IDAT", std::vector<uint8_t>(z.begin() + i, z.begin() + std::min(z.size(), i + step)));
  Chunk(out, "IEND", {});
  return true;
}

// Flips a byte of the CRC of the first chunk of the given type.
void DamageCrc(std::vector<uint8_t>* file, const char* type) {
  // Chunks start after the 8-byte signature. Each takes 12 bytes besides its data (length, type,
  // CRC), and the CRC begins 8 + length bytes into it.
  size_t offset = 8;
  while (offset + 12 <= file->size()) {
    const uint32_t length = (uint32_t)(*file)[offset] << 24 | (uint32_t)(*file)[offset + 1] << 16 |
                            (uint32_t)(*file)[offset + 2] << 8 | (*file)[offset + 3];
    if (std::memcmp(file->data() + offset + 4, type, 4) == 0) {
      (*file)[offset + 8 + length] ^= 0x5A;
      return;
    }
    offset += 12 + length;
  }
}

}  // namespace

// Stops at the first fixture that can't be encoded or written, leaving the files already written
// in place. Returns 2 for wrong usage and 1 for a failure.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pngfixtures <output folder>\n");
    return 2;
  }
  for (const Fixture& f : pngfix::Fixtures()) {
    std::vector<uint8_t> file;
    if (!(f.interlace ? EncodeInterlaced(f, &file) : EncodeFiltered(f, &file))) {
      std::fprintf(stderr, "pngfixtures: %s failed\n", f.name);
      return 1;
    }
    // The encoders produce valid CRCs, so the damage comes last; the chunk's data stays intact.
    if (f.badIdatCrc) DamageCrc(&file, "IDAT");
    if (f.badTextCrc) DamageCrc(&file, "tEXt");
    const std::string path = std::string(argv[1]) + "/" + f.name + ".png";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
      std::fprintf(stderr, "pngfixtures: cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(out);
  }
  return 0;
}
