// The engine host over the product's engine table and over a probe engine
// of each handle layout and frame exchange, injected through the host's
// table. The probe records what the host hands it; it is test code only.
#include "sensor/EngineHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "engine/a/EngineA.h"
#include "engine/b/EngineB.h"
#include "engine/c/EngineC.h"
#include "engine/d/EngineD.h"
#include "engine/e/EngineE.h"
#include "engine/f/EngineF.h"
#include "engine/g/EngineG.h"
#include "engine/stages/EngineCommon.h"
#include "engine/h/EngineH.h"
#include "sensor/ScanPattern.h"
#include "sensor/scanpattern_images.h"
#include "sim/ScanPatternGen.h"
#include "support/FakeSections.h"

using namespace sensor;
using engine::EngineFrame;
using engine::EngineStateCore;
using spimages::Image;

namespace {

// ---- scan patterns of every series type ----

Image Generated(const char* series) { return sim::BuildScanPattern(*sim::DescribeSeries(series)); }

// Types 1, 2, 7 and 8 come from the generator and the rest are assembled from section lists; one
// list builder serves types 3 and 5, another 4 and 6. A type outside 1 to 9 gives an empty image.
Image PatternOfType(std::uint8_t type) {
  switch (type) {
    case 1: return Generated("R7A2");
    case 2: return Generated("R7C1");
    case 3: return spimages::Assemble(spimages::R7D1Sections(3));
    case 4: return spimages::Assemble(spimages::R7E1Sections(4));
    case 5: return spimages::Assemble(spimages::R7D1Sections(5));
    case 6: return spimages::Assemble(spimages::R7E1Sections(6));
    case 7: return Generated("R7G0");
    case 8: return Generated("R8A1");
    case 9: return spimages::Assemble(spimages::R7J0Sections());
  }
  return {};
}

bool Load(EngineHost& host, const Image& img, const EngineCreateInfo* info) {
  return host.LoadScanPattern(img.data(), static_cast<std::int32_t>(img.size()), info);
}

std::int32_t LoadI32(const std::uint8_t* p) { return dev::LoadI32(p); }

// ---- the probe engine ----

struct Probe {
  // What the next Create makes.
  static inline bool makeState = true;
  // Small values that the tests count on: 12 bytes per frame makes 13 the first length to be
  // refused, and d and u give 211 x 8 / 40 = 42 in the geometry test.
  static inline std::uint16_t frameLength = 12;
  static inline std::uint8_t d = 8, u = 40, gap = 3;
  static inline std::uint8_t configureResult = 0;
  // What the host handed it.
  static inline std::int32_t createSize = -1;
  static inline bool sawFill = false;
  // A copy of the handle's bytes on entry to Create, before the probe writes its own pointers into
  // it.
  static inline std::vector<std::uint8_t> handleAtCreate;
  static inline int configures = 0, resets = 0, feeds = 0, frames = 0;
  static inline drawing::DisplayList* drewInto = nullptr;

