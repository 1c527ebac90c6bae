// The main dialog on the offscreen platform: pages of the tab mask, tab keys,
// Enter/Esc, language switching, the status line and the services around it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "pagelogic/ServiceControl.h"
#include "shell/Controls.h"
#include "shell/PelmorixPanelDlg.h"
#include "shell/TabPage.h"
#include "strings/Language.h"
#include "strings/StringTables.h"
#include "support/ManualClock.h"

namespace {
using ui::CPelmorixPanelDlg;

// Runs the main dialog over a table of six message-recording pages and checks which tabs it
// builds, what it sends each page and what its status line shows. Fixture builds pages, table and
// dialog together. Panel messages are posted, so a test pumps the event loop before it reads a
// page's record. Time stands on a manual clock: a test advances it and calls OnTimer itself. Text
// reads expected strings from the program's own tables, and gives an empty string when the id
// cannot be loaded.
QString Text(std::uint16_t lang, std::uint32_t id) {
  char16_t buf[256];
  std::size_t len = 0;
  if (!ui::LoadLangStringFrom(ui::ProgramStringTables(), lang, id, buf, 256, &len)) return {};
  return QString::fromUtf16(buf, static_cast<qsizetype>(len));
}

// Keeps the id and wParam of each panel message in order of arrival, so a test can compare the
// whole exchange and notice extra or repeated messages. The line edit gives key tests a focus
// target inside the page, the button a user action.
class RecordingPage final : public ui::TabPage {
 public:
  explicit RecordingPage(const char* name) : TabPage(name) {
    edit = new QLineEdit(this);
    button = new QPushButton(this);
    // The lambda reads onClick at the moment of the click, so a test can set it after
    // construction. Calling an empty std::function would throw, hence the check.
    connect(button, &QPushButton::clicked, this, [this] {
      if (onClick) onClick();
    });
  }
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> got;
  QLineEdit* edit;
  QPushButton* button;
  std::function<void()> onClick;  // the page's action

 protected:
  // Recorded first, then passed to TabPage, so the page still reacts as an ordinary one does.
  void OnPanelMessage(const ui::PanelEvent& e) override {
    got.emplace_back(e.message(), e.wParam());
    TabPage::OnPanelMessage(e);
  }
};

// Everything a dialog test needs, alive for as long as the dialog. The dialog works on this very
// table, not on a copy: tests read the created flags and the cleared page pointers back from it.
struct Fixture {
  explicit Fixture(std::uint8_t mask, std::uint16_t userLang = 0x409, ui::CompanionServices* services = nullptr)
      : table(ui::EmptyTabPageTable()) {
    static const char* names[] = {"p0", "p1", "p2", "p3", "p4", "p5"};
    for (std::size_t i = 0; i < table.size(); ++i) {
      auto* p = new RecordingPage(names[i]);
      // Kept as QPointer, which turns null when the page is deleted. That is how the tests see
      // that the dialog destroyed its pages.
      pages.push_back(p);
      table[i].page = p;
    }
    ui::BuildOptions options;
    options.tabMask = mask;
    dlg = std::make_unique<CPelmorixPanelDlg>(table, options, services, clock, userLang);
    // Delivers what the constructor posted, so each created page already holds its first
    // WM_LANGUAGE_CHANGED when a test begins.
    QCoreApplication::processEvents();
  }
  // The cast holds because the constructor puts only RecordingPage objects in the list. Once the
  // dialog is gone the result is null.
  RecordingPage* page(std::size_t row) { return static_cast<RecordingPage*>(pages[row].data()); }
  QTabWidget* tabs() { return qobject_cast<QTabWidget*>(ui::FindControl(dlg.get(), ui::kIdTab)); }
  QLabel* status() { return qobject_cast<QLabel*>(ui::FindControl(dlg.get(), ui::kIdStatus)); }
  // Pumps before clearing: a message still queued would otherwise arrive later and be counted
  // against the next step of the test.
  void clearRecords() {
    QCoreApplication::processEvents();
    for (auto& p : pages)
      if (p) static_cast<RecordingPage*>(p.data())->got.clear();
  }

