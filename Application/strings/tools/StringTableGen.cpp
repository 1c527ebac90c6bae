// Build-time generator: strings.tsv -> C++ source holding the program's string
// tables (char16_t literals, entries sorted by id, empty texts left out).
// Usage: stringtablegen <in.tsv> <out.cpp> <function name>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "strings/StringTsv.h"

namespace {

void AppendLiteral(std::string& out, const std::u16string& s) {
  out += "u\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
      const std::uint32_t cp = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) +
                               (static_cast<std::uint32_t>(s[i + 1]) - 0xDC00);
      std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(cp));
      out += buf;
      ++i;
    } else if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0xA0) {  // control characters: octal, never a universal name
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out += '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: stringtablegen <in.tsv> <out.cpp> <function name>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::ostringstream content;
  content << in.rdbuf();
  const ui::TsvResult parsed = ui::ParseStringTsv(content.str());
  if (!parsed.ok) {
    std::cerr << argv[1] << ": " << parsed.error << "\n";
    return 1;
  }
  std::string out =
      "// Generated from strings.tsv by stringtablegen; do not edit.\n"
      "#include \"strings/StringTables.h\"\n\nnamespace ui {\nnamespace {\n";
  std::size_t counts[ui::kTsvLanguages] = {};
  for (std::size_t k = 0; k < ui::kTsvLanguages; ++k) {
    std::string body;
    for (const ui::TsvRow& row : parsed.rows) {
      if (row.texts[k].empty()) continue;
      body += "    {" + std::to_string(row.id) + ", " + std::to_string(row.texts[k].size()) + ", ";
      AppendLiteral(body, row.texts[k]);
      body += "},\n";
      ++counts[k];
    }
    if (counts[k] != 0) out += "const StringEntry kEntries" + std::to_string(k) + "[] = {\n" + body + "};\n";
  }
  out += "const StringTable kTables[] = {\n";
  for (std::size_t k = 0; k < ui::kTsvLanguages; ++k) {
    out += "    {" + std::to_string(ui::kTsvLangIds[k]) + ", " +
           (counts[k] != 0 ? "kEntries" + std::to_string(k) : std::string("nullptr")) + ", " +
           std::to_string(counts[k]) + "},\n";
  }
  out += "};\n}  // namespace\n\nconst StringTableSet& " + std::string(argv[3]) +
         "() {\n  static const StringTableSet set{kTables, " + std::to_string(ui::kTsvLanguages) +
         "};\n  return set;\n}\n\n}  // namespace ui\n";
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << out;
  if (!o) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
