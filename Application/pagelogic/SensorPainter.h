// What the Sensors Performance window shows in its frame display, drawn
// through a ViewCanvas: the layout picture of a device run (cells, outlines,
// board brackets and labels, the connector board, the controller boxes, the
// grid, the information lines), the status section once a second, and per
// frame the level bars, bad cells, result lines and verdict box; also the
// ERROR page and the centred messages. The painter keeps what the drawing of
// a run records (text columns, label and controller boxes, side outlines)
// and the log text the test log carries.
//
// The frame thread draws; the UI thread may read serial() and LogText() at
// any time (a lock guards them). The painter never touches a widget.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/DevRecords.h"
#include "pagelogic/SensorCanvas.h"
#include "pagelogic/SensorTexts.h"
#include "pagelogic/SensorVerdict.h"

namespace ui {

struct InfoColumn {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0, middle = 0;
  std::int32_t line = 0;  // where the next line goes
};

struct ResultColumn {
  std::int32_t left = 0, right = 0, firstLine = 0, bottom = 0;
  std::int32_t line = 0;
};

struct LabelBox {
  std::uint8_t id = 0;  // the board id's low four bits
  sensor::ViewRect rect;
};

struct ControllerBox {
  std::uint8_t duplicate = 0;
  std::uint8_t ordinal = 0;
  std::uint8_t boardId = 0;
  sensor::ViewRect rect;
};

enum ControllerRow : std::uint8_t { kRowEm = 0, kRowPd = 1 };

// A board's bracket and count box past its bar: the bracket from nearGap to
// farGap off the bar, then the box, boxAcross deep past a top or bottom bar,
// boxBeside past a left or right one. A rotated layout draws them larger.
struct BoardMarks {
  std::int32_t nearGap, farGap, boxAcross, boxBeside;
};
constexpr BoardMarks BoardMarksOf(bool rotated) {
  return rotated ? BoardMarks{4, 12, 18, 24} : BoardMarks{2, 8, 16, 16};
}
// Tells the view how far the marks reach past its bars, before it is laid
// out: a rotated layout's left and right bars are drawn at the top and bottom.
void SetBoardMarkReach(sensor::SensorView& view, bool rotated);

// The log text never grows past this many units.
inline constexpr std::size_t kLogTextUnits = 10240;

// The information lines of a device: its serial number (each '?' shown as
// '0') and the texts of the information column.
std::u16string ShownSerial(const dev::DevInfo& info);

class SensorViewPainter {
 public:
  explicit SensorViewPainter(ViewLanguage language) : lang_(language) {}
  ViewLanguage language() const { return lang_; }

  // A new device run (arrival or removal): forgets the boxes, the serial and the log text.
  void ResetRun();

  // The layout picture of a loaded device, once per run, into the layout image.
  void DrawLayout(ViewCanvas& c, const EvalInput& view, std::int32_t width, std::int32_t height,
                  const dev::DevInfo& info);
  // The ERROR page's layout: its own fixed columns and the information lines
  // (the serial is kept for the log, the log text gets no lines).
  void DrawErrorLayout(ViewCanvas& c, std::int32_t width, std::int32_t height, const dev::DevInfo& info);
  // The status section, into the panel image (a copy of the layout image),
  // after each successful status read. Replaces the previous section in the
  // log text. The ERROR page draws no circles. A section longer than the
  // column shows one page a call, the next one at the next call.
  void DrawStatus(ViewCanvas& c, const dev::DevStatus& status);
  // One frame's bars, bad cells, result lines and verdict, into the frame
  // image (a copy of the panel image).
  void DrawFrame(ViewCanvas& c, const FrameEvaluation& e, ViewResult verdict);
  // The ERROR page's verdict: the ERROR box and the grey frame around the page.
  void DrawErrorResult(ViewCanvas& c);
  // The whole image in the button-face colour with one centred line.
  static void DrawCentredMessage(ViewCanvas& c, std::int32_t width, std::int32_t height, std::u16string_view text);

  // For the test log (any thread).
  std::u16string serial() const;
  std::u16string LogText() const;

