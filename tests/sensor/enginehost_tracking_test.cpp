// The tracker end to end: the simulated frame's fingers go through the engine
// host frame by frame, as the frame thread drives it, and the Tracks the
// host's touch view gives are checked against where the fingers really are.
// Every scenario runs on each series of the series list whose engine makes
// Tracks (sim/EngineSeries.h), on the geometries of Runs(). Every test
// prints the largest position error it measured per axis, in u.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/DevConfig.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "sim/EngineSeries.h"
#include "tracking_rig.h"

using rig::Live;
using rig::Rig;
using rig::TrackView;

namespace {

// A series on one geometry of its frame: the element size u and the
// divisor d of its geometry head.
struct Run {
  sim::EngineSeries series;
  std::uint8_t unit = 40, divisor = 8;
  bool honours = false;  // the frame scans only what the engine asks for

  std::string Name() const {
    std::string name = series.name;
    if (unit != 40 || divisor != 8) name += " u" + std::to_string(unit) + "/d" + std::to_string(divisor);
    return honours ? name + " honouring" : name;
  }
  friend void PrintTo(const Run& r, std::ostream* os) { *os << r.Name(); }
  // The series' default shape (R7J0's boards hold at most 36 elements).
  rig::RigOptions Options(rig::RigOptions o) const {
    o.shape = sim::DefaultShape(series.name);
    o.shape.unit = unit;
    o.shape.divisor = divisor;
    o.honours = honours;
    return o;
  }
};

// Engine B's constants all scale with u and its size limits with u/d: it
// runs on two geometries other than the default one. Every other series runs
// on its default.
const Run kGeometries[] = {{*sim::FindEngineSeries("R7F1"), 8, 1}, {*sim::FindEngineSeries("R7F1"), 12, 2}};

std::vector<Run> Runs() {
  std::vector<Run> out;
  for (const sim::EngineSeries& s : sim::TrackingSeries()) {
    bool listed = false;
    for (const Run& g : kGeometries)
      if (std::string(g.series.name) == s.name) {
        out.push_back(g);
        listed = true;
      }
    if (!listed) out.push_back({s});
    // A frame that takes the engine's answer runs once more honouring it.
    if (sim::DescribeSeries(s.name)->answer != sim::ScanAnswer::None) out.push_back({s, 40, 8, true});
  }
  return out;
}

class TrackingEndToEnd : public ::testing::TestWithParam<Run> {};

// Frames an unmatched Track coasts in state 3 before it is lost: two in
// engine A; three in engine H, and in engine B once the Track is 100 ms old;
// none in engines D and F.
int CoastFrames(const sim::EngineSeries& s) { return sim::CoastFramesAfterLift(s); }

// Frames before the first finger: the model's warm-up and the beams'
// references settling.
constexpr int kWarmUp = 100;
// A touch is down with its id within this many frames of the finger landing.
constexpr int kDownWithin = 5;
// ... and within this many when its candidate has few exclusive beams.
constexpr int kSharedDownWithin = 8;

// The largest error per axis over a run, of the Track's current position and
// of the point it reports.
struct Errors {
  double x = 0, y = 0;
  int samples = 0;
  void Add(double dx, double dy) {
    x = std::max(x, std::abs(dx));
    y = std::max(y, std::abs(dy));
    ++samples;
  }
  void Merge(const Errors& o) {
    x = std::max(x, o.x);
    y = std::max(y, o.y);
    samples += o.samples;
  }
};

// One row per scenario, printed when the program ends (ctest runs one test
// per program, so each prints its own rows).
class ErrorTable : public ::testing::Environment {
 public:
  static ErrorTable& Get() { return *table_; }
  void Add(const std::string& series, const std::string& scenario, const Errors& current, const Errors& output,
           double u) {
    rows_.push_back({series, scenario, current, output, u});
  }
  void TearDown() override {
    if (rows_.empty()) return;
    std::printf("\n%-12s %-40s %22s %22s\n", "", "", "current position", "reported point");
    std::printf("%-12s %-40s %7s %7s %6s %7s %7s %6s\n", "series", "scenario", "max dx", "max dy", "n", "max dx",
                "max dy", "n");
    for (const Row& r : rows_) {
      std::printf("%-12s %-40s %6.2fu %6.2fu %6d", r.series.c_str(), r.scenario.c_str(), r.current.x / r.u,
                  r.current.y / r.u, r.current.samples);
      if (r.output.samples > 0)
        std::printf(" %6.2fu %6.2fu %6d\n", r.output.x / r.u, r.output.y / r.u, r.output.samples);
      else std::printf(" %22s\n", "none reported");
    }
  }

