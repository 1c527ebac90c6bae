// The Advanced page: loads a firmware image (QTS) and/or a scan pattern (QSP),
// checks them in full and writes them to the selected frame (Update) or, in
// batch mode, to it and to every frame plugged in afterwards (Batch Update),
// with the progress dialog in front meanwhile.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

#include "device/Clock.h"
#include "pagelogic/UpdateRun.h"
#include "shell/TabPage.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class CDlgProgress;
class PageDialogs;

class CDlgTools : public TabPage {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 138;
  static constexpr int kIdGroup = 1056;
  static constexpr int kIdQtsLabel = 1057;
  static constexpr int kIdQspLabel = 1058;
  static constexpr int kIdQtsPath = 1036;
  static constexpr int kIdQspPath = 1035;
  static constexpr int kIdBrowseQts = 1009;
  static constexpr int kIdClearQts = 1010;
  static constexpr int kIdBrowseQsp = 1013;
  static constexpr int kIdClearQsp = 1011;
  static constexpr int kIdUpdate = 1033;
  static constexpr int kIdBatchUpdate = 1032;

  // dialogs: where the open-file dialogs come from (none: the desktop's).
  explicit CDlgTools(PageDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~CDlgTools() override;

  // What the threads' pauses and polls wait on (the system's by default).
  void SetSleeper(dev::Sleeper* sleeper) { sleeper_ = sleeper; }

  void OnBnClickedBrowseQts();
  void OnBnClickedClearQts();
  void OnBnClickedBrowseQsp();
  void OnBnClickedClearQsp();
  void OnBnClickedUpdate();
  void OnBnClickedBatchUpdate();

  // The file checked in full; the status line tells the outcome.
  bool LoadQtsFile(const QString& path);
  bool LoadQspFile(const QString& path);

  const UpdateImages& Images() const { return state_.images; }
  // The progress dialog of the running Update or Batch Update, or none.
  CDlgProgress* Progress() const { return m_pProgress; }

 protected:
  void OnPanelMessage(const PanelEvent& e) override;
  void OnLanguageChanged() override { UpdateTexts(); }

 private:
  class Bridge;

  void BuildControls();
  void UpdateTexts();
  void UpdateButtons();
  void Run(bool batch);
  void OnDevRemoved(std::uintptr_t wParam);

  PageDialogs& dialogs_;
  dev::Sleeper* sleeper_;
  UpdateState state_;
  std::thread thread_;
  std::atomic<bool> threadDone_{true};
  CDlgProgress* m_pProgress = nullptr;

  QGroupBox* group_ = nullptr;
  QLabel* qtsLabel_ = nullptr;
  QLabel* qspLabel_ = nullptr;
  QLineEdit* qtsPath_ = nullptr;
  QLineEdit* qspPath_ = nullptr;
  QPushButton* update_ = nullptr;
  QPushButton* batchUpdate_ = nullptr;
};

}  // namespace ui
