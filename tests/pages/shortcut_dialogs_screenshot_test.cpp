// Pictures of the message-shortcut dialog (a window message) and of the icon
// calibration (a prompt, a bar half full, and the end) in each language
// (screenshots/ in the build directory), with a check that no text is cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>

#include "pages/DlgShutcutMessage.h"
#include "pages/DlgShutcutProgress.h"
#include "strings/Language.h"
#include "strings/StringTables.h"

namespace {

const char* const kNames[] = {"en", "zh_CN", "ko"};

void ExpectNothingCut(const QWidget& w) {
  for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << b->text().toStdString();
  for (QLabel* l : w.findChildren<QLabel*>()) {
    if (l->wordWrap()) {
      const int needed = l->heightForWidth(l->width());
      EXPECT_LE(needed, l->height()) << l->text().toStdString();
    } else {
      EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
    }
  }
  for (QLineEdit* e : w.findChildren<QLineEdit*>())
    EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()) + 6, e->width()) << e->text().toStdString();
}

void Save(QWidget& w, const QString& stem, std::size_t language) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString name = dir + "/" + stem + "-" + kNames[language] + ".png";
  EXPECT_TRUE(w.grab().save(name)) << name.toStdString();
}

class QuietEditor final : public QWidget {};  // takes the reader's messages and does nothing

TEST(ShortcutDialogScreenshots, MessageDialogInEachLanguage) {
  for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    ui::SetCurrentLangId(ui::LanguageTable[i].langId);
    ui::IconRow row{};
    row.KeyConfig = 0x04;
    row.MessageSet = 1;
    std::memcpy(row.Name, u"Untitled - Text Editor", 44);
    row.MsgId = 0x0111;
    row.WPARAM = 0xE001;
    row.LPARAM = 0;
    ui::CDlgShutcutMessage d(row, nullptr);
    d.OnInitDialog();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ExpectNothingCut(d);
    Save(d, "shortcut-message", i);
  }
  ui::SetCurrentLangId(ui::kLangEnglishUs);
}

TEST(ShortcutDialogScreenshots, IconCalibrationInEachLanguage) {
  for (std::size_t i = 0; i < ui::LanguageTable.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    ui::SetCurrentLangId(ui::LanguageTable[i].langId);
    auto work = std::make_unique<dev::DevConfig>();
    std::memset(work.get(), 0, sizeof *work);
    QuietEditor editor;
    // All four sides: the right side's second prompt is among the longest.
    ui::CDlgShutcutProgress d(0x0F, *work, &editor);
    d.OnInitDialog();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    dev::TouchPoint p{9000, 30000, 0, 0, 0, 1, 0, nullptr};
    for (int t = 0; t < 51 * 3 + 25; ++t) {  // left done, right half way through its second touch
      if (t > 0 && t % 51 == 0) {            // lifted after each step
        dev::TouchPoint released = p;
        released.status = 2;
        d.Sampler().AddTouchSample(&released, 0, 32767, 32767);
      }
      d.Sampler().AddTouchSample(&p, 0, 32767, 32767);
      d.OnTimer(ui::CDlgShutcutProgress::kTimerSample);
    }
    ASSERT_EQ(d.Sampler().Prompt(), 275u);
    ASSERT_EQ(d.Sampler().Bar(), 50);
    ExpectNothingCut(d);
    Save(d, "icon-calibration", i);
    // On to the end: all eight steps, the button then closes.
    for (int t = 51 * 3 + 25; t < 51 * 8 && !d.CloseTimer().isActive(); ++t) {
      if (t % 51 == 0) {
        dev::TouchPoint released = p;
        released.status = 2;
        d.Sampler().AddTouchSample(&released, 0, 32767, 32767);
      }
      d.Sampler().AddTouchSample(&p, 0, 32767, 32767);
      d.OnTimer(ui::CDlgShutcutProgress::kTimerSample);
    }
    ASSERT_TRUE(d.CloseTimer().isActive());
    ExpectNothingCut(d);
    Save(d, "icon-calibration-done", i);
  }
  ui::SetCurrentLangId(ui::kLangEnglishUs);
}

}  // namespace
