/*
 * Checks what a caller of engines A and H can rely on, from creation through reset and feeding to
 * processing, using a tiny hand-built image and a buffer the test owns. Engine builds the image,
 * fills in the handle and calls Create, which lays arena, state and two frames into that buffer. A
 * test then writes into the spare frame; FeedFrame makes it the current one and retires the other,
 * and ProcessFrame works on the result. Probe swaps the image readers for stubs, so that beam
 * counts and parameter failures can be set directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/ByteOrder.h"
#include "engine/a/EngineA.h"
#include "engine/stages/EngineCommon.h"
#include "engine/h/EngineH.h"
#include "drawing/DisplayList.h"

using namespace engine;

namespace {
// A minimal scan-pattern image: head; a section 2 of no blocks with engine
// H's closing entry; a section 3 with a 30-byte geometry head (d 8, u 40), a
// 346-byte table block and a group head of no beams and no groups.
std::vector<std::uint8_t> Image() {
  // The offsets and lengths have to add up: section 2 is 30 + 26 = 56, where section 3 starts, and
  // 56 + 384 = 440, the total. Inside section 3 the table block runs from 90 to 90 + 346 = 436,
  // and the last four bytes stay zero as the empty group head. Changing one size means changing
  // the others with it.
  std::vector<std::uint8_t> img(440, 0);
  img[0] = 7;
  img[1] = 1;
  dev::StoreI32(&img[2], 440);
  dev::StoreI32(&img[14], 30);
  dev::StoreI32(&img[18], 26);
  dev::StoreI32(&img[22], 56);
  dev::StoreI32(&img[26], 384);
  dev::StoreU32(&img[34], 0xFFFFFFFFu);  // engine H's closing entry
  img[56] = 0xB0;
  img[57] = 30;
  dev::StoreU16(&img[58], 346);
  img[60] = 8;   // divisor
  img[61] = 40;  // unit
  img[90] = 0xB0;
  img[91] = 0xB0;
  for (int k = 0; k < 46; ++k) dev::StoreU16(&img[92 + 2 * k], 16384);
  return img;
}

// Owns the image and the buffer that the handle points into. A copy would keep pointers into the
// vectors of its source, so each test works on the object it constructed.
template <typename E>
struct Engine {
  // The buffer is filled with 0x0F, not zero, so a field that creation forgets to set shows up in
  // the checks. A size of zero or less still allocates one byte, while Create receives the size as
  // given.
  explicit Engine(std::int32_t size = 0xB400, std::vector<std::uint8_t> img = Image())
      : image(std::move(img)), buffer(static_cast<std::size_t>(size > 0 ? size : 1), 0x0F) {
    handle.image = image.data();
    handle.imageLength = static_cast<std::int32_t>(image.size());
    handle.maxTouches = 10;
    result = E::Create(handle, buffer.data(), size);
  }
  // Null after a failed creation that handed out no state, so tests check the result or the
  // pointer before they dereference it.
  typename E::State* State() { return static_cast<typename E::State*>(handle.state); }
  // The arena's own record sits at the very start of the buffer.
  EngineArena& Arena() { return *reinterpret_cast<EngineArena*>(buffer.data()); }
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> buffer;
  typename E::Handle handle{};
  // Starts at a value no test expects, so it cannot be mistaken for a real result.
  std::uint8_t result = 0xFF;
};

// Puts the scan mode first and the four status words after it in memory order, so one comparison
// covers all 17 answer bytes of a frame.
std::vector<std::uint8_t> StatusBytes(const EngineFrame* f) {
  std::vector<std::uint8_t> out(17);
  out[0] = f->scanMode;
  std::memcpy(out.data() + 1, f->status, 16);
  return out;
}
}  // namespace

TEST(EngineCreate, ResultsForBadImagesAndBuffers) {
  struct Case {
    const char* what;
    int offset;
    int width;  // 1 byte or 4-byte value
    std::int32_t value;
    std::uint8_t result;
  };
  // Each row spoils one field of the good image, mostly by the smallest step over a limit. Wrong
  // marker bytes give 3, sizes that do not fit give 4. For a head length of 35, 4 + 35 + 346 = 385
  // is one more than the 384 bytes of section 3.
  const Case cases[] = {
      {"byte 0", 0, 1, 6, 3},
      {"byte 1", 1, 1, 2, 3},
      {"total below the head", 2, 4, 29, 4},
      {"section 2 inside the head", 14, 4, 29, 4},
      {"section 2 too short", 18, 4, 3, 4},
      {"section 3 inside section 2", 22, 4, 55, 4},
      {"section 3 too short", 26, 4, 3, 4},
      {"section 3 past the end", 26, 4, 385, 4},
      {"section 3 marker", 56, 1, 0xB1, 3},
      {"head and body past section 3", 57, 1, 35, 4},
      {"table block marker", 90, 1, 0xB1, 3},
      {"total past the buffer", 2, 4, 441, 4},
  };
  for (const Case& c : cases) {
    auto img = Image();
    if (c.width == 1) img[static_cast<std::size_t>(c.offset)] = static_cast<std::uint8_t>(c.value);
    else dev::StoreI32(&img[static_cast<std::size_t>(c.offset)], c.value);
    Engine<EngineA> a(0xB400, img);
    EXPECT_EQ(a.result, c.result) << c.what;
    // A refused image must leave no state behind, since a set pointer counts as a working engine.
    EXPECT_EQ(a.handle.state, nullptr) << c.what;
  }
  // The head is read only from a buffer that holds it.
  {
    auto img = Image();
    // The total field still says 440 here; only the real length drops, to one byte less than the
    // 30-byte head.
    img.resize(29);
    Engine<EngineA> shortBuffer(0xB400, img);
    EXPECT_EQ(shortBuffer.result, 4);
  }
  // Engine A needs a table block of at least 346 bytes.
  auto shortBlock = Image();
  dev::StoreU16(&shortBlock[58], 345);
  EXPECT_EQ(Engine<EngineA>(0xB400, shortBlock).result, 4);
  // 60 bytes is what the arena sets aside for itself, so nothing is left for a state.
  EXPECT_EQ(Engine<EngineA>(60).result, 5);
  EXPECT_EQ(Engine<EngineH>(60).result, 5);
  EXPECT_EQ(Engine<EngineA>().result, 0);
  EXPECT_EQ(Engine<EngineH>().result, 0);
}

template <typename E>
void ExpectSizeThreshold() {
  // The smallest buffer that holds the engine, found by bisection.
  std::int32_t lo = 61, hi = 0xB400;
  // Sizes from hi up are taken to work and sizes below lo to fail, which needs success to be
  // monotonic in the size. The midpoint rounds down, so the range shrinks at every step and ends
  // with lo as the smallest size that works.
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (Engine<E>(mid).result == 0) hi = mid;
    else lo = mid + 1;
  }
  Engine<E> fits(lo);
  Engine<E> tooSmall(lo - 1);
  EXPECT_EQ(fits.result, 0);
  EXPECT_NE(fits.handle.state, nullptr);
  EXPECT_EQ(tooSmall.result, 5);
  // The state fitted but the frames did not: no engine is handed out.
  EXPECT_EQ(tooSmall.handle.state, nullptr);
  // Makes sure the failing size, lo - 1, still had room for the arena record and the whole state,
  // so it was the later allocations that ran out.
  EXPECT_GT(lo, static_cast<std::int32_t>(60 + sizeof(typename E::State)));
}

TEST(EngineCreate, BufferThatHoldsTheStateButNotTheFramesGives5) {
  ExpectSizeThreshold<EngineA>();
  ExpectSizeThreshold<EngineH>();
}

TEST(EngineCreate, StartsFromAZeroedStateAndResetFrames) {
  Engine<EngineA> a;
  ASSERT_EQ(a.result, 0);
  EngineStateA& s = *a.State();
  EXPECT_EQ(static_cast<std::uint8_t>(s.core.lastTouchId), 0);  // the first id given is 1
  EXPECT_EQ(static_cast<std::uint8_t>(s.core.frameInterval), 10);
  EXPECT_EQ(static_cast<std::uint32_t>(s.core.frameTime), 0u);
  EXPECT_EQ(static_cast<std::uint8_t>(s.core.detectionLevel), 64);
  EXPECT_EQ(static_cast<std::uint8_t>(s.core.smoothingSteps), 6);
  EXPECT_EQ(static_cast<std::uint8_t>(s.core.maxTouches), 10);
  EXPECT_EQ(static_cast<std::uint32_t>(s.statusWord), 0xFFFFFFFFu);
  for (EngineFrame* f : {a.handle.current, a.handle.spare}) {
    EXPECT_EQ(static_cast<std::uint8_t>(f->marker), 0x7B);
    EXPECT_EQ(static_cast<std::uint8_t>(f->scanMode), 255);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(static_cast<std::uint32_t>(f->status[i]), 0xFFFFFFFFu);
    // The beam bytes follow directly on the frame's 28-byte head.
    EXPECT_EQ(Ref<std::uint8_t>(f->data).off, a.Arena().RefOf(f).off + 28);
  }
  Engine<EngineH> h;
  ASSERT_EQ(h.result, 0);
  EXPECT_NE(h.handle.block64, 0u);
  EXPECT_EQ(h.handle.reserveCount, 1);  // (0 + 59) / 60 + 1
  EXPECT_EQ(static_cast<std::uint8_t>(h.State()->scanModeRequest), 255);
}

namespace {
// An engine whose section-2 reader reports a beam count and whose parameters
// fail as asked: the creation paths that the minimal image cannot reach.
template <typename Base>
struct Probe : Base {
  using Handle = typename Base::Handle;
  using State = typename Base::State;
  // Static, so every engine of the same Probe type shares it. Set it before constructing the
  // engine and put it back to zero at the end of the test, or the next test inherits it.
  static inline std::uint16_t beams = 0;
  static inline std::uint8_t paramsResult = 0;
  static std::uint8_t ParseHardwareLayout(const std::uint8_t*, std::int32_t, Handle&, State& s) {
    s.core.totalBeams = beams;
    return result::kOk;
  }
  static std::uint8_t ParseScanGroups(const std::uint8_t*, std::int32_t, std::uint32_t, State&) { return result::kOk; }
  // Writes 100 and 3, which differ from the defaults 64 and 10, so a missing restore after a
  // failure is visible.
  static std::uint8_t ApplyParams(Handle&, State& s) {
    // Half-applied parameters that the failure must not leave behind.
    s.core.detectionLevel = 100;
    s.core.maxTouches = 3;
    return paramsResult;
  }
  // Configure, Create and FeedFrame are declared again because static functions are not virtual:
  // the inherited ones know nothing of Probe and could not reach its stubs.
  static std::uint8_t Configure(Handle& h) { return ConfigureOf<Probe>(h); }
  static std::uint8_t Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
    return CreateOf<Probe>(h, buffer, size);
  }
  static std::uint8_t FeedFrame(Handle& h) { return FeedFrameOf<Probe>(h); }
};
}  // namespace

TEST(EngineCreate, FailedConfigurationStillLeavesAWorkingEngine) {
  using P = Probe<EngineA>;
  // With 40 beams the frames have bytes to check; the minimal image has none.
  P::beams = 40;
  for (const std::uint8_t failure : {result::kParamsInvalid, result::kNoMemory}) {
    P::paramsResult = failure;
    Engine<P> e;
    EXPECT_EQ(e.result, failure);
    // The host takes a set state pointer as a working engine, also after 5.
    ASSERT_NE(e.handle.state, nullptr);
    EngineStateA& s = *e.State();
    EXPECT_EQ(static_cast<std::uint8_t>(s.core.detectionLevel), 64);
    EXPECT_EQ(static_cast<std::uint8_t>(s.core.smoothingSteps), 6);
    EXPECT_EQ(static_cast<std::uint8_t>(s.core.maxTouches), 10);
    EXPECT_EQ(static_cast<std::uint8_t>(s.core.frameInterval), 10);
    EXPECT_EQ(static_cast<std::uint32_t>(s.statusWord), 0xFFFFFFFFu);
    for (EngineFrame* f : {e.handle.current, e.handle.spare}) {
      EXPECT_EQ(static_cast<std::uint16_t>(f->beamCount), 40);
      EXPECT_EQ(static_cast<std::uint8_t>(f->scanMode), 255);
      EXPECT_EQ(static_cast<std::uint32_t>(f->status[3]), 0xFFFFFFFFu);
      // The buffer was filled with 0x0F, so zeros here prove that the beam bytes were cleared even
      // though configuration failed.
      EXPECT_EQ(std::vector<std::uint8_t>(FrameBytes(f), FrameBytes(f) + 40), std::vector<std::uint8_t>(40, 0));
    }
  }
  P::beams = 0;
  P::paramsResult = 0;
}

TEST(EngineFeedFrame, ShortFrameLeavesItsTailNotMeasured) {
  using P = Probe<EngineA>;
  P::beams = 40;
  P::paramsResult = 0;
  Engine<P> e;
  ASSERT_EQ(e.result, 0);
  EngineFrame* incoming = e.handle.spare;
  std::memset(FrameBytes(incoming), 0xAA, 40);  // stale intensities of an earlier frame
  // Only beams 0 to 24 were delivered, so bytes 25 to 39 must become zero instead of keeping the
  // stale 0xAA.
  incoming->beamCount = 25;
  EXPECT_EQ(P::FeedFrame(e.handle), 0);
  std::vector<std::uint8_t> expect(40, 0xAA);
  std::fill(expect.begin() + 25, expect.end(), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(FrameBytes(incoming), FrameBytes(incoming) + 40), expect);
  // A full frame keeps every byte.
  EngineFrame* next = e.handle.spare;
  std::memset(FrameBytes(next), 0xAA, 40);
  next->beamCount = 40;
  P::FeedFrame(e.handle);
  EXPECT_EQ(std::vector<std::uint8_t>(FrameBytes(next), FrameBytes(next) + 40), std::vector<std::uint8_t>(40, 0xAA));
  P::beams = 0;
}

TEST(EngineCreate, EngineHReserveFollowsTheBeamCount) {
  using P = Probe<EngineH>;
  P::paramsResult = 0;
  struct Case {
    std::uint16_t beams;
    std::uint8_t blocks;
  };
  // The counts sit on both sides of each step of 60: 60 beams give (60 + 59) / 60 + 1 = 2 blocks,
  // 61 give 120 / 60 + 1 = 3.
  for (const Case c : {Case{1, 2}, Case{60, 2}, Case{61, 3}, Case{120, 3}, Case{121, 4}}) {
    P::beams = c.beams;
    Engine<P> h;
    ASSERT_EQ(h.result, 0);
    EXPECT_EQ(h.handle.reserveCount, c.blocks) << c.beams;
    EngineArena& a = h.Arena();
    // The reserve is the last creation record: the creation mark is its start.
    EXPECT_EQ(h.handle.reserve, static_cast<std::uint32_t>(a.creationMark)) << c.beams;
    // Creation records are taken downwards from the buffer's end, so the reserve's 64-byte blocks
    // must end exactly where the spare frame, taken just before, begins. For 121 beams that is 4 *
    // 64 = 256 bytes.
    EXPECT_EQ(static_cast<std::uint32_t>(a.creationMark) + 64u * c.blocks, a.RefOf(h.handle.spare).off) << c.beams;
  }
  P::beams = 0;
}

TEST(EngineReset, DerivedConstantsFromUnitAndDivisor) {
  Engine<EngineA> a;
  EngineStateA& s = *a.State();
  // Overwrites what creation read from the image; Reset must then work out the derived fields
  // again from these two values.
  s.core.u = 16;
  s.core.d = 4;
  EngineA::Reset(s);
  EXPECT_EQ(static_cast<std::int16_t>(s.core.halfUnit), 8);
  EXPECT_EQ(static_cast<std::int16_t>(s.core.threeHalfUnit), 24);
  // Its own field: the flag that turns the released-point distance off
  // leaves the other 3u/2 distances as they are.
  EXPECT_EQ(static_cast<std::int16_t>(s.core.releasedPointDistance), 24);
  EXPECT_EQ(static_cast<std::int16_t>(s.core.twoUnit), 32);
  EXPECT_EQ(static_cast<std::int16_t>(s.core.fiveHalfUnit), 40);
  EXPECT_EQ(static_cast<std::int16_t>(s.core.threeUnit), 48);
  EXPECT_EQ(static_cast<std::int16_t>(s.core.fiveUnit), 80);
  EXPECT_EQ(static_cast<std::int16_t>(s.core.fifteenUnit), 240);
  EXPECT_EQ(static_cast<std::int32_t>(s.core.unitSq), 256);
  // Twice the squared unit, 2 * 256, not the square of two units; that one is the 1024 below.
  EXPECT_EQ(static_cast<std::int32_t>(s.core.twoUnitSq), 512);
  EXPECT_EQ(static_cast<std::int32_t>(s.core.fourUnitSq), 1024);
  // 15 * 16 / 4 = 60; the two fields after it follow the same pattern with 60 and 120 units.
  EXPECT_EQ(static_cast<std::int16_t>(s.core.fifteenUnitPerD), 60);
  EXPECT_EQ(static_cast<std::int32_t>(s.sixtyUnitPerD), 240);
  EXPECT_EQ(static_cast<std::int32_t>(s.hundredTwentyUnitPerD), 480);
  EXPECT_EQ(static_cast<std::int32_t>(s.core.beamResetHoldOff), 5000);
  EXPECT_EQ(static_cast<std::int32_t>(s.core.maxArea), -1);
  Engine<EngineH> h;
  h.State()->core.u = 16;
  h.State()->core.d = 0;  // a broken scan pattern must not trap
  EngineH::Reset(*h.State());
  EXPECT_EQ(static_cast<std::int16_t>(h.State()->twentyUnit), 320);
  EXPECT_EQ(static_cast<std::int16_t>(h.State()->core.fifteenUnitPerD), 0);
}

TEST(EngineFeedFrame, IntervalRule) {
  struct Case {
    std::uint32_t previous, next;
    std::uint8_t interval;
  };
  // A difference of 1 to 254 is kept, anything else becomes 10. The last row goes from 0xFFFFFFF0
  // to 5, a step of 21 if the clock wrapped, yet gives 10: a smaller time counts as going back.
  const Case cases[] = {{1000, 1040, 40}, {1000, 1000, 10},  {1000, 990, 10},
                        {1000, 1255, 10}, {1000, 1254, 254}, {0xFFFFFFF0u, 5, 10}};
  for (const Case& c : cases) {
    Engine<EngineA> a;
    a.State()->core.frameTime = c.previous;
    a.handle.spare->timeStamp = c.next;
    EXPECT_EQ(EngineA::FeedFrame(a.handle), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(a.State()->core.frameInterval), c.interval) << c.previous << " -> " << c.next;
    // The new time is stored even when the interval fell back to 10, so the next difference starts
    // from it.
    EXPECT_EQ(static_cast<std::uint32_t>(a.State()->core.frameTime), c.next);
  }
}

TEST(EngineFeedFrame, AnswersWrittenIntoTheRetiredFrame) {
  Engine<EngineA> a;
  EngineFrame* first = a.handle.current;
  EngineFrame* incoming = a.handle.spare;
  incoming->status[0] = 0xA0000006u;  // level 5, cells 0 and 1
  a.State()->statusWord = 0x1FFFFFFEu;
  EngineA::FeedFrame(a.handle);
  EXPECT_EQ(a.handle.current, incoming);
  EXPECT_EQ(a.handle.spare, first);
  // The level is the top three bits, binary 101, and is kept in place, not shifted down to 5.
  EXPECT_EQ(static_cast<std::uint32_t>(a.State()->deviceScanLevel), 0xA0000000u);
  EXPECT_EQ(static_cast<std::uint32_t>(a.State()->deviceZoneMask), 0x00000006u);
  // The scan mode byte comes first, then 0x1FFFFFFE with its lowest byte first; the remaining
  // three words are all ones.
  EXPECT_EQ(StatusBytes(first), (std::vector<std::uint8_t>{0xFF, 0xFE, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A second feed without processing retires the frame just taken.
  EngineA::FeedFrame(a.handle);
  EXPECT_EQ(a.handle.spare, incoming);
  // The word the device had delivered in this frame is replaced by the engine's answer once the
  // frame is retired.
  EXPECT_EQ(static_cast<std::uint32_t>(incoming->status[0]), 0x1FFFFFFEu);

  Engine<EngineH> h;
  EngineFrame* hFirst = h.handle.current;
  h.handle.spare->scanMode = 3;
  // Gives each word its own value, so a mix-up of positions would show: word 1 is 2 * 0x01020304 =
  // 0x02040608.
  for (int i = 0; i < 4; ++i) h.handle.spare->status[i] = 0x01020304u * static_cast<std::uint32_t>(i + 1);
  EngineH::FeedFrame(h.handle);
  EXPECT_EQ(static_cast<std::uint8_t>(h.State()->scanModeUsed), 3);
  EXPECT_EQ(static_cast<std::uint32_t>(h.State()->deviceZoneMask[1]), 0x02040608u);
  EXPECT_EQ(StatusBytes(hFirst), std::vector<std::uint8_t>(17, 0xFF));
}

// Runs several empty frames and checks that each gives back all it took from both ends of the
// arena. noCandidate is the result the engine returns when a frame holds nothing to track.
template <typename E>
void ExpectArenaDiscipline(std::uint8_t noCandidate) {
  Engine<E> e;
  ASSERT_EQ(e.result, 0);
  EngineArena& a = e.Arena();
  const std::uint32_t creation = a.creationMark;
  for (int frame = 0; frame < 5; ++frame) {
    e.handle.spare->timeStamp = static_cast<std::uint32_t>(1000 + 20 * frame);
    E::FeedFrame(e.handle);
    EXPECT_EQ(E::ProcessFrame(e.handle, nullptr), noCandidate);
    EXPECT_EQ(static_cast<std::uint32_t>(a.top), static_cast<std::uint32_t>(a.frameMark));
    EXPECT_EQ(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.lowBase));
    for (int i = 0; i < kFreeListCount; ++i) EXPECT_EQ(static_cast<std::uint32_t>(a.freeHead[i]), 0u);
  }
  // The times are 20 apart from the second frame on; the first, 1000 after a start at 0, is too
  // far off and falls back to 10.
  EXPECT_EQ(static_cast<std::uint8_t>(e.State()->core.frameInterval), 20);
  // Takes extra configuration memory so that Reset has something to release; afterwards both marks
  // must be back at the creation mark, and configuring again must still work.
  ArenaTakeConfig(a, 100);
  E::Reset(*e.State());
  EXPECT_EQ(static_cast<std::uint32_t>(a.top), creation);
  EXPECT_EQ(static_cast<std::uint32_t>(a.frameMark), creation);
  EXPECT_EQ(E::Configure(e.handle), 0);
}

TEST(EngineProcessFrame, ArenaBackAtItsMarksAfterEveryFrame) {
  ExpectArenaDiscipline<EngineA>(105);
  ExpectArenaDiscipline<EngineH>(106);
}

// Hands out only empty views, so a display list built on it gets no storage for its lines and
// texts.
class NoSections : public drawing::SectionMaker {
 public:
  drawing::SectionView Create(const std::string&, std::size_t) override { return {}; }
  void Destroy(const std::string&, const drawing::SectionView&, std::size_t) override {}
};

// Every frame starts by emptying the list; only at detail level 4 does it
// carry the arena's figures as the previous frame left them.
template <typename E>
void ExpectFrameStartDrawing() {
  for (const std::uint8_t level : {std::uint8_t{3}, std::uint8_t{4}}) {
    SCOPED_TRACE(level);
    Engine<E> e;
    ASSERT_EQ(e.result, 0);
    NoSections none;
    drawing::DisplayList list(none);
    list.detailLevel = level;
    // No real figure is negative, so a -7 that is still there proves the field was not written.
    list.arenaCapacity = list.arenaReserved = list.arenaInUse = -7;
    list.AddRect(0, 0, 10, 10, 0xFF00FF00u);
    list.AddText(u"old", 1, 2, 0);
    // Something left at the low end by the previous frame shows in the third figure.
    EngineArena& a = e.Arena();
    ArenaTakeLow(a, 40);
    // Taken before ProcessFrame, which puts the low end back to its base. The list must show the
    // 40 bytes still in use, so the engine has to read the figures before it clears the arena.
    const ArenaFigures before = ComputeArenaFigures(a);
    ASSERT_EQ(before.currentUse, before.creationAndConfigUse + 40);

    E::ProcessFrame(e.handle, &list);
    EXPECT_EQ(list.lineCount(), 0);
    EXPECT_EQ(list.lines(), nullptr);
    EXPECT_EQ(list.texts(), nullptr);
    if (level == 4) {
      EXPECT_EQ(list.arenaCapacity, before.capacity);
      EXPECT_EQ(list.arenaReserved, before.creationAndConfigUse);
      EXPECT_EQ(list.arenaInUse, before.currentUse);
    } else {
      EXPECT_EQ(list.arenaCapacity, -7);
      EXPECT_EQ(list.arenaReserved, -7);
      EXPECT_EQ(list.arenaInUse, -7);
    }
  }
}

TEST(EngineProcessFrame, StartsByEmptyingTheDisplayListWithArenaFiguresAtDetailFour) {
  ExpectFrameStartDrawing<EngineA>();
  ExpectFrameStartDrawing<EngineH>();
}

TEST(EngineArenaFigures, CapacityConfigurationAndCurrentUse) {
  Engine<EngineA> e;
  EngineArena& a = e.Arena();
  const ArenaFigures f = ComputeArenaFigures(a);
  EXPECT_EQ(f.capacity, 0xB400 - 60);
  // The upper end grows downwards, so what creation and configuration used is the distance from
  // the frame mark to the buffer's end.
  EXPECT_EQ(f.creationAndConfigUse, static_cast<std::int32_t>(0xB400 - static_cast<std::uint32_t>(a.frameMark)));
  // Nothing has been taken at the low end yet, so both figures agree.
  EXPECT_EQ(f.currentUse, f.creationAndConfigUse);
}
