// Pictures of the shortcut-icon editor in each language on a large and a
// small screen (screenshots/ in the build directory), over a record with a
// left and a top side, and a check that no text is cut by its control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>

#include "pages/DlgShutcutConfig.h"
#include "shell/Controls.h"
#include "strings/Language.h"
#include "strings/StringTables.h"

namespace {

const char* const kNames[] = {"en", "zh_CN", "ko"};

std::unique_ptr<dev::DevConfig> Record() {
  auto cfg = std::make_unique<dev::DevConfig>();
  std::memset(cfg.get(), 0, sizeof *cfg);
  ui::IconRow rows[4] = {};
  rows[0].KeyConfig = 0x31;
  rows[0].Key1 = 0x04;
  rows[1].KeyConfig = 0xD1;  // Ctrl+Alt+WIN+Del
  rows[1].Key1 = 0x4C;
  rows[2].KeyConfig = 0x02;
  rows[2].MessageSet = 1;
  std::memcpy(rows[2].Name, u"NextPage", 16);
  rows[2].WPARAM = 0x20;
  rows[3].KeyConfig = 0x01;
  rows[3].Key1 = 0x3E;
  const int spacing[4] = {8, 8, 8, 0};
  EXPECT_TRUE(ui::BuildSideBlock(cfg->ButtonRects[0], ui::IconSideLeft, 4, 30, 25, rows, spacing));
  EXPECT_TRUE(ui::BuildSideBlock(cfg->ButtonRects[1], ui::IconSideTop, 3, 20, 15, rows, spacing));
  cfg->ButtonRectCount = 2;
  return cfg;
}

// On a large screen the whole editor; on a small one (1024 x 600) as much as
// fits, its OK inside the window and the settings scrolling.
TEST(ShortcutEditorScreenshots, EditorInEachLanguageOnALargeAndASmallScreen) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const std::unique_ptr<dev::DevConfig> record = Record();
  struct Screen {
    QRect available;
    const char* stem;
  };
  for (const Screen screen : {Screen{QRect(0, 0, 1920, 1080), "shortcut-editor-"},
                              Screen{QRect(0, 0, 1024, 600), "shortcut-editor-1024x600-"}}) {
    for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
      SCOPED_TRACE(std::string(screen.stem) + kNames[i]);
      ui::SetCurrentLangId(ui::LanguageTable[i].langId);
      ui::CDlgShutcutConfig editor;
      editor.SetDevice(nullptr, *record);
      editor.OnInitDialog();
      editor.FitTo(screen.available);
      editor.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
      EXPECT_EQ(editor.IconCount(), 4);
      for (QAbstractButton* b : editor.findChildren<QAbstractButton*>()) {
        const int room = b->width() - (qobject_cast<QCheckBox*>(b) ? 20 : 8);
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), room) << b->text().toStdString();
      }
      for (QLabel* l : editor.findChildren<QLabel*>())
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
      // A type combo holds its longest name.
      for (QComboBox* c : editor.findChildren<QComboBox*>())
        for (int k = 0; k < c->count(); ++k)
          EXPECT_LE(c->fontMetrics().horizontalAdvance(c->itemText(k)) + 20, c->width())
              << c->itemText(k).toStdString();
      for (QLineEdit* e : editor.findChildren<QLineEdit*>())
        EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()) + 6, e->width()) << e->text().toStdString();
      EXPECT_LE(editor.width(), screen.available.width());
      EXPECT_LE(editor.height(), screen.available.height());
      // OK and the group boxes' frames lie wholly inside the window, above its bottom margin.
      auto* ok = qobject_cast<QWidget*>(ui::FindControl(&editor, ui::kIdEditorOk));
      ASSERT_NE(ok, nullptr);
      const QRect okRect(ok->mapTo(&editor, QPoint(0, 0)), ok->size());
      EXPECT_TRUE(editor.rect().adjusted(2, 2, -2, -2).contains(okRect));
      auto* scroll = editor.findChild<QScrollArea*>();
      ASSERT_NE(scroll, nullptr);
      const QRect view(scroll->viewport()->mapTo(&editor, QPoint(0, 0)), scroll->viewport()->size());
      EXPECT_LE(view.bottom(), okRect.top());
      for (QGroupBox* g : editor.findChildren<QGroupBox*>()) {
        const QRect box(g->mapTo(&editor, QPoint(0, 0)), g->size());
        if (screen.available.width() >= 1920) {
          EXPECT_TRUE(view.contains(box)) << g->title().toStdString();
        }
      }
      const QString name = dir + "/" + screen.stem + kNames[i] + ".png";
      EXPECT_TRUE(editor.grab().save(name)) << name.toStdString();
    }
  }
  ui::SetCurrentLangId(ui::kLangEnglishUs);
}

}  // namespace
