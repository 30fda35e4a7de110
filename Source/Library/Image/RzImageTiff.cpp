// TIFF loader over libtiff: client procedures over the engine stream (no
// mapping, writes ignored), strip images through libtiff's RGBA conversion
// into A8R8G8B8. Rows are read a bounded group at a time and converted
// straight into the image, so neither a tall strip nor many samples per pixel
// make the load hold more than the working set besides the image; the strips
// are checked against what the file holds before the image is allocated.
// libtiff's warnings and errors go to the engine log, a few per image: its
// Windows defaults open message boxes, and a damaged picture must not stop
// the game.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <tiffio.h>

#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Image/RzImageRead.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace imageread;

namespace {

struct TiffClient {
  LoaderStream* stream;
  int64_t end;
  bool cutShort;  // a read or seek asked for bytes past the end
};

// Messages without an open image (the per-image handlers take the rest).
void LogTiffMessage(const char* kind, const char* module, const char* format, va_list args) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, "TIFF %s: %s: ", kind, module ? module : "");
  if (n > 0 && (size_t)n < sizeof text) std::vsnprintf(text + n, sizeof text - (size_t)n, format, args);
  AddLogNarrow(text);
}

void TiffWarning(const char* module, const char* format, va_list args) {
  LogTiffMessage("warning", module, format, args);
}
void TiffError(const char* module, const char* format, va_list args) {
  LogTiffMessage("error", module, format, args);
}

void RouteTiffMessagesToLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetWarningHandler(TiffWarning);
    TIFFSetErrorHandler(TiffError);
  });
}

// The messages about one image: into its capped log, and handled.
int TiffImageMessage(TIFF*, void* log, const char*, const char* format, va_list args) {
  static_cast<DecoderLog*>(log)->FormatV(format, args);
  return 1;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t client) { return (toff_t) static_cast<TiffClient*>(client)->end; }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// Colour samples the RGBA conversion reads per pixel for a photometric
// interpretation; it reads one more at most, the alpha.
int ColourSamples(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_LOGL: return 1;
    case PHOTOMETRIC_SEPARATED: return 4;
    default: return 3;
  }
}

// An open image and its conversion, closed together.
struct TiffImage {
  TIFF* tif = nullptr;
  TIFFRGBAImage rgba;
  bool begun = false;
  ~TiffImage() {
    if (begun) TIFFRGBAImageEnd(&rgba);
    if (tif) TIFFClose(tif);
  }
};

// How the rows are read: raw rows of `scanline` bytes for each of `planes`
// planes (separate planes: colour, then alpha), `groupRows` at a time, row
// by row or, where the codec cannot serve single rows, whole strips of
// `rowsPerStrip`.
struct TiffRows {
  uint64_t scanline;
  int planes;
  int planeOf[4];
  uint32_t groupRows;
  uint32_t rowsPerStrip;
  bool wholeStrips;
  uint32_t blockRows;  // rows of a subsampling block (contiguous YCbCr), else 1
};

// The most bytes a codec makes of one stored byte, 0 where no bound is
// kept here: a PackBits run of 128 from 2 bytes; an LZW code of at least 9
// bits gives one table string, shorter than 8192 bytes (libtiff's table,
// spare entries for lax writers included, holds fewer); deflate's 258 bytes
// from 2 bits.
uint64_t MostBytesPerByte(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 8192 * 8 / 9 + 1;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    default: return 0;
  }
}

// The most bytes old-style JPEG makes of one stored byte: an 8 x 8 block of
// 64 samples takes two bits at least (a one-bit code for its first
// coefficient, one for the end of the block), and where libtiff has the
// library undo the chroma subsampling each coded sample gives at most four
// (four samples a pixel, the full-size component among them).
constexpr uint64_t kOldJpegBytesPerByte = 256 * 4;

