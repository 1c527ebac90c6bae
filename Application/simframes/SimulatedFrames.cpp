/*
 * Puts simulated frames beside the real devices at three points: the interface listing, the
 * arrival and removal events, and the opening of ports. SimulatedFrames owns the frames and keeps,
 * behind the bus mutex, which of them are present and which events are pending; a restart takes a
 * frame off the bus and queues its removal and its later arrival. SimulatedDeviceEvents turns the
 * due times into a readable descriptor, and its ReadEvents collects the events. ProgramFrames ties
 * the parts together and, given an empty series list, hands back the plain monitor and hidraw
 * factory.
 */
#include "simframes/SimulatedFrames.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "DeviceIds.h"
#include "device/DevCommands.h"
#include "device/Utilities.h"
#include "platform/HidrawPort.h"
#include "sim/SeriesDescription.h"

namespace simframes {
namespace {

constexpr std::string_view kNodePrefix = "sim:";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

SimulatedFrames::SimulatedFrames(std::string_view seriesList, dev::Sleeper* sleeper, dev::Clock* clock)
    : bus_(std::make_shared<Bus>()) {
  bus_->clock = clock != nullptr ? clock : &dev::SystemClock();
  // Blank names are skipped, so "A, ,B" asks for two frames. An unknown series uses up no index or
  // serial number, because both come from frames_.size().
  while (!seriesList.empty()) {
    const std::size_t comma = seriesList.find(',');
    const std::string_view name = Trim(seriesList.substr(0, comma));
    seriesList = comma == std::string_view::npos ? std::string_view{} : seriesList.substr(comma + 1);
    if (name.empty()) continue;
    std::optional<sim::SeriesFrame> made = sim::MakeSeriesFrame(name, sleeper);
    if (!made) {
      dev::Trace("simulated frames: unknown series \"" + std::string(name) + "\" left out");
      continue;
    }
    // Every frame its own serial number: the series and a running number.
    char serial[sizeof(dev::DevInfo::serialNumber) + 1];
    // The buffer is one byte longer than the field: a number that fills the field keeps its last
    // character, and the terminator is not copied.
    std::snprintf(serial, sizeof serial, "SIM-%.4s-%06u", std::string(name).c_str(),
                  static_cast<unsigned>(frames_.size() + 1));
    std::memcpy(made->frame->m_state.info.serialNumber, serial, sizeof(dev::DevInfo::serialNumber));
    // Nobody reads the request log of a frame in the running program.
    made->frame->m_state.recordRequests = false;
    // The capture runs before push_back, so frames_.size() is the index this entry is about to
    // get. The callback holds this object's address, so the object has to stay in place as long as
    // its frames can restart.
    made->frame->m_state.onRestart = [this, i = frames_.size()](std::uint32_t) { OnRestart(i); };
    frames_.push_back(Entry{std::string(name), std::move(*made)});
    bus_->present.push_back(true);
  }
}

void SimulatedFrames::OnRestart(std::size_t i) {
  {
    std::lock_guard<std::mutex> lock(bus_->mu);
    // A frame that is already away gets no second removal and arrival.
    if (!bus_->present[i]) return;
    bus_->present[i] = false;
    const std::uint32_t now = bus_->clock->NowMs();
    bus_->pending.push_back({now, {plat::DeviceEvent::Removal, Path(i), Node(i)}, i});
    bus_->pending.push_back({now + kRestartMs, {plat::DeviceEvent::Arrival, Path(i), Node(i)}, i});
    // Under the lock, so that a source that unregisters is not woken after.
    if (bus_->wake) bus_->wake();
  }
}

bool SimulatedFrames::Present(std::size_t i) const {
  std::lock_guard<std::mutex> lock(bus_->mu);
  return i < bus_->present.size() && bus_->present[i];
}

void SimulatedFrames::TakeEvents(std::vector<plat::DeviceEvent>& out) {
  std::lock_guard<std::mutex> lock(bus_->mu);
  // The signed difference below survives the wrap of the 32-bit clock: with now at 5 and dueMs at
  // 0xFFFFFFFE it is 7, so the event is due.
  const std::uint32_t now = bus_->clock->NowMs();
  // Pending events are in the order they fall due: a frame's arrival after its
  // removal, and every arrival the same time after its restart.
  while (!bus_->pending.empty() && static_cast<std::int32_t>(now - bus_->pending.front().dueMs) >= 0) {
    Pending p = std::move(bus_->pending.front());
    bus_->pending.pop_front();
    // The frame is back only when its arrival is collected. Until then Connect refuses it and
    // ListInterfaces leaves it out, even if the due time has passed.
    if (p.event.kind == plat::DeviceEvent::Arrival) bus_->present[p.frame] = true;
    out.push_back(std::move(p.event));
  }
}

std::optional<std::uint32_t> SimulatedFrames::NextEventMs() const {
  std::lock_guard<std::mutex> lock(bus_->mu);
  if (bus_->pending.empty()) return std::nullopt;
  // Signed, so that an overdue event gives 0 and not a huge wait: due at 1200, it gives 200 at
  // time 1000 and 0 at time 1300.
  const auto left = static_cast<std::int32_t>(bus_->pending.front().dueMs - bus_->clock->NowMs());
  return left > 0 ? static_cast<std::uint32_t>(left) : 0U;
}

void SimulatedFrames::SetWake(std::function<void()> wake) {
  // OnRestart calls the old callback under this mutex, so once SetWake returns that callback is
  // neither running nor called again. For the same reason a callback must not call a method that
  // locks the bus, or it would deadlock.
  std::lock_guard<std::mutex> lock(bus_->mu);
  bus_->wake = std::move(wake);
}

std::string SimulatedFrames::SeriesFromEnvironment() {
  const char* v = std::getenv(kSimulatedFramesVariable);
  return v != nullptr ? std::string(v) : std::string();
}

std::string SimulatedFrames::FingersFromEnvironment() {
  const char* v = std::getenv(kSimulatedFingersVariable);
  return v != nullptr ? std::string(v) : std::string();
}

// Items are "x,y,r" separated by semicolons, as shares of the active area, with r a share of its
// width. On an area 1000 wide, "0.5,0.5,0.01" lies 500 from the left edge with a radius of 10. The
// result counts the items accepted, not the frames that received them.
std::size_t SimulatedFrames::LayFingers(std::string_view fingerList) {
  struct Share {
    double x, y, r;
  };
  std::vector<Share> shares;
  while (!fingerList.empty()) {
    const std::size_t semi = fingerList.find(';');
    const std::string item(Trim(fingerList.substr(0, semi)));
    fingerList = semi == std::string_view::npos ? std::string_view{} : fingerList.substr(semi + 1);
    Share f{};
    char tail = 0;
    // The trailing %c catches leftover text: "0.5,0.5,0.01x" converts four values and is left out.
    // Blanks at the end were trimmed before and do not count.
    if (std::sscanf(item.c_str(), "%lf,%lf,%lf%c", &f.x, &f.y, &f.r, &tail) != 3 || f.r <= 0) {
      if (!item.empty()) dev::Trace("simulated frames: finger \"" + item + "\" left out");
      continue;
    }
    shares.push_back(f);
  }
  for (Entry& e : frames_) {
    // The frame's own shape, as MakeSeriesFrame made it.
    const std::optional<sim::FrameShape> shape = sim::LargestShape(e.series);
    const std::optional<sim::SeriesDescription> d = shape ? sim::DescribeSeries(e.series, *shape) : std::nullopt;
    if (!d) continue;
    const auto& g = d->geometry;
    std::vector<sim::Finger> fingers;
    for (const Share& f : shares)
      fingers.push_back({g.activeX + f.x * g.activeWidth, g.activeY + f.y * g.activeHeight, f.r * g.activeWidth});
    if (fingers.empty()) continue;
    // The fingers land a fixed number of frames after a reader asks for
    // frames, whatever was read before: an engine takes a finger lying there
    // from its start for the frame's own picture, and every reader sees the
    // same bare start.
    auto model = e.frame.fingers;
    // Shared by the two callbacks below, so that a mode command can restart the countdown which
    // the frame source runs down.
    auto left = std::make_shared<int>(kFingerDelayFrames);
    e.frame.frame->m_state.onSetMode = [model, left](std::uint32_t value) {
      // The command carries the mode in its low three bits.
      if ((value & 7u) != dev::ModeFrames) return;
      model->SetFingers({});
      *left = kFingerDelayFrames;
    };
    e.frame.frame->m_state.frameSource = [model, left, fingers = std::move(fingers)](sim::SimFrame& frame) {
      // The fingers appear in the frame that brings the count to 0: a count of 3 would give two
      // bare frames and then the touched one. At 0 the count rests, so they are set once per
      // countdown.
      if (*left > 0 && --*left == 0) model->SetFingers(fingers);
      model->NextFrame(frame);
    };
  }
  return shares.size();
}

dev::InterfaceDetail SimulatedFrames::Detail(std::size_t i) const {
  dev::UsbInterfaceAttributes usb;
  usb.vendorId = ids::kMainVendorId;
  usb.productId = ids::kMainProductId;
  usb.interfaceNumber = 0;  // the command interface of a frame in HID report mode
  usb.interfaceCount = 2;
  usb.nodeName = "sim" + std::to_string(i);
  return dev::InterfaceDetail{usb, Node(i)};
}

std::u16string SimulatedFrames::Path(std::size_t i) const {
  std::u16string path = dev::SynthesizeInterfacePath(*Detail(i).usb);
  dev::ClassifyInterfacePath(path.data());  // the enumeration's lower-case form
  return path;
}

std::filesystem::path SimulatedFrames::Node(std::size_t i) const {
  // The second frame, of series X, gets "sim:1:X". Connect parses this form, so the two have to
  // change together.
  return std::string(kNodePrefix) + std::to_string(i) + ":" + frames_[i].series;
}

std::unique_ptr<dev::ReportPort> SimulatedFrames::Connect(const std::filesystem::path& node) const {
  const std::string s = node.native();
  if (s.compare(0, kNodePrefix.size(), kNodePrefix) != 0) return nullptr;
  const char* first = s.data() + kNodePrefix.size();
  const char* last = s.data() + s.size();
  std::size_t i = 0;
  const auto [end, ec] = std::from_chars(first, last, i);
  // The comparison with last comes before *end is read, because a name such as "sim:1" ends right
  // after the digits.
  if (ec != std::errc{} || end == first || end == last || *end != ':' || i >= frames_.size()) return nullptr;
  // The series has to match as well as the index, so a node name kept from another series list
  // does not open the wrong frame.
  if (std::string_view(end + 1, static_cast<std::size_t>(last - end - 1)) != frames_[i].series) return nullptr;
  if (!Present(i)) return nullptr;
  return sim::ConnectPort(frames_[i].frame.frame);
}

bool SimulatedInterfaceSource::ListInterfaces(dev::InterfaceClass cls, std::vector<dev::InterfaceDetail>& out) {
  // Real interfaces are listed first and simulated ones appended. With at least one simulated
  // frame the HID listing succeeds even if the real one failed or all simulated frames are away.
  const bool listed = real_ != nullptr && real_->ListInterfaces(cls, out);
  if (cls != dev::InterfaceClass::Hid || frames_.Count() == 0) return listed;
  for (std::size_t i = 0; i < frames_.Count(); ++i)
    if (frames_.Present(i)) out.push_back(frames_.Detail(i));
  return true;
}

SimulatedDeviceEvents::SimulatedDeviceEvents(plat::DeviceEventSource* real, SimulatedFrames& frames)
    : real_(real), frames_(frames) {}

SimulatedDeviceEvents::~SimulatedDeviceEvents() { UnregisterDeviceNotifications(); }

bool SimulatedDeviceEvents::RegisterDeviceNotifications() {
  UnregisterDeviceNotifications();
  // A real source that fails to register makes the result false, but the simulated events are
  // still set up.
  const bool registered = real_ == nullptr || real_->RegisterDeviceNotifications();
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epoll_ < 0 || timer_ < 0) {
    UnregisterDeviceNotifications();
    return false;
  }
  epoll_event ev{};
  // Both descriptors share this event record, so epoll does not tell which one fired; ReadEvents
  // therefore asks both sources each time.
  ev.events = EPOLLIN;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &ev);
  if (real_ != nullptr && real_->Fd() >= 0) epoll_ctl(epoll_, EPOLL_CTL_ADD, real_->Fd(), &ev);
  frames_.SetWake([this] { Arm(0); });
  // Covers events that were already pending before the registration.
  Arm(frames_.NextEventMs());
  return registered;
}

