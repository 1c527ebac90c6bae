// Engine F's Create over a hand-written image: the four-byte section-2 head
// and where it goes in the handle, the refusals of its readers, the derived
// constants at three geometries, and the direction routine in every quadrant.
#include <gtest/gtest.h>

#include <functional>

#include "EngineFFixture.h"
#include "engine/kernel/ClipLine.h"
#include "engine/stages/EngineCommon.h"

namespace enginef_test {
namespace {

using imageb::Layout;

// The four head bytes of LayoutF are all different, so a swapped or shifted byte shows: the first
// two must land in section2Words and the last two in section2Head.
TEST(EngineFCreate, SectionTwoHeadGoesToTheHandle) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(e.h.section2Words[0], 0x21);
  EXPECT_EQ(e.h.section2Words[1], 0x43);
  EXPECT_EQ(e.h.section2Head[0], 0x65);
  EXPECT_EQ(e.h.section2Head[1], 0x87);
  // Section 2 starts after the 30-byte head and the 8-byte section 1.
  EXPECT_EQ(e.h.beamList, 30u + 8u + 4u);
  // beamList is an offset from the start of the image, not a pointer, so it has to be added to the
  // image's base before the first beam word is read.
  EXPECT_EQ(dev::LoadU16(e.image.data() + e.h.beamList), 0x0100);
  // The count follows from the section's length, (length - 6) / 2, where the 6 are the four head
  // bytes and the closing 0xFFFF. Ten beams therefore take 26 bytes.
  EXPECT_EQ(static_cast<std::uint16_t>(e.St().core.totalBeams), 10);
}

// The change is applied to a fresh LayoutF before the image is built from it. The expected value
// is Create's return code: 0 for success, 3 for a wrong marker, 4 for the other refusals listed
// here.
struct CreateCase {
  const char* what;
  std::function<void(Layout&)> change;
  std::uint8_t expected;
};

// The u/d bound comes from the largest squared constant, which must fit 32 bits: for 81, 64,800^2
// = 4,199,040,000 fits below 4,294,967,296, while for 82, 65,600^2 = 4,303,360,000 does not.
TEST(EngineFCreate, TheReadersRefuseWhatTheFormatDoesNotAllow) {
  const CreateCase cases[] = {
      {"the image as written", [](Layout&) {}, 0},
      // A head alone would count (4 - 6) / 2 = -1 beams.
      {"section 2 of the head alone",
       [](Layout& l) {
         l.beams = 0;
         l.s2Length = 4;
       },
       4},
      {"section 2 of odd length", [](Layout& l) { l.section2Odd = true; }, 4},
      {"section 2 not ending in 0xFFFF", [](Layout& l) { l.section2Last = 0x0200; }, 4},
      {"a two-byte head: the beam count is one short",
       [](Layout& l) {
         // Four head bytes are still taken off, so a section of 24 bytes gives (24 - 6) / 2 = 9
         // beams where the layout has 10.
         l.section2Head = {0x21, 0x43};
       },
       4},
      {"divisor 0", [](Layout& l) { l.d = 0; }, 4},
      {"u/d of 81", [](Layout& l) { l.d = 1, l.u = 81; }, 0},
      {"u/d of 82: (800u/d)^2 leaves 32 bits", [](Layout& l) { l.d = 1, l.u = 82; }, 4},
      {"block beam count differs", [](Layout& l) { l.blockBeamsDelta = 1; }, 4},
      {"kind 7", [](Layout& l) { l.axis1[1].kind = 7; }, 4},
      {"first entry the end mark", [](Layout& l) { l.axis1[1].entries.clear(); }, 4},
      {"step kind 01", [](Layout& l) { l.axis0[0].entries[2] = 0x4002; }, 4},
      {"step kinds 10 and 11",
       [](Layout& l) {
         // The top two bits of an entry are its step kind and the low bits a beam index: 0x8001 is
         // kind 10 with beam 1, 0xC002 kind 11 with beam 2. The refused 0x4002 above is kind 01.
         l.axis0[0].entries = {0, 0x8001, 0xC002, 3};
       },
       0},
      {"index = beam count", [](Layout& l) { l.axis1[0].entries[1] = 10; }, 4},
      {"body shorter than the tables", [](Layout& l) { l.bodyLength = 345; }, 4},
      {"table marker", [](Layout& l) { l.tableMarker = 0xB0B1; }, 3},
      {"section 3 marker", [](Layout& l) { l.s3Marker = 0xB1; }, 3},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l = LayoutF();
    c.change(l);
    Engine e;
    // Engine's constructor has already built the default image, so the changed layout only takes
    // effect by replacing it before Create.
    e.image = imageb::Image(l);
    EXPECT_EQ(e.Create(), c.expected);
    // The state pointer doubles as the sign of success: it must stay null after every refusal.
    EXPECT_EQ(e.h.state != nullptr, c.expected == 0);
  }
}

TEST(EngineFCreate, ABufferOfSixtyBytesFailsBeforeTheHandleIsWritten) {
  // Sixty bytes is the header's share of the buffer, so the larger size has room for the header
  // and nothing behind it. It must fail with 5 just as an empty buffer does.
  for (const std::int32_t size : {0, 60}) {
    Engine e;
    EXPECT_EQ(e.Create(size), 5) << size;
    EXPECT_EQ(e.h.section2Head[0], 0);
    EXPECT_EQ(e.h.section2Words[0], 0);
    EXPECT_EQ(e.h.state, nullptr);
  }
}

// Header, state, clip context, one word per beam, the four groups and the
// frame pair of one byte a beam.
TEST(EngineFCreate, TheBufferItNeedsFromTheRecordSizes) {
  constexpr std::uint32_t kBeams = 10, kGroups = 4;
  // Apart from the two sizeof terms this is 60 + 40 + 304 + 76 = 480 bytes. A change in the size
  // of a group or frame record has to be carried into the literals 76 and 28.
  const std::uint32_t need = 60 + static_cast<std::uint32_t>(sizeof(EngineState)) +
                             static_cast<std::uint32_t>(sizeof(engine::ClipContext)) + 4 * kBeams + kGroups * 76 +
                             2 * (28 + kBeams);
  // Testing one byte less as well as the exact size pins the requirement from both sides: need - 1
  // answers 5 and need answers 0.
  for (const std::uint32_t size : {need - 1, need}) {
    Engine e;
    EXPECT_EQ(e.Create(static_cast<std::int32_t>(size)), size < need ? 5 : 0) << size;
  }
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(e.Arena().trackSize, 124);
  // Both frames of the pair must be initialised alike, the spare as well as the current one.
  for (engine::EngineFrame* f : {e.h.current, e.h.spare}) {
    EXPECT_EQ(static_cast<std::uint8_t>(f->marker), 0x7B);
    EXPECT_EQ(static_cast<std::uint8_t>(f->scanMode), 0xFF);
    EXPECT_EQ(static_cast<std::uint16_t>(f->beamCount), 10);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<std::uint32_t>(f->status[i]), 0xFFFFFFFFu);
  }
  EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.frameInterval), 10);
  EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.frameTime), 0u);
}

