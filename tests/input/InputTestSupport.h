// Helpers for the input tests: swapping entries of the Windows API table,
// a millisecond clock the test moves by hand, and fake COM objects built from
// a table of entries (only the methods a test needs are written; every other
// slot answers E_NOTIMPL).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "Core/Windows/RzWinApi.h"

namespace rzinput {

// Puts a fake into one entry of the API table for the scope.
template <typename Entry>
class ScopedEntry {
 public:
  ScopedEntry(Entry& entry, Entry fake) : entry_(entry), saved_(entry) { entry_ = fake; }
  ~ScopedEntry() { entry_ = saved_; }
  ScopedEntry(const ScopedEntry&) = delete;
  ScopedEntry& operator=(const ScopedEntry&) = delete;

 private:
  Entry& entry_;
  Entry saved_;
};

// The multimedia timer, moved only by the test.
inline uint32_t g_Now = 1000;
inline DWORD WINAPI FakeTimeGetTime() { return g_Now; }

// The slot of a virtual method in its interface's table (this tool chain's
// pointers to virtual members hold 1 + the slot's byte offset).
template <typename Method>
int SlotOf(Method method) {
  struct {
    uintptr_t pointer;
    ptrdiff_t adjust;
  } raw;
  static_assert(sizeof raw == sizeof method, "pointer-to-member layout");
  std::memcpy(&raw, &method, sizeof raw);
  return (int)((raw.pointer - 1) / sizeof(void*));
}

inline HRESULT STDMETHODCALLTYPE NotImplemented() { return E_NOTIMPL; }

// A fake COM object: its table pointer first, then a reference count; test
// objects derive from it and fill the slots they answer.
struct FakeObject {
  void** table;
  LONG references = 1;
};

struct FakeTable {
  void* slots[64];
  FakeTable() {
    for (void*& slot : slots) slot = reinterpret_cast<void*>(&NotImplemented);
    Set(1, &AddRef);
    Set(2, &Release);
  }
  template <typename Function>
  void Set(int slot, Function function) {
    slots[slot] = reinterpret_cast<void*>(function);
  }
  static ULONG STDMETHODCALLTYPE AddRef(FakeObject* self) { return (ULONG)++self->references; }
  static ULONG STDMETHODCALLTYPE Release(FakeObject* self) { return (ULONG)--self->references; }
};

}  // namespace rzinput
