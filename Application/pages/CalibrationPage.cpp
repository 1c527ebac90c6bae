#include "pages/CalibrationPage.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "calwindow/CalWindow.h"
#include "device/ByteOrder.h"
#include "pagelogic/Trace.h"
#include "shell/Controls.h"
#include "shell/DeviceList.h"
#include "shell/UiWait.h"
#include "strings/StringTables.h"

namespace cal {
namespace {

QString LangText(std::uint32_t id) { return QString::fromUtf16(ui::GetLangString(id)); }

constexpr std::int8_t kStretchStep = 10;

struct ArrowRow {
  int id;
  Qt::ArrowType arrow;
  std::uint8_t side;  // CDlgTuning::Side
  int delta;          // + widens that side, - narrows it
};
// Arrows that point away from the frame widen their side, those pointing into it narrow it.
constexpr ArrowRow kArrows[] = {
    {kIdLeftOut, Qt::LeftArrow, 0, +kStretchStep}, {kIdLeftIn, Qt::RightArrow, 0, -kStretchStep},
    {kIdRightIn, Qt::LeftArrow, 1, -kStretchStep}, {kIdRightOut, Qt::RightArrow, 1, +kStretchStep},
    {kIdTopOut, Qt::UpArrow, 2, +kStretchStep},    {kIdTopIn, Qt::DownArrow, 2, -kStretchStep},
    {kIdBottomIn, Qt::UpArrow, 3, -kStretchStep},  {kIdBottomOut, Qt::DownArrow, 3, +kStretchStep},
};

std::int8_t& StretchOf(dev::ShortSettings& s, std::uint8_t side) {
  switch (side) {
    case 0: return s.StretchLeft;
    case 1: return s.StretchRight;
    case 2: return s.StretchTop;
    default: return s.StretchBottom;
  }
}

void SetCalCoord(std::uint32_t& funSettings) { funSettings |= dev::FunBit::CalCoord; }

void SetCalCoord(dev::DevConfig& cfg) {
  std::uint32_t f = dev::LoadField(cfg, &dev::DevConfig::FunSettings);
  SetCalCoord(f);
  dev::StoreField(cfg, &dev::DevConfig::FunSettings, f);
}

enum class StretchStep : std::uint8_t { Failed, Limit, Sent, SendFailed };

// One arrow step on the frame, into `settings` (the entry's, copied): an
// uncalibrated frame gets the default mapping first, so the stretches act on
// something. Any thread, page lock held.
StretchStep StepStretch(dev::HidDevice& hid, dev::ShortSettings& settings, std::uint8_t side, int delta) {
  auto cfg = std::make_unique<dev::DevConfig>();
  if (hid.GetDevConfig(*cfg) != dev::ResOk) return StretchStep::Failed;
  if (cfg->CalRectCount == 0) {
    dev::MakeDefaultCalRect(*cfg);
    if (hid.SetDevConfig(*cfg) != dev::ResOk) return StretchStep::Failed;
    dev::MakeShortSettings(*cfg, settings);
    SetCalCoord(settings.FunSettings);
  }
  std::int8_t& v = StretchOf(settings, side);
  // The step may not pass the byte's range: +10 from 118 on, -10 from -119 on.
  if ((delta > 0 && v > 127 - kStretchStep) || (delta < 0 && v < -128 + kStretchStep)) return StretchStep::Limit;
  v = static_cast<std::int8_t>(v + delta);
  return hid.SetShortSettings(settings) == dev::ResOk ? StretchStep::Sent : StretchStep::SendFailed;
}

// Reset: the frame's settings (or its series' defaults) with the default
// stretches, into `settings`; whether they reached the frame. The record is
// not written. Any thread, page lock held.
bool ResetStretches(dev::HidDevice* hid, char seriesLetter, dev::ShortSettings& settings) {
  auto cfg = std::make_unique<dev::DevConfig>();
  if (hid == nullptr || hid->GetDevConfig(*cfg) != dev::ResOk) dev::MakeDefaultDevConfig(seriesLetter, *cfg);
  dev::MakeShortSettings(*cfg, settings);
  dev::MakeDefaultCalRect(*cfg);  // only for its default stretches
  const dev::CalRect& r = cfg->CalRects[0];
  settings.StretchLeft = r.StretchLeft;
  settings.StretchRight = r.StretchRight;
  settings.StretchTop = r.StretchTop;
  settings.StretchBottom = r.StretchBottom;
  SetCalCoord(settings.FunSettings);
  return hid != nullptr && hid->SetShortSettings(settings) == dev::ResOk;
}

}  // namespace

CDlgTuning::CDlgTuning(dev::Sleeper& sleeper, QWidget* parent)
    : TabPage("CalibrationPage", true, parent), sleeper_(sleeper) {
  touchStorage_.resize(kTouchStorageBytes / sizeof(dev::TouchPoint));
  touchPoints_.storage = touchStorage_.data();
  touchPoints_.storageSize = static_cast<std::uint16_t>(touchStorage_.size() * sizeof(dev::TouchPoint));
  BuildControls();
  OnLanguageChanged();
}

CDlgTuning::~CDlgTuning() {
  // The thread first: it never waits for this thread, so a plain join ends.
  if (calibrating_) CloseCalWindow();
  run_.store(false, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
  SaveFineTuning();
}

// ---- the device list ----

std::shared_ptr<ui::TouchDevice> CDlgTuning::SelectedEntry() const { return ui::SelectedDevice(DeviceCombo()); }

std::vector<std::shared_ptr<ui::TouchDevice>> CDlgTuning::ListedEntries() const {
  std::vector<std::shared_ptr<ui::TouchDevice>> out;
  const QComboBox* combo = DeviceCombo();
  for (int i = 0; combo != nullptr && i < combo->count(); ++i) {
    if (std::shared_ptr<ui::TouchDevice> e = ui::DeviceOfItem(combo, i)) out.push_back(std::move(e));
  }
  return out;
}

// ---- controls ----

void CDlgTuning::BuildControls() {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  const ui::DialogBaseUnits du = ui::BaseUnitsOf(font());
  calibrate_ = new QPushButton(this);
  calibrate_->setGeometry(ui::DluRect(8, 14, 136, 28, du));
  ui::SetControlId(calibrate_, kIdCalibrate);
  connect(calibrate_, &QPushButton::clicked, this, &CDlgTuning::OnBnClickedCalibration);

  shortcut_ = new QPushButton(this);
  shortcut_->setGeometry(ui::DluRect(8, 80, 136, 22, du));
  ui::SetControlId(shortcut_, kIdShortcutIcons);
  connect(shortcut_, &QPushButton::clicked, this, &CDlgTuning::OnBnClickedShortcutIcons);

  group_ = new QGroupBox(this);
  group_->setGeometry(ui::DluRect(152, 4, 140, 114, du));
  ui::SetControlId(group_, kIdFineTuning);

  frame_ = new QFrame(this);
  frame_->setGeometry(ui::DluRect(188, 32, 68, 44, du));
  ui::SetControlId(frame_, kIdScreenFrame);
  frame_->hide();  // it only marks where the page draws the screen
  frameRect_ = frame_->geometry();

  for (const ArrowRow& row : kArrows) {
    auto* b = new QToolButton(this);
    b->setArrowType(row.arrow);
    b->setAutoRaise(false);
    b->setGeometry(QRect(QPoint(0, 0), ui::DluRect(0, 0, 12, 11, du).size()));
    ui::SetControlId(b, row.id);
    const auto side = static_cast<Side>(row.side);
    const int delta = row.delta;
    connect(b, &QToolButton::clicked, this, [this, side, delta] { OnArrow(side, delta); });
  }
  PlaceArrows();

  reset_ = new QPushButton(this);
  reset_->setGeometry(ui::DluRect(236, 98, 50, 15, du));
  ui::SetControlId(reset_, kIdReset);
  connect(reset_, &QPushButton::clicked, this, &CDlgTuning::OnBnClickedReset);
}

void CDlgTuning::PlaceArrows() {
  const QRect f = frameRect_;
  const int left = f.x();
  const int top = f.y();
  const int right = f.x() + f.width();  // exclusive edges
  const int bottom = f.y() + f.height();
  const int midX = left + f.width() / 2;
  const int midY = top + f.height() / 2;
  for (const ArrowRow& row : kArrows) {
    QWidget* b = ui::FindControl(this, row.id);
    const int w = b->width();
    const int h = b->height();
    QPoint at;
    switch (row.id) {
      case kIdLeftOut: at = {left - 2 - w, midY - h / 2}; break;
      case kIdLeftIn: at = {left + 2, midY - h / 2}; break;
      case kIdRightIn: at = {right - 3 - w, midY - h / 2}; break;
      case kIdRightOut: at = {right + 1, midY - h / 2}; break;
      case kIdTopOut: at = {midX - w / 2, top - 2 - h}; break;
      case kIdTopIn: at = {midX - w / 2, top + 2}; break;
      case kIdBottomIn: at = {midX - w / 2, bottom - 3 - h}; break;
      default: at = {midX - w / 2, bottom + 1}; break;
    }
    b->move(at);
  }
}

void CDlgTuning::OnLanguageChanged() {
  calibrate_->setText(LangText(205));
  group_->setTitle(LangText(207));
  reset_->setText(LangText(209));
  shortcut_->setText(LangText(247));
}

void CDlgTuning::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  p.setPen(QPen(Qt::black, 4));
  p.drawRect(frameRect_);
}

void CDlgTuning::OnPanelMessage(const ui::PanelEvent& e) {
  switch (e.message()) {
    case ui::WM_CALWINDOW_CLOSED: OnCalWindowClosed(); break;
    case ui::WM_DEV_CHANGED: OnDevChanged(); break;
    case ui::WM_DEV_REMOVED: OnDevRemoved(); break;
    default: TabPage::OnPanelMessage(e); break;
  }
}

void CDlgTuning::LockPage() { ui::WaitPumping(lock_); }

void CDlgTuning::RunUnderPageLock(const std::function<void()>& step) {
  LockPage();
  ui::EventGuard guard(lock_, std::adopt_lock);
  step();
}

void CDlgTuning::SetMainDialogShown(bool shown) {
  QWidget* main = MainDialog();
  if (main == nullptr) return;
  // QWidget's own show and hide: the dialog's would end its modal loop, and
  // with it the program.
  main->QWidget::setVisible(shown);
}

// ---- calibration ----

void CDlgTuning::OnBnClickedCalibration() {
  // Grey from the click until the window is open or the start has failed:
  // the waits of the start handle events, a second click among them.
  if (calibrating_ || starting_) return;
  starting_ = true;
  calibrate_->setEnabled(false);
  const bool opened = StartCalibration();
  starting_ = false;
  if (!opened) calibrate_->setEnabled(true);
}

bool CDlgTuning::StartCalibration() {
  // One run at a time: the last one's thread may still be writing its
  // results (a few pauses per frame); this run starts once it has.
  ui::JoinPumping(thread_, [this] { return threadDone_.load(std::memory_order_relaxed); });
  std::vector<std::shared_ptr<ui::TouchDevice>> listed = ListedEntries();
  if (listed.empty()) {
    ShowStatus(kTextNoDevice, ui::kStatusError, 0);
    return false;
  }
  if (!CalWindowCanPlace()) {
    ShowStatus(kTextNoPlacement, ui::kStatusError, ui::kStatusSteady);
    return false;
  }
  LockPage();
  calDevices_ = std::move(listed);
  lock_.Set();
  run_.store(true, std::memory_order_relaxed);
  threadDone_.store(false, std::memory_order_relaxed);
  thread_ = std::thread([this, main = static_cast<QObject*>(MainDialog())] { RunCalibrationThread(main); });
  if (!OpenCalWindow(this)) {
    // No window: the thread's end restores the modes and finds no results.
    run_.store(false, std::memory_order_relaxed);
    ui::JoinPumping(thread_, [this] { return threadDone_.load(std::memory_order_relaxed); });
    ShowStatus(kTextCalWindowFailed, ui::kStatusError, 0);
    return false;
  }
  SetMainDialogShown(false);
  calibrating_ = true;
  return true;
}

void CDlgTuning::RunCalibrationThread(QObject* mainDialog) {
  {
    // The polled-touch mode is set here, under the page lock, never beside
    // another run's commands on the UI thread.
    ui::EventGuard guard(lock_);
    for (const std::shared_ptr<ui::TouchDevice>& d : calDevices_) {
      if (d->m_pHidDevice) d->m_pHidDevice->SetMode(dev::ModePolledTouch);
    }
  }
  while (run_.load(std::memory_order_relaxed)) {
    {
      ui::EventGuard guard(lock_);
      for (const std::shared_ptr<ui::TouchDevice>& d : calDevices_) {
        if (d->m_pHidDevice && d->m_pHidDevice->GetTouchPoints(touchPoints_) == dev::ResOk)
          FeedCalTouch(touchPoints_, d->m_index);
      }
    }
    sleeper_.SleepMs(kPollPauseMs);  // outside the lock, so the UI thread gets it between passes
  }
  {
    ui::EventGuard guard(lock_);
    std::vector<bool> written(calDevices_.size(), false);
    auto cfg = std::make_unique<dev::DevConfig>();
    for (std::size_t i = 0; i < calDevices_.size(); ++i) {
      ui::TouchDevice& d = *calDevices_[i];
      if (!d.m_pHidDevice) continue;
      sleeper_.SleepMs(kWritePauseMs);
      if (d.m_pHidDevice->GetDevConfig(*cfg) != dev::ResOk || !TakeCalResult(*cfg, d.m_index)) continue;
      SetCalCoord(*cfg);
      sleeper_.SleepMs(kWritePauseMs);
      if (d.m_pHidDevice->SetDevConfig(*cfg) != dev::ResOk) continue;
      d.m_tuningDirty = 0;
      dev::MakeShortSettings(*cfg, d.m_shortSettings);
      written[i] = true;
    }
    for (std::size_t i = 0; i < calDevices_.size(); ++i) {
      sleeper_.SleepMs(kWritePauseMs);
      if (calDevices_[i]->m_pHidDevice) calDevices_[i]->m_pHidDevice->SetMode(dev::ModeNormal);
      if (written[i])
        ui::PostPanelMessage(mainDialog, ui::WM_SHOW_STATUS, ui::StatusCode(kTextCalibrated, ui::kStatusInfo), 0);
    }
  }
  threadDone_.store(true, std::memory_order_relaxed);
  QMetaObject::invokeMethod(this, &CDlgTuning::OnThreadEnded, Qt::QueuedConnection);
}

void CDlgTuning::OnCalWindowClosed() {
  run_.store(false, std::memory_order_relaxed);
  SetMainDialogShown(true);
  calibrating_ = false;
  // Usable at once, though the thread still writes: a new run waits for it.
  calibrate_->setEnabled(true);
}

void CDlgTuning::OnThreadEnded() {
  if (thread_.joinable() && threadDone_.load(std::memory_order_relaxed)) thread_.join();
}

// ---- fine tuning ----

void CDlgTuning::OnArrow(Side side, int delta) {
  const std::shared_ptr<ui::TouchDevice> d = SelectedEntry();
  if (!d) {
    ShowStatus(kTextNoDevice, ui::kStatusError, 0);
    return;
  }
  dev::HidDevice* hid = d->m_pHidDevice.get();
  if (hid == nullptr) {
    ShowStatus(kTextTuningFailed, ui::kStatusError, 0);
    return;
  }
  // The frame's commands on a worker over a copy; the entry is changed here.
  dev::ShortSettings settings = d->m_shortSettings;
  const StretchStep step = ui::RunPumping(lock_, [&] { return StepStretch(*hid, settings, side, delta); });
  if (step != StretchStep::Failed) d->m_shortSettings = settings;
  switch (step) {
    case StretchStep::Failed:
    case StretchStep::SendFailed: ShowStatus(kTextTuningFailed, ui::kStatusError, 0); break;
    case StretchStep::Limit: ShowStatus(kTextTuningLimit, ui::kStatusWarning, 0); break;
    case StretchStep::Sent: d->m_tuningDirty = 1; break;
  }
}

void CDlgTuning::OnBnClickedReset() {
  const std::shared_ptr<ui::TouchDevice> d = SelectedEntry();
  if (!d) {
    ShowStatus(kTextNoDevice, ui::kStatusError, 0);
    return;
  }
  dev::HidDevice* hid = d->m_pHidDevice.get();
  const auto letter = static_cast<char>(d->m_seriesLetter);
  dev::ShortSettings settings{};
  const bool sent = ui::RunPumping(lock_, [&] { return ResetStretches(hid, letter, settings); });
  d->m_shortSettings = settings;
  d->m_tuningDirty = 1;
  if (sent) {
    ShowStatus(kTextTuningReset, ui::kStatusInfo, 0);
  } else {
    ShowStatus(kTextTuningFailed, ui::kStatusError, 0);
  }
}

void CDlgTuning::SaveFineTuning() {
  ui::EventGuard guard(lock_);  // no thread is left to hold it
  auto cfg = std::make_unique<dev::DevConfig>();
  for (const std::shared_ptr<ui::TouchDevice>& d : ListedEntries()) {
    if (d->m_tuningDirty == 0 || !d->m_pHidDevice) continue;
    if (d->m_pHidDevice->GetDevConfig(*cfg) != dev::ResOk || cfg->CalRectCount == 0) continue;
    const dev::ShortSettings& s = d->m_shortSettings;
    const dev::CalRect& first = cfg->CalRects[0];
    if (s.StretchLeft == first.StretchLeft && s.StretchRight == first.StretchRight &&
        s.StretchTop == first.StretchTop && s.StretchBottom == first.StretchBottom)
      continue;
    for (std::size_t i = 0; i < cfg->CalRectCount && i < dev::kMaxCalRects; ++i) {
      dev::CalRect& r = cfg->CalRects[i];
      r.StretchLeft = s.StretchLeft;
      r.StretchRight = s.StretchRight;
      r.StretchTop = s.StretchTop;
      r.StretchBottom = s.StretchBottom;
    }
    d->m_pHidDevice->SetDevConfig(*cfg);
  }
}

// ---- the device list's messages ----

void CDlgTuning::OnDevChanged() {
  const std::shared_ptr<ui::TouchDevice> d = SelectedEntry();
  if (!d) return;
  LockPage();
  ui::EventGuard guard(lock_, std::adopt_lock);
  auto cfg = std::make_unique<dev::DevConfig>();
  if (!d->m_pHidDevice || d->m_pHidDevice->GetDevConfig(*cfg) != dev::ResOk)
    dev::MakeDefaultDevConfig(static_cast<char>(d->m_seriesLetter), *cfg);
  dev::MakeShortSettings(*cfg, d->m_shortSettings);
}

void CDlgTuning::OnDevRemoved() {
  if (calibrating_) {
    CloseCalWindow();  // aborted for every frame; WM_CALWINDOW_CLOSED follows with 3
    ui::Trace("---CloseCalWindow");
  }
  if (shortcutOpen_ && shortcutEditor_.closeForRemoval) shortcutEditor_.closeForRemoval();
  ui::Trace("DevRemove Waiting(Cal)...");
  // Once the lock is ours the thread's pass that may have used the device is over.
  LockPage();
  std::erase_if(calDevices_,
                [](const std::shared_ptr<ui::TouchDevice>& d) { return d->m_state == ui::DeviceRemoving; });
  lock_.Set();
  ui::Trace("DevRemoved(Cal)!");
}

// ---- the shortcut-icon editor ----

void CDlgTuning::OnBnClickedShortcutIcons() {
  const std::shared_ptr<ui::TouchDevice> d = SelectedEntry();
  if (!d) {
    ShowStatus(kTextNoDevice, ui::kStatusError, 0);
    return;
  }
  // Without an editor handed in (a test's page) the button opens nothing.
  if (!shortcutEditor_.run || shortcutOpen_) return;
  auto cfg = std::make_unique<dev::DevConfig>();
  {
    LockPage();
    ui::EventGuard guard(lock_, std::adopt_lock);
    if (!d->m_pHidDevice || d->m_pHidDevice->GetDevConfig(*cfg) != dev::ResOk) {
      dev::MakeDefaultDevConfig(static_cast<char>(d->m_seriesLetter), *cfg);
      dev::MakeDefaultCalRect(*cfg);
    }
  }
  shortcutOpen_ = true;
  shortcutEditor_.run(d, *cfg);
  shortcutOpen_ = false;
}

}  // namespace cal
