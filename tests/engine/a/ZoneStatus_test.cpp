// Engine A's answer to the device frame after frame (zone timer, hold-offs,
// lost Tracks' cells, the slow-Track level), and the position mapping of the
// calibration areas and icon groups, on engines made from hand-written images
// and parameter blocks. Expected figures are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/EngineFixture.h"
#include "../support/Scene.h"
#include "engine/a/EngineA.h"
#include "engine/a/PoliciesA.h"
#include "engine/stages/ZoneStatus.h"

using namespace engine;
using enginefixture::Made;
using sectionimage::ImageLayout;

namespace {

constexpr std::uint32_t kAllCells = 0x1FFFFFFEu;  // the 28 cells of the 7 x 4 grid
constexpr std::uint32_t kLevel7 = 0xE0000000u;

std::uint32_t CellBit(int k) { return 2u << k; }

// The parameter block: head, CalRects, then an optional icon field (tag 0x80).
struct Params {
  sectionimage::Out o;
  std::uint8_t calRects = 0, groups = 0;
  // A CalRect of the given output size; the touch origin and the two half
  // axes in logical units, the monitor 1920 x 1080 at the origin.
  Params& CalRect(std::int32_t width, std::int32_t height, std::int16_t ox = 16384, std::int16_t oy = 16384,
                  std::int16_t hdx = -16384, std::int16_t hdy = 0, std::int16_t vdx = 0, std::int16_t vdy = 16384) {
    for (int i = 0; i < 11; ++i) o.U8(0);
    o.U8(0);  // rotation
    for (std::int32_t v : {0, 0, 1920, 1080, 0, 0, width, height}) o.U32(static_cast<std::uint32_t>(v));
    for (int i = 0; i < 4; ++i) o.U8(0);  // stretches
    for (std::int16_t v : {ox, oy, hdx, hdy, vdx, vdy}) o.U16(static_cast<std::uint16_t>(v));
    ++calRects;
    return *this;
  }
  struct Icon {
    std::int16_t left, top, right, bottom;
  };
  struct Group {
    std::int16_t ox, oy, hdx, hdy, vdx, vdy;
    std::uint16_t rectWidth, rectHeight;
    std::vector<Icon> icons;  // key entries, one row
  };
  // Pool offset and size, the directory, an empty pool, then each group: its
  // 24-byte head and one 12-byte record per entry.
  Params& Icons(const std::vector<Group>& gs) {
    sectionimage::Out v;
    const std::uint32_t pool = 4 + 4 * static_cast<std::uint32_t>(gs.size());
    v.U16(pool), v.U16(0);
    std::uint32_t at = pool;
    for (const Group& g : gs) {
      const std::uint32_t len = 24 + 12 * static_cast<std::uint32_t>(g.icons.size());
      v.U16(at), v.U16(len);
      at += len;
    }
    for (const Group& g : gs) {
      v.U8(0), v.U8(0), v.U8(1), v.U8(static_cast<std::uint32_t>(g.icons.size()));
      for (std::uint32_t x : {50u, 50u, std::uint32_t{g.rectWidth}, std::uint32_t{g.rectHeight}}) v.U16(x);
      for (std::int16_t x : {g.ox, g.oy, g.hdx, g.hdy, g.vdx, g.vdy}) v.U16(static_cast<std::uint16_t>(x));
      for (const Icon& i : g.icons) {
        v.U8(0x01), v.U8(0x41), v.U8(0), v.U8(0);
        for (std::int16_t x : {i.left, i.top, i.right, i.bottom}) v.U16(static_cast<std::uint16_t>(x));
      }
    }
    icons = v.b;
    groups = static_cast<std::uint8_t>(gs.size());
    return *this;
  }
  std::vector<std::uint8_t> icons;
  std::vector<std::uint8_t> Done() const {
    sectionimage::Out b;
    b.U16(0), b.U8(0xB2), b.U8(0);
    b.U32(0x800);  // use the CalRects and the icon groups
    for (int i = 8; i < 25; ++i) b.U8(0);
    b.U8(calRects), b.U8(0), b.U8(groups);
    b.Put(o.b);
    if (!icons.empty()) {
      b.U8(0x80), b.U16(static_cast<std::uint32_t>(icons.size()));
      b.Put(icons);
    }
    dev::StoreU16(b.b.data(), static_cast<std::uint16_t>(b.b.size()));
    return b.b;
  }
};

// A real engine A (7 x 4 cells over x -160..160, y -80..80, u 40) whose
// zone stage is driven frame by frame.
struct Zone {
  Made<EngineA> m;
  EngineStateA& st = m.State();
  EngineStateCore& s = st.core;
  EngineArena& a = m.Arena();
  explicit Zone(ImageLayout layout = {}) : m(layout) {}

