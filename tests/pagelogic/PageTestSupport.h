// Fixtures of the Configuration page tests: simulated frames with their
// stored records, what each frame received, and a sleeper that keeps the
// import's pauses.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pagelogic/ConfigPageLogic.h"
#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/HidDevice.h"
#include "simframes/SimulatedFrames.h"
#include "sim/SimFrame.h"
#include "pagelogic/TouchDevice.h"

namespace pagetest {

// The import's pauses, in order, without its percentage period (which runs
// beside the worker's and is only counted); that one really waits a little
// so the loop does not spin.
class RecordingSleeper final : public dev::Sleeper {
 public:
  void SleepMs(std::uint32_t ms) override {
    if (ms == config::kPercentPeriodMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    std::lock_guard lock(mu_);
    sleeps_.push_back(ms);
  }
  std::vector<std::uint32_t> Sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    sleeps_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::uint32_t> sleeps_;
};

inline constexpr std::uint32_t kStampDate = 20240506;
inline constexpr std::uint32_t kStampTime = 123456;
inline std::uint32_t FixedStamp(std::uint32_t* date) {
  if (date) *date = kStampDate;
  return kStampTime;
}

// The record a frame stores, as a write would leave it.
inline dev::DevConfig Decoded(const std::vector<std::uint8_t>& image) {
  auto cfg = std::make_unique<dev::DevConfig>();
  std::memset(cfg.get(), 0, sizeof *cfg);
  EXPECT_EQ(dev::DecodeDevConfig(image.data(), image.size(), cfg.get()), static_cast<int>(sizeof *cfg));
  return *cfg;
}
inline std::vector<std::uint8_t> Encoded(const dev::DevConfig& cfg) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
  dev::EncodeDevConfig(cfg, image.data());
  return image;
}
// The record as it reads back after travelling to a frame.
inline dev::DevConfig OverTheWire(const dev::DevConfig& cfg) { return Decoded(Encoded(cfg)); }

inline bool SameRecord(const dev::DevConfig& a, const dev::DevConfig& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline std::u16string EditorOf(const dev::DevConfig& cfg) {
  std::u16string s;
  const auto* p = reinterpret_cast<const std::uint8_t*>(&cfg) + offsetof(dev::DevConfig, Editor);
  for (std::size_t i = 0; i < dev::kNameUnits; ++i) {
    const char16_t c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (c == 0) break;
    s += c;
  }
  return s;
}

// A record that no frame has by default, with a backup of its own.
inline dev::DevConfig DistinctRecord(char series, std::uint8_t seed) {
  dev::DevConfig cfg;
  dev::MakeDefaultDevConfig(series, cfg);
  cfg.ReportProtocol = seed;
  cfg.SmoothQuality = static_cast<std::uint8_t>(seed + 1);
  dev::StoreField(cfg, &dev::DevConfig::FunSettings, 0x00500F45u + seed);
  for (std::size_t i = 0; i < 100; ++i) cfg.ConfigBackup[i] = static_cast<std::uint8_t>(seed + i);
  cfg.ConfigBackupLength = 100;
  return cfg;
}

// Requests that matter to an import, in order: "mode <value>" and "write".
class RequestTags {
 public:
  // then: called after each request is tagged (on the thread that sent it).
  void Watch(sim::SimulatedFrame& frame, std::function<void(const sim::Report&)> then = {}) {
    frame.m_state.onRequest = [this, then](const sim::Report& r) {
      Tag(r);
      if (then) then(r);
    };
  }
  std::vector<std::string> Tags() const {
    std::lock_guard lock(mu_);
    return tags_;
  }

 private:
  void Tag(const sim::Report& r) {
    const std::size_t length = r[0];
    if (length != 17 && length != 27) return;
    const std::size_t pos = r[5];
    if (pos < 10 || pos + 2 > length) return;
    std::lock_guard lock(mu_);
    if (length == 17 && r[pos] == dev::CmdSetMode) tags_.push_back("mode " + std::to_string(r[1]));
    if (length == 27 && r[pos] == dev::CmdDevConfig) tags_.push_back("write");
  }

  mutable std::mutex mu_;
  std::vector<std::string> tags_;
};

}  // namespace pagetest
