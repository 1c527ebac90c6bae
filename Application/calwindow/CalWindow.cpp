/*
 * Puts the calibration session on screen as a frameless Qt window and offers the program functions
 * to open, feed, close and read it. Timer ticks, keys and left-button mouse events go into the
 * session, which answers through the host calls: they place the window, compose into an off-screen
 * picture and schedule repaints that copy the picture out. One session and at most one registered
 * window are shared through a module object. Closing ends in NotifyClosed, which tells the owner
 * and lets the widget go, while the session stays for its results to be taken.
 */
#include "calwindow/CalWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <cmath>
#include <memory>

#include "calwindow/CalImageCanvas.h"
#include "pagelogic/Trace.h"
#include "shell/PanelEvent.h"
#include "strings/StringTables.h"

namespace cal {
namespace {

// The session outlives each window, so results can still be read after the close. The QPointer
// turns null by itself if the widget is destroyed.
struct Module {
  dev::Clock* clock = nullptr;
  std::unique_ptr<CalSession> session;
  QPointer<CalWindowQt> window;
};

Module& TheModule() {
  static Module m;
  return m;
}

std::u16string LoadText(std::uint32_t id) {
  char16_t buf[kCalTextMax + 1] = {};
  std::size_t len = 0;
  // A failed lookup gives an empty text, which the canvas simply does not draw.
  if (!ui::LoadLangString(id, buf, sizeof buf / sizeof buf[0], &len)) return {};
  return std::u16string(buf, len);
}

int Scaled(int v, double ratio) { return static_cast<int>(std::lround(v * ratio)); }

// Native pixels keep each screen's origin and scale its size by the screen's
// device pixel ratio (the X11 rule; 1 everywhere else this runs).
QRect NativeRect(const QScreen* s) {
  // A screen at x = 1920 with logical size 1280 x 720 and ratio 1.5 gives a native rectangle still
  // at 1920, but 1920 x 1080 in size.
  const QRect g = s->geometry();
  const double r = s->devicePixelRatio();
  return {g.x(), g.y(), Scaled(g.width(), r), Scaled(g.height(), r)};
}

// A point in a gap between screens falls back to the first screen; null comes back only when there
// is no screen at all.
const QScreen* ScreenAtNative(QPoint p) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (const QScreen* s : screens) {
    if (NativeRect(s).contains(p)) return s;
  }
  return screens.isEmpty() ? nullptr : screens.first();
}

// Needs its own search beside ScreenAtNative, because a screen's logical and native rectangles
// differ in size when its ratio is not 1.
const QScreen* ScreenAtLogical(QPoint p) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (const QScreen* s : screens) {
    if (s->geometry().contains(p)) return s;
  }
  return screens.isEmpty() ? nullptr : screens.first();
}

QRect LogicalRect(const CalBox& a, double* ratio) {
  // The centre decides the screen, so an area across two screens takes the ratio of the one under
  // its middle. With origin 1920 and ratio 1.5, x = 2070 and width 600 become 1920 + 150 / 1.5 =
  // 2020 and 400.
  const QScreen* s = ScreenAtNative(QPoint(a.x + a.w / 2, a.y + a.h / 2));
  const double r = s != nullptr ? s->devicePixelRatio() : 1.0;
  const QPoint o = s != nullptr ? s->geometry().topLeft() : QPoint();
  if (ratio != nullptr) *ratio = r;
  return {o.x() + Scaled(a.x - o.x(), 1.0 / r), o.y() + Scaled(a.y - o.y(), 1.0 / r), Scaled(a.w, 1.0 / r),
          Scaled(a.h, 1.0 / r)};
}

// The way back from LogicalRect for a point: with origin 1920 and ratio 1.5, x = 2020 becomes 1920
// + 100 * 1.5 = 2070.
QPoint NativeGlobal(const QPointF& logical) {
  const QPoint p = logical.toPoint();
  const QScreen* s = ScreenAtLogical(p);
  if (s == nullptr) return p;
  const double r = s->devicePixelRatio();
  const QPoint o = s->geometry().topLeft();
  return {o.x() + Scaled(p.x() - o.x(), r), o.y() + Scaled(p.y() - o.y(), r)};
}

