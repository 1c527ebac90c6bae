// Type-4 scan-pattern images written byte by byte from the format (section 2
// of block heads and 22-byte entries, section 3 with the long-form groups),
// with the fields a test breaks exposed; parameter blocks are engine B's
// writer with the percentage at byte 10, where engine C reads it.
#pragma once
#include <cstdint>
#include <vector>

#include "../support/SectionImage.h"
#include "../support/ImageB.h"

namespace imagec {

using sectionimage::Out;

struct Block {
  std::uint8_t drive[4] = {1, 1, 16, 16};
  std::uint16_t beams = 5;
  std::uint16_t endWord0 = 0xFFFF, endWord2 = 0xFFFF;  // the end entry's two words
  std::int64_t listOffset = -1;                        // the head's entry offset when set (its low 32 bits)
};

struct Entry {
  std::int16_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
  std::uint16_t index = 0;
  std::uint8_t steps[4] = {1, 2, 3, 4};  // s0, s1, t0, t1
};

struct Group {
  std::uint8_t flags = 0x80;
  std::uint8_t kind = 1;
  std::uint16_t mark = 0xFFFE;
  std::vector<Entry> entries;  // without the end entry
  bool endEntry = true;
};

inline std::vector<Entry> Beams(std::initializer_list<std::uint16_t> indexes) {
  std::vector<Entry> out;
  for (std::uint16_t i : indexes) out.push_back(Entry{-160, -160, -150, -150, i});
  return out;
}

struct Layout {
  std::uint8_t format = 7, revision = 1;
  std::uint8_t head[3] = {0x21, 0x43, 0x65};  // section 2's first three bytes
  std::vector<Block> blocks = {Block{{1, 1, 16, 16}, 5}, Block{{2, 2, 16, 16}, 5}};
  int section2Extra = 0;  // bytes after the lists
  std::uint8_t s3Marker = 0xB0;
  std::uint8_t headLength = 30;
  int bodyDelta = 0;  // added to 346 + 32 cells, written and as the length
  std::uint8_t d = 8, u = 40, gap = 0;
  std::int16_t frameX[2] = {-200, 200};          // at 4, 6
  std::int16_t frameY[2] = {-120, 120};          // at 8, 10
  std::int16_t activeX[2] = {-160, 160};         // at 12, 14
  std::int16_t activeY[2] = {-80, 80};           // at 16, 18
  std::int16_t grid[4] = {-160, -80, 320, 160};  // origin x, y, width, height (20-26)
  std::uint8_t columns = 4, rows = 2;
  std::uint16_t tableMarker = 0xB0B0;
  int zeroCosine = -1;
  int angleAt = -1;
  std::uint8_t angleValue = 0;
  int beamsDelta = 0;  // added to the groups' beam count
  std::vector<Group> axis0 = {Group{0x80, 1, 0xFFFE, Beams({0, 1, 2, 3}), true},
                              Group{0x80, 2, 0xFFFE, Beams({4}), true}};
  std::vector<Group> axis1 = {Group{0x80, 4, 0xFFFE, Beams({5, 6, 7}), true},
                              Group{0x80, 5, 0xFFFE, Beams({8, 9}), true}};
};

inline std::uint16_t Beams(const Layout& l) {
  int n = 0;
  for (const Block& b : l.blocks) n += b.beams;
  return static_cast<std::uint16_t>(n);
}

inline std::vector<std::uint8_t> Section2(const Layout& l) {
  Out o;
  for (std::uint8_t b : l.head) o.U8(b);
  o.U8(static_cast<std::uint32_t>(l.blocks.size()));
  std::uint32_t list = static_cast<std::uint32_t>(4 + 8 * l.blocks.size());
  for (const Block& b : l.blocks) {
    for (std::uint8_t v : b.drive) o.U8(v);
    o.U32(b.listOffset >= 0 ? static_cast<std::uint32_t>(b.listOffset & 0xFFFFFFFF) : list);
    list += 22u * (b.beams + 1u);
  }
  std::uint32_t beam = 0;
  for (const Block& b : l.blocks) {
    for (int i = 0; i < b.beams; ++i, ++beam) {
      o.U16(0x0200 + beam);  // receiver word
      o.U16(beam);           // emitter word
      for (int k = 0; k < 18; ++k) o.U8(k);
    }
    o.U16(b.endWord0);
    o.U16(b.endWord2);
    for (int k = 0; k < 18; ++k) o.U8(0);
  }
  for (int k = 0; k < l.section2Extra; ++k) o.U8(0);
  return o.b;
}

// A cosine table without zeros whose entry 0 is 16384; angle index k % 46.
inline std::uint16_t Cosine(int k) { return static_cast<std::uint16_t>(0x4000 - 100 * k); }

inline std::vector<std::uint8_t> Section3(const Layout& l) {
  const int cells = l.columns * l.rows;
  const int body = 346 + 32 * cells + l.bodyDelta;
  Out o;
  o.U8(l.s3Marker);
  o.U8(l.headLength);
  o.U16(static_cast<std::uint16_t>(body));
  Out head;
  head.U8(l.d);
  head.U8(l.u);
  head.U8(l.gap);
  head.U8(0);
  for (std::int16_t v : {l.frameX[0], l.frameX[1], l.frameY[0], l.frameY[1], l.activeX[0], l.activeX[1], l.activeY[0],
                         l.activeY[1], l.grid[0], l.grid[1], l.grid[2], l.grid[3]})
    head.U16(static_cast<std::uint16_t>(v));
  head.U8(l.columns);
  head.U8(l.rows);
  head.b.resize(l.headLength, 0);
  o.Put(head.b);
  Out b;
  b.U16(l.tableMarker);
  for (int k = 0; k < 46; ++k) b.U16(k == l.zeroCosine ? 0 : Cosine(k));
  for (int k = 0; k < 252; ++k) b.U8(k == l.angleAt ? l.angleValue : static_cast<std::uint8_t>(k % 46));
  for (int k = 0; k < cells && k < 128; ++k) {
    for (int w = 0; w < 4; ++w) b.U32(w == k / 32 ? 1u << (k % 32) : 0u);
    for (int v = 0; v < 8; ++v) b.U16(static_cast<std::uint16_t>(k * 10 + v));
  }
  b.b.resize(static_cast<std::size_t>(body > 0 ? body : 0), 0);
  o.Put(b.b);
  o.U16(static_cast<std::uint16_t>(Beams(l) + l.beamsDelta));
  o.U8(static_cast<std::uint32_t>(l.axis0.size()));
  o.U8(static_cast<std::uint32_t>(l.axis1.size()));
  for (const auto* axis : {&l.axis0, &l.axis1})
    for (const Group& g : *axis) {
      o.U8(g.flags);
      o.U8(g.kind);
      for (int k = 0; k < 16; ++k) o.U8(0);
      o.U16(g.mark);
      for (const Entry& e : g.entries) {
        for (std::int16_t v : {e.a0, e.a1, e.b0, e.b1}) o.U16(static_cast<std::uint16_t>(v));
        for (std::uint8_t v : e.steps) o.U8(v);  // the interpolation steps
        o.U16(0);
        o.U16(e.index);
      }
      if (g.endEntry) {
        for (int k = 0; k < 14; ++k) o.U8(0);
        o.U16(0xFFFF);
      }
    }
  return o.b;
}

inline constexpr int kSection1Length = 8;
inline constexpr int kSection2At = 30 + kSection1Length;

inline std::vector<std::uint8_t> Image(const Layout& l) {
  const std::vector<std::uint8_t> s2 = Section2(l), s3 = Section3(l);
  const int n2 = static_cast<int>(s2.size()), o3 = kSection2At + n2, n3 = static_cast<int>(s3.size());
  Out o;
  o.U8(l.format);
  o.U8(l.revision);
  o.U32(static_cast<std::uint32_t>(o3 + n3));
  o.U32(30);
  o.U32(kSection1Length);
  o.U32(kSection2At);
  o.U32(static_cast<std::uint32_t>(n2));
  o.U32(static_cast<std::uint32_t>(o3));
  o.U32(static_cast<std::uint32_t>(n3));
  o.b.resize(o.b.size() + kSection1Length, 0);
  o.Put(s2);
  o.Put(s3);
  return o.b;
}

// Engine B's parameter block with the percentage where engine C reads it.
inline std::vector<std::uint8_t> ParamsBlock(const imageb::Params& p) {
  std::vector<std::uint8_t> b = imageb::Block(p);
  b[10] = p.percent;
  b[11] = 0;
  return b;
}

}  // namespace imagec
