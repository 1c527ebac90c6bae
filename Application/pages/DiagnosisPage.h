// The Diagnosis page: records up to 3,000 raw frames of the selected frame
// on a thread of its own, saves them as a QD file and, where the build shows
// the sensors group, opens the Sensors Performance window.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "device/Clock.h"
#include "pagelogic/DiagnosisRun.h"
#include "shell/TabPage.h"

class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

class CDlgCalibrate : public TabPage {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 131;
  static constexpr int kIdGroup = 1062;
  static constexpr int kIdText = 1063;
  static constexpr int kIdBar = 1053;
  static constexpr int kIdStart = 1015;
  static constexpr int kIdSaveAs = 1011;
  static constexpr int kIdOpenLocation = 1017;
  static constexpr int kIdNotice = 1064;
  static constexpr int kIdSensorsGroup = 1014;
  static constexpr int kIdView = 1016;

  // Makes the Sensors Performance window, run modally by View: parent page,
  // the main dialog's device combo box and the page's language. May return none.
  using ViewFactory =
      std::function<std::unique_ptr<QDialog>(QWidget* parent, QComboBox* devices, std::uint16_t langId)>;
  // Asks for the file to save to (default name given); empty when cancelled.
  using SaveFileChooser = std::function<QString(QWidget* parent, const QString& defaultName)>;
  // Shows a saved file in the file manager.
  using FileRevealer = std::function<void(const QString& path)>;

  // tabMask: the build's tab mask; bit 6 shows the sensors group and its View button.
  explicit CDlgCalibrate(std::uint8_t tabMask, QWidget* parent = nullptr);
  ~CDlgCalibrate() override;

  // The composition root's window for View; without one View does nothing.
  void SetViewFactory(ViewFactory factory) { viewFactory_ = std::move(factory); }
  void SetSaveFileChooser(SaveFileChooser chooser) { chooser_ = std::move(chooser); }
  void SetFileRevealer(FileRevealer revealer) { revealer_ = std::move(revealer); }
  // What the thread's pauses wait on (the system's by default).
  void SetSleeper(dev::Sleeper* sleeper) { sleeper_ = sleeper; }

  void OnBnClickedStart();
  void OnBnClickedSaveAs();
  void OnBnClickedOpenFileLocation();
  void OnBnClickedView();

  bool IsRecording() const { return recording_; }
  // A diagnosis thread not joined yet.
  bool HasThread() const { return thread_.joinable(); }
  // The last recording once its thread is joined (none before the first, or after a failed start).
  const sensor::DiagRecorder* Recorder() const { return thread_.joinable() ? nullptr : state_.recorder.get(); }
  const QString& SavedPath() const { return savedPath_; }

 protected:
  void OnPanelMessage(const PanelEvent& e) override;
  void OnLanguageChanged() override { UpdateTexts(); }

 private:
  class Bridge;

  void BuildControls(bool sensors);
  void UpdateTexts();
  void FitButtons();
  void Start();
  void Stop();
  void ShowIdle(bool generated);
  // Save As and the generated text of the last recording, when it is the
  // selected frame's (or its frame is gone); else neither.
  void ShowRecording();
  bool RecordedFrameShown() const;
  void JoinThread();
  void OnThreadEnded(std::uint32_t generation, DiagEnd why);
  void OnDevArrived(std::uintptr_t wParam, std::intptr_t lParam);
  void OnDevRemoved(std::uintptr_t wParam, std::intptr_t lParam);
  // The device Start records: the main dialog's selection.
  std::shared_ptr<TouchDevice> SelectedDiagDevice() const;
  // Whether the WM_DEV_REMOVED being handled is about `device`.
  bool IsRemovedDevice(const TouchDevice& device, std::uintptr_t wParam) const;

  const bool sensors_;
  DiagnosisState state_;
  std::thread thread_;
  std::atomic<bool> threadDone_{true};
  bool joining_ = false;
  bool recording_ = false;  // m_recording: UI thread only
  std::uint32_t generation_ = 0;
  std::u16string fileName_;
  std::uint64_t recordedId_ = 0;  // the entry the last recording was made on
  QString savedPath_;
  QDialog* view_ = nullptr;  // m_pView, while View runs it
  ViewFactory viewFactory_;
  SaveFileChooser chooser_;
  FileRevealer revealer_;
  dev::Sleeper* sleeper_;

  QGroupBox* group_ = nullptr;
  QLabel* text_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* saveAs_ = nullptr;
  QPushButton* openLocation_ = nullptr;
  QLabel* notice_ = nullptr;
  QGroupBox* sensorsGroup_ = nullptr;
  QPushButton* viewButton_ = nullptr;
};

// Saving: a save dialog for QD files with the overwrite prompt.
QString ChooseQdFile(QWidget* parent, const QString& defaultName);
// The file manager's window with the file selected; else the folder opened.
void RevealInFileManager(const QString& path);

}  // namespace ui
