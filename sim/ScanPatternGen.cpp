#include "sim/ScanPatternGen.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <limits>
#include <numbers>

namespace sim {

namespace {

class Writer {
 public:
  void U8(std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void I16(std::int32_t v) { U16(static_cast<std::uint32_t>(v) & 0xFFFF); }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Zeros(std::size_t n) { out.insert(out.end(), n, 0); }
  std::vector<std::uint8_t> out;
};

std::vector<std::uint8_t> DeviceHeadSection(const SeriesDescription& d) {
  Writer w;
  w.U8(0);
  w.U32(0);
  w.U32(0);
  w.U32(d.headFlags);
  w.U8(d.seriesType);
  w.U8(0);
  w.U16(d.ringStart);
  w.U16(d.firstPartCount);
  w.U16(d.x);
  w.U16(d.y);
  w.Zeros(6);  // offsets 23-28, not interpreted
  for (std::uint8_t v : d.driveDefaults) w.U8(v);
  w.U8(d.elementSize);
  w.U8(d.elementGap);
  w.Zeros(16);  // no disabled or edge elements at the ends
  w.Zeros(20);  // offsets 56-75, not interpreted
  for (std::uint16_t m : d.margins) w.U16(m);
  w.U8(static_cast<std::uint32_t>(d.boards.size()));
  for (const SimBoard& b : d.boards) {
    w.U8(b.id);
    w.U8(b.number);
    w.U8(b.count);
  }
  return w.out;
}

// Every address field of a series' beam codes, and whether a value would
// alias another element (or the "any board" id of R7A2).
struct AddressWidths {
  int boardBits, chipBits, channelBits;
  bool boardWildcard;  // the all-ones board id matches any board
};

bool Fits(const SimElement& e, const AddressWidths& w) {
  const int boards = 1 << w.boardBits;
  if (e.boardId >= boards || (w.boardWildcard && e.boardId == boards - 1)) return false;
  return e.chip < (1 << w.chipBits) && e.channel < (1 << w.channelBits);
}

std::optional<AddressWidths> WidthsOf(std::uint8_t seriesType) {
  switch (seriesType) {
    case 1: case 7: return AddressWidths{8, 5, 3, true};
    case 2: return AddressWidths{4, 3, 3, false};
    case 8: return AddressWidths{4, 4, 3, false};
    default: return std::nullopt;
  }
}

// The limits of the image's own fields: 128 board triplets, a byte of block
// count, 14-bit beam references and 16-bit device coordinates.
bool FitsTheFormat(const SeriesDescription& d) {
  const std::optional<AddressWidths> w = WidthsOf(d.seriesType);
  if (!w) return false;
  for (const auto& side : d.elements)
    for (const SimElement& e : side)
      if (!Fits(e, *w)) return false;
  if (d.boards.size() > 128 || d.blocks.size() > 255 || d.beams.size() > 0x4000) return false;
  // The outer bounds lie a pitch beyond the rows, which are centred on 0.
  const std::int32_t pitch = d.geometry.unit + d.geometry.gap;
  for (std::int32_t n : {std::int32_t{d.x}, std::int32_t{d.y}})
    if (n * pitch / 2 + 2 * pitch > std::numeric_limits<std::int16_t>::max()) return false;
  return true;
}

std::uint32_t CodeR7A2(const SimElement& e, const SimElement& r) {
  return std::uint32_t{e.boardId} << 24 | std::uint32_t{e.chip} << 19 | std::uint32_t{e.channel} << 16 |
         std::uint32_t{r.boardId} << 8 | std::uint32_t{r.chip} << 3 | r.channel;
}

std::uint32_t CodeR7C1(const SimElement& e, const SimElement& r) {
  return std::uint32_t{e.boardId} << 22 | std::uint32_t{e.chip} << 19 | std::uint32_t{e.channel} << 16 |
         std::uint32_t{r.boardId} << 6 | std::uint32_t{r.chip} << 3 | r.channel;
}

// Scatters the bits of a field (highest first) to the given word bits.
template <std::size_t N>
std::uint32_t Scatter(std::uint32_t field, const int (&wordBits)[N]) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < N; ++i)
    if ((field >> (N - 1 - i)) & 1) w |= 1u << wordBits[i];
  return w;
}

std::uint32_t EmitterWordR8A1(const SimElement& e) {
  static constexpr int kBoard[4] = {10, 7, 14, 12};
  static constexpr int kChip[4] = {9, 8, 6, 4};
  static constexpr int kChannel[3] = {3, 2, 0};
  return Scatter(e.boardId, kBoard) | Scatter(e.chip, kChip) | Scatter(e.channel, kChannel);
}

std::uint32_t ReceiverWordR8A1(const SimElement& r) {
  static constexpr int kBoard[4] = {11, 10, 14, 12};
  static constexpr int kChip[4] = {9, 8, 6, 5};
  static constexpr int kChannel[3] = {3, 2, 1};
  return Scatter(r.boardId, kBoard) | Scatter(r.chip, kChip) | Scatter(r.channel, kChannel);
}

std::vector<std::uint8_t> BlockTableSection(const SeriesDescription& d, std::uint32_t (*code)(const SimElement&,
                                                                                               const SimElement&)) {
  Writer w;
  w.Zeros(3);
  w.U8(static_cast<std::uint32_t>(d.blocks.size()));
  std::uint32_t listOffset = static_cast<std::uint32_t>(4 + 16 * d.blocks.size());
  for (const SimBlock& b : d.blocks) {
    for (std::uint8_t v : b.drive) w.U8(v);
    const std::uint32_t listBytes = 4u * (b.beamCount + 1u);
    w.U32(listOffset);              // attributes
    w.U32(listOffset + listBytes);  // codes
    w.U16(b.beamCount);
    w.U16(0);
    listOffset += 2 * listBytes;
  }
  for (const SimBlock& b : d.blocks) {
    for (int i = 0; i < b.beamCount; ++i) {
      const SimBeam& beam = d.beams[b.firstBeam + i];
      w.U32(std::uint32_t{beam.level} << 29 | (beam.value & 0x0FFFFFFF) << 1);
    }
    w.U32(0);
    for (int i = 0; i < b.beamCount; ++i) {
      const SimBeam& beam = d.beams[b.firstBeam + i];
      w.U32(code(d.Element(beam.emitter), d.Element(beam.receiver)));
    }
    w.U32(0xFFFFFFFF);
  }
  return w.out;
}

std::vector<std::uint8_t> EntryTableSection(const SeriesDescription& d) {
  Writer w;
  w.Zeros(3);
  w.U8(static_cast<std::uint32_t>(d.blocks.size()));
  for (const SimBlock& b : d.blocks) {
    w.U8(b.drive[0]);
    w.U8(b.drive[1]);
    w.U8(b.drive[3]);
    w.U8(b.drive[2]);
    w.U16(b.beamCount);
  }
  for (std::size_t k = 0; k < d.blocks.size(); ++k) {
    const SimBlock& b = d.blocks[k];
    for (int i = 0; i < b.beamCount; ++i) {
      const SimBeam& beam = d.beams[b.firstBeam + i];
      w.U16(EmitterWordR8A1(d.Element(beam.emitter)));
      w.U16(ReceiverWordR8A1(d.Element(beam.receiver)));
      w.U8(beam.level);
      w.U8(static_cast<std::uint32_t>(k));
      w.U32(beam.value);
      w.Zeros(12);
    }
  }
  w.U16(0xFFFF);
  w.U16(0xFFFF);
  w.Zeros(18);
  return w.out;
}

std::vector<std::uint8_t> ScanLayoutSection(const SeriesDescription& d) {
  const SimGeometry& g = d.geometry;
  // One zone-cell record per cell for every series: the cell, and the area
  // its beams scan, one unit wider on each side (within the outer bounds).
  const int cells = g.zoneColumns * g.zoneRows;
  Writer w;
  w.U8(0xB0);
  w.U8(30);
  w.U16(346 + 32 * cells);
  w.U8(g.divisor);
  w.U8(g.unit);
  w.U8(g.gap);
  w.U8(0);
  for (std::int16_t v : {g.outerXMin, g.outerXMax, g.outerYMin, g.outerYMax, g.rowsXMin, g.rowsXMax, g.rowsYMin,
                         g.rowsYMax, g.activeX, g.activeY, g.activeWidth, g.activeHeight})
    w.I16(v);
  w.U8(g.zoneColumns);
  w.U8(g.zoneRows);

  w.U16(0xB0B0);
  for (int k = 0; k < 46; ++k) w.U16(CosineEntry(k));
  for (int r = 0; r < 252; ++r) w.U8(AngleIndexEntry(r));
  for (int k = 0; k < cells; ++k) {
    const int row = k / g.zoneColumns;
    const int col = k % g.zoneColumns;
    const int cw = g.activeWidth / g.zoneColumns;
    const int ch = g.activeHeight / g.zoneRows;
    for (int word = 0; word < 4; ++word) w.U32(k / 32 == word ? 1u << (k % 32) : 0u);
    const int left = g.activeX + col * cw;
    const int top = g.activeY + row * ch;
    const int right = col + 1 == g.zoneColumns ? g.activeX + g.activeWidth : left + cw;
    const int bottom = row + 1 == g.zoneRows ? g.activeY + g.activeHeight : top + ch;
    w.I16(std::max<int>(left - g.unit, g.outerXMin));
    w.I16(std::max<int>(top - g.unit, g.outerYMin));
    w.I16(std::min<int>(right + g.unit, g.outerXMax));
    w.I16(std::min<int>(bottom + g.unit, g.outerYMax));
    w.I16(left);
    w.I16(top);
    w.I16(right);
    w.I16(bottom);
  }

  w.U16(static_cast<std::uint32_t>(d.beams.size()));
  std::uint32_t perAxis[2] = {0, 0};
  for (const SimGroup& grp : d.groups) ++perAxis[grp.axis & 1];
  w.U8(perAxis[0]);
  w.U8(perAxis[1]);
  for (int axis = 0; axis < 2; ++axis) {
    for (const SimGroup& grp : d.groups) {
      if (grp.axis != axis) continue;
      w.U8(grp.flags);
      w.U8(grp.kind);
      w.U8(grp.level);
      w.U8(0);
      w.I16(grp.start1);
      w.I16(grp.start2);
      w.U16(0xFFFE);
      for (std::uint16_t r : grp.refs) w.U16(r);
      w.U16(0xFFFF);
    }
  }
  return w.out;
}

}  // namespace

