// An engine B over a hand-written image and parameter block, in a buffer
// the host's way (filled with 0x0F).
#pragma once
#include <cstdint>
#include <vector>

#include "ImageB.h"
#include "SmallEngine.h"
#include "engine/b/EngineB.h"

namespace engineb_test {

using engine::b::EngineB;
using engine::b::EngineState;
using engine::Ref;

inline constexpr std::int32_t kDefaultWork = 46080;

struct Engine : imageb::SmallEngine<EngineB, kDefaultWork> {
  std::uint8_t Configure(const imageb::Params& p) { return ConfigureWith(imageb::Block(p)); }
};

  std::uint8_t Create(std::int32_t size = kDefaultWork, std::uint8_t maxTouches = 10) {
    h = engine::EngineHandleSmall{};
    h.maxTouches = maxTouches;
    h.image = image.data();
    h.imageLength = static_cast<std::int32_t>(image.size());
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    buffer.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0x0F);
    return EngineB::Create(h, buffer.data(), size);
  }
  std::uint8_t Configure(const imageb::Params& p) {
    params = imageb::Block(p);
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    return EngineB::Configure(h);
  }
  EngineState& St() { return *static_cast<EngineState*>(h.state); }
  engine::EngineArena& Arena() { return *reinterpret_cast<engine::EngineArena*>(buffer.data()); }
};

}  // namespace engineb_test
