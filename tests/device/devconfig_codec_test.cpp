/*
 * Checks the conversion between a DevConfig record and its byte image in both directions.
 * Hand-written pairs fix the exact bytes, tables of small images probe the decoder's limits, and
 * seeded random records and damaged images cover the rest. Encode asks for the length before it
 * writes, and Decode works on a copy cut to the stated length. Records are compared as raw memory,
 * so they start from Cleared or Prefilled and may differ only in what the image carries. The
 * random tests use fixed seeds, so a failure can be repeated.
 */
#include "device/DevConfigCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfig.h"
#include "support/ExactBytes.h"

namespace {

using dev::ButtonInfo;
using dev::ButtonRect;
using dev::DevConfig;
using Bytes = std::vector<std::uint8_t>;

// What DecodeDevConfig returns once it has filled a record. It does not depend on the image; with
// a null record the call returns the image's total length instead.
constexpr int kDecoded = 15728;

// Clears every byte, because SameRecord compares whole records and the decoder leaves alone what
// an image does not mention.
DevConfig Cleared() {
  DevConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  return cfg;
}

// Writes the units without a closing 0, so shorter text over longer text would leave the old end
// in place. The caller keeps within the 32 units of the field. StoreU16 fixes the byte order and
// works at any alignment.
void SetUnits(void* field, std::u16string_view text) {
  auto* p = static_cast<std::uint8_t*>(field);
  for (std::size_t i = 0; i < text.size(); ++i) dev::StoreU16(p + 2 * i, text[i]);
}
void SetName(ButtonInfo& e, std::u16string_view text) {
  SetUnits(reinterpret_cast<std::uint8_t*>(&e) + offsetof(ButtonInfo, Name), text);
}
void SetEditor(DevConfig& cfg, std::u16string_view text) {
  SetUnits(reinterpret_cast<std::uint8_t*>(&cfg) + offsetof(DevConfig, Editor), text);
}
std::u16string Units(const void* field) {
  const auto* p = static_cast<const std::uint8_t*>(field);
  std::u16string s;
  // Ends at the first 0 unit or after 32 units; the index is tested before the load, so a field
  // without a 0 unit is not read past its end.
  for (std::size_t i = 0; i < 32 && dev::LoadU16(p + 2 * i) != 0; ++i) s += char16_t(dev::LoadU16(p + 2 * i));
  return s;
}
std::u16string NameOf(const ButtonInfo& e) {
  return Units(reinterpret_cast<const std::uint8_t*>(&e) + offsetof(ButtonInfo, Name));
}
std::u16string EditorOf(const DevConfig& cfg) {
  return Units(reinterpret_cast<const std::uint8_t*>(&cfg) + offsetof(DevConfig, Editor));
}
// The arguments go left, top, right, bottom, which is also the order of an entry's rectangle in
// the image.
void SetRect(ButtonInfo& e, std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b) {
  dev::StoreField(e, &ButtonInfo::Left, l);
  dev::StoreField(e, &ButtonInfo::Top, t);
  dev::StoreField(e, &ButtonInfo::Right, r);
  dev::StoreField(e, &ButtonInfo::Bottom, b);
}

Bytes Encode(const DevConfig& cfg) {
  // A null output makes the encoder only measure, and the second call must report the same length.
  const int length = dev::EncodeDevConfig(cfg, nullptr);
  // Filled with 0xEE so that a byte the encoder forgets to write does not pass for a zero.
  Bytes out(static_cast<std::size_t>(length), 0xEE);
  EXPECT_EQ(dev::EncodeDevConfig(cfg, out.data()), length);
  return out;
}

// Decodes from a heap copy of exactly `avail` bytes, so a read past the end is
// a sanitizer report.
int Decode(const Bytes& image, std::size_t avail, DevConfig* cfg) {
  const testsupport::ExactBytes exact(image.data(), avail);
  return dev::DecodeDevConfig(exact.data(), avail, cfg);
}
int Decode(const Bytes& image, DevConfig* cfg) { return Decode(image, image.size(), cfg); }

// Compares every byte, including unused entries and the units behind a name's end, so leftovers
// count as differences.
bool SameRecord(const DevConfig& a, const DevConfig& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- Records of the hand-written images ----

DevConfig DefaultsA() {
  DevConfig cfg;
  dev::MakeDefaultDevConfig('A', cfg);
  return cfg;
}
// Differs from the 'A' image in two setting bytes and in a tag 2 field holding 16, which makes it
// 32 bytes long instead of 28.
DevConfig DefaultsD() {
  DevConfig cfg;
  dev::MakeDefaultDevConfig('D', cfg);
  return cfg;
}
DevConfig CalRectAndEditor() {
  DevConfig cfg = DefaultsA();
  // Sets one calibration rectangle, seen in the image as count 1 at offset 25 and 60 more bytes
  // after the head.
  dev::MakeDefaultCalRect(cfg);
  dev::StoreField(cfg, &DevConfig::DeadContactsKillTime, std::uint16_t{16});
  // 20 units make tag 3 take 50 bytes: 4 for the date, 4 for the time, 40 for the text and 2 for
  // the 0 unit.
  SetEditor(cfg, u"ABCDEFGHIJKLMNOPQRST");
  return cfg;
}
// One side with three named entries. The encoder adds a name to the pool unless an earlier entry
// has an equal one, so "AB" and "B" go in and the second "AB" does not. Offsets are then looked up
// by first match, so "B" gets offset 2, inside "AB", although its own copy stands at 6.
DevConfig SharedPool() {
  DevConfig cfg = Cleared();
  cfg.ButtonRectCount = 1;
  ButtonRect& s = cfg.ButtonRects[0];
  s.AreaId = 1;
  s.ButtonPos = 3;
  s.ButtonRow = 1;
  s.ButtonCol = 3;
  // The two bytes of each number differ, so swapped bytes or swapped fields show up in the image.
  dev::StoreField(s, &ButtonRect::ButtonWidth, std::uint16_t{0x0102});
  dev::StoreField(s, &ButtonRect::ButtonHeight, std::uint16_t{0x0304});
  dev::StoreField(s, &ButtonRect::RectWidth, std::uint16_t{0x0506});
  dev::StoreField(s, &ButtonRect::RectHeight, std::uint16_t{0x0708});
  dev::StoreField(s, &ButtonRect::TouchCoordinateX, std::int16_t{0x1000});
  dev::StoreField(s, &ButtonRect::TouchCoordinateY, std::int16_t{0x2000});
  dev::StoreField(s, &ButtonRect::TouchHorCoordinateDx, std::int16_t{0x0100});
  dev::StoreField(s, &ButtonRect::TouchVerCoordinateDy, std::int16_t{0x0100});
  ButtonInfo* e = s.Buttons;
  // A broadcast entry brings 8 extra bytes, LPARAM and WPARAM, after all entries of its side. With
  // the window entry's 12 the group takes 24 + 3 * 12 + 8 + 8 + 12 = 88 bytes.
  e[0].KeyConfig = dev::KeyConfigBit::Broadcast;
  SetName(e[0], u"AB");
  SetRect(e[0], 1, 2, 3, 4);
  dev::StoreField(e[0], &ButtonInfo::LPARAM, std::int32_t{0x11});
  dev::StoreField(e[0], &ButtonInfo::WPARAM, std::int32_t{0x22});
  e[1].KeyConfig = dev::KeyConfigBit::Broadcast;
  SetName(e[1], u"B");
  SetRect(e[1], 5, 6, 7, 8);
  dev::StoreField(e[1], &ButtonInfo::LPARAM, std::int32_t{-1});
  dev::StoreField(e[1], &ButtonInfo::WPARAM, std::int32_t{5});
  e[2].KeyConfig = dev::KeyConfigBit::Window;
  SetName(e[2], u"AB");
  SetRect(e[2], 9, 10, 11, 12);
  // Only a window entry carries MsgId, and it comes before LPARAM and WPARAM in the extras.
  dev::StoreField(e[2], &ButtonInfo::MsgId, std::int32_t{0x400});
  dev::StoreField(e[2], &ButtonInfo::LPARAM, std::int32_t{7});
  dev::StoreField(e[2], &ButtonInfo::WPARAM, std::int32_t{8});
  return cfg;
}
// Covers the optional fields, a key side, a window side and a backup in one record. In the image
// the short tags come in the order 1, 4, 3, followed by the icon field and then the backup.
DevConfig BothKindsAndBackup() {
  DevConfig cfg = Cleared();
  cfg.ErrorAxisValueLimit = 0x0A;
  dev::StoreField(cfg, &DevConfig::ErrorLedSumParam, std::uint16_t{0x1234});
  dev::StoreField(cfg, &DevConfig::ErrorLedGroupParam, std::uint16_t{0x5678});
  cfg.MaxContactsLimit = 10;
  // With an empty editor name tag 3 is still written for the date and time, 10 bytes long: 8 for
  // the numbers and 2 for the 0 unit.
  dev::StoreField(cfg, &DevConfig::Date, std::uint32_t{20240131});
  dev::StoreField(cfg, &DevConfig::Time, std::uint32_t{123456});
  cfg.TouchRectCount = 1;
  // A touch rectangle travels as left, right, top, bottom, unlike an entry's rectangle; the four
  // values differ so that a mix-up is seen.
  dev::StoreField(cfg.TouchRects[0], &dev::TouchRect::Left, std::int16_t{-1});
  dev::StoreField(cfg.TouchRects[0], &dev::TouchRect::Right, std::int16_t{100});
  dev::StoreField(cfg.TouchRects[0], &dev::TouchRect::Top, std::int16_t{2});
  dev::StoreField(cfg.TouchRects[0], &dev::TouchRect::Bottom, std::int16_t{200});
  cfg.TouchRects[0].MaxContacts = 5;
  cfg.ButtonRectCount = 2;
  ButtonRect& s0 = cfg.ButtonRects[0];
  s0.ButtonRow = 1;
  s0.ButtonCol = 1;
  s0.Buttons[0].KeyConfig = dev::KeyConfigBit::KeyCombination | dev::KeyConfigBit::Ctrl;
  // The keys travel as Key1, Key3, Key2, so the image has 41 43 42.
  s0.Buttons[0].Key1 = 0x41;
  s0.Buttons[0].Key2 = 0x42;
  s0.Buttons[0].Key3 = 0x43;
  SetRect(s0.Buttons[0], -2, 3, 4, 5);
  ButtonRect& s1 = cfg.ButtonRects[1];
  s1.AreaId = 1;
  s1.ButtonPos = 2;
  s1.ButtonRow = 2;
  s1.ButtonCol = 1;
  // Without a name the entry has byte count 0 and offset 0, and the pool stays empty.
  s1.Buttons[0].KeyConfig = dev::KeyConfigBit::Window;  // without a name
  dev::StoreField(s1.Buttons[0], &ButtonInfo::MsgId, std::int32_t{0x12345678});
  dev::StoreField(s1.Buttons[0], &ButtonInfo::LPARAM, std::int32_t{1});
  dev::StoreField(s1.Buttons[0], &ButtonInfo::WPARAM, std::int32_t{2});
  // An entry of no kind still carries its rectangle but has no extras, so group 1 takes 24 + 2 *
  // 12 + 12 = 60 bytes.
  SetRect(s1.Buttons[1], 1, 1, 1, 1);  // an entry of no kind
  const std::uint8_t backup[] = {1, 2, 3, 4, 5};
  std::memcpy(cfg.ConfigBackup, backup, sizeof backup);
  dev::StoreField(cfg, &DevConfig::ConfigBackupLength, std::uint16_t{5});
  return cfg;
}

// Pairs a function that builds a record with the exact image expected for it.
struct Golden {
  const char* name;
  std::function<DevConfig()> record;
  Bytes image;
};

const std::vector<Golden>& Goldens() {
  // Each image starts with a 28-byte head: the total length in two bytes, low byte first, the
  // marker B2, the settings, and at offsets 25 to 27 the counts of calibration rectangles, touch
  // rectangles and a third count called G below. Rectangles of 60 and 9 bytes follow, then tagged
  // fields. A tag below 0x80 has a one-byte length, while 0x80 and 0x81 have two. The table is
  // built on the first call and also feeds the mutation test.
  static const std::vector<Golden> goldens = {
      {"empty", Cleared, {0x1C, 0x00, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"defaults A", DefaultsA, {0x1C, 0x00, 0xB2, 0x01, 0x05, 0x1F, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC4, 0x09,
                                 0x00, 0x00, 0x01, 0x00, 0x00, 0x7F, 0x05, 0x0D, 0xB8, 0x0B, 0xFF, 0x00, 0x00, 0x00}},
      {"defaults D", DefaultsD, {0x20, 0x00, 0xB2, 0x01, 0x05, 0x5F, 0x30, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0xC4, 0x09, 0x00, 0x00, 0x01, 0x00, 0x00, 0x7F, 0x05, 0x0D,
                                 0xB8, 0x0B, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x02, 0x10, 0x00}},
      {"calibration rectangle and editor",
       CalRectAndEditor,
       {0x90, 0x00, 0xB2, 0x01, 0x05, 0x1F, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC4, 0x09, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x7F, 0x05, 0x0D, 0xB8, 0x0B, 0xFF, 0x01, 0x00, 0x00,
        // calibration rectangle 0
        0x01, 0x00, 0x00, 0x7F, 0x05, 0x0D, 0xB8, 0x0B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x80, 0x07, 0x00, 0x00, 0x38, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x80, 0x07, 0x00, 0x00, 0x38, 0x04, 0x00, 0x00, 0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0x40, 0x00, 0x40, 0x00, 0xC0,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
        // tag 2
        0x02, 0x02, 0x10, 0x00,
        // tag 3, L = 50: date, time, 20 units, 0 unit
        0x03, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44, 0x00,
        0x45, 0x00, 0x46, 0x00, 0x47, 0x00, 0x48, 0x00, 0x49, 0x00, 0x4A, 0x00, 0x4B, 0x00, 0x4C, 0x00, 0x4D, 0x00,
        0x4E, 0x00, 0x4F, 0x00, 0x50, 0x00, 0x51, 0x00, 0x52, 0x00, 0x53, 0x00, 0x54, 0x00, 0x00, 0x00}},
      {"icon side with a shared pool",
       SharedPool,
       {0x89, 0x00, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x80, 0x6A, 0x00, 0x08, 0x00, 0x0A,
        0x00,                                                        // pool offset, pool size
        0x12, 0x00, 0x58, 0x00,                                      // group 0: offset 18, size 88
        0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00,  // "AB", "B"
        0x01, 0x03, 0x01, 0x03, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x00, 0x10, 0x00, 0x20, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x06, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00,
        0x04, 0x00, 0x02, 0x04, 0x02, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00,  // inside "AB"
        0x04, 0x06, 0x00, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00,              // shares "AB"
        0x11, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, 0x00,
        0x04, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}},
      {"entries of every kind and a backup",
       BothKindsAndBackup,
       {0xB2, 0x00, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0x64, 0x00, 0x02, 0x00, 0xC8, 0x00,
        0x05,                                                                    // touch rectangle
        0x01, 0x05, 0x0A, 0x34, 0x12, 0x78, 0x56,                                // tag 1
        0x04, 0x01, 0x0A,                                                        // tag 4
        0x03, 0x0A, 0x03, 0xD7, 0x34, 0x01, 0x40, 0xE2, 0x01, 0x00, 0x00, 0x00,  // tag 3
        0x80, 0x6C, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x24, 0x00, 0x30, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x01,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x11, 0x41, 0x43, 0x42, 0xFE, 0xFF, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00,  // Key1, Key3, Key2
        0x01, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 0x01, 0x00,
        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x81, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}},
  };
  return goldens;
}

TEST(DevConfigCodec, GoldenImagesEncodeAndDecodeByteForByte) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.name);
    const DevConfig record = g.record();
    EXPECT_EQ(Encode(record), g.image);
    // The probe with a null record must agree with the total length in the head.
    EXPECT_EQ(dev::DecodeDevConfig(g.image.data(), g.image.size(), nullptr), static_cast<int>(g.image.size()));
    DevConfig decoded = Cleared();
    // Decoding into a cleared record makes the comparison below also check that nothing else was
    // written.
    ASSERT_EQ(Decode(g.image, &decoded), kDecoded);
    EXPECT_TRUE(SameRecord(decoded, record));
  }
}

