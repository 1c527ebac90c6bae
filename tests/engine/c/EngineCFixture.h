// An engine C over a hand-written image and parameter block, in a buffer the
// host's way (filled with 0x0F).
#pragma once
#include <cstdint>
#include <vector>

#include "ImageC.h"
#include "engine/c/EngineC.h"

namespace enginec_test {

using engine::Ref;
using engine::c::EngineC;
using engine::c::EngineState;

inline constexpr std::int32_t kDefaultWork = 46080;

// Owns the memory that the handle only points into. Replace image or params before Create;
// reassigning them later, or copying the struct, leaves the handle pointing at the old storage.
struct Engine {
  std::vector<std::uint8_t> image = imagec::Image(imagec::Layout{});
  std::vector<std::uint8_t> params = imagec::ParamsBlock(imageb::Params{});
  std::vector<std::uint8_t> buffer;
  engine::EngineHandleLarge h{};

  // Starts from a blank handle and a freshly filled buffer on each call, so handle fields set
  // beforehand are lost and earlier offsets no longer hold.
  std::uint8_t Create(std::int32_t size = kDefaultWork, std::uint8_t maxTouches = 10, std::uint8_t deviceByte32 = 0) {
    h = engine::EngineHandleLarge{};
    h.maxTouches = maxTouches;
    h.deviceByte32 = deviceByte32;
    h.image = image.data();
    h.imageLength = static_cast<std::int32_t>(image.size());
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    buffer.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0x0F);
    return EngineC::Create(h, buffer.data(), size);
  }
  // Keeps the handle and its state, so Create must have run first; only the parameter pointer and
  // length are renewed.
  std::uint8_t Configure(const imageb::Params& p) {
    params = imagec::ParamsBlock(p);
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    return EngineC::Configure(h);
  }
  // Needs a non-null state, which a refused Create does not leave.
  EngineState& St() { return *static_cast<EngineState*>(h.state); }
  engine::EngineArena& Arena() { return *reinterpret_cast<engine::EngineArena*>(buffer.data()); }
  // Beam words are 4 bytes apart; the index is not checked.
  std::uint32_t Word(std::uint32_t beam) {
    return dev::LoadU32(buffer.data() + Ref<std::uint32_t>(St().core.beamWordsFirst).off + 4 * beam);
  }
  void SetWord(std::uint32_t beam, std::uint32_t w) {
    dev::StoreU32(buffer.data() + Ref<std::uint32_t>(St().core.beamWordsFirst).off + 4 * beam, w);
  }
};

}  // namespace enginec_test
