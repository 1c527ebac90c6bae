// Helpers shared by the fuzz targets: each input is handed to the parser in
// a buffer of exactly its size, so any over-read is seen by the address checks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace fuzz {

// A heap copy of exactly `size` bytes (never 0 bytes, so the pointer is real).
struct ExactCopy {
  ExactCopy(const std::uint8_t* data, std::size_t size)
      : bytes(std::make_unique<std::uint8_t[]>(size ? size : 1)), size(size) {
    if (size) std::memcpy(bytes.get(), data, size);
  }
  const std::uint8_t* data() const { return bytes.get(); }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.get()), size}; }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
};

// A broken property: report it and stop the run.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

}  // namespace fuzz