TEST(DevConfigCodec, KeySideGroupSize) {
  DevConfig cfg = Cleared();
  cfg.ButtonRectCount = 1;
  cfg.ButtonRects[0].ButtonRow = 2;
  cfg.ButtonRects[0].ButtonCol = 3;
  // All six names must vanish from the image. They do not survive a round trip either, so this
  // test looks only at the bytes.
  for (int i = 0; i < 6; ++i) {
    cfg.ButtonRects[0].Buttons[i].KeyConfig = dev::KeyConfigBit::KeyCombination;
    SetName(cfg.ButtonRects[0].Buttons[i], u"unused");  // a key entry has no pool name
  }
  const Bytes image = Encode(cfg);
  // Head 28, field head 3, directory 8, and a group of 24 + 6 * 12 = 96 bytes. The directory holds
  // pool offset and size, then offset and size of the one group, 4 bytes each pair.
  ASSERT_EQ(image.size(), 28u + 3 + 8 + 96);
  EXPECT_EQ(Bytes(image.begin() + 28, image.begin() + 39),
            (Bytes{0x80, 0x68, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x60, 0x00}));
}

TEST(DevConfigCodec, EqualBroadcastNamesShareOnePoolEntry) {
  DevConfig cfg = Cleared();
  cfg.ButtonRectCount = 2;
  // Sets the shape of all the sides; ButtonRectCount decides how many are encoded.
  for (ButtonRect& s : cfg.ButtonRects) s.ButtonRow = s.ButtonCol = 1;
  cfg.ButtonRects[0].Buttons[0].KeyConfig = dev::KeyConfigBit::Broadcast;
  cfg.ButtonRects[1].Buttons[0].KeyConfig = dev::KeyConfigBit::Broadcast;
  SetName(cfg.ButtonRects[0].Buttons[0], u"Go");
  SetName(cfg.ButtonRects[1].Buttons[0], u"Go");
  const Bytes image = Encode(cfg);
  // pool offset 12, pool size 6, groups at 18 and 18 + 44
  EXPECT_EQ(Bytes(image.begin() + 31, image.begin() + 49),
            (Bytes{0x0C, 0x00, 0x06, 0x00, 0x12, 0x00, 0x2C, 0x00, 0x3E, 0x00, 0x2C, 0x00, 0x47, 0x00, 0x6F, 0x00, 0x00,
                   0x00}));
  // 31 is the end of the field head, 18 the directory of 12 plus the pool of 6, and 24 the side
  // head. A group with one broadcast entry takes 24 + 12 + 8 = 44 bytes.
  const std::size_t entry0 = 31 + 18 + 24, entry1 = 31 + 18 + 44 + 24;
  // Kind 2, a name of 6 bytes with its 0 unit, pool offset 0. The second entry must hold the same
  // offset, though it belongs to another side.
  EXPECT_EQ(Bytes(image.begin() + entry0, image.begin() + entry0 + 4), (Bytes{0x02, 0x06, 0x00, 0x00}));
  EXPECT_EQ(Bytes(image.begin() + entry1, image.begin() + entry1 + 4), (Bytes{0x02, 0x06, 0x00, 0x00}));
}

