/*
 * Checks the controls of a calibration window without a screen: fields are set directly, a step or
 * mouse event is run, and the outcome is read back from the fields or from a RecordingCanvas that
 * logs the calls made on it. Targets, buttons and labels share one idea, a dirty flag that a step
 * raises when something must be repainted and that a window update clears again. Tests of a single
 * control therefore reset the flag by hand before a step. The window tests pass one recorder for
 * both drawing arguments, so restores, drawing and presents land in a single ordered list.
 */
#include "calibration/CalControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RecordingCanvas.h"

namespace {

using cal::CalBox;
using cal::CalButton;
using cal::CalButtonState;
using cal::CalControls;
using cal::CalLabel;
using cal::CalTarget;
using cal::CalTargetState;
using caltest::RecordingCanvas;

// Init leaves a target hidden at alpha 5, so both fields are set after it; calling Init later
// would undo them. The state stays Waiting and the size 180, which is where the table rows start
// unless they change it.
CalTarget ShownTarget(std::uint8_t alpha = 255) {
  CalTarget t;
  t.Init(480, 270, u"Target");
  t.shown = 1;
  t.alpha = alpha;
  return t;
}

// Turns a float angle into an int so that it fits the int columns of the table and compares
// exactly. The scale picks the precision kept: -3.2222 becomes -3222 at 1000 but -32 at 10.
int Rounded(float v, float scale) { return static_cast<int>(std::lround(v * scale)); }

// Every row ticks a target until `probe` first equals `last`; that must take
// exactly `ticks` ticks, the first tick giving `first`.
struct TickCase {
  const char* name;
  // A lambda without captures converts to this plain function pointer. It builds a new target on
  // each call, so no row inherits state from another.
  CalTarget (*setup)();
  int (*probe)(const CalTarget&);
  // Checked after the first tick only, which pins the step size; last and ticks then pin the end
  // value and the duration.
  int first;
  int last;
  int ticks;
};

const TickCase kTickCases[] = {
    {"fade-in 5 to 255", [] { return ShownTarget(5); }, [](const CalTarget& t) { return int{t.alpha}; }, 15, 255, 25},
    {"fade-out 255 to 5",
     [] {
       // 255 - 10 = 245 after one tick, and 25 steps of 10 end at 5, the alpha that Init also
       // gives.
       CalTarget t = ShownTarget(255);
       t.shown = 0;
       return t;
     },
     [](const CalTarget& t) { return int{t.alpha}; }, 245, 5, 25},
    {"done mark fades in",
     [] {
       // The mark starts at the 15 set by Init: 15 + 20 = 35 after one tick, and 15 + 12 * 20 =
       // 255.
       CalTarget t = ShownTarget();
       t.state = CalTargetState::Done;
       return t;
     },
     [](const CalTarget& t) { return int{t.markAlpha}; }, 35, 255, 12},
    {"mark fades out while waiting",
     [] {
       // Still Waiting, so the mark falls by 20 a tick: 255 - 12 * 20 = 15, its resting value, not
       // 0.
       CalTarget t = ShownTarget();
       t.markAlpha = 255;
       return t;
     },
     [](const CalTarget& t) { return int{t.markAlpha}; }, 235, 15, 12},
    {"press from full size is done after 31 ticks",
     [] {
       // The probe reads the state as a number, 2 for Pressed and 3 for Done. Thirty ticks shrink
       // the target from 180 to 60 and it is still Pressed then; the tick after that makes it
       // Done. Renumbering the enum breaks this row.
       CalTarget t = ShownTarget();
       t.state = CalTargetState::Pressed;
       return t;
     },
     [](const CalTarget& t) { return static_cast<int>(t.state); }, 2, 3, 31},
    {"press shrinks by 4 to 60",
     [] {
       // 180 - 30 * 4 = 60, one tick before the previous row expects Done.
       CalTarget t = ShownTarget();
       t.state = CalTargetState::Pressed;
       return t;
     },
     [](const CalTarget& t) { return t.size; }, 176, 60, 30},
    {"release grows back by 3",
     [] {
       // Waiting at a reduced size, as after a press let go too early: 60 + 40 * 3 = 180. Growing
       // takes longer than shrinking, 40 ticks against 30.
       CalTarget t = ShownTarget();
       t.size = 60;
       return t;
     },
     [](const CalTarget& t) { return t.size; }, 63, 180, 40},
    {"ring turns 3 degrees a tick at full size", [] { return ShownTarget(); },
     [](const CalTarget& t) { return Rounded(t.ringAngle, 10); }, -30, -3600, 120},
    {"ring wraps below -360",
     [] {
       // -359 - 3 = -362 is past the limit and comes back as -2, read here in tenths as -20. The
       // row above expects -360 itself to stand, so only values below it wrap.
       CalTarget t = ShownTarget();
       t.ringAngle = -359.0f;
       return t;
     },
     [](const CalTarget& t) { return Rounded(t.ringAngle, 10); }, -20, -20, 1},
    {"ring turns faster as the target shrinks",
     [] {
       // The size drops to 176 in this very tick, and the ring already turns by about 3.222
       // degrees instead of 3. The scale of 1000 is needed to see the difference.
       CalTarget t = ShownTarget();
       t.state = CalTargetState::Pressed;
       return t;
     },
     [](const CalTarget& t) { return Rounded(t.ringAngle, 1000); }, -3222, -3222, 1},
    {"done ring stands still",
     [] {
       // Starting at -100 rather than 0 tells a ring that stands still from one that is reset.
       CalTarget t = ShownTarget();
       t.state = CalTargetState::Done;
       t.ringAngle = -100.0f;
       return t;
     },
     [](const CalTarget& t) { return Rounded(t.ringAngle, 10); }, -1000, -1000, 1},
    {"arcs turn 10 degrees a tick", [] { return ShownTarget(); },
     [](const CalTarget& t) { return Rounded(t.arcAngle, 1); }, 10, 360, 36},
    {"arcs wrap above 360",
     [] {
       // 360 + 10 = 370 wraps to 10, while the row above lets the angle reach exactly 360.
       CalTarget t = ShownTarget();
       t.arcAngle = 360.0f;
       return t;
     },
     [](const CalTarget& t) { return Rounded(t.arcAngle, 1); }, 10, 10, 1},
};

TEST(CalTarget, TickSequences) {
  for (const TickCase& c : kTickCases) {
    SCOPED_TRACE(c.name);
    CalTarget t = c.setup();
    int tick = 0;
    // The tick > 0 part forces at least one tick, since a row such as the resting ring starts out
    // equal to its last value. The limit of 1000 ends a run that never gets there, and the tick
    // count below then fails.
    while (tick < 1000 && !(tick > 0 && c.probe(t) == c.last)) {
      // Cleared before each tick, so that a 1 afterwards can only come from this call of Animate.
      t.dirty = 0;
      t.Animate();
      ++tick;
      if (tick == 1) {
        EXPECT_EQ(c.probe(t), c.first);
      }
      EXPECT_EQ(t.dirty, 1) << "tick " << tick;  // visible or fading: redrawn every tick
    }
    EXPECT_EQ(tick, c.ticks);
  }
}

// Pins the values that ShownTarget and the tick table build on; a change to them in Init shifts
// the tick counts above.
TEST(CalTarget, InitAndHiddenTargetAtRest) {
  CalTarget t;
  t.Init(100, 200, u"Target");
  EXPECT_EQ(t.fullSize, 180);
  EXPECT_EQ(t.size, 180);
  EXPECT_EQ(t.state, CalTargetState::Waiting);
  EXPECT_EQ(t.alpha, 5);
  EXPECT_EQ(t.markAlpha, 15);
  EXPECT_EQ(t.shown, 0);
  // The region reaches half of the full size to the left and up, 100 - 90 = 10 and 200 - 90 = 110,
  // and is 180 + 1 wide and high.
  EXPECT_EQ(t.Region(), (CalBox{10, 110, 181, 181}));

  // Hidden, faded out and clean: nothing moves and nothing is redrawn.
  t.arcAngle = 40.0f;
  // A target that is animated would move the arcs from 40 to 50 and raise dirty.
  t.Animate();
  EXPECT_EQ(t.dirty, 0);
  EXPECT_EQ(t.arcAngle, 40.0f);
  EXPECT_EQ(t.size, 180);
}

TEST(CalTarget, DrawnOnlyWhenDirtyOrForcedAndAboveAlpha15) {
  struct Case {
    std::uint8_t alpha;
    bool dirty, force, drawn;
  };
  // A fade in steps of 10 from 5 passes through 15 and 25, so these two are neighbours on either
  // side of the limit. At 15 and below even force draws nothing.
  const Case cases[] = {{255, false, false, false}, {255, true, false, true}, {255, false, true, true},
                        {25, true, false, true},    {15, true, true, false},  {5, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.alpha} << " dirty " << c.dirty << " force " << c.force);
    CalTarget t = ShownTarget(c.alpha);
    t.dirty = c.dirty;
    RecordingCanvas rec;
    t.Draw(rec, c.force);
    EXPECT_EQ(rec.DrawCount() > 0, c.drawn);
  }
}

