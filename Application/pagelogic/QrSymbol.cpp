/*
 * Narrows UTF-16 text to bytes, has libqrencode encode them and returns the modules in a copy the
 * caller owns.
 */
#include "pagelogic/QrSymbol.h"

#include <qrencode.h>

#include <memory>

namespace ui {

std::optional<QrSymbol> EncodeQrText(std::u16string_view text) {
  if (text.empty()) return std::nullopt;
  std::string narrow;
  narrow.reserve(text.size());
  for (const char16_t u : text) {
    const char c = static_cast<char>(u & 0xFF);
    if (c == '\0') return std::nullopt;
    narrow.push_back(c);
  }
  // The deleter frees the library's symbol on every return, so the modules are copied out before
  // that.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(narrow.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  QrSymbol s;
  s.version = code->version;
  s.width = code->width;
  s.modules.assign(code->data,
                   code->data + static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
  return s;
}

}  // namespace ui
