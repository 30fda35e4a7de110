// TIFF loader over libtiff: client procedures over the engine stream (no
// mapping, writes ignored), RGBA strips into A8R8G8B8. libtiff's warnings
// and errors go to the engine log: its Windows defaults open message boxes,
// and a damaged picture must not stop the game on one.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <tiffio.h>

#include "RzImageDecode.h"
#include "RzImageRead.h"
#include "RzLog.h"
#include "RzMemory.h"

namespace ReRaz {

using namespace imageread;

namespace {

// Handed to libtiff as its client handle and passed back to the callbacks. It lives on
// LoadTiffImage's stack, so the TIFF must be closed before that function returns. end is the
// offset of the stream's end, which TiffReadCallback uses to cut reads.
struct TiffClient {
  LoaderStream* stream;
  int64_t end;
};

void LogTiffMessage(const char* kind, const char* module, const char* format, va_list args) {
  char text[512];
  // Prefix and message share one buffer: n is where the message starts. If the prefix alone fills
  // the buffer the message is dropped, and a long message is cut, still with its terminating 0.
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
  // libtiff's handlers are global to the process, so they are set once; call_once makes loads on
  // other threads wait until both are in place.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetWarningHandler(TiffWarning);
    TIFFSetErrorHandler(TiffError);
  });
}

// The caller owns the stream, so closing the TIFF leaves it open.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t client) { return (toff_t) static_cast<TiffClient*>(client)->end; }
// 0 tells libtiff that no mapping is available, which makes it fetch data through
// TiffReadCallback.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

tmsize_t TiffReadCallback(thandle_t client, void* buffer, tmsize_t size) {
  TiffClient* c = static_cast<TiffClient*>(client);
  const int64_t here = Tell(c->stream);
  const int64_t left = here >= 0 && c->end > here ? c->end - here : 0;
  // A request past the end is cut to what is left: at position 90 of 100, a request for 64 bytes
  // becomes 10. A failed Tell counts as nothing left.
  if (size > left) size = (tmsize_t)left;
  if (size <= 0) return 0;
  return (tmsize_t)c->stream->funcs.read(buffer, 1, (size_t)size, c->stream->handle);
}

toff_t TiffSeekCallback(thandle_t client, toff_t offset, int origin) {
  TiffClient* c = static_cast<TiffClient*>(client);
  // toff_t is unsigned; the cast to int64_t gives a backward relative offset its negative sign
  // again.
  Seek(c->stream, (int64_t)offset, origin == SEEK_CUR ? kSeekCurrent : origin == SEEK_END ? kSeekEnd : kSeekSet);
  return (toff_t)Tell(c->stream);
}

tmsize_t TiffWriteCallback(thandle_t, void*, tmsize_t size) { return size; }

int LoadTiffImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  TiffClient client{s, 0};
  const int64_t start = Tell(s);
  if (start < 0 || !Seek(s, 0, kSeekEnd)) return -1;
  client.end = Tell(s);
  Seek(s, start);
  uint8_t mark[2];
  if (!ReadExact(s, mark, 2) || !((mark[0] == 'I' && mark[1] == 'I') || (mark[0] == 'M' && mark[1] == 'M')))
    return -1;
  // Puts back the two byte-order bytes tested above.
  Seek(s, -2, kSeekCurrent);

  RouteTiffMessagesToLog();
  TIFF* tif = TIFFClientOpen("Read", "r", &client, TiffReadCallback, TiffWriteCallback, TiffSeekCallback,
                             TiffClose, TiffSize, TiffMap, TiffUnmap);
  if (!tif) return -1;
  uint32_t width = 0, height = 0, rowsPerStrip = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  // A missing, zero or oversized value means one strip for the whole picture. libtiff's default
  // for an absent tag is the largest 32-bit number, so without this cap the strip buffer size
  // would be absurd.
  if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0 || rowsPerStrip > height)
    rowsPerStrip = height;
  const uint64_t pitch = (uint64_t)width * 4;
  if (width == 0 || height == 0 || width > INT32_MAX || pitch * height > kMaxImageBytes) {
    TIFFClose(tif);
    return -1;
  }
  InitArgb32ColorData(&image->Color);
  image->Width = (int32_t)width;
  image->Height = (int32_t)height;
  image->Pitch = (int32_t)pitch;
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  if (headerOnly) {
    TIFFClose(tif);
    return 0;
  }

  uint8_t* strip = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * rowsPerStrip)));
  uint8_t* pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)));
  bool ok = strip && pixels;
  for (uint32_t row = 0; ok && row < height; row += rowsPerStrip) {
    // libtiff wants the first row of a strip here; stepping by rowsPerStrip keeps row on such a
    // boundary.
    if (!TIFFReadRGBAStrip(tif, row, reinterpret_cast<uint32_t*>(strip))) {
      ok = false;
      break;
    }
    // The strip comes bottom row first; red in the low byte, alpha on top.
    const uint32_t n = height - row < rowsPerStrip ? height - row : rowsPerStrip;
    // Turns the strip over within its own rows. With height 10 and 4 rows per strip, the last
    // strip has row 8 and n 2: its first line goes to row 9, its second to row 8.
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* in = strip + (size_t)i * pitch;
      uint8_t* out = pixels + (size_t)(row + n - 1 - i) * pitch;
      for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
    }
  }
  // Closed on success and failure alike, while client is still alive.
  TIFFClose(tif);
  if (strip) RZ_FREE(strip);
  if (!ok) {
    if (pixels) RZ_FREE(pixels);
    return -1;
  }
  // The image receives the buffer only here; on the failure paths it is freed and Pixels is left
  // untouched.
  image->Pixels = pixels;
  return 0;
}

}  // namespace ReRaz