  testsupport::ManualClock clock{10000};
  ui::TabPageTable table;
  std::vector<QPointer<ui::TabPage>> pages;
  // Declared last so that it is destroyed first, while the clock and the table it was given still
  // exist.
  std::unique_ptr<CPelmorixPanelDlg> dlg;
};

TEST(MainDialog, TabMaskCreatesPagesInRowOrderAndAllSixAreDestroyed) {
  // 0x35 is binary 110101, so rows 0, 2, 4 and 5 get a tab and rows 1 and 3 do not.
  auto f = std::make_unique<Fixture>(0x35);
  QTabWidget* tabs = f->tabs();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 4);
  const QStringList captions{"Calibration", "Advanced", "Status", "About"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->tabText(i), captions[i]);
  const std::size_t rows[] = {ui::kRowCalibration, ui::kRowAdvanced, ui::kRowStatus, ui::kRowAbout};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->widget(i), f->page(rows[i]));
  EXPECT_EQ(f->table[ui::kRowDiagnosis].created, 0);
  EXPECT_EQ(f->table[ui::kRowAdvanced].created, 1);
  EXPECT_EQ(f->dlg->CurrentTab(), 0);
  EXPECT_EQ(f->dlg->windowTitle(), "PanelWindow");
  // Only the created pages hear from the dialog; none gets WM_PAGE_SHOWN at start.
  EXPECT_EQ(f->page(ui::kRowCalibration)->got,
            (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{ui::WM_LANGUAGE_CHANGED, 0x409}}));
  EXPECT_TRUE(f->page(ui::kRowDiagnosis)->got.empty());
  EXPECT_TRUE(f->page(ui::kRowConfiguration)->got.empty());

  // A page without a tab was created with no parent, so Qt's tree would not delete it. The dialog
  // has to destroy those too, and set every row's pointer to null.
  f->dlg.reset();
  for (const auto& p : f->pages) EXPECT_TRUE(p.isNull());
  for (const auto& row : f->table) EXPECT_EQ(row.page, nullptr);
}

TEST(MainDialog, ControlsCarryTheirIds) {
  // 0xFF has the bits of all six rows set; its two upper bits match no row.
  Fixture f(0xFF);
  for (int id : {ui::kIdOk, ui::kIdCancel, ui::kIdTab, ui::kIdIcon, ui::kIdSeparator, ui::kIdDeviceCombo, ui::kIdStatus,
                 ui::kIdLanguageLink})
    EXPECT_NE(ui::FindControl(f.dlg.get(), id), nullptr) << id;
  EXPECT_EQ(f.page(0)->DeviceCombo(), f.dlg->DeviceCombo());
  EXPECT_EQ(f.page(0)->MainDialog(), f.dlg.get());
}

TEST(MainDialog, TabKeysWrapFromInsideAPage) {
  Fixture f(0x31);  // Calibration, Status, About
  f.dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dlg.get()));
  f.dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.dlg.get()));
  f.clearRecords();
  QTabWidget* tabs = f.tabs();
  RecordingPage* first = f.page(ui::kRowCalibration);
  RecordingPage* last = f.page(ui::kRowAbout);

  first->edit->setFocus();
  // Sent to the line edit, not the dialog: the keys must work while a control inside a page has
  // the focus. Going back from tab 0 wraps to tab 2, the last of the three.
  QTest::keyClick(first->edit, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_EQ(f.dlg->CurrentTab(), 2);
  QCoreApplication::processEvents();
  // The page that was left and the page that was entered each get exactly one message, in the same
  // switch.
  EXPECT_EQ(first->got, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{ui::WM_PAGE_HIDDEN, 0}}));
  EXPECT_EQ(last->got, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{ui::WM_PAGE_SHOWN, 0}}));
  EXPECT_TRUE(f.page(ui::kRowDiagnosis)->got.empty());

  last->edit->setFocus();
  QTest::keyClick(last->edit, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(f.dlg->CurrentTab(), 0);
  QTest::keyClick(first->edit, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(f.dlg->CurrentTab(), 1);
  // Shift+Tab can arrive as Key_Backtab, as above, or as Key_Tab with the Shift modifier. Both
  // must step backwards, here from tab 1 to tab 0.
  QTest::keyClick(f.dlg.get(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f.dlg->CurrentTab(), 0);
}

TEST(MainDialog, EnterAndEscEndNothingInsideAPage) {
  Fixture f(0xFF);
  f.dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dlg.get()));
  f.dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.dlg.get()));
  f.page(0)->edit->setFocus();
  // QDialog closes on Escape by default, and a key the line edit leaves alone travels up to its
  // parents. The dialog must not let a key typed in a page end it.
  QTest::keyClick(f.page(0)->edit, Qt::Key_Escape);
  QTest::keyClick(f.page(0)->edit, Qt::Key_Return);
  EXPECT_TRUE(f.dlg->isVisible());
  f.dlg->DeviceCombo()->setFocus();
  // The combo belongs to the dialog and not to a page, so here Escape does close it, with the
  // Cancel id as the result.
  QTest::keyClick(f.dlg->DeviceCombo(), Qt::Key_Escape);
  EXPECT_FALSE(f.dlg->isVisible());
  EXPECT_EQ(f.dlg->result(), ui::kIdCancel);
}

