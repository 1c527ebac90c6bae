/*
 * Shows a touch device's sensor frames, or the traces of fingers on the window, in one dialog. The
 * session's frame thread draws through Output into the one of two pictures that is not shown;
 * Publish swaps them under the bitmap lock, and a UI timer repaints when the count of published
 * frames has moved. Traces are drawn and painted on the UI thread alone. To change the device or
 * the size, the UI thread announces the change, waits for the device lock, makes the change, sets
 * the lock again and ends the change. Shutdown joins the frame thread before it touches the
 * device.
 */
#include "sensorwindow/DlgView.h"

#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QTouchEvent>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "device/ByteOrder.h"
#include "pagelogic/SensorPainter.h"
#include "pagelogic/SensorVerdict.h"
#include "pagelogic/TestLog.h"
#include "pagelogic/Trace.h"
#include "pagelogic/ViewSession.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedSections.h"
#include "sensorwindow/SensorImageCanvas.h"
#include "shell/PanelEvent.h"
#include "shell/PelmorixPanelDlg.h"
#include "shell/ProgramIcon.h"
#include "shell/UiWait.h"
#include "strings/StringTables.h"

namespace ui {

namespace {

constexpr int kRefreshIntervalMs = 33;
constexpr std::uint32_t kNoDeviceString = 159;
constexpr std::uint8_t kRestartPlain = 5;

// Same size and format: the pixels only, so neither image is ever shared.
void CopyPixels(const QImage& from, QImage& to) {
  // Assigning the image would share its buffer, and the next drawing would have to detach into a
  // newly allocated one. Copying the bytes also leaves the target in place for a painter that is
  // still active on it.
  std::memcpy(to.bits(), from.constBits(), static_cast<std::size_t>(from.sizeInBytes()));
}

// A frame's picture more often than the screen refreshes is never seen.
std::uint32_t DisplayIntervalOf(const QScreen* s) {
  // No screen, or a rate of 1 Hz or less, counts as 60 Hz. The division below rounds down: 60 Hz
  // gives 16 ms, 144 Hz gives 6 ms.
  const double hz = s != nullptr && s->refreshRate() > 1.0 ? s->refreshRate() : 60.0;
  return static_cast<std::uint32_t>(1000.0 / hz);
}

}  // namespace

// What the frame thread draws: the layout, panel and frame images through
// the view's painter; the frame image goes to the window under the bitmap lock.
class CDlgView::Output final : public ViewOutput {
 public:
  // Reads the window's client_ for the image size, so the window must have settled it before it
  // makes its Output.
  Output(CDlgView& window, ViewLanguage lang, dev::Clock& clock, std::u16string noDevice)
      : window_(window), painter_(lang), judge_(clock), memory_(clock), noDevice_(std::move(noDevice)) {
    const QSize s = window.client_;
    for (QImage* image : {&layout_, &panel_}) {
      *image = QImage(s, QImage::Format_RGB32);
      image->fill(QColor(240, 240, 240));
    }
  }
  // Painters stay active from frame to frame, so ending them is left to this destructor and to
  // Resize.
  ~Output() override {
    for (QPainter& p : painters_)
      if (p.isActive()) p.end();
  }

