// Pictures of the main dialog in each language (screenshots/ in the build
// directory), and a check that the shell's texts fit their controls.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include "support/ManualClock.h"
#include "shell/Controls.h"
#include "pages/DiagnosisPage.h"
#include "pagelogic/TestLog.h"
#include "strings/Language.h"
#include "shell/PelmorixPanelApp.h"
#include "pages/TabPages.h"
#include "shell/PelmorixPanelDlg.h"
#include "strings/StringTables.h"

namespace {

// Each language gets its own page table, clock and dialog, so no status text or layout carries
// over from the one before. Text is measured with the widget's own font metrics and compared with
// the laid-out width.
TEST(Screenshots, MainDialogInEachLanguage) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  // mkpath() also succeeds when the directory is already there, so repeated runs and either order
  // of the two tests work.
  ASSERT_TRUE(QDir().mkpath(dir));
  // Indexed in step with LanguageTable, so a language added there needs its name here at the same
  // position; the names go into the file names and failure messages.
  const char* names[] = {"en", "zh_CN", "ko"};
  for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
    testsupport::ManualClock clock;
    ui::TabPageTable pages = ui::InitTabPages();
    ui::BuildOptions options;
    options.tabMask = 0xFF;
    ui::CPelmorixPanelDlg dlg(pages, options, nullptr, clock, ui::LanguageTable[i].langId);
    dlg.show();
    // Sizes and visibility count only once the window is shown and laid out, so nothing is
    // measured before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QCoreApplication::processEvents();

    auto* tabs = qobject_cast<QTabWidget*>(ui::FindControl(&dlg, ui::kIdTab));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 6);
    // sizeHint() is the width at which all the tabs show in full.
    EXPECT_LE(tabs->tabBar()->sizeHint().width(), tabs->width()) << names[i];
    for (int id : {ui::kIdOk, ui::kIdCancel}) {
      auto* b = qobject_cast<QPushButton*>(ui::FindControl(&dlg, id));
      // The text's advance leaves out the button's border, hence 8 pixels more: a text of 60 needs
      // a button at least 68 wide.
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << id;
    }
    auto* status = qobject_cast<QLabel*>(ui::FindControl(&dlg, ui::kIdStatus));
    // An empty text has width 0 and would pass the width check below unseen.
    ASSERT_FALSE(status->text().isEmpty());
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width()) << names[i];
    // The test log's places and its failure, as the Sensors window posts them.
    for (std::uint32_t id : {ui::kTextLogBesideProgram, ui::kTextLogNotWritten, ui::kTextLogInDataFolder}) {
      // The message is only queued here; the label changes when processEvents() delivers it.
      ui::PostPanelMessage(&dlg, ui::WM_SHOW_STATUS, ui::StatusCode(id, ui::kStatusInfo), 0);
      QCoreApplication::processEvents();
      ASSERT_FALSE(status->text().isEmpty()) << id;
      EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width()) << names[i] << " " << id;
    }
    // Taken after the loop, so the status line in the picture is the last one posted,
    // kTextLogInDataFolder.
    const QString logFile = dir + "/main-dialog-testlog-" + names[i] + ".png";
    EXPECT_TRUE(dlg.grab().save(logFile)) << logFile.toStdString();
    auto* link = qobject_cast<QLabel*>(ui::FindControl(&dlg, ui::kIdLanguageLink));
    EXPECT_LE(link->fontMetrics().horizontalAdvance(QStringLiteral("Language")), link->width());

    const QString file = dir + "/main-dialog-" + names[i] + ".png";
    EXPECT_TRUE(dlg.grab().save(file)) << file.toStdString();
    // Runs while dlg still exists, as dlg goes out of scope only at the end of this pass.
    ui::DeleteTabPages(pages);
  }
}

// The Diagnosis page with and without the sensors group, each text within its control.
TEST(Screenshots, DiagnosisPageInEachLanguage) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const char* names[] = {"en", "zh_CN", "ko"};
  using Page = ui::CDlgCalibrate;
  // The masks differ in bit 0x40 alone: 0xFF has it, 0xBF does not.
  for (const std::uint8_t mask : {std::uint8_t{0xFF}, std::uint8_t{0xBF}}) {
    for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
      testsupport::ManualClock clock;
      ui::TabPageTable pages = ui::EmptyTabPageTable();
      pages[ui::kRowCalibration].page = new ui::TabPage("CalibrationPage");
      // The mask goes to the page here and to the dialog through options; both must get the same
      // value.
      auto* page = new Page(mask);
      pages[ui::kRowDiagnosis].page = page;
      ui::BuildOptions options;
      options.tabMask = mask;
      ui::CPelmorixPanelDlg dlg(pages, options, nullptr, clock, ui::LanguageTable[i].langId);
      auto* tabs = qobject_cast<QTabWidget*>(ui::FindControl(&dlg, ui::kIdTab));
      // A page on a tab that isn't current counts as hidden, and the isVisible() checks below
      // would fail for each button.
      tabs->setCurrentWidget(page);
      dlg.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
      QCoreApplication::processEvents();

      const bool sensors = (mask & ui::kTabMaskSensorsGroup) != 0;
      for (int id : {Page::kIdStart, Page::kIdSaveAs, Page::kIdOpenLocation, Page::kIdView}) {
        auto* b = qobject_cast<QPushButton*>(ui::FindControl(page, id));
        ASSERT_NE(b, nullptr);
        // Only View depends on the sensors group: with it missing, kIdView gives false || false,
        // so hidden is expected, while the other three must show under both masks.
        EXPECT_EQ(b->isVisible(), id != Page::kIdView || sensors);
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << names[i] << " " << id;
        EXPECT_LE(b->geometry().bottom(), page->height()) << id;
      }
      auto* notice = qobject_cast<QLabel*>(ui::FindControl(page, Page::kIdNotice));
      // The height the text needs when wrapped at the label's present width, against the height it
      // has.
      EXPECT_LE(notice->heightForWidth(notice->width()), notice->height()) << names[i];
      EXPECT_LE(notice->geometry().bottom(), page->height()) << names[i];
      // The longest progress text fits its two lines.
      auto* text = qobject_cast<QLabel*>(ui::FindControl(page, Page::kIdText));
      // Kept so that the picture below shows the page's own text and not the one put in for
      // measuring.
      const QString shown = text->text();
      text->setText(QString::fromUtf16(ui::GetLangString(ui::kIdTextGenerating)));
      EXPECT_LE(text->heightForWidth(text->width()), text->height()) << names[i];
      text->setText(shown);
      auto* group = ui::FindControl(page, Page::kIdGroup);
      EXPECT_LE(notice->geometry().bottom(), group->geometry().bottom()) << names[i];

      // The suffix keeps the second mask's pictures from overwriting the first's.
      const QString file = dir + "/diagnosis-page-" + names[i] + (sensors ? "" : "-nosensors") + ".png";
      EXPECT_TRUE(dlg.grab().save(file)) << file.toStdString();
    }
  }
}

}  // namespace