TEST(CalTarget, DrawsLabelDotRingArcsAndTicksInItsColours) {
  CalTarget t = ShownTarget(200);
  // A size of 100 gives a radius of 50, so the outer ends of the ticks are easy to read. An alpha
  // of 200 keeps the products with the pen alphas from coming out as the bare pen values.
  t.size = 100;
  RecordingCanvas rec;
  t.Draw(rec, true);

  // The first translate moves the origin to the target's centre; the coordinates below are
  // relative to it.
  EXPECT_EQ(rec.Calls("translate").front().n, (std::vector<float>{480, 270}));
  const auto lines = rec.Calls("line");
  ASSERT_EQ(lines.size(), 2u + 36u);
  // A slanted stroke leads from the centre up to the right and a short level one follows. The
  // label starts where that one ends, at (40, -35).
  EXPECT_EQ(lines[0].n, (std::vector<float>{0, 0, 35, -35}));
  EXPECT_EQ(lines[1].n, (std::vector<float>{36, -35, 40, -35}));
  EXPECT_EQ(lines[0].color, cal::Black(117));  // 200 * 150 / 255

  const auto texts = rec.Calls("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, u"Target");
  // The shadow is recorded first, one unit right and one up from the text, so the text covers it.
  EXPECT_EQ(texts[0].n, (std::vector<float>{41, -36, 0, 0}));
  EXPECT_EQ(texts[0].color, cal::Black(39));  // shadow, 200 * 50 / 255
  EXPECT_EQ(texts[1].n, (std::vector<float>{40, -35, 0, 0}));
  EXPECT_EQ(texts[1].color, cal::Black(117));
  EXPECT_EQ(texts[1].style.pixelSize, 11.0f);
  EXPECT_EQ(texts[1].style.vertical, cal::CalAlign::Center);

  const auto dot = rec.Calls("gradientEllipse");
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_EQ(dot[0].n, (std::vector<float>{-8, -8, 16, 16, 23}));  // surround 200 * 30 / 255
  EXPECT_EQ(dot[0].color, cal::Black(200));

  const auto ring = rec.Calls("ellipse");
  ASSERT_EQ(ring.size(), 2u);
  // The ring is drawn twice, a wide stroke first and a narrower one over it.
  EXPECT_EQ(ring[0].width, 5.0f);
  EXPECT_EQ(ring[1].width, 3.0f);
  EXPECT_EQ(ring[1].color, cal::Black(39));

  const auto arcs = rec.Calls("arc");
  ASSERT_EQ(arcs.size(), 4u);
  for (const auto& a : arcs) {
    // The four arcs carry the same numbers because the canvas is rotated between them, not the arc
    // itself.
    EXPECT_EQ(a.n, (std::vector<float>{-18, -18, 36, 36, 5, 80}));
    EXPECT_EQ(a.color, cal::Black(172));  // 200 * 220 / 255
  }

  // 36 ticks at radius 50: long and wide at the multiples of 90 degrees.
  int wide = 0;
  // The first two lines lead to the label, so tick 0 is at index 2. With 36 ticks at 10 degrees
  // each, every ninth one falls on a quarter turn: ticks 0, 9, 18 and 27.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const bool quarter = (i - 2) % 9 == 0;
    // Long ticks run from 40 to 50 and short ones from 45 to 50. The y values stay 0 since the
    // rotation of the canvas places each tick.
    EXPECT_EQ(lines[i].n, (std::vector<float>{quarter ? 40.0f : 45.0f, 0, 50, 0})) << i;
    EXPECT_EQ(lines[i].width, quarter ? 2.0f : 1.0f);
    EXPECT_EQ(lines[i].color, cal::Black(180));  // 200 * 230 / 255
    wide += quarter ? 1 : 0;
  }
  EXPECT_EQ(wide, 4);
  EXPECT_EQ(rec.Calls("rotate").size(), 4u + 1u + 1u + 36u);  // arcs, arc angle, ring angle, ticks
}