  void ShowNotice(ViewNotice notice) override {
    std::u16string_view text;
    switch (notice) {
      case ViewNotice::Initializing: text = ViewText(painter_.language(), ViewTextRow::Initializing); break;
      case ViewNotice::NoDevice: text = noDevice_; break;
      case ViewNotice::NotSupported: text = ViewText(painter_.language(), ViewTextRow::NotSupported); break;
      case ViewNotice::InfoFailed: text = DeviceMessageText(painter_.language(), 3); break;
    }
    // The message goes into the hidden picture and is seen once Publish has swapped it in.
    SensorImageCanvas c(FramePainter(), cache_);
    SensorViewPainter::DrawCentredMessage(c, Frame().width(), Frame().height(), text);
  }
  // The layout is the bottom of three layers: it is copied to the panel, the status is drawn on
  // the panel, and each frame starts as a copy of the panel. The inner block destroys the canvas
  // before the layout's pixels are copied.
  void DrawLayout(const sensor::SensorView& view, const dev::DevInfo& info, bool rotated) override {
    firmware_.store(dev::LoadField(info, &dev::DevInfo::firmwareVersion), std::memory_order_relaxed);
    {
      SensorImageCanvas c(layout_, cache_);
      c.Fill(viewcolor::kButtonFace, {0, 0, layout_.width(), layout_.height()});
      painter_.DrawLayout(c, EvalInputOf(view, rotated), layout_.width(), layout_.height(), info);
    }
    CopyPixels(layout_, panel_);
  }
  // Going back to the bare layout removes the previous status, which the new one would otherwise
  // be drawn over.
  void BeginStatus() override { CopyPixels(layout_, panel_); }
  void DrawStatus(const dev::DevStatus& status) override {
    SensorImageCanvas c(panel_, cache_);
    painter_.DrawStatus(c, status);
  }
  // Overwrites the whole picture, which still holds an older frame since the two pictures take
  // turns.
  void FrameFromPanel() override { CopyPixels(panel_, Frame()); }
  void DrawErrorBox() override {
    SensorImageCanvas c(FramePainter(), cache_);
    painter_.DrawFrame(c, FrameEvaluation{}, kResultError);
  }
  // Fills the layout and the panel as well as the frame, so a later frame copied from the panel
  // still stands on the error layout. The error result is drawn on the frame alone.
  void ShowErrorPage(const dev::DevInfo& info) override {
    {
      SensorImageCanvas c(layout_, cache_);
      c.Fill(viewcolor::kButtonFace, {0, 0, layout_.width(), layout_.height()});
      painter_.DrawErrorLayout(c, layout_.width(), layout_.height(), info);
    }
    CopyPixels(layout_, panel_);
    CopyPixels(layout_, Frame());
    SensorImageCanvas c(FramePainter(), cache_);
    painter_.DrawErrorResult(c);
  }
  // Keeps a pointer to the evaluator's own result together with the verdict, for DrawEvaluation to
  // draw. The cell counts are also stored as atomics, because the UI thread reads them for the
  // log.
  std::uint8_t Evaluate(const sensor::SensorView& view, bool rotated, std::uint16_t errorSum,
                        std::uint16_t errorRun) override {
    const ErrorThresholds t{errorSum, errorRun};
    evaluation_ = &evaluator_.Evaluate(EvalInputOf(view, rotated), t);
    verdict_ = judge_.Judge(*evaluation_, t);
    bad_.store(evaluation_->badCells, std::memory_order_relaxed);
    total_.store(evaluation_->totalCells, std::memory_order_relaxed);
    return verdict_;
  }
  void DrawEvaluation() override {
    // Still null until the first Evaluate, when there is nothing to draw.
    if (evaluation_ == nullptr) return;
    SensorImageCanvas c(FramePainter(), cache_);
    painter_.DrawFrame(c, *evaluation_, verdict_);
  }
  void ResetRun() override {
    painter_.ResetRun();
    judge_.ResetRun();
  }
  void Publish() override {
    {
      // The next picture starts from the panel, so the other picture's pixels do not matter.
      std::lock_guard lock(window_.bitmapMutex_);
      // paintEvent holds the same lock while it draws, so the swap waits for a paint in progress
      // and the picture being read does not become the drawing target halfway.
      window_.shown_ = frame_;
    }
    // Switches between 0 and 1: the first frame is drawn into picture 1, the second into picture
    // 0.
    frame_ ^= 1;
    // Nothing is posted: a posted repaint allocates, so the window looks at its own pace.
    window_.published_.fetch_add(1, std::memory_order_relaxed);
  }
  void SetRefreshTimer(bool on) override {
    // A QTimer may be started and stopped only from its own thread, so the call is queued to the
    // window's. With the window as context, Qt drops the call if the window is gone by then.
    QMetaObject::invokeMethod(
        &window_, [w = &window_, on] { on ? w->refresh_.start() : w->refresh_.stop(); }, Qt::QueuedConnection);
  }
  void RecordResult(std::uint8_t result) override { memory_.Record(static_cast<ViewResult>(result)); }

