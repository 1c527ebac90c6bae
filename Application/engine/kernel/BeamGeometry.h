// Where a scan group's beams lie, in device units: the steps a group's
// references advance by, the two side lines a group of each kind runs
// between, and the band of reference k on each side. The section reader,
// the shadow stage and the simulated frame all place beams with these.
//
// The pitch: a plain reference advances a side by p0 + p1. Without an element
// gap that is u (p1 = 0; a paired group splits u into p0 for the plain beam
// and p1 for its sub-beams). With a gap every group steps u + gap: the beam's
// own band is the element, p0 = u wide, and the gap p1 follows it; in a
// paired group the sub-beams look through that gap.
#pragma once
#include <cstdint>

namespace engine::beams {

struct Steps {
  std::int32_t p0 = 0;     // the plain beam's band
  std::int32_t p1 = 0;     // the gap or sub-beam band after it
  std::int32_t p2 = 0;     // offset of the first position and after the last
  std::int32_t sign1 = 1;  // -1: side 1 walks downwards (kind 10)
  std::int32_t sign2 = 1;  // -1: side 2 walks downwards (kind 9)
  constexpr std::int32_t Pitch() const { return p0 + p1; }
};

inline constexpr std::uint8_t kPairedFlags = 0x06;

constexpr Steps StepsOf(std::int32_t u, std::int32_t gap, std::uint8_t flags, std::uint8_t kind) {
  Steps s;
  if (gap != 0) {
    s.p0 = u;
    s.p1 = gap;
  } else if ((flags & kPairedFlags) != 0) {
    s.p1 = u / 2;
    s.p0 = u - s.p1;
    s.p2 = s.p1 / 2;
  } else {
    s.p0 = u;
  }
  s.sign1 = kind == 10 ? -1 : 1;
  s.sign2 = kind == 9 ? -1 : 1;
  return s;
}

// A side line: positions run along x at a fixed y, or along y at a fixed x.
struct SideLine {
  bool alongX = true;
  std::int32_t at = 0;
};

struct Outer {
  std::int32_t xa = 0, xb = 0;  // outer x minimum and maximum
  std::int32_t ya = 0, yb = 0;  // outer y minimum and maximum
};

// Kinds 1-3 cross between the y sides, 4-6 between the x sides, 7-10 cut a
// corner. Side 1 of each kind is the one its outline puts P1 and P2 on.
constexpr SideLine SideOf(std::uint8_t kind, int side, const Outer& o) {
  const bool one = side == 1;
  switch (kind) {
    case 1:
    case 2:
    case 3: return {true, one ? o.ya : o.yb};
    case 4:
    case 5:
    case 6: return {false, one ? o.xb : o.xa};
    case 7: return one ? SideLine{true, o.ya} : SideLine{false, o.xa};
    case 8: return one ? SideLine{false, o.xb} : SideLine{true, o.yb};
    case 9: return one ? SideLine{true, o.ya} : SideLine{false, o.xb};
    case 10: return one ? SideLine{false, o.xa} : SideLine{true, o.yb};
    default: return {};
  }
}

// The band of the k-th plain reference of a group on one side, from the
// position where the beam starts to the one where its band ends.
struct Band {
  std::int32_t from = 0;
  std::int32_t to = 0;
  constexpr std::int32_t Low() const { return from < to ? from : to; }
  constexpr double Centre() const { return (from + to) / 2.0; }
};

constexpr Band BandOf(const Steps& s, std::int32_t start, int side, std::int32_t k) {
  const std::int32_t sign = side == 1 ? s.sign1 : s.sign2;
  const std::int32_t from = start + sign * (s.p2 + k * s.Pitch());
  return {from, from + sign * s.p0};
}

// The band of a sub-beam that follows the k-th plain reference: the p1 after
// that reference's own band.
constexpr Band SubBeamBandOf(const Steps& s, std::int32_t start, int side, std::int32_t k) {
  const std::int32_t sign = side == 1 ? s.sign1 : s.sign2;
  const std::int32_t from = BandOf(s, start, side, k).to;
  return {from, from + sign * s.p1};
}

}  // namespace engine::beams
