// SIGTERM, SIGINT and SIGHUP end the program through its normal exit (the
// services it stopped are started again): the platform's handler only writes
// a byte that the UI thread reads.
#pragma once
#include <QDialog>
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "platform/ExitSignals.h"

namespace ui {

class ExitSignals : public QObject {
  Q_OBJECT
 public:
  explicit ExitSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~ExitSignals() override;

 private:
  std::function<void()> onSignal_;
  plat::ExitSignalPipe pipe_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Closes every window, then the main dialog: a window's nested modal loop
// (the Sensors Performance window, a message box) must end for main's to.
void CloseEveryWindow(QDialog& main);

}  // namespace ui
