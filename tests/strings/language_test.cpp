// The language table and the choice of the start language (exact matches only).
#include <gtest/gtest.h>

#include "strings/Language.h"

namespace {

// Row numbers are part of the contract: the start-language cases below expect the same 0, 1, 2
// order, so moving a row breaks both tests.
TEST(Language, TableRows) {
  ASSERT_EQ(ui::LanguageTable.size(), 3u);
  EXPECT_EQ(std::u16string(ui::LanguageTable[0].displayName), u"English");
  EXPECT_EQ(std::u16string(ui::LanguageTable[1].displayName), u"简体中文");
  EXPECT_EQ(std::u16string(ui::LanguageTable[2].displayName), u"한글");
  EXPECT_EQ(ui::LanguageTable[0].commandId, 32769u);
  EXPECT_EQ(ui::LanguageTable[1].commandId, 32770u);
  EXPECT_EQ(ui::LanguageTable[2].commandId, 32771u);
  EXPECT_EQ(ui::LanguageTable[0].langId, 0x409);
  EXPECT_EQ(ui::LanguageTable[1].langId, 0x804);
  EXPECT_EQ(ui::LanguageTable[2].langId, 0x412);
  EXPECT_EQ(ui::LanguageRowOfCommand(32771), 2);
  // 32772 is one past the last row's command, and the result is -1, so a caller must check the
  // sign before indexing the table.
  EXPECT_EQ(ui::LanguageRowOfCommand(32772), -1);
}

TEST(Language, StartLanguageFromTheUsersTag) {
  struct Case {
    const char* language;
    const char* territory;
    std::uint16_t langId;
    std::size_t row;
  };
  // 0x404 shares its primary language with row 1's 0x804 yet gives row 0, the same fallback as
  // 0x411 and the unknown tag's 0.
  const Case cases[] = {
      {"en", "US", 0x409, 0}, {"en", "GB", 0x809, 0}, {"zh", "CN", 0x804, 1}, {"zh", "TW", 0x404, 0},
      {"ko", "KR", 0x412, 2}, {"ja", "JP", 0x411, 0}, {"xx", "YY", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::LangIdFromTag(c.language, c.territory), c.langId) << c.language << "-" << c.territory;
    // Takes the expected id, not the result above, so a wrong tag mapping cannot also fail this
    // check.
    EXPECT_EQ(ui::StartLanguageRow(c.langId), c.row) << c.language << "-" << c.territory;
  }
}

}  // namespace
