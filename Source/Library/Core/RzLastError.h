// The engine's last error: a code and its text, set by error log entries and
// by start-up failures, kept even while the log file is off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// The text room in bytes (wide code, terminator included).
constexpr size_t kLastErrorTextBytes = 8192;

// Stores the code and the text (wide code; null stores an empty text),
// truncated to fit and always terminated. 0.
int SetLastErrorInfo(int32_t code, const WChar* text);
// The code of the last error; 0 when none was set.
int32_t GetLastErrorCode();
// Copies the last error's text into buffer (size in bytes), truncated and
// terminated; returns the code.
int32_t GetLastErrorInfo(WChar* buffer, size_t size);

}  // namespace ReRaz
