// The shortcut-icon editor's record logic: side blocks against bytes written
// by hand, key capture, the number edits, reading a block back into the grid,
// the checks of Save and OK, and the record OK writes.
#include "pagelogic/ShortcutIcons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/ByteOrder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the raw bytes of a record, so that a test compares the full layout, including fields it
// does not name.
Bytes BytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return Bytes(b, b + n);
}
// Writes the low byte first by shifting, so the expected bytes do not depend on the byte order of
// the machine running the test. PutU32 does the same for four bytes.
void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The low bits of keyConfig give the kind of icon (0x01 keys, 0x02 broadcast, 0x04 window message)
// and the high four bits the modifiers. So 0x31 is a key icon with Ctrl (0x10) and Shift (0x20).
ui::IconRow KeyRow(std::uint8_t keyConfig, std::uint16_t key1, std::uint16_t key2 = 0) {
  ui::IconRow r{};
  r.KeyConfig = keyConfig;
  r.Key1 = key1;
  r.Key2 = key2;
  return r;
}
// The name is copied without its terminator; the zeroed row supplies it, so the name must be
// shorter than the Name field. Note the argument order: message id, WPARAM, LPARAM.
ui::IconRow MessageRow(std::uint8_t keyConfig, const char16_t* name, std::uint32_t msg, std::uint32_t w,
                       std::uint32_t l) {
  ui::IconRow r{};
  r.MessageSet = 1;
  r.KeyConfig = keyConfig;
  std::memcpy(r.Name, name, std::char_traits<char16_t>::length(name) * 2);
  r.MsgId = msg;
  r.WPARAM = w;
  r.LPARAM = l;
  return r;
}