 private:
  struct Row {
    std::string series, scenario;
    Errors current, output;
    double u;
  };
  std::vector<Row> rows_;
  static ErrorTable* table_;
};
ErrorTable* ErrorTable::table_ = static_cast<ErrorTable*>(::testing::AddGlobalTestEnvironment(new ErrorTable));

std::string Describe(const std::vector<TrackView>& tracks) {
  std::string s;
  for (const TrackView& t : tracks) {
    char b[96];
    std::snprintf(b, sizeof b, " [state %d id %d at (%g,%g)]", t.state, t.id, t.x, t.y);
    s += b;
  }
  return s.empty() ? " none" : s;
}

// The Track nearest a finger.
const TrackView* Nearest(const std::vector<TrackView>& tracks, const sim::Finger& f) {
  const TrackView* best = nullptr;
  for (const TrackView& t : tracks)
    if (best == nullptr || std::hypot(t.x - f.x, t.y - f.y) < std::hypot(best->x - f.x, best->y - f.y)) best = &t;
  return best;
}

std::uint8_t IdleResult(const Rig& r) {
  return r.EngineH() ? engine::result::kNoCandidateH : engine::result::kNoCandidateA;
}

// ---------------------------------------------------------------------------
// Idle: noisy frames from the start give no Track and the "no candidate"
// result every frame, and nothing stays at the low end of the arena.

void Idle(const Run& g) {
  Rig r(g.series.name, g.Options({.seed = 7, .noise = 4}));
  ASSERT_TRUE(r.Loaded());
  for (int n = 0; n < 1000; ++n) {
    ASSERT_TRUE(r.Step()) << n;
    ASSERT_EQ(r.Result(), IdleResult(r)) << "frame " << n;
    ASSERT_TRUE(r.Tracks().empty()) << "frame " << n << Describe(r.Tracks());
    ASSERT_TRUE(r.ArenaAtMarks()) << n;
    ASSERT_TRUE(r.LowEndEmpty()) << n;
  }
}

TEST_P(TrackingEndToEnd, IdleFramesMakeNoTrack) { Idle(GetParam()); }

// ---------------------------------------------------------------------------
// Press and hold at a 10 x 10 grid over the active area, each press on a
// fresh engine: one Track, down with id 1 within kDownWithin frames, then
// held with the same Track and id. A point whose finger lies 3u or more
// inside the active area is interior and asserted within u per axis; nearer
// the edge the touch must be found and its error is printed.

struct Grid {
  int holdFrames;  // at every point
};

bool Interior(Rig& r, double x, double y) {
  const double m = 3 * r.U();
  return x >= r.Left() + m && x <= r.Left() + r.Width() - m && y >= r.Top() + m && y <= r.Top() + r.Height() - m;
}

void PressAndHoldGrid(const Run& g, int holdFrames) {
  const std::string label = g.Name();
  const char* series = label.c_str();
  Errors interior, interiorOut, edge, edgeOut;
  double u = 0;
  for (int gy = 0; gy < 10; ++gy)
    for (int gx = 0; gx < 10; ++gx) {
      Rig r(g.series.name, g.Options({.seed = static_cast<std::uint32_t>(1 + gx + 10 * gy)}));
      ASSERT_TRUE(r.Loaded());
      u = r.U();
      ASSERT_EQ(r.Run(kWarmUp), kWarmUp);
      // Diameters 2u and 3u in turn.
      const sim::Finger f{r.Left() + r.Width() * (gx + 0.5) / 10, r.Top() + r.Height() * (gy + 0.5) / 10,
                          (gx + gy) % 2 ? 1.5 * u : u};
      const bool inside = Interior(r, f.x, f.y);
      SCOPED_TRACE(std::string(series) + " finger at (" + std::to_string(f.x) + "," + std::to_string(f.y) + ") r " +
                   std::to_string(f.radius));
      r.SetFingers({f});
      std::uint32_t key = 0;
      int downAt = -1;
      for (int n = 1; n <= kDownWithin && downAt < 0; ++n) {
        ASSERT_TRUE(r.Step());
        const std::vector<TrackView> live = Live(r.Tracks());
        if (live.size() == 1 && live[0].state == engine::track_state::kDownWithId && live[0].id == 1) {
          downAt = n;
          key = live[0].key;
        }
      }
      ASSERT_GE(downAt, 1) << "no Track down with id 1 within " << kDownWithin << " frames:" << Describe(r.Tracks());
      Errors& e = inside ? interior : edge;
      Errors& eo = inside ? interiorOut : edgeOut;
      Errors point, pointOut;
      for (int n = 0; n < holdFrames; ++n) {
        ASSERT_TRUE(r.Step());
        const std::vector<TrackView> live = Live(r.Tracks());
        ASSERT_EQ(live.size(), 1u) << "held frame " << n << ":" << Describe(live);
        const TrackView& t = live[0];
        ASSERT_EQ(t.key, key) << "held frame " << n;
        ASSERT_EQ(t.id, 1) << "held frame " << n;
        ASSERT_EQ(t.state, engine::track_state::kDownWithId) << "held frame " << n;
        point.Add(t.x - f.x, t.y - f.y);
        if (t.hasOutput) pointOut.Add(t.outX - f.x, t.outY - f.y);
      }
      if (inside) {
        EXPECT_LE(point.x, u) << "interior error x";
        EXPECT_LE(point.y, u) << "interior error y";
        EXPECT_LE(pointOut.x, u) << "interior error x, reported point";
        EXPECT_LE(pointOut.y, u) << "interior error y, reported point";
      }
      // Every held frame but the first few reports a point.
      EXPECT_GE(pointOut.samples, holdFrames - kDownWithin - sim::StillStartFrames(g.series));
      e.Merge(point);
      eo.Merge(pointOut);
    }
  const std::string hold = " (" + std::to_string(holdFrames * 10) + " ms)";
  ErrorTable::Get().Add(series, "press and hold, interior" + hold, interior, interiorOut, u);
  ErrorTable::Get().Add(series, "press and hold, near the edge" + hold, edge, edgeOut, u);
}

constexpr int kHoldFiveSeconds = 500;

TEST_P(TrackingEndToEnd, PressAndHoldOnAGrid) { PressAndHoldGrid(GetParam(), kHoldFiveSeconds); }

// ---------------------------------------------------------------------------
// Lift: the finger taken away leaves its Track unmatched; it coasts with its
// id (CoastFrames), goes lost 7, 8, 9 and is freed.
// A Track younger than 500 ms leaves a released point there for 800 ms, an
// older one none. The next press gets the id after the last one given,
// wrapping to 1 above the maximum touches.

struct LiftCase {
  std::uint8_t maxTouches;
  std::vector<std::uint8_t> ids;  // of the presses in turn
};

void LiftAndPressAgain(const Run& g) {
  const std::string label = g.Name();
  const char* series = label.c_str();
  const std::vector<LiftCase> cases = {{10, {1, 2, 3, 4}}, {2, {1, 2, 1, 2}}, {1, {1, 1, 1}}};
  for (const LiftCase& c : cases) {
    Rig r(g.series.name, g.Options({.maxTouches = c.maxTouches}));
    ASSERT_TRUE(r.Loaded());
    SCOPED_TRACE(std::string(series) + " maximum touches " + std::to_string(c.maxTouches));
    ASSERT_EQ(r.Run(kWarmUp), kWarmUp);
    const double u = r.U();
    // A frame's unmatched Track: coasting in state 3, then lost.
    std::vector<int> end(static_cast<std::size_t>(CoastFrames(g.series)), 3);
    end.insert(end.end(), {7, 8, 9});
    for (std::size_t p = 0; p < c.ids.size(); ++p) {
      // Each press elsewhere, so no press lands near the one before; short
      // (300 ms) and long (600 ms) presses in turn.
      const sim::Finger f{r.Left() + r.Width() * (0.2 + 0.2 * p), r.Top() + r.Height() * (p % 2 ? 0.3 : 0.7), 1.25 * u};
      const bool shortPress = p % 2 == 0;
      SCOPED_TRACE("press " + std::to_string(p + 1) + (shortPress ? " (short)" : " (long)"));
      r.SetFingers({f});
      const int held = shortPress ? 30 : 60;
      ASSERT_EQ(r.Run(held), held);
      std::vector<TrackView> live = Live(r.Tracks());
      ASSERT_EQ(live.size(), 1u) << Describe(live);
      ASSERT_EQ(live[0].state, engine::track_state::kDownWithId);
      EXPECT_EQ(live[0].id, c.ids[p]);
      const std::uint32_t key = live[0].key;
      const std::uint8_t id = live[0].id;
      r.SetFingers({});
      std::vector<int> seen;
      for (std::size_t n = 0; n <= end.size(); ++n) {
        ASSERT_TRUE(r.Step());
        live = Live(r.Tracks());
        if (live.empty()) break;
        ASSERT_EQ(live.size(), 1u) << Describe(live);
        ASSERT_EQ(live[0].key, key);
        EXPECT_EQ(live[0].id, id) << "the id is kept until the Track is freed";
        seen.push_back(live[0].state);
      }
      EXPECT_EQ(seen, end);
      EXPECT_TRUE(r.Tracks().empty()) << Describe(r.Tracks());
      const std::vector<rig::PointView> released = r.ReleasedPoints();
      if (shortPress && sim::KeepsReleasedPoints(g.series)) {
        ASSERT_EQ(released.size(), 1u);
        EXPECT_LE(std::abs(released[0].x - f.x), u);
        EXPECT_LE(std::abs(released[0].y - f.y), u);
        // It ages out after 800 ms, and then nothing is left at the low end.
        ASSERT_EQ(r.Run(78), 78);
        EXPECT_EQ(r.ReleasedPoints().size(), 1u);
        ASSERT_EQ(r.Run(4), 4);
      }
      EXPECT_TRUE(r.ReleasedPoints().empty());
      EXPECT_TRUE(r.LowEndEmpty());
      ASSERT_EQ(r.Run(10), 10);
    }
  }
}

TEST_P(TrackingEndToEnd, LiftEndsTheTrackAndIdsRotate) { LiftAndPressAgain(GetParam()); }

// ---------------------------------------------------------------------------
// Two fingers 8u apart on a diagonal, a row and a column: two Tracks with ids
// 1 and 2, each on its finger, and never a third.

void TwoFingers(const Run& g) {
  const std::string label = g.Name();
  const char* series = label.c_str();
  struct Case {
    const char* name;
    double dx, dy;  // from one finger to the other, in u
  };
  const std::vector<Case> cases = {{"diagonal", 8, 8}, {"rising diagonal", 8, -8}, {"row", 8, 0}, {"column", 0, 8}};
  Errors all, allOut;
  double u = 0;
  for (const Case& c : cases) {
    Rig r(g.series.name, g.Options({.seed = 3}));
    ASSERT_TRUE(r.Loaded());
    SCOPED_TRACE(std::string(series) + " " + c.name);
    u = r.U();
    ASSERT_EQ(r.Run(kWarmUp), kWarmUp);
    const double cx = r.Left() + r.Width() / 2, cy = r.Top() + r.Height() / 2;
    const std::vector<sim::Finger> fingers = {{cx - c.dx * u / 2, cy - c.dy * u / 2, 1.25 * u},
                                              {cx + c.dx * u / 2, cy + c.dy * u / 2, 1.25 * u}};
    r.SetFingers(fingers);
    // Two fingers on a row or a column share the beams along it: fewer
    // exclusive beams each, so they go down only when older than 50 ms.
    std::vector<TrackView> live;
    for (int n = 1; n <= kSharedDownWithin; ++n) {
      ASSERT_TRUE(r.Step());
      live = Live(r.Tracks());
      ASSERT_LE(live.size(), 2u) << "frame " << n << ":" << Describe(live);
    }
    ASSERT_EQ(live.size(), 2u) << Describe(live);
    std::set<int> ids;
    for (const TrackView& t : live) ids.insert(t.id);
    EXPECT_EQ(ids, (std::set<int>{1, 2})) << Describe(live);
    std::map<std::uint32_t, std::uint8_t> keys;
    for (const TrackView& t : live) keys[t.key] = t.id;
    Errors e, eo;
    for (int n = 0; n < 200; ++n) {
      ASSERT_TRUE(r.Step());
      live = Live(r.Tracks());
      ASSERT_EQ(live.size(), 2u) << "frame " << n << ":" << Describe(live);
      for (const sim::Finger& f : fingers) {
        const TrackView& t = *Nearest(live, f);
        ASSERT_TRUE(keys.count(t.key)) << "frame " << n << ": a new Track";
        ASSERT_EQ(keys[t.key], t.id) << "frame " << n;
        ASSERT_EQ(t.state, engine::track_state::kDownWithId) << "frame " << n;
        e.Add(t.x - f.x, t.y - f.y);
        if (t.hasOutput) eo.Add(t.outX - f.x, t.outY - f.y);
      }
      ASSERT_NE(Nearest(live, fingers[0])->key, Nearest(live, fingers[1])->key)
          << "frame " << n << ":" << Describe(live);
    }
    EXPECT_LE(e.x, u);
    EXPECT_LE(e.y, u);
    all.Merge(e);
    allOut.Merge(eo);
  }
  ErrorTable::Get().Add(series, "two fingers 8u apart", all, allOut, u);
}

TEST_P(TrackingEndToEnd, TwoFingersGiveTwoTracks) { TwoFingers(GetParam()); }

// ---------------------------------------------------------------------------
// The touch view reads the state and writes nothing in it: the work buffer is
// the same byte for byte after a read. A short buffer gets the first Tracks
// in list order and the count of all of them; a host without an engine has none.

void TouchViewReadsOnly(const Run& g) {
  Rig r(g.series.name, g.Options({.seed = 5}));
  ASSERT_TRUE(r.Loaded());
  ASSERT_EQ(r.Run(kWarmUp), kWarmUp);
  const double u = r.U(), cx = r.Left() + r.Width() / 2, cy = r.Top() + r.Height() / 2;
  r.SetFingers({{cx - 6 * u, cy - 6 * u, 1.25 * u}, {cx + 6 * u, cy + 6 * u, 1.25 * u}});
  ASSERT_EQ(r.Run(20), 20);
  const std::uint8_t* buffer = r.Host().workBuffer();
  const std::vector<std::uint8_t> before(buffer, buffer + r.Host().workBufferSize());
  std::array<engine::TrackValue, 16> all{};
  const std::size_t n = r.Host().Tracks(all);
  ASSERT_GE(n, 2u);
  ASSERT_LE(n, all.size());
  std::array<engine::TrackValue, 1> one{};
  EXPECT_EQ(r.Host().Tracks(one), n);
  EXPECT_EQ(one[0].key, all[0].key);
  EXPECT_EQ(one[0].id, all[0].id);
  EXPECT_EQ(r.Host().Tracks({}), n);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer));
  int down = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const engine::TrackValue& t = all[i];
    if (t.state != engine::track_state::kDownWithId) continue;
    ++down;
    EXPECT_TRUE(t.down);
    EXPECT_EQ(t.flags & engine::kTrackDown, engine::kTrackDown);
    EXPECT_NE(t.id, engine::kNoTouchId);
    EXPECT_TRUE(t.reports);
  }
  EXPECT_EQ(down, 2);

  rig::PlainSection sections;
  sensor::EngineHost empty(sections);
  EXPECT_EQ(empty.Tracks(all), 0u);
}

