// The scan-pattern loader as it was before the node index and the bulk
// list building, kept only to check the current loader against it: every
// beam end found by a ring walk from the ring start, every distance by two
// walks, every list insert and unlink by a list walk. Unchanged steps (the
// device head, ring, geometry, positions, drive bytes) are the production ones.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "device/ByteOrder.h"
#include "engine/kernel/ScanPatternImage.h"
#include "sensor/ScanPattern.h"

namespace oldload {

using namespace sensor;

// Declared ahead because MakeBeam in detail calls it, while its definition further down leans on
// detail's helpers.
std::uint32_t OldAddBeam(ScanPattern& m, std::uint16_t a, std::uint16_t b);
void OldLinkBeamToNode(ScanPattern& m, std::uint16_t node, std::uint32_t beam);

namespace detail {

// The old loader branched on the raw code, not on the series' traits.
int SeriesCode(const ScanPattern& m) { return static_cast<int>(m.head.seriesType); }

// Freed cells are chained through next, so the cell freed last is handed out first. A reused cell
// still holds its old contents, and the caller must overwrite both fields. The push_back may move
// the vector, so hold no reference into cells across this call.
std::uint32_t AllocCell(ScanPattern& m) {
  if (m.freeCell != kNone) {
    const std::uint32_t c = m.freeCell;
    m.freeCell = m.cells[c].next;
    return c;
  }
  m.cells.push_back({});
  return static_cast<std::uint32_t>(m.cells.size() - 1);
}


// Works in signed 64 bits, so an offset and length built from 32-bit fields can be added without
// wrapping.
bool Within(std::int64_t offset, std::int64_t length, std::size_t size) {
  return offset >= 0 && length >= 0 && offset + length <= static_cast<std::int64_t>(size);
}

std::uint16_t U16(Bytes s, std::int64_t off) { return dev::LoadU16(s.data() + off); }
std::uint32_t U32(Bytes s, std::int64_t off) { return dev::LoadU32(s.data() + off); }

// The fields by which a code names a node; -1 compares with anything.
struct NodeName {
  // Only board has a wildcard test in FindNode; chip and channel must match exactly.
  int board;
  int chip;
  int channel;
};

// Beam indexes are 16-bit wide (table index, beam count, frame length).
constexpr std::size_t kMaxBeams = 0xFFFF;

// Walks next from ringStart and returns the first match, so with a wildcard board the node nearest
// the ring start wins. The step count is capped at the number of nodes, which ends the walk even
// if the links never lead out. A negative part accepts either part. Disabled nodes are not skipped
// here; OldAddBeam refuses them.
std::uint16_t FindNode(const ScanPattern& m, bool emitter, int part, const NodeName& name) {
  std::uint16_t cur = m.ringStart;
  for (std::size_t i = 0; i < m.nodes.size() && cur < m.nodes.size(); ++i) {
    const SensorNode& n = m.nodes[cur];
    if (((n.flags & kNodeEmitter) != 0) == emitter && (part < 0 || ((n.flags & kNodeSecondPart) != 0) == (part != 0)) &&
        (name.board < 0 || n.boardId == name.board) && n.chip == name.chip && n.channel == name.channel)
      return cur;
    cur = n.next;
  }
  return kNoNode;
}

// Matches both ends and makes the beam; kNone refuses the image.
std::uint32_t MakeBeam(ScanPattern& m, std::uint16_t emitter, std::uint16_t receiver) {
  // With at most 0xFFFF beams the highest index is 0xFFFE, and the count itself still fits the
  // 16-bit frame length.
  if (emitter == kNoNode || receiver == kNoNode || m.beams.size() >= kMaxBeams) return kNone;
  return OldAddBeam(m, emitter, receiver);
}

// Dividing the section length by the smallest size of one beam gives an upper bound on the beams.
// Each beam is linked to two nodes, hence two cells: 804 bytes at 8 per beam reserve 100 beams and
// 200 cells.
void Reserve(ScanPattern& m, std::size_t sectionLength, std::size_t bytesPerBeam) {
  const std::size_t n = std::min(sectionLength / bytesPerBeam, kMaxBeams);
  m.beams.reserve(n);
  m.cells.reserve(2 * n);
}

void FinishBeams(ScanPattern& m) { m.geometry.frameLength = static_cast<std::uint16_t>(m.beams.size()); }

using CodeDecoder = void (*)(std::uint32_t code, NodeName& emitter, NodeName& receiver);

// The emitter sits in the upper half, the receiver in the lower, each as a board byte, five chip
// bits and three channel bits. 0x020A0113 gives emitter board 2, chip 1, channel 2 and receiver
// board 1, chip 2, channel 3. A board byte of 0xFF becomes the wildcard.
void DecodeR7A2(std::uint32_t c, NodeName& e, NodeName& r) {
  const int eb = static_cast<int>(c >> 24);
  const int rb = static_cast<int>((c >> 8) & 0xFF);
  e = {eb == 0xFF ? -1 : eb, static_cast<int>((c >> 19) & 0x1F), static_cast<int>((c >> 16) & 7)};
  r = {rb == 0xFF ? -1 : rb, static_cast<int>((c >> 3) & 0x1F), static_cast<int>(c & 7)};
}

// Both halves use four board bits, three chip bits and three channel bits, with no wildcard.
// 0x004A0053 gives emitter 1/1/2 and receiver 1/2/3 as board/chip/channel.
void DecodeR7C1(std::uint32_t c, NodeName& e, NodeName& r) {
  e = {static_cast<int>((c >> 22) & 0xF), static_cast<int>((c >> 19) & 7), static_cast<int>((c >> 16) & 7)};
  r = {static_cast<int>((c >> 6) & 0xF), static_cast<int>((c >> 3) & 7), static_cast<int>(c & 7)};
}

// Series 1, 2 and 7: blocks of u32 codes with u32 attributes.
bool ReadBlockTable(Bytes s, ScanPattern& m, CodeDecoder decode) {
  if (s.size() < 4) return false;
  const std::int64_t n = s[3];
  // The lists may start only after the last 16-byte block head, at 36 for two blocks. Checking
  // this against the size also covers every head read in the loop.
  const std::int64_t listsStart = 4 + 16 * n;
  if (listsStart > static_cast<std::int64_t>(s.size())) return false;
  Reserve(m, s.size(), 8);
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t blk = 4 + 16 * k;
    const std::int64_t attr = U32(s, blk + 4);
    const std::int64_t code = U32(s, blk + 8);
    const std::int64_t count = U16(s, blk + 12);
    const std::int64_t listBytes = 4 * (count + 1);
    // Both lists carry one closing word beyond count. The attribute list must end before the code
    // list begins, so the one size check on the code list bounds both.
    if (attr < listsStart || attr + listBytes > code || code < listsStart || !Within(code, listBytes, s.size()))
      return false;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint32_t c = U32(s, code + 4 * i);
      // The closing word turning up before count entries means count and list disagree.
      if (c == 0xFFFFFFFF) return false;
      NodeName en{}, rn{};
      decode(c, en, rn);
      const std::uint32_t b = MakeBeam(m, FindNode(m, true, 1, en), FindNode(m, false, 0, rn));
      if (b == kNone) return false;
      const std::uint32_t a = U32(s, attr + 4 * i);
      // Taken only after MakeBeam, whose push_back may move the beams. Writing the drive bytes
      // here also gives the table the last word over SetBeamDrive, which OldAddBeam calls.
      Beam& beam = m.beams[b];
      beam.drive = {s[blk], s[blk + 1], s[blk + 2], s[blk + 3]};
      // The top three bits are the level, bits 1 to 28 the value, and bit 0 is dropped: 0xA0000007
      // gives level 5 and value 3.
      beam.level = static_cast<std::uint8_t>(a >> 29);
      dev::StoreU32(beam.value.data(), (a >> 1) & 0x0FFFFFFF);
    }
    if (U32(s, code + 4 * count) != 0xFFFFFFFF || U32(s, attr + 4 * count) != 0) return false;
  }
  FinishBeams(m);
  return true;
}

