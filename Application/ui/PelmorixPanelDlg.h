// The program's only top-level window: device selector, "Language" link, the
// tab pages and the coloured status line. Its modal loop is the main loop.
#pragma once
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/Clock.h"
#include "platform/DeviceMonitor.h"
#include "ui/BuildOptions.h"
#include "ui/DeviceList.h"
#include "ui/PanelEvent.h"
#include "ui/StatusLine.h"
#include "ui/TabPageTable.h"

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QTabWidget;
class QSocketNotifier;

namespace ui {

class CompanionServices;

class CPelmorixPanelDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kCmdPrevPage = 32773;
  static constexpr std::uint32_t kCmdNextPage = 32774;
  static constexpr int kTimerPeriodMs = 300;
  static constexpr std::uint32_t kIdNoDevice = 159;

  // pages: the six page objects (deleted when the dialog goes); services may be none;
  // userLangId: the user's UI language, which chooses the start language.
  CPelmorixPanelDlg(TabPageTable& pages, const BuildOptions& options, CompanionServices* services,
                    dev::Clock& clock, std::uint16_t userLangId, QWidget* parent = nullptr);
  // The same with the frames of `devices` (the first form has none).
  CPelmorixPanelDlg(TabPageTable& pages, const BuildOptions& options, CompanionServices* services,
                    dev::Clock& clock, std::uint16_t userLangId, const DeviceSources& devices,
                    QWidget* parent = nullptr);
  ~CPelmorixPanelDlg() override;

  // To every created page: posted, or sent (UI thread) so that it has been handled on return.
  void BroadcastToPages(std::uint32_t message, std::uintptr_t wParam, bool send);
  // A second instance asked for the window.
  void BringToFront();

  void SelectNextTab();
  void SelectPrevTab();
  int CurrentTab() const { return curTab_; }
  const std::vector<TabPageInfo>& Pages() const { return pages_; }

  // A language menu command (32769-32771).
  void OnLanguageCommand(std::uint32_t commandId);
  std::uint16_t LangId() const { return langId_; }
  QMenu* LanguageMenu() const { return langMenu_; }

  // Timer 1, every 300 ms.
  void OnTimer();
  const StatusLineModel& StatusLine() const { return status_; }

  QComboBox* DeviceCombo() const { return combo_; }

  // Device list. Adds the frame interface `path` (opened at `node`): true when
  // an opened entry with readable information was added.
  bool AddTouchDevice(const std::u16string& path, const std::filesystem::path& node);
  // True when an entry with that path existed; it is closed once every page
  // has handled WM_DEV_REMOVED.
  bool RemoveTouchDevice(const std::u16string& path);
  // An arrival or removal, from the monitor or a test's frame source.
  void OnDeviceChange(const plat::DeviceEvent& event);
  const TouchDeviceList& Devices() const { return devices_; }
  // While WM_DEV_REMOVED is being handled: the entry that goes; else none.
  // Pages tell their own entry from it by m_id, which never repeats.
  const std::shared_ptr<TouchDevice>& RemovingDevice() const { return removing_; }

  void accept() override;
  void reject() override;

 protected:
  void customEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnInitDialog(std::uint16_t userLangId);
  void BuildControls();
  void OnTabChanged(int index);
  void OnShowStatus(std::uintptr_t wParam, std::intptr_t lParam);
  void OnLanguageChanged(std::uint16_t langId);
  void UpdateTexts();
  void ShowStatusText();
  void SyncLanguageChecks();

  // Device list hooks: registration of arrival/removal notifications, the
  // devices present at start-up, the selection change, and closing them all.
  void RegisterDeviceNotifications();
  void UnregisterDeviceNotifications();
  void AddPresentDevices();
  void OnDeviceSelectionChanged(int index);
  void CloseAllDevices();
  void OnMonitorReadable();
  // Step 8 of adding: a '?' entry that stays until its interface goes.
  void AddFailedDevice(const std::u16string& lowerPath, std::uint8_t state, std::unique_ptr<dev::HidDevice> hid);

  TabPageTable& table_;
  BuildOptions options_;
  CompanionServices* services_;
  dev::Clock& clock_;
  DeviceSources sources_;
  TouchDeviceList devices_;
  std::shared_ptr<TouchDevice> removing_;
  QSocketNotifier* monitorNotifier_ = nullptr;
  // Read but not yet handled, in arrival order; set while they are handled.
  std::deque<plat::DeviceEvent> pendingEvents_;
  bool handlingEvents_ = false;

  QLabel* icon_ = nullptr;
  QComboBox* combo_ = nullptr;
  QLabel* link_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QMenu* langMenu_ = nullptr;
  std::vector<QAction*> langActions_;
  QTimer timer_;

  std::vector<TabPageInfo> pages_;
  int curTab_ = -1;
  std::uint32_t langCommand_ = 0;
  std::uint16_t langId_ = 0;
  StatusLineModel status_;
};

}  // namespace ui