  TrackA& AddTrack(std::uint8_t state, std::int16_t px, std::int16_t py, std::uint16_t age = 0,
                   std::uint16_t speed = 0) {
    const std::uint32_t off = ArenaTakeLow(a, sizeof(TrackA));
    std::memset(a.Base() + off, 0, sizeof(TrackA));
    auto& t = *a.At(Ref<TrackA>{off});
    t.head.state = state;
    t.head.predictedX = px;
    t.head.predictedY = py;
    t.head.age = age;
    t.head.speed = speed;
    t.next = Ref<TrackA>{Ref<Track>(s.tracks).off};
    s.tracks = Ref<Track>{off};
    return t;
  }
  void NoTracks() { s.tracks = Ref<Track>{}; }
  // Flag bytes: one per row, then one per column.
  void Flags(const std::vector<int>& rows, const std::vector<int>& columns) {
    std::uint8_t* f = a.Base() + Ref<std::uint8_t>(s.zoneFlagsFirst).off;
    std::memset(f, 0, static_cast<std::size_t>(s.zoneRows + s.zoneColumns));
    for (int r : rows) f[r] = 255;
    for (int c : columns) f[s.zoneRows + c] = 255;
  }
  void AllFlags() { Flags({0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6}); }
  // Past the zone timer, at a given requested level.
  void TimerOver(std::uint32_t requested) {
    st.zoneTimer = 0;
    st.requestedScanLevel = requested;
  }
  std::uint32_t Frame() {
    UpdateZoneStatusA(st);
    return st.statusWord;
  }
};

}  // namespace

TEST(ZoneStatus, SwitchOffAlwaysAsksTheRequestedLevelWithEveryCell) {
  for (const std::uint32_t requested : {0u, 0x20000000u, kLevel7}) {
    Zone z;
    ASSERT_EQ(z.m.result, 0);
    z.s.zoneStatusSwitch = 0;
    z.st.requestedScanLevel = requested;
    z.AddTrack(8, -560, -480, 400, 0);
    for (int frame = 0; frame < 200; ++frame) {
      if (frame == 100) z.AllFlags();
      ASSERT_EQ(z.Frame(), requested | 0x1FFFFFFEu) << requested << " frame " << frame;
      ASSERT_EQ(static_cast<std::uint32_t>(z.st.ownZoneMask), 0x1FFFFFFEu);
    }
  }
}