// Widens char by char, which is correct for ASCII text alone.
std::u16string U16(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Sizes and spacings go in as tenths of what the record stores: width 20 becomes 200 and spacing 5
// becomes 50. The lefts are then 0, 200 + 50 = 250 and 450 + 50 = 500, and the strip ends at 700.
TEST(ShortcutSideBlock, TopSideOfThreeKeyIconsIsWrittenByteForByte) {
  dev::ButtonRect block;
  std::memset(&block, 0xEE, sizeof block);  // entries beyond the count stay as they were
  const ui::IconRow rows[3] = {KeyRow(0x31, 0x04), KeyRow(0x01, 0x3A), KeyRow(0x11, 0x1E, 0x1F)};
  const int spacing[3] = {5, 5, 0};
  ASSERT_TRUE(ui::BuildSideBlock(block, ui::IconSideTop, 3, 20, 15, rows, spacing));

  Bytes want = BytesOf(&block, sizeof block);  // the 0xEE tail and coefficients
  // A top side is one row of three columns, hence 0x01, 0x03; the left side in the next test has
  // them as 0x02, 0x01. The last two pairs are the size of the strip, 700 by 150.
  const std::uint8_t head[12] = {0xB1, 0x01, 0x01, 0x03, 200, 0, 150, 0, 0xBC, 0x02, 150, 0};  // 700 = 0x2BC
  std::memcpy(want.data(), head, sizeof head);
  // `want` began as a copy of the built block, so these bytes must be set by hand; otherwise the
  // coefficients would be compared with themselves.
  for (std::size_t i = 12; i < 24; ++i) want[i] = 0xEE;  // coefficients untouched
  const std::uint16_t lefts[3] = {0, 250, 500};
  const std::uint16_t rights[3] = {200, 450, 700};
  const std::uint8_t keyConfig[3] = {0x31, 0x01, 0x11};
  const std::uint8_t key1[3] = {0x04, 0x3A, 0x1E};
  const std::uint8_t key2[3] = {0x00, 0x00, 0x1F};
  for (std::size_t i = 0; i < 3; ++i) {
    // The entries start at byte 24 and take 88 bytes each, so these three begin at 24, 112 and
    // 200.
    const std::size_t e = 24 + 88 * i;
    // The block was filled with 0xEE beforehand, so expecting zeros here means that BuildSideBlock
    // has to clear a used entry in full before filling it.
    std::fill(want.begin() + static_cast<long>(e), want.begin() + static_cast<long>(e + 88), 0);
    PutU16(want, e + 0, lefts[i]);
    PutU16(want, e + 2, 0);
    PutU16(want, e + 4, rights[i]);
    PutU16(want, e + 6, 150);
    want[e + 8] = keyConfig[i];
    // A row holds its keys in 16 bits, but the record gives them one byte each, side by side.
    want[e + 12] = key1[i];
    want[e + 13] = key2[i];
  }
  EXPECT_EQ(BytesOf(&block, sizeof block), want);
}

// The record puts LPARAM before WPARAM, the reverse of the row. The broadcast row is given the id
// 0x99 on purpose: a broadcast stores no id, so its bytes at 84 must stay zero.
TEST(ShortcutSideBlock, MessageIconsKeepTheirNameAndNumbersInTheRecordsOrder) {
  dev::ButtonRect block{};
  const ui::IconRow rows[2] = {MessageRow(0x02, u"Go", 0x99, 0x11223344, 0x55667788),
                               MessageRow(0x04, u"Ab", 0x0401, 7, 9)};
  const int spacing[2] = {3, 0};
  ASSERT_TRUE(ui::BuildSideBlock(block, ui::IconSideLeft, 2, 10, 12, rows, spacing));

  // The block started zeroed, so this one comparison covers the coefficients and the unused
  // entries as well.
  Bytes want(sizeof block, 0);
  const std::uint8_t head[12] = {0xB0, 0x00, 0x02, 0x01, 100, 0, 120, 0, 100, 0, 0x0E, 0x01};  // 270 = 0x10E
  std::memcpy(want.data(), head, sizeof head);
  // Broadcast: name, LPARAM at 76, WPARAM at 80; no message id.
  std::size_t e = 24;
  PutU16(want, e + 4, 100);
  PutU16(want, e + 6, 120);
  want[e + 8] = 0x02;
  want[e + 12] = 'G';
  want[e + 14] = 'o';
  PutU32(want, e + 76, 0x55667788);
  PutU32(want, e + 80, 0x11223344);
  // Window message: the same with its id at 84; y runs on by height + spacing.
  e = 24 + 88;
  // The left side stacks its icons: the first ends at y = 120, the spacing of 3 adds 30, and the
  // second runs from 150 to 270.
  PutU16(want, e + 2, 150);
  PutU16(want, e + 4, 100);
  PutU16(want, e + 6, 270);
  want[e + 8] = 0x04;
  want[e + 12] = 'A';
  want[e + 14] = 'b';
  PutU32(want, e + 76, 9);
  PutU32(want, e + 80, 7);
  PutU32(want, e + 84, 0x0401);
  EXPECT_EQ(BytesOf(&block, sizeof block), want);
}

// Edges are stored in 16 bits, up to 65535. Here 32 icons and 31 gaps of 9990 come to 629370.
TEST(ShortcutSideBlock, AStripLongerThanTheRecordHoldsIsRefusedAndTheBlockKept) {
  dev::ButtonRect block{};
  block.AreaId = 0x42;
  std::vector<ui::IconRow> rows(32, KeyRow(1, 4));
  std::vector<int> spacing(32, 999);
  EXPECT_FALSE(ui::BuildSideBlock(block, ui::IconSideBottom, 32, 999, 10, rows.data(), spacing.data()));
  EXPECT_EQ(block.AreaId, 0x42);
  // With AreaId and ButtonRow both untouched, the length has to be checked before the first write
  // into the block.
  EXPECT_EQ(block.ButtonRow, 0);
}

// A KeyDown carries the modifier bits, the keys held and the key going down. The modifiers come
// out in the fixed order Ctrl, Alt, Shift, WIN, whatever the order held. In "two keys", Esc comes
// first in the table and becomes Key1, and Z, just pressed, becomes Key2; if Esc is itself the key
// pressed, there is no second key and Z is dropped.
TEST(ShortcutKeys, CaptureTable) {
  namespace KB = dev::KeyConfigBit;
  const struct {
    const char* what;
    ui::KeyDown key;
    const char* text;
    std::uint8_t keyConfig;
    std::uint16_t key1, key2;
  } cases[] = {
      {"modifier chord",
       {KB::Ctrl | KB::Shift, {ui::Vk::Control, ui::Vk::Shift, 0x41}, 0x41},
       "Ctrl+Shift+A",
       0x31,
       0x04,
       0},
      {"keypad key", {0, {0x61}, 0x61}, "1", 0x01, 0x1E, 0},
      {"lone modifier", {KB::Ctrl, {ui::Vk::Control}, ui::Vk::Control}, "Ctrl", 0x11, 0, 0},
      {"every modifier in order",
       {KB::Win | KB::Shift | KB::Alt | KB::Ctrl, {0x70}, 0x70},
       "Ctrl+Alt+Shift+WIN+F1",
       0xF1,
       0x3A,
       0},
      // Key1 is the first held key in table order, Key2 the key going down.
      {"two keys", {0, {0x1B, 0x5A}, 0x5A}, "Esc+Z", 0x01, 0x29, 0x1D},
      {"the later key first in the table", {0, {0x5A, 0x1B}, 0x1B}, "Esc", 0x01, 0x29, 0},
      {"tab", {0, {0x09}, 0x09}, "Tab", 0x01, 0x2B, 0},
      // A key outside the table (F13) still starts the row over.
      {"key outside the table", {0, {0x7C}, 0x7C}, "", 0x01, 0, 0},
      {"key outside the table with a modifier", {KB::Ctrl, {ui::Vk::Control, 0x7C}, 0x7C}, "Ctrl", 0x11, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row starts out as a broadcast, so the checks below show that a capture removes the old
    // message kind and name, even if the key is not in the table.
    ui::IconRow row = MessageRow(0x02, u"old", 1, 2, 3);
    const std::u16string text = ui::CaptureKey(c.key, row);
    EXPECT_EQ(text, U16(c.text));
    EXPECT_EQ(row.KeyConfig, c.keyConfig);
    EXPECT_EQ(std::uint16_t{row.Key1}, c.key1);
    EXPECT_EQ(std::uint16_t{row.Key2}, c.key2);
    EXPECT_EQ(row.MessageSet, 0);
    EXPECT_EQ(row.Name[0], 0);
    EXPECT_EQ(ui::KeyComboText(row), text);  // what Read shows again
  }
}

// Several entries may share a usage, and the lookup by usage returns the first. The order of the
// table is therefore part of its meaning, and the size and last entry are pinned here: inserting
// or moving a key can change what a stored icon reads back as.
TEST(ShortcutKeys, UsagesReadBackAsTheirFirstTableEntry) {
  EXPECT_STREQ(ui::KeyOfUsage(0x46)->name, "Prt");
  EXPECT_EQ(ui::KeyOfVk(0x2C)->usage, 0x46u);  // PrtSc stores the same usage
  EXPECT_STREQ(ui::KeyOfUsage(0x2E)->name, "+");
  // Usage 0 stands for an unused key slot, so it must not find an entry.
  EXPECT_EQ(ui::KeyOfUsage(0), nullptr);
  EXPECT_EQ(ui::kShortcutKeyTable.size(), 93u);
  EXPECT_STREQ(ui::kShortcutKeyTable[92].name, "Z");
}

// A `max` of 0 means no upper limit, which is why 999 is taken there. A refused number is put back
// to the previous value if there is one, so 40 over a limit of 32 returns 3; with a previous value
// of 0 the field is emptied. Text that is not a number empties it even if a previous value exists.
// An empty text is no error and counts as 0.
TEST(ShortcutNumberEdits, CountWidthAndHeightRules) {
  using A = ui::NumberEdit;
  const struct {
    const char* text;
    int previous, max;
    A::Action action;
    int value;
  } cases[] = {
      {"", 5, 32, A::Take, 0},      {"7", 0, 32, A::Take, 7},  {"32", 3, 32, A::Take, 32}, {"40", 3, 32, A::PutBack, 3},
      {"40", 0, 32, A::Empty, 0},   {"0", 0, 32, A::Empty, 0}, {"3a", 3, 32, A::Empty, 0}, {"0", 12, 0, A::PutBack, 12},
      {"999", 12, 0, A::Take, 999}, {"05", 0, 32, A::Take, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const A r = ui::OnNumberEdit(U16(c.text), c.previous, c.max);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.value, c.value);
  }
  EXPECT_EQ(ui::SpacingValue(u"12"), 12);
  // Spacing is read leniently: text that is no number gives 0, and a negative value passes
  // through.
  EXPECT_EQ(ui::SpacingValue(u"x"), 0);
  EXPECT_EQ(ui::SpacingValue(u"-4"), -4);
}

// The icon count is rows times columns: a zeroed block gives 0 and 3 by 11 gives 33, one more than
// the 32 rows allowed.
TEST(ShortcutGrid, AnEmptyOrOversizedBlockCannotBeRead) {
  dev::ButtonRect block{};
  EXPECT_FALSE(ui::LoadSideIntoGrid(block, ui::IconSideTop));
  block.ButtonRow = 3;
  block.ButtonCol = 11;  // 33 icons
  EXPECT_FALSE(ui::LoadSideIntoGrid(block, ui::IconSideTop));
}

TEST(ShortcutGrid, ABuiltBlockReadsBackWithTextsTypesAndSpacings) {
  // One horizontal and one vertical side, because the spacing is not stored but has to be worked
  // out from the gaps along the strip. On top, the first icon ends at 200 and the second starts at
  // 250, so the gap of 50 reads back as 5. The last icon has no neighbour and gets 0.
  for (std::uint8_t side : {ui::IconSideTop, ui::IconSideRight}) {
    SCOPED_TRACE(side);
    dev::ButtonRect block{};
    const ui::IconRow rows[3] = {KeyRow(0x31, 0x04), MessageRow(0x02, u"Go", 0, 1, 2),
                                 MessageRow(0x04, u"Ab", 0x10, 0xA, 0xB)};
    const int spacing[3] = {5, 7, 0};
    ASSERT_TRUE(ui::BuildSideBlock(block, side, 3, 20, 15, rows, spacing));
    // The third icon was built as a window message (0x04); with 0x01 added it must load as a key
    // icon.
    block.Buttons[2].KeyConfig |= 0x01;  // several kind bits: the lowest wins
    const std::optional<ui::SideGrid> g = ui::LoadSideIntoGrid(block, side);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->count, 3);
    EXPECT_EQ(g->width, 20);
    EXPECT_EQ(g->height, 15);
    EXPECT_EQ(g->rows[0].text, u"Ctrl+Shift+A");
    EXPECT_EQ(g->rows[0].type, ui::kTypeKeys);
    // The record keeps just the usage 0x04; the virtual key 0x41 is looked up again on loading.
    EXPECT_EQ(std::uint16_t{g->rows[0].row.Key1Vk}, 0x41);
    // The text lists name, message id, WPARAM and LPARAM, which is not the order of the record.
    EXPECT_EQ(g->rows[1].text, u"Go,0x0,0x1,0x2");
    EXPECT_EQ(g->rows[1].type, ui::kTypeBroadcast);
    EXPECT_EQ(g->rows[1].row.MessageSet, 1);
    EXPECT_EQ(g->rows[2].type, ui::kTypeKeys);
    std::vector<int> spacings;
    for (const ui::GridRow& r : g->rows) spacings.push_back(r.spacing);
    EXPECT_EQ(spacings, (std::vector<int>{5, 7, 0}));
  }
}

// 0x08 is none of the three kinds. The block still loads, and the row is marked as not known
// instead of failing the whole side.
TEST(ShortcutGrid, AnUnknownKindLeavesTheRowAsItIs) {
  dev::ButtonRect block{};
  block.ButtonRow = 1;
  block.ButtonCol = 1;
  block.Buttons[0].KeyConfig = 0x08;
  const std::optional<ui::SideGrid> g = ui::LoadSideIntoGrid(block, ui::IconSideTop);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->rows[0].known);
  EXPECT_EQ(g->rows[0].type, ui::kTypeNone);
}

