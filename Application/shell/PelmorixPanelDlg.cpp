/*
 * Runs the main window: it builds the controls, puts the enabled pages into tabs, and passes
 * messages between the device list, the pages and the status line. Device events read from the
 * monitor go to the device list, which calls back through the listener methods; these update the
 * combo box and tell the pages. A user's pick takes the opposite way, from the combo box to the
 * list. Work from other threads arrives as posted events in customEvent. Set-up and tear-down both
 * depend on the order of their steps.
 */
#include "shell/PelmorixPanelDlg.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QWindow>

#include "pagelogic/ServiceControl.h"
#include "pagelogic/Trace.h"
#include "platform/DeviceMonitor.h"
#include "shell/Controls.h"
#include "shell/ProgramIcon.h"
#include "shell/TabPage.h"
#include "strings/Language.h"
#include "strings/StringTables.h"

namespace ui {
namespace {
QString LangText(std::uint32_t id) { return QString::fromUtf16(GetLangString(id)); }
constexpr int kDialogWidthDlu = 316;
constexpr int kDialogHeightDlu = 193;

// Every kind other than Arrival is taken as a removal.
DeviceChange ChangeOf(const plat::DeviceEvent& e) {
  return {e.kind == plat::DeviceEvent::Arrival ? DeviceChange::Arrival : DeviceChange::Removal, e.path, e.node};
}

// A device-list task a worker handed to the UI thread.
class DeviceTaskEvent final : public QEvent {
 public:
  explicit DeviceTaskEvent(DeviceListController::Task task) : QEvent(Type()), task_(std::move(task)) {}
  static QEvent::Type Type() {
    // The static is initialised once even when several workers post their first task together, so
    // all events share one reserved type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  void Run() const { task_(); }

 private:
  DeviceListController::Task task_;
};
}  // namespace

CPelmorixPanelDlg::CPelmorixPanelDlg(TabPageTable& pages, const BuildOptions& options, CompanionServices* services,
                                     dev::Clock& clock, std::uint16_t userLangId, QWidget* parent)
    : CPelmorixPanelDlg(pages, options, services, clock, userLangId, DeviceSources{}, parent) {}

CPelmorixPanelDlg::CPelmorixPanelDlg(TabPageTable& pages, const BuildOptions& options, CompanionServices* services,
                                     dev::Clock& clock, std::uint16_t userLangId, const DeviceSources& devices,
                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint),
      table_(pages),
      options_(options),
      services_(services),
      clock_(clock),
      sources_(devices) {
  // Filled in before OnInitDialog, which hands sources_ to the device list.
  if (sources_.sleeper == nullptr) sources_.sleeper = &dev::SystemSleeper();
  if (sources_.clock == nullptr) sources_.clock = &clock_;
  OnInitDialog(userLangId);
}

void CPelmorixPanelDlg::BuildControls() {
  const DialogBaseUnits du = BaseUnitsOf(font());
  setFixedSize(DluToPxX(kDialogWidthDlu, du), DluToPxY(kDialogHeightDlu, du));

  icon_ = new QLabel(this);
  icon_->setGeometry(DluRect(7, 3, 20, 20, du));
  SetControlId(icon_, kIdIcon);

  combo_ = new QComboBox(this);
  const QRect comboRect = DluRect(32, 5, 144, 12, du);
  // Only position and width come from dialog units; the height follows the font, and is set again
  // once the larger font is in place.
  combo_->setGeometry(comboRect.x(), comboRect.y(), comboRect.width(), combo_->sizeHint().height());
  SetControlId(combo_, kIdDeviceCombo);

  link_ = new QLabel(QStringLiteral("<a href=\"#\">Language</a>"), this);
  link_->setTextFormat(Qt::RichText);
  // The label leaves clicks alone, and eventFilter opens the language menu instead of following a
  // link.
  link_->setTextInteractionFlags(Qt::NoTextInteraction);
  link_->setCursor(Qt::PointingHandCursor);
  link_->setGeometry(DluRect(270, 5, 37, 14, du));
  link_->installEventFilter(this);
  SetControlId(link_, kIdLanguageLink);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(DluRect(7, 26, 302, 1, du).adjusted(0, 0, 0, 1));
  SetControlId(line, kIdSeparator);

  tabs_ = new QTabWidget(this);
  tabs_->setGeometry(DluRect(7, 30, 302, 139, du));
  tabs_->setUsesScrollButtons(false);
  SetControlId(tabs_, kIdTab);

  statusLabel_ = new QLabel(this);
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  statusLabel_->setGeometry(DluRect(12, 174, 193, 16, du));
  SetControlId(statusLabel_, kIdStatus);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(DluRect(208, 172, 50, 14, du));
  ok->setDefault(true);
  SetControlId(ok, kIdOk);
  connect(ok, &QPushButton::clicked, this, &CPelmorixPanelDlg::accept);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(DluRect(259, 172, 50, 14, du));
  SetControlId(cancel, kIdCancel);
  connect(cancel, &QPushButton::clicked, this, &CPelmorixPanelDlg::reject);
}

void CPelmorixPanelDlg::OnInitDialog(std::uint16_t userLangId) {
  // 1. Controls and the icon.
  BuildControls();
  setWindowIcon(ProgramIcon());

  // 2. The companion services must not talk to the frames while we do.
  if (services_ != nullptr) services_->StopAtStart();

  // 3. Page keys from anywhere in the window, including inside a page.
  auto addKey = [this](const QKeySequence& keys, void (CPelmorixPanelDlg::*slot)()) {
    auto* sc = new QShortcut(keys, this);
    sc->setContext(Qt::WindowShortcut);
    connect(sc, &QShortcut::activated, this, slot);
  };
  addKey(QKeySequence(Qt::CTRL | Qt::Key_Tab), &CPelmorixPanelDlg::SelectNextTab);
  addKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &CPelmorixPanelDlg::SelectPrevTab);
  // Qt usually reports Shift+Tab as Backtab, so the backward key is registered in both forms.
  addKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), &CPelmorixPanelDlg::SelectPrevTab);
  // The list's counter starts at 0 with it. Its workers hand their results
  // over as posted events; the dialog outlives the list and so every post.
  DeviceListListener& listener = *this;
  devices_ = std::make_unique<DeviceListController>(sources_, listener, [this](DeviceListController::Task task) {
    QCoreApplication::postEvent(this, new DeviceTaskEvent(std::move(task)));
  });
  // Registered before the present devices are listed further down, so that an arrival during the
  // listing is reported as well.
  RegisterDeviceNotifications();

  // 4. Language menu and start language.
  const LanguageRow& start = LanguageTable[StartLanguageRow(userLangId)];
  langMenu_ = new QMenu(this);
  for (const LanguageRow& row : LanguageTable) {
    QAction* a = langMenu_->addAction(QString::fromUtf16(row.displayName));
    a->setCheckable(true);
    // Copied because the lambda runs long after the loop variable is gone.
    const std::uint32_t cmd = row.commandId;
    connect(a, &QAction::triggered, this, [this, cmd] { OnLanguageCommand(cmd); });
    // Kept in table order: SyncLanguageChecks pairs action i with LanguageTable[i].
    langActions_.push_back(a);
  }
  langCommand_ = start.commandId;
  langId_ = start.langId;
  SyncLanguageChecks();
  // Must come before the tabs are made, since their captions are looked up in the current
  // language.
  SetCurrentLangId(langId_);

  // 5.-6. The pages of the tab mask, in row order (QTabWidget keeps the page rectangle).
  curTab_ = -1;
  for (TabPageInfo& row : table_) {
    if ((options_.tabMask & row.maskBit) == 0 || row.page == nullptr) continue;
    // insertTab appends when the position is past the end: with one tab present, position 2 gives
    // tab 1. Elsewhere a tab's index is used as an index into pages_, so the insert positions must
    // keep the order of the rows.
    tabs_->insertTab(row.insertPos, row.page, LangText(static_cast<std::uint32_t>(row.captionId)));
    // Pressed comes before the button's own handler and what it posts.
    for (QAbstractButton* b : row.page->findChildren<QAbstractButton*>())
      connect(b, &QAbstractButton::pressed, this, &CPelmorixPanelDlg::DismissError);
    row.created = 1;
    // A copy that shares the page pointer with table_; created is set first so that the copy
    // carries it.
    pages_.push_back(row);
  }
  // 7. Every page loads its texts.
  BroadcastToPages(WM_LANGUAGE_CHANGED, langId_, false);
  // 8. The first page is shown; it gets no WM_PAGE_SHOWN.
  curTab_ = 0;
  if (!pages_.empty()) tabs_->setCurrentIndex(0);
  // Connected only now, so that inserting the tabs and choosing the first one do not run
  // OnTabChanged.
  connect(tabs_, &QTabWidget::currentChanged, this, &CPelmorixPanelDlg::OnTabChanged);

  // 9.-10. Devices: those present, then the first selected or "No Device Found".
  devices_->AddPresentDevices();
  ShowSelection();
  // Only the user's picks: the list's own selection changes post for themselves.
  connect(combo_, &QComboBox::currentIndexChanged, this, &CPelmorixPanelDlg::OnDeviceSelectionChanged);

  // 11. Icon and combo font.
  icon_->setPixmap(ProgramIconPixmap(icon_->width() < icon_->height() ? icon_->width() : icon_->height()));
  QFont comboFont(QStringLiteral("Arial"));
  comboFont.setStyleHint(QFont::SansSerif);
  comboFont.setPixelSize(20);
  comboFont.setWeight(QFont::Bold);
  combo_->setFont(comboFont);
  combo_->setFixedHeight(combo_->sizeHint().height());

  // 12. How the window is known.
  setWindowTitle(QStringLiteral("PanelWindow"));

  // 13. The status line's timer.
  connect(&timer_, &QTimer::timeout, this, &CPelmorixPanelDlg::OnTimer);
  timer_.start(kTimerPeriodMs);
}

