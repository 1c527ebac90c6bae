// The frame thread draws and records results while the UI thread reads the
// serial, the log text and the result for a log: no torn reads, no races.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "pagelogic/SensorPainter.h"
#include "sensorcanvas_recorder.h"
#include "sensorview_fixture.h"
#include "support/ManualClock.h"

namespace {

// The painter and the result memory are used from both threads, while the evaluator and the judge
// live inside the frame thread and are not shared.
TEST(SensorViewThreads, UiThreadReadsWhileTheFrameThreadDraws) {
  sensortest::MiniView view(20, 40);
  view.Labels(3, {4, 4}, {0, 1}, 1);
  ui::SensorViewPainter painter(ui::ViewLanguage::English);
  testsupport::ManualClock clock(1);
  ui::ResultMemory memory(clock);
  dev::DevInfo info{};
  std::memcpy(info.serialNumber, "T1", 2);
  std::atomic<bool> done{false};

  std::thread frames([&] {
    ui::SensorEvaluator eval;
    ui::VerdictJudge judge(clock);
    for (int i = 0; i < 200; ++i) {
      sensortest::RecordingCanvas c;
      if (i % 50 == 0) painter.DrawLayout(c, view.Input(), 300, 500, info);
      dev::DevStatus st{};
      st.emExpected = st.emFound = static_cast<std::uint8_t>(i % 8);
      painter.DrawStatus(c, st);
      const ui::FrameEvaluation& e = eval.Evaluate(view.Input(), ui::ErrorThresholds{2, 2});
      const ui::ViewResult v = judge.Judge(e, ui::ErrorThresholds{2, 2});
      painter.DrawFrame(c, e, v);
      memory.Record(v);
      clock.Advance(100);
    }
    // Relaxed order is enough for a stop flag. It is the join below that makes the frame thread's
    // last record visible to the final check.
    done.store(true, std::memory_order_relaxed);
  });
  std::size_t reads = 0;
  while (!done.load(std::memory_order_relaxed)) {
    const std::u16string log = painter.LogText();
    const std::u16string serial = painter.serial();
    // The serial is empty until the first DrawLayout and "T1" after it, so any other text is a
    // torn read. These are EXPECTs because an ASSERT would return with the thread still joinable,
    // and its destructor would then end the process.
    EXPECT_TRUE(serial.empty() || serial == u"T1");
    EXPECT_TRUE(log.empty() || log.rfind(u"T1", 0) == 0);
    EXPECT_LE(memory.ForLog(), ui::kResultError);
    ++reads;
  }
  frames.join();
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(memory.ForLog(), ui::kResultPass);
}

}  // namespace