std::uint16_t CosineEntry(int degrees) {
  return static_cast<std::uint16_t>(std::lround(16384.0 * std::cos(degrees * std::numbers::pi / 180.0)));
}

std::uint8_t AngleIndexEntry(int ratio256) {
  return static_cast<std::uint8_t>(std::lround(std::atan(ratio256 / 256.0) * 180.0 / std::numbers::pi));
}

std::vector<std::uint8_t> BuildScanPattern(const SeriesDescription& d) {
  if (!FitsTheFormat(d)) return {};
  std::vector<std::uint8_t> s2;
  switch (d.seriesType) {
    case 1: case 7: s2 = BlockTableSection(d, CodeR7A2); break;
    case 2: s2 = BlockTableSection(d, CodeR7C1); break;
    case 8: s2 = EntryTableSection(d); break;
    default: return {};
  }
  const std::vector<std::uint8_t> s1 = DeviceHeadSection(d);
  const std::vector<std::uint8_t> s3 = ScanLayoutSection(d);

  Writer w;
  w.U8(7);
  w.U8(1);
  const std::uint32_t o1 = 30;
  const auto o2 = static_cast<std::uint32_t>(o1 + s1.size());
  const auto o3 = static_cast<std::uint32_t>(o2 + s2.size());
  const auto total = static_cast<std::uint32_t>(o3 + s3.size());
  w.U32(total);
  w.U32(o1);
  w.U32(static_cast<std::uint32_t>(s1.size()));
  w.U32(o2);
  w.U32(static_cast<std::uint32_t>(s2.size()));
  w.U32(o3);
  w.U32(static_cast<std::uint32_t>(s3.size()));
  w.out.insert(w.out.end(), s1.begin(), s1.end());
  w.out.insert(w.out.end(), s2.begin(), s2.end());
  w.out.insert(w.out.end(), s3.begin(), s3.end());
  return w.out;
}

}  // namespace sim