CPelmorixPanelDlg::~CPelmorixPanelDlg() {
  // Comes first, so that no device event is read while the pages and the list are being taken
  // down.
  UnregisterDeviceNotifications();
  timer_.stop();
  // Deleting a page removes its tab and can change the current index; still connected,
  // OnTabChanged would post to pages already deleted.
  disconnect(tabs_, nullptr, this, nullptr);
  for (TabPageInfo& row : table_) {  // all six, created or not
    delete row.page;
    row.page = nullptr;
    row.created = 0;
  }
  // The copies still hold the deleted pages' pointers, so they go before anything can broadcast
  // again.
  pages_.clear();
  // Clearing the combo box changes its index to -1, which must not reach the device list as a
  // user's pick.
  disconnect(combo_, nullptr, this, nullptr);
  combo_->clear();
  devices_->CloseAll();
  delete langMenu_;
  langMenu_ = nullptr;
  langActions_.clear();
  // Left until the devices are closed, the reverse of the start, where the services stop before
  // the list opens anything.
  if (services_ != nullptr) services_->RestartAtExit();
}

// With send true, each page has handled the message when this returns; otherwise the messages wait
// in the event queue and the pages handle them later.
void CPelmorixPanelDlg::BroadcastToPages(std::uint32_t message, std::uintptr_t wParam, bool send) {
  for (const TabPageInfo& row : pages_) {
    if (row.page == nullptr) continue;
    if (send) SendPanelMessage(row.page, message, wParam, 0);
    else PostPanelMessage(row.page, message, wParam, 0);
  }
}

