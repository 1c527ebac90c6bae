/*
 * Reads the selected frame and shows the result as a text report that can be copied, saved or, in
 * its short form, shown as a QR code. The report is rebuilt when the page is shown, when the
 * language changes and, while visible, when a device changes. A hidden-echo field takes service
 * codes that restart the frame, reset or back up its record, or edit it. Device access runs under
 * the page lock, and since waiting and questions keep handling events, the commands that ask or
 * edit check afterwards whether a frame was removed.
 */
#include "pages/StatusPage.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <algorithm>
#include <utility>
#include <vector>

#include "config/ConfigText.h"
#include "device/ByteOrder.h"
#include "pagelogic/ResetRecords.h"
#include "pagelogic/StatusReport.h"
#include "pages/QRCodeDlg.h"
#include "platform/ReplaceFile.h"
#include "shell/Controls.h"
#include "shell/DeviceList.h"
#include "shell/PageDialogs.h"
#include "shell/UiWait.h"
#include "strings/StringTables.h"

namespace ui {
namespace {

constexpr std::uint32_t kIdStatusCode = 168;
constexpr std::uint32_t kIdCopyText = 261;
constexpr std::uint32_t kIdSaveAsText = 173;
constexpr std::uint32_t kIdOpenLocationText = 174;
constexpr std::uint32_t kIdCopied = 242;
constexpr std::uint32_t kIdCopyFailed = 243;
constexpr std::uint32_t kIdSaved = 244;
constexpr std::uint32_t kIdSaveFailed = 245;
constexpr std::uint32_t kIdRestarting = 269;
constexpr std::uint32_t kIdInfoReadFailed = 2109;

// Pauses between the report's reads and before the resets' steps, in ms.
constexpr std::uint32_t kReadPauseMs = 10;
constexpr std::uint32_t kConfigPauseMs = 100;
constexpr std::uint32_t kResetPauseMs = 30;

constexpr std::uint8_t kMouseReportProtocol = 4;

// The service functions' own texts, the same in every language.
const QString kAskMouseProtocol = QStringLiteral("Set report protocol to mouse?");
const QString kAskBootLoader = QStringLiteral("Restart to factory interface?");
const QString kError = QStringLiteral("Error!");
const QString kReadFailed = QStringLiteral("Failed to retrieve config of device!");
const QString kOk = QStringLiteral("OK!");
const QString kNoDevice = QStringLiteral("No device is detected!");

QString LangText(std::uint32_t id) { return QString::fromUtf16(GetLangString(id)); }

// The report's edit shows whole lines only: a line its bottom edge would cut
// is left blank, and the scroll brings it up whole. Lines differ in height
// where a fallback font draws some of their characters (Hangul, Chinese), so
// no height of the edit fits them all.
class WholeLinesEdit final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  // The normal painting comes first, then the first line that crosses the bottom edge is covered
  // with the background colour. In a viewport 100 pixels high, a line from 92 to 107 is blanked
  // from 92 to 100. Testing blocks is enough because the edit doesn't wrap: one block is one line.
  void paintEvent(QPaintEvent* e) override {
    QPlainTextEdit::paintEvent(e);
    const qreal bottom = viewport()->height();
    const QPointF offset = contentOffset();
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
      const QRectF r = blockBoundingGeometry(b).translated(offset);
      // A block that starts at or below the edge isn't visible, so the last visible line ended
      // exactly there and nothing needs covering.
      if (r.top() >= bottom) break;
      if (r.bottom() <= bottom) continue;
      QPainter p(viewport());
      p.fillRect(QRectF(0, r.top(), viewport()->width(), bottom - r.top()), palette().base());
      break;
    }
  }
};

// The report as the edit shows it: line breaks without the carriage returns.
QString DisplayText(const std::u16string& report) {
  return QString::fromStdU16String(report).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString FileNameOf(const TouchDevice& entry) { return QString::fromStdU16String(SerialFileName(entry.m_serialNo)); }

// Runs f holding the page lock; waiting for it keeps the windows answering.
template <typename F>
auto Locked(AutoResetEvent& lock, F&& f) {
  // The wait itself takes the lock, so the guard adopts it and only releases it on return. Events
  // are handled during the wait: the selection or the device list may change before f runs, so f
  // should read such state itself.
  WaitPumping(lock);
  EventGuard guard(lock, std::adopt_lock);
  return f();
}

}  // namespace

