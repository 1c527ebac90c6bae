// The program's only top-level window: device selector, "Language" link, the
// tab pages and the coloured status line. Its modal loop is the main loop.
#pragma once
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/Clock.h"
#include "pagelogic/BuildOptions.h"
#include "pagelogic/DeviceListController.h"
#include "pagelogic/StatusLine.h"
#include "pagelogic/TabPageTable.h"
#include "platform/DeviceMonitor.h"
#include "shell/DeviceList.h"
#include "shell/PanelEvent.h"

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QTabWidget;
class QSocketNotifier;

namespace ui {

class CompanionServices;

class CPelmorixPanelDlg : public QDialog, private DeviceListListener {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kCmdPrevPage = 32773;
  static constexpr std::uint32_t kCmdNextPage = 32774;
  static constexpr int kTimerPeriodMs = 300;

  // pages: the six page objects (deleted when the dialog goes); services may be none;
  // userLangId: the user's UI language, which chooses the start language.
  CPelmorixPanelDlg(TabPageTable& pages, const BuildOptions& options, CompanionServices* services, dev::Clock& clock,
                    std::uint16_t userLangId, QWidget* parent = nullptr);
  // The same with the frames of `devices` (the first form has none).
  CPelmorixPanelDlg(TabPageTable& pages, const BuildOptions& options, CompanionServices* services, dev::Clock& clock,
                    std::uint16_t userLangId, const DeviceSources& devices, QWidget* parent = nullptr);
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

  // The device list and its selection, which the combo box shows.
  DeviceListController& Devices() { return *devices_; }
  const DeviceListController& Devices() const { return *devices_; }
  // An arrival or removal, from the monitor or a test's frame source.
  void OnDeviceChange(const plat::DeviceEvent& event);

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
  // An error is about what the user did before: a new action, another page
  // or another frame takes it down.
  void DismissError();
  void SyncLanguageChecks();

  // Device list hooks: registration of arrival/removal notifications and the
  // user's pick in the combo box.
  void RegisterDeviceNotifications();
  void UnregisterDeviceNotifications();
  void OnDeviceSelectionChanged(int index);
  void OnMonitorReadable();
  // What the device list tells: the combo box follows it, the pages hear it.
  void OnEntryAdded(const Entry& entry) override;
  void OnEntryRemoved(std::size_t item) override;
  void OnDevicesChanged() override;
  void OnDeviceArrived() override;
  void OnRemoving(const Entry& entry) override;
  void OnStatus(std::uint32_t stringId, std::uint8_t severity, std::intptr_t lParam) override;
  void ShowSelection();

  TabPageTable& table_;
  BuildOptions options_;
  CompanionServices* services_;
  dev::Clock& clock_;
  DeviceSources sources_;
  std::unique_ptr<DeviceListController> devices_;
  QSocketNotifier* monitorNotifier_ = nullptr;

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
