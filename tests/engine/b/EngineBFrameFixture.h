// Engine B driven frame by frame the way the host does it: the readings go
// into the spare frame, the pair is swapped and the state points at them.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "EngineBFixture.h"
#include "device/ByteOrder.h"

namespace engineb_test {

using imageb::StripLayout;

struct FrameEngine : Engine {
  explicit FrameEngine(const imageb::Layout& l = StripLayout()) { image = imageb::Image(l); }

  // The host's exchange: readings into the spare frame, then the swap.
  void Push(const std::vector<std::uint16_t>& readings, std::uint8_t interval = 10) {
    engine::EngineFrame* spare = h.spare;
    std::uint8_t* data = engine::FrameBytes(spare);
    for (std::size_t i = 0; i < readings.size(); ++i) dev::StoreU16(data + 2 * i, readings[i]);
    EngineState& st = St();
    st.core.frameInterval = interval;
    st.core.frameData = Ref<std::uint8_t>(spare->data);
    std::swap(h.current, h.spare);
  }
  std::uint8_t Frame(const std::vector<std::uint16_t>& readings, drawing::DisplayList* list = nullptr) {
    Push(readings);
    return EngineB::ProcessFrame(h, list);
  }
  std::uint8_t* Data() { return Arena().At(Ref<std::uint8_t>(St().core.frameData)); }
  std::uint8_t* WordAt(std::uint32_t beam) {
    return Arena().Base() + Ref<std::uint32_t>(St().core.beamWordsFirst).off + 6 * beam;
  }
  std::uint32_t Word(std::uint32_t beam) { return dev::LoadU32(WordAt(beam)); }
  void SetWord(std::uint32_t beam, std::uint32_t w) { dev::StoreU32(WordAt(beam), w); }
  engine::b::ScanGroup& Group(int axis, int index) {
    auto* g = Arena().At(engine::b::FirstGroup(St(), axis));
    for (int i = 0; i < index; ++i) g = Arena().At(Ref<engine::b::ScanGroup>(g->next));
    return *g;
  }
};

}  // namespace engineb_test