// Without `dialogs` the page uses the desktop ones; a passed object is held by reference and must
// outlive the page.
CDlgStatue::CDlgStatue(dev::Sleeper& sleeper, PageDialogs* dialogs, QWidget* parent)
    : TabPage("StatusPage", /*keepsLangId=*/false, parent),
      sleeper_(sleeper),
      dialogs_(dialogs != nullptr ? *dialogs : DesktopDialogs()) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  const DialogBaseUnits du = BaseUnitsOf(font());
  label_ = new QLabel(this);
  label_->setGeometry(DluRect(7, 0, 285, 8, du));
  SetControlId(label_, kIdLabel);

  reportEdit_ = new WholeLinesEdit(this);
  reportEdit_->setReadOnly(true);
  reportEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reportEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  reportEdit_->setGeometry(DluRect(7, 8, 285, 100, du));
  SetControlId(reportEdit_, kIdReport);

  codeEdit_ = new QLineEdit(this);
  codeEdit_->setEchoMode(QLineEdit::Password);
  SetControlId(codeEdit_, kIdCommand);
  connect(codeEdit_, &QLineEdit::textChanged, this, &CDlgStatue::OnEnChangeStatusCode);

  copy_ = new QPushButton(this);
  SetControlId(copy_, kIdCopy);
  connect(copy_, &QPushButton::clicked, this, &CDlgStatue::OnBnClickedCopy);

  saveAs_ = new QPushButton(this);
  SetControlId(saveAs_, kIdSaveAs);
  connect(saveAs_, &QPushButton::clicked, this, &CDlgStatue::OnBnClickedSaveAs);

  openLocation_ = new QPushButton(this);
  // Stays disabled until a first save has succeeded, as there is no file to show before.
  openLocation_->setEnabled(false);
  SetControlId(openLocation_, kIdOpenLocation);
  connect(openLocation_, &QPushButton::clicked, this, &CDlgStatue::OnBnClickedOpenFileLocation);

  for (QPushButton* b : {copy_, saveAs_, openLocation_}) b->setAutoDefault(false);
  // Needs the label and all three buttons to exist, as it sets their texts and lays out the row
  // from the text widths.
  UpdateTexts();
}

// The one place the page learns which frame is selected.
std::shared_ptr<TouchDevice> CDlgStatue::SelectedFrame() const { return ui::SelectedDevice(DeviceCombo()); }

void CDlgStatue::UpdateTexts() {
  label_->setText(LangText(kIdStatusCode));
  copy_->setText(LangText(kIdCopyText));
  saveAs_->setText(LangText(kIdSaveAsText));
  openLocation_->setText(LangText(kIdOpenLocationText));
  LayoutCommandRow();
}

void CDlgStatue::LayoutCommandRow() {
  // The buttons keep their template widths unless a language's text needs
  // more; then the row grows to the left into the command field.
  const DialogBaseUnits du = BaseUnitsOf(font());
  // Positions are filled from the right edge at 292 dialog units. At template widths the buttons
  // take 71, 50 and 65 and end at 106; less the gap of 4 and the left edge of 7, the field keeps
  // its 95 units.
  const QRect edit = DluRect(7, 110, 95, 13, du);
  const int gap = DluToPxX(4, du);
  int right = DluToPxX(292, du);
  const std::pair<QPushButton*, int> buttons[] = {{openLocation_, 71}, {saveAs_, 50}, {copy_, 65}};
  for (const auto& [b, widthDlu] : buttons) {
    // The text width plus 6 units of margin; it wins over the template width only when it is
    // larger.
    const int need = b->fontMetrics().horizontalAdvance(b->text()) + DluToPxX(6, du);
    const int w = std::max(DluToPxX(widthDlu, du), need);
    b->setGeometry(right - w, DluToPxY(109, du), w, DluToPxY(14, du));
    right -= w;
  }
  // However long the button texts are, the field stays at least 30 units wide.
  codeEdit_->setGeometry(edit.x(), edit.y(), std::max(DluToPxX(30, du), right - gap - edit.x()), edit.height());
}

void CDlgStatue::OnLanguageChanged() {
  UpdateTexts();
  BuildStatusReport();  // shown or not: the labels are in the report
}

void CDlgStatue::OnPanelMessage(const PanelEvent& e) {
  switch (e.message()) {
    case WM_PAGE_SHOWN:
      m_shown = true;
      // Rebuilt on each showing, since device changes that arrive while the page is hidden are
      // skipped below.
      BuildStatusReport();
      break;
    case WM_PAGE_HIDDEN: m_shown = false; break;
    case WM_DEV_CHANGED:
      if (m_shown) BuildStatusReport();
      break;
    case WM_DEV_REMOVED: OnDevRemoved(e.wParam()); break;
    default: TabPage::OnPanelMessage(e);
  }
}

