// Parameter blocks written byte by byte, through each engine's Create (and
// Configure where a failure's half-built records are the point): results
// 0/5/101-104 and the configuration fields they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/a/EngineA.h"
#include "engine/h/EngineH.h"
#include "engine/stages/EngineParams.h"
#include "../support/EngineFixture.h"

using namespace engine;
using enginefixture::Made;
using sectionimage::ImageLayout;

namespace {

// Builds a parameter block piece by piece: a 28-byte head, then the records in the order of the
// calls, since nothing here sorts them. Calls chain on a temporary, and Done hands back a copy of
// the bytes, so the result outlives the builder.
struct Block {
  std::vector<std::uint8_t> b = std::vector<std::uint8_t>(28, 0);
  // Byte 2 carries the marker the engines ask for; a block with 0xB1 there is refused with 101.
  Block() { b[2] = 0xB2; }
  Block& Flags(std::uint32_t f) {
    dev::StoreU32(&b[4], f);
    return *this;
  }
  // Overwrites one byte of the head. This can set a count such as byte 25 or 26 without appending
  // the records it promises, which is how the refusals for 33 rectangles are reached.
  Block& At(std::size_t off, std::uint8_t v) {
    b[off] = v;
    return *this;
  }
  Block& U16At(std::size_t off, std::uint16_t v) {
    dev::StoreU16(&b[off], v);
    return *this;
  }
  // Appends the low 16 bits, low byte first. Negative values keep their two's complement form:
  // -16384 is 0xC000 and goes in as 00 C0.
  void Put16(std::int32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // Low half first, so the four bytes end up little-endian. The upper half is shifted as unsigned
  // to bring no copies of the sign bit down with it.
  void Put32(std::int32_t v) {
    Put16(v & 0xFFFF);
    Put16(static_cast<std::int32_t>(static_cast<std::uint32_t>(v) >> 16));
  }
  // 60 bytes; the fields the engines read, the rest 0.
  Block& CalRect(std::int32_t width, std::int32_t height, std::int8_t stretchLeft = 0, std::int16_t hdx = -16384,
                 std::int16_t vdy = 16384) {
    // The pieces add up to the 60 bytes: 12 here, 32 for the eight 32-bit values, 4 for the
    // stretch byte and its padding, 12 for the six 16-bit ones.
    b.insert(b.end(), 11, 0);
    b.push_back(0);  // rotation
    // Two rectangles as x, y, width, height: the first gives the monitor size, always 1920 x 1080
    // here, the second the area whose middle becomes the centre.
    for (std::int32_t v : {0, 0, 1920, 1080, 0, 0, width, height}) Put32(v);
    b.push_back(static_cast<std::uint8_t>(stretchLeft));
    b.insert(b.end(), 3, 0);
    // Origin, then the horizontal axis (hdx, 0) and the vertical axis (0, vdy).
    for (std::int32_t v : {16384, 16384, static_cast<std::int32_t>(hdx), 0, 0, static_cast<std::int32_t>(vdy)})
      Put16(v);
    // The head's count at byte 25 rises with each record, so a test never has to keep the two in
    // step.
    ++b[25];
    return *this;
  }
  // Nine bytes: left, right, top, bottom as 16-bit values, then the contact limit. The count is
  // byte 26 of the head. Mind the order, which pairs the x values before the y values.
  Block& TouchRect(std::int16_t l, std::int16_t r, std::int16_t t, std::int16_t bt, std::uint8_t max) {
    for (std::int16_t v : {l, r, t, bt}) Put16(v);
    b.push_back(max);
    ++b[26];
    return *this;
  }
  // Appends one tagged field. Nothing in the head counts these, so the engines find them by
  // walking from the end of the rectangles.
  Block& Tag(std::uint8_t tag, std::vector<std::uint8_t> value) {
    b.push_back(tag);
    // Tags below 0x80 have a one-byte length, the others a two-byte one. A value for a low tag
    // must therefore stay under 256 bytes, and the value of tag 0x80 starts 3 bytes after the tag.
    if (tag < 0x80) b.push_back(static_cast<std::uint8_t>(value.size()));
    else Put16(static_cast<std::int32_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    return *this;
  }
  // Stores the block's length in bytes 0 and 1, which must come last because every append changes
  // it. A lengthDelta makes the stored length disagree with the real one: Done(1) claims a byte
  // the buffer lacks, Done(-1) leaves the last field one byte short.
  std::vector<std::uint8_t> Done(int lengthDelta = 0) {
    dev::StoreU16(&b[0], static_cast<std::uint16_t>(static_cast<int>(b.size()) + lengthDelta));
    return b;
  }
};

// The configuration fields under test as plain integers, with the result beside them, so that one
// comparison covers a whole case.
struct Fields {
  std::uint8_t result;
  std::uint8_t detection, second, smoothing;
  std::uint16_t minArea;
  std::uint32_t maxArea;
  std::uint32_t deadTime;
  std::uint8_t maxTouches;
  std::uint16_t reportSize;
};

// Works for both engines because their different State types each hold the shared fields in a
// member named core.
template <typename E>
Fields Read(Made<E>& m) {
  const EngineStateCore& s = m.State().core;
  return {m.result,  s.detectionLevel,  s.secondLevel, s.smoothingSteps, s.minArea,
          s.maxArea, s.deadContactTime, s.maxTouches,  s.reportBlockSize};
}

bool operator==(const Fields& a, const Fields& b) {
  return a.result == b.result && a.detection == b.detection && a.second == b.second && a.smoothing == b.smoothing &&
         a.minArea == b.minArea && a.maxArea == b.maxArea && a.deadTime == b.deadTime && a.maxTouches == b.maxTouches &&
         a.reportSize == b.reportSize;
}
// The byte fields go through int, since a stream would print a uint8_t as a character and make a
// failed case hard to read.
std::ostream& operator<<(std::ostream& o, const Fields& f) {
  return o << "{result " << int(f.result) << ", detection " << int(f.detection) << ", second " << int(f.second)
           << ", smoothing " << int(f.smoothing) << ", min " << f.minArea << ", max " << f.maxArea << ", dead "
           << f.deadTime << ", touches " << int(f.maxTouches) << ", report " << f.reportSize << "}";
}

// A maxArea of all ones means no upper limit. A maximum size of 0 or 0xFFFF, or the no-maximum
// flag, leads to it.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// The state after Reset: what a refused block leaves.
constexpr Fields kDefaults{0, 64, 84, 6, 0, kNone, 0, 10, 0};

// Takes its argument by value, so kDefaults stays as it is and only the copy gets the refusal's
// result.
Fields With(Fields f, std::uint8_t result) {
  f.result = result;
  return f;
}

}  // namespace

// Runs each block through both engines and expects the same fields from both. A refused block must
// leave the defaults, not a mixture: detection is 64 after a refusal but 38 after an accepted
// empty block.
TEST(EngineParams, BlocksGiveTheirResultsAndFields) {
  // Block defaults: p = 0 gives 38, step 0 gives 0, no size limits.
  const Fields plain{0, 38, 100, 0, 0, kNone, 0, 10, 0};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    Fields expect;
    // The unit divisor comes from the pattern image and not from the block, so it goes into the
    // layout. Only the wrapping sizes need another value than 8.
    std::uint8_t divisor = 8;
  };
  // Starts from the plain result, so a row names just the fields its block changes and all others
  // are checked as unchanged.
  auto f = [&](auto change) {
    Fields x = plain;
    change(x);
    return x;
  };
  // The detection rows sit on both sides of a jump: 10 gives 32 and 11 gives 14, 89 gives 113 and
  // 90 gives 76. Smoothing runs backwards, 1 giving 7 and 7 giving 1, and 8 is held at 1. At d = 1
  // the minimum is 1,600,000 - 24 x 65536 = 27136, the maximum 10,485,440,000 - 2 x 2^32 =
  // 1895505408. A tag 2 of 7 becomes 7000, an unknown tag is stepped over by its length, and a
  // limit of 0 changes nothing.
  const Case cases[] = {
      {"head only", Block().Done(), plain},
      {"marker", Block().At(2, 0xB1).Done(), With(kDefaults, 101)},
      {"33 calibration rectangles", Block().At(25, 33).Done(), With(kDefaults, 103)},
      {"33 touch rectangles", Block().At(26, 33).Done(), With(kDefaults, 103)},
      {"a rectangle longer than the block", Block().At(26, 1).Done(8), With(kDefaults, 103)},
      {"longer than its buffer", Block().Done(1), With(kDefaults, 103)},
      {"detection 10", Block().At(10, 10).Done(), f([](Fields& x) { x.detection = 32; })},
      {"detection 11", Block().At(10, 11).Done(), f([](Fields& x) { x.detection = 14; })},
      {"detection 89", Block().At(10, 89).Done(), f([](Fields& x) { x.detection = 113; })},
      {"detection 90", Block().At(10, 90).Done(), f([](Fields& x) { x.detection = 76; })},
      {"detection 100", Block().At(10, 100).Done(), f([](Fields& x) { x.detection = 38; })},
      {"smoothing 1", Block().At(24, 1).Done(), f([](Fields& x) { x.smoothing = 7; })},
      {"smoothing 7", Block().At(24, 7).Done(), f([](Fields& x) { x.smoothing = 1; })},
      {"smoothing 8", Block().At(24, 8).Done(), f([](Fields& x) { x.smoothing = 1; })},
      {"smoothing 255", Block().At(24, 255).Done(), f([](Fields& x) { x.smoothing = 6; })},
      // u 40, d 8: t = 10 x 40 x 10 / 8 = 500, area = 10 x 40 x 500 / 8.
      {"sizes 10", Block().U16At(12, 10).U16At(14, 10).Done(),
       f([](Fields& x) { x.minArea = 25000, x.maxArea = 25000; })},
      {"maximum 0xFFFF", Block().U16At(12, 0xFFFF).Done(), plain},
      {"maximum with the no-maximum flag", Block().U16At(12, 10).Flags(0x00100000).Done(), plain},
      // d 1: the minimum wraps at 16 bits (1,600,000), the maximum at 32 (10,485,440,000).
      {"sizes at d = 1", Block().U16At(12, 0xFFFE).U16At(14, 10).Done(),
       f([](Fields& x) { x.minArea = 27136, x.maxArea = 1895505408u; }), 1},
      {"report block", Block().Flags(0x80).Done(), f([](Fields& x) { x.reportSize = 8 * 43; })},
      {"report block 67", Block().Flags(0x8080).Done(), f([](Fields& x) { x.reportSize = 8 * 67; })},
      {"report block 132", Block().Flags(0x00808000).Done(), f([](Fields& x) { x.reportSize = 8 * 132; })},
      {"tags after three touch rectangles",
       Block()
           .TouchRect(0, 10, 0, 10, 1)
           .TouchRect(0, 10, 0, 10, 1)
           .TouchRect(5, 6, 5, 6, 1)
           .Tag(0x81, {1, 2, 3, 4, 5})
           .Tag(2, {7, 0})
           .Tag(4, {3})
           .Done(),
       f([](Fields& x) { x.deadTime = 7000, x.maxTouches = 3; })},
      {"tag 4 of 0", Block().Tag(4, {0}).Done(), plain},
      {"tag 4 of 10", Block().Tag(4, {10}).Done(), plain},
      {"tag 2 past the end", Block().Tag(2, {7, 0}).Done(-1), plain},
  };
  // Every case gets freshly created engines, so no field can carry over from the block before it.
  // ForH turns the same layout into the one engine H loads.
  for (const Case& c : cases) {
    ImageLayout layout;
    layout.d = c.divisor;
    Made<EngineA> a(layout, 0, c.block);
    EXPECT_EQ(Read(a), c.expect) << "A: " << c.what;
    Made<EngineH> h(sectionimage::ForH(layout), 0, c.block);
    EXPECT_EQ(Read(h), c.expect) << "H: " << c.what;
  }
}

// Three flag words, each checked on all the switches, so a bit that reached a wrong switch would
// show too.
TEST(EngineParams, SwitchesByFlags) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t scanLevel, zoneStatus, size;
    std::int32_t holdOff;
    std::int16_t releasedDistance;
  };
  // 0x700 turns on the scan level and zone status switches and sets the hold-off, which is
  // otherwise -1. 0x01000020 turns on the size switch and takes the released point distance from
  // 60 to 0.
  for (const Case c : {Case{0, 0, 0, 0, -1, 60}, Case{0x700, 1, 1, 0, 5000, 60}, Case{0x01000020, 0, 0, 1, -1, 0}}) {
    Made<EngineA> a(ImageLayout{}, 0, Block().Flags(c.flags).Done());
    const EngineStateCore& s = a.State().core;
    EXPECT_EQ(static_cast<std::uint8_t>(s.scanLevelSwitch), c.scanLevel) << c.flags;
    EXPECT_EQ(static_cast<std::uint8_t>(s.zoneStatusSwitch), c.zoneStatus) << c.flags;
    EXPECT_EQ(static_cast<std::uint8_t>(s.sizeSwitch), c.size) << c.flags;
    EXPECT_EQ(static_cast<std::int32_t>(s.beamResetHoldOff), c.holdOff) << c.flags;
    EXPECT_EQ(static_cast<std::int16_t>(s.releasedPointDistance), c.releasedDistance) << c.flags;
    // One and a half units, 3 x 40 / 2, must stay 60 even in the case where the released point
    // distance is 0.
    EXPECT_EQ(static_cast<std::int16_t>(s.threeHalfUnit), 60);
  }
}

