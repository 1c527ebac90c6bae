/*
 * Drives a calibration session against a fake host and clock, and checks what it shows, asks of
 * the host and writes into a device record. A typical test opens the session on a list of screens,
 * then feeds touch reports and ticks through the fixture; an accepted hold moves on to the next
 * target, and the fourth one ends the area and brings the next area or the end of the run. Keys
 * and mouse input go to the session directly. Expected values are written out by hand, so a change
 * in layout, order or rounding shows up as a failure.
 */
#include "calibration/CalSession.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "CalSessionFixture.h"
#include "device/ByteOrder.h"

namespace {

using cal::CalBox;
using cal::CalTargetState;
using caltest::Screen;
using caltest::SessionFixture;

constexpr std::uint8_t kA = 1;  // two devices, by running index
constexpr std::uint8_t kB = 2;

// The three-monitor desk: enumerated as (0,0), (1920,0), (-1920,0).
std::vector<cal::CalScreen> ThreeScreens() {
  // The second and third screens have corners equally far from the origin on opposite sides, so
  // the sorted list and the order of the areas come out different.
  return {Screen(0, 0, 1920, 1080, u"HDMI-1"), Screen(1920, 0, 1920, 1080, u"DP-1"),
          Screen(-1920, 0, 1920, 1080, u"DP-2")};
}

// Copies the raw memory of an object, so that a whole CalRect is compared byte for byte, including
// byte order and the position of its fields. The braces pick the iterator-range constructor, since
// pointers cannot convert to byte elements.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// Joins the parts in the order given, which lets an expected record be written field by field.
std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A signed 32-bit value, little-endian, written out by hand below.
std::vector<std::uint8_t> I32(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return {b0, b1, b2, b3};
}

// The quarter points in the order of the targets: top left, top right, bottom left, bottom right.
// With this range on a 1920 x 1080 area, one touch count equals one pixel.
constexpr std::uint16_t kQuarterX[4] = {480, 1440, 480, 1440};  // range 1920 x 1080
constexpr std::uint16_t kQuarterY[4] = {270, 270, 810, 810};

TEST(CalSession, MonitorsAreOrderedByCornerDistanceAndAreasByNearestUnused) {
  struct Case {
    const char* name;
    std::vector<cal::CalScreen> screens;
    std::vector<std::int32_t> listX;  // sorted list, by x
    std::vector<std::int32_t> areaX;  // the areas in the order they come
  };
  // In the row without a monitor at the origin the gaps from (0,0) are 100 + 200 = 300, 1080 and
  // 3000, so both orders agree there.
  const Case cases[] = {
      // (-1920,0) ties with (1920,0) and stays behind it in the list, but as an
      // area it comes first: (0,0) lies on its exclusive right edge (gap 0).
      {"desk", ThreeScreens(), {0, 1920, -1920}, {0, -1920, 1920}},
      {"reversed enumeration", {Screen(-1920, 0), Screen(1920, 0), Screen(0, 0)}, {0, -1920, 1920}, {0, -1920, 1920}},
      // No monitor holds (0,0): the first is the nearest (Manhattan gap), first on ties.
      {"none at the origin",
       {Screen(3000, 0), Screen(100, 200, 800, 600), Screen(0, 1080)},
       {100, 0, 3000},
       {100, 0, 3000}},
      // Far corners need more than 32 bits for the key.
      {"far", {Screen(60000, 0), Screen(50000, 0), Screen(0, 0)}, {0, 50000, 60000}, {0, 50000, 60000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    ASSERT_TRUE(f.Open(c.screens));
    const std::vector<cal::CalMonitor> list = f.session.Monitors();
    ASSERT_EQ(list.size(), c.listX.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].x, c.listX[i]) << i;
      // The number is the position in the sorted list, not in the enumeration; the MonitorId
      // written into a CalRect is this number.
      EXPECT_EQ(list[i].number, i);
    }
    // Open has already placed the first area, so it is recorded before the first skip.
    std::vector<std::int32_t> areas{f.session.Area().x};
    while (f.session.State() == cal::CalRunning) {
      f.session.SkipToNextScreen();
      // The skip from the last area completes the run instead of placing another one. Without this
      // second check the list would get one entry too many.
      if (f.session.State() == cal::CalRunning) areas.push_back(f.session.Area().x);
    }
    EXPECT_EQ(areas, c.areaX);
    EXPECT_EQ(f.host.created.x, c.areaX[0]);
  }
}

TEST(CalSession, OpenFailsWithoutMonitorOrWindowAndLeavesNothingOpen) {
  SessionFixture f;
  EXPECT_FALSE(f.Open({}));
  EXPECT_FALSE(f.Open({Screen(0, 0, 0, 1080)}));  // unreadable
  // The screens are usable from here on, so the window is the one thing that can make this Open
  // fail.
  f.host.createOk = false;
  EXPECT_FALSE(f.Open(ThreeScreens()));
  EXPECT_FALSE(f.session.IsOpen());
  EXPECT_TRUE(f.session.Monitors().empty());
  caltest::Report r(1920, 1080, {{1, 1, 5, 5}});
  // The same report is accepted at the end of the test, so the refusal here comes from the closed
  // session and not from the report.
  EXPECT_FALSE(f.session.FeedTouch(r.list, kA));
  f.host.createOk = true;
  EXPECT_TRUE(f.Open(ThreeScreens()));
  EXPECT_FALSE(f.Open(ThreeScreens()));  // one window at a time
  EXPECT_TRUE(f.session.FeedTouch(r.list, kA));
}

// A width of 1366 is used because its quarters are not whole: 341.5 and 1024.5 must become 341 and
// 1024, where rounding to nearest could give 342.
TEST(CalSession, AreaShowsTargetZeroAtTheQuartersAndTheButtonsAndLabel) {
  SessionFixture f;
  ASSERT_TRUE(f.Open({Screen(0, 0, 1366, 768)}));
  const cal::CalControls k = f.session.Controls();
  const std::int32_t xs[4] = {341, 1024, 341, 1024};  // 1366 * 0.25 and * 0.75, truncated
  const std::int32_t ys[4] = {192, 192, 576, 576};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(k.targets[i].x, xs[i]) << i;
    EXPECT_EQ(k.targets[i].y, ys[i]) << i;
    // The other three targets already have their places but stay hidden until their turn comes.
    EXPECT_EQ(k.targets[i].shown, i == 0 ? 1 : 0) << i;
    EXPECT_EQ(k.targets[i].label, u"Target");
  }
  // The buttons keep a fixed distance from the right and bottom edges, here (1016, 723) for the
  // first, while the label is placed relative to the centre (683, 384).
  EXPECT_EQ(k.buttons[0].left, 1366 - 350);
  EXPECT_EQ(k.buttons[0].top, 768 - 45);
  EXPECT_EQ(k.buttons[0].caption, u"Full screen");
  EXPECT_EQ(k.buttons[1].left, 1366 - 190);
  EXPECT_EQ(k.buttons[1].caption, u"Next screen");
  EXPECT_EQ(k.label.x, 683 - 200);
  EXPECT_EQ(k.label.y, 384 - 32);
  EXPECT_EQ(k.label.text, u"prompt");
  // The area was placed and drawn in full once.
  EXPECT_EQ(f.host.placed, (std::vector<CalBox>{{0, 0, 1366, 768}}));
  EXPECT_EQ(f.host.canvas.Boxes("present"), (std::vector<CalBox>{{0, 0, 1366, 768}}));
}

