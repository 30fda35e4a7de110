// Image loading: the load settings, the decoder chain over a memory image and
// the post-processing of decoded images (mirror, block expansion,
// premultiplied alpha or colour key, Windows DIB form), the companion alpha
// image, and the base-image module's start and end.
#pragma once

#include <cstdint>

#include "Image/RzBaseImage.h"
#include "Core/RzBase.h"
#include "Files/RzFileStream.h"

namespace ReRaz {

// A stream function set with the stream it works on.
struct LoaderStream {
  StreamFuncSet funcs;
  void* handle;
};

// Why a decode refused its input: each refusal records one reason on its
// thread, so fuzzers and tests can tell a truncated file from an unsupported
// variant without reading the log.
#define RZ_IMAGE_REFUSALS(X)                                                               \
  X(None, "none")                     /* nothing refused since the last clear */           \
  X(NotThisFormat, "not_this_format") /* no loader recognised the data */                  \
  X(Truncated, "truncated")           /* the data ends before what it announces */         \
  X(BadField, "bad_field")            /* a header field out of range or in conflict */     \
  X(OverLimits, "over_limits")        /* the load would pass the image limits */           \
  X(Unsupported, "unsupported")       /* a valid variant this loader does not read */      \
  X(OutOfMemory, "out_of_memory")                                                          \
  X(Corrupt, "corrupt")               /* coded or compressed data that does not decode */  \
  X(StreamFailed, "stream_failed")    /* the stream could not be opened, read or sought */ \
  X(BadArgument, "bad_argument")      /* no data, file name or file functions given */     \
  X(ConvertFailed, "convert_failed")  /* the decoded image could not be converted */

enum class ImageRefusal : uint8_t {
#define RZ_IMAGE_REFUSAL_ENUM(name, text) name,
  RZ_IMAGE_REFUSALS(RZ_IMAGE_REFUSAL_ENUM)
#undef RZ_IMAGE_REFUSAL_ENUM
};

// The short printable name ("truncated"); "?" for a value outside the list.
const char* ImageRefusalName(ImageRefusal reason);
// The last refusal recorded on this thread since the last clear. The decode
// driver clears it when a decode starts and leaves None after a success;
// callers of a single loader clear it themselves.
ImageRefusal LastImageRefusal();
void ClearImageRefusal();
void RecordImageRefusal(ImageRefusal reason);
// Records the reason and returns -1: `return RefuseImage(ImageRefusal::X);`.
inline int RefuseImage(ImageRefusal reason) {
  RecordImageRefusal(reason);
  return -1;
}

// Built-in and platform loaders: 0 on success, anything else on failure. A
// loader gets the stream at offset 0 and a cleared image, recognises its
// format by content only, and frees what it allocated when it fails. The
// built-in ones record why they fail (RefuseImage); the driver takes a failure
// without a reason (a user or platform loader) for data not recognised.
using ImageLoaderFunc = int (*)(LoaderStream* stream, BaseImage* image, int headerOnly);
using UserImageLoaderFunc = int (*)(LoaderStream* stream, BaseImage* image);

constexpr int kMaxUserImageLoaders = 10;

// The settings copied into every load.
struct ImageLoadParams {
  UserImageLoaderFunc UserLoaders[kMaxUserImageLoaders];
  int32_t UserLoaderCount;
  int32_t HeaderOnly;
  FileStreamTable FileFuncs;
  StreamFuncSet FileStreamFuncs;
  StreamFuncSet MemStreamFuncs;
  int32_t PremultiplyAlpha;
  int32_t ExpandCompressed;
  int32_t UseColorKey;
  uint32_t ColorKey;  // 0x00RRGGBB
};

void FillImageLoadParams(ImageLoadParams* params, int headerOnly);
int SetPremultipliedAlphaOnLoad(int flag);
// Set by the graphics front-end: its default draw settings turn the colour
// key on, its transparent-colour setter gives the key (0x00RRGGBB).
void SetImageLoadColorKeyUse(int flag);
void SetImageLoadColorKey(uint32_t key);

// Tries the loaders in order; 0 when one accepted the data, else -1.
int DecodeImageStream(const ImageLoadParams* params, LoaderStream* stream, BaseImage* image);
// Decodes a file (memoryFlag 0; the name in the wide code) or a memory image
// and post-processes it. With dibFlag the result is a bitmap-info block and
// bits (both from the engine allocator, the caller frees them).
int DecodeImageToBaseImage(const ImageLoadParams* params, const WChar* fileName,
                           const void* memoryImage, uint64_t memorySize, int memoryFlag,
                           int dibFlag, int mirrorFlag, int keepColorKey, BaseImage* outImage,
                           void** outBitmapInfo, void** outDibBits);
// -1 when the main image fails, 0 when the main and the alpha image were
// decoded, 1 when only the main image was. alphaMode 0: the alpha image is the
// file named by MakeAlphaImageFileName; 1: the alpha memory image.
int LoadImageWithAlphaFile(const ImageLoadParams* params, const WChar* fileName,
                           const void* memoryImage, uint64_t memorySize, int memoryFlag,
                           const void* alphaMemoryImage, uint64_t alphaMemorySize, int alphaMode,
                           BaseImage* outImage, BaseImage* outAlphaImage, int mirrorFlag,
                           int keepColorKey);
// "dir/image.png" -> "dir/image_a.png"; a name without an extension gets
// "_a" at the end. Truncated to the buffer, always terminated.
int MakeAlphaImageFileName(const WChar* fileName, WChar* buffer, size_t bufferBytes);
// A DIB section (HBITMAP) of the decoded image, or null.
void* CreateDIBFromImage(const WChar* fileName, const void* memoryImage, uint64_t memorySize,
                         int memoryFlag, int mirrorFlag, ColorData* outColor);
void* CreateDIBFromImageFile(const WChar* fileName, int mirrorFlag, ColorData* outColor);

int InitializeBaseImageModule();
int TerminateBaseImageModule();
int IsBaseImageModuleReady();

// ---- Loaders of the chain ------------------------------------------------
int LoadBmpImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadJpegImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadPngImageOwnDecoder(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadPngImageLibpng(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadTgaImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadDdsImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadTiffImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadBgraImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadDbimImage(LoaderStream* stream, BaseImage* image, int headerOnly);
// The platform imaging component: its loader and its factory.
int LoadImageThroughWic(LoaderStream* stream, BaseImage* image, int headerOnly);
int CreateWicImagingFactory();
int ReleaseWicImagingFactory();
// 1 when the platform loader is tried after the built-in ones.
extern int WicLastFlag;

// Windows DIB forms. bitmapInfo: a 1068-byte block (40-byte header, 256
// palette entries, 4 spare bytes). 0: bits are the image's own pixels;
// 1: a new buffer; -1: failure.
int ConvertBaseImageToDIB(BaseImage* image, void* bitmapInfo, void** outBits, int copyFlag,
                          int force24);
// A bitmap-info block (40-byte header first) and its bits as an image: 0
// when the image points at the caller's bits, 1 when it owns a copy, -1.
int ConvertDIBToBaseImage(const void* bitmapInfo, const void* bits, BaseImage* image, int copyFlag);
// A DIB section of the bits, or null.
void* CreateDIBGraph(const void* bitmapInfo, const void* bits, int mirrorFlag, ColorData* color);
// Platform part: GDI draws a DIB (header with its colour table or masks, and
// uncompressed bits the caller has checked against the header) into a new
// top-down R8G8B8 image. 0, or -1 (logged); the host build always refuses.
int RenderDibToRgb24(const void* bitmapInfo, const void* bits, BaseImage* image);

}  // namespace ReRaz
