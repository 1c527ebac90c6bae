// The sensor model of one frame: its device head, its elements as nodes in a
// ring around the frame, the beams between emitters and receivers, the scan
// groups and the geometry used to draw it. Built once per scan-pattern load
// (ScanPattern.h); the records link each other by index, never by pointer.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sensor/SeriesTraits.h"

namespace sensor {

inline constexpr std::uint16_t kNoNode = 0xFFFF;
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;
inline constexpr std::size_t kMaxBoards = 128;

enum Side : std::uint8_t { SideA = 0, SideB = 1, SideC = 2, SideD = 3 };

// Node flags.
inline constexpr std::uint8_t kNodeSideA = 0x01;
inline constexpr std::uint8_t kNodeSideB = 0x02;
inline constexpr std::uint8_t kNodeSideC = 0x04;
inline constexpr std::uint8_t kNodeSideD = 0x08;
inline constexpr std::uint8_t kNodeEmitter = 0x10;
inline constexpr std::uint8_t kNodeSecondPart = 0x20;
inline constexpr std::uint8_t kNodeEdge = 0x40;
inline constexpr std::uint8_t kNodeDisabled = 0x80;

struct BoardTriplet {
  std::uint8_t id = 0;
  std::uint8_t number = 0;
  std::uint8_t count = 0;
};

// Section 1 of the image as a record: the stored fields in their order and
// widths (without the leading 0 and the triplet count), then 128 board slots.
struct DeviceHead {
  std::uint32_t word1 = 0;
  std::uint32_t word5 = 0;
  std::uint32_t flags = 0;  // bit 0 drive node, bits 1-2 / 3-4 odd-element thinning
  SeriesType seriesType = SeriesType::Unknown;
  std::uint8_t byte14 = 0;
  std::uint16_t ringStart = 0;       // S
  std::uint16_t firstPartCount = 0;  // F, 0 = default of the layout
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t byte23 = 0;
  std::uint8_t byte24 = 0;
  std::uint16_t word25 = 0;
  std::uint16_t word27 = 0;
  std::array<std::uint8_t, 9> drive{};  // D0..D8
  std::uint8_t elementSize = 0;         // s, head units
  std::uint8_t elementGap = 0;          // g, head units
  std::uint16_t xStartDisabled = 0;     // offset 40
  std::uint16_t xEndDisabled = 0;       // 42
  std::uint16_t yStartDisabled = 0;     // 44
  std::uint16_t yEndDisabled = 0;       // 46
  std::uint16_t xStartEdge = 0;         // 48
  std::uint16_t xEndEdge = 0;           // 50
  std::uint16_t yStartEdge = 0;         // 52
  std::uint16_t yEndEdge = 0;           // 54
  std::array<std::uint16_t, 8> words56{};
  std::array<std::uint8_t, 4> bytes72{};
  std::uint16_t marginYBefore = 0;  // 76
  std::uint16_t marginYAfter = 0;   // 78
  std::uint16_t marginXBefore = 0;  // 80
  std::uint16_t marginXAfter = 0;   // 82
  std::array<BoardTriplet, kMaxBoards> boards{};
};

struct SensorNode {
  std::int16_t position = 0;  // along its side, view units
  std::uint16_t index = 0;
  std::uint16_t opposite = kNoNode;
  std::uint8_t boardPosition = 0;
  std::uint8_t boardOrdinal = 0;
  std::uint8_t boardId = 0;
  std::uint8_t boardNumber = 0;
  std::uint8_t boardSize = 0;
  std::uint8_t chip = 0;     // 0xFF: no address
  std::uint8_t channel = 0;  // 0xFF: no address
  std::uint8_t flags = 0;
  std::uint32_t firstCell = kNone;  // its beam list (ScanPattern::cells)
  std::uint16_t next = kNoNode;     // ring
  std::uint16_t previous = kNoNode;
};

struct Beam {
  std::array<std::uint8_t, 4> drive{};
  std::uint16_t first = kNoNode;
  std::uint16_t second = kNoNode;
  std::int16_t distance = 0;
  std::uint16_t tableIndex = 0;
  std::uint8_t stepKind = 0;
  std::uint8_t level = 0;
  std::array<std::uint8_t, 16> value{};
  std::uint32_t group = kNone;        // index into ScanPattern::groups
  std::uint32_t nextInGroup = kNone;  // index into ScanPattern::beams
};

struct ScanGroup {
  std::uint8_t flags = 0;
  std::uint8_t kind = 0;
  std::uint8_t level = 0;
  std::uint8_t axis = 0;
  std::uint32_t firstBeam = kNone;
  std::uint32_t lastBeam = kNone;
  std::uint32_t nextInAxis = kNone;  // index into ScanPattern::groups
};

// Geometry in view units, derived from the device head.
struct SensorGeometry {
  std::uint16_t elementCount = 0;
  std::uint16_t beamCount = 0;
  std::uint16_t frameLength = 0;
  std::uint8_t elementSize = 0;
  std::uint8_t elementGap = 0;
  std::int16_t outerYMin = 0, outerYMax = 0, outerXMin = 0, outerXMax = 0;
  std::int16_t rowsYMin = 0, rowsYMax = 0, rowsXMin = 0, rowsXMax = 0;
  std::int16_t activeX = 0, activeY = 0, activeWidth = 0, activeHeight = 0;
  std::int32_t activeWidthHead = 0, activeHeightHead = 0;
  std::uint8_t gridColumns = 0, gridRows = 0;
};

// One cell of a node's beam list.
struct BeamCell {
  std::uint32_t beam = kNone;
  std::uint32_t next = kNone;
};

struct ScanPattern {
  bool hasHead = false;
  DeviceHead head;
  SensorGeometry geometry;
  std::array<std::uint16_t, 4> sideFirst{kNoNode, kNoNode, kNoNode, kNoNode};  // by Side
  std::array<std::uint16_t, 4> sideLength{};
  std::uint16_t ringStart = kNoNode;
  std::vector<SensorNode> nodes;  // sides C, D, A, B, each by position
  // Every beam made, in table order (index == table index). The list of the
  // newest first is this vector walked backwards.
  std::vector<Beam> beams;
  std::vector<BeamCell> cells;
  std::uint32_t freeCell = kNone;
  // Axis 0 in file order, then axis 1; all groups newest first is this
  // vector walked backwards.
  std::vector<ScanGroup> groups;
  std::array<std::uint32_t, 2> axisFirst{kNone, kNone};
  std::array<std::uint32_t, 2> axisLast{kNone, kNone};

