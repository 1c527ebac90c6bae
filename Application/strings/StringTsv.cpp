/*
 * Turns the text of a string table into rows sorted by id, or into one error. ParseStringTsv cuts
 * the content into lines, splits each at its tabs, then checks the id and unescapes and converts
 * each text. The first bad line ends the parse; duplicate ids show up only after the sort.
 */
#include "strings/StringTsv.h"

#include <algorithm>

#include "device/Utilities.h"

namespace ui {
namespace {

bool Unescape(std::string_view field, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // Steps onto the escaped character; a backslash that ends the field has none and fails.
    if (++i == field.size()) return false;
    switch (field[i]) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      default: return false;
    }
  }
  return true;
}

bool ParseId(std::string_view s, std::uint16_t& id) {
  // Five digits reach at most 99999, so v cannot overflow before the range check.
  if (s.empty() || s.size() > 5) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v > 0xFFFF) return false;
  id = static_cast<std::uint16_t>(v);
  return true;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    // The piece after the last tab is kept even when empty, so an empty last text still counts as
    // a field.
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

}  // namespace

TsvResult ParseStringTsv(std::string_view content) {
  TsvResult result;
  auto fail = [&result](std::size_t line, const std::string& what) {
    result.ok = false;
    result.rows.clear();
    result.error = (line ? "line " + std::to_string(line) + ": " : std::string()) + what;
    return result;
  };
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  bool headerSeen = false;
  std::size_t lineNo = 0;
  std::string unescaped;
  while (!content.empty()) {
    const std::size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines were counted above, so error numbers match the file.
    if (line.empty() || line.front() == '#') continue;
    if (!headerSeen) {
      if (line != "id\ten\tzh_CN\tko") return fail(lineNo, "header must be id<TAB>en<TAB>zh_CN<TAB>ko");
      headerSeen = true;
      continue;
    }
    const auto parts = SplitTabs(line);
    if (parts.size() != 1 + kTsvLanguages) return fail(lineNo, "expected 4 tab-separated fields");
    TsvRow row;
    if (!ParseId(parts[0], row.id)) return fail(lineNo, "id must be a decimal number 0-65535");
    for (std::size_t k = 0; k < kTsvLanguages; ++k) {
      if (!Unescape(parts[1 + k], unescaped)) return fail(lineNo, "bad escape (only \\n, \\t, \\\\)");
      if (!dev::Utf8ToUtf16(unescaped, row.texts[k])) return fail(lineNo, "text is not valid UTF-8");
      // Counted in UTF-16 units, to fit the 16-bit length of a StringEntry.
      if (row.texts[k].size() > 0xFFFF) return fail(lineNo, "text too long");
    }
    result.rows.push_back(std::move(row));
  }
  if (!headerSeen) return fail(lineNo, "missing header");
  // Puts equal ids side by side, so comparing neighbours finds every duplicate.
  std::stable_sort(result.rows.begin(), result.rows.end(),
                   [](const TsvRow& a, const TsvRow& b) { return a.id < b.id; });
  for (std::size_t i = 1; i < result.rows.size(); ++i)
    if (result.rows[i].id == result.rows[i - 1].id) return fail(0, "duplicate id " + std::to_string(result.rows[i].id));
  result.ok = true;
  return result;
}

}  // namespace ui
