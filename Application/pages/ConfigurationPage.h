// The Configuration page: export the selected frame's configuration into
// memory or a QCF file, and import it (or a chosen file) into the selected
// frame or, in batch mode, into each frame plugged in meanwhile.
#pragma once
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "device/Clock.h"
#include "pagelogic/ConfigPageLogic.h"
#include "shell/TabPage.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class CDlgProgress;
}

namespace config {

class CDlgSettings : public ui::TabPage {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 132;
  static constexpr int kIdExportGroup = 1048;
  static constexpr int kIdExport = 1030;
  static constexpr int kIdSaveAs = 1011;
  static constexpr int kIdOpenFileLocation = 1047;
  static constexpr int kIdImportGroup = 1049;
  static constexpr int kIdPathLabel = 1050;
  static constexpr int kIdPath = 1051;
  static constexpr int kIdBrowse = 1029;
  static constexpr int kIdImport = 1052;
  static constexpr int kIdBatchImport = 1010;
  static constexpr std::uint32_t kTextStoredInMemory = 179;

  // The file dialogs and the file manager, replaceable so tests need no
  // window of their own. A chooser gives none when the user cancels.
  struct FileUi {
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const QString& defaultName)> chooseSave;
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseOpen;
    std::function<void(const std::filesystem::path& file)> showInFileManager;
  };
  static FileUi SystemFileUi();

  // sleeper: the import's pauses; stamp: the local time written records carry
  // (empty: the system's).
  explicit CDlgSettings(dev::Sleeper& sleeper = dev::SystemSleeper(), ConfigPageLogic::StampClock stamp = {},
                        QWidget* parent = nullptr);
  ~CDlgSettings() override;

  void SetFileUi(FileUi fileUi) { fileUi_ = std::move(fileUi); }
  const ConfigPageLogic& Logic() const { return logic_; }
  // The progress dialog of the import that runs, else none.
  ui::CDlgProgress* Progress() const { return progress_; }

  void OnBnClickedExport();
  void OnBnClickedSaveAs();
  void OnBnClickedOpenFileLocation();
  void OnBnClickedBrowse();
  void OnBnClickedImport();
  void OnBnClickedBatchImport();

 protected:
  void OnPanelMessage(const ui::PanelEvent& e) override;
  void OnLanguageChanged() override;

 private:
  class Sink;

  void BuildControls();
  // The one place the page learns which frame is selected.
  std::shared_ptr<ui::TouchDevice> SelectedEntry() const;
  void OnDevArrived();
  void OnDevRemoved();
  void RunImport(bool batch, std::shared_ptr<ui::TouchDevice> device);
  // A device step on a worker under the page lock, the window answering meanwhile.
  ConfigPageLogic::DeviceStep OnWorker();
  void Post(PageStatus status) const;
  void ShowPath();
  void EnableButtons();

  ConfigPageLogic logic_;
  FileUi fileUi_;
  ui::CDlgProgress* progress_ = nullptr;

  QGroupBox* exportGroup_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* saveAs_ = nullptr;
  QPushButton* openLocation_ = nullptr;
  QGroupBox* importGroup_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QLineEdit* path_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* import_ = nullptr;
  QPushButton* batchImport_ = nullptr;
};

}  // namespace config