TEST(MainDialog, StartLanguageIsAnExactMatchOfTheUsersLanguage) {
  // 0x809 (British English) has no exact match and ends up with 0x409, while 0x804 and 0x412 are
  // taken as they are.
  for (auto [user, chosen] : {std::pair<std::uint16_t, std::uint16_t>{0x809, 0x409}, {0x804, 0x804}, {0x412, 0x412}}) {
    Fixture f(0xFF, user);
    EXPECT_EQ(f.dlg->LangId(), chosen);
    EXPECT_EQ(ui::CurrentLangId(), chosen);
    EXPECT_EQ(f.tabs()->tabText(0), Text(chosen, 143));
    EXPECT_EQ(f.page(0)->got.front(), (std::pair<std::uint32_t, std::uintptr_t>{ui::WM_LANGUAGE_CHANGED, chosen}));
    const auto actions = f.dlg->LanguageMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    // Compares every action with the language table by index, so the menu must list the languages
    // in table order, with only the chosen one checked.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(actions[i]->isChecked(), ui::LanguageTable[i].langId == chosen);
  }
}

TEST(MainDialog, SwitchingLanguageTellsEveryCreatedPageOnce) {
  // 0x3B is binary 111011: every row but row 2.
  Fixture f(0x3B);
  f.clearRecords();
  QAction* korean = f.dlg->LanguageMenu()->actions().at(2);
  korean->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.dlg->LangId(), 0x412);
  EXPECT_TRUE(korean->isChecked());
  EXPECT_FALSE(f.dlg->LanguageMenu()->actions().at(0)->isChecked());
  for (std::size_t row = 0; row < 6; ++row) {
    // Bit number row of the mask. For row 2, 0x3B >> 2 is 14, whose lowest bit is 0, so that page
    // must hear nothing.
    const bool created = (0x3B >> row) & 1;
    const auto expected = created
                              ? std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{ui::WM_LANGUAGE_CHANGED, 0x412}}
                              : std::vector<std::pair<std::uint32_t, std::uintptr_t>>{};
    EXPECT_EQ(f.page(row)->got, expected) << row;
    if (created) {
      EXPECT_EQ(f.page(row)->LangId(), 0x412);
    }
  }
  // Pages() is indexed by tab position, not by table row: with row 2 left out, tab 2 belongs to
  // row 3.
  for (int i = 0; i < f.tabs()->count(); ++i)
    EXPECT_EQ(f.tabs()->tabText(i),
              Text(0x412, static_cast<std::uint32_t>(f.dlg->Pages()[static_cast<std::size_t>(i)].captionId)));
  EXPECT_EQ(f.status()->text(), Text(0x412, 159));  // the status text follows

  // The checked language again: nothing is sent, the check stays.
  f.clearRecords();
  // Triggering a checkable action would normally flip it, so the check has to be held on when the
  // current language is picked again.
  korean->trigger();
  f.dlg->OnLanguageCommand(32771);
  QCoreApplication::processEvents();
  for (std::size_t row = 0; row < 6; ++row) EXPECT_TRUE(f.page(row)->got.empty()) << row;
  EXPECT_TRUE(korean->isChecked());
}

TEST(MainDialog, LanguageLinkOpensTheMenu) {
  Fixture f(0xFF);
  f.dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dlg.get()));
  f.dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.dlg.get()));
  QWidget* link = ui::FindControl(f.dlg.get(), ui::kIdLanguageLink);
  // The menu opens on the press, without waiting for the release. The next line runs straight
  // after it, so opening must not block in a menu loop.
  QTest::mousePress(link, Qt::LeftButton);
  EXPECT_TRUE(f.dlg->LanguageMenu()->isVisible());
  f.dlg->LanguageMenu()->hide();
}

