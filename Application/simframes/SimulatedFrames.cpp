#include "simframes/SimulatedFrames.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DeviceIds.h"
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

SimulatedFrames::SimulatedFrames(std::string_view seriesList, dev::Sleeper* sleeper) {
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
    std::snprintf(serial, sizeof serial, "SIM-%.4s-%06u", std::string(name).c_str(),
                  static_cast<unsigned>(frames_.size() + 1));
    std::memcpy(made->frame->m_state.info.serialNumber, serial, sizeof(dev::DevInfo::serialNumber));
    // Nobody reads the request log of a frame in the running program.
    made->frame->m_state.recordRequests = false;
    frames_.push_back(Entry{std::string(name), std::move(*made)});
  }
}

std::string SimulatedFrames::SeriesFromEnvironment() {
  const char* v = std::getenv(kSimulatedFramesVariable);
  return v != nullptr ? std::string(v) : std::string();
}

std::string SimulatedFrames::FingersFromEnvironment() {
  const char* v = std::getenv(kSimulatedFingersVariable);
  return v != nullptr ? std::string(v) : std::string();
}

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
    if (std::sscanf(item.c_str(), "%lf,%lf,%lf%c", &f.x, &f.y, &f.r, &tail) != 3 || f.r <= 0) {
      if (!item.empty()) dev::Trace("simulated frames: finger \"" + item + "\" left out");
      continue;
    }
    shares.push_back(f);
  }
  for (Entry& e : frames_) {
    const std::optional<sim::SeriesDescription> d = sim::DescribeSeries(e.series);
    if (!d) continue;
    const auto& g = d->geometry;
    std::vector<sim::Finger> fingers;
    for (const Share& f : shares)
      fingers.push_back({g.activeX + f.x * g.activeWidth, g.activeY + f.y * g.activeHeight, f.r * g.activeWidth});
    if (fingers.empty()) continue;
    // The fingers land only after the frame's first frames: an engine takes a
    // finger lying there from the start for the frame's own picture.
    auto model = e.frame.fingers;
    e.frame.frame->m_state.frameSource = [model, fingers = std::move(fingers), left = kFingerDelayFrames](
                                             sim::SimFrame& frame) mutable {
      if (left > 0 && --left == 0) model->SetFingers(fingers);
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
  return std::string(kNodePrefix) + std::to_string(i) + ":" + frames_[i].series;
}

std::unique_ptr<dev::ReportPort> SimulatedFrames::Connect(const std::filesystem::path& node) const {
  const std::string s = node.native();
  if (s.compare(0, kNodePrefix.size(), kNodePrefix) != 0) return nullptr;
  const char* first = s.data() + kNodePrefix.size();
  const char* last = s.data() + s.size();
  std::size_t i = 0;
  const auto [end, ec] = std::from_chars(first, last, i);
  if (ec != std::errc{} || end == first || end == last || *end != ':' || i >= frames_.size()) return nullptr;
  if (std::string_view(end + 1, static_cast<std::size_t>(last - end - 1)) != frames_[i].series) return nullptr;
  return sim::ConnectPort(frames_[i].frame.frame);
}

bool SimulatedInterfaceSource::ListInterfaces(dev::InterfaceClass cls, std::vector<dev::InterfaceDetail>& out) {
  const bool listed = real_ != nullptr && real_->ListInterfaces(cls, out);
  if (cls != dev::InterfaceClass::Hid || frames_.Count() == 0) return listed;
  for (std::size_t i = 0; i < frames_.Count(); ++i) out.push_back(frames_.Detail(i));
  return true;
}

dev::PortFactory MakePortFactory(const SimulatedFrames* frames) {
  return [frames, hidraw = plat::HidrawPortFactory()](const std::filesystem::path& node)
             -> std::unique_ptr<dev::ReportPort> {
    if (frames != nullptr)
      if (auto port = frames->Connect(node)) return port;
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

dev::PortFactory ProgramFrames::PortFactory() const {
  return frames_ ? MakePortFactory(&*frames_) : plat::HidrawPortFactory();
}

}  // namespace simframes
