// Little-endian loads and stores on byte buffers. Packed records are read and
// written through these (memcpy), never through references to packed members.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dev {

template <typename T>
inline T LoadLE(const void* p) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  if constexpr (std::endian::native == std::endian::little) {
    // One plain load; the byte loop below is not always merged into one.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
  }
  const auto* b = static_cast<const std::uint8_t*>(p);
  U v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>(v | (static_cast<U>(b[i]) << (8 * i)));
  return static_cast<T>(v);
}

template <typename T>
inline void StoreLE(void* p, T value) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, sizeof(T));
    return;
  }
  auto* b = static_cast<std::uint8_t*>(p);
  const U v = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t LoadU16(const void* p) { return LoadLE<std::uint16_t>(p); }
inline std::uint32_t LoadU32(const void* p) { return LoadLE<std::uint32_t>(p); }
inline std::int16_t LoadI16(const void* p) { return LoadLE<std::int16_t>(p); }
inline std::int32_t LoadI32(const void* p) { return LoadLE<std::int32_t>(p); }
inline void StoreU16(void* p, std::uint16_t v) { StoreLE(p, v); }
inline void StoreU32(void* p, std::uint32_t v) { StoreLE(p, v); }
inline void StoreI16(void* p, std::int16_t v) { StoreLE(p, v); }
inline void StoreI32(void* p, std::int32_t v) { StoreLE(p, v); }

// Field access on a packed record by member offset: LoadField(rec, &Rec::m).
template <typename Rec, typename T>
inline T LoadField(const Rec& rec, T Rec::*member) {
  T v;
  std::memcpy(&v, &(rec.*member), sizeof(T));
  return v;
}
template <typename Rec, typename T>
inline void StoreField(Rec& rec, T Rec::*member, T v) {
  std::memcpy(&(rec.*member), &v, sizeof(T));
}

}  // namespace dev
