// The tracker and the shadow stage against their earlier, plainer form
// (TrackerBefore.h): two engines fed the same generated frames must hold the
// same work buffer after every frame (beam words, degrees, Shadows, step
// records, arena ends and marks) and answer the same result code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "../support/EngineFixture.h"
#include "../support/Scene.h"
#include "TrackerBefore.h"
#include "engine/a/PoliciesA.h"
#include "engine/c/PoliciesC.h"
#include "engine/d/StateD.h"
#include "engine/e/PoliciesE.h"
#include "engine/f/PoliciesF.h"
#include "engine/g/PoliciesG.h"
#include "engine/h/PoliciesH.h"

using namespace engine;
using scene::Scene;

namespace {

template <typename E>
struct Before;
template <>
struct Before<EngineA> {
  using Policy = tracker_before::TrackerA;
  static std::uint32_t Mask(const EngineStateA& s) { return s.deviceZoneMask; }
};
template <>
struct Before<EngineH> {
  using Policy = tracker_before::TrackerH;
  static std::uint32_t Mask(const EngineStateH&) { return 0; }
};

// What happens to both engines at a frame of the run.
struct Event {
  int frame;
  enum What { Fingers, HoldOffZero, HoldOffOff, Dim, MostlyDark, Plain } what;
};

struct Case {
  std::string series;
  bool largest;
  int fingers;
  std::uint8_t noise;
  bool allCells;  // the device reports every zone cell at level 0
  std::vector<Event> events;
};

std::string Where(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, const EngineStateCore& s) {
  std::size_t i = 0;
  while (i < size && a[i] == b[i]) ++i;
  const std::uint32_t words = Ref<std::uint32_t>(s.beamWordsFirst).off;
  const std::uint32_t data = Ref<std::uint8_t>(s.frameData).off;
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  std::string what = "offset " + std::to_string(i);
  if (i >= words && i < words + 4 * beams) what += " (beam word " + std::to_string((i - words) / 4) + ")";
  else if (i >= data && i < data + beams) what += " (degree of beam " + std::to_string(i - data) + ")";
  else if (i < kArenaHeaderSize) what += " (arena header)";
  return what + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
}

// What the runs went through, so that a run that never reaches a path
// cannot pass for one that matches on it.
struct Seen {
  int resets = 0, mostlyDark = 0, shadowFrames = 0;
};

template <typename E>
void RunCase(const Case& c, Seen& seen) {
  const sim::FrameShape shape = c.largest ? *sim::LargestShape(c.series) : sim::FrameShape{};
  const sim::SeriesDescription desc = *sim::DescribeSeries(c.series, shape);
  sim::FingerModelOptions options;
  options.noise = c.noise;
  options.seed = 7u + static_cast<std::uint32_t>(c.fingers);
  if (c.allCells) {
    const std::uint32_t w0 = status_word::kAllCellsLevel0;
    for (int i = 0; i < 4; ++i) options.status[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(w0 >> (8 * i));
  }
  options.deadBeams = {3, 40, 41};
  Scene<E> now(desc, options), before(desc, options);
  ASSERT_EQ(now.CreateResult(), 0);
  ASSERT_EQ(before.CreateResult(), 0);

  const EngineStateCore& s = now.Core();
  auto fingersAt = [&](int frame) {
    std::vector<sim::Finger> f;
    for (int i = 0; i < c.fingers; ++i) {
      const double drift = s.u * 0.37 * ((frame + 13 * i) % 60);
      f.push_back({s.activeX + s.activeWidth * ((i % 5) + 0.5) / 5.5 + drift,
                   s.activeY + s.activeHeight * (i / 5 + 1) / 3.0 + 0.21 * drift, (0.8 + 0.1 * (i % 4)) * s.u});
    }
    return f;
  };
  auto mostlyDark = [](std::vector<std::uint8_t>& d) {
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i % 10 < 7 ? 20 : d[i] * 7 / 10);
  };
  auto dim = [](std::vector<std::uint8_t>& d) {
    for (auto& v : d) v = static_cast<std::uint8_t>(v * 7 / 10);
  };
  bool moving = false;
  const std::size_t size = scene::kDefaultWorkSize;
  for (int frame = 0; frame < 400; ++frame) {
    for (const Event& e : c.events) {
      if (e.frame != frame) continue;
      for (Scene<E>* sc : {&now, &before}) {
        switch (e.what) {
          case Event::Fingers: moving = true; break;
          case Event::HoldOffZero: sc->Core().beamResetHoldOff = 0; break;
          case Event::HoldOffOff: sc->Core().beamResetHoldOff = -1; break;
          case Event::Dim: sc->SetFilter(dim); break;
          case Event::MostlyDark: sc->SetFilter(mostlyDark); break;
          case Event::Plain: sc->SetFilter(nullptr); break;
        }
      }
    }
    if (moving) {
      now.SetFingers(fingersAt(frame));
      before.SetFingers(fingersAt(frame));
    }
    now.Feed();
    before.Feed();
    const std::uint8_t* a = now.Arena().Base();
    const std::uint8_t* b = before.Arena().Base();
    ASSERT_EQ(std::memcmp(a, b, size), 0) << "fed frame " << frame << " differs at " << Where(a, b, size, s);

    auto& sn = now.State();
    auto& sb = before.State();
    E::AgeTracks(sn);
    const std::uint8_t rn = E::TrackBeams(sn, now.Image());
    E::ExtractShadows(sn, now.Image());
    E::UpdateTracks(sn, now.Image());

    E::AgeTracks(sb);
    const std::uint8_t rb = tracker_before::TrackBeamsOfBefore<typename Before<E>::Policy>(
        sb.core, Before<E>::Mask(sb), before.Image(), [&] { E::ResetBeams(sb); });
    tracker_before::ExtractShadowsOfBefore<E>(sb, before.Image());
    E::UpdateTracks(sb, before.Image());

    ASSERT_EQ(rn, rb) << "frame " << frame;
    const std::int32_t holdOff = sn.core.beamResetHoldOff;
    if (holdOff == Before<E>::Policy::kHoldOffAfterReset) ++seen.resets;
    if (rn == result::kMostlyDark) ++seen.mostlyDark;
    int shadows = 0;
    ForEachGroup(sn.core, [&](ScanGroup& g, int) { shadows += static_cast<std::uint16_t>(g.shadowCount); });
    if (shadows > 0) ++seen.shadowFrames;
    ASSERT_EQ(std::memcmp(a, b, size), 0) << "frame " << frame << " differs at " << Where(a, b, size, s);
  }
}

std::vector<Case> Cases(const std::string& series) {
  std::vector<Case> out;
  for (bool largest : {false, true})
    for (int fingers : {0, 1, 5, 10}) {
      Case c{series, largest, fingers, 2, false, {{0, Event::Fingers}}};
      if (fingers == 5) c.noise = 12;
      if (fingers == 1) c.allCells = true;
      if (!largest && fingers == 1) {
        // The plausibility check and the share rule at work, resets and hold-offs included.
        c.events = {{120, Event::HoldOffZero}, {150, Event::Fingers}, {200, Event::Dim},         {203, Event::Plain},
                    {260, Event::MostlyDark},  {264, Event::Plain},   {300, Event::HoldOffZero}, {330, Event::Dim},
                    {340, Event::HoldOffOff},  {345, Event::Plain}};
      } else if (largest && fingers == 0) {
        c.events = {{50, Event::HoldOffZero}, {100, Event::MostlyDark}, {102, Event::Plain}, {250, Event::Fingers}};
      }
      out.push_back(c);
    }
  return out;
}

// One group over 80 beams with random words and degrees, run through both
// forms of one extractor on copies of the same buffer.
struct GroupCase {
  std::uint8_t kind, flags, edge;
  std::vector<std::uint16_t> refs;
};

void RunGroups(const GroupCase& gc, std::uint32_t seed) {
  sectionimage::ImageLayout layout;
  layout.u = 10;
  layout.blocks = {sectionimage::Block{{1, 1, 16, 16}, 80}};
  layout.groups = {sectionimage::Group{0, gc.flags, gc.kind, 0, 40, -30, 0xFFFE, gc.refs, true}};
  enginefixture::Made<EngineA> now(layout), before(layout);
  ASSERT_EQ(now.result, 0);
  ASSERT_EQ(before.result, 0);
  std::uint32_t x = seed;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  // Words from the tracker's reachable bits: blocked and unstable in runs.
  const std::uint32_t kinds[] = {0x80000000u, 0xC0000000u, 0xE0000000u, 0x00000000u, 0xA0000000u, 0x40000000u};
  int withShadows = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int bias = static_cast<int>(next() % 4);
    for (auto* m : {&now, &before}) m->State().core.secondLevel = static_cast<std::int32_t>(40 + 20 * (trial % 5));
    std::uint32_t state = 0;
    for (std::uint32_t beam = 0; beam < 80; ++beam) {
      if (next() % 4 <= static_cast<std::uint32_t>(bias)) state = next() % 6;
      const std::uint32_t word = kinds[state] | (next() & 0x0FFFFFu);
      const std::uint8_t degree = static_cast<std::uint8_t>(state == 1 || state == 2 ? 128 - next() % 40
                                                                                     : next() % 129);
      for (auto* m : {&now, &before}) {
        EngineStateCore& c = m->State().core;
        c.frameData = Ref<std::uint8_t>(m->handle.current->data);
        dev::StoreU32(m->buffer.data() + Ref<std::uint32_t>(c.beamWordsFirst).off + 4 * beam, word);
        m->Arena().At(Ref<std::uint8_t>(c.frameData))[beam] = degree;
      }
    }
    ScanGroup& gn = now.Group(0);
    ScanGroup& gb = before.Group(0);
    for (auto* g : {&gn, &gb}) {
      g->lowEdge = static_cast<std::uint8_t>(trial % 2 ? gc.edge | shadowflag::kOpenLow : gc.edge);
      g->highEdge = static_cast<std::uint8_t>(trial % 3 ? gc.edge | shadowflag::kOpenHigh : gc.edge);
    }
    BeginShadowStage(now.State().core);
    ExtractGroup(gn, 0, now.State().core, now.image.bytes.data());
    tracker_before::BeginShadowStageBefore(before.State().core);
    tracker_before::ExtractGroupBefore(gb, 0, before.State().core, before.image.bytes.data());
    ASSERT_EQ(std::memcmp(now.buffer.data(), before.buffer.data(), now.buffer.size()), 0)
        << "trial " << trial << " at "
        << Where(now.buffer.data(), before.buffer.data(), now.buffer.size(), now.State().core);
    if (static_cast<std::uint16_t>(gn.shadowCount) > 1) ++withShadows;
    // The next trial starts from empty ends again.
    for (auto* m : {&now, &before}) ArenaDropToShadowMark(m->Arena());
  }
  EXPECT_GT(withShadows, 150);
}

