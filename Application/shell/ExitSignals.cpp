#include "shell/ExitSignals.h"

#include <QApplication>
#include <QList>
#include <QPointer>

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

void CloseEveryWindow(QDialog& main) {
  // Closing one may pump events and close others: each is looked at once, if still there.
  QList<QPointer<QWidget>> open;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != &main && w->isVisible()) open.append(w);
  for (const QPointer<QWidget>& w : open) {
    if (w.isNull() || !w->isVisible()) continue;
    if (auto* d = qobject_cast<QDialog*>(w.data())) d->done(QDialog::Rejected);
    else w->close();
  }
  main.reject();
}

}  // namespace ui
