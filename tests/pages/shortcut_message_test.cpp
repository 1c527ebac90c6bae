// The message-shortcut dialog: the number edits' filter and parser, when the
// input is complete, what the dialog shows for a row, and what OK and Cancel
// leave in the row, through the rules and through the widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>

#include "pagelogic/ShortcutMessage.h"
#include "pages/DlgShutcutMessage.h"
#include "shell/Controls.h"
#include "strings/StringTables.h"

namespace {

using ui::CDlgShutcutMessage;

// Each character is judged by the place it would take in the text kept so far, not by its place in
// the typed text. In 1ab the a would be second, where only an x fits, and is dropped; the b then
// faces the same second place and is dropped too. The result is cut at ten characters, room for 0x
// with eight digits or for the largest decimal value.
TEST(MessageNumbers, FilterKeepsDigitsAnXSecondAndHexLettersFromTheThird) {
  const struct {
    std::u16string typed, kept;
  } cases[] = {
      {u"0X1f", u"0x1F"},
      {u"g12", u"12"},
      {u"1a", u"1"},
      {u"1ab", u"1"},  // positions count in what is kept
      {u"12ab", u"12AB"},
      {u"x12", u"12"},      // an x first is dropped, the 1 moves to the front
      {u"0x1x2", u"0x12"},  // a second x is dropped
      {u"0xffffffff12", u"0xFFFFFFFF"},
      {u"12345678901", u"1234567890"},
      {u"  7-", u"7"},
      {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::FilterNumberText(c.typed), c.kept) << std::string(c.typed.begin(), c.typed.end());
}

// The base comes from the text itself: a lower-case 0x or a hex letter makes it hexadecimal,
// otherwise it is decimal. So 1A is 1 * 16 + 10 = 26, while 0X10 reads the 0 and stops at the X.
// Values past 32 bits stay at 0xFFFFFFFF instead of wrapping.
TEST(MessageNumbers, ParserReadsDecimalOrHexAndSaturates) {
  const struct {
    std::u16string text;
    std::uint32_t value;
  } cases[] = {
      {u"12", 12},
      {u"1A", 26},
      {u"0x10", 16},
      {u"0X10", 0},     // decimal: X is no digit
      {u"0XA0", 0xA0},  // hexadecimal by its letter; the prefix is skipped either case
      {u"", 0},
      {u"0x", 0},
      {u"12x5", 12},  // reading stops at the first unfitting character
      {u"4294967295", 0xFFFFFFFFu},
      {u"4294967296", 0xFFFFFFFFu},
      {u"9999999999", 0xFFFFFFFFu},  // not 1410065407
      {u"0xFFFFFFFF", 0xFFFFFFFFu},
      {u"1FFFFFFFFF", 0xFFFFFFFFu},
      {u"0x0000002A", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::ParseNumber(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

// Two characters of prefix and eight digits make ten, which is exactly the length the number edits
// of the dialog accept.
TEST(MessageNumbers, ShownNumbersHaveEightHexDigits) {
  EXPECT_EQ(ui::FormatNumber(0x1F), u"0x0000001F");
  EXPECT_EQ(ui::FormatNumber(0xFFFFFFFFu), u"0xFFFFFFFF");
}

// The inputs are name, message id, wParam, lParam and the flag of a window message. The flag
// decides whether the id counts; the other three must be filled for both types.
TEST(MessageInput, ABroadcastIsCompleteWithoutAMessageIdAWindowMessageNeedsOne) {
  const struct {
    ui::MessageInput in;
    bool complete;
  } cases[] = {
      {{u"Next", u"", u"1", u"2", false}, true}, {{u"Next", u"", u"1", u"2", true}, false},
      {{u"Next", u"5", u"1", u"2", true}, true}, {{u"", u"5", u"1", u"2", true}, false},
      {{u"Next", u"5", u"", u"2", true}, false}, {{u"Next", u"5", u"1", u"", false}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ui::IsInputComplete(cases[i].in), cases[i].complete) << i;
}

// The number fields and the name are filled even when the row is not marked as set, so a test can
// tell a value that is ignored from one that was never there.
ui::IconRow Row(std::uint8_t keyConfig, bool set) {
  ui::IconRow r{};
  r.KeyConfig = keyConfig;
  r.MessageSet = set ? 1 : 0;
  // Seven UTF-16 units are 14 bytes. No terminator is copied; the zeroed row supplies it.
  std::memcpy(r.Name, u"Notepad", 14);
  r.MsgId = 0x111;
  r.WPARAM = 0x20;
  r.LPARAM = 0xDEADBEEF;
  return r;
}

TEST(MessageForm, ShowsTheTypeTheLabelAndTheSetNumbers) {
  // KeyConfig 0x02 gives a broadcast. The row holds 0x111 as its message id, yet the form leaves
  // that field empty because a broadcast does not use it.
  const ui::MessageForm b = ui::MessageFormOf(Row(0x02, true));
  EXPECT_EQ(b.type, ui::kTypeBroadcast);
  EXPECT_EQ(b.typeTextId, 292u);
  EXPECT_EQ(b.nameLabelId, 303u);
  EXPECT_FALSE(b.msgIdEnabled);
  EXPECT_EQ(b.name, u"Notepad");
  EXPECT_EQ(b.msgId, u"");
  EXPECT_EQ(b.wParam, u"0x00000020");
  EXPECT_EQ(b.lParam, u"0xDEADBEEF");

  // KeyConfig 0x04 gives a window message, for which the same 0x111 is shown and can be edited.
  const ui::MessageForm w = ui::MessageFormOf(Row(0x04, true));
  EXPECT_EQ(w.typeTextId, 306u);
  EXPECT_EQ(w.nameLabelId, 304u);
  EXPECT_TRUE(w.msgIdEnabled);
  EXPECT_EQ(w.msgId, u"0x00000111");

  // Without the MessageSet mark the form stays blank, though the row's bytes still hold a name and
  // numbers.
  const ui::MessageForm unset = ui::MessageFormOf(Row(0x04, false));
  EXPECT_TRUE(unset.name.empty() && unset.msgId.empty() && unset.wParam.empty() && unset.lParam.empty());
}

// The row's bytes at their offsets, read back as the record holds them.
std::uint32_t U32At(const ui::IconRow& r, std::size_t offset) {
  std::uint32_t v;
  // Copying the bytes reads the value without relying on the field names or on the offset's
  // alignment.
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&r) + offset, 4);
  return v;
}

TEST(MessageApply, OkWritesTheFieldsOfItsTypeAndMarksTheRowSet) {
  // The row starts with the name Notepad and other numbers, so each check below sees a replaced
  // value. 1A is stored as 26 and the ten nines as the 32-bit maximum.
  ui::IconRow w = Row(0x04, false);
  ASSERT_TRUE(ui::ApplyMessage({u"Calc", u"0x10", u"1A", u"9999999999", true}, w));
  EXPECT_EQ(w.MessageSet, 1);
  EXPECT_EQ(ui::RowName(w), u"Calc");  // the longer old name leaves nothing behind
  EXPECT_EQ(w.Name[4], 0);
  EXPECT_EQ(U32At(w, 68), 16u);
  EXPECT_EQ(U32At(w, 72), 26u);
  EXPECT_EQ(U32At(w, 76), 0xFFFFFFFFu);

  ui::IconRow b = Row(0x02, false);
  // The id 77 is given but must not be stored: the field keeps the row's earlier 0x111.
  ASSERT_TRUE(ui::ApplyMessage({u"Next", u"77", u"12", u"0x3", false}, b));
  EXPECT_EQ(U32At(b, 68), 0x111u);  // a broadcast has no message id of its own
  EXPECT_EQ(U32At(b, 72), 12u);
  EXPECT_EQ(U32At(b, 76), 3u);

  // KeyConfig 0x01 is neither message type, so the call returns false and must leave every byte
  // alone, the set mark included.
  ui::IconRow k = Row(0x01, false);
  const ui::IconRow before = k;
  EXPECT_FALSE(ui::ApplyMessage({u"x", u"1", u"1", u"1", true}, k));
  EXPECT_EQ(std::memcmp(&k, &before, sizeof k), 0);

  // 32 characters fill the record without a terminating unit.
  ui::IconRow full = Row(0x02, false);
  // Forty characters are cut to 32. Reading the name back must then stop at the field's end, since
  // no zero follows inside it.
  ASSERT_TRUE(ui::ApplyMessage({std::u16string(40, u'N'), u"", u"1", u"1", false}, full));
  EXPECT_EQ(ui::RowName(full), std::u16string(32, u'N'));
}

// ---- the dialog ----

QLineEdit* EditOf(CDlgShutcutMessage& d, int id) { return qobject_cast<QLineEdit*>(ui::FindControl(&d, id)); }
QPushButton* Ok(CDlgShutcutMessage& d) { return qobject_cast<QPushButton*>(ui::FindControl(&d, ui::kIdOk)); }

TEST(MessageDialog, ShowsTheRowAndDisablesTheMessageIdOfABroadcast) {
  ui::IconRow row = Row(0x02, true);
  CDlgShutcutMessage d(row, nullptr);
  d.OnInitDialog();
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdType)->text(), QStringLiteral("Broadcast Message"));
  EXPECT_TRUE(EditOf(d, CDlgShutcutMessage::kIdType)->isReadOnly());
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdName)->text(), QStringLiteral("Notepad"));
  EXPECT_FALSE(EditOf(d, CDlgShutcutMessage::kIdMsgId)->isEnabled());
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdLParam)->text(), QStringLiteral("0xDEADBEEF"));
  // The edit takes no more than the 32 units the record's name can hold.
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdName)->maxLength(), 32);
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdWParam)->maxLength(), 10);
  // The message id is empty here, and OK is still enabled because a broadcast is complete without
  // one.
  EXPECT_TRUE(Ok(d)->isEnabled());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Message Configuration"));
}

