// The model behind the Sensors Performance window: one engine host plus the
// view of its frame, one BeamView per beam with its raw level in the last
// frame and a link to the engine's state of that beam, and four SideBars
// around the frame with a cell per element and a label per board.
//
// One thread at a time uses a view (no lock): the window's UI thread before
// its frame thread starts and after it has been joined, the frame thread in
// between. Every view record comes from the view arena, which a reset keeps,
// so reloading a frame of the same kind takes no new memory and a frame
// (PushFrame, UpdateElementLevels) allocates nothing.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "device/Pools.h"
#include "sensor/EngineHost.h"
#include "sensor/SensorModel.h"

namespace sensor {

struct SideCell;

// A rectangle in pixels: left, top, right, bottom.
struct ViewRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct CellPoint {
  std::int16_t x = 0, y = 0;
  friend bool operator==(const CellPoint&, const CellPoint&) = default;
};

inline constexpr std::uint16_t kLevelMissing = 0xFFFF;

struct BeamView {
  SideCell* emitterCell = nullptr;   // first cell of an emitter node that lists this beam
  SideCell* receiverCell = nullptr;  // first cell of a receiver node that lists this beam
  // The engine's record of this beam: a 4-byte BeamWord, for a series with
  // wide beam states a 6-byte word whose first u16 is the reference level;
  // none without an engine.
  const std::uint8_t* beamState = nullptr;
  std::uint16_t level = 0;  // raw value in the last frame; kLevelMissing: missing
  const Beam* beam = nullptr;
  BeamView* next = nullptr;  // table order
};

struct SideCell {
  float position = 0;  // along the bar, pixels
  CellPoint first;     // the element's segment on the bar's inner edge
  CellPoint second;
  std::uint16_t deviation = 0;  // see UpdateElementLevels
  std::uint8_t level = 0;
  const SensorNode* node = nullptr;
  // One link per beam of the node's beam list, in that list's order.
  BeamView** links = nullptr;
  std::uint16_t linkCount = 0;

  std::span<BeamView* const> Links() const { return {links, linkCount}; }
};

inline constexpr std::uint8_t kLabelUsb = 0x01;  // the board with the connector
inline constexpr std::size_t kLabelUnits = 32;

struct BoardLabel {
  char16_t text[kLabelUnits] = {};  // NUL-terminated
  std::uint8_t id = 0;
  std::uint8_t number = 0;
  std::uint8_t count = 0;  // elements
  std::uint8_t flags = 0;
  BoardLabel* next = nullptr;

  std::u16string_view Text() const;
};

// Side 0 is the left bar (side C of the model), 1 the top (A), 2 the right
// (D), 3 the bottom (B).
struct SideBar {
  ViewRect rect;
  BoardLabel* labels = nullptr;  // in position order
  SideCell* cells = nullptr;     // elementCount cells, or none
  std::uint16_t elementCount = 0;

  std::span<SideCell> Cells() const { return {cells, cells != nullptr ? elementCount : std::size_t{0}}; }
  friend bool operator==(const SideBar&, const SideBar&) = default;
};

struct ViewLayout {
  std::int32_t centreX = 0, centreY = 0;
  float scale = 0;       // pixels per view unit
  float cellSize = 0;    // pixels per element
  float elementGap = 0;  // pixels between two elements
  std::int32_t cellDepth = 0;
  std::int32_t rowsY0 = 0, rowsY1 = 0, rowsX0 = 0, rowsX1 = 0;  // relative to the centre
  std::int32_t topBound = 0, bottomBound = 0, leftBound = 0, rightBound = 0;
  // The whole view twice, the drawing area above the bottom band, the inner area.
  std::array<ViewRect, 4> viewRects{};
  friend bool operator==(const ViewLayout&, const ViewLayout&) = default;
};

inline constexpr std::size_t kStatusTextUnits = 48;
inline constexpr std::size_t kCaptionUnits = 256;
inline constexpr std::int32_t kStatusTimerLoaded = 500;
inline constexpr std::uint32_t kStatusColourLoaded = 0xFF000000;
inline constexpr std::uint32_t kStatusColourFailed = 0xFFFF0000;
inline constexpr std::uint8_t kViewModeSensors = 2;

// The view's own state after the host core, as one record so a step that must
// change nothing can be checked whole.
struct ViewState {
  std::uint8_t initialised = 0;
  ViewLayout layout;
  std::int32_t viewWidth = 0, viewHeight = 0;
  // How far the window draws past the bars with cells: above the top and
  // below the bottom bar, and beside the left and right.
  std::int32_t reachTopBottom = 0, reachLeftRight = 0;
  std::array<std::uint8_t, 3> redraw{};
  std::int32_t statusTimer = 0;
  std::uint32_t statusColour = 0;
  char16_t statusText[kStatusTextUnits + 1] = {};
  std::uint8_t built = 0;
  std::uint8_t viewState = 0;  // 0 after InitView, then the argument of the last ResetView
  std::uint8_t viewMode = 0;   // the window sets 2
  std::uint16_t frameCounter = 0;
  std::uint8_t returnedScanMode = 0;
  std::array<std::uint8_t, dev::kFrameStatusBytes> returnedStatus{};
  char16_t* caption = nullptr;  // kCaptionUnits units from the arena, NUL-terminated
  // Which record of `bars` is drawn as side 0, 1, 2, 3.
  std::array<std::uint8_t, 4> drawnAs{0, 1, 2, 3};
  std::array<SideBar, 4> bars{};
  BeamView* beamViews = nullptr;  // beamViewCount records in table order, linked by next
  std::uint32_t beamViewCount = 0;
  friend bool operator==(const ViewState&, const ViewState&) = default;
};

// Cell and gap in pixels as the bars use them: a cell below 3 pixels takes
// the gap in, up to 3 pixels, keeping cell + gap.
void AdjustCellAndGap(float& cell, float& gap);
// The cell size ComputeViewScale settles on: at least 0.1, whole above 1.
float ClampCellSize(float cell);

class SensorView {
 public:
  explicit SensorView(drawing::SectionMaker& sections, const EngineTable& engines = ProductEngines());
  SensorView(const SensorView&) = delete;
  SensorView& operator=(const SensorView&) = delete;

