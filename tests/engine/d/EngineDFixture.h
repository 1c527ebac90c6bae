// An engine D over a hand-written image (engine C's framing, with each
// group's level byte at head +2) and parameter block, in a buffer filled
// with 0x0F the host's way.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "../support/SmallEngine.h"
#include "../c/ImageC.h"
#include "engine/d/EngineD.h"
#include "engine/stages/BeamTracker.h"

namespace engined_test {

using engine::Ref;
using engine::d::EngineD;
using engine::d::EngineState;

inline constexpr std::int32_t kDefaultWork = 46080;

// The layout's image with the level bytes written in file order, axis 0
// then axis 1; missing levels stay 0.
inline std::vector<std::uint8_t> LevelImage(const imagec::Layout& l,
                                            const std::vector<std::uint8_t>& levels = {1, 2, 0x10, 0x20}) {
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

struct Engine : imageb::SmallEngine<EngineD, kDefaultWork> {
  Engine() : SmallEngine(LevelImage(imagec::Layout{}), imagec::ParamsBlock(imageb::Params{})) {}
  std::uint8_t Configure(std::vector<std::uint8_t> block) { return ConfigureWith(std::move(block)); }
  std::uint8_t Configure(const imageb::Params& p) { return ConfigureWith(imagec::ParamsBlock(p)); }
};

}  // namespace engined_test