TEST_P(TrackingEndToEnd, TouchViewReadsOnly) { TouchViewReadsOnly(GetParam()); }

// ---------------------------------------------------------------------------
// A finger moving on a line and on a circle at a steady speed: the Track
// keeps its id, stays within u plus the distance of three frames of the
// finger, and follows it with slope 1 on each axis.

// Least-squares slope of got against want.
double Slope(const std::vector<double>& want, const std::vector<double>& got) {
  double mw = 0, mg = 0;
  for (std::size_t i = 0; i < want.size(); ++i) mw += want[i], mg += got[i];
  mw /= want.size();
  mg /= got.size();
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    sxy += (want[i] - mw) * (got[i] - mg), sxx += (want[i] - mw) * (want[i] - mw);
  return sxx > 0 ? sxy / sxx : 0;
}

void Moving(const Run& g) {
  const std::string label = g.Name();
  const char* series = label.c_str();
  struct Case {
    const char* name;
    bool circle;
    double speed;  // u per frame
  };
  const std::vector<Case> cases = {{"line", false, 0.25},  {"line", false, 1},  {"line", false, 2},
                                   {"circle", true, 0.25}, {"circle", true, 1}, {"circle", true, 2}};
  for (const Case& c : cases) {
    // Engine B pairs a Track at rest (speed 0) only with a candidate less
    // than 3u away in |dx| + |dy|. A finger that starts off at 2u a frame
    // along the diagonal moves 2.75u so (u8/d1: 14.3 + 7.7), and its
    // candidate, each centre within u/2 of the finger, 4u (20 + 12 on 24;
    // u12/d2: 30 + 18 on 36): the Track coasts out and a new one takes
    // the next id. On the circle at u12/d2 the first step measures exactly
    // 3u (5 + 31), and at u8/d1 the reported y slope is 0.93.
    if (g.series.engine == 'b' && c.speed > 1) continue;
    Rig r(g.series.name, g.Options({.seed = 5}));
    ASSERT_TRUE(r.Loaded());
    const double u = r.U(), v = c.speed * u;
    SCOPED_TRACE(std::string(series) + " " + c.name + " at " + std::to_string(c.speed) + "u a frame");
    ASSERT_EQ(r.Run(kWarmUp), kWarmUp);
    const double cx = r.Left() + r.Width() / 2, cy = r.Top() + r.Height() / 2;
    // The line from 6u inside one corner towards the opposite one; the circle
    // of radius 12u about the centre.
    const double x0 = r.Left() + 6 * u, y0 = r.Top() + 6 * u, x1 = r.Left() + r.Width() - 6 * u,
                 y1 = r.Top() + r.Height() - 6 * u;
    const double length = c.circle ? 2 * M_PI * 12 * u : std::hypot(x1 - x0, y1 - y0);
    const int frames = static_cast<int>(length / v);
    auto at = [&](int n) {
      const double s = static_cast<double>(n) / frames;
      if (c.circle)
        return sim::Finger{cx + 12 * u * std::cos(2 * M_PI * s), cy + 12 * u * std::sin(2 * M_PI * s), 1.25 * u};
      return sim::Finger{x0 + (x1 - x0) * s, y0 + (y1 - y0) * s, 1.25 * u};
    };
    r.SetFingers({at(0)});
    ASSERT_EQ(r.Run(20), 20);
    std::vector<TrackView> live = Live(r.Tracks());
    ASSERT_EQ(live.size(), 1u) << Describe(live);
    ASSERT_EQ(live[0].state, engine::track_state::kDownWithId);
    const std::uint32_t key = live[0].key;
    const std::uint8_t id = live[0].id;
    Errors e, eo;
    std::vector<double> wx, wy, gx, gy, ox, oy, owx, owy;
    for (int n = 1; n <= frames; ++n) {
      const sim::Finger f = at(n);
      r.SetFingers({f});
      ASSERT_TRUE(r.Step());
      live = Live(r.Tracks());
      ASSERT_EQ(live.size(), 1u) << "frame " << n << ":" << Describe(live);
      const TrackView& t = live[0];
      ASSERT_EQ(t.key, key) << "frame " << n;
      ASSERT_EQ(t.id, id) << "frame " << n;
      e.Add(t.x - f.x, t.y - f.y);
      wx.push_back(f.x), wy.push_back(f.y), gx.push_back(t.x), gy.push_back(t.y);
      if (t.hasOutput) {
        eo.Add(t.outX - f.x, t.outY - f.y);
        owx.push_back(f.x), owy.push_back(f.y), ox.push_back(t.outX), oy.push_back(t.outY);
      }
    }
    EXPECT_LE(e.x, u + 3 * v);
    EXPECT_LE(e.y, u + 3 * v);
    EXPECT_NEAR(Slope(wx, gx), 1.0, 0.05);
    EXPECT_NEAR(Slope(wy, gy), 1.0, 0.05);
    // The reported (smoothed) point, in every frame of the move. Engine B's
    // path trails its Track by more: the control point follows only outside
    // the dead zone and the path advances by a speed-limited step, 1.5-1.8u
    // at 0.25u a frame on the line at u8/d1 and a reported circle of 0.945
    // its radius at 1u a frame (its Track no longer runs ahead to hide it).
    const bool path = g.series.engine == 'b';
    EXPECT_EQ(ox.size(), wx.size()) << "frames with a reported point";
    EXPECT_LE(eo.x, u + (path ? 4 : 3) * v) << "reported points";
    EXPECT_LE(eo.y, u + (path ? 4 : 3) * v) << "reported points";
    // Engine E's pen stays still while a sample is within 2u: at 2u a frame
    // on the circle it holds some frames, and the reported circle comes out
    // a little smaller (its slope about 0.95).
    if (!(g.series.engine == 'e' && c.circle && c.speed >= 2) &&
        (c.speed < 1 || sim::ReportsFastMovesAtSpeed(g.series))) {
      EXPECT_NEAR(Slope(owx, ox), 1.0, path ? 0.07 : 0.05) << "reported points";
      EXPECT_NEAR(Slope(owy, oy), 1.0, path ? 0.07 : 0.05) << "reported points";
    }
    char name[64];
    std::snprintf(name, sizeof name, "moving on a %s, %.2gu a frame", c.name, c.speed);
    ErrorTable::Get().Add(series, name, e, eo, u);
  }
}

