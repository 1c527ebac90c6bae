/*
 * Turns discs over a sensor frame into raw frames of beam readings, reproducible from one seed.
 * The constructor fixes each beam's line, width, baseline and crossed cells, taking positions from
 * the same band walk that the engines' geometry uses. Honour then turns a scan request into a
 * measured flag per beam, which holds until the next request; before the first one every beam is
 * measured. NextFrame combines baseline, warm-up, Coverage and noise into readings and advances
 * the frame count, so the order of calls shapes the output.
 */
#include "sim/FingerModel.h"

#include <algorithm>
#include <cmath>

#include "device/ByteOrder.h"
#include "engine/kernel/BeamGeometry.h"
#include "sim/BeamBands.h"

namespace sim {

namespace {

// Each step is invertible, so different inputs give different results and neighbouring seeds or
// beam indices spread apart. Zero maps to zero.
std::uint32_t Mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

// Whether the segment from a to b meets the rectangle (clipped by parameter).
bool Crosses(PointF a, PointF b, const SimZoneCell& c) {
  double t0 = 0;
  double t1 = 1;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  // Each side of the rectangle becomes p * t <= q along the segment: negative p raises the entry
  // t0, positive p lowers the exit t1. From (0,0) to (10,0) against x 4..6, y -1..1, t runs from
  // 0.4 to 0.6, so they meet.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - c.scanLeft, c.scanRight - a.x, a.y - c.scanTop, c.scanBottom - a.y};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: the segment is wholly inside or outside it, and dividing would be by
    // zero.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  return t0 <= t1;
}

}  // namespace

// The generator's seed reads options_, not the moved-from parameter, which relies on options_
// being declared before rng_. The | 1 keeps the state from being zero, where Random would stay for
// good.
FingerModel::FingerModel(const SeriesDescription& desc, FingerModelOptions options)
    : options_(std::move(options)),
      readingBytes_(desc.readingBytes == 2 ? 2 : 1),
      answer_(desc.answer),
      rng_(Mix(options_.seed) | 1) {
  // Each beam lies where the series' engine places it: its bands on its
  // group's two side lines (sim/BeamBands.h).
  const SimGeometry& geo = desc.geometry;
  const engine::beams::Outer outer{geo.outerXMin, geo.outerXMax, geo.outerYMin, geo.outerYMax};
  beams_.resize(desc.beams.size());
  for (std::size_t gi = 0; gi < desc.groups.size(); ++gi) {
    const SimGroup& g = desc.groups[gi];
    const engine::beams::Steps steps = engine::beams::StepsOf(geo.unit, geo.gap, g.flags, g.kind);
    const engine::beams::SideLine side1 = engine::beams::SideOf(g.kind, 1, outer);
    const engine::beams::SideLine side2 = engine::beams::SideOf(g.kind, 2, outer);
    auto at = [](const engine::beams::SideLine& side, double along) {
      return side.alongX ? PointF{along, double(side.at)} : PointF{double(side.at), along};
    };
    ForEachBand(desc, g, [&](std::size_t i, std::uint16_t beam, engine::beams::Band b1, engine::beams::Band b2) {
      if (beam >= beams_.size()) return;
      // A beam referenced more than once keeps the line and width of its last reference.
      BeamLine& line = beams_[beam];
      line.group = static_cast<int>(gi);
      line.from = at(side1, b1.Centre());
      line.to = at(side2, b2.Centre());
      const double dx = line.to.x - line.from.x;
      const double dy = line.to.y - line.from.y;
      const double len = std::hypot(dx, dy);
      // The band's width across the beam: each end's face seen from the beam.
      auto across = [&](const engine::beams::SideLine& side) {
        // The cross product with the side's direction gives the sine of the angle between side and
        // beam. For dx = 30, dy = 40 a side along x gives 0.8 and one along y 0.6, so a band of 10
        // between them makes a beam 7 wide.
        const PointF t = side.alongX ? PointF{1, 0} : PointF{0, 1};
        return len > 0 ? std::abs(t.x * dy - t.y * dx) / len : 1.0;
      };
      const std::int32_t band = (g.refs[i] >> 14) == 1 ? steps.p1 : steps.p0;
      line.width = band * (across(side1) + across(side2)) / 2;
    });
  }
  // Which cells' scan areas each beam crosses, for a device that scans by cell.
  if (answer_ != ScanAnswer::None) {
    bool firstOfAxis[2] = {true, true};
    for (const SimGroup& g : desc.groups) {
      groupLevels_.push_back(g.level);
      const bool first = answer_ == ScanAnswer::StatusWord && g.axis < 2 && firstOfAxis[g.axis];
      everyCell_.push_back(first);
      if (g.axis < 2) firstOfAxis[g.axis] = false;
    }
    const std::vector<SimZoneCell> cells = ZoneCells(geo);
    for (const SimZoneCell& c : cells) cellMasks_.push_back(c.mask);
    for (BeamLine& b : beams_)
      for (std::size_t k = 0; k < cells.size() && k < 128; ++k)
        if (b.group >= 0 && Crosses(b.from, b.to, cells[k])) b.cells[k / 32] |= 1u << (k % 32);
  }
  // Drawn from the seed and index rather than from Random, so noise settings and scan requests
  // leave the baselines unchanged.
  for (std::size_t i = 0; i < beams_.size(); ++i)
    beams_[i].baseline = static_cast<std::uint8_t>(
        150 + Mix(options_.seed * 0x9E3779B9u + static_cast<std::uint32_t>(i)) % 81);
  for (std::uint16_t d : options_.deadBeams)
    if (d < beams_.size()) beams_[d].dead = true;
}

std::uint32_t FingerModel::Random() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}