void CPelmorixPanelDlg::BringToFront() {
  // Raising does not restore a minimized window, so that is done first.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  Trace("main dialog: brought to front");
}

void CPelmorixPanelDlg::OnTabChanged(int index) {
  // QTabWidget reports -1 when it has no current tab. Going from tab 0 to tab 2 posts
  // WM_PAGE_HIDDEN to page 0, then WM_PAGE_SHOWN to page 2, and curTab_ becomes 2.
  if (index == curTab_ || index < 0 || index >= static_cast<int>(pages_.size())) return;
  if (curTab_ >= 0 && curTab_ < static_cast<int>(pages_.size()))
    PostPanelMessage(pages_[static_cast<std::size_t>(curTab_)].page, WM_PAGE_HIDDEN, 0, 0);
  PostPanelMessage(pages_[static_cast<std::size_t>(index)].page, WM_PAGE_SHOWN, 0, 0);
  curTab_ = index;
  DismissError();
}

void CPelmorixPanelDlg::DismissError() {
  status_.DismissError();
  ShowStatusText();
}

void CPelmorixPanelDlg::SelectNextTab() {
  const int count = static_cast<int>(pages_.size());
  if (count == 0) return;
  // Wraps round: with four pages, 3 goes to 0. curTab_ is not set here but by OnTabChanged, which
  // the index change triggers.
  tabs_->setCurrentIndex(curTab_ + 1 >= count ? 0 : curTab_ + 1);
}

