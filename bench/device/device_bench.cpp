// The device link's own cost: each exchange through HidDevice against the
// simulated frame, in process and through plat::HidrawPort on a SOCK_SEQPACKET
// socket pair (the frame served on a thread), next to the frame answering the
// same requests alone. In process, time minus the frame-alone time is the
// host's share; through the socket, the benchmark thread's CPU time is (the
// frame runs on the server thread), and the real time adds the round trips.
// Every timed exchange is checked.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceIds.h"
#include "device/HidDevice.h"
#include "platform/HidrawPort.h"
#include "sim/SimFrame.h"

namespace {

using namespace dev;

constexpr std::int32_t kChunks = 1024;
constexpr std::int32_t kBlockBytes = kChunks * 58;
constexpr int kFrameChunks = 20;

// The write path's 200 ms pause is not the host's cost.
class NoWait final : public Clock, public Sleeper {
 public:
  std::uint32_t NowMs() override { return ++now_; }
  void SleepMs(std::uint32_t) override {}

 private:
  std::uint32_t now_ = 0;
};

enum class Link { InProcess, Socket };

struct Rig {
  NoWait time;
  std::shared_ptr<sim::SimulatedFrame> frame = std::make_shared<sim::SimulatedFrame>();
  std::unique_ptr<sim::SimFrameServer> server;
  HidDevice dev{time, time};
  bool open = false;

  explicit Rig(Link link) {
    frame->m_state.recordRequests = false;
    frame->m_state.scanPattern.assign(kBlockBytes, 0x5A);
    frame->m_state.frameSource = [](sim::SimFrame& f) { f.data.assign(kFrameChunks * 58, 0x80); };
    if (link == Link::InProcess) {
      dev.SetPortFactory([f = frame](const std::filesystem::path&) { return sim::ConnectPort(f); });
    } else {
      server = std::make_unique<sim::SimFrameServer>(*frame);
      const int fd = server->Start();
      dev.SetPortFactory([fd](const std::filesystem::path&) -> std::unique_ptr<ReportPort> {
        return fd < 0 ? nullptr : std::make_unique<plat::HidrawPort>(fd);
      });
    }
    const std::string s = std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kMainProductText + "&mi_00";
    std::u16string path(s.begin(), s.end());
    open = dev.Open("sim", path.data()) >= 0;
  }
  ~Rig() {
    dev.Close();  // the server's peer end closes with the port
    server.reset();
  }
};

struct TouchList {
  std::vector<TouchPoint> storage = std::vector<TouchPoint>(16);
  TouchPointList list{};
  TouchList() {
    list.storage = storage.data();
    list.storageSize = static_cast<std::uint16_t>(storage.size() * sizeof(TouchPoint));
  }
};

struct FrameBuffer {
  std::vector<std::uint8_t> storage = std::vector<std::uint8_t>(4096);
  FrameData frame{};
  FrameBuffer() {
    frame.data = storage.data();
    frame.capacity = static_cast<std::uint16_t>(storage.size());
  }
};

// One exchange of each kind, as the host runs it.
enum class Exchange { TouchPoints, BlockRead, ChunkedWrite, FrameData };

struct Exchanger {
  explicit Exchanger(Rig& r) : rig(r) {}
  Rig& rig;
  TouchList touch;
  FrameBuffer frame;
  std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kBlockBytes);
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kBlockBytes, 0xA5);

  DevResult Run(Exchange e) {
    switch (e) {
      case Exchange::TouchPoints: return rig.dev.GetTouchPoints(touch.list);
      case Exchange::BlockRead: {
        std::int32_t size = kBlockBytes;
        const DevResult r = rig.dev.GetScanPattern(buf.data(), size);
        return r == ResOk && size != kBlockBytes ? ResReadFailed : r;
      }
      case Exchange::ChunkedWrite: return rig.dev.SetScanPattern(image.data(), kBlockBytes);
      case Exchange::FrameData: return rig.dev.GetFrameData(frame.frame);
    }
    return ResAborted;
  }
};

// Items: chunks for the block transfers and the frame, exchanges otherwise.
std::int64_t ItemsPerExchange(Exchange e) {
  switch (e) {
    case Exchange::BlockRead:
    case Exchange::ChunkedWrite: return kChunks;
    case Exchange::FrameData: return kFrameChunks;
    default: return 1;
  }
}

void BM_Host(benchmark::State& state, Exchange e, Link link) {
  Rig rig(link);
  Exchanger x(rig);
  if (!rig.open) return state.SkipWithError("the frame did not open");
  for (auto _ : state) {
    if (x.Run(e) != ResOk) return state.SkipWithError("exchange failed");
  }
  if (!rig.frame->m_log.violations.empty()) return state.SkipWithError(rig.frame->m_log.violations.front().c_str());
  state.SetItemsProcessed(state.iterations() * ItemsPerExchange(e));
}

// The frame alone: the requests one host exchange sends, recorded once, then
// written to the frame and every answer taken, with no host in between.
void BM_FrameAlone(benchmark::State& state, Exchange e) {
  Rig rig(Link::InProcess);
  Exchanger x(rig);
  if (!rig.open) return state.SkipWithError("the frame did not open");
  rig.frame->m_state.recordRequests = true;
  rig.frame->m_log.requests.clear();
  if (x.Run(e) != ResOk) return state.SkipWithError("recording exchange failed");
  rig.frame->m_state.recordRequests = false;
  const std::vector<sim::Report> requests = rig.frame->m_log.requests;
  sim::SimulatedFrame::Answer a;
  std::size_t answers = 0;
  for (auto _ : state) {
    answers = 0;
    for (const sim::Report& r : requests) {
      if (!rig.frame->Receive(r.data())) return state.SkipWithError("request refused");
      while (rig.frame->TakeAnswer(a)) ++answers;
    }
    benchmark::DoNotOptimize(a);
  }
  if (answers == 0 || !rig.frame->m_log.violations.empty()) return state.SkipWithError("the frame did not answer");
  state.counters["requests"] = static_cast<double>(requests.size());
  state.SetItemsProcessed(state.iterations() * ItemsPerExchange(e));
}

#define PELMORIX_DEVICE_CASE(name, e)                                        \
  BENCHMARK_CAPTURE(BM_Host, name##_InProcess, e, Link::InProcess);          \
  BENCHMARK_CAPTURE(BM_Host, name##_Socket, e, Link::Socket)->UseRealTime(); \
  BENCHMARK_CAPTURE(BM_FrameAlone, name, e)

PELMORIX_DEVICE_CASE(TouchPoints, Exchange::TouchPoints);
PELMORIX_DEVICE_CASE(BlockRead, Exchange::BlockRead);
PELMORIX_DEVICE_CASE(ChunkedWrite, Exchange::ChunkedWrite);
PELMORIX_DEVICE_CASE(FrameData, Exchange::FrameData);

void BM_BuildCommandPacket(benchmark::State& state) {
  std::uint8_t report[kReportSize] = {};
  std::uint32_t seed = 1;
  for (auto _ : state) {
    BuildCommandPacket(report, static_cast<std::uint32_t>(state.range(0)), CmdTouchPoints, 0, ++seed);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_BuildCommandPacket)->Arg(17)->Arg(64);

}  // namespace
