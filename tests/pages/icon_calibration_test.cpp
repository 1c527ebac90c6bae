// Icon calibration by touch without a frame: the targets of the ticked sides,
// scripted sampler runs (ticks per step, a lift, the wait for a release, a
// second finger, another device), the maths' input, and the dialog's timers
// with a stand-in editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "calibration/CalMath.h"
#include "device/ByteOrder.h"
#include "pagelogic/IconCalibration.h"
#include "pagelogic/ShortcutIcons.h"
#include "pages/DlgShutcutProgress.h"
#include "shell/Controls.h"
#include "shell/PanelEvent.h"
#include "strings/StringTables.h"

namespace {

using ui::IconSampler;
using ui::TickOutcome;

struct Pt {
  std::uint8_t id, status;
  std::uint16_t x, y;
};

// One reading: the points linked in the given order.
void Feed(IconSampler& s, std::vector<Pt> pts, std::uint8_t device = 0, std::uint16_t rx = 32767,
          std::uint16_t ry = 32767) {
  std::vector<dev::TouchPoint> tp(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    tp[i] = dev::TouchPoint{pts[i].x, pts[i].y, 0, 0, 0, pts[i].id, pts[i].status, nullptr};
    if (i > 0) tp[i - 1].next = &tp[i];
  }
  s.AddTouchSample(tp.empty() ? nullptr : tp.data(), device, rx, ry);
}

// n ticks, each with the finger still at the same place; the outcomes.
std::vector<TickOutcome> HoldTicks(IconSampler& s, int n, Pt finger) {
  std::vector<TickOutcome> out;
  for (int i = 0; i < n; ++i) {
    Feed(s, {finger});
    out.push_back(s.Tick());
  }
  return out;
}

TEST(IconTargets, TickedSidesInTheOrderLeftRightTopBottomWithTheirPrompts) {
  const ui::IconTargets all = ui::ListIconTargets(0x0F);
  ASSERT_EQ(all.count, 4u);
  const std::uint8_t sides[4] = {0, 2, 1, 3};
  const std::uint32_t prompts[4][2] = {{272, 273}, {274, 275}, {276, 277}, {278, 279}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(all.items[i].side, sides[i]);
    EXPECT_EQ(all.items[i].promptId[0], prompts[i][0]);
    EXPECT_EQ(all.items[i].promptId[1], prompts[i][1]);
  }
  const ui::IconTargets rightBottom = ui::ListIconTargets(0x0A);
  ASSERT_EQ(rightBottom.count, 2u);
  EXPECT_EQ(rightBottom.items[0].side, 2);
  EXPECT_EQ(rightBottom.items[1].side, 3);
  EXPECT_EQ(ui::ListIconTargets(0).count, 0u);
}

TEST(IconSampler, AHeldFingerTakesFiftyOneTicksPerStepAndTheTopSideGivesTwoPrompts) {
  IconSampler s(ui::SideFlag::Top);
  EXPECT_EQ(s.Prompt(), 276u);
  const std::vector<TickOutcome> first = HoldTicks(s, 51, {1, 0, 3000, 1000});
  for (int i = 0; i < 50; ++i) ASSERT_EQ(first[static_cast<std::size_t>(i)], TickOutcome::Sampling) << i;
  EXPECT_EQ(first[50], TickOutcome::NextStep);
  EXPECT_EQ(s.Prompt(), 277u);
  EXPECT_EQ(s.Bar(), 0);
  EXPECT_TRUE(s.WaitingForRelease());

  Feed(s, {{1, 2, 3000, 1000}});  // released
  const std::vector<TickOutcome> second = HoldTicks(s, 51, {2, 0, 20000, 1200});
  EXPECT_EQ(second[49], TickOutcome::Sampling);
  EXPECT_EQ(s.Bar(), 100);
  EXPECT_EQ(second[50], TickOutcome::Completed);
  EXPECT_TRUE(s.Completed());
  const ui::IconTargets t = s.Targets();
  EXPECT_EQ(t.items[0].x[0], 3000);
  EXPECT_EQ(t.items[0].y[0], 1000);
  EXPECT_EQ(t.items[0].x[1], 20000);
  EXPECT_EQ(t.items[0].y[1], 1200);
}

TEST(IconSampler, LiftingBeforeTheBarIsFullPutsItBackAndKeepsTheTarget) {
  IconSampler s(ui::SideFlag::Left);
  HoldTicks(s, 20, {1, 0, 500, 4000});
  EXPECT_EQ(s.Bar(), 40);
  Feed(s, {});  // a reading without the finger
  EXPECT_EQ(s.Tick(), TickOutcome::Idle);
  EXPECT_EQ(s.Bar(), 0);
  EXPECT_EQ(s.Prompt(), 272u);
  // A lifted finger reported as released ends the sample the same way.
  HoldTicks(s, 10, {3, 0, 500, 4000});
  Feed(s, {{3, 2, 500, 4000}});
  EXPECT_EQ(s.Tick(), TickOutcome::Idle);
  // The next touch starts from 0 again.
  const std::vector<TickOutcome> again = HoldTicks(s, 51, {4, 0, 600, 4100});
  EXPECT_EQ(again[49], TickOutcome::Sampling);
  EXPECT_EQ(again[50], TickOutcome::NextStep);
  EXPECT_EQ(s.Prompt(), 273u);
}

TEST(IconSampler, AfterAStepTheFingerMustLiftBeforeTheNextStepStarts) {
  // The release comes as a released point of that id, or as a reading without it.
  for (bool reportedReleased : {true, false}) {
    SCOPED_TRACE(reportedReleased);
    IconSampler s(ui::SideFlag::Top);
    HoldTicks(s, 51, {1, 0, 3000, 1000});
    ASSERT_EQ(s.Prompt(), 277u);
    // Still down, and a second finger beside it: neither starts the next step.
    for (int i = 0; i < 30; ++i) {
      Feed(s, {{1, 0, 3000, 1000}, {2, 0, 9000, 1000}});
      ASSERT_EQ(s.Tick(), TickOutcome::Idle);
    }
    EXPECT_TRUE(s.WaitingForRelease());
    if (reportedReleased) Feed(s, {{2, 0, 9000, 1000}, {1, 2, 3000, 1000}});
    else Feed(s, {{2, 0, 9000, 1000}});
    EXPECT_FALSE(s.WaitingForRelease());
    EXPECT_FALSE(s.SampleActive());  // the reading that ended the wait starts nothing
    Feed(s, {{2, 0, 9000, 1000}});
    EXPECT_TRUE(s.SampleActive());
    EXPECT_EQ(s.Tick(), TickOutcome::Sampling);
  }
}

TEST(IconSampler, ASecondFingerIsIgnoredAndTheFirstOnesLiftEndsTheSample) {
  IconSampler s(ui::SideFlag::Bottom);
  Feed(s, {{5, 2, 100, 100}, {7, 0, 1000, 30000}});  // the first point not released starts it
  Feed(s, {{9, 0, 8000, 8000}, {7, 0, 2000, 30000}});
  Feed(s, {{9, 0, 8000, 8000}, {7, 0, 2000, 30000}});
  EXPECT_EQ(s.Tick(), TickOutcome::Sampling);
  // (1000 + 2000) / 2 = 1500, then (1500 + 2000) / 2 = 1750.
  EXPECT_EQ(s.Targets().items[0].x[0], 1750);
  EXPECT_EQ(s.Targets().items[0].y[0], 30000);
  Feed(s, {{9, 0, 8000, 8000}});
  EXPECT_FALSE(s.SampleActive());
  EXPECT_EQ(s.Tick(), TickOutcome::Idle);
  EXPECT_EQ(s.Prompt(), 278u);
}

TEST(IconSampler, ReadingsOfAnotherDeviceChangeNothingWhileASampleRuns) {
  IconSampler s(ui::SideFlag::Right);
  Feed(s, {{1, 0, 1000, 1000}}, 3);
  Feed(s, {}, 4);                    // would have ended it
  Feed(s, {{1, 0, 9000, 9000}}, 4);  // would have moved it
  EXPECT_TRUE(s.SampleActive());
  EXPECT_EQ(s.Tick(), TickOutcome::Sampling);
  EXPECT_EQ(s.Targets().items[0].x[0], 1000);
}

TEST(IconSampler, NoTargetsNeverAdvance) {
  IconSampler s(0);
  Feed(s, {{1, 0, 1000, 1000}});
  for (int i = 0; i < 60; ++i) ASSERT_EQ(s.Tick(), TickOutcome::Idle);
  EXPECT_EQ(s.Prompt(), 0u);
}

// A top side of three 20 x 15 mm icons, 5 mm apart.
void TopSide(dev::DevConfig& cfg) {
  ui::IconRow rows[3] = {};
  for (ui::IconRow& r : rows) r.KeyConfig = 1;
  const int spacing[3] = {5, 5, 0};
  ASSERT_TRUE(ui::BuildSideBlock(cfg.ButtonRects[ui::IconSideTop], ui::IconSideTop, 3, 20, 15, rows, spacing));
  cfg.ButtonRectCount = 1;
}

TEST(IconCalInput, TheBlockTheRangesTheTouchesAndTheNominalCentres) {
  auto cfg = std::make_unique<dev::DevConfig>();
  std::memset(cfg.get(), 0, sizeof *cfg);
  TopSide(*cfg);
  ui::IconTarget t;
  t.side = 1;
  t.x = {3000, 40000};  // beyond 16 bits signed: held at 32767
  t.y = {1000, 1200};
  const cal::IconCalInput in = ui::BuildIconCalInput(cfg->ButtonRects[1], t, 32767, 65535);
  // Left 0/250/500, Right 200/450/700, Top 0, Bottom 150: centres 100 and 600, 75.
  const std::int16_t expect[] = {700, 150, 32767, 32767, 3000, 32767, 1000, 1200, 100, 600, 75, 75};
  const std::int16_t got[] = {static_cast<std::int16_t>(in.RectWidth),
                              static_cast<std::int16_t>(in.RectHeight),
                              in.rangeWidth,
                              in.rangeHeight,
                              in.touchedFirstX,
                              in.touchedLastX,
                              in.touchedFirstY,
                              in.touchedLastY,
                              in.nominalFirstX,
                              in.nominalLastX,
                              in.nominalFirstY,
                              in.nominalLastY};
  for (std::size_t i = 0; i < std::size(expect); ++i) EXPECT_EQ(got[i], expect[i]) << i;
  EXPECT_EQ(in.AreaId, 0xB1);
  EXPECT_EQ(in.ButtonPos, 1);
  EXPECT_EQ(in.ButtonRow, 1);
  EXPECT_EQ(in.ButtonCol, 3);
}

// ---- the dialog, over a stand-in editor ----

class FakeEditor final : public QWidget {
 public:
  std::vector<std::uint32_t> messages;
  QObject* asker = nullptr;

