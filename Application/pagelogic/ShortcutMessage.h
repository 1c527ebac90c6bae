// The message-shortcut dialog's rules, apart from its widgets: how the number
// edits filter and read their text, when the input is complete, what the
// dialog shows for a row and what OK writes into it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pagelogic/ShortcutIcons.h"

namespace ui {

// Typing limits of the edits.
inline constexpr int kMessageNameChars = 32;
inline constexpr int kMessageNumberChars = 10;

// A number edit's text after a key: digits anywhere, an x (either case) only
// as the 2nd character of the result (written x), A-F (either case) only from
// the 3rd character of the result on (written upper case); every other
// character is dropped; at most 10 characters are kept. Positions count in
// the result, so "1ab" gives "1".
std::u16string FilterNumberText(std::u16string_view typed);

// Hexadecimal when the text holds one of A-F (either case) or begins with
// "0x", else decimal; a leading 0x or 0X is skipped in hexadecimal. Reading
// stops at the first character that does not fit; nothing read gives 0. A
// number beyond 32 bits gives 0xFFFFFFFF (never a wrapped value).
std::uint32_t ParseNumber(std::u16string_view text);

// "0x%08X".
std::u16string FormatNumber(std::uint32_t value);

// What the dialog shows for a row.
struct MessageForm {
  int type = kTypeNone;                        // kTypeBroadcast, kTypeWindow, or none for any other KeyConfig
  std::uint32_t typeTextId = 0;                // the type field
  std::uint32_t nameLabelId = 0;               // "Message String" or "Window Caption"
  bool msgIdEnabled = false;                   // window messages only
  std::u16string name, msgId, wParam, lParam;  // filled when the row's message is set
};
MessageForm MessageFormOf(const IconRow& row);

// The edits' texts as OK reads them.
struct MessageInput {
  std::u16string name, msgId, wParam, lParam;
  bool msgIdEnabled = false;
};
// Name, message id (when enabled), WPARAM and LPARAM all have text.
bool IsInputComplete(const MessageInput& in);

// OK: a broadcast row takes the name, WPARAM and LPARAM, a window row also
// the message id; both are marked set. False, with the row unchanged, for any
// other type. A name longer than the record's 32 units is cut.
bool ApplyMessage(const MessageInput& in, IconRow& row);

// Text ids of the dialog.
inline constexpr std::uint32_t kTextMessageTitle = 307;
inline constexpr std::uint32_t kTextMessageType = 296;
inline constexpr std::uint32_t kTextMessageString = 303;
inline constexpr std::uint32_t kTextWindowCaption = 304;
inline constexpr std::uint32_t kTextMessageId = 308;
inline constexpr std::uint32_t kTextNumberHint = 309;

}  // namespace ui