TEST(DevConfigCodec, IsIconNameShared) {
  DevConfig cfg = SharedPool();
  const ButtonInfo* e = cfg.ButtonRects[0].Buttons;
  // Only earlier entries count, so the first holder of a name is not shared even though e[2]
  // repeats it.
  EXPECT_FALSE(dev::IsIconNameShared(cfg, e[0]));
  EXPECT_FALSE(dev::IsIconNameShared(cfg, e[1]));  // the tail of "AB" is not an equal name
  EXPECT_TRUE(dev::IsIconNameShared(cfg, e[2]));
  // With both bits set the entry is a key combination. It has no name to put into the pool, and
  // the function answers true for it although no earlier entry is called "B".
  cfg.ButtonRects[0].Buttons[1].KeyConfig = 0x03;  // key bit first
  EXPECT_TRUE(dev::IsIconNameShared(cfg, e[1]));
  // Broadcast and window both set: a message entry, so its name counts.
  cfg.ButtonRects[0].Buttons[0].KeyConfig = 0x06;
  EXPECT_TRUE(dev::IsIconNameShared(cfg, e[2]));
  cfg.ButtonRects[0].Buttons[0].KeyConfig = 0x00;  // an entry of no kind has no name
  EXPECT_FALSE(dev::IsIconNameShared(cfg, e[2]));

  // A prefix of an earlier name is a name of its own; names differing only in
  // the 32nd unit travel cut to the same 31 units, so they are equal.
  DevConfig other = SharedPool();
  ButtonInfo* o = other.ButtonRects[0].Buttons;
  SetName(o[1], u"A");
  EXPECT_FALSE(dev::IsIconNameShared(other, o[1]));
  // Fills all 32 units, so the field has no 0 unit. Changing index 31 makes no difference to the
  // shared name, while index 30 is the last unit that travels and does.
  std::u16string full(32, u'x');
  SetName(o[0], full);
  full[31] = u'y';
  SetName(o[2], full);
  EXPECT_TRUE(dev::IsIconNameShared(other, o[2]));
  full[30] = u'y';
  SetName(o[2], full);
  EXPECT_FALSE(dev::IsIconNameShared(other, o[2]));
}

