// The engine host: reads one device's scan pattern into the sensor model,
// makes the touch engine of its series in one work buffer and hands it the
// device's raw frames. One thread at a time uses a host (no lock); every
// block it hands out comes from its own pool, which a release frees at once.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "device/Pools.h"
#include "drawing/DisplayList.h"
#include "engine/stages/EngineAccess.h"
#include "engine/kernel/EngineTypes.h"
#include "sensor/SensorModel.h"

namespace sensor {

// What a device load passes to the engine.
struct EngineCreateInfo {
  std::int32_t workSize = -1;              // > 0 bytes; 0 from the maximum touches; < 0 the layout's default
  std::uint8_t maxTouches = 0;             // DevInfo byte 42
  const dev::DevConfig* config = nullptr;  // none: the series default
  std::uint8_t deviceByte32 = 0;           // DevInfo byte 32, the USB firmware version
  std::uint8_t deviceByte33 = 0;           // DevInfo byte 33, the series letter
};

// The handle record the host builds for an engine (engine/kernel/EngineTypes.h).
enum class HandleLayout : std::uint8_t {
  Large,  // engines A, C, D, G: EngineHandleLarge
  Small,  // engines B, E, F: EngineHandleSmall
  TypeH,  // engine H: EngineHandleH
};

// What the host copies into the spare frame and back out of the retired one.
enum class FrameExchange : std::uint8_t {
  StatusWord,     // stamp, length, status word; the engine swaps the pair (A, G)
  ModeAndStatus,  // stamp, length, scan mode and 16 status bytes; the engine swaps (C, D, H)
  HostSwap,       // stamp and length; the host swaps the pair and keeps the clock (B, E, F)
};

// One series type's engine: its handle, its default work size and its
// operations. A row whose Create leaves no state stands for an engine that
// is not built: the host then has a handle but no engine, and calls nothing else.
struct EngineRow {
  HandleLayout layout = HandleLayout::Large;
  std::int32_t defaultWorkSize = 0;
  FrameExchange exchange = FrameExchange::StatusWord;

  std::uint8_t (*create)(void* handle, std::uint8_t* buffer, std::int32_t size) = nullptr;
  std::uint8_t (*configure)(void* handle) = nullptr;
  // The engine's Reset: of its state, or of its handle where it reads it (B, E).
  void (*reset)(void* handle, void* state) = nullptr;
  std::uint8_t (*feedFrame)(void* handle) = nullptr;  // none where the host swaps
  std::uint8_t (*processFrame)(void* handle, drawing::DisplayList* list) = nullptr;

