// Scan-pattern images for the engines' section readers, written byte by
// byte from the format (not from the code's layout structures), with every
// field a test may want to break exposed in ImageLayout.
#pragma once
#include <cstdint>
#include <vector>

#include "device/ByteOrder.h"

namespace sectionimage {

struct Out {
  std::vector<std::uint8_t> b;
  void U8(std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void Put(const std::vector<std::uint8_t>& o) { b.insert(b.end(), o.begin(), o.end()); }
};

struct Block {
  std::uint8_t drive[4] = {1, 1, 16, 16};
  std::uint16_t count = 4;
};

struct Group {
  std::uint8_t axis = 0;
  std::uint8_t flags = 0;
  std::uint8_t kind = 1;
  std::uint8_t level = 0;
  std::int16_t start1 = -80;
  std::int16_t start2 = -80;
  std::uint16_t mark = 0xFFFE;
  std::vector<std::uint16_t> refs;  // without the end mark
  bool endMark = true;
};

struct ImageLayout {
  bool engineH = false;
  std::vector<Block> blocks = {Block{{1, 1, 16, 16}, 4}, Block{{2, 2, 16, 16}, 4}};
  // Section-2 list words of engine A's block k at entry M (attributes 0, codes 0xFFFFFFFF).
  std::uint32_t attributeEnd = 0;
  std::uint32_t codeEnd = 0xFFFFFFFF;
  int entryBlockOverride = -1;  // engine H: byte 5 of the first entry
  bool closingEntry = true;     // engine H
  std::uint8_t headLength = 30;
  std::uint8_t d = 8, u = 40, gap = 0;
  std::int16_t outer[4] = {-200, 200, -120, 120};  // x a, x b, y a, y b
  std::int16_t rows[4] = {-160, 160, -80, 80};     // x min, x max, y min, y max
  std::int16_t active[4] = {-160, -80, 320, 160};  // x, y, width, height
  std::uint8_t columns = 7, zoneRows = 4;
  int zoneRecords = -1;  // -1: one per cell
  std::uint16_t tableMarker = 0xB0B0;
  int zeroCosine = -1;  // index of a cosine entry written as 0
  int angleAt = -1;     // index of an angle entry written as angleValue
  std::uint8_t angleValue = 0;
  int beamCountDelta = 0;
  std::vector<Group> groups = {
      Group{0, 0, 1, 0, -160, -160, 0xFFFE, {0, 1, 2, 3}, true},
      Group{1, 0, 4, 0, -80, -80, 0xFFFE, {4, 5, 6, 7}, true},
  };
  int truncate = 0;  // bytes cut from the end of section 3
};

inline ImageLayout ForH(ImageLayout s) {
  s.engineH = true;
  return s;
}

inline std::uint32_t TotalBeams(const ImageLayout& s) {
  std::uint32_t t = 0;
  for (const Block& b : s.blocks) t += b.count;
  return t;
}

inline std::vector<std::uint8_t> Section2A(const ImageLayout& s) {
  Out o;
  const auto n = static_cast<std::uint32_t>(s.blocks.size());
  o.U8(0), o.U8(0), o.U8(0), o.U8(n);
  std::uint32_t lists = 4 + 16 * n;
  for (const Block& b : s.blocks) {
    for (std::uint8_t v : b.drive) o.U8(v);
    const std::uint32_t bytes = 4u * (b.count + 1u);
    o.U32(lists);
    o.U32(lists + bytes);
    o.U16(b.count);
    o.U16(0);
    lists += 2 * bytes;
  }
  std::uint32_t beam = 0;
  for (const Block& b : s.blocks) {
    for (int i = 0; i < b.count; ++i) o.U32(0x20000000u | (beam + i) << 1);
    o.U32(s.attributeEnd);
    for (int i = 0; i < b.count; ++i) o.U32(0x01000000u | (beam + i));
    o.U32(s.codeEnd);
    beam += b.count;
  }
  return o.b;
}

inline std::vector<std::uint8_t> Section2H(const ImageLayout& s) {
  Out o;
  const auto n = static_cast<std::uint32_t>(s.blocks.size());
  o.U8(0), o.U8(3), o.U8(0), o.U8(n);
  for (const Block& b : s.blocks) {
    for (std::uint8_t v : b.drive) o.U8(v);
    o.U16(b.count);
  }
  bool first = true;
  for (std::uint32_t k = 0; k < n; ++k) {
    for (int i = 0; i < s.blocks[k].count; ++i) {
      o.U16(0x0101), o.U16(0x0202);
      o.U8(1);
      o.U8(first && s.entryBlockOverride >= 0 ? static_cast<std::uint32_t>(s.entryBlockOverride) : k);
      for (int j = 0; j < 16; ++j) o.U8(0);
      first = false;
    }
  }
  if (s.closingEntry) o.U16(0xFFFF), o.U16(0xFFFF);
  else o.U16(0x0101), o.U16(0x0202);
  for (int j = 0; j < 18; ++j) o.U8(0);
  return o.b;
}

inline std::vector<std::uint8_t> Section3(const ImageLayout& s) {
  const int cells = s.zoneRecords >= 0 ? s.zoneRecords : s.columns * s.zoneRows;
  Out o;
  o.U8(0xB0);
  o.U8(s.headLength);
  o.U16(346 + 32 * cells);
  // Geometry head: d, u, gap, a spare byte, outer, rows, active, grid.
  Out g;
  g.U8(s.d), g.U8(s.u), g.U8(s.gap), g.U8(0);
  for (std::int16_t v : s.outer) g.U16(static_cast<std::uint16_t>(v));
  for (std::int16_t v : s.rows) g.U16(static_cast<std::uint16_t>(v));
  for (std::int16_t v : s.active) g.U16(static_cast<std::uint16_t>(v));
  g.U8(s.columns), g.U8(s.zoneRows);
  g.b.resize(s.headLength, 0);
  o.Put(g.b);
  // Table block: marker, 46 cosines, 252 angle indexes, zone-cell records.
  o.U16(s.tableMarker);
  for (int k = 0; k < 46; ++k) o.U16(k == s.zeroCosine ? 0 : 16384 - 100 * k);
  for (int r = 0; r < 252; ++r) o.U8(r == s.angleAt ? s.angleValue : static_cast<std::uint32_t>(r * 45 / 251));
  for (int k = 0; k < cells; ++k) {
    for (int w = 0; w < 4; ++w) o.U32(k / 32 == w ? 1u << (k % 32) : 0);
    for (int v = 0; v < 8; ++v) o.U16(static_cast<std::uint16_t>(k * 8 + v));
  }
  // Groups.
  o.U16(static_cast<std::uint16_t>(static_cast<int>(TotalBeams(s)) + s.beamCountDelta));
  int perAxis[2] = {0, 0};
  for (const Group& gr : s.groups) ++perAxis[gr.axis];
  o.U8(perAxis[0]), o.U8(perAxis[1]);
  for (int axis = 0; axis < 2; ++axis)
    for (const Group& gr : s.groups) {
      if (gr.axis != axis) continue;
      o.U8(gr.flags), o.U8(gr.kind), o.U8(gr.level), o.U8(0);
      o.U16(static_cast<std::uint16_t>(gr.start1)), o.U16(static_cast<std::uint16_t>(gr.start2));
      o.U16(gr.mark);
      for (std::uint16_t r : gr.refs) o.U16(r);
      if (gr.endMark) o.U16(0xFFFF);
    }
  o.b.resize(o.b.size() - static_cast<std::size_t>(s.truncate));
  return o.b;
}

// Offsets of the parts in a built image.
struct Image {
  std::vector<std::uint8_t> bytes;
  std::uint32_t s2 = 0, s3 = 0;
  std::uint32_t Block() const { return s3 + 4 + 30; }
};

inline Image Build(const ImageLayout& s) {
  const std::vector<std::uint8_t> s1(85, 0);
  const std::vector<std::uint8_t> s2 = s.engineH ? Section2H(s) : Section2A(s);
  const std::vector<std::uint8_t> s3 = Section3(s);
  Image img;
  img.s2 = 30 + static_cast<std::uint32_t>(s1.size());
  img.s3 = img.s2 + static_cast<std::uint32_t>(s2.size());
  Out o;
  o.U8(7), o.U8(1);
  o.U32(img.s3 + static_cast<std::uint32_t>(s3.size()));
  o.U32(30), o.U32(static_cast<std::uint32_t>(s1.size()));
  o.U32(img.s2), o.U32(static_cast<std::uint32_t>(s2.size()));
  o.U32(img.s3), o.U32(static_cast<std::uint32_t>(s3.size()));
  o.Put(s1), o.Put(s2), o.Put(s3);
  img.bytes = std::move(o.b);
  return img;
}

}  // namespace sectionimage
