// Shared pieces of the sensors view tests: a stand-in engine whose geometry
// and per-beam words the test sets, injected through the host's table for
// every series type, and a FrameData over its own storage.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/stages/EngineAccess.h"
#include "engine/stages/EngineState.h"
#include "sensor/EngineHost.h"
#include "sensor/SensorView.h"
#include "sensor/scanpattern_images.h"

namespace viewtest {

using spimages::Image;

// The stand-in's geometry (device units) and its per-beam words; the words
// are copied into the work buffer at Create, where the view reads them.
struct FakeEngine {
  static inline std::uint8_t u = 10, gap = 2;
  static inline std::int16_t outerXMin = -40, outerXMax = 40, outerYMin = -25, outerYMax = 25;
  static inline std::uint16_t frameLength = 64;
  static inline bool makeState = true;
  static inline std::vector<std::uint8_t> words;  // stride bytes per beam
  static inline int feeds = 0;

  static constexpr std::uint32_t kStateAt = 64;
  static constexpr std::uint32_t kWordsAt = 4096;

  static void Reset() {
    u = 10;
    gap = 2;
    outerXMin = -40;
    outerXMax = 40;
    outerYMin = -25;
    outerYMax = 25;
    frameLength = 64;
    makeState = true;
    words.assign(1024, 0);
    feeds = 0;
  }

  static std::uint8_t Create(void* hv, std::uint8_t* buffer, std::int32_t) {
    auto& h = *static_cast<engine::EngineHandleLarge*>(hv);
    if (!makeState) return engine::result::kMalformed;
    std::memset(buffer, 0, kWordsAt);
    auto* s = reinterpret_cast<engine::EngineStateCore*>(buffer + kStateAt);
    s->d = 8;
    s->u = u;
    s->gap = gap;
    s->outerXa = outerXMin;
    s->outerXb = outerXMax;
    s->outerYa = outerYMin;
    s->outerYb = outerYMax;
    s->frameBeams = frameLength;
    s->totalBeams = frameLength;
    std::uint32_t off = kStateAt + sizeof(engine::EngineStateCore);
    engine::EngineFrame* f[2];
    for (engine::EngineFrame*& fr : f) {
      fr = reinterpret_cast<engine::EngineFrame*>(buffer + off);
      fr->marker = engine::kFrameMarker;
      fr->data = engine::Ref<std::uint8_t>{off + static_cast<std::uint32_t>(sizeof(engine::EngineFrame))};
      off += sizeof(engine::EngineFrame) + frameLength;
    }
    std::copy(words.begin(), words.end(), buffer + kWordsAt);
    h.current = f[0];
    h.spare = f[1];
    h.state = s;
    return 0;
  }

  static std::uint8_t* Words(const sensor::EngineHost& host) { return host.workBuffer() + kWordsAt; }

  static sensor::EngineRow Row(std::uint32_t stride) {
    sensor::EngineRow r;
    r.layout = sensor::HandleLayout::Large;
    r.defaultWorkSize = sensor::kLargeWorkSize;
    r.exchange = sensor::FrameExchange::StatusWord;
    r.create = Create;
    r.configure = [](void*) { return std::uint8_t{0}; };
    r.reset = [](void*, void*) {};
    r.feedFrame = [](void* hv) {
      auto& h = *static_cast<engine::EngineHandleLarge*>(hv);
      ++feeds;
      std::swap(h.current, h.spare);
      return std::uint8_t{0};
    };
    r.processFrame = [](void*, drawing::DisplayList*) { return std::uint8_t{0}; };
    r.geometry = [](const void* s) { return engine::CoreGeometry(*static_cast<const engine::EngineStateCore*>(s)); };
    r.frameLength = [](const void* s) {
      return engine::CoreFrameLength(*static_cast<const engine::EngineStateCore*>(s));
    };
    if (stride == 6)
      r.beamStates = [](void* s) { return engine::BeamStates{static_cast<std::uint8_t*>(s) - kStateAt + kWordsAt, 6}; };
    else
      r.beamStates = [](void* s) { return engine::BeamStates{static_cast<std::uint8_t*>(s) - kStateAt + kWordsAt, 4}; };
    return r;
  }

  // Every series type runs the stand-in (6-byte words for type 5).
  static sensor::EngineTable Table() {
    sensor::EngineTable t = sensor::ProductEngines();
    for (std::size_t type = 1; type < t.size(); ++type) t[type] = Row(type == 5 ? 6 : 4);
    return t;
  }
};

// A FrameData over its own storage.
struct Frame {
  std::vector<std::uint8_t> storage;
  dev::FrameData fd{};
  explicit Frame(std::vector<std::uint8_t> bytes, std::size_t capacity = 256)
      : storage(std::max(capacity, bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), storage.begin());
    fd.length = static_cast<std::uint16_t>(bytes.size());
    fd.scanMode = 0x3C;
    for (int i = 0; i < 16; ++i) fd.status[i] = static_cast<std::uint8_t>(0xC0 + i);
    fd.capacity = static_cast<std::uint16_t>(storage.size());
    fd.data = fd.writePos = storage.data();
  }
};

inline std::uint8_t Load(sensor::SensorView& view, const Image& img, const dev::DevInfo* info = nullptr) {
  return view.LoadDevice(info, nullptr, img.data(), static_cast<std::int32_t>(img.size()));
}

// A head and ring the reader takes, then a section 2 it refuses: the model
// keeps head, ring and geometry but the host makes no engine.
inline Image HeadOnly(std::uint8_t type, std::uint16_t x, std::uint16_t y, std::string_view triplets,
                      std::uint8_t count, std::uint16_t ringStart = 0) {
  spimages::Sections s{spimages::HeadSection(type, x, y, triplets, count), spimages::Hex("FF"), spimages::Hex("FF")};
  spimages::Put16(s.s1, 15, ringStart);
  return spimages::Assemble(s);
}

}  // namespace viewtest
