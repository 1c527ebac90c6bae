// Engine B's free-id ring, Reset and ResetFrames, and what a Create whose
// Configure runs out of room leaves.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineBFixture.h"
#include "device/ByteOrder.h"
#include "engine/kernel/ClipLine.h"
#include "engine/b/FreeIdRing.h"

namespace engineb_test {
namespace {

using engine::b::ReturnFreeId;
using engine::b::TakeFreeId;

TEST(EngineBRing, TakesAtTheReadIndexAndReturnsAfterTheFreeIds) {
  Engine e;
  ASSERT_EQ(e.Create(kDefaultWork, 3), 0);
  EngineState& st = e.St();
  EXPECT_EQ(TakeFreeId(st), 1);
  EXPECT_EQ(TakeFreeId(st), 2);
  ReturnFreeId(st, 1);
  EXPECT_EQ(TakeFreeId(st), 3);
  EXPECT_EQ(TakeFreeId(st), 1);
  EXPECT_EQ(TakeFreeId(st), engine::b::kNoFreeId);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 0);
  // Returned in another order, the ids come back in that order.
  ReturnFreeId(st, 3);
  ReturnFreeId(st, 2);
  ReturnFreeId(st, 1);
  EXPECT_EQ(TakeFreeId(st), 3);
  EXPECT_EQ(TakeFreeId(st), 2);
  EXPECT_EQ(TakeFreeId(st), 1);
}

TEST(EngineBRing, AFullRingTakesNoMoreReturns) {
  Engine e;
  ASSERT_EQ(e.Create(kDefaultWork, 2), 0);
  EngineState& st = e.St();
  ReturnFreeId(st, 2);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 2);
  EXPECT_EQ(TakeFreeId(st), 1);
  EXPECT_EQ(TakeFreeId(st), 2);
}

TEST(EngineBRing, NoTouchesNoRing) {
  Engine e;
  ASSERT_EQ(e.Create(kDefaultWork, 0), 0);
  EXPECT_EQ(Ref<std::uint8_t>(e.St().ring).off, 0u);
  EXPECT_EQ(TakeFreeId(e.St()), engine::b::kNoFreeId);
  ReturnFreeId(e.St(), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(e.St().ringFree), 0);
}

// Everything of a created engine with the 10-id ring, less `less` bytes.
std::int32_t Tight(std::int32_t less) {
  const std::int32_t need = 60 + 244 + static_cast<std::int32_t>(sizeof(engine::ClipContext)) + 6 * 10 +
                            4 * static_cast<std::int32_t>(sizeof(engine::b::ScanGroup)) + 2 * (28 + 2 * 10) + 10;
  return need - less;
}

TEST(EngineBReset, WithoutRoomForTheRingNoTouchGetsAnId) {
  Engine e;
  EXPECT_EQ(e.Create(Tight(1)), 5);
  // Configure's 5 came after the state was built: the engine exists.
  ASSERT_NE(e.h.state, nullptr);
  EngineState& st = e.St();
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.maxTouches), 10);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 0);
  EXPECT_EQ(TakeFreeId(st), engine::b::kNoFreeId);
  // No id can be in use: every frame answers 105, though the free count
  // (0) is not the maximum (10).
  for (int f = 0; f < 3; ++f) EXPECT_EQ(EngineB::ProcessFrame(e.h, nullptr), 105) << f;
  // ResetFrames writes no ring it does not have.
  const std::vector<std::uint8_t> before = e.buffer;
  EngineB::ResetFrames(e.h);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 0);
  EXPECT_EQ(std::memcmp(e.buffer.data(), before.data(), 60), 0);
}

TEST(EngineBReset, AfterConfigureRanOutOfRoomForItsAreasTheRingIsWhole) {
  imageb::Params p;
  p.touchRects = {imageb::TouchRect{0, 100, 0, 100, 1}};
  Engine e;
  e.params = imageb::Block(p);
  // Room for the ring, not for the 19-byte touch-rectangle area.
  EXPECT_EQ(e.Create(Tight(-18)), 5);
  ASSERT_NE(e.h.state, nullptr);
  EngineState& st = e.St();
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 10);
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.touchRectCount), 0);
  // Create returned at once: the frames keep what creation gave them.
  EXPECT_EQ(static_cast<std::uint16_t>(e.h.current->beamCount), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(e.h.current->marker), 0x7B);
  // One byte more and it fits.
  Engine f;
  f.params = e.params;
  EXPECT_EQ(f.Create(Tight(-19)), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(f.St().core.touchRectCount), 1);
}