// A lowered limit is the configuration's: the handle keeps the device's
// value, so the next block can raise it again.
TEST(EngineParams, MaximumTouchLimitIsNotKeptAcrossConfigurations) {
  // The first block lowers the limit from the device's 10 to 3; the handle's own value must not
  // follow it, or 3 would cap every later block.
  Made<EngineA> a(ImageLayout{}, 0, Block().Tag(4, {3}).Done());
  EXPECT_EQ(static_cast<std::uint8_t>(a.State().core.maxTouches), 3);
  EXPECT_EQ(a.handle.maxTouches, 10);
  // Kept in a named vector because the handle takes just a pointer to the bytes, which have to
  // live until Configure has read them.
  const std::vector<std::uint8_t> next = Block().Tag(4, {6}).Done();
  a.handle.params = next.data();
  a.handle.paramsLength = static_cast<std::int32_t>(next.size());
  // Calls Configure on the running engine rather than Create, so the limit of 3 is still in the
  // state when 6 arrives.
  EXPECT_EQ(EngineA::Configure(a.handle), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(a.State().core.maxTouches), 6);
}

// Covers the conversion from the 0 to 32768 range, the dropping of an empty rectangle and the
// order of the sorted list. Four rectangles go in and three come out.
TEST(EngineParams, TouchRectanglesInDeviceUnitsSortedStably) {
  // Active area x -160, y -80, 320 x 160.
  const std::vector<std::uint8_t> block = Block()
                                              .TouchRect(16384, 32767, 0, 16384, 2)
                                              .TouchRect(100, 100, 0, 10, 9)  // empty: not kept
                                              .TouchRect(0, 16384, 16384, 32767, 3)
                                              .TouchRect(16384, 20000, -1, 5, 4)
                                              .Done();
  Made<EngineH> h(sectionimage::ForH(ImageLayout{}), 0, block);
  ASSERT_EQ(h.result, 0);
  const EngineStateCore& s = h.State().core;
  ASSERT_EQ(static_cast<std::uint8_t>(s.touchRectCount), 3);
  EXPECT_EQ(static_cast<std::uint8_t>(s.touchRectStart), 0);
  // References are offsets from the start of the work buffer. The records lie next to each other
  // in block order, so they can be indexed as an array; the sorted order exists only in their
  // links.
  const auto* r = reinterpret_cast<const TouchRectArea*>(h.buffer.data() + Ref<TouchRectArea>(s.touchRectAreas).off);
  struct Expect {
    std::int16_t l, rt, t, b;
    std::uint8_t index, max;
  };
  // x = -160 + v x 320 / 32768: 16384 gives 0, 32767 rounds to 160, 20000 gives 35. The last
  // rectangle runs from -1 to 5 in y, and both ends round to -80; it is still kept, because
  // emptiness is judged on the block's values, before rounding. The index counts kept rectangles,
  // so the dropped one leaves no hole.
  const Expect want[] = {{0, 160, -80, 0, 0, 2}, {-160, 0, 0, 80, 1, 3}, {0, 35, -80, -80, 2, 4}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<std::int16_t>(r[i].left), want[i].l) << i;
    EXPECT_EQ(static_cast<std::int16_t>(r[i].right), want[i].rt) << i;
    EXPECT_EQ(static_cast<std::int16_t>(r[i].top), want[i].t) << i;
    EXPECT_EQ(static_cast<std::int16_t>(r[i].bottom), want[i].b) << i;
    EXPECT_EQ(static_cast<std::uint8_t>(r[i].index), want[i].index) << i;
    EXPECT_EQ(static_cast<std::uint8_t>(r[i].maxContacts), want[i].max) << i;
  }
  // Sorted by left edge; records 0 and 2 share theirs and keep array order.
  std::vector<int> order;
  // Follows the links from the head of the sorted list, not the array. The left edges are 0, -160
  // and 0, so record 1 comes first.
  for (Ref<TouchRectArea> t = s.sortedTouchRects; t; t = h.Arena().At(t)->next)
    order.push_back(static_cast<std::uint8_t>(h.Arena().At(t)->index));
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));
}

