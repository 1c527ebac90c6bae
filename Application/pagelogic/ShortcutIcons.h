// The shortcut-icon editor's record logic, apart from its widgets: the grid
// row record, the key table, key capture, the number edits' rules, reading a
// side block into the grid and building it back, the checks before Save and
// OK, and the record that OK writes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/DevConfig.h"

namespace ui {

// Side codes as ButtonPos stores them; the working record keeps side n in ButtonRects[n].
enum IconSide : std::uint8_t { IconSideLeft = 0, IconSideTop = 1, IconSideRight = 2, IconSideBottom = 3 };

// The side check boxes' bits.
namespace SideFlag {
inline constexpr std::uint8_t Left = 1;
inline constexpr std::uint8_t Right = 2;
inline constexpr std::uint8_t Top = 4;
inline constexpr std::uint8_t Bottom = 8;
}  // namespace SideFlag

// Every list of sides and every write follows this order.
inline constexpr std::array<std::uint8_t, 4> kSideFlagOrder = {SideFlag::Left, SideFlag::Right, SideFlag::Top,
                                                               SideFlag::Bottom};

// 1 -> 0, 2 -> 2, 4 -> 1, 8 -> 3; anything else 0xFF.
std::uint8_t SideCodeOfFlag(std::uint8_t flag);
// The side's name text (Left, Right, Top, Bottom).
std::uint32_t SideNameId(std::uint8_t flag);

inline constexpr std::size_t kMaxIcons = dev::kMaxButtonInfos;

// One grid row's action, shared with the message dialog.
#pragma pack(push, 1)
struct IconRow {
  std::uint8_t MessageSet;         // 1 once a message was entered or read
  std::uint8_t KeyConfig;          // ButtonInfo's kind and modifier bits
  char16_t Name[dev::kNameUnits];  // message name or window caption
  std::uint8_t Reserved66[2];
  std::uint32_t MsgId;
  std::uint32_t WPARAM;
  std::uint32_t LPARAM;
  std::uint16_t Key1;  // keyboard usages
  std::uint16_t Key2;
  std::uint16_t Key1Vk;  // the virtual key Key1 was captured by
  std::uint8_t Reserved86[2];
};
#pragma pack(pop)
static_assert(sizeof(IconRow) == 88);
static_assert(offsetof(IconRow, KeyConfig) == 1 && offsetof(IconRow, Name) == 2 && offsetof(IconRow, MsgId) == 68 &&
              offsetof(IconRow, WPARAM) == 72 && offsetof(IconRow, LPARAM) == 76 && offsetof(IconRow, Key1) == 80 &&
              offsetof(IconRow, Key2) == 82 && offsetof(IconRow, Key1Vk) == 84);

// Row types as the type combos list them; -1 is no selection.
inline constexpr int kTypeNone = -1;
inline constexpr int kTypeKeys = 0;
inline constexpr int kTypeBroadcast = 1;
inline constexpr int kTypeWindow = 2;
inline constexpr int kTypeCount = 3;

// 0 -> KeyConfig 1, 1 -> 2, 2 -> 4; else 0.
std::uint8_t KeyConfigOfType(int type);
// The type of a KeyConfig (lowest kind bit wins), or kTypeNone.
int TypeOfKeyConfig(std::uint8_t keyConfig);
// The type's name text (Combo Keys, Broadcast Message, Window Message).
std::uint32_t TypeNameId(int type);
// A row takes a type: when its KeyConfig lacks that bit the row is cleared
// to just the type and true says its value edit is to be emptied.
bool SetIconType(IconRow& row, int type);

// A key a combination can hold: keyboard usage, virtual key, name.
struct ShortcutKey {
  std::uint32_t usage;
  std::uint32_t vk;
  const char* name;
};
inline constexpr std::size_t kShortcutKeyCount = 93;
extern const std::array<ShortcutKey, kShortcutKeyCount> kShortcutKeyTable;
// The first table entry with this virtual key or usage, or none.
const ShortcutKey* KeyOfVk(std::uint32_t vk);
const ShortcutKey* KeyOfUsage(std::uint32_t usage);

// Virtual keys of the modifiers, which the table does not hold.
namespace Vk {
inline constexpr std::uint32_t Shift = 0x10;
inline constexpr std::uint32_t Control = 0x11;
inline constexpr std::uint32_t Alt = 0x12;
inline constexpr std::uint32_t LeftWin = 0x5B;
inline constexpr std::uint32_t RightWin = 0x5C;
}  // namespace Vk
bool IsModifierVk(std::uint32_t vk);

// A key-down in a row's value edit.
struct KeyDown {
  std::uint8_t modifiers = 0;       // KeyConfigBit Ctrl, Shift, Alt, Win held
  std::vector<std::uint32_t> held;  // virtual keys held, this one included
  std::uint32_t vk = 0;             // the key going down
};
// Captures a combination into the row, which starts over for every key:
// modifiers, Key1 = the first table entry held, Key2 = the key going down
// when it is another. A key outside the table adds nothing of its own.
std::u16string CaptureKey(const KeyDown& key, IconRow& row);

// "Ctrl+Alt+Shift+WIN+Key1+Key2", each part only when present.
std::u16string KeyComboText(const IconRow& row);
// "name,0xMSGID,0xWPARAM,0xLPARAM".
std::u16string MessageText(const IconRow& row);
// The row's name up to its terminating 0.
std::u16string RowName(const IconRow& row);

// What a count, width or height edit does with its new text.
struct NumberEdit {
  enum Action : std::uint8_t { Take, Empty, PutBack } action;
  int value;  // Take: the new value (0 for an empty text); PutBack: the value put back
};
// previous: the value held now (0 when empty); max: the upper bound, 0 for none.
NumberEdit OnNumberEdit(std::u16string_view text, int previous, int max);
// A spacing edit's number: a decimal integer, text gives 0.
int SpacingValue(std::u16string_view text);

// One icon of a side as it is read into the grid.
struct GridRow {
  bool known = false;  // false: an unknown KeyConfig, the row's text and type stay
  IconRow row{};
  int type = kTypeNone;
  std::u16string text;
  int spacing = 0;
};
struct SideGrid {
  int count = 0;
  int width = 0;   // mm
  int height = 0;  // mm
  std::vector<GridRow> rows;
};
// A side block as the grid shows it; none when it holds no icons or more than 32.
std::optional<SideGrid> LoadSideIntoGrid(const dev::ButtonRect& block, std::uint8_t side);

// Writes the block of `side` from the grid: head, and the first `count`
// entries (the rest stay). spacing[i] in mm. False, with the block untouched,
// when a position would not fit the record.
bool BuildSideBlock(dev::ButtonRect& block, std::uint8_t side, int count, int width, int height, const IconRow* rows,
                    const int* spacing);

// What Save checks, in its order.
struct SaveInputs {
  bool sideSelected = false;
  bool countEmpty = true;
  bool widthEmpty = true;
  bool heightEmpty = true;
  int count = 0;
  struct Row {
    int type = kTypeNone;
    bool valueEmpty = true;
    bool spacingEmpty = true;
  };
  std::array<Row, kMaxIcons> rows{};
};
enum class SaveField : std::uint8_t { Side, Count, Width, Height, RowType, RowValue, RowSpacing };
struct SaveProblem {
  SaveField field;
  int row;  // for the row fields
  std::uint32_t nameId;
};
// The first field that fails, or none.
std::optional<SaveProblem> ValidateSave(const SaveInputs& in);

// Text ids of the editor.
inline constexpr std::uint32_t kTextUnconfigured = 270;
inline constexpr std::uint32_t kTextReadFailed = 271;
inline constexpr std::uint32_t kTextTitle = 281;
inline constexpr std::uint32_t kTextNotCalibrated = 294;
inline constexpr std::uint32_t kTextCannotBeEmpty = 295;
inline constexpr std::uint32_t kTextNotSaved = 305;
inline constexpr std::uint32_t kTextStripTooLong = 2131;
// The buttons of the editor's dialogs.
inline constexpr std::uint32_t kTextOk = 290;
inline constexpr std::uint32_t kTextCancel = 2141;

// The working record from the device's: zeroed, the side blocks in their
// slots, the count (at most 4) and the calibration bit. Returns the sides
// the device's blocks tick.
std::uint8_t WorkFromDevice(const dev::DevConfig& device, dev::DevConfig& work);
// The ButtonRect count is the number of ticked sides.
std::uint8_t TickedCount(std::uint8_t sideFlags);
// OK's check of the ticked sides, in the write order: 0, or the text of the
// first problem (not saved before not calibrated) with its side.
struct OkProblem {
  std::uint32_t textId;
  std::uint8_t flag;
};
std::optional<OkProblem> CheckSidesForOk(const dev::DevConfig& work, std::uint8_t sideFlags);
// The record OK writes: the device's, with the count, the ticked sides'
// blocks in records 0, 1, ... (left, right, top, bottom) and the calibration bit.
void ComposeDeviceRecord(const dev::DevConfig& device, const dev::DevConfig& work, std::uint8_t sideFlags,
                         dev::DevConfig& out);
// The fields the editor owns differ: the count, the four records, the calibration bit.
bool IconFieldsDiffer(const dev::DevConfig& a, const dev::DevConfig& b);

}  // namespace ui