TEST(ZoneStatus, GridWithoutCellsAltersItsAnswerByTheHoldOff) {
  ImageLayout noCells;
  noCells.columns = 0;
  for (const std::uint8_t scanLevelSwitch : {1, 0}) {
    Zone z(noCells);
    ASSERT_EQ(z.m.result, 0);
    ASSERT_FALSE(Ref<std::uint8_t>(z.s.zoneCellsFirst));
    z.s.scanLevelSwitch = scanLevelSwitch;
    // 150 frames of the zone timer ask for everything, then the hold-off counts frames.
    std::vector<std::uint32_t> expect(150, 0xFFFFFFFFu);
    if (scanLevelSwitch != 0) {
      expect.insert(expect.end(), 50, 0x1FFFFFFFu);
      expect.push_back(0xFFFFFFFFu);
      for (int round = 0; round < 3; ++round) {
        expect.insert(expect.end(), 10, 0x1FFFFFFFu);
        expect.push_back(0xFFFFFFFFu);
      }
    } else {
      expect.insert(expect.end(), 84, 0xFFFFFFFFu);
    }
    std::vector<std::uint32_t> got;
    for (std::size_t i = 0; i < expect.size(); ++i) got.push_back(z.Frame());
    EXPECT_EQ(got, expect) << "scan-level switch " << int(scanLevelSwitch);
    EXPECT_EQ(static_cast<std::uint32_t>(z.st.ownZoneMask), 0u);
  }
}

TEST(ZoneStatus, ZoneTimerLasts1500MsAfterEachReset) {
  struct Case {
    std::uint8_t interval;
    int timerFrames;
  };
  for (const Case c : {Case{10, 150}, Case{7, 215}, Case{250, 6}}) {
    Zone z;
    z.s.frameInterval = c.interval;
    z.AllFlags();
    for (int pass = 0; pass < 2; ++pass) {
      int frames = 0;
      while (z.Frame() == 0xFFFFFFFFu && frames < 1000) ++frames;
      EXPECT_EQ(frames, c.timerFrames) << int(c.interval) << " pass " << pass;
      // After the timer: every flagged cell at the requested level 7.
      EXPECT_EQ(static_cast<std::uint32_t>(z.st.statusWord), kLevel7 | kAllCells);
      EXPECT_EQ(static_cast<std::uint32_t>(z.st.ownZoneMask), kAllCells);
      EngineA::ResetBeams(z.st);
      z.AllFlags();
    }
  }
}

TEST(ZoneStatus, CellsByRowAndColumnFlags) {
  struct Case {
    std::vector<int> rows, columns;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{1}, {}, 0},
      {{}, {3}, 0},
      {{1}, {2}, CellBit(1 * 7 + 2)},
      {{0, 3}, {6}, CellBit(6) | CellBit(27)},
      {{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6}, kAllCells},
  };
  Zone z;
  for (const Case& c : cases) {
    z.Flags(c.rows, c.columns);
    EXPECT_EQ(ZoneCellMask(z.st), c.mask) << c.rows.size() << " rows, " << c.columns.size() << " columns";
  }
}

// Cell 0 reaches 10u beyond the active area: (-560, -480) is its corner and
// lies in no other cell. The Track has the given state in successive frames,
// then goes away; the mask of every frame is recorded.
TEST(ZoneStatus, LostTrackKeepsItsCellForTenMsOfIntervals) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> states;
    std::int16_t x, y;
    std::uint8_t interval;
    std::vector<std::uint32_t> masks;
  };
  const std::uint32_t c0 = CellBit(0);
  const Case cases[] = {
      {"state 8 at 2 ms", {8}, -560, -480, 2, {c0, c0, c0, c0, c0, 0, 0}},
      {"state 8 at 3 ms", {8}, -560, -480, 3, {c0, c0, c0, c0, 0, 0}},
      {"state 8 at 10 ms", {8}, -560, -480, 10, {c0, 0, 0}},
      {"state 8 again re-arms", {8, 8}, -560, -480, 2, {c0, c0, c0, c0, c0, c0, 0}},
      {"a Track seen there later does not shorten it", {8, 9, 9}, -560, -480, 2, {c0, c0, c0, c0, c0, 0}},
      {"state 7: the frames it is seen in", {7, 7}, -560, -480, 2, {c0, c0, 0, 0}},
      {"state 9", {9}, -560, -480, 2, {c0, 0}},
      {"just outside the cell", {8}, -561, -480, 2, {0, 0}},
      {"in every cell of its column", {7}, -560, 0, 2, {c0 | CellBit(7) | CellBit(14) | CellBit(21), 0}},
  };
  for (const Case& c : cases) {
    Zone z;
    z.TimerOver(0);
    z.s.frameInterval = c.interval;
    TrackA& t = z.AddTrack(c.states[0], c.x, c.y);
    std::vector<std::uint32_t> got;
    for (std::size_t f = 0; f < c.masks.size(); ++f) {
      if (f < c.states.size()) t.head.state = c.states[f];
      if (f == c.states.size()) z.NoTracks();
      z.Frame();
      got.push_back(z.st.ownZoneMask);
    }
    EXPECT_EQ(got, c.masks) << c.what;
  }
}

