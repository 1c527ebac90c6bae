// Type-5 scan-pattern images and parameter blocks written byte by byte from
// the format, with the fields a test breaks exposed.
#pragma once
#include <cstdint>
#include <vector>

#include "../support/SectionImage.h"

namespace imageb {

using sectionimage::Out;

struct Group {
  std::uint8_t flags = 0;
  std::uint8_t kind = 1;
  std::int16_t start1 = -160, start2 = -160;
  std::uint16_t mark = 0xFFFE;
  std::vector<std::uint16_t> entries;  // without the end mark
  bool endMark = true;
};

struct Layout {
  std::uint8_t format = 7, revision = 1;
  int totalDelta = 0;  // added to the true total
  std::uint16_t beams = 10;
  std::vector<std::uint8_t> section2Head = {0x21, 0x43};  // type 9: four bytes
  bool section2Odd = false;                               // one byte more
  std::uint16_t section2Last = 0xFFFF;
  std::uint8_t s3Marker = 0xB0;
  std::uint8_t headLength = 30;
  std::uint16_t bodyLength = 346;
  std::uint8_t d = 8, u = 40, width = 0;
  std::int16_t frameX[2] = {-200, 200};             // side 2 (at 4), side 1 (at 6)
  std::int16_t frameY[2] = {-120, 120};             // side 1 (at 8), side 2 (at 10)
  std::int16_t activeX[2] = {-160, 160};            // low, high (12, 14)
  std::int16_t activeY[2] = {-80, 80};              // (16, 18)
  std::int16_t logical[4] = {-160, -80, 320, 160};  // origin x, y, width, height (20-26)
  std::uint16_t tableMarker = 0xB0B0;
  int zeroCosine = -1;
  int angleAt = -1;
  std::uint8_t angleValue = 0;
  int blockBeamsDelta = 0;
  std::vector<std::uint8_t> counts;  // empty: from the groups
  std::vector<Group> axis0 = {Group{0, 1, -160, -160, 0xFFFE, {0, 1, 2, 3}, true},
                              Group{0, 2, -120, -120, 0xFFFE, {4, 5}, true}};
  std::vector<Group> axis1 = {Group{0, 4, -80, -80, 0xFFFE, {6, 7, 8}, true}, Group{0, 5, -40, -40, 0xFFFE, {9}, true}};
  std::vector<std::uint8_t> trailer;  // after the groups
  int s3LengthDelta = 0;              // the span's length (not the bytes written)
  int cut = 0;                        // bytes cut from the end of section 3
  // Section spans written as is when set.
  int s2Offset = -1, s2Length = -1, s3Offset = -1;
};

inline constexpr int kSection1Length = 8;

inline void PutGroup(Out& o, const Group& g) {
  o.U8(g.flags);
  o.U8(g.kind);
  o.U8(0);
  o.U8(0);
  o.U16(static_cast<std::uint16_t>(g.start1));
  o.U16(static_cast<std::uint16_t>(g.start2));
  o.U16(g.mark);
  for (std::uint16_t e : g.entries) o.U16(e);
  if (g.endMark) o.U16(0xFFFF);
}

inline std::vector<std::uint8_t> Section3(const Layout& l) {
  Out o;
  o.U8(l.s3Marker);
  o.U8(l.headLength);
  o.U16(l.bodyLength);
  Out head;
  head.U8(l.d);
  head.U8(l.u);
  head.U8(l.width);
  head.U8(0);
  head.U16(static_cast<std::uint16_t>(l.frameX[0]));
  head.U16(static_cast<std::uint16_t>(l.frameX[1]));
  head.U16(static_cast<std::uint16_t>(l.frameY[0]));
  head.U16(static_cast<std::uint16_t>(l.frameY[1]));
  head.U16(static_cast<std::uint16_t>(l.activeX[0]));
  head.U16(static_cast<std::uint16_t>(l.activeX[1]));
  head.U16(static_cast<std::uint16_t>(l.activeY[0]));
  head.U16(static_cast<std::uint16_t>(l.activeY[1]));
  for (std::int16_t v : l.logical) head.U16(static_cast<std::uint16_t>(v));
  head.U8(7);  // bytes 28 and 29 are not the engine's
  head.U8(4);
  head.b.resize(l.headLength, 0);
  o.Put(head.b);
  Out body;
  body.U16(l.tableMarker);
  for (int k = 0; k < 46; ++k) body.U16(k == l.zeroCosine ? 0 : 0x4000 - 100 * k);
  for (int k = 0; k < 252; ++k) body.U8(k == l.angleAt ? l.angleValue : static_cast<std::uint8_t>(k % 46));
  body.b.resize(l.bodyLength, 0);
  o.Put(body.b);
  o.U16(static_cast<std::uint16_t>(l.beams + l.blockBeamsDelta));
  if (l.counts.empty()) {
    o.U8(static_cast<std::uint32_t>(l.axis0.size()));
    o.U8(static_cast<std::uint32_t>(l.axis1.size()));
  } else {
    for (std::uint8_t c : l.counts) o.U8(c);
  }
  for (const Group& g : l.axis0) PutGroup(o, g);
  for (const Group& g : l.axis1) PutGroup(o, g);
  o.Put(l.trailer);
  o.b.resize(o.b.size() - static_cast<std::size_t>(l.cut));
  return o.b;
}

// Head, a section 1 the engine does not read, section 2, section 3.
inline std::vector<std::uint8_t> Image(const Layout& l) {
  Out s2;
  s2.Put(l.section2Head);
  for (std::uint16_t i = 0; i < l.beams; ++i) s2.U16(0x0100u + i);
  s2.U16(l.section2Last);
  if (l.section2Odd) s2.U8(0);
  const std::vector<std::uint8_t> s3 = Section3(l);
  const int o2 = 30 + kSection1Length;
  const int n2 = static_cast<int>(s2.b.size());
  const int o3 = o2 + n2;
  const int n3 = static_cast<int>(s3.size());
  Out o;
  o.U8(l.format);
  o.U8(l.revision);
  o.U32(static_cast<std::uint32_t>(o3 + n3 + l.totalDelta));
  o.U32(30);
  o.U32(kSection1Length);
  o.U32(static_cast<std::uint32_t>(l.s2Offset >= 0 ? l.s2Offset : o2));
  o.U32(static_cast<std::uint32_t>(l.s2Length >= 0 ? l.s2Length : n2));
  o.U32(static_cast<std::uint32_t>(l.s3Offset >= 0 ? l.s3Offset : o3));
  o.U32(static_cast<std::uint32_t>(n3 + l.s3LengthDelta));
  o.b.resize(o.b.size() + kSection1Length, 0);
  o.Put(s2.b);
  o.Put(s3);
  return o.b;
}

// A parameter block: the 28-byte head, the rectangles and the options.
struct CalRect {
  std::uint8_t rotate = 1;
  std::int32_t monitor[4] = {100, 200, 1920, 1080};
  std::int32_t virt[4] = {0, 0, 1920, 1080};
  std::int8_t stretch[4] = {10, -20, 5, -5};  // left, right, top, bottom
  std::int16_t touch[6] = {16384, 16384, 16000, 0, 0, -16000};
};

struct TouchRect {
  std::int16_t left = 0, right = 0, top = 0, bottom = 0;
  std::uint8_t maxContacts = 0;
};

struct Params {
  std::uint8_t marker = 0xB2;
  std::uint32_t flags = 0;
  std::uint8_t percent = 50;  // byte 11
  std::uint16_t maxSize = 0, minSize = 0;
  std::uint8_t step = 0;
  std::vector<CalRect> calRects;
  std::vector<TouchRect> touchRects;
  int calCount = -1, touchCount = -1;  // the count bytes, when not the vectors' sizes
  std::vector<std::uint8_t> options;
  int totalDelta = 0;
};

inline std::vector<std::uint8_t> Block(const Params& p) {
  Out o;
  o.U16(0);
  o.U8(p.marker);
  o.U8(0);
  o.U32(p.flags);
  o.U8(0), o.U8(0), o.U8(0);
  o.U8(p.percent);
  o.U16(p.maxSize);
  o.U16(p.minSize);
  o.b.resize(24, 0);
  o.U8(p.step);
  o.U8(static_cast<std::uint32_t>(p.calCount >= 0 ? p.calCount : static_cast<int>(p.calRects.size())));
  o.U8(static_cast<std::uint32_t>(p.touchCount >= 0 ? p.touchCount : static_cast<int>(p.touchRects.size())));
  o.U8(0);
  for (const CalRect& c : p.calRects) {
    const std::size_t at = o.b.size();
    o.b.resize(at + 11, 0);
    o.U8(c.rotate);
    for (std::int32_t v : c.monitor) o.U32(static_cast<std::uint32_t>(v));
    for (std::int32_t v : c.virt) o.U32(static_cast<std::uint32_t>(v));
    for (std::int8_t v : c.stretch) o.U8(static_cast<std::uint8_t>(v));
    for (std::int16_t v : c.touch) o.U16(static_cast<std::uint16_t>(v));
  }
  for (const TouchRect& t : p.touchRects) {
    o.U16(static_cast<std::uint16_t>(t.left));
    o.U16(static_cast<std::uint16_t>(t.right));
    o.U16(static_cast<std::uint16_t>(t.top));
    o.U16(static_cast<std::uint16_t>(t.bottom));
    o.U8(t.maxContacts);
  }
  o.Put(p.options);
  const auto total = static_cast<std::uint16_t>(static_cast<int>(o.b.size()) + p.totalDelta);
  o.b[0] = static_cast<std::uint8_t>(total);
  o.b[1] = static_cast<std::uint8_t>(total >> 8);
  return o.b;
}

// Three axis-0 groups (kinds 1, 2 and 3) and one axis-1 group, u = 10 and
// d = 1: group 1 holds beams 0-15 from -160, group 2 beams 16-27 from -150
// (it starts and ends inside the active x range), group 3 beams 28-39 from
// -160, group 4 beams 40-43.
inline Layout StripLayout(std::uint8_t gap = 0) {
  Layout l;
  l.beams = 44;
  l.u = 10;
  l.d = 1;
  l.width = gap;
  auto run = [](std::uint16_t from, std::uint16_t count) {
    std::vector<std::uint16_t> v;
    for (std::uint16_t i = 0; i < count; ++i) v.push_back(static_cast<std::uint16_t>(from + i));
    return v;
  };
  l.axis0 = {Group{0, 1, -160, -160, 0xFFFE, run(0, 16), true}, Group{0, 2, -150, -150, 0xFFFE, run(16, 12), true},
             Group{0, 3, -160, -160, 0xFFFE, run(28, 12), true}};
  l.axis1 = {Group{0, 4, -80, -80, 0xFFFE, run(40, 4), true}};
  return l;
}

}  // namespace imageb
