// The Sensors Performance window: the selected frame's raw frames through
// the touch engine of its series on a frame thread, drawn as sensors, levels
// and a verdict; with Space (builds with the keys) the finger traces of the
// touches the desktop receives. Opened modally by the Diagnosis page.
#pragma once
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "device/Clock.h"
#include "drawing/SectionMaker.h"
#include "pagelogic/BuildOptions.h"
#include "pagelogic/SensorTexts.h"
#include "pagelogic/TouchDevice.h"
#include "sensorwindow/FingerTraces.h"

class QComboBox;

namespace ui {

class ViewSession;
class PanelEvent;

struct ViewWindowDeps {
  dev::Clock* clock = nullptr;                // none: the system's
  dev::Sleeper* sleeper = nullptr;            // none: the system's
  drawing::SectionMaker* sections = nullptr;  // none: the platform's shared sections
  const BuildOptions* options = nullptr;      // none: the program's own
  // The device the combo box selects, and the one a WM_DEV_REMOVED is about;
  // none: the main dialog's device list behind the combo box.
  std::function<std::shared_ptr<TouchDevice>()> selected;
  std::function<std::shared_ptr<TouchDevice>()> removing;
  QSize clientSize;  // empty: maximised on the screen
  // How often a frame's picture is drawn at most; none: the screen's refresh interval.
  std::optional<std::uint32_t> displayIntervalMs;
  // The close question about the test log; none: a message box.
  std::function<bool(QWidget* parent, const QString& text)> askSaveLog;
  // Where test logs go first ("log" beside it); empty: the program's folder.
  std::filesystem::path programDir;
  // Where they go when that cannot be written ("log" in it); empty: the
  // user's application data folder.
  std::filesystem::path dataDir;
  // Where the window says where a log went; none: the main dialog's status line.
  std::function<void(std::uint32_t stringId, std::uint8_t kind)> showStatus;
};

class CDlgView : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 264;
  static constexpr std::uint16_t kLangChineseId = 2052;

  CDlgView(QWidget* parent, QComboBox* devices, std::uint16_t langId, ViewWindowDeps deps = {});
  ~CDlgView() override;

  // The window's handlers, public for tests.
  void OnDevArrived();
  void OnDevRemoved();
  void ToggleRunMode();
  void BlitView();

  ViewSession& Session() { return *session_; }
  std::uint8_t DisplayMode() const;
  bool Grid() const { return grid_; }
  bool RestartOnClose() const { return restartOnClose_; }
  const FingerTraces& Traces() const { return traces_; }
  // The picture the window shows in the frame display (a copy, under the bitmap lock).
  QImage ShownFrame() const;
  // The last written test log, empty before the first.
  const std::filesystem::path& LastLog() const { return lastLog_; }
  std::uint32_t ResultForLog() const;
  bool RefreshTimerActive() const { return refresh_.isActive(); }

  void accept() override {}  // Enter never closes the window
  void reject() override;    // Esc, the close box, a right click
  void done(int r) override;

 protected:
  bool event(QEvent* e) override;
  void customEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  class Output;
  friend class Output;

  std::shared_ptr<TouchDevice> SelectedDevice() const;
  bool IsTakenKey(const QKeyEvent& e) const;
  int GridSpacingOfScreen() const;
  void RedrawTraces();
  // Lays the shown frame out again for a client area of `size`: a new run
  // of the same device over pictures of that size.
  void Relayout(QSize size);
  // Writes the shown device's test log (nothing without a serial number).
  void WriteLog();
  void Shutdown();

  QComboBox* devices_;
  const std::uint16_t langId_;
  const ViewLanguage lang_;
  ViewWindowDeps deps_;
  BuildOptions options_;
  dev::Clock& clock_;
  dev::Sleeper& sleeper_;
  QSize client_;

  mutable std::mutex bitmapMutex_;
  // The frame thread draws into one picture while the frame display paints
  // the other; it hands a picture over by changing `shown_` under bitmapMutex_.
  std::array<QImage, 2> pictures_;
  std::size_t shown_ = 0;
  // Pictures handed over; the window repaints at the screen's pace when it moved.
  std::atomic<std::uint32_t> published_{0};
  std::uint32_t painted_ = 0;
  std::unique_ptr<Output> output_;
  std::unique_ptr<ViewSession> session_;
  QTimer refresh_;
  QTimer display_;
  FingerTraces traces_;
  bool grid_ = false;
  bool restartOnClose_ = false;
  bool shutDown_ = false;
  bool relayingOut_ = false;
  std::filesystem::path lastLog_;
};

}  // namespace ui