// Any source other than "not synthesized" means that Qt or the system made the mouse event from
// another input such as a touch.
bool FromTouch(const QMouseEvent* e) { return e->source() != Qt::MouseEventNotSynthesized; }

// The blitter the session draws through: the image copies, and a region to
// repaint for every present.
class WindowBlitter final : public CalBlitter {
 public:
  // Lives for a single Draw call, so plain references are enough. The observer hears 'r' or 'p'
  // before the copy or the repaint request is made.
  WindowBlitter(CalImageBlitter& inner, const std::function<void(char, const CalBox&)>& observer)
      : inner_(inner), observer_(observer) {}
  void Restore(const CalBox& region) override {
    if (observer_) observer_('r', region);
    inner_.Restore(region);
  }
  void Present(const CalBox& region) override {
    if (observer_) observer_('p', region);
    inner_.Present(region);
  }

 private:
  CalImageBlitter& inner_;
  const std::function<void(char, const CalBox&)>& observer_;
};

}  // namespace

// ---- the module ----

void InitCalWindowModule(dev::Clock& clock) {
  // Replaces any existing session, so it must run before a window opens, as the window keeps a
  // reference to its session.
  Module& m = TheModule();
  m.clock = &clock;
  m.session = std::make_unique<CalSession>(clock, LoadText);
  // Wayland does not let a client position its own top-level windows, which placing an area needs,
  // so X11 is chosen when an X display exists and the user has not picked a platform. Qt reads the
  // variable while the application object is constructed, so this must run before that.
  const bool wayland = qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (wayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
}

void ExitCalWindowModule() {
  // Closing touches a widget and so needs the application object; discarding the lists does not.
  if (QCoreApplication::instance() != nullptr) CloseCalWindow();
  CalWindowSession().Discard();
}

CalSession& CalWindowSession() {
  Module& m = TheModule();
  // Makes a session on the system clock if the module was not initialised first.
  if (!m.session) m.session = std::make_unique<CalSession>(dev::SystemClock(), LoadText);
  return *m.session;
}

CalWindowQt* OpenCalWindowWidget() { return TheModule().window.data(); }

// The prefix test also covers variants such as wayland-egl.
bool CalWindowCanPlace() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

std::vector<CalScreen> DesktopScreens() {
  std::vector<CalScreen> out;
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect r = NativeRect(s);
    CalScreen c;
    c.x = r.x();
    c.y = r.y();
    c.width = r.width();
    c.height = r.height();
    const int angle = s->angleBetween(s->nativeOrientation(), s->orientation());
    c.rotation = angle == 90 || angle == 180 || angle == 270 ? angle : 0;
    c.name = s->name().toStdU16String();
    out.push_back(std::move(c));
  }
  return out;
}

bool OpenCalWindow(QObject* owner) {
  Module& m = TheModule();
  // One run at a time. NotifyClosed clears the pointer, so a new window can open before the old
  // widget is deleted.
  if (m.window) return false;
  auto* w = new CalWindowQt(CalWindowSession(), owner);
  if (!CalWindowSession().Open(DesktopScreens(), *w)) {
    delete w;
    return false;
  }
  // Registered only after a successful open, so a failed try leaves the pointer empty. The
  // connection below has the window as its context and ends with it.
  m.window = w;
  // A monitor that goes away ends the run as Esc does.
  QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, w, [] { CalWindowSession().Abort(); });
  return true;
}

// Called from the polling thread. CalWindowSession creates a missing session without a lock, so
// the session must exist before polling starts.
bool FeedCalTouch(const dev::TouchPointList& report, std::uint8_t key) {
  return CalWindowSession().FeedTouch(report, key);
}

