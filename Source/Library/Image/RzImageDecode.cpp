/*
 * Turns a file or memory image into a BaseImage by offering its bytes to a chain of loaders, then
 * applies the requested mirroring, block expansion, alpha handling and DIB conversion.
 * DecodeImageToBaseImage reads a file whole into memory, owns the buffer and stream, and calls
 * DecodeImageStream to run the chain. The global alpha, expansion and colour-key settings take
 * effect through FillImageLoadParams, so parameters already filled do not see later changes.
 * Failure reasons travel in a thread-local value that is cleared before each loader and read
 * straight after it.
 */
#include "Image/RzImageDecode.h"

#include <utility>

#include "Image/RzImageLimits.h"
#include "Core/RzMemory.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

// Read directly at each decode rather than copied into the load parameters, so a change also
// affects parameters filled earlier.
int WicLastFlag = 0;

namespace {

// Global load settings, copied into each load by FillImageLoadParams.
int g_premultiplyAlpha = 0;
int g_expandCompressed = 0;
int g_useColorKey = 0;
uint32_t g_colorKey = 0x000000;
int g_moduleReady = 0;

// The null entry ends the table, as TryTable has no count; new loaders go before it. Order matters
// where two loaders read the same format.
const ImageLoaderFunc kImageLoaderTable[] = {
    LoadBmpImage,  LoadJpegImage, LoadPngImageOwnDecoder, LoadPngImageLibpng, LoadTgaImage,
    LoadDdsImage,  LoadTiffImage, LoadBgraImage,          LoadDbimImage,      nullptr,
};
const ImageLoaderFunc kPlatformLoaderTable[] = {LoadImageThroughWic, nullptr};

// Kept per thread so that decodes running side by side do not overwrite each other's reason.
thread_local ImageRefusal t_lastRefusal = ImageRefusal::None;

// The reason a chain of loaders gives: the first firm one, from a loader that
// recognised the data and found it wanting; else Unsupported when a loader
// recognised it but left it to the others (the own PNG decoder leaves
// interlaced images to libpng); else NotThisFormat.
struct ChainRefusal {
  ImageRefusal reason = ImageRefusal::NotThisFormat;
  bool firm = false;
  void Note() {
    const ImageRefusal r = LastImageRefusal();
    // Once firm, the reason no longer changes: NotThisFormat, Unsupported, Truncated, BadField in
    // turn ends as Truncated.
    if (firm || r == ImageRefusal::None || r == ImageRefusal::NotThisFormat) return;
    reason = r;
    firm = r != ImageRefusal::Unsupported;
  }
};

// 0 when a loader accepted the data, kImageOverLimits when one refused it
// over the limits (no later loader may try), else -1.
int TryTable(const ImageLoaderFunc* table, const ImageLoadParams* params, LoaderStream* stream,
             BaseImage* image, ChainRefusal* why) {
  for (; *table; ++table) {
    // Rewinding and clearing undo what the previous loader consumed or wrote. Clearing does not
    // free anything, so a loader that fails must already have released its pixels.
    stream->funcs.seek(stream->handle, 0, kSeekSet);
    FillBytes(image, 0, sizeof *image);
    ClearImageRefusal();
    const int r = (*table)(stream, image, params->HeaderOnly);
    if (r == 0 || r == kImageOverLimits) return r;
    why->Note();
  }
  return -1;
}

int ExpandIfCompressed(BaseImage* image) {
  // FormatType 0 needs no work, so callers may call this without testing the format themselves.
  if (image->Color.FormatType == 0 || DecompressDxtBaseImage(image, 1) == 0) return 0;
  return RefuseImage(ImageRefusal::ConvertFailed);
}

void FreePixels(BaseImage* image) {
  if (image->Pixels) RZ_FREE(image->Pixels);
  // Nulling the pointer makes a second call harmless.
  image->Pixels = nullptr;
}

// Colour keying of an image without alpha: A8R8G8B8 with key pixels cleared.
int ApplyColorKey(BaseImage* image, uint32_t key) {
  // Blocks must be expanded and the pixels brought to 32 bits before the loop below may read rows
  // as uint32_t.
  if (ExpandIfCompressed(image) != 0) return -1;
  if (ConvertBaseImageToArgb32(image) != 0) return RefuseImage(ImageRefusal::ConvertFailed);
  // The key carries no alpha, so it is compared as an opaque pixel: key 0x00FF00FF matches
  // 0xFFFF00FF, which becomes 0, fully transparent.
  const uint32_t opaqueKey = key | 0xFF000000u;
  for (int y = 0; y < image->Height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(image->Pixels + (size_t)y * image->Pitch);
    for (int x = 0; x < image->Width; ++x)
      if (row[x] == opaqueKey) row[x] = 0;
  }
  return 0;
}

}  // namespace