// The whole desk with two devices: A finishes (0,0), B (-1920,0), A (1920,0);
// each gets only its own areas, the area lock keeps the other device out.
TEST(CalSession, TwoDevicesOnThreeMonitorsGetTheirOwnCalRects) {
  SessionFixture f;
  ASSERT_TRUE(f.Open(ThreeScreens()));

  // Area (0,0). Before the lock the tracked touch belongs to whoever placed
  // it: A's report is ignored while B holds, A takes over once B lifts.
  f.Feed(kB, 4096, 4096, {{7, 1, 100, 100}});
  f.Feed(kA, 1920, 1080, {{1, 1, 480, 270}});  // ignored: B's touch is tracked
  f.Feed(kB, 4096, 4096, {});                  // B lifts before its target is done
  f.Tick();
  EXPECT_FALSE(f.session.AreaLocked());
  ASSERT_TRUE(f.Hold(kA, 1920, 1080, kQuarterX[0], kQuarterY[0]));
  // The lock comes with the first accepted target. B's earlier touch, lifted too soon, left the
  // area open to both devices.
  EXPECT_TRUE(f.session.AreaLocked());
  EXPECT_EQ(f.session.TargetIndex(), 1);
  // Locked: B's touches count for nothing, even with A lifted.
  for (int i = 0; i < 40; ++i) {
    // In B's range this is 3072 / 4096 * 1920 = 1440 and 1024 / 4096 * 1080 = 270, exactly where
    // target 1 lies. Only the lock can keep it from counting.
    f.Feed(kB, 4096, 4096, {{7, 1, 3072, 1024}});
    f.Tick();
  }
  EXPECT_EQ(f.session.TargetIndex(), 1);
  EXPECT_EQ(f.session.Controls().targets[1].state, CalTargetState::Waiting);
  for (int t = 1; t < 4; ++t) ASSERT_TRUE(f.Hold(kA, 1920, 1080, kQuarterX[t], kQuarterY[t])) << t;
  ASSERT_EQ(f.session.Area(), (CalBox{-1920, 0, 1920, 1080}));
  // The lock ends with the area, otherwise B could not take the next one.
  EXPECT_FALSE(f.session.AreaLocked());

  // Area (-1920,0) by B, range 4096 x 4096.
  const std::uint16_t bx[4] = {1024, 3072, 1024, 3072};
  // The quarter points of a 4096 range. They differ in counts from A's but mark the same places,
  // so B's centre and axes must come out with the same bytes as those of A's first area.
  const std::uint16_t by[4] = {1024, 1024, 3072, 3072};
  // B's last report still had contact 7 down; the empty one lifts it before B starts on its own
  // area.
  f.Feed(kB, 4096, 4096, {});
  f.CompleteArea(kB, 4096, 4096, bx, by);
  ASSERT_EQ(f.session.Area(), (CalBox{1920, 0, 1920, 1080}));

  // Area (1920,0) by A again.
  const std::uint16_t ax[4] = {500, 1400, 500, 1400};
  // These points are off the quarters on purpose. The targets span half the area, so the edges lie
  // half a span further out: 500 - 450 = 50 and 1400 + 450 = 1850 across, 300 - 250 = 50 and 800 +
  // 250 = 1050 down.
  const std::uint16_t ay[4] = {300, 300, 800, 800};
  f.CompleteArea(kA, 1920, 1080, ax, ay);
  EXPECT_EQ(f.session.State(), cal::CalComplete);

  // The closing message from the completing tick on, then the close after
  // more than 2,500 ms.
  EXPECT_EQ(f.session.Controls().label.text, u"done");
  // One tick is left out because the fixture's Tick adds it, which brings the time since
  // completion to exactly 2,500 ms, still too early to close.
  f.clock.Advance(2500 - cal::kCalTickMs);
  f.Tick();
  EXPECT_EQ(f.host.closeRequests, 0);
  f.clock.Advance(1);
  // Ticks the session directly, since the fixture's Tick would move the clock by a whole tick and
  // the limit is tested to the millisecond.
  f.session.Tick();
  EXPECT_EQ(f.host.closeRequests, 1);
  f.Tick();
  EXPECT_EQ(f.host.closeRequests, 1);  // asked once
  // The fake host only counts close requests, so the test has to carry out the close itself. A
  // completed run reports 1, an aborted one 3.
  f.session.Close();
  EXPECT_EQ(f.host.closed, (std::vector<int>{1}));
  EXPECT_FALSE(f.session.IsOpen());

  // A's record held five CalRects; it keeps exactly the two of A's areas.
  dev::DevConfig a{};
  dev::StoreField(a, &dev::DevConfig::IP, 0xC0A80001u);
  dev::StoreField(a, &dev::DevConfig::TUIO, std::uint16_t{0x8D05});
  dev::StoreField(a, &dev::DevConfig::FLASH, std::uint16_t{0x0D06});
  a.CalRectCount = 5;
  // Fills the five old entries with a pattern, so that anything left over from them is noticed.
  // Entries 2 to 4 must come back as zeros and not just fall outside the new count.
  std::memset(a.CalRects, 0x5A, sizeof(dev::CalRect) * 5);
  std::u16string name;
  ASSERT_TRUE(f.session.TakeResult(a, kA, &name));
  // A did HDMI-1 first and DP-1 second; the name expected is that of the second.
  EXPECT_EQ(name, u"DP-1");
  EXPECT_EQ(a.CalRectCount, 2);
  // The first eight bytes are the IP, TUIO and FLASH values stored in the record above, lowest
  // byte first: 0x8D05 becomes 05 8D. B's record has zeros in these fields, and so does its
  // CalRect.
  const std::vector<std::uint8_t> head = {0x01, 0x00, 0xA8, 0xC0, 0x05, 0x8D, 0x06, 0x0D, 0x05};
  const auto k0 = I32(0, 0, 0, 0);
  // 0x0780 is 7 * 256 + 128 = 1920, and 0x0438 below is 4 * 256 + 56 = 1080.
  const auto k1920 = I32(0x80, 0x07, 0, 0);
  const auto k1080 = I32(0x38, 0x04, 0, 0);
  // The same four-value box appears twice, once for the monitor and once for the area, because
  // this area was not moved or resized.
  const std::vector<std::uint8_t> a0 = Cat({head,
                                            {0x00, 0x00, 0x00},
                                            k0,
                                            k0,
                                            k1920,
                                            k1080,
                                            k0,
                                            k0,
                                            k1920,
                                            k1080,
                                            {0, 0, 0, 0},
                                            // centre 16383 16383, horizontal (16383, 0), vertical (0, 16383)
                                            {0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x3F}});
  // The bytes fit a scale of 32767 over the touch range, truncated. The centre x is 950 / 1920 *
  // 32767 = 16212.8, kept as 16212 or 0x3F54, and the horizontal half axis is 900 / 1920 * 32767 =
  // 15359.5, kept as 15359 or 0x3BFF.
  const std::vector<std::uint8_t> a1 = Cat({head,
                                            {0x01, 0x01, 0x00},
                                            k1920,
                                            k0,
                                            k1920,
                                            k1080,
                                            k1920,
                                            k0,
                                            k1920,
                                            k1080,
                                            {0, 0, 0, 0},
                                            // corners (50,50) (1850,50) (1850,1050) (50,1050): centre 16212 16686,
                                            // horizontal (15359, 0), vertical (0, 15169)
                                            {0x54, 0x3F, 0x2E, 0x41, 0xFF, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x41, 0x3B}});
  EXPECT_EQ(Bytes(&a.CalRects[0], sizeof(dev::CalRect)), a0);
  EXPECT_EQ(Bytes(&a.CalRects[1], sizeof(dev::CalRect)), a1);
  for (int i = 2; i < 5; ++i)
    EXPECT_EQ(Bytes(&a.CalRects[i], sizeof(dev::CalRect)), std::vector<std::uint8_t>(sizeof(dev::CalRect), 0)) << i;

  dev::DevConfig b{};
  ASSERT_TRUE(f.session.TakeResult(b, kB, &name));
  EXPECT_EQ(name, u"DP-2");
  EXPECT_EQ(b.CalRectCount, 1);
  // Two's complement: 0xFFFFF880 is -1920, as 0x10000 - 0xF880 = 1920.
  const auto kMinus1920 = I32(0x80, 0xF8, 0xFF, 0xFF);
  // B's first entry has index 0 in its own record but monitor number 2, because (-1920,0) stands
  // last in the sorted list although it was the second area.
  const std::vector<std::uint8_t> b0 = Cat({{0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x02, 0x00},
                                            kMinus1920,
                                            k0,
                                            k1920,
                                            k1080,
                                            kMinus1920,
                                            k0,
                                            k1920,
                                            k1080,
                                            {0, 0, 0, 0},
                                            {0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x3F}});
  EXPECT_EQ(Bytes(&b.CalRects[0], sizeof(dev::CalRect)), b0);

  // Key 9 sent no touch at all, so there is nothing to take.
  dev::DevConfig none{};
  EXPECT_FALSE(f.session.TakeResult(none, 9));
}

