// An engine made by its own Create over a work buffer of the host's default
// size, from a hand-written image and an optional parameter block.
#pragma once
#include <cstdint>
#include <vector>

#include "device/ByteOrder.h"
#include "engine/kernel/Arena.h"
#include "engine/a/StateA.h"
#include "engine/h/StateH.h"
#include "engine/stages/ScanSections.h"
#include "SectionImage.h"

namespace enginefixture {

using namespace engine;

// The constructor builds the image, points the handle at vectors this object owns, and runs
// E::Create at once, keeping its answer in result. The accessors then read the state and arena
// that Create laid out in the buffer, so a test should check result before using them. The
// handle's pointers stay good only while those vectors live and are not resized.
template <typename E>
struct Made {
  explicit Made(const sectionimage::ImageLayout& layout, std::uint8_t deviceByte32 = 0,
                std::vector<std::uint8_t> paramBlock = {})
      : image(sectionimage::Build(layout)), params(std::move(paramBlock)), buffer(0xB400, 0x0F) {
    handle.image = image.bytes.data();
    if (!params.empty()) {
      handle.params = params.data();
      handle.paramsLength = static_cast<std::int32_t>(params.size());
    }
    handle.imageLength = static_cast<std::int32_t>(image.bytes.size());
    handle.maxTouches = 10;
    // Handles without this member still compile, and the argument is then ignored.
    if constexpr (requires { handle.deviceByte32; }) handle.deviceByte32 = deviceByte32;
    result = E::Create(handle, buffer.data(), static_cast<std::int32_t>(buffer.size()));
  }
  typename E::State& State() { return *static_cast<typename E::State*>(handle.state); }
  EngineArena& Arena() { return *reinterpret_cast<EngineArena*>(buffer.data()); }
  std::uint32_t Word(std::uint32_t beam) {
    return dev::LoadU32(buffer.data() + Ref<std::uint32_t>(State().core.beamWordsFirst).off + 4 * beam);
  }
  ScanGroup& Group(int axis, int index = 0) {
    // Follows the next links from the axis's first group; index must be below that axis's group
    // count, as the walk has no end check.
    Ref<ScanGroup> g = State().core.firstGroup[axis];
    for (int i = 0; i < index; ++i) g = Arena().At(g)->next;
    return *Arena().At(g);
  }
  sectionimage::Image image;
  std::vector<std::uint8_t> params;
  std::vector<std::uint8_t> buffer;
  typename E::Handle handle{};
  std::uint8_t result = 0xFF;
};

}  // namespace enginefixture
