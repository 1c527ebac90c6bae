/*
 * Converts shortcut icons between the device's packed side blocks, the editor's grid rows and the
 * texts shown for them. WorkFromDevice spreads the device's blocks into slots indexed by side;
 * LoadSideIntoGrid turns one slot into rows, and BuildSideBlock writes rows back in tenths of a
 * millimetre. ComposeDeviceRecord then packs the ticked sides together again. ValidateSave and
 * CheckSidesForOk report the first problem they meet and change nothing. No state is kept between
 * calls: results live in the records the caller passes in or receives, and the key table is
 * constant.
 */
#include "pagelogic/ShortcutIcons.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "device/ByteOrder.h"

namespace ui {

using dev::LoadField;
using dev::StoreField;
namespace KB = dev::KeyConfigBit;

// Takes exactly one flag. Callers index ButtonRects with the result, so a combined or unknown
// flag, which gives 0xFF, must not reach them.
std::uint8_t SideCodeOfFlag(std::uint8_t flag) {
  switch (flag) {
    case SideFlag::Left: return IconSideLeft;
    case SideFlag::Right: return IconSideRight;
    case SideFlag::Top: return IconSideTop;
    case SideFlag::Bottom: return IconSideBottom;
    default: return 0xFF;
  }
}

std::uint32_t SideNameId(std::uint8_t flag) {
  switch (flag) {
    case SideFlag::Left: return 285;
    case SideFlag::Right: return 286;
    case SideFlag::Top: return 287;
    case SideFlag::Bottom: return 288;
    default: return 0;
  }
}

std::uint8_t KeyConfigOfType(int type) {
  switch (type) {
    case kTypeKeys: return KB::KeyCombination;
    case kTypeBroadcast: return KB::Broadcast;
    case kTypeWindow: return KB::Window;
    default: return 0;
  }
}

int TypeOfKeyConfig(std::uint8_t keyConfig) {
  switch (dev::IconKindOf(keyConfig)) {
    case dev::IconKind::KeyCombination: return kTypeKeys;
    case dev::IconKind::Broadcast: return kTypeBroadcast;
    case dev::IconKind::Window: return kTypeWindow;
    default: return kTypeNone;
  }
}

std::uint32_t TypeNameId(int type) {
  switch (type) {
    case kTypeKeys: return 291;
    case kTypeBroadcast: return 292;
    case kTypeWindow: return 306;
    default: return 0;
  }
}

bool SetIconType(IconRow& row, int type) {
  const std::uint8_t bit = KeyConfigOfType(type);
  // Choosing the type a row already has keeps its captured keys or message; a type outside the
  // list has no bit and is refused.
  if (bit == 0 || (row.KeyConfig & bit) != 0) return false;
  row = IconRow{};
  row.KeyConfig = bit;
  return true;
}

// Order matters: a usage reads back as its first entry (0x46 is "Prt", not "PrtSc").
const std::array<ShortcutKey, kShortcutKeyCount> kShortcutKeyTable = {{
    {0x29, 0x1B, "Esc"},   {0x3A, 0x70, "F1"},    {0x3B, 0x71, "F2"},   {0x3C, 0x72, "F3"},   {0x3D, 0x73, "F4"},
    {0x3E, 0x74, "F5"},    {0x3F, 0x75, "F6"},    {0x40, 0x76, "F7"},   {0x41, 0x77, "F8"},   {0x42, 0x78, "F9"},
    {0x43, 0x79, "F10"},   {0x44, 0x7A, "F11"},   {0x45, 0x7B, "F12"},  {0x46, 0x2A, "Prt"},  {0x48, 0x13, "Pause"},
    {0x49, 0x2D, "Ins"},   {0x4C, 0x2E, "Del"},   {0x2A, 0x08, "Back"}, {0x2B, 0x09, "Tab"},  {0x4A, 0x24, "Home"},
    {0x4D, 0x23, "End"},   {0x52, 0x26, "Up"},    {0x51, 0x28, "Down"}, {0x50, 0x25, "Left"}, {0x4F, 0x27, "Right"},
    {0x2C, 0x20, "Space"}, {0x28, 0x0D, "Enter"}, {0x4B, 0x21, "PgUp"}, {0x4E, 0x22, "PgDn"}, {0x39, 0x14, "CapsLk"},
    {0x47, 0x91, "ScrLk"}, {0x46, 0x2C, "PrtSc"}, {0x27, 0x60, "0"},    {0x1E, 0x61, "1"},    {0x1F, 0x62, "2"},
    {0x20, 0x63, "3"},     {0x21, 0x64, "4"},     {0x22, 0x65, "5"},    {0x23, 0x66, "6"},    {0x24, 0x67, "7"},
    {0x25, 0x68, "8"},     {0x26, 0x69, "9"},     {0x2E, 0x6B, "+"},    {0x2D, 0x6D, "-"},    {0x37, 0x6E, "."},
    {0x38, 0x6F, "/"},     {0x33, 0xBA, ";"},     {0x38, 0xBF, "/"},    {0x35, 0xC0, "`"},    {0x2F, 0xDB, "["},
    {0x31, 0xDC, "\\"},    {0x30, 0xDD, "]"},     {0x34, 0xDE, "'"},    {0x2E, 0xBB, "+"},    {0x2D, 0xBD, "-"},
    {0x36, 0xBC, ","},     {0x37, 0xBE, "."},     {0x1E, 0x31, "1"},    {0x1F, 0x32, "2"},    {0x20, 0x33, "3"},
    {0x21, 0x34, "4"},     {0x22, 0x35, "5"},     {0x23, 0x36, "6"},    {0x24, 0x37, "7"},    {0x25, 0x38, "8"},
    {0x26, 0x39, "9"},     {0x27, 0x30, "0"},     {0x04, 0x41, "A"},    {0x05, 0x42, "B"},    {0x06, 0x43, "C"},
    {0x07, 0x44, "D"},     {0x08, 0x45, "E"},     {0x09, 0x46, "F"},    {0x0A, 0x47, "G"},    {0x0B, 0x48, "H"},
    {0x0C, 0x49, "I"},     {0x0D, 0x4A, "J"},     {0x0E, 0x4B, "K"},    {0x0F, 0x4C, "L"},    {0x10, 0x4D, "M"},
    {0x11, 0x4E, "N"},     {0x12, 0x4F, "O"},     {0x13, 0x50, "P"},    {0x14, 0x51, "Q"},    {0x15, 0x52, "R"},
    {0x16, 0x53, "S"},     {0x17, 0x54, "T"},     {0x18, 0x55, "U"},    {0x19, 0x56, "V"},    {0x1A, 0x57, "W"},
    {0x1B, 0x58, "X"},     {0x1C, 0x59, "Y"},     {0x1D, 0x5A, "Z"},
}};

const ShortcutKey* KeyOfVk(std::uint32_t vk) {
  for (const ShortcutKey& k : kShortcutKeyTable)
    if (k.vk == vk) return &k;
  return nullptr;
}

const ShortcutKey* KeyOfUsage(std::uint32_t usage) {
  // Zero marks an unused key slot in a row, and no table entry carries it.
  if (usage == 0) return nullptr;
  for (const ShortcutKey& k : kShortcutKeyTable)
    if (k.usage == usage) return &k;
  return nullptr;
}

bool IsModifierVk(std::uint32_t vk) {
  return vk == Vk::Shift || vk == Vk::Control || vk == Vk::Alt || vk == Vk::LeftWin || vk == Vk::RightWin;
}

namespace {

// Adds a part of a combination text, with "+" after the first.
void AddPart(std::u16string& text, const char* part) {
  if (!text.empty()) text.push_back(u'+');
  for (const char* c = part; *c != 0; ++c) text.push_back(static_cast<char16_t>(*c));
}

// The modifier texts in the order they are written.
struct ModifierName {
  std::uint8_t bit;
  const char* name;
};
// The order of this array fixes the order in the text: Shift and Ctrl held together give
// "Ctrl+Shift", whichever was pressed first.
constexpr ModifierName kModifierNames[] = {
    {KB::Ctrl, "Ctrl"}, {KB::Alt, "Alt"}, {KB::Shift, "Shift"}, {KB::Win, "WIN"}};

void AddModifiers(std::u16string& text, std::uint8_t keyConfig) {
  for (const ModifierName& m : kModifierNames)
    if (keyConfig & m.bit) AddPart(text, m.name);
}

bool Held(const KeyDown& key, std::uint32_t vk) {
  for (std::uint32_t h : key.held)
    if (h == vk) return true;
  return false;
}

}  // namespace

// Fills the row and builds its text in step. With Ctrl and A held and B going down, the table scan
// meets A first: Key1 = 0x04, Key1Vk = 0x41, Key2 = 0x05 and the text is "Ctrl+A+B". The table's
// order, not the order of pressing, decides which held key becomes Key1.
std::u16string CaptureKey(const KeyDown& key, IconRow& row) {
  const ShortcutKey* own = KeyOfVk(key.vk);
  row = IconRow{};
  row.KeyConfig = KB::KeyCombination;
  // The mask lets only modifier bits in, so the caller's value cannot add a second kind bit to the
  // row.
  row.KeyConfig |= key.modifiers & (KB::Ctrl | KB::Alt | KB::Shift | KB::Win);
  std::u16string text;
  AddModifiers(text, row.KeyConfig);
  const ShortcutKey* first = nullptr;
  for (const ShortcutKey& k : kShortcutKeyTable)
    if (Held(key, k.vk)) {
      first = &k;
      break;
    }
  if (first != nullptr) {
    row.Key1 = static_cast<std::uint16_t>(first->usage);
    row.Key1Vk = static_cast<std::uint16_t>(first->vk);
    AddPart(text, first->name);
  }
  // Both pointers lead into the same table, so comparing addresses is enough. A key pressed alone
  // is also the first one held and fills Key1 only.
  if (own != nullptr && own != first) {
    row.Key2 = static_cast<std::uint16_t>(own->usage);
    AddPart(text, own->name);
  }
  return text;
}

// Works from the stored usages, not the virtual keys, so a usage missing from the table adds
// nothing. Where two entries share a usage, their names agree except for 0x46, the one case where
// this text can differ from what CaptureKey returned.
std::u16string KeyComboText(const IconRow& row) {
  std::u16string text;
  AddModifiers(text, row.KeyConfig);
  for (std::uint16_t usage : {row.Key1, row.Key2})
    if (const ShortcutKey* k = KeyOfUsage(usage)) AddPart(text, k->name);
  return text;
}

std::u16string RowName(const IconRow& row) {
  // The record is packed: the units are copied out, not referenced.
  char16_t units[dev::kNameUnits];
  std::memcpy(units, row.Name, sizeof units);
  std::u16string name;
  // A name that fills all 32 units has no terminating 0; the array's bound ends the loop then.
  for (char16_t c : units) {
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

std::u16string MessageText(const IconRow& row) {
  // Three numbers of at most 11 characters each, such as ",0xFFFFFFFF", and the terminator need 34
  // bytes.
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, ",0x%X,0x%X,0x%X", static_cast<unsigned>(row.MsgId),
                static_cast<unsigned>(row.WPARAM), static_cast<unsigned>(row.LPARAM));
  std::u16string text = RowName(row);
  for (const char* c = numbers; *c != 0; ++c) text.push_back(static_cast<char16_t>(*c));
  return text;
}

// With max 32 and previous 4, "12" is taken, while "40" and "0" put 4 back. If previous is 0 there
// is nothing valid to restore and the edit is emptied. A character that is not a digit empties it
// whatever previous was.
NumberEdit OnNumberEdit(std::u16string_view text, int previous, int max) {
  if (text.empty()) return {NumberEdit::Take, 0};
  long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return {NumberEdit::Empty, 0};
    // Digits stop counting once the value reaches 1000000, so it never exceeds 9999999 and a long
    // text cannot overflow it or the later cast to int.
    if (value < 1000000) value = value * 10 + (c - u'0');
  }
  const auto inRange = [max](long v) { return v >= 1 && (max == 0 || v <= max); };
  if (inRange(value)) return {NumberEdit::Take, static_cast<int>(value)};
  if (inRange(previous)) return {NumberEdit::PutBack, previous};
  return {NumberEdit::Empty, 0};
}

// Reads an optional minus and the digits after it, then stops: "-5mm" gives -5, while "-" and
// "abc" give 0. Negative results are valid and make neighbouring icons overlap.
int SpacingValue(std::u16string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) ++i;
  long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    if (value < 1000000) value = value * 10 + (text[i] - u'0');
  return static_cast<int>(negative ? -value : value);
}

