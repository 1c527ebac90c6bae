// The QR window's symbol: the text encoded by libqrencode at error-correction
// level M, and the geometry of its picture (a quiet zone of two modules).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct QrSymbol {
  int version = 0;
  int width = 0;                      // modules per side
  std::vector<std::uint8_t> modules;  // width x width, row by row; bit 0 = dark
  bool Dark(int row, int col) const { return (modules[static_cast<std::size_t>(row * width + col)] & 1) != 0; }
};

// Each UTF-16 unit narrowed to its low byte, encoded with the smallest version
// that fits (8-bit hint, case-sensitive). None for an empty text, a text too
// long for any version, and a text with a unit whose low byte is 0 (the
// encoder would end the text there and show a shorter one).
std::optional<QrSymbol> EncodeQrText(std::u16string_view text);

inline constexpr int kQrStartModuleSize = 8;
inline constexpr int kQrQuietModules = 2;

// Side of the picture in pixels: the symbol and the quiet zone on both sides.
constexpr int QrImageSide(int width, int moduleSize) { return (width + 2 * kQrQuietModules) * moduleSize; }
// A left double-click: twice the size, back to 8 from 80 on (8, 16, 32, 64, 128, 8).
constexpr int NextQrModuleSize(int moduleSize) { return moduleSize >= 80 ? kQrStartModuleSize : 2 * moduleSize; }

}  // namespace ui
