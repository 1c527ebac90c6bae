// Simulated frames offered beside the real ones, so the program can be seen
// working without hardware: PELMORIX_SIMULATED_FRAMES names their series
// ("R7A2,R8A1"). Each has its own serial number, the generated scan pattern,
// the default configuration of its series and a finger model. They show up
// as HID command interfaces whose node is "sim:<n>:<series>", and the port
// factory opens such a node on its frame in process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/Clock.h"
#include "device/Discovery.h"
#include "device/HidDevice.h"
#include "platform/DeviceMonitor.h"
#include "sim/SimFrame.h"

namespace simframes {

inline constexpr char kSimulatedFramesVariable[] = "PELMORIX_SIMULATED_FRAMES";
// Fingers laid on every simulated frame from the start: "x,y,r" separated by
// ';', fractions of the frame's touch area ("0.5,0.5,0.05": one finger in
// the middle, its radius a twentieth of the area's width).
inline constexpr char kSimulatedFingersVariable[] = "PELMORIX_SIMULATED_FINGERS";
// Frames a simulated frame serves, after each request for raw frames, before
// the fingers of that variable land.
inline constexpr int kFingerDelayFrames = 500;
// How long a restarted frame is gone before it arrives again.
inline constexpr std::uint32_t kRestartMs = 1500;

class SimulatedFrames {
 public:
  // seriesList: series names separated by commas; blanks around a name are
  // ignored, an unknown name is left out with a trace line. sleeper: what the
  // frames wait on for their answers (none: they answer at once); clock: what
  // a restart's absence is measured by (none: the system's).
  explicit SimulatedFrames(std::string_view seriesList, dev::Sleeper* sleeper = nullptr, dev::Clock* clock = nullptr);
  // The frames' restart hooks know this object.
  SimulatedFrames(const SimulatedFrames&) = delete;
  SimulatedFrames& operator=(const SimulatedFrames&) = delete;
  // The variable's value; empty when it is not set.
  static std::string SeriesFromEnvironment();
  static std::string FingersFromEnvironment();
  // Lays the fingers listed in `fingerList` (see kSimulatedFingersVariable) on
  // every frame, where they land kFingerDelayFrames frames after a reader puts
  // it into raw frames (and lift off when one does again); a malformed entry
  // is left out. The number of fingers laid on each frame.
  std::size_t LayFingers(std::string_view fingerList);

  std::size_t Count() const { return frames_.size(); }
  const sim::SeriesFrame& Frame(std::size_t i) const { return frames_[i].frame; }
  const std::string& Series(std::size_t i) const { return frames_[i].series; }

  // What the enumeration reports for frame i, and the path and node it gives.
  dev::InterfaceDetail Detail(std::size_t i) const;
  std::u16string Path(std::size_t i) const;
  std::filesystem::path Node(std::size_t i) const;

  // A port on the frame a node of this set names; none for any other node,
  // nor while the frame is away after a restart.
  std::unique_ptr<dev::ReportPort> Connect(const std::filesystem::path& node) const;

  // A restart command takes the frame off the bus as a real frame leaves it:
  // its removal is due at once, its arrival kRestartMs later, and it is
  // neither listed nor opened in between. Its state (configuration, scan
  // pattern) stays. Any thread.
  bool Present(std::size_t i) const;
  // Appends the removals and arrivals now due, in the order they fell due.
  void TakeEvents(std::vector<plat::DeviceEvent>& out);
  // Milliseconds until the next event is due (0: one is due now); none when
  // nothing is pending.
  std::optional<std::uint32_t> NextEventMs() const;
  // Called, on the restarting thread, whenever a restart adds events.
  void SetWake(std::function<void()> wake);

 private:
  struct Entry {
    std::string series;
    sim::SeriesFrame frame;
  };
  struct Pending {
    std::uint32_t dueMs;
    plat::DeviceEvent event;
    std::size_t frame;
  };
  // Shared with the frames' restart hooks.
  struct Bus {
    dev::Clock* clock = nullptr;
    mutable std::mutex mu;
    std::vector<bool> present;
    std::deque<Pending> pending;
    std::function<void()> wake;
  };
  void OnRestart(std::size_t i);
  std::vector<Entry> frames_;
  std::shared_ptr<Bus> bus_;
};

// The arrivals and removals of `real` (none: no real frames) and those of the
// simulated frames' restarts, behind one descriptor.
class SimulatedDeviceEvents final : public plat::DeviceEventSource {
 public:
  SimulatedDeviceEvents(plat::DeviceEventSource* real, SimulatedFrames& frames);
  SimulatedDeviceEvents(const SimulatedDeviceEvents&) = delete;
  SimulatedDeviceEvents& operator=(const SimulatedDeviceEvents&) = delete;
  ~SimulatedDeviceEvents() override;
  bool RegisterDeviceNotifications() override;
  void UnregisterDeviceNotifications() override;
  int Fd() const override { return epoll_; }
  void ReadEvents(std::vector<plat::DeviceEvent>& out) override;

 private:
  void Arm(std::optional<std::uint32_t> ms);
  plat::DeviceEventSource* real_;
  SimulatedFrames& frames_;
  int epoll_ = -1;
  int timer_ = -1;
};

// The present interfaces of `real` (none: no real frames), and for the HID
// class the simulated frames after them.
class SimulatedInterfaceSource final : public dev::InterfaceSource {
 public:
  SimulatedInterfaceSource(dev::InterfaceSource* real, const SimulatedFrames& frames) : real_(real), frames_(frames) {}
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
  // The notifications of `monitor`, with the simulated frames' added.
  plat::DeviceEventSource* Events(plat::DeviceEventSource* monitor);
  // Valid while this object lives.
  dev::PortFactory PortFactory() const;

 private:
  dev::InterfaceSource* real_;
  std::optional<SimulatedFrames> frames_;
  std::optional<SimulatedInterfaceSource> source_;
  std::optional<SimulatedDeviceEvents> events_;
};

}  // namespace simframes
