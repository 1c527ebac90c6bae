// The simulated frame's optics: discs (fingers) over the frame dim the beams
// they cover, each beam where its scan group places it for the engines (a
// beam in no group is never dimmed). Each beam has a stable baseline (150-230) with small noise; a
// disc dims it by the fraction of the beam's width it covers, down to a fifth
// of its baseline when the beam is covered whole. A live beam never reads 0.
// The first frames after start warm up towards the baselines. A series with
// 16-bit readings reads the same light in sixteenths (noise in its own
// counts). Where the series' device honours the engine's answer, a beam of a
// group or zone cell it was not asked to scan is not measured (reads 0) and
// the frame's header echoes the answer.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/SeriesDescription.h"

namespace sim {

struct Finger {
  double x = 0;  // device units
  double y = 0;
  double radius = 0;
};

// One raw frame as the device sends it: header and one reading per beam.
struct SimFrame {
  std::uint32_t timeStamp = 0;  // ms
  std::uint8_t scanMode = 0;
  std::array<std::uint8_t, 16> status{};  // the first four: the device status word
  std::vector<std::uint8_t> data;         // table order, the series' reading bytes per beam
};

// The engine's answer as a frame request carries it to the device: the scan
// mode and the 16 status bytes. All 0xFF asks for everything.
struct ScanRequest {
  std::uint8_t scanMode = 0xFF;
  std::array<std::uint8_t, 16> status = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

struct FingerModelOptions {
  std::uint32_t seed = 1;
  std::uint32_t firstTimeStamp = 1000;
  std::uint32_t intervalMs = 10;
  std::uint32_t warmUpFrames = 8;
  std::uint8_t noise = 2;  // each reading is off its value by at most this
  std::uint8_t scanMode = 0;
  std::array<std::uint8_t, 16> status = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<std::uint16_t> deadBeams;  // read 0 in every frame
};

class FingerModel {
 public:
  explicit FingerModel(const SeriesDescription& desc, FingerModelOptions options = {});

  void SetFingers(std::vector<Finger> fingers) { fingers_ = std::move(fingers); }
  // What the next frames scan and echo, as the series' device takes the
  // request (nothing changes for a series that takes none).
  void Honour(const ScanRequest& request);
  // Whether the frames measure the beam under the last request.
  bool Measured(std::size_t beam) const { return beams_[beam].measured; }
  // Fills the next frame; reuses the frame's data storage.
  void NextFrame(SimFrame& frame);

  std::size_t BeamCount() const { return beams_.size(); }
  std::uint8_t Baseline(std::size_t beam) const { return beams_[beam].baseline; }
  // Fraction (0..1) of the beam's width that the disc covers.
  double Coverage(std::size_t beam, const Finger& f) const;
  std::uint32_t FramesMade() const { return frames_; }
  bool WarmedUp() const { return frames_ >= options_.warmUpFrames; }

 private:
  struct BeamLine {
    PointF from;
    PointF to;
    double width = 0;
    std::uint8_t baseline = 0;
    bool dead = false;
    bool measured = true;
    int group = -1;
    std::array<std::uint32_t, 4> cells{};  // bit k: the beam crosses cell k's scan area
  };
  std::uint32_t Random();

  FingerModelOptions options_;
  std::uint8_t readingBytes_ = 1;
  ScanAnswer answer_ = ScanAnswer::None;
  std::vector<std::uint8_t> groupLevels_;
  // A device that answers through the status word scans the first group of
  // each axis over every cell, so that a touch away from the cells asked for
  // still shows in the zone marks; the cells narrow the other groups.
  std::vector<bool> everyCell_;
  std::vector<std::array<std::uint32_t, 4>> cellMasks_;
  bool honoured_ = false;
  ScanRequest request_;
  std::vector<BeamLine> beams_;
  std::vector<Finger> fingers_;
  std::uint32_t frames_ = 0;
  std::uint32_t rng_ = 1;
};

}  // namespace sim
