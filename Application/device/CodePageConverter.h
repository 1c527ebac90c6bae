// Conversion between UTF-16 and a legacy 8-bit code page, by the page's
// number (1252, 936, 949). The core is handed one (the platform's in the
// program); it has no tables of its own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dev {

class CodePageConverter {
 public:
  virtual ~CodePageConverter() = default;
  // A character the page cannot hold (or a lone surrogate) becomes '?'.
  virtual std::string Encode(std::u16string_view text, std::uint16_t codePage) const = 0;
  // A byte sequence the page does not define becomes '?'.
  virtual std::u16string Decode(std::string_view text, std::uint16_t codePage) const = 0;
};

}  // namespace dev