  // The members are static, since the row's functions are given no probe object. They therefore
  // outlast a host, and tests that loop over several hosts call this before each one. A new member
  // needs its default here as well as in its declaration.
  static void Reset() {
    makeState = true;
    frameLength = 12;
    d = 8;
    u = 40;
    gap = 3;
    configureResult = 0;
    createSize = -1;
    sawFill = false;
    handleAtCreate.clear();
    configures = resets = feeds = frames = 0;
    drewInto = nullptr;
  }
};

constexpr std::uint32_t kStateAt = 64;
// Unlike the count of 21 that the configure test asks for, so a value left by the reset can be
// told from one the host put back.
constexpr std::uint8_t kResetMaxTouches = 0xEE;  // what the probe's Reset leaves
// Four different bytes, so their order shows: in memory the word reads D4 C3 B2 A1.
constexpr std::uint32_t kAnswerWord = 0xA1B2C3D4u;
constexpr std::uint8_t kAnswerMode = 0x77;

EngineFrame* FrameAt(std::uint8_t* buffer, std::uint32_t off) { return reinterpret_cast<EngineFrame*>(buffer + off); }

// The twelve geometry words in the order of the state.
void Le16Fill(EngineStateCore* s, const std::int16_t (&w)[12]) {
  s->outerYa = w[0];
  s->outerYb = w[1];
  s->outerXa = w[2];
  s->outerXb = w[3];
  s->rowYMin = w[4];
  s->rowYMax = w[5];
  s->rowXMin = w[6];
  s->rowXMax = w[7];
  s->activeX = w[8];
  s->activeY = w[9];
  s->activeWidth = w[10];
  s->activeHeight = w[11];
}

// Plays an engine's Create: it first records what the host handed over, then lays out a state at
// offset 64 and two frames behind it. The records must come first, as the writes below destroy the
// fill and the handle's original contents. H decides the offsets of the handle's members, so it
// must match the row's layout.
template <typename H>
std::uint8_t ProbeCreate(void* hv, std::uint8_t* buffer, std::int32_t size) {
  H& h = *static_cast<H*>(hv);
  Probe::createSize = size;
  Probe::sawFill = std::all_of(buffer, buffer + size, [](std::uint8_t b) { return b == kWorkBufferFill; });
  Probe::handleAtCreate.assign(reinterpret_cast<std::uint8_t*>(&h), reinterpret_cast<std::uint8_t*>(&h) + sizeof h);
  if (!Probe::makeState) return 4;
  // Clears no further than the state's end; the bytes after the second frame keep the host's fill,
  // which the buffer growth test looks for from byte 4000 on.
  std::memset(buffer, 0, kStateAt + sizeof(EngineStateCore));
  auto* s = reinterpret_cast<EngineStateCore*>(buffer + kStateAt);
  s->self = kStateAt;
  s->d = Probe::d;
  s->u = Probe::u;
  s->gap = Probe::gap;
  // All different in size, so a swapped or misplaced pair shows in the geometry test.
  const std::int16_t words[12] = {-301, 302, -303, 304, -205, 206, -207, 208, -109, -110, 211, 212};
  Le16Fill(s, words);
  s->zoneColumns = 7;
  s->zoneRows = 4;
  s->frameBeams = Probe::frameLength;
  // Two above the frame length, so the tests can tell beamCount (14) from frameLength (12).
  s->totalBeams = static_cast<std::uint16_t>(Probe::frameLength + 2);
  // Not zero, so a clock step that must leave the interval alone can be seen to do so.
  s->frameInterval = 10;
  s->maxTouches = h.maxTouches;
  std::uint32_t off = kStateAt + sizeof(EngineStateCore);
  EngineFrame* f[2];
  for (EngineFrame*& fr : f) {
    // The 0x55 goes over the header too; the fields not set below, such as scanMode and status,
    // keep it and so reveal whether the host wrote to them.
    std::memset(buffer + off, 0x55, sizeof(EngineFrame) + Probe::frameLength);
    fr = FrameAt(buffer, off);
    fr->marker = engine::kFrameMarker;
    // The first frame to be retired therefore returns a length of 0.
    fr->beamCount = 0;
    fr->timeStamp = 0;
    fr->data = engine::Ref<std::uint8_t>{off + static_cast<std::uint32_t>(sizeof(EngineFrame))};
    off += sizeof(EngineFrame) + Probe::frameLength;
  }
  h.current = f[0];
  h.spare = f[1];
  h.state = s;
  return 0;
}

// The engine's swap: the fresh frame becomes current, the old one goes back
// with the probe's answer in it.
template <typename H, FrameExchange X>
std::uint8_t ProbeFeed(void* hv) {
  H& h = *static_cast<H*>(hv);
  ++Probe::feeds;
  std::swap(h.current, h.spare);
  // After the swap spare is the old current frame; the tests expect its length and this answer to
  // come back in the caller's FrameData.
  EngineFrame* retired = h.spare;
  // The rest of the retired frame's mode and status stays 0x55, so a host that copied back more
  // than this word would show it.
  if (X == FrameExchange::StatusWord) {
    retired->status[0] = kAnswerWord;
  } else {
    retired->scanMode = kAnswerMode;
    // The words count up from kAnswerWord, giving D4, D5, D6 and D7 as first bytes, so a word out
    // of place shows.
    for (int i = 0; i < 4; ++i) retired->status[i] = kAnswerWord + static_cast<std::uint32_t>(i);
  }
  return 0;
}

// Builds a row whose functions lead to the probe. Two of them are optional: feedFrame is left
// unset for HostSwap, where the host exchanges the frames itself, and setMaxTouches is set only on
// request. H and layout must agree, because ProbeCreate and ProbeFeed cast the untyped handle to
// H.
template <typename H>
EngineRow ProbeRow(HandleLayout layout, FrameExchange exchange, bool restoresMaxTouches) {
  EngineRow r;
  r.layout = layout;
  r.defaultWorkSize = layout == HandleLayout::Small ? kSmallWorkSize : kLargeWorkSize;
  r.exchange = exchange;
  r.create = ProbeCreate<H>;
  r.configure = [](void*) {
    ++Probe::configures;
    return Probe::configureResult;
  };
  // Overwrites the touch count, so after a failed configure the state holds 0xEE unless the host
  // has put the requested count back.
  r.reset = [](void*, void* s) {
    ++Probe::resets;
    static_cast<EngineStateCore*>(s)->maxTouches = kResetMaxTouches;
  };
  if (exchange == FrameExchange::StatusWord) r.feedFrame = ProbeFeed<H, FrameExchange::StatusWord>;
  if (exchange == FrameExchange::ModeAndStatus) r.feedFrame = ProbeFeed<H, FrameExchange::ModeAndStatus>;
  r.processFrame = [](void*, drawing::DisplayList* list) {
    ++Probe::frames;
    Probe::drewInto = list;
    return std::uint8_t{0};
  };
  r.geometry = [](const void* s) { return engine::CoreGeometry(*static_cast<const EngineStateCore*>(s)); };
  r.frameLength = [](const void* s) { return engine::CoreFrameLength(*static_cast<const EngineStateCore*>(s)); };
  if (restoresMaxTouches)
    r.setMaxTouches = [](void* s, std::uint8_t m) { engine::SetCoreMaxTouches(*static_cast<EngineStateCore*>(s), m); };
  r.frameClock = [](const void* s) { return engine::CoreFrameClock(*static_cast<const EngineStateCore*>(s)); };
  r.setFrameClock = [](void* s, const engine::FrameClock& c) {
    engine::SetCoreFrameClock(*static_cast<EngineStateCore*>(s), c);
  };
  return r;
}

// The product table with the probe in place of series type 1's engine (the
// generated R7A2 pattern is what the probe is loaded with).
EngineTable WithProbe(const EngineRow& row) {
  // Works on its own copy of the table, so a test's probe does not reach a host made from the
  // default one.
  EngineTable t = ProductEngines();
  t[1] = row;
  return t;
}

EngineRow LargeProbe(FrameExchange x = FrameExchange::StatusWord, bool restores = true) {
  return ProbeRow<engine::EngineHandleLarge>(HandleLayout::Large, x, restores);
}
EngineRow SmallProbe(bool restores = false) {
  return ProbeRow<engine::EngineHandleSmall>(HandleLayout::Small, FrameExchange::HostSwap, restores);
}
EngineRow HProbe() { return ProbeRow<engine::EngineHandleH>(HandleLayout::TypeH, FrameExchange::ModeAndStatus, true); }

class EngineHostTest : public ::testing::Test {
 protected:
  void SetUp() override { Probe::Reset(); }
  testsupport::FakeSections sections;
  const Image r7a2 = Generated("R7A2");
};

// A view into the work buffer, so it must not be kept across a Load, a Release or a CreateEngine.
EngineStateCore& StateOf(const EngineHost& host) { return *static_cast<EngineStateCore*>(host.engineState()); }

// A FrameData over its own storage.
struct Frame {
  std::vector<std::uint8_t> storage;
  dev::FrameData fd{};
  // At least 256 bytes; a generated pattern's frame is longer.
  Frame(std::uint32_t stamp, std::uint16_t length, std::uint8_t first) : storage(std::max<std::size_t>(256, length)) {
    // The bytes count up from first and wrap at 256, so a shifted copy shows. fd points into
    // storage; copying a Frame would leave the copy aimed at the original's bytes.
    for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<std::uint8_t>(first + i);
    fd.timeStamp = stamp;
    fd.length = length;
    // Mode 0x3C and status C0 to CF are fixed marks that the tests look for on both sides of the
    // exchange.
    fd.scanMode = 0x3C;
    for (int i = 0; i < 16; ++i) fd.status[i] = static_cast<std::uint8_t>(0xC0 + i);
    fd.capacity = static_cast<std::uint16_t>(storage.size());
    fd.data = fd.writePos = storage.data();
  }
  // The part of a fed frame that the host may change, as 19 bytes: length with its low byte first,
  // mode, then the 16 status bytes. A length of 9 gives 09 00 at the front.
  std::vector<std::uint8_t> Head() const {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(fd.length), static_cast<std::uint8_t>(fd.length >> 8),
                                  fd.scanMode};
    out.insert(out.end(), fd.status, fd.status + 16);
    return out;
  }
};

