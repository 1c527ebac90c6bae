// The simulated program's frames end to end: the scan pattern and the frames
// are read over the device protocol, as the Sensors Performance window reads
// them, and go through the host into the series' real engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/DevRecords.h"
#include "device/HidDevice.h"
#include "engine/kernel/Arena.h"
#include "sensor/EngineHost.h"
#include "simframes/SimulatedFrames.h"
#include "support/FakeSections.h"
#include "support/ManualClock.h"

namespace {

TEST(EngineHostSimulated, ScanPatternsReadFromTheFramesLoadInTheirEnginesAndFramesRunThrough) {
  testsupport::ManualClock clock;
  const simframes::SimulatedFrames frames("R7A2,R7C1,R7E1,R8A1", &clock);
  for (std::size_t i = 0; i < frames.Count(); ++i) {
    SCOPED_TRACE(frames.Series(i));
    dev::HidDevice device(clock, clock);
    device.AttachPort(frames.Connect(frames.Node(i)));

    dev::DevInfo info{};
    ASSERT_EQ(device.GetDevInfo(info), dev::ResOk);
    std::int32_t size = 0;
    ASSERT_EQ(device.GetScanPattern(nullptr, size), dev::ResOk);
    ASSERT_GT(size, 0);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    ASSERT_EQ(device.GetScanPattern(image.data(), size), dev::ResOk);

    testsupport::FakeSections sections;
    sensor::EngineHost host(sections);
    const sensor::EngineCreateInfo create{-1, info.maxTouches, nullptr, info.usbFirmwareVersion, info.seriesLetter};
    ASSERT_TRUE(host.LoadScanPattern(image.data(), size, &create));
    ASSERT_TRUE(host.hasEngine());
    const auto* arena = reinterpret_cast<const engine::EngineArena*>(host.workBuffer());

    std::vector<std::uint8_t> data(host.model().geometry.frameLength + 64u);
    dev::FrameData frame{};
    frame.data = data.data();
    frame.capacity = static_cast<std::uint16_t>(data.size());
    for (int n = 0; n < 100; ++n) {
      ASSERT_EQ(device.GetFrameData(frame), dev::ResOk) << "frame " << n;
      ASSERT_EQ(frame.length, host.model().geometry.frameLength);
      ASSERT_TRUE(host.FeedFrame(frame)) << "frame " << n;
      ASSERT_TRUE(host.ProcessFrame().has_value());
      // Each frame gives back all it took from the arena.
      EXPECT_EQ(static_cast<std::uint32_t>(arena->top), static_cast<std::uint32_t>(arena->frameMark));
      EXPECT_EQ(static_cast<std::uint32_t>(arena->low), static_cast<std::uint32_t>(arena->lowBase));
      clock.Advance(5);
    }
  }
}

}  // namespace
