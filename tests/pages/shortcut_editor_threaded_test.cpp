// The shortcut-icon editor opened from the Calibration page over a simulated
// frame: what it reads, what OK writes (and when it writes nothing), the
// edits and the key capture through the widgets, a failed write, and a
// removal while it, a dialog over it or its touch reader is running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>

#include "pages/CalibrationPage.h"
#include "device/ByteOrder.h"
#include "statuspages_fixture.h"
#include "pages/TabPages.h"
#include "pages/DlgShutcutConfig.h"
#include "shell/PanelEvent.h"
#include "strings/StringTables.h"

namespace {

using statustest::CommandOf;
using statustest::ScriptedDialogs;

// Labels are compared by string id, so these checks follow the current language's table; fromUtf16
// without a length reads up to the terminating zero.
QString Text(std::uint32_t id) { return QString::fromUtf16(ui::GetLangString(id)); }

// A saved side block of `count` key icons (A, B, C, ...), calibrated when `coefficient` is not 0.
dev::ButtonRect Block(std::uint8_t side, int count, std::int16_t coefficient) {
  // The rows' codes are HID usages, where 0x04 is A, so i = 2 gives 0x06, C. Row 0's 0x31 is the
  // key type 0x01 with 0x10 for Ctrl and 0x20 for Shift, which the editor shows as "Ctrl+Shift+A".
  dev::ButtonRect b{};
  std::vector<ui::IconRow> rows(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    rows[static_cast<std::size_t>(i)].KeyConfig = i == 0 ? 0x31 : 0x01;
    rows[static_cast<std::size_t>(i)].Key1 = static_cast<std::uint16_t>(0x04 + i);
  }
  // Every icon asks for a gap of 5, but the last has no icon after it, so the editor shows 0 for
  // that one.
  std::vector<int> spacing(static_cast<std::size_t>(count), 5);
  EXPECT_TRUE(ui::BuildSideBlock(b, side, count, 20, 15, rows.data(), spacing.data()));
  // Set after the build, since the coefficient is no part of what BuildSideBlock is given. The
  // editor's OK refuses a side that has none.
  b.TouchCoordinateX = coefficient;
  return b;
}

// Runs the whole panel over one simulated frame. The order in a test is: set `extra`, Start,
// GiveSides, then Edit. The members' order matters too: frames takes the clock's address and
// source takes frames, so each must be declared after what it uses.
struct EditorFixture {
  EditorFixture() : frames("R7A2", &clock), source(frames) {
    source.present = {0};
    // ConfigWrites counts from this log of requests.
    frame().m_state.recordRequests = true;
    table = ui::EmptyTabPageTable();
  }
  ~EditorFixture() {
    // The panel goes first, and events still queued are then run while the clock and the simulated
    // frames exist.
    dlg.reset();
    QCoreApplication::processEvents();
  }

  void Start() {
    page = new cal::CDlgTuning(clock);
    table[ui::kRowCalibration].page = page;
    table[ui::kRowDiagnosis].page = new devlisttest::RecordingPage("p1");
    ui::ShortcutEditorServices services = extra;
    services.dialogs = &dialogs;
    // Counts the steps and still runs each under the page's real lock, so a test can tell that a
    // write went through it.
    services.underPageLock = [this](const std::function<void()>& step) {
      ++lockedSteps;
      page->RunUnderPageLock(step);
    };
    page->SetShortcutEditor(ui::MakeShortcutEditorHook(services));
    ui::DeviceSources sources;
    sources.interfaces = &source;
    sources.portFactory = [this](const std::filesystem::path& node) { return frames.Connect(node); };
    sources.sleeper = &clock;
    ui::BuildOptions options;
    options.tabMask = 0x03;
    dlg = std::make_unique<ui::CPelmorixPanelDlg>(table, options, nullptr, clock, 0x409, sources);
    QCoreApplication::processEvents();
  }