  // The state fields the host reads and writes.
  engine::EngineGeometry (*geometry)(const void* state) = nullptr;
  std::uint16_t (*frameLength)(const void* state) = nullptr;  // bytes
  // Puts the handle's maximum touches back after a failed Configure; none
  // where the engine keeps what its Reset leaves (B, C, E).
  void (*setMaxTouches)(void* state, std::uint8_t maxTouches) = nullptr;
  engine::FrameClock (*frameClock)(const void* state) = nullptr;  // HostSwap only
  void (*setFrameClock)(void* state, const engine::FrameClock& clock) = nullptr;
  engine::BeamStates (*beamStates)(void* state) = nullptr;
  // The touch view: the last frame's Tracks into `out` (at most `capacity`);
  // the number of Tracks. It writes nothing in the state.
  std::size_t (*tracks)(const void* state, engine::TrackValue* out, std::size_t capacity) = nullptr;
};

// Indexed by series type code, one row per row of the series traits; row 0
// has no Create (an unknown type).
using EngineTable = std::array<EngineRow, kSeriesTypeCount>;

// The program's engines: a row for each series an engine of
// engine/Engines.def runs.
const EngineTable& ProductEngines();

// The two default work sizes of the engines' rows.
inline constexpr std::int32_t kLargeWorkSize = 0xB400;  // 46,080 bytes
inline constexpr std::int32_t kSmallWorkSize = 0x4500;  // 17,664 bytes
inline constexpr std::size_t kHostPoolChunkSize = 0x100000;
inline constexpr std::uint8_t kWorkBufferFill = 0x0F;

// The work size CreateEngine asks for: `requested` > 0 as it is, 0 from the
// maximum touches (at least 1 MB), < 0 the layout's default.
std::int32_t WorkSizeFor(std::int32_t requested, std::uint8_t maxTouches, std::int32_t defaultSize);

std::size_t HandleSize(HandleLayout layout);

class EngineHost {
 public:
  // `sections` makes the display list's shared section (the platform's in
  // the program, a fake in tests). `engines` is the dispatch table.
  explicit EngineHost(drawing::SectionMaker& sections, const EngineTable& engines = ProductEngines(),
                      std::string sectionName = drawing::kSectionName);
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // Release, read the image into the model, make the display list, keep a
  // copy of the image and make the engine. True when all of it succeeded;
  // what was built stays until the next load or release.
  bool LoadScanPattern(const std::uint8_t* image, std::int32_t length, const EngineCreateInfo* info);
  // Handle, parameters and work buffer, then the engine's Create. True when
  // the engine has a state (and a usable unit).
  bool CreateEngine(const EngineCreateInfo* info);
  // New parameters for the engine; a failed Configure leaves it reset. Always
  // false: the engine's own result is lastConfigureResult().
  bool ConfigureEngine(const dev::DevConfig* config);
  // Hands one raw frame to the engine and copies its answer back into
  // `frame`. False, with nothing changed, without an engine or for a frame
  // longer than the engine takes.
  bool FeedFrame(dev::FrameData& frame);
  // The engine's ProcessFrame on the current frame, drawing into the display
  // list; its result byte, none without an engine.
  std::optional<std::uint8_t> ProcessFrame();
  // Frees the display list and every pool block; the host is empty again.
  void Release();

  // The host pool: 1 MB chunks; a free block is split only when it is larger
  // than twice the need. Null when the system has no memory left.
  void* PoolAlloc(std::size_t size);
  void PoolFree(void* block);
  // The wire image of `config` (none: the series default) in a pool block.
  std::uint8_t* EncodeParams(const dev::DevConfig* config);

  // The core, for the view.
  const ScanPattern& model() const { return model_; }
  const EngineRow* row() const;  // the loaded series' engine; none without a head
  bool hasEngine() const { return engineState() != nullptr; }
  void* handle() const { return handle_; }
  void* engineState() const;
  drawing::DisplayList* displayList() const { return displayList_.get(); }
  const std::uint8_t* image() const { return image_; }
  std::int32_t imageLength() const { return imageLength_; }
  std::int32_t requestedWorkSize() const { return requestedWorkSize_; }
  std::uint8_t* workBuffer() const { return workBuffer_; }
  std::int32_t workBufferSize() const { return workBufferSize_; }
  const std::uint8_t* params() const { return params_; }
  std::uint8_t lastCreateResult() const { return lastCreateResult_; }
  std::uint8_t lastConfigureResult() const { return lastConfigureResult_; }
  // The engine's per-beam records; none without an engine.
  engine::BeamStates beamStates() const;
  // The last frame's Tracks through the engine's touch view, copied into
  // `out`; the number of Tracks (more than `out` holds when it is short), 0
  // without an engine.
  std::size_t Tracks(std::span<engine::TrackValue> out) const;
  const dev::BlockPool& pool() const { return pool_; }

 private:
  struct HandleFields;
  HandleFields Fields() const;
  void TakeGeometry(const engine::EngineGeometry& g, HandleLayout layout);
  void ForgetEngine();

  drawing::SectionMaker* sections_;
  EngineTable engines_;
  std::string sectionName_;

  ScanPattern model_;
  std::int32_t imageLength_ = 0;
  std::int32_t paramsLength_ = 0;  // of params_
  std::int32_t requestedWorkSize_ = 0;
  std::int32_t workBufferSize_ = 0;
  std::uint8_t* image_ = nullptr;
  std::uint8_t* workBuffer_ = nullptr;
  void* handle_ = nullptr;
  std::unique_ptr<drawing::DisplayList> displayList_;
  std::uint8_t* params_ = nullptr;
  dev::BlockPool pool_;
  std::uint8_t lastCreateResult_ = 0;
  std::uint8_t lastConfigureResult_ = 0;
};

}  // namespace sensor
