// A frame removed while a page's worker is inside a block transfer on it: the
// removal stops that transfer, the page's handler still finds the device
// whole, and the device is closed and freed only after the last page returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "devicelist_fixture.h"

namespace {
using devlisttest::ControllerFixture;

using devlisttest::WaitUntil;

TEST(DeviceListRemoval, WorkerInsideATransferIsStoppedBeforeTheDeviceGoes) {
  ControllerFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  ASSERT_EQ(f.list->Count(), 2u);
  std::shared_ptr<ui::TouchDevice> held = f.list->Item(1);  // frame 0 (the enumeration lists frame 1 first)
  ASSERT_EQ(held->m_path, f.frames.Path(0));
  dev::HidDevice* hid = held->m_pHidDevice.get();
  std::weak_ptr<ui::TouchDevice> watch = held;
  const std::shared_ptr<ui::TouchDevice> other = f.list->Item(0);

  // The frame lets the test know when the worker is inside its read, then
  // holds that request until the cancel flag is up.
  std::atomic<bool> armed{false};
  std::atomic<int> requests{0};
  std::atomic<bool> sawCancel{false};
  std::promise<void> inside;
  f.frames.Frame(0).frame->m_state.onRequest = [&](const sim::Report&) {
    if (!armed.load() || requests.fetch_add(1) != 3) return;
    inside.set_value();
    sawCancel.store(WaitUntil([&] { return hid->Cancelled(); }));
  };

  // Page 0's worker: a whole scan-pattern read under the page's lock.
  std::mutex pageLock;
  std::atomic<int> workerResult{-1};
  std::int32_t patternSize = 0;
  ASSERT_EQ(hid->GetScanPattern(nullptr, patternSize), dev::ResOk);
  ASSERT_GT(patternSize, 58 * 8);
  std::thread worker([&, device = held] {
    std::lock_guard<std::mutex> lock(pageLock);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(patternSize));
    std::int32_t size = patternSize;
    armed.store(true);
    workerResult.store(device->m_pHidDevice->GetScanPattern(buf.data(), size));
  });

  // Two pages' removal handlers, in page order.
  std::vector<std::string> order;
  f.listener.onRemoving = [&](const ui::DeviceListController::Entry& e) {
    EXPECT_EQ(e, held);
    // Still whole while the page lets go: open, not closed, marked as going.
    EXPECT_EQ(held->m_state, ui::DeviceRemoving);
    EXPECT_NE(held->m_pHidDevice->Kind(), dev::IfaceNone);
    EXPECT_FALSE(f.closed[0]->load());
    EXPECT_EQ(f.list->Removing()->m_id, held->m_id);
    { std::lock_guard<std::mutex> lock(pageLock); }  // the worker has let go
    worker.join();
    held.reset();
    EXPECT_FALSE(f.closed[0]->load());
    order.push_back("page 0 returned");

    EXPECT_FALSE(watch.expired());
    order.push_back("page 1 returned");
  };

  ASSERT_EQ(inside.get_future().wait_for(devlisttest::kBound), std::future_status::ready);
  f.list->OnDeviceChange(f.Removal(0));

  EXPECT_EQ(order, (std::vector<std::string>{"page 0 returned", "page 1 returned"}));
  EXPECT_TRUE(sawCancel.load());
  EXPECT_EQ(workerResult.load(), dev::ResAborted);
  EXPECT_TRUE(f.closed[0]->load());
  EXPECT_TRUE(watch.expired());
  // The other frame's transfers were never touched.
  EXPECT_FALSE(other->m_pHidDevice->Cancelled());
  EXPECT_FALSE(f.closed[1]->load());
  EXPECT_EQ(f.list->Count(), 1u);
  if (worker.joinable()) worker.join();
}

}  // namespace
