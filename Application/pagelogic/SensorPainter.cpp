/*
 * Paints the sensor view: cell bars, board brackets, device information, status text and the
 * verdict on a frame. DrawLayout or DrawErrorLayout comes first; it clears the run's state and
 * leaves the columns, boxes and outlines by which DrawStatus, DrawFrame and DrawErrorResult place
 * their output. Two cursors, info_.line and result_.line, carry text down two columns, and
 * information lines that pass the first column's bottom go on below the verdict box if there is
 * room. The serial and the log are also read from another thread, so both are kept under
 * textMutex_.
 */
#include "pagelogic/SensorPainter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "device/ByteOrder.h"

namespace ui {
namespace {

using sensor::SideBar;
using sensor::ViewRect;
namespace vc = viewcolor;

constexpr std::uint8_t kNodeEmitter = 0x10;

// Drops the fraction towards zero: 52.5 becomes 52.
std::int32_t Trunc(float v) { return static_cast<std::int32_t>(v); }

// printf into a buffer of its own, one unit per byte: a text drawn every
// frame or every second allocates nothing.
struct Formatted {
  std::array<char16_t, 256> units;
  std::size_t size = 0;
  // The view points into this object, so it must not outlive it; a temporary passed straight to a
  // drawing call lasts until that call is over.
  operator std::u16string_view() const { return {units.data(), size}; }
};

template <typename... Args>
Formatted Format(const char* fmt, Args... args) {
  char buf[256];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  Formatted f;
  // snprintf returns the length it wanted, not what it wrote: a text of 300 characters reports 300
  // and is held at 255. An encoding error, a negative result, gives an empty text.
  f.size = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1);
  // The step through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (std::size_t i = 0; i < f.size; ++i) f.units[i] = static_cast<char16_t>(static_cast<unsigned char>(buf[i]));
  return f;
}

// "    <label>: <value>"
std::u16string Labelled(std::u16string_view label, std::u16string_view value) {
  std::u16string s = u"    ";
  s.append(label);
  s.append(u": ");
  s.append(value);
  return s;
}

// Device text as shown: one unit per byte up to a NUL, '?' shown as '0'.
std::u16string DeviceText(const char* bytes, std::size_t size) {
  std::u16string s;
  // The size bound matters for a field filled to its last byte, which has no NUL.
  for (std::size_t i = 0; i < size && bytes[i] != 0; ++i)
    s.push_back(bytes[i] == '?' ? u'0' : static_cast<char16_t>(static_cast<unsigned char>(bytes[i])));
  return s;
}

bool HasCells(const EvalSide& s) { return s.bar != nullptr && !s.bar->Cells().empty(); }

// Position k of a side shows this cell (no stand-in for a cell not in use).
const sensor::SideCell& ShownCell(const SideBar& bar, int side, bool rotated, std::size_t k) {
  const std::size_t n = bar.Cells().size();
  // Unrotated, sides 1 and 2 show their cells in stored order and sides 0 and 3 reversed; rotation
  // swaps the two pairs. With 10 cells on side 0, unrotated, position 0 shows cell 9. DrawBoards
  // picks its walking direction by the same rule, so boards and cells have to change together.
  const bool forward = (side == 1 || side == 2) != rotated;
  return bar.cells[forward ? k : n - 1 - k];
}

// Where a board's span runs along its side: from `a` to `b` (a < b).
struct Span {
  float a = 0, b = 0;
};

}  // namespace

std::u16string ShownSerial(const dev::DevInfo& info) { return DeviceText(info.serialNumber, sizeof info.serialNumber); }

// Adds up the same gaps and box sizes by which DrawBoards places its brackets and counts, so the
// room reserved matches what is drawn. The two sums change places when the view is rotated.
void SetBoardMarkReach(sensor::SensorView& view, bool rotated) {
  const BoardMarks m = BoardMarksOf(rotated);
  const std::int32_t across = m.farGap + m.boxAcross, beside = m.farGap + m.boxBeside;
  if (rotated) view.SetMarkReach(beside, across);
  else view.SetMarkReach(across, beside);
}

// Has to come before a layout is drawn: DrawBoards and MakeControllerBoxes append to labels_ and
// rows_, and a second run would otherwise keep the boxes of the first. Clearing status_ also sends
// the status section back to its first page.
void SensorViewPainter::ResetRun() {
  info_ = {};
  result_ = {};
  statusStart_ = 0;
  for (auto& l : labels_) l.clear();
  for (auto& r : rows_) r.clear();
  outlines_ = {};
  connectorSide_ = 0;
  errorPage_ = false;
  compact_ = false;
  overflowTop_ = 0;
  overflowing_ = false;
  status_ = {};
  std::lock_guard<std::mutex> lock(textMutex_);
  serial_.clear();
  log_.clear();
  logInfoEnd_ = 0;
}

// Returns a copy made under the lock, so the caller can keep it while the painter goes on changing
// serial_.
std::u16string SensorViewPainter::serial() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return serial_;
}

std::u16string SensorViewPainter::LogText() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return log_;
}

void SensorViewPainter::AppendLog(std::u16string_view line) {
  if (errorPage_) return;
  std::lock_guard<std::mutex> lock(textMutex_);
  // Straight into the log's own room: a status line a second allocates nothing.
  const auto put = [this](std::u16string_view s) {
    // The inner min keeps the unsigned subtraction from wrapping once the log is at its limit; the
    // room is then 0 and nothing more is added. A line that fits in part is cut.
    const std::size_t room = kLogTextUnits - std::min(kLogTextUnits, log_.size());
    log_.append(s.substr(0, std::min(room, s.size())));
  };
  if (!log_.empty()) put(u"\r\n");
  put(line);
}

// ---- text lines ----

ViewFont SensorViewPainter::Fit(ViewFont font) const {
  // Measuring and drawing must both go through here, or a height taken in one font would be used
  // for text drawn in another.
  if (!compact_) return font;
  switch (font) {
    case ViewFont::Normal16: return ViewFont::Normal12;
    case ViewFont::Bold36: return ViewFont::Bold24;
    case ViewFont::Bold48: return ViewFont::Bold36;
    default: return font;
  }
}