TEST(EngineBReset, AFailedConfigureLeavesTheDefaultsAndAFullRing) {
  imageb::Params p;
  p.flags = 0x800;
  imageb::CalRect bad;
  bad.rotate = 9;
  p.calRects = {bad};
  p.step = 2;
  Engine e;
  e.params = imageb::Block(p);
  EXPECT_EQ(e.Create(kDefaultWork, 4), 102);
  EngineState& st = e.St();
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.smoothingSteps), 6);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 4);
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.maxTouches), 4);
  // Reset reads the handle's maximum.
  e.h.maxTouches = 2;
  EngineB::Reset(e.h);
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.maxTouches), 2);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 2);
}

TEST(EngineBFrames, ResetFramesRestoresFramesWordsAndRing) {
  Engine e;
  ASSERT_EQ(e.Create(kDefaultWork, 3), 0);
  EngineState& st = e.St();
  const engine::BeamStates b = EngineB::BeamStatesOf(st);
  const std::uint32_t words[] = {0xC1FF1234u, 0x10000000u, 0xFFFFFFFFu, 0x08AB0007u};
  for (std::uint32_t i = 0; i < 10; ++i) {
    dev::StoreU32(b.base + 6 * i, words[i % 4]);
    dev::StoreU16(b.base + 6 * i + 4, static_cast<std::uint16_t>(0x100 + i));
  }
  for (engine::EngineFrame* f : {e.h.current, e.h.spare}) {
    f->beamCount = 3;
    f->scanMode = 1;
    for (int i = 0; i < 4; ++i) f->status[i] = 0;
    std::memset(engine::FrameBytes(f), 0xAB, 20);
  }
  st.core.frameInterval = 33;
  TakeFreeId(st);
  TakeFreeId(st);
  st.core.tracks = Ref<engine::Track>{100};
  st.core.releasedPoints = Ref<engine::ReleasedPoint>{104};
  st.core.touchCandidates = Ref<engine::TouchCandidate>{108};

  EngineB::ResetFrames(e.h);
  for (std::uint32_t i = 0; i < 10; ++i) {
    const std::uint32_t was = words[i % 4];
    EXPECT_EQ(dev::LoadU32(b.base + 6 * i), (was & 0x10000000u) | 0x20000000u) << i;
    EXPECT_EQ(dev::LoadU16(b.base + 6 * i + 4), 0x100 + i) << i;
  }
  for (engine::EngineFrame* f : {e.h.current, e.h.spare}) {
    EXPECT_EQ(static_cast<std::uint16_t>(f->beamCount), 20);
    EXPECT_EQ(static_cast<std::uint8_t>(f->scanMode), 255);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<std::uint32_t>(f->status[i]), 0xFFFFFFFFu);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(engine::FrameBytes(f)[i], 0) << i;
    EXPECT_EQ(static_cast<std::uint8_t>(f->marker), 0x7B);
  }
  // The byte after the spare frame's 20 data bytes is the current frame's head.
  EXPECT_EQ(engine::FrameBytes(e.h.spare) + 20, reinterpret_cast<std::uint8_t*>(e.h.current));
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.frameInterval), 10);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringRead), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 3);
  EXPECT_EQ(TakeFreeId(st), 1);
  EXPECT_EQ(Ref<engine::Track>(st.core.tracks).off, 0u);
  EXPECT_EQ(Ref<engine::ReleasedPoint>(st.core.releasedPoints).off, 0u);
  EXPECT_EQ(Ref<engine::TouchCandidate>(st.core.touchCandidates).off, 0u);
}

TEST(EngineBFrames, ConfigureForgetsTracksButNotTheBeamWords) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& st = e.St();
  const engine::BeamStates b = EngineB::BeamStatesOf(st);
  dev::StoreU32(b.base, 0xC0000005u);
  st.core.tracks = Ref<engine::Track>{100};
  ASSERT_EQ(e.Configure(imageb::Params{}), 0);
  EXPECT_EQ(dev::LoadU32(b.base), 0xC0000005u);
  EXPECT_EQ(Ref<engine::Track>(st.core.tracks).off, 0u);
}

}  // namespace
}  // namespace engineb_test
