// Engine C behind the engine host on the simulated R7E1 frame: one crafted
// image through both readers (the host's sensor model and the engine's), the
// frame exchange byte for byte, and idle frames that leave every grouped
// beam stable.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevRecords.h"
#include "engine/c/CandidatesC.h"
#include "engine/c/EngineC.h"
#include "engine/c/GhostsC.h"
#include "engine/c/ShadowsC.h"
#include "engine/c/ZoneStatusC.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/FrameSteps.h"
#include "engine/stages/Ghosts.h"
#include "sensor/EngineHost.h"
#include "sensor/ScanPattern.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"
#include "support/FakeSections.h"
#include "support/SimHostRig.h"

namespace {

using Image = std::vector<std::uint8_t>;
using engine::c::EngineC;
using engine::c::EngineState;

std::int32_t Span(const Image& img, int k, int field) { return dev::LoadI32(img.data() + 6 + 8 * k + 4 * field); }

struct Loads {
  bool host = false, engine = false;
};

// Both readers over one image: the host's model and engine C's Create.
Loads LoadBoth(const Image& img, sensor::ScanPattern* model = nullptr, std::vector<std::uint8_t>* work = nullptr,
               engine::EngineHandleLarge* handle = nullptr) {
  Loads out;
  sensor::ScanPattern m;
  out.host = sensor::LoadScanPattern(img, m);
  std::vector<std::uint8_t> buffer(46080, 0x0F);
  const std::vector<std::uint8_t> params = {28, 0, 0xB2, 0, 0, 4, 0, 0};
  std::vector<std::uint8_t> block(params);
  block.resize(28, 0);
  engine::EngineHandleLarge h{};
  h.maxTouches = 10;
  h.image = img.data();
  h.imageLength = static_cast<std::int32_t>(img.size());
  h.params = block.data();
  h.paramsLength = static_cast<std::int32_t>(block.size());
  EngineC::Create(h, buffer.data(), static_cast<std::int32_t>(buffer.size()));
  out.engine = h.state != nullptr;
  if (model != nullptr) *model = std::move(m);
  if (work != nullptr) *work = std::move(buffer);
  if (handle != nullptr) *handle = h;
  return out;
}

Image Generated(const sim::FrameShape& shape = {}) { return sim::BuildScanPattern(sim::DescribeR7E1(shape)); }

// The image with section 2 replaced and the groups after section 3's body
// replaced; the head's spans follow.
Image Splice(const Image& base, const Image& s2, const Image& groups) {
  const std::int32_t o1 = Span(base, 0, 0), l1 = Span(base, 0, 1), o3 = Span(base, 2, 0);
  const std::uint8_t* s3 = base.data() + o3;
  const std::int32_t body = 4 + s3[1] + dev::LoadU16(s3 + 2);
  Image out(base.begin(), base.begin() + o1 + l1);
  out.insert(out.end(), s2.begin(), s2.end());
  const auto n3 = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), s3, s3 + body);
  out.insert(out.end(), groups.begin(), groups.end());
  dev::StoreU32(out.data() + 2, static_cast<std::uint32_t>(out.size()));
  dev::StoreU32(out.data() + 6 + 8 + 4, static_cast<std::uint32_t>(s2.size()));
  dev::StoreU32(out.data() + 6 + 16, n3);
  dev::StoreU32(out.data() + 6 + 16 + 4, static_cast<std::uint32_t>(out.size() - n3));
  return out;
}

