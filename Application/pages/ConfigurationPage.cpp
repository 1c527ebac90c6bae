/*
 * Exports a frame's configuration, saves it to a file and imports one into a single frame or a
 * batch. The button handlers pass the work to logic_, then refresh the path line and button states
 * from what logic_ reports. Device steps of an export or save run through OnWorker with the page
 * lock. An import runs on a loop thread that reports through a Sink to a modal progress dialog, so
 * that thread must be stopped and joined before the sink and the dialog go away. Frame removal
 * takes the same page lock before entries are dropped.
 */
#include "pages/ConfigurationPage.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "platform/ReadDataFile.h"
#include "platform/ReplaceFile.h"
#include "shell/Controls.h"
#include "shell/DeviceList.h"
#include "shell/DlgProgress.h"
#include "shell/UiWait.h"
#include "strings/StringTables.h"

namespace config {

namespace {

constexpr char kFileFilter[] = "Qalo Config File (*.qcf)";
constexpr char kFileSuffix[] = "qcf";

QString LangText(std::uint32_t id) { return QString::fromUtf16(ui::GetLangString(id)); }

// Any thread: the text of `id` read into a buffer of its own.
QString ThreadLangText(std::uint32_t id) {
  char16_t buf[ui::kSharedTextChars] = {};
  std::size_t len = 0;
  // A text that cannot be loaded gives an empty string, so a report still goes out, only without
  // words.
  if (!ui::LoadLangString(id, buf, ui::kSharedTextChars, &len)) return {};
  return QString::fromUtf16(buf, static_cast<qsizetype>(len));
}

QString PathText(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }
// Both directions go through UTF-16, so non-ASCII file names do not depend on an 8-bit locale
// conversion.
std::filesystem::path PathOf(const QString& s) { return std::filesystem::path(s.toStdU16String()); }

QString DefaultFileName(const ui::TouchDevice& device) {
  return QString::fromStdU16String(ui::SerialFileName(device.m_serialNo));
}

std::optional<std::filesystem::path> RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode,
                                                   const QString& defaultName) {
  QFileDialog dlg(parent);
  dlg.setAcceptMode(mode);
  // AnyFile lets the user type the name of a file that does not exist yet; opening accepts only
  // one that does.
  dlg.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Added only when the typed name has no suffix: "frame" comes back as "frame.qcf".
  dlg.setDefaultSuffix(QString::fromLatin1(kFileSuffix));
  dlg.setNameFilter(QString::fromLatin1(kFileFilter));
  if (!defaultName.isEmpty()) dlg.selectFile(defaultName);
  // No choice is returned as nullopt, which the callers take as "change nothing".
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return PathOf(dlg.selectedFiles().first());
}

// The desktop's file manager with the file selected, else its folder opened.
// Nothing goes through a shell.
void ShowInFileManager(const std::filesystem::path& file) {
  const QUrl fileUrl = QUrl::fromLocalFile(PathText(file));
  const QUrl folderUrl = QUrl::fromLocalFile(PathText(file.parent_path()));
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{fileUrl.toString()} << QString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus there is no reply to wait for, so the folder is opened at once.
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(folderUrl);
    return;
  }
  // The call is asynchronous, so a slow file manager does not block the UI thread. The watcher has
  // no parent and must delete itself in the handler.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folderUrl](QDBusPendingCallWatcher* w) {
    // An error reply, for example when no program on the desktop provides this service, falls back
    // to opening the folder. folderUrl is captured by value because the function has returned by
    // then.
    if (QDBusPendingReply<>(*w).isError()) QDesktopServices::openUrl(folderUrl);
    w->deleteLater();
  });
}

}  // namespace

// What the import threads report to: the progress dialog, the status line,
// and the page for what belongs to the UI thread.
class CDlgSettings::Sink final : public ImportSink {
 public:
  // Keeps plain pointers and owns none of them; the dialog, the main dialog and the page must all
  // outlive the import thread that calls this object.
  Sink(ui::CDlgProgress* progress, QObject* mainDialog, CDlgSettings* page)
      : progress_(progress), mainDialog_(mainDialog), page_(page) {}