TEST_P(TrackingEndToEnd, MovingFingerKeepsItsTrack) { Moving(GetParam()); }

// ---------------------------------------------------------------------------
// Maximum touches N with N + 1 fingers: never more than N ids, never one id
// twice; the fingers beyond N stay down without an id.

void MaximumTouches(const Run& g) {
  const std::string label = g.Name();
  const char* series = label.c_str();
  for (const std::uint8_t maximum : {std::uint8_t{2}, std::uint8_t{4}}) {
    Rig r(g.series.name, g.Options({.maxTouches = maximum, .seed = 11}));
    ASSERT_TRUE(r.Loaded());
    SCOPED_TRACE(std::string(series) + " maximum touches " + std::to_string(maximum));
    ASSERT_EQ(r.Run(kWarmUp), kWarmUp);
    r.SetFingers(rig::Spread(r, maximum + 1, 1.25 * r.U()));
    std::size_t mostIds = 0;
    for (int n = 0; n < 200; ++n) {
      ASSERT_TRUE(r.Step());
      std::set<int> ids;
      for (const TrackView& t : Live(r.Tracks()))
        if (t.id != engine::kNoTouchId) {
          ASSERT_TRUE(ids.insert(t.id).second)
              << "frame " << n << ": id " << int(t.id) << " twice:" << Describe(r.Tracks());
          ASSERT_GE(t.id, 1);
          ASSERT_LE(t.id, maximum);
        }
      mostIds = std::max(mostIds, ids.size());
    }
    // All N ids are in use, and the finger left over is down without one.
    EXPECT_EQ(mostIds, maximum);
    int waiting = 0;
    for (const TrackView& t : Live(r.Tracks())) waiting += t.down && t.id == engine::kNoTouchId;
    EXPECT_EQ(waiting, 1) << Describe(r.Tracks());
  }
}

