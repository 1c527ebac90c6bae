// The whiteboard shortcut-icon editor: per side of the frame the icons'
// count, size, spacing and action (a key combination or a message), read from
// the frame's record, saved into a working copy per side and written to the
// frame on OK. Opened modally by the Calibration page.
#pragma once
#include <QDialog>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "device/DevConfig.h"
#include "pagelogic/ShortcutIcons.h"
#include "pagelogic/TouchDevice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QKeyEvent;

namespace ui {

class PageDialogs;

// Control ids.
inline constexpr int kIdIconsCalibration = 1000;
inline constexpr int kIdEditorOk = 1003;
inline constexpr int kIdRead = 1009;
inline constexpr int kIdSave = 1019;
inline constexpr int kIdIconWidth = 1053;
inline constexpr int kIdAllSpacing = 1170;
inline constexpr int kIdIconHeight = 1206;
inline constexpr int kIdCheckLeft = 1207;
inline constexpr int kIdCheckRight = 1208;
inline constexpr int kIdCheckTop = 1209;
inline constexpr int kIdCheckBottom = 1210;
inline constexpr int kIdSideCombo = 1211;
inline constexpr int kIdIconCount = 1212;
inline constexpr int kIdAllType = 1213;

// One grid row's control ids: type combo, value edit, spacing label, spacing edit, mm label.
struct IconRowIds {
  int type, value, spacingLabel, spacing, mm;
};
extern const std::array<IconRowIds, kMaxIcons> kIconRowIds;

// What the editor asks of its surroundings. The message and icon-calibration
// dialogs open from the editor with the editor as their parent, so that a
// removal closes them with it.
struct ShortcutEditorServices {
  PageDialogs* dialogs = nullptr;  // none: the desktop's message boxes
  // The message dialog over a row, modal; true when it ended with OK.
  std::function<bool(QWidget* editor, IconRow& row)> messageDialog;
  // The icon calibration, modal, over the ticked sides and the working record.
  std::function<void(QWidget* editor, std::uint8_t sideFlags, dev::DevConfig& work)> iconCalibration;
  // The touch reader's body, run on its own thread from WM_TOUCH_READER_START
  // (wParam the asking dialog) while `run` holds.
  std::function<void(const std::shared_ptr<TouchDevice>& device, const dev::DevConfig& record,
                     const std::atomic<bool>& run, QObject* dialog)>
      touchReader;
  // Runs a device step under the opener's page lock; none: runs it directly.
  std::function<void(const std::function<void()>& step)> underPageLock;
};

class CDlgShutcutConfig final : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgShutcutConfig(ShortcutEditorServices services = {});
  ~CDlgShutcutConfig() override;

  // The device and its record, before the run.
  void SetDevice(std::shared_ptr<TouchDevice> device, const dev::DevConfig& record);
  // Texts, limits and the first side read; exec runs it once itself.
  void OnInitDialog();
  int exec() override;
  // The whole editor when the area (a screen's free part) holds it; else as
  // much as it holds, the settings scrolling above an OK row that stays in
  // sight. OnInitDialog fits it to its screen.
  void FitTo(const QRect& available);

  // A removal: stops the touch reader and closes the dialogs opened from
  // here; nothing is written after it. The buffers stay until destruction.
  void CloseShutcutConfig();

  const dev::DevConfig& DeviceRecord() const { return *m_pDevConfig; }
  const dev::DevConfig& WorkRecord() const { return *m_pWorkConfig; }
  const IconRow& Row(int r) const { return m_aRows[static_cast<std::size_t>(r)]; }
  std::uint8_t SideFlags() const { return m_nSideFlags; }
  int IconCount() const { return m_nIconCount; }
  bool ReaderRunning() const { return m_hReaderThread.joinable(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  struct RowControls {
    QComboBox* type = nullptr;
    QLineEdit* value = nullptr;
    QLabel* spacingLabel = nullptr;
    QLineEdit* spacing = nullptr;
    QLabel* mm = nullptr;
  };

  void BuildControls();
  // A label whose text is string textId, set with the other texts.
  QLabel* TextLabel(QWidget* parent, std::uint32_t textId);
  void FillSideCombo();
  void OnCbnSelchangeSide();
  void ShowIconRows(bool clearSpacing);
  void OnEnChangeIconCount();
  void OnEnChangeIconWidth();
  void OnEnChangeIconHeight();
  void OnNumberChanged(QLineEdit* edit, int& value, int max, bool rows);
  void OnCbnSelchangeAllType();
  void OnEnChangeAllSpacing();
  void SetIconType(int r);
  void OnBnClickedRead();
  void OnBnClickedSave();
  void OnBnClickedOk();
  void OnBnClickedIconsCalibration();
  void OnTouchReaderStart(QObject* dialog);
  void OnTouchReaderStop();
  bool CaptureKeyPress(int r, QKeyEvent* e);
  void OpenMessageDialog(int r);
  // The side code of the selected side, or 0xFF.
  std::uint8_t SelectedSide() const;
  void Warn(const QString& text, const QString& caption);
  int RowOf(QObject* valueEdit) const;

  ShortcutEditorServices services_;
  PageDialogs& dialogs_;
  std::shared_ptr<TouchDevice> m_pDevice;
  std::unique_ptr<dev::DevConfig> m_pDevConfig;
  std::unique_ptr<dev::DevConfig> m_pWorkConfig;
  std::uint8_t m_nSideFlags = 0;
  int m_nIconCount = 0;
  int m_nIconWidth = 0;
  int m_nIconHeight = 0;
  std::array<IconRow, kMaxIcons> m_aRows{};
  bool initDone_ = false;
  bool closing_ = false;             // removed: nothing more reaches the device
  int changeDepth_ = 0;              // a handler's own put-back runs it once more, no further
  std::vector<std::uint32_t> held_;  // virtual keys held in a value edit

  std::thread m_hReaderThread;
  std::atomic<bool> m_bReaderRun{false};
  std::atomic<bool> readerDone_{true};

  QCheckBox* sides_[4] = {};  // left, right, top, bottom
  QComboBox* sideCombo_ = nullptr;
  QLineEdit* count_ = nullptr;
  QLineEdit* width_ = nullptr;
  QLineEdit* height_ = nullptr;
  QComboBox* allType_ = nullptr;
  QLineEdit* allSpacing_ = nullptr;
  QPushButton* read_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* calibrate_ = nullptr;
  QPushButton* ok_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::vector<std::pair<QLabel*, std::uint32_t>> labelTexts_;
  std::vector<QWidget*> sideControls_;  // enabled with a side selected
  std::array<RowControls, kMaxIcons> rows_{};
};

// A key as a virtual key: from the X11/evdev scan code when there is one
// (layout-independent), else from the Qt key and the keypad flag; 0 when none.
std::uint32_t VirtualKeyOf(const QKeyEvent& e);

}  // namespace ui
