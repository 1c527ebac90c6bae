/*
 * Turns a scan pattern image into a running touch engine and passes frames through it. A load
 * fills the model, whose series picks one row of the dispatch table, and from then on the engine
 * is reached through that row's function pointers. Handle, parameters, image copy and work buffer
 * are pool blocks tied together by pointers inside the handle. The engine's Create leaves its
 * state pointer there, and a null one means no engine to the methods that feed, configure or query
 * it. Frames go in through the spare frame record, and the retired record's values come back to
 * the caller.
 */
#include "sensor/EngineHost.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "EngineHeaders.h"
#include "device/DevConfigCodec.h"
#include "sensor/EngineRows.h"
#include "sensor/ScanPattern.h"

namespace sensor {
namespace {

// One row per series an engine of the list runs; the others have none.
constexpr EngineTable MakeProductEngines() {
  // Rows start with a null create, which is how row() later recognises a series without an engine.
  EngineTable table{};
  using enum SeriesType;
// Each ENGINE line of the list becomes a loop over the series named at its end, writing the same
// row for each. A series named twice would silently keep the later row, hence the static_assert
// below.
#define ENGINE(folder, Entry, layout, exchange, workSize, restoresMaxTouches, ...) \
  for (const SeriesType series : {__VA_ARGS__})                                    \
    table[static_cast<std::size_t>(series)] = CoreEngineRow<Entry>(                \
        {HandleLayout::layout, FrameExchange::exchange, workSize, restoresMaxTouches});
#include "engine/Engines.def"
#undef ENGINE
  return table;
}

// No series is listed under two engines, nor the unknown type under one.
constexpr bool EachSeriesOnce() {
  std::array<int, kSeriesTypeCount> engines{};
  using enum SeriesType;
#define ENGINE(folder, Entry, layout, exchange, workSize, restoresMaxTouches, ...) \
  for (const SeriesType series : {__VA_ARGS__}) ++engines[static_cast<std::size_t>(series)];
#include "engine/Engines.def"
#undef ENGINE
  // Slot 0 is the unknown type. Its row must keep a null create so that an unrecognised device
  // gets no engine.
  if (engines[0] != 0) return false;
  for (const int n : engines)
    if (n > 1) return false;
  return true;
}
static_assert(EachSeriesOnce(), "engine/Engines.def lists a series twice");

constexpr EngineTable kProductEngines = MakeProductEngines();

constexpr dev::BlockPool::Rules kHostPoolRules{.splitOnlyAboveTwiceNeed = true, .nullWhenExhausted = true};

}  // namespace

const EngineTable& ProductEngines() { return kProductEngines; }

// For 0 the size grows with the touch count but never falls below 1 MB. With a default of 46,080,
// 10 touches compute 10,240 + 46,080 + 51,200 = 107,520 and so get 1,048,576, while 255 touches
// compute 327,680 + 46,080 + 1,305,600 = 1,679,360, which is used as it is.
std::int32_t WorkSizeFor(std::int32_t requested, std::uint8_t maxTouches, std::int32_t defaultSize) {
  if (requested > 0) return requested;
  if (requested < 0) return defaultSize;
  const std::int64_t m = maxTouches;
  const std::int64_t computed = (std::int64_t{0x2800} << (m / 50)) + defaultSize + m * 0x1400;
  return static_cast<std::int32_t>(std::max<std::int64_t>(0x100000, computed));
}

std::size_t HandleSize(HandleLayout layout) {
  switch (layout) {
    case HandleLayout::Large: return sizeof(engine::EngineHandleLarge);
    case HandleLayout::Small: return sizeof(engine::EngineHandleSmall);
    case HandleLayout::TypeH: return sizeof(engine::EngineHandleH);
  }
  // Reached only by a value outside the enum.
  return 0;
}

// Where the fields the host sets lie in the handle of each layout; engine H's
// handle has no device bytes and no tail.
struct EngineHost::HandleFields {
  std::uint8_t* maxTouches = nullptr;
  std::uint8_t* deviceByte32 = nullptr;
  std::uint8_t* deviceByte33 = nullptr;
  const std::uint8_t** image = nullptr;
  std::int32_t* imageLength = nullptr;  // engines that read the image within its length
  // Address of the handle's own tail pointer, which CreateEngine aims at tailBytes in the same
  // handle. A handle copied to another address would still point into the old one.
  std::uint8_t** tail = nullptr;
  std::uint8_t* tailBytes = nullptr;
  void** state = nullptr;
  const std::uint8_t** params = nullptr;
  std::int32_t* paramsLength = nullptr;
  engine::EngineFrame** current = nullptr;
  engine::EngineFrame** spare = nullptr;
};

namespace {

// The type of `f` is deduced because HandleFields is private to EngineHost and cannot be named
// here. Members a layout lacks leave their pointers null, so callers test those before writing
// through them.
template <typename H>
void FillFields(H& h, auto& f) {
  f.maxTouches = &h.maxTouches;
  // One member stands for its group: a layout with deviceByte32 must also have deviceByte33, tail
  // and tailBytes, or this does not compile.
  if constexpr (requires { h.deviceByte32; }) {
    f.deviceByte32 = &h.deviceByte32;
    f.deviceByte33 = &h.deviceByte33;
    f.tail = &h.tail;
    f.tailBytes = h.tailBytes;
  }
  f.image = &h.image;
  f.state = &h.state;
  f.params = &h.params;
  if constexpr (requires { h.imageLength; }) {
    f.imageLength = &h.imageLength;
    f.paramsLength = &h.paramsLength;
  }
  f.current = &h.current;
  f.spare = &h.spare;
}

}  // namespace

// The table is copied, so the caller's may go away, but `sections` is kept as a pointer and must
// outlive the host.
EngineHost::EngineHost(drawing::SectionMaker& sections, const EngineTable& engines, std::string sectionName)
    : sections_(&sections),
      engines_(engines),
      sectionName_(std::move(sectionName)),
      pool_(kHostPoolChunkSize, kHostPoolRules) {}

EngineHost::~EngineHost() { Release(); }

// The pointer leads into the host's own table and follows the loaded model: after Release or a
// failed read of the pattern, the same call may give null.
const EngineRow* EngineHost::row() const {
  if (!model_.hasHead) return nullptr;
  const auto type = static_cast<std::size_t>(model_.Series());
  if (type >= engines_.size() || engines_[type].create == nullptr) return nullptr;
  return &engines_[type];
}

// Collects addresses inside the current handle, so the result is stale once CreateEngine or
// Release frees that handle. Without a handle or a row every pointer is null, and testing `state`
// covers both cases.
EngineHost::HandleFields EngineHost::Fields() const {
  HandleFields f;
  const EngineRow* r = row();
  if (handle_ == nullptr || r == nullptr) return f;
  switch (r->layout) {
    case HandleLayout::Large: FillFields(*static_cast<engine::EngineHandleLarge*>(handle_), f); break;
    case HandleLayout::Small: FillFields(*static_cast<engine::EngineHandleSmall*>(handle_), f); break;
    case HandleLayout::TypeH: FillFields(*static_cast<engine::EngineHandleH*>(handle_), f); break;
  }
  return f;
}

void* EngineHost::engineState() const {
  const HandleFields f = Fields();
  return f.state != nullptr ? *f.state : nullptr;
}

// A non-null state implies a row, since Fields() needs one to find the state. That is why `r` is
// used without its own test, here and in beamStates().
std::size_t EngineHost::Tracks(std::span<engine::TrackValue> out) const {
  void* state = engineState();
  const EngineRow* r = row();
  if (state == nullptr || r->tracks == nullptr) return 0;
  return r->tracks(state, out.data(), out.size());
}

engine::BeamStates EngineHost::beamStates() const {
  void* state = engineState();
  const EngineRow* r = row();
  if (state == nullptr || r->beamStates == nullptr) return {};
  return r->beamStates(state);
}

void* EngineHost::PoolAlloc(std::size_t size) { return pool_.Alloc(size); }

void EngineHost::PoolFree(void* block) { pool_.Free(block); }

// Encodes twice: the pass without a destination only gives the length, the second fills a block of
// that size. The caller frees the block with PoolFree. paramsLength_ is set on the side for the
// handles that carry a length.
std::uint8_t* EngineHost::EncodeParams(const dev::DevConfig* config) {
  const dev::DevConfig* cfg = config;
  dev::DevConfig defaults;
  if (cfg == nullptr) {
    // By the series type code, as the host's engine table has it, whatever
    // letter the device reports.
    dev::MakeDefaultDevConfig(model_.hasHead ? model_.Traits().defaultConfigLetter : 'A', defaults);
    cfg = &defaults;
  }
  const int length = dev::EncodeDevConfig(*cfg, nullptr);
  if (length <= 0) return nullptr;
  auto* block = static_cast<std::uint8_t*>(PoolAlloc(static_cast<std::size_t>(length)));
  if (block != nullptr) dev::EncodeDevConfig(*cfg, block);
  paramsLength_ = block != nullptr ? length : 0;
  return block;
}

// Release comes first and frees the previous image copy, so `image` must not point into this
// host's own pool.
bool EngineHost::LoadScanPattern(const std::uint8_t* image, std::int32_t length, const EngineCreateInfo* info) {
  Release();
  if (image == nullptr || length <= 0) return false;
  if (!sensor::LoadScanPattern(Bytes(image, static_cast<std::size_t>(length)), model_)) return false;
  displayList_.reset(new (std::nothrow) drawing::DisplayList(*sections_, sectionName_));
  if (displayList_ == nullptr) return false;
  imageLength_ = length;
  // The engine's handle points at this copy, so the caller's buffer is not needed after the call.
  image_ = static_cast<std::uint8_t*>(PoolAlloc(static_cast<std::size_t>(length)));
  if (image_ == nullptr) return false;
  std::memcpy(image_, image, static_cast<std::size_t>(length));
  return CreateEngine(info);
}

// Makes engineState() null again while the handle block itself stays allocated.
void EngineHost::ForgetEngine() {
  const HandleFields f = Fields();
  if (f.state == nullptr) return;
  *f.state = nullptr;
  *f.current = nullptr;
  *f.spare = nullptr;
}

bool EngineHost::CreateEngine(const EngineCreateInfo* info) {
  const EngineRow* r = row();
  if (r == nullptr || image_ == nullptr) return false;

  // A second creation replaces the handle and its parameters.
  PoolFree(handle_);
  PoolFree(params_);
  handle_ = nullptr;
  params_ = nullptr;
  const std::size_t handleSize = HandleSize(r->layout);
  handle_ = PoolAlloc(handleSize);
  if (handle_ == nullptr) return false;
  // Zeroing matters beyond tidiness: the state pointer must read as null until the engine's Create
  // sets it, because that pointer alone decides below whether an engine exists.
  std::memset(handle_, 0, handleSize);
  const HandleFields f = Fields();
  *f.maxTouches = info != nullptr ? info->maxTouches : 0;
  if (f.deviceByte32 != nullptr && info != nullptr) {
    *f.deviceByte32 = info->deviceByte32;
    *f.deviceByte33 = info->deviceByte33;
  }
  params_ = EncodeParams(info != nullptr ? info->config : nullptr);
  if (params_ == nullptr) return false;
  *f.params = params_;
  if (f.paramsLength != nullptr) *f.paramsLength = paramsLength_;
  if (f.tail != nullptr) *f.tail = f.tailBytes;
  *f.image = image_;
  if (f.imageLength != nullptr) *f.imageLength = imageLength_;

  const std::int32_t workSize = WorkSizeFor(info != nullptr ? info->workSize : -1, *f.maxTouches, r->defaultWorkSize);
  requestedWorkSize_ = workSize;
  // The buffer only grows. After a 1 MB creation, one asking for 46,080 bytes reuses the 1 MB
  // block, yet the engine is told 46,080.
  if (workSize > workBufferSize_) {
    PoolFree(workBuffer_);
    // Cleared before the allocation so that a failure leaves size 0 beside the null pointer, and
    // the next creation allocates again.
    workBufferSize_ = 0;
    workBuffer_ = static_cast<std::uint8_t*>(PoolAlloc(static_cast<std::size_t>(workSize)));
    if (workBuffer_ == nullptr) return false;
    workBufferSize_ = workSize;
  }
  std::memset(workBuffer_, kWorkBufferFill, static_cast<std::size_t>(workBufferSize_));

  // The result byte is only recorded; success is judged by the state pointer.
  lastCreateResult_ = r->create(handle_, workBuffer_, workSize);
  void* state = *f.state;
  if (state == nullptr) return false;
  const engine::EngineGeometry g = r->geometry(state);
  // The unit divides the active size below and every engine distance: an
  // engine without one is no engine.
  if (g.u == 0) {
    ForgetEngine();
    return false;
  }
  TakeGeometry(g, r->layout);
  return true;
}

// Copies the engine's own figures into the model, so that readers of model() see what the engine
// works with. The caller has already ruled out g.u == 0, which the divisions rely on.
void EngineHost::TakeGeometry(const engine::EngineGeometry& g, HandleLayout layout) {
  SensorGeometry& m = model_.geometry;
  m.beamCount = g.beamCount;
  m.frameLength = g.frameLength;
  m.elementSize = g.u;
  m.elementGap = g.gap;
  m.outerYMin = g.outerYMin;
  m.outerYMax = g.outerYMax;
  m.outerXMin = g.outerXMin;
  m.outerXMax = g.outerXMax;
  m.rowsYMin = g.rowYMin;
  m.rowsYMax = g.rowYMax;
  m.rowsXMin = g.rowXMin;
  m.rowsXMax = g.rowXMax;
  m.activeX = g.activeX;
  m.activeY = g.activeY;
  m.activeWidth = g.activeWidth;
  m.activeHeight = g.activeHeight;
  // The product is taken in 64 bits because it may exceed 32 before the division, which truncates:
  // width 3,001 with d = 25 and u = 10 gives 7,502.
  m.activeWidthHead = static_cast<std::int32_t>(std::int64_t{g.activeWidth} * g.d / g.u);
  m.activeHeightHead = static_cast<std::int32_t>(std::int64_t{g.activeHeight} * g.d / g.u);
  // Engines B, E and F have no zone grid.
  if (layout != HandleLayout::Small) {
    m.gridColumns = g.zoneColumns;
    m.gridRows = g.zoneRows;
  }
}

// The old parameter block is freed before the new one is encoded, so the handle is rewritten even
// when encoding fails; otherwise it would keep a pointer to a freed block.
bool EngineHost::ConfigureEngine(const dev::DevConfig* config) {
  void* state = engineState();
  if (state == nullptr) return false;
  const EngineRow* r = row();
  const HandleFields f = Fields();
  PoolFree(params_);
  params_ = EncodeParams(config);
  *f.params = params_;
  if (f.paramsLength != nullptr) *f.paramsLength = params_ != nullptr ? paramsLength_ : 0;
  if (params_ == nullptr) return false;
  lastConfigureResult_ = r->configure(handle_);
  if (lastConfigureResult_ != engine::result::kOk) {
    // The reset can change the touch limit, so it is put back from the handle afterwards, not
    // before.
    r->reset(handle_, state);
    if (r->setMaxTouches != nullptr) r->setMaxTouches(state, *f.maxTouches);
  }
  return false;
}

// `frame` is both input and output. All checks come before the first write, so a refused frame
// leaves engine and caller untouched.
bool EngineHost::FeedFrame(dev::FrameData& frame) {
  void* state = engineState();
  if (state == nullptr) return false;
  const EngineRow* r = row();
  const HandleFields f = Fields();
  engine::EngineFrame* fresh = *f.spare;
  if (fresh == nullptr || frame.length > r->frameLength(state)) return false;
  // The record holds its data as an offset from the start of the work buffer, so the bounds check
  // and the copy both work from workBuffer_.
  const std::uint32_t dataAt = engine::Ref<std::uint8_t>(fresh->data).off;
  if (frame.length > 0 && (frame.data == nullptr || std::int64_t{dataAt} + frame.length > workBufferSize_))
    return false;

  fresh->timeStamp = frame.timeStamp;
  fresh->beamCount = frame.length;
  if (frame.length > 0) std::memcpy(workBuffer_ + dataAt, frame.data, frame.length);
  switch (r->exchange) {
    case FrameExchange::StatusWord: std::memcpy(fresh->status[0].raw, frame.status, 4); break;
    case FrameExchange::ModeAndStatus:
      fresh->scanMode = frame.scanMode;
      std::memcpy(fresh->status, frame.status, dev::kFrameStatusBytes);
      break;
    case FrameExchange::HostSwap: break;
  }

  if (r->exchange == FrameExchange::HostSwap) {
    engine::FrameClock clock = r->frameClock(state);
    const std::uint32_t t = fresh->timeStamp;
    // The interval changes only for a forward step of 1 to 254: stamps 1000 then 1012 give 12,
    // while a repeated, earlier or much later stamp keeps the old interval. The time itself is
    // always taken over.
    if (t > clock.time && t - clock.time < 255) clock.interval = static_cast<std::uint8_t>(t - clock.time);
    clock.time = t;
    clock.data = dataAt;
    r->setFrameClock(state, clock);
    // A short frame's tail reads "not measured" rather than the older frame's data.
    const std::uint16_t all = r->frameLength(state);
    // With 512 bytes expected and 500 received, the last 12 are zeroed.
    if (frame.length < all)
      std::memset(workBuffer_ + dataAt + frame.length, 0, static_cast<std::size_t>(all - frame.length));
    std::swap(*f.current, *f.spare);
    // After the swap the spare is the frame that was current. Only its length goes back; the
    // caller's status and scan mode stay as they were.
    frame.length = static_cast<std::uint16_t>((*f.spare)->beamCount);
    return true;
  }

  r->feedFrame(handle_);
  // Read again through the handle, because the engine has swapped the pair and `fresh` is now the
  // current frame.
  const engine::EngineFrame* retired = *f.spare;
  frame.length = retired->beamCount;
  if (r->exchange == FrameExchange::StatusWord) {
    std::memcpy(frame.status, retired->status[0].raw, 4);
  } else {
    frame.scanMode = retired->scanMode;
    std::memcpy(frame.status, retired->status, dev::kFrameStatusBytes);
  }
  return true;
}

// An engine implies a display list: CreateEngine needs image_, which a load sets only after making
// the list.
std::optional<std::uint8_t> EngineHost::ProcessFrame() {
  if (engineState() == nullptr) return std::nullopt;
  return row()->processFrame(handle_, displayList_.get());
}

void EngineHost::Release() {
  // The list gives its section back and frees its own pool.
  displayList_.reset();
  // Frees every block at once, so the pointers below are only cleared, never freed one by one.
  pool_.Release();
  model_.Clear();
  imageLength_ = 0;
  requestedWorkSize_ = 0;
  workBufferSize_ = 0;
  image_ = nullptr;
  workBuffer_ = nullptr;
  handle_ = nullptr;
  params_ = nullptr;
  lastCreateResult_ = 0;
  lastConfigureResult_ = 0;
}

}  // namespace sensor
