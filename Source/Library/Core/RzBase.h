// Base functions under the whole engine: current character codes, byte memory,
// 128-bit arithmetic for clock conversions, float-to-integer conversions and
// thin math wrappers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The unit of the engine's wide strings: 16 bits everywhere (wchar_t on
// Windows; the host build, where wchar_t is 32 bits, uses char16_t).
#ifdef _WIN32
#define RZ_W(text) L##text
#else
#define RZ_W(text) u##text
#endif

namespace ReRaz {

#ifdef _WIN32
using WChar = wchar_t;
#else
using WChar = char16_t;
#endif
static_assert(sizeof(WChar) == 2, "wide strings are UTF-16 units");

using CharCodeId = int32_t;

// Character codes of narrow (byte) and wide (16-bit unit) engine strings.
int SetNarrowCharCode(CharCodeId code);
void SetNarrowCharCodeCore(CharCodeId code);
CharCodeId GetNarrowCharCode();
void SetWideCharCode(CharCodeId code);
CharCodeId GetWideCharCode();
void SetCharSetId(uint32_t number);
uint32_t GetCharSetId();

// Byte memory: the engine uses these instead of the runtime library's.
void CopyBytes(void* destination, const void* source, size_t count);
void MoveBytes(void* destination, const void* source, size_t count);
void FillBytes(void* destination, uint8_t value, size_t count);
void FillDwords(void* destination, uint32_t value, size_t count);
// 0 when equal; at the first difference -1 when a's byte is the greater, 1 when
// it is the smaller. Only the low 32 bits of count are used.
int CompareBytes(const void* a, const void* b, size_t count);

// Unsigned 128-bit arithmetic on 32-bit words, lowest first.
void Mul64To128(const uint32_t a[2], const uint32_t b[2], uint32_t product[4]);
// Floor division; only the low 64 bits of the quotient are kept.
void Div128By64(const uint32_t dividend[4], const uint32_t divisor[2], uint32_t quotient[2]);

// Conversions truncating toward zero (out of range gives the integer indefinite value).
int32_t DoubleToInt(double value);
int64_t DoubleToInt64(double value);
void DoubleArray4ToInt(const double in[4], int32_t out[4]);
void FloatArray4ToInt(const float in[4], int32_t out[4]);

float AcosF(float x);
double Atan2D(double y, double x);
float ExpF(float x);
double Log10D(double x);
float PowF(float x, float y);
float SqrtF(float x);
double SqrtD(double x);
void SinCosF(float angle, float* sine, float* cosine);
void SinCosD(double angle, double* sine, double* cosine);

// ---- Strings and formatting in the current codes (RzBaseString.cpp) ----------
// Each passes the current narrow or wide code to the per-code function
// (RzString.h, RzFormat.h, RzCharConvert.h). Sizes of string buffers are in
// bytes; sizes of format buffers in units.

// Unbounded conversion between two codes: engine-made strings only; outside
// text goes through ConvertCharCodeStringEx with the destination's size.
int ConvertCharCodeString(CharCodeId sourceCode, const void* source, CharCodeId destinationCode,
                          void* destination);

int NarrowStringLength(const char* s);
int CompareNarrowString(const char* a, const char* b);
void CopyNarrowStringSized(char* destination, size_t size, const char* source);
void AppendNarrowStringSized(char* destination, size_t size, const char* source);
int CopyWideString(WChar* destination, const WChar* source);  // unbounded
void CopyWideStringSized(WChar* destination, size_t size, const WChar* source);
void CopyWideStringCountSized(WChar* destination, size_t size, const WChar* source, int count);
void AppendWideString(WChar* destination, const WChar* source);  // unbounded
void AppendWideStringSized(WChar* destination, size_t size, const WChar* source);
int CompareWideString(const WChar* a, const WChar* b);
WChar* FindWideChar(const WChar* s, uint32_t character);
WChar* FindWideSubstring(const WChar* s, const WChar* part);
WChar* UpperCaseWideString(WChar* s);
int CompareWideStringNoCase(const WChar* a, const WChar* b);

int FormatNarrowString(char* buffer, size_t size, const char* format, ...);
int FormatWideString(WChar* buffer, size_t size, const WChar* format, ...);
int FormatWideStringV(WChar* buffer, size_t size, const WChar* format, va_list args);
int FormatWideStringUnbounded(WChar* buffer, const WChar* format, ...);  // engine strings only
WChar* FormatIntWide(int32_t value, WChar* buffer, int radix);

}  // namespace ReRaz
