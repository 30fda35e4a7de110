// Shared between RzHeap.cpp and RzHeapCheck.cpp; not part of the engine's API.
#pragma once

#include <cstdint>

#include "Core/RzHeap.h"

// Under AddressSanitizer (host build) a freed block's user area is poisoned
// until the heap hands that memory out again, and a live block's guard
// regions (from its front guard to the user area, and from the end of the
// user size to the next tag) stay poisoned while it is used, so engine code
// that touches a freed block or reads or writes just outside a live one is
// reported. The heap's own reads through addresses it has not yet validated,
// and of guards and back offsets, are left uninstrumented.
#if defined(__SANITIZE_ADDRESS__)
#define RZ_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RZ_HEAP_ASAN 1
#endif
#endif

#ifdef RZ_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#define RZ_HEAP_NO_ASAN __attribute__((no_sanitize_address))
#else
#define RZ_HEAP_NO_ASAN
#endif

namespace ReRaz::HeapInternal {

inline void PoisonRange(uint64_t begin, uint64_t length) {
#ifdef RZ_HEAP_ASAN
  ASAN_POISON_MEMORY_REGION((void*)(uintptr_t)begin, length);
#else
  (void)begin, (void)length;
#endif
}

inline void UnpoisonRange(uint64_t begin, uint64_t length) {
#ifdef RZ_HEAP_ASAN
  ASAN_UNPOISON_MEMORY_REGION((void*)(uintptr_t)begin, length);
#else
  (void)begin, (void)length;
#endif
}

// The 4-byte offset from an inline user address back to its tag; it lies in
// the poisoned front guard region of a used block.
RZ_HEAP_NO_ASAN inline uint32_t ReadBackOffset(uint64_t user) {
  uint32_t back;
  __builtin_memcpy(&back, (const void*)(uintptr_t)(user - 4), 4);
  return back;
}

constexpr uint32_t kMagic = 0x4D454D44;  // "DMEM" read as a little-endian u32

RZ_HEAP_NO_ASAN inline bool HasMagic(const MemTag* tag) {
  uint32_t magic;
  __builtin_memcpy(&magic, tag->MagicID, 4);
  return magic == kMagic;
}

// The start of the memory a tag describes: the tag itself inline, its
// AllocAddress in separate mode.
inline uint64_t TagBase(const MemTag* tag, bool separate) {
  return separate ? tag->AllocAddress : (uint64_t)(uintptr_t)tag;
}

inline uint32_t TagLine(const MemTag* tag) {
  return tag->Line | (uint32_t)(tag->Flags & kMemTagLineHighMask) << 16;
}
inline uint32_t TagId(const MemTag* tag) { return (uint32_t)tag->IDHigh << 16 | tag->IDLow; }

// True while every 4 KiB page of [begin, begin + length) belongs to memory the
// engine heaps manage, so reading there cannot fault.
bool PagesKnown(uint64_t begin, uint64_t length);

// The heap lock, unless the heap's owner serialises every call itself.
inline void LockHeap(HeapInfo* heap, const char* file, int line) {
  if (!heap->OwnerSerialised) EnterTaggedCriticalSection(&heap->Lock, file, line);
}
inline void UnlockHeap(HeapInfo* heap) {
  if (!heap->OwnerSerialised) LeaveTaggedCriticalSection(&heap->Lock);
}

// Both guards of an inline tag read 0xAA (false when the tag's size would put
// the end guard outside heap memory).
bool GuardsIntact(const MemTag* tag);

// Logs the formatted UTF-16 message (and the tag's dump line when a tag is
// given), writes both to the debug output and standard error, and ends the
// process with kHeapStopExitCode.
[[noreturn]] void HeapStop(const MemTag* dumpTag, const char16_t* format, ...);

// Writes the dump line of a tag (nothing for a no-dump tag).
void DumpTag(const MemTag* tag);

}  // namespace ReRaz::HeapInternal