  EngineHost& host() { return host_; }
  const EngineHost& host() const { return host_; }
  const ViewState& view() const { return v_; }

  // What the window writes.
  void SetViewSize(std::int32_t width, std::int32_t height) {
    v_.viewWidth = width;
    v_.viewHeight = height;
  }
  void SetMarkReach(std::int32_t topBottom, std::int32_t leftRight) {
    v_.reachTopBottom = topBottom;
    v_.reachLeftRight = leftRight;
  }
  void SetViewMode(std::uint8_t mode) { v_.viewMode = mode; }
  void SetViewState(std::uint8_t state) { v_.viewState = state; }
  void SetRedraw() { v_.redraw = {1, 1, 1}; }

  // The record as a whole.
  bool InitView(std::int32_t width, std::int32_t height);
  // Loads the frame into the host and builds and lays out its view. 1 when
  // the scan pattern was loaded and its engine made, 0 otherwise (also on a
  // view that InitView has not initialised, which then changes nothing).
  std::uint8_t LoadDevice(const dev::DevInfo* info, const dev::DevConfig* config, const std::uint8_t* image,
                          std::int32_t length);
  // With a view state other than 0: empties the view and releases the host.
  void ResetView(std::uint8_t state);
  // Counts the frame, takes every beam's level from it and feeds the engine;
  // FeedFrame's result. The host time is not used.
  bool PushFrame(dev::FrameData& frame, std::uint32_t hostTimeMs);
  // Releases the view arena and the host and zeroes the whole view.
  void FreeView();
  void CreateViewPools();

  // Layout. All but BuildSideBars and LayoutView do nothing before the view
  // is built.
  void LayoutView();
  void BuildSideBars();
  void ComputeViewScale();
  void LayoutSideBars();
  // Whether every bar with cells, with the marks drawn past it, lies inside
  // the view (also when nothing is built).
  bool LayoutFits() const;
  // One whole pixel off a cell of more than one; false when there is none to take.
  bool LowerViewScale();
  void RotateSideBars();
  void UpdateElementLevels();
  void FormatBoardLabel(BoardLabel& label, bool vertical) const;

  // Reading the view.
  bool built() const { return v_.built != 0; }
  std::uint16_t frameCounter() const { return v_.frameCounter; }
  std::u16string_view statusText() const { return v_.statusText; }
  std::u16string_view caption() const {
    return v_.caption != nullptr ? std::u16string_view(v_.caption) : std::u16string_view();
  }
  // The bar drawn as side i (0 left, 1 top, 2 right, 3 bottom on the screen).
  const SideBar& DrawnSide(int i) const { return v_.bars[v_.drawnAs[static_cast<std::size_t>(i) & 3]]; }
  std::span<const BeamView> beamViews() const { return {v_.beamViews, v_.beamViewCount}; }
  // The cell step along a bar, int(cell size + element gap) pixels.
  std::int32_t cellStep() const { return static_cast<std::int32_t>(v_.layout.cellSize + v_.layout.elementGap); }
  SeriesType seriesType() const { return host_.model().hasHead ? host_.model().Series() : SeriesType::Unknown; }
  const dev::BlockPool& arena() const { return arena_; }

 private:
  template <typename T>
  T* ArenaArray(std::size_t count);
  void SetStatus(std::u16string_view text, std::int32_t timer, std::uint32_t colour);
  void AppendCaption(std::u16string_view text);
  bool MakeSideBars(const ScanPattern& m);
  void MakeBoardLabels(const DeviceHead& head);
  void FindEndCells();

  EngineHost host_;
  dev::BlockPool arena_;
  ViewState v_;
};

}  // namespace sensor
