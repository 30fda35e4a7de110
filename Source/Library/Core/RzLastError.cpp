// The last-error record; any thread may log an error, so it has its own lock.
#include "Core/RzLastError.h"

#include <atomic>

#include "Core/RzPlatform.h"
#include "Core/RzString.h"

namespace ReRaz {

namespace {

// Keeps one code and text for the whole process and hands out copies; both are written and read
// under one lock, so GetLastErrorInfo does not pair the code of one error with the text of
// another.
Platform::LockStorage g_Lock;
std::atomic<int> g_LockState{0};  // 0 none, 1 being created, 2 ready
int32_t g_Code = 0;
WChar g_Text[kLastErrorTextBytes / sizeof(WChar)];

void EnterLock() {
  if (g_LockState.load(std::memory_order_acquire) != 2) {
    int expected = 0;
    // The thread that turns 0 into 1 creates the lock; the others wait for 2, so none enters it
    // half made.
    if (g_LockState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      Platform::LockInit(&g_Lock);
      g_LockState.store(2, std::memory_order_release);
    } else {
      while (g_LockState.load(std::memory_order_acquire) != 2) Platform::ThreadSleep(0);
    }
  }
  Platform::LockEnter(&g_Lock);
}

}  // namespace

int SetLastErrorInfo(int32_t code, const WChar* text) {
  static const WChar kEmpty[1] = {0};
  EnterLock();
  g_Code = code;
  CopyCharCodeStringSized(GetWideCharCode(), g_Text, sizeof g_Text, text ? text : kEmpty);
  Platform::LockLeave(&g_Lock);
  return 0;
}

int32_t GetLastErrorCode() {
  EnterLock();
  const int32_t code = g_Code;
  Platform::LockLeave(&g_Lock);
  return code;
}

int32_t GetLastErrorInfo(WChar* buffer, size_t size) {
  EnterLock();
  const int32_t code = g_Code;
  // A buffer without room for a terminator is left untouched, and the code is still returned.
  if (buffer && size >= sizeof(WChar)) CopyCharCodeStringSized(GetWideCharCode(), buffer, size, g_Text);
  Platform::LockLeave(&g_Lock);
  return code;
}

}  // namespace ReRaz