// Old-style JPEG: the codec reads one stream, the interchange-format block
// and then every strip in turn, each cut at the end of the data as libtiff
// cuts it (an offset past the end gives nothing, a count of 0 runs to the
// end); it ends the stream with an end-of-image mark, and the library fills
// what the data does not reach. All of it together must be able to make the
// rows before the image is reserved.
ImageRefusal CheckOldJpegStream(TIFF* tif, const TiffRows& rows, uint32_t height, int64_t end, DecoderLog* log) {
  const uint64_t dataEnd = end > 0 ? (uint64_t)end : 0;
  const uint64_t needed = TIFFVStripSize64(tif, height) * (uint64_t)rows.planes;
  const uint64_t least = needed / kOldJpegBytesPerByte + (needed % kOldJpegBytesPerByte != 0);
  auto within = [dataEnd](uint64_t offset, uint64_t bytes) {
    if (offset == 0 || offset >= dataEnd) return uint64_t{0};
    return bytes == 0 || bytes > dataEnd - offset ? dataEnd - offset : bytes;
  };
  uint64_t at = 0, length = 0;
  TIFFGetField(tif, TIFFTAG_JPEGIFOFFSET, &at);
  TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &length);
  uint64_t have = within(at, length);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  for (uint32_t s = 0; s < strips && have < least; ++s)
    have += within(TIFFGetStrileOffset(tif, s), TIFFGetStrileByteCount(tif, s));
  if (have >= least) return ImageRefusal::None;
  log->Format("old-style JPEG data of %llu bytes cannot make the %llu bytes of its rows: not loaded",
              (unsigned long long)have, (unsigned long long)needed);
  return ImageRefusal::Truncated;
}

// The strips the rows need, against the data: each lies inside it (libtiff
// fails on the first read past the end) and holds at least what its codec
// needs for the strip's rows.
ImageRefusal CheckStrips(TIFF* tif, const TiffRows& rows, uint32_t height, uint16_t compression, int64_t end,
                         DecoderLog* log) {
  if (compression == COMPRESSION_OJPEG) return CheckOldJpegStream(tif, rows, height, end, log);
  const uint64_t ratio = MostBytesPerByte(compression);
  const uint32_t perPlane = (height - 1) / rows.rowsPerStrip + 1;
  for (int p = 0; p < rows.planes; ++p) {
    for (uint32_t s = 0; s < perPlane; ++s) {
      const uint32_t strip = TIFFComputeStrip(tif, s * rows.rowsPerStrip, (uint16_t)rows.planeOf[p]);
      const uint64_t offset = TIFFGetStrileOffset(tif, strip), bytes = TIFFGetStrileByteCount(tif, strip);
      if (offset > (uint64_t)end || bytes > (uint64_t)end - offset) {
        log->Format("strip %u claims %llu bytes at %llu, the data ends at %lld: not loaded", strip,
                    (unsigned long long)bytes, (unsigned long long)offset, (long long)end);
        return ImageRefusal::Truncated;
      }
      const uint32_t n = height - s * rows.rowsPerStrip < rows.rowsPerStrip ? height - s * rows.rowsPerStrip
                                                                          : rows.rowsPerStrip;
      const uint64_t needed = TIFFVStripSize64(tif, n);
      if (ratio && needed / ratio + (needed % ratio != 0) > bytes) {
        log->Format("strip %u holds %llu bytes, its %u rows need %llu: not loaded", strip,
                    (unsigned long long)bytes, n, (unsigned long long)needed);
        return ImageRefusal::Truncated;
      }
    }
  }
  return ImageRefusal::None;
}

// Rows per group: as many as half the working set holds, a whole number of
// subsampling blocks (contiguous YCbCr) or of strips (separate planes, whose
// strips are read one plane after the other and must not be re-read); 0 when
// not even one such unit fits.
uint32_t GroupRows(uint64_t rowBytes, uint32_t unit, uint32_t height) {
  const uint64_t room = GetImageLoadWorkingSetLimit() / 2;
  const uint64_t rows = rowBytes ? room / rowBytes : height;
  const uint64_t units = rows / unit;
  if (units == 0) return 0;
  return units * unit >= height ? height : (uint32_t)(units * unit);
}

