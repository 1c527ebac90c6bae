// The Status page: the selected frame's report (identity, versions, status
// words), copied or saved as a UTF-16 text file, its one-line summary for the
// QR window, and the hidden service commands of the password field.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/Clock.h"
#include "pagelogic/AutoResetEvent.h"
#include "pagelogic/ServiceCommands.h"
#include "pagelogic/TouchDevice.h"
#include "shell/TabPage.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {

class PageDialogs;

class CDlgStatue : public TabPage {
  Q_OBJECT
 public:
  static constexpr int kIdLabel = 1071;
  static constexpr int kIdReport = 1026;
  static constexpr int kIdCommand = 1072;
  static constexpr int kIdCopy = 1046;
  static constexpr int kIdSaveAs = 1011;
  static constexpr int kIdOpenLocation = 1047;

  // The servicing-interface editor over the record's QCF text, run modally
  // with `parent` as its parent: the edited text when the user leaves with
  // Save, none on Cancel.
  using ServicingEditor = std::function<std::optional<std::string>(QWidget* parent, const std::string& text)>;

  // sleeper: the pauses between the report's reads; dialogs: none for the desktop's.
  explicit CDlgStatue(dev::Sleeper& sleeper = dev::SystemSleeper(), PageDialogs* dialogs = nullptr,
                      QWidget* parent = nullptr);

  // Without an editor the editor commands do nothing.
  void SetServicingEditor(ServicingEditor editor) { editor_ = std::move(editor); }

  // Reads the selected frame and rebuilds report, summary and the report edit;
  // without a frame or its information everything stays as it was.
  void BuildStatusReport();
  void OnBnClickedCopy();
  void OnBnClickedSaveAs();
  void OnBnClickedOpenFileLocation();
  // Every change of the command field.
  void OnEnChangeStatusCode(const QString& text);

  const std::u16string& Report() const { return m_report; }
  const std::u16string& Summary() const { return m_summary; }
  const QString& FileName() const { return m_fileName; }
  const QString& SavedPath() const { return m_savedPath; }
  bool IsShown() const { return m_shown; }

 protected:
  void OnPanelMessage(const PanelEvent& e) override;
  void OnLanguageChanged() override;

 private:
  enum class Outcome : std::uint8_t { ReadFailed, WriteFailed, Written };

  std::shared_ptr<TouchDevice> SelectedFrame() const;
  void UpdateTexts();
  void LayoutCommandRow();
  void OnDevRemoved(std::uintptr_t index);
  // A Yes/No question with an empty caption; true for Yes.
  bool AskYes(const QString& text);
  // An OK box with the stop or the information icon.
  void Tell(bool stop, const QString& text, const QString& caption = QString());

  void RunCommand(ServiceCommand command);
  void RunRestart(ServiceCommand command);
  void RunMouseProtocol();
  void RunServicingEditor();
  void RunQrWindow();
  void RunReset(ServiceCommand command);
  // The record written: the entry's tuning is in step with it again.
  static void RecordWritten(TouchDevice& entry, const dev::DevConfig& cfg);

  dev::Sleeper& sleeper_;
  PageDialogs& dialogs_;
  ServicingEditor editor_;

  QLabel* label_ = nullptr;
  QPlainTextEdit* reportEdit_ = nullptr;
  QLineEdit* codeEdit_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* saveAs_ = nullptr;
  QPushButton* openLocation_ = nullptr;

  AutoResetEvent m_hLock{true};
  std::shared_ptr<TouchDevice> m_pStatusDev;
  bool m_shown = false;
  std::u16string m_report;
  std::u16string m_summary;
  QString m_fileName;
  QString m_savedPath;
  // Removals seen so far: a command whose box or editor saw one writes nothing.
  std::uint64_t removals_ = 0;
};

}  // namespace ui