  // UI thread, while the frame thread holds no device run: every picture
  // takes the new size.
  void Resize(QSize size) {
    // The painters must let go of the old images before these are replaced; FramePainter begins
    // them again on the new ones at the next drawing.
    for (QPainter& p : painters_)
      if (p.isActive()) p.end();
    for (QImage* image : {&layout_, &panel_}) {
      *image = QImage(size, QImage::Format_RGB32);
      image->fill(QColor(240, 240, 240));
    }
    std::lock_guard lock(window_.bitmapMutex_);
    for (QImage& picture : window_.pictures_) {
      picture = QImage(size, QImage::Format_RGB32);
      picture.fill(QColor(240, 240, 240));
    }
  }
  // UI thread, while the frame thread holds no device run.
  void ForgetDevice() {
    // The log takes its result from memory_, so callers write the log before they call this.
    painter_.ResetRun();
    memory_.Clear();
  }
  // Apart from the atomics, this reads the painter and the result memory without a lock. The
  // caller must hold the device lock or the frame token, so that the frame thread is not changing
  // them.
  TestLogRecord LogRecord(ViewLanguage lang) const {
    TestLogRecord r;
    r.serial = painter_.serial();
    r.result = memory_.ForLog();
    r.firmwareVersion = firmware_.load(std::memory_order_relaxed);
    r.badCells = bad_.load(std::memory_order_relaxed);
    r.totalCells = total_.load(std::memory_order_relaxed);
    r.logText = painter_.LogText();
    r.language = lang;
    return r;
  }
  std::u16string Serial() const { return painter_.serial(); }
  std::uint8_t ForLog() const { return memory_.ForLog(); }

 private:
  CDlgView& window_;
  SensorViewPainter painter_;
  SensorEvaluator evaluator_;
  VerdictJudge judge_;
  ResultMemory memory_;
  const FrameEvaluation* evaluation_ = nullptr;  // the evaluator's own, valid until its next frame
  ViewResult verdict_ = kResultPass;
  std::u16string noDevice_;
  // The picture the frame thread draws into, the one the window does not
  // show; each picture keeps its painter active from its first drawing on.
  QImage& Frame() { return window_.pictures_[frame_]; }
  QPainter& FramePainter() {
    QPainter& p = painters_[frame_];
    // Begins once per picture and stays active; after Resize has ended it, the next call begins it
    // on the new image.
    if (!p.isActive()) p.begin(&Frame());
    return p;
  }

