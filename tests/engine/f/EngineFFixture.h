// An engine F over a hand-written image (engine B's section forms with a
// four-byte section-2 head) and parameter block, in a buffer the host's way
// (filled with 0x0F).
#pragma once
#include <cstdint>
#include <vector>

#include "../b/ImageB.h"
#include "../b/SmallEngine.h"
#include "device/ByteOrder.h"
#include "engine/f/EngineF.h"

namespace enginef_test {

using engine::f::EngineF;
using engine::f::EngineState;
using engine::Ref;

inline constexpr std::int32_t kDefaultWork = 17664;

inline imageb::Layout LayoutF() {
  imageb::Layout l;
  l.section2Head = {0x21, 0x43, 0x65, 0x87};
  return l;
}

inline imageb::Params Flags(std::uint32_t flags) {
  imageb::Params p;
  p.flags = flags;
  return p;
}

// The parameter block with the percent byte at 10.
inline std::vector<std::uint8_t> ParamsF(const imageb::Params& p, std::uint8_t percent10 = 50) {
  std::vector<std::uint8_t> b = imageb::Block(p);
  b[10] = percent10;
  return b;
}

struct Engine : imageb::SmallEngine<EngineF, kDefaultWork> {
  Engine() {
    image = imageb::Image(LayoutF());
    params = ParamsF(Flags(0x400));
  }
  std::uint8_t Configure(const imageb::Params& p, std::uint8_t percent10 = 50) { return ConfigureWith(ParamsF(p, percent10)); }
  std::uint8_t Degree(std::uint32_t beam) { return engine::FrameBytes(h.current)[beam]; }
};

}  // namespace enginef_test
