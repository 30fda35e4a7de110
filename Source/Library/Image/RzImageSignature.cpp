// Image formats told by the first bytes of a file (see RzImageSignature.h).
#include "Image/RzImageSignature.h"

#include <cstring>

namespace ReRaz {

namespace {

bool Starts(const uint8_t* head, size_t size, const char* bytes, size_t count) {
  return size >= count && std::memcmp(head, bytes, count) == 0;
}

bool MatchPng(const uint8_t* h, size_t n) { return Starts(h, n, "\x89PNG\r\n\x1a\n", 8); }
// A start-of-image marker followed by the next marker's first byte.
bool MatchJpeg(const uint8_t* h, size_t n) { return Starts(h, n, "\xFF\xD8\xFF", 3); }
bool MatchBmp(const uint8_t* h, size_t n) { return Starts(h, n, "BM", 2); }
bool MatchDds(const uint8_t* h, size_t n) { return Starts(h, n, "DDS ", 4); }
// Both byte orders, classic (42) and big (43) TIFF.
bool MatchTiff(const uint8_t* h, size_t n) {
  return Starts(h, n, "II*\0", 4) || Starts(h, n, "MM\0*", 4) || Starts(h, n, "II+\0", 4) || Starts(h, n, "MM\0+", 4);
}

bool Bits(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }
uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

// No signature at the start: an image type of the format (colour-mapped 1
// and 9 with a colour map of a known entry size), a colour-map type of 0 or
// 1, an origin of 0, a size and a known pixel depth.
bool MatchTga(const uint8_t* h, size_t n) {
  if (n < kImageSignatureBytes) return false;
  const int mapType = h[1], type = h[2];
  const bool mapped = type == 1 || type == 9;
  const bool known = mapped || type == 2 || type == 3 || type == 10 || type == 11;
  return known && mapType <= 1 && (!mapped || (mapType == 1 && Bits(h[7]))) && Le16(h + 8) == 0 &&
         Le16(h + 10) == 0 && Le16(h + 12) != 0 && Le16(h + 14) != 0 && Bits(h[16]);
}

struct SignatureRow {
  ImageSignature signature;
  bool (*match)(const uint8_t* head, size_t size);
};

constexpr SignatureRow kSignatures[] = {
#define RZ_IMAGE_SIGNATURE_ROW(name) {ImageSignature::name, Match##name},
    RZ_IMAGE_SIGNATURES(RZ_IMAGE_SIGNATURE_ROW)
#undef RZ_IMAGE_SIGNATURE_ROW
};

}  // namespace

ImageSignature IdentifyImageSignature(const uint8_t* head, size_t size) {
  if (!head) return ImageSignature::None;
  for (const SignatureRow& row : kSignatures) {
    if (row.match(head, size)) return row.signature;
  }
  return ImageSignature::None;
}

}  // namespace ReRaz