// Draws one line at info_.line and moves the cursor down by a line height. The log gets the text
// even when the picture does not, so it holds the complete section whatever page is shown.
void SensorViewPainter::DrawInfoLine(ViewCanvas& c, std::u16string_view text, ViewFont font, ViewColor colour) {
  font = Fit(font);
  const std::int32_t lh = c.LineHeight(font);
  // A later page of the status section leaves out the lines an earlier one showed.
  if (status_.drawing && status_.line++ < status_.skip) {
    AppendLog(text);
    return;
  }
  // The first line that would cross the column's bottom moves the cursor to the space below the
  // verdict box, once per section. An overflowTop_ of 0 means there is no such space, and the line
  // is then hidden instead.
  if (info_.line + lh > info_.bottom && !overflowing_ && overflowTop_ > 0) {
    overflowing_ = true;
    info_.line = overflowTop_;
  }
  const std::int32_t left = overflowing_ ? result_.left : info_.left;
  const std::int32_t right = overflowing_ ? result_.right : info_.middle;
  // A line past the column's bottom would run over the bars or the page's
  // frame: it is left out of the picture, not out of the log.
  const bool fits = info_.line + lh <= info_.bottom;
  if (!text.empty() && fits) c.Text(text, font, colour, {left, info_.line, right, info_.line + lh}, kTextLeft);
  // An empty line that fits counts as shown, since it takes up height. These counts decide at the
  // end of DrawStatus where the next page begins.
  if (status_.drawing) ++(fits ? status_.shown : status_.hidden);
  // The cursor moves on even for a hidden line, so after the first one that does not fit, the
  // following lines of the same font do not fit either. The hidden lines are therefore one
  // unbroken tail, which the paging depends on.
  info_.line += lh;
  AppendLog(text);
}

// Spans the full width up to info_.right, not just the left column, and takes no part in the
// paging or the overflow.
void SensorViewPainter::DrawInfoTitle(ViewCanvas& c, std::u16string_view text, ViewFont font, ViewColor colour) {
  font = Fit(font);
  const std::int32_t lh = c.LineHeight(font);
  c.Text(text, font, colour, {info_.left, info_.line, info_.right, info_.line + lh}, kTextLeft);
  info_.line += lh;
  AppendLog(text);
}

void SensorViewPainter::DrawResultLine(ViewCanvas& c, std::u16string_view text, ViewFont font, ViewColor colour) {
  font = Fit(font);
  const std::int32_t h = c.WrappedHeight(text, font, result_.right - result_.left);
  // A line that does not fit is dropped without moving the cursor, so a shorter one after it may
  // still be drawn.
  if (result_.line + h >= result_.bottom) return;
  c.Text(text, font, colour, {result_.left, result_.line, result_.right, result_.line + h}, kTextWrap);
  result_.line += h;
}

// Uses the font and place of the serial that DrawInfoLines drew at the top, so the new colour
// lands on the same letters. The cursor stays where it is.
void SensorViewPainter::DrawFailTitle(ViewCanvas& c, std::u16string_view text, ViewColor colour) {
  const ViewFont font = Fit(ViewFont::Bold36);
  c.Text(text, font, colour, {info_.left, info_.top, info_.right, info_.top + c.LineHeight(font)}, kTextLeft);
}

ViewRect SensorViewPainter::VerdictBox(ViewCanvas& c, std::int32_t line) const {
  const std::int32_t h = 2 * c.LineHeight(Fit(ViewFont::Bold48));
  // The top is one and a half times the line's y: a line at 200 puts it at 300. With a box 100
  // high and a column bottom of 350 that is too low, so the top becomes 250, though never above
  // the line itself.
  std::int32_t top = line * 3 / 2;
  // A column that starts low would put the box past its bottom, over the bars.
  if (top + h > result_.bottom) top = std::max(line, result_.bottom - h);
  return {result_.left, top, result_.right + 10, top + h};
}

// The box hangs from result_.line, so the result lines of the frame have to be drawn first.
void SensorViewPainter::DrawResultBox(ViewCanvas& c, ViewColor colour, std::u16string_view word, ViewColor pen) {
  const ViewRect box = VerdictBox(c, result_.line);
  c.Text(word, Fit(ViewFont::Bold48), colour, box, kTextCentre | kTextMiddle);
  c.Frame(pen, 2, box);
}

// ---- layout picture ----

void SensorViewPainter::SplitColumns() {
  // Halves the information area and puts both cursors back at their tops, so it must run before
  // any text is drawn. FitColumns calls it again once the limits have moved.
  info_.middle = info_.left + (info_.right - info_.left) / 2;
  info_.line = info_.top;
  result_.left = info_.middle + 10;
  result_.right = info_.right;
  result_.firstLine = info_.top + 38;
  result_.bottom = info_.bottom;
  result_.line = result_.firstLine;
}

void SensorViewPainter::SetColumns(const EvalInput& view) {
  // The height comes from side 0 and the width from side 1; a missing bar counts as an empty
  // rectangle at 0, 0.
  const ViewRect s0 = view.sides[0].bar != nullptr ? view.sides[0].bar->rect : ViewRect{};
  const ViewRect s1 = view.sides[1].bar != nullptr ? view.sides[1].bar->rect : ViewRect{};
  info_.left = s1.left + 10;
  info_.top = s0.top + 5;
  info_.right = s1.right - 10;
  info_.bottom = s0.bottom;
  SplitColumns();
}

void SensorViewPainter::SetErrorColumns(std::int32_t width, std::int32_t height) {
  info_.left = 230;
  info_.top = 80;
  info_.right = width - 200;
  info_.bottom = height - 80;
  // The split follows the window, not the column: a width of 1000 gives 500, with the column
  // running from 230 to 800.
  info_.middle = (width - 400) / 2 + 200;
  info_.line = info_.top;
  result_.left = info_.middle + 10;
  result_.right = width - 260;
  result_.firstLine = 88;
  result_.bottom = info_.bottom;
  result_.line = result_.firstLine;
}

