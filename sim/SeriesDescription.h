// The simulated frame's own description of a series: its boards with every
// element's role and hardware address, its beams in table order, the drive
// blocks, the scan groups and the geometry head in device units. The
// scan-pattern generator writes images from it and the finger model lights
// its beams; neither uses the production reader.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Side : std::uint8_t { A = 0, B = 1, C = 2, D = 3 };

struct ElementRef {
  Side side = Side::A;
  std::uint16_t index = 0;
  bool operator==(const ElementRef&) const = default;
};

struct SimElement {
  std::uint8_t boardId = 0;  // as beam codes name the board
  std::uint8_t chip = 0;
  std::uint8_t channel = 0;
  bool emitter = false;
  bool secondPart = false;  // in the ring's second part (codes of types 4 and 6 say which)
};

// A board triplet; the list runs in ring order from the ring start.
struct SimBoard {
  std::uint8_t id = 0;
  std::uint8_t number = 0;
  std::uint8_t count = 0;
};

struct SimBeam {
  ElementRef emitter;
  ElementRef receiver;
  std::uint8_t level = 0;   // 0..7
  std::uint32_t value = 0;  // 28 bits
};

// Beams [firstBeam, firstBeam + beamCount) share these drive bytes.
struct SimBlock {
  std::array<std::uint8_t, 4> drive{};
  std::uint16_t firstBeam = 0;
  std::uint16_t beamCount = 0;
};

// A scan group. References are table index | step kind << 14: after a
// reference of step kind 0 both sides step, 2 only side 1, 3 only side 2, 1
// neither (a paired sub-beam).
struct SimGroup {
  std::uint8_t axis = 0;
  std::uint8_t flags = 0;
  std::uint8_t kind = 0;
  std::uint8_t level = 0;
  std::int16_t start1 = 0;  // emitter side, lower band edge (upper for a falling side)
  std::int16_t start2 = 0;  // receiver side
  std::vector<std::uint16_t> refs;
};

// Beams named by their group and place in it (type 3's optional cluster block).
struct SimCluster {
  struct Entry {
    std::uint16_t group = 0;
    std::uint16_t ref = 0;
  };
  std::uint8_t flags = 0;  // the kind in the low nibble
  std::vector<Entry> entries;
};

// How the device takes the engine's answer that the frame request carries
// back to it, and which of it the frame's header echoes.
enum class ScanAnswer : std::uint8_t {
  None,         // it scans everything and reports its own header
  StatusWord,   // status word 0: level bits 29-31 (groups above it skipped), cell k at bit k + 1
  ModeAndMask,  // scan-mode byte (groups sharing a bit with their level), 16 status bytes a 128-bit cell mask
};

// The geometry head, device units.
struct SimGeometry {
  std::uint8_t divisor = 8;
  std::uint8_t unit = 40;  // element pitch
  std::uint8_t gap = 0;
  std::int16_t outerXMin = 0, outerXMax = 0, outerYMin = 0, outerYMax = 0;
  std::int16_t rowsXMin = 0, rowsXMax = 0, rowsYMin = 0, rowsYMax = 0;
  std::int16_t activeX = 0, activeY = 0, activeWidth = 0, activeHeight = 0;
  std::uint8_t zoneColumns = 0, zoneRows = 0;
};

struct SeriesDescription {
  std::string name;
  std::uint8_t seriesType = 0;
  std::uint8_t sides = 4;
  std::uint16_t x = 0;  // elements on each X side (A, B)
  std::uint16_t y = 0;  // elements on each Y side (C, D); not 0 even with two sides
  std::uint16_t ringStart = 0;
  std::uint16_t firstPartCount = 0;
  std::uint32_t headFlags = 0;
  std::array<std::uint8_t, 9> driveDefaults{};
  std::uint8_t elementSize = 10;  // head units
  std::uint8_t elementGap = 0;
  std::array<std::uint16_t, 4> margins{};  // head offsets 76, 78, 80, 82
  std::vector<SimBoard> boards;
  std::array<std::vector<SimElement>, 4> elements;  // by Side, by position
  std::vector<SimBeam> beams;                       // table order
  std::vector<SimBlock> blocks;
  std::vector<SimGroup> groups;  // axis 0 first, then axis 1
  std::vector<SimCluster> clusters;
  SimGeometry geometry;
  std::uint8_t readingBytes = 1;  // 1: 8-bit readings; 2: little-endian 16-bit
  ScanAnswer answer = ScanAnswer::None;