TEST(EngineCReaders, GeneratedPatternsLoadAlikeInBoth) {
  for (const sim::FrameShape& shape : {sim::FrameShape{}, *sim::LargestShape("R7E1"), *sim::SteepShape("R7E1", true)}) {
    SCOPED_TRACE(shape.x);
    const Image img = Generated(shape);
    ASSERT_FALSE(img.empty());
    sensor::ScanPattern m;
    std::vector<std::uint8_t> work;
    engine::EngineHandleLarge h{};
    const Loads l = LoadBoth(img, &m, &work, &h);
    ASSERT_TRUE(l.host);
    ASSERT_TRUE(l.engine);
    const auto& s = *static_cast<const EngineState*>(h.state);
    EXPECT_EQ(static_cast<std::uint16_t>(s.core.totalBeams), m.geometry.frameLength);
    // Every group of the host's model, in order, where the engine found it.
    std::size_t k = 0;
    for (int axis = 0; axis < 2; ++axis)
      for (std::uint32_t off = engine::Ref<engine::ScanGroup>(s.core.firstGroup[axis]).off; off != 0; ++k) {
        const auto& g = *reinterpret_cast<const engine::LongScanGroup*>(work.data() + off);
        ASSERT_LT(k, m.groups.size());
        EXPECT_EQ(m.groups[k].axis, axis);
        EXPECT_EQ(m.groups[k].kind, g.kind);
        EXPECT_EQ(m.beams[m.groups[k].firstBeam].tableIndex, dev::LoadU16(img.data() + g.firstEntry + 14));
        off = engine::Ref<engine::LongScanGroup>(g.next).off;
      }
    EXPECT_EQ(k, m.groups.size());
  }
}

// The end entry of a list: both words 0xFFFF, and one alone is refused by both.
TEST(EngineCReaders, TheEndEntryIsReadAlike) {
  const Image base = Generated();
  const std::int32_t o2 = Span(base, 1, 0);
  // Block 0's end entry follows its entries.
  const std::int32_t list = dev::LoadI32(base.data() + o2 + 8);
  std::int32_t end = o2 + list;
  while (dev::LoadU16(base.data() + end + 2) != 0xFFFF) end += 22;
  for (int word : {0, 2}) {
    SCOPED_TRACE(word);
    Image img = base;
    dev::StoreU16(img.data() + end + word, 0x0201);
    const Loads l = LoadBoth(img);
    EXPECT_FALSE(l.host);
    EXPECT_FALSE(l.engine);
  }
  const Loads l = LoadBoth(base);
  EXPECT_TRUE(l.host && l.engine);
}

// Eight blocks sharing one list of one beam fill 4 + 64 + 44 bytes: the
// section must still hold 4 + 16 x 8, in both readers.
TEST(EngineCReaders, TheLeastSectionTwoIsReadAlike) {
  const Image base = Generated();
  const std::int32_t o2 = Span(base, 1, 0);
  const std::int32_t list = dev::LoadI32(base.data() + o2 + 8);
  Image s2 = {0, 0, 0, 8};
  for (int k = 0; k < 8; ++k) {
    const Image head = {1, 1, 16, 16, 4 + 64, 0, 0, 0};
    s2.insert(s2.end(), head.begin(), head.end());
  }
  s2.insert(s2.end(), base.begin() + o2 + list, base.begin() + o2 + list + 22);
  Image end(22, 0);
  end[0] = end[1] = end[2] = end[3] = 0xFF;
  s2.insert(s2.end(), end.begin(), end.end());
  // One group of the eight beams, then an empty axis 1.
  Image groups = {8, 0, 1, 0, 0x80, 1};
  groups.resize(groups.size() + 16, 0);
  groups.push_back(0xFE), groups.push_back(0xFF);
  for (int b = 0; b <= 8; ++b) {
    Image e(16, 0);
    dev::StoreU16(e.data() + 14, b < 8 ? b : 0xFFFF);
    groups.insert(groups.end(), e.begin(), e.end());
  }
  for (int extra : {0, 19, 20}) {
    SCOPED_TRACE(extra);
    Image padded = s2;
    padded.resize(padded.size() + static_cast<std::size_t>(extra), 0);
    const Loads l = LoadBoth(Splice(base, padded, groups));
    EXPECT_EQ(l.host, extra >= 20);
    EXPECT_EQ(l.engine, extra >= 20);
  }
}