  sim::SimulatedFrame& frame() { return *frames.Frame(0).frame; }
  void SetConfig(const dev::DevConfig& cfg) {
    std::vector<std::uint8_t>& image = frame().m_state.configImage;
    // The first call, without a buffer, only gives the encoded size; the image must have that size
    // before the second call fills it. As `image` is a reference, this changes what the frame
    // itself holds.
    image.resize(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
    dev::EncodeDevConfig(cfg, image.data());
  }
  // The frame's record with these side blocks in these records.
  void GiveSides(const std::vector<dev::ButtonRect>& blocks) {
    // Starts from the frame's present record, so that everything but the side blocks stays as it
    // was. blocks[i] goes to record i whatever its side; the side is told by the block's own
    // ButtonPos.
    auto cfg = std::make_unique<dev::DevConfig>();
    const std::vector<std::uint8_t>& image = frame().m_state.configImage;
    ASSERT_GT(dev::DecodeDevConfig(image.data(), image.size(), cfg.get()), 0);
    cfg->ButtonRectCount = static_cast<std::uint8_t>(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) cfg->ButtonRects[i] = blocks[i];
    SetConfig(*cfg);
  }
  std::unique_ptr<dev::DevConfig> Config() {
    auto cfg = std::make_unique<dev::DevConfig>();
    const std::vector<std::uint8_t>& image = frame().m_state.configImage;
    // An image that does not decode gives null, so a caller has to check before reading the
    // record.
    if (dev::DecodeDevConfig(image.data(), image.size(), cfg.get()) <= 0) return nullptr;
    return cfg;
  }
  std::size_t ConfigWrites() {
    std::size_t n = 0;
    // Reads and writes of the config carry the same command; the report id in the first byte tells
    // them apart. The count runs from the start of the log, so tests clear m_log when earlier
    // requests must not matter.
    for (const sim::Report& r : frame().m_log.requests)
      n += CommandOf(r) == dev::CmdDevConfig && r[0] == dev::kWriteRequestId ? 1 : 0;
    return n;
  }

  // Clicks the page's button; `body` runs inside the editor's modal run.
  // False when no editor came up.
  bool Edit(const std::function<void(ui::CDlgShutcutConfig&)>& body) {
    bool ran = false;
    // Queued before the click because click() does not return until the modal editor has ended;
    // the timer fires inside the editor's own event loop. If no editor opens, it fires at the
    // latest in processEvents below, while the captured locals still exist, and `ran` stays false.
    QTimer::singleShot(0, [&] {
      auto* editor = qobject_cast<ui::CDlgShutcutConfig*>(QApplication::activeModalWidget());
      if (editor == nullptr) return;
      ran = true;
      body(*editor);
      // Ends the modal run when the body left the editor open, also after a failed ASSERT, which
      // only returns from the body's lambda. Without this the click would never return.
      if (editor->isVisible()) editor->reject();
    });
    qobject_cast<QPushButton*>(ui::FindControl(page, cal::kIdShortcutIcons))->click();
    QCoreApplication::processEvents();
    return ran;
  }
  // Reports the removal by the frame's path, as a device notification would, and runs on the
  // caller's thread, so a test can check the outcome on the next line.
  void Remove() { dlg->Devices().OnDeviceChange({ui::DeviceChange::Removal, frames.Path(0), {}}); }

  testsupport::ManualClock clock{10000};
  simframes::SimulatedFrames frames;
  devlisttest::PresentFrames source;
  ScriptedDialogs dialogs;
  ui::ShortcutEditorServices extra;  // the test's stand-ins, set before Start
  int lockedSteps = 0;
  ui::TabPageTable table;
  cal::CDlgTuning* page = nullptr;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg;
};

// A missing control, or one of another class, is reported with its id and comes back as null;
// EXPECT does not stop the caller.
template <typename W>
W* Find(ui::CDlgShutcutConfig& e, int id) {
  auto* w = qobject_cast<W*>(ui::FindControl(&e, id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}
QLineEdit* Value(ui::CDlgShutcutConfig& e, int r) { return Find<QLineEdit>(e, ui::kIconRowIds[r].value); }
QLineEdit* Spacing(ui::CDlgShutcutConfig& e, int r) { return Find<QLineEdit>(e, ui::kIconRowIds[r].spacing); }
QComboBox* Type(ui::CDlgShutcutConfig& e, int r) { return Find<QComboBox>(e, ui::kIconRowIds[r].type); }
// setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the signal
// is sent by hand.
void Choose(QComboBox* c, int index) {
  c->setCurrentIndex(index);
  emit c->activated(index);  // as the user's pick
}
void Click(ui::CDlgShutcutConfig& e, int id) { Find<QAbstractButton>(e, id)->click(); }

TEST(ShortcutEditor, ReadsTheFramesSideAndOkWithoutAChangeWritesNothing) {
  EditorFixture f;
  f.Start();
  f.GiveSides({Block(ui::IconSideTop, 3, 7)});  // the only side, in record 0
  f.frame().m_log = {};
  const bool ran = f.Edit([&](ui::CDlgShutcutConfig& e) {
    EXPECT_TRUE(Find<QCheckBox>(e, ui::kIdCheckTop)->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(e, ui::kIdCheckLeft)->isChecked());
    EXPECT_EQ(Find<QComboBox>(e, ui::kIdSideCombo)->currentText(), Text(287));
    EXPECT_EQ(Find<QLineEdit>(e, ui::kIdIconCount)->text(), "3");
    EXPECT_EQ(Find<QLineEdit>(e, ui::kIdIconWidth)->text(), "20");
    EXPECT_EQ(Value(e, 0)->text(), "Ctrl+Shift+A");
    EXPECT_EQ(Value(e, 2)->text(), "C");
    EXPECT_EQ(Type(e, 1)->currentIndex(), ui::kTypeKeys);
    EXPECT_EQ(Spacing(e, 0)->text(), "5");
    // The block was built with 5 for this row too. The last icon has nothing after it, hence 0 and
    // a field that takes no input.
    EXPECT_EQ(Spacing(e, 2)->text(), "0");
    EXPECT_TRUE(Spacing(e, 2)->isReadOnly());
    EXPECT_FALSE(Type(e, 3)->isEnabled());
    Click(e, ui::kIdSave);  // the same block again
    Click(e, ui::kIdEditorOk);
    EXPECT_FALSE(e.isVisible());
    // Rejected tells that OK found nothing to write. No box came up either, so saving the same
    // values again has kept the side's coefficient; losing it would bring the not-calibrated text.
    EXPECT_EQ(e.result(), QDialog::Rejected);
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_EQ(f.ConfigWrites(), 0u);
}

TEST(ShortcutEditor, AChangedSideIsWrittenOnceWithTheRecordsInOrder) {
  EditorFixture f;
  // The icon calibration's stand-in: every ticked side gets coefficients.
  f.extra.iconCalibration = [](QWidget*, std::uint8_t flags, dev::DevConfig& work) {
    // The work record is indexed by side code, with a fixed place for each side, unlike the
    // frame's record, where the sides in use are packed from 0.
    for (std::uint8_t flag : ui::kSideFlagOrder)
      if (flags & flag) work.ButtonRects[ui::SideCodeOfFlag(flag)].TouchCoordinateY = 11;
  };
  f.Start();
  const dev::ButtonRect top = Block(ui::IconSideTop, 3, 7);
  f.GiveSides({top});
  f.frame().m_log = {};
  f.Edit([&](ui::CDlgShutcutConfig& e) {
    // Ticking left adds it to the side combo ahead of top, so index 0 is now left although top was
    // there first.
    Find<QCheckBox>(e, ui::kIdCheckLeft)->click();
    auto* side = Find<QComboBox>(e, ui::kIdSideCombo);
    ASSERT_EQ(side->count(), 2);
    EXPECT_EQ(side->itemText(0), Text(285));
    Choose(side, 0);
    Find<QLineEdit>(e, ui::kIdIconCount)->clear();
    QTest::keyClicks(Find<QLineEdit>(e, ui::kIdIconCount), "2");
    Find<QLineEdit>(e, ui::kIdIconWidth)->clear();
    QTest::keyClicks(Find<QLineEdit>(e, ui::kIdIconWidth), "10");
    Find<QLineEdit>(e, ui::kIdIconHeight)->clear();
    QTest::keyClicks(Find<QLineEdit>(e, ui::kIdIconHeight), "12");
    EXPECT_EQ(e.IconCount(), 2);
    Choose(Type(e, 0), ui::kTypeKeys);
    Value(e, 0)->setFocus();
    QTest::keyClick(Value(e, 0), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Value(e, 0)->text(), "Ctrl+Shift+A");
    // A key typed into a row without a type gives it "Combo Keys".
    QTest::keyClick(Value(e, 1), Qt::Key_1, Qt::KeypadModifier);
    EXPECT_EQ(Value(e, 1)->text(), "1");
    EXPECT_EQ(Type(e, 1)->currentIndex(), ui::kTypeKeys);
    // 0x1E is the HID usage of the 1 in the main row; the keypad's own 1 would be 0x59. The keypad
    // key is thus stored as the plain digit.
    EXPECT_EQ(std::uint16_t{e.Row(1).Key1}, 0x1E);
    QTest::keyClicks(Spacing(e, 0), "4");
    Click(e, ui::kIdSave);
    EXPECT_TRUE(f.dialogs.boxes.empty());
    Click(e, ui::kIdEditorOk);  // left not calibrated yet
    // OK is refused with a box and the editor stays open, so the same run can calibrate and press
    // OK again.
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].text, Text(ui::kTextNotCalibrated));
    EXPECT_EQ(f.dialogs.boxes[0].caption, Text(ui::kTextTitle));
    EXPECT_EQ(f.ConfigWrites(), 0u);
    Click(e, ui::kIdIconsCalibration);
    Click(e, ui::kIdEditorOk);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.result(), QDialog::Accepted);
  });
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(f.dialogs.boxes[1].text, "OK");
  EXPECT_EQ(f.dialogs.boxes[1].caption, "DaltreaV7");
  EXPECT_EQ(f.ConfigWrites(), 1u);
  // One locked step for one write: the refused OK before it must not have entered the page's lock.
  EXPECT_EQ(f.lockedSteps, 1);
  const std::unique_ptr<dev::DevConfig> cfg = f.Config();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->ButtonRectCount, 2);
  // Record 0 is the left side, by hand: B0 00, 2 rows, 1 column, 10 x 12 mm, strip 100 x (120 + 40 + 120).
  const auto* left = reinterpret_cast<const std::uint8_t*>(&cfg->ButtonRects[0]);
  const std::vector<std::uint8_t> head(left, left + 14);
  // Lengths are in tenths of a millimetre, low byte first: 10 mm is 100, and the strip's 280 is
  // 0x0118, stored as 0x18, 0x01.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xB0, 0x00, 0x02, 0x01, 100, 0, 120, 0, 100, 0, 0x18, 0x01, 0, 0}));
  // The block starts with 24 bytes, and each icon's row takes 88. The second icon begins after the
  // first one's 120 and the gap of 40, at 160, and ends at 160 + 120 = 280.
  const auto* second = left + 24 + 88;
  EXPECT_EQ(dev::LoadU16(second + 2), 160);  // Top
  EXPECT_EQ(dev::LoadU16(second + 6), 280);  // Bottom
  EXPECT_EQ(second[8], 0x01);
  EXPECT_EQ(second[12], 0x1E);
  EXPECT_EQ(left[24 + 8], 0x31);
  EXPECT_EQ(left[24 + 12], 0x04);
  // Top has moved from record 0 to record 1, behind left. Apart from the new Y coefficient every
  // byte must be as before, its X of 7 included.
  dev::ButtonRect calibratedTop = top;
  calibratedTop.TouchCoordinateY = 11;
  EXPECT_EQ(std::memcmp(&cfg->ButtonRects[1], &calibratedTop, sizeof top), 0);
}

TEST(ShortcutEditor, AFailedWriteSaysSoAndKeepsTheEditorAndTheRecord) {
  EditorFixture f;
  f.Start();
  f.GiveSides({Block(ui::IconSideBottom, 3, 7)});
  sim::Fault fail;
  fail.kind = sim::FaultKind::FailWrite;
  fail.command = dev::CmdDevConfig;
  fail.stage = sim::Stage::Data;  // the write's data, not the read before it
  fail.times = -1;
  f.frame().m_state.faults.push_back(fail);
  // A copy, since the frame's own image is what a write would change.
  const std::vector<std::uint8_t> before = f.frame().m_state.configImage;
  f.Edit([&](ui::CDlgShutcutConfig& e) {
    Find<QLineEdit>(e, ui::kIdIconCount)->setText("2");
    QTest::keyClicks(Spacing(e, 0), "9");
    // The side keeps its coefficient of 7 through the save, so OK passes the calibration check and
    // gets as far as the write that fails.
    Click(e, ui::kIdSave);
    Click(e, ui::kIdEditorOk);
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    // The text ends in the fullwidth exclamation mark U+FF01, which does not compare equal to an
    // ASCII one.
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("Failed to Write Config\uFF01"));
    EXPECT_EQ(f.dialogs.boxes[0].caption, "DaltreaV7");
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(e.DeviceRecord().ButtonRects[0].ButtonCol, 3);  // still what the frame holds
    // The editor holds two records: the frame's, where bottom is the only side and so at 0, and
    // the working one, where it sits at its side code. Only the latter has the new count, so the
    // user's edits survive the failure. A bottom side counts its icons in columns.
    EXPECT_EQ(e.WorkRecord().ButtonRects[ui::IconSideBottom].ButtonCol, 2);
    EXPECT_EQ(e.IconCount(), 2);
  });
  EXPECT_EQ(f.frame().m_state.configImage, before);
}

TEST(ShortcutEditor, AnAllZeroSideCannotBeRead) {
  EditorFixture f;
  f.Start();
  dev::ButtonRect empty{};
  // Only the side's code is set. That is enough to tick its box, but with no icons or sizes the
  // block cannot be turned into rows, so the warning comes up as the editor opens.
  empty.ButtonPos = ui::IconSideRight;
  f.GiveSides({empty});
  f.Edit([&](ui::CDlgShutcutConfig& e) {
    EXPECT_TRUE(Find<QCheckBox>(e, ui::kIdCheckRight)->isChecked());
    EXPECT_TRUE(Find<QLineEdit>(e, ui::kIdIconCount)->text().isEmpty());
  });
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(f.dialogs.boxes[0].text, "The shortcut for this icon is unconfigured or misconfigured.");
  EXPECT_EQ(f.dialogs.boxes[0].caption, "Failed to read configurations.");
}

TEST(ShortcutEditor, CountEditPutsBackEmptiesAndTakesOnlyDigits) {
  EditorFixture f;
  f.Start();
  f.GiveSides({Block(ui::IconSideTop, 3, 7)});
  f.Edit([&](ui::CDlgShutcutConfig& e) {
    auto* count = Find<QLineEdit>(e, ui::kIdIconCount);
    // setText bypasses the key handling, so this tests the check on the text itself: 40 is too
    // many, and the last good value returns with its rows untouched.
    count->setText("40");
    EXPECT_EQ(count->text(), "3");
    EXPECT_EQ(e.IconCount(), 3);
    count->setText("3a");  // a paste
    // Text with a non-digit is emptied, not put back. The count falls to 0, and the rows are
    // cleared and disabled with it.
    EXPECT_TRUE(count->text().isEmpty());
    EXPECT_EQ(e.IconCount(), 0);
    EXPECT_FALSE(Type(e, 0)->isEnabled());
    EXPECT_TRUE(Value(e, 0)->text().isEmpty());
    EXPECT_EQ(e.Row(0).KeyConfig, 0);
    count->setFocus();
    QTest::keyClick(count, Qt::Key_0);
    EXPECT_TRUE(count->text().isEmpty());
    QTest::keyClick(count, Qt::Key_X);  // not a digit: never typed
    EXPECT_TRUE(count->text().isEmpty());
    QTest::keyClicks(count, "2");
    EXPECT_EQ(e.IconCount(), 2);
    EXPECT_TRUE(Type(e, 1)->isEnabled());
    EXPECT_EQ(Spacing(e, 1)->text(), "0");
    auto* width = Find<QLineEdit>(e, ui::kIdIconWidth);
    width->setText("0");
    // A width of 0 goes back to the 20 before it. The count's 0 above was typed into an empty
    // field and left it empty.
    EXPECT_EQ(width->text(), "20");
  });
}

TEST(ShortcutEditor, ValueEditsCaptureTabEnterAndModifiersAndKeysWithoutCodeEmptyTheRow) {
  EditorFixture f;
  f.Start();
  f.GiveSides({Block(ui::IconSideLeft, 2, 7)});
  f.Edit([&](ui::CDlgShutcutConfig& e) {
    QLineEdit* v = Value(e, 1);
    v->setFocus();
    // Tab would normally move the focus, Return press a default button and Escape reject the
    // dialog. In a key row each must be captured as a key, with the editor still open.
    QTest::keyClick(v, Qt::Key_Tab);
    EXPECT_EQ(v->text(), "Tab");
    // A platform that does not activate the window reports no focus widget at all, so that is
    // accepted too.
    EXPECT_TRUE(v->hasFocus() || QApplication::focusWidget() == nullptr);
    QTest::keyClick(v, Qt::Key_Return);
    EXPECT_EQ(v->text(), "Enter");
    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_EQ(v->text(), "Esc");
    EXPECT_TRUE(e.isVisible());
    QTest::keyClick(v, Qt::Key_F13);
    // A key without a code wipes the Esc captured before it, but the row stays a key row:
    // KeyConfig keeps 0x01 with Key1 at 0.
    EXPECT_EQ(v->text(), "");
    EXPECT_EQ(e.Row(1).KeyConfig, 0x01);
    EXPECT_EQ(std::uint16_t{e.Row(1).Key1}, 0);
    // Pressed without a release, so the modifier is captured by itself: 0x01 for keys plus 0x10
    // for Ctrl is 0x11, with no key code.
    QTest::keyPress(v, Qt::Key_Control);
    EXPECT_EQ(v->text(), "Ctrl");
    EXPECT_EQ(e.Row(1).KeyConfig, 0x11);
    EXPECT_EQ(std::uint16_t{e.Row(1).Key1}, 0);
    QTest::keyRelease(v, Qt::Key_Control);
    // A message row keeps its keys out of the capture.
    Choose(Type(e, 0), ui::kTypeBroadcast);
    EXPECT_TRUE(Value(e, 0)->text().isEmpty());
    QTest::keyClick(Value(e, 0), Qt::Key_B);
    EXPECT_TRUE(Value(e, 0)->text().isEmpty());
    // Save names the first empty field and puts the focus there.
    Click(e, ui::kIdSave);
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].text, "[Broadcast Message] can not be empty, please input!");
    EXPECT_EQ(f.dialogs.boxes[0].caption, Text(281));
    // The editor's own focusWidget is the child last given the focus, so this holds even when the
    // window is not active.
    EXPECT_EQ(e.focusWidget(), Value(e, 0));
    // Enter outside the capture ends the editor, writing nothing.
    Find<QLineEdit>(e, ui::kIdIconWidth)->setFocus();
    QTest::keyClick(Find<QLineEdit>(e, ui::kIdIconWidth), Qt::Key_Return);
    EXPECT_FALSE(e.isVisible());
  });
  EXPECT_EQ(f.ConfigWrites(), 0u);
}

