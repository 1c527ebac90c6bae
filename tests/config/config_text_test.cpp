// The text form: the file bytes without the comment line, parsed byte-wise.
#include <gtest/gtest.h>

#include <string>

#include "ConfigTestSupport.h"
#include "config/ConfigText.h"
#include "config/ConfigXml.h"

namespace {

using configtest::FirstDifference;
using configtest::GoldenText;
using configtest::MakeGoldenRecord;
using dev::DevConfig;

// MakeGoldenRecord goes through ConfigToText and the result is compared with GoldenText. The
// Western page must be in force first, because names are written as bytes of the current code
// page.
TEST(ConfigText, EqualsTheGoldenFileWithoutItsCommentLine) {
  configtest::CodePageScope page(config::CodePage::Western);
  const auto text = config::ConfigToText(MakeGoldenRecord());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, GoldenText());
  // rfind with position 0 matches only at the very start, so this asks whether the text begins
  // with the Identify element.
  EXPECT_EQ(text->rfind("<Identify>\r\n", 0), 0u);
  EXPECT_EQ(text->substr(text->size() - 19), "</QaloConfigFile>\r\n");
  EXPECT_EQ(text->c_str()[text->size()], '\0');
}

// Fills the target with 0x5A or 0 before reading, so a field that the reader fails to store shows
// up as filler in the comparison instead of matching the golden value by chance.
TEST(ConfigText, GoldenTextReadsBackOverAnotherRecord) {
  configtest::CodePageScope page(config::CodePage::Western);
  DevConfig cfg = MakeGoldenRecord();
  const DevConfig golden = cfg;
  std::memset(&cfg, 0x5A, offsetof(DevConfig, Reserved94));  // every simple field and the names
  // One memset covers both tables, which relies on TouchRects following CalRects directly in the
  // record.
  std::memset(cfg.CalRects, 0x5A, sizeof cfg.CalRects + sizeof cfg.TouchRects);
  for (auto& side : cfg.ButtonRects) std::memset(&side, 0x00, sizeof side);
  // Fields the file does not carry keep what the record held.
  DevConfig expected = golden;
  // The writer prints the editor name, but the reader does not store it, so these leading fields
  // are expected to keep the filler.
  std::memcpy(&expected, &cfg, offsetof(DevConfig, FunSettings));  // Editor, Date, Time
  // The golden file carries two rectangles in each table, so slots 2 to 31 still hold the filler.
  std::memset(expected.CalRects + 2, 0x5A, sizeof(dev::CalRect) * 30);
  std::memset(expected.TouchRects + 2, 0x5A, sizeof(dev::TouchRect) * 30);
  std::memset(&expected.ButtonRects[2].Buttons, 0, sizeof expected.ButtonRects[2].Buttons);
  // Side 0 has three entries in the file. The other 29 keep the zeros written above, as does the
  // whole entry table of side 2.
  std::memset(expected.ButtonRects[0].Buttons + 3, 0, sizeof(dev::ButtonInfo) * 29);
  ASSERT_TRUE(config::ConfigFromText(GoldenText(), cfg));
  EXPECT_EQ(FirstDifference(cfg, expected), "");
}

// ConfigFromText must not store anything until the whole text has proved good. The first case
// holds the golden content up to the missing root end tag, so a reader that stored as it went
// would already have replaced protocol 9 with the golden 1.
TEST(ConfigText, BrokenTextLeavesTheRecordUntouched) {
  std::string text = GoldenText();
  text.erase(text.find("</QaloConfigFile>"));
  const std::string cases[] = {text, "", "not xml at all", "<a><b></a>"};
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 40));
    DevConfig cfg = MakeGoldenRecord();
    cfg.ReportProtocol = 9;
    const DevConfig before = cfg;
    EXPECT_FALSE(config::ConfigFromText(c, cfg));
    EXPECT_EQ(FirstDifference(cfg, before), "");
  }
}

TEST(ConfigText, WithoutButtonRectInfoTheSidesStayAsTheyWere) {
  std::string text = GoldenText();
  const std::size_t from = text.find("    <ButtonRectInfo");
  // The end tag is 17 characters and its line break 2, hence 19; the cut therefore leaves no blank
  // line behind.
  const std::size_t to = text.find("</ButtonRectInfo>\r\n") + 19;
  text.erase(from, to - from);
  // The changed protocol proves that the text was read and not merely accepted. 25 is the length
  // of the tag up to the closing quote of its value.
  text.replace(text.find("<ReportProtocol Value=\"1\""), 25, "<ReportProtocol Value=\"2\"");
  DevConfig cfg = MakeGoldenRecord();
  // A count of 3 and a row of 7 differ from the golden record, so a reset to defaults would be
  // noticed. The count has to stay within 4, since the reader turns a larger one into 0.
  cfg.ButtonRectCount = 3;
  cfg.ButtonRects[1].ButtonRow = 7;
  DevConfig expected = cfg;
  expected.ReportProtocol = 2;
  ASSERT_TRUE(config::ConfigFromText(text, cfg));
  EXPECT_EQ(FirstDifference(cfg, expected), "");
}

