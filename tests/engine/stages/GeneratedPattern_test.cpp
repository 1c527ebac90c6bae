// The simulated frame's patterns in the real engines: every series loads
// with result 0 in the host's default work buffer, the engine's groups hold
// the description's beams, the finger model dims the beams where the
// engine's groups put them, and frames pass with the arena back at its marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/kernel/BeamGeometry.h"
#include "engine/a/EngineA.h"
#include "engine/h/EngineH.h"
#include "engine/stages/ScanSections.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"

using namespace engine;

namespace {

constexpr std::int32_t kDefaultWorkSize = 0xB400;

// Holds the image and the work buffer together with the handle that points into them. Do not copy
// one: the copied handle would still point into the source's vectors.
template <typename E>
struct Loaded {
  // The handle is given the member's data and not img's, which has been moved from. The buffer is
  // filled with 0x0F, so a field that Create forgot to set would not pass for a cleared one.
  explicit Loaded(std::vector<std::uint8_t> img) : image(std::move(img)), buffer(kDefaultWorkSize, 0x0F) {
    handle.image = image.data();
    handle.imageLength = static_cast<std::int32_t>(image.size());
    handle.maxTouches = 10;
    result = E::Create(handle, buffer.data(), kDefaultWorkSize);
  }
  typename E::State& State() { return *static_cast<typename E::State*>(handle.state); }
  // The arena's own record sits at the very start of the work buffer, which is why references
  // count from there.
  EngineArena& Arena() { return *reinterpret_cast<EngineArena*>(buffer.data()); }
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> buffer;
  typename E::Handle handle{};
  std::uint8_t result = 0xFF;
};

struct Case {
  const char* series;
  sim::FrameShape shape;
};

// Eight cases: each of the three series at its largest shape and with three sides, then one series
// per engine with a gap of 6.
std::vector<Case> Cases() {
  std::vector<Case> out;
  for (const char* s : {"R7A2", "R7C1", "R8A1"}) {
    out.push_back({s, *sim::LargestShape(s)});
    sim::FrameShape three;
    three.sides = 3;
    out.push_back({s, three});
  }
  sim::FrameShape gap;
  gap.gap = 6;
  out.push_back({"R7A2", gap});
  out.push_back({"R8A1", gap});
  return out;
}

// Every reference of the engine's groups: the beam, and its side positions
// placed by the engine's own group record.
template <typename E>
void CheckAgainstFingerModel(Loaded<E>& e, const sim::SeriesDescription& desc) {
  const EngineStateCore& s = e.State().core;
  const beams::Outer outer{s.outerXa, s.outerXb, s.outerYa, s.outerYb};
  sim::FingerModel fingers(desc);
  // Counts the references seen over both axes. Comparing it with the number of beams at the end
  // catches groups that leave beams out or list extra ones.
  std::size_t listed = 0;
  for (int axis = 0; axis < 2; ++axis) {
    for (Ref<ScanGroup> r = s.firstGroup[axis]; r; r = e.Arena().At(r)->next) {
      const ScanGroup& g = *e.Arena().At(r);
      beams::Steps steps;
      steps.p0 = static_cast<std::uint16_t>(g.step);
      steps.p1 = static_cast<std::uint16_t>(g.extraStep);
      steps.p2 = static_cast<std::int16_t>(g.halfStep);
      // Kinds 9 and 10 are the slanted cases where one side steps backwards: side 1 for kind 10,
      // side 2 for kind 9.
      steps.sign1 = g.kind == 10 ? -1 : 1;
      steps.sign2 = g.kind == 9 ? -1 : 1;
      const beams::SideLine side1 = beams::SideOf(g.kind, 1, outer), side2 = beams::SideOf(g.kind, 2, outer);
      const std::uint32_t first = g.firstRef, last = g.lastRef;
      // The references are 2 bytes each and lastRef is the last one itself, not the end behind it,
      // hence the <=.
      for (std::uint32_t at = first; at <= last; at += 2) {
        // The beam number is in the low 14 bits; the upper two must be masked off before it is
        // used as an index.
        const std::uint32_t beam = dev::LoadU16(e.image.data() + at) & 0x3FFF;
        // The position within the group, not the beam number, decides where the beam lies on each
        // side.
        const auto k = static_cast<std::int32_t>((at - first) / 2);
        const double a = beams::BandOf(steps, g.start1, 1, k).Centre();
        const double b = beams::BandOf(steps, g.start2, 2, k).Centre();
        // A side runs along x or along y. The computed centre goes on that coordinate, and the
        // side's fixed position on the other.
        const sim::PointF p1 = side1.alongX ? sim::PointF{a, double(side1.at)} : sim::PointF{double(side1.at), a};
        const sim::PointF p2 = side2.alongX ? sim::PointF{b, double(side2.at)} : sim::PointF{double(side2.at), b};
        // Half-unit fingers touching the engine's beam line from either side,
        // a quarter and three quarters along it, each cover exactly half of the
        // model's beam: the two lines coincide. One 1.5 units aside misses it.
        const double dx = p2.x - p1.x, dy = p2.y - p1.y, len = std::hypot(dx, dy);
        // (nx, ny) is the unit normal of the beam line. A finger whose centre is its own radius
        // away from the line just touches it.
        const double nx = -dy / len, ny = dx / len, r = s.u / 2.0;
        for (double t : {0.25, 0.75}) {
          const double mx = p1.x + t * dx, my = p1.y + t * dy;
          for (double side : {1.0, -1.0})
            EXPECT_NEAR(fingers.Coverage(beam, {mx + side * r * nx, my + side * r * ny, r}), 0.5, 1e-6)
                << "beam " << beam;
        }
        const sim::Finger aside{(p1.x + p2.x) / 2 + nx * 1.5 * s.u, (p1.y + p2.y) / 2 + ny * 1.5 * s.u, 2};
        // Exact zero is right here: 1.5 units off the line, a finger of radius 2 does not reach
        // the beam at all, so no rounding is involved.
        EXPECT_EQ(fingers.Coverage(beam, aside), 0.0) << "beam " << beam;
        ++listed;
      }
    }
  }
  EXPECT_EQ(listed, desc.beams.size());
}

template <typename E>
void CheckGenerated(const Case& c, std::uint8_t noCandidate) {
  // The same description builds the image and drives the finger model, so any disagreement found
  // below comes from how the engine reads the pattern.
  const sim::SeriesDescription desc = *sim::DescribeSeries(c.series, c.shape);
  Loaded<E> e(sim::BuildScanPattern(desc));
  ASSERT_EQ(e.result, 0);
  ASSERT_NE(e.handle.state, nullptr);
  const EngineStateCore& s = e.State().core;
  EXPECT_EQ(static_cast<std::uint16_t>(s.totalBeams), desc.beams.size());
  EXPECT_EQ(static_cast<std::uint8_t>(s.gap), c.shape.gap);
  for (std::uint32_t b = 0; b < desc.beams.size(); ++b)
    ASSERT_EQ(dev::LoadU32(e.buffer.data() + Ref<std::uint32_t>(s.beamWordsFirst).off + 4 * b), 0x20000000u) << b;
  CheckAgainstFingerModel(e, desc);

  sim::FingerModel fingers(desc);
  fingers.SetFingers({{0, 0, 3.0 * s.u}});
  sim::SimFrame frame;
  EngineArena& a = e.Arena();
  // Repeated frames show whether anything is left behind: space not given back would add up from
  // one frame to the next.
  for (int i = 0; i < 20; ++i) {
    fingers.NextFrame(frame);
    // Taken from the handle on every pass rather than kept across FeedFrame. Time stamp, count and
    // bytes must all be filled in before the frame is fed.
    EngineFrame* spare = e.handle.spare;
    spare->timeStamp = frame.timeStamp;
    spare->beamCount = static_cast<std::uint16_t>(frame.data.size());
    std::copy(frame.data.begin(), frame.data.end(), FrameBytes(spare));
    EXPECT_EQ(E::FeedFrame(e.handle), 0);
    EXPECT_EQ(E::ProcessFrame(e.handle, nullptr), noCandidate);
    // Both ends have to be back at their marks after each single frame, not just after the last
    // one.
    EXPECT_EQ(static_cast<std::uint32_t>(a.top), static_cast<std::uint32_t>(a.frameMark));
    EXPECT_EQ(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.lowBase));
  }
}

}  // namespace