// Series 3, 5 and 9: two drive bytes, then u16 codes up to 0xFFFF.
bool ReadCodeTable(Bytes s, ScanPattern& m, std::int64_t first, bool r7j0) {
  if (static_cast<std::int64_t>(s.size()) < first + 2) return false;
  const std::uint8_t drive3 = s[first - 2];
  const std::uint8_t drive2 = s[first - 1];
  Reserve(m, s.size(), 2);
  for (std::int64_t off = first;; off += 2) {
    // A list without its 0xFFFF runs up to the section end and is refused here.
    if (!Within(off, 2, s.size())) return false;
    const std::uint32_t c = U16(s, off);
    if (c == 0xFFFF) break;
    std::uint16_t em = kNoNode;
    std::uint16_t rc = kNoNode;
    if (r7j0) {
      // The chip number is split: bit 9 supplies its bit 4, and bits 3 to 6 the rest. 0x020A
      // therefore names emitter chip 17, channel 2.
      const int eChip = static_cast<int>(((c >> 9) & 1) << 4 | ((c >> 3) & 0xF));
      const int rChip = static_cast<int>(((c >> 11) & 3) << 1 | ((c >> 7) & 1));
      em = FindNode(m, true, 0, {-1, eChip, static_cast<int>(c & 7)});
      rc = FindNode(m, false, 0, {-1, rChip, static_cast<int>((c >> 13) & 7)});
    } else {
      em = FindNode(m, true, 0,
                    {static_cast<int>((c >> 10) & 7), static_cast<int>((c >> 7) & 7), static_cast<int>(c & 0x7F)});
      if (em != kNoNode) {
        // The code holds no receiver board, so it is taken from the node opposite the emitter. If
        // there is no such node, or its board is 0xFF, any board matches and ring order decides.
        const std::uint16_t o = m.nodes[em].opposite;
        const int board = o < m.nodes.size() && m.nodes[o].boardId != 0xFF ? m.nodes[o].boardId : -1;
        rc = FindNode(m, false, 0, {board, 0, static_cast<int>((c >> 13) & 7)});
      }
    }
    const std::uint32_t b = MakeBeam(m, em, rc);
    if (b == kNone) return false;
    m.beams[b].drive[3] = drive3;
    m.beams[b].drive[2] = drive2;
  }
  FinishBeams(m);
  return true;
}