  // The three text reports load their strings with ThreadLangText, not LangText, because they are
  // called off the UI thread.
  void ReportStart(std::uint32_t textId) override { progress_->ReportStart(ThreadLangText(textId)); }
  void ReportSuccess(std::uint32_t textId) override { progress_->ReportSuccess(ThreadLangText(textId)); }
  void ReportFailure(std::uint32_t textId) override { progress_->ReportFailure(ThreadLangText(textId)); }
  void SetPercent(int percent) override { progress_->SetPercent(percent); }
  void Finish() override { progress_->Finish(); }
  void ShowStatus(PageStatus s) override {
    // Posted as a message instead of calling the page's ShowStatus, so the status line is touched
    // only from the UI thread.
    ui::PostPanelMessage(mainDialog_, ui::WM_SHOW_STATUS, ui::StatusCode(s.id, s.kind), 0);
  }
  void DeviceWritten(const std::shared_ptr<ui::TouchDevice>& entry, const dev::ShortSettings& settings) override {
    // Queued to the page's thread, so the entry's fields change there and not on the import
    // thread. Capturing by value keeps the entry alive and the settings valid after this call has
    // returned; both fields may therefore change a little later than the report.
    QMetaObject::invokeMethod(
        page_,
        [entry, settings] {
          entry->m_tuningDirty = 0;
          entry->m_shortSettings = settings;
        },
        Qt::QueuedConnection);
  }

 private:
  ui::CDlgProgress* progress_;
  QObject* mainDialog_;
  CDlgSettings* page_;
};

CDlgSettings::FileUi CDlgSettings::SystemFileUi() {
  FileUi f;
  f.chooseSave = [](QWidget* parent, const QString& name) {
    return RunFileDialog(parent, QFileDialog::AcceptSave, name);
  };
  f.chooseOpen = [](QWidget* parent) { return RunFileDialog(parent, QFileDialog::AcceptOpen, {}); };
  f.showInFileManager = ShowInFileManager;
  return f;
}

CDlgSettings::CDlgSettings(dev::Sleeper& sleeper, ConfigPageLogic::StampClock stamp, QWidget* parent)
    : TabPage("ConfigurationPage", true, parent),
      logic_(sleeper, plat::ReplaceFile, plat::ReadDataFile, std::move(stamp)),
      fileUi_(SystemFileUi()) {
  // Must come first: the three calls after it use the control pointers created here.
  BuildControls();
  OnLanguageChanged();
  ShowPath();
  EnableButtons();
}

CDlgSettings::~CDlgSettings() {
  // Stop comes before join, or the join could wait for a loop nobody has told to end. Destroying a
  // thread that is still joinable would terminate the program.
  logic_.StopImport();
  if (logic_.LoopThread().joinable()) logic_.LoopThread().join();
}

