// Where each reference of a simulated group lies on the group's two sides,
// as the series' engine reads it: for the short form the engines' beam
// geometry (engine/kernel/BeamGeometry.h) stepped from the group's starts by the
// step kind of each reference before it, so a fan that steps one side only
// lies where the engines walk it, and a paired group's sub-beam in the band
// after its plain beam; the long form carries each beam's band
// edges in its entry, so there a beam lies between its own two elements.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/kernel/BeamGeometry.h"
#include "sim/SeriesDescription.h"
#include "sim/SeriesForms.h"

namespace sim {

inline bool LongGroupForm(const SeriesDescription& d) {
  const std::optional<SeriesForm> form = FormOf(d.seriesType);
  return form && form->longGroups;
}

// The band of one end of a beam: from where a group's walk meets it to where it ends.
inline engine::beams::Band ElementBand(const SeriesDescription& d, ElementRef e, std::int32_t sign) {
  const std::int32_t low = ElementLowEdge(d, e);
  return sign > 0 ? engine::beams::Band{low, low + d.geometry.unit} : engine::beams::Band{low + d.geometry.unit, low};
}

// f(reference position, beam index, band on side 1, band on side 2).
template <typename F>
void ForEachBand(const SeriesDescription& d, const SimGroup& g, F&& f) {
  const SimGeometry& geo = d.geometry;
  const engine::beams::Steps steps = engine::beams::StepsOf(geo.unit, geo.gap, g.flags, g.kind);
  if (LongGroupForm(d)) {
    // Side B lies on the outer y minimum, A on the maximum, C on the outer x minimum, D on the maximum.
    const engine::beams::Outer outer{geo.outerXMin, geo.outerXMax, geo.outerYMin, geo.outerYMax};
    const engine::beams::SideLine one = engine::beams::SideOf(g.kind, 1, outer);
    auto onSideOne = [&](Side s) {
      const bool alongX = s == Side::A || s == Side::B;
      const std::int32_t at = s == Side::A ? outer.yb : s == Side::B ? outer.ya : s == Side::C ? outer.xa : outer.xb;
      return alongX == one.alongX && at == one.at;
    };
    for (std::size_t i = 0; i < g.refs.size(); ++i) {
      const auto beam = static_cast<std::uint16_t>(g.refs[i] & 0x3FFF);
      if (beam >= d.beams.size()) continue;
      const SimBeam& b = d.beams[beam];
      const bool emitterFirst = onSideOne(b.emitter.side);
      const ElementRef first = emitterFirst ? b.emitter : b.receiver;
      const ElementRef second = emitterFirst ? b.receiver : b.emitter;
      f(i, beam, ElementBand(d, first, steps.sign1), ElementBand(d, second, steps.sign2));
    }
    return;
  }
  std::int32_t k1 = 0;
  std::int32_t k2 = 0;
  for (std::size_t i = 0; i < g.refs.size(); ++i) {
    const std::uint16_t ref = g.refs[i];
    const int stepKind = ref >> 14;
    // A sub-beam follows a plain reference, which has stepped both sides.
    if (stepKind == 1 && k1 > 0 && k2 > 0) {
      f(i, static_cast<std::uint16_t>(ref & 0x3FFF), engine::beams::SubBeamBandOf(steps, g.start1, 1, k1 - 1),
        engine::beams::SubBeamBandOf(steps, g.start2, 2, k2 - 1));
      continue;
    }
    f(i, static_cast<std::uint16_t>(ref & 0x3FFF), engine::beams::BandOf(steps, g.start1, 1, k1),
      engine::beams::BandOf(steps, g.start2, 2, k2));
    if (stepKind == 0 || stepKind == 2) ++k1;
    if (stepKind == 0 || stepKind == 3) ++k2;
  }
}

}  // namespace sim