void SimulatedDeviceEvents::UnregisterDeviceNotifications() {
  // Comes before the closing: SetWake waits for a wake in progress, so no restart can arm a timer
  // descriptor that is already closed.
  frames_.SetWake(nullptr);
  if (real_ != nullptr) real_->UnregisterDeviceNotifications();
  if (timer_ >= 0) close(timer_);
  if (epoll_ >= 0) close(epoll_);
  timer_ = epoll_ = -1;
}

void SimulatedDeviceEvents::ReadEvents(std::vector<plat::DeviceEvent>& out) {
  if (real_ != nullptr) real_->ReadEvents(out);
  std::uint64_t expirations = 0;
  // Reading clears the timer's readable state, which would otherwise keep waking the caller. The
  // timer is non-blocking, so the read fails at once when it was the real source that fired.
  if (timer_ >= 0 && read(timer_, &expirations, sizeof expirations) < 0) expirations = 0;
  frames_.TakeEvents(out);
  Arm(frames_.NextEventMs());
}

// The timer expires when the next simulated event is due (at once for one due
// now); disarmed when none is pending.
void SimulatedDeviceEvents::Arm(std::optional<std::uint32_t> ms) {
  if (timer_ < 0) return;
  itimerspec when{};
  if (ms) {
    when.it_value.tv_sec = static_cast<time_t>(*ms / 1000);
    // The extra nanosecond keeps a wait of 0 from becoming an all-zero time, which would disarm
    // the timer. For 1500 ms the value is 1 s and 500000001 ns.
    when.it_value.tv_nsec = static_cast<long>(*ms % 1000) * 1000000L + 1;
  }
  timerfd_settime(timer_, 0, &when, nullptr);
}