TEST(CalSession, HeldTouchNeedsLiftingAndAnEarlyReleaseGrowsTheTargetBack) {
  SessionFixture f;
  ASSERT_TRUE(f.Open({Screen(0, 0)}));
  // Pressed for ten ticks, then lifted: it shrinks, then grows back.
  for (int i = 0; i < 10; ++i) {
    f.Feed(kA, 1920, 1080, {{1, 1, 480, 270}});
    f.Tick();
  }
  EXPECT_EQ(f.session.Controls().targets[0].state, CalTargetState::Pressed);
  const std::int32_t shrunk = f.session.Controls().targets[0].size;
  // The size is kept to compare against later: growing back is judged from where the shrinking
  // stopped.
  EXPECT_LT(shrunk, 180);
  f.Feed(kA, 1920, 1080, {});
  f.Tick();
  EXPECT_EQ(f.session.Controls().targets[0].state, CalTargetState::Waiting);
  f.Tick();
  f.Tick();
  EXPECT_GT(f.session.Controls().targets[0].size, shrunk);
  EXPECT_EQ(f.session.TargetIndex(), 0);

  // Held on through the acceptance: target 1 is not pressed by the same touch.
  bool accepted = false;
  for (int i = 0; i < 60 && !accepted; ++i) {
    f.Feed(kA, 1920, 1080, {{1, 1, 480, 270}});
    f.Tick();
    // The loop ends on the tick that accepts target 0, with contact 1 still down.
    accepted = f.session.TargetIndex() == 1;
  }
  ASSERT_TRUE(accepted);
  for (int i = 0; i < 10; ++i) {
    // Contact 1 slides to the place of target 1 without being lifted. Ten ticks there must not
    // start a press, or one long touch could run through several targets.
    f.Feed(kA, 1920, 1080, {{1, 1, 1440, 270}});
    f.Tick();
  }
  EXPECT_EQ(f.session.Controls().targets[1].state, CalTargetState::Waiting);
  // No tick runs between these two reports, so the lift has to be noticed when the report is fed;
  // a check made only at ticks would miss it.
  f.Feed(kA, 1920, 1080, {});  // lifted and placed again
  f.Feed(kA, 1920, 1080, {{2, 1, 1440, 270}});
  f.Tick();
  EXPECT_EQ(f.session.Controls().targets[1].state, CalTargetState::Pressed);
}