  // Empties the model; the containers keep their storage for the next load.
  void Clear() {
    hasHead = false;
    head = DeviceHead{};
    geometry = SensorGeometry{};
    sideFirst = {kNoNode, kNoNode, kNoNode, kNoNode};
    sideLength = {};
    ringStart = kNoNode;
    nodes.clear();
    beams.clear();
    cells.clear();
    freeCell = kNone;
    groups.clear();
    axisFirst = {kNone, kNone};
    axisLast = {kNone, kNone};
  }
  SeriesType Series() const { return head.seriesType; }
  const SeriesTraits& Traits() const { return TraitsOf(head.seriesType); }
  std::uint8_t SideCount() const {
    return static_cast<std::uint8_t>((sideLength[SideA] ? 2 : 0) + (sideLength[SideC] ? 1 : 0) +
                                     (sideLength[SideD] ? 1 : 0));
  }
};

// Walks a node's beam list: for (uint32_t b : NodeBeams(model, node)) ...
class NodeBeamRange {
 public:
  class Iterator {
   public:
    Iterator(const std::vector<BeamCell>* cells, std::uint32_t cell) : cells_(cells), cell_(cell) {}
    std::uint32_t operator*() const { return (*cells_)[cell_].beam; }
    Iterator& operator++() {
      cell_ = (*cells_)[cell_].next;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return cell_ != o.cell_; }

   private:
    const std::vector<BeamCell>* cells_;
    std::uint32_t cell_;
  };
  NodeBeamRange(const ScanPattern& m, const SensorNode& n) : cells_(&m.cells), first_(n.firstCell) {}
  Iterator begin() const { return {cells_, first_}; }
  Iterator end() const { return {cells_, kNone}; }

 private:
  const std::vector<BeamCell>* cells_;
  std::uint32_t first_;
};
inline NodeBeamRange NodeBeams(const ScanPattern& m, const SensorNode& n) { return {m, n}; }

// Sum of the board counts up to a count-0 triplet or 128 triplets.
std::uint32_t ElementTotal(const DeviceHead& head);
// Side of a node from its flags (SideA..SideD), 0xFF when it has none yet.
std::uint8_t NodeSide(const SensorNode& node);

// Model operations, in the order a load runs them.
bool BuildNodeRing(ScanPattern& m);
void SetNodeAddress(ScanPattern& m, SensorNode& node);
void ThinReceivers(ScanPattern& m);  // where the series thins its receivers
bool BuildGeometry(ScanPattern& m);
void PlaceNodes(ScanPattern& m);
// Makes a beam between two nodes (indexes into m.nodes) and links it; kNone
// when the pair cannot form a beam. The caller passes (emitter, receiver).
// A table reader makes its beams with BeamLink::Later and links them all with
// LinkBeams: one insert walks its node's list, so inserts one by one grow
// with the square of a node's beams.
enum class BeamLink : std::uint8_t { Now, Later };
std::uint32_t AddBeam(ScanPattern& m, std::uint16_t a, std::uint16_t b, BeamLink link = BeamLink::Now);
void SetBeamDrive(ScanPattern& m, Beam& beam);
void LinkBeamToNode(ScanPattern& m, std::uint16_t node, std::uint32_t beam);
// Links beams [from, end) to both their nodes; the lists are those that
// LinkBeamToNode for each in turn would make, in time linear in the beams.
void LinkBeams(ScanPattern& m, std::uint32_t from);
void DropUngroupedBeams(ScanPattern& m);

}  // namespace sensor
