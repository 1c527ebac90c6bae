#include "sim/ScanPatternGen.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>
#include <numbers>
#include <optional>

#include "sim/BeamBands.h"
#include "sim/SeriesForms.h"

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

bool Fits(const SimElement& e, const EndCode& c) {
  if (c.boardBits != 0) {
    const int boards = 1 << c.boardBits;
    if (e.boardId >= boards || (c.boardWildcard && e.boardId == boards - 1)) return false;
  }
  return e.chip < (1 << c.chipBits) && e.channel < (1 << c.channelBits);
}

// Every beam end within its code's fields, and no two elements of one role
// that a code would name alike: the reader takes the first in ring order,
// which need not be the one meant. (An element outside the fields, such as
// one without an address, can be named by no code.)
bool CodesNameOneElement(const SeriesDescription& d, const CodeRules& rules) {
  for (const SimBeam& b : d.beams)
    if (!Fits(d.Element(b.emitter), rules.emitter) || !Fits(d.Element(b.receiver), rules.receiver)) return false;
  std::vector<std::uint32_t> keys;
  for (const auto& side : d.elements)
    for (const SimElement& e : side) {
      const EndCode& c = e.emitter ? rules.emitter : rules.receiver;
      if (!Fits(e, c)) continue;
      keys.push_back(std::uint32_t{e.emitter} << 25 | std::uint32_t{rules.namesPart && e.secondPart} << 24 |
                     std::uint32_t{c.boardBits != 0 ? e.boardId : 0u} << 16 | std::uint32_t{e.chip} << 8 | e.channel);
    }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

bool CodeTableForm(const SeriesForm& form) {
  return form.table == TableForm::Code || form.table == TableForm::CodeR7J0;
}

// The limits of the image's own fields: 128 board triplets, a byte of block
// count, a byte of group count per axis, 14-bit beam references and 16-bit
// device coordinates; a code table has no blocks, one pair of drive bytes for
// all its beams.
bool FitsTheFormat(const SeriesDescription& d) {
  const std::optional<SeriesForm> form = FormOf(d.seriesType);
  if (!form || !CodesNameOneElement(d, form->codes)) return false;
  if (d.boards.size() > 128 || d.beams.size() > 0x4000) return false;
  std::size_t perAxis[2] = {0, 0};
  for (const SimGroup& g : d.groups) ++perAxis[g.axis & 1];
  if (perAxis[0] > 255 || perAxis[1] > 255) return false;
  if (!CodeTableForm(*form) && d.blocks.size() > 255) return false;
  if (CodeTableForm(*form))
    for (const SimBlock& b : d.blocks)
      if (b.drive[2] != d.blocks[0].drive[2] || b.drive[3] != d.blocks[0].drive[3]) return false;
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

std::vector<std::uint8_t> BlockTableSection(const SeriesDescription& d,
                                            std::uint32_t (*code)(const SimElement&, const SimElement&)) {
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

// The rest of a 22-byte entry after its two words, and the closing entry.
void EntryTail(Writer& w, const SimBeam& beam, std::uint32_t byte5) {
  w.U8(beam.level);
  w.U8(byte5);
  w.U32(beam.value);
  w.Zeros(12);
}
void ClosingEntry(Writer& w) {
  w.U16(0xFFFF);
  w.U16(0xFFFF);
  w.Zeros(18);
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
      EntryTail(w, beam, static_cast<std::uint32_t>(k));
    }
  }
  ClosingEntry(w);
  return w.out;
}

// The EntryBlock form: board id bits 6-8, chip 3-5, channel 0-2, bit 9 marks the
// receiver, bit 15 the second ring part.
std::uint32_t WordR7E1(const SimElement& e) {
  return std::uint32_t{e.secondPart} << 15 | std::uint32_t{!e.emitter} << 9 | std::uint32_t{e.boardId} << 6 |
         std::uint32_t{e.chip} << 3 | e.channel;
}

// Block heads of drive bytes and an entry offset; each block's entries end
// with a whole entry whose two words are 0xFFFF, which both ways of finding
// the end (the first word, the second) read as the end.
std::vector<std::uint8_t> EntryBlockSection(const SeriesDescription& d) {
  Writer w;
  w.Zeros(3);
  w.U8(static_cast<std::uint32_t>(d.blocks.size()));
  auto entries = static_cast<std::uint32_t>(4 + 8 * d.blocks.size());
  for (const SimBlock& b : d.blocks) {
    for (std::uint8_t v : b.drive) w.U8(v);
    w.U32(entries);
    entries += 22u * (b.beamCount + 1u);
  }
  for (const SimBlock& b : d.blocks) {
    for (int i = 0; i < b.beamCount; ++i) {
      const SimBeam& beam = d.beams[b.firstBeam + i];
      w.U16(WordR7E1(d.Element(beam.receiver)));
      w.U16(WordR7E1(d.Element(beam.emitter)));
      EntryTail(w, beam, 0);
    }
    ClosingEntry(w);
  }
  return w.out;
}

// The element a beam's emitter faces: the same place on the facing side; on
// a three-sided frame side C faces the last element of side A.
const SimElement& Facing(const SeriesDescription& d, ElementRef r) {
  switch (r.side) {
    case Side::A: return d.Element({Side::B, r.index});
    case Side::B: return d.Element({Side::A, r.index});
    case Side::C:
      return d.sides == 3 ? d.Element({Side::A, static_cast<std::uint16_t>(d.x - 1)}) : d.Element({Side::D, r.index});
    case Side::D: return d.Element({Side::C, r.index});
  }
  return d.Element(r);
}

// The Code form: emitter board bits 10-12, chip 7-9, channel 0-6; the
// receiver's channel in bits 13-15 (its board the one facing the emitter).
std::optional<std::uint32_t> CodeR7D1(const SeriesDescription& d, const SimBeam& b) {
  const SimElement& e = d.Element(b.emitter);
  const SimElement& r = d.Element(b.receiver);
  if (r.boardId != Facing(d, b.emitter).boardId) return std::nullopt;
  const std::uint32_t c = std::uint32_t{e.boardId} << 10 | std::uint32_t{e.chip} << 7 | e.channel |
                          std::uint32_t{r.channel} << 13;
  if (c == 0xFFFF) return std::nullopt;  // the end mark
  return c;
}

// R7J0: emitter chip bit 4 in bit 9 and bits 0-3 in bits 3-6, channel 0-2;
// receiver chip bits 1-2 in bits 11-12 and bit 0 in bit 7, channel 13-15.
std::optional<std::uint32_t> CodeR7J0(const SeriesDescription& d, const SimBeam& b) {
  const SimElement& e = d.Element(b.emitter);
  const SimElement& r = d.Element(b.receiver);
  const std::uint32_t ec = e.chip;
  const std::uint32_t rc = r.chip;
  return (ec >> 4) << 9 | (ec & 0xF) << 3 | e.channel | (rc >> 1) << 11 | (rc & 1) << 7 |
         std::uint32_t{r.channel} << 13;
}

// The code forms: one pair of drive bytes (3, then 2) and a u16 code per
// beam up to 0xFFFF; R7J0's has two bytes before them. Empty when a beam
// cannot be coded.
std::vector<std::uint8_t> CodeTableSection(const SeriesDescription& d) {
  const bool r7j0 = FormOf(d.seriesType)->table == TableForm::CodeR7J0;
  const std::array<std::uint8_t, 4> drive = d.blocks.empty() ? std::array<std::uint8_t, 4>{} : d.blocks[0].drive;
  Writer w;
  if (r7j0) w.Zeros(2);
  w.U8(drive[3]);
  w.U8(drive[2]);
  for (const SimBeam& b : d.beams) {
    const std::optional<std::uint32_t> c = r7j0 ? CodeR7J0(d, b) : CodeR7D1(d, b);
    if (!c) return {};
    w.U16(*c);
  }
  w.U16(0xFFFF);
  return w.out;
}

// Both forms begin with flags, kind, level, a spare byte and the two starts.
void GroupHead(Writer& w, const SimGroup& grp, std::uint32_t flags) {
  w.U8(flags);
  w.U8(grp.kind);
  w.U8(grp.level);
  w.U8(0);
  w.I16(grp.start1);
  w.I16(grp.start2);
}

// Short form: a 10-byte head, u16 references up to 0xFFFF. Returns the
// offset of each reference from `base`.
std::vector<std::uint32_t> ShortGroup(Writer& w, const SimGroup& grp, std::size_t base) {
  std::vector<std::uint32_t> at;
  GroupHead(w, grp, grp.flags);
  w.U16(0xFFFE);
  for (std::uint16_t r : grp.refs) {
    at.push_back(static_cast<std::uint32_t>(w.out.size() - base));
    w.U16(r);
  }
  w.U16(0xFFFF);
  return at;
}

// Long form: a 4-byte head and a 16-byte start entry ending in 0xFFFE, then
// one 16-byte entry per reference (the beam's near and far band edges on both
// sides; the steps the edges are interpolated by; the step kind; the beam
// index), and an end entry whose index is 0xFFFF.
void LongGroup(Writer& w, const SeriesDescription& d, const SimGroup& grp) {
  GroupHead(w, grp, grp.flags | 0x80u);
  w.Zeros(10);
  w.U16(0xFFFE);
  std::vector<std::pair<engine::beams::Band, engine::beams::Band>> bands(grp.refs.size());
  ForEachBand(d, grp, [&](std::size_t i, std::uint16_t, engine::beams::Band b1, engine::beams::Band b2) {
    bands[i] = {b1, b2};
  });
  // A beam's edges move within its own band: both steps are the band's width
  // on that side.
  auto width = [&](std::size_t i, bool second) {
    const engine::beams::Band& b = second ? bands[i].second : bands[i].first;
    return static_cast<std::uint32_t>(std::min(std::abs(b.to - b.from), 255));
  };
  const std::size_t n = grp.refs.size();
  for (std::size_t i = 0; i < n; ++i) {
    w.I16(bands[i].first.from);
    w.I16(bands[i].second.from);
    w.I16(bands[i].first.to);
    w.I16(bands[i].second.to);
    for (int twice = 0; twice < 2; ++twice)
      for (bool second : {false, true}) w.U8(width(i, second));
    w.U8(grp.refs[i] >> 14);
    w.U8(0);
    w.U16(grp.refs[i] & 0x3FFF);
  }
  w.Zeros(14);
  w.U16(0xFFFF);
}

// The cluster block after the groups: 'D', 1, the count, then per cluster
// its flags, its size and the offsets of its references in the group block.
bool ClusterBlock(Writer& w, const SeriesDescription& d, const std::vector<std::vector<std::uint32_t>>& refsAt) {
  if (d.clusters.empty()) return true;
  w.U8('D');
  w.U8(1);
  w.U16(static_cast<std::uint32_t>(d.clusters.size()));
  for (const SimCluster& c : d.clusters) {
    if (c.entries.size() > 255) return false;
    w.U8(c.flags);
    w.U8(static_cast<std::uint32_t>(c.entries.size()));
    for (const SimCluster::Entry& e : c.entries) {
      if (e.group >= refsAt.size() || e.ref >= refsAt[e.group].size()) return false;
      w.U16(refsAt[e.group][e.ref]);
    }
  }
  return true;
}

// Section 3 in the form of the series' engine: the geometry head, the
// cosine and angle tables and one zone-cell record per cell, then the groups
// (the long form where the series' form has it, else the short form, with
// the cluster block when the description has clusters). Empty when a cluster
// names a reference that is not there.
std::vector<std::uint8_t> ScanLayoutSection(const SeriesDescription& d) {
  const SimGeometry& g = d.geometry;
  const std::vector<SimZoneCell> cells = ZoneCells(g);
  Writer w;
  w.U8(0xB0);
  w.U8(30);
  w.U16(static_cast<std::uint32_t>(346 + 32 * cells.size()));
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
  for (const SimZoneCell& c : cells) {
    for (std::uint32_t m : c.mask) w.U32(m);
    for (std::int16_t v : {c.scanLeft, c.scanTop, c.scanRight, c.scanBottom, c.left, c.top, c.right, c.bottom})
      w.I16(v);
  }

  const std::size_t block = w.out.size();
  w.U16(static_cast<std::uint32_t>(d.beams.size()));
  std::uint32_t perAxis[2] = {0, 0};
  for (const SimGroup& grp : d.groups) ++perAxis[grp.axis & 1];
  w.U8(perAxis[0]);
  w.U8(perAxis[1]);
  std::vector<std::vector<std::uint32_t>> refsAt(d.groups.size());
  for (int axis = 0; axis < 2; ++axis) {
    for (std::size_t k = 0; k < d.groups.size(); ++k) {
      const SimGroup& grp = d.groups[k];
      if (grp.axis != axis) continue;
      if (LongGroupForm(d)) LongGroup(w, d, grp);
      else refsAt[k] = ShortGroup(w, grp, block);
    }
  }
  if (!LongGroupForm(d) && !ClusterBlock(w, d, refsAt)) return {};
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
  switch (FormOf(d.seriesType)->table) {
    case TableForm::BlockR7A2: s2 = BlockTableSection(d, CodeR7A2); break;
    case TableForm::BlockR7C1: s2 = BlockTableSection(d, CodeR7C1); break;
    case TableForm::Entry: s2 = EntryTableSection(d); break;
    case TableForm::Code:
    case TableForm::CodeR7J0: s2 = CodeTableSection(d); break;
    case TableForm::EntryBlock: s2 = EntryBlockSection(d); break;
  }
  if (s2.empty()) return {};
  const std::vector<std::uint8_t> s1 = DeviceHeadSection(d);
  const std::vector<std::uint8_t> s3 = ScanLayoutSection(d);
  if (s3.empty()) return {};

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
