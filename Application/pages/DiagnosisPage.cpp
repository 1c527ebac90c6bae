#include "pages/DiagnosisPage.h"

#include <QComboBox>
#include <algorithm>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include "platform/ReplaceFile.h"
#include "platform/SystemInfo.h"
#include "shell/Controls.h"
#include "shell/DeviceList.h"
#include "shell/PelmorixPanelDlg.h"
#include "shell/UiWait.h"
#include "strings/StringTables.h"

namespace ui {

namespace {
QString LangText(std::uint32_t id) { return QString::fromUtf16(GetLangString(id)); }
}  // namespace

// The thread's requests, queued to the page; each run has its own, so a late
// request of an earlier run is known as such.
class CDlgCalibrate::Bridge final : public DiagnosisEvents {
 public:
  Bridge(CDlgCalibrate* page, std::uint32_t generation) : page_(page), generation_(generation) {}
  void ShowStatus(std::uint32_t stringId, std::uint8_t kind) override {
    CDlgCalibrate* page = page_;
    QMetaObject::invokeMethod(
        page, [page, stringId, kind] { page->TabPage::ShowStatus(stringId, kind, 0); }, Qt::QueuedConnection);
  }
  void Progress() override { PostPanelMessage(page_, WM_DIAG_PROGRESS, 0, 0); }
  void Ended(DiagEnd why) override {
    CDlgCalibrate* page = page_;
    const std::uint32_t generation = generation_;
    QMetaObject::invokeMethod(
        page, [page, generation, why] { page->OnThreadEnded(generation, why); }, Qt::QueuedConnection);
  }

