// Fonts from font data files ("FNTF"): pre-rendered glyph images with a
// header, a character table and kerning pairs. Reads the file through the
// engine's file layer (directly or on a loading worker), checks every field
// once before using it, builds the font's copy of the file and its lookup
// tables, and fetches glyph images (unpacking packed ones) for the cache.
// Called by the program, the default font's fall-back and font re-creation.
#include <cstring>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzCodec.h"
#include "Files/RzFileStream.h"
#include "Font/RzFontInternal.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Core/RzString.h"

namespace ReRaz {

namespace {

// Loading from a path and from memory both allocate a handle, then either queue a worker or build
// at once, and both end in CreateFontFromMemoryImageNamed. That function checks the image, copies
// it into one block together with the unpacked header and the lookup tables, and points the font
// record into that block. Its failures release what the record holds and return -1, while the
// handle itself is freed by whoever allocated it. RenderGlyphFromFontFile relies on these checks
// and does not repeat the bounds tests, so a new field needs its check at load time.
constexpr char kMagic[4] = {'F', 'N', 'T', 'F'};
// One slot for each code below 0x10000, indexed directly by the code. Higher codes go to the wide
// list.
constexpr uint32_t kCodeTableSize = 65536;
constexpr uint32_t kFontFileFaceBytes = 256;
constexpr uint32_t kKerningCountOffset = 300;  // in the version-1 header
// The engine's LZ format turns at most 3 bytes into 8195: no honest packed
// image claims more than this many bytes per packed byte.
constexpr uint64_t kLzMaxExpansion = 2732;
// The header is unpacked whole, so what it unpacks to is capped before
// anything is allocated, as an archive's table block is. Real headers are
// small: 32 bytes a character and 16 a kerning pair (every code point of
// Unicode takes 36 MB).
constexpr uint64_t kMaxFontFileHeader = 64ull << 20;

// Copies bytes instead of casting the pointer, so fields may lie at any alignment. The value is
// read in the host's byte order.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays 16. This keeps the header and the
// pointer tables in the font's block aligned.
size_t Align8(uint64_t n) { return (size_t)((n + 7) & ~uint64_t{7}); }

// One log line naming the source and the field; -1.
int Refuse(const WChar* source, const char16_t* field) {
  char16_t name[512];
  // A path that cannot be converted is logged with the same text as an image that has no path.
  if (!source || ConvertCharCodeStringEx(source, -1, GetWideCharCode(), name, sizeof name, kCharCodeUtf16Le) <= 0) {
    const char16_t memory[] = u"(memory image)";
    std::memcpy(name, memory, sizeof memory);
  }
  AddLogFormatUtf16(u"Font Data File Format Error : %s : %s", name, field);
  return -1;
}

// Bytes of one image row at least, by the header's image kind.
uint64_t RowBytes(uint32_t kind, uint32_t width) {
  switch (kind) {
    // Two pixels share a byte here, so a width of 5 needs 3 bytes. In the one-bit default case a
    // width of 9 needs 2.
    case 4: return (width + 1) / 2;
    case 8: return width;
    default: return (width + 7) / 8;
  }
}

// Clears the record's table pointers along with the block, since they point into it. It returns -1
// so that failing callers can return its result directly.
int ReleaseFontFileImage(FontHandle* font) {
  DeleteOSFont(font);
  FreeFontFileImage(font);
  font->FontFileHeader = nullptr;
  font->FontFileCharTable = nullptr;
  font->FontFileCodeTable = nullptr;
  font->FontFileWideCodeList = nullptr;
  font->KerningPairs = nullptr;
  return -1;
}

int RefuseFile(FontHandle* font, const WChar* source, const char16_t* field) {
  Refuse(source, field);
  return ReleaseFontFileImage(font);
}

// Checks the glyph images against the glyph data and finds the largest packed one.
int CheckGlyphImages(FontHandle* font, const WChar* source, const uint8_t* glyphData, uint64_t glyphDataSize,
                     uint32_t count, uint32_t largestField, uint64_t* largestPacked) {
  *largestPacked = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const FontFileCharEntry& e = font->FontFileCharTable[i];
    // The product is formed in 64 bits, so a large pitch and height cannot wrap round to a small
    // size that would pass the tests below.
    const uint64_t bytes = (uint64_t)e.Pitch * e.Height;
    // Glyphs without width or height, such as blanks, have no rows and are exempt from the pitch
    // test.
    if (e.Height && e.Width && e.Pitch < RowBytes(font->FontFileImageKind, e.Width)) {
      return Refuse(source, u"glyph image pitch");
    }
    // An offset equal to the data size is allowed and leaves no room, which suits a glyph without
    // image bytes. Testing it first keeps the subtraction below from wrapping.
    if (e.ImageOffset > glyphDataSize) return Refuse(source, u"glyph image offset");
    const uint64_t room = glyphDataSize - e.ImageOffset;
    if (!e.Packed) {
      if (bytes > room) return Refuse(source, u"glyph image size");
      continue;
    }
    // A packed entry with no image bytes is skipped here, and rendering does not unpack it either.
    if (bytes == 0) continue;
    uint32_t decoded = 0, stream = 0;
    const uint8_t* packed = glyphData + e.ImageOffset;
    if (!ReadEngineLzHead(packed, (size_t)room, &decoded, &stream)) return Refuse(source, u"packed glyph image");
    // The declared size must match pitch times height, stay within the header's largest-image
    // field and be reachable from the stream length: a 100-byte stream can claim at most 273200
    // bytes.
    if (decoded != bytes || bytes > largestField || bytes > (uint64_t)stream * kLzMaxExpansion) {
      return Refuse(source, u"packed glyph image size");
    }
    // A run without output checks the whole stream at load time, before any glyph is drawn from
    // it.
    if (DecodeEngineLz(packed, stream, nullptr, 0) != (int64_t)bytes) return Refuse(source, u"packed glyph image");
    if (bytes > *largestPacked) *largestPacked = bytes;
  }
  return 0;
}

struct FileRequestArgs {
  FontCreateOptions options;
  int32_t handle;
  const WChar* path;
  int32_t edgeSize;
};

// Reads the whole file into a temporary buffer and hands it to the memory path, which makes its
// own copy. The converted name serves the log lines alone, so a failed conversion leaves it empty
// and loading goes on.
int CreateFontFromDataFileCore(const FontCreateOptions* options, int32_t handle, const WChar* path, int edgeSize,
                               int async) {
  char16_t name[512];
  if (ConvertCharCodeStringEx(path, -1, GetWideCharCode(), name, sizeof name, kCharCodeUtf16Le) <= 0) name[0] = 0;
  FileStream stream = OpenFileStream(path, 0, 0, async);
  if (!stream) {
    AddLogFormatUtf16(u"Font Data File Open Error : %s", name);
    return -1;
  }
  // The position after seeking to the end is the file size; the second seek goes back for reading.
  SeekFileStream(stream, 0, 2);
  const int64_t size = TellFileStream(stream);
  SeekFileStream(stream, 0, 0);
  // A font data file is addressed by 32-bit offsets.
  if (size < 0 || size > 0xFFFFFFFFll) {
    CloseFileStream(stream);
    return Refuse(path, u"file size");
  }
  // An empty file still gets one byte, so a null result means the allocation failed. The empty
  // image is then refused by the size test in CreateFontFromMemoryImageNamed.
  auto* bytes = static_cast<uint8_t*>(RZ_ALLOC(size ? (size_t)size : 1));
  if (!bytes) {
    AddLogFormatUtf16(u"Font Data File Load : Memory Alloc Error : %s", name);
    CloseFileStream(stream);
    return -1;
  }
  const size_t read = ReadFileStream(bytes, 1, (size_t)size, stream);
  CloseFileStream(stream);
  int result = -1;
  // A short read is treated as an open error, so a partly filled buffer does not reach the parser.
  if (read == (size_t)size) {
    result = CreateFontFromMemoryImageNamed(options, handle, bytes, (uint32_t)size, edgeSize, async, path);
  } else {
    AddLogFormatUtf16(u"Font Data File Open Error : %s", name);
  }
  RZ_FREE(bytes);
  return result;
}

// Arguments must be unpacked in the order CreateFontFromDataFileBase packs them: options, handle,
// path, edge size. The offset moves on with each call, so a swapped pair would misread what
// follows.
void CreateFontFromDataFileASyncWorker(ASyncLoadRequest* request) {
  int32_t offset = 0;
  FontCreateOptions options;
  CopyBytes(&options, UnpackASyncArgBytes(request->arguments, &offset), sizeof options);
  const int32_t handle = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  const WChar* path = UnpackASyncArgWideString(request->arguments, &offset);
  const int edgeSize = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  FinishQueuedFontCreation(handle, CreateFontFromDataFileCore(&options, handle, path, edgeSize, 1));
}

void CreateFontFromMemoryASyncWorker(ASyncLoadRequest* request) {
  int32_t offset = 0;
  FontCreateOptions options;
  CopyBytes(&options, UnpackASyncArgBytes(request->arguments, &offset), sizeof options);
  const int32_t handle = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  // The request carries the address of the image as a 64-bit integer and not its bytes, so the
  // caller's memory is read when this worker runs.
  const auto* image = reinterpret_cast<const void*>((uintptr_t)UnpackASyncArgInt64(request->arguments, &offset));
  const uint32_t size = UnpackASyncArgInt32(request->arguments, &offset);
  const int edgeSize = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  FinishQueuedFontCreation(handle, CreateFontFromMemoryImage(&options, handle, image, size, edgeSize, 1));
}

// With async on, the handle is returned as soon as the request is queued, before the font has been
// read. When queueing or direct creation fails, the handle is freed here.
int32_t CreateFontFromDataFileBase(const FontCreateOptions* options, const WChar* path, int edgeSize, int async) {
  WaitGraphicsWindowActive();
  const int32_t handle = AllocTypedHandle(kFontHandleType, 0, -1);
  if (handle < 0) return -1;
  if (async) {
    const int queued = QueueFontRequest(handle, CreateFontFromDataFileASyncWorker, [&](uint8_t* block, int32_t* at) {
      PackASyncArgBytes(block, at, options, (int32_t)sizeof *options);
      PackASyncArgInt32(block, at, (uint32_t)handle);
      PackASyncArgWideString(block, at, path);
      PackASyncArgInt32(block, at, (uint32_t)edgeSize);
    });
    if (queued == 0) return handle;
  } else if (CreateFontFromDataFileCore(options, handle, path, edgeSize, 0) == 0) {
    return handle;
  }
  FreeTypedHandle(handle, 0, 0);
  return -1;
}

}  // namespace

