// An engine E over a hand-written image (engine B's section forms) and
// parameter block, in a buffer the host's way (filled with 0x0F).
#pragma once
#include <cstdint>
#include <vector>

#include "../b/ImageB.h"
#include "../b/SmallEngine.h"
#include "device/ByteOrder.h"
#include "engine/e/EngineE.h"

namespace enginee_test {

using engine::e::EngineE;
using engine::e::EngineState;
using engine::Ref;

inline constexpr std::int32_t kDefaultWork = 17664;

inline imageb::Params Flags(std::uint32_t flags, std::uint8_t marker = 0xB2) {
  imageb::Params p;
  p.marker = marker;
  p.flags = flags;
  return p;
}

// The parameter block with engine E's percent byte at 10.
inline std::vector<std::uint8_t> ParamsE(const imageb::Params& p, std::uint8_t percent10 = 50) {
  std::vector<std::uint8_t> b = imageb::Block(p);
  b[10] = percent10;
  return b;
}

struct Engine : imageb::SmallEngine<EngineE, kDefaultWork> {
  Engine() { params = ParamsE(imageb::Params{}); }
  std::uint8_t Configure(const imageb::Params& p, std::uint8_t percent10 = 50) { return ConfigureWith(ParamsE(p, percent10)); }
};

}  // namespace enginee_test