// Narrows the columns that SetColumns made until the controller boxes no longer reach into them,
// then picks the font size, the split and the overflow space. It needs the boxes in rows_, so it
// runs after DrawBoards, and it must finish before the first text line is drawn.
void SensorViewPainter::FitColumns(ViewCanvas& c, const EvalInput& view, const std::array<std::u16string, 6>& lines) {
  // The controller boxes reach past their bars into the frame; the columns
  // (and the verdict box, 10 pixels past the result column) give way.
  std::int32_t right = info_.right + 10;
  for (const auto& row : rows_) {
    for (const ControllerBox& b : row) {
      const ViewRect& r = b.rect;
      // Boxes clear of the area do not limit it. The test uses the limits as already narrowed by
      // earlier boxes.
      if (r.right <= info_.left || r.left >= right || r.bottom <= info_.top || r.top >= info_.bottom) continue;
      const std::int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
      // The box's side: the bar whose middle line it sits on.
      int side = -1;
      std::int32_t best = 0;
      for (int s = 0; s < 4; ++s) {
        const EvalSide& es = view.sides[static_cast<std::size_t>(s)];
        if (!HasCells(es)) continue;
        const ViewRect bar = es.bar->rect;
        // Sides 0 and 2 are upright bars, so their distance is measured in x; for sides 1 and 3 it
        // is measured in y.
        const std::int32_t d = s % 2 == 0 ? std::abs(cx - (bar.left + bar.right) / 2)
                                          : std::abs(cy - (bar.top + bar.bottom) / 2);
        if (side < 0 || d < best) {
          side = s;
          best = d;
        }
      }
      switch (side) {
        case 0: info_.left = std::max(info_.left, r.right + 4); break;
        case 1: info_.top = std::max(info_.top, r.bottom + 2); break;
        case 2: right = std::min(right, r.left - 4); break;
        case 3: info_.bottom = std::min(info_.bottom, r.top - 2); break;
        default: break;
      }
    }
  }
  // Takes off the 10 pixels added at the start: without a box on side 2 the right limit is
  // unchanged.
  info_.right = std::min(info_.right, right - 10);
  SplitColumns();
  // The title and the lines of an idle frame without device messages.
  constexpr std::int32_t kTypicalLines = 18;
  // Lines wider than the column's left half would run into the result column.
  const auto widest = [&] {
    std::int32_t w = 0;
    for (const std::u16string& line : lines) w = std::max(w, c.TextWidth(line, Fit(ViewFont::Normal16)));
    return w;
  };
  // compact_ is still false here, so widest() measures in the normal font; the call further down
  // measures again in the font chosen here. With line heights of 40 and 18, a column lower than 40
  // + 18 * 18 = 364 pixels goes compact, as does one narrower than its widest line.
  compact_ = info_.bottom - info_.top <
                 c.LineHeight(ViewFont::Bold36) + kTypicalLines * c.LineHeight(ViewFont::Normal16) ||
             widest() > info_.middle - info_.left;
  // Still too wide: the result column, whose lines are short, gives up room.
  constexpr std::int32_t kResultRoom = 140;
  if (const std::int32_t w = widest(); w > info_.middle - info_.left) {
    // With the column from 100 to 500 and a widest line of 260, the wish is 264 but the limit is
    // 400 - 140 - 10 = 250. The split moves from 300 to 350, and the result column keeps 140
    // pixels from 360 on.
    info_.middle = std::max(info_.middle, info_.left + std::min(w + 4, info_.right - info_.left - kResultRoom - 10));
    result_.left = info_.middle + 10;
  }
  // Below the verdict box of a frame's two result lines.
  const ViewRect box = VerdictBox(c, result_.firstLine + 2 * c.LineHeight(Fit(ViewFont::Normal16)));
  // The value 0 tells DrawInfoLine and DrawCrcLines that there is no room below the box.
  overflowTop_ = box.bottom + 6 < info_.bottom ? box.bottom + 6 : 0;
}

void SensorViewPainter::DrawCells(ViewCanvas& c, const EvalInput& view) {
  const float cs = view.cellSize;
  for (int s = 0; s < 4; ++s) {
    const EvalSide& side = view.sides[static_cast<std::size_t>(s)];
    if (!HasCells(side)) continue;
    const ViewRect bar = side.bar->rect;
    const std::size_t n = side.bar->Cells().size();
    for (std::size_t k = 0; k < n; ++k) {
      const sensor::SideCell& cell = ShownCell(*side.bar, s, view.rotated, k);
      // A cell without a node counts as no emitter and is drawn black.
      const bool emitter = cell.node != nullptr && (cell.node->flags & kNodeEmitter) != 0;
      const auto ki = static_cast<std::int32_t>(k);
      ViewRect r;
      if (s == 1 || s == 3) {
        const CellSpan span = CellSpanOf(view, bar.left, bar.right, ki);
        r.left = span.from;
        r.right = span.to;
        // Cells lie one cell deep along the bar's inner edge, which is the bottom for side 1 and
        // the top for side 3. With a bar bottom of 60 and a cell size of 7.5 the cells start at
        // 52.
        r.top = s == 1 ? Trunc(static_cast<float>(bar.bottom) - cs) : bar.top;
        r.bottom = s == 1 ? bar.bottom : Trunc(static_cast<float>(bar.top) + cs);
      } else {
        const CellSpan span = CellSpanOf(view, bar.top, bar.bottom, ki);
        r.top = span.from;
        r.bottom = span.to;
        r.left = s == 0 ? Trunc(static_cast<float>(bar.right) - cs) : bar.left;
        r.right = s == 0 ? bar.right : Trunc(static_cast<float>(bar.left) + cs);
      }
      c.Fill(emitter ? vc::kWhite : vc::kBlack, r);
    }
    // The inner edge line along the cells.
    switch (s) {
      case 0: {
        const std::int32_t x = Trunc(static_cast<float>(bar.right) - cs);
        c.Line(vc::kGrey, 1, x, bar.top, x, bar.bottom);
        break;
      }
      case 1: {
        const std::int32_t y = Trunc(static_cast<float>(bar.bottom) - cs);
        c.Line(vc::kGrey, 1, bar.left, y, bar.right, y);
        break;
      }
      case 2: {
        const std::int32_t x = Trunc(static_cast<float>(bar.left) + cs);
        c.Line(vc::kGrey, 1, x, bar.top, x, bar.bottom);
        break;
      }
      default: {
        // One pixel less than on side 2: from a bar top of 100 and a cell size of 8 the cells fill
        // rows 100 to 107, and the line runs on row 107 instead of just past them.
        const std::int32_t y = Trunc(static_cast<float>(bar.top) + cs - 1.0f);
        c.Line(vc::kGrey, 1, bar.left, y, bar.right, y);
        break;
      }
    }
  }
  for (int s = 0; s < 4; ++s) {
    const EvalSide& side = view.sides[static_cast<std::size_t>(s)];
    if (!HasCells(side)) continue;
    ViewRect r = side.bar->rect;
    (s % 2 == 0 ? r.bottom : r.right) += 1;
    // Kept for DrawFrame, which frames the whole side when no label box matches a bad board.
    outlines_[static_cast<std::size_t>(s)] = r;
    c.Frame(vc::kGrey, 1, r);
  }
}