// The random cases' draws: a linear congruential sequence.
struct Draws {
  std::uint32_t x;
  std::uint32_t Next() {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  }
  bool Chance(std::uint32_t percent) { return Next() % 100 < percent; }
  // Round `at`, clamped to a byte.
  std::uint32_t Near(std::int32_t at, std::int32_t spread) {
    const std::int32_t v = at + static_cast<std::int32_t>(Next() % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
    return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
};

// A random beam word: the counter crowds round the settle and hold limits,
// the floor round a quarter of the reference, each flag set at `flagPercent`.
struct RandomBeam {
  std::uint32_t word, l, f;
};
template <typename P>
RandomBeam RandomWord(Draws& d, std::uint32_t flagPercent) {
  const std::uint32_t l = d.Chance(10) ? d.Next() % 40 : d.Next() % 256;
  const std::uint32_t f = d.Chance(50) ? d.Next() % (l / 2 + 1) : d.Near(static_cast<std::int32_t>(l / 4), 6);
  const std::int32_t limits[] = {P::kSettle, P::kLimit, 0};
  const std::uint32_t n = d.Chance(60) ? d.Near(limits[d.Next() % 3], 12) : d.Next() % 256;
  std::uint32_t top = 0;
  for (int bit = 24; bit < 32; ++bit)
    if (d.Chance(flagPercent)) top |= 1u << bit;
  return {top | n << 16 | f << 8 | l, l, f};
}

// Random beam words and intensities, frame steps, levels and frame lengths
// through both trackers: every state a word can hold, not only the ones the
// finger model reaches. The counters crowd round the settle and hold limits
// and the intensities round the levels, where the update changes its mind.
// Shuffled: two references of the first group trade places in both scenes'
// patterns, so that the groups no longer list the beams in order.
template <typename E>
void RunRandomWords(const std::string& series, bool largest, std::uint32_t seed, bool shuffled = false) {
  const sim::FrameShape shape = largest ? *sim::LargestShape(series) : sim::FrameShape{};
  const sim::SeriesDescription desc = *sim::DescribeSeries(series, shape);
  Scene<E> now(desc), before(desc);
  ASSERT_EQ(now.CreateResult(), 0);
  ASSERT_EQ(before.CreateResult(), 0);
  if (shuffled) {
    for (Scene<E>* sc : {&now, &before}) {
      const ScanGroup& g = *sc->Groups().front();
      ASSERT_GE(ReferenceCount(g), 2);
      auto* refs = const_cast<std::uint8_t*>(sc->Image()) + static_cast<std::uint32_t>(g.firstRef);
      std::swap_ranges(refs, refs + 2, refs + 2);
    }
  }
  now.Feed();
  before.Feed();
  Draws d{seed};
  using P = typename Before<E>::Policy;
  const std::uint32_t total = static_cast<std::uint16_t>(now.Core().totalBeams);
  int resets = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint32_t flagPercent = 5 + d.Next() % 40;  // some trials mostly plain, some mostly flagged
    const std::uint32_t interval = d.Next() % 50;
    const std::int32_t level = static_cast<std::int32_t>(20 + d.Next() % 90);
    const std::int32_t holdOff = d.Chance(50) ? 0 : d.Chance(50) ? -1 : static_cast<std::int32_t>(d.Next() % 40);
    const std::uint32_t beams = d.Chance(20) ? d.Next() % (total + 1) : total;
    const bool allCells = d.Chance(50);
    const bool partway = d.Chance(25);
    std::vector<std::uint32_t> words(total);
    std::vector<std::uint8_t> data(total);
    for (std::uint32_t b = 0; b < total; ++b) {
      const auto [word, l, f] = RandomWord<P>(d, flagPercent);
      words[b] = word;
      // Partway: between floor and reference, partly dark (the share rule's beams).
      const std::uint32_t kind = partway && d.Chance(70) ? 7 : d.Next() % 10;
      const std::int32_t between = static_cast<std::int32_t>(l) -
                                   (static_cast<std::int32_t>(l) - static_cast<std::int32_t>(f)) * 5 / 8;
      data[b] = static_cast<std::uint8_t>(kind == 0  ? 0
                                          : kind < 4 ? d.Near(static_cast<std::int32_t>(l), 12)
                                          : kind < 6 ? d.Near(static_cast<std::int32_t>(4 * l / 3), 12)
                                          : kind < 7 ? d.Near(static_cast<std::int32_t>(f), 8)
                                          : kind < 8 ? d.Near(between, 4)
                                                     : d.Next() % 256);
    }
    for (Scene<E>* sc : {&now, &before}) {
      EngineStateCore& c = sc->Core();
      std::uint8_t* base = sc->Arena().Base();
      for (std::uint32_t b = 0; b < total; ++b)
        dev::StoreU32(base + Ref<std::uint32_t>(c.beamWordsFirst).off + 4 * b, words[b]);
      std::copy(data.begin(), data.end(), sc->Arena().At(Ref<std::uint8_t>(c.frameData)));
      c.frameInterval = static_cast<std::uint8_t>(interval);
      c.detectionLevel = static_cast<std::uint8_t>(level);
      c.beamResetHoldOff = holdOff;
      c.frameBeams = static_cast<std::uint16_t>(beams);
      if constexpr (std::is_same_v<E, EngineA>)
        sc->State().deviceZoneMask = allCells ? status_word::kAllCellsLevel0 : 0x1234u;
    }
    auto& sn = now.State();
    auto& sb = before.State();
    const std::uint8_t rn = E::TrackBeams(sn, now.Image());
    const std::uint8_t rb = tracker_before::TrackBeamsOfBefore<P>(sb.core, Before<E>::Mask(sb), before.Image(),
                                                                  [&] { E::ResetBeams(sb); });
    ASSERT_EQ(rn, rb) << "trial " << trial;
    if (sn.core.beamResetHoldOff == P::kHoldOffAfterReset && holdOff != P::kHoldOffAfterReset) ++resets;
    const std::size_t size = scene::kDefaultWorkSize;
    const std::uint8_t* a = now.Arena().Base();
    const std::uint8_t* b = before.Arena().Base();
    ASSERT_EQ(std::memcmp(a, b, size), 0) << "trial " << trial << " differs at " << Where(a, b, size, now.Core());
  }
  EXPECT_GT(resets, 0);
}

std::string Name(const Case& c) {
  return c.series + (c.largest ? " largest" : " small") + ", " + std::to_string(c.fingers) + " fingers";
}

// Each engine's lanes against its own scalar path (the same rules beam after
// beam), on a bare state of random words and readings: counters round the
// settle and hold limits, readings round the reference and floor and at 0,
// levels round the blocking level and its hysteresis, frame steps, zone
// words that do and do not mean a full scan, and hold-offs on and off. No
// groups: the dip passes run alike on both paths before the beams.
template <typename P>
struct ScalarOf : P {
  static constexpr bool kLanes = false;
};

struct BareTracker {
  explicit BareTracker(std::uint32_t beams) : buffer(5 * beams + 65536, 0) {
    EngineArena& a = *ArenaInit(buffer.data(), static_cast<std::int32_t>(buffer.size()), 68);
    const std::uint32_t at = ArenaTakeCreate(a, sizeof(EngineStateCore));
    const std::uint32_t words = ArenaTakeCreate(a, 4 * beams), data = ArenaTakeCreate(a, beams);
    core = new (a.Base() + at) EngineStateCore{};
    core->self = at;
    core->beamWordsFirst = Ref<std::uint32_t>{words};
    core->frameData = Ref<std::uint8_t>{data};
    core->totalBeams = static_cast<std::uint16_t>(beams);
  }
  std::uint8_t* Words() { return StateArena(*core).Base() + Ref<std::uint32_t>(core->beamWordsFirst).off; }
  std::uint8_t* Data() { return StateArena(*core).At(Ref<std::uint8_t>(core->frameData)); }
  std::vector<std::uint8_t> buffer;
  EngineStateCore* core;
};

template <typename P>
void LanesAgainstScalar(std::uint32_t seed, int& resets, int& answers107) {
  constexpr std::uint32_t kBeams = 1000;  // seven chunks and a part
  BareTracker narrow(kBeams), wide(kBeams), scalar(kBeams);
  Draws d{seed};
  const std::uint32_t zoneWords[] = {status_word::kAllCellsLevel0, 0xFFFFFFFFu, 0x1234u};
  const bool wideToo = LanesAvailable(Lanes::Wide);
  for (int trial = 0; trial < 300; ++trial) {
    const std::uint32_t flagPercent = 2 + d.Next() % 40;
    const std::uint32_t interval = d.Next() % 50;
    const std::int32_t level = static_cast<std::int32_t>(20 + d.Next() % 90);
    const std::int32_t holdOff = d.Chance(50) ? 0 : d.Chance(50) ? -1 : static_cast<std::int32_t>(d.Next() % 40);
    const std::uint32_t beams = d.Chance(20) ? d.Next() % (kBeams + 1) : kBeams;
    const std::uint32_t zone = zoneWords[d.Next() % 3];
    // Some trials mostly partly dark: the share rule's resets; some mostly
    // dark stable beams at degrees 66 to 74, which count both as partial
    // and as dark: its answer 107.
    const bool partway = d.Chance(25), dark = !partway && d.Chance(20);
    for (std::uint32_t b = 0; b < kBeams; ++b) {
      if (dark && d.Chance(80)) {
        const std::uint32_t word = beamword::kMeasured | (48 + d.Next() % 2);
        const std::uint8_t v = static_cast<std::uint8_t>(21 + d.Next() % 3);
        for (BareTracker* t : {&narrow, &wide, &scalar}) {
          dev::StoreU32(t->Words() + 4 * b, word);
          t->Data()[b] = v;
        }
        continue;
      }
      const auto [word, l, f] = RandomWord<P>(d, flagPercent);
      const std::uint32_t kind = partway && d.Chance(70) ? 7 : d.Next() % 10;
      const std::int32_t il = static_cast<std::int32_t>(l), between = il - (il - static_cast<std::int32_t>(f)) * 5 / 8;
      const std::uint8_t v = static_cast<std::uint8_t>(kind == 0  ? 0
                                                       : kind < 3 ? d.Near(il, 12)
                                                       : kind < 4 ? d.Near(il / 2, 3)
                                                       : kind < 5 ? d.Near(4 * il / 3, 12)
                                                       : kind < 7 ? d.Near(static_cast<std::int32_t>(f), 8)
                                                       : kind < 8 ? d.Near(between, 4)
                                                                  : d.Next() % 256);
      for (BareTracker* t : {&narrow, &wide, &scalar}) {
        dev::StoreU32(t->Words() + 4 * b, word);
        t->Data()[b] = v;
      }
    }
    for (BareTracker* t : {&narrow, &wide, &scalar}) {
      t->core->frameInterval = static_cast<std::uint8_t>(interval);
      t->core->detectionLevel = static_cast<std::uint8_t>(level);
      t->core->beamResetHoldOff = holdOff;
      t->core->frameBeams = static_cast<std::uint16_t>(beams);
    }
    auto reset = [](BareTracker& t) { return [&t] { ResetBeamWords(*t.core); }; };
    const std::uint8_t rs = TrackBeamsWith<ScalarOf<P>>(*scalar.core, zone, nullptr, reset(scalar), Lanes::Narrow);
    const std::uint8_t rn = TrackBeamsWith<P>(*narrow.core, zone, nullptr, reset(narrow), Lanes::Narrow);
    ASSERT_EQ(rn, rs) << "trial " << trial;
    const std::size_t size = scalar.buffer.size();
    ASSERT_TRUE(narrow.buffer == scalar.buffer)
        << "trial " << trial << ", narrow lanes, at "
        << Where(narrow.buffer.data(), scalar.buffer.data(), size, *scalar.core);
    if (wideToo) {
      const std::uint8_t rw = TrackBeamsWith<P>(*wide.core, zone, nullptr, reset(wide), Lanes::Wide);
      ASSERT_EQ(rw, rs) << "trial " << trial;
      ASSERT_TRUE(wide.buffer == scalar.buffer) << "trial " << trial << ", wide lanes, at "
                                                << Where(wide.buffer.data(), scalar.buffer.data(), size, *scalar.core);
    }
    if (scalar.core->beamResetHoldOff == P::kHoldOffAfterReset && holdOff != P::kHoldOffAfterReset) ++resets;
    answers107 += rs == result::kMostlyDark;
  }
}

template <typename P>
void CheckLanes(const char* name, std::uint32_t seed) {
  static_assert(P::kLanes);
  SCOPED_TRACE(name);
  int resets = 0, answers107 = 0;
  LanesAgainstScalar<P>(seed, resets, answers107);
  // The share rule was reached, not only the beams (engine A's check walks
  // the groups, which a bare state has none of: the scenes above reach it).
  if constexpr (!P::kPlausibilityReset) {
    EXPECT_GT(resets, 0);
    EXPECT_GT(answers107, 0);
  }
}

// The frame checks that let an idle frame skip the group dip passes and
// engine C's walks, on both lanes, against the words read one by one:
// random arrays of every length round the lanes' blocks, most of them idle
// with a blocked beam or a stray level here and there, the last word included.
void CheckFrameChecks(std::uint32_t seed) {
  constexpr std::uint32_t kBeams = 300;
  BareTracker t(kBeams);
  Draws d{seed};
  const bool wideToo = LanesAvailable(Lanes::Wide);
  int blocked = 0, edges = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::uint32_t beams = d.Next() % 70;
    t.core->totalBeams = static_cast<std::uint16_t>(beams);
    std::uint32_t low = 255, high = 0;
    bool anyBlocked = false;
    for (std::uint32_t b = 0; b < kBeams; ++b) {
      const std::uint32_t level = d.Chance(99) ? d.Near(150, 40) : d.Next() % 256;
      const std::uint32_t top = d.Chance(99) ? d.Next() % 0xC000u : 0xC000u | d.Next() % 0x4000u;
      dev::StoreU32(t.Words() + 4 * b, top << 16 | (d.Next() % 256) << 8 | level);
      if (b >= beams) continue;
      low = std::min(low, level), high = std::max(high, level);
      anyBlocked = anyBlocked || top >= 0xC000u;
    }
    // A rise or fall of the long-form dip pass (a third, more than 15 apart).
    const bool edge = beams > 0 && low < high / 3 && high - low > 15;
    blocked += anyBlocked, edges += edge;
    for (Lanes lanes : {Lanes::Narrow, Lanes::Wide}) {
      if (lanes == Lanes::Wide && !wideToo) continue;
      SCOPED_TRACE(lanes == Lanes::Wide ? "wide" : "narrow");
      ASSERT_EQ(AnyBeamBlocked(*t.core, lanes), anyBlocked) << "trial " << trial;
      ASSERT_EQ(EdgesPossible(ReferenceBand(*t.core, lanes), kLongFormDips.edgeGap), edge) << "trial " << trial;
    }
  }
  // Both answers came out both ways.
  EXPECT_GT(blocked, 200);
  EXPECT_LT(blocked, 2800);
  EXPECT_GT(edges, 200);
  EXPECT_LT(edges, 2800);
}

}  // namespace