TEST(CalSession, TrackedContactIsTheFirstNotReleasedAndItsPositionAveragesTruncating) {
  SessionFixture f;
  ASSERT_TRUE(f.Open({Screen(0, 0)}));
  // The head is released (never taken); contact 4 is tracked, then 9 joins.
  f.Feed(kA, 1920, 1080, {{3, 2, 1, 1}, {4, 1, 100, 200}, {5, 1, 7, 7}});
  // Contact 4 is no longer the head here, yet it stays the tracked one, found by its id. The
  // averages go (100 - 10) / 2 = 45 and (200 - 1) / 2 = 99, then 22 and 54 after the next report.
  f.Feed(kA, 1920, 1080, {{9, 1, 1, 1}, {4, 1, 0xFFF6, 0xFFFF}});  // -10, -1 as signed
  f.Feed(kA, 1920, 1080, {{4, 1, 0xFFFF, 10}});                    // (45 - 1) / 2, (99 + 10) / 2
  // The x value tells truncation from flooring: -9 / 2 gives -4 here, while rounding down would
  // give -5.
  f.Feed(kA, 1920, 1080, {{4, 1, 0xFFE1, 0xFF00}});                // (22 - 31) / 2 = -4, (54 - 256) / 2
  // Keep the touch still (each average of equal values keeps them) until accepted.
  bool accepted = false;
  for (int i = 0; i < 60 && !accepted; ++i) {
    // No report is fed in this loop: a tracked touch stays down from tick to tick until a report
    // releases it.
    f.Tick();
    accepted = f.session.TargetIndex() == 1;
  }
  // The touch ends up at (-4, -101), far from target 0 at (480, 270), and is accepted all the
  // same. Where a touch lies is the measurement, not a condition for the press.
  ASSERT_TRUE(accepted);
  const std::vector<cal::CalResult> results = f.session.Results();
  // The result exists from the first accepted target on, long before the area is complete; a
  // CalRect needs all four targets.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].input.x[0], -4);
  EXPECT_EQ(results[0].input.y[0], -101);
  EXPECT_EQ(results[0].input.rangeWidth, 1920);

  // A report where the tracked contact is released ends the touch.
  f.Feed(kA, 1920, 1080, {{4, 2, 0, 0}});
  f.Feed(kA, 1920, 1080, {{6, 1, 1440, 270}});  // a new touch is tracked at once
  f.Tick();
  EXPECT_EQ(f.session.Controls().targets[1].state, CalTargetState::Pressed);
}