// Without the QaloConfigFile root the older rules apply: single switch elements change bits of the
// two settings words, and key entries are read without their modifiers.
TEST(ConfigText, OlderDocumentMergesByTheOlderRules) {
  const std::string text =
      "<ReportProtocol Value=\"4\" />\r\n"
      "<CalCoord Switch=\"0\" />\r\n"
      "<RButton Switch=\"0\" />\r\n"
      "<TUIO Switch=\"0\" Port=\"1234\" />\r\n"
      "<ButtonRectInfo Count=\"1\">\r\n"
      "    <ButtonRect Id=\"0\">\r\n"
      "        <ButtonInfo Id=\"0\" Left=\"1\" Top=\"2\" Right=\"3\" Bottom=\"4\" KeyConfig=\"1\" CTRL=\"1\" Key1=\"9\" Key2=\"0\" Key3=\"0\" />\r\n"
      "    </ButtonRect>\r\n"
      "</ButtonRectInfo>\r\n";
  DevConfig cfg = MakeGoldenRecord();
  DevConfig expected = cfg;
  expected.ReportProtocol = 4;
  // CalCoord clears bit 11 and RButton clears bit 0, which turns 0x80500F45 into 0x80500744.
  // RButton also clears bit 1 of ExpandSettings, so 0x000A becomes 0x0008.
  dev::StoreField(expected, &DevConfig::FunSettings, 0x80500F45u & ~(1u << 11) & ~1u);
  dev::StoreField(expected, &DevConfig::ExpandSettings, std::uint16_t{0x0008});
  dev::StoreField(expected, &DevConfig::TUIO, std::uint16_t{1234});
  expected.ButtonRectCount = 1;
  configtest::SetBox(expected.ButtonRects[0].Buttons[0], 1, 2, 3, 4, 0x01);  // CTRL is not read
  configtest::SetKeys(expected.ButtonRects[0].Buttons[0], 9, 0, 0);
  ASSERT_TRUE(config::ConfigFromText(text, cfg));
  EXPECT_EQ(FirstDifference(cfg, expected), "");
}

// The page has to be the same for writing and reading, so one scope spans both calls in each pass
// of the loop.
TEST(ConfigText, NonAsciiNamesSurviveInEachPage) {
  const struct {
    config::CodePage page;
    std::u16string name;
    std::string bytes;
  } cases[] = {
      {config::CodePage::Western, u"Caf\u00E9", "MsgName=\"Caf\xE9\""},
      {config::CodePage::SimplifiedChinese, u"\u97F3\u91CF", "MsgName=\"\xD2\xF4\xC1\xBF\""},
      {config::CodePage::Korean, u"\uBCFC\uB968", "MsgName=\"\xBA\xBC\xB7\xFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.page));
    configtest::CodePageScope page(c.page);
    DevConfig cfg = MakeGoldenRecord();
    // The reader zeroes the name area before storing a name. Leftovers of a longer golden name
    // would make the final comparison fail.
    std::memset(configtest::Area(cfg.ButtonRects[0].Buttons[2]), 0, 64);
    configtest::PutName(configtest::Area(cfg.ButtonRects[0].Buttons[2]), c.name);
    const auto text = config::ConfigToText(cfg);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(c.bytes), std::string::npos);
    DevConfig back = MakeGoldenRecord();
    ASSERT_TRUE(config::ConfigFromText(*text, back));
    EXPECT_EQ(FirstDifference(back, cfg), "");
  }
}