// Follows one record through the conversion. The block gives a centre and half axes, the area
// holds a starting edge and full axes: start is origin minus axis, delta is twice the axis. The
// horizontal delta is thus 2 x -16384 x 320 / 32768 = -320.
TEST(EngineParams, CalibrationAreaOfTheDefaultRectangle) {
  // Origin (16384, 16384), axes (-16384, 0) and (0, 16384) over the active
  // area x -160, y -80, 320 x 160; u 40, d 8; a 1920 x 1080 rectangle.
  Made<EngineA> a(ImageLayout{}, 0, Block().Flags(0x800).CalRect(1920, 1080, 10).Done());
  ASSERT_EQ(a.result, 0);
  const EngineStateCore& s = a.State().core;
  EXPECT_EQ(static_cast<std::uint16_t>(s.calAreaScale), 4);  // 8191 / 1920
  const CalArea* c = a.Arena().At(Ref<CalArea>(s.calAreas));
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(Ref<CalArea>(c->next));
  // Unwrap the stored fields into plain integers, so that EXPECT_EQ compares and prints numbers.
  auto v16 = [](const Le<std::int16_t>& x) { return static_cast<std::int16_t>(x); };
  auto v32 = [](const Le<std::int32_t>& x) { return static_cast<std::int32_t>(x); };
  // Origin minus axis is 16384 + 16384 = 32768, one more than 16 bits can hold signed; wrapped,
  // the edge would land on the wrong side of the active area.
  EXPECT_EQ(v16(c->hStartX), 160);  // dev(32768) in 32 bits, not the wrapped -32768
  EXPECT_EQ(v16(c->hStartY), 0);
  EXPECT_EQ(v16(c->hDeltaX), -320);
  EXPECT_EQ(v16(c->hDeltaY), 0);
  EXPECT_EQ(v16(c->vStartX), 0);
  EXPECT_EQ(v16(c->vStartY), -80);
  EXPECT_EQ(v16(c->vDeltaX), 0);
  EXPECT_EQ(v16(c->vDeltaY), 160);
  EXPECT_EQ(v16(c->hLength), -320);
  EXPECT_EQ(v16(c->vLength), -160);
  EXPECT_EQ(v16(c->hHalf), 160);
  EXPECT_EQ(v16(c->vHalf), 80);
  EXPECT_EQ(v16(c->hLimit), 100);  // (320 - 3u) / 2
  // (160 - 3 x 40) / 2, the same rule on the shorter axis.
  EXPECT_EQ(v16(c->vLimit), 20);
  EXPECT_EQ(v32(c->centreX), 960 * 4);
  EXPECT_EQ(v32(c->centreY), 540 * 4);
  // The stretch of 10 adds 40 x 10 x 960 / (160 x 8) = 300 to the half width of 960, and the scale
  // of 4 makes it 5040. The right side has no stretch and stays at 3840.
  EXPECT_EQ(v32(c->leftExtent), (960 + 40 * 10 * 960 / (160 * 8)) * 4);
  EXPECT_EQ(v32(c->rightExtent), 960 * 4);
  EXPECT_EQ(v32(c->topExtent), 540 * 4);
  EXPECT_EQ(v32(c->monitorWidth), 1920 * 4);
  EXPECT_EQ(v32(c->monitorHeight), 1080 * 4);
  // Without the flag no area is made.
  Made<EngineA> off(ImageLayout{}, 0, Block().CalRect(1920, 1080).Done());
  EXPECT_FALSE(Ref<CalArea>(off.State().core.calAreas));
}

