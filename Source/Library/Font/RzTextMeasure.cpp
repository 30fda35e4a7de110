// Text measuring: the size a text takes when drawn unscaled with a font, by
// laying it out in measure mode (which also caches its glyphs). Called by the
// program, the background-media feature and the engine's on-screen log; main
// thread only.
#include <cstdarg>

#include "Core/RzCharCode.h"
#include "Font/RzFontInternal.h"
#include "Core/RzFormat.h"
#include "Core/RzString.h"

namespace ReRaz {

namespace {

// Measures text by running the drawing core with a size output and a scale of 1.0, then returns
// the core's result code. Each entry point ends in MeasureTextSizeCore. Formatted text is first
// written in the font's own character code, converted text is cut to a unit count and widened, and
// wide text goes straight in. The first two paths resolve the default font handle before anything
// else, because the font's character code decides how the bytes are read.
constexpr int kFormatUnits = 2048;
constexpr size_t kCutCopyBytes = 512;

// The first units of a text, terminated: on the stack when they fit.
class CutText {
 public:
  CutText(const char* text, CharCodeId code, int units) {
    const int unitSize = GetCharUnitSize(code);
    const size_t bytes = (size_t)units * (size_t)unitSize;
    copy_ = local_;
    // The 16 spare bytes leave room for the terminator in either buffer. With 2-byte units, 248
    // units need 496 + 16 = 512 bytes and stay on the stack, while 249 need 514 and go to the
    // heap.
    if (bytes + 16 > sizeof local_) {
      copy_ = static_cast<char*>(RZ_ALLOC(bytes + 16));
      // copy_ is null from here on, so text() returns null and the caller has to test it before
      // use.
      if (!copy_) return;
    }
    CopyBytes(copy_, text, bytes);
    FillBytes(copy_ + bytes, 0, (size_t)unitSize);
  }
  ~CutText() {
    if (copy_ && copy_ != local_) RZ_FREE(copy_);
  }
  // A copy would free the same heap block twice, or point into the local_ of another object.
  CutText(const CutText&) = delete;
  CutText& operator=(const CutText&) = delete;
  const char* text() const { return copy_; }

 private:
  char local_[kCutCopyBytes];
  char* copy_ = nullptr;
};

int32_t Resolve(int32_t font) { return font == kDefaultFontHandle ? EnsureDefaultFont() : font; }

int MeasureConverted(int32_t* width, int32_t* height, int32_t* lines, const char* text, int length, int32_t font) {
  font = Resolve(font);
  const int code = GetFontTextCharCode(font);
  if (code < 0) return -1;
  // Null text is measured as an empty text, so the outputs are still written and a font without a
  // record still gives -1.
  if (!text) return MeasureTextSizeCore(width, height, lines, nullptr, 0, -1, font, 0);
  const int own = CharCodeStringLength(code, text);
  if (length >= 0) {
    // The length counts units of the font's code and is held to the terminator: 50 asked of a
    // 12-unit text becomes 12, so the copy does not read past the end. A negative length measures
    // the whole text.
    if (length > own) length = own;
    const CutText cut(text, code, length);
    if (!cut.text()) return -1;
    const WideText wide(cut.text(), code);
    if (!wide.ok()) return -1;
    // The copy is already cut: the whole converted text is measured.
    return MeasureTextSizeCore(width, height, lines, wide.text(), 0, -1, font, 0);
  }
  const WideText wide(text, code, own);
  if (!wide.ok()) return -1;
  return MeasureTextSizeCore(width, height, lines, wide.text(), 0, -1, font, 0);
}

int MeasureFormatted(int32_t* width, int32_t* height, int32_t* lines, int32_t font, const char* format,
                     va_list args) {
  font = Resolve(font);
  const int code = GetFontTextCharCode(font);
  if (code < 0) return -1;
  uint32_t units[kFormatUnits];  // room for the widest unit
  // A null format skips the formatting, and this zero then makes the text empty for a unit of up
  // to 4 bytes.
  units[0] = 0;
  if (format) FormatCharCodeStringV(code, 0, GetNarrowCharCode(), GetWideCharCode(), units, kFormatUnits, format, args);
  const int length = CharCodeStringLength(code, units);
  return MeasureConverted(width, height, lines, reinterpret_cast<const char*>(units), length, font);
}

}  // namespace

int GetFormatTextSizeWithFont(int32_t* width, int32_t* height, int32_t* lines, int32_t font, const char* format,
                              ...) {
  va_list args;
  va_start(args, format);
  const int result = MeasureFormatted(width, height, lines, font, format, args);
  va_end(args);
  return result;
}

int GetFormatTextWidthWithFont(int32_t font, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = MeasureFormatted(nullptr, nullptr, nullptr, font, format, args);
  va_end(args);
  return result;
}

int GetTextSizeWithFontConverted(int32_t* width, int32_t* height, int32_t* lines, const char* text, int length,
                                 int32_t font, int vertical) {
  return MeasureConverted(width, height, lines, text, length, font);
}

int GetTextWidthWithFontConverted(const char* text, int length, int32_t font, int vertical) {
  return MeasureConverted(nullptr, nullptr, nullptr, text, length, font);
}

int MeasureTextSizeCore(int32_t* width, int32_t* height, int32_t* lines, const WChar* text, uint64_t explicitLength,
                        int maxLength, int32_t font, int vertical) {
  FontHandle* record = GetFontHandleRecord(font);
  if (!record) return -1;
  int length = 0;
  // A non-zero explicit length wins over both the terminator and maxLength, so the text must
  // really hold that many units. With 0 the units are counted: "abcdef" gives 6, or 4 when
  // maxLength is 4.
  if (explicitLength != 0) {
    length = explicitLength > 0x7FFFFFFF ? 0x7FFFFFFF : (int)explicitLength;
  } else if (text) {
    while (text[length]) ++length;
    if (maxLength >= 0 && maxLength < length) length = maxLength;
  }
  // Starts at zero so that width and height are defined even if the core returns without writing a
  // size.
  int32_t size[2] = {0, 0};
  StringDrawArgs a{0, 0, 0, 0, 1.0, 1.0, text, 0, nullptr, nullptr, record, 0, length, size, lines};
  const int result = DrawStringCore(a);
  if (width) *width = size[0];
  if (height) *height = size[1];
  return result;
}

int MeasureTextWidthWithFont(const WChar* text, uint64_t explicitLength, int maxLength, int32_t font, int vertical) {
  return MeasureTextSizeCore(nullptr, nullptr, nullptr, text, explicitLength, maxLength, font, vertical);
}

}  // namespace ReRaz
