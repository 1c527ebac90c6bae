#include "sensor/SensorView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace sensor {
namespace {

// The view arena hands out null rather than throw when memory runs out: the
// view is then simply not built.
constexpr dev::BlockPool::Rules kViewArenaRules{.splitOnlyAboveTwiceNeed = false, .nullWhenExhausted = true};
constexpr std::size_t kViewArenaChunk = 0x100000;

// The view's texts are fixed, not string-table texts.
constexpr std::u16string_view kStatusNotBuilt = u"视图无法解析";
constexpr std::u16string_view kStatusPatternRefused = u"SP无法解析";
constexpr std::u16string_view kStatusLoaded = u"加载完成";

std::uint16_t LoadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace

std::u16string_view BoardLabel::Text() const { return text; }

SensorView::SensorView(drawing::SectionMaker& sections, const EngineTable& engines)
    : host_(sections, engines), arena_(kViewArenaChunk, kViewArenaRules) {}

template <typename T>
T* SensorView::ArenaArray(std::size_t count) {
  if (count == 0) return nullptr;
  void* block = arena_.Alloc(sizeof(T) * count);
  if (block == nullptr) return nullptr;
  T* first = static_cast<T*>(block);
  for (std::size_t i = 0; i < count; ++i) new (first + i) T{};
  return first;
}

template BeamView* SensorView::ArenaArray<BeamView>(std::size_t);
template SideCell* SensorView::ArenaArray<SideCell>(std::size_t);
template BeamView** SensorView::ArenaArray<BeamView*>(std::size_t);
template BoardLabel* SensorView::ArenaArray<BoardLabel>(std::size_t);

void SensorView::CreateViewPools() { arena_ = dev::BlockPool(kViewArenaChunk, kViewArenaRules); }

void SensorView::FreeView() {
  arena_.Release();
  // The host core goes with the view: a caller that did not release it first
  // would otherwise leak its pool.
  host_.Release();
  v_ = ViewState{};
}

bool SensorView::InitView(std::int32_t width, std::int32_t height) {
  FreeView();
  v_.viewWidth = width;
  v_.viewHeight = height;
  CreateViewPools();
  LayoutView();
  v_.initialised = 1;
  SetRedraw();
  v_.viewState = 0;
  v_.returnedScanMode = 0xFF;
  v_.returnedStatus.fill(0xFF);
  return true;
}

void SensorView::ResetView(std::uint8_t state) {
  if (v_.viewState != 0) {
    v_.built = 0;
    v_.caption = nullptr;
    v_.drawnAs = {0, 1, 2, 3};
    v_.bars = {};
    v_.beamViews = nullptr;
    v_.beamViewCount = 0;
    arena_.Reset();
    host_.Release();
    SetRedraw();
  }
  v_.viewState = state;
}

void SensorView::SetStatus(std::u16string_view text, std::int32_t timer, std::uint32_t colour) {
  const std::size_t n = std::min(text.size(), kStatusTextUnits);
  std::copy_n(text.data(), n, v_.statusText);
  v_.statusText[n] = u'\0';
  v_.statusTimer = timer;
  v_.statusColour = colour;
}

void SensorView::AppendCaption(std::u16string_view text) {
  if (v_.caption == nullptr) return;
  std::size_t at = std::u16string_view(v_.caption).size();
  for (char16_t c : text) {
    if (at + 1 >= kCaptionUnits) break;
    v_.caption[at++] = c;
  }
  v_.caption[at] = u'\0';
}

std::uint8_t SensorView::LoadDevice(const dev::DevInfo* info, const dev::DevConfig* config, const std::uint8_t* image,
                                    std::int32_t length) {
  if (v_.initialised == 0) return 0;
  ResetView(1);

  v_.caption = ArenaArray<char16_t>(kCaptionUnits);
  EngineCreateInfo create;
  create.workSize = -1;
  if (info != nullptr) {
    // The serial up to its first NUL: a padded serial must not hide the rest.
    char16_t serial[sizeof info->serialNumber + 1] = {};
    std::size_t n = 0;
    while (n < sizeof info->serialNumber && info->serialNumber[n] != '\0') {
      serial[n] = static_cast<char16_t>(static_cast<std::uint8_t>(info->serialNumber[n]));
      ++n;
    }
    AppendCaption(std::u16string_view(serial, n));
    char digits[8];
    const int len = std::snprintf(digits, sizeof digits, " - %d", info->maxTouches);
    char16_t wide[8] = {};
    for (int i = 0; i < len; ++i) wide[i] = static_cast<char16_t>(digits[i]);
    AppendCaption(std::u16string_view(wide, static_cast<std::size_t>(len)));
    create.maxTouches = info->maxTouches;
    create.deviceByte32 = info->usbFirmwareVersion;
    create.deviceByte33 = info->seriesLetter;
  }
  create.config = config;

  const bool loaded = host_.LoadScanPattern(image, length, &create);

  BuildSideBars();
  ComputeViewScale();
  LayoutSideBars();
  // The fixed margin leaves no room for the marks past the bars; the cell's
  // rounding down mostly does. Where it does not, a cell one pixel smaller
  // brings the picture in, and the scale is kept everywhere else.
  if (!LayoutFits() && LowerViewScale()) LayoutSideBars();
  UpdateElementLevels();

  if (host_.model().hasHead) {
    AppendCaption(u" - " + Widen(host_.model().Traits().name));
  }
  if (drawing::DisplayList* list = host_.displayList()) list->detailLevel = v_.viewMode;

  if (v_.built == 0) SetStatus(kStatusNotBuilt, -1, kStatusColourFailed);
  else if (!loaded) SetStatus(kStatusPatternRefused, -1, kStatusColourFailed);
  else SetStatus(kStatusLoaded, kStatusTimerLoaded, kStatusColourLoaded);
  SetRedraw();
  return loaded ? 1 : 0;
}

bool SensorView::PushFrame(dev::FrameData& frame, std::uint32_t /*hostTimeMs*/) {
  ++v_.frameCounter;
  // Never past the frame's own storage, whatever its length says.
  const std::size_t bytes = frame.data != nullptr ? std::min<std::size_t>(frame.length, frame.capacity) : 0;
  const std::uint8_t* data = frame.data;
  BeamView* views = v_.beamViews;
  const SeriesTraits& series = TraitsOf(seriesType());
  switch (series.readingBytes) {
    case 1: {
      const std::size_t n = std::min<std::size_t>(bytes, v_.beamViewCount);
      for (std::size_t i = 0; i < n; ++i)
        views[i].level = data[i] == 0 && series.zeroIsUnmeasured ? kLevelMissing : data[i];
      break;
    }
    case 2: {
      // Whole 16-bit values only; an odd last byte is no level.
      const std::size_t n = std::min<std::size_t>(bytes / 2, v_.beamViewCount);
      for (std::size_t i = 0; i < n; ++i) views[i].level = LoadU16(data + 2 * i);
      break;
    }
    default: break;
  }
  const bool result = host_.FeedFrame(frame);
  v_.returnedScanMode = frame.scanMode;
  std::memcpy(v_.returnedStatus.data(), frame.status, v_.returnedStatus.size());
  return result;
}

}  // namespace sensor