 protected:
  void customEvent(QEvent* event) override {
    const auto* e = dynamic_cast<const ui::PanelEvent*>(event);
    if (e == nullptr) return;
    messages.push_back(e->message());
    if (e->message() == ui::WM_TOUCH_READER_START) asker = reinterpret_cast<QObject*>(e->wParam());
  }
};

struct DialogFixture {
  DialogFixture() : work(std::make_unique<dev::DevConfig>()) {
    std::memset(work.get(), 0, sizeof *work);
    TopSide(*work);
    before = std::make_unique<dev::DevConfig>(*work);
    dlg = std::make_unique<ui::CDlgShutcutProgress>(ui::SideFlag::Top, *work, &editor);
    dlg->OnInitDialog();
  }
  QString Text() const {
    return qobject_cast<QLabel*>(ui::FindControl(dlg.get(), ui::CDlgShutcutProgress::kIdText))->text();
  }
  int Bar() const { return dlg->findChild<QProgressBar*>()->value(); }
  void Hold(int ticks, std::uint8_t id, std::uint16_t x, std::uint16_t y) {
    for (int i = 0; i < ticks; ++i) {
      Feed(dlg->Sampler(), {{id, 0, x, y}});
      dlg->OnTimer(ui::CDlgShutcutProgress::kTimerSample);
    }
  }
  bool WorkUnchanged() const { return std::memcmp(work.get(), before.get(), sizeof *work) == 0; }

