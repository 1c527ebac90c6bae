// A heap copy of exactly the given bytes: a parser that reads one byte past
// the end reads outside the allocation, which the address checks report. A
// vector reused across inputs, or sliced, keeps readable bytes after its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace testsupport {

class ExactBytes {
 public:
  ExactBytes(const void* data, std::size_t size)
      : bytes_(std::make_unique<std::uint8_t[]>(size ? size : 1)), size_(size) {
    if (size) std::memcpy(bytes_.get(), data, size);
  }
  template <class Container>
  explicit ExactBytes(const Container& c) : ExactBytes(std::data(c), std::size(c) * sizeof(*std::data(c))) {}

  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

}  // namespace testsupport
