// The engine's own raw image formats: "BGRA" (packed 8- or 16-bit channels)
// and "DBIM" (a dump of a BaseImage record and its data). Every header value
// is checked against the others and against the stream before any buffer is
// sized from it: these files come from users as well.
#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Image/RzImageRead.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace imageread;

// Fills a BaseImage from a stream in one of two layouts and returns 0, or the result of the
// refusal call. Both loaders test the magic, check the header, write the image's fields, stop
// there with success if headerOnly is set, and then allocate and read. Pixels is assigned last, so
// a refusal or a header-only call leaves it untouched, though the other fields may already have
// changed. The DBIM loader passes its colour layout through MaskLayoutOk or ChannelLayoutOk, and
// NeededBytes then works from the fields stored in the image.
int LoadBgraImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  const int64_t size = StreamSize(s);
  uint8_t header[16];
  // Zeroed so that the magic test reads defined bytes when the stream ends early. That test comes
  // before the one on whole, so a short stream of another kind is reported as not this format and
  // not as a truncated BGRA.
  FillBytes(header, 0, sizeof header);
  const bool whole = ReadExact(s, header, 16);
  if (header[0] != 'B' || header[1] != 'G' || header[2] != 'R' || header[3] != 'A')
    return RefuseImage(ImageRefusal::NotThisFormat);
  if (!whole) return RefuseImageSaying("BGRA", ImageRefusal::Truncated, "the data ends in the header");
  // 8- or 16-bit channels; other channel codes are not read.
  const uint32_t code = Le32(header + 4);
  if (code != 0x08080808 && code != 0x10101010)
    return RefuseImageSaying("BGRA", ImageRefusal::Unsupported, "channel code 0x%08X", code);
  const int32_t width = (int32_t)Le32(header + 8), height = (int32_t)Le32(header + 12);
  if (width <= 0 || height <= 0) return RefuseImageSaying("BGRA", ImageRefusal::BadField, "size %d x %d", width, height);
  const int channelBytes = code == 0x08080808 ? 1 : 2;
  const uint64_t pitch = (uint64_t)width * 4;
  // The limit applies to the decoded image at 4 bytes a pixel, whatever the channel size in the
  // file, and header-only calls are held to it too.
  if (!ImageOutputFits(pitch * (uint64_t)height))
    return RefuseImageOverLimits("BGRA", "the image", pitch * (uint64_t)height, GetImageOutputLimit());
  InitArgb32ColorData(&image->Color);
  image->Width = width;
  image->Height = height;
  image->Pitch = (int32_t)pitch;
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  if (headerOnly) return 0;
  // Bytes in the file, not in memory: 100 x 50 with 16-bit channels has a pitch of 400 and needs
  // 400 * 2 * 50 = 40000 bytes, which become 20000 decoded.
  const uint64_t follow = Remaining(s, size), needed = pitch * channelBytes * (uint64_t)height;
  if (follow < needed)
    return RefuseImageSaying("BGRA", ImageRefusal::Truncated, "the pixels need %llu bytes, %llu follow",
                             (unsigned long long)needed, (unsigned long long)follow);

  uint8_t* pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * (uint64_t)height)));
  if (!pixels)
    return RefuseImageSaying("BGRA", ImageRefusal::OutOfMemory, "no memory for %llu bytes",
                             (unsigned long long)(pitch * (uint64_t)height));
  bool ok = true;
  if (channelBytes == 1) {
    ok = ReadExact(s, pixels, (size_t)(pitch * (uint64_t)height));
  } else {
    // Each 16-bit channel keeps its high byte; the channels are read a
    // block at a time.
    uint8_t block[16384];
    const uint64_t total = pitch * (uint64_t)height;
    for (uint64_t done = 0; ok && done < total;) {
      // take counts decoded bytes, and twice as many are read, so half a block is the most one
      // pass can handle. 20000 decoded bytes go as 8192, 8192 and 3616.
      const size_t take = total - done < sizeof block / 2 ? (size_t)(total - done) : sizeof block / 2;
      ok = ReadExact(s, block, 2 * take);
      // Channels are stored low byte first, so the odd index holds the high byte: the pair 34 12
      // (hex) yields 12.
      for (size_t i = 0; ok && i < take; ++i) pixels[done + i] = block[2 * i + 1];
      done += take;
    }
  }
  if (!ok) {
    // The image does not hold the buffer yet, so it has to be freed here.
    RZ_FREE(pixels);
    return RefuseImageSaying("BGRA", ImageRefusal::Truncated, "the pixels could not be read");
  }
  image->Pixels = pixels;
  return 0;
}