TEST_P(TrackingEndToEnd, MaximumTouchesLimitsTheIds) { MaximumTouches(GetParam()); }

// ---------------------------------------------------------------------------
// Six fingers come and go over 1,000 frames while the host configures the
// engine with a lower maximum (tag 4) three times: no id is ever held twice
// or past the maximum of the moment.

void LoweringTheMaximum(const Run& g) {
  if (!sim::LowersMaximumByTag4(g.series)) GTEST_SKIP() << g.Name() << ": the engine takes no maximum from tag 4";
  Rig r(g.series.name, g.Options({.maxTouches = 6, .seed = 13}));
  ASSERT_TRUE(r.Loaded());
  SCOPED_TRACE(g.Name());
  ASSERT_EQ(r.Run(kWarmUp), kWarmUp);
  const std::vector<sim::Finger> spread = rig::Spread(r, 6, 1.25 * r.U());
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  bool on[6] = {};
  int maximum = 6, mostIds = 0;
  const struct {
    int frame;
    std::uint8_t value;
  } lowerings[] = {{250, 4}, {500, 2}, {750, 3}};
  for (int frame = 0; frame < 1000; ++frame) {
    for (const auto& l : lowerings)
      if (l.frame == frame) {
        // The defaults the host gives the series.
        dev::DevConfig cfg;
        dev::MakeDefaultDevConfig(sensor::TraitsOf(sensor::SeriesType{g.series.seriesType}).defaultConfigLetter, cfg);
        cfg.MaxContactsLimit = l.value;
        r.Host().ConfigureEngine(&cfg);
        ASSERT_EQ(r.Host().lastConfigureResult(), engine::result::kOk) << "frame " << frame;
        maximum = l.value;
      }
    if (frame % 4 == 0) {
      for (bool& f : on)
        if (next() % 5 == 0) f = !f;
      std::vector<sim::Finger> fingers;
      for (int i = 0; i < 6; ++i)
        if (on[i]) fingers.push_back(spread[static_cast<std::size_t>(i)]);
      r.SetFingers(fingers);
    }
    ASSERT_TRUE(r.Step()) << "frame " << frame;
    std::set<int> ids;
    for (const TrackView& t : Live(r.Tracks()))
      if (t.id != engine::kNoTouchId) {
        ASSERT_TRUE(ids.insert(t.id).second)
            << "frame " << frame << ": id " << int(t.id) << " twice:" << Describe(r.Tracks());
        ASSERT_GE(t.id, 1) << "frame " << frame;
        ASSERT_LE(t.id, maximum) << "frame " << frame;
      }
    mostIds = std::max(mostIds, static_cast<int>(ids.size()));
  }
  EXPECT_GE(mostIds, 2) << "the run never had two touches";
}