// Kinds 2, 3, 5 and 6 open at an end that stops inside the active area; kind
// 0 never does here (engine E's kind 0 does).
TEST(EngineFCreate, OnlyKindsTwoThreeFiveAndSixOpen) {
  struct Case {
    // The kind stays in the low bits of both edge bytes, and an open end adds 0x40 to the low edge
    // or 0x80 to the high edge. Kind 2 thus reads 0x42 and 0x82, while kind 1 stays 0x01 at both.
    std::uint8_t kind;
    std::uint8_t low, high;
  };
  for (const Case c : {Case{2, 0x42, 0x82}, Case{3, 0x43, 0x83}, Case{0, 0x00, 0x00}, Case{1, 0x01, 0x01}}) {
    Layout l = LayoutF();
    l.axis0[1].kind = c.kind;
    Engine e;
    e.image = imageb::Image(l);
    ASSERT_EQ(e.Create(), 0) << int(c.kind);
    engine::EngineArena& a = e.Arena();
    // The changed group is the second of axis 0, so it is reached through the axis's first group
    // and its next reference. The shared core holds its own type of reference, hence the
    // rewrapping of the offset as engine F's ScanGroup.
    const auto* first = a.At(Ref<engine::f::ScanGroup>{e.St().core.firstGroup[0].Off()});
    const auto* second = a.At(Ref<engine::f::ScanGroup>(first->next));
    EXPECT_EQ(static_cast<std::uint8_t>(second->lowEdge), c.low) << int(c.kind);
    EXPECT_EQ(static_cast<std::uint8_t>(second->highEdge), c.high) << int(c.kind);
  }
}