// The frame's data member is an offset, so it is added to the buffer's start. n must not exceed
// the engine's frame length, or the bytes after the frame are read as well.
std::vector<std::uint8_t> FrameBytes(const EngineHost& host, const EngineFrame* f, std::size_t n) {
  const std::uint8_t* p = host.workBuffer() + engine::Ref<std::uint8_t>(f->data).off;
  return {p, p + n};
}

std::vector<std::uint8_t> StatusBytes(const EngineFrame* f) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(f->status);
  return {p, p + 16};
}

}  // namespace

// ---- work size and fill ----

TEST(EngineHostWorkSize, ByLayoutTouchesAndRequest) {
  struct Case {
    std::int32_t requested;
    std::uint8_t touches;
    std::int32_t defaultSize;
    std::int32_t size;
  };
  // A negative request takes the default size and a positive one is used as given, even 1. Zero
  // computes a size: 10240 shifted by a step that depends on the touches (0 at 10, 3 at 150, 4 at
  // 200, 5 at 255), plus the default, plus 5120 per touch, with 0x100000 as the floor. For 10
  // touches that is 10240 + 46080 + 51200.
  const Case cases[] = {
      {-1, 10, 0xB400, 46080},    {-1, 255, 0x4500, 17664},
      {0, 10, 0xB400, 0x100000},   // 107,520 computed, below the floor
      {0, 255, 0xB400, 1679360},   // (10240 << 5) + 46080 + 255 x 5120
      {0, 255, 0x4500, 1650944},   // the same with the small default
      {0, 150, 0xB400, 0x100000},  // (10240 << 3) + 46080 + 768,000 = 896,000
      {0, 200, 0xB400, 1233920},   // (10240 << 4) + 46080 + 1,024,000
      {5000, 255, 0xB400, 5000},  {1, 0, 0x4500, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WorkSizeFor(c.requested, c.touches, c.defaultSize), c.size) << c.requested << "/" << int{c.touches};
}

TEST_F(EngineHostTest, EveryTypesDefaultBufferIsFilledBeforeCreateWhateverItsEngine) {
  for (std::uint8_t type = 1; type <= 9; ++type) {
    SCOPED_TRACE(int{type});
    EngineHost host(sections);
    const EngineCreateInfo info{-1, 10, nullptr, 0, 0};
    // The result is not checked, as this test is about the buffer: a handle and the right size are
    // enough, whether or not the engine accepts the pattern.
    Load(host, PatternOfType(type), &info);
    ASSERT_NE(host.handle(), nullptr);
    // Types 3 and 9 take 17664 (0x4500), the other seven 46080 (0xB400).
    const std::int32_t expected = type == 3 || type == 9 ? 17664 : 46080;
    EXPECT_EQ(host.requestedWorkSize(), expected);
    EXPECT_EQ(host.workBufferSize(), expected);
  }
}

TEST_F(EngineHostTest, TheProbeSeesItsSizeInABufferOfOnly0x0F) {
  struct Case {
    std::int32_t requested;
    std::uint8_t touches;
    std::int32_t size;
  };
  // Covers the default, the floor, a computed size above the floor and a plain request. In each
  // case Create must be told the size worked out for it and find that many bytes filled.
  for (const Case c : {Case{-1, 10, 46080}, Case{0, 10, 0x100000}, Case{0, 255, 1679360}, Case{3000, 10, 3000}}) {
    SCOPED_TRACE(c.requested);
    Probe::Reset();
    EngineHost host(sections, WithProbe(LargeProbe()));
    const EngineCreateInfo info{c.requested, c.touches, nullptr, 0, 0};
    ASSERT_TRUE(Load(host, r7a2, &info));
    EXPECT_EQ(Probe::createSize, c.size);
    EXPECT_TRUE(Probe::sawFill);
  }
}

TEST_F(EngineHostTest, TheBufferGrowsButNeverShrinksAndIsFilledWhole) {
  EngineHost host(sections, WithProbe(LargeProbe()));
  const EngineCreateInfo big{0, 10, nullptr, 0, 0};
  ASSERT_TRUE(Load(host, r7a2, &big));
  std::uint8_t* buffer = host.workBuffer();
  const EngineCreateInfo small{2000, 10, nullptr, 0, 0};
  // Makes a second engine for the pattern already loaded. Its 2000 bytes fit the buffer at hand,
  // so pointer and buffer size stay, while requestedWorkSize and the size given to Create go down
  // to 2000.
  ASSERT_TRUE(host.CreateEngine(&small));
  EXPECT_EQ(host.workBuffer(), buffer);
  EXPECT_EQ(host.workBufferSize(), 0x100000);
  EXPECT_EQ(host.requestedWorkSize(), 2000);
  EXPECT_EQ(Probe::createSize, 2000);
  // The probe wrote only its first bytes; the rest of the big buffer is the fill.
  EXPECT_TRUE(std::all_of(buffer + 4000, buffer + 0x100000, [](std::uint8_t b) { return b == kWorkBufferFill; }));
}

// ---- dispatch ----

TEST_F(EngineHostTest, EachSeriesTypeGoesToItsEngine) {
  for (std::uint8_t type = 1; type <= 9; ++type) {
    SCOPED_TRACE(int{type});
    EngineHost host(sections);
    const Image img = PatternOfType(type);
    // May be false: what is asked here is that the type picks its engine and that the result
    // agrees with hasEngine, not that every pattern is accepted.
    const bool loaded = Load(host, img, nullptr);
    ASSERT_TRUE(host.model().hasHead);
    ASSERT_NE(host.handle(), nullptr);
    // The real engine laid its arena: the track size of engine A, B, C, D, E, F, G or H.
    const std::int32_t trackSize = type == 9   ? engine::f::EngineF::kTrackSize
                                   : type == 7 ? engine::g::EngineG::kTrackSize
                                   : type == 8 ? engine::EngineH::kTrackSize
                                   : type == 6 ? engine::d::EngineD::kTrackSize
                                   : type == 5 ? engine::b::EngineB::kTrackSize
                                   : type == 4 ? engine::c::EngineC::kTrackSize
                                   : type == 3 ? engine::e::EngineE::kTrackSize
                                               : engine::EngineA::kTrackSize;
    EXPECT_EQ(LoadI32(host.workBuffer()), trackSize);
    EXPECT_EQ(loaded, host.hasEngine());
  }
}

TEST_F(EngineHostTest, GeneratedPatternsLoadIntoTheRealEnginesWithTheDefaultBuffer) {
  for (const char* series : {"R7A2", "R7C1", "R7E1", "R8A1"}) {
    SCOPED_TRACE(series);
    const auto desc = sim::DescribeSeries(series);
    EngineHost host(sections);
    // The third character of the name is the series letter: 'A' for R7A2, 'E' for R7E1.
    const EngineCreateInfo info{-1, 10, nullptr, 0, static_cast<std::uint8_t>(series[2])};
    ASSERT_TRUE(Load(host, sim::BuildScanPattern(*desc), &info));
    const SensorGeometry& g = host.model().geometry;
    EXPECT_EQ(g.elementSize, desc->geometry.unit);
    EXPECT_EQ(g.activeWidth, desc->geometry.activeWidth);
    EXPECT_EQ(g.frameLength, desc->beams.size());
    Frame frame(1000, g.frameLength, 0);
    ASSERT_TRUE(host.FeedFrame(frame.fd));
    EXPECT_TRUE(host.ProcessFrame().has_value());
  }
}

// ---- the handle ----

TEST_F(EngineHostTest, HandlesCarryTheCreationRecordInTheirLayout) {
  // Three different values, 17, 0x32 and 'A', so each can be traced to its own byte of the handle.
  const EngineCreateInfo info{-1, 17, nullptr, 0x32, 'A'};
  struct Case {
    const char* what;
    EngineRow row;
    std::size_t size;
  };
  const Case cases[] = {{"large", LargeProbe(), sizeof(engine::EngineHandleLarge)},
                        {"small", SmallProbe(), sizeof(engine::EngineHandleSmall)},
                        {"engine H", HProbe(), sizeof(engine::EngineHandleH)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe::Reset();
    EngineHost host(sections, WithProbe(c.row));
    ASSERT_TRUE(Load(host, r7a2, &info));
    const std::vector<std::uint8_t>& at = Probe::handleAtCreate;
    ASSERT_EQ(at.size(), c.size);
    // What the host wrote, by offset; every other byte was zero for Create.
    std::vector<std::uint8_t> expected(c.size, 0);
    auto put = [&](std::size_t off, const void* p) { std::memcpy(&expected[off], &p, sizeof p); };
    auto putLength = [&](std::size_t off, std::int32_t n) { std::memcpy(&expected[off], &n, sizeof n); };
    // The handle is expected to carry the length of the default record; encoding into a null
    // buffer returns that length.
    dev::DevConfig defaults;
    dev::MakeDefaultDevConfig('A', defaults);
    const auto paramsLength = static_cast<std::int32_t>(dev::EncodeDevConfig(defaults, nullptr));
    const auto imageLength = static_cast<std::int32_t>(r7a2.size());
    // This layout has the touch count in its first byte, and neither 0x32 nor 'A' appears in it;
    // the other two layouts share bytes 8 to 10 for the three values.
    if (c.row.layout == HandleLayout::TypeH) {
      expected[0] = 17;
      put(offsetof(engine::EngineHandleH, image), host.image());
      putLength(offsetof(engine::EngineHandleH, imageLength), imageLength);
      put(offsetof(engine::EngineHandleH, params), host.params());
      putLength(offsetof(engine::EngineHandleH, paramsLength), paramsLength);
    } else {
      expected[8] = 0x32;
      expected[9] = 'A';
      expected[10] = 17;
      // tail points at tailBytes inside the same handle, so the expected value needs the handle's
      // address, and a handle copied elsewhere would still point into the first one.
      const auto* h = static_cast<const std::uint8_t*>(host.handle());
      if (c.row.layout == HandleLayout::Large) {
        put(offsetof(engine::EngineHandleLarge, image), host.image());
        putLength(offsetof(engine::EngineHandleLarge, imageLength), imageLength);
        put(offsetof(engine::EngineHandleLarge, tail), h + offsetof(engine::EngineHandleLarge, tailBytes));
        put(offsetof(engine::EngineHandleLarge, params), host.params());
        putLength(offsetof(engine::EngineHandleLarge, paramsLength), paramsLength);
      } else {
        put(offsetof(engine::EngineHandleSmall, image), host.image());
        putLength(offsetof(engine::EngineHandleSmall, imageLength), imageLength);
        put(offsetof(engine::EngineHandleSmall, tail), h + offsetof(engine::EngineHandleSmall, tailBytes));
        put(offsetof(engine::EngineHandleSmall, params), host.params());
        putLength(offsetof(engine::EngineHandleSmall, paramsLength), paramsLength);
      }
    }
    // Compares the whole handle, so a stray write into a field that should be zero fails too.
    EXPECT_EQ(at, expected);
    // The host holds its own copy of the pattern: same bytes, different address.
    EXPECT_EQ(std::memcmp(host.image(), r7a2.data(), r7a2.size()), 0);
    EXPECT_NE(host.image(), r7a2.data());
    EXPECT_EQ(host.imageLength(), static_cast<std::int32_t>(r7a2.size()));
  }
}

// ---- geometry ----

TEST_F(EngineHostTest, TheEnginesGeometryReplacesTheModelsFieldByField) {
  // Parsed without a host, for the values the model has before an engine changes them.
  ScanPattern parsed;
  ASSERT_TRUE(sensor::LoadScanPattern(r7a2, parsed));
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "small layout" : "large layout");
    Probe::Reset();
    EngineHost host(sections, WithProbe(small ? SmallProbe() : LargeProbe()));
    ASSERT_TRUE(Load(host, r7a2, nullptr));
    const SensorGeometry& g = host.model().geometry;
    EXPECT_EQ(g.frameLength, 12);
    EXPECT_EQ(g.beamCount, 14);
    EXPECT_EQ(g.elementSize, 40);
    EXPECT_EQ(g.elementGap, 3);
    // The order matches the words in ProbeCreate, so each member can be checked against its place
    // there.
    EXPECT_EQ(std::vector<int>({g.outerYMin, g.outerYMax, g.outerXMin, g.outerXMax, g.rowsYMin, g.rowsYMax, g.rowsXMin,
                                g.rowsXMax, g.activeX, g.activeY, g.activeWidth, g.activeHeight}),
              std::vector<int>({-301, 302, -303, 304, -205, 206, -207, 208, -109, -110, 211, 212}));
    EXPECT_EQ(g.activeWidthHead, 211 * 8 / 40);  // 42, truncated
    EXPECT_EQ(g.activeHeightHead, 212 * 8 / 40);
    // Engines of the small layout have no zone grid: the model keeps its own.
    EXPECT_EQ(g.gridColumns, small ? parsed.geometry.gridColumns : 7);
    EXPECT_EQ(g.gridRows, small ? parsed.geometry.gridRows : 4);
    // The elements still come from the pattern, so their count and each node's position stay as
    // parsed.
    EXPECT_EQ(g.elementCount, parsed.geometry.elementCount);
    ASSERT_EQ(host.model().nodes.size(), parsed.nodes.size());
    for (std::size_t i = 0; i < parsed.nodes.size(); ++i)
      EXPECT_EQ(host.model().nodes[i].position, parsed.nodes[i].position);
  }
}

