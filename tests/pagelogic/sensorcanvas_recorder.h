// A ViewCanvas that writes every call as one line of text, with fixed font
// metrics, for comparing the view's drawing with expected files.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "pagelogic/SensorCanvas.h"

namespace sensortest {

// Turns drawing calls into text lines, collected in call order in one string. Fill, Frame, Ellipse
// and Picture share one formatter, while Line and Text build their own lines, Text passing its
// string through this UTF-8 conversion. The measuring calls leave no line; they compute sizes from
// the font's pixel height alone, so a layout comes out the same on every machine.
inline std::string Utf8(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Three bytes carry 4, 6 and 6 bits: 0x7B7E becomes E7 AD BE.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

class RecordingCanvas final : public ui::ViewCanvas {
 public:
  std::string ops;
  // PictureSize returns this as it stands, so set it before the view asks for it.
  ui::ViewSize picture{};

  // Every text metric below derives from this number, so changing one shifts recorded coordinates
  // that depend on it.
  static int Pixels(ui::ViewFont f) {
    switch (f) {
      case ui::ViewFont::Bold20: return 20;
      case ui::ViewFont::Normal16: return 16;
      case ui::ViewFont::Bold36: return 36;
      case ui::ViewFont::Bold48: return 48;
      case ui::ViewFont::Normal12: return 12;
      case ui::ViewFont::Bold24: return 24;
    }
    return 0;
  }
  static const char* Name(ui::ViewFont f) {
    switch (f) {
      case ui::ViewFont::Bold20: return "bold20";
      case ui::ViewFont::Normal16: return "normal16";
      case ui::ViewFont::Bold36: return "bold36";
      case ui::ViewFont::Bold48: return "bold48";
      case ui::ViewFont::Normal12: return "normal12";
      case ui::ViewFont::Bold24: return "bold24";
    }
    return "?";
  }

  void Fill(ui::ViewColor c, const sensor::ViewRect& r) override { Add("fill", c, -1, r); }
  void Frame(ui::ViewColor c, std::int32_t w, const sensor::ViewRect& r) override { Add("frame", c, w, r); }
  void Ellipse(ui::ViewColor c, std::int32_t w, const sensor::ViewRect& r) override { Add("ellipse", c, w, r); }
  void Line(ui::ViewColor c, std::int32_t w, std::int32_t x1, std::int32_t y1, std::int32_t x2,
            std::int32_t y2) override {
    char buf[128];
    std::snprintf(buf, sizeof buf, "line %d,%d,%d w%d %d,%d %d,%d\n", c.r, c.g, c.b, w, x1, y1, x2, y2);
    ops += buf;
  }
  void Text(std::u16string_view text, ui::ViewFont f, ui::ViewColor c, const sensor::ViewRect& r,
            unsigned flags) override {
    char buf[160];
    std::snprintf(buf, sizeof buf, "text %s %d,%d,%d %d,%d,%d,%d flags%u \"", Name(f), c.r, c.g, c.b, r.left, r.top,
                  r.right, r.bottom, flags);
    ops += buf;
    // Appended outside the buffer, so the 160 bytes limit only the prefix and not the text.
    ops += Utf8(text);
    ops += "\"\n";
  }
  // The division drops the fraction: 20 gives 20 + 2 + 1 = 23, and 12 gives 12 + 1 + 1 = 14.
  std::int32_t LineHeight(ui::ViewFont f) override { return Pixels(f) + Pixels(f) / 8 + 1; }
  // Every unit an eighth of the font's height wide, broken anywhere.
  std::int32_t TextWidth(std::u16string_view text, ui::ViewFont f) override {
    // Multiplies before dividing: 3 units at 12 pixels give 36 / 8 = 4, not 3 * 1.
    return static_cast<std::int32_t>(text.size()) * Pixels(f) / 8;
  }
  std::int32_t WrappedHeight(std::u16string_view text, ui::ViewFont f, std::int32_t width) override {
    const std::int64_t w = static_cast<std::int64_t>(text.size()) * Pixels(f) / 8;
    // Rounds up to whole lines: 10 units of Bold20 are 25 wide, so a width of 10 takes 3 lines, 69
    // high. Empty text still counts as one line, and so does a width of zero or less, which must
    // not reach the division.
    const std::int64_t lines = width > 0 ? std::max<std::int64_t>(1, (w + width - 1) / width) : 1;
    return static_cast<std::int32_t>(lines) * LineHeight(f);
  }
  ui::ViewSize PictureSize() override { return picture; }
  void Picture(const sensor::ViewRect& r) override { Add("picture", {}, -1, r); }

 private:
  void Add(const char* what, ui::ViewColor c, std::int32_t w, const sensor::ViewRect& r) {
    char buf[128];
    // A negative width means the shape has none, and the w field is left out; a width of 0 is
    // still written as w0.
    if (w < 0)
      std::snprintf(buf, sizeof buf, "%s %d,%d,%d %d,%d,%d,%d\n", what, c.r, c.g, c.b, r.left, r.top, r.right,
                    r.bottom);
    else
      std::snprintf(buf, sizeof buf, "%s %d,%d,%d w%d %d,%d,%d,%d\n", what, c.r, c.g, c.b, w, r.left, r.top, r.right,
                    r.bottom);
    ops += buf;
  }
};

}  // namespace sensortest