// Walks the board labels of each side, draws a bracket and a cell count for the boards and records
// where they lie. labels_ serves the marking of bad boards later; the local spans serve the
// controller boxes.
void SensorViewPainter::DrawBoards(ViewCanvas& c, const EvalInput& view, std::uint8_t letter) {
  const float cs = view.cellSize;
  const bool rot = view.rotated;
  const auto [nearGap, farGap, boxAcross, boxBeside] = BoardMarksOf(rot);
  const ViewColor pen = rot ? vc::kBracket : vc::kGrey;
  const std::int32_t penWidth = rot ? 2 : 1;
  std::array<std::vector<ViewRect>, 4> spans;
  int connector = -1;

  for (int s = 0; s < 4; ++s) {
    const EvalSide& side = view.sides[static_cast<std::size_t>(s)];
    if (!HasCells(side)) continue;
    const ViewRect bar = side.bar->rect;
    // Which end of the bar the walk starts from, and its direction.
    bool fromHigh;  // walks from the right or bottom end towards the left or top
    // Unrotated, sides 0 and 3 are walked from the high end and sides 1 and 2 from the low end;
    // rotation turns all four round, just as ShownCell does for the cells.
    switch (s) {
      case 3: fromHigh = !rot; break;
      case 1: fromHigh = rot; break;
      case 0: fromHigh = !rot; break;
      default: fromHigh = rot; break;
    }
    const bool across = s == 1 || s == 3;
    float pos = static_cast<float>(across ? (fromHigh ? bar.right : bar.left) : (fromHigh ? bar.bottom : bar.top));
    bool drawnInk = false;
    std::int32_t inkStart = 0, inkEnd = 0;  // along the side, of the last count drawn
    for (const sensor::BoardLabel* label = side.bar->labels; label != nullptr; label = label->next) {
      // The position is carried on as a float and cut to pixels for drawing alone, so rounding
      // does not add up: boards of 15 cells at 2.5 pixels end at 37, 75 and 112, where adding a
      // rounded 37 would end at 111.
      const float length = static_cast<float>(label->count) * cs;
      Span sp = fromHigh ? Span{pos - length, pos} : Span{pos, pos + length};
      pos = fromHigh ? sp.a : sp.b;
      const std::int32_t a = Trunc(sp.a), b = Trunc(sp.b);
      ViewRect box;
      // A bracket is two ticks from the near to the far gap and a line joining them at the far
      // gap. The count's box starts at that line and reaches away from the bar.
      switch (s) {
        case 3: {
          const std::int32_t y0 = bar.bottom + nearGap, y1 = bar.bottom + farGap;
          c.Line(pen, penWidth, a, y0, a, y1);
          c.Line(pen, penWidth, b, y0, b, y1);
          c.Line(pen, penWidth, a, y1, b, y1);
          box = {a, y1, b, y1 + boxAcross};
          break;
        }
        case 1: {
          const std::int32_t y0 = bar.top - nearGap, y1 = bar.top - farGap;
          c.Line(pen, penWidth, a, y0, a, y1);
          c.Line(pen, penWidth, b, y0, b, y1);
          c.Line(pen, penWidth, a, y1, b, y1);
          box = {a, y1 - boxAcross, b, y1};
          break;
        }
        case 0: {
          const std::int32_t x0 = bar.left - nearGap, x1 = bar.left - farGap;
          c.Line(pen, penWidth, x0, a, x1, a);
          c.Line(pen, penWidth, x0, b, x1, b);
          c.Line(pen, penWidth, x1, a, x1, b);
          box = {x1 - boxBeside, a, x1, b};
          break;
        }
        default: {
          const std::int32_t x0 = bar.right + nearGap, x1 = bar.right + farGap;
          c.Line(pen, penWidth, x0, a, x1, a);
          c.Line(pen, penWidth, x0, b, x1, b);
          c.Line(pen, penWidth, x1, a, x1, b);
          box = {x1, a, x1 + boxBeside, b};
          break;
        }
      }
      const bool usb = (label->flags & sensor::kLabelUsb) != 0;
      const ViewColor countColour = rot && s == 3 && usb ? vc::kConnectorCount : vc::kBlack;
      const Formatted count = Format("%d", label->count);
      // A count wider than its narrow board would print over its neighbour's: it is left out there.
      // Digits stand about two thirds of the line's height.
      const std::int32_t extent = across ? c.TextWidth(count, ViewFont::Normal16)
                                         : c.LineHeight(ViewFont::Normal16) * 2 / 3;
      const std::int32_t middle = across ? (box.left + box.right) / 2 : (box.top + box.bottom) / 2;
      const std::int32_t inkFrom = middle - extent / 2, inkTo = inkFrom + extent;
      // Compared with the last count drawn, not with the last board: after ink at 100 to 120, one
      // at 115 to 135 is left out and one at 130 to 150 is drawn. Both ends are tested because the
      // walk may run either way.
      if (!drawnInk || inkTo <= inkStart || inkFrom >= inkEnd) {
        c.Text(count, ViewFont::Normal16, countColour, box, kTextCentre | kTextMiddle);
        drawnInk = true;
        inkStart = inkFrom;
        inkEnd = inkTo;
      }
      const ViewRect span = across ? ViewRect{a, bar.top, b, bar.bottom} : ViewRect{bar.left, a, bar.right, b};
      labels_[static_cast<std::size_t>(s)].push_back({static_cast<std::uint8_t>(label->id & 15), span});
      // One entry per label, in list order, because MakeControllerBoxes walks the same list and
      // pairs the two by position.
      spans[static_cast<std::size_t>(s)].push_back(span);
      // The first USB label found wins, in side order 0 to 3.
      if (usb && connector < 0) connector = s;
    }
  }
  if (connector >= 0) connectorSide_ = static_cast<std::uint8_t>(1u << connector);
  // The side is kept as a bit, so 8 is side 3 and 1 is side 0. With the connector elsewhere, or
  // none, rows_ stays empty: FitColumns has no boxes to avoid and DrawCircles finds none to mark.
  if (connectorSide_ == 8 || connectorSide_ == 1) MakeControllerBoxes(c, view, letter, spans);
  // After the boxes, whose outlines would run through the word.
  if (connector >= 0) DrawConnector(c, view, connector);
}

