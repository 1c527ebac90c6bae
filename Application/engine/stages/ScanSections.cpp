/*
 * Checks sections 2 and 3 of a scan pattern image and turns them into engine state, handle fields
 * and arena records. The geometry head goes first, because the group readers in the header build
 * outlines and steps from the values it leaves in the state. One of the section-2 readers then
 * sets totalBeams, which the group readers compare with section 3's own count before TakeBeamWords
 * makes one word per beam. Places in the image are kept as offsets from its start, and a result
 * other than kOk means that what was written so far is incomplete.
 */
#include "engine/stages/ScanSections.h"

#include "device/ByteOrder.h"

namespace engine {

// Lets CopyGeometryHead do the copy, then adds the rule that the two outer lines of each axis must
// differ.
std::uint8_t CopyFramedGeometry(const std::uint8_t* head, std::int32_t length, EngineStateCore& s) {
  const std::uint8_t r = CopyGeometryHead(head, length, s);
  // Cleared before the result is looked at, so the grid is empty even after a refused head;
  // TakeZoneGrid takes no cells for a zero count.
  s.zoneColumns = 0;
  s.zoneRows = 0;
  if (r != result::kOk) return r;
  if (s.outerYa == s.outerYb || s.outerXa == s.outerXb) return result::kMalformed;
  return result::kOk;
}

std::uint8_t ReadBeamCodeList(const std::uint8_t* section2, std::int32_t length, EngineHandleSmall& h,
                              EngineStateCore& s, std::uint32_t maxBeams, std::int32_t headBytes) {
  s.totalBeams = 0;
  if (length % 2 != 0) return result::kMalformed;
  const std::uint8_t* bytes = section2;
  // The longer head puts two bytes in front of the usual pair, so the pair is read two bytes
  // further on.
  if (headBytes == 4) {
    h.section2Words[0] = section2[0];
    h.section2Words[1] = section2[1];
    bytes += 2;
  }
  h.section2Head[0] = bytes[0];
  h.section2Head[1] = bytes[1];
  // A four-byte head with nothing after it would count -1 beams.
  if (length < headBytes + 2) return result::kMalformed;
  h.beamList = static_cast<std::uint32_t>(section2 + headBytes - h.image);
  // The end mark is not a beam: a length of 10 with a two-byte head gives (10 - 2 - 2) / 2 = 3
  // beams, with the mark in bytes 8 and 9.
  const auto beams = static_cast<std::uint32_t>((length - headBytes - 2) / 2);
  if (dev::LoadU16(section2 + length - 2) != 0xFFFF) return result::kMalformed;
  if (beams > maxBeams) return result::kMalformed;
  // Set only once every check has passed, so a refused section leaves the count at 0.
  s.totalBeams = static_cast<std::uint16_t>(beams);
  return result::kOk;
}

std::uint8_t CopyGeometryHead(const std::uint8_t* head, std::int32_t length, EngineStateCore& s) {
  if (length < static_cast<std::int32_t>(sizeof(scanimage::GeometryHead))) return result::kMalformed;
  const auto& g = *reinterpret_cast<const scanimage::GeometryHead*>(head);
  s.d = g.divisor;
  s.u = g.unit;
  s.gap = g.gap;
  s.outerYa = g.outerYa;
  s.outerYb = g.outerYb;
  s.outerXa = g.outerXa;
  s.outerXb = g.outerXb;
  s.rowYMin = g.rowYMin;
  s.rowYMax = g.rowYMax;
  s.rowXMin = g.rowXMin;
  s.rowXMax = g.rowXMax;
  s.activeX = g.activeX;
  s.activeY = g.activeY;
  s.activeWidth = g.activeWidth;
  s.activeHeight = g.activeHeight;
  s.zoneColumns = g.zoneColumns;
  s.zoneRows = g.zoneRows;
  // Tested after the copy, so the state already holds the refused values when this returns
  // kMalformed.
  if (g.divisor == 0 || g.unit == 0) return result::kMalformed;
  return result::kOk;
}

std::uint8_t ReadTables(const std::uint8_t* block, std::int32_t length, std::uint32_t blockOffset, EngineStateCore& s) {
  if (length < static_cast<std::int32_t>(sizeof(scanimage::TableBlockHead))) return result::kMalformed;
  const auto& t = *reinterpret_cast<const scanimage::TableBlockHead*>(block);
  if (t.marker != scanimage::kTableBlockMarker) return result::kBadMarker;
  // The vector length divides by a cosine and looks an angle index up in the
  // cosine table: neither may come from the image unchecked.
  for (const auto& c : t.cosine)
    if (c == 0) return result::kMalformed;
  // kMaxAngleIndex itself is still a valid index.
  for (const std::uint8_t i : t.angleIndex)
    if (i > scanimage::kMaxAngleIndex) return result::kMalformed;
  s.cosineTable = blockOffset + static_cast<std::uint32_t>(offsetof(scanimage::TableBlockHead, cosine));
  s.angleIndexTable = blockOffset + static_cast<std::uint32_t>(offsetof(scanimage::TableBlockHead, angleIndex));
  return result::kOk;
}

// Fills the words through the arena base and keeps only their offsets. The readers of the groups
// later clear kBeamUngrouped in the word of each beam they meet.
std::uint8_t TakeBeamWords(EngineStateCore& s, std::uint32_t beams) {
  EngineArena& a = StateArena(s);
  // Cleared first, so that no beams or no room leaves empty references rather than those of an
  // earlier load.
  s.beamWordsFirst = Ref<std::uint32_t>{};
  s.beamWordsLast = Ref<std::uint32_t>{};
  if (beams == 0) return result::kOk;
  const std::uint32_t words = ArenaTakeCreate(a, 4 * beams);
  if (words == 0) return result::kNoMemory;
  for (std::uint32_t i = 0; i < beams; ++i) dev::StoreU32(a.Base() + words + 4 * i, kBeamUngrouped);
  s.beamWordsFirst = Ref<std::uint32_t>{words};
  // The last word itself, not one past it: 3 beams with words at 100 take 12 bytes, and this
  // refers to 108.
  s.beamWordsLast = Ref<std::uint32_t>{words + 4 * (beams - 1)};
  return result::kOk;
}

// Walks every cluster before accepting the block, in 64 bits so that adding sizes to a position
// cannot overflow. One cluster of two beams takes 4 + 2 + 2 * 2 = 10 bytes.
std::int32_t FindBeamClusterBlock(const std::uint8_t* data, std::int32_t length, std::int32_t at, std::uint32_t beams) {
  const std::int64_t end = length;
  if (at < 0 || end - at <= 4 || data[at] != 'D' || data[at + 1] != 1) return -1;
  const std::uint32_t clusters = dev::LoadU16(data + at + 2);
  if (clusters == 0) return -1;
  std::int64_t pos = at + 4;
  for (std::uint32_t k = 0; k < clusters; ++k) {
    if (end - pos < 2) return -1;
    const std::int64_t count = data[pos + 1];
    pos += 2;
    // Checked once for the whole cluster, so the loop below can read its offsets without further
    // tests.
    if (end - pos < 2 * count) return -1;
    for (std::int64_t i = 0; i < count; ++i, pos += 2) {
      const std::int64_t entry = dev::LoadU16(data + pos);
      // The two bytes read at the entry must end at or before the cluster block, which also keeps
      // that read inside the data.
      if (entry + 2 > at) return -1;
      if ((dev::LoadU16(data + entry) & scanimage::kReferenceIndexMask) >= beams) return -1;
    }
  }
  return at + 2;
}

// Sets only the coordinates that the kind fixes to an outer line and leaves the others as they
// were, as it does the whole record for an unlisted kind.
void PresetOutline(ShadowQuad& q, std::uint8_t kind, const EngineStateCore& s) {
  const std::int16_t ya = s.outerYa, yb = s.outerYb, xa = s.outerXa, xb = s.outerXb;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:  // kind 0: engine B's axis-0 group of no other kind
      q.p0y = yb, q.p1y = ya, q.p2y = ya, q.p3y = yb;
      // The difference runs from points 1 and 2 to points 0 and 3: ya = 100 and yb = 20 give -80.
      q.dy1 = Low16(yb - ya), q.dy2 = Low16(yb - ya);
      break;
    case 4:
    case 5:
    case 6:
      q.p0x = xa, q.p1x = xb, q.p2x = xb, q.p3x = xa;
      q.dx1 = Low16(xa - xb), q.dx2 = Low16(xa - xb);
      break;
    // Kinds 7 to 10 join an x line to a y line, so points 0 and 3 share one fixed coordinate and
    // points 1 and 2 one of the other axis. The x line in use also becomes the min (xa) or the max
    // (xb).
    case 7: q.p0x = xa, q.p1y = ya, q.p2y = ya, q.p3x = xa, q.min = xa; break;
    case 8: q.p0y = yb, q.p1x = xb, q.p2x = xb, q.p3y = yb, q.max = xb; break;
    case 9: q.p0x = xb, q.p1y = ya, q.p2y = ya, q.p3x = xb, q.max = xb; break;
    case 10: q.p0y = yb, q.p1x = xa, q.p2x = xa, q.p3y = yb, q.min = xa; break;
    default: break;
  }
}