void CDlgSettings::BuildControls() {
  // Every control on white but the path, which keeps the read-only look.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  // A child widget does not paint its Window colour by itself; without this the white set above
  // would not show.
  setAutoFillBackground(true);

  const ui::DialogBaseUnits du = ui::BaseUnitsOf(font());
  auto button = [this](int id, QRect r) {
    auto* b = new QPushButton(this);
    b->setGeometry(r);
    b->setAutoDefault(false);
    ui::SetControlId(b, id);
    return b;
  };
  auto group = [this](int id, QRect r) {
    auto* g = new QGroupBox(this);
    g->setGeometry(r);
    ui::SetControlId(g, id);
    return g;
  };

  exportGroup_ = group(kIdExportGroup, ui::DluRect(7, 5, 281, 40, du));
  export_ = button(kIdExport, ui::DluRect(17, 20, 80, 16, du));
  saveAs_ = button(kIdSaveAs, ui::DluRect(104, 20, 80, 16, du));
  openLocation_ = button(kIdOpenFileLocation, ui::DluRect(191, 20, 88, 16, du));

  importGroup_ = group(kIdImportGroup, ui::DluRect(7, 50, 281, 68, du));
  pathLabel_ = new QLabel(this);
  pathLabel_->setGeometry(ui::DluRect(17, 62, 262, 10, du));
  ui::SetControlId(pathLabel_, kIdPathLabel);
  path_ = new QLineEdit(this);
  path_->setReadOnly(true);
  path_->setGeometry(ui::DluRect(17, 74, 237, 14, du));
  QPalette readOnly = path_->palette();
  // A line edit fills its background with Base, so giving Base the button colour produces the
  // read-only look.
  readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Button));
  path_->setPalette(readOnly);
  ui::SetControlId(path_, kIdPath);
  browse_ = button(kIdBrowse, ui::DluRect(258, 74, 21, 14, du));
  import_ = button(kIdImport, ui::DluRect(104, 95, 80, 16, du));
  batchImport_ = button(kIdBatchImport, ui::DluRect(191, 95, 88, 16, du));

  connect(export_, &QPushButton::clicked, this, &CDlgSettings::OnBnClickedExport);
  connect(saveAs_, &QPushButton::clicked, this, &CDlgSettings::OnBnClickedSaveAs);
  connect(openLocation_, &QPushButton::clicked, this, &CDlgSettings::OnBnClickedOpenFileLocation);
  connect(browse_, &QPushButton::clicked, this, &CDlgSettings::OnBnClickedBrowse);
  connect(import_, &QPushButton::clicked, this, &CDlgSettings::OnBnClickedImport);
  connect(batchImport_, &QPushButton::clicked, this, &CDlgSettings::OnBnClickedBatchImport);
}

std::shared_ptr<ui::TouchDevice> CDlgSettings::SelectedEntry() const { return ui::SelectedDevice(DeviceCombo()); }

void CDlgSettings::Post(PageStatus s) const { ShowStatus(s.id, s.kind, 0); }

void CDlgSettings::ShowPath() {
  // An export held in memory takes precedence over an import path; with neither, the line is
  // empty.
  path_->setText(logic_.ExportHeld() ? LangText(kTextStoredInMemory) : PathText(logic_.ImportPath()));
}

void CDlgSettings::EnableButtons() {
  // Opening the location needs a saved file, while both imports share one condition. Whether a
  // frame is selected is not part of it; the single import checks that when clicked.
  openLocation_->setEnabled(!logic_.SavedPath().empty());
  import_->setEnabled(logic_.CanImport());
  batchImport_->setEnabled(logic_.CanImport());
}

void CDlgSettings::OnLanguageChanged() {
  exportGroup_->setTitle(LangText(170));
  export_->setText(LangText(172));
  saveAs_->setText(LangText(173));
  openLocation_->setText(LangText(174));
  importGroup_->setTitle(LangText(171));
  pathLabel_->setText(LangText(178));
  browse_->setText(LangText(175));
  import_->setText(LangText(176));
  batchImport_->setText(LangText(177));
  // Only the "stored in memory" text is translated; a file path reads the same in every language.
  if (logic_.ExportHeld()) ShowPath();
}

// Wraps the page lock for logic_: each device step it passes in is run by RunPumping with that
// lock. The callable captures this, so it must not outlive the page.
ConfigPageLogic::DeviceStep CDlgSettings::OnWorker() {
  return [this](const std::function<void()>& step) { ui::RunPumping(logic_.PageLock(), step); };
}

void CDlgSettings::OnBnClickedExport() {
  // The local shared pointer keeps this entry alive through the export, even if the selection
  // changes meanwhile.
  const std::shared_ptr<ui::TouchDevice> device = SelectedEntry();
  const PageStatus status = logic_.Export(device, OnWorker());
  Post(status);
  ShowPath();
  EnableButtons();
}