TEST(MainDialog, StatusLineColoursAndBlinkOnTheTimer) {
  Fixture f(0xFF);
  QLabel* status = f.status();
  // No device at start: 159 as a steady error.
  EXPECT_EQ(status->text(), "No Device Found");
  EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(200, 0, 0));
  // One blink period passes and the text is still there: the start-up error does not blink, unlike
  // the posted error below.
  f.clock.Advance(300);
  f.dlg->OnTimer();
  EXPECT_EQ(status->text(), "No Device Found");

  // From a worker thread: posted, shown once the UI thread runs.
  std::thread worker(
      [&] { ui::PostPanelMessage(f.dlg.get(), ui::WM_SHOW_STATUS, ui::StatusCode(263, ui::kStatusError), 0); });
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(status->text(), "Failed to initialize SSP(0000)");
  QStringList seen;
  // Six ticks 300 ms apart: the text is off at 300 and 900 ms, on at 600 and 1200, and then stays
  // on. Posted with 0 as its last argument, it has not run out after 1800 ms.
  for (int i = 0; i < 6; ++i) {
    f.clock.Advance(300);
    f.dlg->OnTimer();
    seen << status->text();
  }
  const QString on = "Failed to initialize SSP(0000)";
  EXPECT_EQ(seen, (QStringList{"", on, "", on, on, on}));

  ui::PostPanelMessage(f.dlg.get(), ui::WM_SHOW_STATUS, ui::StatusCode(210, ui::kStatusInfo), 4);
  QCoreApplication::processEvents();
  EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(0, 150, 0));
  ui::PostPanelMessage(f.dlg.get(), ui::WM_SHOW_STATUS, ui::StatusCode(210, ui::kStatusWarning), 4);
  QCoreApplication::processEvents();
  EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(255, 200, 0));
  // This message was posted with 4 as its last argument and has run out by 1001 ms, so the tick
  // empties the label.
  f.clock.Advance(1001);
  f.dlg->OnTimer();
  EXPECT_EQ(status->text(), "");
}

// An error is about what the user did last: another page, or a press on a
// page's button (a new action), takes it down before the action says
// anything itself. Information runs out as it does.
TEST(MainDialog, AnErrorGoesWithATabChangeOrANewActionInformationStays) {
  enum class Act { Tab, Press, PressThatFails };
  struct Case {
    Act act;
    std::uint8_t kind;
    std::uint32_t after;  // the status id then
  };
  const Case cases[] = {
      {Act::Tab, ui::kStatusError, 0},
      {Act::Press, ui::kStatusError, 0},
      {Act::Tab, ui::kStatusInfo, 210},
      {Act::Press, ui::kStatusInfo, 210},
      {Act::PressThatFails, ui::kStatusError, 159},
  };
  for (const Case& c : cases) {
    // Joins act and kind into one number for the failure message: the tens are the act, the units
    // the kind.
    SCOPED_TRACE(static_cast<int>(c.act) * 10 + c.kind);
    Fixture f(0xFF);
    RecordingPage* page = f.page(0);
    // The handler puts up an error of its own. The old error must be taken down before the handler
    // runs; clearing afterwards would wipe the new 159 as well.
    if (c.act == Act::PressThatFails) page->onClick = [page] { page->ShowStatus(159, ui::kStatusError, 0); };
    ui::PostPanelMessage(f.dlg.get(), ui::WM_SHOW_STATUS, ui::StatusCode(210, c.kind), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.dlg->StatusLine().Id(), 210u);
    if (c.act == Act::Tab) f.tabs()->setCurrentIndex(2);
    else page->button->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.dlg->StatusLine().Id(), c.after);
    EXPECT_EQ(f.status()->text(), c.after == 0 ? QString() : Text(0x409, c.after));
  }
}

// A service manager held in memory that knows one service and logs each stop and start in order.
class CountingBackend final : public ui::ServiceBackend {
 public:
  std::vector<std::string> log;
  ui::ServiceState state = ui::ServiceState::Running;
  bool Open(const std::string& n) override { return n == "BrevantoV7"; }
  bool Query(const std::string&, ui::ServiceState& s) override {
    s = state;
    return true;
  }
  bool Stop(const std::string& n, ui::ServiceState& after) override {
    log.push_back("stop " + n);
    // Sets the reported state and the stored one together, so the stop is complete at once and a
    // later Query agrees with it.
    after = state = ui::ServiceState::Stopped;
    return true;
  }
  bool Start(const std::string& n) override {
    log.push_back("start " + n);
    state = ui::ServiceState::Running;
    return true;
  }
};

TEST(MainDialog, ServicesStoppedAtStartAndStartedAfterThePagesAreGone) {
  CountingBackend backend;
  testsupport::ManualClock clock;
  ui::CompanionServices services(backend, clock, clock);
  // Backend, clock and services are declared before the fixture and so outlive it; the dialog
  // still starts the service again while it is being destroyed.
  auto f = std::make_unique<Fixture>(0xFF, 0x409, &services);
  EXPECT_EQ(backend.log, (std::vector<std::string>{"stop BrevantoV7"}));
  QPointer<ui::TabPage> page = f->pages[0];
  f->dlg.reset();
  EXPECT_TRUE(page.isNull());
  EXPECT_EQ(backend.log, (std::vector<std::string>{"stop BrevantoV7", "start BrevantoV7"}));
}

}  // namespace