// The checks run side, count, width, height, then row by row: type, value, spacing. Most cases
// spoil a later field as well, so they fail if the order changes. An empty result means that all
// is filled in.
TEST(ShortcutSave, TheFirstFailingFieldWins) {
  ui::SaveInputs full;
  full.sideSelected = true;
  full.countEmpty = full.widthEmpty = full.heightEmpty = false;
  full.count = 2;
  // Every row is made valid, including those past the count of 2, so a reported problem can come
  // from nothing but the case's own change.
  for (auto& r : full.rows) r = {ui::kTypeBroadcast, false, false};
  EXPECT_FALSE(ui::ValidateSave(full));
  const struct {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers. Each one spoils a
    // fresh copy of `full`.
    void (*spoil)(ui::SaveInputs&);
    ui::SaveField field;
    int row;
    std::uint32_t nameId;
  } cases[] = {
      {"side",
       [](ui::SaveInputs& i) {
         i.sideSelected = false;
         i.countEmpty = true;
       },
       ui::SaveField::Side, 0, 284},
      {"count",
       [](ui::SaveInputs& i) {
         i.countEmpty = true;
         i.widthEmpty = true;
       },
       ui::SaveField::Count, 0, 298},
      {"width",
       [](ui::SaveInputs& i) {
         i.widthEmpty = true;
         i.heightEmpty = true;
       },
       ui::SaveField::Width, 0, 299},
      {"height",
       [](ui::SaveInputs& i) {
         i.heightEmpty = true;
         i.rows[0].type = -1;
       },
       ui::SaveField::Height, 0, 300},
      {"row type before value",
       [](ui::SaveInputs& i) {
         i.rows[1].type = -1;
         i.rows[1].valueEmpty = true;
       },
       ui::SaveField::RowType, 1, 296},
      {"value names its type",
       [](ui::SaveInputs& i) {
         // Row 0 lacks a value and row 1 a type. Row 0 is reported, so a row is checked to its end
         // before the next one. The id 292 belongs to the broadcast type set in `full`.
         i.rows[0].valueEmpty = true;
         i.rows[1].type = -1;
       },
       ui::SaveField::RowValue, 0, 292},
      {"spacing", [](ui::SaveInputs& i) { i.rows[1].spacingEmpty = true; }, ui::SaveField::RowSpacing, 1, 301},
      {"rows past the count are not looked at",
       [](ui::SaveInputs& i) {
         i.rows[2].type = -1;
         i.rows[0].spacingEmpty = true;
       },
       ui::SaveField::RowSpacing, 0, 301},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::SaveInputs in = full;
    c.spoil(in);
    const std::optional<ui::SaveProblem> p = ui::ValidateSave(in);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->field, c.field);
    EXPECT_EQ(p->row, c.row);
    EXPECT_EQ(p->nameId, c.nameId);
  }
}