TEST(CalTarget, DoneMarkClosesInAsItFadesIn) {
  struct Case {
    std::uint8_t mark;
    float c;
    std::uint8_t alpha;
  };
  // c = ((2550 - m * 10) / 255 + 60) / 2 in integers; pen alpha m * a / 255.
  const Case cases[] = {{35, 34, 35}, {135, 32, 135}, {255, 30, 255}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int{k.mark});
    CalTarget t = ShownTarget();
    t.state = CalTargetState::Done;
    t.markAlpha = k.mark;
    RecordingCanvas rec;
    t.Draw(rec, true);
    const auto lines = rec.Calls("line");
    // The eight strokes of the mark come between the two label lines and the 36 ticks, hence the
    // indices 2 and 3 below.
    ASSERT_EQ(lines.size(), 2u + 8u + 36u);
    EXPECT_EQ(lines[2].n, (std::vector<float>{k.c - 10, k.c, k.c, k.c}));
    // The upright stroke stops at c - 1, one short of the corner that the level stroke already
    // reaches.
    EXPECT_EQ(lines[3].n, (std::vector<float>{k.c, k.c - 10, k.c, k.c - 1}));
    EXPECT_EQ(lines[2].color, cal::Black(k.alpha));
    EXPECT_EQ(lines[2].width, 2.0f);
  }
  // At 15 no mark is drawn.
  CalTarget t = ShownTarget();
  RecordingCanvas rec;
  t.Draw(rec, true);
  EXPECT_EQ(rec.Calls("line").size(), 2u + 36u);
}