// The middle rectangle is the invalid one, with a height of 49. Conversion has to carry on past
// it, so that the third still gets an area, and report 102 at the end.
TEST(EngineParams, InvalidCalibrationRectangleGives102AfterTheValidOnesAreMade) {
  const std::vector<std::uint8_t> block =
      Block().Flags(0x800).CalRect(1920, 1080).CalRect(1920, 49).CalRect(1000, 500).Done();
  Made<EngineA> a(ImageLayout{}, 0, block);
  EXPECT_EQ(a.result, 102);
  // Create returned the engine to its defaults.
  EXPECT_FALSE(Ref<CalArea>(a.State().core.calAreas));
  // 64 is the default. An accepted block without a detection value would have left 38, so this
  // shows that Create undid the configuration.
  EXPECT_EQ(static_cast<std::uint8_t>(a.State().core.detectionLevel), 64);
  // Configure itself converts the valid ones, newest first, on the smaller scale.
  EXPECT_EQ(EngineA::Configure(a.handle), 102);
  // New areas go in at the head of the list, so the 1000-wide rectangle, last in the block, is met
  // first. Its centre is 500 while its monitor width is still 1920, both times the shared scale of
  // 4.
  const CalArea* first = a.Arena().At(Ref<CalArea>(a.State().core.calAreas));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<std::int32_t>(first->monitorWidth), 1920 * 4);
  EXPECT_EQ(static_cast<std::int32_t>(first->centreX), 500 * 4);
  const CalArea* second = a.Arena().At(Ref<CalArea>(first->next));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(static_cast<std::int32_t>(second->centreX), 960 * 4);
  // Two areas and no more: the refused rectangle leaves no record in the list.
  EXPECT_FALSE(Ref<CalArea>(second->next));
  // An axis that converts to less than two device units would divide by 0.
  Made<EngineH> tiny(sectionimage::ForH(ImageLayout{}), 0, Block().Flags(0x800).CalRect(1920, 1080, 0, -50).Done());
  // A half axis of -50 spans 100 x 320 / 32768, just under one device unit.
  EXPECT_EQ(tiny.result, 102);
}

