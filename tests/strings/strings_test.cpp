// String lookup in blocks of 16, the table reader and the generated tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "strings/StringTables.h"
#include "strings/StringTsv.h"

namespace ui {
const StringTableSet& FixtureStringTables();
}

namespace {
using ui::FixtureStringTables;
using ui::LoadLangStringFrom;

std::u16string Load(std::uint16_t lang, std::uint32_t id, bool* ok = nullptr, std::size_t cap = 256) {
  std::u16string buf(cap, u'#');
  std::size_t len = 999;
  const bool r = LoadLangStringFrom(FixtureStringTables(), lang, id, buf.data(), cap, &len);
  if (ok) *ok = r;
  if (!r) return u"<none>";
  EXPECT_EQ(buf[len], u'\0');
  return buf.substr(0, len);
}

TEST(StringLookup, EntriesAndMissingBlocksPerLanguage) {
  struct Case {
    std::uint16_t lang;
    std::uint32_t id;
    bool ok;
    std::u16string text;
  };
  const Case cases[] = {
      {0x409, 144, true, u"Alpha"},
      {0x409, 159, true, u"No Device Found"},
      {0x809, 159, true, u"No Device Found"},  // English is kept under 0x0009 and answers every English
      {0x804, 144, true, u"\u7532"},
      {0x412, 159, true, u"\uC7A5\uCE58\uB97C \uCC3E\uC744 \uC218 \uC5C6\uC74C"},
      {0x409, 145, true, u""},  // unused id in an existing block
      {0x804, 150, true, u""},  // empty in Chinese, block exists there
      {0x804, 270, true, u""},
      {0x409, 320, false, u"<none>"},  // block 21 does not exist
      {0x409, 143, false, u"<none>"},  // block 9 does not exist
      {0x404, 144, false, u"<none>"},  // no table for Traditional Chinese
      {0x409, 0x10000 + 144, false, u"<none>"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Load(c.lang, c.id, &ok), c.text) << std::hex << c.lang << " " << std::dec << c.id;
    EXPECT_EQ(ok, c.ok) << c.id;
  }
}

TEST(StringLookup, MissingBlockLeavesBufferUntouched) {
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), u'S');
  std::size_t len = 77;
  EXPECT_FALSE(LoadLangStringFrom(FixtureStringTables(), 0x409, 320, buf, 8, &len));
  EXPECT_TRUE(std::all_of(std::begin(buf), std::end(buf), [](char16_t c) { return c == u'S'; }));
  EXPECT_EQ(len, 77u);
  EXPECT_FALSE(LoadLangStringFrom(FixtureStringTables(), 0x409, 144, buf, 0, &len));
  EXPECT_EQ(buf[0], u'S');
}

TEST(StringLookup, CutToBufferSizeMinusOne) {
  char16_t buf[64];
  std::fill(std::begin(buf), std::end(buf), u'S');
  std::size_t len = 0;
  ASSERT_TRUE(LoadLangStringFrom(FixtureStringTables(), 0x409, 264, buf, 64, &len));
  EXPECT_EQ(len, 63u);
  EXPECT_EQ(buf[63], u'\0');
  EXPECT_EQ(std::u16string(buf, 63), u"012345678901234567890123456789012345678901234567890123456789012");
  ASSERT_TRUE(LoadLangStringFrom(FixtureStringTables(), 0x409, 144, buf, 1, &len));
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(buf[0], u'\0');
}

TEST(StringLookup, GeneratedTextKeepsEscapesQuotesAndAstralCharacters) {
  EXPECT_EQ(Load(0x409, 300), u"tab\there\nline \\ \"q\" ? \U0001F600");
  EXPECT_EQ(Load(0x412, 300), u"y");
}

TEST(StringLookup, CurrentLanguageAndSharedBuffer) {
  ui::InitStringModule();
  EXPECT_EQ(ui::CurrentLangId(), 0x409);
  ui::SetCurrentLangId(0x412);
  EXPECT_EQ(ui::CurrentLangId(), 0x412);
  ui::ExitStringModule();  // the program's own tables: nothing to give back
  EXPECT_EQ(ui::CurrentLangId(), 0x412);
  ui::SetCurrentLangId(0x409);
  // An id without a block gives an empty shared text, not the previous one.
  const char16_t* t = ui::GetLangString(143);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ui::GetLangString(40000)[0], u'\0');
}