// The level moves by 10 towards the value of its state, from either side, whereas a press sets 250
// at once. Releasing goes back in steps.
TEST(CalButton, LevelSequences) {
  struct Case {
    const char* name;
    CalButtonState state;
    std::uint8_t start;
    std::vector<int> levels;
  };
  const Case cases[] = {
      {"normal settles at 50", CalButtonState::Normal, 120, {110, 100, 90, 80, 70, 60, 50, 50}},
      {"hover from 120 settles at 100", CalButtonState::Hover, 120, {110, 100, 100}},
      {"hover from 50 rises to 100", CalButtonState::Hover, 50, {60, 70, 80, 90, 100, 100}},
      {"pressed jumps to 250", CalButtonState::Pressed, 120, {250, 250}},
      {"released from 250 falls back", CalButtonState::Normal, 250, {240, 230}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalButton b;
    b.Init(u"Next screen", 100, 200);
    // A new button starts above both resting levels, 50 for Normal and 100 for Hover, so it fades
    // down after it appears.
    EXPECT_EQ(b.level, 120);
    b.state = c.state;
    b.level = c.start;
    int previous = c.start;
    for (int expected : c.levels) {
      b.dirty = 0;
      b.StepLevel();
      EXPECT_EQ(b.level, expected);
      // Only a change of level asks for a repaint. The repeated number at the end of a row is the
      // settled tick that must leave dirty at 0.
      EXPECT_EQ(b.dirty, expected != previous ? 1 : 0);
      previous = expected;
    }
  }
}

// Positions lie on the edges on purpose: 249 and 224 are the last column and row inside (100 + 150
// - 1, 200 + 25 - 1), 250 and 225 the first outside. A click counts only when a pressed button is
// released inside; the release then leaves it hovered, or normal when the cursor is elsewhere.
TEST(CalButton, MouseTransitions) {
  struct Case {
    const char* name;
    CalButtonState before;
    int x, y;
    bool down;
    CalButtonState after;
    int clicks;
  };
  // The button spans 100..249 x 200..224.
  const Case cases[] = {
      {"release inside a pressed button", CalButtonState::Pressed, 100, 200, false, CalButtonState::Hover, 1},
      {"release outside a pressed button", CalButtonState::Pressed, 250, 200, false, CalButtonState::Normal, 0},
      {"release below a pressed button", CalButtonState::Pressed, 120, 225, false, CalButtonState::Normal, 0},
      {"release inside a normal button", CalButtonState::Normal, 249, 224, false, CalButtonState::Hover, 0},
      {"release outside a hovered button", CalButtonState::Hover, 99, 210, false, CalButtonState::Normal, 0},
      {"release inside a hovered button", CalButtonState::Hover, 150, 210, false, CalButtonState::Hover, 0},
      {"press inside", CalButtonState::Hover, 150, 210, true, CalButtonState::Pressed, 0},
      {"press outside", CalButtonState::Hover, 150, 230, true, CalButtonState::Hover, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    CalButton b;
    b.Init(u"Full screen", 100, 200, [&clicks] { ++clicks; });
    b.state = c.before;
    b.dirty = 0;
    if (c.down) {
      // The return value tells whether the button took the press; outside, it is false and the
      // state is left as it was.
      EXPECT_EQ(b.OnMouseDown(c.x, c.y), c.after == CalButtonState::Pressed);
    } else {
      b.OnMouseUp(c.x, c.y);
    }
    EXPECT_EQ(b.state, c.after);
    // An event that leaves the state unchanged, such as a release over a button already hovered,
    // must not cause a repaint.
    EXPECT_EQ(b.dirty, c.after != c.before ? 1 : 0);
    EXPECT_EQ(clicks, c.clicks);
  }

  CalButton b;
  b.Init(u"Full screen", 100, 200);
  b.OnMouseMove(120, 210);
  EXPECT_EQ(b.state, CalButtonState::Hover);
  b.OnMouseMove(10, 10);
  EXPECT_EQ(b.state, CalButtonState::Normal);
  b.state = CalButtonState::Pressed;
  b.OnMouseMove(10, 10);  // a press follows its release, not the cursor
  EXPECT_EQ(b.state, CalButtonState::Pressed);
}

// The action calls Init on its own button, which replaces the stored action while it is still
// running. OnMouseUp must therefore not depend on the stored one staying alive during the call,
// nor overwrite the rebuilt button's caption afterwards.
TEST(CalButton, ClickActionMayRebuildTheButton) {
  CalButton b;
  int clicks = 0;
  b.Init(u"Full screen", 0, 0, [&] {
    ++clicks;
    b.Init(u"Rebuilt", 10, 10, [] {});
  });
  b.OnMouseDown(5, 5);
  b.OnMouseUp(5, 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b.caption, u"Rebuilt");
}

// Level 120 gives 120 * 100 / 255 = 47 for the solid fill and 120 * 50 / 255 = 23 for the sheen.
// The same formula would give 98 and 49 at 250, but a pressed button takes a flat 20 for both.
TEST(CalButton, FillsFrameAndCaptionByLevel) {
  struct Case {
    std::uint8_t level;
    cal::CalColor solid;
    int sheen;
  };
  // Below 250: black at A * (level * 100 / 255) / 255 and sheen A * (level * 50 / 255) / 255.
  const Case cases[] = {
      {50, cal::Black(19), 9}, {100, cal::Black(39), 19}, {120, cal::Black(47), 23}, {250, cal::Black(20), 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.level});
    CalButton b;
    b.Init(u"Next screen", 100, 200);
    b.level = c.level;
    RecordingCanvas rec;
    b.Draw(rec, true);
    const auto fill = rec.Calls("fill");
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].color, c.solid);
    // The fill covers the same box as the innermost of the three frames checked below.
    EXPECT_EQ(rec.Boxes("fill")[0], (CalBox{102, 202, 145, 20}));
    ASSERT_EQ(rec.stopColors.size(), 2u);
    EXPECT_EQ(rec.stopColors[0], cal::Black(c.sheen));
    // The second stop is white with the same alpha as the black one, so the sheen changes in
    // colour only, not in opacity.
    EXPECT_EQ(rec.stopColors[1], (cal::CalColor{static_cast<std::uint8_t>(c.sheen), 255, 255, 255}));

    const auto texts = rec.Calls("text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].n, (std::vector<float>{101, 201, 150, 25}));
    EXPECT_EQ(texts[0].color, cal::Black(50));
    EXPECT_EQ(texts[1].n, (std::vector<float>{100, 200, 150, 25}));
    EXPECT_EQ(texts[1].color, cal::Black(255));
    EXPECT_EQ(texts[1].style.pixelSize, 12.0f);
    EXPECT_EQ(texts[1].style.horizontal, cal::CalAlign::Center);
    EXPECT_EQ(texts[1].style.vertical, cal::CalAlign::Center);

    // Each frame lies one unit further in and is two smaller than the one around it. The outermost
    // is 149 x 24 for a button of 150 x 25, since an outline also covers its far edge.
    EXPECT_EQ(rec.Boxes("rect"), (std::vector<CalBox>{{100, 200, 149, 24}, {101, 201, 147, 22}, {102, 202, 145, 20}}));
    const auto frames = rec.Calls("rect");
    EXPECT_EQ(frames[0].color, cal::Black(20));
    EXPECT_EQ(frames[1].color, cal::Black(40));
    EXPECT_EQ(frames[2].color, cal::Black(255));
  }
  CalButton clean;
  clean.Init(u"x", 0, 0);
  RecordingCanvas rec;
  // Neither dirty after Init nor forced, so nothing at all may be drawn.
  clean.Draw(rec, false);
  EXPECT_EQ(rec.DrawCount(), 0u);
}