TEST_P(TrackingEndToEnd, LoweringTheMaximumKeepsIdsUnique) { LoweringTheMaximum(GetParam()); }

// ---------------------------------------------------------------------------
// Work-buffer sizes from the smallest that makes the engine up to the
// default, ten fingers: every frame runs, the top end is back at its frame
// mark after each, ids stay unique, and once the fingers are gone and the
// released points have aged out the low end is empty again.

void BufferSweep(const Run& g) {
  const std::string label = g.Name();
  const char* series = label.c_str();
  const std::int32_t defaultSize = g.series.workSize;
  std::int32_t minimum = defaultSize;
  for (std::int32_t lo = 0, hi = defaultSize; lo <= hi;) {
    const std::int32_t mid = (lo + hi) / 2;
    if (Rig(g.series.name, g.Options({.workSize = mid})).Loaded()) {
      minimum = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  int sizes = 0, mostTracks = 0;
  // Dense just above the smallest size, where the Tracks run out of room.
  for (std::int32_t k = 0;; ++k) {
    const std::int32_t size = std::min(minimum + k * k * 2, defaultSize);
    Rig r(g.series.name, g.Options({.workSize = size, .seed = static_cast<std::uint32_t>(size)}));
    ASSERT_TRUE(r.Loaded()) << size;
    ASSERT_EQ(r.Run(kWarmUp), kWarmUp) << size;
    const std::vector<sim::Finger> fingers = rig::Spread(r, 10, 1.25 * r.U());
    r.SetFingers(fingers);
    for (int n = 0; n < 120; ++n) {
      if (n == 20) {
        // With the defaultSize room each finger has its own Track with an id.
        if (size == defaultSize && sim::SeparatesTenFingers(g.series)) {
          const std::vector<TrackView> live = Live(r.Tracks());
          std::set<std::uint32_t> on;
          for (const sim::Finger& f : fingers) {
            const TrackView* t = Nearest(live, f);
            ASSERT_TRUE(t != nullptr);
            EXPECT_LE(std::hypot(t->x - f.x, t->y - f.y), r.U()) << Describe(live);
            EXPECT_NE(t->id, engine::kNoTouchId) << Describe(live);
            on.insert(t->key);
          }
          EXPECT_EQ(on.size(), fingers.size()) << Describe(live);
        }
        r.SetFingers({});
      }
      ASSERT_TRUE(r.Step()) << size << " frame " << n;
      ASSERT_TRUE(r.ArenaAtMarks()) << size << " frame " << n;
      std::set<int> ids;
      const std::vector<TrackView> live = Live(r.Tracks());
      mostTracks = std::max(mostTracks, static_cast<int>(live.size()));
      for (const TrackView& t : live)
        if (t.id != engine::kNoTouchId) {
          ASSERT_TRUE(ids.insert(t.id).second) << size << " frame " << n << Describe(live);
        }
    }
    EXPECT_TRUE(r.Tracks().empty()) << size << Describe(r.Tracks());
    EXPECT_TRUE(r.LowEndEmpty()) << size;
    ++sizes;
    if (size == defaultSize) break;
  }
  std::printf("%s: %d buffer sizes from %d to %d, at defaultSize %d Tracks alive\n", series, sizes, minimum,
              defaultSize, mostTracks);
}

TEST_P(TrackingEndToEnd, BufferSizeSweepWithTenFingers) { BufferSweep(GetParam()); }

// ---------------------------------------------------------------------------
// A global beam reset: one frame in which every beam reads two thirds of its
// level leaves most beams half blocked, and the beam tracker resets them all
// with a 3 s hold-off. While it runs no touch is found: the held finger's
// Track coasts, is lost through 7, 8, 9 and its id goes back to the ring
// (the only id, with a maximum of one). The finger lifts half-way, so that
// its beams learn their clear levels again, and once the hold-off is over the
// press comes back down with that id. Only engine E holds its touches back
// during the hold-off: the scenario runs on its series only.

std::vector<Run> HoldOffRuns() {
  std::vector<Run> out;
  for (const Run& g : Runs())
    if (g.series.engine == 'e') out.push_back(g);
  return out;
}

class GlobalResetEndToEnd : public ::testing::TestWithParam<Run> {};

void GlobalReset(const Run& g) {
  Rig r(g.series.name, g.Options({.maxTouches = 1, .seed = 9}));
  ASSERT_TRUE(r.Loaded());
  ASSERT_EQ(r.Run(kWarmUp), kWarmUp);
  const double u = r.U();
  const sim::Finger f{r.Left() + r.Width() / 2, r.Top() + r.Height() / 2, 1.25 * u};
  r.SetFingers({f});
  ASSERT_EQ(r.Run(30), 30);
  std::vector<TrackView> live = Live(r.Tracks());
  ASSERT_EQ(live.size(), 1u) << Describe(live);
  ASSERT_EQ(live[0].state, engine::track_state::kDownWithId);
  ASSERT_EQ(live[0].id, 1);
  const std::uint32_t key = live[0].key;

  sim::SimFrame dim;
  r.Model().NextFrame(dim);
  for (std::uint8_t& b : dim.data) b = static_cast<std::uint8_t>(b * 2 / 3);
  r.Load(dim);
  ASSERT_TRUE(r.Deliver());
  ASSERT_EQ(static_cast<std::int32_t>(r.Core().beamResetHoldOff), 3000) << "the reset did not fire";
  const std::uint32_t resetAt = r.Time();
  // The reset frame itself finds no touch: the Track's first miss.
  std::vector<int> seen;
  live = Live(r.Tracks());
  ASSERT_EQ(live.size(), 1u) << Describe(live);
  seen.push_back(live[0].state);
  bool lifted = false;
  while (r.Time() - resetAt < 3000) {
    if (!lifted && r.Time() - resetAt >= 1500) {
      r.SetFingers({});
      lifted = true;
    }
    ASSERT_TRUE(r.Step());
    live = Live(r.Tracks());
    ASSERT_LE(live.size(), 1u) << Describe(live);
    if (!live.empty()) {
      ASSERT_EQ(live[0].key, key) << "a new Track during the hold-off";
      EXPECT_EQ(live[0].id, 1) << "the id is kept until the Track is freed";
      seen.push_back(live[0].state);
    } else {
      EXPECT_EQ(r.Result(), IdleResult(r)) << "at " << r.Time() - resetAt << " ms";
    }
  }
  std::vector<int> end(static_cast<std::size_t>(CoastFrames(g.series)), engine::track_state::kDownWithId);
  end.insert(end.end(), {7, 8, 9});
  EXPECT_EQ(seen, end);
  EXPECT_EQ(static_cast<std::int32_t>(r.Core().beamResetHoldOff), 0) << "the rule armed again";

  r.SetFingers({f});
  int downAt = -1;
  for (int n = 1; n <= kDownWithin && downAt < 0; ++n) {
    ASSERT_TRUE(r.Step());
    live = Live(r.Tracks());
    if (live.size() == 1 && live[0].state == engine::track_state::kDownWithId && live[0].id == 1) downAt = n;
  }
  ASSERT_GE(downAt, 1) << "the press after the hold-off:" << Describe(r.Tracks());
  EXPECT_LE(std::abs(live[0].x - f.x), u);
  EXPECT_LE(std::abs(live[0].y - f.y), u);
}

// Engines A and H: once a moving finger stops, the reported point comes to
// rest short of it and stays there. The point filter pulls its target only
// to within the step limit of the extrapolated point (the limit settles at
// u/2 on a still finger), and with the speed count at 0 a step of a few
// units truncates to nothing, so the output keeps the place where the last
// step left it: up to about 0.6u behind, never ahead.
TEST(PointFilterEndToEnd, AStoppedFingerIsReportedShortOfItAndTheReportRests) {
  for (const char* series : {"R7A2", "R8A1"})
    for (const double step : {0.1, 0.25}) {
      rig::RigOptions o;
      o.shape.unit = 16;
      o.shape.divisor = 1;
      Rig r(series, o);
      ASSERT_TRUE(r.Loaded());
      r.Run(100);
      const double u = r.U();
      double x = r.Left() + r.Width() / 2 - 8 * u + 0.3 * u;
      const double y = r.Top() + r.Height() / 2 + 0.2 * u;
      for (int i = 0; i < 64; ++i) {
        x += step * u;
        r.SetFingers({{x, y, 1.5 * u}});
        ASSERT_TRUE(r.Step());
      }
      r.Run(20);
      std::vector<TrackView> live = Live(r.Tracks());
      ASSERT_EQ(live.size(), 1u) << series;
      ASSERT_TRUE(live[0].hasOutput) << series;
      const double restX = live[0].outX, restY = live[0].outY;
      EXPECT_GT(x - restX, 0.2 * u) << series << " step " << step;
      EXPECT_LT(x - restX, 0.75 * u) << series << " step " << step;
      for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(r.Step());
        live = Live(r.Tracks());
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0].outX, restX) << series << " frame " << i;
        EXPECT_EQ(live[0].outY, restY) << series << " frame " << i;
      }
    }
}