namespace {
// The tag-0x80 value of one icon side as the configuration image carries it:
// pool offset and size, the directory, the pool, then the group: its 24-byte
// head, one 12-byte record per entry, then the message entries' extras.
std::vector<std::uint8_t> IconField(const std::vector<std::uint8_t>& keyConfigs, std::uint16_t buttonWidth = 60) {
  // All offsets written below count from the start of this vector, not from the start of the block
  // that will carry it.
  std::vector<std::uint8_t> v;
  auto p16 = [&](std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  };
  const std::uint32_t pool = 4 + 4;  // after the directory of one side
  const std::uint32_t poolSize = 4;  // "A" and its 0 unit
  p16(pool), p16(poolSize);
  const std::uint32_t group = pool + poolSize;
  std::uint32_t extras = 0;
  // Must agree with the bytes the last loop appends: 8 for a broadcast entry, 12 for a window
  // entry, none for a key. The sum goes into the group's length, which is written before the group
  // itself.
  for (std::uint8_t k : keyConfigs) extras += (k & 2) ? 8 : (k & 4) ? 12 : 0;
  // The directory entry: the group's offset, here 12, and its length. For five entries with one
  // broadcast and one window that is 24 + 60 + 20 = 104.
  p16(group), p16(24 + 12 * static_cast<std::uint32_t>(keyConfigs.size()) + extras);
  p16('A'), p16(0);
  v.push_back(0), v.push_back(0), v.push_back(1), v.push_back(static_cast<std::uint8_t>(keyConfigs.size()));
  // Button width and height, then the full width and height of the icon area, whose halves 150 and
  // 30 come back as its centre and top extent.
  for (std::uint32_t x : {std::uint32_t{buttonWidth}, 60u, 300u, 60u}) p16(x);
  // Origin and axes as in CalRect's defaults, masked to 16 bits because p16 takes an unsigned
  // value.
  for (std::int32_t x : {16384, 16384, -16384, 0, 0, 16384}) p16(static_cast<std::uint32_t>(x) & 0xFFFF);
  for (std::size_t i = 0; i < keyConfigs.size(); ++i) {
    const std::uint8_t k = keyConfigs[i];
    v.push_back(k);
    // Bit 0 marks a key entry, with its key code in these three bytes; the other kinds put a
    // name's length and pool offset there. Either way the record stays 12 bytes long.
    if (k & 1) v.push_back(0x41), v.push_back(0), v.push_back(0);
    else v.push_back(4), v.push_back(0), v.push_back(0);  // name of 4 bytes at pool offset 0
    // Cells 10 apart and 9 wide, side by side, so no two entries share a position.
    const auto at = static_cast<std::uint32_t>(10 * i);
    for (std::uint32_t x : {at, 0u, at + 9, 9u}) p16(x);
  }
  for (std::uint8_t k : keyConfigs) {
    // A window entry's message id, then lParam and wParam; KeyConfig-like
    // bytes, so a walk that reads records from the extras would find "icons".
    if (k & 4) v.insert(v.end(), {1, 0, 0, 0});
    if (k & 6) v.insert(v.end(), {1, 1, 1, 1, 1, 1, 1, 1});
  }
  return v;
}

// Collects the entry offsets of the first icon group in list order. Without a group the result is
// empty, which the cases that must not make icons rely on.
std::vector<std::uint32_t> IconEntries(Made<EngineA>& a) {
  std::vector<std::uint32_t> out;
  const IconGroup* g = a.Arena().At(Ref<IconGroup>(a.State().iconGroups));
  if (g == nullptr) return out;
  for (Ref<IconCell> c = g->icons; c; c = a.Arena().At(c)->next) out.push_back(a.Arena().At(c)->entry);
  return out;
}
}  // namespace

