// JPEG loader over libjpeg: the engine's source manager reads the engine
// stream in 4096-byte blocks, libjpeg's errors long-jump back into the
// loader, and each decoded scan line is converted straight into the image
// (grey as an 8-bit grey ramp, colour and CMYK as R8G8B8).
#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Image/RzImageRead.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace imageread;

namespace {

constexpr size_t kJpegBlock = 4096;

struct JpegSource {
  jpeg_source_mgr pub;
  JOCTET* buffer;
  uint8_t startOfFile;
  LoaderStream* stream;
  int64_t end;  // the stream's end position, taken at set-up
  bool ranOut;  // the data ended and an end-of-image marker stood in
};

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  DecoderLog* log;  // the library's messages about this image
};

}  // namespace

void JpegInitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = 1;
}

boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  const int64_t here = Tell(src->stream);
  const uint64_t left = here >= 0 && src->end > here ? (uint64_t)(src->end - here) : 0;
  const size_t count = left < kJpegBlock ? (size_t)left : kJpegBlock;
  size_t got = count ? src->stream->funcs.read(src->buffer, 1, count, src->stream->handle) : 0;
  if (got == 0) {
    src->ranOut = true;
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // Data cut short: an end-of-image marker ends it, the image keeps the
    // rows decoded so far.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = got;
  src->startOfFile = 0;
  return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  while ((size_t)count > src->pub.bytes_in_buffer) {
    count -= (long)src->pub.bytes_in_buffer;
    JpegFillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= (size_t)count;
}

namespace {
void JpegTermSource(j_decompress_ptr) {}
}  // namespace

void JpegSetupStreamSource(j_decompress_ptr cinfo, LoaderStream* stream) {
  if (!cinfo->src) {
    JpegSource* src = static_cast<JpegSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBlock));
    cinfo->src = &src->pub;
  }
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->pub.init_source = JpegInitSource;
  src->pub.fill_input_buffer = JpegFillInputBuffer;
  src->pub.skip_input_data = JpegSkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegTermSource;
  src->stream = stream;
  src->ranOut = false;
  const int64_t here = Tell(stream);
  Seek(stream, 0, kSeekEnd);
  src->end = Tell(stream);
  Seek(stream, here < 0 ? 0 : here, kSeekSet);
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

void JpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

namespace {

// The library's messages go to the engine log, a few per image.
void JpegOutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  reinterpret_cast<JpegError*>(cinfo->err)->log->Line(text);
}

// Why libjpeg gave up on an image: its message code, and whether the data had
// run out by then (what it then reports is a consequence, not the cause).
ImageRefusal JpegRefusal(int code, bool ranOut) {
  switch (code) {
    case JERR_NO_SOI: return ImageRefusal::NotThisFormat;
    case JERR_OUT_OF_MEMORY: return ImageRefusal::OutOfMemory;
    case JERR_NO_BACKING_STORE:  // a whole-image buffer past the working set
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return ImageRefusal::OverLimits;
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_CCIR601_NOTIMPL: return ImageRefusal::Unsupported;
    case JERR_EMPTY_IMAGE: return ImageRefusal::BadField;
    default: return ranOut ? ImageRefusal::Truncated : ImageRefusal::Corrupt;
  }
}

uint64_t RoundUp(uint64_t value, uint64_t step) { return step ? (value + step - 1) / step * step : value; }

// Memory the library needs for this image besides the output: whole-image
// coefficient buffers when the file has several scans (progressive, or
// components in scans of their own), sized as libjpeg sizes them; and its row
// buffers, bounded generously: per component three groups of context rows
// of up to 16-pixel blocks, and the colour rows.
uint64_t JpegWorkingBytes(j_decompress_ptr cinfo) {
  uint64_t bytes = 256 * 1024;  // tables, entropy decoders, the source buffer
  const bool multiScan = jpeg_has_multiple_scans(cinfo) != 0;
  for (int ci = 0; ci < cinfo->num_components; ++ci) {
    const jpeg_component_info& c = cinfo->comp_info[ci];
    const uint64_t blocksWide = RoundUp(c.width_in_blocks, (uint64_t)c.h_samp_factor);
    const uint64_t blocksHigh = RoundUp(c.height_in_blocks, (uint64_t)c.v_samp_factor);
    if (multiScan) bytes += blocksWide * blocksHigh * sizeof(JBLOCK);
    bytes += (blocksWide * 16 + 64) * (uint64_t)c.v_samp_factor * 16 * 3;
  }
  bytes += ((uint64_t)cinfo->output_width + 64) * (uint64_t)cinfo->num_components *
           (uint64_t)cinfo->max_v_samp_factor * 16;
  return bytes;
}

