/*
 * Moves a message between a grid row and the message dialog's text fields. MessageFormOf turns the
 * row into texts, FilterNumberText restricts what is typed into the number fields, and
 * ApplyMessage parses the texts back into the row. The row's KeyConfig decides in both directions
 * whether MsgId takes part.
 */
#include "pagelogic/ShortcutMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ui {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexLetter(char16_t c) { return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

int DigitValue(char16_t c, int base) {
  int v = -1;
  if (IsDigit(c)) v = c - u'0';
  else if (IsHexLetter(c)) v = Upper(c) - u'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

// Each character is judged by its place in the output: "12ab" becomes "12AB", but in "a12" the
// leading letter is dropped because two characters must come first.
std::u16string FilterNumberText(std::u16string_view typed) {
  std::u16string out;
  for (char16_t c : typed) {
    if (out.size() >= static_cast<std::size_t>(kMessageNumberChars)) break;
    if (IsDigit(c)) out.push_back(c);
    else if ((c == u'x' || c == u'X') && out.size() == 1) out.push_back(u'x');
    else if (IsHexLetter(c) && out.size() >= 2) out.push_back(Upper(c));
  }
  return out;
}

// A hex letter anywhere selects base 16 even without a prefix: "12AB" gives 0x12AB, while "12"
// gives twelve. Parsing stops at the first character that is no digit of the base, and an empty
// text gives 0.
std::uint32_t ParseNumber(std::u16string_view text) {
  const bool prefixed = text.size() >= 2 && text[0] == u'0' && text[1] == u'x';
  const bool hex = prefixed || std::any_of(text.begin(), text.end(), IsHexLetter);
  const int base = hex ? 16 : 10;
  if (hex && text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.remove_prefix(2);
  std::uint64_t value = 0;
  for (char16_t c : text) {
    const int d = DigitValue(c, base);
    if (d < 0) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Checking after each digit caps the result and also keeps the 64-bit value from overflowing
    // on long texts.
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(value);
}

std::u16string FormatNumber(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
  return std::u16string(buf, buf + std::strlen(buf));
}

MessageForm MessageFormOf(const IconRow& row) {
  MessageForm f;
  switch (dev::IconKindOf(row.KeyConfig)) {
    case dev::IconKind::Broadcast:
      f.type = kTypeBroadcast;
      f.nameLabelId = kTextMessageString;
      break;
    case dev::IconKind::Window:
      f.type = kTypeWindow;
      f.nameLabelId = kTextWindowCaption;
      f.msgIdEnabled = true;
      break;
    default: return f;
  }
  f.typeTextId = TypeNameId(f.type);
  if (row.MessageSet != 0) {
    f.name = RowName(row);
    if (f.msgIdEnabled) f.msgId = FormatNumber(row.MsgId);
    f.wParam = FormatNumber(row.WPARAM);
    f.lParam = FormatNumber(row.LPARAM);
  }
  return f;
}

bool IsInputComplete(const MessageInput& in) {
  return !in.name.empty() && (!in.msgIdEnabled || !in.msgId.empty()) && !in.wParam.empty() && !in.lParam.empty();
}

bool ApplyMessage(const MessageInput& in, IconRow& row) {
  const dev::IconKind kind = dev::IconKindOf(row.KeyConfig);
  if (kind != dev::IconKind::Broadcast && kind != dev::IconKind::Window) return false;
  // Pads a short name with zeros, wiping the old one; a longer name is cut and has no terminator,
  // which RowName allows for.
  for (std::size_t i = 0; i < dev::kNameUnits; ++i) row.Name[i] = i < in.name.size() ? in.name[i] : u'\0';
  if (kind == dev::IconKind::Window) row.MsgId = ParseNumber(in.msgId);
  row.WPARAM = ParseNumber(in.wParam);
  row.LPARAM = ParseNumber(in.lParam);
  row.MessageSet = 1;
  return true;
}

}  // namespace ui
