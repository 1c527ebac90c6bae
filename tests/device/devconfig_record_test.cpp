/*
 * Pins down the byte layout of the device record and the results of the functions that fill,
 * shorten, encode and back it up. Most tests start from a record built by Defaults, change a few
 * fields, call one function and compare raw bytes with literal little-endian sequences, so a moved
 * field or a changed default shows up as a byte difference. The backup tests take their records
 * from RecordWithImageLength where they need an exact encoded size, on either side of the
 * 2047-byte limit.
 */
#include "device/DevConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"

namespace {

using dev::DevConfig;

// Copies n raw bytes starting at a byte offset from p, so later writes to the object don't alter
// the result. The caller must keep offset + n inside the object. The braced return picks the
// iterator-range constructor, because pointers don't convert to byte values.
std::vector<std::uint8_t> RecordBytes(const void* p, std::size_t offset, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p) + offset;
  return {b, b + n};
}

DevConfig Defaults(char series) {
  DevConfig cfg;
  std::memset(&cfg, 0xEE, sizeof cfg);  // the defaults must clear everything
  dev::MakeDefaultDevConfig(series, cfg);
  return cfg;
}

TEST(DevConfigLayout, KeyCodesAndNameShareTheEntryArea) {
  dev::ButtonInfo e{};
  e.Key1 = 0x41;
  e.Key2 = 0x42;
  e.Key3 = 0x43;
  EXPECT_EQ(RecordBytes(&e, 12, 3), (std::vector<std::uint8_t>{0x41, 0x42, 0x43}));
  // Name starts at byte 12, where the key codes are, so 'Z' (0x005A) replaces Key1 with 0x5A and
  // Key2 with 0. The last of the 32 two-byte characters is at 12 + 31 * 2 = 74.
  e.Name[0] = u'Z';
  e.Name[31] = 0x1234;
  EXPECT_EQ(RecordBytes(&e, 12, 2), (std::vector<std::uint8_t>{0x5A, 0x00}));
  EXPECT_EQ(RecordBytes(&e, 74, 2), (std::vector<std::uint8_t>{0x34, 0x12}));
  // Fields of a record at an odd address go through the byte-order helpers.
  alignas(4) std::uint8_t buf[1 + sizeof(DevConfig)] = {};
  // With buf aligned to 4, buf + 1 is certain to be odd, whatever the stack layout.
  auto* cfg = reinterpret_cast<DevConfig*>(buf + 1);
  dev::StoreField(cfg->ButtonRects[3].Buttons[31], &dev::ButtonInfo::MsgId, std::int32_t{-2});
  // The terms are the shift of 1, the start of ButtonRects, three rectangles of 2840 bytes (a
  // 24-byte head and 32 entries of 88), the head of the fourth, 31 entries, and MsgId at byte 84
  // of the last one.
  EXPECT_EQ(RecordBytes(buf, 1 + 2316 + 3 * 2840 + 24 + 31 * 88 + 84, 4),
            (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(DevConfigDefaults, PerSeriesLetter) {
  struct Row {
    char series;
    std::uint32_t fun;
    std::uint16_t killTime;
  };
  // 'D' counts in either case, while 'H' and a null letter give the same values as 'A'.
  for (const Row& row : {Row{'A', 0x101F05, 0}, Row{'D', 0x305F05, 16}, Row{'d', 0x305F05, 16}, Row{'H', 0x101F05, 0},
                         Row{'\0', 0x101F05, 0}}) {
    SCOPED_TRACE(row.series);
    const DevConfig cfg = Defaults(row.series);
    EXPECT_EQ(dev::LoadField(cfg, &DevConfig::FunSettings), row.fun);
    EXPECT_EQ(dev::LoadField(cfg, &DevConfig::DeadContactsKillTime), row.killTime);

    // Everything else, byte for byte: 0 except the listed fields.
    std::vector<std::uint8_t> expected(sizeof(DevConfig), 0);
    // FunSettings is stored low byte first: 0x305F05 becomes 05 5F 30. The fourth byte, at 75,
    // stays 0 for both values in the table.
    expected[72] = row.fun & 0xFF;
    expected[73] = (row.fun >> 8) & 0xFF;
    expected[74] = (row.fun >> 16) & 0xFF;
    expected[78] = 1;     // ReportProtocol
    expected[79] = 0xFF;  // SmoothQuality
    expected[82] = 0xC4;  // MaxPointSizeMM 2500
    expected[83] = 0x09;
    // One byte is enough here because the kill times are 0 and 16; a value above 255 would also
    // need byte 93.
    expected[92] = static_cast<std::uint8_t>(row.killTime);
    const std::uint8_t outputs[] = {0x01, 0x00, 0x00, 0x7F, 0x05, 0x0D, 0xB8, 0x0B};
    std::memcpy(&expected[96], outputs, sizeof outputs);
    EXPECT_EQ(RecordBytes(&cfg, 0, sizeof cfg), expected);
  }
}

TEST(DevConfigDefaults, DefaultCalRectBytes) {
  DevConfig cfg = Defaults('A');
  cfg.CalRects[1].Protocol = 9;  // other rectangles stay as they are
  dev::MakeDefaultCalRect(cfg);
  EXPECT_EQ(cfg.CalRectCount, 1);
  const std::vector<std::uint8_t> expected = {
      0x01, 0x00, 0x00, 0x7F, 0x05, 0x0D, 0xB8, 0x0B,  // TUIO address, TUIO, FLASH
      0x05, 0x00, 0x00, 0x00,                          // Protocol from FunSettings, ids
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // monitor area
      0x80, 0x07, 0x00, 0x00, 0x38, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // virtual screen
      0x80, 0x07, 0x00, 0x00, 0x38, 0x04, 0x00, 0x00, 0x0F, 0x0F, 0x0F, 0x0F,                          // stretches
      0x00, 0x40, 0x00, 0x40,                                                                          // origin
      0x00, 0xC0, 0x00, 0x00,  // horizontal vector
      0x00, 0x00, 0x00, 0x40,  // vertical vector
  };
  // Calibration rectangles start at byte 107 and take 60 bytes each. The size 80 07 / 38 04 reads
  // as 1920 by 1080, and the horizontal vector's 0xC000 is -16384 as a signed 16-bit number.
  EXPECT_EQ(RecordBytes(&cfg, 107, 60), expected);
  EXPECT_EQ(cfg.CalRects[1].Protocol, 9);

  // The record's own outputs are copied.
  dev::StoreField(cfg, &DevConfig::IP, std::uint32_t{0xC0A80102});
  dev::StoreField(cfg, &DevConfig::TUIO, std::uint16_t{0x8001});
  dev::StoreField(cfg, &DevConfig::FLASH, std::uint16_t{0x8002});
  dev::StoreField(cfg, &DevConfig::FunSettings, std::uint32_t{0x305F87});
  dev::MakeDefaultCalRect(cfg);
  // Protocol is the low byte of FunSettings, so 0x305F87 gives 0x87 with its top bit kept.
  EXPECT_EQ(RecordBytes(&cfg, 107, 9),
            (std::vector<std::uint8_t>{0x02, 0x01, 0xA8, 0xC0, 0x01, 0x80, 0x02, 0x80, 0x87}));
}

TEST(ShortSettings, DefaultsEncodeToTheWireForm) {
  dev::ShortSettings s;
  dev::MakeShortSettings(Defaults('A'), s);
  std::uint8_t wire[18];
  std::memset(wire, 0xEE, sizeof wire);
  // A null buffer asks only for the length. The second call writes the bytes, and the 0xEE fill
  // exposes any that it skips.
  EXPECT_EQ(dev::EncodeShortSettings(s, nullptr), 18);
  EXPECT_EQ(dev::EncodeShortSettings(s, wire), 18);
  EXPECT_EQ(std::vector<std::uint8_t>(wire, wire + 18),
            (std::vector<std::uint8_t>{0x12, 0x00, 0xB2, 0xFF, 0x00, 0x00, 0xC4, 0x09, 0x00, 0x00, 0x05, 0x1F, 0x10,
                                       0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(ShortSettings, StretchesOnlyFromAUsedCalRect) {
  DevConfig cfg = Defaults('D');
  cfg.SensitivityGrade = 3;
  cfg.SensitivityGradeEx = 4;
  dev::StoreField(cfg, &DevConfig::MinPointSizeMM, std::uint16_t{0x0102});
  cfg.CalRects[0].StretchLeft = -3;
  cfg.CalRects[0].StretchRight = 4;
  cfg.CalRects[0].StretchTop = -128;
  cfg.CalRects[0].StretchBottom = 127;

  dev::ShortSettings s;
  std::uint8_t wire[18];
  dev::MakeShortSettings(cfg, s);
  dev::EncodeShortSettings(s, wire);
  // CalRectCount is still 0, so the four stretches encode as zeros although CalRects[0] holds
  // values. The two sensitivity grades, the maximum and minimum point sizes and FunSettings come
  // through regardless.
  EXPECT_EQ(std::vector<std::uint8_t>(wire, wire + 18),
            (std::vector<std::uint8_t>{0x12, 0x00, 0xB2, 0xFF, 0x03, 0x04, 0xC4, 0x09, 0x02, 0x01, 0x05, 0x5F, 0x30,
                                       0x00, 0x00, 0x00, 0x00, 0x00}));

  cfg.CalRectCount = 1;
  dev::MakeShortSettings(cfg, s);
  dev::EncodeShortSettings(s, wire);
  // Once the rectangle counts as used, its stretches fill the last four bytes in the order left,
  // right, top, bottom, as signed bytes: -3 is FD and -128 is 80.
  EXPECT_EQ(std::vector<std::uint8_t>(wire + 14, wire + 18), (std::vector<std::uint8_t>{0xFD, 0x04, 0x80, 0x7F}));
}

// A record whose image is `length` bytes: 32 calibration rectangles, touch
// rectangles and the short tags 4 and 1 make up the length.
DevConfig RecordWithImageLength(int length) {
  DevConfig cfg = Defaults('A');  // 28 bytes
  cfg.CalRectCount = 32;          // 1,948
  // Touch rectangles add 9 bytes each, so the remainder must divide by 9. For 2047 it is 99, or 11
  // rectangles. For 2048 it is 100, so the two tags take 10 bytes and 10 rectangles take the other
  // 90. Lengths that leave any other remainder fail the check below.
  int rest = length - 1948;
  if (rest % 9 == 1) {
    cfg.ErrorAxisValueLimit = 1;  // tag 1: 7 bytes
    cfg.MaxContactsLimit = 1;     // tag 4: 3 bytes
    rest -= 10;
  }
  cfg.TouchRectCount = static_cast<std::uint8_t>(rest / 9);
  // EXPECT is needed because the fatal ASSERT macros return without a value and so can't be used
  // in a function that returns a record.
  EXPECT_EQ(rest % 9, 0);
  EXPECT_EQ(dev::EncodeDevConfig(cfg, nullptr), length);
  return cfg;
}

TEST(StoreConfigBackup, AcceptsUpTo2047Bytes) {
  DevConfig cfg = RecordWithImageLength(2047);
  ASSERT_EQ(dev::StoreConfigBackup(cfg), 2047);
  EXPECT_EQ(dev::LoadField(cfg, &DevConfig::ConfigBackupLength), 2047);

  DevConfig back;
  // The comparison below covers the whole record, so bytes that decoding might leave alone must
  // have a known value.
  std::memset(&back, 0, sizeof back);
  ASSERT_EQ(dev::DecodeDevConfig(cfg.ConfigBackup, 2047, &back), 15728);
  // The stored image carries no backup of its own, so the decoded record has an empty one. The
  // backup and its length are cleared in a copy before the two are compared.
  DevConfig withoutBackup = cfg;
  std::memset(withoutBackup.ConfigBackup, 0, sizeof withoutBackup.ConfigBackup);
  dev::StoreField(withoutBackup, &DevConfig::ConfigBackupLength, std::uint16_t{0});
  EXPECT_EQ(std::memcmp(&back, &withoutBackup, sizeof back), 0);
}

TEST(StoreConfigBackup, AnEarlierBackupIsLeftOutOfTheNewOne) {
  DevConfig cfg = Defaults('D');
  // The 'D' defaults take 28 fixed bytes plus a 4-byte tag 2 for the non-zero kill time.
  ASSERT_EQ(dev::StoreConfigBackup(cfg), 32);
  cfg.MaxContactsLimit = 7;
  // Without the earlier backup the image is 32 + 3 bytes (tag 4), not 32 + 3 + 35.
  ASSERT_EQ(dev::StoreConfigBackup(cfg), 35);
  // The first two bytes hold the total length, 0x23 = 35. After the 28 fixed bytes, each tag is
  // its number, a value length and the value: 04 01 07 for MaxContactsLimit, then 02 02 10 00 for
  // the kill time of 16. Tag 4 comes before tag 2.
  const std::vector<std::uint8_t> expected = {0x23, 0x00, 0xB2, 0x01, 0x05, 0x5F, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0xC4, 0x09, 0x00, 0x00, 0x01, 0x00, 0x00, 0x7F, 0x05, 0x0D, 0xB8, 0x0B,
                                              0xFF, 0x00, 0x00, 0x00, 0x04, 0x01, 0x07, 0x02, 0x02, 0x10, 0x00};
  EXPECT_EQ(RecordBytes(cfg.ConfigBackup, 0, 35), expected);
}

TEST(StoreConfigBackup, TooLargeKeepsTheEarlierBackup) {
  DevConfig cfg = RecordWithImageLength(2048);
  const std::uint8_t earlier[] = {0xAA, 0xBB, 0xCC};
  std::memcpy(cfg.ConfigBackup, earlier, sizeof earlier);
  dev::StoreField(cfg, &DevConfig::ConfigBackupLength, std::uint16_t{3});
  // Comparing against a full copy shows that a refused backup changes no byte of the record,
  // neither the old backup nor its length.
  const DevConfig before = cfg;
  EXPECT_EQ(dev::StoreConfigBackup(cfg), -1);
  EXPECT_EQ(std::memcmp(&cfg, &before, sizeof cfg), 0);

  // With no earlier backup, the refusal must leave the length at its default of 0.
  DevConfig empty = RecordWithImageLength(2048);
  EXPECT_EQ(dev::StoreConfigBackup(empty), -1);
  EXPECT_EQ(dev::LoadField(empty, &DevConfig::ConfigBackupLength), 0);
}

}  // namespace