void StoreJpegRow(const JSAMPLE* in, uint8_t* out, JDIMENSION width, int components) {
  switch (components) {
    case 1:
      CopyBytes(out, in, width);
      break;
    case 3:
      for (JDIMENSION x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      break;
    default:
      // Cyan, magenta, yellow, black: each colour scaled by the black byte.
      for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        out[0] = (uint8_t)(k * in[2] / 255);
        out[1] = (uint8_t)(k * in[1] / 255);
        out[2] = (uint8_t)(k * in[0] / 255);
      }
      break;
  }
}

// libjpeg's errors long-jump back into this frame: nothing made after the
// set-jump point may need destruction.
int DecodeJpegToBaseImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  uint8_t first = 0;
  const size_t got = s->funcs.read(&first, 1, 1, s->handle);
  Seek(s, 0);
  if (got != 1 || first != 0xFF) return RefuseImage(ImageRefusal::NotThisFormat);

  jpeg_decompress_struct cinfo;
  JpegError error;
  DecoderLog log("JPEG");
  FillBytes(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = JpegErrorExit;
  error.pub.output_message = JpegOutputMessage;
  error.log = &log;
  uint8_t* volatile pixels = nullptr;
  if (setjmp(error.jump)) {
    const JpegSource* src = reinterpret_cast<const JpegSource*>(cinfo.src);
    const ImageRefusal why = JpegRefusal(error.pub.msg_code, src && src->ranOut);
    jpeg_destroy_decompress(&cinfo);
    if (pixels) RZ_FREE(pixels);
    return RefuseImage(why);
  }
  jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
  // Everything the library allocates counts against the load's working set,
  // its whole-image coefficient buffers included.
  const uint64_t budget = GetImageLoadWorkingSetLimit();
  cinfo.mem->max_memory_to_use = budget > (uint64_t)LONG_MAX ? LONG_MAX : (long)budget;
  JpegSetupStreamSource(&cinfo, s);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_calc_output_dimensions(&cinfo);
  const int components = cinfo.out_color_components;
  // Both modes refuse what the full load cannot take, before decompression
  // starts (a multi-scan image is read whole into the library's buffers by
  // jpeg_start_decompress), and before any other refusal lets the next
  // decoder try.
  const JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
  const int stored = components >= 4 ? 3 : components;
  const uint64_t pitch = (uint64_t)width * stored;
  const uint64_t working = JpegWorkingBytes(&cinfo);
  if (!ImageOutputFits(pitch * height) || !ImageWorkFits(working)) {
    jpeg_destroy_decompress(&cinfo);
    return ImageOutputFits(pitch * height)
               ? RefuseImageOverLimits("JPEG", "decoding", working, GetImageLoadWorkingSetLimit())
               : RefuseImageOverLimits("JPEG", "the image", pitch * height, GetImageOutputLimit());
  }
  // The layout follows the components libjpeg will deliver; other counts
  // have no layout and are refused.
  if ((components != 1 && components != 3 && components != 4) || width == 0 || height == 0 ||
      width > INT32_MAX) {
    jpeg_destroy_decompress(&cinfo);
    return RefuseImage(components != 1 && components != 3 && components != 4 ? ImageRefusal::Unsupported
                                                                              : ImageRefusal::BadField);
  }
  if (components == 1) InitGray8ColorData(&image->Color);
  else InitRgb24ColorData(&image->Color);
  if (headerOnly) {
    image->Width = (int32_t)cinfo.image_width;
    image->Height = (int32_t)cinfo.image_height;
    image->Pitch = 0;
    image->Pixels = nullptr;
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }

  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != components || cinfo.output_width != width || cinfo.output_height != height) {
    jpeg_destroy_decompress(&cinfo);
    return RefuseImage(ImageRefusal::Corrupt);
  }
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               width * (JDIMENSION)components, 1);
  pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)));
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    return RefuseImage(ImageRefusal::OutOfMemory);
  }
  while (cinfo.output_scanline < height) {
    const JDIMENSION y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      RZ_FREE(pixels);
      return RefuseImage(ImageRefusal::Corrupt);
    }
    StoreJpegRow(row[0], pixels + (size_t)y * pitch, width, components);
  }
  jpeg_finish_decompress(&cinfo);
  image->Width = (int32_t)width;
  image->Height = (int32_t)height;
  image->Pitch = (int32_t)pitch;
  image->Pixels = pixels;
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

}  // namespace

int LoadJpegImage(LoaderStream* stream, BaseImage* image, int headerOnly) {
  return DecodeJpegToBaseImage(stream, image, headerOnly);
}

}  // namespace ReRaz