TEST(DevConfigCodec, FindInStringPool) {
  const std::uint8_t pool[] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00};
  struct Row {
    std::u16string name;  // with its 0 unit
    std::size_t poolSize;
    int expected;
  };
  // Sizes are in bytes and the 0 unit is part of the search, so "A" is not found in "AB". A lone 0
  // unit is found at offset 4, the end of "AB". "AB" needs 6 bytes, so a pool of 6 holds it and
  // one of 5 does not.
  const Row rows[] = {
      {std::u16string(u"AB") + u'\0', 10, 0}, {std::u16string(u"B") + u'\0', 10, 2},  // inside "AB"
      {std::u16string(u"A") + u'\0', 10, -1}, {std::u16string(1, u'\0'), 10, 4},
      {std::u16string(u"B") + u'\0', 4, -1},  // would end past the pool
      {std::u16string(u"AB") + u'\0', 6, 0},  {std::u16string(u"AB") + u'\0', 5, -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(dev::FindInStringPool(pool, r.poolSize, r.name.data(), 2 * r.name.size()), r.expected);
  }
  // Odd offsets are not searched.
  const std::uint8_t odd[] = {0x00, 0x43, 0x00, 0x00, 0x00};
  // The four bytes do occur at offset 1 and end exactly with the buffer, so only the odd offset
  // rules them out.
  const char16_t c[] = {u'C', 0};
  EXPECT_EQ(dev::FindInStringPool(odd, sizeof odd, c, 4), -1);
}

// ---- Decoder bounds ----

// The 'A' defaults head with the given counts, then `tail`; the total length
// is that of the whole image unless `total` is given.
Bytes Image(std::uint8_t c, std::uint8_t t, std::uint8_t g, const Bytes& tail, int total = -1) {
  // The first two bytes are filled in below, once the size is known. The arguments c, t and g
  // become the three counts at offsets 25 to 27.
  Bytes img = {0x00, 0x00, 0xB2, 0x01, 0x05, 0x1F, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC4, 0x09,
               0x00, 0x00, 0x01, 0x00, 0x00, 0x7F, 0x05, 0x0D, 0xB8, 0x0B, 0xFF, c,    t,    g};
  img.insert(img.end(), tail.begin(), tail.end());
  // An explicit total lets a test state a length that disagrees with the bytes present.
  dev::StoreU16(img.data(), static_cast<std::uint16_t>(total < 0 ? img.size() : static_cast<std::size_t>(total)));
  return img;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Zeros(std::size_t n) { return Bytes(n, 0); }
Bytes Field80(const Bytes& data) {
  // The length takes two bytes, low byte first, and counts only the data behind it.
  return Cat({{0x80, static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8)}, data});
}
// A 24-byte side head with rows and columns.
Bytes SideHead(std::uint8_t area, std::uint8_t rows, std::uint8_t cols) {
  // Area, position, rows and columns, followed by 20 bytes that stay zero here.
  return Cat({{area, 0x00, rows, cols}, Zeros(20)});
}
// Kind 1, then Key1, Key3 and Key2, so Key2 is 0x22 and Key3 is 0x33, then the rectangle 1, 2, 3,
// 4.
const Bytes kKeyEntry = {0x01, 0x11, 0x33, 0x22, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};

// One image and what decoding it must return. The check looks at the record afterwards, and a row
// without one tests only the result.
struct DecodeRow {
  const char* what;
  Bytes image;
  int expected;
  std::function<void(const DevConfig&)> check = nullptr;
  std::size_t avail = 0;  // 0: the whole image
};

// Fields that an image leaves alone keep what the caller put there.
DevConfig Prefilled() {
  // The values are not zero, so a test can tell a field that was left alone from one that was
  // overwritten with zeros.
  DevConfig cfg = Cleared();
  SetEditor(cfg, u"Q");
  dev::StoreField(cfg, &DevConfig::ConfigBackupLength, std::uint16_t{2});
  cfg.ConfigBackup[0] = 0x5A;
  return cfg;
}

void RunRows(const std::vector<DecodeRow>& rows) {
  for (const DecodeRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t avail = row.avail ? row.avail : row.image.size();
    DevConfig cfg = Prefilled();
    ASSERT_EQ(Decode(row.image, avail, &cfg), row.expected);
    // A refused image must leave the caller's record exactly as it was, so the decoder has to find
    // such faults before it writes.
    if (row.expected != kDecoded) {
      const DevConfig untouched = Prefilled();
      EXPECT_TRUE(SameRecord(cfg, untouched));
    }
    if (row.check) row.check(cfg);
  }
}

TEST(DevConfigDecode, HeadBounds) {
  // A complete image of 28 bytes with no rectangles and no fields, from which several rows are
  // cut.
  const Bytes base = Image(0, 0, 0, {});
  struct ProbeRow {
    const char* what;
    Bytes image;
    std::size_t avail;
    int probe;
    int decode;
  };
  // The probe needs three bytes, the marker and a total of at least 4. It answers the total even
  // if fewer bytes are there or the counts are wrong. Decoding also needs the whole head and all
  // rectangles inside both the total and the available bytes, with at most 32, 32 and 4 in the
  // counts. A calibration rectangle with 59 of its 60 bytes is refused, as is a touch rectangle
  // ending at 97 when 96 are available.
  const ProbeRow rows[] = {
      {"fewer than 3 bytes", base, 2, -1, -1},
      {"wrong marker", Cat({{0x1C, 0x00, 0xB3}, Bytes(base.begin() + 3, base.end())}), 28, 0, 0},
      {"total 3", Image(0, 0, 0, {}, 3), 28, -1, -1},
      {"total 4", {0x04, 0x00, 0xB2, 0x01}, 4, 4, -1},
      {"fewer than 28 available", base, 27, 28, -1},
      {"total below 28", Image(0, 0, 0, {}, 27), 28, 27, -1},
      {"C = 33", Image(33, 0, 0, Zeros(33 * 60)), 28 + 33 * 60, 28 + 33 * 60, -1},
      {"T = 33", Image(0, 33, 0, Zeros(33 * 9)), 28 + 33 * 9, 28 + 33 * 9, -1},
      {"G = 5", Image(0, 0, 5, {}), 28, 28, -1},
      {"calibration rectangle beyond the image", Image(1, 0, 0, Zeros(59)), 87, 87, -1},
      {"touch rectangle beyond the available bytes", Image(1, 1, 0, Zeros(69)), 96, 97, -1},
      {"rectangles exactly fit", Image(32, 32, 4, Zeros(32 * 69)), 28 + 32 * 69, 28 + 32 * 69, kDecoded},
  };
  for (const ProbeRow& r : rows) {
    SCOPED_TRACE(r.what);
    const Bytes& image = r.image;
    EXPECT_EQ(Decode(image, r.avail, nullptr), r.probe);
    // A fresh record for each row, so a refused image can be compared with the prefilled state.
    DevConfig cfg = Prefilled();
    EXPECT_EQ(Decode(image, r.avail, &cfg), r.decode);
    if (r.decode != kDecoded) {
      EXPECT_TRUE(SameRecord(cfg, Prefilled()));
    }
  }
}