  FakeEditor editor;
  std::unique_ptr<dev::DevConfig> work;
  std::unique_ptr<dev::DevConfig> before;
  std::unique_ptr<ui::CDlgShutcutProgress> dlg;
};

TEST(IconCalibrationDialog, PromptsBarAndTheCoefficientsOnlyAtTheEnd) {
  DialogFixture f;
  EXPECT_EQ(f.dlg->windowTitle(), QString::fromUtf16(ui::GetLangString(293)));
  EXPECT_EQ(f.Text(), QString::fromUtf16(ui::GetLangString(276)));
  EXPECT_EQ(f.editor.messages, std::vector<std::uint32_t>{ui::WM_TOUCH_READER_START});
  EXPECT_EQ(f.editor.asker, f.dlg.get());
  EXPECT_TRUE(f.dlg->SampleTimer().isActive());
  EXPECT_EQ(f.dlg->SampleTimer().interval(), 33);

  f.Hold(25, 1, 3000, 1000);
  EXPECT_EQ(f.Bar(), 50);
  f.Hold(26, 1, 3000, 1000);
  EXPECT_EQ(f.Text(), QString::fromUtf16(ui::GetLangString(277)));
  EXPECT_EQ(f.Bar(), 0);
  Feed(f.dlg->Sampler(), {});
  f.Hold(50, 2, 20000, 1000);
  EXPECT_TRUE(f.WorkUnchanged());  // nothing before the last step is taken
  f.Hold(1, 2, 20000, 1000);

  // Exactly what the maths gives for the expected input.
  const cal::IconCalInput expected{0xB1, 1, 1, 3, 700, 150, 32767, 32767, 3000, 20000, 1000, 1000, 100, 600, 75, 75};
  dev::ButtonRect direct = f.before->ButtonRects[1];
  cal::ComputeIconRectCoefficients(expected, direct);
  EXPECT_EQ(std::memcmp(&f.work->ButtonRects[1], &direct, sizeof direct), 0);
  EXPECT_NE(dev::LoadField(direct, &dev::ButtonRect::TouchHorCoordinateDx), 0);
  EXPECT_EQ(f.work->FunSettings, dev::FunBit::CalButton);
  for (int side : {0, 2, 3})
    EXPECT_EQ(std::memcmp(&f.work->ButtonRects[side], &f.before->ButtonRects[side], sizeof direct), 0);

  EXPECT_EQ(f.Text(), QString::fromUtf16(ui::GetLangString(280)));
  EXPECT_FALSE(f.dlg->SampleTimer().isActive());
  EXPECT_TRUE(f.dlg->CloseTimer().isActive());
  EXPECT_EQ(f.dlg->CloseTimer().interval(), 2000);
  f.dlg->OnTimer(ui::CDlgShutcutProgress::kTimerClose);
  EXPECT_EQ(f.dlg->result(), QDialog::Accepted);
  EXPECT_EQ(f.editor.messages, (std::vector<std::uint32_t>{ui::WM_TOUCH_READER_START, ui::WM_TOUCH_READER_STOP}));
}

TEST(IconCalibrationDialog, CancelHalfWayLeavesTheSideBlocksAndStopsTheReaderOnce) {
  DialogFixture f;
  f.Hold(51, 1, 3000, 1000);
  Feed(f.dlg->Sampler(), {});
  f.Hold(30, 2, 20000, 1000);
  f.dlg->reject();
  EXPECT_TRUE(f.WorkUnchanged());
  EXPECT_FALSE(f.dlg->SampleTimer().isActive());
  f.dlg.reset();  // destroying it stops nothing twice
  EXPECT_EQ(f.editor.messages, (std::vector<std::uint32_t>{ui::WM_TOUCH_READER_START, ui::WM_TOUCH_READER_STOP}));
}

// The dialog's one button: Cancel while a target is taken, which leaves the
// side blocks as they were; OK once the last target is in, which closes at
// once without waiting for the close timer. Esc does what the button does.
TEST(IconCalibrationDialog, ItsButtonCancelsARunOrClosesAFinishedOneAtOnce) {
  struct Case {
    int heldTicks;  // on the second target, after the first is taken
    bool byEsc;
    std::uint32_t buttonText;
    int result;
  };
  const Case cases[] = {
      {0, false, ui::kTextCancel, QDialog::Rejected}, {30, false, ui::kTextCancel, QDialog::Rejected},
      {30, true, ui::kTextCancel, QDialog::Rejected}, {51, false, ui::kTextOk, QDialog::Accepted},
      {51, true, ui::kTextOk, QDialog::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.heldTicks) + (c.byEsc ? " Esc" : " click"));
    DialogFixture f;
    f.dlg->show();
    f.Hold(51, 1, 3000, 1000);
    Feed(f.dlg->Sampler(), {});
    f.Hold(c.heldTicks, 2, 20000, 1000);
    auto* button = qobject_cast<QPushButton*>(ui::FindControl(f.dlg.get(), ui::CDlgShutcutProgress::kIdButton));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf16(ui::GetLangString(c.buttonText)));
    EXPECT_FALSE(button->autoDefault());
    if (c.byEsc) QTest::keyClick(f.dlg.get(), Qt::Key_Escape);
    else button->click();
    EXPECT_FALSE(f.dlg->isVisible());
    EXPECT_EQ(f.dlg->result(), c.result);
    EXPECT_EQ(f.WorkUnchanged(), c.result == QDialog::Rejected);
    EXPECT_FALSE(f.dlg->CloseTimer().isActive());
    EXPECT_EQ(f.editor.messages, (std::vector<std::uint32_t>{ui::WM_TOUCH_READER_START, ui::WM_TOUCH_READER_STOP}));
  }
}

}  // namespace