dev::PortFactory MakePortFactory(const SimulatedFrames* frames) {
  // The factory keeps the bare pointer, so the frames have to outlive it and its copies.
  return [frames,
          hidraw = plat::HidrawPortFactory()](const std::filesystem::path& node) -> std::unique_ptr<dev::ReportPort> {
    if (frames != nullptr)
      if (auto port = frames->Connect(node)) return port;
    // A simulated node that Connect refused, for instance during a restart, must not reach hidraw
    // as if it were a device file.
    if (node.native().compare(0, kNodePrefix.size(), kNodePrefix) == 0) return nullptr;
    return hidraw(node);
  };
}

ProgramFrames::ProgramFrames(dev::InterfaceSource* real, std::string_view seriesList) : real_(real) {
  if (seriesList.empty()) return;
  frames_.emplace(seriesList);
  // As a real frame: a frame comes when its scan is done, not the moment it is asked for.
  for (std::size_t i = 0; i < frames_->Count(); ++i)
    frames_->Frame(i).frame->PaceFrames(dev::SystemClock(), dev::SystemSleeper(), sim::FingerModelOptions{}.intervalMs);
  frames_->LayFingers(SimulatedFrames::FingersFromEnvironment());
  source_.emplace(real, *frames_);
}

plat::DeviceEventSource* ProgramFrames::Events(plat::DeviceEventSource* monitor) {
  if (!frames_) return monitor;
  // Made on the first call and kept, so a monitor passed in a later call has no effect.
  if (!events_) events_.emplace(monitor, *frames_);
  return &*events_;
}

dev::PortFactory ProgramFrames::PortFactory() const {
  return frames_ ? MakePortFactory(&*frames_) : plat::HidrawPortFactory();
}

}  // namespace simframes
