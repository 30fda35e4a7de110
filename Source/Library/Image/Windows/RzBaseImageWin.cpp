// The Windows side of the images: GDI draws the bitmap variants the engine
// does not lay out itself and makes DIB sections, and the Windows Imaging
// Component decodes whatever no built-in loader takes.
#include "Core/Windows/RzWinApi.h"

#include <wincodec.h>

#include "Core/RzASyncLoad.h"
#include "Image/RzImageDecode.h"
#include "Image/RzImageRead.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/Windows/RzComRelease.h"

namespace ReRaz {

using namespace imageread;

namespace {

// Both texts report a failed DIB creation: the one ending in 2 when the section exists but
// GetObjectA yields no address for its bits, the one ending in 3 when no section could be made.
const char16_t kDibFailed2[] = u"ＤＩＢの作成に失敗しました2\n";
const char16_t kDibFailed3[] = u"ＤＩＢの作成に失敗しました3\n";

// GDI may batch drawing into a DIB section; the bits are read only after a
// flush. Not in the function table: looked up once.
void FlushGdi() {
  // The static is initialised by the first call and kept. Without the module or the export it
  // stays null and the function does nothing.
  static BOOL(WINAPI * flush)() = [] {
    HMODULE gdi = WinAPI().Gdi32.Module;
    return gdi ? reinterpret_cast<BOOL(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(gdi, "GdiFlush")))
               : nullptr;
  }();
  if (flush) flush();
}

// Clearing first leaves biSizeImage and biClrUsed at 0, which GDI reads as "work out the size" and
// "full colour table for this depth". Only the header is written, so colours or masks behind it
// are the caller's job. A negative height makes the rows run top-down.
void FillHeader(BITMAPINFOHEADER* h, LONG width, LONG height, WORD bits, DWORD compression) {
  FillBytes(h, 0, sizeof *h);
  h->biSize = sizeof *h;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = bits;
  h->biCompression = compression;
}

}  // namespace

// Lets GDI draw the DIB into a temporary 24-bit section and copies the result into memory the
// image owns. Every failure returns -1 before the first write to image.
int RenderDibToRgb24(const void* bitmapInfo, const void* bits, BaseImage* image) {
  const uint8_t* given = static_cast<const uint8_t*>(bitmapInfo);
  const int32_t width = (int32_t)Le32(given + 4), signedHeight = (int32_t)Le32(given + 8);
  // INT32_MIN is refused because its negation on the next line would overflow.
  if (width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN) return -1;
  const int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
  // Rows are rounded up to 4 bytes, as GDI stores them: a width of 5 gives 15 bytes, (15 + 3) / 4
  // * 4 = 16. The 64-bit arithmetic keeps large sizes from wrapping past the limit.
  if (((uint64_t)width * 3 + 3) / 4 * 4 * (uint64_t)height > kMaxImageBytes) return -1;

  const WinAPIFunctions& api = WinAPI();
  if (!api.Gdi32.CreateCompatibleDC || !api.Gdi32.CreateDIBSection || !api.Gdi32.SetDIBitsToDevice) {
    AddLogUtf16(kDibFailed3);
    return -1;
  }
  HDC dc = api.Gdi32.CreateCompatibleDC(nullptr);
  BITMAPINFO section;
  // The negative height puts the top row first in the section's memory, so the rows can be copied
  // out in order.
  FillHeader(&section.bmiHeader, width, -height, 24, BI_RGB);
  void* sectionBits = nullptr;
  HBITMAP dib = dc ? api.Gdi32.CreateDIBSection(dc, &section, DIB_RGB_COLORS, &sectionBits, nullptr, 0) : nullptr;
  if (!dib || !sectionBits) {
    AddLogUtf16(kDibFailed3);
    if (dib) api.Gdi32.DeleteObject(dib);
    if (dc) api.Gdi32.DeleteDC(dc);
    return -1;
  }
  BITMAP record;
  FillBytes(&record, 0, sizeof record);
  // The record was cleared, so if this call fails bmWidthBytes stays 0, the pitch becomes 0 and
  // the check before the copy refuses the image.
  api.Gdi32.GetObjectA(dib, sizeof record, &record);
  const uint64_t pitch = ((uint64_t)record.bmWidthBytes + 3) & ~3ull;
  HGDIOBJ old = api.Gdi32.SelectObject(dc, dib);
  const int lines = api.Gdi32.SetDIBitsToDevice(dc, 0, 0, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, bits,
                                                static_cast<const BITMAPINFO*>(bitmapInfo), DIB_RGB_COLORS);
  // The old bitmap goes back in before the DC is deleted, because GDI does not delete a bitmap
  // that is still selected.
  api.Gdi32.SelectObject(dc, old);
  api.Gdi32.DeleteDC(dc);
  FlushGdi();
  uint8_t* pixels = nullptr;
  // GDI draws nothing for a variant it does not know: no image then.
  if (lines > 0 && pitch >= (uint64_t)width * 3) {
    // The section's bits vanish with DeleteObject, so they are copied out before it.
    pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * (uint64_t)height)));
    if (pixels) CopyBytes(pixels, sectionBits, (size_t)(pitch * (uint64_t)height));
    else AddLogUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
  }
  api.Gdi32.DeleteObject(dib);
  if (!pixels) return -1;
  InitRgb24ColorData(&image->Color);
  image->Width = width;
  image->Height = height;
  image->Pitch = (int32_t)pitch;
  image->Pixels = pixels;
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  return 0;
}

