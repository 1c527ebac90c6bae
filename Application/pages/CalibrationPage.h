// The Calibration page: calibrates every listed frame at once through the
// calibration window, fine-tunes the selected frame's four stretches (sent
// live, written into its record when the page goes), resets them, and opens
// the whiteboard shortcut-icon editor.
#pragma once
#include <QRect>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "device/Clock.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "pagelogic/AutoResetEvent.h"
#include "pagelogic/TouchDevice.h"
#include "shell/TabPage.h"

class QPushButton;
class QGroupBox;
class QFrame;

namespace cal {

// Control ids of the page.
inline constexpr int kIdCalibrate = 1038;
inline constexpr int kIdFineTuning = 1065;
inline constexpr int kIdScreenFrame = 1030;
inline constexpr int kIdLeftOut = 1018;
inline constexpr int kIdLeftIn = 1019;
inline constexpr int kIdRightIn = 1042;
inline constexpr int kIdRightOut = 1043;
inline constexpr int kIdTopOut = 1014;
inline constexpr int kIdTopIn = 1040;
inline constexpr int kIdBottomIn = 1041;
inline constexpr int kIdBottomOut = 1012;
inline constexpr int kIdReset = 1044;
inline constexpr int kIdShortcutIcons = 1073;

// Status texts of the page.
inline constexpr std::uint32_t kTextNoDevice = 159;
inline constexpr std::uint32_t kTextCalibrated = 212;
inline constexpr std::uint32_t kTextTuningReset = 216;
inline constexpr std::uint32_t kTextTuningLimit = 217;
inline constexpr std::uint32_t kTextTuningFailed = 218;
inline constexpr std::uint32_t kTextNoPlacement = 2101;
inline constexpr std::uint32_t kTextCalWindowFailed = 2102;

// Pauses of the calibration thread, in ms.
inline constexpr std::uint32_t kPollPauseMs = 33;
inline constexpr std::uint32_t kWritePauseMs = 100;
inline constexpr std::size_t kTouchStorageBytes = 1024;

// The shortcut-icon editor as the page opens it. run: modal, over the device
// and its working record (read under the page lock; the editor itself runs
// without it); returns when the editor has closed. closeForRemoval: called on
// a device removal while run is inside; stops the editor's touch reader and
// closes it, so that run returns. Without run the button opens nothing.
struct ShortcutEditorHook {
  std::function<void(const std::shared_ptr<ui::TouchDevice>& device, const dev::DevConfig& record)> run;
  std::function<void()> closeForRemoval;
};

class CDlgTuning final : public ui::TabPage {
  Q_OBJECT
 public:
  // sleeper: the calibration thread's pauses.
  explicit CDlgTuning(dev::Sleeper& sleeper = dev::SystemSleeper(), QWidget* parent = nullptr);
  ~CDlgTuning() override;

  void SetShortcutEditor(ShortcutEditorHook hook) { shortcutEditor_ = std::move(hook); }
  // UI thread: runs one device step under the page lock (the editor's write).
  void RunUnderPageLock(const std::function<void()>& step);

  bool Calibrating() const { return calibrating_; }
  // A calibration thread was started and has not been joined yet.
  bool ThreadActive() const { return thread_.joinable(); }
  // The hidden frame the arrows sit around (page coordinates).
  QRect FrameRect() const { return frameRect_; }

 protected:
  void OnPanelMessage(const ui::PanelEvent& e) override;
  void OnLanguageChanged() override;
  void paintEvent(QPaintEvent* e) override;

 private:
  enum Side : std::uint8_t { SideLeft, SideRight, SideTop, SideBottom };

  // The selected entry: the page's one way to it.
  std::shared_ptr<ui::TouchDevice> SelectedEntry() const;
  // Every listed entry, in list order.
  std::vector<std::shared_ptr<ui::TouchDevice>> ListedEntries() const;

  void BuildControls();
  void PlaceArrows();
  void OnBnClickedCalibration();
  // Whether the window opened; a failure has said why.
  bool StartCalibration();
  void OnArrow(Side side, int delta);
  void OnBnClickedReset();
  void OnBnClickedShortcutIcons();
  void OnCalWindowClosed();
  void OnDevChanged();
  void OnDevRemoved();
  void OnThreadEnded();
  void SaveFineTuning();
  void RunCalibrationThread(QObject* mainDialog);
  void SetMainDialogShown(bool shown);
  // UI thread: takes the page lock, keeping the windows answering.
  void LockPage();

  dev::Sleeper& sleeper_;
  ShortcutEditorHook shortcutEditor_;
  bool shortcutOpen_ = false;

  QPushButton* calibrate_ = nullptr;
  QGroupBox* group_ = nullptr;
  QFrame* frame_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* shortcut_ = nullptr;
  QRect frameRect_;

  bool calibrating_ = false;
  bool starting_ = false;  // inside the Calibration button's handler
  std::atomic<bool> run_{false};
  std::atomic<bool> threadDone_{true};
  std::thread thread_;
  ui::AutoResetEvent lock_{true};
  // The entries the calibration thread works on: changed only under the page lock.
  std::vector<std::shared_ptr<ui::TouchDevice>> calDevices_;
  std::vector<dev::TouchPoint> touchStorage_;
  dev::TouchPointList touchPoints_{};
};

}  // namespace cal