TEST(ShortcutEditor, ADoubleClickOnAMessageRowOpensTheMessageDialogOnThatRow) {
  EditorFixture f;
  // Stands in for the message dialog: it fills the row it is handed, and true means the user
  // accepted.
  f.extra.messageDialog = [](QWidget*, ui::IconRow& row) {
    row.MessageSet = 1;
    row.Name[0] = u'Q';
    row.MsgId = 0x10;
    row.WPARAM = 0xAB;
    row.LPARAM = 1;
    return true;
  };
  f.Start();
  f.GiveSides({Block(ui::IconSideTop, 2, 7)});
  f.Edit([&](ui::CDlgShutcutConfig& e) {
    QTest::mouseDClick(Value(e, 1), Qt::LeftButton);  // a key row: nothing opens
    EXPECT_EQ(Value(e, 1)->text(), "B");
    Choose(Type(e, 1), ui::kTypeWindow);
    QTest::mouseDClick(Value(e, 1), Qt::LeftButton);
    // The row's text is the name, then message id, WPARAM and LPARAM in hex without leading zeros.
    EXPECT_EQ(Value(e, 1)->text(), "Q,0x10,0xAB,0x1");
    EXPECT_EQ(e.Row(1).KeyConfig, 0x04);
  });
}

TEST(ShortcutEditorRemoval, RemovalClosesTheEditorWithoutAWrite) {
  EditorFixture f;
  f.Start();
  f.GiveSides({Block(ui::IconSideTop, 3, 7)});
  f.frame().m_log = {};
  bool closed = false;
  EXPECT_TRUE(f.Edit([&](ui::CDlgShutcutConfig& e) {
    Find<QLineEdit>(e, ui::kIdIconCount)->setText("2");
    f.Remove();
    // Taken before the click on OK, which could close the editor by itself and hide a removal that
    // had not.
    closed = !e.isVisible();
    Click(e, ui::kIdEditorOk);  // too late: nothing more reaches the frame
  }));
  EXPECT_TRUE(closed);
  EXPECT_EQ(f.ConfigWrites(), 0u);
  EXPECT_EQ(f.dlg->Devices().Count(), 0u);
}