TEST(CalTexts, LongTextsAreCut) {
  // Has to stay longer than kCalTextMax, or the cut is no longer exercised.
  const std::u16string longText(300, u'a');
  CalButton b;
  b.Init(longText, 0, 0);
  EXPECT_EQ(b.caption.size(), cal::kCalTextMax);
  CalLabel l;
  l.Init(longText, 0, 0);
  EXPECT_EQ(l.text.size(), cal::kCalTextMax);
  l.SetText(longText);
  EXPECT_EQ(l.text.size(), cal::kCalTextMax);
  // Without an argument the text is emptied.
  l.SetText();
  EXPECT_EQ(l.text, u"");
}

TEST(CalLabel, NewTextFadesInOver25Ticks) {
  CalLabel l;
  l.Init(u"Please press and hold", 760, 508);
  // The first text is shown at full strength at once; only a later SetText starts a fade.
  EXPECT_EQ(l.fade, 255);
  EXPECT_EQ(l.Region(), (CalBox{760, 508, 400, 65}));
  l.StepFade();
  EXPECT_EQ(l.dirty, 0);  // settled

  l.SetText(u"Calibration is complete.\nRestart computer when prompted");
  // Restarts at 5, and 5 + 25 * 10 = 255 gives the tick count below.
  EXPECT_EQ(l.fade, 5);
  EXPECT_EQ(l.dirty, 1);
  int ticks = 0;
  while (l.fade < 255 && ticks < 100) {
    l.dirty = 0;
    l.StepFade();
    // Holds for the last step too: the tick that reaches 255 still has to be painted.
    EXPECT_EQ(l.dirty, 1);
    ++ticks;
  }
  EXPECT_EQ(ticks, 25);

  RecordingCanvas rec;
  // A value halfway through the fade shows that it is used directly as the alpha of the text.
  l.fade = 105;
  l.Draw(rec, true);
  const auto texts = rec.Calls("text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].color, cal::Black(105));
  EXPECT_EQ(texts[0].n, (std::vector<float>{760, 508, 400, 65}));
  EXPECT_EQ(texts[0].style.pixelSize, 16.0f);
  EXPECT_EQ(texts[0].style.horizontal, cal::CalAlign::Center);
  EXPECT_EQ(texts[0].style.vertical, cal::CalAlign::Near);
}

TEST(DrawCalBackground, GreyGridFromTheCentredOriginAndTwoFrames) {
  struct Case {
    int w, h;
    float firstX, firstY;
    std::size_t vertical, horizontal;
  };
  // The remainder of the size over 30 is split between both sides. 1366 = 45 * 30 + 16 starts at 8
  // and has lines up to 1358, 46 in all; 768 = 25 * 30 + 18 starts at 9 and has 26. 1920 and 1080
  // divide evenly, so they start at 0 and have no line on the far edge.
  const Case cases[] = {{1920, 1080, 0, 0, 64, 36}, {1366, 768, 8, 9, 46, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    RecordingCanvas rec;
    cal::DrawCalBackground(rec, c.w, c.h);
    const auto fills = rec.Calls("diagonal");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].n,
              (std::vector<float>{0, 0, static_cast<float>(c.w), static_cast<float>(c.h), 0, 0.2f, 0.5f, 1}));
    // The four stops share one colour, so the gradient comes out as an even grey.
    EXPECT_EQ(rec.stopColors, std::vector<cal::CalColor>(4, cal::CalColor{255, 240, 240, 240}));

    std::vector<float> xs, ys;
    for (const auto& l : rec.Calls("line")) {
      EXPECT_EQ(l.color, (cal::CalColor{100, 200, 200, 200}));
      // Equal x at both ends means a vertical line; the others are taken as horizontal.
      if (l.n[0] == l.n[2]) {
        xs.push_back(l.n[0]);
        EXPECT_EQ(l.n[3], static_cast<float>(c.h));
      } else {
        ys.push_back(l.n[1]);
        EXPECT_EQ(l.n[2], static_cast<float>(c.w));
      }
    }
    ASSERT_EQ(xs.size(), c.vertical);
    ASSERT_EQ(ys.size(), c.horizontal);
    EXPECT_EQ(xs.front(), c.firstX);
    EXPECT_EQ(xs[1] - xs[0], 30.0f);
    EXPECT_EQ(ys.front(), c.firstY);
    EXPECT_LT(xs.back(), static_cast<float>(c.w));

    EXPECT_EQ(rec.Boxes("rect"), (std::vector<CalBox>{{0, 0, c.w - 1, c.h - 1}, {1, 1, c.w - 3, c.h - 3}}));
    EXPECT_EQ(rec.Calls("rect")[0].color, (cal::CalColor{230, 150, 150, 150}));
    EXPECT_EQ(rec.Calls("rect")[1].color, (cal::CalColor{250, 255, 255, 255}));
  }
}

