#include "sim/FingerModel.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Element faces run along x on sides A and B, along y on sides C and D.
PointF Tangent(Side s) { return (s == Side::A || s == Side::B) ? PointF{1, 0} : PointF{0, 1}; }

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
  beams_.reserve(desc.beams.size());
  for (std::size_t i = 0; i < desc.beams.size(); ++i) {
    const SimBeam& b = desc.beams[i];
    BeamLine line;
    line.from = ElementCentre(desc, b.emitter);
    line.to = ElementCentre(desc, b.receiver);
    const double dx = line.to.x - line.from.x;
    const double dy = line.to.y - line.from.y;
    const double len = std::hypot(dx, dy);
    // The band's width across the beam: each end's face seen from the beam.
    auto across = [&](Side s) {
      const PointF t = Tangent(s);
      return len > 0 ? std::abs(t.x * dy - t.y * dx) / len : 1.0;
    };
    line.width = desc.geometry.unit * (across(b.emitter.side) + across(b.receiver.side)) / 2;
    line.baseline = static_cast<std::uint8_t>(150 + Mix(options_.seed * 0x9E3779B9u + static_cast<std::uint32_t>(i)) % 81);
    beams_.push_back(line);
  }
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
