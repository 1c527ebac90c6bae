// The real calibration window on the offscreen platform with three screens
// side by side, one of them at a negative x, on a manual clock. Leaves
// pictures of one area in each state it draws, in each language.
#include "calwindow/CalWindow.h"

#include <gtest/gtest.h>

#include "ScreensMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "calibration/CalSessionFixture.h"
#include "shell/PanelEvent.h"
#include "sim/SimFrame.h"
#include "strings/StringTables.h"
#include "support/ManualClock.h"

namespace {

using cal::CalBox;

// Shared by all tests here and not reset between them, so tests rely on time passed and not on
// absolute values.
testsupport::ManualClock g_clock{100000};

// The owner of the window: every private message it gets.
class Owner final : public QObject {
 public:
  std::vector<std::uintptr_t> closed;

 protected:
  // Qt delivers posted events of user-defined types here. The value kept is the reason for the
  // close: 1 for a completed run, 3 for an aborted one.
  void customEvent(QEvent* e) override {
    if (const auto* p = dynamic_cast<const ui::PanelEvent*>(e); p && p->message() == ui::WM_CALWINDOW_CLOSED)
      closed.push_back(p->wParam());
  }
};

// Opens the window for one test and removes it afterwards, so that the next test can open its own;
// a second one is refused while the first exists.
struct WindowFixture {
  WindowFixture() {
    EXPECT_TRUE(cal::OpenCalWindow(&owner));
    window = cal::OpenCalWindowWidget();
    // Ticks come from the test; the clock is the manual one.
    if (window != nullptr) window->Timer().stop();
  }
  ~WindowFixture() {
    cal::CloseCalWindow();
    QCoreApplication::processEvents();
    // Needed in addition to the line above: outside a running event loop processEvents does not
    // carry out deferred deletes, and the widget could live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // The clock moves before the tick, so the session sees the new time.
      g_clock.Advance(cal::kCalTickMs);
      cal::CalWindowSession().Tick();
    }
  }
  void Feed(std::uint8_t key, std::initializer_list<caltest::Contact> contacts) {
    caltest::Report r(1920, 1080, contacts);
    cal::FeedCalTouch(r.list, key);
  }
  // Holds the due target at (x, y) with device 1 until it is accepted.
  void Hold(std::uint16_t x, std::uint16_t y) {
    // Accepting one of the first three targets changes the index. After the fourth the area
    // changes or the run ends, so all three are watched. Giving up after 60 ticks is not reported
    // here; the caller's own checks have to notice it.
    const std::uint8_t index = cal::CalWindowSession().TargetIndex();
    const CalBox area = cal::CalWindowSession().Area();
    for (int i = 0; i < 60; ++i) {
      Feed(1, {{1, 1, x, y}});
      Tick();
      if (cal::CalWindowSession().TargetIndex() != index || !(cal::CalWindowSession().Area() == area) ||
          cal::CalWindowSession().State() != cal::CalRunning)
        break;
    }
    // Lifts the contact, because a touch held on from one target does not press the next.
    Feed(1, {});
  }

  Owner owner;
  // Not owned. Once the close has been processed the widget is gone, so a test must not use the
  // pointer after that.
  cal::CalWindowQt* window = nullptr;
};

