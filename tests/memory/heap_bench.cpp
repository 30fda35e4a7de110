// The engine heap (through the tagged allocator) against the process heap
// (HeapAlloc/HeapFree, Windows only) and the C runtime's malloc/free.
//
// Two workloads over a fixed set of slots, driven by one pre-drawn script so
// every allocator sees the same operations: an operation frees the slot's
// block when it holds one, else allocates a block of a log-uniform size and
// writes its first and last byte. Small: 16 B-64 KiB over 4096 slots; large:
// 64 KiB-4 MiB over 64 slots.
//
// Throughput: items_per_second (one item = one operation).
// Latency: every operation timed with the time-stamp counter; counters
// p50_ns, p99_ns, p999_ns (99.9th percentile) and max_ns.
// The small workload runs once more on 4 threads sharing the allocator.
#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "Core/RzMemory.h"

namespace {

// splitmix64, as the tests use.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

struct EngineHeap {
  static void* Alloc(size_t size) { return RZ_ALLOC(size); }
  static void Free(void* p) { RZ_FREE(p); }
};

#ifdef _WIN32
struct ProcessHeap {
  static void* Alloc(size_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }
  static void Free(void* p) { ::HeapFree(::GetProcessHeap(), 0, p); }
};
#endif

struct CRuntime {
  static void* Alloc(size_t size) { return std::malloc(size); }
  static void Free(void* p) { std::free(p); }
};

struct Workload {
  size_t minSize, maxSize, slots;
};
const Workload kWorkloads[2] = {{16, 65536, 4096}, {65536, 4 << 20, 64}};

struct Script {
  std::vector<uint32_t> slot, size;
};

Script MakeScript(int workload) {
  Script s;
  const Workload& w = kWorkloads[workload];
  Rng rng{77u + (uint64_t)workload};
  const double low = std::log((double)w.minSize), high = std::log((double)w.maxSize);
  for (int i = 0; i < (1 << 20); ++i) {
    s.slot.push_back((uint32_t)(rng.Next() % w.slots));
    const double u = (double)(rng.Next() >> 11) / (double)(1ull << 53);
    s.size.push_back((uint32_t)std::exp(low + u * (high - low)));
  }
  return s;
}

// Made once, whichever thread comes first.
const Script& GetScript(int workload) {
  static const Script scripts[2] = {MakeScript(0), MakeScript(1)};
  return scripts[workload];
}

// With several threads each one works on its own share of the slots (so the
// live set stays the size of the one-thread run) from its own place in the
// script; all of them allocate from the same allocator.
struct ThreadShare {
  size_t slots, start;
  ThreadShare(const benchmark::State& state, int workload)
      : slots(kWorkloads[workload].slots / (size_t)state.threads()),
        start((size_t)state.thread_index() * (GetScript(workload).slot.size() / (size_t)state.threads())) {}
  size_t Slot(const Script& script, size_t next) const { return script.slot[next] % slots; }
};

template <class A>
inline void Operate(void*& slot, uint32_t size) {
  if (slot) {
    A::Free(slot);
    slot = nullptr;
  } else {
    auto* p = static_cast<volatile char*>(A::Alloc(size));
    p[0] = 1;
    p[size - 1] = 2;
    slot = (void*)p;
  }
}

// Brings the slots to the script's steady state before timing.
template <class A>
size_t WarmUp(const Script& script, const ThreadShare& share, std::vector<void*>& live) {
  const size_t mask = script.slot.size() - 1;
  size_t next = share.start;
  for (; next < share.start + live.size() * 4; ++next)
    Operate<A>(live[share.Slot(script, next & mask)], script.size[next & mask]);
  return next;
}

template <class A>
void ReleaseAll(std::vector<void*>& live) {
  for (void*& p : live)
    if (p) A::Free(p), p = nullptr;
}

template <class A, int kWorkload>
void BM_Throughput(benchmark::State& state) {
  const Script& script = GetScript(kWorkload);
  const ThreadShare share(state, kWorkload);
  std::vector<void*> live(share.slots, nullptr);
  size_t next = WarmUp<A>(script, share, live);
  const size_t mask = script.slot.size() - 1;
  for (auto _ : state) {
    Operate<A>(live[share.Slot(script, next & mask)], script.size[next & mask]);
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
  ReleaseAll<A>(live);
}

double NanosecondsPerTick() {
  static const double value = [] {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t t0 = __rdtsc();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
    }
    const uint64_t t1 = __rdtsc();
    const double ns =
        (double)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    return ns / (double)(t1 - t0);
  }();
  return value;
}

template <class A, int kWorkload>
void BM_Latency(benchmark::State& state) {
  const Script& script = GetScript(kWorkload);
  const ThreadShare share(state, kWorkload);
  std::vector<void*> live(share.slots, nullptr);
  size_t next = WarmUp<A>(script, share, live);
  const size_t mask = script.slot.size() - 1;
  std::vector<uint32_t> ticks;
  ticks.reserve((size_t)state.max_iterations);
  for (auto _ : state) {
    const uint64_t t0 = __rdtsc();
    Operate<A>(live[share.Slot(script, next & mask)], script.size[next & mask]);
    const uint64_t t1 = __rdtsc();
    ticks.push_back((uint32_t)std::min<uint64_t>(t1 - t0, UINT32_MAX));
    ++next;
  }
  ReleaseAll<A>(live);
  std::sort(ticks.begin(), ticks.end());
  const double scale = NanosecondsPerTick();
  auto at = [&](double q) { return ticks[(size_t)std::min<double>(q * ticks.size(), ticks.size() - 1)] * scale; };
  // With several threads: the mean of the threads' own percentiles.
  using benchmark::Counter;
  state.counters["p50_ns"] = Counter(at(0.5), Counter::kAvgThreads);
  state.counters["p99_ns"] = Counter(at(0.99), Counter::kAvgThreads);
  state.counters["p999_ns"] = Counter(at(0.999), Counter::kAvgThreads);
  state.counters["max_ns"] = Counter(ticks.back() * scale, Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The small workload also with 4 threads at once: throughput over wall time
// for all of them together, latency per thread.
#define RZ_HEAP_BENCH(A)                                                                                 \
  BENCHMARK_TEMPLATE(BM_Throughput, A, 0)->Name("Throughput/small/" #A)->MinTime(1.0);                   \
  BENCHMARK_TEMPLATE(BM_Throughput, A, 1)->Name("Throughput/large/" #A)->MinTime(1.0);                   \
  BENCHMARK_TEMPLATE(BM_Latency, A, 0)->Name("Latency/small/" #A)->Iterations(1000000);                  \
  BENCHMARK_TEMPLATE(BM_Latency, A, 1)->Name("Latency/large/" #A)->Iterations(100000);                   \
  BENCHMARK_TEMPLATE(BM_Throughput, A, 0)                                                               \
      ->Name("Throughput/small4/" #A)->MinTime(1.0)->Threads(4)->UseRealTime();                          \
  BENCHMARK_TEMPLATE(BM_Latency, A, 0)                                                                  \
      ->Name("Latency/small4/" #A)->Iterations(250000)->Threads(4)->UseRealTime();

RZ_HEAP_BENCH(EngineHeap)
#ifdef _WIN32
RZ_HEAP_BENCH(ProcessHeap)
#endif
RZ_HEAP_BENCH(CRuntime)

BENCHMARK_MAIN();
