// Simulated frames offered beside the real ones, so the program can be seen
// working without hardware: PELMORIX_SIMULATED_FRAMES names their series
// ("R7A2,R8A1"). Each has its own serial number, the generated scan pattern,
// the default configuration of its series and a finger model. They show up
// as HID command interfaces whose node is "sim:<n>:<series>", and the port
// factory opens such a node on its frame in process.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/Discovery.h"
#include "device/HidDevice.h"
#include "sim/SimFrame.h"

namespace simframes {

inline constexpr char kSimulatedFramesVariable[] = "PELMORIX_SIMULATED_FRAMES";
// Fingers laid on every simulated frame from the start: "x,y,r" separated by
// ';', fractions of the frame's touch area ("0.5,0.5,0.05": one finger in
// the middle, its radius a twentieth of the area's width).
inline constexpr char kSimulatedFingersVariable[] = "PELMORIX_SIMULATED_FINGERS";
// Frames a simulated frame serves before the fingers of that variable land.
inline constexpr int kFingerDelayFrames = 500;

class SimulatedFrames {
 public:
  // seriesList: series names separated by commas; blanks around a name are
  // ignored, an unknown name is left out with a trace line. sleeper: what the
  // frames wait on for their answers (none: they answer at once).
  explicit SimulatedFrames(std::string_view seriesList, dev::Sleeper* sleeper = nullptr);
  // The variable's value; empty when it is not set.
  static std::string SeriesFromEnvironment();
  static std::string FingersFromEnvironment();
  // Lays the fingers listed in `fingerList` (see kSimulatedFingersVariable) on
  // every frame, where they land after its first kFingerDelayFrames frames; a
  // malformed entry is left out. The number of fingers laid on each frame.
  std::size_t LayFingers(std::string_view fingerList);

  std::size_t Count() const { return frames_.size(); }
  const sim::SeriesFrame& Frame(std::size_t i) const { return frames_[i].frame; }
  const std::string& Series(std::size_t i) const { return frames_[i].series; }

  // What the enumeration reports for frame i, and the path and node it gives.
  dev::InterfaceDetail Detail(std::size_t i) const;
  std::u16string Path(std::size_t i) const;
  std::filesystem::path Node(std::size_t i) const;

  // A port on the frame a node of this set names; none for any other node.
  std::unique_ptr<dev::ReportPort> Connect(const std::filesystem::path& node) const;

 private:
  struct Entry {
    std::string series;
    sim::SeriesFrame frame;
  };
  std::vector<Entry> frames_;
};

// The present interfaces of `real` (none: no real frames), and for the HID
// class the simulated frames after them.
class SimulatedInterfaceSource final : public dev::InterfaceSource {
 public:
  SimulatedInterfaceSource(dev::InterfaceSource* real, const SimulatedFrames& frames)
      : real_(real), frames_(frames) {}
  bool ListInterfaces(dev::InterfaceClass cls, std::vector<dev::InterfaceDetail>& out) override;

 private:
  dev::InterfaceSource* real_;
  const SimulatedFrames& frames_;
};

// Opens a simulated frame's node on its frame, any other node as the
// platform's hidraw factory does (frames may be none). The frames must
// outlive the factory.
dev::PortFactory MakePortFactory(const SimulatedFrames* frames);

// The frames the program offers: those of `real`, and after them the
// simulated series `seriesList` names. Without a series nothing simulated is
// attached: the interfaces are `real`'s and nodes open on hidraw only.
class ProgramFrames {
 public:
  ProgramFrames(dev::InterfaceSource* real, std::string_view seriesList);
  ProgramFrames(const ProgramFrames&) = delete;
  ProgramFrames& operator=(const ProgramFrames&) = delete;

  dev::InterfaceSource* Interfaces() { return source_ ? &*source_ : real_; }
  // Valid while this object lives.
  dev::PortFactory PortFactory() const;

 private:
  dev::InterfaceSource* real_;
  std::optional<SimulatedFrames> frames_;
  std::optional<SimulatedInterfaceSource> source_;
};

}  // namespace simframes
