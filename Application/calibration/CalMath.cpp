/*
 * Turns touched points into six 16-bit coefficients for a screen area or an icon strip. Both
 * builders first store zero coefficients and return early on unusable input, so a rejected
 * calibration reads as zeros. Otherwise they estimate the four corners in touch units, either by
 * extending the diagonals between the touched targets or by scaling and rotating the nominal strip
 * onto two touched points, and hand them to ComputeCalCoefficients. Integer truncation happens at
 * many steps, so the order of operations is part of the result.
 */
#include "calibration/CalMath.h"

#include <cmath>
#include <limits>

#include "device/ByteOrder.h"

namespace cal {
namespace {

using dev::StoreField;

// Means and half-differences keep their low 16 bits, as the device's own
// arithmetic does.
std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// A corner beyond the int16 range is held at the limit: wrapping it to the
// other sign would make a wildly wrong calibration that still looks complete.
std::int16_t ClampCorner(std::int32_t v) {
  if (v > std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
  if (v < std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(v);
}

// |value| <= 32768, so the product stays inside 32 bits.
std::int16_t Scale(std::int16_t value, std::int16_t range) {
  // Maps 0..range to 0..32767, truncating: 2048 in a range of 4096 gives 16383. The range must not
  // be 0, which ComputeCalCoefficients checks first.
  return Low16(static_cast<std::int32_t>(value) * 32767 / range);
}

// The sum is computed as int, so it cannot overflow. The division truncates toward zero: 3 and 4
// give 3, -3 and -4 give -3.
std::int16_t Mean2(std::int16_t a, std::int16_t b) { return Low16((a + b) / 2); }

std::int32_t TruncToI32(double v) {
  // Converting a double outside the int32 range is undefined, so it is held at the limits. The
  // negated comparison also catches NaN, which becomes the minimum.
  if (!(v > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (!(v < std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Squares are 64-bit: offsets of up to 65535 square past 2^31.
std::int32_t TruncatedLength(std::int32_t dx, std::int32_t dy) {
  const std::int64_t sq = static_cast<std::int64_t>(dx) * dx + static_cast<std::int64_t>(dy) * dy;
  return static_cast<std::int32_t>(std::sqrt(static_cast<double>(sq)));
}

void StoreCoefficients(dev::CalRect& r, const CalCoefficients& c) {
  StoreField(r, &dev::CalRect::TouchCoordinateX, c.v[0]);
  StoreField(r, &dev::CalRect::TouchCoordinateY, c.v[1]);
  StoreField(r, &dev::CalRect::TouchHorCoordinateDx, c.v[2]);
  StoreField(r, &dev::CalRect::TouchHorCoordinateDy, c.v[3]);
  StoreField(r, &dev::CalRect::TouchVerCoordinateDx, c.v[4]);
  StoreField(r, &dev::CalRect::TouchVerCoordinateDy, c.v[5]);
}

void StoreCoefficients(dev::ButtonRect& r, const CalCoefficients& c) {
  StoreField(r, &dev::ButtonRect::TouchCoordinateX, c.v[0]);
  StoreField(r, &dev::ButtonRect::TouchCoordinateY, c.v[1]);
  StoreField(r, &dev::ButtonRect::TouchHorCoordinateDx, c.v[2]);
  StoreField(r, &dev::ButtonRect::TouchHorCoordinateDy, c.v[3]);
  StoreField(r, &dev::ButtonRect::TouchVerCoordinateDx, c.v[4]);
  StoreField(r, &dev::ButtonRect::TouchVerCoordinateDy, c.v[5]);
}

}  // namespace

void BuildCalRect(const CalInput& in, dev::CalRect& out) {
  out.TouchRectId = in.index;
  out.MonitorId = in.monitorIndex;
  out.MonitorRotate = in.rotation;
  StoreField(out, &dev::CalRect::MonitorVirtualX, in.monitorX);
  StoreField(out, &dev::CalRect::MonitorVirtualY, in.monitorY);
  StoreField(out, &dev::CalRect::MonitorVirtualWidth, in.monitorWidth);
  StoreField(out, &dev::CalRect::MonitorVirtualHeight, in.monitorHeight);
  StoreField(out, &dev::CalRect::VirtualCoordrdinateX, in.areaX);
  StoreField(out, &dev::CalRect::VirtualCoordrdinateY, in.areaY);
  StoreField(out, &dev::CalRect::VirtualCoordinateWidth, in.areaWidth);
  StoreField(out, &dev::CalRect::VirtualCoordinateHeight, in.areaHeight);
  out.StretchLeft = in.stretchLeft;
  out.StretchRight = in.stretchRight;
  out.StretchTop = in.stretchTop;
  out.StretchBottom = in.stretchBottom;
  StoreCoefficients(out, CalCoefficients{});
  if (in.rangeWidth <= 0 || in.rangeHeight <= 0) return;

  // The targets sit at the quarter points: each diagonal is extended by half
  // its length at both ends.
  const std::int16_t dx = Low16((in.x[3] - in.x[0]) / 2);
  const std::int16_t dy = Low16((in.y[3] - in.y[0]) / 2);
  const std::int16_t ex = Low16((in.x[2] - in.x[1]) / 2);
  const std::int16_t ey = Low16((in.y[2] - in.y[1]) / 2);
  CalCorners c{};
  c.rangeWidth = in.rangeWidth;
  c.rangeHeight = in.rangeHeight;
  // With x[0] = 1024 and x[3] = 3072, dx is 1024, which puts the left corner at 0 and the right
  // one at 4096. Half the difference of two int16 values is at most 32767 in size, so Low16 loses
  // nothing above.
  c.tl = {ClampCorner(in.x[0] - dx), ClampCorner(in.y[0] - dy)};
  c.br = {ClampCorner(in.x[3] + dx), ClampCorner(in.y[3] + dy)};
  c.tr = {ClampCorner(in.x[1] - ex), ClampCorner(in.y[1] - ey)};
  c.bl = {ClampCorner(in.x[2] + ex), ClampCorner(in.y[2] + ey)};
  StoreCoefficients(out, ComputeCalCoefficients(c));
}

CalCoefficients ComputeCalCoefficients(const CalCorners& k) {
  CalCoefficients out{};
  const std::int16_t rw = k.rangeWidth;
  const std::int16_t rh = k.rangeHeight;
  if (rw <= 0 || rh <= 0) return out;  // never divide by an unusable range
  // The centre is the mean of all corners; each axis vector is half the vector between the
  // midpoints of opposite sides. Upright corners from 0 to 4096 in a range of 4096 give centre
  // 2048, hx 2048 and vy 2048, each stored as 16383, while hy and vx are 0.
  const std::int16_t cx = Low16((k.tl.x + k.tr.x + k.br.x + k.bl.x) / 4);
  const std::int16_t cy = Low16((k.tl.y + k.tr.y + k.br.y + k.bl.y) / 4);
  const std::int16_t hx = Low16((Mean2(k.tr.x, k.br.x) - Mean2(k.tl.x, k.bl.x)) / 2);
  const std::int16_t hy = Low16((Mean2(k.tr.y, k.br.y) - Mean2(k.tl.y, k.bl.y)) / 2);
  const std::int16_t vx = Low16((Mean2(k.br.x, k.bl.x) - Mean2(k.tl.x, k.tr.x)) / 2);
  const std::int16_t vy = Low16((Mean2(k.br.y, k.bl.y) - Mean2(k.tl.y, k.tr.y)) / 2);
  out.v[0] = Scale(cx, rw);
  out.v[1] = Scale(cy, rh);
  out.v[2] = Scale(hx, rw);
  out.v[3] = Scale(hy, rh);
  out.v[4] = Scale(vx, rw);
  out.v[5] = Scale(vy, rh);
  return out;
}

double GetVectorAngle(std::int32_t dx, std::int32_t dy) {
  // The axis directions are answered exactly, which also keeps a zero dx out of the division.
  // Otherwise atan sees absolute values and the signs pick the quadrant: (1, -1) points up and
  // right, about 45, and (1, 1) gives about 315.
  if (dy == 0) return dx >= 0 ? 0.0 : 180.0;
  if (dx == 0) return dy > 0 ? 270.0 : 90.0;
  const double a = std::atan(std::fabs(static_cast<double>(dy)) / std::fabs(static_cast<double>(dx))) * 180.0 / kCalPi;
  if (dx > 0 && dy < 0) return a;
  if (dx < 0 && dy < 0) return 180.0 - a;
  if (dx < 0) return 180.0 + a;
  return 360.0 - a;
}

// Expects an angle from 0 to below 360. The branches reduce it to an acute angle and set the signs
// themselves, so opposite directions truncate alike: length 100 gives (70, -70) at 45 degrees and
// (-70, 70) at 225.
std::int32_t PolarToPoint(std::int32_t length, double angle, std::int32_t* dyOut) {
  const double len = length;
  const double toRad = kCalPi / 180.0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  if (angle == 0.0) {
    dx = length;
  } else if (angle < 90.0) {
    const double t = angle * toRad;
    dx = TruncToI32(std::cos(t) * len);
    dy = TruncToI32(std::sin(t) * -len);
  } else if (angle == 90.0) {
    dy = TruncToI32(-len);
  } else if (angle < 180.0) {
    const double t = (180.0 - angle) * toRad;
    dx = TruncToI32(std::cos(t) * -len);
    dy = TruncToI32(std::sin(t) * -len);
  } else if (angle == 180.0) {
    dx = TruncToI32(-len);
  } else if (angle < 270.0) {
    const double t = (angle - 180.0) * toRad;
    dx = TruncToI32(std::cos(t) * -len);
    dy = TruncToI32(std::sin(t) * len);
  } else {
    const double t = (360.0 - angle) * toRad;
    dx = TruncToI32(std::cos(t) * len);
    dy = TruncToI32(std::sin(t) * len);
  }
  if (dyOut) *dyOut = dy;
  return dx;
}

void ComputeIconRectCoefficients(const IconCalInput& in, dev::ButtonRect& out) {
  out.AreaId = in.AreaId;
  out.ButtonPos = in.ButtonPos;
  out.ButtonRow = in.ButtonRow;
  out.ButtonCol = in.ButtonCol;
  StoreField(out, &dev::ButtonRect::RectWidth, in.RectWidth);
  StoreField(out, &dev::ButtonRect::RectHeight, in.RectHeight);
  StoreCoefficients(out, CalCoefficients{});

  const std::int32_t rectW = in.RectWidth;
  const std::int32_t rectH = in.RectHeight;
  if (in.ButtonCol == 0 || in.ButtonRow == 0) return;
  if (rectW == 0 || rectH == 0) return;
  if (in.rangeWidth < 1 || in.rangeHeight < 1) return;
  if (in.nominalFirstX < 1 || in.nominalLastX < 1 || in.nominalFirstY < 1 || in.nominalLastY < 1) return;
  if (in.ButtonPos > 3) return;
  if (in.ButtonRow * in.ButtonCol > static_cast<int>(dev::kMaxButtonInfos)) return;
  if (in.nominalFirstX > rectW || in.nominalLastX > rectW) return;
  if (in.nominalFirstY > rectH || in.nominalLastY > rectH) return;

  const std::int32_t nx = in.nominalLastX - in.nominalFirstX;
  const std::int32_t ny = in.nominalLastY - in.nominalFirstY;
  const std::int32_t ln = TruncatedLength(nx, ny);
  // Both baselines must be at least 10 long: ln is a divisor below, and the angle of a very short
  // line is too coarse.
  if (ln < 10) return;
  const double nominalAngle = GetVectorAngle(nx, ny);

  const std::int32_t tx = in.touchedLastX - in.touchedFirstX;
  const std::int32_t ty = in.touchedLastY - in.touchedFirstY;
  const std::int32_t lt = TruncatedLength(tx, ty);
  if (lt < 10) return;
  double rotation = GetVectorAngle(tx, ty) - nominalAngle;
  if (rotation < 0.0) {
    rotation += 360.0;
  } else if (rotation >= 360.0) {
    rotation -= 360.0;
  }

  // The midpoints tie the two systems together: each strip corner is taken relative to the nominal
  // midpoint, scaled by lt / ln, rotated and added to the touched midpoint. For a 400 x 100 strip
  // with nominal points (50, 50) and (350, 50), touched at (1000, 2000) and (1600, 2000), the
  // top-left corner is (-200, -50) from the midpoint; its length 206 becomes 412, and it lands at
  // (901, 1901).
  const std::int32_t cx = (in.nominalFirstX + in.nominalLastX) / 2;
  const std::int32_t cy = (in.nominalFirstY + in.nominalLastY) / 2;
  const std::int32_t px = (in.touchedFirstX + in.touchedLastX) / 2;
  const std::int32_t py = (in.touchedFirstY + in.touchedLastY) / 2;

  const std::int32_t strip[4][2] = {{0, 0}, {rectW, 0}, {rectW, rectH}, {0, rectH}};
  CalPoint corner[4];
  for (int i = 0; i < 4; ++i) {
    const std::int32_t vx = strip[i][0] - cx;
    const std::int32_t vy = strip[i][1] - cy;
    // Square root, truncate, multiply, divide: in this order.
    const std::int64_t length = static_cast<std::int64_t>(TruncatedLength(vx, vy)) * lt / ln;
    double angle = GetVectorAngle(vx, vy) + rotation;
    if (angle >= 360.0) {
      angle -= 360.0;
    } else if (angle < 0.0) {
      angle += 360.0;
    }
    std::int32_t dy = 0;
    // The length is 64-bit because the product of two lengths can exceed 32 bits; divided by ln,
    // which is at least 10, it fits int32 again.
    const std::int32_t dx = PolarToPoint(static_cast<std::int32_t>(length), angle, &dy);
    corner[i] = {ClampCorner(px + dx), ClampCorner(py + dy)};
  }
  CalCorners k{};
  k.rangeWidth = in.rangeWidth;
  k.rangeHeight = in.rangeHeight;
  k.tl = corner[0];
  k.tr = corner[1];
  k.br = corner[2];
  k.bl = corner[3];
  StoreCoefficients(out, ComputeCalCoefficients(k));
}

}  // namespace cal
