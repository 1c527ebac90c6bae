// Pictures of the shortcut-icon editor in each language (screenshots/ in the
// build directory), over a record with a left and a top side, and a check
// that no text is cut by its control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>

#include "pages/DlgShutcutConfig.h"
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

TEST(ShortcutEditorScreenshots, EditorInEachLanguage) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const std::unique_ptr<dev::DevConfig> record = Record();
  for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    ui::SetCurrentLangId(ui::LanguageTable[i].langId);
    ui::CDlgShutcutConfig editor;
    editor.SetDevice(nullptr, *record);
    editor.OnInitDialog();
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_EQ(editor.IconCount(), 4);
    for (QAbstractButton* b : editor.findChildren<QAbstractButton*>()) {
      const int room = b->width() - (qobject_cast<QCheckBox*>(b) ? 20 : 8);
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), room) << b->text().toStdString();
    }
    for (QLabel* l : editor.findChildren<QLabel*>())
      EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
    for (QLineEdit* e : editor.findChildren<QLineEdit*>())
      EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()) + 6, e->width()) << e->text().toStdString();
    const QString name = dir + "/shortcut-editor-" + kNames[i] + ".png";
    EXPECT_TRUE(editor.grab().save(name)) << name.toStdString();
  }
  ui::SetCurrentLangId(ui::kLangEnglishUs);
}

}  // namespace
