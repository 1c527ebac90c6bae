// The 8-bit code page of configuration texts, checked against bytes of the
// three legacy pages.
#include <gtest/gtest.h>

#include <string>

#include "ConfigTestSupport.h"
#include "config/AnsiCodec.h"
#include "platform/IconvCodePages.h"

namespace {

using config::CodePage;

// Checks how texts turn into bytes of the Western, Simplified Chinese and Korean pages and back,
// and which page a language id selects. Most expectations go through the installed iconv
// converter; one test swaps in a tagging converter and then none at all, to show when the
// converter is asked and what happens without it. Converter and file page are process-wide, so a
// test that changes one puts it back before it ends.
TEST(AnsiCodec, PageFollowsTheLanguage) {
  // The low ten bits of a language id name the primary language. 0x0804, 0x1004 and 0x0404 all
  // share 4 there, so the whole id has to decide: the first two are Simplified, the last is not.
  const struct {
    std::uint16_t langId;
    CodePage page;
  } cases[] = {
      {0x0804, CodePage::SimplifiedChinese},
      {0x1004, CodePage::SimplifiedChinese},
      {0x0404, CodePage::Western},  // Traditional Chinese has no page of its own here
      {0x0412, CodePage::Korean},
      {0x0409, CodePage::Western},
      {0x0407, CodePage::Western},
      {0x0000, CodePage::Western},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.langId);
    EXPECT_EQ(config::CodePageForLanguage(c.langId), c.page);
  }
}

TEST(AnsiCodec, TextsConvertBothWaysInEachPage) {
  // The euro sign shows that Western is more than a cut to the low byte: U+20AC becomes 0x80,
  // while U+00E9 becomes 0xE9. Its literal is split because a hex escape would swallow the digit
  // 5.
  const struct {
    CodePage page;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {CodePage::Western, u"Caf\u00E9 \u20AC5",
       "Caf\xE9 \x80"
       "5"},
      {CodePage::Western, u"plain", "plain"},
      {CodePage::SimplifiedChinese, u"\u4F60\u597D-1", "\xC4\xE3\xBA\xC3-1"},
      {CodePage::Korean, u"\uC548\uB155", "\xBE\xC8\xB3\xE7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.page));
    EXPECT_EQ(config::EncodeAnsi(c.text, c.page), c.bytes);
    EXPECT_EQ(config::DecodeAnsi(c.bytes, c.page), c.text);
  }
}

TEST(AnsiCodec, WhatThePageCannotHoldBecomesOneQuestionMarkPerCharacter) {
  EXPECT_EQ(config::EncodeAnsi(u"a\u4F60b", CodePage::Western), "a?b");
  // The pair is two UTF-16 units but one character, so one question mark is due, not two.
  EXPECT_EQ(config::EncodeAnsi(u"a\U0001F600b", CodePage::Western), "a?b");  // surrogate pair
  EXPECT_EQ(config::EncodeAnsi(std::u16string(u"a\xD800"
                                              u"b"),
                               CodePage::Korean),
            "a?b");  // lone surrogate
  EXPECT_EQ(config::EncodeAnsi(u"\u00E9", CodePage::SimplifiedChinese).find('?'), std::string::npos)
      << "GBK holds e-acute";
  EXPECT_EQ(config::DecodeAnsi("a\x81"
                               "b",
                               CodePage::Western),
            u"a?b");                                                           // undefined in 1252
  // 0xC4 begins a two-byte character, as in the table above; with nothing after it, it yields a
  // single question mark.
  EXPECT_EQ(config::DecodeAnsi("a\xC4", CodePage::SimplifiedChinese), u"a?");  // lead byte cut off
}

TEST(AnsiCodec, LongTextsConvertWhole) {
  std::u16string text;
  std::string bytes;
  // Gives 2000 units and 2000 bytes, so a conversion that stopped at a smaller buffer would come
  // out short.
  for (int i = 0; i < 1000; ++i) {
    text += u"\u00E9x";
    bytes += "\xE9x";
  }
  EXPECT_EQ(config::EncodeAnsi(text, CodePage::Western), bytes);
  EXPECT_EQ(config::DecodeAnsi(bytes, CodePage::Western), text);
}

// A converter that shows what reached it.
class TaggingConverter final : public dev::CodePageConverter {
 public:
  std::string Encode(std::u16string_view text, std::uint16_t codePage) const override {
    return "enc" + std::to_string(codePage) + ":" + std::to_string(text.size());
  }
  std::u16string Decode(std::string_view text, std::uint16_t codePage) const override {
    // Puts the page number into the text as one UTF-16 unit, then a dot for each input byte.
    return u"dec" + std::u16string(1, static_cast<char16_t>(codePage)) + std::u16string(text.size(), u'.');
  }
};

TEST(AnsiCodec, OnlyTextsBeyondAsciiReachTheConverterAndWithoutOneBecomeQuestionMarks) {
  const TaggingConverter tagging;
  config::SetCodePageConverter(&tagging);
  EXPECT_EQ(config::EncodeAnsi(u"plain", CodePage::Korean), "plain");
  EXPECT_EQ(config::DecodeAnsi("plain", CodePage::Korean), u"plain");
  // The count of 2 shows that the whole text is handed over, ASCII letter included.
  EXPECT_EQ(config::EncodeAnsi(u"a\u00E9", CodePage::Korean), "enc949:2");
  // Page 936 is 0x3A8, hence the unit U+03A8; the two dots stand for two bytes.
  EXPECT_EQ(config::DecodeAnsi("a\xE9", CodePage::SimplifiedChinese), u"dec\u03A8..");

  config::SetCodePageConverter(nullptr);
  // Without a converter the pair still counts as one character, so two question marks appear in
  // all.
  EXPECT_EQ(config::EncodeAnsi(u"a\u00E9\U0001F600b", CodePage::Western), "a??b");
  // Decoding without a converter cannot know that 0xC4 0xE3 is one character, so each byte gives
  // its own question mark.
  EXPECT_EQ(config::DecodeAnsi("a\xC4\xE3"
                               "b",
                               CodePage::SimplifiedChinese),
            u"a??b");
  // The local converter is about to go out of scope, and later tests in this process need the
  // iconv one.
  config::SetCodePageConverter(&plat::IconvCodePages());
}

TEST(AnsiCodec, FilePageIsSettable) {
  const CodePage old = config::FileCodePage();
  config::SetFileCodePage(CodePage::Korean);
  EXPECT_EQ(config::FileCodePage(), CodePage::Korean);
  config::SetFileCodePage(old);
}

}  // namespace
