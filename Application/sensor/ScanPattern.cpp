#include "sensor/ScanPattern.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "device/ByteOrder.h"
#include "engine/kernel/ScanPatternImage.h"

namespace sensor {

namespace {

// All offsets and lengths from the image are checked in 64-bit arithmetic, so
// no sum of 32-bit fields can wrap.
bool Within(std::int64_t offset, std::int64_t length, std::size_t size) {
  return offset >= 0 && length >= 0 && offset + length <= static_cast<std::int64_t>(size);
}

std::uint16_t U16(Bytes s, std::int64_t off) { return dev::LoadU16(s.data() + off); }
std::uint32_t U32(Bytes s, std::int64_t off) { return dev::LoadU32(s.data() + off); }

// The fields by which a code names a node; -1 compares with anything.
struct NodeName {
  int board;
  int chip;
  int channel;
};

// Beam indexes are 16-bit wide (table index, beam count, frame length).
constexpr std::size_t kMaxBeams = 0xFFFF;

// The first node in ring order from the ring start with a given role, part
// and address, from one walk of the ring: a beam end is a lookup, not a walk.
class NodeIndex {
 public:
  explicit NodeIndex(const ScanPattern& m) {
    exact_.reserve(m.nodes.size());
    anyBoard_.reserve(m.nodes.size());
    std::uint16_t cur = m.ringStart;
    for (std::uint32_t i = 0; i < m.nodes.size() && cur < m.nodes.size(); ++i) {
      const SensorNode& n = m.nodes[cur];
      const bool emitter = (n.flags & kNodeEmitter) != 0;
      const bool second = (n.flags & kNodeSecondPart) != 0;
      exact_.push_back({Key(emitter, second, n.boardId, n.chip, n.channel), i, cur});
      anyBoard_.push_back({Key(emitter, second, 0, n.chip, n.channel), i, cur});
      cur = n.next;
    }
    Finish(exact_);
    Finish(anyBoard_);
  }

  // part < 0 takes either part; board < 0 any board.
  std::uint16_t Find(bool emitter, int part, const NodeName& name) const {
    if (name.board > 0xFF || name.chip < 0 || name.chip > 0xFF || name.channel < 0 || name.channel > 0xFF)
      return kNoNode;
    const std::vector<Entry>& table = name.board < 0 ? anyBoard_ : exact_;
    const auto board = static_cast<std::uint32_t>(name.board < 0 ? 0 : name.board);
    auto lookup = [&](bool second) -> const Entry* {
      const std::uint32_t key = Key(emitter, second, board, static_cast<std::uint32_t>(name.chip),
                                    static_cast<std::uint32_t>(name.channel));
      const auto it = std::lower_bound(table.begin(), table.end(), key,
                                       [](const Entry& e, std::uint32_t k) { return e.key < k; });
      return it != table.end() && it->key == key ? &*it : nullptr;
    };
    const Entry* e = nullptr;
    if (part >= 0) {
      e = lookup(part != 0);
    } else {
      const Entry* first = lookup(false);
      const Entry* second = lookup(true);
      e = !first ? second : !second ? first : (first->rank < second->rank ? first : second);
    }
    return e ? e->node : kNoNode;
  }

 private:
  struct Entry {
    std::uint32_t key;
    std::uint32_t rank;  // steps from the ring start
    std::uint16_t node;
  };
  static std::uint32_t Key(bool emitter, bool second, std::uint32_t board, std::uint32_t chip, std::uint32_t channel) {
    return std::uint32_t{emitter} << 25 | std::uint32_t{second} << 24 | board << 16 | chip << 8 | channel;
  }
  // Sorted by key; of equal keys only the one nearest the ring start stays.
  static void Finish(std::vector<Entry>& t) {
    std::sort(t.begin(), t.end(),
              [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.rank < b.rank; });
    t.erase(std::unique(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }), t.end());
  }