int32_t CreateFontFromDataFile(const char* path, int edgeSize) {
  if (!path) return -1;
  const WideText wide(path, GetNarrowCharCode());
  if (!wide.ok()) return -1;
  return CreateFontFromDataFileW(wide.text(), edgeSize);
}

int32_t CreateFontFromDataFileW(const WChar* path, int edgeSize) {
  if (!path) return -1;
  FontCreateOptions options;
  // The creation options are captured now and travel with the request, so changing them later does
  // not affect a font already queued.
  CurrentFontCreateOptions(&options);
  return CreateFontFromDataFileBase(&options, path, edgeSize, IsASyncLoadEnabled());
}

// Works like the path version but can build under a given handle value. The default font's
// fallback passes -1 for a new one.
int32_t CreateFontFromMemoryBase(const FontCreateOptions* options, const void* image, uint32_t size, int edgeSize,
                                 int32_t handle, int async) {
  WaitGraphicsWindowActive();
  const int32_t font = AllocTypedHandle(kFontHandleType, 0, handle);
  if (font < 0) return -1;
  if (async) {
    const int queued = QueueFontRequest(font, CreateFontFromMemoryASyncWorker, [&](uint8_t* block, int32_t* at) {
      PackASyncArgBytes(block, at, options, (int32_t)sizeof *options);
      PackASyncArgInt32(block, at, (uint32_t)font);
      PackASyncArgInt64(block, at, (uint64_t)(uintptr_t)image);
      PackASyncArgInt32(block, at, size);
      PackASyncArgInt32(block, at, (uint32_t)edgeSize);
    });
    if (queued == 0) return font;
  } else if (CreateFontFromMemoryImage(options, font, image, size, edgeSize, 0) == 0) {
    return font;
  }
  FreeTypedHandle(font, 0, 0);
  return -1;
}