TEST(DevConfigDecode, TaggedFields) {
  // A field is a tag, a length and that many data bytes; here tag 4 sets the contact limit to 7.
  const Bytes maxContacts7 = {0x04, 0x01, 0x07};
  const Bytes kill16 = {0x02, 0x02, 0x10, 0x00};
  auto maxIs = [](int v) { return [v](const DevConfig& c) { EXPECT_EQ(c.MaxContactsLimit, v); }; };
  auto killIs = [](int v) {
    return [v](const DevConfig& c) { EXPECT_EQ(dev::LoadField(c, &DevConfig::DeadContactsKillTime), v); };
  };
  // Captures both checks by value, so the result stays valid after the helper returns.
  auto both = [](auto a, auto b) {
    return [a, b](const DevConfig& c) {
      a(c);
      b(c);
    };
  };
  // The date 20240131 and the time 123456, low byte first; tag 3 puts the editor name behind them.
  const Bytes dateTime = {0x03, 0xD7, 0x34, 0x01, 0x40, 0xE2, 0x01, 0x00};
  auto identify = [](std::u16string editor, std::uint32_t date) {
    return [editor, date](const DevConfig& c) {
      EXPECT_EQ(EditorOf(c), editor);
      EXPECT_EQ(dev::LoadField(c, &DevConfig::Date), date);
    };
  };
  // Both names take 64 bytes, which with the date and time gives the length 72. Only name31 has a
  // 0 unit, in the last place.
  Bytes name32, name31;
  for (int i = 0; i < 32; ++i) name32.insert(name32.end(), {0x61, 0x00});
  for (int i = 0; i < 31; ++i) name31.insert(name31.end(), {0x61, 0x00});
  name31.insert(name31.end(), {0x00, 0x00});
  auto backupIs = [](int length, std::uint8_t first) {
    return [length, first](const DevConfig& c) {
      EXPECT_EQ(dev::LoadField(c, &DevConfig::ConfigBackupLength), length);
      EXPECT_EQ(c.ConfigBackup[0], first);
    };
  };
  // 0x0800 is one more than the longest backup accepted and 0x07FF is that longest one.
  Bytes backup2048 = Cat({{0x81, 0x00, 0x08}, Bytes(2048, 0x77)});
  Bytes backup2047 = Cat({{0x81, 0xFF, 0x07}, Bytes(2047, 0x77)});

  // Faults in the tagged part do not fail the decode. The walk goes up to the smaller of total and
  // available bytes, steps over a field it cannot use by its length, and stops at one that is cut
  // off. With 31 of 35 bytes available, the contact limit at 28 to 30 is read and the kill time
  // behind it is not. In tag 3 the date is taken even when the name is empty or lacks its 0 unit;
  // the old name "Q" then stays.
  RunRows({
      {"trailing bytes beyond the total are not tags", Cat({Image(0, 0, 0, {}), maxContacts7}), kDecoded, maxIs(0)},
      {"the same bytes inside the total", Image(0, 0, 0, maxContacts7), kDecoded, maxIs(7)},
      {"total beyond the available bytes", Image(0, 0, 0, Cat({maxContacts7, kill16})), kDecoded,
       both(maxIs(7), killIs(0)), 31},
      {"unknown short tag skipped", Image(0, 0, 0, Cat({{0x09, 0x03, 0xAA, 0xBB, 0xCC}, maxContacts7})), kDecoded,
       maxIs(7)},
      {"unknown long tag skipped", Image(0, 0, 0, Cat({{0x90, 0x02, 0x00, 0xAA, 0xBB}, kill16})), kDecoded, killIs(16)},
      {"known tag of another length skipped", Image(0, 0, 0, Cat({{0x04, 0x02, 0x07, 0x08}, kill16})), kDecoded,
       both(maxIs(0), killIs(16))},
      {"truncated field ends the walk", Image(0, 0, 0, Cat({maxContacts7, {0x02, 0x02, 0x10}})), kDecoded,
       both(maxIs(7), killIs(0))},
      {"error limits", Image(0, 0, 0, {0x01, 0x05, 0x0A, 0x34, 0x12, 0x78, 0x56}), kDecoded,
       [](const DevConfig& c) {
         EXPECT_EQ(c.ErrorAxisValueLimit, 0x0A);
         EXPECT_EQ(dev::LoadField(c, &DevConfig::ErrorLedSumParam), 0x1234);
         EXPECT_EQ(dev::LoadField(c, &DevConfig::ErrorLedGroupParam), 0x5678);
       }},
      {"tag 3 shorter than 9", Image(0, 0, 0, Cat({{0x03, 0x08}, dateTime})), kDecoded, identify(u"Q", 0)},
      {"tag 3 of 9 bytes: no name unit", Image(0, 0, 0, Cat({{0x03, 0x09}, dateTime, {0x00}})), kDecoded,
       identify(u"Q", 20240131)},
      {"tag 3 with its 0 unit at index 0", Image(0, 0, 0, Cat({{0x03, 0x0C}, dateTime, {0, 0, 0x41, 0}})), kDecoded,
       identify(u"Q", 20240131)},
      {"tag 3 without a 0 unit in 32 units", Image(0, 0, 0, Cat({{0x03, 72}, dateTime, name32})), kDecoded,
       identify(u"Q", 20240131)},
      {"tag 3 with 31 units", Image(0, 0, 0, Cat({{0x03, 72}, dateTime, name31})), kDecoded,
       identify(std::u16string(31, u'a'), 20240131)},
      {"tag 3 with 2 units", Image(0, 0, 0, Cat({{0x03, 14}, dateTime, {0x78, 0, 0x79, 0, 0, 0}})), kDecoded,
       identify(u"xy", 20240131)},
      {"backup of length 0", Image(0, 0, 0, {0x81, 0x00, 0x00}), kDecoded, backupIs(2, 0x5A)},
      {"backup of length 2048", Image(0, 0, 0, backup2048), kDecoded, backupIs(2, 0x5A)},
      {"backup of length 2047", Image(0, 0, 0, backup2047), kDecoded, backupIs(2047, 0x77)},
  });
}

