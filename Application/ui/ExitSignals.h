// SIGTERM, SIGINT and SIGHUP end the program through its normal exit (the
// services it stopped are started again): the handler only writes a byte that
// the UI thread reads.
#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace ui {

class ExitSignals : public QObject {
  Q_OBJECT
 public:
  explicit ExitSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~ExitSignals() override;

 private:
  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ui