void SensorViewPainter::DrawConnector(ViewCanvas& c, const EvalInput& view, int side) {
  connectorSide_ = static_cast<std::uint8_t>(1u << side);
  auto rectOf = [&](int s) {
    return view.sides[static_cast<std::size_t>(s)].bar != nullptr ? view.sides[static_cast<std::size_t>(s)].bar->rect
                                                                  : ViewRect{};
  };
  const ViewRect s0 = rectOf(0), s1 = rectOf(1), s2 = rectOf(2), s3 = rectOf(3);
  // The word on the window's background, clear of the lines that cross the corner.
  const auto word = [&c](const ViewRect& square, unsigned flags) {
    const std::int32_t w = c.TextWidth(u"USB", ViewFont::Normal16), lh = c.LineHeight(ViewFont::Normal16);
    const std::int32_t mid = (square.left + square.right) / 2;
    const std::int32_t top = (flags & kTextBottom) != 0 ? square.bottom - lh : (square.top + square.bottom - lh) / 2;
    // The patch is one pixel wider than the word on either side: a word 31 wide around 100 takes
    // 85 to 116 and the patch 84 to 117.
    c.Fill(vc::kButtonFace, {mid - w / 2 - 1, top, mid - w / 2 + w + 1, top + lh});
    c.Text(u"USB", ViewFont::Normal16, vc::kBlack, square, flags);
  };
  if (side == 0 || side == 3) {
    // The corner where the columns of side 0 cross the rows of side 3.
    const ViewRect square{s0.left, s3.top, s0.right, s3.bottom};
    word(square, kTextCentre | kTextBottom);
    const ViewSize pic = c.PictureSize();
    if (pic.width > 0 && pic.height > 0) {
      const std::int32_t w = square.right - square.left + 4;
      // Keeps the picture's proportions: 64 pixels wide from a 200 x 100 picture gives a height of
      // 32. The product is formed in 64 bits so that a large picture cannot overflow it.
      const std::int32_t h = static_cast<std::int32_t>(std::int64_t{w} * pic.height / pic.width);
      c.Picture({square.left - 2, square.top, square.left - 2 + w, square.top + h});
    }
  } else if (side == 1) {
    word({s0.left - (view.rotated ? 0 : 20), s1.top, s0.right, s1.bottom}, kTextCentre | kTextMiddle);
  } else {
    word({s2.left, s1.top, s2.right, s1.bottom}, kTextCentre | kTextMiddle);
  }
}

