/*
 * Turns a raw parameter block into engine state: scalar settings are written straight into the
 * state, while calibration areas, icon groups and touch rectangles become arena records linked by
 * offset. Control enters at ApplyParamsCore, which checks the head, takes the report block, sets
 * the scalar fields, converts the two rectangle tables and then walks the tagged options. Each
 * table conversion validates the raw entry first and converts it afterwards, because the converted
 * lengths are used as divisors. Positions pass through DevX and DevY and lengths through DevWidth
 * and DevHeight, so the active area, u and d must already be in the state. Memory failures end the
 * run at once in the rectangle steps, while invalid entries are skipped and reported at the end.
 */
#include "engine/stages/EngineParams.h"

#include <cstring>
#include <initializer_list>
#include "device/ByteOrder.h"
#include "device/DevConfig.h"
#include "engine/kernel/WideMath.h"

namespace engine {

namespace {

using dev::CalRect;

// These helpers read a field by byte offset and widen it to 32 bits. I16 keeps the sign, which
// axis vectors need; U16 is for sizes and lengths that use the full 0..65535.
std::int32_t I32(const std::uint8_t* p, std::size_t off) { return dev::LoadI32(p + off); }
std::int32_t I16(const std::uint8_t* p, std::size_t off) { return dev::LoadI16(p + off); }
std::int32_t U16(const std::uint8_t* p, std::size_t off) { return dev::LoadU16(p + off); }

// In 64 bits even the smallest 32-bit value, -2147483648, has a positive counterpart.
std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

// A touch origin with its two half-axis vectors, in logical units.
struct AreaAxes {
  // The half-axis components may be negative; their direction later decides the sign of the area's
  // lengths.
  std::int32_t x, y, hdx, hdy, vdx, vdy;
};

// Axes, lengths, half lengths and limits of an area, and its orientation.
// False when an axis converts to less than two device units: the half length
// would be 0, and the area's extents and mapping divide by it.
template <typename Area>
bool FillAreaAxes(Area& area, const AreaAxes& in, const EngineStateCore& s) {
  // An axis starts at the origin minus its half vector and runs for twice that vector, so start
  // plus delta is the far end. The inputs come from 16-bit fields, so the doubling cannot
  // overflow.
  const std::int32_t phx = DevX(in.x - in.hdx, s), phy = DevY(in.y - in.hdy, s);
  const std::int32_t dhx = DevWidth(2 * in.hdx, s), dhy = DevHeight(2 * in.hdy, s);
  const std::int32_t pvx = DevX(in.x - in.vdx, s), pvy = DevY(in.y - in.vdy, s);
  const std::int32_t dvx = DevWidth(2 * in.vdx, s), dvy = DevHeight(2 * in.vdy, s);
  area.hStartX = Low16(phx), area.hStartY = Low16(phy), area.hDeltaX = Low16(dhx), area.hDeltaY = Low16(dhy);
  area.vStartX = Low16(pvx), area.vStartY = Low16(pvy), area.vDeltaX = Low16(dvx), area.vDeltaY = Low16(dvy);
  // The deltas are read back as stored, in 16 bits, so the lengths below agree with what later
  // users of the area see.
  const std::int32_t hx = static_cast<std::int16_t>(area.hDeltaX), hy = static_cast<std::int16_t>(area.hDeltaY);
  const std::int32_t vx = static_cast<std::int16_t>(area.vDeltaX), vy = static_cast<std::int16_t>(area.vDeltaY);
  // Two squares of 16-bit values can add up to 2^31, which fits unsigned but not signed 32-bit
  // arithmetic.
  const auto hLen = static_cast<std::int32_t>(
      IntSqrt(static_cast<std::uint32_t>(hx * hx) + static_cast<std::uint32_t>(hy * hy)));
  const auto vLen = static_cast<std::int32_t>(
      IntSqrt(static_cast<std::uint32_t>(vx * vx) + static_cast<std::uint32_t>(vy * vy)));
  const std::int32_t threeU = 3 * static_cast<std::int32_t>(s.u);
  area.hHalf = Low16(hLen / 2);
  area.vHalf = Low16(vLen / 2);
  // The limit lies one and a half u inside the half length: with a length of 200 and u = 4 the
  // half is 100 and the limit (200 - 12) / 2 = 94. An axis shorter than three u gets a zero or
  // negative limit.
  area.hLimit = Low16((hLen - threeU) / 2);
  area.vLimit = Low16((vLen - threeU) / 2);
  const std::int64_t ph_y = static_cast<std::int16_t>(area.hStartY), ph_x = static_cast<std::int16_t>(area.hStartX);
  const std::int64_t pv_y = static_cast<std::int16_t>(area.vStartY), pv_x = static_cast<std::int16_t>(area.vStartX);
  // Cross products tell on which side of one axis the other one starts. With starts (0,100) and
  // (100,0) and deltas (200,0) and (0,200) both tests fail and the lengths stay positive. Turn the
  // vertical axis round, to start (100,200) and delta (0,-200), and both tests hold, so both
  // lengths become -200.
  const bool negH = (pv_y - ph_y) * hx - hy * (pv_x - ph_x) > 0;
  const bool negV = (ph_y - pv_y) * vx - (ph_x - pv_x) * vy < 0;
  area.hLength = Low16(negH ? -hLen : hLen);
  area.vLength = Low16(negV ? -vLen : vLen);
  // The area is filled in either case; the result only says whether its halves can be divided by.
  // A length of 1 already fails, as 1 / 2 is 0.
  return hLen / 2 != 0 && vLen / 2 != 0;
}

AreaAxes CalRectAxes(const std::uint8_t* r) {
  return {I16(r, offsetof(CalRect, TouchCoordinateX)),     I16(r, offsetof(CalRect, TouchCoordinateY)),
          I16(r, offsetof(CalRect, TouchHorCoordinateDx)), I16(r, offsetof(CalRect, TouchHorCoordinateDy)),
          I16(r, offsetof(CalRect, TouchVerCoordinateDx)), I16(r, offsetof(CalRect, TouchVerCoordinateDy))};
}

}  // namespace

// The answer depends on the state's active area as well as on the rectangle: the same axis can
// pass on a large area and shrink below two units on a small one.
bool CalRectValid(const std::uint8_t* r, const EngineStateCore& s) {
  const AreaAxes ax = CalRectAxes(r);
  if (r[offsetof(CalRect, MonitorRotate)] > 3) return false;
  for (std::size_t off : {offsetof(CalRect, MonitorVirtualWidth), offsetof(CalRect, MonitorVirtualHeight),
                          offsetof(CalRect, VirtualCoordinateWidth), offsetof(CalRect, VirtualCoordinateHeight)})
    if (I32(r, off) < 50) return false;
  if ((ax.hdx == 0 && ax.hdy == 0) || (ax.vdx == 0 && ax.vdy == 0)) return false;
  // A throwaway area runs the real conversion, so the check and the later conversion round the
  // same way.
  CalArea probe{};
  return FillAreaAxes(probe, ax, s);
}

namespace {

// extent = half + u x stretch x half / (axis half length x d), in 64 bits.
std::int32_t Extent(std::int32_t half, std::int32_t stretch, std::int32_t axisHalf, const EngineStateCore& s) {
  // For half = 500, stretch = 10, axisHalf = 250, u = 3 and d = 1 this adds 3 x 10 x 500 / 250 =
  // 60 and gives 560; a stretch of -10 gives 440. Both axisHalf and the low byte of d must be
  // nonzero.
  const std::int64_t num = static_cast<std::int64_t>(s.u) * stretch * half;
  return Low32(half + DivTrunc(num, static_cast<std::int64_t>(axisHalf) * static_cast<std::uint8_t>(s.d)));
}

}  // namespace

// Call this only for a rectangle that CalRectValid accepted with the same state, since the result
// of FillAreaAxes is dropped and the extents divide by its halves. The mapped position, distance
// and `next` are not written, so the caller clears the record first.
template <typename Area>
void ConvertCalRect(Area& area, const std::uint8_t* r, std::uint16_t scale, const EngineStateCore& s) {
  FillAreaAxes(area, CalRectAxes(r), s);
  const std::int32_t vcx = I32(r, offsetof(CalRect, VirtualCoordrdinateX));
  const std::int32_t vcy = I32(r, offsetof(CalRect, VirtualCoordrdinateY));
  // Halving truncates, so an odd width of 101 gives 50 and the centre lies at the left edge plus
  // 50.
  const std::int32_t w2 = I32(r, offsetof(CalRect, VirtualCoordinateWidth)) / 2;
  const std::int32_t h2 = I32(r, offsetof(CalRect, VirtualCoordinateHeight)) / 2;
  const std::int32_t hh = static_cast<std::int16_t>(area.hHalf), vh = static_cast<std::int16_t>(area.vHalf);
  // The stretch bytes are signed: 0xFF means -1 and pulls the edge inwards.
  auto stretch = [&](std::size_t off) { return static_cast<std::int32_t>(static_cast<std::int8_t>(r[off])); };
  const std::int64_t k = scale;
  area.centreX = Low32((static_cast<std::int64_t>(vcx) + w2) * k);
  area.centreY = Low32((static_cast<std::int64_t>(vcy) + h2) * k);
  // The extent is rounded in unscaled units and multiplied afterwards, so 560 at scale 4 becomes
  // 2240. Left and right use the horizontal half length, bottom and top the vertical one.
  area.leftExtent = Low32(Extent(w2, stretch(offsetof(CalRect, StretchLeft)), hh, s) * k);
  area.rightExtent = Low32(Extent(w2, stretch(offsetof(CalRect, StretchRight)), hh, s) * k);
  area.bottomExtent = Low32(Extent(h2, stretch(offsetof(CalRect, StretchBottom)), vh, s) * k);
  area.topExtent = Low32(Extent(h2, stretch(offsetof(CalRect, StretchTop)), vh, s) * k);
  area.monitorX = Low32(I32(r, offsetof(CalRect, MonitorVirtualX)) * k);
  area.monitorY = Low32(I32(r, offsetof(CalRect, MonitorVirtualY)) * k);
  area.monitorWidth = Low32(I32(r, offsetof(CalRect, MonitorVirtualWidth)) * k);
  area.monitorHeight = Low32(I32(r, offsetof(CalRect, MonitorVirtualHeight)) * k);
  area.monitorRotation = r[offsetof(CalRect, MonitorRotate)];
}
// The template body lives in this source file, so both area layouts are instantiated here for
// callers in other sources to link against.
template void ConvertCalRect<CalArea>(CalArea&, const std::uint8_t*, std::uint16_t, const EngineStateCore&);
template void ConvertCalRect<CalAreaB>(CalAreaB&, const std::uint8_t*, std::uint16_t, const EngineStateCore&);

namespace {

// ButtonRect head offsets.
constexpr std::size_t kRows = 2, kColumns = 3, kButtonWidth = 4, kButtonHeight = 6, kRectWidth = 8, kRectHeight = 10,
                      kOrigin = 12;

}  // namespace

// Checks the head and axes before taking any memory, so a group refused there leaves the arena and
// the list untouched. From the moment the node is linked, a failure in the entry walk leaves the
// group on the list with the icons found so far.
template <typename Area, typename Entries>
std::uint8_t ConvertIconGroupOf(const std::uint8_t* block, std::int32_t gOffset, std::int32_t length,
                                EngineStateCore& s, Ref<IconGroupOf<Area>>& groups) {
  using Node = IconGroupOf<Area>;
  const std::uint8_t* g = block + gOffset;
  if (length < params::kIconHeadSize) return result::kParamsCounts;
  const std::int32_t bw = U16(g, kButtonWidth), bh = U16(g, kButtonHeight);
  const std::int32_t rw = U16(g, kRectWidth), rh = U16(g, kRectHeight);
  const AreaAxes ax{I16(g, kOrigin),     I16(g, kOrigin + 2), I16(g, kOrigin + 4),
                    I16(g, kOrigin + 6), I16(g, kOrigin + 8), I16(g, kOrigin + 10)};
  // The enclosing rectangle must be at least as large as one button, which also keeps it at 50 or
  // more in both directions.
  if (bw < 50 || bh < 50 || rw < bw || rh < bh || (ax.hdx == 0 && ax.hdy == 0) || (ax.vdx == 0 && ax.vdy == 0))
    return result::kParamsInvalid;
  CalArea probe{};
  if (!FillAreaAxes(probe, ax, s)) return result::kParamsInvalid;

  EngineArena& a = StateArena(s);
  // Node and area are taken as one piece, so the area's offset is the node's plus the node size.
  // Offset 0 stands for failure here and for the end of a list in a Ref.
  const std::uint32_t nodeOff = ArenaTakeConfig(a, sizeof(Node) + sizeof(Area));
  if (nodeOff == 0) return result::kParamsNoRoom;
  // Clearing supplies the empty icon list and the zero monitor position that the lines below leave
  // out.
  std::memset(a.Base() + nodeOff, 0, sizeof(Node) + sizeof(Area));
  auto& node = *reinterpret_cast<Node*>(a.Base() + nodeOff);
  auto& area = *reinterpret_cast<Area*>(a.Base() + nodeOff + sizeof(Node));
  node.area = Ref<Area>{nodeOff + static_cast<std::uint32_t>(sizeof(Node))};
  node.next = groups;
  groups = Ref<Node>{nodeOff};
  FillAreaAxes(area, ax, s);
  // The rectangle starts at (0,0), so its centre equals its half size. Unlike a calibration area
  // it gets neither stretch nor scale.
  area.centreX = rw / 2, area.centreY = rh / 2;
  area.leftExtent = rw / 2, area.rightExtent = rw / 2;
  area.bottomExtent = rh / 2, area.topExtent = rh / 2;
  area.monitorWidth = rw, area.monitorHeight = rh;

  // Only key-combination entries are icons; the walk steps over the others.
  const std::int32_t n = g[kRows] * g[kColumns];
  std::int32_t at = params::kIconHeadSize;
  for (std::int32_t i = 0; i < n; ++i) {
    // With fixed entries, 2 rows of 3 need 24 + 6 x 12 = 96 bytes; at a length of 95 the sixth
    // entry fails, after five have been processed.
    if (at + params::kIconEntrySize > length) return result::kParamsCounts;
    const std::int32_t here = at;
    // The position moves on before the kind is tested, so a skipped entry still advances by its
    // own size.
    at += Entries::EntrySize(g[here]);
    if ((g[here] & params::kIconKeyEntry) == 0) continue;
    const std::uint32_t cellOff = ArenaTakeConfig(a, sizeof(IconCell));
    if (cellOff == 0) return result::kParamsNoRoom;
    auto& cell = *reinterpret_cast<IconCell*>(a.Base() + cellOff);
    // The cell keeps an offset from the start of the whole block, not from the group, and copies
    // nothing of the entry; it is meaningful only together with the same block.
    cell.entry = static_cast<std::uint32_t>(gOffset + here);
    cell.next = Ref<IconCell>(node.icons);
    // Cells are pushed at the head, so the list runs from the last icon back to the first.
    node.icons = Ref<IconCell>{cellOff};
  }
  return result::kOk;
}
template std::uint8_t ConvertIconGroupOf<CalArea, IconEntriesFixed>(const std::uint8_t*, std::int32_t, std::int32_t,
                                                                    EngineStateCore&, Ref<IconGroup>&);
template std::uint8_t ConvertIconGroupOf<CalAreaB, IconEntriesByKind>(const std::uint8_t*, std::int32_t, std::int32_t,
                                                                      EngineStateCore&, Ref<IconGroupOf<CalAreaB>>&);


// An insertion sort on the `next` links: the records stay where they are, so their index still
// matches their place in the array. Left edges 30, 10, 30 give the order 1, 0, 2.
void SortTouchRects(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t first = Ref<TouchRectArea>(s.touchRectAreas).off;
  Ref<TouchRectArea> head{};
  // The loop runs up to `count` itself, so the count is an end index into the array and not a
  // number of records after `start`.
  const int start = s.touchRectStart, count = s.touchRectCount;
  for (int i = start; i < count; ++i) {
    const Ref<TouchRectArea> ref{first +
                                 static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(sizeof(TouchRectArea))};
    TouchRectArea& t = *a.At(ref);
    const std::int16_t left = t.left;
    // After every record whose left edge is not above its own: stable.
    TouchRectArea* prev = nullptr;
    // Using <= walks past equal edges, which places a later record behind an earlier one with the
    // same edge.
    for (Ref<TouchRectArea> cur = head; cur && static_cast<std::int16_t>(a.At(cur)->left) <= left;
         cur = a.At(cur)->next)
      prev = a.At(cur);
    if (prev == nullptr) {
      t.next = head;
      head = ref;
    } else {
      t.next = Ref<TouchRectArea>(prev->next);
      prev->next = ref;
    }
  }
  s.sortedTouchRects = head;
}

// Scales by the active width and adds the active left edge. With width 1000 and left edge 20,
// 16384 becomes 500 + 20 = 520, and 32767 lands exactly on 1020. The product is formed in 64 bits
// before the division.
std::int32_t DevX(std::int32_t v, const EngineStateCore& s) {
  return Low32(DivTrunc(static_cast<std::int64_t>(v) * static_cast<std::int16_t>(s.activeWidth), 32767) +
               static_cast<std::int16_t>(s.activeX));
}
std::int32_t DevY(std::int32_t v, const EngineStateCore& s) {
  return Low32(DivTrunc(static_cast<std::int64_t>(v) * static_cast<std::int16_t>(s.activeHeight), 32767) +
               static_cast<std::int16_t>(s.activeY));
}
// A length has no position, so the active area's offset is left out; adding it would shift each
// axis delta.
std::int32_t DevWidth(std::int32_t v, const EngineStateCore& s) {
  return Low32(DivTrunc(static_cast<std::int64_t>(v) * static_cast<std::int16_t>(s.activeWidth), 32767));
}
std::int32_t DevHeight(std::int32_t v, const EngineStateCore& s) {
  return Low32(DivTrunc(static_cast<std::int64_t>(v) * static_cast<std::int16_t>(s.activeHeight), 32767));
}

// The raw order is left, right, top, bottom, so the first two values use the X conversion and the
// next two the Y conversion. Index and `next` are left to ApplyTouchRects and the sort.
void ConvertTouchRect(TouchRectArea& area, const std::uint8_t* t, const EngineStateCore& s) {
  area.left = Low16(DevX(I16(t, 0), s));
  area.right = Low16(DevX(I16(t, 2), s));
  area.top = Low16(DevY(I16(t, 4), s));
  area.bottom = Low16(DevY(I16(t, 6), s));
  area.maxContacts = t[8];
  area.spareByte = 0;
  area.spareWord = 0;
}

// Finds the largest whole factor that keeps the rectangle's coordinates and far edges within 8191.
// A largest value of 1920 gives 8191 / 1920 = 4; one of 10000 gives 0, which is raised to 1, so
// such a rectangle stays unscaled.
std::uint16_t GetCalRectScale(const std::uint8_t* r) {
  // 64-bit values keep the sums of position and size from overflowing.
  const std::int64_t mx = I32(r, offsetof(CalRect, MonitorVirtualX)), my = I32(r, offsetof(CalRect, MonitorVirtualY));
  const std::int64_t mw = I32(r, offsetof(CalRect, MonitorVirtualWidth)),
                     mh = I32(r, offsetof(CalRect, MonitorVirtualHeight));
  const std::int64_t vx = I32(r, offsetof(CalRect, VirtualCoordrdinateX)),
                     vy = I32(r, offsetof(CalRect, VirtualCoordrdinateY));
  const std::int64_t vw = I32(r, offsetof(CalRect, VirtualCoordinateWidth)),
                     vh = I32(r, offsetof(CalRect, VirtualCoordinateHeight));
  std::int64_t most = 0;
  for (std::int64_t v : {mx + mw, my + mh, vx + vw, vy + vh, mx, my, mw, mh, vx, vy, vw, vh})
    if (Abs64(v) > most) most = Abs64(v);
  // A rectangle of zeros would divide by zero and takes scale 1 instead.
  const std::int64_t scale = most == 0 ? 1 : 8191 / most;
  return static_cast<std::uint16_t>(scale < 1 ? 1 : scale);
}

// The tests build on each other: the length is checked before the marker is read, and the total
// before the two counts at 25 and 26. `out` is written only on success.
std::uint8_t ReadParamsHead(const std::uint8_t* p, std::int32_t length, ParamsHead& out) {
  if (p == nullptr || length < 3 || p[2] != params::kMarker) return result::kParamsMarker;
  const std::int32_t total = U16(p, 0);
  // The block may be shorter than its buffer; from here on the total, not the buffer length,
  // bounds the reading.
  if (total > length || total < params::kHeadSize) return result::kParamsCounts;
  const std::int32_t nCal = p[25], nTouch = p[26];
  // One calibration and two touch rectangles need 28 + 60 + 2 x 9 = 106 bytes. Anything beyond
  // that is left for the tagged options.
  if (nCal > params::kMaxRects || nTouch > params::kMaxRects ||
      total < params::kHeadSize + params::kCalRectSize * nCal + params::kTouchRectSize * nTouch)
    return result::kParamsCounts;
  out = ParamsHead{total, nCal, nTouch, dev::LoadU32(p + 4)};
  return result::kOk;
}

// Both limits multiply the size by 10u/d twice, truncating after each division. A limit whose size
// is 0, or a d of 0, keeps its default of no restriction.
SizeLimits ComputeSizeLimits(const std::uint8_t* p, std::uint32_t flags, const EngineStateCore& s) {
  SizeLimits out;
  const std::uint32_t u = s.u, d = s.d;
  if (const std::uint32_t minSize = static_cast<std::uint32_t>(U16(p, 14)); minSize != 0 && d != 0) {
    // With u = 2, d = 5 and a minimum of 3, the first step gives 60 / 5 = 12 and the second 240 /
    // 5 = 48. The intermediate value is cut to 16 bits, unlike the one for the ceiling.
    const std::uint16_t t = static_cast<std::uint16_t>(10 * u * minSize / d);
    out.floor = static_cast<std::uint16_t>(10 * u * t / d);
  }
  if (const std::uint32_t maxSize = static_cast<std::uint32_t>(U16(p, 12));
      (flags & params::flag::kNoMaxSize) == 0 && maxSize != 0 && maxSize != 0xFFFF && d != 0)
    out.ceiling = static_cast<std::uint32_t>(10 * u * maxSize / d * 10 * u) / d;  // wraps as 32-bit arithmetic does
  return out;
}

// Steps 1 to 7 run backwards, 1 giving 7 and 7 giving 1. Steps 8 to 254 stay at 1, 255 gives 6 and
// 0 stays 0.
std::uint8_t SmoothingStepOf(std::uint8_t step) {
  return step == 0 ? 0 : step == 255 ? 6 : step <= 7 ? static_cast<std::uint8_t>(8 - step) : 1;
}

// Inside 11..89 the scale is linear and truncated: 50 gives 64 and 89 gives 113. The ends 10 and
// 90 are fixed values off that line, so 10 gives 32 although 11 gives only 14.
std::uint8_t PercentLevelOf(std::uint8_t pct, std::uint8_t at90, std::uint8_t otherwise) {
  return (pct >= 11 && pct <= 89) ? static_cast<std::uint8_t>(pct * 128 / 100)
         : pct == 90              ? at90
         : pct == 10              ? 32
                                  : otherwise;
}

// 90 percent gives 76, and anything below 10 or above 90 gives 38.
std::uint8_t ReleaseLevelOf(std::uint8_t pct) { return PercentLevelOf(pct, 76, 38); }

// Works in two passes, because the number of records and the common scale must be known before the
// first area is converted. Entries that fail are skipped without stopping the rest.
template <typename Area>
std::uint8_t ApplyCalRects(const std::uint8_t* p, const ParamsHead& h, EngineStateCore& s, Le<Ref<Area>>& list,
                           bool& invalid) {
  // 0xFFFF remains as the scale when the flag is clear, the table is empty or no rectangle is
  // valid.
  s.calAreaScale = 0xFFFF;
  if ((h.flags & params::flag::kCalRects) == 0 || h.calRects == 0) return result::kOk;
  const std::uint8_t* cal = p + params::kHeadSize;
  int valid = 0;
  std::uint16_t scale = 0xFFFF;
  for (int i = 0; i < h.calRects; ++i) {
    const std::uint8_t* r = cal + params::kCalRectSize * i;
    if (!CalRectValid(r, s)) {
      invalid = true;
      continue;
    }
    ++valid;
    const std::uint16_t sc = GetCalRectScale(r);
    // The smallest scale wins, so the areas share one coordinate system and the largest rectangle
    // still fits: scales of 4 and 8 give 4 for both.
    if (sc < scale) scale = sc;
  }
  s.calAreaScale = scale;
  if (valid == 0) return result::kOk;
  EngineArena& a = StateArena(s);
  const std::uint32_t areas = ArenaTakeConfig(a, static_cast<std::uint32_t>(valid) * sizeof(Area));
  if (areas == 0) return result::kNoMemory;
  std::memset(a.Base() + areas, 0, static_cast<std::size_t>(valid) * sizeof(Area));
  std::uint32_t next = areas;
  for (int i = 0; i < h.calRects; ++i) {
    const std::uint8_t* r = cal + params::kCalRectSize * i;
    // The same test as in the first pass, against the same state, so this pass fills exactly the
    // records counted there.
    if (!CalRectValid(r, s)) continue;
    auto& area = *reinterpret_cast<Area*>(a.Base() + next);
    ConvertCalRect(area, r, scale, s);
    area.next = Ref<Area>(list);
    list = Ref<Area>{next};
    next += static_cast<std::uint32_t>(sizeof(Area));
  }
  return result::kOk;
}
template std::uint8_t ApplyCalRects<CalArea>(const std::uint8_t*, const ParamsHead&, EngineStateCore&,
                                             Le<Ref<CalArea>>&, bool&);
template std::uint8_t ApplyCalRects<CalAreaB>(const std::uint8_t*, const ParamsHead&, EngineStateCore&,
                                              Le<Ref<CalAreaB>>&, bool&);

// Counts the usable rectangles, takes room for just those and converts them. With none usable the
// state's touch rectangle fields stay as they were.
std::uint8_t ApplyTouchRects(const std::uint8_t* p, const ParamsHead& h, EngineStateCore& s) {
  // The table follows the full calibration table, whose invalid or ignored entries still take up
  // their 60 bytes.
  const std::uint8_t* touch = p + params::kHeadSize + params::kCalRectSize * h.calRects;
  const int nTouch = h.touchRects;
  int validTouch = 0;
  auto touchValid = [&](int i) {
    const std::uint8_t* t = touch + params::kTouchRectSize * i;
    // Edges are compared in logical units before conversion, so an unused entry of zeros drops out
    // here.
    return I16(t, 0) < I16(t, 2) && I16(t, 4) < I16(t, 6);
  };
  for (int i = 0; i < nTouch; ++i) validTouch += touchValid(i) ? 1 : 0;
  if (validTouch == 0) return result::kOk;
  EngineArena& a = StateArena(s);
  const std::uint32_t rects = ArenaTakeConfig(a, static_cast<std::uint32_t>(validTouch) * sizeof(TouchRectArea));
  if (rects == 0) return result::kNoMemory;
  std::memset(a.Base() + rects, 0, static_cast<std::size_t>(validTouch) * sizeof(TouchRectArea));
  int j = 0;
  for (int i = 0; i < nTouch; ++i) {
    if (!touchValid(i)) continue;
    auto& area = *reinterpret_cast<TouchRectArea*>(a.Base() + rects +
                                                   static_cast<std::uint32_t>(j) * sizeof(TouchRectArea));
    ConvertTouchRect(area, touch + params::kTouchRectSize * i, s);
    // The index counts usable rectangles only: if entry 0 is skipped, entry 1 gets index 0.
    area.index = static_cast<std::uint8_t>(j);
    ++j;
  }
  // These three fields must be set before the sort, which reads its array and range from them.
  s.touchRectAreas = Ref<TouchRectArea>{rects};
  s.touchRectStart = 0;
  s.touchRectCount = static_cast<std::uint8_t>(validTouch);
  SortTouchRects(s);
  return result::kOk;
}

void ApplyDeadContacts(const std::uint8_t* p, std::int32_t value, EngineStateCore& s) {
  // A value of 5 becomes 5000; even 65535 x 1000 fits in 32 bits.
  s.deadContactTime = static_cast<std::uint32_t>(U16(p, static_cast<std::size_t>(value))) * 1000u;
}

bool LowerMaxTouches(std::uint8_t v, EngineStateCore& s) {
  // Zero, or a value that lowers nothing, is ignored, so with repeated options the smallest usable
  // one holds.
  if (v == 0 || v >= s.maxTouches) return false;
  s.maxTouches = v;
  return true;
}

std::uint8_t TakeReportBlock(std::uint32_t flags, EngineStateCore& s) {
  if ((flags & params::flag::kReportBlock) == 0) return result::kOk;
  // The large bit takes part in the mask and selects 132 on its own. The medium bit does not: it
  // selects 67 only when bit 0x80 is set too, and 0x80 alone gives 43.
  const std::uint32_t unit = (flags & params::flag::kReportLarge)    ? 132
                             : (flags & params::flag::kReportMedium) ? 67
                                                                     : 43;
  // Touches are rounded up to groups of six, with three units per group and two more: 10 touches
  // give 2 x 3 + 2 = 8 units, or 344 bytes at 43 each.
  const std::uint32_t units = (static_cast<std::uint32_t>(s.maxTouches) + 5) / 6 * 3 + 2;
  const std::uint32_t off = ArenaTakeConfig(StateArena(s), unit * units);
  if (off == 0) return result::kNoMemory;
  s.reportBlock = Ref<std::uint8_t>{off};
  s.reportBlockSize = static_cast<std::uint16_t>(unit * units);
  return result::kOk;
}

// Expects a state that already holds its defaults, since several fields are only overwritten under
// a flag. A bad head or a failed allocation for reports or rectangles returns at once, with the
// earlier steps already applied.
std::uint8_t ApplyParamsCore(const std::uint8_t* p, std::int32_t length, EngineStateCore& s, Ref<IconGroup>* groups) {
  // No block: the defaults of Reset stand.
  if (p == nullptr) return result::kOk;
  ParamsHead h{};
  if (const std::uint8_t r = ReadParamsHead(p, length, h); r != result::kOk) return r;
  const std::uint32_t flags = h.flags;
  std::uint8_t failure = result::kOk;
  // Keeps the first recoverable failure, so an invalid calibration rectangle is reported even if
  // an icon group fails later.
  auto record = [&](std::uint8_t r) {
    if (failure == result::kOk) failure = r;
  };

  // This runs before the options, so the block is sized for the maximum touches before tag 4 can
  // lower it.
  if (TakeReportBlock(flags, s) != result::kOk) return result::kNoMemory;

  const SizeLimits limits = ComputeSizeLimits(p, flags, s);
  s.minArea = limits.floor;
  s.maxArea = limits.ceiling;

  s.scanLevelSwitch = (flags & params::flag::kScanLevel) ? 1 : 0;
  s.zoneStatusSwitch = (flags & params::flag::kZoneStatus) ? 1 : 0;
  // Here the clear flag changes the field; with the flag set the value already in the state
  // stands. The released distance below works the other way round.
  if ((flags & params::flag::kBeamHoldOff) == 0) s.beamResetHoldOff = -1;
  s.sizeSwitch = (flags & params::flag::kSizeSwitch) ? 1 : 0;
  if ((flags & params::flag::kNoReleasedDistance) != 0) s.releasedPointDistance = 0;

  s.smoothingSteps = SmoothingStepOf(p[24]);
  s.detectionLevel = ReleaseLevelOf(p[10]);
  s.secondLevel = 100;

  bool invalid = false;
  if (const std::uint8_t r = ApplyCalRects(p, h, s, s.calAreas, invalid); r != result::kOk) return r;
  if (invalid) record(result::kParamsInvalid);
  // A memory failure here takes precedence over an invalid rectangle recorded just before.
  if (const std::uint8_t r = ApplyTouchRects(p, h, s); r != result::kOk) return r;

  // An option with an unexpected length is passed over without an error. If tag 2 appears twice,
  // the later value stands.
  WalkOptions(p, h, [&](std::uint8_t tag, std::int32_t value, std::int32_t len) {
    if (tag == params::kTagDeadContacts && len == 2) {
      ApplyDeadContacts(p, value, s);
    } else if (tag == params::kTagMaxContacts && len == 1) {
      // Icon groups need a caller that keeps them and the same flag that enables calibration
      // rectangles; otherwise the field is ignored.
      LowerMaxTouches(p[value], s);
    } else if (tag == params::kTagIcons && groups != nullptr && (flags & params::flag::kCalRects) != 0) {
      ForEachIconGroup(p, value, len, [&](std::int32_t at, std::int32_t glen) {
        // A failed group is recorded and the next one is still tried, so the caller's list can
        // hold groups even when the result is not 0.
        if (const std::uint8_t r = ConvertIconGroupOf<CalArea, IconEntriesFixed>(p, at, glen, s, *groups);
            r != result::kOk)
          record(r);
      });
    }
  });
  return failure;
}

}  // namespace engine