// Bits 9 and 15 are left out here; OldReadBeamTableR7E1 uses them for the emitter/receiver check
// and the part. 0x8053 decodes to board 1, chip 2, channel 3, with part 1 taken by the caller.
NodeName DecodeR7E1Word(std::uint32_t w) {
  return {static_cast<int>((w >> 6) & 7), static_cast<int>((w >> 3) & 7), static_cast<int>(w & 7)};
}

int Bit(std::uint32_t w, int b) { return static_cast<int>((w >> b) & 1); }

// The bits of each number are scattered and are gathered highest first. 0x0489 has bits 10, 7, 3
// and 0 set, which gives board 12, chip 0, channel 5.
NodeName DecodeR8A1Emitter(std::uint32_t w) {
  return {Bit(w, 10) << 3 | Bit(w, 7) << 2 | Bit(w, 14) << 1 | Bit(w, 12),
          Bit(w, 9) << 3 | Bit(w, 8) << 2 | Bit(w, 6) << 1 | Bit(w, 4), Bit(w, 3) << 2 | Bit(w, 2) << 1 | Bit(w, 0)};
}

// Not interchangeable with the emitter layout: the two upper board bits and the lowest chip and
// channel bits come from other positions. The same 0x0489 gives board 4, chip 0, channel 4 here.
NodeName DecodeR8A1Receiver(std::uint32_t w) {
  return {Bit(w, 11) << 3 | Bit(w, 10) << 2 | Bit(w, 14) << 1 | Bit(w, 12),
          Bit(w, 9) << 3 | Bit(w, 8) << 2 | Bit(w, 6) << 1 | Bit(w, 5), Bit(w, 3) << 2 | Bit(w, 2) << 1 | Bit(w, 1)};
}

// The caller must have checked a whole entry first. Byte 5 is passed over because it is no value;
// the R8A1 reader uses it as a head index.
void CopyValues(Beam& beam, Bytes s, std::int64_t entry) {
  beam.level = s[entry + 4];
  for (std::size_t i = 0; i < beam.value.size(); ++i) beam.value[i] = s[entry + 6 + static_cast<std::int64_t>(i)];
}

constexpr std::int64_t kEntrySize = 22;


}  // namespace detail
using namespace detail;