// A saved, calibrated block of one side.
dev::ButtonRect SavedBlock(std::uint8_t side, std::int16_t coefficient) {
  dev::ButtonRect b{};
  const ui::IconRow rows[2] = {KeyRow(1, 4), KeyRow(1, 5)};
  const int spacing[2] = {2, 0};
  // An EXPECT, because ASSERT macros return without a value and cannot be used in a function that
  // returns something.
  EXPECT_TRUE(ui::BuildSideBlock(b, side, 2, 10, 10, rows, spacing));
  // A coefficient of 0 makes the block count as saved but not calibrated; any other value used
  // here makes it calibrated.
  b.TouchCoordinateX = coefficient;
  return b;
}

// The ticked sides are checked one after the other, and the first with a problem is reported,
// whichever problem it is. Bottom was never saved, but that shows up only once Right, which comes
// before it, is calibrated.
TEST(ShortcutOk, NotSavedIsToldBeforeNotCalibratedInTheWriteOrder) {
  auto work = std::make_unique<dev::DevConfig>();
  std::memset(work.get(), 0, sizeof *work);
  work->ButtonRects[ui::IconSideTop] = SavedBlock(ui::IconSideTop, 0);      // saved, not calibrated
  work->ButtonRects[ui::IconSideRight] = SavedBlock(ui::IconSideRight, 0);  // saved, not calibrated
  std::optional<ui::OkProblem> p = ui::CheckSidesForOk(*work, ui::SideFlag::Top | ui::SideFlag::Bottom);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->textId, ui::kTextNotCalibrated);  // top comes before bottom
  EXPECT_EQ(p->flag, ui::SideFlag::Top);
  p = ui::CheckSidesForOk(*work, ui::SideFlag::Right | ui::SideFlag::Bottom);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->textId, ui::kTextNotCalibrated);
  EXPECT_EQ(p->flag, ui::SideFlag::Right);
  work->ButtonRects[ui::IconSideRight].TouchCoordinateX = 9;
  p = ui::CheckSidesForOk(*work, ui::SideFlag::Right | ui::SideFlag::Bottom);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->textId, ui::kTextNotSaved);
  EXPECT_EQ(p->flag, ui::SideFlag::Bottom);
  // Top is still not calibrated, but it is not ticked and so does not matter.
  EXPECT_FALSE(ui::CheckSidesForOk(*work, ui::SideFlag::Right));
}

