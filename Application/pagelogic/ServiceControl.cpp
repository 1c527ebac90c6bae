/*
 * Stops the running companion services and later starts the same ones, polling the backend after
 * each request until the state settles or the limit passes. CompanionServices opens a service
 * before handing it to the wait functions and keeps one flag per name, which ties RestartAtExit to
 * what StopAtStart achieved.
 */
#include "pagelogic/ServiceControl.h"

namespace ui {

bool StopServiceAndWait(ServiceBackend& backend, const std::string& name, dev::Clock& clock, dev::Sleeper& sleeper) {
  ServiceState state = ServiceState::Unknown;
  if (!backend.Query(name, state) || state != ServiceState::Running) return false;
  if (!backend.Stop(name, state)) return false;
  if (state == ServiceState::Stopped) return true;
  // This first pause comes before the clock is read, so it does not count against the limit.
  sleeper.SleepMs(kServicePollMs);
  const std::uint32_t start = clock.NowMs();
  for (;;) {
    if (!backend.Query(name, state)) return false;
    if (state == ServiceState::Stopped) return true;
    if (clock.NowMs() - start > kServiceLimitMs) return false;
    sleeper.SleepMs(kServicePollMs);
  }
}

bool StartServiceAndWait(ServiceBackend& backend, const std::string& name, dev::Clock& clock, dev::Sleeper& sleeper) {
  ServiceState state = ServiceState::Unknown;
  if (!backend.Query(name, state) || state != ServiceState::Stopped) return false;
  if (!backend.Start(name)) return false;
  const std::uint32_t start = clock.NowMs();
  for (;;) {
    if (!backend.Query(name, state)) return false;
    // Any state but StartPending ends the wait, so a service that falls back to Stopped fails at
    // once, not after the limit.
    if (state != ServiceState::StartPending) return state == ServiceState::Running;
    if (clock.NowMs() - start > kServiceLimitMs) return false;
    sleeper.SleepMs(kServicePollMs);
  }
}

void CompanionServices::StopAtStart() {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    stopped_[i] = 0;
    if (!backend_.Open(kNames[i])) continue;
    if (StopServiceAndWait(backend_, kNames[i], clock_, sleeper_)) stopped_[i] = 1;
  }
}

void CompanionServices::RestartAtExit() {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (stopped_[i] == 0) continue;
    if (backend_.Open(kNames[i])) StartServiceAndWait(backend_, kNames[i], clock_, sleeper_);
    stopped_[i] = 0;
  }
}

}  // namespace ui
