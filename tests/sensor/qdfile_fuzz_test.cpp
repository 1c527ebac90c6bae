// Mutations of a recorder's file through the reader: nothing may crash or
// read outside the bytes, and whatever is accepted lies inside them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/ReplaceFile.h"
#include "sensor/DiagRecorder.h"
#include "sensor/QdFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FixedSystem : public dev::SystemInfo {
 public:
  dev::SystemFacts Read() const override {
    dev::SystemFacts f;
    f.hostName = u"host";
    f.osName = u"Linux";
    return f;
  }
};

Bytes SavedFile() {
  sensor::DiagRecorder r;
  r.Init();
  r.AddSystemInfo(FixedSystem());
  Bytes pattern(300);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7);
  r.SetScanPattern(pattern.data(), static_cast<std::int32_t>(pattern.size()));
  dev::DevInfo info{};
  std::memcpy(info.serialNumber, "SN0123456789ABC", 15);
  r.SetDevInfo(&info);
  auto cfg = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig('A', *cfg);
  r.SetDevConfig(cfg.get());
  const Bytes status(60, 0x11);
  r.SetDevStatus(status.data(), 60);
  Bytes data(120);
  for (int k = 0; k < 5; ++k) {
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + k);
    dev::FrameData f{};
    f.timeStamp = 1000u + 10u * k;
    f.length = static_cast<std::uint16_t>(data.size() - 20 * k);
    f.capacity = static_cast<std::uint16_t>(data.size());
    f.data = data.data();
    r.AddFrame(f);
  }
  const auto path = std::filesystem::temp_directory_path() / ("qdfuzz-" + std::to_string(::getpid()) + ".qd");
  EXPECT_TRUE(r.SaveToFile(path, plat::ReplaceFile));
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove(path);
  return bytes;
}

// Reads every byte the reader hands out, so the sanitizers see any stray span.
unsigned TouchAll(const sensor::QdFile& q) {
  unsigned sum = 0;
  for (sensor::QdSectionKind k : q.Kinds())
    for (std::uint8_t b : q.Section(k)) sum += b;
  for (const sensor::QdFrame& f : q.Frames())
    for (std::size_t i = 0; i < f.length; ++i) sum += f.data[i];
  for (const auto& line : q.TextLines())
    for (char16_t c : line) sum += c;
  return sum;
}

TEST(QdFileFuzz, MutatedFilesAreReadOrRefusedWithinTheirBytes) {
  const Bytes original = SavedFile();
  sensor::QdFile q;
  ASSERT_EQ(q.Parse(original), sensor::QdResult::Ok);
  ASSERT_EQ(q.Frames().size(), 5u);
  const std::size_t tableEnd = 4 + 8 * q.Kinds().size();

  std::mt19937 rng(20240611);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes f = original;
    const int kind = static_cast<int>(rng() % 5);
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (kind) {
        case 0: f[rng() % f.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: f[rng() % tableEnd] = static_cast<std::uint8_t>(rng()); break;  // the head and table
        case 2: f.resize(rng() % (f.size() + 1)); break;
        case 3:
          f.insert(f.begin() + static_cast<std::ptrdiff_t>(rng() % (f.size() + 1)), static_cast<std::uint8_t>(rng()));
          break;
        default: f[rng() % f.size()] = static_cast<std::uint8_t>(rng()); break;
      }
      if (f.empty()) break;
    }
    const std::size_t size = f.size();
    // A vector made from the range holds exactly its bytes; the edited one may
    // keep spare capacity past its end, where an over-read would go unseen.
    if (q.Parse(Bytes(f.begin(), f.end())) != sensor::QdResult::Ok) {
      ASSERT_TRUE(q.Kinds().empty());
      ASSERT_TRUE(q.Frames().empty());
      continue;
    }
    ++accepted;
    std::size_t inFrames = 0;
    for (const sensor::QdFrame& fr : q.Frames()) inFrames += 30u + fr.length;
    ASSERT_LE(inFrames, size);
    ASSERT_EQ(q.Section(sensor::QdFrames).size(), 8 + inFrames);
    TouchAll(q);
  }
  // Byte flips in frame data keep the file whole, so some are read.
  EXPECT_GT(accepted, 0);
}

}  // namespace