  std::vector<Entry> exact_;
  std::vector<Entry> anyBoard_;
};

// Runs one section-2 reader: the node index before it, the beams' links after
// it, whether it accepted the table or not.
template <class Read>
bool ReadWithIndex(ScanPattern& m, Read read) {
  const NodeIndex index(m);
  const auto from = static_cast<std::uint32_t>(m.beams.size());
  const bool ok = read(index);
  LinkBeams(m, from);
  return ok;
}

// Matches both ends and makes the beam; kNone refuses the image.
std::uint32_t MakeBeam(ScanPattern& m, std::uint16_t emitter, std::uint16_t receiver) {
  if (emitter == kNoNode || receiver == kNoNode || m.beams.size() >= kMaxBeams) return kNone;
  return AddBeam(m, emitter, receiver, BeamLink::Later);
}

void Reserve(ScanPattern& m, std::size_t sectionLength, std::size_t bytesPerBeam) {
  const std::size_t n = std::min(sectionLength / bytesPerBeam, kMaxBeams);
  m.beams.reserve(n);
  m.cells.reserve(2 * n);
}

void FinishBeams(ScanPattern& m) { m.geometry.frameLength = static_cast<std::uint16_t>(m.beams.size()); }

using CodeDecoder = void (*)(std::uint32_t code, NodeName& emitter, NodeName& receiver);

void DecodeR7A2(std::uint32_t c, NodeName& e, NodeName& r) {
  const int eb = static_cast<int>(c >> 24);
  const int rb = static_cast<int>((c >> 8) & 0xFF);
  e = {eb == 0xFF ? -1 : eb, static_cast<int>((c >> 19) & 0x1F), static_cast<int>((c >> 16) & 7)};
  r = {rb == 0xFF ? -1 : rb, static_cast<int>((c >> 3) & 0x1F), static_cast<int>(c & 7)};
}

void DecodeR7C1(std::uint32_t c, NodeName& e, NodeName& r) {
  e = {static_cast<int>((c >> 22) & 0xF), static_cast<int>((c >> 19) & 7), static_cast<int>((c >> 16) & 7)};
  r = {static_cast<int>((c >> 6) & 0xF), static_cast<int>((c >> 3) & 7), static_cast<int>(c & 7)};
}

// The block forms: blocks of u32 codes with u32 attributes.
bool ReadBlockTable(Bytes s, ScanPattern& m, const NodeIndex& index, CodeDecoder decode) {
  if (s.size() < 4) return false;
  const std::int64_t n = s[3];
  const std::int64_t listsStart = 4 + 16 * n;
  if (listsStart > static_cast<std::int64_t>(s.size())) return false;
  Reserve(m, s.size(), 8);
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t blk = 4 + 16 * k;
    const std::int64_t attr = U32(s, blk + 4);
    const std::int64_t code = U32(s, blk + 8);
    const std::int64_t count = U16(s, blk + 12);
    const std::int64_t listBytes = 4 * (count + 1);
    if (attr < listsStart || attr + listBytes > code || code < listsStart || !Within(code, listBytes, s.size()))
      return false;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint32_t c = U32(s, code + 4 * i);
      if (c == 0xFFFFFFFF) return false;
      NodeName en{}, rn{};
      decode(c, en, rn);
      const std::uint32_t b = MakeBeam(m, index.Find(true, 1, en), index.Find(false, 0, rn));
      if (b == kNone) return false;
      const std::uint32_t a = U32(s, attr + 4 * i);
      Beam& beam = m.beams[b];
      beam.drive = {s[blk], s[blk + 1], s[blk + 2], s[blk + 3]};
      beam.level = static_cast<std::uint8_t>(a >> 29);
      dev::StoreU32(beam.value.data(), (a >> 1) & 0x0FFFFFFF);
    }
    if (U32(s, code + 4 * count) != 0xFFFFFFFF || U32(s, attr + 4 * count) != 0) return false;
  }
  FinishBeams(m);
  return true;
}