// The series' default shape with element size u and divisor d.
rig::RigOptions AtGeometry(const char* series, std::uint8_t unit, std::uint8_t divisor) {
  rig::RigOptions o;
  o.shape = sim::DefaultShape(series);
  o.shape.unit = unit;
  o.shape.divisor = divisor;
  return o;
}

// Engine B: a moving finger's Track (the centre of its candidate's box)
// neither runs ahead of it nor stays ahead once it stops. A blocked beam that
// released 8 above its lowest reading came free as soon as the finger began
// to leave it and stayed clear, nearly covered, when the finger stopped: the
// Track ran 0.4-0.55u ahead and rested 0.45-0.6u ahead.
TEST(BeamTrackerEndToEnd, EngineBsTrackFollowsAMovingFingerAndRestsOnIt) {
  const struct {
    double step, dx, dy;  // u a frame, direction
  } cases[] = {{0.1, 1, 0}, {0.1, 0, 1}, {0.25, 1, 0}, {0.25, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.step) + " along " + (c.dx != 0 ? "x" : "y"));
    Rig r("R7F1", AtGeometry("R7F1", 16, 1));
    ASSERT_TRUE(r.Loaded());
    r.Run(100);
    const double u = r.U();
    double x = r.Left() + r.Width() / 2 - 8 * u * c.dx + 0.3 * u, y = r.Top() + r.Height() / 2 - 8 * u * c.dy + 0.2 * u;
    auto lead = [&] {
      const std::vector<TrackView> live = Live(r.Tracks());
      EXPECT_EQ(live.size(), 1u) << Describe(live);
      return live.empty() ? 0.0 : ((live[0].x - x) * c.dx + (live[0].y - y) * c.dy) / u;
    };
    double sum = 0;
    int n = 0;
    for (int i = 0; i < 64; ++i) {
      x += c.step * u * c.dx;
      y += c.step * u * c.dy;
      r.SetFingers({{x, y, 1.5 * u}});
      ASSERT_TRUE(r.Step());
      if (i >= 24) sum += lead(), ++n;
    }
    EXPECT_LT(std::abs(sum / n), 0.2) << "mean lead while moving, u";
    r.Run(36);
    EXPECT_LT(std::abs(lead()), 0.25) << "after the stop, u";
  }
}