TEST(CalSession, SkipKeepsFinishedCalRectsAndCompletesOnTheLastMonitor) {
  SessionFixture f;
  ASSERT_TRUE(f.Open(ThreeScreens()));
  f.CompleteArea(kA, 1920, 1080, kQuarterX, kQuarterY);
  // Half an area, then skipped with Enter: no CalRect for it.
  ASSERT_TRUE(f.Hold(kA, 1920, 1080, kQuarterX[0], kQuarterY[0]));
  f.session.OnKey(cal::CalKey::Enter);
  EXPECT_EQ(f.session.Area().x, 1920);
  // The last one skipped with the "Next screen" button.
  const cal::CalButton next = f.session.Controls().buttons[1];
  // A click is a press and a release on the same button, in window coordinates.
  f.session.OnMouseDown(next.left + 5, next.top + 5);
  f.session.OnMouseUp(next.left + 5, next.top + 5);
  EXPECT_EQ(f.session.State(), cal::CalComplete);
  f.session.SkipToNextScreen();  // nothing more to skip
  f.Tick();
  EXPECT_EQ(f.session.Controls().label.text, u"done");
  f.clock.Advance(2501);
  f.session.Tick();
  f.session.Close();
  EXPECT_EQ(f.host.closed, (std::vector<int>{1}));
  dev::DevConfig rec{};
  ASSERT_TRUE(f.session.TakeResult(rec, kA));
  // A touched two areas but finished one, so the half-done area must not count here.
  EXPECT_EQ(rec.CalRectCount, 1);
  EXPECT_EQ(rec.CalRects[0].MonitorId, 0);
}

