/*
 * Checks the arithmetic that turns touched points into six calibration coefficients: a centre, a
 * horizontal half vector and a vertical half vector, scaled so that the full touch range becomes
 * 32767. The coefficients are read back from the packed device structures into plain int arrays
 * and compared exactly, because truncation at each stage is part of the expected result. One group
 * covers the rectangle of a whole screen, another the angle and polar helpers, the last an icon
 * strip located by its first and last icon. Output structures are often filled with a byte pattern
 * first, which shows both what was written and what was left alone.
 */
#include "calibration/CalMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "device/ByteOrder.h"

namespace {

using cal::BuildCalRect;
using cal::CalInput;
using cal::IconCalInput;
using dev::LoadField;

using Coeffs = std::array<int, 6>;

// The order is centre x and y, horizontal dx and dy, vertical dx and dy; the expected lists below
// rely on it. Widening to int keeps negative values and lets a failed comparison print numbers.
Coeffs CoeffsOf(const dev::CalRect& r) {
  return {LoadField(r, &dev::CalRect::TouchCoordinateX),     LoadField(r, &dev::CalRect::TouchCoordinateY),
          LoadField(r, &dev::CalRect::TouchHorCoordinateDx), LoadField(r, &dev::CalRect::TouchHorCoordinateDy),
          LoadField(r, &dev::CalRect::TouchVerCoordinateDx), LoadField(r, &dev::CalRect::TouchVerCoordinateDy)};
}

// Same order as for CalRect, so both kinds of result compare with the same type.
Coeffs CoeffsOf(const dev::ButtonRect& r) {
  return {LoadField(r, &dev::ButtonRect::TouchCoordinateX),     LoadField(r, &dev::ButtonRect::TouchCoordinateY),
          LoadField(r, &dev::ButtonRect::TouchHorCoordinateDx), LoadField(r, &dev::ButtonRect::TouchHorCoordinateDy),
          LoadField(r, &dev::ButtonRect::TouchVerCoordinateDx), LoadField(r, &dev::ButtonRect::TouchVerCoordinateDy)};
}

// The geometry and stretch values differ from one another and some are negative, so a swapped
// field or a lost sign shows up in the copy test. Only the range and the touched points vary
// between calls.
CalInput MakeInput(std::int16_t rw, std::int16_t rh, std::array<std::int16_t, 4> x, std::array<std::int16_t, 4> y) {
  CalInput in{};
  in.index = 3;
  in.monitorIndex = 1;
  in.rotation = 2;
  in.monitorX = 1920;
  in.monitorY = -40;
  in.monitorWidth = 1280;
  in.monitorHeight = 1024;
  in.areaX = 1930;
  in.areaY = -30;
  in.areaWidth = 1200;
  in.areaHeight = 1000;
  in.stretchLeft = 1;
  in.stretchRight = -2;
  in.stretchTop = 3;
  in.stretchBottom = -4;
  in.rangeWidth = rw;
  in.rangeHeight = rh;
  // The points go row by row: 0 top left, 1 top right, 2 bottom left, 3 bottom right. CalCorners
  // is filled clockwise instead, so the two orders must not be mixed up.
  for (int i = 0; i < 4; ++i) {
    in.x[i] = x[i];
    in.y[i] = y[i];
  }
  return in;
}

struct CalRectCase {
  const char* name;
  CalInput in;
  // In the order of CoeffsOf. A mirrored axis shows as a negative half vector while the centre
  // stays the same.
  Coeffs expected;
};

// With a range of 32767 the scaling is exact, so the coefficients show the
// corner arithmetic itself.
const CalRectCase kCalRectCases[] = {
    {"quarter points of 1920x1080",
     MakeInput(1920, 1080, {480, 1440, 480, 1440}, {270, 270, 810, 810}),
     {16383, 16383, 16383, 0, 0, 16383}},
    // -16383.5 truncates toward zero.
    {"x axis mirrored",
     MakeInput(1920, 1080, {1440, 480, 1440, 480}, {270, 270, 810, 810}),
     {16383, 16383, -16383, 0, 0, 16383}},
    // x3 - x0 = -3 halves to -1 (not -2); -19 / 2 is -9 and -43 / 4 is -10.
    {"negative halves truncate toward zero",
     MakeInput(32767, 32767, {10, 10, 10, 7}, {-10, -10, -10, -13}),
     {9, -10, -1, -1, -1, -1}},
    // Sums of four corners pass 16 bits before the mean is taken.
    {"large corners",
     MakeInput(32767, 32767, {30000, 30000, 30000, 30000}, {29000, 29000, 29000, 29000}),
     {30000, 29000, 0, 0, 0, 0}},
    // BR and TR land on 32768 and BL.y on 32768: held at 32767, not wrapped to -32768.
    {"corner at 32768 is clamped",
     MakeInput(32767, 32767, {8192, 24576, 8192, 24576}, {8192, 8192, 24576, 24576}),
     {16383, 16383, 16383, 0, 0, 16383}},
    {"corners beyond both ends are clamped",
     MakeInput(32767, 32767, {-20000, 20000, -20000, 20000}, {8192, 8192, 24576, 24576}),
     {0, 16383, 32767, 0, 0, 16383}},
};

// Touches are made at the quarter points, so each outer corner lies half a touched diagonal
// further out: 480 - 960 / 2 = 0 and 1440 + 960 / 2 = 1920. The centre is then 960, and 960 *
// 32767 / 1920 = 16383.5 is cut to 16383. The horizontal half vector runs from the middle of the
// left side to the centre, also 960.
TEST(BuildCalRect, CoefficientsFromTouchedQuarterPoints) {
  for (const CalRectCase& c : kCalRectCases) {
    SCOPED_TRACE(c.name);
    dev::CalRect r{};
    BuildCalRect(c.in, r);
    EXPECT_EQ(CoeffsOf(r), c.expected);
  }
}

TEST(BuildCalRect, CopiesIdentityGeometryAndStretchAndLeavesOutputsAlone) {
  struct RangeCase {
    const char* name;
    std::int16_t rw, rh;
    bool coefficients;
  };
  const RangeCase cases[] = {
      {"usable range", 1920, 1080, true},
      {"width 0", 0, 1080, false},
      {"height 0", 1920, 0, false},
      {"negative width", -5, 1080, false},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    dev::CalRect r;
    // With a pattern instead of zeros, a coefficient that was never written would read as 0xA5A5
    // and not pass for a zero result.
    std::memset(&r, 0xA5, sizeof r);
    BuildCalRect(MakeInput(c.rw, c.rh, {480, 1440, 480, 1440}, {270, 270, 810, 810}), r);

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    // IP, TUIO, FLASH and Protocol (bytes 0-8) belong to the caller.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], 0xA5) << "byte " << i;
    EXPECT_EQ(r.TouchRectId, 3);
    EXPECT_EQ(r.MonitorId, 1);
    EXPECT_EQ(r.MonitorRotate, 2);
    EXPECT_EQ(LoadField(r, &dev::CalRect::MonitorVirtualX), 1920);
    EXPECT_EQ(LoadField(r, &dev::CalRect::MonitorVirtualY), -40);
    EXPECT_EQ(LoadField(r, &dev::CalRect::MonitorVirtualWidth), 1280);
    EXPECT_EQ(LoadField(r, &dev::CalRect::MonitorVirtualHeight), 1024);
    EXPECT_EQ(LoadField(r, &dev::CalRect::VirtualCoordrdinateX), 1930);
    EXPECT_EQ(LoadField(r, &dev::CalRect::VirtualCoordrdinateY), -30);
    EXPECT_EQ(LoadField(r, &dev::CalRect::VirtualCoordinateWidth), 1200);
    EXPECT_EQ(LoadField(r, &dev::CalRect::VirtualCoordinateHeight), 1000);
    EXPECT_EQ(r.StretchLeft, 1);
    EXPECT_EQ(r.StretchRight, -2);
    EXPECT_EQ(r.StretchTop, 3);
    EXPECT_EQ(r.StretchBottom, -4);
    // A range of zero or less cannot be divided by, so the coefficients must be written as zeros.
    // Identity, geometry and stretch are still copied in that case.
    const Coeffs expected = c.coefficients ? Coeffs{16383, 16383, 16383, 0, 0, 16383} : Coeffs{};
    EXPECT_EQ(CoeffsOf(r), expected);
  }
}

TEST(ComputeCalCoefficients, ScalesEachAxisByItsRangeAndRefusesAnEmptyRange) {
  // The corners are used as given here, without being moved outward. Their centre is (500, 250),
  // and the half vectors are 500 - 100 = 400 and 250 - 50 = 200.
  cal::CalCorners k{};
  k.rangeWidth = 1000;
  k.rangeHeight = 500;
  k.tl = {100, 50};
  k.tr = {900, 50};
  k.br = {900, 450};
  k.bl = {100, 450};
  // 500 * 32767 / 1000 = 16383.5, 250 * 32767 / 500 = 16383.5, 400 * 32767 / 1000 and
  // 200 * 32767 / 500 = 13106.8, all truncated.
  const cal::CalCoefficients c = cal::ComputeCalCoefficients(k);
  EXPECT_EQ((Coeffs{c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]}), (Coeffs{16383, 16383, 13106, 0, 0, 13106}));
  // Only the height is unusable now, yet the x coefficients must become 0 as well; there is no
  // half result.
  k.rangeHeight = 0;
  const cal::CalCoefficients none = cal::ComputeCalCoefficients(k);
  for (std::int16_t v : none.v) EXPECT_EQ(v, 0);
}

