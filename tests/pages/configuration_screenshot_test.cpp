// Pictures of the Configuration page (after an export, so the path shows its
// longest text) and of the servicing editor in each language, and a check
// that every caption fits its control.
#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "config/AnsiCodec.h"
#include "config/ConfigTestSupport.h"
#include "config/ConfigText.h"
#include "configpage_fixture.h"
#include "pages/ConfigSI.h"
#include "shell/DlgProgress.h"
#include "strings/Language.h"

namespace {

using config::CDlgSettings;

// Indexed in step with ui::LanguageTable and with the pages array of the editor test, so all three
// must keep one order. A language added to the table needs a name here as well, since kNames[i] is
// read without a bounds check.
const char* kNames[] = {"en", "zh_CN", "ko"};

// mkpath also succeeds when the directory is already there, so a repeated run writes its pictures
// over the earlier ones.
QString ScreenshotDir() {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  EXPECT_TRUE(QDir().mkpath(dir));
  return dir;
}

// The margin is the room in pixels that the control's own frame takes: a button text 60 wide with
// margin 8 needs a button at least 68 wide. The check is not fatal, so one run reports all
// captions that are too wide.
void ExpectFits(QWidget* w, const QString& text, int margin, const char* lang) {
  EXPECT_LE(w->fontMetrics().horizontalAdvance(text) + margin, w->width())
      << lang << " " << ui::ControlId(w) << " " << text.toStdString();
}

TEST(Screenshots, ConfigurationPageInEachLanguage) {
  for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
    pagetest::PageFixture f("R7A2", {0}, ui::LanguageTable[i].langId);
    f.dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dlg.get()));
    // The export puts the stored-in-memory text into the path field; without it the fit check
    // further down would measure some other text.
    f.Button(CDlgSettings::kIdExport)->click();
    QCoreApplication::processEvents();

    // The margin differs by kind of control: 8 for buttons and the path field, 16 for group
    // titles, 0 for the plain label.
    for (int id : {CDlgSettings::kIdExport, CDlgSettings::kIdSaveAs, CDlgSettings::kIdOpenFileLocation,
                   CDlgSettings::kIdBrowse, CDlgSettings::kIdImport, CDlgSettings::kIdBatchImport}) {
      QPushButton* b = f.Button(id);
      ExpectFits(b, b->text(), 8, kNames[i]);
    }
    for (int id : {CDlgSettings::kIdExportGroup, CDlgSettings::kIdImportGroup}) {
      auto* g = qobject_cast<QGroupBox*>(ui::FindControl(f.page, id));
      ExpectFits(g, g->title(), 16, kNames[i]);
    }
    auto* label = qobject_cast<QLabel*>(ui::FindControl(f.page, CDlgSettings::kIdPathLabel));
    ExpectFits(label, label->text(), 0, kNames[i]);
    auto* path = qobject_cast<QLineEdit*>(ui::FindControl(f.page, CDlgSettings::kIdPath));
    EXPECT_EQ(path->text(), QString::fromUtf16(ui::GetLangString(CDlgSettings::kTextStoredInMemory)));
    ExpectFits(path, path->text(), 8, kNames[i]);
    // The page lies inside the tab's page area.
    auto* tabs = qobject_cast<QTabWidget*>(ui::FindControl(f.dlg.get(), ui::kIdTab));
    // rect() starts at 0,0 while geometry() is relative to the parent page, so the two compare
    // directly as long as the page sits at the origin of this area.
    const QRect area = tabs->currentWidget()->rect();
    for (QWidget* w : f.page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      EXPECT_TRUE(area.contains(w->geometry())) << kNames[i] << " " << ui::ControlId(w);

    const QString file = ScreenshotDir() + "/configuration-page-" + kNames[i] + ".png";
    EXPECT_TRUE(f.dlg->grab().save(file)) << file.toStdString();
  }
}

TEST(Screenshots, ServicingEditorInEachLanguage) {
  // A record whose icon names are written in each language's own code page.
  const struct {
    config::CodePage page;
    std::u16string_view name;
  } pages[] = {{config::CodePage::Western, u"Caf\u00E9"},
               {config::CodePage::SimplifiedChinese, u"\u97F3\u91CF"},
               {config::CodePage::Korean, u"\uBCFC\uB968"}};
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    // Declared first in the loop body and so destroyed last: the code page holds while the name is
    // stored, the record becomes text and the editor shows it.
    configtest::CodePageScope scope(pages[i].page);
    dev::DevConfig cfg = configtest::MakeGoldenRecord();
    configtest::PutName(configtest::Area(cfg.ButtonRects[0].Buttons[2]), pages[i].name);
    config::CConfigSI editor;
    editor.SetInputText(*config::ConfigToText(cfg));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Finding the name again shows that it came through the record's bytes and back to Unicode in
    // the same code page.
    EXPECT_TRUE(editor.Edit()->toPlainText().contains(
        QString::fromUtf16(pages[i].name.data(), static_cast<qsizetype>(pages[i].name.size()))));
    for (int id : {ui::kIdOk, ui::kIdCancel}) {
      auto* b = qobject_cast<QPushButton*>(ui::FindControl(&editor, id));
      ExpectFits(b, b->text(), 8, kNames[i]);
    }
    const QString file = ScreenshotDir() + "/servicing-editor-" + kNames[i] + ".png";
    EXPECT_TRUE(editor.grab().save(file)) << file.toStdString();
  }
}


// Every text the progress dialog shows, measured with its own font in its
// text control: wrapped onto the control's height when the control wraps.
TEST(ProgressTextFit, EveryProgressTextFitsInEachLanguage) {
  for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
    // Set before the dialog is built and the texts are looked up, as neither is given a language
    // of its own.
    ui::SetCurrentLangId(ui::LanguageTable[i].langId);
    for (bool batch : {false, true}) {
      ui::CDlgProgress dlg(batch);
      auto* text = qobject_cast<QLabel*>(ui::FindControl(&dlg, ui::CDlgProgress::kIdText));
      ASSERT_NE(text, nullptr);
      for (std::uint32_t id : {180u, 182u, 192u, 193u, 194u, 195u, 196u, 197u, 198u, 199u}) {
        const QString s = QString::fromUtf16(ui::GetLangString(id));
        const QFontMetrics fm = text->fontMetrics();
        if (text->wordWrap()) {
          // The 10000 high rectangle leaves the height open, so the result is what the wrapped
          // text really needs. The width is checked too, because word wrap does not break a single
          // word wider than the line.
          const QRect need = fm.boundingRect(QRect(0, 0, text->width(), 10000), Qt::TextWordWrap, s);
          EXPECT_LE(need.height(), text->height()) << kNames[i] << " " << id;
          EXPECT_LE(need.width(), text->width()) << kNames[i] << " " << id;
        } else {
          EXPECT_LE(fm.horizontalAdvance(s), text->width()) << kNames[i] << " " << id;
        }
        EXPECT_LE(text->geometry().bottom(), dlg.height()) << kNames[i] << " " << id;
      }
    }
  }
  // The language is shared by the whole process, so later tests get English back.
  ui::SetCurrentLangId(ui::kLangEnglishUs);
}

}  // namespace
