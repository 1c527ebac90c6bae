/*
 * Drives the firmware and scan pattern update from the UI side. Picked files go through the
 * loaders into state_.images, and the update buttons are enabled from what is held there. Run
 * starts a worker thread over state_ and shows a modal progress dialog until it ends; the worker
 * talks back through Bridge, which reports to that dialog and posts status texts to the main one.
 * Device arrivals and removals reach the worker through state_ as well. The images must not change
 * while a run is on, so the handlers that edit them return early as long as m_pProgress is set.
 */
#include "pages/AdvancedPage.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "platform/ReadDataFile.h"
#include "shell/Controls.h"
#include "shell/DlgProgress.h"
#include "shell/PageDialogs.h"
#include "shell/PelmorixPanelDlg.h"
#include "shell/UiWait.h"
#include "strings/StringTables.h"

namespace ui {

namespace {

// For the UI thread only; the worker loads its texts through Bridge::Load instead.
QString LangText(std::uint32_t id) { return QString::fromUtf16(GetLangString(id)); }

const QString kQtsFilter = QStringLiteral("Qalo Touch System(*.qts)");
const QString kQspFilter = QStringLiteral("Qalo Scan Pattern(*.qsp)");

std::filesystem::path LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// What the update threads ask of the page: progress reports go to the dialog
// (each copies its text), status texts are posted to the main dialog.
class CDlgTools::Bridge final : public UpdateEvents {
 public:
  Bridge(CDlgProgress& progress, QWidget* mainDialog) : progress_(progress), main_(mainDialog) {}

  void ReportStart(std::uint32_t textId) override { progress_.ReportStart(Load(textId)); }
  void ReportSuccess(std::uint32_t textId) override { progress_.ReportSuccess(Load(textId)); }
  void ReportFailure(std::uint32_t textId) override { progress_.ReportFailure(Load(textId)); }
  void SetPercent(int percent) override { progress_.SetPercent(percent); }
  // Text id and kind travel packed in one message code. Posting keeps the worker away from the
  // main dialog's widgets.
  void ShowStatus(std::uint32_t stringId, std::uint8_t kind, std::intptr_t lParam) override {
    PostPanelMessage(main_, WM_SHOW_STATUS, StatusCode(stringId, kind), lParam);
  }
  void Finished() override { progress_.Finish(); }

 private:
  // The worker's own buffer: the UI thread's shared one is not ours to use.
  QStringView Load(std::uint32_t id) {
    std::size_t len = 0;
    // A text that cannot be loaded becomes an empty view, not an error. The view points into
    // text_, so the next Load overwrites it.
    if (!LoadLangString(id, text_, std::size(text_), &len)) len = 0;
    return QStringView(text_, static_cast<qsizetype>(len));
  }