// Refuses bad pairs before changing anything, then fixes the order of the ends, measures the
// distance, appends the beam and links it to both nodes. kNone therefore means the pattern is
// untouched.
std::uint32_t OldAddBeam(ScanPattern& m, std::uint16_t a, std::uint16_t b) {
  const std::size_t t = m.nodes.size();
  if (a >= t || b >= t) return kNone;
  {
    const std::uint8_t fa = m.nodes[a].flags;
    const std::uint8_t fb = m.nodes[b].flags;
    if ((fa | fb) & kNodeDisabled) return kNone;
    if ((fa & kNodeEdge) && (fb & kNodeEdge)) return kNone;
    // The XOR is zero when both ends are emitters or both receivers; a beam needs one of each.
    if (((fa ^ fb) & kNodeEmitter) == 0) return kNone;
  }
  const std::uint8_t sa = NodeSide(m.nodes[a]);
  const std::uint8_t sb = NodeSide(m.nodes[b]);
  // An end on SideA goes first, one on SideB second, and SideD comes before SideC. This must
  // precede the distance, whose sign depends on the end it is measured from.
  if (sa == SideB || sb == SideA || (sa == SideC && sb == SideD)) std::swap(a, b);

  Beam beam;
  beam.first = a;
  beam.second = b;
  const std::uint16_t o = m.nodes[a].opposite;
  // Stays in place when the first node has no opposite or neither walk reaches the second node.
  std::int32_t distance = 0x7FFF;
  if (o == b) {
    distance = 0;
  } else if (o < t) {
    bool found = false;
    std::uint16_t cur = o;
    // Distance is the number of ring steps from the node opposite a to b, negative along previous
    // and positive along next: the node just before the opposite one gives -1, two after it gives
    // 2. Both walks stop at a, so a distance never counts across the beam's own start, and the
    // step cap ends a ring that does not close.
    for (std::int32_t count = -1; count >= -static_cast<std::int32_t>(t); --count) {
      cur = m.nodes[cur].previous;
      if (cur == b) {
        distance = count;
        found = true;
        break;
      }
      if (cur == a || cur >= t) break;
    }
    cur = o;
    for (std::int32_t count = 1; !found && count <= static_cast<std::int32_t>(t); ++count) {
      cur = m.nodes[cur].next;
      if (cur == b) {
        distance = count;
        break;
      }
      if (cur == a || cur >= t) break;
    }
  }
  beam.distance = static_cast<std::int16_t>(distance);
  beam.tableIndex = static_cast<std::uint16_t>(m.beams.size());
  m.beams.push_back(beam);
  const auto id = static_cast<std::uint32_t>(m.beams.size() - 1);
  OldLinkBeamToNode(m, a, id);
  OldLinkBeamToNode(m, b, id);
  m.geometry.beamCount = static_cast<std::uint16_t>(m.geometry.beamCount + 1);
  SetBeamDrive(m, m.beams[id]);
  return id;
}

// Keeps a node's list sorted by absolute distance, ties by signed distance, and reversed on SideD.
// Distances 1, -1, 0, -2 end up as 0, -1, 1, -2, or on SideD as -2, 1, -1, 0. Series 9 sorts by
// the signed distance alone. A beam equal to one already listed goes behind it.
void OldLinkBeamToNode(ScanPattern& m, std::uint16_t node, std::uint32_t beam) {
  SensorNode& n = m.nodes[node];
  const bool signedKey = SeriesCode(m) == 9;
  const bool descending = NodeSide(n) == SideD;
  auto key = [&](const Beam& b) -> std::int32_t { return signedKey ? b.distance : std::abs(std::int32_t{b.distance}); };
  const Beam& nb = m.beams[beam];
  const std::int32_t kn = key(nb);
  const std::int32_t dn = nb.distance;

  std::uint32_t prev = kNone;
  std::uint32_t cur = n.firstCell;
  while (cur != kNone) {
    const Beam& ob = m.beams[m.cells[cur].beam];
    const std::int32_t ko = key(ob);
    const std::int32_t dw = ob.distance;
    const bool after = descending ? (ko < kn || (ko == kn && dw < dn)) : (ko > kn || (ko == kn && dw > dn));
    if (after) break;
    prev = cur;
    cur = m.cells[cur].next;
  }
  const std::uint32_t c = AllocCell(m);
  m.cells[c] = {beam, cur};
  if (prev == kNone) m.nodes[node].firstCell = c;
  else m.cells[prev].next = c;
}

