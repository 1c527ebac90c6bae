// The servicing-interface editor: the text it hands back is byte for byte
// what the box holds, in the file code page, with CR LF line breaks.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "pages/ConfigSI.h"
#include "config/ConfigText.h"
#include "config/ConfigTestSupport.h"
#include "shell/Controls.h"

namespace {

using config::CConfigSI;

// Runs the dialog; `act` runs once it is shown.
int RunEditor(CConfigSI& dlg, const std::function<void()>& act) {
  // Queued before exec() blocks, so it fires inside the dialog's own event loop. `act` has to
  // close the dialog, or exec() doesn't return.
  QTimer::singleShot(0, &dlg, act);
  return dlg.exec();
}
void Click(CConfigSI& dlg, int id) {
  auto* b = qobject_cast<QPushButton*>(ui::FindControl(&dlg, id));
  ASSERT_NE(b, nullptr);
  QTest::mouseClick(b, Qt::LeftButton);
}

// The box keeps bare line breaks and Unicode, so the round trip covers both conversions, in and
// out.
TEST(ConfigEditor, UnchangedSaveGivesTheInputBytesBack) {
  configtest::CodePageScope page(config::CodePage::Western);
  // The third text is split after \xA0 because a hex escape takes in all the hex digits that
  // follow, and c is one. Its no-break space matters too: Qt's toPlainText() turns that into an
  // ordinary space, which would change the byte.
  const std::string texts[] = {
      *config::ConfigToText(configtest::MakeGoldenRecord()),
      "first\r\nsecond",  // no last line break
      "a\r\n\r\n\tb\xA0"
      "c\xE9\r\n",  // empty line, tab, no-break space, e acute
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 30));
    CConfigSI dlg;
    dlg.SetInputText(text);
    EXPECT_EQ(RunEditor(dlg, [&] { Click(dlg, ui::kIdOk); }), QDialog::Accepted);
    ASSERT_TRUE(dlg.OutputText().has_value());
    EXPECT_EQ(*dlg.OutputText(), text);
    // The length counts bytes of the output, not characters in the box: "first\r\nsecond" is 5 + 2
    // + 6 = 13, though the box holds 12.
    EXPECT_EQ(dlg.TextLength(), static_cast<std::int32_t>(text.size()));
  }
}

TEST(ConfigEditor, TheBoxAsTheTechnicianLeavesIt) {
  configtest::CodePageScope page(config::CodePage::Western);
  CConfigSI dlg;
  dlg.SetInputText("<A />\r\n");
  // Typed at the end: Enter breaks the line inside the box, it does not save.
  ASSERT_EQ(RunEditor(dlg,
                      [&] {
                        QPlainTextEdit* edit = dlg.Edit();
                        edit->moveCursor(QTextCursor::End);
                        QTest::keyClicks(edit, QStringLiteral("x"));
                        QTest::keyClick(edit, Qt::Key_Return);
                        edit->insertPlainText(QString::fromUtf16(u"\u20AC\u4E2D"));  // in 1252, and not
                        EXPECT_TRUE(dlg.isVisible());
                        Click(dlg, ui::kIdOk);
                      }),
            QDialog::Accepted);
  // The input ends in a line break, so x lands on a line of its own and Return adds the next CR
  // LF. The euro sign is byte 0x80 in code page 1252; the other character has none there and
  // becomes a question mark.
  EXPECT_EQ(dlg.OutputText().value_or(""), "<A />\r\nx\r\n\x80?");
  EXPECT_EQ(dlg.Edit()->font().pixelSize(), 16);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Servicing Interface[Configuration]"));
}

// Accepted doesn't mean there is a text: saving an empty box gives none, just as cancelling does,
// so a caller has to look at OutputText() as well as the result.
TEST(ConfigEditor, EmptySaveAndCancelGiveNoText) {
  CConfigSI empty;
  empty.SetInputText("<A />\r\n");
  EXPECT_EQ(RunEditor(empty,
                      [&] {
                        empty.Edit()->clear();
                        Click(empty, ui::kIdOk);
                      }),
            QDialog::Accepted);
  EXPECT_FALSE(empty.OutputText().has_value());
  EXPECT_EQ(empty.TextLength(), 0);

  CConfigSI cancelled;
  cancelled.SetInputText("<A />\r\n");
  EXPECT_EQ(RunEditor(cancelled, [&] { Click(cancelled, ui::kIdCancel); }), QDialog::Rejected);
  EXPECT_FALSE(cancelled.OutputText().has_value());
  // Shown again: the input again, and the last run's text is gone.
  EXPECT_EQ(RunEditor(cancelled,
                      [&] {
                        // Inside the box a line break is a single \n; the CR LF of the input comes
                        // back only in OutputText().
                        EXPECT_EQ(cancelled.Edit()->toPlainText(), QStringLiteral("<A />\n"));
                        // Sent to the dialog itself, where QDialog treats Esc as reject().
                        QTest::keyClick(&cancelled, Qt::Key_Escape);
                      }),
            QDialog::Rejected);
  EXPECT_FALSE(cancelled.OutputText().has_value());
}

TEST(ConfigEditor, ABrokenTextChangesNothingInTheRecord) {
  configtest::CodePageScope page(config::CodePage::Western);
  const dev::DevConfig golden = configtest::MakeGoldenRecord();
  CConfigSI dlg;
  dlg.SetInputText(*config::ConfigToText(golden));
  ASSERT_EQ(RunEditor(dlg,
                      [&] {
                        QString t = dlg.Edit()->toPlainText();
                        // Dropping the slash leaves the element open, which breaks the text; the
                        // changed value, 1 to 2, would show if it were stored before the error is
                        // met. If the golden record no longer wrote this exact tag, replace()
                        // would change nothing and the load below would succeed.
                        t.replace(QStringLiteral("<ReportProtocol Value=\"1\" />"),
                                  QStringLiteral("<ReportProtocol Value=\"2\">"));
                        dlg.Edit()->setPlainText(t);
                        // The editor saves the broken text as it stands; it is ConfigFromText()
                        // that refuses it.
                        Click(dlg, ui::kIdOk);
                      }),
            QDialog::Accepted);
  ASSERT_TRUE(dlg.OutputText().has_value());
  // Starts as a copy of the golden record, so a field written before the failure shows up as a
  // difference.
  dev::DevConfig cfg = golden;
  EXPECT_FALSE(config::ConfigFromText(*dlg.OutputText(), cfg));
  EXPECT_EQ(configtest::FirstDifference(cfg, golden), "");
}

}  // namespace
