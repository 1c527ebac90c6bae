// A row made by CoreEngineRow for an engine of the small handle whose frame
// pair the host swaps and whose readings are 16 bits: the lengths it is
// handed, the tail of a short frame and the frame clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/DevConfigCodec.h"
#include "engine/stages/EngineCommon.h"
#include "sensor/EngineHost.h"
#include "sensor/EngineRows.h"
#include "sim/ScanPatternGen.h"
#include "support/FakeSections.h"

namespace {

using engine::EngineFrame;
using engine::EngineHandleSmall;
using sensor::EngineHost;

// Readings per frame, at two bytes each, so a full frame is 200 bytes.
constexpr std::uint16_t kBeams = 100;
constexpr std::uint32_t kStateAt = 64;
// Offsets from the start of the work buffer. The frames lie 512 bytes apart, so a frame header
// plus its 200 data bytes must fit in that gap; a much larger kBeams means moving the second one.
constexpr std::uint32_t kFrameAt[2] = {512, 1024};

// Just enough of an engine for the host: a core, two frames of 2 x beams bytes.
struct TestEngine {
  struct State {
    engine::EngineStateCore core;
  };
  using Handle = EngineHandleSmall;
  using Track = engine::TrackH;
  static constexpr std::uint32_t kBytesPerReading = 2;
  static constexpr bool kResetReadsHandle = true;
  static constexpr bool kFeedsFrames = false;
  static constexpr bool kHasBeamStates = false;
  static constexpr bool kHasTrackValues = false;
  static engine::EngineStateCore& Core(State& s) { return s.core; }

  static inline int resets = 0;
  static inline const void* resetHandle = nullptr;
  static inline std::uint8_t configureResult = 0;

  // Clears the state and the two frame headers but not the data bytes behind them, so those keep
  // the host's fill until a frame is fed. Returns 0 for success.
  static std::uint8_t Create(Handle& h, std::uint8_t* buffer, std::int32_t) {
    auto* st = reinterpret_cast<State*>(buffer + kStateAt);
    std::memset(st, 0, sizeof(State));
    st->core.self = kStateAt;
    st->core.d = 1;
    st->core.u = 4;
    st->core.frameBeams = kBeams;
    st->core.totalBeams = kBeams;
    EngineFrame* frames[2];
    for (int i = 0; i < 2; ++i) {
      frames[i] = reinterpret_cast<EngineFrame*>(buffer + kFrameAt[i]);
      std::memset(frames[i], 0, sizeof(EngineFrame));
      frames[i]->marker = engine::kFrameMarker;
      // An offset into the work buffer, not a pointer: the data starts right after the frame's own
      // header.
      frames[i]->data = engine::Ref<std::uint8_t>{kFrameAt[i] + static_cast<std::uint32_t>(sizeof(EngineFrame))};
    }
    h.current = frames[0];
    h.spare = frames[1];
    h.state = st;
    return 0;
  }
  static std::uint8_t Configure(Handle&) { return configureResult; }
  // Keeps the address it was called with, so a test can tell the host's own handle from a copy.
  static void Reset(Handle& h) {
    ++resets;
    resetHandle = &h;
  }
  static std::uint8_t ProcessFrame(Handle&, drawing::DisplayList*) { return 0; }
};

class EngineHostSmallRowTest : public ::testing::Test {
 protected:
  // The statics outlive a test, so each one starts by clearing them. Slot 1 is replaced because
  // the R7A2 pattern loaded here has series type 1.
  void SetUp() override {
    TestEngine::resets = 0;
    TestEngine::resetHandle = nullptr;
    TestEngine::configureResult = 0;
    table[1] = sensor::CoreEngineRow<TestEngine>(
        {sensor::HandleLayout::Small, sensor::FrameExchange::HostSwap, sensor::kSmallWorkSize, false});
    image = sim::BuildScanPattern(*sim::DescribeSeries("R7A2"));
  }

  bool Load(EngineHost& host) {
    return host.LoadScanPattern(image.data(), static_cast<std::int32_t>(image.size()), nullptr);
  }

