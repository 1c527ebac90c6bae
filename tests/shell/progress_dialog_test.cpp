// The progress dialog on the offscreen platform, driven on the UI thread: its
// template, the reports, its ticks (called directly; the timer is only checked
// for its period), Enter/Esc, and the modal result.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <thread>

#include "shell/Controls.h"
#include "shell/DlgProgress.h"
#include "strings/StringTables.h"

namespace {
using ui::CDlgProgress;

// Drives the progress dialog through its reports and ticks and checks the label, the bar, the
// timer and when the dialog ends. ReportStart, SetPercent and the result calls feed it, and Finish
// asks it to end; the closing itself happens in OnTimer, so tests call Finish and then tick.
// Reports may come from a worker thread, and their text is read after the event loop has run.
// RunModal does the same inside exec, to test the modal result.
QString Text(std::uint32_t id) {
  char16_t buf[256];
  std::size_t len = 0;
  if (!ui::LoadLangStringFrom(ui::ProgramStringTables(), ui::kLangEnglishUs, id, buf, 256, &len)) return {};
  return QString::fromUtf16(buf, static_cast<qsizetype>(len));
}

QLabel* Label(const CDlgProgress& d) { return qobject_cast<QLabel*>(ui::FindControl(&d, CDlgProgress::kIdText)); }
QProgressBar* Bar(const CDlgProgress& d) {
  return qobject_cast<QProgressBar*>(ui::FindControl(&d, CDlgProgress::kIdBar));
}
QPushButton* FinishButton(const CDlgProgress& d) {
  return qobject_cast<QPushButton*>(ui::FindControl(&d, CDlgProgress::kIdFinish));
}

// exec() with body run once inside the modal loop.
int RunModal(CDlgProgress& d, std::function<void()> body) {
  // A zero timer fires once exec's loop is running. The body has to bring the dialog to its end,
  // with Finish and a tick, or exec does not return.
  QTimer::singleShot(0, &d, std::move(body));
  return d.exec();
}

void Ticks(CDlgProgress& d, int n) {
  for (int i = 0; i < n; ++i) d.OnTimer();
}

TEST(ProgressDialog, TemplateInBothModes) {
  ui::SetCurrentLangId(ui::kLangEnglishUs);
  ASSERT_FALSE(Text(192).isEmpty());
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "single");
    CDlgProgress d(batch);
    const ui::DialogBaseUnits du = ui::BaseUnitsOf(d.font());
    // Two text lines above the bar, so the longest texts wrap instead of being cut.
    EXPECT_EQ(d.size(), ui::DluRect(0, 0, 210, 49, du).size());

    ASSERT_NE(Label(d), nullptr);
    ASSERT_NE(Bar(d), nullptr);
    ASSERT_NE(FinishButton(d), nullptr);
    EXPECT_EQ(Label(d)->geometry(), ui::DluRect(7, 5, 196, 20, du));
    EXPECT_TRUE(Label(d)->wordWrap());
    EXPECT_EQ(Label(d)->text(), Text(192));
    EXPECT_EQ(FinishButton(d)->text(), Text(181));
    EXPECT_EQ(FinishButton(d)->geometry(), ui::DluRect(160, 28, 43, 14, du));
    // isVisibleTo asks whether the button would show if the dialog did. The dialog is still hidden
    // here, so isVisible would be false in both modes.
    EXPECT_EQ(FinishButton(d)->isVisibleTo(&d), batch);

    const QRect bar = Bar(d)->geometry();
    const QRect barTemplate = ui::DluRect(7, 28, 151, 14, du);
    EXPECT_EQ(bar.topLeft(), barTemplate.topLeft());
    EXPECT_EQ(bar.height(), barTemplate.height());
    // Without the Finish button the bar runs on to the right margin. QRect::right() is the last
    // pixel inside, hence the -1: in a dialog 100 wide, a bar at x 4 with width 92 has right() 95,
    // and 100 - 95 - 1 = 4.
    if (batch) EXPECT_EQ(bar.width(), barTemplate.width());
    else EXPECT_EQ(d.width() - bar.right() - 1, bar.x());  // right margin = left margin
    EXPECT_EQ(Bar(d)->minimum(), 0);
    EXPECT_EQ(Bar(d)->maximum(), 100);
    EXPECT_EQ(Bar(d)->value(), 0);

