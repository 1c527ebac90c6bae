// Pictures of the Advanced page with both files loaded, and of the progress
// dialog in front of it, in each language (screenshots/ in the build
// directory), with a check that the page's texts fit their controls.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "strings/Language.h"
#include "toolspage_fixture.h"

namespace {

const char* const kNames[] = {"en", "zh_CN", "ko"};

TEST(Screenshots, AdvancedPageAndItsProgressDialogInEachLanguage) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    toolstest::ToolsPageFixture f;
    f.Start(ui::LanguageTable[i].langId);
    const std::vector<std::uint8_t> qts = toolstest::QtsBytes(1856, 0x3Fu << 20);
    f.Choose(ui::CDlgTools::kIdBrowseQts, f.dir.Write(toolstest::QtsName(qts) + ".qts", qts));
    f.Choose(ui::CDlgTools::kIdBrowseQsp, f.dir.Write("pattern.qsp", std::vector<std::uint8_t>(64, 1)));
    ASSERT_FALSE(qobject_cast<QLineEdit*>(ui::FindControl(f.page, ui::CDlgTools::kIdQtsPath))->text().isEmpty());
    f.dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dlg.get()));

    for (int id : {ui::CDlgTools::kIdQtsLabel, ui::CDlgTools::kIdQspLabel}) {
      auto* l = qobject_cast<QLabel*>(ui::FindControl(f.page, id));
      EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
    }
    for (int id : {ui::CDlgTools::kIdUpdate, ui::CDlgTools::kIdBatchUpdate}) {
      QPushButton* b = f.Button(id);
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << b->text().toStdString();
      // The row stays inside the group box.
      EXPECT_GE(b->x(), ui::FindControl(f.page, ui::CDlgTools::kIdGroup)->x());
    }
    const QString pageName = dir + "/advanced-page-" + kNames[i] + ".png";
    EXPECT_TRUE(f.dlg->grab().save(pageName)) << pageName.toStdString();

    // The batch dialog in the middle of a firmware write, drawn where it stands over the page.
    ui::CDlgProgress progress(true, f.dlg.get());
    progress.ReportStart(QString::fromUtf16(ui::GetLangString(ui::kIdTextQtsUpdating)));
    progress.SetPercent(40);
    progress.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    QTest::qWait(200);
    auto* text = qobject_cast<QLabel*>(ui::FindControl(&progress, ui::CDlgProgress::kIdText));
    EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width()) << text->text().toStdString();
    QImage picture = f.dlg->grab().toImage();
    {
      QPainter p(&picture);
      const QPoint at((picture.width() - progress.width()) / 2, (picture.height() - progress.height()) / 2);
      p.drawPixmap(at, progress.grab());
    }
    const QString progressName = dir + "/advanced-progress-" + kNames[i] + ".png";
    EXPECT_TRUE(picture.save(progressName)) << progressName.toStdString();
    progress.Finish();
    progress.hide();
  }
}

}  // namespace
