// Writes the seeds of the frame-path targets from the simulated frames:
// each series' scan pattern with its default configuration and frames of a
// finger crossing it, and a QTS image named by its CRC. Run by the build;
// usage: make_seeds <folder> <engine>..., as in "a h": the folder gets one
// subfolder per target, engine_<engine>_intake_fuzz for each engine named
// with the seeds of its series (the series list's).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FrameInput.h"
#include "LiveViewSeries.h"
#include "device/DevConfig.h"
#include "device/DevConfigCodec.h"
#include "device/Utilities.h"
#include "sim/EngineSeries.h"
#include "sim/FingerModel.h"

namespace {

namespace fs = std::filesystem;

bool Write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Frames 10 ms apart: a bare frame, then a finger moving across the middle.
void Frames(const sim::SeriesDescription& d, int count, fuzz::Writer& w) {
  sim::FingerModel model(d);
  sim::SimFrame f;
  for (int i = 0; i < 8; ++i) model.NextFrame(f);  // past the warm-up
  for (int i = 0; i < count; ++i) {
    const sim::SimGeometry& g = d.geometry;
    if (i > 0)
      model.SetFingers(
          {{g.activeX + g.activeWidth * (0.3 + 0.1 * i), g.activeY + g.activeHeight * 0.5, g.activeWidth * 0.04}});
    model.NextFrame(f);
    w.Frame(f.scanMode, f.status.data(), f.data);
  }
}

// The intake target of a series when the arguments name its engine; empty when none.
std::string IntakeOf(const std::string& series, int argc, char** argv) {
  const sim::EngineSeries* s = sim::FindEngineSeries(series);
  if (s == nullptr) return {};
  for (int i = 2; i < argc; ++i)
    if (argv[i] == std::string(1, s->engine)) return std::string("engine_") + s->engine + "_intake_fuzz";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> <engine>...\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  bool ok = true;
  const std::vector<fuzz::LiveViewSeries> series = fuzz::MakeLiveViewSeries();
  for (std::size_t i = 0; i < series.size(); ++i) {
    const fuzz::LiveViewSeries& s = series[i];
    dev::DevConfig config{};
    dev::MakeDefaultDevConfig(s.name[2], config);
    std::vector<std::uint8_t> configImage(static_cast<std::size_t>(dev::EncodeDevConfig(config, nullptr)));
    dev::EncodeDevConfig(config, configImage.data());

    fuzz::Writer intake;
    intake.Uint(1, 1);   // configure again, as the window does
    intake.Uint(10, 1);  // maximum touches
    intake.Uint(static_cast<std::uint32_t>(s.image.size()), 4);
    intake.Bytes(s.image);
    intake.Uint(static_cast<std::uint32_t>(configImage.size()), 2);
    intake.Bytes(configImage);
    Frames(s.desc, 4, intake);
    const std::string engine = IntakeOf(s.name, argc, argv);
    if (!engine.empty()) ok = Write(root / engine / s.name, intake.out) && ok;

    fuzz::Writer view;
    view.Uint(static_cast<std::uint32_t>(i), 1);
    view.Uint(0, 1);
    Frames(s.desc, 4, view);
    ok = Write(root / "liveview_frame_fuzz" / s.name, view.out) && ok;
  }

  // A QTS image of the smallest size, named by its CRC (the first input byte asks for that).
  std::vector<std::uint8_t> qts(1 + 1856, 0);
  qts[0] = 1;
  qts[1 + 1852 + 2] = 0x30;  // compatibility bits 20-25 of the word at 1852
  ok = Write(root / "update_images_fuzz" / "qts_min", qts) && ok;
  std::vector<std::uint8_t> qsp(1 + 2 + 12 + 31, 0x5A);
  qsp[0] = 0;
  qsp[1] = 12;
  ok = Write(root / "update_images_fuzz" / "qsp_named", qsp) && ok;
  return ok ? 0 : 1;
}