TEST(GetVectorAngle, EightDirectionsCounterClockwiseWithYDown) {
  struct Case {
    int dx, dy;
    double angle;
  };
  // With y growing downwards, (0, -5) points up on the screen and is 90 degrees. The zero vector
  // has no direction and is defined as 0. For (3, -4) the angle is atan(4 / 3) = 53.13.
  const Case cases[] = {{0, 0, 0},   {5, 0, 0},     {-5, 0, 180}, {0, 5, 270}, {0, -5, 90},
                        {1, -1, 45}, {-1, -1, 135}, {-1, 1, 225}, {1, 1, 315}, {3, -4, 53.130102354156}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    // The tolerance absorbs the shortened pi, which makes exact comparison impossible for most
    // angles.
    EXPECT_NEAR(cal::GetVectorAngle(c.dx, c.dy), c.angle, 1e-9);
  }
  // The shortened pi shows in the last digits.
  EXPECT_NE(cal::GetVectorAngle(1, -1), 45.0);
}

TEST(PolarToPoint, EightDirectionsTruncateTowardZero) {
  struct Case {
    double angle;
    int dx, dy;
  };
  // 45 gives 70.7 -> 70; at 270 the cosine of the shortened pi/2 is about 1.6e-15 and truncates to 0.
  const Case cases[] = {{0, 100, 0},    {45, 70, -70},  {90, 0, -100}, {135, -70, -70},
                        {180, -100, 0}, {225, -70, 70}, {270, 0, 100}, {315, 70, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    // Preset to a value that no case expects, so that a dy of 0 proves it was written.
    std::int32_t dy = 12345;
    EXPECT_EQ(cal::PolarToPoint(100, c.angle, &dy), c.dx);
    EXPECT_EQ(dy, c.dy);
    // The pointer for dy may be left out, and dx must not depend on it.
    EXPECT_EQ(cal::PolarToPoint(100, c.angle), c.dx);
  }
}

// A strip of 200 x 20 icon units whose first and last icon centres are 100
// apart, touched 1000 touch units apart: scale 10, range 32767 (exact scaling).
IconCalInput BaseIconInput() {
  // Valid as it stands, so a test can change one thing and know what caused the outcome. The 5
  // icons are in one row, and the strip is touched level, with both y values at 5000.
  IconCalInput in{};
  in.AreaId = 7;
  in.ButtonPos = 1;
  in.ButtonRow = 1;
  in.ButtonCol = 5;
  in.RectWidth = 200;
  in.RectHeight = 20;
  in.rangeWidth = 32767;
  in.rangeHeight = 32767;
  in.touchedFirstX = 10000;
  in.touchedLastX = 11000;
  in.touchedFirstY = 5000;
  in.touchedLastY = 5000;
  in.nominalFirstX = 50;
  in.nominalLastX = 150;
  in.nominalFirstY = 10;
  in.nominalLastY = 10;
  return in;
}

// The pattern lets ExpectHeadCopied find bytes that should have been left alone, and keeps
// unwritten coefficients from looking like zeros.
dev::ButtonRect RunIcon(const IconCalInput& in) {
  dev::ButtonRect r;
  std::memset(&r, 0x5A, sizeof r);
  cal::ComputeIconRectCoefficients(in, r);
  return r;
}

// Works only on a result of RunIcon, as it looks for that function's 0x5A pattern in the untouched
// parts.
void ExpectHeadCopied(const dev::ButtonRect& r, const IconCalInput& in) {
  EXPECT_EQ(r.AreaId, in.AreaId);
  EXPECT_EQ(r.ButtonPos, in.ButtonPos);
  EXPECT_EQ(r.ButtonRow, in.ButtonRow);
  EXPECT_EQ(r.ButtonCol, in.ButtonCol);
  EXPECT_EQ(LoadField(r, &dev::ButtonRect::RectWidth), in.RectWidth);
  EXPECT_EQ(LoadField(r, &dev::ButtonRect::RectHeight), in.RectHeight);
  // Icon size and the icons themselves are not ours to change.
  EXPECT_EQ(LoadField(r, &dev::ButtonRect::ButtonWidth), 0x5A5A);
  EXPECT_EQ(LoadField(r, &dev::ButtonRect::ButtonHeight), 0x5A5A);
  const auto* icons = reinterpret_cast<const std::uint8_t*>(&r) + dev::kButtonRectHeadSize;
  // ASSERT stops at the first changed byte instead of reporting a failure for every one that
  // follows; it returns from this helper only, not from the calling test.
  for (std::size_t i = 0; i < sizeof r - dev::kButtonRectHeadSize; ++i) ASSERT_EQ(icons[i], 0x5A);
}

TEST(ComputeIconRectCoefficients, GivesUpOnUnusableInput) {
  struct Case {
    const char* name;
    // Each change spoils one condition of the valid base input.
    void (*change)(IconCalInput&);
  };
  const Case cases[] = {
      {"33 icons",
       [](IconCalInput& in) {
         // 3 * 11 = 33, one above the 32 icons that are still accepted.
         in.ButtonRow = 3;
         in.ButtonCol = 11;
       }},
      {"no rows", [](IconCalInput& in) { in.ButtonRow = 0; }},
      {"no columns", [](IconCalInput& in) { in.ButtonCol = 0; }},
      {"ButtonPos 4", [](IconCalInput& in) { in.ButtonPos = 4; }},
      {"RectWidth 0", [](IconCalInput& in) { in.RectWidth = 0; }},
      {"RectHeight 0", [](IconCalInput& in) { in.RectHeight = 0; }},
      {"range width 0", [](IconCalInput& in) { in.rangeWidth = 0; }},
      {"range height negative", [](IconCalInput& in) { in.rangeHeight = -1; }},
      {"nominal x below 1", [](IconCalInput& in) { in.nominalFirstX = 0; }},
      {"nominal y below 1", [](IconCalInput& in) { in.nominalLastY = 0; }},
      {"nominal x outside the strip", [](IconCalInput& in) { in.nominalLastX = 201; }},
      {"nominal y outside the strip", [](IconCalInput& in) { in.nominalFirstY = 21; }},
      {"nominal icons 9 apart", [](IconCalInput& in) { in.nominalLastX = 59; }},
      {"touched icons 9 apart", [](IconCalInput& in) { in.touchedLastX = 10009; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IconCalInput in = BaseIconInput();
    c.change(in);
    const dev::ButtonRect r = RunIcon(in);
    // Giving up concerns the coefficients alone: the head is copied as usual and the six values
    // are written as 0.
    ExpectHeadCopied(r, in);
    EXPECT_EQ(CoeffsOf(r), Coeffs{});
  }
}

// The counterpart of the refusals above: 4 * 8 = 32 icons, nominal positions 1 and 200 on a strip
// 200 wide, and touches exactly 10 apart all pass. Only a result other than zeros is required
// here.
TEST(ComputeIconRectCoefficients, LimitsThemselvesAreAccepted) {
  IconCalInput in = BaseIconInput();
  in.ButtonRow = 4;
  in.ButtonCol = 8;  // 32 icons
  in.nominalFirstX = 1;
  in.nominalLastX = 200;    // on the strip's edge
  in.touchedLastX = 10010;  // 10 apart
  EXPECT_NE(CoeffsOf(RunIcon(in)), Coeffs{});
}

TEST(ComputeIconRectCoefficients, UnrotatedStripScalesAboutTheTouchedCentre) {
  // The corner lies atan(10 / 100) = 5.71 degrees off the axis. Put back at length 1000 it is at
  // 995.04 and 99.50, which are cut to the 995 and 99 expected below.
  const IconCalInput in = BaseIconInput();
  const dev::ButtonRect r = RunIcon(in);
  ExpectHeadCopied(r, in);
  // The ideal corners are (9500, 4900) .. (11500, 5100): centre (10500, 5000),
  // half vectors (1000, 0) and (0, 100). The corner offset sqrt(10100) = 100.49
  // is truncated to 100 before it is scaled by 1000 / 100; scaling first would
  // give 1004 and a horizontal half vector of 999 instead of 995.
  EXPECT_EQ(CoeffsOf(r), (Coeffs{10500, 5000, 995, 0, 0, 99}));
}

TEST(ComputeIconRectCoefficients, LongStripWhoseCornerOffsetsSquarePast32Bits) {
  IconCalInput in = BaseIconInput();
  // The icons sit near the left end of this strip, so its centre is far from theirs. The resulting
  // centre x is (30499 + 501) / 2 = 15500, not the touched 6000, and the half width is 30499 -
  // 15500 = 14999.
  in.RectWidth = 60000;
  in.RectHeight = 100;
  in.nominalFirstX = 1000;
  in.nominalLastX = 21000;
  in.nominalFirstY = 50;
  in.nominalLastY = 50;
  in.touchedFirstX = 1000;
  in.touchedLastX = 11000;
  in.touchedFirstY = 16000;
  in.touchedLastY = 16000;
  // Nominal centre (11000, 50): the right-hand corners lie (49000, -+50) away,
  // 49000^2 + 50^2 = 2401002500 > 2^31. Half scale about the touched centre
  // (6000, 16000) puts them at (30499, 15976) and (30499, 16024); the left ones
  // at (501, 15976) and (501, 16024).
  EXPECT_EQ(CoeffsOf(RunIcon(in)), (Coeffs{15500, 16000, 14999, 0, 0, 24}));
}

TEST(ComputeIconRectCoefficients, StripTouchedTurnedByNinetyDegrees) {
  IconCalInput in = BaseIconInput();
  // Equal x and a growing y turn the line between the icons from 0 to 270 degrees, counted
  // counter-clockwise. The half vectors of the level strip, (995, 0) and (0, 99), become (0, 995)
  // and (-99, 0).
  in.touchedLastX = 10000;
  in.touchedLastY = 6000;  // the strip runs downwards
  const dev::ButtonRect r = RunIcon(in);
  // Ideal: centre (10000, 5500), horizontal (0, 1000), vertical (-100, 0).
  EXPECT_EQ(CoeffsOf(r), (Coeffs{10000, 5500, 0, 995, -99, 0}));
}

}  // namespace