TEST_F(EngineHostTest, AnEngineWithoutAUnitIsNoEngine) {
  // Set before the load, because ProbeCreate copies it into the state. With u at 0 Create still
  // returns 0, yet the load must fail.
  Probe::u = 0;
  EngineHost host(sections, WithProbe(LargeProbe()));
  EXPECT_FALSE(Load(host, r7a2, nullptr));
  EXPECT_FALSE(host.hasEngine());
  ScanPattern parsed;
  ASSERT_TRUE(sensor::LoadScanPattern(r7a2, parsed));
  // The geometry must not be half replaced: the parsed values stay.
  EXPECT_EQ(host.model().geometry.activeWidthHead, parsed.geometry.activeWidthHead);
  EXPECT_EQ(host.model().geometry.elementSize, parsed.geometry.elementSize);
  // A length of 1 is within the probe's 12, so the refusal is due to there being no engine.
  Frame frame(100, 1, 1);
  EXPECT_FALSE(host.FeedFrame(frame.fd));
  EXPECT_FALSE(host.ProcessFrame().has_value());
}

TEST_F(EngineHostTest, ALoadWithoutAHeadMakesNoEngine) {
  EngineHost host(sections, WithProbe(LargeProbe()));
  Image bad = r7a2;
  bad[0] = 6;
  EXPECT_FALSE(Load(host, bad, nullptr));
  EXPECT_FALSE(host.CreateEngine(nullptr));
  EXPECT_EQ(host.handle(), nullptr);
  // Still the mark left by Probe::Reset, so Create was not called.
  EXPECT_EQ(Probe::createSize, -1);
  EXPECT_EQ(host.displayList(), nullptr);
}

