// The Sensors Performance window's frame path: a simulated frame's scan
// pattern loaded into the view, then fuzzed raw frames as the device could
// send them, each pushed into the view, run through the engine, evaluated and
// judged as the frame thread does. The frame storage is exactly the size the
// window gives it, so a read past it is seen by the address checks.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "FrameInput.h"
#include "FuzzInput.h"
#include "LiveViewSeries.h"
#include "device/Clock.h"
#include "device/DevConfig.h"
#include "pagelogic/SensorVerdict.h"
#include "sensor/SensorView.h"

namespace {

constexpr int kMaxFrames = 8;

class StepClock : public dev::Clock {
 public:
  std::uint32_t NowMs() override { return now += 10; }
  std::uint32_t now = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<fuzz::LiveViewSeries> series = fuzz::MakeLiveViewSeries();
  static fuzz::PlainSection sections;
  static sensor::SensorView view(sections);
  static StepClock clock;

  fuzz::Reader in(data, size);
  const fuzz::LiveViewSeries& s = series[in.Uint(1) % series.size()];
  const std::uint8_t flags = static_cast<std::uint8_t>(in.Uint(1));
  const bool rotated = (flags & 1) != 0;

  static const bool initialised = [] {
    if (!view.InitView(1000, 660)) return false;
    view.SetViewMode(sensor::kViewModeSensors);
    return true;
  }();
  fuzz::Check(initialised, "the view initialises");
  dev::DevInfo info{};
  info.maxTouches = 10;
  info.usbFirmwareVersion = 0x21;
  info.seriesLetter = static_cast<std::uint8_t>(s.name[2]);
  auto config = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig(static_cast<char>(s.name[2]), *config);
  const auto* image = s.image.data();
  const auto length = static_cast<std::int32_t>(s.image.size());
  // As the frame thread loads a device, turned when the flag asks.
  view.SetViewSize(1000, 600);
  view.SetRedraw();
  view.LayoutView();
  fuzz::Check(view.LoadDevice(&info, config.get(), image, length) != 0 && view.built(), "a simulated pattern loads");
  if (rotated) {
    view.SetViewSize(600, 1000);
    view.LayoutView();
    view.LoadDevice(&info, config.get(), image, length);
    view.RotateSideBars();
  }
  view.SetViewState(2);
  view.host().ConfigureEngine(config.get());

  // The window's frame storage: the beams and 64 bytes more.
  const std::size_t capacity = view.host().model().geometry.beamCount + 64u;
  const auto storage = std::make_unique<std::uint8_t[]>(capacity);
  ui::SensorEvaluator evaluator;
  ui::VerdictJudge judge(clock);
  const ui::ErrorThresholds thresholds{static_cast<std::uint16_t>(1 + (flags >> 4)),
                                       static_cast<std::uint16_t>(1 + ((flags >> 1) & 7))};
  fuzz::FrameBytes f;
  for (int n = 0; n < kMaxFrames && fuzz::NextFrame(in, f); ++n) {
    // A reply never holds more than the storage takes.
    const std::size_t length = f.length < capacity ? f.length : capacity;
    std::memcpy(storage.get(), f.data, length);
    dev::FrameData frame{};
    frame.length = static_cast<std::uint16_t>(length);
    frame.capacity = static_cast<std::uint16_t>(capacity);
    frame.scanMode = f.scanMode;
    std::memcpy(frame.status, f.status, sizeof frame.status);
    frame.data = storage.get();
    frame.writePos = frame.data + length;
    frame.timeStamp = clock.now;
    view.PushFrame(frame, clock.NowMs());
    view.UpdateElementLevels();
    view.host().ProcessFrame();
    const ui::FrameEvaluation& e = evaluator.Evaluate(ui::EvalInputOf(view, rotated), thresholds);
    fuzz::Check(e.badCells <= e.totalCells, "no more bad cells than cells");
    const ui::ViewResult verdict = judge.Judge(e, thresholds);
    fuzz::Check(verdict >= ui::kResultPass && verdict <= ui::kResultFail, "a frame's verdict");
  }
  return 0;
}