TEST(DevConfigDecode, IconSides) {
  auto sides = [](int count) { return [count](const DevConfig& c) { EXPECT_EQ(c.ButtonRectCount, count); }; };
  auto shape = [](int side, int rows, int cols) {
    return [=](const DevConfig& c) {
      EXPECT_EQ(c.ButtonRects[side].ButtonRow, rows);
      EXPECT_EQ(c.ButtonRects[side].ButtonCol, cols);
    };
  };
  auto all = [](std::vector<std::function<void(const DevConfig&)>> fs) {
    // Copies the list of checks, so it outlives the braces it was written in.
    return [fs](const DevConfig& c) {
      for (const auto& f : fs) f(c);
    };
  };
  auto keyEntry = [](int side, int i) {
    return [=](const DevConfig& c) {
      const ButtonInfo& e = c.ButtonRects[side].Buttons[i];
      EXPECT_EQ(e.KeyConfig, 0x01);
      EXPECT_EQ(e.Key1, 0x11);
      EXPECT_EQ(e.Key2, 0x22);
      // Key3 is the third byte and Key2 the fourth; 0x33 here and 0x22 above fail if the two are
      // swapped.
      EXPECT_EQ(e.Key3, 0x33);
      EXPECT_EQ(dev::LoadField(e, &ButtonInfo::Bottom), 4);
    };
  };
  auto nameIs = [](int side, int i, std::u16string name) {
    return [=](const DevConfig& c) { EXPECT_EQ(NameOf(c.ButtonRects[side].Buttons[i]), name); };
  };
  // One key side (group size 36) at data offset 8 with an empty pool.
  const Bytes oneKeySide = Cat({{0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x24, 0x00}, SideHead(1, 1, 1), kKeyEntry});
  const Bytes pool = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00};  // "AB"
  // A broadcast entry: name byte count, pool offset, rectangle 0.
  auto broadcast = [](std::uint8_t count, std::uint8_t offset) {
    // The name is given as a byte count and an offset into the pool; the remaining 8 bytes are the
    // rectangle.
    return Bytes{0x02, count, offset, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  };
  // LPARAM 1 and WPARAM 2, as they follow the entries of a side.
  const Bytes extras8 = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  // One side 1x1 broadcast: dir at 4, pool at 8 (6 bytes), group at 14, size 44.
  auto broadcastSide = [&](std::uint8_t count, std::uint8_t offset) {
    return Image(0, 0, 1,
                 Field80(Cat({{0x08, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x2C, 0x00},
                              pool,
                              SideHead(0, 1, 1),
                              broadcast(count, offset),
                              extras8})));
  };

  // Faults have two grades. If the directory, a group's size or its shape does not fit, the sides
  // end there and the count includes only those before it. If a single entry is bad, its side is
  // still counted but gets 0 rows and 0 columns, and decoding goes on. In "missing extras" the
  // group has 72 bytes: 24 + 3 * 12 leaves 12, the broadcast entry uses 8, and the window entry
  // finds 4 of the 12 it needs. A name without its 0 unit is not a fault; it reads as empty.
  RunRows({
      {"one key side", Image(0, 0, 1, Field80(oneKeySide)), kDecoded, all({sides(1), shape(0, 1, 1), keyEntry(0, 0)})},
      {"broadcast entry with its name", broadcastSide(6, 0), kDecoded,
       all({sides(1), shape(0, 1, 1), nameIs(0, 0, u"AB"),
            [](const DevConfig& c) {
              EXPECT_EQ(dev::LoadField(c.ButtonRects[0].Buttons[0], &ButtonInfo::LPARAM), 1);
              EXPECT_EQ(dev::LoadField(c.ButtonRects[0].Buttons[0], &ButtonInfo::WPARAM), 2);
            }})},
      {"name inside another name", broadcastSide(4, 2), kDecoded, nameIs(0, 0, u"B")},
      {"name byte count 0", broadcastSide(0, 0), kDecoded, all({shape(0, 1, 1), nameIs(0, 0, u"")})},
      {"name without its 0 unit in its byte count", broadcastSide(4, 0), kDecoded,
       all({shape(0, 1, 1), nameIs(0, 0, u"")})},
      {"name beyond the pool is a bad entry", broadcastSide(6, 2), kDecoded, all({sides(1), shape(0, 0, 0)})},
      {"name byte count above 64 is a bad entry", broadcastSide(66, 0), kDecoded, all({sides(1), shape(0, 0, 0)})},
      {"directory does not fit", Image(0, 0, 2, Field80(Bytes(oneKeySide.begin(), oneKeySide.begin() + 8))), kDecoded,
       sides(0)},
      {"pool beyond the field", Image(0, 0, 1, Field80({0x04, 0x00, 0x08, 0x00, 0x04, 0x00, 0x04, 0x00})), kDecoded,
       sides(0)},
      {"group size 20 stops the sides",
       Image(0, 0, 2,
             Field80(Cat({{0x0C, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x24, 0x00, 0x30, 0x00, 0x14, 0x00},
                          SideHead(1, 1, 1),
                          kKeyEntry,
                          Zeros(20)}))),
       kDecoded, all({sides(1), keyEntry(0, 0)})},
      {"group beyond the field stops the sides",
       Image(0, 0, 1, Field80(Cat({{0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x25, 0x00}, SideHead(1, 1, 1), kKeyEntry}))),
       kDecoded, sides(0)},
      {"more than 32 entries stops the sides",
       Image(0, 0, 1, Field80(Cat({{0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x24, 0x00}, SideHead(1, 11, 3), kKeyEntry}))),
       kDecoded, sides(0)},
      {"entries beyond the group stop the sides",
       Image(0, 0, 1,
             Field80(Cat({{0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x24, 0x00}, SideHead(1, 1, 2), kKeyEntry, kKeyEntry}))),
       kDecoded, sides(0)},
      {"missing extras: earlier entries kept, side counted, decoding goes on",
       Image(0, 0, 2,
             Field80(Cat({{0x0C, 0x00, 0x06, 0x00, 0x12, 0x00, 0x48, 0x00, 0x5A, 0x00, 0x24, 0x00},
                          pool,
                          SideHead(0, 1, 3),
                          kKeyEntry,
                          broadcast(6, 0),
                          {0x04, 0x06, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},  // window entry, 12 extras needed
                          extras8,
                          Zeros(4),
                          SideHead(1, 1, 1),
                          kKeyEntry}))),
       kDecoded,
       all({sides(2), shape(0, 0, 0), keyEntry(0, 0), nameIs(0, 1, u"AB"), shape(1, 1, 1), keyEntry(1, 0),
            [](const DevConfig& c) { EXPECT_EQ(c.ButtonRects[0].Buttons[2].KeyConfig, 0x04); }})},
      {"several kind bits: key first, then broadcast",
       Image(0, 0, 1,
             Field80(Cat({{0x08, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x38, 0x00},
                          pool,
                          SideHead(0, 1, 2),
                          {0x07, 0x11, 0x33, 0x22, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0x06, 0x06, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
                          extras8}))),
       kDecoded,
       all({shape(0, 1, 2), nameIs(0, 1, u"AB"),
            [](const DevConfig& c) {
              EXPECT_EQ(c.ButtonRects[0].Buttons[0].Key2, 0x22);
              // Kind bits 0x06 make a broadcast entry, so it takes 8 extra bytes and no MsgId;
              // WPARAM is the second number.
              EXPECT_EQ(dev::LoadField(c.ButtonRects[0].Buttons[1], &ButtonInfo::WPARAM), 2);
            }})},
      {"a second icon field is skipped", Image(0, 0, 1, Cat({Field80(oneKeySide), Field80(oneKeySide)})), kDecoded,
       sides(1)},
  });
}

// ---- Random records ----

class RecordGen {
 public:
  explicit RecordGen(std::uint32_t seed) : rng_(seed) {}

  std::uint32_t Next() { return rng_(); }
  // Gives 0 to n - 1, so n must not be 0.
  std::uint32_t Below(std::uint32_t n) { return rng_() % n; }
  template <typename T>
  T Maybe() {
    // Zero about one time in three, because optional fields that are zero get no tag and both
    // cases should occur.
    return Below(3) == 0 ? T{0} : static_cast<T>(rng_());
  }

  // Names from a two-letter alphabet, so equal names and tails are common.
  std::u16string Name(std::size_t maxLength) {
    std::u16string s(Below(static_cast<std::uint32_t>(maxLength) + 1), u'a');
    // About half the units are 'a' and most others 'b'. The rare random unit starts at 1, since a
    // 0 would end the name early and leave stray units behind it.
    for (char16_t& u : s) u = Below(2) ? u'a' : (Below(8) ? u'b' : static_cast<char16_t>(1 + Below(0xFFFF)));
    return s;
  }

  // Holds only what the image carries.
  DevConfig Record() {
    DevConfig c = Cleared();
    // At most 31 units, which leaves the last one of the field for the 0. Short names are drawn
    // three times out of four.
    SetEditor(c, Name(Below(4) == 0 ? 31 : 3));
    dev::StoreField(c, &DevConfig::Date, Maybe<std::uint32_t>());
    dev::StoreField(c, &DevConfig::Time, Maybe<std::uint32_t>());
    dev::StoreField(c, &DevConfig::FunSettings, Next());
    dev::StoreField(c, &DevConfig::ExpandSettings, static_cast<std::uint16_t>(Next()));
    c.ReportProtocol = static_cast<std::uint8_t>(Next());
    c.SmoothQuality = static_cast<std::uint8_t>(Next());
    c.SensitivityGrade = static_cast<std::uint8_t>(Next());
    c.SensitivityGradeEx = static_cast<std::uint8_t>(Next());
    dev::StoreField(c, &DevConfig::MaxPointSizeMM, static_cast<std::uint16_t>(Next()));
    dev::StoreField(c, &DevConfig::MinPointSizeMM, static_cast<std::uint16_t>(Next()));
    dev::StoreField(c, &DevConfig::ErrorLedSumParam, Maybe<std::uint16_t>());
    dev::StoreField(c, &DevConfig::ErrorLedGroupParam, Maybe<std::uint16_t>());
    c.ErrorAxisValueLimit = Maybe<std::uint8_t>();
    c.MaxContactsLimit = Maybe<std::uint8_t>();
    dev::StoreField(c, &DevConfig::DeadContactsKillTime, Maybe<std::uint16_t>());
    dev::StoreField(c, &DevConfig::IP, Next());
    dev::StoreField(c, &DevConfig::TUIO, static_cast<std::uint16_t>(Next()));
    dev::StoreField(c, &DevConfig::FLASH, static_cast<std::uint16_t>(Next()));
    // Mostly 0 to 2 rectangles, and one time in four anything up to the limit of 32.
    c.CalRectCount = static_cast<std::uint8_t>(Below(4) ? Below(3) : Below(33));
    c.TouchRectCount = static_cast<std::uint8_t>(Below(4) ? Below(3) : Below(33));
    // Only the counted rectangles are filled; bytes behind them would not travel and would break
    // the comparison.
    Fill(c.CalRects, sizeof(dev::CalRect) * c.CalRectCount);
    Fill(c.TouchRects, sizeof(dev::TouchRect) * c.TouchRectCount);
    c.ButtonRectCount = static_cast<std::uint8_t>(Below(5));
    for (std::size_t j = 0; j < c.ButtonRectCount; ++j) Side(c.ButtonRects[j]);
    // No backup two times out of three, otherwise a length from 0 to 63.
    const std::uint16_t backup = static_cast<std::uint16_t>(Below(3) ? 0 : Below(64));
    Fill(c.ConfigBackup, backup);
    dev::StoreField(c, &DevConfig::ConfigBackupLength, backup);
    return c;
  }

 private:
  void Fill(void* p, std::size_t n) {
    auto* b = static_cast<std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(Next());
  }
  void Side(ButtonRect& s) {
    // Randomises the whole side head first; the rows and columns are then replaced with values in
    // range.
    Fill(&s, dev::kButtonRectHeadSize);
    s.ButtonRow = static_cast<std::uint8_t>(Below(9));
    // Keeps rows times columns at 32 or less: 5 rows allow up to 6 columns. With 0 rows there are
    // no entries, so any column count will do.
    s.ButtonCol = static_cast<std::uint8_t>(s.ButtonRow ? Below(32 / s.ButtonRow + 1) : Below(40));
    const std::size_t n = std::size_t{s.ButtonRow} * s.ButtonCol;
    for (std::size_t i = 0; i < n; ++i) {
      ButtonInfo& e = s.Buttons[i];
      const std::uint8_t kinds[] = {0x01, 0x02, 0x04, 0x00};
      // One time in four random bits are added, which may change the kind.
      e.KeyConfig = static_cast<std::uint8_t>(kinds[Below(4)] | (Below(4) == 0 ? Next() : 0));
      SetRect(e, static_cast<std::int16_t>(Next()), static_cast<std::int16_t>(Next()),
              static_cast<std::int16_t>(Next()), static_cast<std::int16_t>(Next()));
      // Works from the final bits rather than from the kind drawn above, and fills only the fields
      // that kind carries.
      switch (dev::IconKindOf(e.KeyConfig)) {
        case dev::IconKind::KeyCombination:
          e.Key1 = static_cast<std::uint8_t>(Next());
          e.Key2 = static_cast<std::uint8_t>(Next());
          e.Key3 = static_cast<std::uint8_t>(Next());
          break;
        case dev::IconKind::Window:
          dev::StoreField(e, &ButtonInfo::MsgId, static_cast<std::int32_t>(Next()));
          // A window entry is a broadcast entry plus MsgId, so the name and the two parameters are
          // shared.
          [[fallthrough]];
        case dev::IconKind::Broadcast:
          SetName(e, Name(Below(8) == 0 ? 31 : 3));
          dev::StoreField(e, &ButtonInfo::LPARAM, static_cast<std::int32_t>(Next()));
          dev::StoreField(e, &ButtonInfo::WPARAM, static_cast<std::int32_t>(Next()));
          break;
        // Nothing beyond the rectangle travels for an entry of no kind.
        case dev::IconKind::None: break;
      }
    }
  }
  std::mt19937 rng_;
};

TEST(DevConfigCodec, RandomRecordsRoundTrip) {
  RecordGen gen(20240131);
  int withIcons = 0, withSharedNames = 0;
  for (int k = 0; k < 10000; ++k) {
    const DevConfig record = gen.Record();
    const Bytes image = Encode(record);
    ASSERT_EQ(dev::LoadU16(image.data()), image.size());
    DevConfig decoded = Cleared();
    ASSERT_EQ(Decode(image, &decoded), kDecoded) << k;
    ASSERT_TRUE(SameRecord(decoded, record)) << k;
    // Encoding the decoded record again must give the same bytes, including pool order and
    // offsets.
    ASSERT_EQ(Encode(decoded), image) << k;
    withIcons += record.ButtonRectCount != 0;
    for (std::size_t j = 0; j < record.ButtonRectCount; ++j)
      for (std::size_t i = 0; i < std::size_t{record.ButtonRects[j].ButtonRow} * record.ButtonRects[j].ButtonCol; ++i) {
        const ButtonInfo& e = record.ButtonRects[j].Buttons[i];
        // Key entries are left out because IsIconNameShared answers true for them without any
        // name, and empty names are left out as well.
        if (dev::IconKindOf(e.KeyConfig) != dev::IconKind::KeyCombination && dev::IsIconNameShared(record, e) &&
            !NameOf(e).empty()) {
          ++withSharedNames;
        }
      }
  }
  // Makes sure the generator still reaches these cases. Four of five counts drawn are not 0, so
  // about 8000 records with sides are expected.
  EXPECT_GT(withIcons, 5000);
  EXPECT_GT(withSharedNames, 10000);
}

TEST(DevConfigCodec, CorruptedRecordStillEncodesToAnImageThatDecodes) {
  DevConfig cfg = DefaultsA();
  // Every count is above its limit, and the encoder is expected to cut them to 32, 32 and 4.
  cfg.CalRectCount = 40;
  cfg.TouchRectCount = 255;
  cfg.ButtonRectCount = 9;
  std::u16string full(32, u'E');  // no 0 unit in the field
  SetEditor(cfg, full);
  // Longer than the 2047 bytes a backup may have, so it is dropped rather than cut and the decoded
  // length is 0.
  dev::StoreField(cfg, &DevConfig::ConfigBackupLength, std::uint16_t{3000});
  for (int j = 0; j < 4; ++j) {
    ButtonRect& s = cfg.ButtonRects[j];
    // Rows are cut to 32 and columns to what 32 entries allow: 255 by 255 becomes 32 by 1, and 7
    // by 9 becomes 7 by 4, since 32 / 7 is 4.
    s.ButtonRow = static_cast<std::uint8_t>(j == 3 ? 255 : 7);
    s.ButtonCol = static_cast<std::uint8_t>(j == 3 ? 255 : 9);
    for (int i = 0; i < 32; ++i) {
      ButtonInfo& e = s.Buttons[i];
      e.KeyConfig = i % 2 ? dev::KeyConfigBit::Broadcast : dev::KeyConfigBit::Window;
      // The first two units encode entry and side, so all names differ and none can share a pool
      // entry, which makes the pool large.
      full[0] = static_cast<char16_t>(u'A' + i);
      full[1] = static_cast<char16_t>(u'A' + j);
      SetName(e, full);
    }
  }
  const Bytes image = Encode(cfg);
  EXPECT_LE(image.size(), dev::kMaxImageSize);
  DevConfig decoded = Cleared();
  ASSERT_EQ(Decode(image, &decoded), kDecoded);
  EXPECT_EQ(decoded.CalRectCount, 32);
  EXPECT_EQ(decoded.TouchRectCount, 32);
  EXPECT_EQ(decoded.ButtonRectCount, 4);
  EXPECT_EQ(EditorOf(decoded), std::u16string(31, u'E'));
  EXPECT_EQ(dev::LoadField(decoded, &DevConfig::ConfigBackupLength), 0);
  for (int j = 0; j < 4; ++j) {
    const ButtonRect& s = decoded.ButtonRects[j];
    EXPECT_EQ(s.ButtonRow, j == 3 ? 32 : 7);
    EXPECT_EQ(s.ButtonCol, j == 3 ? 1 : 4);
    const std::size_t n = std::size_t{s.ButtonRow} * s.ButtonCol;
    for (std::size_t i = 0; i < n; ++i) {
      // The 32nd unit is lost because the image always closes a name with a 0 unit.
      std::u16string expected(31, u'E');
      expected[0] = static_cast<char16_t>(u'A' + i);
      expected[1] = static_cast<char16_t>(u'A' + j);
      EXPECT_EQ(NameOf(s.Buttons[i]), expected);
    }
  }
  // Once the limits have been applied, another round trip changes nothing.
  EXPECT_EQ(Encode(decoded), image);
}

// ---- Mutated images ----

TEST(DevConfigDecode, MutatedImagesStayInBounds) {
  std::vector<Bytes> seeds;
  for (const Golden& g : Goldens()) seeds.push_back(g.image);
  RecordGen gen(7);
  // The hand-written images are topped up to 12 seeds with random ones that have at least one
  // side, so the icon field is hit often.
  while (seeds.size() < 12) {
    const DevConfig r = gen.Record();
    if (r.ButtonRectCount != 0) seeds.push_back(Encode(r));
  }

  std::mt19937 rng(12345);
  DevConfig cfg;
  Bytes image;
  for (int k = 0; k < 100000; ++k) {
    image = seeds[rng() % seeds.size()];
    const unsigned flips = rng() % 5;
    for (unsigned f = 0; f < flips; ++f) {
      // Counts and lengths are the interesting bytes; hit the head more often.
      const std::size_t at = rng() % 2 ? rng() % std::min<std::size_t>(image.size(), 48) : rng() % image.size();
      // Either replaces the byte or flips a single bit, which keeps a count or length close to its
      // old value.
      image[at] = rng() % 2 ? static_cast<std::uint8_t>(rng())
                            : static_cast<std::uint8_t>(image[at] ^ (1u << (rng() % 8)));
    }
    std::size_t avail = image.size();
    // An image without changes always gets a random length from 0 to its full size, and a changed
    // one does so a third of the time.
    if (flips == 0 || rng() % 3 == 0) avail = rng() % (image.size() + 1);

    const int probe = Decode(image, avail, nullptr);
    // A positive probe must be the total in the head, however damaged the rest is.
    if (probe > 0) ASSERT_EQ(probe, dev::LoadU16(image.data()));
    else ASSERT_TRUE(probe == 0 || probe == -1);

    // The record is reused across rounds, so it is cleared to keep earlier results out of the
    // checks.
    std::memset(&cfg, 0, sizeof cfg);
    const int r = Decode(image, avail, &cfg);
    ASSERT_TRUE(r == -1 || r == 0 || r == kDecoded) << r;
    if (r != kDecoded) continue;
    // Once decoding succeeds the record must obey the limits, whatever the image said.
    ASSERT_LE(cfg.CalRectCount, 32);
    ASSERT_LE(cfg.TouchRectCount, 32);
    ASSERT_LE(cfg.ButtonRectCount, 4);
    ASSERT_LE(dev::LoadField(cfg, &DevConfig::ConfigBackupLength), 2047);
    for (std::size_t j = 0; j < cfg.ButtonRectCount; ++j)
      ASSERT_LE(cfg.ButtonRects[j].ButtonRow * cfg.ButtonRects[j].ButtonCol, 32);
    // The new image is not compared with the damaged one, which may hold unknown tags or unused
    // bytes. It only has to be stable: decoding and encoding it once more must give the same
    // bytes.
    if (k % 8 == 0) {  // what was decoded encodes again to an image that decodes
      const Bytes again = Encode(cfg);
      DevConfig back = Cleared();
      ASSERT_EQ(Decode(again, &back), kDecoded);
      ASSERT_EQ(Encode(back), again);
    }
  }
}

}  // namespace