// Removes the first cell holding the beam; a beam that is not listed changes nothing. The
// neighbour is joined up before the cell is overwritten, since its next is then reused for the
// free chain.
void OldUnlinkBeamFromNode(ScanPattern& m, std::uint32_t beam, std::uint16_t node) {
  if (node >= m.nodes.size()) return;
  std::uint32_t prev = kNone;
  for (std::uint32_t cur = m.nodes[node].firstCell; cur != kNone; prev = cur, cur = m.cells[cur].next) {
    if (m.cells[cur].beam != beam) continue;
    if (prev == kNone) m.nodes[node].firstCell = m.cells[cur].next;
    else m.cells[prev].next = m.cells[cur].next;
    m.cells[cur] = {kNone, m.freeCell};
    m.freeCell = cur;
    return;
  }
}

// Only the list cells go. The beams stay in the table, so indexes and the frame length still hold.
// Running from the last beam down fixes the order of the free chain, and so which cells AllocCell
// would reuse first.
void OldDropUngroupedBeams(ScanPattern& m) {
  for (std::uint32_t i = static_cast<std::uint32_t>(m.beams.size()); i-- > 0;) {
    const Beam& b = m.beams[i];
    if (b.group != kNone) continue;
    if (b.first != kNoNode) OldUnlinkBeamFromNode(m, i, b.first);
    if (b.second != kNoNode) OldUnlinkBeamFromNode(m, i, b.second);
  }
}

bool OldReadBeamTable(Bytes s, ScanPattern& m) { return ReadBlockTable(s, m, DecodeR7A2); }
bool OldReadBeamTableR7C1(Bytes s, ScanPattern& m) { return ReadBlockTable(s, m, DecodeR7C1); }
bool OldReadBeamTableR7D1(Bytes s, ScanPattern& m) { return ReadCodeTable(s, m, 2, false); }
bool OldReadBeamTableR7F1(Bytes s, ScanPattern& m) { return ReadCodeTable(s, m, 2, false); }
// Codes start at 4, so the drive bytes are at 2 and 3 rather than at 0 and 1 as in the two tables
// above.
bool OldReadBeamTableR7J0(Bytes s, ScanPattern& m) { return ReadCodeTable(s, m, 4, true); }

bool OldReadBeamTableR7E1(Bytes s, ScanPattern& m) {
  if (s.size() < 4) return false;
  const std::int64_t n = s[3];
  if (4 + 16 * n > static_cast<std::int64_t>(s.size())) return false;
  Reserve(m, s.size(), kEntrySize);
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t head = 4 + 8 * k;
    if (s[head] > 8 || s[head + 1] > 8 || s[head + 2] > 32 || s[head + 3] > 32) return false;
    std::int64_t off = U32(s, head + 4);
    for (bool first = true;; off += kEntrySize, first = false) {
      // The closing entry must also be present at its full 22 bytes, though only its first two
      // words are read.
      if (!Within(off, kEntrySize, s.size())) return false;
      const std::uint32_t rw = U16(s, off);
      const std::uint32_t ew = U16(s, off + 2);
      if ((rw == 0xFFFF) != (ew == 0xFFFF)) return false;
      if (rw == 0xFFFF) {
        if (first) return false;
        break;
      }
      // Bit 9 must be set in the receiver word and clear in the emitter word. The receiver comes
      // first in these entries, the reverse of R8A1.
      if ((rw & 0x200) == 0 || (ew & 0x200) != 0) return false;
      const std::uint16_t em = FindNode(m, true, static_cast<int>(ew >> 15), DecodeR7E1Word(ew));
      const std::uint16_t rc = FindNode(m, false, static_cast<int>(rw >> 15), DecodeR7E1Word(rw));
      if (em == kNoNode || rc == kNoNode) return false;
      // A node a beam names is live, whatever the address rules said.
      m.nodes[em].flags &= static_cast<std::uint8_t>(~kNodeDisabled);
      m.nodes[rc].flags &= static_cast<std::uint8_t>(~kNodeDisabled);
      const std::uint32_t b = MakeBeam(m, em, rc);
      if (b == kNone) return false;
      Beam& beam = m.beams[b];
      beam.drive = {s[head], s[head + 1], s[head + 2], s[head + 3]};
      CopyValues(beam, s, off);
    }
  }
  FinishBeams(m);
  return true;
}