// A long-form group's next group follows its end entry in both readers; the
// old 32-byte reading of the head would have put it 12 bytes later.
TEST(EngineCReaders, TheNextLongGroupFollowsTheEndEntry) {
  const Image base = Generated();
  sensor::ScanPattern m;
  std::vector<std::uint8_t> work;
  engine::EngineHandleLarge h{};
  ASSERT_TRUE(LoadBoth(base, &m, &work, &h).engine);
  // Twelve bytes after the first group's end entry.
  const auto& s = *static_cast<const EngineState*>(h.state);
  const auto& g = *reinterpret_cast<const engine::LongScanGroup*>(
      work.data() + engine::Ref<engine::ScanGroup>(s.core.firstGroup[0]).off);
  std::uint32_t end = g.lastEntry + 16;
  ASSERT_EQ(dev::LoadU16(base.data() + end + 14), 0xFFFF);
  Image img = base;
  img.insert(img.begin() + end + 16, 12, 0);
  const std::int32_t total = dev::LoadI32(img.data() + 2) + 12, s3 = Span(img, 2, 1) + 12;
  dev::StoreU32(img.data() + 2, static_cast<std::uint32_t>(total));
  dev::StoreU32(img.data() + 6 + 20, static_cast<std::uint32_t>(s3));
  const Loads l = LoadBoth(img);
  EXPECT_FALSE(l.host);
  EXPECT_FALSE(l.engine);
  EXPECT_EQ(m.groups.size(), sim::DescribeR7E1().groups.size());
}

struct HostRig : testsupport::SimHostRig<EngineState> {
  HostRig() : SimHostRig(sim::DescribeR7E1(), 'E') {}
  // One simulated frame in, the engine's answer back to the device.
  void Step() {
    Feed();
    ASSERT_TRUE(host.ProcessFrame().has_value());
    Answer();
  }
  void Feed() { ASSERT_TRUE(SimHostRig::Feed()); }
};

TEST(EngineCHost, ScanModeAndStatusBytesGoInAndOutByteForByte) {
  HostRig rig;
  ASSERT_TRUE(rig.Load());
  ASSERT_NE(rig.host.row(), nullptr);
  EXPECT_EQ(rig.host.row()->exchange, sensor::FrameExchange::ModeAndStatus);
  EngineState& s = rig.St();
  s.fullScan = 0;
  s.statusState = 0x3C;
  const std::uint8_t asked[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                  0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  for (int w = 0; w < 4; ++w) s.resultZoneMask[w] = dev::LoadU32(asked + 4 * w);
  const std::uint8_t scanned[16] = {0xF0, 0x0F, 0x00, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33, 0x44};
  rig.frame.timeStamp = 100;
  rig.frame.length = rig.host.model().geometry.frameLength;
  rig.frame.scanMode = 0x5A;
  std::memcpy(rig.frame.status, scanned, 16);
  std::memset(rig.frame.data, 150, rig.frame.length);
  ASSERT_TRUE(rig.host.FeedFrame(rig.frame));
  const std::uint32_t in[4] = {0x80000FF0u, 0x04030201u, 0x08070605u, 0x44332211u};
  for (int w = 0; w < 4; ++w) EXPECT_EQ(static_cast<std::uint32_t>(s.incomingZoneMask[w]), in[w]) << w;
  EXPECT_EQ(rig.frame.scanMode, 0x3C);
  EXPECT_EQ(std::memcmp(rig.frame.status, asked, 16), 0);
  EXPECT_EQ(rig.frame.length, rig.host.model().geometry.frameLength);
  // After a reset the engine asks for everything: 255 and sixteen 0xFF.
  EngineC::ResetBeams(s);
  ASSERT_TRUE(rig.host.FeedFrame(rig.frame));
  EXPECT_EQ(rig.frame.scanMode, 255);
  for (std::uint8_t b : rig.frame.status) EXPECT_EQ(b, 0xFF);
  // A frame longer than the engine's is refused.
  rig.frame.length = static_cast<std::uint16_t>(rig.host.model().geometry.frameLength + 1);
  EXPECT_FALSE(rig.host.FeedFrame(rig.frame));
}

TEST(EngineCHost, SixHundredIdleFramesLeaveEveryGroupedBeamStableAndLit) {
  HostRig rig;
  ASSERT_TRUE(rig.Load());
  for (int n = 0; n < 600; ++n) {
    rig.Step();
    if (HasFatalFailure()) return;
  }
  const engine::BeamStates states = rig.host.beamStates();
  ASSERT_NE(states.base, nullptr);
  int grouped = 0;
  for (std::size_t b = 0; b < rig.model.BeamCount(); ++b) {
    const std::uint32_t w = dev::LoadU32(states.base + states.stride * b);
    if ((w & 0x10000000u) != 0) continue;
    ++grouped;
    EXPECT_EQ(w & 0x20000000u, 0u) << "beam " << b << " unstable";
    EXPECT_LT(w, 0xC0000000u) << "beam " << b << " dark";
  }
  EXPECT_EQ(grouped, static_cast<int>(rig.model.BeamCount()));
  // Idle, the engine asks for its full scan of every cell (the low-open
  // groups' end markers cross nothing), and takes that for a full scan.
  EXPECT_EQ(rig.frame.scanMode, 255);
  EXPECT_TRUE(engine::c::ScansEveryCell(rig.St(), rig.host.image()));
  EXPECT_NE(static_cast<std::uint32_t>(rig.St().incomingZoneMask[3]), 0xFFFFFFFFu) << "a grid of fewer than 128 cells";
  EXPECT_EQ(rig.host.ProcessFrame(), std::optional<std::uint8_t>(105));
}

}  // namespace

