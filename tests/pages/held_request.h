// Holds a simulated frame's requests of some commands on the thread that
// sends them until the UI thread has handled an event meanwhile: a device
// step run on a worker while the window answers passes, one run on the UI
// thread itself is seen at once (and not held), one behind a plain join
// fails after the hold's 10 s.
#pragma once
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>
#include <thread>

#include "device/DevCommands.h"
#include "device/HidDevice.h"
#include "sim/SimFrame.h"

namespace pagetest {

class HeldRequest {
 public:
  HeldRequest(sim::SimulatedFrame& frame, std::initializer_list<std::uint8_t> commands)
      : frame_(frame), commands_(commands) {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (!held_.load() || answered_.exchange(true)) return;
      if (whileHeld) whileHeld();
    });
    timer_.start();
    frame.m_state.onRequest = [this](const sim::Report& r) { OnRequest(r); };
  }
  ~HeldRequest() { frame_.m_state.onRequest = nullptr; }
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;

  // Every command was sent, none from the UI thread, and the UI thread
  // handled events while one was held.
  bool UiAnswered() {
    std::lock_guard l(m_);
    return !onUiThread_ && answered_.load() && seen_ == commands_;
  }
  // Runs once on the UI thread when it first sees a request held (already let go).
  std::function<void()> whileHeld;

  bool SentOnUiThread() {
    std::lock_guard l(m_);
    return onUiThread_;
  }

 private:
  void OnRequest(const sim::Report& r) {
    const std::uint8_t id = r[0];
    if (id != dev::kShortCommandId && id != dev::kWriteRequestId && id != dev::kReadRequestId) return;
    const std::uint8_t command = r[r[5]];
    if (commands_.count(command) == 0) return;
    {
      std::lock_guard l(m_);
      seen_.insert(command);
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        onUiThread_ = true;
        return;
      }
    }
    held_.store(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered_.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held_.store(false);
  }

  sim::SimulatedFrame& frame_;
  const std::set<std::uint8_t> commands_;
  QTimer timer_;
  std::atomic<bool> held_{false}, answered_{false};
  std::mutex m_;
  std::set<std::uint8_t> seen_;
  bool onUiThread_ = false;
};

}  // namespace pagetest
