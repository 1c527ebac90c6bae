// A scan pattern from a frame or a QSP file: a loaded model's links are consistent.
#include "FuzzInput.h"
#include "sensor/ScanPattern.h"

namespace {

// Loads the input as a scan pattern and, when the loader accepts it, walks the model's index
// links: beams to nodes and groups, nodes to their ring and cells, groups to their beams. A link
// is either a none marker or an index that must lie inside its table. The model is kept from one
// input to the next.
void CheckModel(const sensor::ScanPattern& m) {
  using sensor::kNone;
  using sensor::kNoNode;
  const std::size_t nodes = m.nodes.size();
  for (const sensor::Beam& b : m.beams) {
    fuzz::Check(b.first == kNoNode || b.first < nodes, "beam end names a node");
    fuzz::Check(b.second == kNoNode || b.second < nodes, "beam end names a node");
    fuzz::Check(b.group == kNone || b.group < m.groups.size(), "beam group names a group");
    fuzz::Check(b.nextInGroup == kNone || b.nextInGroup < m.beams.size(), "group chain names a beam");
  }
  for (const sensor::SensorNode& n : m.nodes) {
    fuzz::Check(n.next == kNoNode || n.next < nodes, "ring names a node");
    fuzz::Check(n.previous == kNoNode || n.previous < nodes, "ring names a node");
    // The index was bounded just above, so the lookup is valid. The successor needs some previous
    // node; which one is not compared.
    if (n.next != kNoNode) fuzz::Check(m.nodes[n.next].previous != kNoNode, "ring is doubly linked");
    std::size_t steps = 0;
    for (std::uint32_t c = n.firstCell; c != kNone; c = m.cells[c].next) {
      fuzz::Check(c < m.cells.size(), "beam list names a cell");
      fuzz::Check(m.cells[c].beam < m.beams.size(), "cell names a beam");
      // A list without a cycle visits each cell at most once, so more steps than cells means it
      // loops.
      fuzz::Check(++steps <= m.cells.size(), "beam list ends");
    }
  }
  for (const sensor::ScanGroup& g : m.groups) {
    fuzz::Check(g.nextInAxis == kNone || g.nextInAxis < m.groups.size(), "axis chain names a group");
    std::size_t steps = 0;
    for (std::uint32_t b = g.firstBeam; b != kNone; b = m.beams[b].nextInGroup) {
      fuzz::Check(b < m.beams.size(), "group names a beam");
      fuzz::Check(++steps <= m.beams.size(), "group chain ends");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::ExactCopy in(data, size);
  static sensor::ScanPattern model;  // reused, as the program reuses its model
  if (sensor::LoadScanPattern(sensor::Bytes(in.data(), in.size), model)) CheckModel(model);
  return 0;
}