TEST(EngineParams, IconEntriesAreReadAsTwelveByteRecordsWithTheExtrasAfterThem) {
  // Key, broadcast, key, window, key: the key entries become icon cells,
  // newest first, pointing at their own records.
  const std::vector<std::uint8_t> field = IconField({0x11, 0x02, 0x01, 0x04, 0x21});
  // Icons need three things together: flag 0x800, a group count in byte 27 and the field under tag
  // 0x80.
  std::vector<std::uint8_t> block = Block().Flags(0x800).At(27, 1).Tag(0x80, field).Done();
  Made<EngineA> a(ImageLayout{}, 0, block);
  ASSERT_EQ(a.result, 0);
  const std::uint32_t group = 28 + 3 + 12;  // tag head, then pool offset/size, directory and pool
  // The field's group starts at 43 in the block and its records at 67. The keys are records 0, 2
  // and 4, so their offsets are 67, 91 and 115, listed from the last to the first.
  EXPECT_EQ(IconEntries(a), (std::vector<std::uint32_t>{group + 24 + 48, group + 24 + 24, group + 24}));
  ASSERT_EQ(block[group + 24 + 48], 0x21);
  const IconGroup* g = a.Arena().At(Ref<IconGroup>(a.State().iconGroups));
  const CalArea* area = a.Arena().At(Ref<CalArea>(g->area));
  // The area is not a separate record: it lies inside the icon group, 12 bytes in.
  EXPECT_EQ(a.Arena().RefOf(area).off, a.Arena().RefOf(g).off + 12);
  // Half of 300 with no scale factor, unlike the areas of calibration rectangles.
  EXPECT_EQ(static_cast<std::int32_t>(area->centreX), 150);
  EXPECT_EQ(static_cast<std::int32_t>(area->topExtent), 30);
  EXPECT_EQ(static_cast<std::int32_t>(area->monitorWidth), 300);
  EXPECT_EQ(static_cast<std::int16_t>(area->hLength), -320);

  // Engine H has no icon groups: the field is skipped like any other.
  Made<EngineH> h(sectionimage::ForH(ImageLayout{}), 0, block);
  EXPECT_EQ(h.result, 0);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    std::uint8_t result;
  };
  std::vector<std::uint8_t> cut = field;
  // Bytes 6 and 7 of the field are the group's length in the directory. The entry count in the
  // group still says five.
  dev::StoreU16(&cut[6], 24 + 12);  // the group's length holds one record of five
  const Case cases[] = {
      {"button width 49", Block().Flags(0x800).At(27, 1).Tag(0x80, IconField({1}, 49)).Done(), 102},
      {"records past the group", Block().Flags(0x800).At(27, 1).Tag(0x80, cut).Done(), 103},
      {"no calibration flag", Block().At(27, 1).Tag(0x80, field).Done(), 0},
      {"five groups", Block().Flags(0x800).At(27, 5).Tag(0x80, field).Done(), 0},
  };
  // A refusal and a silent skip must both end without icons; they differ only in the result.
  // Without the calibration flag, or with five groups, the field is passed over and the block
  // still succeeds.
  for (const Case& c : cases) {
    Made<EngineA> m(ImageLayout{}, 0, c.block);
    EXPECT_EQ(m.result, c.result) << c.what;
    EXPECT_TRUE(IconEntries(m).empty()) << c.what;
  }
}

