/*
 * Linear searches that turn a LANGID, a menu command or a language tag into a table row or LANGID,
 * each with a fixed result when nothing matches.
 */
#include "strings/Language.h"

namespace ui {

std::size_t StartLanguageRow(std::uint16_t userLangId) {
  for (std::size_t i = 0; i < LanguageTable.size(); ++i)
    if (LanguageTable[i].langId == userLangId) return i;
  return 0;
}

int LanguageRowOfCommand(std::uint32_t commandId) {
  for (std::size_t i = 0; i < LanguageTable.size(); ++i)
    if (LanguageTable[i].commandId == commandId) return static_cast<int>(i);
  return -1;
}

std::uint16_t LangIdFromTag(std::string_view language, std::string_view territory) {
  struct Tag {
    std::string_view language, territory;
    std::uint16_t langId;
  };
  // Enough of the LANGID list to tell the three tables from their near relatives.
  static constexpr Tag kTags[] = {
      {"en", "US", 0x409}, {"en", "GB", 0x809}, {"en", "AU", 0xC09}, {"en", "CA", 0x1009},
      {"zh", "CN", 0x804}, {"zh", "TW", 0x404}, {"zh", "HK", 0xC04}, {"zh", "SG", 0x1004},
      {"ko", "KR", 0x412}, {"ja", "JP", 0x411}, {"de", "DE", 0x407}, {"fr", "FR", 0x40C},
  };
  // Both parts must match exactly, case included: "en" with "gb" gives 0, and StartLanguageRow(0)
  // then falls back to row 0, English.
  for (const Tag& t : kTags)
    if (t.language == language && t.territory == territory) return t.langId;
  return 0;
}

}  // namespace ui
