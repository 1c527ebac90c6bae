// The QImage canvas keeps texts laid out between pictures: what it draws
// from its cache must be, pixel for pixel, what QPainter::drawText draws,
// for each kind of text the view has and after a text at a place changes;
// and a picture whose texts did not change allocates nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "support/CountingNew.h"

#include "sensorwindow/SensorImageCanvas.h"

namespace {

using ui::ViewFont;
namespace vc = ui::viewcolor;

constexpr int kWidth = 420, kHeight = 200;

QImage Blank() {
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  img.fill(QColor(240, 240, 240));
  return img;
}

struct TextCase {
  const char* name;
  std::u16string text;
  ViewFont font;
  unsigned flags;
  sensor::ViewRect rect;
  int qtFlags;  // what drawText is asked for
};

const int kLine = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
const int kBox = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
const int kUnder = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip;
const int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

const TextCase kCases[] = {
    {"info line", u"    Max Touch: 10", ViewFont::Normal16, ui::kTextLeft, {10, 10, 300, 30}, kLine},
    {"verdict box", u"PASS", ViewFont::Bold48, ui::kTextCentre | ui::kTextMiddle, {40, 20, 381, 131}, kBox},
    {"odd centring", u"CHECK", ViewFont::Bold48, ui::kTextCentre | ui::kTextMiddle, {41, 21, 378, 134}, kBox},
    {"under a square", u"USB", ViewFont::Normal16, ui::kTextCentre | ui::kTextBottom, {30, 30, 61, 61}, kUnder},
    {"count box", u"12", ViewFont::Normal16, ui::kTextCentre | ui::kTextMiddle, {100, 100, 117, 116}, kBox},
    {"wider than its box",
     u"a text far wider than the box",
     ViewFont::Bold20,
     ui::kTextCentre | ui::kTextMiddle,
     {150, 50, 200, 80},
     kBox},
    {"serial title", u"R7A2-0000-0001", ViewFont::Bold36, ui::kTextLeft, {5, 5, 415, 50}, kLine},
    {"wrapped lines",
     u"Scanning the sensors of the frame, every beam in turn, and judging them",
     ViewFont::Normal16,
     ui::kTextWrap,
     {10, 10, 170, 190},
     kWrap},
    {"wrapped, cut at the bottom",
     u"Scanning the sensors of the frame, every beam in turn",
     ViewFont::Normal16,
     ui::kTextWrap,
     {10, 10, 120, 40},
     kWrap},
    {"Chinese",
     u"\u6b63\u5728\u626b\u63cf\u4f20\u611f\u5668 NUM:12",
     ViewFont::Normal16,
     ui::kTextWrap,
     {10, 10, 400, 60},
     kWrap},
    {"CRC marks", u"      0(\u221a)  1(\u00d7)  2(?)  ", ViewFont::Normal16, ui::kTextLeft, {10, 10, 400, 30}, kLine},
    {"ampersand and tab", u"A & B\tC", ViewFont::Normal16, ui::kTextLeft, {10, 10, 400, 30}, kLine},
    {"empty", u"", ViewFont::Normal16, ui::kTextLeft, {10, 10, 400, 30}, kLine},
};

// What the canvas drew before it kept anything: drawText on a painter set up as the canvas sets its own.
QImage DrawnByQt(const TextCase& t) {
  QImage img = Blank();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setFont(ui::SensorImageCanvas::FontOf(t.font));
  p.setPen(QColor(vc::kDarkGrey.r, vc::kDarkGrey.g, vc::kDarkGrey.b));
  p.drawText(QRect(t.rect.left, t.rect.top, t.rect.right - t.rect.left, t.rect.bottom - t.rect.top), t.qtFlags,
             QString::fromStdU16String(t.text));
  return img;
}

QImage DrawnByCanvas(const TextCase& t, ui::ViewPaintCache& cache) {
  QImage img = Blank();
  ui::SensorImageCanvas c(img, cache);
  c.Text(t.text, t.font, vc::kDarkGrey, t.rect, t.flags);
  return img;
}

TEST(ImageCanvasTexts, LaidOutOnceTheyDrawWhatDrawTextDraws) {
  ui::ViewPaintCache cache;
  for (const TextCase& t : kCases) {
    SCOPED_TRACE(t.name);
    const QImage expected = DrawnByQt(t);
    // The first picture lays the text out, the second draws it from the cache.
    EXPECT_TRUE(DrawnByCanvas(t, cache) == expected);
    EXPECT_TRUE(DrawnByCanvas(t, cache) == expected);
  }
}

TEST(ImageCanvasTexts, AChangedTextAtAPlaceIsLaidOutAgain) {
  ui::ViewPaintCache cache;
  TextCase num{"frame number", u"NUM:1 X:120", ViewFont::Normal16, ui::kTextWrap, {200, 40, 410, 60}, kWrap};
  TextCase verdict{"verdict", u"PASS", ViewFont::Bold48, ui::kTextCentre | ui::kTextMiddle, {200, 80, 410, 190}, kBox};
  // The frame number changes every picture, the verdict now and then and back.
  const std::u16string numbers[] = {u"NUM:1 X:120", u"NUM:2 X:121", u"NUM:1000 X:121 Y:117", u"NUM:3"};
  const std::u16string words[] = {u"PASS", u"PASS", u"FAIL", u"PASS"};
  for (int i = 0; i < 4; ++i) {
    num.text = numbers[i];
    verdict.text = words[i];
    QImage fromCache = Blank(), fromQt = Blank();
    {
      ui::SensorImageCanvas c(fromCache, cache);
      c.Text(num.text, num.font, vc::kDarkGrey, num.rect, num.flags);
      c.Text(verdict.text, verdict.font, vc::kDarkGrey, verdict.rect, verdict.flags);
    }
    {
      ui::SensorImageCanvas c(fromQt);  // a canvas of its own keeps nothing from before
      c.Text(num.text, num.font, vc::kDarkGrey, num.rect, num.flags);
      c.Text(verdict.text, verdict.font, vc::kDarkGrey, verdict.rect, verdict.flags);
    }
    EXPECT_TRUE(fromCache == fromQt) << "picture " << i;
  }
}

TEST(ImageCanvasTexts, KeptMeasuresFollowTheText) {
  QImage img = Blank();
  ui::ViewPaintCache cache;
  ui::SensorImageCanvas kept(img, cache);
  QImage other = Blank();
  ui::SensorImageCanvas fresh(other);
  // Prefixes of one line, as the status section measures them, then again.
  const std::u16string texts[] = {u"      0(\u221a)  ", u"      0(\u221a)  1(\u00d7)  ", u"NUM:1 X:120",
                                  u"NUM:10000 X:120 Y:100"};
  for (int round = 0; round < 2; ++round) {
    for (const std::u16string& t : texts) {
      EXPECT_EQ(kept.TextWidth(t, ViewFont::Normal16), fresh.TextWidth(t, ViewFont::Normal16));
      EXPECT_EQ(kept.TextWidth(t, ViewFont::Bold20), fresh.TextWidth(t, ViewFont::Bold20));
      EXPECT_EQ(kept.WrappedHeight(t, ViewFont::Normal16, 60), fresh.WrappedHeight(t, ViewFont::Normal16, 60));
      EXPECT_EQ(kept.WrappedHeight(t, ViewFont::Normal16, 400), fresh.WrappedHeight(t, ViewFont::Normal16, 400));
    }
  }
  EXPECT_EQ(kept.LineHeight(ViewFont::Bold48), fresh.LineHeight(ViewFont::Bold48));
}

TEST(ImageCanvasAllocations, AnUnchangedPictureAllocatesNothing) {
  ui::ViewPaintCache cache;
  auto draw = [&](ui::SensorImageCanvas& c) {
    c.Fill(vc::kGreen, {10, 10, 40, 190});
    c.Frame(vc::kRed, 2, {200, 80, 410, 190});
    c.Frame(vc::kBadBoard, 3, {50, 10, 80, 60});
    c.Line(vc::kGrey, 1, 0, 5, 400, 5);
    const std::int32_t h = c.WrappedHeight(u"Scanning...", ViewFont::Normal16, 200);
    c.Text(u"Scanning...", ViewFont::Normal16, vc::kDarkGrey, {200, 40, 400, 40 + h}, ui::kTextWrap);
    c.Text(u"PASS", ViewFont::Bold48, vc::kGreen, {200, 80, 410, 80 + 2 * c.LineHeight(ViewFont::Bold48)},
           ui::kTextCentre | ui::kTextMiddle);
    c.Text(u"\u6b63\u5728\u626b\u63cf", ViewFont::Bold36, vc::kRed, {60, 100, 190, 150}, ui::kTextLeft);
  };
  QImage img = Blank();
  {
    ui::SensorImageCanvas c(img, cache);
    draw(c);
  }
  ui::SensorImageCanvas c(img, cache);
  const long before = testsupport::Allocations();
  draw(c);
  EXPECT_EQ(testsupport::Allocations() - before, 0);
}

// The window's frame pictures keep their painters active from one picture to
// the next: such a picture, its canvas included, allocates nothing, draws
// what a canvas with a painter of its own draws, and leaves the painter
// active and set as a new one would be.
TEST(ImageCanvasAllocations, APictureThroughAKeptPainterAllocatesNothingAndDrawsTheSame) {
  ui::ViewPaintCache cache;
  auto draw = [&](ui::SensorImageCanvas& c) {
    c.Fill(vc::kButtonFace, {0, 0, kWidth, kHeight});
    c.Fill(vc::kGreen, {10, 10, 40, 190});
    c.Frame(vc::kGreen, 2, {200, 80, 410, 190});
    c.Ellipse(vc::kRed, 2, {60, 20, 90, 50});
    c.Line(vc::kGrey, 1, 0, 5, 400, 5);
    c.Text(u"PASS", ViewFont::Bold48, vc::kGreen, {200, 80, 410, 190}, ui::kTextCentre | ui::kTextMiddle);
    c.Text(u"Scanning...", ViewFont::Normal16, vc::kDarkGrey, {200, 40, 400, 70}, ui::kTextWrap);
  };
  QImage kept = Blank();
  QPainter painter(&kept);
  {
    ui::SensorImageCanvas c(painter, cache);
    draw(c);
  }
  ASSERT_TRUE(painter.isActive());
  // What a picture before left set does not carry into the next one.
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  const long before = testsupport::Allocations();
  {
    ui::SensorImageCanvas c(painter, cache);
    draw(c);
  }
  EXPECT_EQ(testsupport::Allocations() - before, 0);
  EXPECT_TRUE(painter.isActive());
  EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
  EXPECT_FALSE(painter.testRenderHint(QPainter::SmoothPixmapTransform));
  EXPECT_TRUE(painter.testRenderHint(QPainter::TextAntialiasing));
  painter.end();

  QImage own = Blank();
  {
    ui::SensorImageCanvas c(own);
    draw(c);
  }
  EXPECT_TRUE(kept == own);
}

}  // namespace
