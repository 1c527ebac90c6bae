// Counts the heap allocations of one watched thread at the C allocator, so
// that Qt's own are counted beside the program's (its strings' and lists'
// data come from malloc, not from operator new). glibc only, and no
// sanitizer build: the counter stands in for malloc and hands each call to
// glibc's own allocator. Include it in one file of a program; beside
// CountingNew.h an operator new is counted by both.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace testsupport {
inline std::atomic<pthread_t> g_mallocWatched{};
inline std::atomic<bool> g_mallocWatching{false};
inline std::atomic<long> g_mallocWatchedCalls{0};
// From now on the calls of the thread `t` are counted; Unwatch stops it.
inline void WatchMallocOf(pthread_t t) {
  g_mallocWatched.store(t, std::memory_order_relaxed);
  g_mallocWatching.store(true, std::memory_order_relaxed);
}
inline void UnwatchMalloc() { g_mallocWatching.store(false, std::memory_order_relaxed); }
inline long WatchedMallocCalls() { return g_mallocWatchedCalls.load(std::memory_order_relaxed); }
inline void CountMalloc() {
  if (g_mallocWatching.load(std::memory_order_relaxed) &&
      pthread_equal(pthread_self(), g_mallocWatched.load(std::memory_order_relaxed)) != 0)
    g_mallocWatchedCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace testsupport

// A realloc that only shrinks or grows in place is counted too: the caller
// asked the allocator, which is what a steady loop should not do.
extern "C" {
void* malloc(std::size_t n) noexcept {
  testsupport::CountMalloc();
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) noexcept {
  testsupport::CountMalloc();
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) noexcept {
  testsupport::CountMalloc();
  return __libc_realloc(p, n);
}
void* memalign(std::size_t align, std::size_t n) noexcept {
  testsupport::CountMalloc();
  return __libc_memalign(align, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) noexcept {
  testsupport::CountMalloc();
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) noexcept {
  testsupport::CountMalloc();
  void* p = __libc_memalign(align, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) noexcept { __libc_free(p); }
}