void CDlgSettings::OnBnClickedSaveAs() {
  const std::shared_ptr<ui::TouchDevice> device = SelectedEntry();
  PageStatus failure{};
  // The frame is read before a file is asked for, so a failed read reports its status and the user
  // never picks a name in vain.
  if (!logic_.ReadForSave(device, failure, OnWorker())) {
    Post(failure);
    return;
  }
  // Dereferencing the entry relies on ReadForSave having returned false for a null one.
  const std::optional<std::filesystem::path> file = fileUi_.chooseSave(this, DefaultFileName(*device));
  if (!file) return;
  Post(logic_.SaveTo(*file));
  ShowPath();
  EnableButtons();
}

void CDlgSettings::OnBnClickedOpenFileLocation() {
  // Checked again here, so a call that does not come through the enabled button does nothing when
  // no file was saved.
  if (!logic_.SavedPath().empty()) fileUi_.showInFileManager(logic_.SavedPath());
}

void CDlgSettings::OnBnClickedBrowse() {
  const std::optional<std::filesystem::path> file = fileUi_.chooseOpen(this);
  // Cancelling keeps the earlier import choice, path line and button states.
  if (!file) return;
  logic_.ChooseImportFile(*file);
  ShowPath();
  EnableButtons();
}

void CDlgSettings::OnBnClickedImport() {
  std::shared_ptr<ui::TouchDevice> device = SelectedEntry();
  if (!device) {
    Post({kIdNoDevice, ui::kStatusError});
    return;
  }
  RunImport(false, std::move(device));
}

// Without a frame the batch waits for the first one plugged in.
void CDlgSettings::OnBnClickedBatchImport() { RunImport(true, SelectedEntry()); }

void CDlgSettings::RunImport(bool batch, std::shared_ptr<ui::TouchDevice> device) {
  // Built with its state before the loop starts: reports made before exec()
  // are kept in it and delivered once the dialog runs.
  auto* progress = new ui::CDlgProgress(batch, MainDialog());
  // A single import opens with what its pass first reports; a batch asks for a frame.
  progress->SetOpeningText(kTextUpdating);
  progress_ = progress;
  // Lives on this stack frame and is handed to the loop by reference, so this function must not
  // return before the loop thread has been joined.
  Sink sink(progress, MainDialog(), this);
  logic_.StartImport(batch, std::move(device), sink);
  progress->exec();
  // exec() can return while the loop is still working, so the loop is told to stop before the
  // join. After a finished import this changes nothing for the dialog, which has already closed.
  logic_.StopImport();
  // The dialog still exists during this wait because the loop may report to it until it ends. Only
  // after the join are progress_ cleared and the dialog deleted, in that order, so the member
  // never points to a deleted dialog.
  ui::JoinPumping(logic_.LoopThread(), [this] { return logic_.LoopDone(); });
  progress_ = nullptr;
  delete progress;
}

void CDlgSettings::OnDevArrived() {
  // Passes on the entry selected at this moment, which may be null; a batch started without a
  // frame depends on this call to get its first one.
  logic_.DeviceArrived(SelectedEntry());
  export_->setEnabled(true);
  saveAs_->setEnabled(true);
}

void CDlgSettings::OnDevRemoved() {
  // Returns once a pass on the frame has ended: the main dialog closes it then.
  ui::WaitPumping(logic_.PageLock());
  // The wait above has already taken the lock, so the guard only adopts it and releases it at the
  // end of the scope. Taking it again here would wait for a lock this same thread holds.
  const ui::EventGuard held(logic_.PageLock(), std::adopt_lock);
  // Done under the page lock, so no step that holds the lock is using an entry while it is
  // dropped.
  logic_.DropRemovedDevices();
}

void CDlgSettings::OnPanelMessage(const ui::PanelEvent& e) {
  // The page handles arrival and removal first, then passes every message on to the base class,
  // including these two.
  if (e.message() == ui::WM_DEV_ARRIVED) OnDevArrived();
  if (e.message() == ui::WM_DEV_REMOVED) OnDevRemoved();
  TabPage::OnPanelMessage(e);
}

}  // namespace config
