/*
 * Checks the drawing of the calibration window on plain images, without a window. The background
 * is drawn once into its own image; a blitter then copies regions of it back into the picture and
 * reports presented regions to a callback, which the tests record. Checks are made on single
 * pixels and on these recorded boxes. A test environment creates the Qt application that drawing
 * text needs before the first test runs.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <memory>
#include <vector>

#include "calibration/CalControls.h"
#include "calwindow/CalImageCanvas.h"

namespace {

using cal::CalBox;
using cal::CalImageBlitter;
using cal::CalImageCanvas;

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // A platform chosen from outside is kept; otherwise offscreen lets the tests run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  // Ends the application after the last test, while the argument members it refers to still exist,
  // and not at program exit.
  void TearDown() override { app_.reset(); }

 private:
  char name_[16] = "cal_render_test";
  // QGuiApplication keeps references to argc and argv, so they are members and must outlive app_,
  // which is declared last and destroyed first. The name is a writable array whose 16 bytes just
  // hold 15 characters and the terminator.
  char* argv_[2] = {name_, nullptr};
  int argc_ = 1;
  std::unique_ptr<QGuiApplication> app_;
};

// The initialiser registers the environment before main runs. GoogleTest owns the object from then
// on, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const kQt = testing::AddGlobalTestEnvironment(new QtEnvironment);

QImage MakeImage(int w, int h, QColor fill) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is filled before anything is drawn or compared.
  img.fill(fill);
  return img;
}

QImage Background(int w, int h) {
  QImage bg = MakeImage(w, h, Qt::black);
  CalImageCanvas canvas(bg);
  cal::DrawCalBackground(canvas, w, h);
  return bg;
}

// Any pixel within 2 of (x, y) darker than half grey.
bool DarkNear(const QImage& img, int x, int y) {
  // Callers must stay at least 2 pixels inside the image, as pixel() is not valid outside it.
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      if (qRed(img.pixel(x + dx, y + dy)) < 128) return true;
    }
  }
  return false;
}

TEST(CalImageCanvas, BackgroundIsUniformGreyWithADarkerGridAndFrames) {
  // With cells of 30 pixels 1366 leaves 16 over and 768 leaves 18; half of each is the start at
  // (8, 9). Adding 15 lands in the middle of a cell, adding 30 on the next crossing.
  const int w = 1366, h = 768;  // grid from (8, 9)
  const QImage bg = Background(w, h);
  EXPECT_EQ(bg.pixel(8 + 15, 9 + 15), qRgb(240, 240, 240));
  EXPECT_EQ(bg.pixel(w / 2 + 7, h / 2 + 3), qRgb(240, 240, 240));
  const QRgb grid = bg.pixel(8, 9 + 15);
  EXPECT_LT(qRed(grid), 240);
  EXPECT_GT(qRed(grid), 200);
  EXPECT_EQ(qRed(grid), qGreen(grid));
  EXPECT_LT(qRed(bg.pixel(8 + 30, 9 + 30)), qRed(grid));  // crossings are darker still
  EXPECT_LT(qRed(bg.pixel(0, 100)), 170);                 // outer frame
  EXPECT_LT(qRed(bg.pixel(w - 1, 100)), 170);             // it spans the whole width
  EXPECT_GT(qRed(bg.pixel(1, 100)), 250);                 // inner frame is white
  EXPECT_EQ(qAlpha(bg.pixel(w / 2, h / 2)), 255);
}

TEST(CalImageCanvas, ArcsAndTurnsGoClockwiseOnScreen) {
  QImage img = MakeImage(200, 200, Qt::white);
  {
    CalImageCanvas c(img);
    c.Translate(100, 100);
    // 5 to 85 degrees clockwise from 3 o'clock: the lower-right quarter.
    c.DrawArc(cal::Black(255), 3.0f, {-50, -50, 100, 100}, 5.0f, 80.0f);
    // Without the reset the second Translate would add to the first and move the origin to (200,
    // 200), off the image.
    c.ResetTransform();
    c.Translate(100, 100);
    c.Rotate(90.0f);  // +x now points down
    c.DrawLine(cal::Black(255), 3.0f, 10, 0, 40, 0);
  }
  // At 45 degrees a radius of 50 gives an offset of about 35 both ways, hence (135, 135). The two
  // points after it are its mirror images, where a counter-clockwise arc or swapped axes would
  // leave ink.
  EXPECT_TRUE(DarkNear(img, 135, 135));
  EXPECT_FALSE(DarkNear(img, 135, 64));
  EXPECT_FALSE(DarkNear(img, 64, 135));
  EXPECT_TRUE(DarkNear(img, 100, 125));
  EXPECT_FALSE(DarkNear(img, 125, 100));
}

TEST(CalImageBlitter, RestoresFromTheBackgroundAndPresentsRegions) {
  const QImage bg = Background(200, 100);
  QImage picture = MakeImage(200, 100, Qt::black);
  std::vector<CalBox> presented;
  {
    CalImageCanvas canvas(picture);
    CalImageBlitter blitter(canvas, bg, [&](const CalBox& b) { presented.push_back(b); });
    blitter.Restore({20, 20, 30, 30});
    blitter.Restore({190, 90, 50, 50});  // runs off the image: clipped
    blitter.Present({20, 20, 30, 30});
  }
  EXPECT_EQ(picture.pixel(25, 25), bg.pixel(25, 25));
  EXPECT_EQ(picture.pixel(49, 49), bg.pixel(49, 49));
  // The box ends before 20 + 30 = 50, so (49, 49) is its last restored pixel and (50, 50) is still
  // black.
  EXPECT_EQ(picture.pixel(50, 50), qRgb(0, 0, 0));
  EXPECT_EQ(picture.pixel(199, 99), bg.pixel(199, 99));
  // Two restores and one present give one box: restoring alone shows nothing.
  EXPECT_EQ(presented, (std::vector<CalBox>{{20, 20, 30, 30}}));
}

TEST(CalImageCanvas, NullImageIsIgnored) {
  QImage none;
  CalImageCanvas canvas(none);
  EXPECT_FALSE(canvas.IsActive());
  // Drawing on a canvas that is not active has to do nothing and return.
  cal::DrawCalBackground(canvas, 100, 100);
}

// Four targets in different states, the buttons and the label, composed as
// the window does it; the frame is kept as a PNG to look at.
TEST(CalRender, FrameWithEveryControlState) {
  const int w = 1366, h = 768;
  const QImage bg = Background(w, h);
  QImage picture = MakeImage(w, h, Qt::black);

  cal::CalControls k;
  const int xs[2] = {static_cast<int>(w * 0.25f), static_cast<int>(w * 3 * 0.25f)};
  const int ys[2] = {static_cast<int>(h * 0.25f), static_cast<int>(h * 3 * 0.25f)};
  for (int i = 0; i < 4; ++i) k.targets[i].Init(xs[i % 2], ys[i / 2], u"Target");
  k.buttons[0].Init(u"Full screen", w - 350, h - 45);
  k.buttons[1].Init(u"Next screen", w - 190, h - 45);
  k.label.Init(u"Please press and hold each spinning Target until it stops spinning.", w / 2 - 200, h / 2 - 32);

  // Sets the fields directly instead of ticking through the fade-in. Target 2 is left in its
  // initial state, as the waiting one.
  for (cal::CalTarget& t : k.targets) {
    t.shown = 1;
    t.alpha = 255;
  }
  k.targets[0].state = cal::CalTargetState::Done;  // done, mark fading in
  k.targets[0].markAlpha = 255;
  k.targets[1].state = cal::CalTargetState::Pressed;  // half-way pressed
  k.targets[1].size = 110;
  k.targets[3].shown = 0;  // fading out
  k.targets[3].alpha = 120;
  k.buttons[0].state = cal::CalButtonState::Hover;
  k.buttons[1].state = cal::CalButtonState::Pressed;

  std::vector<CalBox> presented;
  {
    CalImageCanvas canvas(picture);
    CalImageBlitter blitter(canvas, bg, [&](const CalBox& b) { presented.push_back(b); });
    // The full redraw comes first because the updates repaint only parts and rely on a picture
    // that is already complete. It is also why the first presented box is the whole window.
    cal::RedrawCalWindow(k, canvas, blitter, w, h);
    for (int i = 0; i < 5; ++i) cal::UpdateCalWindow(k, canvas, blitter);
    // Changed after the first frames, so the updates that follow have to replace text already
    // drawn.
    k.label.SetText(u"Calibration is complete.\nRestart computer when prompted");
    for (int i = 0; i < 3; ++i) cal::UpdateCalWindow(k, canvas, blitter);
  }
  ASSERT_FALSE(presented.empty());
  EXPECT_EQ(presented.front(), (CalBox{0, 0, w, h}));

  // Target 3 is left out, since it is fading out and its dot need not be dark.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(qRed(picture.pixel(k.targets[i].x, k.targets[i].y)), 100);  // the centre dot
  }
  EXPECT_EQ(picture.pixel(8 + 15, 9 + 15), qRgb(240, 240, 240));  // untouched background

  int inked = 0;  // the label's text was drawn
  const CalBox l = k.label.Region();
  for (int y = l.y; y < l.y + l.h; ++y) {
    // Counts pixels that differ from the background instead of comparing text, because glyph
    // shapes depend on the fonts installed.
    for (int x = l.x; x < l.x + l.w; ++x) inked += picture.pixel(x, y) != bg.pixel(x, y) ? 1 : 0;
  }
  EXPECT_GT(inked, 50);

  EXPECT_TRUE(picture.save(QStringLiteral("calibration_frame.png")));
}

}  // namespace