TEST(GeneratedPatterns, LoadInTheirEngineWithTheDefaultWorkBuffer) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.series) + " " + std::to_string(c.shape.x) + " x " + std::to_string(c.shape.y) +
                 " sides " + std::to_string(c.shape.sides) + " gap " + std::to_string(c.shape.gap));
    // R8A1 is the series for engine H, the others load in engine A. The engines report a frame
    // without candidates by different results, so the expected one is passed along.
    if (std::string(c.series) == "R8A1") CheckGenerated<EngineH>(c, result::kNoCandidateH);
    else CheckGenerated<EngineA>(c, result::kNoCandidateA);
  }
}

TEST(GeneratedPatterns, EngineAZoneGridAndEngineHZoneRecords) {
  Loaded<EngineA> a(sim::BuildScanPattern(sim::DescribeR7A2()));
  ASSERT_EQ(a.result, 0);
  const EngineStateCore& sa = a.State().core;
  // The two references bound the cells as bytes, so the count is checked through the size of a
  // record: 28 for engine A, 128 for engine H below.
  EXPECT_EQ(Ref<std::uint8_t>(sa.zoneCellsEnd).off - Ref<std::uint8_t>(sa.zoneCellsFirst).off, 28 * sizeof(ZoneCellA));
  Loaded<EngineH> h(sim::BuildScanPattern(sim::DescribeR8A1()));
  ASSERT_EQ(h.result, 0);
  const EngineStateCore& sh = h.State().core;
  const auto* cells = reinterpret_cast<const ZoneCellH*>(h.buffer.data() + Ref<std::uint8_t>(sh.zoneCellsFirst).off);
  ASSERT_EQ(Ref<std::uint8_t>(sh.zoneCellsEnd).off - Ref<std::uint8_t>(sh.zoneCellsFirst).off, 128 * sizeof(ZoneCellH));
  // Each record's scan area (+16) holds its cell (+24).
  for (int k = 0; k < 128; ++k) {
    // A cell's record is an offset into the pattern image and not into the work buffer.
    const std::uint8_t* rec = h.image.data() + static_cast<std::uint32_t>(cells[k].record);
    // Each cell owns one bit of a 128-bit mask in four words: cell 37 has bit 5 of word 1. The
    // whole word is compared, so a second bit in it would fail.
    EXPECT_EQ(dev::LoadU32(rec + 4 * (k / 32)), 1u << (k % 32));
    EXPECT_LE(dev::LoadI16(rec + 16), dev::LoadI16(rec + 24));
    EXPECT_LE(dev::LoadI16(rec + 18), dev::LoadI16(rec + 26));
    EXPECT_GE(dev::LoadI16(rec + 20), dev::LoadI16(rec + 28));
    EXPECT_GE(dev::LoadI16(rec + 22), dev::LoadI16(rec + 30));
    // The cell itself must have some width; the containment checks alone would also accept an
    // empty one.
    EXPECT_LT(dev::LoadI16(rec + 24), dev::LoadI16(rec + 28));
  }
}