// Places a square on the bar for each board, joins the sides into two chains and numbers the boxes
// along them. connectorSide_ has to be set already, since it decides which chain goes into which
// row.
void SensorViewPainter::MakeControllerBoxes(ViewCanvas& c, const EvalInput& view, std::uint8_t letter,
                                            const std::array<std::vector<ViewRect>, 4>& spans) {
  const float cs = view.cellSize;
  struct Placed {
    std::uint8_t id;
    ViewRect rect;
    std::int32_t order;  // along the chain's direction on its side
  };
  std::array<std::vector<Placed>, 4> placed;
  for (int s = 0; s < 4; ++s) {
    const EvalSide& side = view.sides[static_cast<std::size_t>(s)];
    if (!HasCells(side)) continue;
    const ViewRect bar = side.bar->rect;
    const std::int32_t depth = s % 2 == 0 ? bar.right - bar.left : bar.bottom - bar.top;
    // A bar 40 deep gives 35, so the square is 70 wide and reaches 15 pixels past the bar on both
    // sides. That overhang is what FitColumns makes room for.
    const std::int32_t half = (depth + 30) / 2;
    const auto& sp = spans[static_cast<std::size_t>(s)];
    std::size_t i = 0;
    for (const sensor::BoardLabel* label = side.bar->labels; label != nullptr && i < sp.size();
         label = label->next, ++i) {
      const ViewRect& span = sp[i];
      std::int32_t x = 0, y = 0, order = 0;
      switch (s) {
        case 0:
          x = (bar.left + bar.right) / 2;
          y = Trunc(static_cast<float>(span.bottom) + cs);
          // The sign turns an ascending sort into bottom to top: spans starting at 300 and 100 get
          // -300 and -100.
          order = -span.top;  // bottom to top
          break;
        case 1:
          x = Trunc(static_cast<float>(span.left) + cs);
          y = (bar.top + bar.bottom) / 2 - 6;
          order = span.left;  // left to right
          break;
        case 2:
          x = (bar.left + bar.right) / 2;
          y = Trunc(static_cast<float>(span.bottom) - cs);
          order = -span.top;  // bottom to top
          break;
        default:
          x = Trunc(static_cast<float>(span.left) + cs);
          y = (bar.top + bar.bottom) / 2;
          order = span.left;  // left to right
          break;
      }
      placed[static_cast<std::size_t>(s)].push_back({label->id, {x - half, y - half, x + half, y + half}, order});
    }
    // The label walk changes direction with the rotation, so the order along the chain is taken
    // from the position on screen instead.
    std::stable_sort(placed[static_cast<std::size_t>(s)].begin(), placed[static_cast<std::size_t>(s)].end(),
                     [](const Placed& p, const Placed& q) { return p.order < q.order; });
  }
  // Chain one: side 3 then side 2; chain two: side 0 then side 1.
  auto chain = [&](int first, int second) {
    std::vector<Placed> out = placed[static_cast<std::size_t>(first)];
    out.insert(out.end(), placed[static_cast<std::size_t>(second)].begin(),
               placed[static_cast<std::size_t>(second)].end());
    return out;
  };
  const std::vector<Placed> bottomRight = chain(3, 2), leftTop = chain(0, 1);
  // Chooses the chain for rows_[0]: the one over sides 3 and 2 if the connector is on side 3 and
  // the letter is not 'E', otherwise the one over sides 0 and 1.
  const bool bottomIsEm = connectorSide_ == 8 ? letter != 'E' : false;
  const std::array<const std::vector<Placed>*, 2> rows{bottomIsEm ? &bottomRight : &leftTop,
                                                       bottomIsEm ? &leftTop : &bottomRight};
  for (std::size_t r = 0; r < 2; ++r) {
    std::vector<ControllerBox>& row = rows_[r];
    std::uint8_t next = 0;
    for (const Placed& p : *rows[r]) {
      const bool repeated = std::any_of(row.begin(), row.end(),
                                        [&](const ControllerBox& b) { return b.boardId == p.id; });
      // A board id already in the row takes the coming number without using it up: ids 4, 5, 4, 6
      // are numbered 0, 1, 2, 2. DrawCircles marks every box that has the number it looks for.
      row.push_back({static_cast<std::uint8_t>(repeated ? 1 : 0), repeated ? next : next++, p.id, p.rect});
      c.Frame(vc::kGrey, 1, p.rect);
    }
  }
}

void SensorViewPainter::DrawGrid(ViewCanvas& c, const EvalInput& view) {
  // A line at every boundary of cells under two pixels would cover the bars.
  if (!HasGridPixels(view)) return;
  for (int s = 0; s < 4; ++s) {
    const EvalSide& side = view.sides[static_cast<std::size_t>(s)];
    if (!HasCells(side)) continue;
    const ViewRect bar = side.bar->rect;
    const auto n = static_cast<std::int32_t>(side.bar->Cells().size());
    // Starts at 1 because the bar's outline already closes both ends: n cells need n - 1 lines.
    for (std::int32_t k = 1; k < n; ++k) {
      if (s % 2 == 1) {
        const std::int32_t x = bar.left + view.step * k;
        c.Line(vc::kGrey, 1, x, bar.top, x, bar.bottom);
      } else {
        const std::int32_t y = bar.top + view.step * k;
        c.Line(vc::kGrey, 1, bar.left, y, bar.right, y);
      }
    }
  }
}

// FitColumns measures these strings and DrawInfoLines draws them. Both have to take them from
// here, or the column would be fitted to other text than it shows.
std::array<std::u16string, 6> SensorViewPainter::InfoLines(const dev::DevInfo& info) const {
  const std::u16string serial = ShownSerial(info);
  // u32 fields print as printf's %d does: signed.
  const auto date = static_cast<std::int32_t>(dev::LoadField(info, &dev::DevInfo::manufactureDate));
  const auto firmware = static_cast<std::int32_t>(dev::LoadField(info, &dev::DevInfo::firmwareVersion));
  std::u16string version(Format("USB v%d-Series ", int{info.usbFirmwareVersion}));
  // USB firmware 3, letter A and firmware 12 read "USB v3-Series A-12".
  version.push_back(static_cast<char16_t>(info.seriesLetter));
  version.append(Format("-%d", firmware));
  return {Labelled(ViewText(lang_, ViewTextRow::ProductSn), serial),
          Labelled(ViewText(lang_, ViewTextRow::OrderSn), DeviceText(info.orderNumber, sizeof info.orderNumber)),
          Labelled(ViewText(lang_, ViewTextRow::MaxTouch), Format("%d", int{info.maxTouches})),
          Labelled(ViewText(lang_, ViewTextRow::ManufactureDate), Format("%d", date)),
          Labelled(ViewText(lang_, ViewTextRow::Version), version),
          Labelled(ViewText(lang_, ViewTextRow::Signature),
                   Format("0x%08X", static_cast<unsigned>(dev::LoadField(info, &dev::DevInfo::imageSignature))))};
}

void SensorViewPainter::DrawInfoLines(ViewCanvas& c, const dev::DevInfo& info) {
  const std::u16string serial = ShownSerial(info);
  {
    // The lock ends with this block because the drawing calls below reach AppendLog, which takes
    // the same mutex; holding it across them would deadlock.
    std::lock_guard<std::mutex> lock(textMutex_);
    serial_ = serial;
  }
  DrawInfoTitle(c, serial, ViewFont::Bold36, vc::kGreen);
  for (const std::u16string& line : InfoLines(info)) DrawInfoLine(c, line, ViewFont::Normal16, vc::kDarkGrey);
  // The height and the log length after the information lines. DrawStatus goes back to both each
  // time, so a new status replaces the old one instead of following it.
  statusStart_ = info_.line;
  std::lock_guard<std::mutex> lock(textMutex_);
  logInfoEnd_ = log_.size();
}

