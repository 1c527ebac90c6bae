// The status line's state: what WM_SHOW_STATUS posted and what each 300 ms tick
// makes of it (information 3 s, warning 1 s, errors blink until the counter passes 4).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "strings/StringTables.h"

namespace ui {

// The one text with a "%04X" field.
constexpr std::uint32_t kStatusIdSspFailed = 263;
constexpr std::size_t kStatusTextChars = 64;  // 63 characters and the NUL

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Text colour of a kind; none for an unknown kind (the dialog's own colour stays).
std::optional<Rgb> StatusColour(std::uint8_t kind);

class StatusLineModel {
 public:
  explicit StatusLineModel(const StringTableSet& tables = ProgramStringTables()) : tables_(tables) {}

  // WM_SHOW_STATUS: replaces whatever is shown; the text is loaded in langId.
  void Post(std::uintptr_t wParam, std::intptr_t lParam, std::uint32_t nowMs, std::uint16_t langId);
  // One timer tick; texts shown again are loaded in langId.
  void Tick(std::uint32_t nowMs, std::uint16_t langId);
  // After a language change: the text of the set id again, when one is set.
  void Reload(std::uint16_t langId);
  // A change of the selected frame: an error is about what came before it,
  // so it goes; other kinds run out as they do.
  void DismissError();

  const std::u16string& Text() const { return text_; }
  std::uint8_t Kind() const { return kind_; }
  std::uint32_t Id() const { return id_; }
  bool Active() const { return shown_; }

 private:
  void Load(std::uint16_t langId);
  void Clear();

  const StringTableSet& tables_;
  std::uint8_t kind_ = 0;
  std::int32_t counter_ = 0;
  std::uint16_t value_ = 0;
  std::uint32_t id_ = 0;
  std::uint32_t time_ = 0;
  bool shown_ = false;
  std::u16string text_;
};

}  // namespace ui
