// Replaces the global allocation functions of the one test program that
// includes this header, so a test can count what a stage takes from the
// system. Include it in exactly one source file of the program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// None of them inlined: once inlined, the compiler pairs malloc() or free()
// with operator new or delete and warns of a mismatch that is not there.

namespace testsupport {
inline std::atomic<long> g_allocations{0};
inline long Allocations() { return g_allocations.load(std::memory_order_relaxed); }
// Allocations of one watched thread alone (another thread's own work, say a frame thread's).
inline std::atomic<std::thread::id> g_watched{};
inline std::atomic<long> g_watchedAllocations{0};
inline void WatchThread(std::thread::id id) { g_watched.store(id, std::memory_order_relaxed); }
inline long WatchedAllocations() { return g_watchedAllocations.load(std::memory_order_relaxed); }
inline void CountAllocation() {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (std::this_thread::get_id() == g_watched.load(std::memory_order_relaxed))
    g_watchedAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace testsupport

[[gnu::noinline]] void* operator new(std::size_t n) {
  testsupport::CountAllocation();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return ::operator new(n); }
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  testsupport::CountAllocation();
  return std::malloc(n == 0 ? 1 : n);
}
[[gnu::noinline]] void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
