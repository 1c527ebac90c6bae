// An engine F over a hand-written image (engine B's section forms with a
// four-byte section-2 head) and parameter block, in a buffer the host's way
// (filled with 0x0F).
#pragma once
#include <cstdint>
#include <vector>

#include "../support/ImageB.h"
#include "../support/SmallEngine.h"
#include "device/ByteOrder.h"
#include "engine/f/EngineF.h"

namespace enginef_test {

using engine::Ref;
using engine::f::EngineF;
using engine::f::EngineState;

inline constexpr std::int32_t kDefaultWork = 17664;

inline imageb::Layout LayoutF() {
  imageb::Layout l;
  l.section2Head = {0x21, 0x43, 0x65, 0x87};
  return l;
}

using imageb::Flags;

// The parameter block with the percent byte at 10.
inline std::vector<std::uint8_t> ParamsF(const imageb::Params& p, std::uint8_t percent10 = 50) {
  return imageb::BlockPercent10(p, percent10);
}

struct Engine : imageb::Percent10Engine<EngineF, kDefaultWork> {
  Engine() {
    image = imageb::Image(LayoutF());
    params = ParamsF(Flags(0x400));
  }
};

}  // namespace enginef_test
