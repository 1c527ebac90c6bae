// Whole frames of the engines against recorded hashes.
//
// The table below pins the output of the engines as they stand: the work
// buffer's kept bytes and the display list's contents after every kEvery
// frames of generated scenes (still and moving fingers; each series of the
// list, Application/engine/Engines.def, whose engine makes Tracks; the default and the
// largest shape; detail levels 0 and 4). A speed-up must
// leave it unchanged; a change of results must be a deliberate decision,
// made by regenerating FrameGolden_table.inc with PELMORIX_PRINT_GOLDEN=1 (the
// test then prints the table instead of checking it) and saying why in the commit.
//
// The arena's free middle is left out: once a frame has ended it holds only
// that frame's scratch records, which no later frame reads and nothing
// outputs, so a kernel that copies or frees less may leave other scratch
// behind. Everything a later frame reads lies outside it.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "support/Scene.h"
#include "drawing/DisplayList.h"
#include "EngineHeaders.h"
#include "sim/EngineSeries.h"
#include "support/FakeSections.h"

using namespace engine;
using scene::Scene;

namespace {

constexpr int kFrames = 200;
constexpr int kEvery = 40;
constexpr int kCheckpoints = kFrames / kEvery;

struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void Bytes(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 0x100000001b3ull;
    }
  }
  template <typename T>
  void Value(T v) {
    // Field by field, little-endian, so padding and pointers never enter.
    const auto u = static_cast<std::uint64_t>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(u >> (8 * i));
      Bytes(&b, 1);
    }
  }
};

// The list's contents; a trace's key (a Track in the work buffer) as its
// offset there.
void HashList(Fnv& f, const drawing::DisplayList& list, const std::uint8_t* base) {
  f.Value(list.arenaCapacity);
  f.Value(list.arenaReserved);
  f.Value(list.arenaInUse);
  f.Value(list.lineCount());
  f.Value(list.armCount());
  f.Value(list.triangleCount());
  for (const drawing::DisplayLine* l = list.lines(); l != nullptr; l = l->next) {
    f.Value(l->a);
    f.Value(l->b);
    f.Value(l->colour);
  }
  for (const drawing::DisplayArm* a = list.arms(); a != nullptr; a = a->next) {
    for (std::int32_t v : {a->x, a->y, a->dx1, a->dy1, a->dx2, a->dy2}) f.Value(v);
    f.Value(a->colour);
  }
  for (const drawing::DisplayTriangle* t = list.triangles(); t != nullptr; t = t->next) {
    for (std::uint32_t v : {t->p0, t->p1, t->p2, t->colour}) f.Value(v);
  }
  for (const drawing::DisplayText* t = list.texts(); t != nullptr; t = t->next) {
    f.Value(t->x);
    f.Value(t->y);
    f.Value(t->colour);
    f.Value(t->zero);
    for (const char16_t* c = t->text; *c != 0; ++c) f.Value(static_cast<std::uint16_t>(*c));
    f.Value(std::uint16_t{0xFFFF});
  }
  for (const drawing::TouchTrace* t = list.traces(); t != nullptr; t = t->next) {
    f.Value(static_cast<std::int64_t>(static_cast<const std::uint8_t*>(t->key) - base));
    f.Value(t->id);
    f.Value(t->state);
    if (const drawing::TracePathPoint* newest = t->path) {
      const drawing::TracePathPoint* p = newest;
      do {
        p = p->next;
        f.Value(p->x);
        f.Value(p->y);
        f.Value(p->intervalMs);
      } while (p != newest);
    }
    f.Value(std::uint16_t{0xFFFF});
    if (const drawing::TraceOutlinePoint* newest = t->outline) {
      const drawing::TraceOutlinePoint* p = newest;
      do {
        p = p->next;
        f.Value(p->x);
        f.Value(p->y);
      } while (p != newest);
    }
    f.Value(std::uint16_t{0xFFFF});
  }
}