namespace {

// One finger after the idle frames, the last frame's words rerun through the
// shadow stage.
struct FingerRig : HostRig {
  bool loaded = false;
  explicit FingerRig(sim::Finger f) {
    loaded = Load();
    if (!loaded) return;
    for (int n = 0; n < 600; ++n) Step();
    model.SetFingers({f});
    for (int n = 0; n < 3; ++n) Step();
    engine::BeginFrameArena(St().core);
    EngineC::ExtractShadows(St(), host.image());
  }
  // The axis's Candidates whose region holds (x, y).
  int Holding(int axis, const sim::Finger& f) {
    EngineState& st = St();
    engine::EngineArena& a = engine::StateArena(st.core);
    int holding = 0;
    for (engine::Candidate* c = a.At(engine::Ref<engine::Candidate>(st.core.candidates[axis])); c != nullptr;
         c = a.At(engine::Ref<engine::Candidate>(c->next))) {
      const auto* poly = a.At(engine::Ref<engine::Polygon>(c->polygon));
      if (engine::PointInPolygon(static_cast<std::int16_t>(f.x), static_cast<std::int16_t>(f.y), *poly,
                                 engine::StateClip(st.core)) != 0)
        ++holding;
    }
    return holding;
  }
};

// The leading groups' Candidates, paired across the axes, hold the finger's
// centre on each axis.
TEST(EngineCHost, OneFingerGivesAxisCandidatesHoldingItsCentre) {
  for (const sim::Finger f : {sim::Finger{0, 0, 12}, sim::Finger{-70, 35, 12}, sim::Finger{93, -41, 12}}) {
    SCOPED_TRACE(f.x);
    FingerRig rig(f);
    ASSERT_TRUE(rig.loaded);
    if (HasFatalFailure()) return;
    EngineState& st = rig.St();
    for (int axis = 0; axis < 2; ++axis) {
      ASSERT_NE(engine::c::ShadowedHead(st, axis), nullptr) << axis;
      engine::c::FirstGroupCandidates(axis, st, rig.host.image());
    }
    engine::c::PairAxes(st);
    for (int axis = 0; axis < 2; ++axis)
      EXPECT_GE(rig.Holding(axis, f), 1) << axis;  // a pair and a lone Shadow may both hold it
  }
}

// Through the whole candidate stage a finger at the centre leaves on each
// axis a confirmed Candidate holding it: the later groups' Shadows over it
// joined its list. Where two Shadows of a staircase group meet at a shared
// receiver, each makes a split copy, and both may hold the centre.
TEST(EngineCHost, OneFingerGivesConfirmedAxisCandidatesHoldingItsCentre) {
  const sim::Finger f{0, 0, 12};
  FingerRig rig(f);
  ASSERT_TRUE(rig.loaded);
  if (HasFatalFailure()) return;
  EngineState& st = rig.St();
  // The candidate stage up to ghost resolution, which takes the lists.
  engine::LongScanGroup* rest0 = engine::c::FirstGroupCandidates(0, st, rig.host.image());
  engine::LongScanGroup* rest1 = engine::c::FirstGroupCandidates(1, st, rig.host.image());
  engine::c::PairAxes(st);
  st.core.candidates[0] = engine::c::ConfirmCandidates(0, rest0, st);
  st.core.candidates[1] = engine::c::ConfirmCandidates(1, rest1, st);
  engine::EngineArena& a = engine::StateArena(st.core);
  for (int axis = 0; axis < 2; ++axis) {
    EXPECT_GE(rig.Holding(axis, f), 1) << axis;
    EXPECT_LE(rig.Holding(axis, f), 2) << axis;
    const engine::Candidate* c = a.At(engine::Ref<engine::Candidate>(st.core.candidates[axis]));
    ASSERT_NE(c, nullptr) << axis;
    int cells = 0;
    for (auto* cell = a.At(engine::Ref<engine::ShadowCell>(c->shadows)); cell != nullptr;
         cell = a.At(engine::Ref<engine::ShadowCell>(cell->next)))
      ++cells;
    EXPECT_GT(cells, 3) << axis << ": confirmed beyond the three leading groups";
    EXPECT_EQ(c->settled, 0) << axis;
  }
}

}  // namespace

