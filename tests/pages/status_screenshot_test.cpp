// Pictures of the Status page, the QR window and the About page in each
// language (screenshots/ in the build directory), with a simulated frame, and
// a check that their texts fit their controls.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "pages/QRCodeDlg.h"
#include "statuspages_fixture.h"
#include "strings/Language.h"

namespace {

// Builds the main dialog anew for each row of the language table, measures the texts on the Status
// and About pages and saves a PNG of each page and of the QR window. The widgets are measured as
// laid out on screen, so the dialog is shown and the page's tab selected first. The names below
// are file-name suffixes picked by the language table's index, so both lists must keep the same
// order and length.
const char* const kNames[] = {"en", "zh_CN", "ko"};

// A missing control ends only this helper, and the caller goes on to the next id. A widget that is
// neither button nor label is only checked for existence.
void ExpectFits(QWidget* page, int id) {
  auto* w = ui::FindControl(page, id);
  ASSERT_NE(w, nullptr) << id;
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << id << " " << b->text().toStdString();
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    QTextDocument doc;
    doc.setDefaultFont(l->font());
    doc.setHtml(l->text());
    // idealWidth includes the document's default margin of 4 pixels on each side, hence the 8
    // taken off.
    const int textWidth = l->textFormat() == Qt::RichText ? static_cast<int>(doc.idealWidth()) - 8
                                                          : l->fontMetrics().horizontalAdvance(l->text());
    EXPECT_LE(textWidth, l->width()) << id << " " << l->text().toStdString();
    EXPECT_LE(l->fontMetrics().height(), l->height() + 2) << id;
  }
}

// At every scroll position no line of the report is shown cut by the edit's
// bottom: the rows of a line the bottom crosses are blank.
void ExpectWholeLines(QPlainTextEdit* edit) {
  ASSERT_NE(edit, nullptr);
  QScrollBar* bar = edit->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);  // the report is longer than the edit
  const int height = edit->viewport()->height();
  const QRgb base = edit->palette().color(QPalette::Base).rgb();
  // The bar of a QPlainTextEdit counts lines, not pixels, so each step moves the text by one line.
  for (int v = bar->minimum(); v <= bar->maximum(); ++v) {
    bar->setValue(v);
    QCoreApplication::processEvents();
    const QImage shown = edit->viewport()->grab().toImage();
    for (QTextBlock b = edit->document()->firstBlock(); b.isValid(); b = b.next()) {
      const QRect line = edit->cursorRect(QTextCursor(b));
      // QRect::bottom() is the last row inside the line. With a height of 100, a line over rows 80
      // to 99 is whole and skipped; one over 90 to 104 is cut, so rows 90 to 99 must be blank.
      if (line.top() >= height || line.bottom() < height) continue;
      for (int y = std::max(line.top(), 0); y < height; ++y)
        for (int x = 0; x < shown.width(); ++x)
          ASSERT_EQ(shown.pixel(x, y), base)
              << "scroll " << v << ", line " << b.blockNumber() << " at " << x << "," << y;
    }
  }
  // Back to the top, so that the page's picture shows the start of the report.
  bar->setValue(0);
}

TEST(Screenshots, StatusPageQrWindowAndAboutPageInEachLanguage) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
    statustest::PagesFixture f;
    static const char* others[] = {"CalibrationPage", "DiagnosisPage", "AdvancedPage", "ConfigurationPage"};
    // Placeholders fill rows 0 to 3, which puts Status at tab 4 and About at tab 5. They must be
    // in the table before Start hands it to the dialog.
    for (std::size_t row = 0; row < 4; ++row) f.table[row].page = new ui::TabPage(others[row]);
    f.Start(ui::LanguageTable[i].langId, 0xFF);
    f.dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dlg.get()));

    f.SelectTab(4);
    ASSERT_FALSE(f.status->Report().empty());
    for (int id : {ui::CDlgStatue::kIdLabel, ui::CDlgStatue::kIdCopy, ui::CDlgStatue::kIdSaveAs,
                   ui::CDlgStatue::kIdOpenLocation})
      ExpectFits(f.status, id);
    // The report's lines fit the edit's width (no horizontal scrolling needed).
    auto* report = ui::FindControl(f.status, ui::CDlgStatue::kIdReport);
    const QString longest = QStringLiteral("00000000 00000000 00000000 00000000 00000000");
    EXPECT_LE(report->fontMetrics().horizontalAdvance(longest) + 30, report->width());
    ExpectWholeLines(qobject_cast<QPlainTextEdit*>(report));
    const QString name = dir + "/status-page-" + kNames[i] + ".png";
    EXPECT_TRUE(f.dlg->grab().save(name)) << name.toStdString();

    // Declared after the fixture, so it is destroyed before its parent page, which therefore never
    // deletes this stack object.
    ui::CQRCodeDlg qr(f.status);
    ASSERT_TRUE(qr.SetQrText(f.status->Summary()));
    qr.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qr));
    const QString qrName = dir + "/qr-window-" + kNames[i] + ".png";
    EXPECT_TRUE(qr.grab().save(qrName)) << qrName.toStdString();
    qr.close();

    f.SelectTab(5);
    for (int id : {ui::CDlgAbout::kIdVersion, ui::CDlgAbout::kIdResetLink}) ExpectFits(f.about, id);
    const QString aboutName = dir + "/about-page-" + kNames[i] + ".png";
    EXPECT_TRUE(f.dlg->grab().save(aboutName)) << aboutName.toStdString();
  }
}

}  // namespace
