// Engine B's tracker driven frame by frame: hand-built TouchCandidates laid
// into the arena's top end after AgeTracks, where the candidate stage leaves
// them, then UpdateTracks. u = 40 in the default image.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineBFixture.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/TrackRecord.h"
#include "engine/stages/Tracker.h"
#include "support/LaidCandidates.h"

namespace engineb_test {

using engine::TrackH;

// A TouchCandidate: a box around (x, y); w, h 0 mean 2u.
struct Cand {
  std::int32_t x = 0, y = 0;
  std::int32_t w = 0, h = 0;
  std::uint8_t kind = 0;  // below 64: a crossing; 0x40 / 0x80 single axis
  std::uint8_t exclusive = 6;
};

struct TrackBench : Engine {
  std::int32_t u = 0;

  explicit TrackBench(std::uint8_t maxTouches = 10, std::uint8_t smoothing = 0) {
    EXPECT_EQ(Create(kDefaultWork, maxTouches), 0);
    engine::EngineStateCore& s = Core();
    u = s.u;
    s.smoothingSteps = smoothing;
    s.frameData = Ref<std::uint8_t>(h.current->data);
  }
  engine::EngineStateCore& Core() { return St().core; }

  // Lays the candidates at the top end, first in the list first.
  void Lay(const std::vector<Cand>& cands) {
    engine::EngineStateCore& s = Core();
    s.touchCandidates = Ref<engine::TouchCandidate>{};
    for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
      const Cand& c = *it;
      const std::int32_t w = c.w != 0 ? c.w : 2 * u, h = c.h != 0 ? c.h : 2 * u;
      ASSERT_TRUE(support::LayTouchCandidate(s, {c.x, c.y, w, h, c.kind, c.exclusive, c.exclusive}));
    }
  }

  void Frame(const std::vector<Cand>& cands, std::uint8_t interval = 10) {
    EngineState& st = St();
    st.core.frameInterval = interval;
    EngineB::AgeTracks(st);
    Arena().shadowMark = static_cast<std::uint32_t>(Arena().low);
    Lay(cands);
    EngineB::UpdateTracks(st, image.data(), nullptr, params.data());
  }
  void Frames(int n, const std::vector<Cand>& cands) {
    for (int i = 0; i < n; ++i) Frame(cands);
  }

  std::vector<TrackH*> Tracks() { return support::TrackList<TrackH>(Core()); }
  TrackH* Only() {
    const auto all = Tracks();
    return all.size() == 1 ? all[0] : nullptr;
  }
  int ReleasedPoints() {
    int n = 0;
    engine::EngineArena& a = Arena();
    for (auto* r = a.At(Ref<engine::ReleasedPoint>(Core().releasedPoints)); r != nullptr && n < 100;
         r = a.At(Ref<engine::ReleasedPoint>(r->next)))
      ++n;
    return n;
  }
  // The path ring from its oldest cell.
  std::vector<std::pair<int, int>> Path(const TrackH& t) {
    std::vector<std::pair<int, int>> out;
    engine::EngineArena& a = Arena();
    const engine::PolygonVertex* newest = a.At(Ref<engine::PolygonVertex>(t.tail.path));
    if (newest == nullptr) return out;
    const engine::PolygonVertex* c = a.At(Ref<engine::PolygonVertex>(newest->next));
    for (int i = 0; i < 1000; ++i) {
      out.emplace_back(c->x, c->y);
      if (c == newest) break;
      c = a.At(Ref<engine::PolygonVertex>(c->next));
    }
    return out;
  }
  // A ReleasedPoint pushed at the head of the list.
  void PushReleasedPoint(std::int16_t x, std::int16_t y) {
    engine::EngineArena& a = Arena();
    const std::uint32_t off = engine::ArenaTake(a, engine::FreeList::LowRecord);
    ASSERT_NE(off, 0u);
    auto& r = *a.At(Ref<engine::ReleasedPoint>{off});
    r.x = x;
    r.y = y;
    r.age = 0;
    r.spare = 0;
    r.next = Ref<engine::ReleasedPoint>(Core().releasedPoints);
    Core().releasedPoints = Ref<engine::ReleasedPoint>{off};
  }
};

}  // namespace engineb_test
