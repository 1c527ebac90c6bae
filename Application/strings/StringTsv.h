// Reader of strings.tsv: UTF-8, header "id\ten\tzh_CN\tko", then
// "<decimal id>\t<English>\t<Chinese>\t<Korean>" per line; "#" starts a comment
// line; inside texts \n, \t and \\ stand for newline, tab and backslash.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

constexpr std::size_t kTsvLanguages = 3;
// Stored language ids of the three text columns, in column order.
constexpr std::array<std::uint16_t, kTsvLanguages> kTsvLangIds{0x0009, 0x0804, 0x0412};

struct TsvRow {
  std::uint16_t id = 0;
  std::array<std::u16string, kTsvLanguages> texts;
};

struct TsvResult {
  bool ok = false;
  std::string error;         // "line N: what", when !ok
  std::vector<TsvRow> rows;  // sorted by id, no duplicates
};

TsvResult ParseStringTsv(std::string_view content);


}  // namespace ui
