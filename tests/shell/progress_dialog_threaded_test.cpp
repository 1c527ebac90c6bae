// The progress dialog with its reports coming from worker threads while the UI
// thread ticks it as fast as it can (the ticks are driven by the test).
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/Controls.h"
#include "shell/DlgProgress.h"

namespace {
using ui::CDlgProgress;

QLabel* Label(const CDlgProgress& d) { return qobject_cast<QLabel*>(ui::FindControl(&d, CDlgProgress::kIdText)); }

// Runs the dialog's loop while ticking it every millisecond; gives up after a
// while so a fault fails the test instead of hanging it. The dialog stays
// hidden: painting would bring in the raster engine's pool threads, which the
// race detector cannot follow into the uninstrumented library, and painting is
// not what these tests are about (the modal run is tested on the UI thread).
struct Runner {
  explicit Runner(CDlgProgress& d) : dlg(d) {
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [this] {
      ++ticks;
      if (onTick) onTick();
      dlg.OnTimer();
    });
    QObject::connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
  }
  int run() {
    ticker.start();
    QTimer::singleShot(20000, &loop, [this] {
      ADD_FAILURE() << "the dialog did not end";
      timedOut = true;
      loop.quit();
    });
    loop.exec();
    ticker.stop();
    return dlg.result();
  }
  CDlgProgress& dlg;
  QTimer ticker;
  QEventLoop loop;
  std::function<void()> onTick;
  int ticks = 0;
  std::atomic<bool> timedOut{false};
};

// Single mode: a worker runs many steps back to back while the UI ticks between
// them; the dialog must not end before the worker's Finish, and every text the
// UI shows is one the worker reported, in the order reported.
TEST(ProgressDialogThreaded, SingleModeNeverEndsBetweenStepsOfAWorker) {
  constexpr int kSteps = 300;
  CDlgProgress d(false);
  std::atomic<bool> finishCalled{false};
  bool endedBeforeFinish = false;
  QObject::connect(&d, &QDialog::finished, [&] { endedBeforeFinish = !finishCalled.load(); });

  std::vector<QString> reported;
  for (int i = 0; i < kSteps; ++i) {
    reported.push_back(QStringLiteral("step %1 start").arg(i, 3, 10, QLatin1Char('0')));
    reported.push_back(QStringLiteral("step %1 done").arg(i, 3, 10, QLatin1Char('0')));
  }
  std::vector<QString> seen;
  Runner t(d);
  t.onTick = [&] {
    const QString s = Label(d)->text();
    if (seen.empty() || seen.back() != s) seen.push_back(s);
  };

  std::thread worker([&] {
    for (int i = 0; i < kSteps; ++i) {
      d.ReportStart(reported[2 * i].toStdU16String());
      for (int p = 10; p <= 90; p += 40) d.SetPercent(p);
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
      d.ReportSuccess(reported[2 * i + 1].toStdU16String());
      if (i % 37 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));  // ticks between steps
    }
    finishCalled = true;
    d.Finish();
  });
  EXPECT_EQ(t.run(), 1);
  worker.join();
  EXPECT_FALSE(endedBeforeFinish);
  EXPECT_FALSE(t.timedOut);

  // The first text is the dialog's own waiting text; after it, reported texts in order.
  std::size_t next = 0;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    std::size_t at = next;
    while (at < reported.size() && reported[at] != seen[i]) ++at;
    ASSERT_LT(at, reported.size()) << "shown but never reported in this order: " << seen[i].toStdString();
    next = at + 1;
  }
  EXPECT_GT(seen.size(), 1u);
}

// Batch mode: Finish pressed while a worker's step runs; the dialog stays until
// that step's result.
TEST(ProgressDialogThreaded, BatchFinishDuringAWorkersStepWaitsForItsResult) {
  CDlgProgress d(true);
  std::atomic<bool> clicked{false};
  std::atomic<bool> resultReported{false};
  bool endedBeforeResult = false;
  QObject::connect(&d, &QDialog::finished, [&] { endedBeforeResult = !resultReported.load(); });

  std::thread worker([&] {
    d.ReportStart(u"Waiting for the frame");
    while (!clicked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.SetPercent(ui::ProgressModel::TransferPercent(512, 1024));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // many ticks with the step still running
    resultReported = true;
    d.ReportSuccess(u"Done");
  });
  Runner t(d);
  t.onTick = [&] {
    if (t.ticks >= 5 && !clicked && d.Model().Running()) {
      qobject_cast<QPushButton*>(ui::FindControl(&d, CDlgProgress::kIdFinish))->click();
      clicked = true;
    }
  };
  EXPECT_EQ(t.run(), 1);
  clicked = true;
  worker.join();
  EXPECT_FALSE(endedBeforeResult);
  EXPECT_FALSE(t.timedOut);
}

}  // namespace