void CDlgStatue::OnDevRemoved(std::uintptr_t index) {
  // The commands compare this count before and after a question or an editor. It rises for
  // whichever frame goes, so they also notice a removal that was followed by a new arrival.
  ++removals_;
  // The index alone doesn't decide: the entry must also be marked as being removed, or a frame
  // that stays would be dropped.
  if (m_pStatusDev && m_pStatusDev->m_index == index && m_pStatusDev->m_state == DeviceRemoving) m_pStatusDev.reset();
  // A report in progress has ended once the lock is ours.
  Locked(m_hLock, [] {});
}

// Only the device information is required. If the scan pattern, the record or the status can't be
// read, its part of the input stays at its default and the report is still built. Locked calls the
// lambda directly, so the reads and their pauses run on the calling thread.
void CDlgStatue::BuildStatusReport() {
  Locked(m_hLock, [this] {
    // Chosen under the lock, because the selection may change during the wait for it. The shared
    // pointer keeps the entry alive through the reads.
    m_pStatusDev = SelectedFrame();
    // With no usable frame selected, the function ends here and the last report and summary stay
    // as they are.
    if (!m_pStatusDev || !m_pStatusDev->m_pHidDevice) return;
    TouchDevice& entry = *m_pStatusDev;
    dev::HidDevice& d = *entry.m_pHidDevice;
    // The name is kept for the save dialog, which offers it as the file name.
    m_fileName = FileNameOf(entry);

    StatusReportInput in;
    in.serialNo = entry.m_serialNo;
    in.orderNo = entry.m_orderNo;
    sleeper_.SleepMs(kReadPauseMs);
    if (d.GetDevInfo(in.info) != dev::ResOk) {
      // The report shown may be another frame's: none is better than that.
      m_report.clear();
      m_summary.clear();
      reportEdit_->clear();
      ShowStatus(kIdInfoReadFailed, kStatusError, 0);
      return;
    }

    sleeper_.SleepMs(kReadPauseMs);
    std::int32_t size = 0;
    // Called without a buffer, this asks for the size only. The image is fetched in a second call,
    // and only if it is larger than kMinQspSizeForVersion.
    if (d.GetScanPattern(nullptr, size) == dev::ResOk && size > kMinQspSizeForVersion) {
      sleeper_.SleepMs(kReadPauseMs);
      std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
      // Goes in as the buffer's capacity and comes back as the count read; it must lie between 1
      // and `size` before it is used as a length.
      std::int32_t got = size;
      if (d.GetScanPattern(image.data(), got) == dev::ResOk && got > 0 && got <= size)
        in.qspVersion = QspVersionOf(image.data(), static_cast<std::size_t>(got));
    }

    sleeper_.SleepMs(kConfigPauseMs);
    auto cfg = std::make_unique<dev::DevConfig>();
    // A failed read leaves the date unset and doesn't stop the report.
    if (d.GetDevConfig(*cfg) == dev::ResOk) in.qcfDate = dev::LoadField(*cfg, &dev::DevConfig::Date);

    std::int32_t statusSize = 0;
    if (d.GetDevStatus(nullptr, statusSize) == dev::ResOk) {
      dev::DevStatus status{};
      std::int32_t got = statusSize;
      if (d.GetDevStatus(&status, got) == dev::ResOk && got >= 0 && got <= statusSize) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&status);
        in.hasStatus = true;
        in.status.assign(bytes, bytes + got);
      }
    }

    // The qualifier is needed: inside the class the plain name finds this member function, not the
    // free one that formats the report.
    const StatusReport r = ui::BuildStatusReport(in, LoadReportLabels());
    // The copy keeps its carriage returns for the clipboard and the file; only the text given to
    // the edit loses them.
    m_report = r.report;
    // The short form that RunQrWindow encodes.
    m_summary = r.summary;
    reportEdit_->setPlainText(DisplayText(m_report));
  });
}

void CDlgStatue::OnBnClickedCopy() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    ShowStatus(kIdCopyFailed, kStatusError, 0);
    return;
  }
  clipboard->setText(QString::fromStdU16String(m_report));
  ShowStatus(kIdCopied, kStatusInfo, 0);
}

void CDlgStatue::OnBnClickedSaveAs() {
  const QString path = dialogs_.SaveFileName(this, m_fileName, QStringLiteral("Text Documents (*.txt)"),
                                             QStringLiteral("txt"));
  // An empty path means that no file was chosen; the earlier path and the button stay as they
  // were.
  if (path.isEmpty()) return;
  m_savedPath = path;
  const std::vector<std::uint8_t> bytes = StatusFileBytes(m_report);
  if (!plat::ReplaceFile(std::filesystem::path(QFile::encodeName(path).toStdString()), bytes.data(), bytes.size())) {
    ShowStatus(kIdSaveFailed, kStatusError, 0);
    return;
  }
  openLocation_->setEnabled(true);
  ShowStatus(kIdSaved, kStatusInfo, 0);
}

