// An engine E over a hand-written image (engine B's section forms) and
// parameter block, in a buffer the host's way (filled with 0x0F).
#pragma once
#include <cstdint>
#include <vector>

#include "../support/ImageB.h"
#include "../support/SmallEngine.h"
#include "device/ByteOrder.h"
#include "engine/e/EngineE.h"

namespace enginee_test {

using engine::Ref;
using engine::e::EngineE;
using engine::e::EngineState;

inline constexpr std::int32_t kDefaultWork = 17664;

using imageb::Flags;

// The parameter block with engine E's percent byte at 10.
inline std::vector<std::uint8_t> ParamsE(const imageb::Params& p, std::uint8_t percent10 = 50) {
  return imageb::BlockPercent10(p, percent10);
}

struct Engine : imageb::Percent10Engine<EngineE, kDefaultWork> {
  Engine() { params = ParamsE(imageb::Params{}); }
};

}  // namespace enginee_test
