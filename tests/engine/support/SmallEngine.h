// An engine over a hand-written image and parameter block, in a buffer the
// host's way (filled with 0x0F); the image and block default to engine B's
// forms, which E and F share. `Frame` swaps readings in as the host does for
// the small handle.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "ImageB.h"
#include "device/ByteOrder.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/EngineTypes.h"

namespace imageb {

// Out of the template: GCC's -O2 fails on the layout's initialisers inside it.
inline std::vector<std::uint8_t> DefaultImage() { return Image(Layout{}); }
inline std::vector<std::uint8_t> DefaultBlock() { return Block(Params{}); }

template <typename E, std::int32_t kDefaultWork>
struct SmallEngine {
  SmallEngine() : image(DefaultImage()), params(DefaultBlock()) {}
  SmallEngine(std::vector<std::uint8_t> img, std::vector<std::uint8_t> block)
      : image(std::move(img)), params(std::move(block)) {}

  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> params;
  std::vector<std::uint8_t> buffer;
  typename E::Handle h{};

  std::uint8_t Create(std::int32_t size = kDefaultWork, std::uint8_t maxTouches = 10) {
    h = typename E::Handle{};
    h.maxTouches = maxTouches;
    h.image = image.data();
    h.imageLength = static_cast<std::int32_t>(image.size());
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    buffer.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0x0F);
    return E::Create(h, buffer.data(), size);
  }
  // The block into the handle, then the engine's Configure.
  std::uint8_t ConfigureWith(std::vector<std::uint8_t> block) {
    params = std::move(block);
    h.params = params.data();
    h.paramsLength = static_cast<std::int32_t>(params.size());
    return E::Configure(h);
  }
  typename E::State& St() { return *static_cast<typename E::State*>(h.state); }
  engine::EngineArena& Arena() { return *reinterpret_cast<engine::EngineArena*>(buffer.data()); }
  // Beam words of 4 bytes a beam (engines D, E and F).
  std::uint32_t Word(std::uint32_t beam) {
    return dev::LoadU32(buffer.data() + engine::Ref<std::uint32_t>(St().core.beamWordsFirst).off + 4 * beam);
  }
  void SetWord(std::uint32_t beam, std::uint32_t w) {
    dev::StoreU32(buffer.data() + engine::Ref<std::uint32_t>(St().core.beamWordsFirst).off + 4 * beam, w);
  }
  // One frame of readings through the current frame's data, as the host swaps it in.
  std::uint8_t Frame(const std::vector<std::uint8_t>& readings, std::uint8_t interval = 10) {
    engine::EngineFrame* f = h.current;
    for (std::size_t i = 0; i < readings.size(); ++i) engine::FrameBytes(f)[i] = readings[i];
    St().core.frameData = engine::Ref<std::uint8_t>(f->data);
    St().core.frameInterval = interval;
    return E::ProcessFrame(h, nullptr);
  }
};

// A block of engine B's form with these flags.
inline Params Flags(std::uint32_t flags, std::uint8_t marker = 0xB2) {
  Params p;
  p.marker = marker;
  p.flags = flags;
  return p;
}

// The block with the percent byte at 10, where engines E, F and G read it.
inline std::vector<std::uint8_t> BlockPercent10(const Params& p, std::uint8_t percent10 = 50) {
  std::vector<std::uint8_t> b = Block(p);
  b[10] = percent10;
  return b;
}

// A small engine configured through BlockPercent10 (engines E, F and G).
template <typename E, std::int32_t kDefaultWork>
struct Percent10Engine : SmallEngine<E, kDefaultWork> {
  using SmallEngine<E, kDefaultWork>::SmallEngine;
  std::uint8_t Configure(const Params& p, std::uint8_t percent10 = 50) {
    return this->ConfigureWith(BlockPercent10(p, percent10));
  }
  // The current frame's reading of a beam.
  std::uint8_t Degree(std::uint32_t beam) { return engine::FrameBytes(this->h.current)[beam]; }
};

}  // namespace imageb