double FingerModel::Coverage(std::size_t beam, const Finger& f) const {
  const BeamLine& b = beams_[beam];
  const double dx = b.to.x - b.from.x;
  const double dy = b.to.y - b.from.y;
  const double len = std::hypot(dx, dy);
  if (len <= 0 || b.width <= 0 || f.radius <= 0) return 0;
  // The disc's centre projected onto the beam. A centre beyond either end counts as no cover, even
  // if the disc's edge reaches the beam.
  const double along = ((f.x - b.from.x) * dx + (f.y - b.from.y) * dy) / len;
  if (along < 0 || along > len) return 0;
  const double offset = ((f.x - b.from.x) * dy - (f.y - b.from.y) * dx) / len;
  const double half = b.width / 2;
  // Overlap of the disc's diameter with the beam's width, both measured across the beam. Width 10,
  // radius 4 and offset 3 overlap from -1 to 5, which is 0.6.
  const double lo = std::max(offset - f.radius, -half);
  const double hi = std::min(offset + f.radius, half);
  return hi > lo ? (hi - lo) / b.width : 0;
}

void FingerModel::Honour(const ScanRequest& request) {
  if (answer_ == ScanAnswer::None) return;
  honoured_ = true;
  request_ = request;
  const std::uint32_t word = dev::LoadU32(request.status.data());
  const bool statusWord = answer_ == ScanAnswer::StatusWord;
  std::vector<bool> groupScanned(groupLevels_.size());
  bool allGroups = true;
  for (std::size_t g = 0; g < groupLevels_.size(); ++g) {
    const std::uint8_t level = groupLevels_[g];
    // The status word's top three bits are the highest level scanned: 2 takes levels 0 to 2. The
    // scan mode is a bit set instead, where a level 0 group is scanned only under 0xFF.
    groupScanned[g] = statusWord ? level <= word >> 29 : request.scanMode == 0xFF || (level & request.scanMode) != 0;
    allGroups = allGroups && groupScanned[g];
  }
  std::array<std::uint32_t, 4> asked{};
  bool allCells = true;
  for (std::size_t k = 0; k < cellMasks_.size() && k < 128; ++k) {
    bool on = false;
    if (statusWord) {
      // Bits 1 to 28 stand for cells 0 to 27, below the level bits; a later cell cannot be asked
      // for this way.
      on = k < 28 && ((word >> (k + 1)) & 1) != 0;
    } else {
      for (std::size_t w = 0; w < 4; ++w)
        on = on || (cellMasks_[k][w] & dev::LoadU32(request.status.data() + 4 * w)) != 0;
    }
    if (on) asked[k / 32] |= 1u << (k % 32);
    else allCells = false;
  }
  for (BeamLine& b : beams_) {
    // A beam in no group has no level or cells to test, so it is measured only when everything is
    // asked for.
    if (b.group < 0) {
      b.measured = allGroups && allCells;
      continue;
    }
    // Asking for all cells must bypass the cell test, or a beam that crosses no cell would go dark
    // even under a full request.
    bool inCell = allCells || everyCell_[static_cast<std::size_t>(b.group)];
    for (std::size_t w = 0; w < 4 && !inCell; ++w) inCell = (b.cells[w] & asked[w]) != 0;
    b.measured = groupScanned[static_cast<std::size_t>(b.group)] && inCell;
  }
}

void FingerModel::NextFrame(SimFrame& frame) {
  frame.timeStamp = options_.firstTimeStamp + frames_ * options_.intervalMs;
  // A device that takes a scan mode reports every group scanned until it
  // honours an answer.
  frame.scanMode = answer_ == ScanAnswer::ModeAndMask ? 0xFF : options_.scanMode;
  frame.status = options_.status;
  if (honoured_ && answer_ == ScanAnswer::StatusWord) {
    // Only the word itself is echoed; the scan mode and the other twelve status bytes stay as the
    // options set them.
    std::copy_n(request_.status.begin(), 4, frame.status.begin());
  } else if (honoured_) {
    frame.scanMode = request_.scanMode;
    frame.status = request_.status;
  }
  frame.data.resize(beams_.size() * readingBytes_);
  // With 8 warm-up frames the factor goes from 1/9 in the first to 8/9 in the eighth, then stays
  // at 1.
  const double warm = frames_ < options_.warmUpFrames ? double(frames_ + 1) / double(options_.warmUpFrames + 1) : 1.0;
  const int noiseSpan = 2 * options_.noise + 1;
  const int scale = readingBytes_ == 2 ? 16 : 1;
  const int top = readingBytes_ == 2 ? 0xFFFF : 0xFF;
  for (std::size_t i = 0; i < beams_.size(); ++i) {
    const BeamLine& b = beams_[i];
    int v = 0;
    // Skipped beams draw no random number, so a change in the measured set shifts the noise of the
    // beams after them.
    if (!b.dead && b.measured) {
      double light = b.baseline * warm;
      // Discs multiply rather than add: two that each cover a beam whole leave 0.04 of its light.
      for (const Finger& f : fingers_) light *= 1.0 - 0.8 * Coverage(i, f);
      v = static_cast<int>(std::floor(light * scale));
      if (options_.noise != 0) v += static_cast<int>(Random() % noiseSpan) - options_.noise;
      // The lower bound keeps a dark live beam distinct from an unmeasured one; the upper keeps
      // noise from wrapping the stored byte.
      v = std::clamp(v, 1, top);
    }
    if (readingBytes_ == 2) {
      // Low byte first.
      frame.data[2 * i] = static_cast<std::uint8_t>(v);
      frame.data[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    } else {
      frame.data[i] = static_cast<std::uint8_t>(v);
    }
  }
  ++frames_;
}

}  // namespace sim