namespace {

// Through the whole frame path a finger at the centre goes down as a Track
// with id 1 within a few frames, and stays within u/2 of it while held.
TEST(EngineCHost, OneFingerAtTheCentreGoesDownAsATrack) {
  HostRig rig;
  ASSERT_TRUE(rig.Load());
  for (int n = 0; n < 600; ++n) {
    rig.Step();
    if (HasFatalFailure()) return;
  }
  const sim::Finger f{0, 0, 12};
  rig.model.SetFingers({f});
  const double half = rig.St().core.u / 2.0;
  std::array<engine::TrackValue, 16> tracks;
  int downAt = -1;
  for (int n = 1; n <= 60; ++n) {
    rig.Step();
    if (HasFatalFailure()) return;
    const std::size_t count = rig.host.Tracks(tracks);
    ASSERT_LE(count, 1u) << "frame " << n;
    if (count == 0 || tracks[0].state != engine::track_state::kDownWithId) {
      EXPECT_LT(downAt, 0) << "frame " << n << ": the Track left its down state";
      continue;
    }
    if (downAt < 0) downAt = n;
    EXPECT_EQ(tracks[0].id, 1) << "frame " << n;
    EXPECT_LE(std::abs(tracks[0].x - f.x), half) << "frame " << n;
    EXPECT_LE(std::abs(tracks[0].y - f.y), half) << "frame " << n;
  }
  EXPECT_GE(downAt, 1);
  EXPECT_LE(downAt, 5);
}

}  // namespace