// Rows are filled by position, so a new field must be added to each row at the same place.
struct Constants {
  std::uint8_t u, d, g;
  std::uint16_t minShadowWidth, halfUnit, threeUnit;
  std::uint32_t twoUnitSq, pieceArea;
  std::uint16_t hundredUnit;
  std::uint32_t thousandUnit, near200Sq, far800Sq, far300Sq, near100Sq, halfUnitSq;
  std::uint16_t outputStep;
  std::int32_t outputSpeed;
  std::uint16_t outputSlow, twoThirds;
};

// Worked by hand from the formulas; 7, 3, 2 shows every division truncating.
TEST(EngineFCreate, DerivedConstantsAtThreeGeometries) {
  // Quotients are truncated before they are squared or multiplied. In the last row 200 * 7 / 3 =
  // 466 and 466^2 = 217,156, where squaring first would give 217,777. Likewise pieceArea is (3 * 7
  // / 2) * (3 * 7) = 10 * 21 = 210.
  const Constants table[] = {
      {8, 2, 0, 0, 4, 24, 128, 288, 400, 4000, 640000, 10240000, 1440000, 160000, 16, 120, 1152, 256, 5},
      {12, 1, 3, 3, 6, 36, 288, 648, 1200, 12000, 5760000, 92160000, 12960000, 1440000, 36, 360, 3456, 768, 8},
      {7, 3, 2, 3, 3, 21, 98, 210, 233, 2333, 217156, 3481956, 490000, 54289, 9, 70, 672, 149, 4},
  };
  for (const Constants& c : table) {
    SCOPED_TRACE(testing::Message() << "u " << int(c.u) << " d " << int(c.d) << " g " << int(c.g));
    Layout l = LayoutF();
    l.u = c.u, l.d = c.d, l.width = c.g;
    Engine e;
    e.image = imageb::Image(l);
    ASSERT_EQ(e.Create(), 0);
    const EngineState& st = e.St();
    EXPECT_EQ(static_cast<std::uint16_t>(st.minShadowWidth), c.minShadowWidth);
    EXPECT_EQ(static_cast<std::uint16_t>(st.shadowWidening), c.halfUnit);
    EXPECT_EQ(static_cast<std::uint16_t>(st.pieceMinWidth), c.halfUnit);
    EXPECT_EQ(static_cast<std::int16_t>(st.core.halfUnit), c.halfUnit);
    EXPECT_EQ(static_cast<std::int16_t>(st.core.threeUnit), c.threeUnit);
    EXPECT_EQ(static_cast<std::int32_t>(st.core.twoUnitSq), static_cast<std::int32_t>(c.twoUnitSq));
    EXPECT_EQ(static_cast<std::uint32_t>(st.pieceArea), c.pieceArea);
    EXPECT_EQ(static_cast<std::uint16_t>(st.hundredUnit), c.hundredUnit);
    EXPECT_EQ(static_cast<std::uint32_t>(st.thousandUnit), c.thousandUnit);
    EXPECT_EQ(static_cast<std::uint32_t>(st.resolveNearSq), c.near200Sq);
    EXPECT_EQ(static_cast<std::uint32_t>(st.resolveFarSq), c.far800Sq);
    EXPECT_EQ(static_cast<std::uint32_t>(st.tapFarSq), c.far300Sq);
    EXPECT_EQ(static_cast<std::uint32_t>(st.tapNearSq), c.near100Sq);
    EXPECT_EQ(static_cast<std::uint32_t>(st.halfUnitSq), c.halfUnitSq);
    EXPECT_EQ(static_cast<std::uint32_t>(st.trackNearSq), c.near200Sq);
    // The tap gate equals (100u/d)^2 only because the fixture's flags leave 0x1000000 clear; with
    // that flag set the gate is 0.
    EXPECT_EQ(static_cast<std::int32_t>(st.tapGate), static_cast<std::int32_t>(c.near100Sq));
    EXPECT_EQ(static_cast<std::uint16_t>(st.outputNear), c.hundredUnit);
    EXPECT_EQ(static_cast<std::uint16_t>(st.outputFar), c.hundredUnit);
    EXPECT_EQ(static_cast<std::uint16_t>(st.outputStep), c.outputStep);
    EXPECT_EQ(static_cast<std::uint32_t>(st.outputNearSq), c.near100Sq);
    EXPECT_EQ(static_cast<std::int32_t>(st.outputSpeed), c.outputSpeed);
    EXPECT_EQ(static_cast<std::uint16_t>(st.outputSlow), c.outputSlow);
    EXPECT_EQ(static_cast<std::uint16_t>(st.outputTwoThirds), c.twoThirds);
    // The inner rectangle: the active area (x -160..160, y -80..80) shrunk by u/2.
    EXPECT_EQ(static_cast<std::int16_t>(st.innerX0), -160 + c.halfUnit);
    // With u = 7 the half unit truncates to 3, so the inner rectangle spans x -157..157 and y
    // -77..77.
    EXPECT_EQ(static_cast<std::int16_t>(st.innerX1), 160 - c.halfUnit);
    EXPECT_EQ(static_cast<std::int16_t>(st.innerY0), -80 + c.halfUnit);
    EXPECT_EQ(static_cast<std::int16_t>(st.innerY1), 80 - c.halfUnit);
    // The defaults Reset leaves (flag 0x400 set keeps the hold-off).
    EXPECT_EQ(static_cast<std::int32_t>(st.core.beamResetHoldOff), 5000);
    // All ones is what remains when the block carries no option 2, which would otherwise set this
    // time.
    EXPECT_EQ(static_cast<std::uint32_t>(st.core.deadContactTime), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<std::uint8_t>(st.stepByte), 0);  // the block's byte 24
  }
}