// The code forms: two drive bytes, then u16 codes up to 0xFFFF.
bool ReadCodeTable(Bytes s, ScanPattern& m, const NodeIndex& index, std::int64_t first, bool r7j0) {
  if (static_cast<std::int64_t>(s.size()) < first + 2) return false;
  const std::uint8_t drive3 = s[first - 2];
  const std::uint8_t drive2 = s[first - 1];
  Reserve(m, s.size(), 2);
  for (std::int64_t off = first;; off += 2) {
    if (!Within(off, 2, s.size())) return false;
    const std::uint32_t c = U16(s, off);
    // Engine F counts its beams from the section's length: its end mark is
    // the section's last word, so that a pattern loads in both or in neither.
    if (c == 0xFFFF) {
      if (r7j0 && off + 2 != static_cast<std::int64_t>(s.size())) return false;
      break;
    }
    std::uint16_t em = kNoNode;
    std::uint16_t rc = kNoNode;
    if (r7j0) {
      const int eChip = static_cast<int>(((c >> 9) & 1) << 4 | ((c >> 3) & 0xF));
      const int rChip = static_cast<int>(((c >> 11) & 3) << 1 | ((c >> 7) & 1));
      em = index.Find(true, 0, {-1, eChip, static_cast<int>(c & 7)});
      rc = index.Find(false, 0, {-1, rChip, static_cast<int>((c >> 13) & 7)});
    } else {
      em = index.Find(true, 0,
                      {static_cast<int>((c >> 10) & 7), static_cast<int>((c >> 7) & 7), static_cast<int>(c & 0x7F)});
      if (em != kNoNode) {
        const std::uint16_t o = m.nodes[em].opposite;
        const int board = o < m.nodes.size() && m.nodes[o].boardId != 0xFF ? m.nodes[o].boardId : -1;
        rc = index.Find(false, 0, {board, 0, static_cast<int>((c >> 13) & 7)});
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

NodeName DecodeR7E1Word(std::uint32_t w) {
  return {static_cast<int>((w >> 6) & 7), static_cast<int>((w >> 3) & 7), static_cast<int>(w & 7)};
}

int Bit(std::uint32_t w, int b) { return static_cast<int>((w >> b) & 1); }

NodeName DecodeR8A1Emitter(std::uint32_t w) {
  return {Bit(w, 10) << 3 | Bit(w, 7) << 2 | Bit(w, 14) << 1 | Bit(w, 12),
          Bit(w, 9) << 3 | Bit(w, 8) << 2 | Bit(w, 6) << 1 | Bit(w, 4), Bit(w, 3) << 2 | Bit(w, 2) << 1 | Bit(w, 0)};
}

NodeName DecodeR8A1Receiver(std::uint32_t w) {
  return {Bit(w, 11) << 3 | Bit(w, 10) << 2 | Bit(w, 14) << 1 | Bit(w, 12),
          Bit(w, 9) << 3 | Bit(w, 8) << 2 | Bit(w, 6) << 1 | Bit(w, 5), Bit(w, 3) << 2 | Bit(w, 2) << 1 | Bit(w, 1)};
}

void CopyValues(Beam& beam, Bytes s, std::int64_t entry) {
  beam.level = s[entry + 4];
  for (std::size_t i = 0; i < beam.value.size(); ++i) beam.value[i] = s[entry + 6 + static_cast<std::int64_t>(i)];
}

constexpr std::int64_t kEntrySize = 22;

// Types 4 and 6 as the engines read them too (engine/stages/ScanSections.h),
// so that a pattern loads in both or in neither: at least 16 bytes a block,
// drive bytes in range, and a list of at least one whole entry ended by a
// whole entry whose two words are 0xFFFF (one alone is no end and no beam).
bool ReadR7E1(Bytes s, ScanPattern& m, const NodeIndex& index) {
  if (s.size() < 4) return false;
  const std::int64_t n = s[3];
  if (4 + 16 * n > static_cast<std::int64_t>(s.size())) return false;
  Reserve(m, s.size(), kEntrySize);
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t head = 4 + 8 * k;
    if (s[head] > 8 || s[head + 1] > 8 || s[head + 2] > 32 || s[head + 3] > 32) return false;
    std::int64_t off = U32(s, head + 4);
    for (bool first = true;; off += kEntrySize, first = false) {
      if (!Within(off, kEntrySize, s.size())) return false;
      const std::uint32_t rw = U16(s, off);
      const std::uint32_t ew = U16(s, off + 2);
      if ((rw == 0xFFFF) != (ew == 0xFFFF)) return false;
      if (rw == 0xFFFF) {
        if (first) return false;
        break;
      }
      if ((rw & 0x200) == 0 || (ew & 0x200) != 0) return false;
      const std::uint16_t em = index.Find(true, static_cast<int>(ew >> 15), DecodeR7E1Word(ew));
      const std::uint16_t rc = index.Find(false, static_cast<int>(rw >> 15), DecodeR7E1Word(rw));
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

bool ReadR8A1(Bytes s, ScanPattern& m, const NodeIndex& index) {
  if (s.size() < 4) return false;
  const std::int64_t n = s[3];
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
      const std::int64_t hk = s[off + 5];
      if (hk >= n) return false;
      const std::uint32_t b = MakeBeam(m, index.Find(true, 1, DecodeR8A1Emitter(ew)),
                                       index.Find(false, 0, DecodeR8A1Receiver(rw)));
      if (b == kNone) return false;
      Beam& beam = m.beams[b];
      const std::int64_t h = 4 + 6 * hk;
      const std::uint8_t d1 = s[h + 1];
      beam.drive = {s[h], static_cast<std::uint8_t>(((d1 & 0x80) ? d1 >> 3 : d1) & 7), s[h + 3], s[h + 2]};
      CopyValues(beam, s, off);
    }
  }
  if (!Within(off, kEntrySize, s.size()) || U16(s, off) != 0xFFFF || U16(s, off + 2) != 0xFFFF) return false;
  FinishBeams(m);
  return true;
}

}  // namespace

bool ValidateDeviceHead(const DeviceHead& h) {
  const std::uint32_t t = ElementTotal(h);
  const std::uint32_t x = h.x;
  const std::uint32_t y = h.y;
  if (t == 0 || x == 0 || y == 0 || h.ringStart >= t) return false;
  if (h.xStartDisabled >= x || h.xEndDisabled >= x || h.xStartEdge >= x || h.xEndEdge >= x) return false;

  std::uint32_t len[4] = {};
  std::uint32_t sides = 0;
  if (t == 2 * x) {
    len[0] = x, len[1] = x, sides = 2;
  } else {
    if (h.yStartDisabled >= y || h.yEndDisabled >= y || h.yStartEdge >= y || h.yEndEdge >= y) return false;
    if (t == 2 * x + y) {
      len[0] = y, len[1] = x, len[2] = x, sides = 3;
    } else if (t == 2 * x + 2 * y) {
      len[0] = y, len[1] = x, len[2] = y, len[3] = x, sides = 4;
    } else {
      return false;
    }
  }

  // Where the ring starts: side j, c elements into it.
  std::uint32_t c = h.ringStart;
  std::uint32_t j = 0;
  while (c > 0 && c >= len[j]) {
    c -= len[j];
    j = (j + 1) % sides;
  }
  const std::uint32_t start = j;
  std::uint32_t room[4] = {len[0], len[1], len[2], len[3]};
  room[start] = len[start] - c;
  bool startFilledOnce = false;
  for (const BoardTriplet& b : h.boards) {
    if (b.count == 0) break;
    if (b.count > room[j]) return false;  // it would span a corner
    room[j] -= b.count;
    if (room[j] != 0) continue;
    if (j == start) {
      if (startFilledOnce) break;
      startFilledOnce = true;
      room[j] = c;  // the start side's part before the ring start comes last
    }
    j = (j + 1) % sides;
  }
  return true;
}

bool ReadDeviceHead(Bytes s, ScanPattern& m) {
  if (s.size() < kDeviceHeadMinSize || s[0] != 0) return false;
  DeviceHead& h = m.head;
  h = DeviceHead{};
  m.hasHead = true;
  const std::uint8_t* p = s.data();
  h.word1 = dev::LoadU32(p + 1);
  h.word5 = dev::LoadU32(p + 5);
  h.flags = dev::LoadU32(p + 9);
  h.seriesType = SeriesType{p[13]};
  h.byte14 = p[14];
  h.ringStart = dev::LoadU16(p + 15);
  h.firstPartCount = dev::LoadU16(p + 17);
  h.x = dev::LoadU16(p + 19);
  h.y = dev::LoadU16(p + 21);
  h.byte23 = p[23];
  h.byte24 = p[24];
  h.word25 = dev::LoadU16(p + 25);
  h.word27 = dev::LoadU16(p + 27);
  for (std::size_t i = 0; i < h.drive.size(); ++i) h.drive[i] = p[29 + i];
  h.elementSize = p[38];
  h.elementGap = p[39];
  h.xStartDisabled = dev::LoadU16(p + 40);
  h.xEndDisabled = dev::LoadU16(p + 42);
  h.yStartDisabled = dev::LoadU16(p + 44);
  h.yEndDisabled = dev::LoadU16(p + 46);
  h.xStartEdge = dev::LoadU16(p + 48);
  h.xEndEdge = dev::LoadU16(p + 50);
  h.yStartEdge = dev::LoadU16(p + 52);
  h.yEndEdge = dev::LoadU16(p + 54);
  for (std::size_t i = 0; i < h.words56.size(); ++i) h.words56[i] = dev::LoadU16(p + 56 + 2 * i);
  for (std::size_t i = 0; i < h.bytes72.size(); ++i) h.bytes72[i] = p[72 + i];
  h.marginYBefore = dev::LoadU16(p + 76);
  h.marginYAfter = dev::LoadU16(p + 78);
  h.marginXBefore = dev::LoadU16(p + 80);
  h.marginXAfter = dev::LoadU16(p + 82);

  const std::size_t n = p[84];
  if (3 * n > s.size() - kDeviceHeadMinSize) return false;
  for (std::size_t i = 0; i < n && i < kMaxBoards; ++i) h.boards[i] = {p[85 + 3 * i], p[86 + 3 * i], p[87 + 3 * i]};
  return ValidateDeviceHead(h);
}

bool ReadBeamTable(Bytes s, ScanPattern& m) {
  return ReadWithIndex(m, [&](const NodeIndex& index) { return ReadBlockTable(s, m, index, DecodeR7A2); });
}
bool ReadBeamTableR7C1(Bytes s, ScanPattern& m) {
  return ReadWithIndex(m, [&](const NodeIndex& index) { return ReadBlockTable(s, m, index, DecodeR7C1); });
}
bool ReadBeamTableR7D1(Bytes s, ScanPattern& m) {
  return ReadWithIndex(m, [&](const NodeIndex& index) { return ReadCodeTable(s, m, index, 2, false); });
}
// R7J0 codes carry no board: two elements of one role with one chip and
// channel (a board past 36 elements, a fifth board) would be one element to
// every code, so the pattern is refused. Addresses past the code's fields
// (emitter chip 5 bits, receiver chip 3, channels 3) are named by no code.
bool R7J0AddressesUnique(const ScanPattern& m) {
  std::array<bool, 32 * 8> emitters{};
  std::array<bool, 8 * 8> receivers{};
  for (const SensorNode& n : m.nodes) {
    const bool emitter = (n.flags & kNodeEmitter) != 0;
    if (n.channel >= 8 || n.chip >= (emitter ? 32 : 8)) continue;
    bool& seen = emitter ? emitters[n.chip * 8u + n.channel] : receivers[n.chip * 8u + n.channel];
    if (seen) return false;
    seen = true;
  }
  return true;
}

bool ReadBeamTableR7J0(Bytes s, ScanPattern& m) {
  if (!R7J0AddressesUnique(m)) return false;
  return ReadWithIndex(m, [&](const NodeIndex& index) { return ReadCodeTable(s, m, index, 4, true); });
}
bool ReadBeamTableR7E1(Bytes s, ScanPattern& m) {
  return ReadWithIndex(m, [&](const NodeIndex& index) { return ReadR7E1(s, m, index); });
}
bool ReadBeamTableR8A1(Bytes s, ScanPattern& m) {
  return ReadWithIndex(m, [&](const NodeIndex& index) { return ReadR8A1(s, m, index); });
}

bool ReadBeamTableOfSeries(Bytes s, ScanPattern& m) {
  switch (m.Traits().beamTable) {
    case BeamTableForm::BlockR7A2: return ReadBeamTable(s, m);
    case BeamTableForm::BlockR7C1: return ReadBeamTableR7C1(s, m);
    case BeamTableForm::Code: return ReadBeamTableR7D1(s, m);
    case BeamTableForm::CodeR7J0: return ReadBeamTableR7J0(s, m);
    case BeamTableForm::EntryBlock: return ReadBeamTableR7E1(s, m);
    case BeamTableForm::EntryR8A1: return ReadBeamTableR8A1(s, m);
    case BeamTableForm::None: return false;
  }
  return false;
}

namespace {

// Where a series' engine reads section 3 more strictly than the general
// rules, the host refuses what the engine would, so that a pattern loads in
// both or in neither.
struct SectionThreeRules {
  bool shortFormOnly = false;
  // A sub-beam run follows a reference that stepped both sides and does not end the list.
  bool runsAfterFullStepOnly = false;
  // The geometry head's zone grid has at most this many cells, each with its
  // 32-byte record in the table block; 0: the grid is not read.
  std::int64_t zoneCells = 0;
};

SectionThreeRules RulesOf(const SeriesTraits& series) {
  SectionThreeRules r;
  if (series.strictGroups) {
    r.shortFormOnly = true;
    r.runsAfterFullStepOnly = true;
    r.zoneCells = series.zoneCells;
  }
  return r;
}

}  // namespace

bool ReadScanGroups(Bytes s, ScanPattern& m) {
  const std::size_t len = s.size();
  if (len < sizeof(scanimage::Section3Head) || s[0] != scanimage::kSection3Marker) return false;
  const std::int64_t h = s[1];
  const std::int64_t l = U16(s, 2);
  if (8 + h + l > static_cast<std::int64_t>(len)) return false;
  const SectionThreeRules rules = RulesOf(m.Traits());
  if (rules.zoneCells != 0) {
    constexpr std::int64_t kGridAt = 4 + offsetof(scanimage::GeometryHead, zoneColumns);
    if (h < static_cast<std::int64_t>(sizeof(scanimage::GeometryHead))) return false;
    const std::int64_t cells = std::int64_t{s[kGridAt]} * s[kGridAt + 1];
    if (cells > rules.zoneCells ||
        l < static_cast<std::int64_t>(sizeof(scanimage::TableBlockHead) + sizeof(scanimage::ZoneCellRecord) * cells))
      return false;
  }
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
      if (longForm && rules.shortFormOnly) return false;
      const int kindOneLimit = (group.flags & 0x02) ? 1 : (group.flags & 0x04) ? 2 : 0;
      int run = 0;
      bool fullStep = false;
      std::uint32_t lastKind = 0xFF;
      // One reference: checks the step kind and puts the beam into the group.
      auto take = [&](std::uint32_t stepKind, std::uint32_t index) {
        if (stepKind == 1) {
          if (rules.runsAfterFullStepOnly && run == 0 && lastKind != 0) return false;
          if (++run > kindOneLimit) return false;
        } else {
          run = 0;
          fullStep = true;
        }
        lastKind = stepKind;
        if (index >= m.beams.size()) return false;
        Beam& beam = m.beams[index];
        if (beam.group != kNone) return false;
        beam.stepKind = static_cast<std::uint8_t>(stepKind);
        beam.group = g;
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
          if (!take(r >> 14, r & 0x3FFF)) return false;
          ref += 2;
          if (!Within(ref, 2, len)) return false;
        }
        off = ref + 2;
      } else {
        // A 20-byte head, then 16-byte entries (step kind at +12, index at
        // +14) up to a whole end entry; the next group follows that entry,
        // where the engines read it.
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
      if (!fullStep || (rules.runsAfterFullStepOnly && run != 0)) return false;
    }
  }
  DropUngroupedBeams(m);
  return true;
}

bool LoadScanPattern(Bytes image, ScanPattern& m) {
  m.Clear();
  scanimage::HeadFields head;
  if (image.size() <= kImageHeadSize || !scanimage::ReadImageHead(image, head) || head.format != kImageFormat)
    return false;
  const std::int64_t total = head.total;
  const std::int64_t o1 = head.offset[0], l1 = head.length[0];
  const std::int64_t o2 = head.offset[1], l2 = head.length[1];
  const std::int64_t o3 = head.offset[2], l3 = head.length[2];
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
  if (!IsKnownSeries(m.Series())) return false;
  if (!ReadBeamTableOfSeries(section(o2, l2), m)) return false;
  return ReadScanGroups(section(o3, l3), m);
}

}  // namespace sensor
