// An engine D over a hand-written image (engine C's framing, with each
// group's level byte at head +2) and parameter block, in a buffer filled
// with 0x0F the host's way.
#pragma once
#include <cstdint>
#include <vector>

#include "../c/ImageC.h"
#include "engine/d/EngineD.h"
#include "engine/stages/BeamTracker.h"

namespace engined_test {

using engine::d::EngineD;
using engine::d::EngineState;
using engine::Ref;

inline constexpr std::int32_t kDefaultWork = 46080;

// The layout's image with the level bytes written in file order, axis 0
// then axis 1; missing levels stay 0.
inline std::vector<std::uint8_t> LevelImage(const imagec::Layout& l, const std::vector<std::uint8_t>& levels = {1, 2, 0x10, 0x20}) {
  std::vector<std::uint8_t> img = imagec::Image(l);
  const std::uint32_t s3 = dev::LoadU32(img.data() + 22);
  std::size_t at = s3 + 4 + l.headLength + dev::LoadU16(img.data() + s3 + 2) + 4;
  std::size_t k = 0;
  for (const auto* axis : {&l.axis0, &l.axis1})
    for (const imagec::Group& g : *axis) {
      if (k < levels.size()) img[at + 2] = levels[k];
      ++k;
      at += 20 + 16 * g.entries.size() + (g.endEntry ? 16 : 0);
    }
  return img;
}

struct Engine {
  std::vector<std::uint8_t> image = LevelImage(imagec::Layout{});
  std::vector<std::uint8_t> params = imagec::ParamsBlock(imageb::Params{});
  std::vector<std::uint8_t> buffer;
  engine::EngineHandleLarge h{};

  std::uint8_t Create(std::int32_t size = kDefaultWork, std::uint8_t maxTouches = 10) {
    h = engine::EngineHandleLarge{};
    h.maxTouches = maxTouches;
    h.image = image.data();
    h.imageLength = static_cast<std::int32_t>(image.size());
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    buffer.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0x0F);
    return EngineD::Create(h, buffer.data(), size);
  }
  std::uint8_t Configure(std::vector<std::uint8_t> block) {
    params = std::move(block);
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    return EngineD::Configure(h);
  }
  std::uint8_t Configure(const imageb::Params& p) { return Configure(imagec::ParamsBlock(p)); }
  EngineState& St() { return *static_cast<EngineState*>(h.state); }
  engine::EngineArena& Arena() { return *reinterpret_cast<engine::EngineArena*>(buffer.data()); }
  std::uint32_t Word(std::uint32_t beam) {
    return dev::LoadU32(buffer.data() + Ref<std::uint32_t>(St().core.beamWordsFirst).off + 4 * beam);
  }
  void SetWord(std::uint32_t beam, std::uint32_t w) {
    dev::StoreU32(buffer.data() + Ref<std::uint32_t>(St().core.beamWordsFirst).off + 4 * beam, w);
  }
};

}  // namespace engined_test