void CDlgStatue::OnBnClickedOpenFileLocation() {
  if (!m_savedPath.isEmpty()) dialogs_.ShowInFolder(m_savedPath);
}

bool CDlgStatue::AskYes(const QString& text) {
  // Any answer but Yes, such as closing the box, counts as no.
  return dialogs_.Message(this, QMessageBox::Question, text, QString(), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void CDlgStatue::Tell(bool stop, const QString& text, const QString& caption) {
  dialogs_.Message(this, stop ? QMessageBox::Critical : QMessageBox::Information, text, caption, QMessageBox::Ok);
}

void CDlgStatue::OnEnChangeStatusCode(const QString& text) {
  // Runs at every change of the field, so a command starts as soon as its text is complete,
  // without Enter. Text that is not a command stays in place for further typing.
  const ServiceCommand command = ParseServiceCommand(text.toStdU16String());
  if (command == ServiceCommand::None) return;
  // Cleared before the command runs, since the command may open a modal box and the code would
  // otherwise remain in the field behind it.
  codeEdit_->clear();  // one more, empty, change
  RunCommand(command);
}

void CDlgStatue::RunCommand(ServiceCommand command) {
  switch (command) {
    case ServiceCommand::RestartPlain:
    case ServiceCommand::RestartBulk:
    case ServiceCommand::RestartHid:
    case ServiceCommand::RestartMouse:
    case ServiceCommand::BootLoader: RunRestart(command); break;
    case ServiceCommand::MouseProtocol: RunMouseProtocol(); break;
    case ServiceCommand::ServicingEditor: RunServicingEditor(); break;
    case ServiceCommand::QrCode: RunQrWindow(); break;
    case ServiceCommand::ResetKeepBackup:
    case ServiceCommand::ResetNewBackup:
    case ServiceCommand::StoreBackup: RunReset(command); break;
    case ServiceCommand::None: break;
  }
}

// Brings the page's entry in line with a record that the frame has just accepted. Call it only
// after a successful write, or the entry would describe settings the frame doesn't have.
void CDlgStatue::RecordWritten(TouchDevice& entry, const dev::DevConfig& cfg) {
  entry.m_tuningDirty = 0;
  dev::MakeShortSettings(cfg, entry.m_shortSettings);
}

void CDlgStatue::RunRestart(ServiceCommand command) {
  // Taken before the question, because a removal can be handled while the box is open.
  const std::uint64_t removals = removals_;
  if (!AskYes(command == ServiceCommand::BootLoader ? kAskBootLoader : LangText(kIdRestarting))) return;
  // The frame is the one selected after the answer, unless a frame went meanwhile.
  if (removals_ != removals) return;
  const std::shared_ptr<TouchDevice> device = SelectedFrame();
  if (!device || !device->m_pHidDevice) return;
  // The dereference relies on RunCommand, which passes only the four restart commands and the boot
  // loader one.
  RunPumping(m_hLock, [&] { device->m_pHidDevice->Restart(*RestartTargetOf(command)); });
}

void CDlgStatue::RunMouseProtocol() {
  const std::uint64_t removals = removals_;
  if (!AskYes(kAskMouseProtocol)) return;
  // A removal during the question counts like no selection, and both end in the error message.
  const std::shared_ptr<TouchDevice> device = removals_ == removals ? SelectedFrame() : nullptr;
  if (!device || !device->m_pHidDevice) return Tell(true, kError);
  auto cfg = std::make_unique<dev::DevConfig>();
  // The lambda reads the whole record, changes the one field and writes everything back, so the
  // other settings stay as the frame had them. It returns an outcome instead of showing messages,
  // so that no box opens while the device is in use.
  const Outcome outcome = RunPumping(m_hLock, [&] {
    dev::HidDevice& d = *device->m_pHidDevice;
    if (d.GetDevConfig(*cfg) != dev::ResOk) return Outcome::ReadFailed;
    cfg->ReportProtocol = kMouseReportProtocol;
    return d.SetDevConfig(*cfg) == dev::ResOk ? Outcome::Written : Outcome::WriteFailed;
  });
  if (outcome == Outcome::ReadFailed) return Tell(true, kReadFailed);
  if (outcome == Outcome::WriteFailed) return Tell(true, kError);
  // Reached only after a successful write; `cfg` then equals what was sent to the frame.
  RecordWritten(*device, *cfg);
  Tell(false, kOk);
}

void CDlgStatue::RunServicingEditor() {
  // Without an editor set, the command does nothing and shows no message.
  if (!editor_) return;
  // Taken before the frame is chosen, so that the check after the editing covers the read as well.
  const std::uint64_t removals = removals_;
  const std::shared_ptr<TouchDevice> device = SelectedFrame();
  if (!device || !device->m_pHidDevice) return Tell(true, kError);
  auto cfg = std::make_unique<dev::DevConfig>();
  if (RunPumping(m_hLock, [&] { return device->m_pHidDevice->GetDevConfig(*cfg); }) != dev::ResOk)
    return Tell(true, kReadFailed);
  const std::optional<std::string> text = config::ConfigToText(*cfg);
  if (!text) return Tell(true, kError);

  // The device read has finished by now, so the editor can stay open for any time without holding
  // up other device work.
  const std::optional<std::string> edited = editor_(this, *text);
  if (!edited) return;  // Cancel
  // The frame may have gone while the editor was open: then nothing is written anywhere.
  if (removals_ != removals || SelectedFrame() != device || device->m_state == DeviceRemoving)
    return Tell(true, kError);
  // Text that can't be parsed ends the command before the write, so the frame keeps its record.
  if (!config::ConfigFromText(*edited, *cfg)) return Tell(true, kError);
  // Must follow the parse: stamped earlier, the record could get its stamp overwritten by values
  // from the edited text.
  ApplyStamp(*cfg, StampNow(ProgramEditorName(kEditorStampFallback)));
  if (RunPumping(m_hLock, [&] { return device->m_pHidDevice->SetDevConfig(*cfg); }) != dev::ResOk)
    return Tell(true, kError);
  RecordWritten(*device, *cfg);
  Tell(false, kOk);
}

void CDlgStatue::RunQrWindow() {
  // Both are empty until a first report and again after a failed read of the device information.
  if (m_report.empty() || m_summary.empty()) return;
  CQRCodeDlg dlg(this);
  // A summary that no symbol can hold opens no window.
  if (dlg.SetQrText(m_summary)) dlg.exec();
}

void CDlgStatue::RunReset(ServiceCommand command) {
  // The backup command has no caption of its own and passes an empty one.
  const QString caption = command == ServiceCommand::ResetKeepBackup  ? QStringLiteral("Reset to Default Config")
                          : command == ServiceCommand::ResetNewBackup ? QStringLiteral("Reset to Default Config/Backup")
                                                                      : QString();
  const std::shared_ptr<TouchDevice> device = SelectedFrame();
  if (!device || !device->m_pHidDevice) return Tell(true, kNoDevice, caption);
  // Series letter and stamp are fetched before the device work, so the lambda only reads finished
  // values.
  const char series = static_cast<char>(device->m_seriesLetter);
  const Stamp stamp = StampNow(ProgramEditorName(kResetStampFallback));
  // Two records, because the reset that keeps the backup builds its result in `record` from what
  // it has read into `read`.
  auto read = std::make_unique<dev::DevConfig>();
  auto record = std::make_unique<dev::DevConfig>();
  const Outcome outcome = RunPumping(m_hLock, [&] {
    dev::HidDevice& d = *device->m_pHidDevice;
    switch (command) {
      case ServiceCommand::ResetKeepBackup:
        sleeper_.SleepMs(kResetPauseMs);
        if (d.GetDevConfig(*read) != dev::ResOk) return Outcome::ReadFailed;
        BuildResetKeepingBackup(series, *read, stamp, *record);
        break;
      // Builds the record from the series alone and reads nothing, so this command can't end in
      // ReadFailed.
      case ServiceCommand::ResetNewBackup: BuildResetWithNewBackup(series, stamp, *record); break;
      // Only StoreBackup comes here, as RunCommand passes three commands. It reads straight into
      // `record` and changes that in place, so the current settings are what gets written back.
      default:
        sleeper_.SleepMs(kResetPauseMs);
        if (d.GetDevConfig(*record) != dev::ResOk) return Outcome::ReadFailed;
        BuildBackupOfCurrent(*record, stamp);
        break;
    }
    // Pause before the write, on top of the one before a read: 60 ms in all for the commands that
    // read, 30 ms for ResetNewBackup.
    sleeper_.SleepMs(kResetPauseMs);
    return d.SetDevConfig(*record) == dev::ResOk ? Outcome::Written : Outcome::WriteFailed;
  });
  if (outcome == Outcome::ReadFailed) return Tell(true, kReadFailed, caption);
  Tell(false, outcome == Outcome::Written ? kOk : kError, caption);
}

}  // namespace ui