TEST(CalSession, EscAndAbortCloseAtTheNextTickAndDiscardEveryResult) {
  for (bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "abort");
    SessionFixture f;
    ASSERT_TRUE(f.Open(ThreeScreens()));
    // One finished area makes sure there is a result that the abort can throw away.
    f.CompleteArea(kA, 1920, 1080, kQuarterX, kQuarterY);
    if (esc) {
      f.session.OnKey(cal::CalKey::Escape);
    } else {
      f.session.Abort();
    }
    // Both ways out only mark the session; the request to close comes from the next tick.
    EXPECT_EQ(f.host.closeRequests, 0);
    f.Tick();
    EXPECT_EQ(f.host.closeRequests, 1);
    caltest::Report r(1920, 1080, {{1, 1, 5, 5}});
    EXPECT_TRUE(f.session.FeedTouch(r.list, kA));  // still open until the close
    f.session.Close();
    EXPECT_EQ(f.host.closed, (std::vector<int>{3}));
    EXPECT_FALSE(f.session.FeedTouch(r.list, kA));
    dev::DevConfig rec{};
    // After a completed run TakeResult still works once the session is closed, as the desk test
    // shows. Here it fails because the run was aborted, even though A had finished an area.
    EXPECT_FALSE(f.session.TakeResult(rec, kA));
    EXPECT_TRUE(f.session.Monitors().empty());
    f.session.Close();  // a second close does nothing
    EXPECT_EQ(f.host.closed.size(), 1u);
  }
}

TEST(CalSession, DeviceWithoutUsableRangeGetsNoCalRect) {
  // 40000 does not fit a signed 16-bit value and turns into 40000 - 65536 = -25536. Neither that
  // nor 0 can be used to scale a position.
  for (std::uint16_t rx : {std::uint16_t{0}, std::uint16_t{40000}}) {  // 40000 reads as negative
    SCOPED_TRACE(rx);
    SessionFixture f;
    ASSERT_TRUE(f.Open({Screen(0, 0), Screen(1920, 0)}));
    f.CompleteArea(kA, rx, 1080, kQuarterX, kQuarterY);
    EXPECT_EQ(f.session.Area().x, 1920);  // the area still ended
    dev::DevConfig rec{};
    EXPECT_FALSE(f.session.TakeResult(rec, kA));
  }
}

TEST(CalSession, ThirtyThirdAreaIsIgnoredAndTheFirstThirtyTwoStay) {
  std::vector<cal::CalScreen> screens;
  // A row of 200 x 200 screens, visited from left to right, so that area i starts at x = 200 * i.
  for (int i = 0; i < 33; ++i) screens.push_back(Screen(i * 200, 0, 200, 200));
  SessionFixture f;
  ASSERT_TRUE(f.Open(screens));
  const std::uint16_t xs[4] = {50, 150, 50, 150};
  const std::uint16_t ys[4] = {50, 50, 150, 150};
  // The last round has no slot left for its CalRect, but its area must still end, or the run would
  // not complete.
  for (int i = 0; i < 33; ++i) f.CompleteArea(kA, 200, 200, xs, ys);
  EXPECT_EQ(f.session.State(), cal::CalComplete);
  dev::DevConfig rec{};
  ASSERT_TRUE(f.session.TakeResult(rec, kA));
  EXPECT_EQ(rec.CalRectCount, 32);
  EXPECT_EQ(rec.CalRects[31].TouchRectId, 31);
  EXPECT_EQ(dev::LoadField(rec.CalRects[31], &dev::CalRect::MonitorVirtualX), 31 * 200);
}