namespace {

// Left and right sides stack their icons along Top and Bottom; the other two line them up along
// Left and Right.
bool Vertical(std::uint8_t side) { return side == IconSideLeft || side == IconSideRight; }

}  // namespace

std::optional<SideGrid> LoadSideIntoGrid(const dev::ButtonRect& block, std::uint8_t side) {
  const int n = block.ButtonRow * block.ButtonCol;
  // The product comes from two record bytes, so it is bounded here before it is used to index
  // Buttons.
  if (n == 0 || n > static_cast<int>(kMaxIcons)) return std::nullopt;
  SideGrid grid;
  grid.count = n;
  // The record holds tenths of a millimetre and the grid whole ones; the division drops the rest,
  // so 125 becomes 12.
  grid.width = LoadField(block, &dev::ButtonRect::ButtonWidth) / 10;
  grid.height = LoadField(block, &dev::ButtonRect::ButtonHeight) / 10;
  grid.rows.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const dev::ButtonInfo& b = block.Buttons[i];
    GridRow& g = grid.rows[static_cast<std::size_t>(i)];
    g.type = TypeOfKeyConfig(b.KeyConfig);
    // An unknown kind leaves the row zeroed and its text empty; the caller has to look at this
    // flag before using them.
    g.known = g.type != kTypeNone;
    if (g.type == kTypeKeys) {
      g.row.KeyConfig = b.KeyConfig;
      g.row.Key1 = b.Key1;
      g.row.Key2 = b.Key2;
      // The record has no virtual key, so it is derived from the usage's first table entry: usage
      // 0x1E gives 0x61 even if the key was captured as 0x31.
      if (const ShortcutKey* k = KeyOfUsage(b.Key1)) g.row.Key1Vk = static_cast<std::uint16_t>(k->vk);
      g.text = KeyComboText(g.row);
    } else if (g.known) {
      g.row.MessageSet = 1;
      g.row.KeyConfig = b.KeyConfig;
      std::memcpy(g.row.Name, b.Name, sizeof g.row.Name);
      // A broadcast row keeps MsgId 0, so its text still shows three numbers.
      if (g.type == kTypeWindow) g.row.MsgId = static_cast<std::uint32_t>(LoadField(b, &dev::ButtonInfo::MsgId));
      g.row.WPARAM = static_cast<std::uint32_t>(LoadField(b, &dev::ButtonInfo::WPARAM));
      g.row.LPARAM = static_cast<std::uint32_t>(LoadField(b, &dev::ButtonInfo::LPARAM));
      g.text = MessageText(g.row);
    }
    // Spacing is the gap from this icon's far edge to the next one's near edge: Bottom 100 and
    // next Top 120 give 2 mm. The last icon has no successor and keeps 0.
    if (i + 1 < n) {
      const dev::ButtonInfo& next = block.Buttons[i + 1];
      g.spacing = Vertical(side)
                      ? (LoadField(next, &dev::ButtonInfo::Top) - LoadField(b, &dev::ButtonInfo::Bottom)) / 10
                      : (LoadField(next, &dev::ButtonInfo::Left) - LoadField(b, &dev::ButtonInfo::Right)) / 10;
    }
  }
  return grid;
}

