// A frame through the sensors view (PushFrame, UpdateElementLevels and the
// engine's ProcessFrame) takes no memory from the system. This program
// replaces the global operator new to count calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "sensor/SensorView.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
// The host's pool takes its chunks with the nothrow form.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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

    const long before = g_allocations.load(std::memory_order_relaxed);
    for (const sim::SimFrame& f : frames) {
      std::copy(f.data.begin(), f.data.end(), storage.begin());
      fd.length = static_cast<std::uint16_t>(f.data.size());
      fd.timeStamp = f.timeStamp;
      ASSERT_TRUE(view.PushFrame(fd, 0));
      view.UpdateElementLevels();
      view.host().ProcessFrame();
    }
    EXPECT_EQ(g_allocations.load(std::memory_order_relaxed) - before, 0);
    EXPECT_EQ(view.frameCounter(), 200);
  }
}
