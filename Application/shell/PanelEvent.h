// A private window message as a Qt event: (message, wParam, lParam), event type
// QEvent::User + (message - WM_USER). Posted from any thread, sent on the UI thread only.
#pragma once
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdint>

#include "pagelogic/PanelMessages.h"

namespace ui {

class PanelEvent final : public QEvent {
 public:
  // The fields are written on the posting thread and read on the UI thread;
  // Qt's queue orders the two, but its locks are not seen by the race checks
  // of a build whose Qt is not instrumented, so the hand-over is made plain.
  PanelEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) : QEvent(TypeOf(message)) {
    message_.store(message, std::memory_order_release);
    wParam_.store(wParam, std::memory_order_release);
    lParam_.store(lParam, std::memory_order_release);
  }

  static QEvent::Type TypeOf(std::uint32_t message) {
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message - WM_USER));
  }

  std::uint32_t message() const { return message_.load(std::memory_order_acquire); }
  std::uintptr_t wParam() const { return wParam_.load(std::memory_order_acquire); }
  std::intptr_t lParam() const { return lParam_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint32_t> message_;
  std::atomic<std::uintptr_t> wParam_;
  std::atomic<std::intptr_t> lParam_;
};

// Any thread; never waits for the receiver.
inline void PostPanelMessage(QObject* to, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (to != nullptr) QCoreApplication::postEvent(to, new PanelEvent(message, wParam, lParam));
}

// UI thread only: the receiver has handled it when this returns.
inline void SendPanelMessage(QObject* to, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (to == nullptr) return;
  PanelEvent e(message, wParam, lParam);
  QCoreApplication::sendEvent(to, &e);
}

}  // namespace ui