// Uses up the arena by hand to reach the shortage results: 5 for the report block and 104 for the
// icons.
TEST(EngineParams, ConfigurationRecordsThatDoNotFitGive5) {
  Made<EngineA> a(ImageLayout{});
  ASSERT_EQ(a.result, 0);
  EngineArena& arena = a.Arena();
  // Leave less room than the report block needs.
  const std::uint32_t room = static_cast<std::uint32_t>(arena.top) - static_cast<std::uint32_t>(arena.low);
  // Leaves about 100 bytes between the two ends of the arena, while the report block alone takes 8
  // x 43 = 344. The check for 0 makes sure the space was really taken.
  ASSERT_NE(ArenaTakeCreate(arena, room - 100), 0u);
  const std::vector<std::uint8_t> block = Block().Flags(0x80).Done();
  a.handle.params = block.data();
  a.handle.paramsLength = static_cast<std::int32_t>(block.size());
  EXPECT_EQ(EngineA::Configure(a.handle), 5);
  const std::vector<std::uint8_t> icons =
      Block().Flags(0x800).At(27, 1).Tag(0x80, IconField({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})).Done();
  // The same engine with its arena still nearly full: thirteen key entries do not fit either, and
  // the icon shortage has a result of its own.
  a.handle.params = icons.data();
  a.handle.paramsLength = static_cast<std::int32_t>(icons.size());
  EXPECT_EQ(EngineA::Configure(a.handle), 104);
}