// The border is 7 pixels wide on each side. On a 400 x 300 area 0 to 6 is left and 393 to 399
// right, 293 to 299 is bottom, and a corner is the combination of two side bits.
TEST(CalSession, HitTestCalBorderTable) {
  struct Case {
    std::int32_t x, y;
    std::uint32_t hit;
  };
  const Case cases[] = {
      {0, 0, cal::HitLeft | cal::HitTop},
      {6, 6, cal::HitLeft | cal::HitTop},
      {7, 7, cal::HitInside},
      {392, 7, cal::HitInside},
      {393, 0, cal::HitRight | cal::HitTop},
      {399, 299, cal::HitRight | cal::HitBottom},
      {0, 293, cal::HitLeft | cal::HitBottom},
      {0, 150, cal::HitLeft},
      {393, 150, cal::HitRight},
      {200, 6, cal::HitTop},
      {200, 293, cal::HitBottom},
      {200, 292, cal::HitInside},
  };
  for (const Case& c : cases) EXPECT_EQ(cal::HitTestCalBorder(c.x, c.y, 400, 300), c.hit) << c.x << "," << c.y;
}

TEST(CalSession, MovingResetsProgressAndTheCalRectTakesTheMonitorUnderTheCentre) {
  SessionFixture f;
  ASSERT_TRUE(f.Open({Screen(0, 0), Screen(1920, 0)}));
  // One accepted target gives the move some progress and a lock to reset.
  ASSERT_TRUE(f.Hold(kA, 1920, 1080, kQuarterX[0], kQuarterY[0]));
  ASSERT_EQ(f.session.TargetIndex(), 1);
  f.session.OnMouseDown(500, 500);
  // The first pair is in window coordinates, the second in screen coordinates. The new left edge
  // is the cursor minus the point where the window was pressed: 1700 - 500 = 1200.
  f.session.OnMouseMove(500, 500, 1700, 500);  // by 1200 to the right
  EXPECT_EQ(f.session.Area(), (CalBox{1200, 0, 1920, 1080}));
  EXPECT_EQ(f.host.window, (CalBox{1200, 0, 1920, 1080}));
  EXPECT_EQ(f.session.TargetIndex(), 0);
  EXPECT_FALSE(f.session.AreaLocked());
  const cal::CalControls k = f.session.Controls();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(k.targets[i].shown, i == 0 ? 1 : 0) << i;
    EXPECT_EQ(k.targets[i].state, CalTargetState::Waiting) << i;
  }
  f.session.OnMouseUp(500, 500);
  f.CompleteArea(kA, 1920, 1080, kQuarterX, kQuarterY);
  dev::DevConfig rec{};
  // The next area is (1920,0), still unused; finish the run by skipping it.
  f.session.SkipToNextScreen();
  ASSERT_EQ(f.session.State(), cal::CalComplete);
  ASSERT_TRUE(f.session.TakeResult(rec, kA));
  const dev::CalRect& r = rec.CalRects[0];
  // The centre is at 1200 + 960 = 2160, which lies on the second monitor (1920 to 3839), though
  // the left part of the area is still on the first. The CalRect keeps both: the monitor's x of
  // 1920 and the area's own 1200.
  EXPECT_EQ(r.MonitorId, 1);
  EXPECT_EQ(dev::LoadField(r, &dev::CalRect::MonitorVirtualX), 1920);
  EXPECT_EQ(dev::LoadField(r, &dev::CalRect::VirtualCoordrdinateX), 1200);
  EXPECT_EQ(dev::LoadField(r, &dev::CalRect::VirtualCoordinateWidth), 1920);
}

