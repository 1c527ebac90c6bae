// The three languages of the program and how the start language is chosen.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace ui {

struct LanguageRow {
  const char16_t* displayName;  // fixed, the same in every language
  std::uint32_t commandId;      // menu command
  std::uint16_t langId;
};

inline constexpr std::array<LanguageRow, 3> LanguageTable{{
    {u"English", 32769, 0x409},
    {u"\u7B80\u4F53\u4E2D\u6587", 32770, 0x804},
    {u"\uD55C\uAE00", 32771, 0x412},
}};

// The row whose LANGID equals the user's UI language exactly, else row 0.
std::size_t StartLanguageRow(std::uint16_t userLangId);

// The row of a menu command, or -1.
int LanguageRowOfCommand(std::uint32_t commandId);

// LANGID of a language tag "ll-CC" (e.g. "en-GB" 0x809), 0 when unknown.
std::uint16_t LangIdFromTag(std::string_view languageCode, std::string_view territoryCode);

}  // namespace ui