// Makes one pass that checks and records the blocks, then a second, only with grouping, that
// renumbers drive1. The handle gets the records before the blocks are checked, so a malformed
// block leaves blockRecords set while totalBeams is still 0.
std::uint8_t ReadBlockLists(const std::uint8_t* section2, std::int32_t length, EngineHandleLarge& h,
                            EngineStateCore& c) {
  EngineArena& a = StateArena(c);
  c.totalBeams = 0;
  for (int i = 0; i < 4; ++i) h.section2Head[i] = section2[i];
  const std::int64_t n = section2[3];
  // The lists may not overlap the block heads: two blocks put the earliest list at 4 + 32 = 36.
  const std::int64_t listsStart = 4 + 16 * n;
  if (listsStart > length) return result::kMalformed;
  h.blockRecords = 0;
  if (n == 0) return result::kOk;
  const std::uint32_t records = TakeZeroedCreation(a, static_cast<std::uint32_t>(n) * sizeof(BlockRecord));
  if (records == 0) return result::kNoMemory;
  h.blockRecords = records;
  const auto sectionOffset = static_cast<std::uint32_t>(section2 - h.image);
  std::uint32_t total = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const auto& blk = *reinterpret_cast<const scanimage::BeamBlock*>(section2 + 4 + 16 * k);
    auto& rec = *reinterpret_cast<BlockRecord*>(a.Base() + records +
                                                static_cast<std::uint32_t>(k) * sizeof(BlockRecord));
    rec.drive0 = blk.drive[0];
    rec.drive1 = blk.drive[1];
    rec.drive3 = blk.drive[3];
    rec.drive2 = blk.drive[2];
    if (blk.drive[0] > kMaxDriveSelect || blk.drive[1] > kMaxDriveSelect || blk.drive[2] > kMaxDriveLevel ||
        blk.drive[3] > kMaxDriveLevel)
      return result::kMalformed;
    const std::int64_t m = blk.count;
    rec.beamCount = static_cast<std::uint16_t>(m);
    total += static_cast<std::uint32_t>(m);
    // Read as signed, so an offset with the top bit set turns negative and fails the listsStart
    // test below.
    const std::int64_t attr = static_cast<std::int32_t>(blk.attributes);
    const std::int64_t code = static_cast<std::int32_t>(blk.codes);
    // Each list needs m words and an end word, and the attributes must end before the codes begin:
    // with m = 3 and attributes at 36, the codes start at 52 or later.
    if (attr < listsStart || attr + 4 * m + 4 > code || code < listsStart || code + 4 * m + 4 > length)
      return result::kMalformed;
    if (dev::LoadU32(section2 + attr + 4 * m) != 0 || dev::LoadU32(section2 + code + 4 * m) != 0xFFFFFFFFu)
      return result::kMalformed;
    rec.attributes = sectionOffset + static_cast<std::uint32_t>(attr);
    rec.codes = sectionOffset + static_cast<std::uint32_t>(code);
    if ((h.flags & kExtraWordsFlag) != 0) {
      const std::uint32_t extra = TakeZeroedCreation(a, 4 * static_cast<std::uint32_t>(m + 1));
      if (extra == 0) return result::kNoMemory;
      rec.extraWords = Ref<std::uint32_t>{extra};
    }
  }
  // More beams than a frame can count cannot match section 3's 16-bit count.
  if (total > 0xFFFFu) return result::kMalformed;
  c.totalBeams = static_cast<std::uint16_t>(total);

  if ((h.deviceByte32 & kGroupByDriveByte1) != 0) {
    // 255 marks a free place; it cannot clash with a drive byte, which the first pass limited to
    // kMaxDriveSelect.
    std::uint8_t first = 255, second = 255;
    for (std::int64_t k = 0; k < n; ++k) {
      auto& rec = *reinterpret_cast<BlockRecord*>(a.Base() + records +
                                                  static_cast<std::uint32_t>(k) * sizeof(BlockRecord));
      const std::uint8_t v = rec.drive1;
      if (v == first) rec.drive1 = 0;
      else if (v == second) rec.drive1 = 1;
      else if (first == 255) first = v, rec.drive1 = 0;
      else if (second == 255) second = v, rec.drive1 = 1;
      else return result::kMalformed;  // a third value
    }
    if (first == 255) first = 0;
    if (second == 255) second = first;
    // Both values fit in four bits. Blocks with 5, 2, 5 become 0, 1, 0 and give 0x25; a single
    // value 5 fills both halves as 0x55.
    h.section2Head[0] = static_cast<std::uint8_t>(first | second << 4);
  }
  return result::kOk;
}