bool TakeCalResult(dev::DevConfig& record, std::uint8_t key, std::u16string* monitorName) {
  return CalWindowSession().TakeResult(record, key, monitorName);
}

bool CloseCalWindow() {
  CalSession& s = CalWindowSession();
  // The state is set before the close so that the owner is told of a cancelled run. Closing
  // directly here avoids waiting for the next tick.
  s.Abort();
  if (CalWindowQt* w = TheModule().window.data()) {
    w->hide();
    s.Close();  // posts WM_CALWINDOW_CLOSED with 3 and lets the window go
  }
  return true;
}

// ---- the window ----

CalWindowQt::CalWindowQt(CalSession& session, QObject* owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      session_(session),
      owner_(owner) {
  setObjectName(QStringLiteral("CalWindow"));
  setWindowTitle(QStringLiteral("CalWindow"));
  setAttribute(Qt::WA_QuitOnClose, false);  // the main dialog is hidden meanwhile
  // paintEvent covers the window with the picture, so Qt need not erase it first, which would
  // flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Touches are taken here and dropped, so none turns into a mouse event:
  // the frames' touches arrive only through the polling thread.
  setAttribute(Qt::WA_AcceptTouchEvents);
  // Moves arrive with no button held too, so the session can follow the pointer outside a drag.
  setMouseTracking(true);
  timer_.setInterval(static_cast<int>(kCalTickMs));
  connect(&timer_, &QTimer::timeout, this, [this] { session_.Tick(); });
}

CalWindowQt::~CalWindowQt() = default;

// Also stores the ratio of the area's screen, which later mouse and repaint conversions use.
void CalWindowQt::SetArea(const CalBox& area) { setGeometry(LogicalRect(area, &ratio_)); }

bool CalWindowQt::Create(const CalBox& area) {
  SetArea(area);
  return true;
}

// Rebuilds both images for the new area. The picture starts black; the background reaches it only
// when the session restores regions through the blitter.
void CalWindowQt::Place(const CalBox& area) {
  SetArea(area);
  background_ = QImage(area.w, area.h, QImage::Format_ARGB32_Premultiplied);
  background_.fill(Qt::black);
  {
    // The inner scope ends the painter before the image is touched again below.
    CalImageCanvas canvas(background_);
    DrawCalBackground(canvas, area.w, area.h);
  }
  picture_ = QImage(area.w, area.h, QImage::Format_ARGB32_Premultiplied);
  picture_.fill(Qt::black);
  // Set after the background is drawn, so that drawing works in native pixels. The ratio then
  // makes a 1920 pixel wide image cover 1280 logical pixels at 1.5.
  background_.setDevicePixelRatio(ratio_);
  picture_.setDevicePixelRatio(ratio_);
  raise();
}

void CalWindowQt::Move(std::int32_t x, std::int32_t y) {
  // The size serves only to find the screen under the window's centre; just the top-left corner is
  // applied.
  const QRect r = LogicalRect({x, y, picture_.width(), picture_.height()}, &ratio_);
  move(r.topLeft());
}

void CalWindowQt::Draw(const std::function<void(CalCanvas&, CalBlitter&)>& draw) {
  // There is no picture before the first Place or after FreePictures.
  if (picture_.isNull()) return;
  CalImageCanvas canvas(picture_);
  CalImageBlitter images(canvas, background_, [this](const CalBox& b) {
    // The extra pixel makes up for rounding: at ratio 1.5, x = 2 and width 2 both scale to 1, and
    // the repaint would stop at 2 although the region ends at 2.67. update only schedules, so
    // painting happens after this canvas has ended.
    update(QRect(Scaled(b.x, 1.0 / ratio_), Scaled(b.y, 1.0 / ratio_), Scaled(b.w, 1.0 / ratio_) + 1,
                 Scaled(b.h, 1.0 / ratio_) + 1));
  });
  WindowBlitter blitter(images, blitObserver);
  draw(canvas, blitter);
}

void CalWindowQt::FreePictures() {
  background_ = QImage();
  picture_ = QImage();
}

void CalWindowQt::Show() {
  show();
  raise();
  // Keyboard focus is needed for Enter and Escape to arrive.
  activateWindow();
  timer_.start();
}

void CalWindowQt::HideAndPostClose() {
  hide();
  // Queued because the session may hold its lock here, and Close called directly would wait on
  // that lock in the same thread. With the window as context, the call is dropped if the window is
  // destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { session_.Close(); }, Qt::QueuedConnection);
}

void CalWindowQt::StopTimer() { timer_.stop(); }

void CalWindowQt::SetCursor(CalCursor shape) {
  switch (shape) {
    case CalCursor::Arrow: setCursor(Qt::ArrowCursor); break;
    case CalCursor::SizeNwSe: setCursor(Qt::SizeFDiagCursor); break;
    case CalCursor::SizeNeSw: setCursor(Qt::SizeBDiagCursor); break;
    case CalCursor::SizeWe: setCursor(Qt::SizeHorCursor); break;
    case CalCursor::SizeNs: setCursor(Qt::SizeVerCursor); break;
  }
}

void CalWindowQt::NotifyClosed(std::uint8_t state) {
  ui::Trace("calibration window: closed");
  ui::PostPanelMessage(owner_, ui::WM_CALWINDOW_CLOSED, state, 0);
  // The comparison keeps a closing window from clearing the entry of another one.
  if (TheModule().window == this) TheModule().window = nullptr;
  // Deletion waits for the event loop, since the session, and perhaps a slot of this window, is
  // still on the call stack.
  deleteLater();
}

bool CalWindowQt::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    // Accepting the begin keeps the rest of the touch sequence coming here, and returning true
    // ends its handling.
    case QEvent::TouchCancel: e->accept(); return true;
    default: return QWidget::event(e);
  }
}