namespace {

// A frame whose steps run out, wherever in the candidate and ghost stages,
// ends with its lists sound, and the held fingers' Tracks go on through it
// and the frames after it with their ids, near their fingers.
TEST(EngineCHost, AFrameThatSpendsItsStepsEndsSoundlyAndTheTracksGoOn) {
  const std::vector<sim::Finger> fingers = {{-300, -150, 12}, {250, 0, 12}, {0, 200, 12}};
  // The whole frame takes about 11,900 steps: none, and cuts all along it.
  for (const std::uint32_t allowance : {0u, 1500u, 4000u, 7000u, 9500u, 11500u}) {
    SCOPED_TRACE(allowance);
    HostRig rig;
    ASSERT_TRUE(rig.Load());
    for (int n = 0; n < 100; ++n) rig.Step();
    rig.model.SetFingers(fingers);
    for (int n = 0; n < 10; ++n) rig.Step();
    if (HasFatalFailure()) return;
    std::array<engine::TrackValue, 16> tracks;
    ASSERT_EQ(rig.host.Tracks(tracks), fingers.size());
    std::array<std::int32_t, 3> ids{};
    for (std::size_t k = 0; k < fingers.size(); ++k) ids[k] = tracks[k].id;

    // ProcessFrame's stages by hand, the candidate stage within the allowance.
    rig.Feed();
    EngineState& st = rig.St();
    const std::uint8_t* image = rig.host.image();
    EngineC::DrawFrameStart(st, image, nullptr);
    EngineC::AgeTracks(st);
    EngineC::TrackBeams(st, image);
    EngineC::ExtractShadows(st, image);
    engine::FrameSteps steps{allowance};
    EngineC::BuildCandidates(st, image, nullptr, steps);
    EXPECT_TRUE(steps.Spent());
    engine::EngineArena& a = engine::StateArena(st.core);
    EXPECT_FALSE(engine::Ref<engine::Candidate>(st.core.candidates[0]));
    EXPECT_FALSE(engine::Ref<engine::Candidate>(st.core.candidates[1]));
    int touches = 0;
    for (auto* t = a.At(engine::Ref<engine::TouchCandidate>(st.core.touchCandidates)); t != nullptr && touches < 64;
         t = a.At(engine::Ref<engine::TouchCandidate>(t->next)), ++touches) {
      EXPECT_NE(a.At(engine::Ref<engine::Polygon>(t->polygon)), nullptr);
      EXPECT_NE(a.At(engine::Ref<engine::TouchBox>(t->box)), nullptr);
    }
    EXPECT_LE(touches, 3);
    EngineC::UpdateTracks(st, image, nullptr, nullptr);
    EngineC::UpdateZoneStatus(st, image);
    rig.Answer();

    for (int n = 0; n < 5; ++n) rig.Step();
    if (HasFatalFailure()) return;
    ASSERT_EQ(rig.host.Tracks(tracks), fingers.size());
    const double u = st.core.u;
    for (std::size_t k = 0; k < fingers.size(); ++k) {
      EXPECT_EQ(tracks[k].state, engine::track_state::kDownWithId) << k;
      EXPECT_EQ(tracks[k].id, ids[k]) << k;
      const auto near = [&](const sim::Finger& f) {
        return std::abs(tracks[k].x - f.x) <= u / 2 && std::abs(tracks[k].y - f.y) <= u / 2;
      };
      EXPECT_TRUE(std::any_of(fingers.begin(), fingers.end(), near)) << k;
    }
  }
}

// The fourth frame with the fingers by hand, up to the ghost stage, so that
// the leading groups' Candidates and the TouchCandidates can be looked at.
struct PlacementRig : HostRig {
  // Per axis and finger: whether a leading-group Candidate holds its centre.
  std::vector<std::array<bool, 2>> leading;
  std::size_t touches = 0;
  std::vector<bool> held;