// Works in two passes: the first computes and checks every start position, the second writes. A
// new check belongs before the first store, or a failure would leave the block half written.
bool BuildSideBlock(dev::ButtonRect& block, std::uint8_t side, int count, int width, int height, const IconRow* rows,
                    const int* spacing) {
  if (side > IconSideBottom || count < 1 || count > static_cast<int>(kMaxIcons)) return false;
  // Every position in 0.1 mm, checked against the record's 16-bit fields first.
  constexpr long kMaxPos = std::numeric_limits<std::int16_t>::max();
  constexpr long kMinPos = std::numeric_limits<std::int16_t>::min();
  const long w = width * 10L;
  const long h = height * 10L;
  if (w > kMaxPos || h > kMaxPos) return false;
  long start[kMaxIcons];
  long pos = 0;
  const long step = Vertical(side) ? h : w;
  // Three icons of 10 mm with 2 mm between them start at 0, 120 and 240, and pos ends at 340, the
  // strip's whole length. The last icon's spacing is not read, so count - 1 entries are enough.
  for (int i = 0; i < count; ++i) {
    start[i] = pos;
    if (pos < kMinPos || pos + step > kMaxPos) return false;
    pos += step + (i + 1 < count ? spacing[i] * 10L : 0);
  }
  // Negative spacing can pull the end below zero, which the unsigned strip length stored below
  // could not hold.
  if (pos < 0 || pos > kMaxPos) return false;

  block.AreaId = static_cast<std::uint8_t>(0xB0 + side);
  block.ButtonPos = side;
  block.ButtonRow = static_cast<std::uint8_t>(Vertical(side) ? count : 1);
  block.ButtonCol = static_cast<std::uint8_t>(Vertical(side) ? 1 : count);
  StoreField(block, &dev::ButtonRect::ButtonWidth, static_cast<std::uint16_t>(w));
  StoreField(block, &dev::ButtonRect::ButtonHeight, static_cast<std::uint16_t>(h));
  StoreField(block, &dev::ButtonRect::RectWidth, static_cast<std::uint16_t>(Vertical(side) ? w : pos));
  StoreField(block, &dev::ButtonRect::RectHeight, static_cast<std::uint16_t>(Vertical(side) ? pos : h));
  for (int i = 0; i < count; ++i) {
    dev::ButtonInfo& b = block.Buttons[i];
    // Clearing the entry first keeps an icon's former keys or message from surviving when its type
    // changes.
    std::memset(&b, 0, sizeof b);
    // The first pass kept start and start + step within 16 bits, so these casts lose nothing.
    const auto at = static_cast<std::int16_t>(start[i]);
    const auto end = static_cast<std::int16_t>(start[i] + step);
    StoreField(b, &dev::ButtonInfo::Left, Vertical(side) ? std::int16_t{0} : at);
    StoreField(b, &dev::ButtonInfo::Top, Vertical(side) ? at : std::int16_t{0});
    StoreField(b, &dev::ButtonInfo::Right, Vertical(side) ? static_cast<std::int16_t>(w) : end);
    StoreField(b, &dev::ButtonInfo::Bottom, Vertical(side) ? end : static_cast<std::int16_t>(h));
    const IconRow& r = rows[i];
    b.KeyConfig = r.KeyConfig;
    const int type = TypeOfKeyConfig(r.KeyConfig);
    if (type == kTypeKeys) {
      // Row usages are 16 bits wide and the record's are bytes; the largest usage in the key table
      // is 0x52, so captured keys fit.
      b.Key1 = static_cast<std::uint8_t>(r.Key1);
      b.Key2 = static_cast<std::uint8_t>(r.Key2);
      b.Key3 = 0;
    } else if (type == kTypeBroadcast || type == kTypeWindow) {
      std::memcpy(b.Name, r.Name, sizeof b.Name);
      if (type == kTypeWindow) StoreField(b, &dev::ButtonInfo::MsgId, static_cast<std::int32_t>(r.MsgId));
      StoreField(b, &dev::ButtonInfo::WPARAM, static_cast<std::int32_t>(r.WPARAM));
      StoreField(b, &dev::ButtonInfo::LPARAM, static_cast<std::int32_t>(r.LPARAM));
    }
  }
  return true;
}