    EXPECT_FALSE(d.Timer().isActive());
    d.show();
    EXPECT_TRUE(d.Timer().isActive());
    EXPECT_EQ(d.Timer().interval(), 150);
    d.Finish();
    d.OnTimer();
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.Timer().isActive());
  }
}

TEST(ProgressDialog, ReportsMoveTheBarAndShowTheirTextAndATransferSlowsTheTimer) {
  CDlgProgress d(true);
  d.show();
  d.ReportStart(u"Writing firmware");
  QCoreApplication::processEvents();
  EXPECT_EQ(Label(d)->text(), QStringLiteral("Writing firmware"));
  Ticks(d, 20);
  // No percentage has been reported yet; the bar moves by the ticks alone and stands at 15 after
  // twenty of them.
  EXPECT_EQ(Bar(d)->value(), 15);
  EXPECT_EQ(d.Timer().interval(), 150);

  // The first percentage marks a transfer. The next tick takes the bar to 40 and the timer from
  // 150 to 500 ms; twenty more ticks without a report bring it only to 49.
  d.SetPercent(40);
  d.OnTimer();
  EXPECT_EQ(Bar(d)->value(), 40);
  EXPECT_EQ(d.Timer().interval(), 500);
  Ticks(d, 20);
  EXPECT_EQ(Bar(d)->value(), 49);

  d.ReportFailure(u"Failed");
  QCoreApplication::processEvents();
  // A failure fills the bar just as a success does, so only the text tells them apart.
  EXPECT_EQ(Bar(d)->value(), 100);
  EXPECT_EQ(Label(d)->text(), QStringLiteral("Failed"));

  // Batch mode: a result is no end; the text stays until the next start.
  Ticks(d, 10);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Label(d)->text(), QStringLiteral("Failed"));
  d.ReportStart(u"Next");
  QCoreApplication::processEvents();
  EXPECT_EQ(Bar(d)->value(), 0);
  EXPECT_EQ(Label(d)->text(), QStringLiteral("Next"));
  d.Finish();
  d.OnTimer();
  // The step "Next" has started and has no result yet, so Finish alone does not close the dialog
  // on this tick.
  EXPECT_TRUE(d.isVisible());
}

TEST(ProgressDialog, TextIsKeptToTwoHundredFiftyNineCharactersWithoutSplittingAPair) {
  CDlgProgress d(false);
  const std::u16string plain(300, u'x');
  d.ReportStart(plain);
  QCoreApplication::processEvents();
  EXPECT_EQ(Label(d)->text(), QString(259, QLatin1Char('x')));

  // A pair whose high half would be character 259.
  std::u16string paired(258, u'y');
  // The emoji takes two UTF-16 units, numbers 259 and 260. Cutting at 259 would leave half a
  // character, so the text must end after the 258 letters.
  paired += u"\U0001F600tail";
  d.ReportSuccess(paired);
  QCoreApplication::processEvents();
  EXPECT_EQ(Label(d)->text(), QString(258, QLatin1Char('y')));

  // 257 letters and one pair make exactly 259 units, so nothing may be cut.
  std::u16string exact(257, u'z');
  exact += u"\U0001F600";
  d.ReportSuccess(exact);
  QCoreApplication::processEvents();
  EXPECT_EQ(Label(d)->text(), QString::fromStdU16String(exact));
}

TEST(ProgressDialog, EnterEscAndClosingEndNothing) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "single");
    CDlgProgress d(batch);
    bool stillUp = true;
    const int result = RunModal(d, [&] {
      for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&d, static_cast<Qt::Key>(key));
        if (batch) {
          // With the focus on the button, Return would normally press it in a QDialog, so this
          // path needs its own check.
          FinishButton(d)->setFocus();
          QTest::keyClick(FinishButton(d), static_cast<Qt::Key>(key));
        }
      }
      // The three ordinary ways to end a QDialog from code; each must leave the dialog up.
      d.close();
      d.reject();
      d.accept();
      QCoreApplication::processEvents();
      // Sampled inside the loop, before Finish, since by the time exec returns the dialog is
      // closed in any case.
      stillUp = d.isVisible() && !d.Model().Done();
      d.Finish();
      d.OnTimer();
    });
    EXPECT_TRUE(stillUp);
    EXPECT_EQ(result, 1);
  }
}