const char* ImageRefusalName(ImageRefusal reason) {
  switch (reason) {
// The cases come from the same list as the enum, so a reason added there gets its name here as
// well.
#define RZ_IMAGE_REFUSAL_NAME(name, text) \
  case ImageRefusal::name: return text;
    RZ_IMAGE_REFUSALS(RZ_IMAGE_REFUSAL_NAME)
#undef RZ_IMAGE_REFUSAL_NAME
  }
  return "?";
}

ImageRefusal LastImageRefusal() { return t_lastRefusal; }
void ClearImageRefusal() { t_lastRefusal = ImageRefusal::None; }
void RecordImageRefusal(ImageRefusal reason) { t_lastRefusal = reason; }

// Clears the user loaders too, so a caller that wants some must set both the array and the count
// after this call.
void FillImageLoadParams(ImageLoadParams* params, int headerOnly) {
  FillBytes(params, 0, sizeof *params);
  params->UserLoaderCount = 0;
  params->HeaderOnly = headerOnly;
  params->FileFuncs = *GetFileStreamTable();
  params->FileStreamFuncs = *GetFileStreamFuncSet();
  params->MemStreamFuncs = *GetMemStreamFuncSet();
  params->PremultiplyAlpha = g_premultiplyAlpha;
  params->ExpandCompressed = g_expandCompressed;
  params->UseColorKey = g_useColorKey;
  params->ColorKey = g_colorKey;
}

int SetPremultipliedAlphaOnLoad(int flag) {
  g_premultiplyAlpha = flag;
  return 0;
}
void SetImageLoadColorKeyUse(int flag) { g_useColorKey = flag; }
// The top byte is dropped, leaving it free for the alpha that ApplyColorKey adds.
void SetImageLoadColorKey(uint32_t key) { g_colorKey = key & 0xFFFFFF; }

int DecodeImageStream(const ImageLoadParams* params, LoaderStream* stream, BaseImage* image) {
  FillBytes(image, 0, sizeof *image);
  // Clamped to the array's bounds: -1 becomes 0 and 25 becomes 10.
  const int userCount = params->UserLoaderCount < 0 ? 0
                        : params->UserLoaderCount > kMaxUserImageLoaders ? kMaxUserImageLoaders
                                                                         : params->UserLoaderCount;
  ChainRefusal why;
  for (int i = 0; i < userCount; ++i) {
    // An empty slot is skipped and does not end the list, unlike the null entry in the built-in
    // tables.
    if (!params->UserLoaders[i]) continue;
    stream->funcs.seek(stream->handle, 0, kSeekSet);
    FillBytes(image, 0, sizeof *image);
    ClearImageRefusal();
    // Any nonzero result moves on to the next loader; kImageOverLimits stops the chain only when
    // it comes from the tables.
    if (params->UserLoaders[i](stream, image) == 0) {
      ClearImageRefusal();
      return 0;
    }
    why.Note();
  }
  const ImageLoaderFunc* tables[2] = {kPlatformLoaderTable, kImageLoaderTable};
  // The platform loader goes first unless the flag is set.
  if (WicLastFlag) std::swap(tables[0], tables[1]);
  for (const ImageLoaderFunc* table : tables) {
    const int r = TryTable(table, params, stream, image, &why);
    if (r == 0) {
      ClearImageRefusal();
      return 0;
    }
    // The loader that refused over the limits has recorded why.
    if (r == kImageOverLimits) return -1;
  }
  // Recorded again because the thread's value now reflects only the last loader tried, not the
  // reason chosen over the whole chain.
  return RefuseImage(why.reason);
}

