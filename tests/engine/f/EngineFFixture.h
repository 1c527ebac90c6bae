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

  std::uint8_t Create(std::int32_t size = kDefaultWork, std::uint8_t maxTouches = 10) {
    h = engine::EngineHandleSmall{};
    h.maxTouches = maxTouches;
    h.image = image.data();
    h.imageLength = static_cast<std::int32_t>(image.size());
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    buffer.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0x0F);
    return EngineF::Create(h, buffer.data(), size);
  }
  std::uint8_t Configure(const imageb::Params& p, std::uint8_t percent10 = 50) {
    params = ParamsF(p, percent10);
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    return EngineF::Configure(h);
  }
  EngineState& St() { return *static_cast<EngineState*>(h.state); }
  engine::EngineArena& Arena() { return *reinterpret_cast<engine::EngineArena*>(buffer.data()); }
  std::uint32_t Word(std::uint32_t beam) {
    return dev::LoadU32(buffer.data() + Ref<std::uint32_t>(St().core.beamWordsFirst).off + 4 * beam);
  }
  void SetWord(std::uint32_t beam, std::uint32_t w) {
    dev::StoreU32(buffer.data() + Ref<std::uint32_t>(St().core.beamWordsFirst).off + 4 * beam, w);
  }
  // One frame of readings through the current frame's data, as the host swaps it in.
  std::uint8_t Frame(const std::vector<std::uint8_t>& readings, std::uint8_t interval = 10) {
    engine::EngineFrame* f = h.current;
    for (std::size_t i = 0; i < readings.size(); ++i) engine::FrameBytes(f)[i] = readings[i];
    St().core.frameData = Ref<std::uint8_t>(f->data);
    St().core.frameInterval = interval;
    return EngineF::ProcessFrame(h, nullptr);
  }
  std::uint8_t Degree(std::uint32_t beam) { return engine::FrameBytes(h.current)[beam]; }
};

}  // namespace enginef_test