  std::uint16_t SideLength(Side s) const { return static_cast<std::uint16_t>(elements[static_cast<int>(s)].size()); }
  const SimElement& Element(ElementRef r) const { return elements[static_cast<int>(r.side)][r.index]; }
};

// The shape of a generated frame.
struct FrameShape {
  std::uint8_t sides = 4;  // 2, 3 or 4
  std::uint16_t x = 64;
  std::uint16_t y = 40;
  std::uint8_t boardSize = 16;
  std::vector<int> slants = {3};  // each gives a rising and a falling slanted group per axis
  std::uint8_t unit = 40;         // element size, device units
  std::uint8_t gap = 0;           // element gap, device units
  std::uint8_t divisor = 8;       // the geometry head's divisor d
  // Offsets of the Y groups (between C and D) when they differ from the X
  // groups': none given, they take `slants`.
  std::vector<int> slantsY = {};

  const std::vector<int>& SlantsOf(int axis) const { return axis == 1 && !slantsY.empty() ? slantsY : slants; }
};

// The shape the suites run a series on by default: FrameShape{}, except
// where that shape's boards break the series' address rule (R7J0: four
// boards of at most 36, so one board a side).
FrameShape DefaultShape(std::string_view series);

// The largest shape of a series whose addresses its code fields hold, about
// 4,000 beams; none for a series not simulated.
std::optional<FrameShape> LargestShape(std::string_view series);

// A shape of a series with steep slants besides the shallow ones, offsets up
// to about a quarter of the opposite side: the default shape's sides, or
// (`largest`) the largest shape's, within its beam budget. Where fingers are
// close in one axis, steep beams still tell them apart.
std::optional<FrameShape> SteepShape(std::string_view series, bool largest = false);

// One description file per series of the engine list, sim/Series<name>.cpp
// (the generated EngineSeriesNames.def names them).
#define SERIES(name) SeriesDescription Describe##name(const FrameShape& shape = {});
#include "EngineSeriesNames.def"
#undef SERIES
// R7G0 with a paired copy of each axis's straight group after the axis's
// others (same elements, each emitter's sub-beam to the next receiver); not
// a series of its own, so the series lists keep R7G0's own pattern.
SeriesDescription DescribeR7G0SubBeams(const FrameShape& shape = {});
// By series name ("R7A2"); none for a series not simulated.
std::optional<SeriesDescription> DescribeSeries(std::string_view name, const FrameShape& shape = {});

// One cell of the zone grid as the scan pattern describes it: its bits in the
// device's 128-bit zone mask, the area its beams scan (the cell one unit
// wider on each side, within the outer bounds) and the cell itself.
struct SimZoneCell {
  std::array<std::uint32_t, 4> mask{};
  std::int16_t scanLeft = 0, scanTop = 0, scanRight = 0, scanBottom = 0;
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;
};
// Row-major, columns x rows of them.
std::vector<SimZoneCell> ZoneCells(const SimGeometry& g);

struct PointF {
  double x = 0;
  double y = 0;
};
// Lower edge of an element's band along its side, device units. Where the
// sides lie and how a group's beams step along them is the engines' beam
// geometry (engine/kernel/BeamGeometry.h): side B at the outer y minimum, A at the
// maximum, C at the outer x minimum, D at the maximum.
std::int32_t ElementLowEdge(const SeriesDescription& d, ElementRef r);

}  // namespace sim
