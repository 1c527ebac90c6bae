// The icon calibration: for every ticked side the user touches its first and
// its last icon and holds each touch until the bar fills; the touch reader of
// the editor hands the readings to the sampler. After the last side the side
// blocks of the editor's working record get their coefficients.
#pragma once
#include <QDialog>
#include <QTimer>
#include <cstdint>

#include "device/DevConfig.h"
#include "pagelogic/IconCalibration.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

class CDlgShutcutProgress final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 271;
  static constexpr int kIdText = 1213;
  // Cancel during the run; OK once the coefficients are taken, closing at once.
  static constexpr int kIdButton = 2;
  static constexpr int kTimerSample = 1;
  static constexpr int kTimerClose = 2;
  static constexpr int kSampleMs = 33;
  static constexpr int kCloseMs = 2000;

  // work: the editor's working record, which only the end of a run changes.
  // editor: asked to start and stop the touch reader; also the parent.
  CDlgShutcutProgress(std::uint8_t sideFlags, dev::DevConfig& work, QWidget* editor);
  ~CDlgShutcutProgress() override;

  // Texts, the first prompt, timer 1 and the reader's start; exec runs it once itself.
  void OnInitDialog();
  int exec() override;
  // Both timers' ticks (the QTimers call it; tests call it directly).
  void OnTimer(int id);
  // Timer 1 stops and the reader is stopped and joined; more than once is harmless.
  void OnDestroy();

  // Any thread: what the reader hands over.
  IconSampler& Sampler() { return sampler_; }
  const QTimer& SampleTimer() const { return timer1_; }
  const QTimer& CloseTimer() const { return timer2_; }

 protected:
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void OnButton();

  dev::DevConfig& work_;
  QWidget* m_hEditorWnd;
  IconSampler sampler_;
  bool initDone_ = false;
  bool readerStarted_ = false;
  QTimer timer1_;
  QTimer timer2_;
  QLabel* text_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* button_ = nullptr;
  bool completed_ = false;
};

}  // namespace ui