// Finds each block's beam count by walking its list to the end entry, since the head holds no
// count. The records and the total are published only at the end, so a failure leaves both at 0.
std::uint8_t ReadBeamBlocks(const std::uint8_t* section2, std::int32_t length, EngineHandleLarge& h,
                            EngineStateCore& s) {
  using namespace blocks4;
  s.totalBeams = 0;
  h.blockRecords = 0;
  if (length < kHeadBytes) return result::kMalformed;
  for (int i = 0; i < 4; ++i) h.section2Head[i] = section2[i];
  const std::int64_t n = section2[3];
  if (kHeadBytes + kLeastPerBlock * n > length) return result::kMalformed;
  EngineArena& a = StateArena(s);
  // Zero records is a failure only when there are blocks to hold.
  const std::uint32_t records = n == 0 ? 0
                                       : TakeZeroedCreation(a, static_cast<std::uint32_t>(n * sizeof(BeamBlockRecord)));
  if (n != 0 && records == 0) return result::kNoMemory;
  const auto sectionOffset = static_cast<std::uint32_t>(section2 - h.image);
  const bool grouping = (h.deviceByte32 & kGroupByDriveByte1) != 0;
  int ids[2] = {-1, -1};
  std::int64_t total = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const std::uint8_t* head = section2 + kHeadBytes + kBlockHead * k;
    if (head[0] > kMaxDriveSelect || head[1] > kMaxDriveSelect || head[2] > kMaxDriveLevel || head[3] > kMaxDriveLevel)
      return result::kMalformed;
    const std::int64_t list = dev::LoadI32(head + 4);
    if (list < 0) return result::kMalformed;
    std::int64_t count = 0;
    for (std::int64_t at = list;; at += kEntry, ++count) {
      // The end entry must fit whole as well, and as the position grows by 22 each time, this test
      // stops a list that has no end.
      if (at + kEntry > length) return result::kMalformed;
      const std::uint16_t w0 = dev::LoadU16(section2 + at), w1 = dev::LoadU16(section2 + at + 2);
      // Only an entry of two 0xFFFF words ends the list; one alone is no beam.
      if ((w0 == kEndWord) != (w1 == kEndWord)) return result::kMalformed;
      // One word is enough here, because the test above made sure that both or neither are the end
      // word.
      if (w1 == kEndWord) break;
    }
    if (count == 0) return result::kMalformed;
    total += count;
    // Tested per block, so the narrowing casts of count and total lose nothing.
    if (total > 0xFFFF) return result::kMalformed;
    auto& r = *reinterpret_cast<BeamBlockRecord*>(a.Base() + records +
                                                  static_cast<std::uint32_t>(k) * sizeof(BeamBlockRecord));
    r.drive[0] = head[0];
    r.drive[1] = head[1];
    r.drive[2] = head[3];
    r.drive[3] = head[2];
    r.count = static_cast<std::uint16_t>(count);
    r.firstEntry = sectionOffset + static_cast<std::uint32_t>(list);
    if ((h.flags & kExtraWordsFlag) != 0) {
      const std::uint32_t table = TakeZeroedCreation(a, static_cast<std::uint32_t>(4 * (count + 1)));
      if (table == 0) return result::kNoMemory;
      r.offsets = Ref<std::int32_t>{table};
    }
    if (grouping) {
      const int id = head[1];
      // A known id keeps its side and a new one takes the first free side: ids 3, 7, 3 give sides
      // 0, 1, 0 and a head byte of 0x73. A third id finds no side and is refused.
      int side = id == ids[0] ? 0 : id == ids[1] ? 1 : -1;
      if (side < 0 && ids[0] < 0) ids[0] = id, side = 0;
      else if (side < 0 && ids[1] < 0) ids[1] = id, side = 1;
      if (side < 0) return result::kMalformed;
      r.drive[1] = static_cast<std::uint8_t>(side);
    }
  }
  if (grouping) {
    const int first = ids[0] < 0 ? 0 : ids[0];
    const int second = ids[1] < 0 ? first : ids[1];
    h.section2Head[0] = static_cast<std::uint8_t>(second << 4 | first);
  }
  h.blockRecords = records;
  s.totalBeams = static_cast<std::uint16_t>(total);
  return result::kOk;
}

}  // namespace engine