TEST(StringTsv, ReadsHeaderCommentsEscapesAndCrLf) {
  const auto r = ui::ParseStringTsv(
      "\xEF\xBB\xBFid\ten\tzh_CN\tko\r\n# comment\r\n\r\n7\ta\\\\b\\tc\\nd\t\xE4\xB8\xAD\t\r\n3\tx\ty\tz\n");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].id, 3);
  EXPECT_EQ(r.rows[1].id, 7);
  EXPECT_EQ(r.rows[1].texts[0], u"a\\b\tc\nd");
  EXPECT_EQ(r.rows[1].texts[1], u"\u4E2D");
  EXPECT_EQ(r.rows[1].texts[2], u"");
}

TEST(StringTsv, RefusesMalformedTables) {
  const char* bad[] = {
      "",                                             // no header
      "id\ten\tko\tzh_CN\n",                          // wrong header
      "id\ten\tzh_CN\tko\n1\ta\tb\n",                 // three fields
      "id\ten\tzh_CN\tko\n1\ta\tb\tc\td\n",           // five fields
      "id\ten\tzh_CN\tko\nx1\ta\tb\tc\n",             // id not a number
      "id\ten\tzh_CN\tko\n65536\ta\tb\tc\n",          // id too large
      "id\ten\tzh_CN\tko\n1\ta\\q\tb\tc\n",           // unknown escape
      "id\ten\tzh_CN\tko\n1\ta\\\tb\tc\n",            // escape cut by the tab
      "id\ten\tzh_CN\tko\n1\t\xC3\tb\tc\n",           // truncated UTF-8
      "id\ten\tzh_CN\tko\n1\t\xC0\xAF\tb\tc\n",       // overlong
      "id\ten\tzh_CN\tko\n1\t\xED\xA0\x80\tb\tc\n",   // surrogate
      "id\ten\tzh_CN\tko\n1\ta\tb\tc\n1\td\te\tf\n",  // duplicate id
  };
  for (const char* t : bad) {
    const auto r = ui::ParseStringTsv(t);
    EXPECT_FALSE(r.ok) << t;
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.rows.empty());
  }
}

// Every id the program and its pages look up, with a text in each language.
TEST(ProgramStrings, EveryUsedIdHasAllThreeTexts) {
  std::ifstream in(PELMORIX_STRINGS_TSV, std::ios::binary);
  ASSERT_TRUE(in) << PELMORIX_STRINGS_TSV;
  std::ostringstream content;
  content << in.rdbuf();
  const auto parsed = ui::ParseStringTsv(content.str());
  ASSERT_TRUE(parsed.ok) << parsed.error;
  static const int kUsed[] = {
      143, 144, 145, 146, 147, 148, 149, 150, 151, 155, 156, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168,
      170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 192, 193, 194,
      195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 207, 209, 210, 212, 213, 216, 217, 218, 220, 221,
      222, 223, 224, 225, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244,
      245, 246, 247, 248, 249, 251, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275,
      276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 294, 295, 296, 297,
      298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312,
  };
  for (int id : kUsed) {
    const auto it = std::find_if(parsed.rows.begin(), parsed.rows.end(),
                                 [id](const ui::TsvRow& r) { return r.id == id; });
    ASSERT_NE(it, parsed.rows.end()) << "id " << id << " missing";
    for (std::size_t k = 0; k < ui::kTsvLanguages; ++k)
      EXPECT_FALSE(it->texts[k].empty()) << "id " << id << " column " << k;
  }
  // The generated program tables answer the same ids in all three languages.
  for (std::uint16_t lang : {std::uint16_t{0x409}, std::uint16_t{0x804}, std::uint16_t{0x412}}) {
    for (int id : kUsed) {
      char16_t buf[8];
      std::size_t len = 0;
      ASSERT_TRUE(
          ui::LoadLangStringFrom(ui::ProgramStringTables(), lang, static_cast<std::uint32_t>(id), buf, 8, &len));
      EXPECT_GT(len, 0u) << id;
    }
  }
  // The shell's own texts as the program shows them.
  char16_t buf[64];
  std::size_t len = 0;
  ASSERT_TRUE(ui::LoadLangStringFrom(ui::ProgramStringTables(), 0x409, 159, buf, 64, &len));
  EXPECT_EQ(std::u16string(buf, len), u"No Device Found");
  ASSERT_TRUE(ui::LoadLangStringFrom(ui::ProgramStringTables(), 0x409, 263, buf, 64, &len));
  EXPECT_EQ(std::u16string(buf, len), u"Failed to initialize SSP(%04X)");
}

}  // namespace