// Returns a new top-down HBITMAP holding the drawn image, or null on failure; the caller owns it.
// The section's layout follows color when given, else the source header, and GDI converts while
// drawing. color may be rewritten, so read it again after the call.
void* CreateDIBGraph(const void* bitmapInfo, const void* bits, int mirrorFlag, ColorData* color) {
  if (!bitmapInfo || !bits) return nullptr;
  const WinAPIFunctions& api = WinAPI();
  const BITMAPINFOHEADER* given = static_cast<const BITMAPINFOHEADER*>(bitmapInfo);
  const LONG width = given->biWidth;
  const LONG height = given->biHeight < 0 ? -given->biHeight : given->biHeight;
  if (width <= 0 || height <= 0 || !api.Gdi32.CreateCompatibleDC) return nullptr;
  HDC dc = api.Gdi32.CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;

  // The colour table: the given one for an 8-bit header without colour data,
  // the colour data's palette for a palette depth.
  size_t tableEntries = 0;
  if (!color) tableEntries = given->biBitCount <= 8 ? (size_t)1 << given->biBitCount : 0;
  else if (color->BitDepth <= 8) tableEntries = (size_t)1 << color->BitDepth;
  // The 12 extra bytes hold the three masks of a BI_BITFIELDS header. An 8-bit layout gets 256
  // entries of 4 bytes on top of that.
  BITMAPINFO* info = static_cast<BITMAPINFO*>(RZ_CALLOC(sizeof(BITMAPINFOHEADER) + 12 + tableEntries * 4));
  if (!info) {
    AddLogUtf16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
    api.Gdi32.DeleteDC(dc);
    return nullptr;
  }
  BITMAPINFOHEADER* h = &info->bmiHeader;
  DWORD* masks = reinterpret_cast<DWORD*>(info->bmiColors);
  if (!color) {
    if (given->biBitCount == 8) {
      FillHeader(h, width, -height, 8, given->biCompression);
      // The table is found through biSize instead of the struct's own size, so longer header
      // versions work too.
      CopyBytes(info->bmiColors, reinterpret_cast<const uint8_t*>(given) + given->biSize, 256 * 4);
    } else {
      // Without colour data, depths other than 8 are drawn to 24 bits.
      FillHeader(h, width, -height, 24, BI_RGB);
    }
  } else if (color->BitDepth == 16 || (color->BitDepth >= 25 && given->biBitCount != 24)) {
    // 16 bits always carry the colour data's masks: as plain RGB GDI would
    // take them as 5-5-5 whatever the colour data says.
    FillHeader(h, width, -height, color->BitDepth, BI_BITFIELDS);
    // BI_BITFIELDS expects the masks directly behind the header in the order red, green, blue, the
    // place where bmiColors starts.
    masks[0] = color->RedMask;
    masks[1] = color->GreenMask;
    masks[2] = color->BlueMask;
  } else if (color->BitDepth == 32 && given->biBitCount == 24) {
    // A 24-bit source has no alpha to keep, so the section drops to 24 bits and the caller's
    // colour data is changed to match it.
    FillHeader(h, width, -height, 24, BI_RGB);
    InitRgb24ColorData(color);
  } else {
    FillHeader(h, width, -height, color->BitDepth, BI_RGB);
    if (tableEntries) CopyBytes(info->bmiColors, color->Palette, tableEntries * 4);
  }
  void* sectionBits = nullptr;
  HBITMAP dib = api.Gdi32.CreateDIBSection(dc, info, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  // The section keeps its own copy of header and table, so this block is finished with whether or
  // not the creation succeeded.
  RZ_FREE(info);
  if (!dib) {
    AddLogUtf16(kDibFailed3);
    api.Gdi32.DeleteDC(dc);
    return nullptr;
  }
  BITMAP record;
  FillBytes(&record, 0, sizeof record);
  api.Gdi32.GetObjectA(dib, sizeof record, &record);
  if (!record.bmBits) {
    AddLogUtf16(kDibFailed2);
    api.Gdi32.DeleteObject(dib);
    api.Gdi32.DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ old = api.Gdi32.SelectObject(dc, dib);
  const BITMAPINFO* source = static_cast<const BITMAPINFO*>(bitmapInfo);
  if (mirrorFlag) {
    // A negative source width starting at the last column flips left and right: for a width of 4
    // the source starts at column 3 with an extent of -4.
    api.Gdi32.StretchDIBits(dc, 0, 0, width, height, width - 1, 0, -width, height, bits, source, DIB_RGB_COLORS,
                            SRCCOPY);
  } else {
    api.Gdi32.SetDIBitsToDevice(dc, 0, 0, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, bits, source,
                                DIB_RGB_COLORS);
  }
  // The bitmap outlives this DC, so it is deselected first.
  api.Gdi32.SelectObject(dc, old);
  api.Gdi32.DeleteDC(dc);
  FlushGdi();
  return dib;
}

// ---- Windows Imaging Component ----------------------------------------------

namespace {

// Shared by all decodes; null means the component is unavailable and the loader refuses
// everything.
IWICImagingFactory* g_wicFactory = nullptr;

const CLSID kWicFactoryClass = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
const IID kWicFactoryInterface = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
const GUID kBgra32 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0F}};
const GUID kRgba32 = {0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};
const GUID kBgr32 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0E}};
const GUID kRgb32 = {0xD98C6B95, 0x3EFE, 0x47D6, {0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1}};
const GUID kBgr24 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0C}};
const GUID kRgb24 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0D}};

