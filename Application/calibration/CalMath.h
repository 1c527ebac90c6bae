// Calibration maths: touched points in touch units become the six signed
// 16-bit coefficients (centre, half horizontal and half vertical axis vectors,
// scaled into 0..32767 per axis) of a CalRect or of a ButtonRect head.
// Pure functions: no state, no errors; unusable input leaves the coefficients 0.
#pragma once
#include <cstdint>

#include "device/DevConfig.h"

namespace cal {

// pi as the stored calibrations were computed with; 45 degrees comes out as
// 45.00000000000004 with it.
inline constexpr double kCalPi = 3.14159265358979;

// The input of one area's calibration rectangle.
struct CalInput {
  std::uint8_t index;                                            // becomes TouchRectId
  std::uint8_t monitorIndex;                                     // becomes MonitorId
  std::uint8_t rotation;                                         // display orientation / 90: 0..3
  std::int32_t monitorX, monitorY, monitorWidth, monitorHeight;  // virtual-screen pixels
  std::int32_t areaX, areaY, areaWidth, areaHeight;              // virtual-screen pixels
  std::int8_t stretchLeft, stretchRight, stretchTop, stretchBottom;
  std::int16_t rangeWidth, rangeHeight;  // coordinate range of the touch reports
  std::int16_t x[4];                     // touched targets: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
  std::int16_t y[4];
};

struct CalPoint {
  std::int16_t x, y;
};

// Corners in touch units, in the order top-left, top-right, bottom-right, bottom-left.
struct CalCorners {
  std::int16_t rangeWidth, rangeHeight;
  CalPoint tl, tr, br, bl;
};

// TouchCoordinateX, TouchCoordinateY, TouchHorCoordinateDx, TouchHorCoordinateDy,
// TouchVerCoordinateDx, TouchVerCoordinateDy.
struct CalCoefficients {
  std::int16_t v[6];
};

// The input of one side of shortcut icons.
struct IconCalInput {
  std::uint8_t AreaId, ButtonPos, ButtonRow, ButtonCol;
  std::uint16_t RectWidth, RectHeight;                                    // icon units (0.1 mm)
  std::int16_t rangeWidth, rangeHeight;                                   // coordinate range of the touch reports
  std::int16_t touchedFirstX, touchedLastX, touchedFirstY, touchedLastY;  // touch units
  std::int16_t nominalFirstX, nominalLastX, nominalFirstY, nominalLastY;  // icon units
};

// Fills identification, geometry, stretch and the coefficients of `out`;
// IP, TUIO, FLASH and Protocol are left as they are.
void BuildCalRect(const CalInput& in, dev::CalRect& out);

// Both ranges must be positive.
CalCoefficients ComputeCalCoefficients(const CalCorners& corners);

// Direction in degrees, 0 to below 360, counter-clockwise from +x with y
// pointing down; the zero vector gives 0.
double GetVectorAngle(std::int32_t dx, std::int32_t dy);

// The components of a vector of `length` in direction `angle` (same
// convention), each truncated toward zero. Returns dx; dy goes to *dy if given.
std::int32_t PolarToPoint(std::int32_t length, double angle, std::int32_t* dy = nullptr);

// Fills the head of `out` (ButtonWidth, ButtonHeight and the icons are left as
// they are).
void ComputeIconRectCoefficients(const IconCalInput& in, dev::ButtonRect& out);

}  // namespace cal
