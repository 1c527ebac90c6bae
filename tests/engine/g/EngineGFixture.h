// An engine G over a hand-written type-7 image (engine A's section forms:
// blocks of attribute and code lists, 28 zone cells, short-form groups) and
// parameter block, in a buffer filled with 0x0F the host's way.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "../support/SectionImage.h"
#include "../support/ImageB.h"
#include "../support/SmallEngine.h"
#include "device/ByteOrder.h"
#include "engine/g/EngineG.h"

namespace engineg_test {

using engine::Ref;
using engine::g::EngineG;
using engine::g::EngineState;

inline constexpr std::int32_t kDefaultWork = 46080;

using imageb::Flags;

// The parameter block with the percent byte at 10.
inline std::vector<std::uint8_t> ParamsG(const imageb::Params& p, std::uint8_t percent10 = 50) {
  return imageb::BlockPercent10(p, percent10);
}

inline std::vector<std::uint8_t> ImageG(const sectionimage::ImageLayout& l = {}) {
  return sectionimage::Build(l).bytes;
}

struct Engine : imageb::Percent10Engine<EngineG, kDefaultWork> {
  Engine() : Percent10Engine(ImageG(), ParamsG(Flags(0x400))) {}
  explicit Engine(const sectionimage::ImageLayout& l) : Percent10Engine(ImageG(l), ParamsG(Flags(0x400))) {}
  const engine::g::ScanGroupG& Group(int axis, int k = 0) {
    Ref<engine::g::ScanGroupG> r{Ref<engine::ScanGroup>(St().core.firstGroup[axis]).off};
    for (int i = 0; i < k; ++i) r = Arena().At(r)->next;
    return *Arena().At(r);
  }
};

}  // namespace engineg_test