// Returns 0 or -1. On success the caller owns the pixels in outImage, or with dibFlag the info
// block and bits, in which case outImage is not written. A header-only load skips all
// post-processing, so it fills outImage even when dibFlag is set.
int DecodeImageToBaseImage(const ImageLoadParams* params, const WChar* fileName,
                           const void* memoryImage, uint64_t memorySize, int memoryFlag,
                           int dibFlag, int mirrorFlag, int keepColorKey, BaseImage* outImage,
                           void** outBitmapInfo, void** outDibBits) {
  ClearImageRefusal();
  void* fileBuffer = nullptr;
  MemStream* mem = nullptr;
  if (memoryFlag) {
    if (!memoryImage) return RefuseImage(ImageRefusal::BadArgument);
    mem = CreateMemStream(memoryImage, memorySize);
  } else {
    const FileStreamTable& f = params->FileFuncs;
    if (!f.open || !fileName) return RefuseImage(ImageRefusal::BadArgument);
    const FileStream file = f.open(fileName, 0, 1, 0);
    if (!file) return RefuseImage(ImageRefusal::StreamFailed);
    f.seek(file, 0, kSeekEnd);
    const int64_t size = f.tell(file);
    f.seek(file, 0, kSeekSet);
    // Tested before the size is cast and allocated; a negative value means the position could not
    // be told.
    if (size < 0 || (uint64_t)size > kMaxImageBytes) {
      f.close(file);
      return RefuseImage(size < 0 ? ImageRefusal::StreamFailed : ImageRefusal::OverLimits);
    }
    fileBuffer = RZ_ALLOC((size_t)size);
    // The file is read as one item of size bytes, so a result of 1 means all of it arrived. An
    // empty file skips the read, since a zero-byte item could not report success that way.
    const bool read = fileBuffer && (size == 0 || f.read(fileBuffer, (size_t)size, 1, file) == 1);
    f.close(file);
    if (!read) {
      if (!fileBuffer) return RefuseImage(ImageRefusal::OutOfMemory);
      RZ_FREE(fileBuffer);
      return RefuseImage(ImageRefusal::StreamFailed);
    }
    mem = CreateMemStream(fileBuffer, (uint64_t)size);
  }
  if (!mem) {
    if (fileBuffer) RZ_FREE(fileBuffer);
    return RefuseImage(ImageRefusal::OutOfMemory);
  }

  LoaderStream stream{params->MemStreamFuncs, mem};
  BaseImage image;
  const int decoded = DecodeImageStream(params, &stream, &image);
  stream.funcs.close(mem);
  int result = decoded == 0 ? 0 : -1;

  if (result == 0 && !params->HeaderOnly) {
    if (mirrorFlag == 1) {
      // Mirroring moves single pixels, so compressed blocks are expanded first even when
      // ExpandCompressed is off.
      if (ExpandIfCompressed(&image) == 0) MirrorBaseImageHorizontal(&image);
      else result = -1;
    }
    if (result == 0 && params->ExpandCompressed && ExpandIfCompressed(&image) != 0) result = -1;
    if (result == 0 && params->PremultiplyAlpha) {
      // The colour key stands in for premultiplying only when the image has no alpha, UseColorKey
      // is exactly 1 and keepColorKey is 0. Keyed pixels end up either opaque or zero, so they
      // need no multiplying afterwards.
      if (image.Color.AlphaWidth != 0 || params->UseColorKey != 1 || keepColorKey) {
        if (PremultiplyBaseImageAlpha(&image) != 0) result = RefuseImage(ImageRefusal::ConvertFailed);
      } else if (ApplyColorKey(&image, params->ColorKey) != 0) {
        result = -1;
      }
    }
    if (result == 0 && dibFlag) {
      void* info = nullptr;
      void* bits = nullptr;
      if (ExpandIfCompressed(&image) != 0) {
        result = -1;
      } else if (!(info = RZ_CALLOC(1068))) {
        result = RefuseImage(ImageRefusal::OutOfMemory);
      } else {
        const int converted = ConvertBaseImageToDIB(&image, info, &bits, 0, 0);
        if (converted == 1) {
          // The bits are a separate buffer here, so the decoded pixels have no further use.
          FreePixels(&image);
        } else if (converted == 0) {
          image.Pixels = nullptr;  // the bits now belong to the caller
        } else {
          RZ_FREE(info);
          result = -1;
        }
        // Whatever the caller passed no pointer for is freed here, since nobody else could release
        // it.
        if (result == 0) {
          if (outBitmapInfo) *outBitmapInfo = info;
          else RZ_FREE(info);
          if (outDibBits) *outDibBits = bits;
          else if (bits) RZ_FREE(bits);
        }
      }
    }
    // Shared clean-up for every step above, which is why those steps only set result and do not
    // return.
    if (result != 0) FreePixels(&image);
  }
  if (result == 0 && !(dibFlag && !params->HeaderOnly)) {
    if (outImage) *outImage = image;
    else FreePixels(&image);
  }
  if (fileBuffer) RZ_FREE(fileBuffer);
  return result;
}