TEST(CalSession, EdgeDragsKeepAHundredPixelsAndRebuildTheArea) {
  struct Case {
    const char* name;
    std::int32_t pressX, pressY;    // window coordinates on a 1920 x 1080 area at (0,0)
    std::int32_t cursorX, cursorY;  // screen
    CalBox area;
  };
  // The dragged edge goes to the cursor itself, without the offset of the press, and the opposite
  // edge stays. A cursor at 300 leaves 1920 - 300 = 1620, one at 1820 leaves 100, which is still
  // allowed, and one at 1821 leaves 99, which is refused. At a corner width and height are judged
  // separately.
  const Case cases[] = {
      {"left", 2, 500, 300, 500, {300, 0, 1620, 1080}},
      {"left too far", 2, 500, 1821, 500, {0, 0, 1920, 1080}},
      {"left to exactly 100", 2, 500, 1820, 500, {1820, 0, 100, 1080}},
      {"right", 1915, 500, 1000, 700, {0, 0, 1000, 1080}},
      {"right too small", 1915, 500, 99, 500, {0, 0, 1920, 1080}},
      {"top", 500, 3, 500, 80, {0, 80, 1920, 1000}},
      {"bottom", 500, 1077, 500, 600, {0, 0, 1920, 600}},
      {"bottom-right corner", 1919, 1079, 800, 50, {0, 0, 800, 1080}},  // height refused, width kept
      {"top-left corner", 0, 0, 100, 200, {100, 200, 1820, 880}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    ASSERT_TRUE(f.Open({Screen(0, 0)}));
    ASSERT_TRUE(f.Hold(kA, 1920, 1080, kQuarterX[0], kQuarterY[0]));
    // Open has already placed the window, so the drag is measured as a difference.
    const std::size_t placed = f.host.placed.size();
    f.session.OnMouseDown(c.pressX, c.pressY);
    f.session.OnMouseMove(c.cursorX - 0, c.cursorY, c.cursorX, c.cursorY);
    EXPECT_EQ(f.session.Area(), c.area);
    const bool changed = !(c.area == CalBox{0, 0, 1920, 1080});
    EXPECT_EQ(f.host.placed.size(), placed + (changed ? 1 : 0));
    // A refused drag keeps the accepted target, while a changed area starts again at target 0.
    EXPECT_EQ(f.session.TargetIndex(), changed ? 0 : 1);
    if (changed) {
      EXPECT_EQ(f.session.Controls().targets[0].x, static_cast<std::int32_t>(static_cast<float>(c.area.w) * 0.25f));
    }
  }
}

TEST(CalSession, FullScreenTakesTheMonitorUnderTheCentreWithoutUsingIt) {
  SessionFixture f;
  ASSERT_TRUE(f.Open({Screen(0, 0), Screen(1920, 0)}));
  f.session.OnMouseDown(1000, 500);
  // Moves by 2000 - 1000 = 1000, which puts the centre at 1960, just past the border at 1920.
  f.session.OnMouseMove(1000, 500, 2000, 500);
  f.session.OnMouseUp(1000, 500);
  ASSERT_EQ(f.session.Area().x, 1000);  // centre now on (1920,0)
  // Read after the move, so the press below uses the button as it stands now.
  const cal::CalButton full = f.session.Controls().buttons[0];
  f.session.OnMouseDown(full.left + 1, full.top + 1);
  f.session.OnMouseUp(full.left + 1, full.top + 1);
  EXPECT_EQ(f.session.Area(), (CalBox{1920, 0, 1920, 1080}));
  // The full-screen button does not mark the monitor as used. If it did, the skip below would find
  // none left and complete the run.
  EXPECT_EQ(f.session.Monitors()[1].useCount, 0);
  // So the next area is that monitor again.
  f.session.SkipToNextScreen();
  EXPECT_EQ(f.session.Area(), (CalBox{1920, 0, 1920, 1080}));
  EXPECT_EQ(f.session.State(), cal::CalRunning);
}

TEST(CalSession, CursorFollowsTheBorderAndButtonsHover) {
  SessionFixture f;
  ASSERT_TRUE(f.Open({Screen(0, 0)}));
  struct Case {
    std::int32_t x, y;
    cal::CalCursor shape;
  };
  // Opposite corners share a cursor shape: top left with bottom right, top right with bottom left.
  const Case cases[] = {{500, 500, cal::CalCursor::Arrow},      {1, 1, cal::CalCursor::SizeNwSe},
                        {1919, 1079, cal::CalCursor::SizeNwSe}, {1, 1079, cal::CalCursor::SizeNeSw},
                        {1919, 2, cal::CalCursor::SizeNeSw},    {3, 500, cal::CalCursor::SizeWe},
                        {500, 1078, cal::CalCursor::SizeNs}};
  for (const Case& c : cases) {
    f.session.OnMouseMove(c.x, c.y, c.x, c.y);
    EXPECT_EQ(f.host.cursor, c.shape) << c.x << "," << c.y;
  }
  const cal::CalButton full = f.session.Controls().buttons[0];
  // The screen position is given as (0, 0) to show that hovering depends on the window coordinates
  // alone.
  f.session.OnMouseMove(full.left + 3, full.top + 3, 0, 0);
  EXPECT_EQ(f.session.Controls().buttons[0].state, cal::CalButtonState::Hover);
  f.session.OnMouseMove(10, 500, 10, 500);
  EXPECT_EQ(f.session.Controls().buttons[0].state, cal::CalButtonState::Normal);
}

}  // namespace