// The layout of a frame format the engine takes as it is; false for others.
bool DirectLayout(const GUID& format, ColorData* c) {
  // The format names list bytes in memory order, the Init names list fields from the top bits
  // down, so Bgra32 pairs with Argb32 and Rgb24 with Bgr24.
  if (IsEqualGUID(format, kBgra32)) InitArgb32ColorData(c);
  else if (IsEqualGUID(format, kRgba32)) InitAbgr32ColorData(c);
  else if (IsEqualGUID(format, kBgr32)) InitXrgb32ColorData(c);
  else if (IsEqualGUID(format, kRgb32)) SetupColorDataFromMasks(c, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
  else if (IsEqualGUID(format, kBgr24)) InitRgb24ColorData(c);
  else if (IsEqualGUID(format, kRgb24)) InitBgr24ColorData(c);
  else return false;
  return true;
}

// COM for the calling thread: a loading thread starts it for the call; the
// main thread already has it (the call then only reports another mode).
struct ComForCall {
  // True only when CoInitializeEx succeeded, which includes S_FALSE for a thread already
  // initialised in the same mode. Each success needs one CoUninitialize; a refused mode change
  // needs none.
  bool started = false;
  ComForCall() {
    const WinAPIFunctions& api = WinAPI();
    if (api.Ole32.CoInitializeEx) started = SUCCEEDED(api.Ole32.CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  }
  ~ComForCall() {
    if (started && WinAPI().Ole32.CoUninitialize) WinAPI().Ole32.CoUninitialize();
  }
};

// Runs stream, decoder, frame, optional converter and pixel copy, stopping at the first failure,
// with one shared cleanup at the end. Size and pixels reach image only on success, but its Color
// may already have been changed when a later step refuses.
int DecodeThroughWic(const MemStream* mem, BaseImage* image) {
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  uint8_t* pixels = nullptr;
  UINT width = 0, height = 0;
  GUID format;
  // None while every step succeeds, else why the first failed one did.
  ImageRefusal why = ImageRefusal::None;
  // The stream does not copy the memory, so mem must stay valid until the stream is released.
  if (FAILED(g_wicFactory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(mem->data), (DWORD)mem->size)))
    why = ImageRefusal::OutOfMemory;
  else if (FAILED(g_wicFactory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))
    why = ImageRefusal::NotThisFormat;  // no decoder of the component knows the data
  else if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&width, &height)) ||
           FAILED(frame->GetPixelFormat(&format)) || width == 0 || height == 0)
    why = ImageRefusal::Corrupt;
  if (why == ImageRefusal::None) {
    const bool direct = DirectLayout(format, &image->Color);
    // Must match kBgra32, the format the converter below is asked for.
    if (!direct) InitArgb32ColorData(&image->Color);
    // Rows are packed without padding, unlike the GDI path: 3-byte pixels at a width of 5 give 15
    // bytes, not 16.
    const uint64_t pitch = (uint64_t)image->Color.PixelBytes * width;
    if (pitch * height > kMaxImageBytes || width > INT32_MAX || height > INT32_MAX)
      why = ImageRefusal::OverLimits;
    else if (!(pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)))))
      why = ImageRefusal::OutOfMemory;
    // A borrowed pointer: frame and converter are released through their own variables.
    IWICBitmapSource* source = frame;
    if (why == ImageRefusal::None && !direct) {
      BOOL can = FALSE;
      // CanConvert can succeed and still answer FALSE, so both its result and its answer are
      // tested.
      const bool converts = SUCCEEDED(g_wicFactory->CreateFormatConverter(&converter)) &&
                            SUCCEEDED(converter->CanConvert(format, kBgra32, &can)) && can &&
                            SUCCEEDED(converter->Initialize(frame, kBgra32, WICBitmapDitherTypeErrorDiffusion,
                                                            nullptr, 0.0, WICBitmapPaletteTypeMedianCut));
      if (!converts) why = ImageRefusal::Unsupported;
      source = converter;
    }
    // Pixel data is usually decoded only here, so damage behind a good header shows up at this
    // step. The null rectangle means the whole frame.
    if (why == ImageRefusal::None && FAILED(source->CopyPixels(nullptr, (UINT)pitch, (UINT)(pitch * height), pixels)))
      why = ImageRefusal::Corrupt;
    if (why == ImageRefusal::None) {
      image->Width = (int32_t)width;
      image->Height = (int32_t)height;
      image->Pitch = (int32_t)pitch;
      image->Pixels = pixels;
      image->MipMapCount = 0;
      image->CubeFaceCount = 0;
    }
  }
  const bool ok = why == ImageRefusal::None;
  if (!ok && pixels) RZ_FREE(pixels);
  // Released in reverse order of creation, since each object may still use the one before it.
  // Those never reached are still null.
  ReleaseAndClear(converter);
  ReleaseAndClear(frame);
  ReleaseAndClear(decoder);
  ReleaseAndClear(stream);
  return ok ? 0 : RefuseImage(why);
}

}  // namespace