void CalWindowQt::paintEvent(QPaintEvent* /*e*/) {
  if (picture_.isNull()) return;
  QPainter p(this);
  p.drawImage(QPoint(0, 0), picture_);
}

void CalWindowQt::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: session_.OnKey(CalKey::Enter); break;
    case Qt::Key_Escape: session_.OnKey(CalKey::Escape); break;
    default: break;
  }
  // Other keys are swallowed too, so none travels on from this window.
  e->accept();
}

QPoint CalWindowQt::NativeLocal(const QPointF& p) const {
  // Flooring first keeps 10.9 in pixel 10, which becomes 15 at ratio 1.5, and sends -0.5 to -1, so
  // a point just outside the left edge stays outside.
  return {Scaled(static_cast<int>(std::floor(p.x())), ratio_), Scaled(static_cast<int>(std::floor(p.y())), ratio_)};
}

void CalWindowQt::mousePressEvent(QMouseEvent* e) {
  if (FromTouch(e) || e->button() != Qt::LeftButton) return;
  const QPoint p = NativeLocal(e->position());
  session_.OnMouseDown(p.x(), p.y());
}

void CalWindowQt::mouseMoveEvent(QMouseEvent* e) {
  if (FromTouch(e)) return;
  const QPoint p = NativeLocal(e->position());
  // Local coordinates shift when the window is moved during a drag; the screen position does not.
  const QPoint g = NativeGlobal(e->globalPosition());
  session_.OnMouseMove(p.x(), p.y(), g.x(), g.y());
}

void CalWindowQt::mouseReleaseEvent(QMouseEvent* e) {
  if (FromTouch(e) || e->button() != Qt::LeftButton) return;
  const QPoint p = NativeLocal(e->position());
  session_.OnMouseUp(p.x(), p.y());
}

void CalWindowQt::closeEvent(QCloseEvent* e) {
  // Closed from outside (the window manager): end the run as Esc does; the
  // tick closes the window the usual way.
  session_.Abort();
  // Ignoring the event keeps Qt from hiding the window now, so the timer runs on until the tick
  // sees the cancelled state.
  e->ignore();
}

}  // namespace cal