  testsupport::FakeSections sections;
  sensor::EngineTable table = sensor::ProductEngines();
  std::vector<std::uint8_t> image;
};

struct Frame {
  std::vector<std::uint8_t> bytes;
  dev::FrameData fd{};
  // The storage has 64 bytes to spare beyond a full frame, so a length of 201 still describes real
  // memory. fd points into bytes, so a copied Frame would still refer to the original's storage.
  Frame(std::uint32_t stamp, std::uint16_t length, std::uint8_t fill) : bytes(2 * kBeams + 64, fill) {
    fd.timeStamp = stamp;
    fd.length = length;
    fd.capacity = static_cast<std::uint16_t>(bytes.size());
    fd.data = fd.writePos = bytes.data();
  }
};

TEST_F(EngineHostSmallRowTest, TheRowHandsTheLengthsAndTheDefaultWorkSize) {
  EngineHost host(sections, table);
  ASSERT_TRUE(Load(host));
  const auto& h = *static_cast<const EngineHandleSmall*>(host.handle());
  EXPECT_EQ(host.requestedWorkSize(), 17664);
  // Compared as pointers: the handle must refer to the host's own image and parameters, not to
  // another copy.
  EXPECT_EQ(h.image, host.image());
  EXPECT_EQ(h.imageLength, host.imageLength());
  dev::DevConfig cfg;
  dev::MakeDefaultDevConfig('A', cfg);
  EXPECT_EQ(h.params, host.params());
  EXPECT_EQ(h.paramsLength, dev::EncodeDevConfig(cfg, nullptr));
  // Bytes, not beams: two per reading.
  EXPECT_EQ(host.model().geometry.frameLength, 2 * kBeams);
  EXPECT_EQ(host.row()->frameLength(host.engineState()), 2 * kBeams);
}

TEST_F(EngineHostSmallRowTest, AFailedConfigureResetsThroughTheHandle) {
  EngineHost host(sections, table);
  ASSERT_TRUE(Load(host));
  // Planted after the load, so the engine exists by then and it is the configure call that fails.
  TestEngine::configureResult = 102;
  host.ConfigureEngine(nullptr);
  EXPECT_EQ(TestEngine::resets, 1);
  EXPECT_EQ(TestEngine::resetHandle, host.handle());
}

TEST_F(EngineHostSmallRowTest, AShortFramesTailReadsNotMeasuredAndTheHostKeepsTheClock) {
  EngineHost host(sections, table);
  ASSERT_TRUE(Load(host));
  auto& h = *static_cast<EngineHandleSmall*>(host.handle());
  const auto& s = static_cast<const TestEngine::State*>(host.engineState())->core;
  auto bytesOf = [&](const EngineFrame* f) {
    const std::uint8_t* p = host.workBuffer() + engine::Ref<std::uint8_t>(f->data).off;
    return std::vector<std::uint8_t>(p, p + 2 * kBeams);
  };
  // The interval follows from the gap to the previous stamp. From 0 to 1000 is too far, so it
  // stays 0; 1040 gives 40 and 1060 gives 20; the gap of 340 to 1400 leaves 20 in place; 1401
  // gives 1.
  struct Step {
    std::uint32_t stamp;
    std::uint16_t length;
    std::uint8_t interval;  // afterwards
  };
  // A full frame into each of the pair, then short ones into frames that held full data.
  const Step steps[] = {
      {1000, 2 * kBeams, 0}, {1040, 2 * kBeams, 40}, {1060, 10, 20}, {1400, 0, 20}, {1401, 2 * kBeams - 1, 1}};
  std::uint8_t fill = 0x11;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.stamp);
    EngineFrame* fresh = h.spare;
    EngineFrame* old = h.current;
    Frame frame(st.stamp, st.length, fill);
    ASSERT_TRUE(host.FeedFrame(frame.fd));
    EXPECT_EQ(h.current, fresh);
    EXPECT_EQ(h.spare, old);
    EXPECT_EQ(static_cast<std::uint32_t>(s.frameTime), st.stamp);
    EXPECT_EQ(static_cast<std::uint8_t>(s.frameInterval), st.interval);
    EXPECT_EQ(engine::Ref<std::uint8_t>(s.frameData), engine::Ref<std::uint8_t>(fresh->data));
    // The third frame, 10 bytes long, lands where the first left 200 bytes of 0x11, so bytes 10 to
    // 199 must have been cleared. Length 0 clears the whole frame, and 199 leaves just the last
    // byte zero.
    std::vector<std::uint8_t> expected(2 * kBeams, 0);
    std::fill(expected.begin(), expected.begin() + st.length, fill);
    EXPECT_EQ(bytesOf(fresh), expected);
    // A new value per frame keeps stale bytes from passing for fresh ones.
    fill = static_cast<std::uint8_t>(fill + 0x11);
  }
  // One byte more than the engine takes: refused, nothing changed.
  EngineFrame* current = h.current;
  Frame tooLong(1500, 2 * kBeams + 1, 0x77);
  EXPECT_FALSE(host.FeedFrame(tooLong.fd));
  EXPECT_EQ(h.current, current);
  EXPECT_EQ(static_cast<std::uint32_t>(s.frameTime), 1401u);
}

}  // namespace