// The controls as the window places them on a 1920 x 1080 area.
class CalWindowTest : public testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so the changes a test makes to k do not reach
  // the next. Only target 0 is shown at first; the targets sit on the quarter points of the area,
  // 1920 / 4 = 480 and 1080 / 4 = 270.
  void SetUp() override {
    k.targets[0].Init(480, 270, u"Target");
    k.targets[1].Init(1440, 270, u"Target");
    k.targets[2].Init(480, 810, u"Target");
    k.targets[3].Init(1440, 810, u"Target");
    k.targets[0].shown = 1;
    k.buttons[0].Init(u"Full screen", 1570, 1035);
    k.buttons[1].Init(u"Next screen", 1730, 1035);
    k.label.Init(u"Please press and hold each spinning Target until it stops spinning.", 760, 508);
  }
  CalControls k;
};

TEST_F(CalWindowTest, FullRedrawRestoresDrawsAllAndPresentsTheWholeArea) {
  RecordingCanvas rec;
  // The recorder stands for both drawing arguments, which puts their calls into one sequence.
  cal::RedrawCalWindow(k, rec, rec, 1920, 1080);
  ASSERT_FALSE(rec.calls.empty());
  EXPECT_EQ(rec.calls.front().op, "restore");
  EXPECT_EQ(rec.calls.back().op, "present");
  EXPECT_EQ(rec.Boxes("restore"), (std::vector<CalBox>{{0, 0, 1920, 1080}}));
  EXPECT_EQ(rec.Boxes("present"), (std::vector<CalBox>{{0, 0, 1920, 1080}}));
  // Label and buttons; target 0 is only at alpha 15 after its first step and stays invisible.
  EXPECT_EQ(rec.Calls("text").size(), 1u + 2u * 2u);
  EXPECT_EQ(rec.Calls("arc").size(), 0u);
  // A full redraw also advances the animation by one step, from 5 to 15.
  EXPECT_EQ(k.targets[0].alpha, 15);
  EXPECT_EQ(k.label.dirty + k.buttons[0].dirty + k.buttons[1].dirty + k.targets[0].dirty, 0);
}

