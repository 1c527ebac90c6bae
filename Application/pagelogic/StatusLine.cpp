/*
 * Turns a posted status message into the text, kind and visibility that the status line shows.
 * Post unpacks and stores the message, Tick then ages it by its kind, and Load fetches the text
 * for the set id. An information or warning ends in Clear, whereas an error stops blinking with
 * its id kept, so DismissError and Reload still act on it.
 */
#include "pagelogic/StatusLine.h"

#include <limits>

#include "pagelogic/PanelMessages.h"

namespace ui {

std::optional<Rgb> StatusColour(std::uint8_t kind) {
  switch (kind) {
    case kStatusInfo: return Rgb{0, 150, 0};
    case kStatusWarning: return Rgb{255, 200, 0};
    case kStatusError: return Rgb{200, 0, 0};
    default: return std::nullopt;
  }
}

void StatusLineModel::Post(std::uintptr_t wParam, std::intptr_t lParam, std::uint32_t nowMs, std::uint16_t langId) {
  kind_ = static_cast<std::uint8_t>(wParam & 0xFF);
  counter_ = static_cast<std::int32_t>(lParam);
  value_ = static_cast<std::uint16_t>(lParam & 0xFFFF);
  id_ = static_cast<std::uint32_t>((wParam >> 16) & 0xFFFF);
  time_ = nowMs;
  if (id_ == 0) text_.clear();
  else Load(langId);
  shown_ = true;
}

void StatusLineModel::Load(std::uint16_t langId) {
  char16_t buf[kStatusTextChars];
  std::size_t len = 0;
  if (!LoadLangStringFrom(tables_, langId, id_, buf, kStatusTextChars, &len)) len = 0;
  text_.assign(buf, len);
  if (id_ != kStatusIdSspFailed) return;
  const std::size_t field = text_.find(u"%04X");
  if (field == std::u16string::npos) return;
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string digits;
  // The digits come from the top four bits down, so 0x1A2F gives 1, A, 2, F.
  for (int shift = 12; shift >= 0; shift -= 4) digits.push_back(kHex[(value_ >> shift) & 0xF]);
  text_.replace(field, 4, digits);
  if (text_.size() > kStatusTextChars - 1) text_.resize(kStatusTextChars - 1);
}

void StatusLineModel::Clear() {
  text_.clear();
  id_ = 0;
  shown_ = false;
}

void StatusLineModel::Tick(std::uint32_t nowMs, std::uint16_t langId) {
  if (!shown_) return;
  // Unsigned subtraction stays right across the wrap: from 0xFFFFFFFB to 5 is 10 ms.
  const std::uint32_t elapsed = nowMs - time_;  // wraps after 49.7 days
  switch (kind_) {
    case kStatusInfo:
      if (elapsed < 3001) Load(langId);
      else Clear();
      break;
    case kStatusWarning:
      if (elapsed > 1000) Clear();
      else Load(langId);
      break;
    case kStatusError:
      if (counter_ < std::numeric_limits<std::int32_t>::max()) ++counter_;
      // With a counter posted as 0 the ticks hide, show, hide, show; the fifth ends the blinking
      // and leaves the text on.
      if (counter_ > 4) shown_ = false;
      else if (counter_ % 2 != 0) text_.clear();
      else Load(langId);
      break;
    default: break;
  }
}

void StatusLineModel::DismissError() {
  if (kind_ == kStatusError && id_ != 0) Clear();
}

void StatusLineModel::Reload(std::uint16_t langId) {
  if (id_ != 0) Load(langId);
}

}  // namespace ui