// ---- frames ----

TEST_F(EngineHostTest, FramesUpToTheEnginesLengthAreTakenAndOneMoreIsRefusedUntouched) {
  for (const EngineRow& row :
       {LargeProbe(FrameExchange::StatusWord), LargeProbe(FrameExchange::ModeAndStatus), SmallProbe()}) {
    SCOPED_TRACE(static_cast<int>(row.exchange));
    Probe::Reset();
    EngineHost host(sections, WithProbe(row));
    ASSERT_TRUE(Load(host, r7a2, nullptr));
    // One of these two has the wrong type for the row; the spare lambda reads through the one that
    // fits the layout, and the other must not be followed.
    auto* h = static_cast<engine::EngineHandleLarge*>(host.handle());
    auto* hs = static_cast<engine::EngineHandleSmall*>(host.handle());
    auto spare = [&] { return row.layout == HandleLayout::Small ? hs->spare : h->spare; };
    // A copy of the whole work buffer, so any write by the refused frame shows, wherever it lands.
    const std::vector<std::uint8_t> before(host.workBuffer(), host.workBuffer() + host.workBufferSize());

    Frame tooLong(500, 13, 1);
    const std::vector<std::uint8_t> sent = tooLong.Head();
    EXPECT_FALSE(host.FeedFrame(tooLong.fd));
    EXPECT_EQ(tooLong.Head(), sent);
    EXPECT_EQ(std::vector<std::uint8_t>(host.workBuffer(), host.workBuffer() + host.workBufferSize()), before);
    EXPECT_EQ(Probe::feeds, 0);

    // Read before feeding, since the exchange turns the spare into the current frame.
    EngineFrame* fresh = spare();
    Frame exact(500, 12, 1);
    EXPECT_TRUE(host.FeedFrame(exact.fd));
    EXPECT_EQ(FrameBytes(host, fresh, 12),
              std::vector<std::uint8_t>(exact.storage.begin(), exact.storage.begin() + 12));
    EXPECT_EQ(static_cast<std::uint32_t>(fresh->timeStamp), 500u);
    EXPECT_EQ(static_cast<std::uint16_t>(fresh->beamCount), 12);
  }
}

