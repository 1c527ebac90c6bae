// The calibration window: one frameless, stay-on-top widget over the area of
// the program's one calibration session. It converts keys, mouse and the
// 33 ms timer into session calls and puts the composed picture on screen;
// touches never come from the window system but from the Calibration page's
// polling thread (FeedCalTouch).
#pragma once
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calibration/CalSession.h"
#include "device/Clock.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"

namespace cal {

// The first start-up step: the session over `clock`, and on a Wayland
// session the X11 platform when it is there (a Wayland window cannot place
// itself on a monitor). Call before the application object exists.
void InitCalWindowModule(dev::Clock& clock = dev::SystemClock());
// The last exit step: cancels a run, closes its window and frees its lists.
void ExitCalWindowModule();

// False where no window can place itself (a Wayland platform).
bool CalWindowCanPlace();
// The desktop's screens in native pixels, in the platform's order.
std::vector<CalScreen> DesktopScreens();

// UI thread. Opens the window on the first area; `owner` receives
// WM_CALWINDOW_CLOSED with the state (1 complete, 3 cancelled) when it has
// closed. False with nothing open when there is no screen or no window.
bool OpenCalWindow(QObject* owner);
// Any thread: one touch-point report of device `key`; false when no window is open.
bool FeedCalTouch(const dev::TouchPointList& report, std::uint8_t key);
// After WM_CALWINDOW_CLOSED: the device's new CalRects into `record`.
bool TakeCalResult(dev::DevConfig& record, std::uint8_t key, std::u16string* monitorName = nullptr);
// UI thread: aborts the run; the window is gone on return and the owner
// still receives WM_CALWINDOW_CLOSED with 3. Always true.
bool CloseCalWindow();

// The module's session, and the window while one is open (none otherwise).
CalSession& CalWindowSession();
class CalWindowQt;
CalWindowQt* OpenCalWindowWidget();

class CalWindowQt final : public QWidget, public CalWindowHost {
  Q_OBJECT
 public:
  CalWindowQt(CalSession& session, QObject* owner);
  ~CalWindowQt() override;

  // Every region restored ('r') or presented ('p'), for a test to watch.
  std::function<void(char op, const CalBox& region)> blitObserver;
  const QImage& Picture() const { return picture_; }
  QTimer& Timer() { return timer_; }

  // CalWindowHost
  bool Create(const CalBox& area) override;
  void Place(const CalBox& area) override;
  void Move(std::int32_t x, std::int32_t y) override;
  void Draw(const std::function<void(CalCanvas&, CalBlitter&)>& draw) override;
  void FreePictures() override;
  void Show() override;
  void HideAndPostClose() override;
  void StopTimer() override;
  void SetCursor(CalCursor shape) override;
  void NotifyClosed(std::uint8_t state) override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void SetArea(const CalBox& area);
  QPoint NativeLocal(const QPointF& p) const;

  CalSession& session_;
  QObject* owner_;
  QTimer timer_;
  QImage background_;
  QImage picture_;
  double ratio_ = 1.0;  // native pixels per logical pixel of the area's screen
};

}  // namespace cal