// ---- DBIM -----------------------------------------------------------------------

namespace {

const char kHeaderCut[] = "the data ends in the header";

// Lowest run of set bits of a mask (shift, width); 0, 0 for none.
void MaskRun(uint32_t mask, int* shift, int* width) {
  *shift = *width = 0;
  // With no bit set, the loop below would never find a stopping point and would shift past bit 31.
  // For 0xF0F0 the result is shift 4, width 4; the upper run is ignored.
  if (!mask) return;
  while (!(mask >> *shift & 1)) ++*shift;
  while (*shift + *width < 32 && (mask >> (*shift + *width) & 1)) ++*width;
}

// Rebuilding the mask from its lowest run proves there is no second one: 0x07E0 gives shift 5,
// width 6 and (64 - 1) << 5 is 0x07E0 again, while 0x5 rebuilds as 0x1 and fails. An empty mask
// passes only with shift and width 0. The 64-bit 1 keeps a width of 32 valid.
bool FieldsMatch(uint32_t mask, int shift, int width) {
  int s, w;
  MaskRun(mask, &s, &w);
  return s == shift && w == width && (mask == 0 || mask == (uint32_t)(((1ull << w) - 1) << s));
}

// A mask- or palette-described layout: depth, pixel bytes, each mask a
// single run inside the depth (a palette's masks describe its 32-bit
// entries) matching its shift and width, and no overlap.
bool MaskLayoutOk(const ColorData& c) {
  if (c.BitDepth != 8 && c.BitDepth != 16 && c.BitDepth != 24 && c.BitDepth != 32) return false;
  if (c.PixelBytes != c.BitDepth / 8) return false;
  // Depth 32 takes the constant because shifting a 32-bit 1 by 32 is undefined. Depth 16 gives
  // 0xFFFF.
  const uint32_t depthMask = c.BitDepth >= 32 || c.BitDepth == 8 ? 0xFFFFFFFFu : (1u << c.BitDepth) - 1;
  const uint32_t m[5] = {c.RedMask, c.GreenMask, c.BlueMask, c.AlphaMask, c.SpareMask};
  const int shift[5] = {c.RedShift, c.GreenShift, c.BlueShift, c.AlphaShift, c.SpareShift};
  const int width[5] = {c.RedWidth, c.GreenWidth, c.BlueWidth, c.AlphaWidth, c.SpareWidth};
  uint32_t seen = 0;
  for (int i = 0; i < 5; ++i) {
    // seen gathers the masks accepted so far, so a bit claimed by two channels fails at the second
    // one.
    if ((m[i] & ~depthMask) || (m[i] & seen)) return false;
    seen |= m[i];
    // The spare bits need not be one run.
    if (i < 4 && !FieldsMatch(m[i], shift[i], width[i])) return false;
  }
  // Only the lowest spare run is compared: a mask of 0x8001 must come with shift 0 and width 1,
  // and its top bit is accepted without being described.
  if (c.SpareMask) {
    int s, w;
    MaskRun(c.SpareMask, &s, &w);
    if (c.SpareShift != s || c.SpareWidth != w) return false;
  } else if (c.SpareShift != 0 || c.SpareWidth != 0) {
    return false;
  }
  // This is the highest index, not a count, so 255 is the largest value that stays within the 256
  // entries.
  return c.BitDepth != 8 || (c.MaxPaletteIndex >= 0 && c.MaxPaletteIndex <= 255);
}

// Checks a layout given by channel count and size instead of masks. Floats must be 16 or 32 bits,
// and three 16-bit channels must state 3 * 16 / 8 = 6 bytes a pixel.
bool ChannelLayoutOk(const ColorData& c) {
  if (c.ChannelCount < 1 || c.ChannelCount > 4) return false;
  if (c.IsFloat > 1 || (c.IsFloat && c.ChannelBits != 16 && c.ChannelBits != 32)) return false;
  if (c.ChannelBits != 8 && c.ChannelBits != 16 && c.ChannelBits != 32) return false;
  return c.PixelBytes == c.ChannelCount * c.ChannelBits / 8;
}

// Bytes the record needs: per face, level 0 at Pitch (uncompressed) or in
// blocks, each later level packed; 0 when it would not fit the limit.
uint64_t NeededBytes(const BaseImage& img) {
  // Counts of 0 and 1 both mean a single level.
  const int levels = img.MipMapCount > 1 ? img.MipMapCount : 1;
  const int faces = img.CubeFaceCount == 6 ? 6 : 1;
  const int kind = img.Color.FormatType;
  uint64_t w = (uint64_t)img.Width, h = (uint64_t)img.Height, face = 0;
  for (int i = 0; i < levels; ++i) {
    // Blocks cover 4 x 4 pixels and partial ones count whole: a 5 x 5 level takes 2 * 2 blocks, 32
    // bytes in DXT1 and 64 in the 16-byte formats.
    if (kind != 0) face += ((w + 3) / 4) * ((h + 3) / 4) * (kind == kFormatDxt1 ? 8 : 16);
    else face += i == 0 ? (uint64_t)img.Pitch * h : w * h * img.Color.PixelBytes;
    // Each side halves rounding down but stays at least 1, so 8 x 2 is followed by 4 x 1, 2 x 1
    // and 1 x 1.
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return face * faces > kMaxImageBytes ? 0 : face * faces;
}

}  // namespace

int LoadDbimImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  const int64_t size = StreamSize(s);
  uint8_t b[72];
  // Magic and the fixed fields, each its own read.
  if (!ReadExact(s, b, 4) || b[0] != 'D' || b[1] != 'B' || b[2] != 'I' || b[3] != 'M')
    return RefuseImage(ImageRefusal::NotThisFormat);
  for (int offset = 4; offset < 28; offset += 4)
    if (!ReadExact(s, b + offset, 4)) return RefuseImageSaying("DBIM", ImageRefusal::Truncated, "%s", kHeaderCut);
  if (!ReadExact(s, b + 28, 8) || !ReadExact(s, b + 36, 5))
    return RefuseImageSaying("DBIM", ImageRefusal::Truncated, "%s", kHeaderCut);
  const int32_t width = (int32_t)Le32(b + 4), height = (int32_t)Le32(b + 8), pitch = (int32_t)Le32(b + 12);
  const int32_t mips = (int32_t)Le32(b + 16), faces = (int32_t)Le32(b + 20);
  const uint32_t dataOffset = Le32(b + 24);
  const uint64_t dataSize = Le64(b + 28);
  ColorData& c = image->Color;
  // Fields that the chosen layout does not store must read as 0 in the checks below, whatever the
  // caller's image held before.
  FillBytes(&c, 0, sizeof c);
  c.FormatType = b[36];
  c.ChannelCount = b[37];
  c.ChannelBits = b[38];
  c.IsFloat = b[39];
  c.PixelBytes = b[40];
  uint64_t headerEnd = 41;
  // The mask block follows only in an uncompressed record whose channel count or channel bits is
  // 0; with both set, those fields describe the layout alone.
  const bool maskBlock = c.FormatType == 0 && !(c.ChannelCount != 0 && c.ChannelBits != 0);
  if (maskBlock) {
    uint8_t m[31];
    if (!ReadExact(s, m, 31)) return RefuseImageSaying("DBIM", ImageRefusal::Truncated, "%s", kHeaderCut);
    c.BitDepth = m[0];
    c.SpareShift = m[1];
    c.SpareWidth = m[2];
    c.RedWidth = m[3];
    c.GreenWidth = m[4];
    c.BlueWidth = m[5];
    c.AlphaWidth = m[6];
    c.RedShift = m[7];
    c.GreenShift = m[8];
    c.BlueShift = m[9];
    c.AlphaShift = m[10];
    c.RedMask = Le32(m + 11);
    c.GreenMask = Le32(m + 15);
    c.BlueMask = Le32(m + 19);
    c.AlphaMask = Le32(m + 23);
    c.SpareMask = Le32(m + 27);
    // 41 fixed bytes plus the 31 just read.
    headerEnd = 72;
    if (c.BitDepth <= 8) {
      uint8_t count[4];
      if (!ReadExact(s, count, 4)) return RefuseImageSaying("DBIM", ImageRefusal::Truncated, "%s", kHeaderCut);
      c.MaxPaletteIndex = (int32_t)Le32(count);
      if (c.BitDepth != 8) return RefuseImageSaying("DBIM", ImageRefusal::BadField, "%d bits a pixel", c.BitDepth);
      if (!ReadExact(s, c.Palette, 4 * 256)) return RefuseImageSaying("DBIM", ImageRefusal::Truncated, "%s", kHeaderCut);
      // 72 bytes, 4 for the highest index and 1024 of palette: pixel data can start at 1100 at the
      // earliest.
      headerEnd = 76 + 4 * 256;
    }
  }