  void Place(const std::vector<sim::Finger>& fingers) {
    model.SetFingers(fingers);
    for (int n = 0; n < 3; ++n) Step();
    Feed();
    if (::testing::Test::HasFatalFailure()) return;
    EngineState& st = St();
    const std::uint8_t* image = host.image();
    engine::EngineArena& a = engine::StateArena(st.core);
    auto holds = [&](engine::Ref<engine::Polygon> poly, const sim::Finger& fg) {
      return engine::PointInPolygon(static_cast<std::int16_t>(fg.x), static_cast<std::int16_t>(fg.y), *a.At(poly),
                                    engine::StateClip(st.core)) != 0;
    };
    // BuildCandidates' steps in its order, each once.
    EngineC::DrawFrameStart(st, image, nullptr);
    EngineC::AgeTracks(st);
    EngineC::TrackBeams(st, image);
    EngineC::ExtractShadows(st, image);
    engine::c::ListScannedCells(st, image);
    st.core.touchCandidates = engine::Ref<engine::TouchCandidate>{};
    engine::LongScanGroup* rest0 = engine::c::FirstGroupCandidates(0, st, image);
    engine::LongScanGroup* rest1 = engine::c::FirstGroupCandidates(1, st, image);
    leading.assign(fingers.size(), {false, false});
    for (int axis = 0; axis < 2; ++axis)
      for (engine::Candidate* c = a.At(engine::Ref<engine::Candidate>(st.core.candidates[axis])); c != nullptr;
           c = a.At(engine::Ref<engine::Candidate>(c->next)))
        for (std::size_t k = 0; k < fingers.size(); ++k)
          leading[k][axis] = leading[k][axis] || holds(engine::Ref<engine::Polygon>(c->polygon), fingers[k]);
    engine::c::PairAxes(st);
    st.core.candidates[0] = engine::c::ConfirmCandidates(0, rest0, st);
    st.core.candidates[1] = engine::c::ConfirmCandidates(1, rest1, st);
    engine::c::ResolveGhosts(st, image, nullptr);
    engine::c::MarkCrossedRowsColumns(engine::c::ShadowedHead(st, 0), engine::c::ShadowedHead(st, 1), st, image);
    touches = 0;
    held.assign(fingers.size(), false);
    for (auto* t = a.At(engine::Ref<engine::TouchCandidate>(st.core.touchCandidates)); t != nullptr;
         t = a.At(engine::Ref<engine::TouchCandidate>(t->next))) {
      ++touches;
      for (std::size_t k = 0; k < fingers.size(); ++k)
        held[k] = held[k] || holds(engine::Ref<engine::Polygon>(t->polygon), fingers[k]);
    }
    EngineC::UpdateTracks(st, image, nullptr, nullptr);
    EngineC::UpdateZoneStatus(st, image);
    Answer();
    model.SetFingers({});
    for (int n = 0; n < 3; ++n) Step();
  }
};

// A finger at (-896, -80): the first axis-0 group's strip through it and the
// second group's change order between the frame's sides and cross only
// inside it, at the finger. The two still make the pair Candidate that holds
// the centre, so the first group's Shadow has a user and the tracker holds
// its beams (unused, their references would sink under a held touch).
TEST(EngineCHost, LeadingStripsThatCrossBetweenTheSidesPair) {
  HostRig rig;
  rig.honours = false;
  ASSERT_TRUE(rig.Load());
  for (int n = 0; n < 100; ++n) rig.Step();
  EngineState& st = rig.St();
  const sim::Finger f{-896, -80, 1.5 * st.core.u};
  rig.model.SetFingers({f});
  for (int n = 0; n < 3; ++n) rig.Step();
  rig.Feed();
  const std::uint8_t* image = rig.host.image();
  EngineC::DrawFrameStart(st, image, nullptr);
  EngineC::AgeTracks(st);
  EngineC::TrackBeams(st, image);
  EngineC::ExtractShadows(st, image);
  engine::c::ListScannedCells(st, image);
  engine::c::FirstGroupCandidates(0, st, image);
  engine::EngineArena& a = engine::StateArena(st.core);
  // The finger's Shadow of a group: the one with blocked beams.
  auto blocked = [&](engine::LongScanGroup* g) -> const engine::Shadow* {
    const engine::Shadow* sh = a.At(engine::Ref<engine::Shadow>(g->firstShadow));
    for (int i = 0; sh != nullptr && i < static_cast<std::uint16_t>(g->shadowCount); ++i)
      if (static_cast<std::uint16_t>(sh[i].blockedCount) != 0) return &sh[i];
    return nullptr;
  };
  engine::LongScanGroup* g1 = engine::c::ShadowedHead(st, 0);
  ASSERT_NE(g1, nullptr);
  engine::LongScanGroup* g2 = engine::c::ShadowedNext(st, *g1);
  ASSERT_NE(g2, nullptr);
  const engine::Shadow* s1 = blocked(g1);
  const engine::Shadow* s2 = blocked(g2);
  ASSERT_TRUE(s1 != nullptr && s2 != nullptr);
  const bool swaps = (s1->high1 <= s2->low1 && s1->low2 >= s2->high2) ||
                     (s2->high1 <= s1->low1 && s2->low2 >= s1->high2);
  ASSERT_TRUE(swaps) << "the fixture's strips no longer cross between the sides";
  bool paired = false;
  for (engine::Candidate* c = a.At(engine::Ref<engine::Candidate>(st.core.candidates[0])); c != nullptr;
       c = a.At(engine::Ref<engine::Candidate>(c->next))) {
    if (engine::PointInPolygon(static_cast<std::int16_t>(f.x), static_cast<std::int16_t>(f.y),
                               *a.At(engine::Ref<engine::Polygon>(c->polygon)), engine::StateClip(st.core)) == 0)
      continue;
    bool has1 = false, has2 = false;
    for (const engine::ShadowCell* cell = a.At(engine::Ref<engine::ShadowCell>(c->shadows)); cell != nullptr;
         cell = a.At(engine::Ref<engine::ShadowCell>(cell->next))) {
      has1 = has1 || a.At(engine::Ref<engine::Shadow>(cell->shadow)) == s1;
      has2 = has2 || a.At(engine::Ref<engine::Shadow>(cell->shadow)) == s2;
    }
    paired = paired || (has1 && has2);
  }
  EXPECT_TRUE(paired);
  EXPECT_NE(static_cast<int>(s1->useCount), 0);
}

// Two fingers at 200 seeded places, at least 8u apart on both axes, with
// full scans and with the zone mask honoured: the leading groups' Candidates
// hold each centre on each axis, also where a straight and a slanted strip
// change order between the frame's sides and cross only inside it; the ghost
// stage leaves two TouchCandidates holding the centres.
TEST(EngineCHost, TwoFingersAtSeededPlacesGiveTheirTwoTouchCandidates) {
  for (const bool honours : {false, true}) {
    SCOPED_TRACE(honours ? "zone mask honoured" : "full scans");
    PlacementRig rig;
    rig.honours = honours;
    ASSERT_TRUE(rig.Load());
    for (int n = 0; n < 600; ++n) rig.Step();
    const engine::EngineStateCore& s = rig.St().core;
    const double u = s.u;
    std::uniform_real_distribution<double> fx(s.activeX + 3 * u, s.activeX + s.activeWidth - 3 * u);
    std::uniform_real_distribution<double> fy(s.activeY + 3 * u, s.activeY + s.activeHeight - 3 * u);
    std::mt19937 rng(7);
    int exact = 0;
    for (int run = 0; run < 200; ++run) {
      std::vector<sim::Finger> fingers;
      while (fingers.size() < 2) {
        const sim::Finger f{fx(rng), fy(rng), 1.25 * u};
        if (fingers.empty() || (std::abs(fingers[0].x - f.x) >= 8 * u && std::abs(fingers[0].y - f.y) >= 8 * u))
          fingers.push_back(f);
      }
      rig.Place(fingers);
      if (HasFatalFailure()) return;
      const std::string where = "run " + std::to_string(run) + ": (" + std::to_string(int(fingers[0].x)) + "," +
                                std::to_string(int(fingers[0].y)) + ") (" + std::to_string(int(fingers[1].x)) + "," +
                                std::to_string(int(fingers[1].y)) + ")";
      for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(rig.leading[k][0] && rig.leading[k][1]) << where << " finger " << k;
        EXPECT_TRUE(rig.held[k]) << where << " finger " << k;
      }
      EXPECT_EQ(rig.touches, 2u) << where;
      exact += rig.touches == 2 && rig.held[0] && rig.held[1];
    }
    std::printf("%s: exactly the two fingers in %d of 200 placements\n", honours ? "honoured" : "full scans", exact);
  }
}

}  // namespace