std::optional<SaveProblem> ValidateSave(const SaveInputs& in) {
  if (!in.sideSelected) return SaveProblem{SaveField::Side, 0, 284};
  if (in.countEmpty) return SaveProblem{SaveField::Count, 0, 298};
  if (in.widthEmpty) return SaveProblem{SaveField::Width, 0, 299};
  if (in.heightEmpty) return SaveProblem{SaveField::Height, 0, 300};
  // Limits the loop to the rows array even when the count edit holds a larger number.
  const int count = in.count < static_cast<int>(kMaxIcons) ? in.count : static_cast<int>(kMaxIcons);
  for (int i = 0; i < count; ++i) {
    const SaveInputs::Row& r = in.rows[static_cast<std::size_t>(i)];
    if (r.type == kTypeNone) return SaveProblem{SaveField::RowType, i, 296};
    // An empty value is reported under its type's name: a broadcast row gives 292, a window row
    // 306.
    if (r.valueEmpty) return SaveProblem{SaveField::RowValue, i, TypeNameId(r.type)};
    // The last row is checked too, although BuildSideBlock does not read its spacing, so the
    // caller must clear its spacingEmpty as well.
    if (r.spacingEmpty) return SaveProblem{SaveField::RowSpacing, i, 301};
  }
  return std::nullopt;
}