TEST(ProgressDialog, FinishButtonDuringAStepEndsAfterItsResult) {
  CDlgProgress d(true);
  bool upAfterClick = false;
  const int result = RunModal(d, [&] {
    d.ReportStart(u"Reading");
    QCoreApplication::processEvents();
    Ticks(d, 3);
    // The click during a running step is only remembered: thirty ticks later the dialog is still
    // up, and the first tick after the result closes it.
    QTest::mouseClick(FinishButton(d), Qt::LeftButton);
    Ticks(d, 30);
    upAfterClick = d.isVisible();
    d.ReportSuccess(u"Read");
    d.OnTimer();
  });
  EXPECT_TRUE(upAfterClick);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(d.isVisible());
}

TEST(ProgressDialog, SingleModeStaysBetweenStepsAndEndsAfterTheOpenersFinish) {
  CDlgProgress d(false);
  int visibleTicks = 0;
  const int result = RunModal(d, [&] {
    for (const char16_t* step : {u"Firmware", u"Scan pattern"}) {
      d.ReportStart(step);
      // Ticks while a step runs are not counted. Only the five after each result are, so two steps
      // give the 10 expected below.
      Ticks(d, 5);
      d.ReportSuccess(step);
      QCoreApplication::processEvents();
      for (int i = 0; i < 5; ++i) {
        d.OnTimer();
        visibleTicks += d.isVisible() ? 1 : 0;
      }
    }
    d.Finish();
    d.OnTimer();
  });
  EXPECT_EQ(visibleTicks, 10);
  EXPECT_EQ(result, 1);
}

TEST(ProgressDialog, SingleModeOpensWithTheOpenersFirstStepBatchModeWaitsForAFrame) {
  ui::SetCurrentLangId(ui::kLangEnglishUs);
  // The opening text 194 is taken up in single mode only; batch mode keeps 192.
  const struct {
    bool batch;
    std::uint32_t want;
  } cases[] = {{false, 194}, {true, 192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.batch ? "batch" : "single");
    CDlgProgress d(c.batch);
    d.SetOpeningText(194);
    EXPECT_EQ(Label(d)->text().toStdString(), Text(c.want).toStdString());
    // A second run opens the same way.
    RunModal(d, [&] {
      d.ReportStart(u"step");
      d.ReportSuccess(u"step");
      QCoreApplication::processEvents();
      d.Finish();
      d.OnTimer();
    });
    // The dialog has been closed and not shown again, yet the opening text must already be back in
    // place of "step".
    EXPECT_EQ(Label(d)->text().toStdString(), Text(c.want).toStdString());
  }
}

TEST(ProgressDialog, AReportFromAWorkerBeforeExecIsShownNotReset) {
  CDlgProgress d(false);
  std::thread([&] {
    d.ReportStart(u"Preparing the device");
    // The thread is joined before exec begins, so both reports are waiting when the dialog opens.
    // Its reset on opening must not wipe them.
    d.SetPercent(30);
  }).join();

  QString shown;
  int bar = -1;
  bool running = false;
  const int result = RunModal(d, [&] {
    QCoreApplication::processEvents();
    shown = Label(d)->text();
    bar = Bar(d)->value();
    // Read before ReportSuccess, which would end the step.
    running = d.Model().Running();
    d.ReportSuccess(u"Prepared");
    d.Finish();
    d.OnTimer();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, QStringLiteral("Preparing the device"));
  EXPECT_EQ(bar, 30);
  EXPECT_TRUE(running);
}

TEST(ProgressDialog, ASecondRunStartsAgainFromTheBeginning) {
  CDlgProgress d(false);
  RunModal(d, [&] {
    d.ReportStart(u"First");
    // Leaves the first run with a moved bar and the slower timer of a transfer, so that the second
    // run has something to reset.
    d.SetPercent(60);
    Ticks(d, 4);
    d.ReportSuccess(u"First done");
    d.Finish();
    // Delivers the waiting texts while the first run is still open, before the tick that closes
    // it.
    QCoreApplication::processEvents();
    d.OnTimer();
  });
  ASSERT_FALSE(d.isVisible());

  // The starting values differ from the expected 150 and 0, so a body that never ran cannot pass.
  int interval = 0, value = -1;
  QString text;
  bool timerActive = false;
  const int result = RunModal(d, [&] {
    // Read before this run's first tick by hand, to catch the state in which the dialog opens.
    interval = d.Timer().interval();
    timerActive = d.Timer().isActive();
    value = Bar(d)->value();
    text = Label(d)->text();
    d.Finish();
    d.OnTimer();
  });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(timerActive);
  EXPECT_EQ(interval, 150);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(text, Text(192));
}

}  // namespace