TEST(MessageDialog, TypingIsFilteredOkWaitsForTheFieldsAndStoresThem) {
  ui::IconRow row = Row(0x04, false);
  CDlgShutcutMessage d(row, nullptr);
  d.OnInitDialog();
  EXPECT_FALSE(Ok(d)->isEnabled());
  QTest::keyClicks(EditOf(d, CDlgShutcutMessage::kIdName), QStringLiteral("Untitled - Editor"));
  QTest::keyClicks(EditOf(d, CDlgShutcutMessage::kIdMsgId), QStringLiteral("0X1f"));
  QTest::keyClicks(EditOf(d, CDlgShutcutMessage::kIdWParam), QStringLiteral("g12"));
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdMsgId)->text(), QStringLiteral("0x1F"));
  // The filter rewrote the text while it was being typed; the cursor has to end up behind the last
  // character, or the next key would land in the middle.
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdMsgId)->cursorPosition(), 4);
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdWParam)->text(), QStringLiteral("12"));
  // The lParam is still empty, so one missing field is enough to keep OK disabled.
  EXPECT_FALSE(Ok(d)->isEnabled());
  QTest::keyClicks(EditOf(d, CDlgShutcutMessage::kIdLParam), QStringLiteral("1a"));
  EXPECT_EQ(EditOf(d, CDlgShutcutMessage::kIdLParam)->text(), QStringLiteral("1"));
  EXPECT_TRUE(Ok(d)->isEnabled());
  EXPECT_EQ(row.MessageSet, 0);  // nothing before OK
  Ok(d)->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(row.MessageSet, 1);
  EXPECT_EQ(ui::RowName(row), u"Untitled - Editor");
  EXPECT_EQ(row.MsgId, 0x1Fu);
  // The filtered 12 has no prefix and no hex letter, so it is decimal twelve, not 0x12.
  EXPECT_EQ(row.WPARAM, 12u);
  EXPECT_EQ(row.LPARAM, 1u);
}

TEST(MessageDialog, CancelAndClosingLeaveTheRowAsItWas) {
  for (bool close : {false, true}) {
    ui::IconRow row = Row(0x04, true);
    const ui::IconRow before = row;
    CDlgShutcutMessage d(row, nullptr);
    d.OnInitDialog();
    // Without an edit there would be nothing to discard, and the comparison below would prove
    // little.
    EditOf(d, CDlgShutcutMessage::kIdWParam)->setText(QStringLiteral("99"));
    if (close) d.close();
    else qobject_cast<QPushButton*>(ui::FindControl(&d, ui::kIdCancel))->click();
    // A dialog that has not finished also reports Rejected, so the byte comparison of the row is
    // the stronger check.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(std::memcmp(&row, &before, sizeof row), 0) << close;
  }
}

}  // namespace
