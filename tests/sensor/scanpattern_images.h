// Scan-pattern images assembled by hand, byte by byte, for the reader tests.
// Frames are tiny so every node and beam can be checked against a table.
#pragma once
#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

namespace spimages {

using Image = std::vector<std::uint8_t>;

inline Image Hex(std::string_view text) {
  Image out;
  int nibble = -1;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

inline void Put16(Image& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Image& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

struct Sections {
  Image s1, s2, s3;
};

// The 30-byte image head in front of three touching sections.
inline Image Assemble(const Sections& s) {
  Image img(30, 0);
  img[0] = 7;
  img[1] = 1;
  const std::uint32_t o2 = 30 + static_cast<std::uint32_t>(s.s1.size());
  const std::uint32_t o3 = o2 + static_cast<std::uint32_t>(s.s2.size());
  const std::uint32_t total = o3 + static_cast<std::uint32_t>(s.s3.size());
  Put32(img, 2, total);
  Put32(img, 6, 30);
  Put32(img, 10, static_cast<std::uint32_t>(s.s1.size()));
  Put32(img, 14, o2);
  Put32(img, 18, static_cast<std::uint32_t>(s.s2.size()));
  Put32(img, 22, o3);
  Put32(img, 26, static_cast<std::uint32_t>(s.s3.size()));
  img.insert(img.end(), s.s1.begin(), s.s1.end());
  img.insert(img.end(), s.s2.begin(), s.s2.end());
  img.insert(img.end(), s.s3.begin(), s.s3.end());
  return img;
}

// Section 1: series type, X, Y, then the board triplets. Drive defaults
// D0..D8 = 0A..12, element size 10, gap 2, margins 5, 5, 6, 6.
inline Image HeadSection(std::uint8_t type, std::uint16_t x, std::uint16_t y, std::string_view triplets,
                         std::uint8_t count) {
  Image s = Hex(
      "00 00000000 00000000 00000000 01 00 0000 0000 0400 0200 00 00 0000 0000"
      "0A0B0C0D0E0F101112 0A 02"
      "0000 0000 0000 0000 0000 0000 0000 0000"
      "0000000000000000000000000000000000000000"
      "0500 0500 0600 0600 04");
  s[13] = type;
  Put16(s, 19, x);
  Put16(s, 21, y);
  s[84] = count;
  const Image t = Hex(triplets);
  s.insert(s.end(), t.begin(), t.end());
  return s;
}

// Four sides, X = 4, Y = 2; ring C1 C0 A0 A1 A2 A3 D0 D1 B3 B2 B1 B0.
// Boards: C id 1, A id 2, D id 3, B id 4, all with board number 0.
inline constexpr std::string_view kFourSidedBoards = "010002 020004 030002 040004";

// Series type 1, written out whole: six beams in two blocks; beam 2 is in no
// group; beam 5's receiver is named by board id 0xFF.
inline Image R7A2Image() {
  return Hex(
      // head: format 7, 1, total 287, sections (30, 97), (127, 100), (227, 60)
      "07 01 1F010000 1E000000 61000000 7F000000 64000000 E3000000 3C000000"
      // section 1
      "00 00000000 00000000 00000000 01 00 0000 0000 0400 0200 00 00 0000 0000"
      "0A0B0C0D0E0F101112 0A 02"
      "0000 0000 0000 0000 0000 0000 0000 0000"
      "0000000000000000000000000000000000000000"
      "0500 0500 0600 0600 04 010002 020004 030002 040004"
      // section 2: N = 2 blocks {drive, attributes, codes, M}
      "000000 02"
      "01020304 24000000 34000000 0300 0000"
      "05060708 44000000 54000000 0300 0000"
      "20000020 02000000 FEFFFFFF 00000000"  // attributes of block 0
      "00020004 01020104 03020204 FFFFFFFF"  // codes: B0>A0, B1>A1, B2>A3
      "0A000040 01000000 04000000 00000000"  // attributes of block 1
      "01010103 00010003 00FF0304 FFFFFFFF"  // codes: D0>C0, D1>C1, B3>(any board, 0, 0)
      // section 3: B0, h 2, L 4, head {d 8, u 40}, block {B0B0, cos 16384}
      "B0 02 0400 08 28 B0B0 0040 0600 02 01"
      "00 01 00 00 0000 0000 FEFF 0000 0100 FFFF"  // axis 0, kind 1: beams 0, 1
      "00 07 00 00 0000 0000 FEFF 0500 FFFF"       // axis 0, kind 7: beam 5
      "00 04 02 00 0000 0000 FEFF 0300 0400 FFFF"  // axis 1, kind 4, level 2: beams 3, 4
  );
}

// R7A2's groups after their head (beam count 6, two groups on axis 0, one
// on axis 1).
inline constexpr std::string_view kR7A2Groups =
    "0600 02 01"
    "00 01 00 00 0000 0000 FEFF 0000 0100 FFFF"
    "00 07 00 00 0000 0000 FEFF 0500 FFFF"
    "00 04 02 00 0000 0000 FEFF 0300 0400 FFFF";

// Series type 7 in the form its engine reads: R7A2's sections 1 and 2 (the
// series type 7) and a section 3 with the whole 30-byte geometry head (d 8,
// u 40, the given zone grid) and a table block of 346 bytes and `records`
// 32-byte zone-cell records (-1: one a cell), then `groups` (hex).
inline Sections R7G0Sections(std::string_view groups, std::uint8_t columns = 0, std::uint8_t rows = 0,
                             int records = -1) {
  const Image whole = R7A2Image();
  Sections s{Image(whole.begin() + 30, whole.begin() + 127), Image(whole.begin() + 127, whole.begin() + 227), {}};
  s.s1[13] = 7;
  const int cells = records >= 0 ? records : columns * rows;
  Image& t = s.s3;
  t = Hex("B0 1E 0000 08 28 00 00 38FF C800 88FF 7800 60FF A000 B0FF 5000 60FF B0FF 4001 A000");
  t.push_back(columns);
  t.push_back(rows);
  Put16(t, 2, static_cast<std::uint32_t>(346 + 32 * cells));
  t.push_back(0xB0), t.push_back(0xB0);
  for (int k = 0; k < 46; ++k) t.push_back(0), t.push_back(static_cast<std::uint8_t>(0x40 - k / 4));
  for (int r = 0; r < 252; ++r) t.push_back(static_cast<std::uint8_t>(r * 45 / 251));
  for (int k = 0; k < cells; ++k) {
    const Image rec = Hex("00000000 00000000 00000000 00000000 0000 0000 1000 1000 0000 0000 1000 1000");
    t.insert(t.end(), rec.begin(), rec.end());
    t[t.size() - 32 + static_cast<std::size_t>(k / 8)] = static_cast<std::uint8_t>(1u << (k % 8));
  }
  const Image g = Hex(groups);
  t.insert(t.end(), g.begin(), g.end());
  return s;
}

// The same frame, series type 2: B0>A0 and D0>C0 in one block.
inline Sections R7C1Sections() {
  return {HeadSection(2, 4, 2, kFourSidedBoards, 4),
          Hex("000000 01 01020304 14000000 20000000 0200 0000"
              "06000000 00000020 00000000"
              "80000001 4100C100 FFFFFFFF"),
          Hex("B0 02 0400 08 28 B0B0 0040 0200 01 01"
              "00 01 00 00 0000 0000 FEFF 0000 FFFF"
              "00 04 00 00 0000 0000 FEFF 0100 FFFF")};
}

// Two sides, X = 8: board id 1 (number 0) on A, board id 2 (number 8) on B.
// Series 3 and 5: A0 and B7 receive, the rest emit with one-hot channels.
inline Sections R7D1Sections(std::uint8_t type) {
  return {HeadSection(type, 8, 1, "010008 020808", 2),
          Hex("33 22 C008 4024 0824 FFFF"),  // B0>A0, A7>B7, A4>B7
          Hex("B0 02 0400 08 28 B0B0 0040 0300 01 00"
              "00 01 00 00 0000 0000 FEFF 0000 0200 FFFF")};
}

// Two sides, X = 9, a frame size without its own table: board 0 on A,
// board 1 on B (series 9).
inline Sections R7J0Sections() {
  return {HeadSection(9, 9, 1, "000009 010009", 2),
          Hex("0000 44 55 2712 0092 0112 FFFF"),  // B0>A0, A1>B8, A2>A0
          Hex("B0 02 0400 08 28 B0B0 0040 0300 01 00"
              "00 01 00 00 0000 0000 FEFF 0000 0100 0200 FFFF")};
}

// Two sides, X = 6, board variant 0: id 0x01 (number 0) on A, id 0x02
// (number 7) on B; the first element of each X side disabled by the head.
// One long-form group.
inline Sections R7E1Sections(std::uint8_t type) {
  Sections s{HeadSection(type, 6, 1, "010006 020706", 2),
             Hex("000000 01 01020304 0C000000"
                 "4002 8580 03 00 0102030405060708090A0B0C0D0E0F10"  // A5 < B4
                 "8182 4200 00 00 00000000000000000000000000000000"  // B5 < A0
                 "FFFF FFFF 000000000000000000000000000000000000"),
             Hex("B0 02 0400 08 28 B0B0 0040 0200 01 00"
                 "80 01 00 000000000000000000000000000000 FEFF 000000000000000000000000"
                 "00 00 0000 000000000000000000000000"
                 "05 00 0100 000000000000000000000000"
                 "00 00 FFFF 000000000000000000000000")};
  Put16(s.s1, 40, 1);
  return s;
}

// The four-sided frame as series 8: board numbers 0, 6, 0, 8.
inline Sections R8A1Sections() {
  return {HeadSection(8, 4, 2, "010002 020604 030002 040804", 4),
          Hex("000000 02 01 8A 33 22 0200 05 06 77 66 0100"
              "9000 2040 02 00 AABBCCDD000000000000000000000011"  // B0>A0, head 0
              "0050 0010 00 01 00000000000000000000000000000000"  // D1>C1, head 1
              "9500 2640 07 00 00000000000000000000000000000000"  // B3>A3, head 0
              "FFFF FFFF 000000000000000000000000000000000000"),
          Hex("B0 02 0400 08 28 B0B0 0040 0300 01 01"
              "00 01 00 00 0000 0000 FEFF 0000 0200 FFFF"
              "00 04 00 00 0000 0000 FEFF 0100 FFFF")};
}

}  // namespace spimages
