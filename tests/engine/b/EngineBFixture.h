// An engine B over a hand-written image and parameter block, in a buffer
// the host's way (filled with 0x0F).
#pragma once
#include <cstdint>
#include <vector>

#include "../support/ImageB.h"
#include "../support/SmallEngine.h"
#include "engine/b/EngineB.h"

namespace engineb_test {

using engine::Ref;
using engine::b::EngineB;
using engine::b::EngineState;

inline constexpr std::int32_t kDefaultWork = 46080;

struct Engine : imageb::SmallEngine<EngineB, kDefaultWork> {
  std::uint8_t Configure(const imageb::Params& p) { return ConfigureWith(imageb::Block(p)); }
};

}  // namespace engineb_test