struct Golden {
  const char* name;
  std::array<std::uint64_t, kCheckpoints> kept;
  int touched = 0;  // frames with a touch found (result 0)
  int drawn = 0;    // frames with lines in the list
};

// clang-format off
const Golden kGolden[] = {
#include "FrameGolden_table.inc"
};
// clang-format on

struct Case {
  const char* series;
  bool largest;
  int fingers;
  bool moving;
  std::uint8_t level;
};

std::string NameOf(const Case& c) {
  return std::string(c.series) + (c.largest ? "/largest" : "/default") + "/fingers:" + std::to_string(c.fingers) +
         (c.moving ? "/moving" : "/still") + "/level:" + std::to_string(c.level);
}

// Engines B, C, D and E are configured from a parameter block: the series'
// defaults, as the engine host gives it (R7D1 takes the 'D' ones, R7E2 the 'E' ones).
template <typename E>
std::vector<std::uint8_t> ParamsFor() {
  if constexpr (std::is_same_v<E, b::EngineB> || std::is_same_v<E, c::EngineC>) {
    return scene::DefaultParams('A');
  } else if constexpr (std::is_same_v<E, e::EngineE>) {
    return scene::DefaultParams('D');
  } else if constexpr (std::is_same_v<E, f::EngineF>) {
    return scene::DefaultParams('J');
  } else if constexpr (std::is_same_v<E, d::EngineD>) {
    return scene::DefaultParams('E');
  } else if constexpr (std::is_same_v<E, g::EngineG>) {
    return scene::DefaultParams('G');
  } else {
    return {};
  }
}

template <typename E>
Golden RunCase(const Case& c) {
  const sim::FrameShape shape = c.largest ? *sim::LargestShape(c.series) : sim::DefaultShape(c.series);
  const sim::SeriesDescription desc = *sim::DescribeSeries(c.series, shape);
  sim::FingerModelOptions options;
  options.noise = c.fingers == 5 ? 12 : 2;
  options.seed = 11u + static_cast<std::uint32_t>(c.fingers) + (c.moving ? 100u : 0u);
  options.deadBeams = {3, 40, 41};
  const std::int32_t workSize = sim::FindEngineSeries(c.series)->workSize;
  Scene<E> sc(desc, options, workSize, ParamsFor<E>());
  Golden g{};
  if (sc.CreateResult() != 0) {
    ADD_FAILURE() << NameOf(c) << ": create " << int(sc.CreateResult());
    return g;
  }
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = c.level;

  const EngineStateCore& s = sc.Core();
  auto fingersAt = [&](int frame) {
    std::vector<sim::Finger> f;
    for (int i = 0; i < c.fingers; ++i) {
      const double drift = c.moving ? s.u * 0.37 * ((frame + 13 * i) % 60) : 0.0;
      f.push_back({s.activeX + s.activeWidth * ((i % 5) + 0.5) / 5.5 + drift,
                   s.activeY + s.activeHeight * (i / 5 + 1) / 3.0 + 0.21 * drift, (1.1 + 0.1 * (i % 4)) * s.u});
    }
    return f;
  };
  const std::uint8_t* base = sc.Arena().Base();
  const auto size = static_cast<std::size_t>(workSize);
  Fnv results;
  int touched = 0, drawn = 0;
  // The fingers come down once the beams have settled.
  const int down = sim::ColdStartFrames(*sim::FindEngineSeries(c.series));
  for (int frame = 0; frame < kFrames; ++frame) {
    if (frame == down || c.moving) sc.SetFingers(frame < down ? std::vector<sim::Finger>{} : fingersAt(frame));
    const std::uint8_t r = sc.Step(&list);
    results.Value(r);
    // Where the result does not say so, a frame with a Track counts as touched.
    if (sim::ResultReportsTouches(*sim::FindEngineSeries(c.series))) touched += r == result::kOk;
    else touched += Ref<Track>(sc.Core().tracks) ? 1 : 0;
    drawn += list.lineCount() > 0;
    if ((frame + 1) % kEvery != 0) continue;
    const int k = (frame + 1) / kEvery - 1;
    Fnv kept = results;
    const EngineArena& a = sc.Arena();
    const std::uint32_t low = a.low, top = a.top;
    kept.Bytes(base, low);
    kept.Bytes(base + top, size - top);
    HashList(kept, list, base);
    g.kept[static_cast<std::size_t>(k)] = kept.h;
  }
  g.touched = touched;
  g.drawn = drawn;
  return g;
}

