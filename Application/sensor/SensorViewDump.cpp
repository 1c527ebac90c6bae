/*
 * Turns a built sensors view into stable plain text. DumpLayout reads the view's state through its
 * const interface and appends to one string: first the header lines, then, for a built view, the
 * layout values and each side in screen order. Numbers go through snprintf into fixed buffers,
 * while caption, status and label texts are converted from UTF-16 separately. DumpLayoutOfImage
 * owns a whole view for the length of one call: it initialises it, loads the image, dumps, and
 * tears it down.
 */
#include "sensor/SensorViewDump.h"

#include <cstdio>

namespace sensor {
namespace {

// UTF-16 to UTF-8, with line breaks written as "\n" so a label stays on one line.
void AppendText(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    // A high half followed by a low half is one code point, and ++i consumes the second unit. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      // Half a pair on its own has no UTF-8 form, so the replacement character stands in for it.
      c = 0xFFFD;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

// Cuts a line at 255 characters, so texts of open length go through AppendText instead.
template <typename... A>
void Line(std::string& out, const char* format, A... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  out += buf;
}

std::string Rect(const ViewRect& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
  return buf;
}

void Cell(std::string& out, const char* which, const SideCell& c) {
  // Nine significant digits tell any two different floats apart, so even a last-bit change in a
  // position shows.
  Line(out, "  %s cell: position %.9g points (%d, %d) (%d, %d)\n", which, static_cast<double>(c.position), c.first.x,
       c.first.y, c.second.x, c.second.y);
}

class NoSections : public drawing::SectionMaker {
 public:
  drawing::SectionView Create(const std::string&, std::size_t) override { return {}; }
  void Destroy(const std::string&, const drawing::SectionView&, std::size_t) override {}
};

}  // namespace

std::string DumpLayout(const SensorView& view) {
  const ViewState& v = view.view();
  const ViewLayout& l = v.layout;
  std::string out = "caption: ";
  AppendText(out, view.caption());
  out += "\nstatus: ";
  AppendText(out, view.statusText());
  Line(out, "\nstatus timer %d colour 0x%08X\n", v.statusTimer, v.statusColour);
  Line(out, "built %d view %d x %d\n", v.built, v.viewWidth, v.viewHeight);
  // An unbuilt view may still hold layout values from an earlier load, so nothing after the header
  // is printed.
  if (v.built == 0) return out;
  Line(out, "centre (%d, %d) scale %.9g cell %.9g gap %.9g depth %d step %d\n", l.centreX, l.centreY,
       static_cast<double>(l.scale), static_cast<double>(l.cellSize), static_cast<double>(l.elementGap), l.cellDepth,
       view.cellStep());
  Line(out, "rows x %d..%d y %d..%d bounds left %d top %d right %d bottom %d\n", l.rowsX0, l.rowsX1, l.rowsY0, l.rowsY1,
       l.leftBound, l.topBound, l.rightBound, l.bottomBound);
  for (int side = 0; side < 4; ++side) {
    // Goes through drawnAs, so a rotated view is listed as it appears on screen; the bar number
    // printed is the record behind that side.
    const SideBar& bar = view.DrawnSide(side);
    Line(out, "side %d: bar %d rect %s elements %u cells %zu\n", side, v.drawnAs[static_cast<std::size_t>(side)],
         Rect(bar.rect).c_str(), bar.elementCount, bar.Cells().size());
    if (!bar.Cells().empty()) {
      Cell(out, "first", bar.Cells().front());
      Cell(out, "last", bar.Cells().back());
    }
    for (const BoardLabel* label = bar.labels; label != nullptr; label = label->next) {
      Line(out, "  label id %u number %u count %u%s: \"", label->id, label->number, label->count,
           (label->flags & kLabelUsb) != 0 ? " usb" : "");
      AppendText(out, label->Text());
      out += "\"\n";
    }
  }
  return out;
}

std::string DumpLayoutOfImage(const std::vector<std::uint8_t>& image, std::int32_t width, std::int32_t height) {
  NoSections sections;
  // Declared after the sections it refers to, so it is destroyed before them.
  SensorView view(sections);
  view.InitView(width, height);
  // Set before loading, because LoadDevice copies the mode into the display list.
  view.SetViewMode(kViewModeSensors);
  // The result can be ignored: a refused image shows in the dumped status and built flag.
  view.LoadDevice(nullptr, nullptr, image.data(), static_cast<std::int32_t>(image.size()));
  std::string out = DumpLayout(view);
  view.ResetView(5);
  view.FreeView();
  return out;
}

}  // namespace sensor