// The order of the calls is fixed: SetColumns gives the limits, DrawBoards the boxes, FitColumns
// needs both, and DrawInfoLines needs the final columns and font size.
void SensorViewPainter::DrawLayout(ViewCanvas& c, const EvalInput& view, std::int32_t width, std::int32_t height,
                                   const dev::DevInfo& info) {
  ResetRun();
  c.Fill(vc::kButtonFace, {0, 0, width, height});
  SetColumns(view);
  DrawCells(c, view);
  // Series J gets no brackets, so labels_ stays empty and DrawFrame marks a bad board by framing
  // its whole side.
  if (info.seriesLetter != 'J') DrawBoards(c, view, info.seriesLetter);
  FitColumns(c, view, InfoLines(info));
  DrawGrid(c, view);
  DrawInfoLines(c, info);
}

void SensorViewPainter::DrawErrorLayout(ViewCanvas& c, std::int32_t width, std::int32_t height,
                                        const dev::DevInfo& info) {
  ResetRun();
  // Set after ResetRun, which clears it, and before the first text, so that AppendLog keeps this
  // page out of the log.
  errorPage_ = true;
  errorSize_ = {width, height};
  c.Fill(vc::kButtonFace, {0, 0, width, height});
  SetErrorColumns(width, height);
  DrawInfoLines(c, info);
}

// ---- status section ----

std::u16string_view SensorViewPainter::Indented(std::u16string_view text) {
  // The returned view points into line_ and holds until the next call, so two indented texts
  // cannot be used at once. Reusing the string saves an allocation per line.
  line_.assign(u"    ");
  line_.append(text);
  return line_;
}

void SensorViewPainter::DrawCrcLines(ViewCanvas& c, std::u16string_view header, std::uint32_t found, std::uint32_t crc,
                                     std::uint32_t firstBit) {
  DrawInfoLine(c, header, ViewFont::Normal16, vc::kDarkGrey);
  // The word holds 16 bits per kind: a controller past them shows '?'. A
  // line that would run past the information column goes on below.
  constexpr std::u16string_view indent = u"      ";
  // Broken alike wherever they land (a page of the section holds the same lines every second).
  const std::int32_t room = overflowTop_ > 0 ? std::min(info_.middle - info_.left, result_.right - result_.left)
                                             : info_.middle - info_.left;
  std::u16string& line = crcLine_;
  line.assign(indent);
  for (std::uint32_t i = 0; i < found; ++i) {
    // A set bit shows a cross, a clear one a root sign: with firstBit 16 and crc 0x00020000,
    // controller 0 gets the root and controller 1 the cross.
    const char16_t* mark = i >= 16 ? u"?" : ((crc >> (firstBit + i)) & 1u) != 0 ? u"\u00d7" : u"\u221a";
    const std::size_t before = line.size();
    line.append(Format("%u(", static_cast<unsigned>(i)));
    line.append(mark);
    line.append(u")  ");
    // The entry is added first and measured with the line. If it is too wide, the part before it
    // is drawn and the entry opens the next line. The first condition leaves at least one entry on
    // a line, however narrow the room.
    if (before > indent.size() && c.TextWidth(line, Fit(ViewFont::Normal16)) > room) {
      DrawInfoLine(c, std::u16string_view(line).substr(0, before), ViewFont::Normal16, vc::kDarkGrey);
      line.erase(indent.size(), before - indent.size());
    }
  }
  if (line.size() > indent.size()) DrawInfoLine(c, line, ViewFont::Normal16, vc::kDarkGrey);
}

// Circles the controller at which a chain seems to stop. With the count as expected that is the
// lowest one whose CRC bit is set; otherwise the first one not found: 6 expected and 4 found marks
// number 4, the fifth.
void SensorViewPainter::DrawCircles(ViewCanvas& c, ControllerRow row, std::uint32_t expected, std::uint32_t found,
                                    std::uint32_t crc, std::uint32_t firstBit) {
  if (expected == 0) return;
  std::int32_t target = -1;
  if (found == expected) {
    // Stops at 16 because the word holds 16 bits per kind; going on would read the other kind's
    // bits or shift past the word's end.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(found, 16); ++i) {
      if (((crc >> (firstBit + i)) & 1u) != 0) {
        target = static_cast<std::int32_t>(i);
        break;
      }
    }
  } else {
    target = static_cast<std::int32_t>(found);
  }
  if (target < 0) return;
  for (const ControllerBox& b : rows_[row]) {
    if (b.ordinal == target) c.Ellipse(vc::kCircle, 3, b.rect);
  }
}

