// The image formats first bytes name: each format's signature at its last
// good and first bad length, the TGA header's fields at their bounds, and
// the starts of the movie formats the graph loader must still try, which
// name none.
#include <gtest/gtest.h>

#include <string>

#include "Image/RzImageSignature.h"

using namespace ReRaz;

namespace {

// Takes ints because a braced list of char would reject 0x89 as narrowing where char is signed;
// the cast keeps the low eight bits. Appending byte by byte also keeps zeros: {'I', 'I', 42, 0}
// gives a string of size 4, where a literal would end at its first zero.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += (char)v;
  return out;
}

// The length goes along with the pointer, so zeros inside the head count and a cut head is seen at
// exactly its cut size: "B" is passed as one byte.
ImageSignature Identify(const std::string& head) {
  return IdentifyImageSignature(reinterpret_cast<const uint8_t*>(head.data()), head.size());
}

// A true-colour TGA header: type 2, 24 bits, 2 x 1, no colour map.
std::string TgaHeader() { return Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0}); }

// Works on its own copy, so the base header stays intact for the next case and calls can be
// nested. `at` must lie below the size, since the index is not checked. One byte is enough to zero
// a 16-bit field here: width 2 is stored as 2, 0 at offsets 12 and 13.
std::string With(std::string text, size_t at, int value) {
  text[at] = (char)value;
  return text;
}

// The TGA refusals each change one byte of a header that is itself accepted, or drop its last
// byte, so a failing row points at a single field.
TEST(ImageSignatureTest, NamesEachFormatByItsFirstBytes) {
  const std::string png = Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  const std::string tga = TgaHeader();
  // Colour-mapped: type 1 with a map of 16-bit entries.
  const std::string mapped = With(With(With(tga, 2, 1), 1, 1), 7, 16);
  struct Case {
    const char* what;
    std::string head;
    ImageSignature want;
  } cases[] = {
      {"PNG", png + "IHDR", ImageSignature::Png},
      {"PNG, its signature only", png, ImageSignature::Png},
      {"PNG less its last byte", png.substr(0, 7), ImageSignature::None},
      {"PNG with a changed byte", With(png, 4, '\n'), ImageSignature::None},
      {"JPEG", Bytes({0xFF, 0xD8, 0xFF}), ImageSignature::Jpeg},
      {"JPEG without the next marker", Bytes({0xFF, 0xD8}), ImageSignature::None},
      {"BMP", "BM", ImageSignature::Bmp},
      {"BMP cut to one byte", "B", ImageSignature::None},
      {"DDS", "DDS ", ImageSignature::Dds},
      {"DDS without the space", "DDS", ImageSignature::None},
      {"TIFF, Intel order", Bytes({'I', 'I', 42, 0}), ImageSignature::Tiff},
      {"TIFF, Motorola order", Bytes({'M', 'M', 0, 42}), ImageSignature::Tiff},
      {"big TIFF", Bytes({'I', 'I', 43, 0}), ImageSignature::Tiff},
      {"TIFF of another version", Bytes({'I', 'I', 44, 0}), ImageSignature::None},
      {"TGA, true colour", tga, ImageSignature::Tga},
      {"TGA, colour-mapped", mapped, ImageSignature::Tga},
      {"TGA, grey run-length", With(With(tga, 2, 11), 16, 8), ImageSignature::Tga},
      {"TGA header less a byte", tga.substr(0, 17), ImageSignature::None},
      {"TGA of no image type", With(tga, 2, 0), ImageSignature::None},
      {"TGA of an unknown type", With(tga, 2, 4), ImageSignature::None},
      {"TGA with a colour-map type of 2", With(tga, 1, 2), ImageSignature::None},
      {"colour-mapped TGA without a map", With(mapped, 1, 0), ImageSignature::None},
      {"colour-mapped TGA of 12-bit entries", With(mapped, 7, 12), ImageSignature::None},
      {"TGA with an origin", With(tga, 9, 1), ImageSignature::None},
      {"TGA of width 0", With(tga, 12, 0), ImageSignature::None},
      {"TGA of height 0", With(tga, 14, 0), ImageSignature::None},
      {"TGA of 15 bits", With(tga, 16, 15), ImageSignature::Tga},
      {"TGA of 17 bits", With(tga, 16, 17), ImageSignature::None},
      {"nothing", "", ImageSignature::None},
      // Movies.
      {"Ogg", std::string("OggS") + Bytes({0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}),
       ImageSignature::None},
      {"AVI", std::string("RIFF") + Bytes({0, 16, 0, 0}) + "AVI LIST" + Bytes({0, 0}), ImageSignature::None},
      {"MP4", Bytes({0, 0, 0, 0x20}) + "ftypisom" + Bytes({0, 0, 2, 0, 'i', 's'}), ImageSignature::None},
      {"MPEG program stream", Bytes({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8, 0, 0, 1, 0xBB}),
       ImageSignature::None},
      {"Matroska", Bytes({0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 1, 0x42, 0xF7, 0x81, 1, 0x42, 0xF2, 0x81,
                          4, 0x42}),
       ImageSignature::None},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the casts make
    // the failure print plain numbers.
    EXPECT_EQ((int)c.want, (int)Identify(c.head)) << c.what;
  }
  // The length of 18 is that of a full TGA header, so a check for short input cannot give this
  // result; the null pointer itself has to.
  EXPECT_EQ(ImageSignature::None, IdentifyImageSignature(nullptr, 18));
}

}  // namespace