TEST(ZoneStatus, OldSlowTracksAskForLevel7) {
  struct T {
    std::uint16_t age, speed;
  };
  struct Case {
    const char* what;
    std::uint32_t requested, current;
    std::vector<T> tracks;
    std::uint32_t expect;
  };
  // u = 40: the limit is 10, 20 while the current answer has level 7.
  const std::uint32_t level2 = 0x40000000u, asked = level2 | kAllCells, seven = kLevel7 | kAllCells;
  const Case cases[] = {
      {"no Track", level2, 0, {}, asked},
      {"old and at the limit", level2, 0, {{301, 10}}, seven},
      {"old and above the limit", level2, 0, {{301, 11}}, asked},
      {"300 ms is not old", level2, 0, {{300, 0}}, asked},
      {"at level 7 the limit doubles", level2, seven, {{301, 20}}, seven},
      {"above the doubled limit", level2, seven, {{301, 21}}, asked},
      {"level 6 keeps the single limit", level2, 0xC0000000u | kAllCells, {{301, 20}}, asked},
      {"a young fast Track is not looked at", level2, 0, {{301, 5}, {100, 500}}, seven},
      {"one old fast Track is enough to stay", level2, 0, {{301, 5}, {400, 50}}, asked},
      {"level 7 requested", kLevel7, 0, {{10, 500}}, seven},
      {"level 0 requested", 0, 0, {{10, 500}}, kAllCells},
  };
  for (const Case& c : cases) {
    Zone z;
    z.TimerOver(c.requested);
    z.AllFlags();
    for (const T& t : c.tracks) z.AddTrack(3, 0, 0, t.age, t.speed);
    z.st.statusWord = c.current;
    EXPECT_EQ(z.Frame(), c.expect) << c.what;
  }
}

// Through whole frames of a generated pattern: idle frames mark no cell (the
// first groups are listed without Shadows), so after the zone timer the
// hold-off sequence runs; a finger asks for the cells of the columns and rows
// its Shadows cross.
TEST(ZoneStatus, WholeFramesAskForTheCellsTheFingerCrosses) {
  scene::Scene<EngineA> sc(*sim::DescribeSeries("R7A2"));
  ASSERT_EQ(sc.CreateResult(), 0);
  const EngineStateCore& s = sc.Core();
  ASSERT_EQ(s.zoneColumns * s.zoneRows, 28);
  std::vector<std::uint32_t> expect(150, 0xFFFFFFFFu);
  expect.insert(expect.end(), 50, 0x1FFFFFFFu);
  expect.push_back(0xFFFFFFFFu);
  expect.insert(expect.end(), 10, 0x1FFFFFFFu);
  expect.push_back(0xFFFFFFFFu);
  std::vector<std::uint32_t> got;
  for (std::size_t i = 0; i < expect.size(); ++i) {
    sc.Step();
    got.push_back(sc.State().statusWord);
  }
  EXPECT_EQ(got, expect);

  // Cells are 365 x 400 widened by 10u = 400: a finger of radius 60 at the
  // centre lies in columns 2 to 4 and in every row.
  sc.SetFingers({{s.activeX + s.activeWidth / 2.0, s.activeY + s.activeHeight / 2.0, 1.5 * s.u}});
  std::uint32_t cells = 0;
  for (int r = 0; r < 4; ++r) cells |= CellBit(7 * r + 2) | CellBit(7 * r + 3) | CellBit(7 * r + 4);
  for (int i = 0; i < 5; ++i) {
    sc.Step();
    EXPECT_EQ(static_cast<std::uint32_t>(sc.State().ownZoneMask), cells) << i;
    EXPECT_EQ(static_cast<std::uint32_t>(sc.State().statusWord),
              static_cast<std::uint32_t>(sc.State().requestedScanLevel) | cells)
        << i;
  }
}