TEST_F(CalWindowTest, TickRestoresAndPresentsOnlyDirtyRegions) {
  for (CalTarget& t : k.targets) t.shown = 1;
  // Let the buttons settle at 50 so that only the targets change.
  RecordingCanvas settle;
  cal::RedrawCalWindow(k, settle, settle, 1920, 1080);
  // From 120 down to 50 takes seven steps of 10. Meanwhile the targets fade in well past alpha 15,
  // so their arcs do appear in the next update.
  for (int i = 0; i < 7; ++i) cal::UpdateCalWindow(k, settle, settle);

  // Each box starts 90 up and left of its target's centre, 480 - 90 = 390 and 270 - 90 = 180.
  const std::vector<CalBox> targets = {
      {390, 180, 181, 181}, {1350, 180, 181, 181}, {390, 720, 181, 181}, {1350, 720, 181, 181}};
  {
    RecordingCanvas rec;
    cal::UpdateCalWindow(k, rec, rec);
    EXPECT_EQ(rec.Boxes("restore"), targets);
    EXPECT_EQ(rec.Boxes("present"), targets);
    EXPECT_EQ(rec.Calls("arc").size(), 4u * 4u);
    EXPECT_EQ(rec.Calls("fill").size(), 0u);  // no button redrawn
  }
  {
    // A hover, a new label text and a hidden, faded-out target.
    k.buttons[1].OnMouseMove(1800, 1040);
    k.label.SetText(u"Calibration is complete.");
    // All three are needed for a target at rest: if shown, still above alpha 5 or dirty, it would
    // be repainted and its box would turn up in the list.
    k.targets[3].shown = 0;
    k.targets[3].alpha = 5;
    k.targets[3].dirty = 0;
    RecordingCanvas rec;
    cal::UpdateCalWindow(k, rec, rec);
    // The comparison covers the order as well: label, then buttons, then targets.
    const std::vector<CalBox> expected = {
        {760, 508, 400, 65}, {1730, 1035, 150, 25}, targets[0], targets[1], targets[2]};
    EXPECT_EQ(rec.Boxes("restore"), expected);
    EXPECT_EQ(rec.Boxes("present"), expected);

    // Restores come before any drawing, presents after all of it.
    std::size_t lastRestore = 0, firstDraw = rec.calls.size(), lastDraw = 0, firstPresent = rec.calls.size();
    for (std::size_t i = 0; i < rec.calls.size(); ++i) {
      const std::string& op = rec.calls[i].op;
      if (op == "restore") lastRestore = i;
      if (op == "present") firstPresent = std::min(firstPresent, i);
      if (RecordingCanvas::IsDraw(op)) {
        firstDraw = std::min(firstDraw, i);
        lastDraw = i;
      }
    }
    // Restoring puts the background back, so doing it after drawing could wipe out a control whose
    // region overlaps. Presenting too early would show a region half drawn.
    EXPECT_LT(lastRestore, firstDraw);
    EXPECT_LT(lastDraw, firstPresent);
  }
  // A flag left set would repaint its control on the following tick although nothing changed.
  EXPECT_EQ(k.label.dirty + k.buttons[0].dirty + k.buttons[1].dirty, 0);
  for (const CalTarget& t : k.targets) EXPECT_EQ(t.dirty, 0);
}

}  // namespace
