#include "sim/FingerModel.h"

#include <algorithm>
#include <cmath>

#include "engine/BeamGeometry.h"

namespace sim {

namespace {

std::uint32_t Mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

}  // namespace

FingerModel::FingerModel(const SeriesDescription& desc, FingerModelOptions options)
    : options_(std::move(options)), rng_(Mix(options_.seed) | 1) {
  // Each beam lies where the engines place it: its group's bands on the
  // group's two side lines, stepped from the group's starts.
  const SimGeometry& geo = desc.geometry;
  const engine::beams::Outer outer{geo.outerXMin, geo.outerXMax, geo.outerYMin, geo.outerYMax};
  beams_.resize(desc.beams.size());
  for (const SimGroup& g : desc.groups) {
    const engine::beams::Steps steps = engine::beams::StepsOf(geo.unit, geo.gap, g.flags, g.kind);
    const engine::beams::SideLine side1 = engine::beams::SideOf(g.kind, 1, outer);
    const engine::beams::SideLine side2 = engine::beams::SideOf(g.kind, 2, outer);
    auto at = [](const engine::beams::SideLine& side, double along) {
      return side.alongX ? PointF{along, double(side.at)} : PointF{double(side.at), along};
    };
    for (std::size_t k = 0; k < g.refs.size(); ++k) {
      const std::size_t beam = g.refs[k] & 0x3FFF;
      if (beam >= beams_.size()) continue;
      BeamLine& line = beams_[beam];
      const auto kk = static_cast<std::int32_t>(k);
      line.from = at(side1, engine::beams::BandOf(steps, g.start1, 1, kk).Centre());
      line.to = at(side2, engine::beams::BandOf(steps, g.start2, 2, kk).Centre());
      const double dx = line.to.x - line.from.x;
      const double dy = line.to.y - line.from.y;
      const double len = std::hypot(dx, dy);
      // The band's width across the beam: each end's face seen from the beam.
      auto across = [&](const engine::beams::SideLine& side) {
        const PointF t = side.alongX ? PointF{1, 0} : PointF{0, 1};
        return len > 0 ? std::abs(t.x * dy - t.y * dx) / len : 1.0;
      };
      line.width = steps.p0 * (across(side1) + across(side2)) / 2;
    }
  }
  for (std::size_t i = 0; i < beams_.size(); ++i)
    beams_[i].baseline = static_cast<std::uint8_t>(150 + Mix(options_.seed * 0x9E3779B9u + static_cast<std::uint32_t>(i)) % 81);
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
  const double along = ((f.x - b.from.x) * dx + (f.y - b.from.y) * dy) / len;
  if (along < 0 || along > len) return 0;
  const double offset = ((f.x - b.from.x) * dy - (f.y - b.from.y) * dx) / len;
  const double half = b.width / 2;
  const double lo = std::max(offset - f.radius, -half);
  const double hi = std::min(offset + f.radius, half);
  return hi > lo ? (hi - lo) / b.width : 0;
}

void FingerModel::NextFrame(SimFrame& frame) {
  frame.timeStamp = options_.firstTimeStamp + frames_ * options_.intervalMs;
  frame.scanMode = options_.scanMode;
  frame.status = options_.status;
  frame.data.resize(beams_.size());
  const double warm =
      frames_ < options_.warmUpFrames ? double(frames_ + 1) / double(options_.warmUpFrames + 1) : 1.0;
  const int noiseSpan = 2 * options_.noise + 1;
  for (std::size_t i = 0; i < beams_.size(); ++i) {
    const BeamLine& b = beams_[i];
    if (b.dead) {
      frame.data[i] = 0;
      continue;
    }
    double light = b.baseline * warm;
    for (const Finger& f : fingers_) light *= 1.0 - 0.8 * Coverage(i, f);
    int v = static_cast<int>(std::floor(light));
    if (options_.noise != 0) v += static_cast<int>(Random() % noiseSpan) - options_.noise;
    frame.data[i] = static_cast<std::uint8_t>(std::clamp(v, 1, 255));
  }
  ++frames_;
}

}  // namespace sim
