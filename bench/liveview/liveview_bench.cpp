// The Sensors Performance window on a simulated R7A2 frame for ten seconds
// of real time: what its frame thread costs in CPU per second and in
// allocations per frame. The simulated frame answers at its own frame time,
// so the loop runs at the frame's pace, as on a real frame.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "DeviceIds.h"
#include "device/HidDevice.h"
#include "pagelogic/ViewSession.h"
#include "sensorwindow/DlgView.h"
#include "sim/SimFrame.h"
#include "support/CountingMalloc.h"
#include "support/CountingNew.h"

namespace {

constexpr int kRunMs = 10000;

// Reads the thread's own CPU clock, so time spent asleep between frames does not count. The total
// runs from the thread's start, so the caller takes the difference of two readings. A clock that
// can't be had reads as 0.
double ThreadCpuSeconds(std::thread& t) {
  clockid_t id;
  if (pthread_getcpuclockid(t.native_handle(), &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The port factory ignores the path it is given and connects to the captured frame; the capture
// also shares ownership, so the frame lives as long as the factory does.
std::shared_ptr<ui::TouchDevice> DeviceOn(const std::shared_ptr<sim::SimulatedFrame>& frame) {
  auto device = std::make_shared<ui::TouchDevice>();
  device->m_seriesLetter = 'A';
  device->m_mfgDate = 20240115;
  device->m_pHidDevice = std::make_unique<dev::HidDevice>(dev::SystemClock(), dev::SystemSleeper());
  device->m_pHidDevice->SetPortFactory([frame](const std::filesystem::path&) { return sim::ConnectPort(frame); });
  const std::string text = std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kMainProductText +
                           "&mi_00#hidraw0";
  // Widens char by char to one UTF-16 unit each, which is right for ASCII text only.
  std::u16string path(text.begin(), text.end());
  device->m_pHidDevice->Open("sim", path.data());
  return device;
}

// range(0): 1 with a finger on the frame.
void BM_LiveView_R7A2(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<sim::SeriesFrame> sf = sim::MakeSeriesFrame("R7A2", &dev::SystemSleeper(), &dev::SystemClock());
    if (!sf) {
      state.SkipWithError("no R7A2 frame");
      return;
    }
    sf->frame->m_state.recordRequests = false;
    if (state.range(0) != 0) sf->fingers->SetFingers({sim::Finger{0, 0, 120}});
    const std::shared_ptr<ui::TouchDevice> device = DeviceOn(sf->frame);

    ui::ViewWindowDeps deps;
    deps.selected = [device] { return device; };
    deps.removing = [] { return nullptr; };
    deps.clientSize = QSize(1280, 800);
    auto window = std::make_unique<ui::CDlgView>(nullptr, nullptr, 1033, deps);
    window->show();
    ui::ViewSession& session = window->Session();
    testsupport::WatchThread(session.Thread().get_id());

    // Neither the preparation nor the first picture (fonts loaded, texts laid out) is measured.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (session.framesDrawn() > 0) loop.quit();
    });
    poll.start(5);
    loop.exec();
    // The same loop object runs the measured span next. A poll left running would quit it within 5
    // ms, since framesDrawn() is already above 0.
    poll.stop();

    // The counters are running totals, so each is read here and again after the span. Counting of
    // mallocs has to be switched on before its first reading.
    const double cpu0 = ThreadCpuSeconds(session.Thread());
    const long alloc0 = testsupport::WatchedAllocations();
    testsupport::WatchMallocOf(session.Thread().native_handle());
    const long malloc0 = testsupport::WatchedMallocCalls();
    const std::uint32_t frames0 = session.framesShown(), drawn0 = session.framesDrawn();
    // The window's events go on being handled while this thread waits in the loop.
    QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ThreadCpuSeconds(session.Thread()) - cpu0;
    const long allocs = testsupport::WatchedAllocations() - alloc0;
    const long mallocs = testsupport::WatchedMallocCalls() - malloc0;
    const std::uint32_t frames = session.framesShown() - frames0, drawn = session.framesDrawn() - drawn0;
    // The session is reached through the window, so every reading of it comes before this line.
    window.reset();
    testsupport::WatchThread({});
    testsupport::UnwatchMalloc();

    // Rates use the nominal span: 0.5 s of CPU over the 10 s gives 0.05 cores.
    const double seconds = kRunMs / 1000.0;
    // The frame count divides both per-frame counters below.
    if (frames == 0) {
      state.SkipWithError("no frame went through");
      return;
    }
    state.counters["cores"] = cpu / seconds;
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / frames;    // operator new
    state.counters["mallocs_per_frame"] = static_cast<double>(mallocs) / frames;  // Qt's own as well
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["pictures_per_s"] = drawn / seconds;
  }
}
// One iteration already lasts ten seconds; a count chosen by the library could repeat it, and the
// counters would keep only the last run.
BENCHMARK(BM_LiveView_R7A2)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Has to precede QApplication, which picks its platform plugin when constructed; a value already
  // in the environment wins.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Takes Qt's own options out of argv, so the benchmark library's check for unknown arguments
  // doesn't reject them.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