// The device packs its sides from record 0 on, while the work copy keeps each side at its own
// index. WorkFromDevice spreads the records out by ButtonPos and returns the sides found;
// ComposeDeviceRecord packs the ticked ones again.
TEST(ShortcutOk, TheRecordTakesTheTickedSidesInOrderAndAnUnchangedOneIsNotWritten) {
  auto device = std::make_unique<dev::DevConfig>();
  auto work = std::make_unique<dev::DevConfig>();
  auto out = std::make_unique<dev::DevConfig>();
  std::memset(device.get(), 0, sizeof *device);
  // The frame holds only a top side, in record 0.
  device->ButtonRectCount = 1;
  device->ButtonRects[0] = SavedBlock(ui::IconSideTop, 3);
  device->TouchRectCount = 2;
  EXPECT_EQ(ui::WorkFromDevice(*device, *work), ui::SideFlag::Top);
  EXPECT_EQ(std::memcmp(&work->ButtonRects[ui::IconSideTop], &device->ButtonRects[0], sizeof(dev::ButtonRect)), 0);
  ui::ComposeDeviceRecord(*device, *work, ui::SideFlag::Top, *out);
  // Reading and composing the same side must be a perfect round trip, or an OK without changes
  // would count as a change.
  EXPECT_FALSE(ui::IconFieldsDiffer(*out, *device));

  // Bottom, left and top ticked: records 0, 1, 2 are left, top, bottom; the rest of the record stays.
  work->ButtonRects[ui::IconSideLeft] = SavedBlock(ui::IconSideLeft, 1);
  work->ButtonRects[ui::IconSideBottom] = SavedBlock(ui::IconSideBottom, 2);
  ui::ComposeDeviceRecord(*device, *work, ui::SideFlag::Bottom | ui::SideFlag::Left | ui::SideFlag::Top, *out);
  EXPECT_TRUE(ui::IconFieldsDiffer(*out, *device));
  EXPECT_EQ(out->ButtonRectCount, 3);
  EXPECT_EQ(out->ButtonRects[0].ButtonPos, ui::IconSideLeft);
  EXPECT_EQ(out->ButtonRects[1].ButtonPos, ui::IconSideTop);
  EXPECT_EQ(out->ButtonRects[2].ButtonPos, ui::IconSideBottom);
  EXPECT_EQ(out->TouchRectCount, 2);

  // The icon calibration's flag travels with the blocks.
  dev::StoreField(*work, &dev::DevConfig::FunSettings, dev::FunBit::CalButton);
  // The blocks are again the same as the device's, so the flag alone must make the two records
  // differ.
  ui::ComposeDeviceRecord(*device, *work, ui::SideFlag::Top, *out);
  EXPECT_TRUE(ui::IconFieldsDiffer(*out, *device));
  EXPECT_EQ(dev::LoadField(*out, &dev::DevConfig::FunSettings) & dev::FunBit::CalButton, dev::FunBit::CalButton);
}

// The count of 200 is cut to 4. Records 0 and 2 are zeroed and position 0 is the left side, record
// 1 has a position that is no side, and record 3 is the bottom, which gives Bottom and Left.
TEST(ShortcutOk, AMalformedSideCountReadsNoMoreThanFourRecords) {
  auto device = std::make_unique<dev::DevConfig>();
  auto work = std::make_unique<dev::DevConfig>();
  std::memset(device.get(), 0, sizeof *device);
  device->ButtonRectCount = 200;
  device->ButtonRects[3] = SavedBlock(ui::IconSideBottom, 1);
  device->ButtonRects[1].ButtonPos = 9;  // ticks nothing
  EXPECT_EQ(ui::WorkFromDevice(*device, *work), ui::SideFlag::Bottom | ui::SideFlag::Left);
  EXPECT_EQ(work->ButtonRectCount, 4);
}

}  // namespace