  // The record must describe an image the engine can hold.
  if (width <= 0 || height <= 0 || (faces != 0 && faces != 6))
    return RefuseImageSaying("DBIM", ImageRefusal::BadField, "size %d x %d, %d faces", width, height, faces);
  if (mips < 0 || mips > MaxMipLevels((uint32_t)width, (uint32_t)height))
    return RefuseImageSaying("DBIM", ImageRefusal::BadField, "%d mip levels for %d x %d", mips, width, height);
  if (c.FormatType > kFormatBc7Srgb)
    return RefuseImageSaying("DBIM", ImageRefusal::BadField, "format type %u", c.FormatType);
  if (c.FormatType != 0) {
    if (c.ChannelCount || c.ChannelBits || c.IsFloat || c.PixelBytes != 4 || pitch != 0)
      return RefuseImageSaying("DBIM", ImageRefusal::BadField, "a compressed layout with channel fields or a pitch");
    // Saved because the layout is reinitialised on the next line, and written back after it.
    const uint8_t kind = c.FormatType;
    InitArgb32ColorData(&c);
    c.FormatType = kind;
    // Average bits a pixel: a block of 16 pixels takes 8 bytes in DXT1, which is 4 bits each, and
    // 16 bytes otherwise, which is 8.
    c.BitDepth = kind == kFormatDxt1 ? 4 : 8;
  } else {
    if (maskBlock ? !MaskLayoutOk(c) : !ChannelLayoutOk(c))
      return RefuseImageSaying("DBIM", ImageRefusal::BadField, "the colour layout does not hold together");
    // Rows may be padded but not short: 100 pixels of 3 bytes need a pitch of at least 300. The
    // sign is tested first because a negative pitch would turn huge in the unsigned comparison.
    if (pitch < 0 || (uint64_t)pitch < (uint64_t)c.PixelBytes * (uint64_t)width)
      return RefuseImageSaying("DBIM", ImageRefusal::BadField, "pitch %d for %d pixels of %d bytes", pitch, width,
                               c.PixelBytes);
  }
  // Stored before the remaining checks because NeededBytes reads them from the image.
  image->Width = width;
  image->Height = height;
  image->Pitch = pitch;
  image->MipMapCount = mips;
  image->CubeFaceCount = faces;
  const uint64_t needed = NeededBytes(*image);
  if (needed == 0) return RefuseImageSaying("DBIM", ImageRefusal::OverLimits, "the image passes the largest size");
  // The stated size may exceed the need, and the surplus is loaded too; the data may not start
  // inside the header.
  if (dataSize < needed || dataOffset < headerEnd)
    return RefuseImageSaying("DBIM", ImageRefusal::BadField, "data of %llu bytes at %u, the image needs %llu after %llu",
                             (unsigned long long)dataSize, dataOffset, (unsigned long long)needed,
                             (unsigned long long)headerEnd);
  // Must precede the casts below, where a negative size would become a huge unsigned one and let
  // any offset through.
  if (size < 0) return RefuseImageSaying("DBIM", ImageRefusal::StreamFailed, "the data's size is unknown");
  // Subtracting avoids a sum of offset and size that could wrap around. With a 1000-byte file and
  // offset 200, up to 800 bytes are accepted.
  if (dataOffset > (uint64_t)size || dataSize > (uint64_t)size - dataOffset)
    return RefuseImageSaying("DBIM", ImageRefusal::Truncated, "data of %llu bytes at %u, the file holds %lld",
                             (unsigned long long)dataSize, dataOffset, (long long)size);
  // Tests dataSize and not needed, since dataSize is what gets allocated.
  if (!ImageOutputFits(dataSize)) return RefuseImageOverLimits("DBIM", "the image", dataSize, GetImageOutputLimit());
  if (headerOnly) return 0;

  uint8_t* data = static_cast<uint8_t*>(RZ_ALLOC((size_t)dataSize));
  if (!data)
    return RefuseImageSaying("DBIM", ImageRefusal::OutOfMemory, "no memory for %llu bytes", (unsigned long long)dataSize);
  // The data need not follow the header directly, so the gap is skipped by seeking.
  const bool sought = Seek(s, dataOffset);
  if (!sought || !ReadExact(s, data, (size_t)dataSize)) {
    RZ_FREE(data);
    return RefuseImageSaying("DBIM", sought ? ImageRefusal::Truncated : ImageRefusal::StreamFailed,
                             "the data could not be read");
  }
  // From here the image holds the buffer, filled with every face and level as laid out in the
  // file.
  image->Pixels = data;
  return 0;
}

}  // namespace ReRaz
