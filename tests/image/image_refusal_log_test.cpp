// Refusals say why in the log, once: the own-format loaders (DDS, BGRA,
// DBIM), BMP and TGA, both PNG decoders, old-style JPEG in TIFF and an
// archive image opened from memory, each at the last good and the first bad
// value of its bound. The log is read back from its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "DecoderTestSupport.h"
#include "RawFixtures.h"
#include "Files/RzArchive.h"
#include "Files/RzArchiveFormat.h"
#include "Image/RzImageDecode.h"
#include "Core/RzLog.h"
#include "RzPackArchive.h"

using namespace ReRaz;
using rzimage::Bytes;

namespace {

// The engine's log file, read back (CTest runs this file in a folder of its
// own: the log is written into the working folder).
class ProcessLog {
 public:
  ProcessLog() { AddLogNarrow("refusals follow\n"); }
  size_t Mark() const { return rztest::LogMark(); }
  std::string Since(size_t mark) const { return rztest::LogSince(mark); }
};

int Load(ImageLoaderFunc loader, const Bytes& file) {
  BaseImage image;
  const int r = rzimage::DecodeWith(loader, file, &image);
  DisposeBaseImage(&image);
  return r;
}

Bytes Cut(Bytes b, size_t less) {
  b.resize(b.size() - less);
  return b;
}

// The DDS fixture of that name with `less` bytes of data fewer, its pitch
// field set when given.
Bytes Dds(const char* name, size_t less, uint32_t pitch = 0) {
  for (const rawfix::DdsFixture& f : rawfix::DdsFixtures()) {
    if (std::string(f.name) != name) continue;
    rawfix::DdsHeader h = f.header;
    if (pitch) h.pitch = pitch;
    return rawfix::MakeDds(h, rawfix::Filler(f.dataBytes - less, 3));
  }
  ADD_FAILURE() << "no DDS fixture " << name;
  return {};
}

Bytes Bgra(bool wide, size_t less) {
  return rawfix::MakeBgra(13, 5, wide ? 0x10101010 : 0x08080808, Cut(rawfix::BgraPixels(13, 5, wide), less));
}

// Its IHDR's bit depth at byte 24 (the own decoder leaves the checksums to libpng).
Bytes PngWithDepth(uint8_t depth) {
  Bytes b = rzimage::Fixture("rgba8.png");
  b[24] = depth;
  return b;
}

// The fixture with the little-endian field at `at` set to `value` (`bytes` wide).
Bytes WithField(const char* fixture, size_t at, uint32_t value, int bytes) {
  Bytes b = rzimage::Fixture(fixture);
  for (int i = 0; i < bytes; ++i) b[at + (size_t)i] = (uint8_t)(value >> (8 * i));
  return b;
}

// The PNG without its closing IEND chunk (12 bytes).
Bytes WithoutIend(Bytes png) { return Cut(std::move(png), 12); }

// An interlaced 2 x 2 RGB PNG: passes 1, 6 and 7 hold rows of 1, 1 and 2
// pixels, each after its filter byte.
Bytes Interlaced() { return rzimage::MakePng(rzimage::Ihdr(2, 2, 8, 2, 0, 0, 1), {}, Bytes(4 + 4 + 7, 0)); }

// IHDR and a colour profile, and nothing after it (as libpng's bad_iCCP.png).
Bytes ProfileOnly() {
  Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  rzimage::AddChunk(&png, "IHDR", rzimage::Ihdr(8363, 1, 8, 0, 0, 0, 0));
  rzimage::AddChunk(&png, "iCCP", Bytes(276, 0x19));
  return png;
}

// An archive of two files, and the same with its magic or table position broken.
Bytes Archive() {
  rzpack::PackNode root;
  root.directory = true;
  for (const char* name : {"a.txt", "b.bin"}) {
    rzpack::PackNode file;
    file.name = name;
    file.data.assign(300, (uint8_t)name[0]);
    root.children.push_back(file);
  }
  Bytes image;
  std::string error;
  EXPECT_TRUE(rzpack::BuildArchive(root, rzpack::PackOptions(), &image, &error)) << error;
  return image;
}
int OpenInMemory(Bytes image) {
  ArchiveRecord record;
  ClearArchiveRecord(&record);
  const int r = OpenArchiveInMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr);
  if (r == 0) CloseArchiveRecord(&record);
  return r;
}

