// A tiny hand-made sensors view for the verdict and painter tests: four bars
// (top and bottom of `x` cells, left and right of `y`), one beam per cell
// whose far end lies diagonally across, lit and measured unless a test says
// otherwise. Cells are addressed by their position on the screen.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/ByteOrder.h"
#include "pagelogic/SensorVerdict.h"
#include "sensor/SensorView.h"

namespace sensortest {

struct MiniView {
  static constexpr std::int32_t kStep = 10;
  static constexpr float kCell = 4.0f;

  MiniView(std::uint16_t x, std::uint16_t y, bool rotated = false) : rotated(rotated) {
    const std::array<std::uint16_t, 4> counts{y, x, y, x};
    std::size_t total = 0;
    for (auto c : counts) total += c;
    nodes.resize(total);
    cells.resize(total);
    beams.resize(2 * total);  // room for a second beam per cell
    words.resize(2 * total);
    links.resize(2 * total);
    // Bars: left and right 45 pixels deep, top and bottom 45 high.
    const std::int32_t w = kStep * x, h = kStep * y;
    bars[0].rect = {0, 50, 45, 50 + h};
    bars[1].rect = {50, 0, 50 + w, 45};
    bars[2].rect = {55 + w, 50, 100 + w, 50 + h};
    bars[3].rect = {50, 55 + h, 50 + w, 100 + h};
    std::size_t at = 0;
    for (int s = 0; s < 4; ++s) {
      bars[s].elementCount = counts[s];
      bars[s].cells = counts[s] != 0 ? &cells[at] : nullptr;
      for (std::uint16_t i = 0; i < counts[s]; ++i, ++at) {
        sensor::SideCell& c = cells[at];
        nodes[at].boardId = static_cast<std::uint8_t>(s * 16 + i / 4);
        nodes[at].boardSize = 4;
        nodes[at].boardPosition = static_cast<std::uint8_t>(i % 4);
        nodes[at].flags = s % 2 == 1 ? 0x10 : 0;
        c.node = &nodes[at];
        const auto a = static_cast<std::int16_t>(10 * i), b = static_cast<std::int16_t>(10 * i + 8);
        const auto edge = static_cast<std::int16_t>(s * 1000);
        if (s % 2 == 1) {
          c.first = {a, edge};
          c.second = {b, edge};
        } else {
          c.first = {edge, a};
          c.second = {edge, b};
        }
        c.links = &links[2 * at];
        AddBeam(c, at, 0);
      }
    }
    // Diagonal far ends: the cell three further on of the opposite bar.
    for (int s = 0; s < 4; ++s) {
      const sensor::SideBar& far = bars[(s + 2) % 4];
      for (std::uint16_t i = 0; i < counts[s]; ++i) {
        sensor::BeamView& bv = *bars[s].cells[i].links[0];
        bv.receiverCell = far.cells != nullptr ? &far.cells[(i + 3) % far.elementCount] : nullptr;
      }
    }
  }
  MiniView(const MiniView&) = delete;

  // The cell shown at position k of drawn side s.
  sensor::SideCell& At(int s, std::size_t k) {
    const std::size_t n = bars[s].elementCount;
    const bool forward = (s == 1 || s == 2) != rotated;
    return bars[s].cells[forward ? k : n - 1 - k];
  }
  sensor::BeamView& Beam(int s, std::size_t k, std::size_t b = 0) { return *At(s, k).links[b]; }
  void SetWord(sensor::BeamView& bv, std::uint32_t word) {
    dev::StoreU32(const_cast<std::uint8_t*>(bv.beamState), word);
  }
  void Dark(int s, std::size_t k) {
    for (sensor::BeamView* bv : At(s, k).Links()) SetWord(*bv, 0xC0000000u);
  }
  // A second beam on the cell at (s, k), dark and straight across to the
  // opposite bar's cell of the same segment.
  void AddStraightDark(int s, std::size_t k) {
    sensor::SideCell& c = At(s, k);
    const std::size_t cellIndex = static_cast<std::size_t>(&c - cells.data());
    sensor::BeamView& bv = AddBeam(c, cellIndex, 1);
    SetWord(bv, 0x20000000u);
    const sensor::SideBar& far = bars[(s + 2) % 4];
    bv.receiverCell = &far.cells[static_cast<std::size_t>(&c - bars[s].cells)];
  }

  // Board labels of side s in list order: element counts and ids; the label
  // at `usb` carries the connector.
  void Labels(int s, std::vector<std::uint8_t> counts, std::vector<std::uint8_t> ids, int usb = -1) {
    sensor::BoardLabel** tail = &bars[s].labels;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      labels.push_back(std::make_unique<sensor::BoardLabel>());
      sensor::BoardLabel& l = *labels.back();
      l.count = counts[i];
      l.id = ids[i];
      l.flags = static_cast<int>(i) == usb ? sensor::kLabelUsb : 0;
      *tail = &l;
      tail = &l.next;
    }
  }

  ui::EvalInput Input() {
    ui::EvalInput in;
    for (int s = 0; s < 4; ++s) in.sides[s] = {&bars[s], s % 2 == 1};
    in.cellSize = kCell;
    in.step = kStep;
    in.pitch = static_cast<float>(kStep);
    in.seriesType = sensor::SeriesType::R7A2;
    in.frameCounter = 7;
    in.rotated = rotated;
    return in;
  }

  bool rotated;
  std::array<sensor::SideBar, 4> bars{};
  std::vector<sensor::SensorNode> nodes;
  std::vector<sensor::SideCell> cells;
  std::vector<sensor::BeamView> beams;
  std::vector<std::array<std::uint8_t, 4>> words;
  std::vector<sensor::BeamView*> links;
  std::vector<std::unique_ptr<sensor::BoardLabel>> labels;

 private:
  sensor::BeamView& AddBeam(sensor::SideCell& c, std::size_t cellIndex, std::size_t slot) {
    const std::size_t b = 2 * cellIndex + slot;
    sensor::BeamView& bv = beams[b];
    bv.emitterCell = &c;
    bv.beamState = words[b].data();
    bv.level = 100;
    links[b] = &bv;
    c.linkCount = static_cast<std::uint16_t>(slot + 1);
    return bv;
  }
};

}  // namespace sensortest
