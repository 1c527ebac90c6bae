// The frame stream over a scripted port: the time-out of every read, and a
// frame given up on whose answers must not reach the next frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/HidDevice.h"
#include "support/FrameReplies.h"
#include "support/ManualClock.h"
#include "support/ScriptedPort.h"

namespace {

using namespace dev;
using namespace testsupport;

constexpr int kFrameBytes = 70;  // two chunks: 58 and 12

// How the frame misbehaves while it answers its first frame.
enum class Fault { None, ForeignFloodBeforeHeader, ForeignFloodBeforeChunk, ChunkAfterTimeOut };

// A frame that answers each frame request at once; frame n (from 1) carries
// time stamp 0x100 * n and data bytes tagged with n.
struct FrameScript {
  Fault fault = Fault::None;
  int foreignBeforeEveryAnswer = 0;
  int frame = 0;

  void Attach(ScriptedPort& port) {
    port.onWrite = [this](const Report& r, ScriptedPort& p) { Answer(r, p); };
  }
  void Answer(const Report& r, ScriptedPort& p) {
    if (!IsFrameRequest(r)) return;
    const std::uint32_t value = RequestValue(r);
    if (value == kFrameHeaderValue) ++frame;
    const bool first = frame == 1;
    for (int i = 0; i < foreignBeforeEveryAnswer; ++i) p.PushReply(ForeignReport());
    if (first && value == kFrameHeaderValue && fault == Fault::ForeignFloodBeforeHeader) Flood(p);
    if (first && value == 0 && fault == Fault::ForeignFloodBeforeChunk) Flood(p);
    if (first && value == 1 && fault == Fault::ChunkAfterTimeOut) p.PushReadFailure();
    p.PushReply(Reply(value));
  }
  static void Flood(ScriptedPort& p) {
    for (int i = 0; i < 40; ++i) p.PushReply(ForeignReport());
  }
  Report Reply(std::uint32_t value) const {
    if (value == kFrameHeaderValue) return FrameHeader(0x100u * static_cast<std::uint32_t>(frame));
    const int at = static_cast<int>(value) * 58;
    if (at >= kFrameBytes) return FrameEnd();
    return FrameChunk(static_cast<std::uint8_t>(std::min(58, kFrameBytes - at)),
                      static_cast<std::uint8_t>(frame * 16 + value));
  }
};

struct Rig {
  ManualClock clock;
  HidDevice device{clock, clock};
  ScriptedPort* port = nullptr;
  FrameScript script;
  std::vector<std::uint8_t> storage = std::vector<std::uint8_t>(kFrameBytes, 0xEE);
  FrameData frame{};

  Rig() {
    auto p = std::make_unique<ScriptedPort>();
    port = p.get();
    script.Attach(*port);
    device.AttachPort(std::move(p));
  }
  DevResult Read() {
    frame = FrameData{};
    frame.data = storage.data();
    frame.capacity = static_cast<std::uint16_t>(storage.size());
    return device.GetFrameData(frame);
  }
  // The frame read holds frame n's answers, and only those.
  void ExpectFrame(int n) {
    EXPECT_EQ(frame.timeStamp, 0x100u * static_cast<std::uint32_t>(n));
    ASSERT_EQ(frame.length, kFrameBytes);
    for (int i = 0; i < 58; ++i) ASSERT_EQ(storage[i], static_cast<std::uint8_t>(n * 16 + i)) << i;
    for (int i = 58; i < kFrameBytes; ++i) ASSERT_EQ(storage[i], static_cast<std::uint8_t>(n * 16 + 1 + i - 58)) << i;
  }
};

TEST(FrameStream, EveryReadWaitsOneReplyWindow) {
  // A foreign report before each answer, so both the header's loop and the
  // chunks' loop read more than once.
  Rig rig;
  rig.script.foreignBeforeEveryAnswer = 1;
  ASSERT_EQ(rig.Read(), ResOk);
  rig.ExpectFrame(1);
  // Header, chunk 0, chunk 1, the end: two reads each.
  EXPECT_EQ(rig.port->readTimeouts, std::vector<std::uint32_t>(8, 500u));
  EXPECT_EQ(rig.port->writeTimeouts, std::vector<std::uint32_t>(4, 500u));
  EXPECT_TRUE(rig.clock.Sleeps().empty());
  EXPECT_TRUE(rig.port->lateWindows.empty()) << "a completed frame leaves nothing to drop";
}

TEST(FrameStream, AbandonedFrameLeavesNoAnswerForTheNext) {
  struct Case {
    const char* name;
    Fault fault;
    DevResult first;
    std::size_t dropped;  // the abandoned request's answer
  };
  const Case cases[] = {
      {"header's report bound runs out on foreign reports", Fault::ForeignFloodBeforeHeader, ResAborted, 1},
      {"chunk's report bound runs out on foreign reports", Fault::ForeignFloodBeforeChunk, ResAborted, 1},
      {"chunk answered after its time-out", Fault::ChunkAfterTimeOut, ResReadFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.script.fault = c.fault;
    EXPECT_EQ(rig.Read(), c.first);
    EXPECT_EQ(rig.port->lateWindows, std::vector<std::uint32_t>{500});
    // The next frame gets its own answers, not the abandoned one's.
    ASSERT_EQ(rig.Read(), ResOk);
    rig.ExpectFrame(2);
    EXPECT_GE(rig.port->droppedReplies, c.dropped);
    EXPECT_TRUE(rig.port->replies.empty());
    for (std::uint32_t t : rig.port->readTimeouts) EXPECT_EQ(t, 500u);
  }
}

}  // namespace