TEST(RefusalLog, EachRefusalSaysWhyOnce) {
  ProcessLog log;
  const Bytes archive = Archive();
  Bytes badMagic = archive, farTable = archive;
  badMagic[0] ^= 0xFF;
  ArchiveHeader header;
  ReadArchiveHeader(archive.data(), &header);
  header.tablePosition = archive.size() + 1;
  WriteArchiveHeader(header, farTable.data());
  Bytes idatCut = rzimage::Fixture("rgba8.png");
  idatCut.resize(idatCut.size() - 20);  // into the last IDAT (IEND is 12 bytes)

  struct Case {
    const char* name;
    std::function<int()> run;
    const char* said;  // the line's text; null when nothing is refused
  } cases[] = {
      // DXT1 10 x 6 with four levels in one piece; RGB24 5 x 3 in rows of 16 bytes.
      {"DDS mip chain whole", [] { return Load(LoadDdsImage, Dds("dds_dxt1_mips", 0)); }, nullptr},
      {"DDS mip chain one byte short", [] { return Load(LoadDdsImage, Dds("dds_dxt1_mips", 1)); },
       "DDS: the image data needs 80 bytes, 79 follow: not loaded"},
      {"DDS pitch 16 over the data", [] { return Load(LoadDdsImage, Dds("dds_rgb24_pitch", 0)); }, nullptr},
      {"DDS pitch 17 beyond the data", [] { return Load(LoadDdsImage, Dds("dds_rgb24_pitch", 0, 17)); },
       "DDS: the image data needs 51 bytes, 48 follow: not loaded"},
      {"BGRA 8-bit whole", [] { return Load(LoadBgraImage, Bgra(false, 0)); }, nullptr},
      {"BGRA 8-bit one byte short", [] { return Load(LoadBgraImage, Bgra(false, 1)); },
       "BGRA: the pixels need 260 bytes, 259 follow: not loaded"},
      {"BGRA 16-bit one byte short", [] { return Load(LoadBgraImage, Bgra(true, 1)); },
       "BGRA: the pixels need 520 bytes, 519 follow: not loaded"},
      {"DBIM whole", [] { return Load(LoadDbimImage, rzimage::Fixture("dbim_pal8.dbim")); }, nullptr},
      {"DBIM one byte short", [] { return Load(LoadDbimImage, Cut(rzimage::Fixture("dbim_pal8.dbim"), 1)); },
       "DBIM: data of 24 bytes at 1116, the file holds 1139: not loaded"},
      {"PNG, own decoder, whole", [] { return Load(LoadPngImageOwnDecoder, rzimage::Fixture("rgba8.png")); },
       nullptr},
      {"PNG, own decoder, cut in its data", [&] { return Load(LoadPngImageOwnDecoder, idatCut); },
       "PNG: a chunk runs past the data: not loaded"},
      {"PNG, own decoder, 12 bits", [] { return Load(LoadPngImageOwnDecoder, PngWithDepth(12)); },
       "PNG: colour type 6 at 12 bits: not loaded"},
      {"PNG, libpng, whole", [] { return Load(LoadPngImageLibpng, rzimage::Fixture("rgba8.png")); }, nullptr},
      {"PNG, libpng, IEND missing",
       [] { return Load(LoadPngImageLibpng, WithoutIend(rzimage::Fixture("rgba8.png"))); },
       "without an IEND chunk: not loaded"},
      {"PNG, libpng, interlaced, whole", [] { return Load(LoadPngImageLibpng, Interlaced()); }, nullptr},
      {"PNG, libpng, interlaced, IEND missing", [] { return Load(LoadPngImageLibpng, WithoutIend(Interlaced())); },
       "without an IEND chunk: not loaded"},
      {"PNG, libpng, a profile and nothing after it", [] { return Load(LoadPngImageLibpng, ProfileOnly()); },
       "PNG: the data ends at 321 bytes without an IEND chunk: not loaded"},
      // 3 x 4 at 24 bits: rows of 12 bytes.
      {"BMP whole", [] { return Load(LoadBmpImage, rzimage::Fixture("bmp_rgb24.bmp")); }, nullptr},
      {"BMP one byte short", [] { return Load(LoadBmpImage, Cut(rzimage::Fixture("bmp_rgb24.bmp"), 1)); },
       "BMP: the rows need 48 bytes, 47 follow: not loaded"},
      {"BMP core header", [] { return Load(LoadBmpImage, WithField("bmp_rgb24.bmp", 14, 12, 4)); },
       "BMP: the 12-byte core header is not read: not loaded"},
      {"BMP at 3 bits", [] { return Load(LoadBmpImage, WithField("bmp_rgb24.bmp", 28, 3, 2)); },
       "BMP: 3 bits a pixel with compression 0: not loaded"},
      {"BMP with embedded JPEG", [] { return Load(LoadBmpImage, WithField("bmp_rgb24.bmp", 30, 4, 4)); },
       "BMP: compression 4 is not read: not loaded"},
      // 7 x 5 at 24 bits, raw: 105 bytes of pixels.
      {"TGA whole", [] { return Load(LoadTgaImage, rzimage::Fixture("tga_tc24_bl.tga")); }, nullptr},
      {"TGA one byte short", [] { return Load(LoadTgaImage, Cut(rzimage::Fixture("tga_tc24_bl.tga"), 1)); },
       "TGA: the pixels need 105 bytes, 104 follow: not loaded"},
      {"TGA at 8 bits", [] { return Load(LoadTgaImage, WithField("tga_tc24_bl.tga", 16, 8, 1)); },
       "TGA: 8 bits a pixel: not loaded"},
      {"TGA grey", [] { return Load(LoadTgaImage, WithField("tga_tc24_bl.tga", 2, 3, 1)); },
       "TGA: image type 3 (grey) is not read: not loaded"},
      {"TGA width 0", [] { return Load(LoadTgaImage, WithField("tga_tc24_bl.tga", 12, 0, 2)); },
       "TGA: size 0 x 5, not within 1 to 32768: not loaded"},
      // 805 MB of rows from 29 KB of strips, which make 30 MB at most.
      {"TIFF old-style JPEG in 40 KB", [] { return Load(LoadTiffImage, rawfix::OldJpegTiffIn40KB()); },
       "TIFF: old-style JPEG data of 28980 bytes cannot make the 805273350 bytes of its rows: not loaded"},
      {"archive in memory", [&] { return OpenInMemory(archive); }, nullptr},
      {"archive in memory, magic broken", [&] { return OpenInMemory(badMagic); },
       "is not opened: not an archive of this engine's version"},
      {"archive in memory, table past the end", [&] { return OpenInMemory(farTable); },
       "is not opened: the table block lies past the end"},
  };
  rzimage::QuietStderr quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = log.Mark();
    const int r = c.run();
    const std::string said = log.Since(mark);
    if (!c.said) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(r, -1);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

}  // namespace
