// The device link's own cost: each exchange through HidDevice against the
// in-process simulated frame, next to the frame answering the same requests
// alone. The difference is the host's share.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceIds.h"
#include "device/HidDevice.h"
#include "sim/SimFrame.h"

namespace {

using namespace dev;

constexpr std::int32_t kChunks = 1024;
constexpr std::int32_t kBlockBytes = kChunks * 58;

// The write path's 200 ms pause is not the host's cost.
class NoWait final : public Clock, public Sleeper {
 public:
  std::uint32_t NowMs() override { return ++now_; }
  void SleepMs(std::uint32_t) override {}

 private:
  std::uint32_t now_ = 0;
};

struct Rig {
  NoWait time;
  std::shared_ptr<sim::SimulatedFrame> frame = std::make_shared<sim::SimulatedFrame>();
  HidDevice dev{time, time};
  Rig() {
    frame->m_state.recordRequests = false;
    frame->m_state.scanPattern.assign(kBlockBytes, 0x5A);
    dev.SetPortFactory([f = frame](const std::filesystem::path&) { return sim::ConnectPort(f); });
    const std::string s = std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kMainProductText + "&mi_00";
    std::u16string path(s.begin(), s.end());
    dev.Open("sim", path.data());
  }
};

void BM_TouchPointExchange(benchmark::State& state) {
  Rig rig;
  std::vector<TouchPoint> storage(16);
  TouchPointList list{};
  list.storage = storage.data();
  list.storageSize = static_cast<std::uint16_t>(storage.size() * sizeof(TouchPoint));
  for (auto _ : state) benchmark::DoNotOptimize(rig.dev.GetTouchPoints(list));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TouchPointExchange);

void BM_FrameAloneTouchPointExchange(benchmark::State& state) {
  Rig rig;
  std::uint8_t request[kReportSize] = {};
  BuildCommandPacket(request, kReadRequestId, CmdTouchPoints, 0, 1);
  std::uint8_t reply[kReportSize];
  for (auto _ : state) {
    rig.frame->Write(request, kWriteTimeoutMs);
    benchmark::DoNotOptimize(rig.frame->Read(reply, kReplyTimeoutMs));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameAloneTouchPointExchange);

// Items are 58-byte chunks.
void BM_BlockReadPerChunk(benchmark::State& state) {
  Rig rig;
  std::vector<std::uint8_t> buf(kBlockBytes);
  for (auto _ : state) {
    std::int32_t size = kBlockBytes;
    benchmark::DoNotOptimize(rig.dev.GetScanPattern(buf.data(), size));
  }
  state.SetItemsProcessed(state.iterations() * kChunks);
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_BlockReadPerChunk);

void BM_FrameAloneBlockReadPerChunk(benchmark::State& state) {
  Rig rig;
  std::uint8_t reply[kReportSize];
  std::vector<std::array<std::uint8_t, kReportSize>> requests(kChunks);
  for (std::int32_t k = 0; k < kChunks; ++k)
    BuildCommandPacket(requests[k].data(), kReadRequestId, CmdScanPattern, static_cast<std::uint32_t>(k), 1);
  for (auto _ : state) {
    for (const auto& r : requests) {
      rig.frame->Write(r.data(), kWriteTimeoutMs);
      benchmark::DoNotOptimize(rig.frame->Read(reply, kReplyTimeoutMs));
    }
  }
  state.SetItemsProcessed(state.iterations() * kChunks);
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_FrameAloneBlockReadPerChunk);

void BM_ChunkedWritePerChunk(benchmark::State& state) {
  Rig rig;
  const std::vector<std::uint8_t> image(kBlockBytes, 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(rig.dev.SetScanPattern(image.data(), kBlockBytes));
  state.SetItemsProcessed(state.iterations() * kChunks);
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_ChunkedWritePerChunk);

// One raw frame of 20 chunks (1160 intensities) per iteration; items are chunks.
void BM_FrameDataPerChunk(benchmark::State& state) {
  Rig rig;
  rig.frame->m_state.frameSource = [](sim::SimFrame& f) { f.data.assign(20 * 58, 0x80); };
  std::vector<std::uint8_t> storage(4096);
  FrameData frame{};
  frame.data = storage.data();
  frame.capacity = static_cast<std::uint16_t>(storage.size());
  for (auto _ : state) benchmark::DoNotOptimize(rig.dev.GetFrameData(frame));
  state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_FrameDataPerChunk);

}  // namespace
