// Building blocks of the records that live in an engine's work buffer.
// Records are byte-aligned so any address in the buffer holds one; their
// multi-byte fields are little-endian and go through memcpy-style helpers,
// never through references. Records link each other by 32-bit offsets from
// the buffer base (0 = none), so sizes are the same on every build.
#pragma once
#include <cstdint>
#include <type_traits>

#include "device/ByteOrder.h"

namespace engine {

// Typed offset of a record from the work-buffer base; 0 means none.
template <typename T>
struct Ref {
  std::uint32_t off = 0;
  constexpr explicit operator bool() const { return off != 0; }
  constexpr bool operator==(const Ref&) const = default;
};

// A little-endian field of a byte-aligned record.
template <typename T>
struct Le {
  static_assert(std::is_integral_v<T>);
  std::uint8_t raw[sizeof(T)];
  operator T() const { return dev::LoadLE<T>(raw); }
  Le& operator=(T v) {
    dev::StoreLE<T>(raw, v);
    return *this;
  }
};

// A record link stored as its 32-bit offset.
template <typename T>
struct Le<Ref<T>> {
  std::uint8_t raw[4];
  operator Ref<T>() const { return Ref<T>{dev::LoadLE<std::uint32_t>(raw)}; }
  Le& operator=(Ref<T> v) {
    dev::StoreLE<std::uint32_t>(raw, v.off);
    return *this;
  }
  std::uint32_t Off() const { return dev::LoadLE<std::uint32_t>(raw); }
};

template <typename T>
using LeRef = Le<Ref<T>>;

// Explicit modular narrowing, for "stored as its low 16 bits" and the like.
constexpr std::int16_t Low16(std::int64_t v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFFu));
}
constexpr std::int32_t Low32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Quotient truncated toward zero; a zero divisor (only possible with broken
// outside data) gives 0 instead of a trap.
constexpr std::int64_t DivTrunc(std::int64_t n, std::int64_t d) { return d == 0 ? 0 : n / d; }

constexpr std::int32_t Abs32(std::int32_t v) { return v < 0 ? Low32(-static_cast<std::int64_t>(v)) : v; }

}  // namespace engine