bool OldReadBeamTableR8A1(Bytes s, ScanPattern& m) {
  if (s.size() < 4) return false;
  const std::int64_t n = s[3];
  // All entries form one run behind the 6-byte heads, so off carries on from one head to the next;
  // with three heads it starts at 22.
  std::int64_t off = 4 + 6 * n;
  if (off > static_cast<std::int64_t>(s.size())) return false;
  Reserve(m, s.size(), kEntrySize);
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t count = U16(s, 4 + 6 * k + 4);
    for (std::int64_t i = 0; i < count; ++i, off += kEntrySize) {
      if (!Within(off, kEntrySize, s.size())) return false;
      const std::uint32_t ew = U16(s, off);
      const std::uint32_t rw = U16(s, off + 2);
      if (ew == 0xFFFF && rw == 0xFFFF) return false;
      // The drive bytes come from the head named in the entry itself, which need not be the head k
      // whose count covers it.
      const std::int64_t hk = s[off + 5];
      if (hk >= n) return false;
      const std::uint32_t b = MakeBeam(m, FindNode(m, true, 1, DecodeR8A1Emitter(ew)),
                                       FindNode(m, false, 0, DecodeR8A1Receiver(rw)));
      if (b == kNone) return false;
      Beam& beam = m.beams[b];
      const std::int64_t h = 4 + 6 * hk;
      const std::uint8_t d1 = s[h + 1];
      // With the top bit set the number is in bits 3 to 5, otherwise in bits 0 to 2: 0xA9 gives 5,
      // 0x29 gives 1. The last two head bytes are swapped on the way into drive.
      beam.drive = {s[h], static_cast<std::uint8_t>(((d1 & 0x80) ? d1 >> 3 : d1) & 7), s[h + 3], s[h + 2]};
      CopyValues(beam, s, off);
    }
  }
  if (!Within(off, kEntrySize, s.size()) || U16(s, off) != 0xFFFF || U16(s, off + 2) != 0xFFFF) return false;
  FinishBeams(m);
  return true;
}

bool OldReadBeamTableOfSeries(Bytes s, ScanPattern& m) {
  switch (SeriesCode(m)) {
    case 1:
    case 7: return OldReadBeamTable(s, m);
    case 2: return OldReadBeamTableR7C1(s, m);
    case 3: return OldReadBeamTableR7D1(s, m);
    case 5: return OldReadBeamTableR7F1(s, m);
    case 9: return OldReadBeamTableR7J0(s, m);
    case 4:
    case 6: return OldReadBeamTableR7E1(s, m);
    case 8: return OldReadBeamTableR8A1(s, m);
    default: return false;
  }
}