// The table maps leg ratio r to r / 8 here, which tells the two legs apart.
TEST(EngineFCreate, ComputeAngleInEveryQuadrantAndBranch) {
  // The valid indices are 0 to 251. A larger ratio must be answered as a diagonal without reading
  // the table.
  std::uint8_t table[252];
  for (int r = 0; r < 252; ++r) table[r] = static_cast<std::uint8_t>(r / 8);
  struct Case {
    // The ratio is 256 times the shorter leg over the longer, and the table's angle t is counted
    // from the nearest axis. With t = 16, (10, 5) gives 16, (5, 10) gives 90 - 16 = 74, (-10, 5)
    // gives 180 - 16 = 164 and (5, -10) gives 270 + 16 = 286. A zero vector has no direction and
    // answers 0x7FFF.
    std::int32_t dx, dy;
    std::uint16_t degrees;
  };
  // 10 by 5: r = 128, t = 16; 1000 by 999: r = 255 > 251, the diagonal.
  const Case cases[] = {
      {0, 0, 0x7FFF},    {5, 5, 45},         {-5, 0, 180},      {0, -3, 270},  {0, 3, 90},     {7, 0, 0},
      {10, 5, 16},       {5, 10, 74},        {-10, 5, 164},     {-5, 10, 106}, {-10, -5, 196}, {-5, -10, 254},
      {10, -5, 344},     {5, -10, 286},      {-5, 5, 135},      {-5, -5, 225}, {5, -5, 315},   {1000, 999, 45},
      {-999, 1000, 135}, {-1000, -999, 225}, {999, -1000, 315},
  };
  for (const Case& c : cases) EXPECT_EQ(EngineF::ComputeAngle(c.dx, c.dy, table), c.degrees) << c.dx << ", " << c.dy;
}

}  // namespace
}  // namespace enginef_test