TEST(ShortcutEditorRemoval, RemovalClosesADialogOpenOverTheEditorAndTheEditor) {
  EditorFixture f;
  bool messageOk = true;
  f.extra.messageDialog = [&](QWidget* editor, ui::IconRow&) {
    QDialog d(editor);
    // Queued before exec, so the frame goes while two modal loops are nested. Both must end: d is
    // rejected first, then the editor under it is closed.
    QTimer::singleShot(0, [&] { f.Remove(); });
    messageOk = d.exec() == QDialog::Accepted;
    return messageOk;
  };
  f.Start();
  f.GiveSides({Block(ui::IconSideTop, 2, 7)});
  bool closed = false;
  f.Edit([&](ui::CDlgShutcutConfig& e) {
    Choose(Type(e, 0), ui::kTypeBroadcast);
    QTest::mouseDClick(Value(e, 0), Qt::LeftButton);
    closed = !e.isVisible();
  });
  EXPECT_FALSE(messageOk);
  EXPECT_TRUE(closed);
  EXPECT_EQ(f.ConfigWrites(), 0u);
}

TEST(ShortcutEditorRemoval, TheTouchReaderRunsBetweenStartAndStopAndAClosingJoinsIt) {
  EditorFixture f;
  std::atomic<int> readings{0};
  std::atomic<QObject*> askedBy{nullptr};
  f.extra.touchReader = [&](const std::shared_ptr<ui::TouchDevice>& d, const dev::DevConfig&,
                            const std::atomic<bool>& run, QObject* dialog) {
    askedBy = dialog;
    // Relaxed order is enough, as the flag only says when to stop and guards no other data. A
    // reader that ignored it would hang the stop, which waits for the thread.
    while (run.load(std::memory_order_relaxed)) {
      if (d && d->m_pHidDevice) ++readings;
      std::this_thread::yield();
    }
  };
  f.Start();
  f.GiveSides({Block(ui::IconSideTop, 2, 7)});
  QObject asker;
  f.Edit([&](ui::CDlgShutcutConfig& e) {
    // The asker's address travels as a number in the message and reaches the reader as its
    // `dialog`, so it must live as long as the reader runs.
    ui::SendPanelMessage(&e, ui::WM_TOUCH_READER_START, reinterpret_cast<std::uintptr_t>(&asker), 0);
    EXPECT_TRUE(e.ReaderRunning());
    EXPECT_TRUE(devlisttest::WaitUntil([&] { return readings.load() > 0; }));
    ui::SendPanelMessage(&e, ui::WM_TOUCH_READER_STOP, 0, 0);
    EXPECT_FALSE(e.ReaderRunning());
    // A second start after the stop: the reader can be run again, and it is now live when the
    // frame is removed.
    ui::SendPanelMessage(&e, ui::WM_TOUCH_READER_START, reinterpret_cast<std::uintptr_t>(&asker), 0);
    EXPECT_TRUE(e.ReaderRunning());
    f.Remove();  // the page's removal stops the reader before the frame is closed
    EXPECT_FALSE(e.ReaderRunning());
    EXPECT_FALSE(e.isVisible());
  });
  EXPECT_EQ(askedBy.load(), &asker);
}

}  // namespace

// Qt paints on pooled threads of its own and synchronises them inside the
// (uninstrumented) Qt libraries; the thread checker is to look at our code.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
