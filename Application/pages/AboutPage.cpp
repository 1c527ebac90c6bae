#include "pages/AboutPage.h"

#include <QMouseEvent>
#include <QPlainTextEdit>

#include "device/DevConfig.h"
#include "pagelogic/ResetRecords.h"
#include "shell/Controls.h"
#include "shell/DeviceList.h"
#include "shell/PageDialogs.h"
#include "shell/UiWait.h"
#include "strings/StringTables.h"

namespace ui {
namespace {

constexpr std::uint32_t kIdNoDevice = 159;
constexpr std::uint32_t kIdSoftwareVersion = 246;
constexpr std::uint32_t kIdResetDone = 248;
constexpr std::uint32_t kIdResetFailed = 249;
constexpr std::uint32_t kIdAskReset = 251;
constexpr std::uint32_t kIdAboutText = 311;

QString LangText(std::uint32_t id) { return QString::fromUtf16(GetLangString(id)); }

}  // namespace

PressLink::PressLink(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::RichText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setCursor(Qt::PointingHandCursor);
}

void PressLink::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  event->accept();
  emit pressed();
}

CDlgAbout::CDlgAbout(PageDialogs* dialogs, QWidget* parent)
    : TabPage("AboutPage", /*keepsLangId=*/true, parent), dialogs_(dialogs != nullptr ? *dialogs : DesktopDialogs()) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  const DialogBaseUnits du = BaseUnitsOf(font());
  version_ = new QLabel(this);
  version_->setGeometry(DluRect(7, 7, 143, 8, du));
  SetControlId(version_, kIdVersion);

  link_ = new PressLink(QStringLiteral("<a href=\"#\">factory reset</a>"), this);
  link_->setGeometry(DluRect(208, 6, 83, 11, du));
  link_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetControlId(link_, kIdResetLink);
  connect(link_, &PressLink::pressed, this, &CDlgAbout::FactoryReset);

  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setGeometry(DluRect(7, 18, 286, 99, du));
  SetControlId(text_, kIdText);
  UpdateTexts();
}

// The one place the page learns which frame is selected.
std::shared_ptr<TouchDevice> CDlgAbout::SelectedFrame() const { return ui::SelectedDevice(DeviceCombo()); }

void CDlgAbout::UpdateTexts() {
  version_->setText(LangText(kIdSoftwareVersion));
  text_->setPlainText(LangText(kIdAboutText));
}

void CDlgAbout::OnLanguageChanged() { UpdateTexts(); }

void CDlgAbout::OnPanelMessage(const PanelEvent& e) {
  if (e.message() != WM_DEV_REMOVED) return TabPage::OnPanelMessage(e);
  ++removals_;
  // A reset in progress has ended once the lock is ours.
  WaitPumping(m_hLock);
  m_hLock.Set();
}

void CDlgAbout::FactoryReset() {
  const std::shared_ptr<TouchDevice> asked = SelectedFrame();
  if (!asked) return ShowStatus(kIdNoDevice, kStatusError, 0);
  // Asked before the lock is taken: the box runs its own loop, where a removal
  // handler must be able to take the lock.
  const std::uint64_t removals = removals_;
  if (dialogs_.Message(this, QMessageBox::Warning, LangText(kIdAskReset), QStringLiteral("factory reset"),
                       QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;

  {
    // A removal in progress has ended once the lock is ours.
    WaitPumping(m_hLock);
    EventGuard guard(m_hLock, std::adopt_lock);
  }
  // The frame the user was asked about, still there and still selected.
  const std::shared_ptr<TouchDevice> device = SelectedFrame();
  if (!device || device != asked || device->m_state == DeviceRemoving || !device->m_pHidDevice)
    return ShowStatus(kIdNoDevice, kStatusError, 0);
  if (removals_ != removals) return ShowStatus(kIdResetFailed, kStatusError, 0);

  dev::HidDevice& d = *device->m_pHidDevice;
  const char series = static_cast<char>(device->m_seriesLetter);
  const Stamp stamp = StampNow(ProgramEditorName(kResetStampFallback));
  auto record = std::make_unique<dev::DevConfig>();
  // The frame's commands on a worker under the lock, so the windows keep painting;
  // a removal meanwhile waits for them, and one before makes them fail.
  const bool written = RunPumping(m_hLock, [&] {
    auto read = std::make_unique<dev::DevConfig>();
    // Without the record its backup is unknown: writing defaults would erase it.
    if (d.GetDevConfig(*read) != dev::ResOk) return false;
    BuildFactoryResetRecord(*read, series, stamp, *record);
    return d.SetDevConfig(*record) == dev::ResOk;
  });
  if (!written) return ShowStatus(kIdResetFailed, kStatusError, 0);
  device->m_tuningDirty = 0;
  dev::MakeShortSettings(*record, device->m_shortSettings);
  ShowStatus(kIdResetDone, kStatusInfo, 0);
}

}  // namespace ui