void CPelmorixPanelDlg::SelectPrevTab() {
  const int count = static_cast<int>(pages_.size());
  if (count == 0) return;
  // The same in the other direction: with four pages, 0 goes to 3.
  tabs_->setCurrentIndex(curTab_ - 1 < 0 ? count - 1 : curTab_ - 1);
}

void CPelmorixPanelDlg::SyncLanguageChecks() {
  for (std::size_t i = 0; i < langActions_.size(); ++i)
    langActions_[i]->setChecked(LanguageTable[i].commandId == langCommand_);
}

void CPelmorixPanelDlg::OnLanguageCommand(std::uint32_t commandId) {
  const int row = LanguageRowOfCommand(commandId);
  if (row < 0 || commandId == langCommand_) {
    SyncLanguageChecks();  // a click on the checked item must not uncheck it
    return;
  }
  langCommand_ = commandId;
  SyncLanguageChecks();
  const std::uint16_t langId = LanguageTable[static_cast<std::size_t>(row)].langId;
  // Posted to the pages but sent to the dialog: although the send comes second, it is handled
  // first, so the current language is already the new one when the pages reload their texts.
  BroadcastToPages(WM_LANGUAGE_CHANGED, langId, false);
  SendPanelMessage(this, WM_LANGUAGE_CHANGED, langId, 0);
}

void CPelmorixPanelDlg::OnLanguageChanged(std::uint16_t langId) {
  langId_ = langId;
  // Set before UpdateTexts, whose captions are looked up in the current language.
  SetCurrentLangId(langId);
  UpdateTexts();
}

void CPelmorixPanelDlg::UpdateTexts() {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    tabs_->setTabText(static_cast<int>(i), LangText(static_cast<std::uint32_t>(pages_[i].captionId)));
  status_.Reload(langId_);
  ShowStatusText();
}

void CPelmorixPanelDlg::OnShowStatus(std::uintptr_t wParam, std::intptr_t lParam) {
  SetCurrentLangId(langId_);  // status texts follow the dialog's own language
  status_.Post(wParam, lParam, clock_.NowMs(), langId_);
  ShowStatusText();
}

void CPelmorixPanelDlg::OnTimer() {
  // The timer runs for the dialog's whole life, so an idle status line returns here without
  // repainting.
  if (!status_.Active()) return;
  status_.Tick(clock_.NowMs(), CurrentLangId());
  ShowStatusText();
}

void CPelmorixPanelDlg::ShowStatusText() {
  // Starts from the dialog's own palette every time, so the colour of an earlier message does not
  // stay when the new kind has none.
  QPalette pal = palette();
  if (const auto c = StatusColour(status_.Kind())) pal.setColor(QPalette::WindowText, QColor(c->r, c->g, c->b));
  statusLabel_->setPalette(pal);
  statusLabel_->setText(QString::fromStdU16String(status_.Text()));
}

void CPelmorixPanelDlg::customEvent(QEvent* event) {
  // Runs on the UI thread, which is how a worker's result reaches the device list without the
  // worker touching it.
  if (event->type() == DeviceTaskEvent::Type()) return static_cast<const DeviceTaskEvent*>(event)->Run();
  // The class is checked, not just the type number, because other event classes can carry the same
  // number.
  const auto* e = dynamic_cast<const PanelEvent*>(event);
  if (e == nullptr) return QDialog::customEvent(event);
  switch (e->message()) {
    case WM_SHOW_STATUS: OnShowStatus(e->wParam(), e->lParam()); break;
    case WM_LANGUAGE_CHANGED: OnLanguageChanged(static_cast<std::uint16_t>(e->wParam())); break;
    // Other panel messages end here and are not passed to QDialog.
    default: break;
  }
}