// Always decodes fully, even when only the header is wanted.
int LoadImageThroughWic(LoaderStream* s, BaseImage* image, int /*headerOnly*/) {
  // Only memory images: the component reads them in place.
  // Without the component, or over other streams, it recognises nothing.
  if (!g_wicFactory || s->funcs.read != GetMemStreamFuncSet()->read || !s->handle)
    return RefuseImage(ImageRefusal::NotThisFormat);
  // The cast relies on the read function compared above: only a memory stream's handle is a
  // MemStream.
  const MemStream* mem = static_cast<const MemStream*>(s->handle);
  if (!mem->data || mem->size == 0 || mem->size > kMaxImageBytes)
    return RefuseImage(mem->size > kMaxImageBytes ? ImageRefusal::OverLimits : ImageRefusal::NotThisFormat);
  // Declared before the decode so that COM is closed only after all of the decode's interfaces are
  // released.
  ComForCall com;
  return DecodeThroughWic(mem, image);
}

int CreateWicImagingFactory() {
  // The creation's result is not needed: without a factory the loader refuses.
  void* factory = nullptr;
  // factory stays null when creation fails. The last argument is true when the current async load
  // slot is 0 or above.
  WinAPI_CoCreateInstance(kWicFactoryClass, nullptr, CLSCTX_INPROC_SERVER, kWicFactoryInterface, &factory,
                          GetCurrentASyncLoadRequestSlot() >= 0);
  g_wicFactory = static_cast<IWICImagingFactory*>(factory);
  // Set even when no factory was made, so g_wicFactory, not this flag, tells whether decoding is
  // possible.
  WicLastFlag = 1;
  return 0;
}

// Must not run during a decode, which uses the factory without holding a reference of its own.
// Later loads are refused until a factory is created again.
int ReleaseWicImagingFactory() {
  ReleaseAndClear(g_wicFactory);
  return 0;
}

}  // namespace ReRaz