  // What the run's drawing recorded.
  const InfoColumn& info() const { return info_; }
  const ResultColumn& result() const { return result_; }
  const std::array<std::vector<LabelBox>, 4>& labelBoxes() const { return labels_; }
  const std::array<std::vector<ControllerBox>, 2>& controllers() const { return rows_; }
  const std::array<sensor::ViewRect, 4>& sideOutlines() const { return outlines_; }
  std::uint8_t connectorSide() const { return connectorSide_; }  // 1 side 0, 2 side 1, 4 side 2, 8 side 3
  bool compact() const { return compact_; }

 private:
  void SetColumns(const EvalInput& view);
  // The information column's middle and the result column from its edges.
  void SplitColumns();
  // Keeps the columns and the verdict box off the controller boxes, and
  // chooses the compact fonts where the frame leaves the lines too little
  // room, in height or for the widest of the information `lines`; where
  // they are still too wide, the result column starts further right.
  void FitColumns(ViewCanvas& c, const EvalInput& view, const std::array<std::u16string, 6>& lines);
  // The font a text is drawn in: a compact layout draws 16-pixel lines in
  // 12 pixels, the 36-pixel title in 24 and the 48-pixel verdict in 36.
  ViewFont Fit(ViewFont font) const;
  // The verdict box below the result lines that end at `line`, kept inside the column.
  sensor::ViewRect VerdictBox(ViewCanvas& c, std::int32_t line) const;
  void SetErrorColumns(std::int32_t width, std::int32_t height);
  void DrawCells(ViewCanvas& c, const EvalInput& view);
  void DrawBoards(ViewCanvas& c, const EvalInput& view, std::uint8_t letter);
  void DrawConnector(ViewCanvas& c, const EvalInput& view, int side);
  void MakeControllerBoxes(ViewCanvas& c, const EvalInput& view, std::uint8_t letter,
                           const std::array<std::vector<sensor::ViewRect>, 4>& spans);
  void DrawGrid(ViewCanvas& c, const EvalInput& view);
  void DrawInfoLines(ViewCanvas& c, const dev::DevInfo& info);
  // The information column's lines after the title.
  std::array<std::u16string, 6> InfoLines(const dev::DevInfo& info) const;
  void DrawCrcLines(ViewCanvas& c, std::u16string_view header, std::uint32_t found, std::uint32_t crc,
                    std::uint32_t firstBit);
  void DrawCircles(ViewCanvas& c, ControllerRow row, std::uint32_t expected, std::uint32_t found, std::uint32_t crc,
                   std::uint32_t firstBit);
  void DrawResultBox(ViewCanvas& c, ViewColor colour, std::u16string_view word, ViewColor pen);

  void DrawInfoLine(ViewCanvas& c, std::u16string_view text, ViewFont font, ViewColor colour);
  void DrawInfoTitle(ViewCanvas& c, std::u16string_view text, ViewFont font, ViewColor colour);
  void DrawResultLine(ViewCanvas& c, std::u16string_view text, ViewFont font, ViewColor colour);
  void DrawFailTitle(ViewCanvas& c, std::u16string_view text, ViewColor colour);
  void AppendLog(std::u16string_view line);
  // "    <text>" in the painter's own line buffer, valid until the next call.
  std::u16string_view Indented(std::u16string_view text);

  ViewLanguage lang_;
  InfoColumn info_;
  ResultColumn result_;
  std::int32_t statusStart_ = 0;
  std::array<std::vector<LabelBox>, 4> labels_;
  std::array<std::vector<ControllerBox>, 2> rows_;
  std::array<sensor::ViewRect, 4> outlines_{};
  // Lines put together for the status section; they keep their room between seconds.
  std::u16string line_, crcLine_;
  std::uint8_t connectorSide_ = 0;
  bool errorPage_ = false;
  bool compact_ = false;
  // Lines that do not fit the information column go on below the verdict
  // box, in the result column (0: no room there).
  std::int32_t overflowTop_ = 0;
  bool overflowing_ = false;
  // The status section's lines as one second draws them: where the room
  // ends, the next second shows the page after (a scroll a page a second).
  struct StatusPage {
    bool drawing = false;
    std::uint32_t line = 0;  // status lines met so far
    std::uint32_t skip = 0;  // lines earlier pages showed
    std::uint32_t shown = 0, hidden = 0;
  } status_;
  ViewSize errorSize_;

  mutable std::mutex textMutex_;
  std::u16string serial_;
  std::u16string log_;
  std::size_t logInfoEnd_ = 0;  // the log text up to the end of the information lines
};

}  // namespace ui