// A failed alpha image does not undo the main one: the result is 1 and outImage stays valid. In
// that case LastImageRefusal speaks of the alpha image.
int LoadImageWithAlphaFile(const ImageLoadParams* params, const WChar* fileName,
                           const void* memoryImage, uint64_t memorySize, int memoryFlag,
                           const void* alphaMemoryImage, uint64_t alphaMemorySize, int alphaMode,
                           BaseImage* outImage, BaseImage* outAlphaImage, int mirrorFlag,
                           int keepColorKey) {
  if (DecodeImageToBaseImage(params, fileName, memoryImage, memorySize, memoryFlag, 0, mirrorFlag,
                             keepColorKey, outImage, nullptr, nullptr) != 0)
    return -1;
  if (!outAlphaImage) return 1;
  int decoded;
  if (alphaMode == 0) {
    // A main image from memory may come without a name, and then no companion file can be derived.
    if (!fileName) return 1;
    WChar name[3072 / sizeof(WChar)];
    MakeAlphaImageFileName(fileName, name, sizeof name);
    decoded = DecodeImageToBaseImage(params, name, nullptr, 0, 0, 0, mirrorFlag, 0, outAlphaImage,
                                     nullptr, nullptr);
  } else if (alphaMode == 1) {
    decoded = DecodeImageToBaseImage(params, nullptr, alphaMemoryImage, alphaMemorySize, 1, 0,
                                     mirrorFlag, 0, outAlphaImage, nullptr, nullptr);
  } else {
    return 1;
  }
  return decoded == 0 ? 0 : 1;
}

int MakeAlphaImageFileName(const WChar* fileName, WChar* buffer, size_t bufferBytes) {
  const size_t units = bufferBytes / sizeof(WChar);
  // With no room even for the terminator, the buffer is left untouched.
  if (units == 0) return 0;
  // The extension's dot is looked for in the last path component only.
  size_t length = 0, dot = (size_t)-1;
  for (; fileName[length]; ++length) {
    const WChar c = fileName[length];
    // A separator forgets earlier dots, so "dir.v2/image" becomes "dir.v2/image_a" and the folder
    // name is not split.
    if (c == '\\' || c == '/' || c == ':') dot = (size_t)-1;
    else if (c == '.') dot = length;
  }
  if (dot == (size_t)-1) dot = length;
  size_t out = 0;
  auto put = [&](WChar c) {
    // One unit is held back for the terminator: with 8 units, "image.png" is cut to "image_a".
    if (out + 1 < units) buffer[out++] = c;
  };
  for (size_t i = 0; i < dot; ++i) put(fileName[i]);
  put('_');
  put('a');
  for (size_t i = dot; i < length; ++i) put(fileName[i]);
  buffer[out] = 0;
  return 0;
}

void* CreateDIBFromImage(const WChar* fileName, const void* memoryImage, uint64_t memorySize,
                         int memoryFlag, int mirrorFlag, ColorData* outColor) {
  ImageLoadParams params;
  FillImageLoadParams(&params, 0);
  void* info = nullptr;
  void* bits = nullptr;
  // Mirroring is passed as 0 here and left to CreateDIBGraph, otherwise the image would be flipped
  // twice.
  if (DecodeImageToBaseImage(&params, fileName, memoryImage, memorySize, memoryFlag, 1, 0, 0, nullptr,
                             &info, &bits) != 0)
    return nullptr;
  void* dib = CreateDIBGraph(info, bits, mirrorFlag, outColor);
  RZ_FREE(info);
  if (bits) RZ_FREE(bits);
  return dib;
}

void* CreateDIBFromImageFile(const WChar* fileName, int mirrorFlag, ColorData* outColor) {
  return CreateDIBFromImage(fileName, nullptr, 0, 0, mirrorFlag, outColor);
}

// Returns -1 without touching anything when the module is already started.
// TerminateBaseImageModule resets the flag, after which it can be started again.
int InitializeBaseImageModule() {
  if (g_moduleReady) return -1;
  CreateWicImagingFactory();
  EnsureBaseImageTables();
  g_moduleReady = 1;
  return 0;
}

int TerminateBaseImageModule() {
  if (!g_moduleReady) return -1;
  ReleaseWicImagingFactory();
  g_moduleReady = 0;
  return 0;
}

int IsBaseImageModuleReady() { return g_moduleReady; }

}  // namespace ReRaz
