// Helpers of the image tests: decoding a byte vector with one loader, and a
// small PNG writer for hand-made files (exact filter bytes, odd chunks).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Files/RzFileStream.h"
#include "Image/RzImageDecode.h"
#include "RzTestSupport.h"

namespace rzimage {

using ReRaz::BaseImage;

// Runs one loader over a memory stream of the bytes.
inline int DecodeWith(ReRaz::ImageLoaderFunc loader, const std::vector<uint8_t>& bytes, BaseImage* image,
                      int headerOnly = 0) {
  ReRaz::MemStream* mem = ReRaz::CreateMemStream(bytes.data(), bytes.size());
  ReRaz::LoaderStream stream{*ReRaz::GetMemStreamFuncSet(), mem};
  // Fields the loader never sets then read as zero, such as Pixels after a refusal. Pixels from an
  // earlier decode must be disposed of first, since this overwrites their pointer.
  std::memset(image, 0, sizeof *image);
  const int result = loader(&stream, image, headerOnly);
  // The stream is closed on success and failure alike; a decoded image stays with the caller, who
  // disposes of it.
  stream.funcs.close(mem);
  return result;
}

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
  return rztest::ReadWholeFile(rztest::SourcePath("tests/image/fixtures/" + name + ".png"));
}

inline void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back((uint8_t)(v >> 24));
  out->push_back((uint8_t)(v >> 16));
  out->push_back((uint8_t)(v >> 8));
  out->push_back((uint8_t)v);
}

// The length counts the data alone, while the CRC covers type and data. An IHDR chunk has length
// 13, a CRC over 17 bytes and 25 bytes in all. Only the first four characters of type are used.
inline void AddChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(out, (uint32_t)data.size());
  // An offset stays valid when the inserts below reallocate the vector; a pointer would not.
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  const uint32_t crc = (uint32_t)crc32(0, out->data() + start, (uInt)(data.size() + 4));
  PutBe32(out, crc);
}

// Values are written unchecked, so tests can build headers a loader must refuse. Two 4-byte sizes
// and five single bytes make the 13 bytes.
inline std::vector<uint8_t> Ihdr(uint32_t width, uint32_t height, int depth, int colorType,
                                 int compression = 0, int filter = 0, int interlace = 0) {
  std::vector<uint8_t> d;
  PutBe32(&d, width);
  PutBe32(&d, height);
  d.push_back((uint8_t)depth);
  d.push_back((uint8_t)colorType);
  d.push_back((uint8_t)compression);
  d.push_back((uint8_t)filter);
  d.push_back((uint8_t)interlace);
  return d;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  // compressBound gives the worst case; compress2 then sets size to the length really written, and
  // the resize trims the rest.
  uLongf size = compressBound((uLong)raw.size());
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), (uLong)raw.size(), 9);
  out.resize(size);
  return out;
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Signature, IHDR, the chunks before the image data, the deflated raw rows
// (filter bytes included) in `parts` IDAT chunks, IEND.
inline std::vector<uint8_t> MakePng(const std::vector<uint8_t>& ihdr, const std::vector<Chunk>& before,
                                    const std::vector<uint8_t>& raw, int parts = 1) {
  static const uint8_t kSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> out(kSig, kSig + 8);
  AddChunk(&out, "IHDR", ihdr);
  for (const Chunk& c : before) AddChunk(&out, c.type.c_str(), c.data);
  const std::vector<uint8_t> z = Deflate(raw);
  // Rounding up means parts is an upper limit and must be at least 1: 10 bytes in 4 parts give 3,
  // 3, 3 and 1, but in 7 parts only five chunks of 2.
  const size_t step = (z.size() + parts - 1) / parts;
  for (size_t i = 0; i < z.size(); i += step)
    AddChunk(&out, "IDAT", std::vector<uint8_t>(z.begin() + i, z.begin() + std::min(z.size(), i + step)));
  AddChunk(&out, "IEND", {});
  return out;
}

// Comparing by field keeps padding and fields outside this list from deciding the result.
inline bool SameLayout(const ReRaz::ColorData& a, const ReRaz::ColorData& b) {
  return a.FormatType == b.FormatType && a.ChannelCount == b.ChannelCount && a.PixelBytes == b.PixelBytes &&
         a.BitDepth == b.BitDepth && a.RedMask == b.RedMask && a.GreenMask == b.GreenMask &&
         a.BlueMask == b.BlueMask && a.AlphaMask == b.AlphaMask && a.SpareMask == b.SpareMask &&
         a.RedShift == b.RedShift && a.AlphaShift == b.AlphaShift && a.AlphaWidth == b.AlphaWidth;
}

// Drops the padding at the end of each row so images with different pitches compare equal. With
// width 3, 3 bytes per pixel and pitch 12, 9 bytes of each row are kept.
inline std::vector<uint8_t> Rows(const BaseImage& image) {
  std::vector<uint8_t> out;
  const size_t rowBytes = (size_t)image.Width * image.Color.PixelBytes;
  for (int y = 0; y < image.Height; ++y)
    out.insert(out.end(), image.Pixels + (size_t)y * image.Pitch, image.Pixels + (size_t)y * image.Pitch + rowBytes);
  return out;
}

}  // namespace rzimage
