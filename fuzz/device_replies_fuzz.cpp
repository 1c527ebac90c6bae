// Every read command against a frame whose replies are the fuzz input, cut
// into 64-byte reports (a short tail is a short report). No command may read
// or write outside its buffers, and results stay within the known codes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceIds.h"
#include "FuzzInput.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "device/HidDevice.h"
#include "device/ReportPort.h"

namespace {

// Runs one read command of a HidDevice per input: the first byte picks the command, and the rest
// comes back as reports through a port that ignores what is written to it. Time is simulated,
// moving on at each look at the clock and by the full length of each sleep, so waits cost no real
// time. Whatever the replies hold, the result must stay in the accepted range.
class NoTime final : public dev::Clock, public dev::Sleeper {
 public:
  // Moves on even without a sleep, so a loop that polls until a deadline still reaches it.
  std::uint32_t NowMs() override { return now_ += 7; }
  void SleepMs(std::uint32_t ms) override { now_ += ms; }

 private:
  std::uint32_t now_ = 1000;
};

class ReplayPort final : public dev::ReportPort {
 public:
  ReplayPort(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // 100 bytes of input give reads of 64 and 36, then -1. The zero fill keeps bytes of an earlier
  // report out of the tail of a short one.
  int Read(std::uint8_t* buf64, std::uint32_t) override {
    if (pos_ >= size_) return -1;
    const std::size_t n = std::min(dev::kReportSize, size_ - pos_);
    std::memset(buf64, 0, dev::kReportSize);
    std::memcpy(buf64, data_ + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int Write(const std::uint8_t*, std::uint32_t) override { return static_cast<int>(dev::kReportSize); }
  void Close() override { pos_ = size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool KnownResult(dev::DevResult r) { return static_cast<int>(r) >= 0 && static_cast<int>(r) <= 16; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const fuzz::ExactCopy in(data + 1, size - 1);
  NoTime time;
  dev::HidDevice device(time, time);
  // Captures the input by reference, which holds because it is declared before the device and so
  // outlives it. Each port made starts again at the first reply byte.
  device.SetPortFactory([&](const std::filesystem::path&) -> std::unique_ptr<dev::ReportPort> {
    return std::make_unique<ReplayPort>(in.data(), in.size);
  });
  const std::string p = std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kMainProductText + "&mi_00#hidraw0";
  std::u16string path(p.begin(), p.end());
  if (device.Open("/dev/hidraw0", path.data()) != 0) fuzz::Fail("open");

  dev::DevResult r = dev::ResOk;
  switch (data[0] % 6) {
    case 0: {
      dev::DevInfo info{};
      r = device.GetDevInfo(info);
      break;
    }
    case 1: {
      auto cfg = std::make_unique<dev::DevConfig>();
      r = device.GetDevConfig(*cfg);
      break;
    }
    case 2: {
      std::int32_t want = 0;
      r = device.GetScanPattern(nullptr, want);
      // The length comes from the replies, so it is bounded before it sizes an allocation: -5
      // gives 1 byte, 1000000 gives 65536.
      std::vector<std::uint8_t> buf(std::clamp(want, 1, 1 << 16));
      std::int32_t got = static_cast<std::int32_t>(buf.size());
      if (r == dev::ResOk) r = device.GetScanPattern(buf.data(), got);
      if (r == dev::ResOk) fuzz::Check(got >= 0 && got <= static_cast<std::int32_t>(buf.size()), "block within buffer");
      break;
    }
    case 3: {
      dev::DevStatus status{};
      std::int32_t n = sizeof status;
      r = device.GetDevStatus(&status, n);
      break;
    }
    case 4: {
      std::vector<std::uint8_t> storage(1024);
      dev::FrameData frame{};
      frame.data = storage.data();
      frame.capacity = static_cast<std::uint16_t>(storage.size());
      r = device.GetFrameData(frame);
      // Checked whatever the result, so a failed read must not leave a length past the capacity
      // either.
      fuzz::Check(frame.length <= frame.capacity, "frame within its capacity");
      break;
    }
    default: {
      dev::TouchPoint storage[16] = {};
      dev::TouchPointList list{};
      list.storage = storage;
      list.storageSize = sizeof storage;
      r = device.GetTouchPoints(list);
      break;
    }
  }
  fuzz::Check(KnownResult(r), "a known result code");
  return 0;
}