// After four bytes come h bytes, l bytes, two more bytes, the two axis counts and then the groups:
// h = 2 and l = 94 put the counts at 102 and 103 and the first group at 104.
bool OldReadScanGroups(Bytes s, ScanPattern& m) {
  const std::size_t len = s.size();
  if (len < sizeof(scanimage::Section3Head) || s[0] != scanimage::kSection3Marker) return false;
  const std::int64_t h = s[1];
  const std::int64_t l = U16(s, 2);
  if (8 + h + l > static_cast<std::int64_t>(len)) return false;
  // Divisor d, unit u and the cosine table divide in the engines and in the
  // geometry the host takes back from them: a zero refuses the image.
  if ((h >= 1 && s[4] == 0) || (h >= 2 && s[5] == 0)) return false;
  for (std::int64_t k = 0; k < 46 && 2 + 2 * k + 2 <= l; ++k)
    if (U16(s, 4 + h + 2 + 2 * k) == 0) return false;

  const std::int64_t counts[2] = {s[6 + h + l], s[7 + h + l]};
  std::int64_t off = 8 + h + l;
  for (std::uint8_t axis = 0; axis < 2; ++axis) {
    for (std::int64_t gi = 0; gi < counts[axis]; ++gi) {
      if (!Within(off, 4, len)) return false;
      ScanGroup group;
      group.flags = s[off];
      group.kind = s[off + 1];
      group.level = s[off + 2];
      group.axis = axis;
      const auto g = static_cast<std::uint32_t>(m.groups.size());
      m.groups.push_back(group);
      if (m.axisLast[axis] == kNone) m.axisFirst[axis] = g;
      else m.groups[m.axisLast[axis]].nextInAxis = g;
      m.axisLast[axis] = g;

      const bool longForm = (group.flags & 0x80) != 0;
      // The most step-kind-1 references allowed in a row; flag 0x02 wins over 0x04, and with
      // neither set none is allowed. With a limit of 1, kinds 1, 0, 1 pass and 1, 1 is refused.
      const int kindOneLimit = (group.flags & 0x02) ? 1 : (group.flags & 0x04) ? 2 : 0;
      int run = 0;
      bool fullStep = false;
      // One reference: checks the step kind and puts the beam into the group.
      auto take = [&](std::uint32_t stepKind, std::uint32_t index) {
        if (stepKind == 1) {
          if (++run > kindOneLimit) return false;
        } else {
          run = 0;
          fullStep = true;
        }
        if (index >= m.beams.size()) return false;
        Beam& beam = m.beams[index];
        // A beam belongs to one group at most, so a repeated reference refuses the image.
        if (beam.group != kNone) return false;
        beam.stepKind = static_cast<std::uint8_t>(stepKind);
        beam.group = g;
        // Goes through m.groups because the local group was already copied into it and later
        // changes there would be lost.
        ScanGroup& grp = m.groups[g];
        if (grp.lastBeam == kNone) grp.firstBeam = index;
        else m.beams[grp.lastBeam].nextInGroup = index;
        grp.lastBeam = index;
        return true;
      };

      if (!longForm) {
        if (!Within(off, 12, len) || U16(s, off + 8) != scanimage::kGroupMark) return false;
        std::int64_t ref = off + 10;
        if (U16(s, ref) == 0xFFFF) return false;
        for (;;) {
          const std::uint32_t r = U16(s, ref);
          if (r == 0xFFFF) break;
          // The top two bits are the step kind and the low 14 the beam: 0x4005 is kind 1, beam 5.
          // This form cannot name a beam above 0x3FFF.
          if (!take(r >> 14, r & 0x3FFF)) return false;
          ref += 2;
          if (!Within(ref, 2, len)) return false;
        }
        off = ref + 2;
      } else {
        // 36 bytes cover the 20-byte group head and the first 16-byte entry, so the early test for
        // an empty list stays in bounds.
        if (!Within(off, 36, len) || U16(s, off + 18) != scanimage::kGroupMark) return false;
        std::int64_t ent = off + 20;
        if (U16(s, ent + 14) == 0xFFFF) return false;
        for (;;) {
          if (!Within(ent, 16, len)) return false;
          const std::uint32_t index = U16(s, ent + 14);
          if (index == 0xFFFF) break;
          if (!take(s[ent + 12], index)) return false;
          ent += 16;
        }
        off = ent + 16;
      }
      // A group made up only of step-kind-1 references is refused.
      if (!fullStep) return false;
    }
  }
  // Must wait until both axes are read, since a beam may be claimed by the very last group.
  OldDropUngroupedBeams(m);
  return true;
}

// The pattern is cleared first and filled step by step, so after a false return it may be partly
// filled and must not be used. The order matters: the device head supplies the series code, and
// the node ring must exist before the beam tables look up nodes in it.
bool OldLoadScanPattern(Bytes image, ScanPattern& m) {
  m.Clear();
  scanimage::HeadFields head;
  if (image.size() <= kImageHeadSize || !scanimage::ReadImageHead(image, head) || head.format != kImageFormat)
    return false;
  const std::int64_t total = head.total;
  const std::int64_t o1 = head.offset[0], l1 = head.length[0];
  const std::int64_t o2 = head.offset[1], l2 = head.length[1];
  const std::int64_t o3 = head.offset[2], l3 = head.length[2];
  // Sections must lie in order without overlapping, though gaps are allowed. The chain of
  // comparisons ends at total, which itself must fit the image, so each subspan below stays inside
  // it.
  if (total <= static_cast<std::int64_t>(kImageHeadSize) || l1 < 0 || l2 < 0 || l3 < 0 ||
      total > static_cast<std::int64_t>(image.size()) || o1 < static_cast<std::int64_t>(kImageHeadSize) ||
      o1 + l1 > o2 || o2 + l2 > o3 || o3 + l3 > total)
    return false;
  auto section = [&](std::int64_t o, std::int64_t l) {
    return image.subspan(static_cast<std::size_t>(o), static_cast<std::size_t>(l));
  };

  if (!ReadDeviceHead(section(o1, l1), m)) return false;
  if (!BuildNodeRing(m) || !BuildGeometry(m)) return false;
  PlaceNodes(m);
  if (SeriesCode(m) < 1 || SeriesCode(m) > 9) return false;
  if (!OldReadBeamTableOfSeries(section(o2, l2), m)) return false;
  return OldReadScanGroups(section(o3, l3), m);
}

}  // namespace oldload