int CreateFontFromMemoryImage(const FontCreateOptions* options, int32_t handle, const void* image, uint32_t size,
                              int edgeSize, int async) {
  return CreateFontFromMemoryImageNamed(options, handle, image, size, edgeSize, async, nullptr);
}

// Builds the font in an already allocated handle. Sizes and offsets are checked before the block
// is allocated, glyph images and codes after the record points into it, and each failure from the
// format test on releases the record's image.
int CreateFontFromMemoryImageNamed(const FontCreateOptions* options, int32_t handle, const void* image,
                                   uint32_t size, int edgeSize, int async, const WChar* source) {
  FontHandle* font = GetFontHandleRecordNoWait(handle);
  if (!font || !image) return -1;
  const auto* file = static_cast<const uint8_t*>(image);
  // The size test comes first so that the magic and version reads stay inside the image. Versions
  // 0 and 1 are accepted.
  if (size < kFontFileHeadSize || std::memcmp(file, kMagic, 4) != 0 || ReadU16(file + 4) > 1) {
    return ReleaseFontFileImage(font);
  }
  const bool version0 = ReadU16(file + 4) == 0;
  const uint32_t gap = version0 ? kFontFileV0Gap : 0;
  // The packed header block lies inside the file, unpacks to no more than the
  // cap (its head says how much, before a token is read) and is well-formed.
  uint32_t declared = 0, stream = 0;
  if (!ReadEngineLzHead(file + kFontFileHeadSize, size - kFontFileHeadSize, &declared, &stream))
    return RefuseFile(font, source, u"header block");
  // The declared size is tested before the decoder walks the stream, so an oversized header is
  // turned away early.
  if (kFontFileHeadSize + (uint64_t)declared + gap > kMaxFontFileHeader)
    return RefuseFile(font, source, u"unpacked header size");
  // This pass writes nothing; it checks the stream and gives the exact size used for the layout
  // below.
  const int64_t unpacked = DecodeEngineLz(file + kFontFileHeadSize, size - kFontFileHeadSize, nullptr, 0);
  if (unpacked < 0) return RefuseFile(font, source, u"header block");
  const uint64_t headerSize = kFontFileHeadSize + (uint64_t)unpacked + gap;
  // The fixed part in front of the character table must be complete, because the kerning count,
  // image kind and metrics are later read from it without further tests.
  if (headerSize < kFontFileCharTableOffset) return RefuseFile(font, source, u"header size");
  const uint32_t count = ReadU32(file + 16);
  const uint32_t wideField = ReadU32(file + 20);
  if (wideField > count) return RefuseFile(font, source, u"wide character count");
  // Each character entry takes 32 bytes. The sum is formed in 64 bits so that a huge count cannot
  // wrap and pass.
  if ((uint64_t)kFontFileCharTableOffset + 32ull * count > headerSize) {
    return RefuseFile(font, source, u"character count");
  }
  const uint32_t glyphOffset = ReadU32(file + 8);
  if (glyphOffset > size) return RefuseFile(font, source, u"glyph data offset");
  const uint32_t largestField = ReadU32(file + 12);

  // Block: file copy, header, code table, wide list. The unpack buffer is
  // sized once the images are checked, in a block of its own: growing this
  // one would hold the header twice.
  const size_t headerAt = Align8(size);
  const size_t codeTableAt = headerAt + Align8(headerSize);
  const size_t wideAt = codeTableAt + sizeof(void*) * kCodeTableSize;
  const size_t blockSize = wideAt + sizeof(void*) * (size_t)wideField;
  uint8_t* header = nullptr;
  {
    auto* block = static_cast<uint8_t*>(RZ_CALLOC(blockSize));
    if (!block) return ReleaseFontFileImage(font);
    // A reused handle may still hold an earlier image. It is freed before the copy below, so image
    // must not point into that old block.
    FreeFontFileImage(font);
    font->FontFileImage = block;
    CopyBytes(block, file, size);
    header = block + headerAt;
    CopyBytes(header, file, kFontFileHeadSize);
    // The plain head was copied just above; the unpacked part follows directly behind it.
    DecodeEngineLz(file + kFontFileHeadSize, size - kFontFileHeadSize, header + kFontFileHeadSize, (size_t)unpacked);
    if (version0) {
      // The version-0 header lacks 44 bytes at 300: everything from there moves up.
      const size_t tail = (size_t)(kFontFileHeadSize + unpacked) > kKerningCountOffset
                              ? (size_t)(kFontFileHeadSize + unpacked) - kKerningCountOffset
                              : 0;
      // The ranges overlap, hence a move and not a copy. With 1000 bytes in all, the last 700 go
      // from offset 300 to 344.
      MoveBytes(header + kKerningCountOffset + kFontFileV0Gap, header + kKerningCountOffset, tail);
      // The zeroed gap covers the kerning count, so a version-0 file reads as having no pairs.
      FillBytes(header + kKerningCountOffset, 0, kFontFileV0Gap);
    }
  }
  font->FontFileImageSize = size;
  font->FontFileHeader = header;
  font->FontFileCharTable = reinterpret_cast<FontFileCharEntry*>(header + kFontFileCharTableOffset);
  // Read after the version-0 shift, because before it this offset would hold other data.
  const uint32_t pairs = ReadU32(header + kKerningCountOffset);
  if ((uint64_t)kFontFileCharTableOffset + 32ull * count + 16ull * pairs > headerSize) {
    return RefuseFile(font, source, u"kerning pair count");
  }
  font->KerningPairs = pairs ? reinterpret_cast<KerningPair*>(header + kFontFileCharTableOffset + 32ull * count) : nullptr;
  // Points into the font's own copy, so the caller's image is no longer needed once creation
  // returns.
  font->FontFileGlyphData = font->FontFileImage + glyphOffset;
  font->FontFileGlyphDataSize = size - glyphOffset;

  const int edge = edgeSize > 0 ? edgeSize : 0;
  // The file's image kind selects both the bits per pixel and the font type. Kind 1 with edge size
  // 2 gives 4 bits and type 19; without an edge it gives type 18.
  switch (header[kFontFileImageKindOffset]) {
    case 0:
      font->FontFileImageKind = 0;
      font->FontType = edge > 0 ? kFontTypeEdge : kFontTypeNormal;
      break;
    case 1:
      font->FontFileImageKind = 4;
      font->FontType = edge > 0 ? kFontTypeAntialiasingEdge4x4 : kFontTypeAntialiasing4x4;
      break;
    case 2:
      font->FontFileImageKind = 8;
      font->FontType = edge > 0 ? kFontTypeAntialiasingEdge8x8 : kFontTypeAntialiasing8x8;
      break;
    default: break;
  }
  uint64_t largestPacked = 0;
  // Must follow the switch above, since the pitch test depends on the image kind stored there.
  if (CheckGlyphImages(font, source, font->FontFileGlyphData, font->FontFileGlyphDataSize, count, largestField,
                       &largestPacked) < 0)
    return ReleaseFontFileImage(font);
  // Now the unpack buffer: as large as the largest packed image.
  font->FontFileUnpackBuffer = static_cast<uint8_t*>(RZ_ALLOC((size_t)largestPacked + 8));
  // The 8 extra bytes keep the request above zero even when no glyph is packed, so null means
  // failure.
  if (!font->FontFileUnpackBuffer) return ReleaseFontFileImage(font);
  font->FontFileCodeTable = reinterpret_cast<const FontFileCharEntry**>(font->FontFileImage + codeTableAt);
  font->FontFileWideCodeList = reinterpret_cast<const FontFileCharEntry**>(font->FontFileImage + wideAt);
  font->IsFontFile = 1;

  FillBytes(font->FontFileCodeTable, 0, sizeof(void*) * kCodeTableSize);
  font->FontFileWideCount = 0;
  // When two entries share a code below 0x10000, the later one takes the slot.
  for (uint32_t i = 0; i < count; ++i) {
    const FontFileCharEntry* e = &font->FontFileCharTable[i];
    if (e->Code >= 0x10000) {
      // The list was sized from the header's field, so one wide character more than declared would
      // write past its end. Fewer are accepted.
      if (font->FontFileWideCount >= wideField) return RefuseFile(font, source, u"wide character count");
      font->FontFileWideCodeList[font->FontFileWideCount++] = e;
    } else {
      font->FontFileCodeTable[e->Code] = e;
    }
  }
  CopyBytes(&font->Metrics, header + kFontFileMetricsOffset, sizeof font->Metrics);
  // The glyph cache's cells are as large as the taller of the two: a font
  // that declares neither has no cell to draw into.
  if (font->Metrics.Height == 0 && font->Metrics.MaxWidth == 0)
    return RefuseFile(font, source, u"glyph height and widest glyph");
  font->EdgeSize = (uint32_t)edge;
  font->CharSpacing = 0;
  font->LineHeightSet = 0;
  font->LineHeight = 0;
  font->TextCharCode = -1;
  char16_t face[kFontFileFaceBytes / 2 + 1];
  CopyBytes(face, header + kFontFileHeadSize, kFontFileFaceBytes);
  // The stored name may fill all 128 units, so the extra unit guarantees a terminator for the
  // conversion.
  face[kFontFileFaceBytes / 2] = 0;
  if (ConvertCharCodeStringEx(face, -1, kCharCodeUtf16Le, font->FontName, sizeof font->FontName,
                              GetWideCharCode()) <= 0)
    font->FontName[0] = 0;
  if (ConvertCharCodeStringEx(font->FontName, -1, GetWideCharCode(), font->FontNameNarrow,
                              sizeof font->FontNameNarrow, GetNarrowCharCode()) <= 0)
    font->FontNameNarrow[0] = 0;
  font->DeletedFlagAddress = nullptr;
  // Edge sizes up to 4 skip this step; larger ones need a pattern built first.
  if (edge > 4 && MakeFontEdgePattern(font) < 0) return ReleaseFontFileImage(font);
  // Both calls receive the record, so its type, metrics and edge are filled in before them.
  if (CreateOSFont(options, font, 0) < 0 || CreateFontToHandle(options, font, async) < 0) {
    return ReleaseFontFileImage(font);
  }
  return 0;
}