TEST_F(EngineHostTest, StatusWordEnginesGetAndReturnTheFirstFourStatusBytesOnly) {
  EngineHost host(sections, WithProbe(LargeProbe(FrameExchange::StatusWord)));
  ASSERT_TRUE(Load(host, r7a2, nullptr));
  auto* h = static_cast<engine::EngineHandleLarge*>(host.handle());
  EngineFrame* fresh = h->spare;
  EngineFrame* old = h->current;
  old->beamCount = 9;  // what the retired frame held

  // Length 5 goes in and 9 comes back, as the returned length is that of the retired frame.
  Frame frame(700, 5, 0x40);
  EXPECT_TRUE(host.FeedFrame(frame.fd));
  EXPECT_EQ(Probe::feeds, 1);
  // In: the status word, nothing of the mode or the other status bytes.
  EXPECT_EQ(StatusBytes(fresh), spimages::Hex("C0C1C2C3 55555555 55555555 55555555"));
  EXPECT_EQ(static_cast<std::uint8_t>(fresh->scanMode), 0x55);
  // Back: the retired frame's length and the engine's status word.
  EXPECT_EQ(frame.Head(), spimages::Hex("0900 3C D4C3B2A1 C4C5C6C7 C8C9CACB CCCDCECF"));
}

TEST_F(EngineHostTest, ModeAndStatusEnginesGetAndReturnTheModeAndAllSixteenBytes) {
  for (const EngineRow& row : {LargeProbe(FrameExchange::ModeAndStatus), HProbe()}) {
    Probe::Reset();
    EngineHost host(sections, WithProbe(row));
    ASSERT_TRUE(Load(host, r7a2, nullptr));
    auto* hl = static_cast<engine::EngineHandleLarge*>(host.handle());
    auto* hh = static_cast<engine::EngineHandleH*>(host.handle());
    const bool isH = row.layout == HandleLayout::TypeH;
    EngineFrame* fresh = isH ? hh->spare : hl->spare;
    (isH ? hh->current : hl->current)->beamCount = 11;

    // The reply holds the retired frame's 11 as 0B 00, the probe's mode 0x77 and its four words,
    // so nothing of the sent head is left.
    Frame frame(700, 5, 0x40);
    EXPECT_TRUE(host.FeedFrame(frame.fd));
    EXPECT_EQ(static_cast<std::uint8_t>(fresh->scanMode), 0x3C);
    EXPECT_EQ(StatusBytes(fresh), spimages::Hex("C0C1C2C3 C4C5C6C7 C8C9CACB CCCDCECF"));
    EXPECT_EQ(frame.Head(), spimages::Hex("0B00 77 D4C3B2A1 D5C3B2A1 D6C3B2A1 D7C3B2A1"));
  }
}

