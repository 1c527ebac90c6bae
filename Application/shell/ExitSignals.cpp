#include "shell/ExitSignals.h"

namespace ui {

ExitSignals::ExitSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (pipe_.Fd() < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_.Fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    pipe_.Drain();
    if (onSignal_) onSignal_();
  });
}

// The notifier goes before the pipe's descriptors close.
ExitSignals::~ExitSignals() { notifier_.reset(); }

}  // namespace ui