// The device packs its blocks from record 0, while work keeps each at its side code: a lone
// right-hand block moves from record 0 to slot 2 and the result is SideFlag::Right. The two
// records must be distinct, since work is cleared before device is read.
std::uint8_t WorkFromDevice(const dev::DevConfig& device, dev::DevConfig& work) {
  std::memset(&work, 0, sizeof work);
  // A malformed count must not reach past the four records.
  const std::size_t count = device.ButtonRectCount < dev::kMaxButtonRects ? device.ButtonRectCount
                                                                          : dev::kMaxButtonRects;
  work.ButtonRectCount = static_cast<std::uint8_t>(count);
  StoreField(work, &dev::DevConfig::FunSettings,
             LoadField(device, &dev::DevConfig::FunSettings) & dev::FunBit::CalButton);
  std::uint8_t flags = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const dev::ButtonRect& r = device.ButtonRects[i];
    switch (r.ButtonPos) {
      case IconSideLeft: flags |= SideFlag::Left; break;
      case IconSideTop: flags |= SideFlag::Top; break;
      case IconSideRight: flags |= SideFlag::Right; break;
      case IconSideBottom: flags |= SideFlag::Bottom; break;
      // This continues the for loop, skipping the copy below, whose index would otherwise be an
      // unchecked byte from the device. If two blocks name the same side, the later one stays.
      default: continue;
    }
    std::memcpy(&work.ButtonRects[r.ButtonPos], &r, sizeof r);
  }
  return flags;
}