// TinyXML parses child elements recursively, so nesting costs stack and has to be counted on the
// raw text before the parser runs.
TEST(ConfigText, DocumentsBeyondTheLimitsAreRefusedBeforeParsing) {
  DevConfig cfg = MakeGoldenRecord();
  const DevConfig before = cfg;
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  EXPECT_FALSE(config::ConfigFromText(deep, cfg));

  // Well-formed documents 33 levels deep whose elements hide their nesting
  // from a naive count; each is accepted at 32 levels.
  const struct {
    const char* open;
    const char* close;
  } hiders[] = {
      {"<a x=\"/>\">", "</a>"},
      {"<a x='/>'>", "</a>"},
      {"<a x=\"</a>\">", "</a>"},
      {"<a><!-- </a> -->", "</a>"},
      {"<a><![CDATA[</a>]]>", "</a>"},
      {"<a><!DOCTYPE x>", "</a>"},
      // A character reference runs to the next ';' past a quote or a tag.
      {"<a x=\"&#x\"x;\">", "</a>"},
      {"<a>&#</a>#;", "</a>"},
      {"<a x='&#'&#39;#;'>", "</a>"},
  };
  for (const auto& h : hiders) {
    SCOPED_TRACE(h.open);
    // Testing both sides of the limit catches errors either way: a scan that misses levels would
    // accept 33, and one that counts too many would refuse 32.
    for (int levels : {32, 33}) {
      std::string text;
      for (int i = 0; i < levels; ++i) text += h.open;
      for (int i = 0; i < levels; ++i) text += h.close;
      TiXmlDocument doc;
      EXPECT_EQ(config::ParseConfigDocument(text, doc), levels == 32);
    }
  }
  std::string nested;
  for (int i = 0; i < 33; ++i) nested += "<a>";
  nested += "<?xml version=\"1.0\"?>";
  EXPECT_FALSE(config::ConfigFromText(nested, cfg));
  // A declaration ends after its quoted '>': the comment opener behind that
  // '>' is inside the declaration and hides nothing.
  for (int levels : {32, 33}) {
    // A scan that took the opener for a comment would leave the following tags uncounted and let
    // 33 levels through.
    std::string text = "<?xml version=\">\" x<!-- >";
    for (int i = 0; i < levels; ++i) text += "<a>";
    for (int i = 0; i < levels; ++i) text += "</a>";
    TiXmlDocument doc;
    EXPECT_EQ(config::ParseConfigDocument(text, doc), levels == 32) << levels;
  }

  std::string large = GoldenText();
  // Blanks after the root are harmless to the parser, so only the size can cause the refusal: one
  // byte over the limit here, exactly at it after pop_back.
  large += std::string(config::kMaxDocumentSize - large.size() + 1, ' ');
  EXPECT_FALSE(config::ConfigFromText(large, cfg));
  large.pop_back();
  EXPECT_TRUE(config::ConfigFromText(large, cfg)) << "exactly the limit is accepted";
  // Holds even after the accepted read, because golden text read over the golden record stores the
  // values already there.
  EXPECT_EQ(FirstDifference(cfg, before), "");
}

TEST(ConfigText, NestingUpToTheLimitAndDeclarationsAtTheTopParse) {
  std::string text = "<?xml version=\"1.0\" encoding=\"x>y\"?><!DOCTYPE q><!-- <a><a> -->";
  for (int i = 0; i < config::kMaxDocumentDepth; ++i) text += "<a x=\"<b>\" y='\"'>";
  for (int i = 0; i < config::kMaxDocumentDepth; ++i) text += "</a>";
  TiXmlDocument doc;
  EXPECT_TRUE(config::ParseConfigDocument(text, doc)) << doc.ErrorDesc();
  EXPECT_TRUE(config::ParseConfigDocument(configtest::ReadBytes(configtest::GoldenPath()), doc));
}

}  // namespace

namespace {

// A count of 2 gives <a n0="v=" n1="v="/>. The names are numbered because TinyXML reports a
// repeated attribute name as an error, which would hide what the limit does.
std::string ElementWithAttributes(int count, std::size_t valueSize = 1) {
  std::string text = "<a";
  const std::string value(valueSize, 'v');
  for (int i = 0; i < count; ++i) text += " n" + std::to_string(i) + "=\"" + value + "=\"";
  return text + "/>";
}

TEST(ConfigText, AnElementWithMoreThan32AttributesIsRefusedBeforeParsing) {
  TiXmlDocument doc;
  EXPECT_TRUE(config::ParseConfigDocument(ElementWithAttributes(config::kMaxElementAttributes), doc))
      << "an '=' inside a value is not an attribute";
  EXPECT_FALSE(config::ParseConfigDocument(ElementWithAttributes(config::kMaxElementAttributes + 1), doc));
  // The accepted call above left an element in doc, so an empty document shows that a refusal also
  // clears the earlier content.
  EXPECT_TRUE(doc.NoChildren()) << "nothing parsed";

  // The crafted worst case: one element whose attributes fill the size limit.
  std::string crafted = "<a";
  // An attribute takes five characters plus the digits of i, and the closing tag two more. The
  // margin of 16 leaves room for nine digits, so the text stays under the size limit and the
  // refusal must come from the attribute count.
  for (int i = 0; crafted.size() + 16 < config::kMaxDocumentSize; ++i) crafted += " a" + std::to_string(i) + "=\"\"";
  crafted += "/>";
  ASSERT_LE(crafted.size(), config::kMaxDocumentSize);
  EXPECT_FALSE(config::ParseConfigDocument(crafted, doc));
  DevConfig cfg{};
  EXPECT_FALSE(config::ConfigFromText(crafted, cfg));
}

}  // namespace
