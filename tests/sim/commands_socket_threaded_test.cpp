// The device command suite again, now through the real hidraw port over a
// socket pair, with the simulated frame answering on its own thread. Cases
// that need a failed write or a time-out stay in process: here they would
// wait out a real time-out.
#include <gtest/gtest.h>

#include "CommandCases.h"
#include "platform/HidrawPort.h"

namespace {

using namespace cmdcases;

class SocketLink final : public Link {
 public:
  bool CanTimeOut() const override { return false; }
  void Connect(HidDevice& dev, const std::shared_ptr<SimulatedFrame>& frame) override {
    server_ = std::make_unique<sim::SimFrameServer>(*frame);
    const int fd = server_->Start();
    ASSERT_GE(fd, 0);
    dev.SetPortFactory([fd, used = false](const std::filesystem::path&) mutable -> std::unique_ptr<ReportPort> {
      if (used) return nullptr;  // the descriptor has one owner
      used = true;
      return std::make_unique<plat::HidrawPort>(fd);
    });
  }
  void Finish(HidDevice& dev) override {
    dev.Close();  // the frame's thread sees the hang-up and ends
    server_->Stop();
    server_.reset();
  }

 private:
  std::unique_ptr<sim::SimFrameServer> server_;
};

TEST(CommandSuite, OverHidrawPortWithTheFrameOnItsOwnThread) {
  SocketLink link;
  for (const CommandCase& cc : AllCommandCases()) {
    if (!cc.needsTimeouts) RunCase(link, cc);
  }
}

TEST(CommandSuite, CancelFromAnotherThreadStopsAWriteBeforeItsNextPacket) {
  // The removal handler's cancel comes from a thread of its own while the
  // write runs; the write stops before its next data packet. The frame holds
  // its answer to packet 5 until the removal is marked, so a loaded machine
  // cannot let the write run to its end first.
  auto frame = std::make_shared<SimulatedFrame>();
  testsupport::ManualClock clock;
  HidDevice dev(clock, clock);
  std::atomic<bool> go{false}, removed{false};
  frame->m_state.recordRequests = true;
  frame->m_state.onRequest = [&go, &removed](const Report& r) {
    if (r[0] != 0x40 || r[1] != 5) return;
    go.store(true, std::memory_order_release);
    while (!removed.load(std::memory_order_acquire)) std::this_thread::yield();
  };
  SocketLink link;
  link.Connect(dev, frame);
  std::u16string path = CommandPath();
  ASSERT_EQ(dev.Open("/dev/hidraw0", path.data()), 0);
  std::thread remover([&] {
    while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
    dev.MarkRemoved();
    removed.store(true, std::memory_order_release);
  });
  const auto image = Pattern(64 * 1024, 9);
  const DevResult r = dev.WriteFirmware(image.data(), static_cast<std::int32_t>(image.size()));
  remover.join();
  link.Finish(dev);
  EXPECT_EQ(r, ResAborted);
  EXPECT_TRUE(frame->m_log.firmwareImages.empty());
  EXPECT_LT(frame->m_log.requests.size(), 1u + image.size() / 58);
  EXPECT_TRUE(frame->m_log.violations.empty());
}

}  // namespace