std::uint8_t TickedCount(std::uint8_t sideFlags) {
  std::uint8_t n = 0;
  for (std::uint8_t f : kSideFlagOrder)
    if (sideFlags & f) ++n;
  return n;
}

std::optional<OkProblem> CheckSidesForOk(const dev::DevConfig& work, std::uint8_t sideFlags) {
  for (std::uint8_t f : kSideFlagOrder) {
    if ((sideFlags & f) == 0) continue;
    const dev::ButtonRect& b = work.ButtonRects[SideCodeOfFlag(f)];
    // A ticked side that was never built still has the zeros from WorkFromDevice and fails here.
    if (b.ButtonRow == 0 || b.ButtonCol == 0 || LoadField(b, &dev::ButtonRect::ButtonWidth) == 0 ||
        LoadField(b, &dev::ButtonRect::ButtonHeight) == 0 || LoadField(b, &dev::ButtonRect::RectWidth) == 0 ||
        LoadField(b, &dev::ButtonRect::RectHeight) == 0)
      return OkProblem{kTextNotSaved, f};
    // Looks at bytes 12 to 23 of the block; one nonzero byte among them is enough to pass. The
    // offset is fixed, so it depends on ButtonRect's layout.
    static constexpr std::uint8_t kZero[12] = {};
    if (std::memcmp(reinterpret_cast<const std::uint8_t*>(&b) + 12, kZero, sizeof kZero) == 0)
      return OkProblem{kTextNotCalibrated, f};
  }
  return std::nullopt;
}

void ComposeDeviceRecord(const dev::DevConfig& device, const dev::DevConfig& work, std::uint8_t sideFlags,
                         dev::DevConfig& out) {
  // device and out may be the same record, but work must not be out, since this copy would
  // overwrite it before its blocks are read.
  if (&out != &device) std::memcpy(&out, &device, sizeof out);
  out.ButtonRectCount = TickedCount(sideFlags);
  // Right and bottom ticked copy slots 2 and 3 into records 0 and 1. Records past the new count
  // keep what the device had.
  std::size_t next = 0;
  for (std::uint8_t f : kSideFlagOrder)
    if (sideFlags & f)
      std::memcpy(&out.ButtonRects[next++], &work.ButtonRects[SideCodeOfFlag(f)], sizeof(dev::ButtonRect));
  const std::uint32_t fun = LoadField(out, &dev::DevConfig::FunSettings);
  const std::uint32_t cal = LoadField(work, &dev::DevConfig::FunSettings) & dev::FunBit::CalButton;
  // Only the CalButton bit comes from work; the device's other function settings pass through
  // unchanged.
  StoreField(out, &dev::DevConfig::FunSettings, (fun & ~dev::FunBit::CalButton) | cal);
}

// Compares all the records byte by byte, those past the count included, while differences in other
// FunSettings bits are ignored.
bool IconFieldsDiffer(const dev::DevConfig& a, const dev::DevConfig& b) {
  const std::uint32_t calA = LoadField(a, &dev::DevConfig::FunSettings) & dev::FunBit::CalButton;
  const std::uint32_t calB = LoadField(b, &dev::DevConfig::FunSettings) & dev::FunBit::CalButton;
  return a.ButtonRectCount != b.ButtonRectCount || calA != calB ||
         std::memcmp(a.ButtonRects, b.ButtonRects, sizeof a.ButtonRects) != 0;
}

}  // namespace ui
