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
  std::uint8_t boardId = 0;
  std::uint8_t chip = 0;
  std::uint8_t channel = 0;
  bool emitter = false;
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

// A scan group in the short form: references are table index | step kind << 14.
struct SimGroup {
  std::uint8_t axis = 0;
  std::uint8_t flags = 0;
  std::uint8_t kind = 0;
  std::uint8_t level = 0;
  std::int16_t start1 = 0;  // emitter side, lower band edge (upper for a falling side)
  std::int16_t start2 = 0;  // receiver side
  std::vector<std::uint16_t> refs;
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
  SimGeometry geometry;

  std::uint16_t SideLength(Side s) const { return static_cast<std::uint16_t>(elements[static_cast<int>(s)].size()); }
  const SimElement& Element(ElementRef r) const { return elements[static_cast<int>(r.side)][r.index]; }
};

// The shape of a generated frame.
struct FrameShape {
  std::uint8_t sides = 4;      // 2, 3 or 4
  std::uint16_t x = 64;
  std::uint16_t y = 40;
  std::uint8_t boardSize = 16;
  std::vector<int> slants = {3};  // each gives a rising and a falling slanted group per axis
  std::uint8_t unit = 40;          // element size, device units
  std::uint8_t gap = 0;            // element gap, device units
};

// The largest shape of a series whose addresses its code fields hold, about
// 4,000 beams; none for a series not simulated.
std::optional<FrameShape> LargestShape(std::string_view series);

// One description file per series.
SeriesDescription DescribeR7A2(const FrameShape& shape = {});
SeriesDescription DescribeR7C1(const FrameShape& shape = {});
SeriesDescription DescribeR8A1(const FrameShape& shape = {});
// By series name ("R7A2", "R7C1", "R8A1"); none for a series not simulated.
std::optional<SeriesDescription> DescribeSeries(std::string_view name, const FrameShape& shape = {});

struct PointF {
  double x = 0;
  double y = 0;
};
// Lower edge of an element's band along its side, device units. Where the
// sides lie and how a group's beams step along them is the engines' beam
// geometry (engine/BeamGeometry.h): side B at the outer y minimum, A at the
// maximum, C at the outer x minimum, D at the maximum.
std::int32_t ElementLowEdge(const SeriesDescription& d, ElementRef r);

}  // namespace sim