  ViewPaintCache cache_;  // frame thread only
  QImage layout_, panel_;
  std::size_t frame_ = 1;
  std::array<QPainter, 2> painters_;
  std::atomic<std::uint32_t> firmware_{0};
  std::atomic<std::uint16_t> bad_{0}, total_{0};
};

// deps is moved from in the list, so the initialisers after it read deps_. Members are initialised
// in the order of their declaration, so deps_ has to be declared ahead of options_, clock_ and
// sleeper_.
CDlgView::CDlgView(QWidget* parent, QComboBox* devices, std::uint16_t langId, ViewWindowDeps deps)
    : QDialog(parent),
      devices_(devices),
      langId_(langId),
      lang_(ViewLanguageOf(langId)),
      deps_(std::move(deps)),
      options_(deps_.options != nullptr ? *deps_.options : GetBuildOptions()),
      clock_(deps_.clock != nullptr ? *deps_.clock : dev::SystemClock()),
      sleeper_(deps_.sleeper != nullptr ? *deps_.sleeper : dev::SystemSleeper()) {
  setObjectName(QStringLiteral("SensorsPerformance"));
  setWindowTitle(QString::fromStdU16String(std::u16string(ViewText(lang_, ViewTextRow::WindowTitle))));
  setWindowIcon(ProgramIcon());
  // Without this attribute Qt sends the window no touch events, and event() would have nothing to
  // give the traces.
  setAttribute(Qt::WA_AcceptTouchEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // With no size given, the window opens maximised and starts from the free area of its parent's
  // screen, else of the primary one, else from 1024 by 768. The size it really gets arrives later
  // through resizeEvent.
  if (deps_.clientSize.isEmpty()) {
    const QScreen* s = parent != nullptr && parent->screen() != nullptr ? parent->screen()
                                                                        : QGuiApplication::primaryScreen();
    client_ = s != nullptr ? s->availableGeometry().size() : QSize(1024, 768);
    setWindowState(Qt::WindowMaximized);
  } else {
    client_ = deps_.clientSize;
  }
  resize(client_);
  for (QImage& picture : pictures_) {
    picture = QImage(client_, QImage::Format_RGB32);
    picture.fill(QColor(240, 240, 240));
  }
  traces_.Layout(client_, grid_, GridSpacingOfScreen());

  refresh_.setInterval(kRefreshIntervalMs);
  // Repaints at each tick, about 30 times a second, while the frame thread has it switched on;
  // display_ below runs all the time but repaints only for a new frame.
  connect(&refresh_, &QTimer::timeout, this, [this] { update(); });
  // Above 1000 Hz the interval rounds down to 0, which would make the timer fire on every pass of
  // the event loop; 1 ms is the floor.
  display_.setInterval(static_cast<int>(std::max<std::uint32_t>(DisplayIntervalOf(screen()), 1)));
  connect(&display_, &QTimer::timeout, this, [this] {
    const std::uint32_t published = published_.load(std::memory_order_relaxed);
    // Compares counts rather than taking a signal per frame: three frames published between two
    // ticks cost one repaint.
    if (published == painted_) return;
    painted_ = published;
    update();
  });
  display_.start();

  // The window's texts by number follow the language it was opened in.
  SetCurrentLangId(langId_);
  // The session keeps drawing through this object, so it is made first; it in turn needs client_
  // and the pictures set up above.
  output_ = std::make_unique<Output>(*this, lang_, clock_, std::u16string(GetLangString(kNoDeviceString)));
  session_ = std::make_unique<ViewSession>(*output_,
                                           deps_.sections != nullptr ? *deps_.sections : plat::PosixSections(), clock_,
                                           sleeper_, options_, client_.width(), client_.height());
  session_->SetDisplayInterval(deps_.displayIntervalMs ? *deps_.displayIntervalMs : DisplayIntervalOf(screen()));
  // Comes last, when the output, the pictures and the display interval that a run uses are in
  // place.
  session_->Start(SelectedDevice());
}

// Covers a window destroyed without done(); after done() the call returns at once.
CDlgView::~CDlgView() { Shutdown(); }

std::uint8_t CDlgView::DisplayMode() const { return session_->displayMode(); }

std::uint32_t CDlgView::ResultForLog() const { return output_->ForLog(); }

// Returns a deep copy made under the lock. A shared image would change hands with the frame
// thread's next drawing.
QImage CDlgView::ShownFrame() const {
  std::lock_guard lock(bitmapMutex_);
  return pictures_[shown_].copy();
}

// The combo box's index is used directly as the index into the main dialog's device list, so both
// must keep the same order. No box, no selection or another kind of parent window gives null.
std::shared_ptr<TouchDevice> CDlgView::SelectedDevice() const {
  if (deps_.selected) return deps_.selected();
  if (devices_ == nullptr || devices_->count() == 0 || devices_->currentIndex() < 0) return nullptr;
  const auto* dlg = qobject_cast<const CPelmorixPanelDlg*>(devices_->window());
  return dlg != nullptr ? dlg->Devices().Item(static_cast<std::size_t>(devices_->currentIndex())) : nullptr;
}

int CDlgView::GridSpacingOfScreen() const {
  const QScreen* s = screen();
  if (s == nullptr) return kTraceDefaultGrid;
  return GridSpacing(s->geometry().width(), s->physicalSize().width());
}

void CDlgView::OnDevArrived() {
  // An arrival ends the shown device's test like a removal, so its log is not lost.
  session_->BeginDeviceChange();
  // The wait takes the device lock and Set below gives it back, so in between the frame thread
  // holds no device run. UI events are still handled during the wait.
  WaitPumping(session_->DevLock());
  if ((options_.flags & kFlagTestLogs) != 0) {
    // An empty serial writes no log, yet the pending mark is cleared either way.
    if (!output_->Serial().empty()) WriteLog();
    session_->ClearLogPending();
  }
  output_->ForgetDevice();
  session_->SetDevice(SelectedDevice());
  Trace("---- DlgView::OnDevArrived");
  session_->DevLock().Set();
  session_->EndDeviceChange();
  update();
}

void CDlgView::OnDevRemoved() {
  // Any removal releases the window's device; the one that goes stops its read now.
  const std::shared_ptr<TouchDevice> shown = session_->Device();
  const std::shared_ptr<TouchDevice> going = deps_.removing ? deps_.removing()
                                                            : [this]() -> std::shared_ptr<TouchDevice> {
    const auto* dlg = devices_ != nullptr ? qobject_cast<const CPelmorixPanelDlg*>(devices_->window()) : nullptr;
    return dlg != nullptr ? dlg->Devices().Removing() : nullptr;
  }();
  // Done ahead of the wait below, so that a read on the departing device can end and release the
  // lock. If another device is leaving, the shown one is not marked.
  if (shown && going && shown->m_id == going->m_id && shown->m_pHidDevice) shown->m_pHidDevice->MarkRemoved();
  session_->BeginDeviceChange();
  WaitPumping(session_->DevLock());
  // The run has ended: the log reads a still picture of its data.
  if ((options_.flags & kFlagTestLogs) != 0) {
    if (!output_->Serial().empty()) WriteLog();
    session_->ClearLogPending();
  }
  output_->ForgetDevice();
  // The window stays without a device until the next arrival picks the selected one.
  session_->SetDevice(nullptr);
  Trace("---- DlgView::OnDevRemoved()::m_pCurDev = NULL");
  session_->DevLock().Set();
  session_->EndDeviceChange();
  update();
}

void CDlgView::ToggleRunMode() {
  if (session_->displayMode() == kDisplayFrames) {
    // Takes the frame token and keeps it for as long as the traces are shown, which holds the
    // frame thread between two frames. The way back returns it.
    WaitPumping(session_->FrameEvent());
    session_->SetState(kRunPaused);
    session_->SetDisplayMode(kDisplayTraces);
    // Never reset, so Shutdown restarts the device even if the window has gone back to frames by
    // then.
    restartOnClose_ = true;
    sleeper_.SleepMs(kPauseSwitchMs);
    if (const auto d = session_->Device(); d && d->m_pHidDevice)
      d->m_pHidDevice->SetMode(static_cast<dev::DeviceMode>(255));
  } else {
    session_->SetState(kRunResumed);
    session_->SetDisplayMode(kDisplayFrames);
    if (const auto d = session_->Device(); d && d->m_pHidDevice) d->m_pHidDevice->SetMode(dev::ModeFrames);
    // Given back last, when state, display mode and device mode are all set for frames again, so
    // that the loop does not go on with the old ones.
    session_->FrameEvent().Set();
  }
  BlitView();
}

void CDlgView::BlitView() {
  if (session_->displayMode() == kDisplayTraces) RedrawTraces();
  update();
}

void CDlgView::RedrawTraces() {
  traces_.Redraw(grid_, GridSpacingOfScreen());
  update();
}

void CDlgView::WriteLog() {
  const QDateTime now = QDateTime::currentDateTime();
  const LogTime t{now.date().year(), now.date().month(),  now.date().day(),
                  now.time().hour(), now.time().minute(), now.time().second()};
  const std::filesystem::path dir = !deps_.programDir.empty()
                                        ? deps_.programDir
                                        : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
  const std::filesystem::path data =
      !deps_.dataDir.empty()
          ? deps_.dataDir
          : std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
  // Installed, the program's folder is <prefix>/bin and its desktop entry
  // lies in <prefix>/share/applications.
  std::error_code ec;
  // A program folder given through deps_ never counts as installed. Otherwise /usr/bin, for
  // example, looks for its entry in /usr/share/applications. With the error code, a failed lookup
  // reads as not installed instead of throwing.
  const bool installed = deps_.programDir.empty() &&
                         std::filesystem::exists(
                             dir.parent_path() / "share" / "applications" / (PELMORIX_APP_ID ".desktop"), ec);
  const auto folders = TestLogFolders(dir, data, installed);
  lastLog_ = WriteTestLog(folders, output_->LogRecord(lang_), t, clock_.NowMs(), plat::ReplaceFile);
  // Where it went, on the main dialog's status line.
  const std::uint32_t text = TestLogPlaceText(lastLog_, dir);
  const std::uint8_t kind = text == kTextLogNotWritten ? kStatusError : kStatusInfo;
  // The hook takes precedence; without it the text and its kind are packed into one code and
  // posted to the main dialog.
  if (deps_.showStatus) deps_.showStatus(text, kind);
  else if (devices_ != nullptr) PostPanelMessage(devices_->window(), WM_SHOW_STATUS, StatusCode(text, kind), 0);
}

// Esc, the right mouse button and the dialog's close event all come through here, so each of them
// asks about an unsaved log.
void CDlgView::reject() {
  if ((options_.flags & kFlagTestLogs) != 0 && session_->logPending()) {
    const QString question = QString::fromStdU16String(std::u16string(ViewText(lang_, ViewTextRow::SaveLogQuestion)));
    const bool yes = deps_.askSaveLog ? deps_.askSaveLog(this, question)
                                      : QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    if (yes) {
      // The log reads the run between two frames: the loop goes on after it.
      // In the finger traces the window holds the frame token already.
      const bool take = session_->displayMode() == kDisplayFrames;
      if (take) WaitPumping(session_->FrameEvent());
      WriteLog();
      if (take) session_->FrameEvent().Set();
      session_->ClearLogPending();
    }
  }
  // Calls done(), which runs Shutdown, so the log above is written while the session still exists
  // and its data is whole.
  QDialog::reject();
}

void CDlgView::done(int r) {
  Shutdown();
  QDialog::done(r);
}

void CDlgView::Shutdown() {
  if (shutDown_) return;
  // Set before the join, because the join handles UI events: a second close returns at once and
  // resizeEvent starts no new layout.
  shutDown_ = true;
  session_->RequestStop();
  JoinPumping(session_->Thread(), [this] { return session_->ThreadEnded(); });
  // Stopped after the join, since a start queued by the frame thread may still have been handled
  // during it.
  refresh_.stop();
  display_.stop();
  // The frame thread has ended, so the device is used here without the device lock.
  if (const auto d = session_->Device(); d && d->m_pHidDevice) {
    d->m_pHidDevice->SetMode(static_cast<dev::DeviceMode>(255));
    if (restartOnClose_) d->m_pHidDevice->Restart(static_cast<dev::RebootTarget>(kRestartPlain));
  }
}

bool CDlgView::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      if (session_->displayMode() == kDisplayTraces)
        for (const QRect& r : traces_.OnTouch(*static_cast<QTouchEvent*>(e))) update(r);
      // Accepted in both modes: an ignored TouchBegin would bring no further updates of that
      // touch, and Qt would turn it into mouse events.
      e->accept();
      return true;
    default: return QDialog::event(e);
  }
}

