// A frame through the sensors view (PushFrame, UpdateElementLevels and the
// engine's ProcessFrame) takes no memory from the system. This program
// replaces the global operator new to count calls.
#include <gtest/gtest.h>

#include "support/CountingNew.h"

#include "sensor/SensorView.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"

namespace {
class NoSections : public drawing::SectionMaker {
 public:
  drawing::SectionView Create(const std::string&, std::size_t) override { return {}; }
  void Destroy(const std::string&, const drawing::SectionView&, std::size_t) override {}
};
}  // namespace

TEST(SensorViewAllocations, FramesAllocateNothing) {
  for (const char* series : {"R7A2", "R7C1", "R8A1"}) {
    SCOPED_TRACE(series);
    const sim::SeriesDescription desc = *sim::DescribeSeries(series);
    const std::vector<std::uint8_t> image = sim::BuildScanPattern(desc);
    NoSections sections;
    sensor::SensorView view(sections);
    view.InitView(800, 600);
    view.SetViewMode(sensor::kViewModeSensors);
    ASSERT_EQ(view.LoadDevice(nullptr, nullptr, image.data(), static_cast<std::int32_t>(image.size())), 1);

    // The frames are made before counting; the simulated frame is not under test.
    sim::FingerModel fingers(desc);
    std::vector<sim::SimFrame> frames(200);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (i == 100) fingers.SetFingers({{0, 0, 80}});
      fingers.NextFrame(frames[i]);
    }
    std::vector<std::uint8_t> storage(frames[0].data.size() + 64);
    dev::FrameData fd{};
    fd.capacity = static_cast<std::uint16_t>(storage.size());
    fd.data = fd.writePos = storage.data();

    auto run = [&] {
      for (const sim::SimFrame& f : frames) {
        std::copy(f.data.begin(), f.data.end(), storage.begin());
        fd.length = static_cast<std::uint16_t>(f.data.size());
        fd.timeStamp = f.timeStamp;
        ASSERT_TRUE(view.PushFrame(fd, 0));
        view.UpdateElementLevels();
        view.host().ProcessFrame();
      }
    };
    // The first pass lets the display list take the chunk its drawings need;
    // from then on a frame, with or without a finger, allocates nothing.
    run();
    const long before = testsupport::Allocations();
    run();
    EXPECT_EQ(testsupport::Allocations() - before, 0);
    EXPECT_EQ(view.frameCounter(), 400);
  }
}
