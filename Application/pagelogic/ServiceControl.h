// Stopping the product's two companion services while the program runs and
// starting exactly those again at exit. The service manager is behind
// ServiceBackend (systemd over D-Bus in the program, a fake in tests).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "device/Clock.h"

namespace ui {

enum class ServiceState : std::uint8_t {
  Unknown = 0,
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

class ServiceBackend {
 public:
  virtual ~ServiceBackend() = default;
  // The service is installed and may be controlled by this user.
  virtual bool Open(const std::string& name) = 0;
  // False when the state cannot be read.
  virtual bool Query(const std::string& name, ServiceState& state) = 0;
  // Asks the service to stop; `after` is its state right after the request.
  virtual bool Stop(const std::string& name, ServiceState& after) = 0;
  virtual bool Start(const std::string& name) = 0;
};

constexpr std::uint32_t kServicePollMs = 500;
constexpr std::uint32_t kServiceLimitMs = 5000;

// True when the service was running and stopped within the limit.
bool StopServiceAndWait(ServiceBackend& backend, const std::string& name, dev::Clock& clock, dev::Sleeper& sleeper);
// True when the service was stopped and reached the running state within the limit.
bool StartServiceAndWait(ServiceBackend& backend, const std::string& name, dev::Clock& clock, dev::Sleeper& sleeper);

class CompanionServices {
 public:
  static constexpr std::array<const char*, 2> kNames{"PelmorixServiceV7", "BrevantoV7"};

  CompanionServices(ServiceBackend& backend, dev::Clock& clock, dev::Sleeper& sleeper)
      : backend_(backend), clock_(clock), sleeper_(sleeper) {}

  // Stops each installed, running service and remembers which it stopped.
  void StopAtStart();
  // Starts again those it stopped; the flags are cleared.
  void RestartAtExit();

  bool Stopped(std::size_t i) const { return stopped_[i] != 0; }

 private:
  ServiceBackend& backend_;
  dev::Clock& clock_;
  dev::Sleeper& sleeper_;
  std::array<std::uint8_t, kNames.size()> stopped_{};
};

}  // namespace ui