// Engine C: a Track goes down only when its candidate has an exclusive
// Shadow. Of five spread fingers, the one at cell (6.5, 4.5) shares its row
// Shadow with (25.5, 5.5) (1u apart in y) and its column Shadow with
// (8.5, 18.5) (2u apart in x); both its Candidates have more than one link,
// so their crossing counts no exclusive Shadow, and its Track stays up
// (state 1) on the shared row's box, about 1.2u off in y, while the other
// four go down.
TEST(DownRuleEndToEnd, EngineCsTrackWithoutAnExclusiveShadowNeverGoesDown) {
  Rig r("R7E1", AtGeometry("R7E1", 12, 2));
  ASSERT_TRUE(r.Loaded());
  r.Run(100);
  const double u = r.U();
  std::vector<sim::Finger> fingers;
  for (const auto& [cx, cy] : {std::pair{6.5, 4.5}, {25.5, 5.5}, {16.5, 11.5}, {8.5, 18.5}, {24.5, 17.5}})
    fingers.push_back({r.Left() + cx * u, r.Top() + cy * u, 1.5 * u});
  r.SetFingers(fingers);
  for (int n = 0; n < 30; ++n) {
    ASSERT_TRUE(r.Step());
    if (n < 4) continue;
    const std::vector<TrackView> live = Live(r.Tracks());
    ASSERT_EQ(live.size(), fingers.size()) << "frame " << n << Describe(live);
    int down = 0;
    for (const TrackView& t : live) {
      const bool first = std::abs(t.x - fingers[0].x) < u && std::abs(t.y - fingers[0].y) < 1.5 * u;
      const engine::TrackHead& h = r.Arena().At(engine::Ref<engine::TrackH>{t.key})->head;
      if (first) {
        EXPECT_EQ(t.state, 1) << "frame " << n;
        EXPECT_EQ(h.candidateExclusive, 0) << "frame " << n;
      } else {
        down += t.state == engine::track_state::kDownWithId;
      }
    }
    EXPECT_EQ(down, 4) << "frame " << n << Describe(live);
  }
}

// One engine of each family: a Track is the centre of its candidate's box;
// the box's corners are crossing points, each coordinate truncated toward
// zero, and the centre's halves truncate toward zero too. The origin is the
// frame's centre, so a still finger is placed toward the centre by up to
// about a device unit, on either side of it alike (on engine B about half a
// unit of it is the centre's halving).
TEST(BoxCentreEndToEnd, CrossingPointsAndHalvesTruncateTowardZeroSoAFingerIsPlacedTowardTheCentre) {
  for (const char* series : {"R7A2", "R7F1", "R7E2"})
    for (const double side : {1.0, -1.0}) {
      SCOPED_TRACE(std::string(series) + (side > 0 ? " right and below" : " left and above"));
      double sum[2] = {0, 0};
      int n = 0;
      for (const double offset : {0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875}) {
        rig::RigOptions o = AtGeometry(series, 16, 1);
        o.noise = 0;
        Rig r(series, o);
        ASSERT_TRUE(r.Loaded());
        r.Run(100);
        const double u = r.U();
        const double x = r.Left() + r.Width() / 2 + side * (4.5 + offset) * u,
                     y = r.Top() + r.Height() / 2 + side * (3.5 + offset) * u;
        r.SetFingers({{x, y, 1.5 * u}});
        r.Run(30);
        const std::vector<TrackView> live = Live(r.Tracks());
        ASSERT_EQ(live.size(), 1u) << Describe(live);
        sum[0] += live[0].x - x, sum[1] += live[0].y - y, ++n;
      }
      for (int axis = 0; axis < 2; ++axis) {
        EXPECT_LE(side * sum[axis] / n, 0) << "axis " << axis << ": mean error, device units";
        EXPECT_GE(side * sum[axis] / n, -1.5) << "axis " << axis << ": mean error, device units";
      }
    }
}

TEST_P(GlobalResetEndToEnd, TouchesAreHeldBackDuringTheHoldOff) { GlobalReset(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Series, GlobalResetEndToEnd, ::testing::ValuesIn(HoldOffRuns()),
                         [](const auto& info) { return std::string(info.param.series.name); });

INSTANTIATE_TEST_SUITE_P(Series, TrackingEndToEnd, ::testing::ValuesIn(Runs()), [](const auto& info) {
  std::string n = info.param.Name();
  for (char& c : n)
    if (c == ' ' || c == '/') c = '_';
  return n;
});

}  // namespace