TEST(CalWindow, FollowsEachScreenInOrderAndEndsWithItsMessageOnTheClock) {
  WindowFixture f;
  ASSERT_NE(f.window, nullptr);
  EXPECT_TRUE(f.window->isVisible());
  EXPECT_TRUE(f.window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(f.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  const std::vector<cal::CalScreen> screens = cal::DesktopScreens();
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[2].x, -1920);
  EXPECT_EQ(screens[1].name, u"B-right");

  // (0,0), then (-1920,0), then (1920,0): Enter skips, as "Next screen" does.
  EXPECT_EQ(f.window->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(f.window->Picture().size(), QSize(1920, 1080));
  QTest::keyClick(f.window, Qt::Key_Return);
  // Qt geometry is in desktop coordinates, so the screen to the left of the origin has a negative
  // x.
  EXPECT_EQ(f.window->geometry(), QRect(-1920, 0, 1920, 1080));
  EXPECT_EQ(f.window->screen()->name(), QStringLiteral("C-left"));
  f.Tick();
  QTest::keyClick(f.window, Qt::Key_Enter);
  EXPECT_EQ(f.window->geometry(), QRect(1920, 0, 1920, 1080));
  // A whole area on the last screen, then the end.
  const std::uint16_t xs[4] = {480, 1440, 480, 1440};
  const std::uint16_t ys[4] = {270, 270, 810, 810};
  for (int t = 0; t < 4; ++t) f.Hold(xs[t], ys[t]);
  ASSERT_EQ(cal::CalWindowSession().State(), cal::CalComplete);
  EXPECT_EQ(cal::CalWindowSession().Controls().label.text,
            QStringLiteral("Calibration is complete.\nRestart computer when prompted").toStdU16String());
  // The division rounds down, so these ticks add up to 2,500 ms at most, and the close needs more
  // than that. Two further ticks go past the limit whatever the tick length.
  f.Tick(2500 / cal::kCalTickMs);  // not yet
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.window->isVisible());
  EXPECT_TRUE(f.owner.closed.empty());
  f.Tick(2);
  // The tick hides the window at once, while the close itself is posted. The widget is therefore
  // checked before the events below are processed.
  EXPECT_FALSE(f.window->isVisible());
  QCoreApplication::processEvents();  // the posted close, then the owner's message
  QCoreApplication::processEvents();
  EXPECT_EQ(f.owner.closed, (std::vector<std::uintptr_t>{1}));
  EXPECT_EQ(cal::OpenCalWindowWidget(), nullptr);
  dev::DevConfig rec{};
  ASSERT_TRUE(cal::TakeCalResult(rec, 1));
  EXPECT_EQ(rec.CalRectCount, 1);
  // The number in the sorted list: (1920,0) ties with (-1920,0) and stays ahead of it, though it
  // was the last area visited.
  EXPECT_EQ(rec.CalRects[0].MonitorId, 1);
}

TEST(CalWindow, EachTickRestoresOnlyTheDirtyRegions) {
  WindowFixture f;
  ASSERT_NE(f.window, nullptr);
  std::vector<std::pair<char, CalBox>> blits;
  // Records the blits in order, 'r' for a region restored from the background and 'p' for one
  // presented.
  f.window->blitObserver = [&](char op, const CalBox& b) { blits.emplace_back(op, b); };
  const cal::CalControls k = cal::CalWindowSession().Controls();
  f.Tick(10);  // the buttons' levels have settled by now
  blits.clear();
  f.Tick();
  const std::vector<std::pair<char, CalBox>> spinning = {{'r', k.targets[0].Region()}, {'p', k.targets[0].Region()}};
  EXPECT_EQ(blits, spinning);
  // Hovering a button makes only that button dirty beside the spinning target.
  QMouseEvent move(QEvent::MouseMove, QPointF(k.buttons[1].left + 10, k.buttons[1].top + 10),
                   QPointF(k.buttons[1].left + 10, k.buttons[1].top + 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.window, &move);
  // Drops whatever the move event itself may have caused, so that just the next tick is looked at.
  blits.clear();
  f.Tick();
  std::vector<CalBox> restored;
  for (const auto& [op, b] : blits)
    if (op == 'r') restored.push_back(b);
  // The order matters in this comparison: the button is restored before the target.
  EXPECT_EQ(restored, (std::vector<CalBox>{k.buttons[1].Region(), k.targets[0].Region()}));
  // A new area is restored and presented whole, once.
  blits.clear();
  QTest::keyClick(f.window, Qt::Key_Return);
  ASSERT_FALSE(blits.empty());
  // The box is in window coordinates and starts at (0, 0), although the new area lies at x = -1920
  // on the desktop.
  EXPECT_EQ(blits.front(), (std::pair<char, CalBox>{'r', CalBox{0, 0, 1920, 1080}}));
  EXPECT_EQ(blits.back(), (std::pair<char, CalBox>{'p', CalBox{0, 0, 1920, 1080}}));
}

TEST(CalWindow, MouseDragsMoveTheWindowButTouchSynthesisedEventsDoNot) {
  WindowFixture f;
  ASSERT_NE(f.window, nullptr);
  const QPointF at(500, 500);
  // The system can turn a touch into mouse events as well. If those counted, pressing a target
  // would drag the window away under the finger.
  QMouseEvent fakePress(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier,
                        Qt::MouseEventSynthesizedBySystem);
  QCoreApplication::sendEvent(f.window, &fakePress);
  QMouseEvent fakeMove(QEvent::MouseMove, at, at, QPointF(900, 500), Qt::NoButton, Qt::LeftButton, Qt::NoModifier,
                       Qt::MouseEventSynthesizedBySystem);
  QCoreApplication::sendEvent(f.window, &fakeMove);
  EXPECT_EQ(f.window->geometry(), QRect(0, 0, 1920, 1080));

  // The same press and move without the synthesised mark, which shows that the mark alone made the
  // difference. The window moves by 900 - 500 = 400.
  QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.window, &press);
  QMouseEvent move(QEvent::MouseMove, at, at, QPointF(900, 500), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.window, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, QPointF(900, 500), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(f.window, &release);
  EXPECT_EQ(f.window->geometry(), QRect(400, 0, 1920, 1080));
  EXPECT_EQ(cal::CalWindowSession().Area(), (CalBox{400, 0, 1920, 1080}));
}

TEST(CalWindow, EscAndCloseCalWindowEndWithThreeAndNothingKept) {
  {
    WindowFixture f;
    ASSERT_NE(f.window, nullptr);
    f.Hold(480, 270);
    QTest::keyClick(f.window, Qt::Key_Escape);
    // Escape only marks the session, so the window is still there until the next tick.
    EXPECT_TRUE(f.window->isVisible());
    f.Tick();
    EXPECT_FALSE(f.window->isVisible());
    // The first round handles the posted close, the second the message that it sends to the owner.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.owner.closed, (std::vector<std::uintptr_t>{3}));
  }
  {
    WindowFixture f;
    ASSERT_NE(f.window, nullptr);
    EXPECT_FALSE(cal::OpenCalWindow(&f.owner));  // one at a time
    f.Hold(480, 270);
    // Closes directly and not through a posted event, so the widget is gone on return and one
    // round of events is enough for the owner's message.
    EXPECT_TRUE(cal::CloseCalWindow());
    EXPECT_EQ(cal::OpenCalWindowWidget(), nullptr);  // gone on return
    caltest::Report r(1920, 1080, {{1, 1, 5, 5}});
    EXPECT_FALSE(cal::FeedCalTouch(r.list, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.owner.closed, (std::vector<std::uintptr_t>{3}));
    dev::DevConfig rec{};
    // The one target accepted above is discarded with the run.
    EXPECT_FALSE(cal::TakeCalResult(rec, 1));
  }
}

// One area in each state it draws, in each language.
TEST(CalWindowScreenshots, EveryStateInEachLanguage) {
  // The macro has to expand to a string literal, as QStringLiteral takes nothing else.
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const struct {
    std::uint16_t lang;
    const char* name;
  } langs[] = {{ui::kLangEnglishUs, "en"}, {ui::kLangChinese, "zh_CN"}, {ui::kLangKorean, "ko"}};
  for (const auto& l : langs) {
    SCOPED_TRACE(l.name);
    // Set before the fixture is built, so that the window opens in this language.
    ui::SetCurrentLangId(l.lang);
    WindowFixture f;
    ASSERT_NE(f.window, nullptr);
    auto save = [&](const char* state) {
      const QString file = dir + "/calibration-window-" + state + "-" + l.name + ".png";
      EXPECT_TRUE(f.window->Picture().save(file)) << file.toStdString();
    };
    f.Tick(26);  // target 0 faded in
    save("waiting");
    // Sixteen ticks are enough to shrink the target visibly but leave it short of acceptance. No
    // lift follows, so the Hold below carries on with the same touch.
    for (int i = 0; i < 16; ++i) {
      f.Feed(1, {{1, 1, 480, 270}});
      f.Tick();
    }
    save("pressed");
    f.Hold(480, 270);
    f.Tick(12);  // the done mark in, target 1 coming
    save("done");
    // Three screens, three skips: the third one leaves no area and completes the run, which brings
    // up the closing message.
    QTest::keyClick(f.window, Qt::Key_Return);
    QTest::keyClick(f.window, Qt::Key_Return);
    QTest::keyClick(f.window, Qt::Key_Return);
    f.Tick(26);
    save("complete");
  }
  // The language is global to the program and would otherwise stay Korean for whatever runs next.
  ui::SetCurrentLangId(ui::kLangEnglishUs);
}

}  // namespace

// A main of its own is needed because the list of screens must be in the environment before
// QApplication is constructed. The clock passed on is the one the fixture advances.
int main(int argc, char** argv) {
  // Three 1920 x 1080 screens: (0,0), (1920,0) and (-1920,0), in that order
  // (the platform lists them by name).
  return caltest::RunOnScreens(argc, argv, R"({"screens": [
    {"name": "A-middle", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "B-right", "x": 1920, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "C-left", "x": -1920, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})",
                               g_clock);
}
