// Asynchronous loading. While the load-asynchronously flag is on, creators
// pack their arguments into an ASyncLoadRequest and queue it; 32 worker
// threads take queued requests oldest first, and a 33rd, the immediate
// thread, runs the one request the main thread must wait for when no worker
// has taken it. Work that only the main thread may do is handed over as a
// MainThreadCallRequest: the worker sleeps until RunMainThreadRequests (the
// message pump and every main-thread wait loop) has run it.
//
// Lock order: a handle type's lock may be held while the queue lock is taken,
// never the other way round. No request function runs under the queue lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Core/RzBase.h"
#include "Core/RzThread.h"

namespace ReRaz {

constexpr int kASyncLoadWorkerCount = 32;
constexpr int kASyncLoadThreadCount = 33;  // the workers, then the immediate thread
constexpr int kASyncLoadImmediateThread = 32;
constexpr int kASyncLoadMaxRequests = 32768;

struct ASyncLoadRequest;
using ASyncLoadFunction = void (*)(ASyncLoadRequest* request);

// One tagged allocation of the argument block's size plus 40 bytes.
struct ASyncLoadRequest {
  int32_t slot;             // queue slot, written when queued
  int32_t taken;            // a thread has taken it
  int32_t* doneFlag;        // a waiter's flag, set to 1 when the request leaves the queue
  uint32_t queuedTime;      // millisecond clock when queued
  ASyncLoadFunction function;
  uint8_t arguments[8];     // the packed argument block (its real size follows)
};

struct MainThreadCallRequest;
using MainThreadCallFunction = int32_t (*)(MainThreadCallRequest* request);

// Lives in the requesting thread's stack frame: that thread sleeps until the
// main thread has run it.
struct MainThreadCallRequest {
  MainThreadCallFunction function;
  int32_t threadIndex;      // written by RequestMainThreadCall
  int32_t result;           // written by the main thread
  uint64_t arguments[16];   // the call's own arguments, as its function expects
};

struct ASyncLoadThread {
  EngineThread thread;
  int32_t exited;
  int32_t busy;               // running a request
  int32_t mainRequestPending; // its main-thread request has not run yet
  int32_t waitingForMain;     // suspended in RequestMainThreadCall
  int32_t suspended;
  uint32_t suspendedSince;    // millisecond clock
  ASyncLoadRequest* current;  // null when none
};

int IsASyncLoadEnabled();
void SetASyncLoadEnabled(int32_t value);

// -1 when already set up. Records the main thread.
int InitializeASyncLoad(uint32_t mainThreadId);
// Starts the 33 threads (each waits suspended); the running cap becomes
// max(1, processors - 1) unless SetASyncLoadThreadCap chose one. -1 as soon
// as a thread cannot be created.
int StartASyncLoadThreads(int logicalProcessors);
// Ends every loading thread, the immediate one too, serving main-thread
// requests meanwhile; requests still queued stay queued.
int StopASyncLoadThreads();
// -1 when not set up. Frees requests left in the queue.
int TerminateASyncLoad();
void ASyncLoadThreadEntry(EngineThread* thread, void* record);
// 1 on the thread recorded by InitializeASyncLoad.
int IsMainThread();

// The creator protocol: measure with the pack calls on a null block, allocate,
// store the function, pack again from offset 0 into request->arguments, queue;
// on a negative result free the request (FreeTagged) and fail.
ASyncLoadRequest* AllocASyncLoadRequest(int32_t blockSize);
// Values follow each other without padding. A string or byte run too long for
// its 16-bit count makes the offset negative, which every later pack keeps
// and AllocASyncLoadRequest refuses.
void PackASyncArgInt64(uint8_t* block, int32_t* offset, uint64_t value);
void PackASyncArgInt32(uint8_t* block, int32_t* offset, uint32_t value);
void PackASyncArgWideString(uint8_t* block, int32_t* offset, const WChar* text);
void PackASyncArgBytes(uint8_t* block, int32_t* offset, const void* bytes, int32_t length);
uint32_t UnpackASyncArgInt32(const uint8_t* block, int32_t* offset);
uint64_t UnpackASyncArgInt64(const uint8_t* block, int32_t* offset);
// Points into the block; null for a null string.
const WChar* UnpackASyncArgWideString(const uint8_t* block, int32_t* offset);
const void* UnpackASyncArgBytes(const uint8_t* block, int32_t* offset);

// slotOut (optional) receives the slot; reading request->slot afterwards is
// only safe while the request cannot have run yet.
int QueueASyncLoadRequest(ASyncLoadRequest* request, int32_t* slotOut = nullptr);
int GetASyncLoadRequestCount();
// -1 for an empty slot; -2 when onlyIfNotTaken is set and a thread has taken it.
int DeleteASyncLoadRequest(int32_t slot, int onlyIfNotTaken);
// Main thread only: returns once the request has left the queue; one that no
// worker has taken runs on the immediate thread.
int WaitASyncLoadRequest(int32_t slot);
// On a loading thread: the result of the request run on the main thread, or -1.
int32_t RequestMainThreadCall(MainThreadCallRequest* request);
int RunMainThreadRequests();
int WakeASyncLoadThreads(int extra);
int SetASyncLoadThreadCap(int32_t count);
int32_t GetASyncLoadThreadCap();
// The queue slot of the request the calling loading thread runs, else -1.
int32_t GetCurrentASyncLoadRequestSlot();
// The message pump that WaitASyncLoadRequest runs while it waits (the window
// layer installs PumpWindowMessages). Once it returns non-zero (a quit) the
// wait stops pumping but still waits for the request. Null: none.
void SetASyncLoadMessagePump(int (*pump)());

// Diagnostics and tests.
const ASyncLoadThread* GetASyncLoadThreadRecord(int index);

// Runs closure() at once on the main thread or when fromLoadingThread is 0;
// on a loading thread with the flag set it runs on the main thread through a
// MainThreadCallRequest while the caller waits. Returns the closure's result.
namespace detail {
template <class F>
int32_t InvokeMainThreadClosure(MainThreadCallRequest* request) {
  return (int32_t)(*reinterpret_cast<F*>((uintptr_t)request->arguments[0]))();
}
}  // namespace detail

template <class F>
int32_t RunOnMainThread(int fromLoadingThread, F&& closure) {
  if (!fromLoadingThread || IsMainThread()) return (int32_t)closure();
  MainThreadCallRequest request{};
  request.function = &detail::InvokeMainThreadClosure<typename std::remove_reference<F>::type>;
  request.arguments[0] = (uint64_t)(uintptr_t)&closure;
  return RequestMainThreadCall(&request);
}

}  // namespace ReRaz