// What a file that libtiff would not open is: the version after the byte
// order mark tells a TIFF (42, or 43 for the large form) from other data, and
// a TIFF whose directory lies past the end is cut short.
ImageRefusal UnopenedTiff(LoaderStream* s, int64_t start, bool little, bool cutShort) {
  uint8_t v[2];
  if (!Seek(s, start + 2) || !ReadExact(s, v, 2)) return ImageRefusal::Truncated;
  const unsigned version = little ? v[0] | v[1] << 8 : v[0] << 8 | v[1];
  if (version != 42 && version != 43) return ImageRefusal::NotThisFormat;
  return cutShort ? ImageRefusal::Truncated : ImageRefusal::Corrupt;
}

// libtiff's RGBA pixels (red in the low byte) become B, G, R, A.
void SwapRedAndBlue(uint32_t* row, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t v = row[x];
    row[x] = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
  }
}

// The last block of subsampled rows when the image ends inside it: libtiff
// reads no row past the image, so the block comes from its strip read whole
// (checked against the working set with the rows). `plane` holds the rows
// from `row` on.
bool ReadLastBlock(TIFF* tif, const TiffRows& rows, uint32_t row, uint32_t height, uint8_t* plane) {
  const uint32_t first = height - height % rows.blockRows;
  const uint32_t stripFirst = first / rows.rowsPerStrip * rows.rowsPerStrip;
  const uint64_t stripBytes = TIFFVStripSize64(tif, height - stripFirst);
  uint8_t* strip = static_cast<uint8_t*>(RZ_ALLOC((size_t)stripBytes));
  bool ok = strip && TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), strip, (tmsize_t)stripBytes) ==
                         (tmsize_t)stripBytes;
  if (ok)
    CopyBytes(plane + TIFFVStripSize64(tif, first - row), strip + TIFFVStripSize64(tif, first - stripFirst),
              (size_t)TIFFVStripSize64(tif, height - first));
  if (strip) RZ_FREE(strip);
  return ok;
}

// Bytes ReadLastBlock holds besides the rows, 0 when the image ends on a block.
uint64_t LastBlockStripBytes(TIFF* tif, const TiffRows& rows, uint32_t height) {
  if (rows.wholeStrips || height % rows.blockRows == 0) return 0;
  const uint32_t first = height - height % rows.blockRows;
  return TIFFVStripSize64(tif, height - first / rows.rowsPerStrip * rows.rowsPerStrip);
}

}  // namespace

tmsize_t TiffReadCallback(thandle_t client, void* buffer, tmsize_t size) {
  TiffClient* c = static_cast<TiffClient*>(client);
  const int64_t here = Tell(c->stream);
  const int64_t left = here >= 0 && c->end > here ? c->end - here : 0;
  if (size > left) {
    size = (tmsize_t)left;
    c->cutShort = true;
  }
  if (size <= 0) return 0;
  return (tmsize_t)c->stream->funcs.read(buffer, 1, (size_t)size, c->stream->handle);
}

toff_t TiffSeekCallback(thandle_t client, toff_t offset, int origin) {
  TiffClient* c = static_cast<TiffClient*>(client);
  Seek(c->stream, (int64_t)offset, origin == SEEK_CUR ? kSeekCurrent : origin == SEEK_END ? kSeekEnd : kSeekSet);
  const int64_t at = Tell(c->stream);
  // The stream stops at its end: libtiff asked for a place past the data.
  if (origin == SEEK_SET && (uint64_t)at < (uint64_t)offset) c->cutShort = true;
  return (toff_t)at;
}

tmsize_t TiffWriteCallback(thandle_t, void*, tmsize_t size) { return size; }

int LoadTiffImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  TiffClient client{s, 0, false};
  const int64_t start = Tell(s);
  if (start < 0 || !Seek(s, 0, kSeekEnd)) return RefuseImage(ImageRefusal::StreamFailed);
  client.end = Tell(s);
  Seek(s, start);
  uint8_t mark[2];
  if (!ReadExact(s, mark, 2) || !((mark[0] == 'I' && mark[1] == 'I') || (mark[0] == 'M' && mark[1] == 'M')))
    return RefuseImage(ImageRefusal::NotThisFormat);
  Seek(s, -2, kSeekCurrent);

  RouteTiffMessagesToLog();
  DecoderLog log("TIFF");
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return RefuseImage(ImageRefusal::OutOfMemory);
  // No single allocation of libtiff's may pass the working set.
  const uint64_t budget = GetImageLoadWorkingSetLimit();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)budget);
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffImageMessage, &log);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffImageMessage, &log);
  TiffImage t;
  t.tif = TIFFClientOpenExt("Read", "r", &client, TiffReadCallback, TiffWriteCallback, TiffSeekCallback, TiffClose,
                            TiffSize, TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!t.tif) return RefuseImage(UnopenedTiff(s, start, mark[0] == 'I', client.cutShort));
  uint32_t width = 0, height = 0;
  TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &width);
  const uint64_t pitch = (uint64_t)width * 4;
  if (width == 0 || height == 0 || width > INT32_MAX) return RefuseImage(ImageRefusal::BadField);
  if (!ImageOutputFits(pitch * height))
    return RefuseImageOverLimits("TIFF", "the image", pitch * height, GetImageOutputLimit());
  char message[1024];
  if (!TIFFRGBAImageBegin(&t.rgba, t.tif, 1, message)) {
    log.Line(message);
    return RefuseImage(ImageRefusal::Unsupported);
  }
  t.begun = true;

  // Samples the conversion would only step over are refused: each costs
  // memory and decoding for nothing.
  const uint16_t photometric = t.rgba.photometric;
  const int readable = ColourSamples(photometric) + 1;
  if (t.rgba.samplesperpixel > readable) {
    log.Format("%u samples per pixel, the conversion reads at most %d: not loaded", t.rgba.samplesperpixel,
               readable);
    RecordImageRefusal(ImageRefusal::OverLimits);
    return kImageOverLimits;
  }
  // Tiles are not read here: the next decoder may try them.
  if (TIFFIsTiled(t.tif)) {
    log.Line("tiled images are not read");
    return RefuseImage(ImageRefusal::Unsupported);
  }
  TiffRows rows;
  rows.scanline = TIFFScanlineSize64(t.tif);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t.tif, TIFFTAG_COMPRESSION, &compression);
  uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(t.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rows.rowsPerStrip = rowsPerStrip == 0 || rowsPerStrip > height ? height : rowsPerStrip;
  // Old-style JPEG decodes whole strips only: libtiff ends its session after
  // the first row read alone, and refuses a single row of subsampled data.
  rows.wholeStrips = compression == COMPRESSION_OJPEG;
  rows.blockRows = 1;
  uint32_t unit = 1;
  if (t.rgba.isContig) {
    rows.planes = 1;
    rows.planeOf[0] = 0;
    if (photometric == PHOTOMETRIC_YCBCR) {
      uint16_t horizontal = 1, vertical = 1;
      TIFFGetFieldDefaulted(t.tif, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
      if (vertical == 0) return RefuseImage(ImageRefusal::BadField);
      unit = rows.blockRows = vertical;
    }
  } else {
    const int colour = ColourSamples(photometric) == 1 ? 1 : 3;
    rows.planes = 0;
    for (int p = 0; p < colour; ++p) rows.planeOf[rows.planes++] = p;
    if (t.rgba.alpha) rows.planeOf[rows.planes++] = colour;
  }
  if (!t.rgba.isContig || rows.wholeStrips) unit = rows.rowsPerStrip;
  if (rows.scanline == 0) return RefuseImage(ImageRefusal::BadField);
  rows.groupRows = GroupRows(rows.scanline * (uint64_t)rows.planes, unit, height);
  if (rows.groupRows == 0)
    return RefuseImageOverLimits("TIFF", "a group of rows", rows.scanline * rows.planes * unit, budget / 2);
  if (LastBlockStripBytes(t.tif, rows, height) > budget / 2)
    return RefuseImageOverLimits("TIFF", "the strip of the last rows", LastBlockStripBytes(t.tif, rows, height),
                                 budget / 2);

  InitArgb32ColorData(&image->Color);
  image->Width = (int32_t)width;
  image->Height = (int32_t)height;
  image->Pitch = (int32_t)pitch;
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  if (headerOnly) return 0;

  // The file's orientation, turned top-down and left to right.
  const uint16_t o = t.rgba.orientation;
  const bool flipY = o == ORIENTATION_BOTLEFT || o == ORIENTATION_LEFTBOT || o == ORIENTATION_BOTRIGHT ||
                     o == ORIENTATION_RIGHTBOT;
  const bool mirror = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_RIGHTTOP || o == ORIENTATION_BOTRIGHT ||
                      o == ORIENTATION_RIGHTBOT;
  const ImageRefusal missing = CheckStrips(t.tif, rows, height, compression, client.end, &log);
  if (missing != ImageRefusal::None) return RefuseImage(missing);
  // A group's raw rows as libtiff sizes them: a short last block of
  // subsampled rows still takes the whole block.
  const size_t planeBytes = (size_t)TIFFVStripSize64(t.tif, rows.groupRows);
  uint8_t* raw = static_cast<uint8_t*>(RZ_ALLOC(planeBytes * (size_t)rows.planes));
  uint8_t* pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)));
  bool ok = raw && pixels && planeBytes != 0;
  uint32_t* out = reinterpret_cast<uint32_t*>(pixels);
  for (uint32_t row = 0; ok && row < height; row += rows.groupRows) {
    const uint32_t n = height - row < rows.groupRows ? height - row : rows.groupRows;
    // A short last group leaves no byte of an earlier one behind.
    if (n % unit) FillBytes(raw, 0, planeBytes * (size_t)rows.planes);
    for (int p = 0; ok && p < rows.planes; ++p) {
      uint8_t* plane = raw + planeBytes * p;
      if (rows.wholeStrips) {
        for (uint32_t i = 0; ok && i < n; i += rows.rowsPerStrip) {
          const uint32_t strip = TIFFComputeStrip(t.tif, row + i, (uint16_t)rows.planeOf[p]);
          const uint32_t k = n - i < rows.rowsPerStrip ? n - i : rows.rowsPerStrip;
          const tmsize_t bytes = (tmsize_t)TIFFVStripSize64(t.tif, k);
          ok = TIFFReadEncodedStrip(t.tif, strip, plane + TIFFVStripSize64(t.tif, i), bytes) == bytes;
        }
      } else {
        for (uint32_t i = 0; ok && i < n; ++i)
          ok = TIFFReadScanline(t.tif, plane + rows.scanline * i, row + i, (uint16_t)rows.planeOf[p]) == 1;
        if (ok && row + n == height && LastBlockStripBytes(t.tif, rows, height))
          ok = ReadLastBlock(t.tif, rows, row, height, plane);
      }
    }
    if (!ok) break;
    const uint32_t first = flipY ? height - 1 - row : row;
    uint32_t* at = out + (size_t)first * width;
    const int32_t toSkew = flipY ? -(int32_t)(2 * width) : 0;
    if (rows.planes == 1 && t.rgba.isContig) {
      t.rgba.put.contig(&t.rgba, at, 0, first, width, n, 0, toSkew, raw);
    } else {
      uint8_t* r = raw;
      uint8_t* g = rows.planes >= 3 ? raw + planeBytes : raw;
      uint8_t* b = rows.planes >= 3 ? raw + 2 * planeBytes : raw;
      uint8_t* a = t.rgba.alpha ? raw + planeBytes * (rows.planes - 1) : nullptr;
      t.rgba.put.separate(&t.rgba, at, 0, first, width, n, 0, toSkew, r, g, b, a);
    }
    for (uint32_t i = 0; i < n; ++i) SwapRedAndBlue(out + (size_t)(flipY ? first - i : first + i) * width, width);
  }
  // Rows libtiff could not read: the data ended early, or did not decode.
  const ImageRefusal why = !raw || !pixels ? ImageRefusal::OutOfMemory
                           : client.cutShort ? ImageRefusal::Truncated
                                             : ImageRefusal::Corrupt;
  if (raw) RZ_FREE(raw);
  if (!ok) {
    if (pixels) RZ_FREE(pixels);
    return RefuseImage(why);
  }
  image->Pixels = pixels;
  if (mirror) MirrorBaseImageHorizontal(image);
  return 0;
}

}  // namespace ReRaz