// ---- Position mapping -------------------------------------------------------

namespace {

struct AreaSpec {
  std::int16_t hsx, hsy, hdx, hdy, vsx, vsy, vdx, vdy;
  std::int16_t hLength, vLength, hHalf, vHalf, hLimit, vLimit;
  std::int32_t cx, cy, left, right, bottom, top;
};

CalArea Area(const AreaSpec& p) {
  CalArea c{};
  c.hStartX = p.hsx, c.hStartY = p.hsy, c.hDeltaX = p.hdx, c.hDeltaY = p.hdy;
  c.vStartX = p.vsx, c.vStartY = p.vsy, c.vDeltaX = p.vdx, c.vDeltaY = p.vdy;
  c.hLength = p.hLength, c.vLength = p.vLength, c.hHalf = p.hHalf, c.vHalf = p.vHalf;
  c.hLimit = p.hLimit, c.vLimit = p.vLimit;
  c.centreX = p.cx, c.centreY = p.cy;
  c.leftExtent = p.left, c.rightExtent = p.right, c.bottomExtent = p.bottom, c.topExtent = p.top;
  return c;
}

struct Mapped {
  std::int32_t x, y, distance;
  bool operator==(const Mapped&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Mapped& m) {
  return o << "(" << m.x << ", " << m.y << ", " << m.distance << ")";
}
Mapped Of(const CalArea& c) { return {c.mappedX, c.mappedY, c.distance}; }

}  // namespace

TEST(CalAreaMapping, MapsByTheSignedDistancesFromBothAxes) {
  // The default rectangle as Configure makes it (u 40, stretch left 10, scale 4).
  const CalArea plain = Area(
      {160, 0, -320, 0, 0, -80, 0, 160, -320, -160, 160, 80, 100, 20, 3840, 2160, 5040, 3840, 2160, 2160});
  // A 3-4-5 rotation about device (220, 140): axes (240, 180) and (-120, 160).
  const CalArea rotated = Area(
      {100, 50, 240, 180, 280, 60, -120, 160, 300, 200, 150, 100, 90, 40, 1000, 500, 1000, 910, 600, 500});
  // Extents whose products with the distances pass 32 bits.
  const CalArea wide = Area({-16000, 0,     32000, 0,     0, -16000, 0,      32000,  32000,  32000,
                             16000,  16000, 15940, 15940, 0, 0,      100000, 100000, 100000, 100000});
  struct Case {
    const char* what;
    const CalArea& area;
    std::int32_t x, y;
    Mapped expect;
  };
  const Case cases[] = {
      // a = 80, b = 40: x = 3840 - 5040 x 80 / 160, y = 2160 + 2160 x 40 / 80, 40 - 20 beyond.
      {"plain inside", plain, 80, 40, {1320, 3240, 20}},
      {"plain corner", plain, -160, -80, {7680, 0, 60 + 60}},
      {"plain, a = -1", plain, -1, 0, {3864, 2160, 0}},
      {"rotated centre", rotated, 220, 140, {1000, 500, 0}},
      {"rotated horizontal start", rotated, 100, 50, {0, 500, 150 - 90}},
      {"rotated vertical start", rotated, 280, 60, {1000, 0, 100 - 40}},
      // a = -2960 / 200 = -14 (not -15), x = 1000 - (910 x -14) / 150 = 1000 + 84 (not 85);
      // b = 420 / 300 = 1, y = 500 + 6.
      {"rotated, truncated toward zero", rotated, 231, 150, {1084, 506, 0}},
      // a = -1440 / 200 = -7, x = 1000 + 42; b = -1620 / 300 = -5, y = 500 - 25.
      {"rotated, negative quotients", rotated, 229, 140, {1042, 475, 0}},
      // a = -720, b = 160: beyond both limits by 630 and 120.
      {"rotated far", rotated, 700, 700, {5368, 1460, 750}},
      // a = 32768, b = 32767: 100000 x 32768 / 16000 = 204800.
      {"wide", wide, -32768, 32767, {-204800, 204793, 16828 + 16827}},
  };
  for (const Case& c : cases) {
    CalArea area = c.area;
    EXPECT_TRUE(MapToCalArea(c.x, c.y, area)) << c.what;
    EXPECT_EQ(Of(area), c.expect) << c.what;
  }
  // A zero half length is never divided by: nothing is written.
  CalArea broken = plain;
  broken.hHalf = 0;
  broken.mappedX = 7, broken.mappedY = 8, broken.distance = 9;
  EXPECT_FALSE(MapToCalArea(0, 0, broken));
  EXPECT_EQ(Of(broken), (Mapped{7, 8, 9}));
}

TEST(CalAreaMapping, ConfiguredRectangleReachesItsEdgesAtItsAxisEnds) {
  // The touch origin at the active area's centre, the axes to its edges; the
  // output rectangle 1920 x 1080 at scale 4, so 7680 x 4320.
  Made<EngineA> m(ImageLayout{}, 0, Params().CalRect(1920, 1080).Done());
  ASSERT_EQ(m.result, 0);
  CalArea& area = *m.Arena().At(Ref<CalArea>(m.State().core.calAreas));
  struct Case {
    std::int32_t x, y;
    Mapped expect;
  };
  // The margins are 3u/2 inside the axis ends.
  for (const Case& c : {Case{0, 0, {3840, 2160, 0}}, Case{160, 0, {0, 2160, 60}}, Case{-160, 0, {7680, 2160, 60}},
                        Case{0, -80, {3840, 0, 60}}, Case{0, 80, {3840, 4320, 60}}, Case{100, 20, {1440, 2700, 0}}}) {
    ASSERT_TRUE(MapToCalArea(c.x, c.y, area));
    EXPECT_EQ(Of(area), c.expect) << c.x << ", " << c.y;
  }
}

TEST(CalAreaMapping, FindBlendsTheAreasWithin3u) {
  // Area 1: the default rectangle, distance |x| - 100 on y = 0. Area 2: 1600
  // wide, its touch origin 40 device units to the left (logical 12288), so
  // distance |x + 40| - 100. The list holds area 2 first.
  Made<EngineA> m(ImageLayout{}, 0, Params().CalRect(1920, 1080).CalRect(1600, 1080, 12288).Done());
  ASSERT_EQ(m.result, 0);
  EngineArena& a = m.Arena();
  CalArea* second = a.At(Ref<CalArea>(m.State().core.calAreas));
  ASSERT_NE(second, nullptr);
  CalArea* first = a.At(Ref<CalArea>(second->next));
  ASSERT_NE(first, nullptr);
  struct Case {
    const char* what;
    std::int32_t x;
    const CalArea* best;
    Mapped expect;
  };
  const Case cases[] = {
      // Distances 0 and u = 40: (120 x 1440 + 80 x 400) / 200.
      {"distances 0 and u", 100, first, {1024, 2160, 0}},
      // Both 0: the first in the list is the best, the weights are equal: (2640 + 1400) / 2.
      {"equal distances", 50, second, {2020, 2160, 0}},
      // 100 and 140: only one within 3u, nothing blends.
      {"one within 3u", 200, first, {-960, 2160, 100}},
      {"none within 3u", 400, first, {-5760, 2160, 300}},
  };
  for (const Case& c : cases) {
    const CalArea* got = FindCalArea(c.x, 0, m.State().core);
    EXPECT_EQ(got, c.best) << c.what;
    if (got != nullptr) {
      EXPECT_EQ(Of(*got), c.expect) << c.what;
    }
  }
  Made<EngineA> none(ImageLayout{}, 0, Params().Done());
  ASSERT_EQ(none.result, 0);
  EXPECT_EQ(FindCalArea(0, 0, none.State().core), nullptr);
}

TEST(IconLookup, GroupAndIconInListOrder) {
  // Group A (first in the block): the whole active area, output 300 x 60, so
  // x maps to 150 - 150 x / 160; icons 100-140, 150-199 and 200-300 wide.
  // Group B (second): origin x 160, axes 40 long, held for 60 <= x <= 260.
  // Lists run newest first: B is group 1; A's icons are numbered 3, 2, 1.
  const Params::Group groupA{
      16384, 16384, -16384, 0, 0, 16384, 300, 60, {{100, 0, 140, 60}, {150, 0, 199, 60}, {200, 0, 300, 60}}};
  const Params::Group groupB{32767, 16384, -4096, 0, 0, 16384, 300, 60, {{0, 0, 300, 60}}};
  const std::vector<std::uint8_t> withArea = Params().CalRect(1920, 1080).Icons({groupA, groupB}).Done();
  const std::vector<std::uint8_t> noArea = Params().Icons({groupA, groupB}).Done();
  Made<EngineA> m(ImageLayout{}, 0, withArea);
  Made<EngineA> bare(ImageLayout{}, 0, noArea);
  ASSERT_EQ(m.result, 0);
  ASSERT_EQ(bare.result, 0);
  ASSERT_FALSE(Ref<CalArea>(bare.State().core.calAreas));
  struct Case {
    const char* what;
    bool areas;
    std::int16_t x, y;
    std::uint8_t group, icon;
    std::int16_t iconLeft;  // of the entry returned; -1 for none
  };
  const Case cases[] = {
      {"A's first entry", true, 50, 0, 2, 3, 100},  // 150 - 46
      {"A's second entry", true, 0, 0, 2, 2, 150},
      {"A's third entry", true, -100, 0, 2, 1, 200},   // 150 + 93
      {"between A's icons", true, 10, 0, 255, 0, -1},  // 141
      {"B", true, 160, 0, 1, 1, 0},
      // B holds it before A, though its icon does not: 150 + 150 x 60 / 40.
      {"B first, past its icon", true, 100, 0, 255, 0, -1},
      // Outside every group by more than 3u; the area's distance |y| - 20.
      {"within 3u + 3u/2 of the area", true, 0, 200, 0, 0, -1},
      {"beyond 3u + 3u/2", true, 0, 201, 255, 0, -1},
      {"no areas at all", false, 0, 1000, 0, 0, -1},
      {"no areas, in a group", false, 0, 0, 2, 2, 150},
  };
  for (const Case& c : cases) {
    Made<EngineA>& e = c.areas ? m : bare;
    TrackA t{};
    t.head.currentX = c.x;
    t.head.currentY = c.y;
    t.iconGroup = 7;
    t.icon = 7;
    const std::uint8_t* entry = LocateIcon(t, e.State(), e.params.data());
    EXPECT_EQ(static_cast<int>(t.iconGroup), c.group) << c.what;
    EXPECT_EQ(static_cast<int>(t.icon), c.icon) << c.what;
    if (c.iconLeft < 0) {
      EXPECT_EQ(entry, nullptr) << c.what;
    } else {
      ASSERT_NE(entry, nullptr) << c.what;
      EXPECT_EQ(entry[0], 0x01) << c.what;
      EXPECT_EQ(dev::LoadI16(entry + 4), c.iconLeft) << c.what;
    }
  }
}