void CDlgView::customEvent(QEvent* e) {
  if (const auto* p = dynamic_cast<const PanelEvent*>(e)) {
    if (p->message() == WM_DEV_ARRIVED) OnDevArrived();
    if (p->message() == WM_DEV_REMOVED) OnDevRemoved();
    // Panel events with other messages end here too and do not reach the base class.
    return;
  }
  QDialog::customEvent(e);
}

void CDlgView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (session_->displayMode() == kDisplayTraces) {
    // The composition belongs to the UI thread, so no lock is needed.
    p.drawImage(0, 0, traces_.Composition());
    return;
  }
  // Qt keeps no window contents: every paint shows the last published frame.
  std::lock_guard lock(bitmapMutex_);
  p.drawImage(0, 0, pictures_[shown_]);
}

void CDlgView::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  traces_.Layout(size(), grid_, GridSpacingOfScreen());
  // A window manager leaves the maximised window less than the screen's free
  // area (its title bar): the frame is laid out again for the room it has.
  // The wait inside may bring further sizes; the loop takes the last one.
  if (relayingOut_) return;
  // The wait in Relayout can deliver another resizeEvent, which returns at the test above; the
  // outer loop then sees the new size. A window made for 1920 by 1080 that gets 1920 by 1040 is
  // laid out once, and again if it shrinks during that wait.
  relayingOut_ = true;
  while (session_ && !shutDown_ && session_->displayMode() == kDisplayFrames && !size().isEmpty() && size() != client_)
    Relayout(size());
  relayingOut_ = false;
}