TEST(TrackerDifferential, EngineAOverR7A2) {
  Seen seen;
  for (const Case& c : Cases("R7A2")) {
    SCOPED_TRACE(Name(c));
    RunCase<EngineA>(c, seen);
  }
  EXPECT_GE(seen.resets, 2);
  EXPECT_GT(seen.shadowFrames, 1000);
}

TEST(TrackerDifferential, EngineAOverR7C1) {
  Seen seen;
  for (const Case& c : Cases("R7C1")) {
    SCOPED_TRACE(Name(c));
    RunCase<EngineA>(c, seen);
  }
  EXPECT_GE(seen.resets, 2);
  EXPECT_GT(seen.shadowFrames, 1000);
}

TEST(TrackerDifferential, EngineHOverR8A1) {
  Seen seen;
  for (const Case& c : Cases("R8A1")) {
    SCOPED_TRACE(Name(c));
    RunCase<EngineH>(c, seen);
  }
  EXPECT_GE(seen.resets, 2);
  EXPECT_GT(seen.mostlyDark, 0);
  EXPECT_GT(seen.shadowFrames, 1000);
}

TEST(TrackerDifferential, RandomGroupsOfEveryExtractor) {
  std::vector<std::uint16_t> plain, paired;
  for (std::uint16_t i = 0; i < 80; ++i) plain.push_back(i);
  for (std::uint16_t i = 0; i < 79; ++i) paired.push_back(static_cast<std::uint16_t>(i % 2 ? 0x4000 | i : i));
  const std::vector<GroupCase> cases = {
      {1, 0, 0, plain}, {9, 0, 9, plain}, {10, 0, 10, plain}, {1, 0x02, 1, paired}, {2, 0x02, 2, paired}};
  std::uint32_t seed = 1;
  for (const GroupCase& gc : cases) {
    SCOPED_TRACE("kind " + std::to_string(gc.kind) + " flags " + std::to_string(gc.flags));
    RunGroups(gc, seed++);
  }
}

TEST(TrackerDifferential, RandomWordsEveryState) {
  std::uint32_t seed = 11;
  for (bool largest : {false, true}) {
    SCOPED_TRACE(largest ? "largest" : "small");
    RunRandomWords<EngineA>("R7A2", largest, seed++);
    RunRandomWords<EngineA>("R7A2", largest, seed++, true);
    RunRandomWords<EngineA>("R7C1", largest, seed++);
    RunRandomWords<EngineH>("R8A1", largest, seed++);
  }
}

TEST(TrackerDifferential, LanesAgainstScalarForEveryEngine) {
  CheckLanes<engine::TrackerA>("engine A", 101);
  CheckLanes<engine::TrackerH>("engine H", 102);
  CheckLanes<engine::c::TrackerC>("engine C", 103);
  CheckLanes<LongGroupTracker<engine::d::ScanGroupD>>("engine D", 104);
  CheckLanes<engine::g::TrackerG>("engine G", 105);
  CheckLanes<engine::e::TrackerE>("engine E", 106);
  CheckLanes<engine::f::TrackerF>("engine F", 107);
  CheckFrameChecks(108);
}
