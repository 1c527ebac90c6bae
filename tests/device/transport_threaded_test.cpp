/*
 * Cancels a HidDevice transfer from another thread and checks exactly where it stops.
 * RunWithCancel attaches a ScriptedPort whose onWrite hook answers each packet and, at one chosen
 * packet, holds the write until MarkRemoved has run on a second thread, so the stopping point does
 * not depend on timing. Meanwhile a third thread checks that the progress never goes back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "device/HidDevice.h"
#include "support/ManualClock.h"
#include "support/ScriptedPort.h"

namespace {

using namespace dev;
using testsupport::MakeReport;
using testsupport::ManualClock;
using testsupport::Report;
using testsupport::ScriptedPort;

// The device answers every packet; after the answer to packet `cancelAfter`
// is queued, another thread sets the cancel flag while a third keeps reading
// the progress, as the removal handler and the progress loop do.
struct CancelRun {
  DevResult result = ResOk;
  std::size_t packets = 0;
  std::int32_t done = 0;
};

// cancelAfter is a zero-based packet index that the transfer must reach; otherwise go is never set
// and canceller.join() waits for ever.
template <typename Transfer, typename Answer>
CancelRun RunWithCancel(std::size_t cancelAfter, Answer answer, Transfer transfer) {
  ManualClock clock;
  HidDevice device(clock, clock);
  auto port = std::make_unique<ScriptedPort>();
  // The device owns the port after the move below, so p is usable only while the device keeps it.
  ScriptedPort* p = port.get();
  device.AttachPort(std::move(port));
  device.BeginTransfer(1000);

  std::promise<void> go, cancelled;
  std::thread canceller([&, f = go.get_future()]() mutable {
    f.wait();
    device.MarkRemoved();
    cancelled.set_value();
  });
  std::atomic<bool> stop{false};
  std::thread progress([&] {
    std::int32_t last = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      const std::int32_t now = device.Progress().done;
      EXPECT_GE(now, last);
      last = now;
      std::this_thread::yield();
    }
  });
  auto done = cancelled.get_future();
  p->onWrite = [&](const Report& r, ScriptedPort& port) {
    // The reply goes in before the cancel, so the device can still read it and count its bytes.
    port.PushReply(answer(r, p->writes.size() - 1));
    if (p->writes.size() - 1 == cancelAfter) {
      go.set_value();
      done.wait();
    }
  };
  CancelRun run;
  run.result = transfer(device);
  stop.store(true, std::memory_order_relaxed);
  canceller.join();
  progress.join();
  run.packets = p->writes.size();
  run.done = device.Progress().done;
  return run;
}

TEST(CancelBetweenChunks, BlockReadStopsBeforeItsNextRequest) {
  auto answer = [](const Report&, std::size_t) {
    Report r = MakeReport({0xD1});
    r[63] = 58;
    return r;
  };
  std::uint8_t buf[300];
  const CancelRun run = RunWithCancel(1, answer, [&](HidDevice& d) {
    // At 58 bytes a reply, 300 bytes would take six; a cancel during packet 1 leaves two, 2 * 58 =
    // 116.
    std::int32_t size = 300;
    return d.ReadBlock(0xB2, buf, size);
  });
  EXPECT_EQ(run.result, ResAborted);
  EXPECT_EQ(run.packets, 2u);
  EXPECT_EQ(run.done, 116);
}

TEST(CancelBetweenChunks, ChunkedWriteStopsBeforeItsNextPacket) {
  auto answer = [](const Report&, std::size_t index) {
    if (index == 0) return MakeReport({6, AckReady, 4});
    // Packet 0 is the request, so packet 2 carries chunk 1.
    const std::uint32_t seq = static_cast<std::uint32_t>(index - 1);
    return MakeReport({6, AckChunk, std::uint8_t(seq), 0, 0xF0});
  };
  std::uint8_t data[300] = {};
  const CancelRun run = RunWithCancel(2, answer, [&](HidDevice& d) { return d.WriteBlock(0xBE, data, 300); });
  EXPECT_EQ(run.result, ResAborted);
  EXPECT_EQ(run.packets, 3u);  // request, chunks 0 and 1
  EXPECT_EQ(run.done, 116);
}

TEST(CancelBetweenChunks, SizeQueryDoesNotLookAtTheFlag) {
  auto answer = [](const Report&, std::size_t) { return MakeReport({6, AckEnd, 44}); };
  std::int32_t size = 0;
  // The flag is set before the first reply is read, yet the query succeeds and done ends at the
  // 1000 given to BeginTransfer.
  const CancelRun run = RunWithCancel(0, answer, [&](HidDevice& d) { return d.ReadBlock(0xB8, nullptr, size); });
  EXPECT_EQ(run.result, ResOk);
  EXPECT_EQ(size, 44);
  EXPECT_EQ(run.done, 1000);
}

}  // namespace
