// The small modal dialog in front of the main dialog while an update or an
// import runs on worker threads: one line of text and a bar from 0 to 100.
//
// Use: construct it on the UI thread for one run, start the workers, exec()
// (always 1), join the workers, delete it. Workers report each step with
// ReportStart and ReportSuccess/ReportFailure; a loop thread may feed the
// transfer percentage with SetPercent. Single mode ends only after the opener
// calls Finish() once its last step has reported; batch mode shows a Finish
// button and ends when the user presses it. Either way a step that is running
// is allowed to report its result first.
#pragma once
#include <QDialog>
#include <QStringView>
#include <QTimer>
#include <cstdint>

#include "pagelogic/ProgressModel.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

class CDlgProgress : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 140;
  static constexpr int kIdText = 1054;
  static constexpr int kIdBar = 1053;
  static constexpr int kIdFinish = 1034;
  static constexpr std::uint32_t kTextWaiting = 192;  // "Please insert a device..."
  static constexpr std::uint32_t kTextFinish = 181;   // "Finish"
  static constexpr int kWidthDlu = 210;
  static constexpr int kHeightDlu = 49;
  static constexpr qsizetype kMaxTextChars = 259;

  // batch: false single mode, true batch mode (the Finish button is shown).
  explicit CDlgProgress(bool batch, QWidget* parent = nullptr);
  ~CDlgProgress() override;

  bool IsBatch() const { return batch_; }
  // Single mode: the text shown until the first report, what the opener's
  // first step does (the frame is there). Batch mode keeps waiting for a frame.
  void SetOpeningText(std::uint32_t id);

  // Any thread, once constructed; each returns at once. The text (at most 259
  // characters kept) travels with the posted message.
  void ReportStart(QStringView text);
  void ReportSuccess(QStringView text);
  void ReportFailure(QStringView text);
  // Any thread: the transfer's percentage (see ProgressModel::TransferPercent).
  void SetPercent(int percent);
  // Any thread: the sequence is over; also what the Finish button does.
  void Finish();

  // Always returns 1.
  int exec() override;
  // Enter, Esc and closing the window end nothing.
  void accept() override {}
  void reject() override {}

  // Timer 1 (150 ms, later 500 ms while a transfer reports).
  void OnTimer();
  const QTimer& Timer() const { return timer_; }
  const ProgressModel& Model() const { return model_; }

 protected:
  void customEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildControls();
  void UpdateTexts();
  void ToStartState();
  void Report(std::uint32_t message, QStringView text);

  const bool batch_;
  std::uint32_t openingText_ = kTextWaiting;
  ProgressModel model_;
  QTimer timer_;
  QLabel* text_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* finish_ = nullptr;
};

}  // namespace ui