// Clearing both pointers makes a repeated call harmless. The tables that pointed into the block
// are left to the caller to clear or refill.
void FreeFontFileImage(FontHandle* font) {
  if (font->FontFileImage) RZ_FREE(font->FontFileImage);
  if (font->FontFileUnpackBuffer) RZ_FREE(font->FontFileUnpackBuffer);
  font->FontFileImage = nullptr;
  font->FontFileUnpackBuffer = nullptr;
}

// Finds the character's entry, unpacks its image if needed and passes it on for conversion into
// the cache. Requests with a second code fail, because entries are looked up by a single code.
int RenderGlyphFromFontFile(FontHandle* font, GlyphCacheEntry* entry, uint32_t code, uint32_t secondCode,
                            int markDirty) {
  if (secondCode) return -1;
  const FontFileCharEntry* e = nullptr;
  if (code < 0x10000) {
    e = font->FontFileCodeTable[code];
  } else {
    // Wide codes are searched in file order and the first match wins, unlike the direct table,
    // where a later duplicate replaces an earlier one.
    for (uint32_t i = 0; i < font->FontFileWideCount && !e; ++i) {
      if (font->FontFileWideCodeList[i]->Code == code) e = font->FontFileWideCodeList[i];
    }
  }
  if (!e) return -1;
  const uint8_t* bits = font->FontFileGlyphData + e->ImageOffset;
  const size_t bytes = (size_t)e->Pitch * e->Height;
  if (e->Packed && bytes) {
    const size_t room = font->FontFileGlyphDataSize - e->ImageOffset;
    // The buffer was sized for the largest packed image at load time, so the output fits. A result
    // of another length fails the glyph.
    if (DecodeEngineLz(bits, room, font->FontFileUnpackBuffer, bytes) != (int64_t)bytes) return -1;
    // The font has one such buffer, which the next packed glyph overwrites, so the bits must be
    // converted before another is fetched.
    bits = font->FontFileUnpackBuffer;
  }
  const int kind = font->FontFileImageKind == 4 ? kGlyphNibbles : font->FontFileImageKind == 8 ? kGlyphLevel256 : kGlyphBits1;
  // A glyph without image bytes, such as a space, passes null bits but keeps its advance.
  GlyphBitmap b{kind, bytes ? bits : nullptr, e->Width, e->Height, (int)e->Pitch, e->XOffset, e->YOffset, e->Advance, 0};
  return ConvertGlyphBitmapToCache(font, entry, code, 0, b, markDirty);
}

}  // namespace ReRaz
