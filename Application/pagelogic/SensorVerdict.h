// The Sensors Performance verdict: which sensor cells of a frame are bad,
// judged from the engine's per-beam states, the level bars, PASS / CHECK /
// FAIL, and the result memory the test log reports. Runs on the frame
// thread once per good frame; draws nothing itself (SensorPainter does).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "device/Clock.h"
#include "sensor/SensorView.h"

namespace ui {

enum ViewResult : std::uint8_t {
  kResultNone = 0,
  kResultPass = 1,
  kResultCheck = 2,
  kResultFail = 3,
  kResultError = 4,
};

// One side as drawn (0 left, 1 top, 2 right, 3 bottom on the screen).
struct EvalSide {
  const sensor::SideBar* bar = nullptr;
  // The cells' face segments run along x (a top or bottom bar before any
  // rotation): straight-across beams then share both x values, else both y.
  bool horizontalFaces = false;
};

struct EvalInput {
  std::array<EvalSide, 4> sides{};
  float cellSize = 0;     // pixels
  std::int32_t step = 0;  // int(cell size + gap)
  float pitch = 0;        // cell size + gap, unrounded
  sensor::SeriesType seriesType = sensor::SeriesType::Unknown;
  std::uint16_t frameCounter = 0;
  bool rotated = false;  // the window shows the frame turned
};

// The drawn sides of a built view and its layout values.
EvalInput EvalInputOf(const sensor::SensorView& view, bool rotated);

// Where position k of a side lies along its bar, from `from` up to `to`
// (pixels): whole steps with the first pixel left to the grid line between
// cells. Below two pixels a step would leave a cell nothing, so the cells
// follow the unrounded pitch without grid pixels, one pixel at least, and
// cells of less than a pixel share theirs with their neighbours.
struct CellSpan {
  std::int32_t from = 0, to = 0;
};
CellSpan CellSpanOf(const EvalInput& in, std::int32_t start, std::int32_t end, std::int32_t k);
// Whether the bars have room for a grid line between cells.
inline bool HasGridPixels(const EvalInput& in) { return in.step >= 2; }

struct ErrorThresholds {
  std::uint16_t errorSum = 2;  // bad cells that, with a run, fail
  std::uint16_t errorRun = 2;  // adjacent bad cells that make a run
};

struct FrameEvaluation {
  std::uint16_t badCells = 0;
  std::uint16_t totalCells = 0;
  std::uint32_t runLength = 0;
  bool runFlag = false;
  bool endCellFlag = false;
  bool pairFlag = false;
  std::uint8_t sideBits = 0;  // 1 side 0, 2 side 1, 4 side 2, 8 side 3
  // Per drawn side the distinct board ids of its bad cells, in the order found.
  std::array<std::vector<std::uint8_t>, 4> badBoards;
  // Measured levels of sides 1 + 3 (X) and of sides 0 + 2 (Y).
  std::uint32_t sumX = 0, countX = 0, sumY = 0, countY = 0;
  // Bar rectangles of the bad cells. Its room starts at 100 and doubles.
  std::vector<sensor::ViewRect> badRects;
  // The green level bars, one per cell position; cells sharing a pixel
  // share one bar, the lowest of their levels.
  std::vector<sensor::ViewRect> levelBars;
  std::uint16_t frameCounter = 0;

  std::int32_t MeanX() const { return countX != 0 ? static_cast<std::int32_t>(sumX / countX) : 0; }
  std::int32_t MeanY() const { return countY != 0 ? static_cast<std::int32_t>(sumY / countY) : 0; }
  bool Fails(const ErrorThresholds& t) const { return (badCells >= t.errorSum && runFlag) || endCellFlag || pairFlag; }
};

inline constexpr std::size_t kBadRectsRoom = 100;

// A beam's state word counts as dark: shadowed and hard, or unstable.
bool IsDarkBeam(std::uint32_t word);

// Keeps its lists between frames, so a frame allocates only when the
// bad-cell list outgrows its room.
class SensorEvaluator {
 public:
  SensorEvaluator();
  const FrameEvaluation& Evaluate(const EvalInput& input, const ErrorThresholds& thresholds);
  const FrameEvaluation& last() const { return e_; }

 private:
  void AddBadRect(const sensor::ViewRect& r);
  FrameEvaluation e_;
};

// FAIL from the frame's evaluation; otherwise CHECK while a FAIL was shown
// less than 2,000 ms ago, else PASS.
class VerdictJudge {
 public:
  explicit VerdictJudge(dev::Clock& clock) : clock_(clock) {}
  ViewResult Judge(const FrameEvaluation& e, const ErrorThresholds& t);
  // A new device run: no FAIL shown yet.
  void ResetRun() { failSeen_ = false; }

 private:
  dev::Clock& clock_;
  bool failSeen_ = false;
  std::uint32_t failTime_ = 0;
};

inline constexpr std::uint32_t kCheckHoldMs = 2000;
inline constexpr std::uint32_t kResultDebounceMs = 1000;

// The result the test log reports: the frame thread records every verdict,
// at most one a second; the log takes the one current a second or more
// earlier. Read from the UI thread, so every field is atomic.
class ResultMemory {
 public:
  explicit ResultMemory(dev::Clock& clock) : clock_(clock) {}
  void Record(ViewResult code);
  // Device arrival and removal: nothing recorded in this run yet, and no
  // older result left over from the previous device.
  void Clear();
  std::uint8_t current() const { return current_.load(std::memory_order_relaxed); }
  std::uint8_t logged() const { return logged_.load(std::memory_order_relaxed); }
  // What a log reports: the older slot, or the current result while the run
  // has none older yet.
  std::uint8_t ForLog() const { return logged() != kResultNone ? logged() : current(); }

 private:
  dev::Clock& clock_;
  std::atomic<std::uint32_t> time_{0};  // 0: nothing recorded
  std::atomic<std::uint8_t> current_{kResultNone};
  std::atomic<std::uint8_t> logged_{kResultNone};
};

}  // namespace ui