  CDlgProgress& progress_;  // outlives the threads: the page joins them first
  QWidget* main_;
  char16_t text_[CDlgProgress::kMaxTextChars + 1] = {};
};

// The controls must exist before UpdateTexts and UpdateButtons run, since both use the widget
// pointers that BuildControls fills in.
CDlgTools::CDlgTools(PageDialogs* dialogs, QWidget* parent)
    : TabPage("AdvancedPage", true, parent),
      dialogs_(dialogs != nullptr ? *dialogs : DesktopDialogs()),
      sleeper_(&dev::SystemSleeper()) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  BuildControls();
  UpdateTexts();
  UpdateButtons();
}

CDlgTools::~CDlgTools() {
  // The threads only post to the UI thread, so a plain join cannot wait on us.
  state_.loop.store(false, std::memory_order_relaxed);
  // Set after loop is cleared, so a batch thread waiting for the next frame wakes up and finds
  // that it has to end.
  state_.nextDevice.Set();
  if (thread_.joinable()) thread_.join();
}

// Positions and sizes are in dialog units, converted with the page font's base units, so the
// layout scales with the font.
void CDlgTools::BuildControls() {
  const DialogBaseUnits du = BaseUnitsOf(font());
  auto place = [&](QWidget* w, int id, int x, int y, int cx, int cy) {
    w->setGeometry(DluRect(x, y, cx, cy, du));
    SetControlId(w, id);
  };
  auto label = [&](int id, int x, int y, int cx, int cy) {
    auto* l = new QLabel(this);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(l, id, x, y, cx, cy);
    return l;
  };
  // The path edits keep the grey of a read-only field; the rest of the page is white.
  auto edit = [&](int id, int x, int y, int cx, int cy) {
    auto* e = new QLineEdit(this);
    e->setReadOnly(true);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
    e->setPalette(p);
    place(e, id, x, y, cx, cy);
    return e;
  };
  auto button = [&](int id, int x, int y, int cx, int cy, void (CDlgTools::*slot)()) {
    auto* b = new QPushButton(this);
    // Otherwise Enter in the surrounding dialog could click one of these buttons.
    b->setAutoDefault(false);
    place(b, id, x, y, cx, cy);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };

  group_ = new QGroupBox(this);
  place(group_, kIdGroup, 7, 3, 285, 65);
  // Labels are 8 units high in the template; centred on their edit they keep its line.
  qtsLabel_ = label(kIdQtsLabel, 10, 16, 49, 14);
  qtsPath_ = edit(kIdQtsPath, 61, 16, 198, 14);
  button(kIdBrowseQts, 260, 17, 16, 13, &CDlgTools::OnBnClickedBrowseQts)->setText(QStringLiteral("..."));
  button(kIdClearQts, 275, 17, 16, 13, &CDlgTools::OnBnClickedClearQts)->setText(QStringLiteral("X"));
  qspLabel_ = label(kIdQspLabel, 10, 32, 49, 14);
  qspPath_ = edit(kIdQspPath, 61, 32, 198, 14);
  button(kIdBrowseQsp, 260, 32, 16, 13, &CDlgTools::OnBnClickedBrowseQsp)->setText(QStringLiteral("..."));
  button(kIdClearQsp, 275, 32, 16, 13, &CDlgTools::OnBnClickedClearQsp)->setText(QStringLiteral("X"));
  update_ = button(kIdUpdate, 163, 47, 41, 15, &CDlgTools::OnBnClickedUpdate);
  batchUpdate_ = button(kIdBatchUpdate, 205, 47, 55, 15, &CDlgTools::OnBnClickedBatchUpdate);
  // The group box is a sibling of the controls it frames, not their parent, so it has to stay
  // below them to leave them visible and clickable.
  group_->lower();
}

void CDlgTools::UpdateTexts() {
  group_->setTitle(LangText(kIdTextFirmwareGroup));
  qtsLabel_->setText(LangText(kIdTextQtsPath));
  qspLabel_->setText(LangText(kIdTextQspPath));
  update_->setText(LangText(kIdTextUpdate));
  batchUpdate_->setText(LangText(kIdTextBatchUpdate));
  // The two buttons keep their right edge; one whose text needs more room
  // than its template width grows to the left, and so does the one before it.
  const DialogBaseUnits du = BaseUnitsOf(font());
  int right = DluToPxX(205 + 55, du);
  const int gap = DluToPxX(1, du);
  // Laid out from right to left. At template widths the batch button spans 205 to 260 and Update,
  // after a gap of 1, spans 163 to 204. If the batch text needs 65 units, it starts at 195 and
  // Update moves to 153 to 194.
  const std::pair<QPushButton*, int> row[] = {{batchUpdate_, 55}, {update_, 41}};
  for (const auto& [b, widthDlu] : row) {
    const int width = std::max(DluToPxX(widthDlu, du), b->sizeHint().width());
    b->setGeometry(right - width, b->y(), width, b->height());
    right -= width + gap;
  }
}

// One image of either kind is enough to update. Call this after any change to the images; it looks
// at them and not at the path edits.
void CDlgTools::UpdateButtons() {
  const bool any = !state_.images.qts.empty() || !state_.images.qsp.empty();
  update_->setEnabled(any);
  batchUpdate_->setEnabled(any);
}

bool CDlgTools::LoadQtsFile(const QString& path) {
  // The ui:: is needed: inside the class the plain name finds this member, which hides the free
  // function.
  const ImageCheck c = ui::LoadQtsFile(LocalPath(path), state_.images, plat::ReadDataFile);
  // A statusId of 0 means there is nothing to tell; the status line then keeps its text.
  if (c.statusId != 0) ShowStatus(c.statusId, c.ok ? kStatusInfo : kStatusError, 0);
  return c.ok;
}

bool CDlgTools::LoadQspFile(const QString& path) {
  const ImageCheck c = ui::LoadQspFile(LocalPath(path), state_.images, plat::ReadDataFile);
  if (c.statusId != 0) ShowStatus(c.statusId, c.ok ? kStatusInfo : kStatusError, 0);
  return c.ok;
}

void CDlgTools::OnBnClickedBrowseQts() {
  if (m_pProgress != nullptr) return;
  const QString path = dialogs_.OpenFileName(this, kQtsFilter, QStringLiteral("qts"));
  // Cancelling leaves the path and the loaded image as they were.
  if (path.isEmpty()) return;
  // Cleared before loading, so a refused file leaves the edit empty.
  qtsPath_->clear();
  if (LoadQtsFile(path)) qtsPath_->setText(path);
  UpdateButtons();
}

void CDlgTools::OnBnClickedClearQts() {
  if (m_pProgress != nullptr) return;
  qtsPath_->clear();
  state_.images.qts.clear();
  // The compat value belongs to the image and goes with it; a scan pattern has no such companion.
  state_.images.qtsCompat = 0;
  UpdateButtons();
}

void CDlgTools::OnBnClickedBrowseQsp() {
  if (m_pProgress != nullptr) return;
  const QString path = dialogs_.OpenFileName(this, kQspFilter, QStringLiteral("qsp"));
  if (path.isEmpty()) return;
  qspPath_->clear();
  if (LoadQspFile(path)) qspPath_->setText(path);
  UpdateButtons();
}

void CDlgTools::OnBnClickedClearQsp() {
  if (m_pProgress != nullptr) return;
  qspPath_->clear();
  state_.images.qsp.clear();
  UpdateButtons();
}

// Update needs a frame in the list now. Batch Update skips this check because it can also serve
// frames that arrive later.
void CDlgTools::OnBnClickedUpdate() {
  const auto* dlg = qobject_cast<const CPelmorixPanelDlg*>(MainDialog());
  if (dlg == nullptr || dlg->Devices().Count() == 0) {
    ShowStatus(DeviceListController::kIdNoDevice, kStatusError, 0);
    return;
  }
  Run(false);
}

void CDlgTools::OnBnClickedBatchUpdate() { Run(true); }

void CDlgTools::Run(bool batch) {
  // One run at a time; the images stay as they are while it runs.
  if (m_pProgress != nullptr || thread_.joinable()) return;
  const auto* dlg = qobject_cast<const CPelmorixPanelDlg*>(MainDialog());
  // Looked up at each call, so a batch run gets the frame selected at that moment and not the one
  // selected at the start.
  if (dlg != nullptr) state_.selected = [dlg] { return dlg->Devices().Selected(); };
  else state_.selected = [] { return std::shared_ptr<TouchDevice>(); };

  CDlgProgress progress(batch, MainDialog() != nullptr ? MainDialog() : this);
  progress.SetOpeningText(FirstStepText(state_.images));
  m_pProgress = &progress;
  // Bridge and dialog live on this stack frame and the thread uses both, so Run may not return
  // before the thread is joined.
  Bridge bridge(progress, MainDialog());
  if (batch) (void)state_.nextDevice.TryWait();  // reset: only arrivals from now on count
  state_.batch.store(batch, std::memory_order_relaxed);
  state_.loop.store(true, std::memory_order_relaxed);
  threadDone_.store(false);
  // The sleeper pointer is copied, so a later SetSleeper does not affect a running thread.
  // threadDone_ is set last, as JoinPumping below relies on it.
  thread_ = std::thread([this, &bridge, sleeper = sleeper_] {
    RunUpdateThread(state_, bridge, *sleeper);
    threadDone_.store(true);
  });
  // Blocks here in the dialog's own event loop, which still delivers arrivals and removals to
  // OnPanelMessage.
  progress.exec();
  state_.loop.store(false, std::memory_order_relaxed);
  if (batch) state_.nextDevice.Set();
  // Events are still handled while waiting for the worker. m_pProgress is cleared only afterwards,
  // so the images stay locked against edits until the thread is gone.
  JoinPumping(thread_, [this] { return threadDone_.load(); });
  m_pProgress = nullptr;
}

void CDlgTools::OnDevRemoved(std::uintptr_t wParam) {
  const auto* dlg = qobject_cast<const CPelmorixPanelDlg*>(MainDialog());
  const std::shared_ptr<TouchDevice> removed = dlg != nullptr ? dlg->Devices().Removing() : nullptr;
  // The wait is passed in so that the UI thread keeps handling events until it gets the lock.
  // Without a main dialog the removed device is null.
  OnUpdateDeviceRemoved(state_, removed, static_cast<std::uint8_t>(wParam),
                        [](AutoResetEvent& lock) { WaitPumping(lock); });
}

// An arrival sets the event even when no batch runs; Run takes such a leftover signal before it
// starts its thread.
void CDlgTools::OnPanelMessage(const PanelEvent& e) {
  switch (e.message()) {
    // The new frame is selected by now; the loop thread lets it settle.
    case WM_DEV_ARRIVED: state_.nextDevice.Set(); break;
    case WM_DEV_REMOVED: OnDevRemoved(e.wParam()); break;
    default: TabPage::OnPanelMessage(e); break;
  }
}

}  // namespace ui