 private:
  CDlgCalibrate* page_;  // outlives the thread: it joins it before it goes
  std::uint32_t generation_;
};

CDlgCalibrate::CDlgCalibrate(std::uint8_t tabMask, QWidget* parent)
    : TabPage("DiagnosisPage", true, parent),
      sensors_((tabMask & kTabMaskSensorsGroup) != 0),
      chooser_(ChooseQdFile),
      revealer_(RevealInFileManager),
      sleeper_(&dev::SystemSleeper()) {
  // Every control on white.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  BuildControls(sensors_);
  UpdateTexts();
}

CDlgCalibrate::~CDlgCalibrate() {
  // The thread only ever posts to the page, so a plain join cannot wait on us.
  state_.run.store(false, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void CDlgCalibrate::BuildControls(bool sensors) {
  const DialogBaseUnits du = BaseUnitsOf(font());
  auto place = [&](QWidget* w, int id, int x, int y, int cx, int cy) {
    w->setGeometry(DluRect(x, y, cx, cy, du));
    SetControlId(w, id);
  };
  auto label = [&](int id, int x, int y, int cx, int cy) {
    auto* l = new QLabel(this);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(l, id, x, y, cx, cy);
    return l;
  };
  auto button = [&](int id, int x, int y, int cx, int cy, void (CDlgCalibrate::*slot)()) {
    auto* b = new QPushButton(this);
    b->setAutoDefault(false);
    place(b, id, x, y, cx, cy);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };

  group_ = new QGroupBox(this);
  place(group_, kIdGroup, 7, 3, 285, 83);
  text_ = label(kIdText, 14, 15, 271, 18);
  bar_ = new QProgressBar(this);
  place(bar_, kIdBar, 13, 34, 275, 6);
  bar_->setRange(0, kDiagFrameAttempts);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  start_ = button(kIdStart, 121, 43, 50, 14, &CDlgCalibrate::OnBnClickedStart);
  saveAs_ = button(kIdSaveAs, 172, 43, 50, 14, &CDlgCalibrate::OnBnClickedSaveAs);
  openLocation_ = button(kIdOpenLocation, 223, 43, 65, 14, &CDlgCalibrate::OnBnClickedOpenFileLocation);
  notice_ = label(kIdNotice, 15, 58, 268, 26);
  sensorsGroup_ = new QGroupBox(this);
  place(sensorsGroup_, kIdSensorsGroup, 7, 88, 285, 32);
  viewButton_ = button(kIdView, 124, 100, 50, 14, &CDlgCalibrate::OnBnClickedView);
  saveAs_->setEnabled(false);
  openLocation_->setEnabled(false);
  // The group boxes stay behind the controls drawn over them.
  group_->lower();
  sensorsGroup_->lower();

  if (!sensors) {
    const DiagShifts d = ShiftsWithoutSensors(sensorsGroup_->height());
    group_->resize(group_->width(), group_->height() + d.group);
    notice_->move(notice_->x(), notice_->y() + d.notice);
    for (QWidget* w : {static_cast<QWidget*>(start_), static_cast<QWidget*>(saveAs_),
                       static_cast<QWidget*>(openLocation_), static_cast<QWidget*>(bar_)})
      w->move(w->x(), w->y() + d.buttons);
    text_->move(text_->x(), text_->y() + d.text);
    sensorsGroup_->hide();
    viewButton_->hide();
  }
}

void CDlgCalibrate::UpdateTexts() {
  group_->setTitle(LangText(kIdTextDiagnosisGroup));
  text_->clear();
  start_->setText(LangText(recording_ ? kIdTextStop : kIdTextStart));
  saveAs_->setText(LangText(kIdTextSaveAs));
  openLocation_->setText(LangText(kIdTextOpenLocation));
  // The notice's closing line break would only push its text out of the control.
  QString notice = LangText(kIdTextNotice);
  while (notice.endsWith(u'\n') || notice.endsWith(u'\r')) notice.chop(1);
  notice_->setText(notice);
  sensorsGroup_->setTitle(LangText(kIdTextSensorsGroup));
  viewButton_->setText(LangText(kIdTextView));
  FitButtons();
}

void CDlgCalibrate::FitButtons() {
  // The row keeps its right edge; a button whose text needs more room than
  // its template width grows to the left, and so do the ones before it.
  const DialogBaseUnits du = BaseUnitsOf(font());
  int right = DluToPxX(223 + 65, du);
  const int gap = DluToPxX(1, du);
  const std::pair<QPushButton*, int> row[] = {{openLocation_, 65}, {saveAs_, 50}, {start_, 50}};
  for (const auto& [b, widthDlu] : row) {
    const int width = std::max(DluToPxX(widthDlu, du), b->sizeHint().width());
    b->setGeometry(right - width, b->y(), width, b->height());
    right -= width + gap;
  }
}

std::shared_ptr<TouchDevice> CDlgCalibrate::SelectedDiagDevice() const { return SelectedDevice(); }

bool CDlgCalibrate::IsRemovedDevice(const TouchDevice& device, std::uintptr_t wParam) const {
  // The running index wraps after 255; the entry's identity never repeats.
  if (const auto* dlg = qobject_cast<const CPelmorixPanelDlg*>(MainDialog()); dlg && dlg->Devices().Removing())
    return dlg->Devices().Removing()->m_id == device.m_id;
  return device.m_index == wParam;
}

void CDlgCalibrate::OnBnClickedStart() {
  if (recording_) Stop();
  else Start();
}

void CDlgCalibrate::Start() {
  if (joining_) return;  // pressed while an earlier run is being joined
  const std::shared_ptr<TouchDevice> device = SelectedDiagDevice();
  if (!device) {
    ShowStatus(kIdTextNoDevice, kStatusError, 0);
    return;
  }
  // Always: a thread that ended after a removal may still be finishing.
  JoinThread();
  state_.device = device;  // no thread runs now
  recordedId_ = device->m_id;
  recording_ = true;
  state_.frameCount.store(0, std::memory_order_relaxed);
  bar_->setValue(0);
  fileName_ = DiagFileName(device->m_serialNo);
  start_->setText(LangText(kIdTextStop));
  text_->setText(LangText(kIdTextGenerating));
  saveAs_->setEnabled(false);
  state_.run.store(true, std::memory_order_relaxed);
  const std::uint32_t generation = ++generation_;
  threadDone_.store(false);
  thread_ = std::thread([this, generation, sleeper = sleeper_] {
    Bridge bridge(this, generation);
    RunDiagnosis(state_, bridge, *sleeper, plat::LinuxSystemInfo());
    threadDone_.store(true);
  });
}

void CDlgCalibrate::ShowIdle(bool generated) {
  recording_ = false;
  start_->setText(LangText(kIdTextStart));
  if (generated) ShowRecording();
  else text_->clear();
}

bool CDlgCalibrate::RecordedFrameShown() const {
  const auto* dlg = qobject_cast<const CPelmorixPanelDlg*>(MainDialog());
  if (dlg == nullptr) return true;
  const std::shared_ptr<TouchDevice> selected = dlg->Devices().Selected();
  if (selected && selected->m_id == recordedId_) return true;
  // A frame unplugged leaves its recording to be saved; one still listed
  // but not selected does not.
  for (std::size_t i = 0; i < dlg->Devices().Count(); ++i)
    if (dlg->Devices().Item(i)->m_id == recordedId_) return false;
  return true;
}

void CDlgCalibrate::ShowRecording() {
  const bool offered = RecordedFrameShown();
  saveAs_->setEnabled(offered);
  bar_->setValue(offered ? state_.frameCount.load(std::memory_order_relaxed) : 0);
  if (offered) text_->setText(LangText(kIdTextGenerated));
  else text_->clear();
}

void CDlgCalibrate::Stop() {
  ShowIdle(true);
  state_.run.store(false, std::memory_order_relaxed);
  JoinThread();
}

void CDlgCalibrate::JoinThread() {
  // A join pumps events; one of them may ask for a join again.
  if (joining_) return;
  joining_ = true;
  JoinPumping(thread_, [this] { return threadDone_.load(); });
  joining_ = false;
}

void CDlgCalibrate::OnThreadEnded(std::uint32_t generation, DiagEnd why) {
  if (generation != generation_) return;  // an earlier run, joined by Start
  if (recording_) {
    switch (why) {
      case DiagEnd::PrepareFailed: ShowIdle(false); break;
      case DiagEnd::DeviceGone:
      case DiagEnd::Completed: ShowIdle(true); break;
      case DiagEnd::Stopped: break;  // Stop has shown it already
    }
  }
  JoinThread();
}

void CDlgCalibrate::OnBnClickedSaveAs() {
  if (recording_) return;
  JoinThread();
  if (!RecordedFrameShown()) return;  // its button is grey; a late click
  const QString chosen = chooser_ ? chooser_(this, QString::fromStdU16String(fileName_)) : QString();
  if (chosen.isEmpty()) {
    ShowStatus(kIdTextNotSaved, kStatusWarning, 0);
    return;
  }
  // The recorder replaces the file only once the new one is whole.
  const std::filesystem::path path(QFile::encodeName(chosen).toStdString());
  if (!state_.recorder || !state_.recorder->SaveToFile(path, plat::ReplaceFile)) {
    ShowStatus(kIdTextSaveFailed, kStatusError, 0);
    return;
  }
  savedPath_ = chosen;
  openLocation_->setEnabled(true);
  ShowStatus(kIdTextSaved, kStatusInfo, 0);
}

void CDlgCalibrate::OnBnClickedOpenFileLocation() {
  if (!savedPath_.isEmpty() && revealer_) revealer_(savedPath_);
}

void CDlgCalibrate::OnBnClickedView() {
  // Without the sensors group, or in a build without the window, nothing happens.
  if (!sensors_ || !viewFactory_) return;
  if (recording_) Stop();
  std::unique_ptr<QDialog> view = viewFactory_(this, DeviceCombo(), LangId());
  if (!view) return;
  view_ = view.get();
  view->exec();
  view_ = nullptr;
}

void CDlgCalibrate::OnDevArrived(std::uintptr_t wParam, std::intptr_t lParam) {
  WaitPumping(state_.lock);
  const EventGuard held(state_.lock, std::adopt_lock);
  if (view_ != nullptr) PostPanelMessage(view_, WM_DEV_ARRIVED, wParam, lParam);
}

void CDlgCalibrate::OnDevRemoved(std::uintptr_t wParam, std::intptr_t lParam) {
  // The read in progress stops before we wait for the thread to let go.
  if (state_.device && IsRemovedDevice(*state_.device, wParam) && state_.device->m_pHidDevice)
    state_.device->m_pHidDevice->MarkRemoved();
  WaitPumping(state_.lock);
  const EventGuard held(state_.lock, std::adopt_lock);
  if (state_.device && IsRemovedDevice(*state_.device, wParam)) {
    if (state_.device->m_pHidDevice) state_.device->m_pHidDevice->MarkRemoved();
    state_.device.reset();
  }
  if (view_ != nullptr) SendPanelMessage(view_, WM_DEV_REMOVED, wParam, lParam);
}

void CDlgCalibrate::OnPanelMessage(const PanelEvent& e) {
  switch (e.message()) {
    case WM_DIAG_PROGRESS: bar_->setValue(state_.frameCount.load(std::memory_order_relaxed)); break;
    case WM_PAGE_HIDDEN:
      if (recording_) Stop();
      break;
    case WM_DEV_CHANGED:
      // Save As and its text follow the frame the recording was made on.
      if (!recording_ && state_.recorder && !thread_.joinable()) ShowRecording();
      break;
    case WM_DEV_ARRIVED: OnDevArrived(e.wParam(), e.lParam()); break;
    case WM_DEV_REMOVED: OnDevRemoved(e.wParam(), e.lParam()); break;
    default: TabPage::OnPanelMessage(e); break;
  }
}

QString ChooseQdFile(QWidget* parent, const QString& defaultName) {
  QFileDialog dlg(parent);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter(QStringLiteral("QD file(*.qd)"));
  dlg.setDefaultSuffix(QStringLiteral("qd"));
  dlg.selectFile(defaultName);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}

void RevealInFileManager(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // The path travels as a URI argument, never through a command line.
  call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
    if (w->isError()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    w->deleteLater();
  });
}

}  // namespace ui