void SensorViewPainter::DrawStatus(ViewCanvas& c, const dev::DevStatus& status) {
  info_.line = statusStart_;
  overflowing_ = false;
  status_.drawing = true;
  status_.line = status_.shown = status_.hidden = 0;
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    // Cuts off the previous status, so the log holds the information lines and the latest status.
    log_.resize(logInfoEnd_);
  }
  const ViewFont f = ViewFont::Normal16;
  DrawInfoLine(c, u"", f, vc::kDarkGrey);
  DrawInfoLine(c, ViewText(lang_, ViewTextRow::DeviceMessages), f, vc::kDarkGrey);
  const std::uint32_t errors = dev::LoadField(status, &dev::DevStatus::errorBits);
  if (errors == 0) DrawInfoLine(c, Indented(ViewText(lang_, ViewTextRow::NoErrors)), f, vc::kGreen);
  for (unsigned bit = 0; bit < 32; ++bit) {
    if (((errors >> bit) & 1u) != 0) DrawInfoLine(c, Indented(DeviceErrorText(lang_, bit)), f, vc::kRed);
  }
  const std::uint32_t messages = dev::LoadField(status, &dev::DevStatus::messageBits);
  if (messages != 0) {
    for (unsigned bit = 0; bit < 32; ++bit) {
      const bool set = ((messages >> bit) & 1u) != 0;
      unsigned row = bit;
      if (bit == 22 && !set) row = kMessageRebooted;  // no cold boot: the device was rebooted
      else if (!set) continue;
      const std::u16string_view text = DeviceMessageText(lang_, row);
      // Rows without a text take no line, neither in the picture nor in the log.
      if (!text.empty()) DrawInfoLine(c, Indented(text), f, vc::kDarkGrey);
    }
  }
  DrawInfoLine(c, u"", f, vc::kDarkGrey);
  DrawInfoLine(c, ViewText(lang_, ViewTextRow::SensorConfiguration), f, vc::kDarkGrey);
  const std::uint32_t emExpected = status.emExpected, emFound = status.emFound;
  const std::uint32_t pdExpected = status.pdExpected, pdFound = status.pdFound;
  DrawInfoLine(c, Format("    EM: EXPECTED=%u, FOUND=%u", emExpected, emFound), f, vc::kDarkGrey);
  DrawInfoLine(c, Format("    PD: EXPECTED=%u, FOUND=%u", pdExpected, pdFound), f, vc::kDarkGrey);
  const std::uint32_t crc = dev::LoadField(status, &dev::DevStatus::sspCrcBits);
  if (emExpected != 0 && emFound != 0) DrawCrcLines(c, u"    EM SSP CRC: ", emFound, crc, 16);
  if (pdExpected != 0 && pdFound != 0) DrawCrcLines(c, u"    PD SSP CRC: ", pdFound, crc, 0);
  if (!errorPage_) {
    DrawCircles(c, kRowEm, emExpected, emFound, crc, 16);
    DrawCircles(c, kRowPd, pdExpected, pdFound, crc, 0);
  }
  // Lines the column has no room for come on the next second's page; after
  // the last page the first comes again.
  status_.drawing = false;
  // With 30 lines and room for 12, skip goes 12, 24 and back to 0, and the third page shows the
  // last 6. A page that shows nothing, as when the section has become shorter than skip, also
  // starts over at 0.
  status_.skip = status_.hidden != 0 && status_.shown != 0 ? status_.skip + status_.shown : 0;
}

// ---- per frame ----

void SensorViewPainter::DrawFrame(ViewCanvas& c, const FrameEvaluation& e, ViewResult verdict) {
  for (const ViewRect& r : e.levelBars) c.Fill(vc::kGreen, r);
  const bool fail = verdict == kResultFail;
  if (fail) {
    for (const ViewRect& r : e.badRects) c.Fill(vc::kDarkRed, r);
  }
  // Puts the lines and the box of this frame where those of the last one were.
  result_.line = result_.firstLine;
  DrawResultLine(c, ViewText(lang_, ViewTextRow::Scanning), ViewFont::Normal16, vc::kDarkGrey);
  // Counter 12 with means 7 and 15 reads "NUM:12 X:007 Y:015"; without any X count the line is
  // left out.
  if (e.countX != 0) {
    const Formatted num = e.countY != 0 ? Format("NUM:%d X:%03d Y:%03d", int{e.frameCounter}, e.MeanX(), e.MeanY())
                                        : Format("NUM:%d X:%03d", int{e.frameCounter}, e.MeanX());
    DrawResultLine(c, num, ViewFont::Normal16, vc::kDarkGrey);
  }
  switch (verdict) {
    case kResultPass: DrawResultBox(c, vc::kGreen, ViewText(lang_, ViewTextRow::Pass), vc::kGreen); break;
    case kResultCheck: DrawResultBox(c, vc::kBlue, ViewText(lang_, ViewTextRow::Check), vc::kBlue); break;
    case kResultFail: {
      {
        // Drawn from the painter's own copy, not a new one; the lock keeps the UI thread's reads apart.
        std::lock_guard<std::mutex> lock(textMutex_);
        // DrawFailTitle writes nothing to the log, which matters here: AppendLog would take the
        // mutex already held.
        DrawFailTitle(c, serial_, vc::kRed);
      }
      DrawResultBox(c, vc::kRed, ViewText(lang_, ViewTextRow::Fail), vc::kRed);
      break;
    }
    default: DrawResultBox(c, vc::kOrange, ViewText(lang_, ViewTextRow::Error), vc::kOrange); break;
  }
  if (!fail) return;
  // The bad boards: every label box of the side with a bad board's id, or
  // the whole side when none of them matches. Ids compare in their low four
  // bits, the width the label boxes keep.
  for (int s = 0; s < 4; ++s) {
    if ((e.sideBits & (1u << s)) == 0) continue;
    bool matched = false;
    for (std::uint8_t id : e.badBoards[static_cast<std::size_t>(s)]) {
      for (const LabelBox& box : labels_[static_cast<std::size_t>(s)]) {
        // An id of 0x21 matches a label box with id 1. The search goes on after a match, so
        // several boxes with the same low bits are all framed.
        if (box.id != (id & 15)) continue;
        c.Frame(vc::kBadBoard, 3, box.rect);
        matched = true;
      }
    }
    if (!matched) c.Frame(vc::kBadBoard, 3, outlines_[static_cast<std::size_t>(s)]);
  }
}

void SensorViewPainter::DrawErrorResult(ViewCanvas& c) {
  // Needs DrawErrorLayout first for errorSize_ and the columns. No result line is drawn on this
  // page, so the box starts from firstLine: 88 puts its top at 132, or higher on a low window.
  DrawResultBox(c, vc::kOrange, ViewText(lang_, ViewTextRow::Error), vc::kOrange);
  c.Frame(vc::kErrorFrame, 10, {200, 50, errorSize_.width - 200, errorSize_.height - 80});
}

void SensorViewPainter::DrawCentredMessage(ViewCanvas& c, std::int32_t width, std::int32_t height,
                                           std::u16string_view text) {
  // Covers the whole surface but leaves the columns, boxes and log as they were, so a layout has
  // to be drawn again before status or frames are painted over it.
  c.Fill(vc::kButtonFace, {0, 0, width, height});
  c.Text(text, ViewFont::Bold20, vc::kBlack, {0, 0, width, height}, kTextCentre | kTextMiddle);
}

}  // namespace ui