// Window size, pictures and session size change together under the device lock, so a run never
// sees a mix of them. Unlike a device change, this writes no log and keeps the remembered result.
void CDlgView::Relayout(QSize size) {
  session_->BeginDeviceChange();
  WaitPumping(session_->DevLock());
  client_ = size;
  output_->Resize(size);
  session_->SetClientSize(size.width(), size.height());
  session_->SetDevice(session_->Device());  // the same device, a new run
  session_->DevLock().Set();
  session_->EndDeviceChange();
  update();
}

bool CDlgView::IsTakenKey(const QKeyEvent& e) const {
  // Without this bit in the tab mask none of the keys is taken, and the handlers pass them on.
  if ((options_.tabMask & kTabMaskSensorsKeys) == 0) return false;
  switch (e.key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_G: return true;
    // The 7 of the number row is left alone; Qt marks the keypad's with a modifier.
    case Qt::Key_7: return (e.modifiers() & Qt::KeypadModifier) != 0;
    default: return false;
  }
}

void CDlgView::keyPressEvent(QKeyEvent* e) {
  if (IsTakenKey(*e)) {
    // The press is only swallowed; the action follows in keyReleaseEvent.
    e->accept();
    return;
  }
  // Enter never closes; Esc goes to reject().
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void CDlgView::keyReleaseEvent(QKeyEvent* e) {
  // A held key sends repeated releases. Those go to the base class, so the mode or the grid
  // changes once, at the real release.
  if (!IsTakenKey(*e) || e->isAutoRepeat()) {
    QDialog::keyReleaseEvent(e);
    return;
  }
  e->accept();
  // Enter and the grid keys have an effect in the traces alone, while Space switches from either
  // mode.
  const bool traces = session_->displayMode() == kDisplayTraces;
  switch (e->key()) {
    case Qt::Key_Space: ToggleRunMode(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (traces) BlitView();
      break;
    default:  // G, keypad 7
      if (traces) {
        grid_ = !grid_;
        RedrawTraces();
      }
      break;
  }
}

void CDlgView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    e->accept();
    // Goes through reject() rather than closing directly, so the question about the log is still
    // asked.
    reject();
    return;
  }
  QDialog::mousePressEvent(e);
}

}  // namespace ui