TEST_F(EngineHostTest, TheHostSwapsItsOwnFramesAndKeepsTheEnginesClock) {
  EngineHost host(sections, WithProbe(SmallProbe()));
  ASSERT_TRUE(Load(host, r7a2, nullptr));
  auto* h = static_cast<engine::EngineHandleSmall*>(host.handle());
  EngineStateCore& s = StateOf(host);
  // The interval starts at the probe's 10. The step back in time at the end, from 1549 to 1500,
  // also leaves it alone.
  struct Step {
    std::uint32_t stamp;
    std::uint16_t length;
    std::uint8_t interval;  // afterwards
  };
  // 0 -> 1000 is too far; equal stamps keep it; 40 ms sets it; 255 ms is too far; 254 is not.
  const Step steps[] = {{1000, 3, 10}, {1000, 4, 10}, {1040, 5, 40}, {1295, 6, 40}, {1549, 7, 254}, {1500, 8, 254}};
  // Both frames start with a beamCount of 0, so the first one retired returns 0. After that each
  // feed returns the length of the one before it.
  std::uint16_t previousLength = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.stamp);
    EngineFrame* fresh = h->spare;
    EngineFrame* old = h->current;
    Frame frame(st.stamp, st.length, 0x20);
    ASSERT_TRUE(host.FeedFrame(frame.fd));
    EXPECT_EQ(h->current, fresh);
    EXPECT_EQ(h->spare, old);
    EXPECT_EQ(static_cast<std::uint32_t>(s.frameTime), st.stamp);
    EXPECT_EQ(static_cast<std::uint8_t>(s.frameInterval), st.interval);
    EXPECT_EQ(engine::Ref<std::uint8_t>(s.frameData), engine::Ref<std::uint8_t>(fresh->data));
    // Back: only the retired frame's length; mode and status stay as sent.
    EXPECT_EQ(frame.fd.length, previousLength);
    EXPECT_EQ(frame.fd.scanMode, 0x3C);
    EXPECT_EQ(frame.fd.status[0], 0xC0);
    // Nothing goes into the frame's mode or status bytes.
    EXPECT_EQ(static_cast<std::uint8_t>(fresh->scanMode), 0x55);
    previousLength = st.length;
  }
  // The row has no feedFrame, so the exchange was done without the engine.
  EXPECT_EQ(Probe::feeds, 0);
}

TEST_F(EngineHostTest, ProcessFrameRunsTheEngineWithTheHostsDisplayList) {
  EngineHost host(sections, WithProbe(LargeProbe()));
  // With no engine the result is empty, which differs from an engine's result of 0.
  EXPECT_FALSE(host.ProcessFrame().has_value());
  ASSERT_TRUE(Load(host, r7a2, nullptr));
  EXPECT_EQ(host.ProcessFrame(), std::optional<std::uint8_t>(0));
  EXPECT_EQ(Probe::frames, 1);
  ASSERT_NE(host.displayList(), nullptr);
  EXPECT_EQ(Probe::drewInto, host.displayList());
}

// ---- configuration ----

TEST_F(EngineHostTest, ConfigureIsAlwaysFalseAndAFailureResetsTheEngine) {
  struct Case {
    const char* what;
    EngineRow row;
    std::uint8_t result;
    std::uint8_t maxTouchesAfter;
  };
  const Case cases[] = {
      {"success", LargeProbe(), 0, 21},
      {"failure, touches restored", LargeProbe(), 102, 21},  // A, D, F, G, H
      {"failure, left as reset", LargeProbe(FrameExchange::ModeAndStatus, false), 102, kResetMaxTouches},  // C
      {"failure on the small layout", SmallProbe(false), 101, kResetMaxTouches},                           // B, E
      {"failure, small, restored", SmallProbe(true), 103, 21},                                             // F
  };
  dev::DevConfig cfg;
  dev::MakeDefaultDevConfig('A', cfg);
  // A value set apart from the default record, so the image compared below cannot be the one made
  // at load time.
  dev::StoreField(cfg, &dev::DevConfig::MaxPointSizeMM, static_cast<std::uint16_t>(1234));
  std::vector<std::uint8_t> image(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
  dev::EncodeDevConfig(cfg, image.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe::Reset();
    EngineHost host(sections, WithProbe(c.row));
    const EngineCreateInfo info{-1, 21, nullptr, 0, 0};
    ASSERT_TRUE(Load(host, r7a2, &info));
    // Load does not configure, so the count of 1 below belongs to the call that follows.
    Probe::configureResult = c.result;
    // Also false on success; the outcome has to be read from lastConfigureResult.
    EXPECT_FALSE(host.ConfigureEngine(&cfg));
    EXPECT_EQ(Probe::configures, 1);
    EXPECT_EQ(Probe::resets, c.result == 0 ? 0 : 1);
    EXPECT_EQ(host.lastConfigureResult(), c.result);
    // 21 if nothing was reset or the row has setMaxTouches, 0xEE if the reset's value stayed.
    EXPECT_EQ(static_cast<std::uint8_t>(StateOf(host).maxTouches), c.maxTouchesAfter);
    ASSERT_NE(host.params(), nullptr);
    // The new parameters stay in place even when the engine refused them.
    EXPECT_EQ(std::vector<std::uint8_t>(host.params(), host.params() + image.size()), image);
  }
}

// ---- parameters ----

TEST_F(EngineHostTest, TheDefaultParametersAreTheSeriesDefaultRecordsImage) {
  // The default record follows the series type code: type 3 is the 'D' series.
  struct Case {
    std::uint8_t type;
    char letter;
    const char* funSettings;  // image bytes 4-7
  };
  for (const Case c : {Case{3, 'D', "055F3000"}, Case{5, 'F', "051F1000"}, Case{1, 'A', "051F1000"}}) {
    SCOPED_TRACE(int{c.type});
    EngineHost host(sections);
    Load(host, PatternOfType(c.type), nullptr);
    ASSERT_NE(host.params(), nullptr);
    dev::DevConfig cfg;
    dev::MakeDefaultDevConfig(c.letter, cfg);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
    dev::EncodeDevConfig(cfg, image.data());
    EXPECT_EQ(std::vector<std::uint8_t>(host.params(), host.params() + image.size()), image);
    EXPECT_EQ(std::vector<std::uint8_t>(host.params() + 4, host.params() + 8), spimages::Hex(c.funSettings));
    EXPECT_EQ(host.params()[2], 0xB2);
  }
}

// ---- life cycle ----

TEST_F(EngineHostTest, ASecondLoadReleasesTheFirstAndAFailedOneLeavesNothing) {
  EngineHost host(sections, WithProbe(LargeProbe()));
  ASSERT_TRUE(Load(host, r7a2, nullptr));
  EXPECT_EQ(sections.log, (std::vector<std::string>{"create PolygonMemFile"}));
  // Something to lose: the line count must be back at 0 after the next load.
  host.displayList()->AddRect(0, 0, 5, 5, 1);

  ASSERT_TRUE(Load(host, r7a2, nullptr));
  // The section was closed before the new list opened it again.
  EXPECT_EQ(sections.log,
            (std::vector<std::string>{"create PolygonMemFile", "destroy PolygonMemFile", "create PolygonMemFile"}));
  EXPECT_EQ(sections.open, 1);
  EXPECT_EQ(host.displayList()->lineCount(), 0);
  // All of the first load's blocks went with its chunks: one chunk holds the new ones.
  ASSERT_NE(host.pool().chunks(), nullptr);
  EXPECT_EQ(host.pool().chunks()->next, nullptr);
  // The handle, the pattern copy, the parameters and the work buffer must all lie inside this one
  // chunk.
  const auto* chunk = reinterpret_cast<const std::uint8_t*>(host.pool().chunks()->Data());
  for (const void* p : {static_cast<const void*>(host.handle()), static_cast<const void*>(host.image()),
                        static_cast<const void*>(host.params()), static_cast<const void*>(host.workBuffer())}) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    EXPECT_TRUE(b >= chunk && b < chunk + host.pool().chunks()->capacity);
  }

  Image bad = r7a2;
  bad[0] = 6;
  // A failed load still gives up what the load before it had made, so pointers taken from the host
  // earlier are dead.
  EXPECT_FALSE(Load(host, bad, nullptr));
  EXPECT_EQ(sections.open, 0);
  EXPECT_EQ(host.displayList(), nullptr);
  EXPECT_EQ(host.handle(), nullptr);
  EXPECT_EQ(host.workBuffer(), nullptr);
  EXPECT_EQ(host.workBufferSize(), 0);
  EXPECT_EQ(host.image(), nullptr);
  EXPECT_EQ(host.pool().chunks(), nullptr);

  // The same host can be loaded again after a failure, and Release then brings it back to empty.
  ASSERT_TRUE(Load(host, r7a2, nullptr));
  host.Release();
  EXPECT_EQ(sections.open, 0);
  EXPECT_FALSE(host.model().hasHead);
  EXPECT_EQ(host.imageLength(), 0);
  EXPECT_EQ(host.requestedWorkSize(), 0);
  EXPECT_EQ(host.pool().chunks(), nullptr);
}

