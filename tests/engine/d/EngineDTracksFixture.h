// Engine D's Tracks built by hand in a created engine's arena, for the
// tracker's steps on their own.
#pragma once
#include <cstdint>
#include <cstring>

#include "EngineDFixture.h"
#include "engine/d/TracksD.h"

namespace engined_test {

using engine::d::OutputPointD;
using engine::d::PathPointD;
using engine::d::TouchRectAreaD;
using engine::d::TrackD;
namespace trackd = engine::d::trackd;

// The defaults give a Track that is down, has no id and stands still, since its previous base
// equals its base. Callers name just the fields they change with designated initializers, which
// must follow the order of declaration here.
struct TrackSetup {
  std::uint8_t state = trackd::kDown;
  std::uint8_t id = 0;
  std::uint32_t age = 100;
  std::int16_t x = 1000, y = 1000;
  std::int16_t previousX = 1000, previousY = 1000;
  std::uint32_t area = 400;
};

struct Tracks : Engine {
  explicit Tracks(std::uint8_t maxTouches = 10) {
    // These are EXPECTs because a fatal ASSERT returns from its function, which a constructor
    // cannot do.
    EXPECT_EQ(Create(kDefaultWork, maxTouches), engine::result::kOk);
    EXPECT_EQ(Configure(imageb::Params{}), engine::result::kOk);
  }
  engine::EngineArena& A() { return Arena(); }
  // Appended at the end of the list, so the list order is the order of the calls.
  TrackD& Add(const TrackSetup& setup) {
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::LowTrack);
    EXPECT_NE(off, 0u);
    // Offsets count from the start of the buffer, so this address is the one the arena's At gives
    // for the same offset.
    auto& t = *reinterpret_cast<TrackD*>(buffer.data() + off);
    // The block may come from the free list with old contents. Clearing also leaves next at zero,
    // which ends the list at this Track. ResetFilterD must follow, or the clear would wipe what it
    // sets.
    std::memset(&t, 0, sizeof t);
    engine::d::ResetFilterD(t);
    t.state = setup.state;
    t.id = setup.id;
    t.age = setup.age;
    t.baseX = t.rawX = setup.x;
    t.baseY = t.rawY = setup.y;
    t.previousBaseX = setup.previousX;
    t.previousBaseY = setup.previousY;
    t.area = setup.area;
    // States 0 and 1 start without the down bit. A caller that needs another pairing overwrites
    // flags afterwards.
    if (setup.state >= trackd::kDown) t.flags = trackd::kDownFlag;
    TrackD* last = nullptr;
    for (TrackD* p = First(); p != nullptr; p = Next(*p)) last = p;
    if (last == nullptr) St().core.tracks = Ref<engine::Track>{off};
    else last->next = Ref<TrackD>{off};
    return t;
  }
  TrackD* First() { return A().At(engine::FirstTrack<TrackD>(St().core)); }
  TrackD* Next(const TrackD& t) { return A().At(Ref<TrackD>(t.next)); }
  int Count() {
    int n = 0;
    for (TrackD* t = First(); t != nullptr; t = Next(*t)) ++n;
    return n;
  }
  TouchRectAreaD& AddRect(std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b, std::uint8_t maxContacts) {
    const std::uint32_t off = engine::ArenaTakeConfig(A(), sizeof(TouchRectAreaD));
    EXPECT_NE(off, 0u);
    auto& rect = *reinterpret_cast<TouchRectAreaD*>(buffer.data() + off);
    rect = TouchRectAreaD{};
    rect.left = l;
    rect.top = t;
    rect.right = r;
    rect.bottom = b;
    rect.maxContacts = maxContacts;
    // Rectangles go in at the head, so the list runs from the latest added to the first, the
    // reverse of the Tracks.
    rect.next = Ref<TouchRectAreaD>(St().touchRects);
    St().touchRects = Ref<TouchRectAreaD>{off};
    return rect;
  }
  void Output(TrackD& t, std::int16_t x, std::int16_t y) {
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::LowCell);
    auto& p = *reinterpret_cast<OutputPointD*>(buffer.data() + off);
    p.x = x;
    p.y = y;
    const Ref<OutputPointD> newest = t.output;
    // The output reference names the newest point, and the newest point's next is the oldest. A
    // first point links to itself; with 1 and 2 in the ring, adding 3 gives 2 to 3 to 1.
    if (!newest) {
      p.next = Ref<OutputPointD>{off};
    } else {
      p.next = A().At(newest)->next;
      A().At(newest)->next = Ref<OutputPointD>{off};
    }
    t.output = Ref<OutputPointD>{off};
  }
  // The length of a ring at its newest (path or output points).
  template <typename T>
  int Ring(Ref<T> newest) {
    if (!newest) return 0;
    int n = 0;
    Ref<T> c = newest;
    do {
      ++n;
      // The newest is counted before the comparison, so a single self-linked point gives 1. The
      // cap ends the walk if the links never return to the start.
      c = A().At(c)->next;
    } while (c != newest && n < 100000);
    return n;
  }
  void Age(std::uint8_t interval = 10) {
    St().core.frameInterval = interval;
    EngineD::AgeTracks(St());
  }
};

}  // namespace engined_test
