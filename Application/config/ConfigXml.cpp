/*
 * Converts a configuration record to an XML document and back. Writing builds the tree from field
 * tables that pair a name with a record member, and reading walks the same tables. Reading is a
 * merge: an absent optional element leaves its fields alone, and the first broken rule ends the
 * read with earlier fields already changed. A document without the root element is taken as the
 * older form, with its settings directly under the document. Text goes to the parser only after a
 * scan has bounded its nesting and its attributes per element.
 */
#include "config/ConfigXml.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>

#include "config/AnsiCodec.h"
#include "device/ByteOrder.h"
#include "device/Utilities.h"

namespace config {
namespace {

using dev::ButtonInfo;
using dev::ButtonRect;
using dev::CalRect;
using dev::DevConfig;
using dev::LoadField;
using dev::StoreField;
using dev::TouchRect;

// One unit is held back for the ending 0; ReadName relies on this, as it copies a name without
// writing an end.
constexpr std::size_t kMaxNameLength = dev::kNameUnits - 1;
// Written for an empty touch table and skipped on reading, so a table without rectangles comes
// back empty.
constexpr int kPlaceholderTouchRectId = 255;

// Field tables, shared by the writer and the reader so both keep one order.
struct SimpleFields {
  // Calls `f` with each element name and its pointer to member; the callable passed in decides
  // whether that is a read or a write. Members may differ in type, so the callable needs a generic
  // parameter.
  template <typename F>
  void operator()(F&& f) const {
    f("ReportProtocol", &DevConfig::ReportProtocol);
    f("SmoothQuality", &DevConfig::SmoothQuality);
    f("SensitivityGrade", &DevConfig::SensitivityGrade);
    f("SensitivityGradeEx", &DevConfig::SensitivityGradeEx);
    f("MaxPointSizeMM", &DevConfig::MaxPointSizeMM);
    f("MinPointSizeMM", &DevConfig::MinPointSizeMM);
    f("ErrorLedSumParam", &DevConfig::ErrorLedSumParam);
    f("ErrorLedGroupParam", &DevConfig::ErrorLedGroupParam);
    f("ErrorAxisValueLimit", &DevConfig::ErrorAxisValueLimit);
    f("MaxContactsLimit", &DevConfig::MaxContactsLimit);
    f("DeadContactsKillTime", &DevConfig::DeadContactsKillTime);
  }
};

struct CalRectFields {
  template <typename F>
  void operator()(F&& f) const {
    f("Protocol", &CalRect::Protocol);
    f("TouchRectId", &CalRect::TouchRectId);
    f("MonitorId", &CalRect::MonitorId);
    f("MonitorRotate", &CalRect::MonitorRotate);
    f("MonitorVirtualX", &CalRect::MonitorVirtualX);
    f("MonitorVirtualY", &CalRect::MonitorVirtualY);
    f("MonitorVirtualWidth", &CalRect::MonitorVirtualWidth);
    f("MonitorVirtualHeight", &CalRect::MonitorVirtualHeight);
    f("VirtualCoordrdinateX", &CalRect::VirtualCoordrdinateX);
    f("VirtualCoordrdinateY", &CalRect::VirtualCoordrdinateY);
    f("VirtualCoordinateWidth", &CalRect::VirtualCoordinateWidth);
    f("VirtualCoordinateHeight", &CalRect::VirtualCoordinateHeight);
    f("StretchLeft", &CalRect::StretchLeft);
    f("StretchRight", &CalRect::StretchRight);
    f("StretchTop", &CalRect::StretchTop);
    f("StretchBottom", &CalRect::StretchBottom);
    f("TouchCoordinateX", &CalRect::TouchCoordinateX);
    f("TouchCoordinateY", &CalRect::TouchCoordinateY);
    f("TouchHorCoordinateDx", &CalRect::TouchHorCoordinateDx);
    f("TouchHorCoordinateDy", &CalRect::TouchHorCoordinateDy);
    f("TouchVerCoordinateDx", &CalRect::TouchVerCoordinateDx);
    f("TouchVerCoordinateDy", &CalRect::TouchVerCoordinateDy);
  }
};

struct TouchRectFields {
  template <typename F>
  void operator()(F&& f) const {
    f("Left", &TouchRect::Left);
    f("Right", &TouchRect::Right);
    f("Top", &TouchRect::Top);
    f("Bottom", &TouchRect::Bottom);
    f("MaxContacts", &TouchRect::MaxContacts);
  }
};

struct ButtonRectFields {
  template <typename F>
  void operator()(F&& f) const {
    f("AreaId", &ButtonRect::AreaId);
    f("ButtonPos", &ButtonRect::ButtonPos);
    f("ButtonRow", &ButtonRect::ButtonRow);
    f("ButtonCol", &ButtonRect::ButtonCol);
    f("ButtonWidth", &ButtonRect::ButtonWidth);
    f("ButtonHeight", &ButtonRect::ButtonHeight);
    f("RectWidth", &ButtonRect::RectWidth);
    f("RectHeight", &ButtonRect::RectHeight);
    f("TouchCoordinateX", &ButtonRect::TouchCoordinateX);
    f("TouchCoordinateY", &ButtonRect::TouchCoordinateY);
    f("TouchHorCoordinateDx", &ButtonRect::TouchHorCoordinateDx);
    f("TouchHorCoordinateDy", &ButtonRect::TouchHorCoordinateDy);
    f("TouchVerCoordinateDx", &ButtonRect::TouchVerCoordinateDx);
    f("TouchVerCoordinateDy", &ButtonRect::TouchVerCoordinateDy);
  }
};

// The attributes of an icon entry after its Id, and the tails of the two
// message kinds (the name comes first, it is not a number).
struct ButtonInfoHeadFields {
  template <typename F>
  void operator()(F&& f) const {
    f("Left", &ButtonInfo::Left);
    f("Top", &ButtonInfo::Top);
    f("Right", &ButtonInfo::Right);
    f("Bottom", &ButtonInfo::Bottom);
    f("KeyConfig", &ButtonInfo::KeyConfig);
  }
};

struct BroadcastTailFields {
  template <typename F>
  void operator()(F&& f) const {
    f("WPARAM", &ButtonInfo::WPARAM);
    f("LPARAM", &ButtonInfo::LPARAM);
  }
};

struct WindowTailFields {
  template <typename F>
  void operator()(F&& f) const {
    f("MsgId", &ButtonInfo::MsgId);
    f("WPARAM", &ButtonInfo::WPARAM);
    f("LPARAM", &ButtonInfo::LPARAM);
  }
};

// `id` is the position of the bit in its word. It is printed as the Id attribute and used as a
// shift count, so it must stay below 32.
struct NamedBit {
  const char* name;
  int id;
};

// Document order, not bit order; the unnamed bits travel only in Hex.
constexpr NamedBit kFunBits[] = {
    {"RButton", 0},
    {"Mouse", 1},
    {"Hid", 2},
    {"Gesture_Disable", 3},
    {"VELDI2C", 4},
    {"SuperResponse", 5},
    {"Comm0", 7},
    {"Comm0ReportWidthHeight", 15},
    {"Comm1", 23},
    {"DClickOptDisable", 24},
    {"AxisMask", 8},
    {"AreaMask", 9},
    {"AutoReset", 10},
    {"CalCoord", 11},
    {"CalOutArea", 12},
    {"CalButton", 22},
    {"SerialNum", 13},
    {"NoWaitUsbEnum", 14},
    {"RemoteCtrlCompliant", 16},
    {"UsbKeyBoard", 17},
    {"HidMandatory", 18},
    {"Android50Compliant", 19},
    {"Palm", 20},
    {"ErrorLedGuess", 21},
    {"StopWD", 31},
    {"HeartDisable", 27},
};

// Older documents carry only the first two as elements of their own.
constexpr NamedBit kExpandBits[] = {{"LButton", 0}, {"RButton", 1}, {"LUP", 2}, {"RUP", 3}};
constexpr std::size_t kOlderExpandBits = 2;

// `bit` is a mask and not a position, unlike NamedBit::id. Reading converts it with countr_zero,
// so a mask must have exactly one bit set.
struct Modifier {
  const char* name;
  std::uint8_t bit;
};
constexpr Modifier kModifiers[] = {
    {"CTRL", dev::KeyConfigBit::Ctrl},
    {"ALT", dev::KeyConfigBit::Alt},
    {"SHIFT", dev::KeyConfigBit::Shift},
    {"WIN", dev::KeyConfigBit::Win},
};
constexpr const char* kKeyNames[] = {"Key1", "Key2", "Key3"};

// Depending on the icon kind the area holds a UTF-16 name or three key bytes, so it is reached by
// offset and handled as raw bytes.
std::uint8_t* NameArea(ButtonInfo& info) { return reinterpret_cast<std::uint8_t*>(&info) + offsetof(ButtonInfo, Name); }
const std::uint8_t* NameArea(const ButtonInfo& info) {
  return reinterpret_cast<const std::uint8_t*>(&info) + offsetof(ButtonInfo, Name);
}

// A 0-terminated UTF-16 field of 32 units, read up to 31 units whatever it holds.
std::u16string LoadName(const void* field) {
  const auto* p = static_cast<const std::uint8_t*>(field);
  std::u16string name;
  for (std::size_t i = 0; i < kMaxNameLength; ++i) {
    const char16_t unit = dev::LoadU16(p + 2 * i);
    if (unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

// ---- writing

TiXmlElement& AddElement(TiXmlNode& parent, const char* name) {
  // LinkEndChild takes ownership of the new element and returns the same pointer, so the element
  // can be filled after linking and the reference holds while the parent lives. InsertEndChild
  // would link a copy instead.
  return *static_cast<TiXmlElement*>(parent.LinkEndChild(new TiXmlElement(name)));
}

void SetNumber(TiXmlElement& e, const char* attr, long long value) {
  // The longest value takes 20 characters with its sign, plus the ending 0.
  char text[24];
  std::snprintf(text, sizeof text, "%lld", value);
  e.SetAttribute(attr, text);
}

template <typename Rec, typename T>
void WriteAttr(TiXmlElement& e, const char* attr, const Rec& rec, T Rec::*member) {
  SetNumber(e, attr, static_cast<long long>(LoadField(rec, member)));
}

template <typename Rec, typename Fields>
void WriteValues(TiXmlNode& parent, const Rec& rec, Fields fields) {
  // Each field gets a child element of its own with a Value attribute, the layout ReadValues
  // expects. WriteAttrs puts a whole table on one element instead, to be read by ReadAttrs.
  fields([&](const char* name, auto member) { WriteAttr(AddElement(parent, name), "Value", rec, member); });
}

template <typename Rec, typename Fields>
void WriteAttrs(TiXmlElement& e, const Rec& rec, Fields fields) {
  fields([&](const char* name, auto member) { WriteAttr(e, name, rec, member); });
}

void WriteBitWord(TiXmlElement& parent, const char* name, std::uint32_t word, std::span<const NamedBit> bits) {
  // Hex carries the whole word, and the children repeat the named bits. A word of 5 with
  // kExpandBits gives Hex 00000005 and Switch 1 for LButton and LUP. ReadBitWord applies the
  // children after Hex, so a child wins where the two disagree.
  TiXmlElement& e = AddElement(parent, name);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(word));
  e.SetAttribute("Hex", hex);
  for (const NamedBit& b : bits) {
    TiXmlElement& child = AddElement(e, b.name);
    SetNumber(child, "Id", b.id);
    SetNumber(child, "Switch", (word >> b.id) & 1u);
  }
}

// TUIO (with the address) or FLASH: Switch, [IP], Port.
template <typename Rec>
void WritePort(TiXmlElement& parent, const char* name, const Rec& rec, std::uint16_t Rec::*word,
               std::type_identity_t<std::uint32_t Rec::*> ip) {
  TiXmlElement& e = AddElement(parent, name);
  const std::uint16_t w = LoadField(rec, word);
  SetNumber(e, "Switch", (w & dev::kPortSwitch) ? 1 : 0);
  // Callers without an address pass nullptr. The type_identity_t in the signature keeps this
  // argument out of template deduction, which could not work out Rec from nullptr.
  if (ip) {
    const std::uint32_t a = LoadField(rec, ip);
    char text[20];
    // The highest byte is printed first: 0x01020304 gives the octets 1, 2, 3 and 4.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFFu, (a >> 8) & 0xFFu, a & 0xFFu);
    e.SetAttribute("IP", text);
  }
  // The switch and the port share one 16-bit word, so they are masked apart here and joined again
  // in ReadPort.
  SetNumber(e, "Port", w & dev::kPortMask);
}

void WriteButtonInfo(TiXmlElement& side, int id, const ButtonInfo& info, CodePage page) {
  TiXmlElement& e = AddElement(side, "ButtonInfo");
  SetNumber(e, "Id", id);
  WriteAttrs(e, info, ButtonInfoHeadFields{});
  const std::uint8_t keyConfig = info.KeyConfig;
  const std::uint8_t* area = NameArea(info);
  // The kind derived from KeyConfig decides which attributes follow the common ones, and the
  // reader makes the same choice from the KeyConfig it has read. An entry of kind None has the
  // common attributes only.
  switch (dev::IconKindOf(keyConfig)) {
    case dev::IconKind::KeyCombination:
      // The modifiers are already part of the KeyConfig number written above. These flags repeat
      // them, and in the current form they override that number on reading.
      for (const Modifier& m : kModifiers) SetNumber(e, m.name, (keyConfig & m.bit) ? 1 : 0);
      for (std::size_t k = 0; k < std::size(kKeyNames); ++k) SetNumber(e, kKeyNames[k], area[k]);
      break;
    case dev::IconKind::Broadcast:
      e.SetAttribute("MsgName", EncodeAnsi(LoadName(area), page).c_str());
      WriteAttrs(e, info, BroadcastTailFields{});
      break;
    case dev::IconKind::Window:
      e.SetAttribute("WndName", EncodeAnsi(LoadName(area), page).c_str());
      WriteAttrs(e, info, WindowTailFields{});
      break;
    case dev::IconKind::None: break;
  }
}

// ---- reading

enum class SwitchRule {
  OneSetsElseClears,  // 1 sets, any other value clears
  OneSetsZeroClears,  // 1 sets, 0 clears, other values keep
};

template <typename T>
void ApplySwitch(T& word, unsigned bit, int value, SwitchRule rule) {
  // `bit` must lie inside T: in a narrower T a higher bit casts to a mask of 0, and a shift by 32
  // or more is undefined. ReadBitWord therefore tests the ids it takes from a document before
  // calling.
  const T mask = static_cast<T>(1u << bit);
  if (value == 1) {
    word = static_cast<T>(word | mask);
  } else if (value == 0 || rule == SwitchRule::OneSetsElseClears) {
    word = static_cast<T>(word & ~mask);
  }
}

// Reads like "%d" does (leading blanks, a sign, digits, anything after them ignored),
// but a number outside the int range fails instead of wrapping into a valid-looking one.
bool QueryInt(const TiXmlElement& e, const char* attr, int& value) {
  const char* text = e.Attribute(attr);
  if (text == nullptr) return false;
  // strtoll reports overflow through errno and does not reset it on success, so a stale ERANGE
  // from an earlier call would make a good number fail.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // `end == text` means that no digits were found, as in an empty attribute. The int limits catch
  // what still fits a long long: 3000000000 parses but fails here, while 12abc gives 12.
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// A required id or count, checked on the whole integer.
bool QueryInRange(const TiXmlElement& e, const char* attr, int low, int high, int& value) {
  // `value` is overwritten by an out-of-range number too, so callers must test the result before
  // using it.
  return QueryInt(e, attr, value) && value >= low && value <= high;
}

// A required integer attribute, stored in the field's width.
template <typename Rec, typename T>
bool ReadAttr(const TiXmlElement& e, const char* attr, Rec& rec, T Rec::*member) {
  int v = 0;
  if (!QueryInt(e, attr, v)) return false;
  // The cast keeps the low bits, so 300 read into an unsigned 8-bit field is stored as 44. Ids
  // that index an array go through QueryInRange instead, where such a number is refused.
  StoreField(rec, member, static_cast<T>(v));
  return true;
}

template <typename Rec, typename Fields>
bool ReadAttrs(const TiXmlElement& e, Rec& rec, Fields fields) {
  // The table cannot be left early, so after the first failure the remaining calls do nothing.
  // Fields stored before it keep their new values.
  bool ok = true;
  fields([&](const char* name, auto member) {
    if (ok) ok = ReadAttr(e, name, rec, member);
  });
  return ok;
}

// Optional child elements, each with a required Value.
template <typename Rec, typename Fields>
bool ReadValues(const TiXmlNode& parent, Rec& rec, Fields fields) {
  bool ok = true;
  fields([&](const char* name, auto member) {
    if (!ok) return;
    // Only the first child of each name is read, so a repeated element has no effect.
    if (const TiXmlElement* e = parent.FirstChildElement(name)) ok = ReadAttr(*e, "Value", rec, member);
  });
  return ok;
}

// FunSettings or ExpandSettings as the current form writes them.
template <typename T>
bool ReadBitWord(const TiXmlElement& e, T& word) {
  // Hex sets the base for the whole word, unnamed bits included; without a readable Hex the
  // present value of the word is the base. Hex 00000003 followed by a child with Id 0 and Switch 0
  // gives 2.
  if (const char* hex = e.Attribute("Hex")) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(hex, &end, 16);
    if (end != hex) word = static_cast<T>(v);
  }
  // Children are matched by Id alone; their element names are not looked at.
  for (const TiXmlElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement()) {
    int id = 0;
    int sw = 0;
    if (!QueryInt(*c, "Id", id) || !QueryInt(*c, "Switch", sw) || id < 0) return false;
    // The mask wraps the id, so 33 means bit 1, and it keeps the shift in ApplySwitch below 32.
    // The size test then ignores bits that a narrower word does not have, such as 9 in an 8-bit
    // word.
    const unsigned bit = static_cast<unsigned>(id) & 31u;
    if (bit < sizeof(T) * 8) ApplySwitch(word, bit, sw, SwitchRule::OneSetsElseClears);
  }
  return true;
}

// Older documents: one element per named bit, directly under `base`.
template <typename T>
bool ReadOlderBits(const TiXmlNode& base, std::span<const NamedBit> bits, T& word) {
  for (const NamedBit& b : bits) {
    const TiXmlElement* e = base.FirstChildElement(b.name);
    if (!e) continue;
    int sw = 0;
    if (!QueryInt(*e, "Switch", sw)) return false;
    ApplySwitch(word, static_cast<unsigned>(b.id), sw, SwitchRule::OneSetsZeroClears);
  }
  return true;
}

template <typename T>
bool ReadSettingsWord(const TiXmlNode& base, const char* name, std::span<const NamedBit> olderBits, DevConfig& cfg,
                      T DevConfig::*member) {
  T word = LoadField(cfg, member);
  const TiXmlElement* e = base.FirstChildElement(name);
  // The combined element selects the current layout, whatever the root is. When it is absent the
  // single-bit elements are searched for, and if there are none the word stays as it was.
  const bool ok = e ? ReadBitWord(*e, word) : ReadOlderBits(base, olderBits, word);
  // Stored even on failure, so bits applied before the faulty element stay in `cfg`.
  StoreField(cfg, member, word);
  return ok;
}

// TUIO or FLASH: the optional address, then the required Port and Switch.
template <typename Rec>
bool ReadPort(const TiXmlElement& e, Rec& rec, std::uint16_t Rec::*word, std::type_identity_t<std::uint32_t Rec::*> ip,
              SwitchRule rule) {
  if (ip) {
    // The address is stored before Port and Switch are checked, so it stays changed when one of
    // those is missing.
    if (const char* text = e.Attribute("IP")) StoreField(rec, ip, dev::ParseIPv4Text(text));
  }
  std::uint16_t w = LoadField(rec, word);
  int port = 0;
  int sw = 0;
  if (!QueryInt(e, "Port", port)) return false;
  // Replaces the port bits and carries the old switch over. The word is stored at once, so a
  // missing Switch fails the read with the new port already in the record.
  w = static_cast<std::uint16_t>((w & dev::kPortSwitch) | (port & dev::kPortMask));
  StoreField(rec, word, w);
  if (!QueryInt(e, "Switch", sw)) return false;
  // Bit 15 is the switch: with Switch 1 a word of 0x1770 (port 6000) becomes 0x9770.
  ApplySwitch(w, 15, sw, rule);
  StoreField(rec, word, w);
  return true;
}

template <typename Rec>
bool ReadPortChild(const TiXmlNode& parent, const char* name, Rec& rec, std::uint16_t Rec::*word,
                   std::type_identity_t<std::uint32_t Rec::*> ip, SwitchRule rule) {
  const TiXmlElement* e = parent.FirstChildElement(name);
  // An absent element leaves the record alone and counts as success.
  return !e || ReadPort(*e, rec, word, ip, rule);
}

bool ReadCalRects(const TiXmlElement& info, DevConfig& cfg) {
  int count = 0;
  if (!QueryInRange(info, "Count", 0, static_cast<int>(dev::kMaxCalRects), count)) return false;
  // Count alone sets how many rectangles are in use. The elements fill the slots their Id names,
  // in any order and even beyond Count, and slots not named keep their old contents. A second
  // element with the same Id is merged over the first.
  cfg.CalRectCount = static_cast<std::uint8_t>(count);
  for (const TiXmlElement* c = info.FirstChildElement("CalRect"); c; c = c->NextSiblingElement("CalRect")) {
    int id = 0;
    if (!QueryInRange(*c, "Id", 0, static_cast<int>(dev::kMaxCalRects) - 1, id)) return false;
    CalRect& r = cfg.CalRects[id];
    if (!ReadPortChild(*c, "TUIO", r, &CalRect::TUIO, &CalRect::IP, SwitchRule::OneSetsElseClears) ||
        !ReadPortChild(*c, "FLASH", r, &CalRect::FLASH, nullptr, SwitchRule::OneSetsElseClears) ||
        !ReadValues(*c, r, CalRectFields{})) {
      return false;
    }
  }
  return true;
}

// The count is required but not used: rectangles are stored in document order.
bool ReadTouchRects(const TiXmlElement& info, DevConfig& cfg) {
  int count = 0;
  if (!QueryInt(info, "Count", count)) return false;
  // Counts the slots filled so far and is also the next free index: elements with Ids 3, 255 and 7
  // fill slots 0 and 1. The loop ends when the table is full, and later elements are not looked
  // at.
  std::size_t stored = 0;
  cfg.TouchRectCount = 0;
  for (const TiXmlElement* c = info.FirstChildElement("TouchRect"); c && stored < dev::kMaxTouchRects;
       c = c->NextSiblingElement("TouchRect")) {
    int id = 0;
    if (!QueryInt(*c, "Id", id) || id < 0) return false;
    if (id == kPlaceholderTouchRectId) continue;
    if (!ReadValues(*c, cfg.TouchRects[stored], TouchRectFields{})) return false;
    // Raised only after the whole rectangle was read, so after a failure the count covers complete
    // rectangles, although the next slot may be partly changed.
    cfg.TouchRectCount = static_cast<std::uint8_t>(++stored);
  }
  return true;
}

// A message name: required, at most 31 units after conversion. An empty name
// is what the writer writes for an entry without one, so it reads back.
bool ReadName(const TiXmlElement& e, const char* attr, CodePage page, std::uint8_t* area) {
  const char* text = e.Attribute(attr);
  if (!text) return false;
  const std::u16string name = DecodeAnsi(text, page);
  // A name that is too long is refused and not cut short.
  if (name.size() > kMaxNameLength) return false;
  // No ending 0 is written. ReadButtonInfo has cleared the area beforehand; without that, a short
  // name would run on into units of the previous one.
  for (std::size_t i = 0; i < name.size(); ++i) dev::StoreU16(area + 2 * i, name[i]);
  return true;
}

bool ReadButtonInfo(const TiXmlElement& e, ButtonInfo& info, bool currentForm, CodePage page) {
  // Keys or name, the rest of the area stays 0.
  std::uint8_t* area = NameArea(info);
  std::memset(area, 0, sizeof(info.Name));
  if (!ReadAttrs(e, info, ButtonInfoHeadFields{})) return false;
  // The kind comes from the KeyConfig just read, so the common attributes must be read before this
  // point.
  switch (dev::IconKindOf(info.KeyConfig)) {
    case dev::IconKind::KeyCombination: {
      // In the current form each modifier flag is optional and, when present, overrides its bit in
      // KeyConfig. For the older form the number alone counts.
      if (currentForm) {
        std::uint8_t keyConfig = info.KeyConfig;
        for (const Modifier& m : kModifiers) {
          int v = 0;
          if (QueryInt(e, m.name, v)) {
            // ApplySwitch wants a position, so a mask of 0x04 is passed as 2.
            ApplySwitch(keyConfig, static_cast<unsigned>(std::countr_zero(m.bit)), v, SwitchRule::OneSetsZeroClears);
          }
        }
        info.KeyConfig = keyConfig;
      }
      for (std::size_t k = 0; k < std::size(kKeyNames); ++k) {
        int v = 0;
        // Unlike the modifier flags, all three keys are required in both forms.
        if (!QueryInt(e, kKeyNames[k], v)) return false;
        area[k] = static_cast<std::uint8_t>(v);
      }
      return true;
    }
    case dev::IconKind::Broadcast:
      return ReadName(e, "MsgName", page, area) && ReadAttrs(e, info, BroadcastTailFields{});
    case dev::IconKind::Window: return ReadName(e, "WndName", page, area) && ReadAttrs(e, info, WindowTailFields{});
    case dev::IconKind::None: break;
  }
  return true;
}

bool ReadButtonRects(const TiXmlElement& info, DevConfig& cfg, bool currentForm, CodePage page) {
  int count = 0;
  if (!QueryInRange(info, "Count", 0, static_cast<int>(dev::kMaxButtonRects), count)) return false;
  // As with the calibration rectangles, Count sets the entries in use and Id picks the slot.
  // Buttons go by Id too, within their own side, and are not compared with the row and column
  // numbers just read.
  cfg.ButtonRectCount = static_cast<std::uint8_t>(count);
  for (const TiXmlElement* s = info.FirstChildElement("ButtonRect"); s; s = s->NextSiblingElement("ButtonRect")) {
    int id = 0;
    if (!QueryInRange(*s, "Id", 0, static_cast<int>(dev::kMaxButtonRects) - 1, id)) return false;
    ButtonRect& side = cfg.ButtonRects[id];
    if (!ReadValues(*s, side, ButtonRectFields{})) return false;
    for (const TiXmlElement* b = s->FirstChildElement("ButtonInfo"); b; b = b->NextSiblingElement("ButtonInfo")) {
      int entry = 0;
      if (!QueryInRange(*b, "Id", 0, static_cast<int>(dev::kMaxButtonInfos) - 1, entry)) return false;
      if (!ReadButtonInfo(*b, side.Buttons[entry], currentForm, page)) return false;
    }
  }
  return true;
}

// Where the parser's reading of the text or value character at `p` ends. A
// numeric reference "&#...;" or "&#x...;" runs to the next ';' whenever the
// characters just before it, back to the '#' or 'x', are digits, and swallows
// whatever lies between (quotes, tags). nullptr: the parser gives up there.
const char* AfterCharacter(const char* p, const char* end) {
  // Whatever is not a numeric reference counts as a single character. A named entity thus advances
  // past its '&' only, and its letters are then scanned as ordinary text.
  if (*p != '&' || end - p < 3 || p[1] != '#') return p + 1;
  const bool hex = p[2] == 'x';
  const char* const from = p + (hex ? 3 : 2);
  if (from == end) return nullptr;
  const auto* semi = static_cast<const char*>(std::memchr(from, ';', static_cast<std::size_t>(end - from)));
  if (!semi) return nullptr;
  // Walks back from the ';' over the digits. The marker stands just before `from`, so the loop
  // must end there at the latest. For the digits 65 it passes 5, then 6, and stops at the '#'; a
  // blank between them gives nullptr.
  for (const char* q = semi - 1; *q != (hex ? 'x' : '#'); --q) {
    const bool digit = (*q >= '0' && *q <= '9') || (hex && ((*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F')));
    if (!digit) return nullptr;
  }
  return semi + 1;
}

// Upper bounds of the element nesting and of the attributes of one element
// that the parser reaches on `text` (an attribute has one '=' outside quotes). It
// follows the parser's own tokens (comments, CDATA, other "<!" and "<?" nodes,
// end tags, start tags with quoted values, character references), so no
// construct can hide an open element from it; where it is unsure it counts an
// element more, never less.
bool WithinParserLimits(const std::string& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto startsWith = [&](std::string_view word) {
    // The length is tested first so that memcmp does not read past the end of the text.
    return static_cast<std::size_t>(end - p) >= word.size() && std::memcmp(p, word.data(), word.size()) == 0;
  };
  // Moves `p` just past the next `word`, or to the end.
  const auto skipPast = [&](std::string_view word) {
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    const std::size_t k = rest.find(word);
    p = k == std::string_view::npos ? end : p + k + word.size();
  };
  int depth = 0;
  while (p < end) {
    // Between tags only these two characters matter. A reference has to be stepped over as a
    // whole, because it may swallow a '<' that would otherwise be counted as a tag.
    const std::size_t k = std::string_view(p, static_cast<std::size_t>(end - p)).find_first_of("<&");
    if (k == std::string_view::npos) break;
    p += k;
    if (*p == '&') {
      p = AfterCharacter(p, end);
      // The parser gives up at this reference, so nothing behind it can nest deeper and the text
      // passes.
      if (!p) break;
      continue;
    }
    // A 0 stands for a '<' at the very end of the text, which then falls to the last branch.
    const unsigned char next = p + 1 < end ? static_cast<unsigned char>(p[1]) : 0;
    if (startsWith("<!--")) {
      p += 4;
      skipPast("-->");
    } else if (startsWith("<![CDATA[")) {
      p += 9;
      skipPast("]]>");
    } else if (next == '/') {
      // A stray end tag must not take the depth below 0, as that would make room for a level
      // beyond the limit later on.
      if (depth > 0) --depth;
      p += 2;
      skipPast(">");
    } else if (next == '?' && end - p >= 5 && std::tolower(static_cast<unsigned char>(p[2])) == 'x' &&
               std::tolower(static_cast<unsigned char>(p[3])) == 'm' &&
               std::tolower(static_cast<unsigned char>(p[4])) == 'l') {
      // A declaration ends where the library's own reading of it ends: its
      // quoted values may hold a '>', and what follows that '>' is not markup.
      // It reads nothing nested, and `text` ends with a 0 byte.
      if (depth > 0) return false;
      TiXmlDeclaration declaration;
      p = declaration.Parse(p, nullptr, TIXML_ENCODING_LEGACY);
      if (!p) break;  // the parser stops there too
    } else if ((next < 0x80 && std::isalpha(next)) || next == '_' || next >= 0x7F) {
      // The depth rises at the start of the tag and falls back at its end if the element closes
      // itself, so a self-closing element must fit within the limit too.
      if (++depth > kMaxDocumentDepth) return false;
      char quote = 0;
      char prev = 0;
      int attributes = 0;
      for (++p; p < end;) {
        const char ch = *p;
        if (quote && ch == '&') {
          p = AfterCharacter(p, end);
          if (!p) return true;
          prev = ';';
          continue;
        }
        // Inside quotes '>' and '=' are plain value text; only the matching quote character ends
        // the value.
        if (quote) {
          if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
          quote = ch;
        } else if (ch == '=') {
          if (++attributes > kMaxElementAttributes) return false;
        } else if (ch == '>') {
          break;
        }
        prev = ch;
        ++p;
      }
      if (p == end) break;
      // A '/' right before the '>' means that no end tag will follow. After a quoted value `prev`
      // is the quote itself, so a '/' at the end of the value is not mistaken for this.
      if (prev == '/') --depth;
      ++p;
    } else {
      // Anything else, such as a document type or a lone '<', is taken to run to the next '>' and
      // adds no depth.
      ++p;
      skipPast(">");
    }
  }
  return true;
}

}  // namespace

TiXmlComment ConfigFileComment() { return TiXmlComment(kConfigFileCommentText); }

void WriteConfigXml(const DevConfig& cfg, TiXmlDocument& doc, bool withComment) {
  // Read once, so that all names in one document use the same page even if another thread changes
  // the setting meanwhile.
  const CodePage page = FileCodePage();
  if (withComment) doc.InsertEndChild(ConfigFileComment());

  // Identify stands beside the root element, and ReadConfigXml does not look at it: the editor
  // name and the time stamp go out with the document but are not merged back.
  TiXmlElement& identify = AddElement(doc, "Identify");
  AddElement(identify, "Editor")
      .SetAttribute(
          "Value", EncodeAnsi(LoadName(reinterpret_cast<const std::uint8_t*>(&cfg) + offsetof(DevConfig, Editor)), page)
                       .c_str());
  // Both values are decimal digits packed into one number. A time of 90507 splits into 9, 5 and 7
  // and prints as 09:05:07; the date is split at the same places.
  const std::uint32_t date = LoadField(cfg, &DevConfig::Date);
  const std::uint32_t time = LoadField(cfg, &DevConfig::Time);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%u/%02u/%02u %02u:%02u:%02u", date / 10000, date / 100 % 100, date % 100,
                time / 10000, time / 100 % 100, time % 100);
  AddElement(identify, "Date").SetAttribute("Value", stamp);

  TiXmlElement& root = AddElement(doc, "QaloConfigFile");
  WriteValues(root, cfg, SimpleFields{});
  WriteBitWord(root, "FunSettings", LoadField(cfg, &DevConfig::FunSettings), kFunBits);
  WriteBitWord(root, "ExpandSettings", LoadField(cfg, &DevConfig::ExpandSettings), kExpandBits);
  WritePort(root, "TUIO", cfg, &DevConfig::TUIO, &DevConfig::IP);
  WritePort(root, "FLASH", cfg, &DevConfig::FLASH, nullptr);

  TiXmlElement& calInfo = AddElement(root, "CalRectInfo");
  // The count is limited to the table before it serves as a loop bound, and the limited number is
  // also what Count says, so that the range check on reading accepts it. The other two tables do
  // the same.
  const std::size_t calCount = std::min<std::size_t>(cfg.CalRectCount, dev::kMaxCalRects);
  SetNumber(calInfo, "Count", static_cast<long long>(calCount));
  for (std::size_t i = 0; i < calCount; ++i) {
    const CalRect& r = cfg.CalRects[i];
    TiXmlElement& e = AddElement(calInfo, "CalRect");
    SetNumber(e, "Id", static_cast<long long>(i));
    WritePort(e, "TUIO", r, &CalRect::TUIO, &CalRect::IP);
    WritePort(e, "FLASH", r, &CalRect::FLASH, nullptr);
    WriteValues(e, r, CalRectFields{});
  }

  TiXmlElement& touchInfo = AddElement(root, "TouchRectInfo");
  const std::size_t touchCount = std::min<std::size_t>(cfg.TouchRectCount, dev::kMaxTouchRects);
  SetNumber(touchInfo, "Count", static_cast<long long>(touchCount));
  if (touchCount == 0) {
    // The empty table keeps one placeholder rectangle.
    TiXmlElement& e = AddElement(touchInfo, "TouchRect");
    SetNumber(e, "Id", kPlaceholderTouchRectId);
    WriteValues(e, TouchRect{}, TouchRectFields{});
  }
  for (std::size_t i = 0; i < touchCount; ++i) {
    TiXmlElement& e = AddElement(touchInfo, "TouchRect");
    SetNumber(e, "Id", static_cast<long long>(i));
    WriteValues(e, cfg.TouchRects[i], TouchRectFields{});
  }

  TiXmlElement& buttonInfo = AddElement(root, "ButtonRectInfo");
  const std::size_t sideCount = std::min<std::size_t>(cfg.ButtonRectCount, dev::kMaxButtonRects);
  SetNumber(buttonInfo, "Count", static_cast<long long>(sideCount));
  for (std::size_t i = 0; i < sideCount; ++i) {
    const ButtonRect& side = cfg.ButtonRects[i];
    TiXmlElement& e = AddElement(buttonInfo, "ButtonRect");
    SetNumber(e, "Id", static_cast<long long>(i));
    WriteValues(e, side, ButtonRectFields{});
    // Rows times columns gives the number of buttons to write, so 2 by 3 means Ids 0 to 5.
    // Multiplying as std::size_t keeps the product whole until it is limited to the array.
    const std::size_t entries = std::min<std::size_t>(std::size_t{side.ButtonRow} * side.ButtonCol,
                                                      dev::kMaxButtonInfos);
    for (std::size_t j = 0; j < entries; ++j) WriteButtonInfo(e, static_cast<int>(j), side.Buttons[j], page);
  }
}

bool ReadConfigXml(DevConfig& cfg, const TiXmlDocument& doc) {
  const CodePage page = FileCodePage();
  const TiXmlElement* root = doc.FirstChildElement("QaloConfigFile");
  const bool currentForm = root != nullptr;
  // Without the root element the top-level elements themselves are searched. A well-formed
  // document with none of the known names therefore still reads successfully.
  const TiXmlNode& base = currentForm ? static_cast<const TiXmlNode&>(*root) : doc;

  if (!ReadValues(base, cfg, SimpleFields{})) return false;
  if (!ReadSettingsWord(base, "FunSettings", kFunBits, cfg, &DevConfig::FunSettings)) return false;
  // For an older document only LButton and RButton are looked up here. The current layout does not
  // use this list, since it goes by the Id of each child.
  if (!ReadSettingsWord(base, "ExpandSettings", std::span(kExpandBits).first(kOlderExpandBits), cfg,
                        &DevConfig::ExpandSettings)) {
    return false;
  }
  // These two ports keep their switch when the value is neither 0 nor 1, whereas the ports of a
  // calibration rectangle clear it.
  if (!ReadPortChild(base, "TUIO", cfg, &DevConfig::TUIO, &DevConfig::IP, SwitchRule::OneSetsZeroClears) ||
      !ReadPortChild(base, "FLASH", cfg, &DevConfig::FLASH, nullptr, SwitchRule::OneSetsZeroClears)) {
    return false;
  }
  if (const TiXmlElement* e = base.FirstChildElement("CalRectInfo"); e && !ReadCalRects(*e, cfg)) return false;
  if (const TiXmlElement* e = base.FirstChildElement("TouchRectInfo"); e && !ReadTouchRects(*e, cfg)) {
    return false;
  }
  // ReadButtonRects stores only checked counts, so a larger one was already in `cfg` before the
  // merge. It is reset ahead of the lookup and so also when the document has no button section.
  if (cfg.ButtonRectCount > dev::kMaxButtonRects) cfg.ButtonRectCount = 0;
  if (const TiXmlElement* e = base.FirstChildElement("ButtonRectInfo")) {
    return ReadButtonRects(*e, cfg, currentForm, page);
  }
  return true;
}

std::string PrintConfigDocument(const TiXmlDocument& doc) {
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  // Lines end in CR LF on every platform, as the printed text is built in memory and not by a
  // text-mode file.
  printer.SetLineBreak("\r\n");
  doc.Accept(&printer);
  return printer.Str();
}

bool ParseConfigDocument(std::string_view text, TiXmlDocument& doc) {
  // Both resets come before the first check, so the early returns leave `doc` empty and free of
  // errors, whatever it held before.
  doc.Clear();
  doc.ClearError();
  if (text.size() > kMaxDocumentSize) return false;
  // The parser stops at a 0 byte; so does everything here.
  const std::string owned(text.substr(0, text.find('\0')));
  // This must come before the parse: the library calls itself for each nested element, so very
  // deep text could exhaust the stack. The scan and the parser both need the ending 0 that the
  // std::string copy supplies and a string_view does not promise.
  if (!WithinParserLimits(owned)) return false;
  doc.Parse(owned.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error()) {
    // A failed parse can leave part of a tree behind, which is dropped here so that the caller
    // gets no half-read document.
    doc.Clear();
    return false;
  }
  return true;
}

}  // namespace config