std::vector<Case> Cases(const char* series) {
  std::vector<Case> out;
  for (bool largest : {false, true})
    for (int fingers : {0, 1, 2, 5, 10})
      for (bool moving : {false, true})
        for (std::uint8_t level : {std::uint8_t{0}, std::uint8_t{4}}) {
          if (fingers == 0 && moving) continue;
          out.push_back({series, largest, fingers, moving, level});
        }
  return out;
}


void Row(std::string& table, const std::array<std::uint64_t, kCheckpoints>& row) {
  for (std::size_t k = 0; k < row.size(); ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s0x%016" PRIx64 "u", k ? ", " : "", row[k]);
    table += buf;
  }
}

template <typename E>
void Check(const char* series) {
  const bool print = std::getenv("PELMORIX_PRINT_GOLDEN") != nullptr;
  std::string table;
  int matched = 0;
  // So that runs that find nothing cannot pass for runs that match.
  int touched = 0, drawn = 0, down = 0;
  for (const Case& c : Cases(series)) {
    const std::string name = NameOf(c);
    const Golden g = RunCase<E>(c);
    touched += g.touched;
    drawn += c.level == 4 ? g.drawn : 0;
    down += c.fingers > 0 ? kFrames - sim::ColdStartFrames(*sim::FindEngineSeries(series)) : 0;
    if (print) {
      table += "    {\"" + name + "\",\n     {";
      Row(table, g.kept);
      table += "}},\n";
      continue;
    }
    const Golden* want = nullptr;
    for (const Golden& w : kGolden)
      if (name == w.name) want = &w;
    if (want == nullptr) {
      ADD_FAILURE() << name << ": not in the table";
      continue;
    }
    for (int k = 0; k < kCheckpoints; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (g.kept[i] != want->kept[i]) {
        ADD_FAILURE() << name << ": kept bytes differ after frame " << (k + 1) * kEvery;
        break;
      }
    }
    ++matched;
  }
  if (print) {
    std::printf("%s", table.c_str());
    GTEST_SKIP() << "printed the table";
  }
  EXPECT_GT(touched, down * 3 / 4);
  EXPECT_GT(drawn, down * 3 / 8);
  int listed = 0;
  for (const Golden& w : kGolden) listed += std::string(w.name).starts_with(std::string(series) + "/");
  EXPECT_EQ(matched, listed) << "the table holds cases this run does not make";
}

// Every series of the list whose engine makes Tracks.
class FrameGolden : public ::testing::TestWithParam<sim::EngineSeries> {};

TEST_P(FrameGolden, FramesMatchTheTable) {
  const sim::EngineSeries& s = GetParam();
  switch (s.engine) {
#define ENGINE(folder, Entry, ...) \
  case #folder[0]:                 \
    Check<Entry>(s.name);          \
    break;
#include "engine/Engines.def"
#undef ENGINE
    default: FAIL() << "no engine " << s.engine << " in the engine list";
  }
}

INSTANTIATE_TEST_SUITE_P(Series, FrameGolden, ::testing::ValuesIn(sim::TrackingSeries()),
                         [](const auto& info) { return std::string(info.param.name); });

// A series taken off the list would take its rows out of the check.
TEST(FrameGoldenTable, EveryRowIsOfASeriesTheListRuns) {
  for (const Golden& w : kGolden) {
    bool run = false;
    for (const sim::EngineSeries& s : sim::TrackingSeries())
      run = run || std::string(w.name).starts_with(std::string(s.name) + "/");
    EXPECT_TRUE(run) << w.name;
  }
}

}  // namespace