TEST_F(EngineHostTest, WithoutASectionTheHostStillRuns) {
  // Creating a section will now fail; the display list exists all the same and simply has no
  // section.
  sections.available = false;
  EngineHost host(sections, WithProbe(LargeProbe()), "Elsewhere");
  ASSERT_TRUE(Load(host, r7a2, nullptr));
  EXPECT_EQ(sections.creates.back().name, "Elsewhere");
  EXPECT_FALSE(host.displayList()->hasSection());
  EXPECT_TRUE(host.ProcessFrame().has_value());
}

// ---- the pool ----

TEST(EngineHostPool, ABlockOfExactlyTwiceTheNeedIsHandedOutWholeALargerOneSplitFromItsTail) {
  testsupport::FakeSections sections;
  EngineHost host(sections);
  // The size of a block that can serve 24 bytes, its head included.
  const std::size_t need = dev::BlockPool::NeedFor(24);
  struct Case {
    std::size_t freeSize;
    bool whole;
  };
  // At 2 x need or just below, the block goes out whole; with 8 bytes more it is split. At 4 x
  // need the caller gets the last need bytes, at freed + 3 x need, and 3 x need stays on the free
  // list.
  for (const Case c :
       {Case{2 * need, true}, Case{2 * need - 8, true}, Case{2 * need + 8, false}, Case{4 * need, false}}) {
    SCOPED_TRACE(c.freeSize);
    // Empties the pool, so no free block from the case before can serve the request.
    host.Release();
    // The head is taken off the request so that the whole block measures freeSize.
    auto* freed = static_cast<std::uint8_t*>(host.PoolAlloc(c.freeSize - dev::BlockPool::kHead));
    ASSERT_EQ(dev::BlockPool::BlockSize(freed), c.freeSize);
    host.PoolFree(freed);
    auto* got = static_cast<std::uint8_t*>(host.PoolAlloc(24));
    if (c.whole) {
      EXPECT_EQ(got, freed);
      EXPECT_EQ(dev::BlockPool::BlockSize(got), c.freeSize);
      EXPECT_EQ(host.pool().freeList(), nullptr);
    } else {
      EXPECT_EQ(got, freed + (c.freeSize - need));
      EXPECT_EQ(dev::BlockPool::BlockSize(got), need);
      ASSERT_NE(host.pool().freeList(), nullptr);
      EXPECT_EQ(host.pool().freeList()->size, c.freeSize - need);
    }
  }
  // The device pool splits a block of exactly twice the need.
  dev::BlockPool plain;
  // The same size as the first case, but here the address must differ: the block may not come back
  // whole.
  void* block = plain.Alloc(2 * need - dev::BlockPool::kHead);
  plain.Free(block);
  EXPECT_NE(plain.Alloc(24), block);
  EXPECT_EQ(host.pool().chunkSize(), 0x100000u);
}
