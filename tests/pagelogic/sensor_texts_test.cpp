// The window's own text tables: language choice, the rows without text, and
// a few rows of each table in both languages.
#include <gtest/gtest.h>

#include "pagelogic/SensorTexts.h"

namespace {

using ui::ViewLanguage;

// Looks up texts through ViewLanguageOf, ViewText, DeviceMessageText and DeviceErrorText and
// compares them with literals written out here. The rows sample both languages, including lookups
// that must give an empty text. A sweep over message bits 0 to 32 then checks only whether a text
// exists, so a message that gains or loses its text in one language shows up even if no row quotes
// it.
TEST(SensorTexts, LanguageAndRows) {
  EXPECT_EQ(ui::ViewLanguageOf(2052), ViewLanguage::Chinese);
  EXPECT_EQ(ui::ViewLanguageOf(1033), ViewLanguage::English);
  EXPECT_EQ(ui::ViewLanguageOf(1042), ViewLanguage::English);  // Korean has no table of its own

  struct Row {
    // Both members are views and own nothing, so the storage behind each looked-up text has to
    // last until the loop below has read it.
    std::u16string_view got, want;
  };
  const Row rows[] = {
      {ui::ViewText(ViewLanguage::English, ui::ViewTextRow::SaveLogQuestion),
       u"Do you want to save a test log for the connecting device?"},
      {ui::ViewText(ViewLanguage::Chinese, ui::ViewTextRow::SaveLogQuestion),
       u"\u5f53\u524d\u89e6\u6478\u6846\u7684\u68c0\u6d4b\u65e5\u5fd7\u5c1a\u672a\u4fdd\u5b58\uff0c\u662f\u5426\u4fdd\u5b58\uff1f"},
      {ui::ViewText(ViewLanguage::English, ui::ViewTextRow::ProductSn), u"Product SN"},
      {ui::ViewText(ViewLanguage::Chinese, ui::ViewTextRow::Signature), u"QTS\u7b7e\u540d"},
      {ui::ViewText(ViewLanguage::Chinese, ui::ViewTextRow::LogFirmware), u"Firmware\u7248\u672c\u53f7"},
      {ui::ViewText(ViewLanguage::English, ui::ViewTextRow::Check), u"CHECK"},
      {ui::DeviceMessageText(ViewLanguage::English, 32), u"Device was rebooted"},
      {ui::DeviceMessageText(ViewLanguage::Chinese, 18),
       u"\u8bbe\u5907\u8fd0\u884c\u5728LINUX/\u5b89\u5353 HID\u6a21\u5f0f"},
      {ui::DeviceMessageText(ViewLanguage::English, 13), u"An EM controller refreshed its SSP"},
      {ui::DeviceMessageText(ViewLanguage::English, 8), u""},
      {ui::DeviceMessageText(ViewLanguage::Chinese, 11), u""},
      {ui::DeviceMessageText(ViewLanguage::English, 12), u""},
      {ui::DeviceMessageText(ViewLanguage::English, 33), u""},
      {ui::DeviceErrorText(ViewLanguage::English, 0), u"ok"},
      {ui::DeviceErrorText(ViewLanguage::Chinese, 0), u"\u65e0"},
      {ui::DeviceErrorText(ViewLanguage::English, 31), u"General error"},
      {ui::DeviceErrorText(ViewLanguage::Chinese, 28), u"SSP\u6570\u636e\u6821\u9a8c\u9519\u8bef"},
      {ui::DeviceErrorText(ViewLanguage::English, 32), u""},
  };
  // The streamed number is the row's index from 0, so a failure marked 3 means the Chinese
  // Signature row.
  for (const Row& r : rows) EXPECT_TRUE(r.got == r.want) << static_cast<int>(&r - rows);
  // Every other row of the message table has a text in both languages.
  for (unsigned bit = 0; bit <= 32; ++bit) {
    // These three bits must be empty in both languages; giving one a text means changing this
    // condition as well.
    const bool none = bit == 8 || bit == 11 || bit == 12;
    EXPECT_EQ(ui::DeviceMessageText(ViewLanguage::English, bit).empty(), none) << bit;
    EXPECT_EQ(ui::DeviceMessageText(ViewLanguage::Chinese, bit).empty(), none) << bit;
  }
}

}  // namespace
