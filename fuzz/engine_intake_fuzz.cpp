// An engine's intake: a scan pattern and a configuration from the device (or
// a file the user chose) loaded through the host into the engine of the
// series of the engine this target is built for (PELMORIX_INTAKE_ENGINE, its
// folder; the series are the engine list's), then a few
// frames. The engine reads the image and the parameter block from copies of
// exactly their size, so any read past either is seen by the address checks;
// after every frame the arena must be back at its marks.
#include <array>
#include <memory>

#include "FrameInput.h"
#include "FuzzInput.h"
#include "device/DevConfig.h"
#include "device/DevConfigCodec.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/EngineTypes.h"
#include "sensor/EngineHost.h"
#include "sim/EngineSeries.h"

namespace {

constexpr int kMaxFrames = 4;

// The exact copies the engine's handle points at instead of the host's pool blocks.
std::unique_ptr<fuzz::ExactCopy> image, params;

template <typename H>
void PointAtExactCopies(void* handle) {
  H& h = *static_cast<H*>(handle);
  if constexpr (requires { h.imageLength; }) {
    image = std::make_unique<fuzz::ExactCopy>(h.image, static_cast<std::size_t>(h.imageLength));
    h.image = image->data();
    params = std::make_unique<fuzz::ExactCopy>(h.params, static_cast<std::size_t>(h.paramsLength));
    h.params = params->data();
  } else {
    fuzz::Fail("a handle without the lengths of its image and parameter block");
  }
}

void PointAtExactCopies(sensor::HandleLayout layout, void* handle) {
  switch (layout) {
    case sensor::HandleLayout::Large: PointAtExactCopies<engine::EngineHandleLarge>(handle); break;
    case sensor::HandleLayout::Small: PointAtExactCopies<engine::EngineHandleSmall>(handle); break;
    case sensor::HandleLayout::TypeH: PointAtExactCopies<engine::EngineHandleH>(handle); break;
  }
}

// The product's row with its Create and Configure first swapping the handle's
// pointers for the exact copies.
template <std::size_t Type>
sensor::EngineRow Guarded() {
  sensor::EngineRow r = sensor::ProductEngines()[Type];
  r.create = [](void* h, std::uint8_t* buffer, std::int32_t size) {
    const sensor::EngineRow& real = sensor::ProductEngines()[Type];
    PointAtExactCopies(real.layout, h);
    return real.create(h, buffer, size);
  };
  r.configure = [](void* h) {
    const sensor::EngineRow& real = sensor::ProductEngines()[Type];
    PointAtExactCopies(real.layout, h);
    return real.configure(h);
  };
  return r;
}

// Only this target's rows; every other series type has no engine here.
sensor::EngineTable TargetTable() {
  sensor::EngineTable t{};
  [&]<std::size_t... I>(std::index_sequence<I...>) { ((t[I] = Guarded<I>()), ...); }
  (std::make_index_sequence<sensor::kSeriesTypeCount>{});
  for (std::size_t type = 0; type < t.size(); ++type) {
    bool ours = false;
    for (const sim::EngineSeries& s : sim::kEngineSeries)
      ours = ours || (s.engine == PELMORIX_INTAKE_ENGINE[0] && s.seriesType == type);
    if (!ours || sensor::ProductEngines()[type].configure == nullptr) t[type] = sensor::EngineRow{};
  }
  return t;
}

bool ArenaAtMarks(const sensor::EngineHost& host) {
  const auto& a = *reinterpret_cast<const engine::EngineArena*>(host.workBuffer());
  const std::uint32_t low = a.low, top = a.top;
  return top == static_cast<std::uint32_t>(a.frameMark) && low >= static_cast<std::uint32_t>(a.lowBase) && low <= top;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::PlainSection sections;
  static const sensor::EngineTable table = TargetTable();
  static sensor::EngineHost host(sections, table);  // reused, as the window reuses its host

  fuzz::Reader in(data, size);
  const std::uint8_t flags = static_cast<std::uint8_t>(in.Uint(1));
  const std::uint8_t maxTouches = static_cast<std::uint8_t>(in.Uint(1));
  std::size_t imageLength = 0;
  const std::uint8_t* imageAt = in.Take(in.Uint(4), imageLength);
  const fuzz::ExactCopy imageBytes(imageAt, imageLength);
  std::size_t configLength = 0;
  const std::uint8_t* configAt = in.Take(in.Uint(2), configLength);
  const fuzz::ExactCopy configBytes(configAt, configLength);

  auto config = std::make_unique<dev::DevConfig>();
  const bool haveConfig = configLength > 0 &&
                          dev::DecodeDevConfig(configBytes.data(), configBytes.size, config.get()) > 0;
  const sensor::EngineCreateInfo info{-1, maxTouches, haveConfig ? config.get() : nullptr, 0x21, 'A'};
  if (!host.LoadScanPattern(imageBytes.data(), static_cast<std::int32_t>(imageBytes.size), &info)) return 0;
  fuzz::Check(host.hasEngine(), "a loaded pattern has its engine");
  // The window configures the engine again with the frame's record before its frames.
  if (flags & 1) host.ConfigureEngine(haveConfig ? config.get() : nullptr);
  if (!host.hasEngine()) return 0;
  fuzz::Check(ArenaAtMarks(host), "the arena at its marks after Create");

  const std::uint16_t frameLength = host.model().geometry.frameLength;
  std::uint32_t time = 1000;
  fuzz::FrameBytes f;
  for (int n = 0; n < kMaxFrames && fuzz::NextFrame(in, f); ++n) {
    const fuzz::ExactCopy storage(f.data, f.length);
    dev::FrameData frame{};
    frame.timeStamp = time += (flags & 2) ? static_cast<std::uint32_t>(f.scanMode) : 10u;
    frame.length = static_cast<std::uint16_t>(f.length);
    frame.scanMode = f.scanMode;
    std::memcpy(frame.status, f.status, sizeof frame.status);
    frame.data = storage.bytes.get();
    frame.capacity = frame.length;
    frame.writePos = frame.data + frame.length;
    const bool taken = host.FeedFrame(frame);
    if (f.length > frameLength) fuzz::Check(!taken, "a frame longer than the engine takes is refused");
    if (!taken) continue;
    fuzz::Check(host.ProcessFrame().has_value(), "an engine processes its frame");
    fuzz::Check(ArenaAtMarks(host), "the arena at its marks after a frame");
  }
  return 0;
}