bool CPelmorixPanelDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == link_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    activateWindow();
    // popup returns at once; the choice arrives later through the action's triggered signal, in
    // OnLanguageCommand.
    langMenu_->popup(QCursor::pos());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CPelmorixPanelDlg::mousePressEvent(QMouseEvent* event) {
  // No caption bar: any free spot drags the window.
  if (event->button() == Qt::LeftButton && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void CPelmorixPanelDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setPen(palette().color(QPalette::Dark));
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so without the
  // adjustment the right and bottom edges would fall outside the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CPelmorixPanelDlg::accept() { done(kIdOk); }
// exec() therefore returns 2 on cancel, not QDialog::Rejected, which is 0.
void CPelmorixPanelDlg::reject() { done(kIdCancel); }

// ---- Device list ----

void CPelmorixPanelDlg::RegisterDeviceNotifications() {
  // Makes a repeated call harmless: the old notifier goes before a new one is made.
  UnregisterDeviceNotifications();
  if (sources_.monitor == nullptr) return;
  // An incomplete registration is only traced; whatever descriptor the monitor offers is still
  // watched.
  if (!sources_.monitor->RegisterDeviceNotifications()) Trace("devices: notifications incomplete");
  const int fd = sources_.monitor->Fd();
  if (fd < 0) return;
  monitorNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(monitorNotifier_, &QSocketNotifier::activated, this, &CPelmorixPanelDlg::OnMonitorReadable);
}

void CPelmorixPanelDlg::UnregisterDeviceNotifications() {
  // Deleted before the monitor unregisters, so that it never watches a descriptor the monitor has
  // given up.
  delete monitorNotifier_;
  monitorNotifier_ = nullptr;
  if (sources_.monitor != nullptr) sources_.monitor->UnregisterDeviceNotifications();
}

void CPelmorixPanelDlg::OnMonitorReadable() {
  std::vector<plat::DeviceEvent> events;
  sources_.monitor->ReadEvents(events);
  // Handed over as one batch: a removal handler's nested loop may read more,
  // which must come after the rest of these.
  std::vector<DeviceChange> changes;
  for (const plat::DeviceEvent& e : events) changes.push_back(ChangeOf(e));
  devices_->OnDeviceChanges(std::move(changes));
}

void CPelmorixPanelDlg::OnDeviceChange(const plat::DeviceEvent& event) { devices_->OnDeviceChange(ChangeOf(event)); }

void CPelmorixPanelDlg::ShowSelection() {
  // Only the user's picks tell the pages: the list's own moves tell for themselves.
  const QSignalBlocker quiet(combo_);
  combo_->setCurrentIndex(devices_->SelectedItem());
}

void CPelmorixPanelDlg::OnEntryAdded(const Entry& entry) {
  {
    // The first item added makes the combo box select it and signal the change, which would look
    // like a user's pick.
    const QSignalBlocker quiet(combo_);
    combo_->addItem(QString::fromUtf16(entry->m_serialNo));
  }
  // An empty combo selects its first item by itself; the list may not have.
  ShowSelection();
}

void CPelmorixPanelDlg::OnEntryRemoved(std::size_t item) {
  {
    const QSignalBlocker quiet(combo_);
    // The item number counts for both the list and the combo box, so the two must keep the same
    // order.
    combo_->removeItem(static_cast<int>(item));
  }
  ShowSelection();
}

void CPelmorixPanelDlg::OnDevicesChanged() {
  DismissError();
  BroadcastToPages(WM_DEV_CHANGED, 0, false);
}
void CPelmorixPanelDlg::OnDeviceArrived() { BroadcastToPages(WM_DEV_ARRIVED, 0, false); }
// Sent, not posted, so every page has dealt with the removal before the list carries on with it.
void CPelmorixPanelDlg::OnRemoving(const Entry& entry) { BroadcastToPages(WM_DEV_REMOVED, entry->m_index, true); }

void CPelmorixPanelDlg::OnStatus(std::uint32_t stringId, std::uint8_t severity, std::intptr_t lParam) {
  // Goes through the queue even on the UI thread, so the text changes only when customEvent gets
  // the message, not during the list's own work.
  PostPanelMessage(this, WM_SHOW_STATUS, StatusCode(stringId, severity), lParam);
}

void CPelmorixPanelDlg::OnDeviceSelectionChanged(int index) { devices_->Select(index); }

}  // namespace ui
