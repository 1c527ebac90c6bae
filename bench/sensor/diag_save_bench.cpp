// The QD save of a full recording (3,000 frames of 4,000 intensities, about
// 12 MB) beside a plain write and fsync of the same bytes into a new file:
// the save's extra cost is its temporary-file rename and the record heads.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ReplaceFile.h"
#include "sensor/DiagRecorder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 3000;
constexpr std::uint16_t kFrameBytes = 4000;

fs::path BenchDir() {
  const fs::path d = fs::temp_directory_path() / ("pelmorix-bench-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

struct Recording {
  sensor::DiagRecorder recorder;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kFrameBytes);
  bool ok = recorder.Init();
  Recording() {
    for (int i = 0; i < kFrames && ok; ++i) {
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(i + k);
      dev::FrameData f{};
      f.timeStamp = static_cast<std::uint32_t>(5 * i);
      f.length = kFrameBytes;
      f.capacity = kFrameBytes;
      f.data = bytes.data();
      f.writePos = bytes.data() + bytes.size();
      ok = recorder.AddFrame(f);
    }
  }
};

void BM_DiagSave3000Frames(benchmark::State& state) {
  Recording rec;
  const fs::path file = BenchDir() / "save.qd";
  if (!rec.ok) return state.SkipWithError("recording failed");
  for (auto _ : state)
    if (!rec.recorder.SaveToFile(file, plat::ReplaceFile)) return state.SkipWithError("save failed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
  fs::remove_all(file.parent_path());
}
BENCHMARK(BM_DiagSave3000Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes in one write and an fsync, into a fresh file each time.
void BM_PlainWriteFsyncOfTheSameBytes(benchmark::State& state) {
  Recording rec;
  const fs::path dir = BenchDir();
  if (!rec.ok || !rec.recorder.SaveToFile(dir / "save.qd", plat::ReplaceFile))
    return state.SkipWithError("save failed");
  std::ifstream in(dir / "save.qd", std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path file = dir / "plain.qd";
  for (auto _ : state) {
    fs::remove(file);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool ok = fd >= 0 && ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) &&
                    ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) return state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
  fs::remove_all(dir);
}
BENCHMARK(BM_PlainWriteFsyncOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
