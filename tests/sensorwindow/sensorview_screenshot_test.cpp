// The Sensors Performance view of each simulated series drawn on QImages as
// the window will: idle, with a finger laid on the frame, and the ERROR
// page, in English and Chinese, saved as PNGs for a reviewer. Also the
// text-free primitives of the QImage canvas checked pixel by pixel.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <string>

#include "sensor/SensorView.h"
#include "sim/FingerModel.h"
#include "sim/SeriesDescription.h"
#include "sim/ScanPatternGen.h"
#include "sim/SimFrame.h"
#include "support/FakeSections.h"
#include "support/ManualClock.h"
#include "sim_frame_data.h"
#include "sensorwindow/SensorImageCanvas.h"
#include "pagelogic/SensorPainter.h"

namespace {

// A maximised window on a 1280 x 800 screen.
constexpr int kWidth = 1280, kHeight = 760;

QImage Blank() {
  QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  return img;
}

void Save(const QImage& img, const std::string& name) {
  QDir().mkpath(QStringLiteral(PELMORIX_SCREENSHOT_DIR));
  const QString path = QStringLiteral(PELMORIX_SCREENSHOT_DIR "/") + QString::fromStdString(name) + ".png";
  EXPECT_TRUE(img.save(path)) << path.toStdString();
}

dev::DevStatus StatusOf(const std::vector<std::uint8_t>& bytes) {
  dev::DevStatus s{};
  std::memcpy(&s, bytes.data(), std::min(bytes.size(), sizeof s));
  return s;
}

struct SeriesRun {
  ui::ViewResult verdict = ui::kResultNone;
  std::uint16_t bad = 0, total = 0;
};

enum class Scene { Idle, Finger, DeadCells };

// Loads the series (its default shape) into a view, runs 300 frames through
// the engine (a finger from frame 200 on, or three cells of the bottom side
// gone dark at the end), and draws the last one.
SeriesRun DrawSeries(const std::string& series, ui::ViewLanguage lang, Scene scene, const std::string& shot) {
  testsupport::FakeSections sections;
  sensor::SensorView view(sections);
  view.InitView(kWidth, kHeight - 10);
  view.SetViewMode(sensor::kViewModeSensors);
  ui::SetBoardMarkReach(view, false);
  const std::optional<sim::SeriesDescription> desc = sim::DescribeSeries(series);
  std::optional<sim::SeriesFrame> sf = sim::MakeSeriesFrame(series);  // for its information block
  EXPECT_TRUE(desc.has_value() && sf.has_value());
  if (!desc || !sf) return {};
  sf->frame->SetControllers(4, 4);
  dev::DevStatus status = StatusOf(sf->frame->m_state.status);
  dev::StoreField(status, &dev::DevStatus::sspCrcBits, 1u << 17);  // EM controller 1 fails its check
  dev::StoreField(status, &dev::DevStatus::messageBits, (1u << 16) | (1u << 22));
  const dev::DevInfo info = sf->frame->m_state.info;
  const std::vector<std::uint8_t> image = sim::BuildScanPattern(*desc);
  sim::FingerModel fingers(*desc);
  EXPECT_EQ(view.LoadDevice(&info, nullptr, image.data(), static_cast<std::int32_t>(image.size())), 1);
  EXPECT_TRUE(view.built());

  testsupport::ManualClock clock(5000);
  ui::SensorEvaluator eval;
  ui::VerdictJudge judge(clock);
  const ui::ErrorThresholds t{2, 2};

  QImage layout = Blank();
  ui::SensorViewPainter painter(lang);
  {
    ui::SensorImageCanvas c(layout);
    painter.DrawLayout(c, ui::EvalInputOf(view, false), kWidth, kHeight, info);
  }
  QImage panel = layout.copy();
  {
    ui::SensorImageCanvas c(panel);
    painter.DrawStatus(c, status);
  }

  sim::SimFrame raw;
  std::vector<std::uint8_t> storage;
  SeriesRun run;
  for (int i = 0; i < 300; ++i) {
    if (scene == Scene::Finger && i == 200) fingers.SetFingers({sim::Finger{0, 0, 120}});
    fingers.NextFrame(raw);
    dev::FrameData fd = testsupport::FrameDataOf(raw, storage);
    EXPECT_TRUE(view.PushFrame(fd, 0));
    view.UpdateElementLevels();
    EXPECT_TRUE(view.host().ProcessFrame().has_value());
    if (scene == Scene::DeadCells && i == 299) {
      // Three elements of the bottom side that no longer see anything.
      const sensor::SideBar& bottom = view.DrawnSide(3);
      for (std::size_t k = 10; k < 13 && k < bottom.Cells().size(); ++k) {
        for (const sensor::BeamView* bv : bottom.cells[k].Links()) {
          if (bv->beamState != nullptr) dev::StoreU32(const_cast<std::uint8_t*>(bv->beamState), 0xC0000000u);
        }
      }
    }
    clock.Advance(10);
    const ui::FrameEvaluation& e = eval.Evaluate(ui::EvalInputOf(view, false), t);
    run.verdict = judge.Judge(e, t);
    run.bad = e.badCells;
    run.total = e.totalCells;
  }
  QImage frame = panel.copy();
  {
    ui::SensorImageCanvas c(frame);
    painter.DrawFrame(c, eval.last(), run.verdict);
  }
  Save(frame, shot);
  return run;
}

class SensorViewScreenshots : public ::testing::TestWithParam<const char*> {};

TEST_P(SensorViewScreenshots, IdleTouchedAndFailingInBothLanguages) {
  const std::string series = GetParam();
  for (const auto& [lang, tag] :
       {std::pair{ui::ViewLanguage::English, "en"}, std::pair{ui::ViewLanguage::Chinese, "zh"}}) {
    const SeriesRun idle = DrawSeries(series, lang, Scene::Idle, "sensorview_" + series + "_idle_" + std::string(tag));
    EXPECT_EQ(idle.verdict, ui::kResultPass) << series << " bad " << idle.bad << "/" << idle.total;
    EXPECT_EQ(idle.bad, 0);
    // A finger in the middle blocks beams; cells whose every beam it covers
    // read as dark ones, and the view marks them as it would broken elements.
    const SeriesRun touched = DrawSeries(series, lang, Scene::Finger,
                                         "sensorview_" + series + "_finger_" + std::string(tag));
    EXPECT_LT(touched.bad, touched.total / 4) << series;
    const SeriesRun dead = DrawSeries(series, lang, Scene::DeadCells,
                                      "sensorview_" + series + "_fail_" + std::string(tag));
    EXPECT_EQ(dead.verdict, ui::kResultFail) << series;
    EXPECT_GE(dead.bad, 3) << series;
  }
}

INSTANTIATE_TEST_SUITE_P(Series, SensorViewScreenshots, ::testing::Values("R7A2", "R7C1", "R8A1"));

TEST(SensorViewScreenshotsError, ErrorPageInBothLanguages) {
  std::optional<sim::SeriesFrame> sf = sim::MakeSeriesFrame("R7A2");
  ASSERT_TRUE(sf.has_value());
  dev::DevStatus status = StatusOf(sf->frame->m_state.status);
  dev::StoreField(status, &dev::DevStatus::errorBits, (1u << 8) | (1u << 28));
  for (const auto& [lang, tag] :
       {std::pair{ui::ViewLanguage::English, "en"}, std::pair{ui::ViewLanguage::Chinese, "zh"}}) {
    ui::SensorViewPainter painter(lang);
    QImage img = Blank();
    {
      ui::SensorImageCanvas c(img);
      painter.DrawErrorLayout(c, kWidth, kHeight, sf->frame->m_state.info);
      painter.DrawStatus(c, status);
      painter.DrawErrorResult(c);
    }
    Save(img, std::string("sensorview_error_") + tag);
    QImage msg = Blank();
    {
      ui::SensorImageCanvas c(msg);
      ui::SensorViewPainter::DrawCentredMessage(c, kWidth, kHeight, ui::ViewText(lang, ui::ViewTextRow::Initializing));
    }
    Save(msg, std::string("sensorview_message_") + tag);
  }
}

// The primitives' pixels: fills keep their right and bottom edges outside,
// outlines cover the edge pixels, lines stop before their end point.
TEST(SensorImageCanvasPixels, FillFrameLineEllipse) {
  QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    ui::SensorImageCanvas c(img);
    c.Fill(ui::viewcolor::kDarkRed, {2, 2, 6, 5});
    c.Frame(ui::viewcolor::kGrey, 1, {10, 10, 20, 15});
    c.Line(ui::viewcolor::kBlue, 1, 30, 2, 30, 8);
    c.Line(ui::viewcolor::kGreen, 1, 22, 30, 28, 30);
    c.Ellipse(ui::viewcolor::kCircle, 3, {2, 20, 16, 34});
  }
  const QRgb red = qRgb(200, 0, 0), grey = qRgb(150, 150, 150), white = qRgb(255, 255, 255);
  EXPECT_EQ(img.pixel(2, 2), red);
  EXPECT_EQ(img.pixel(5, 4), red);
  EXPECT_EQ(img.pixel(6, 4), white);
  EXPECT_EQ(img.pixel(5, 5), white);
  EXPECT_EQ(img.pixel(10, 10), grey);
  EXPECT_EQ(img.pixel(19, 14), grey);
  EXPECT_EQ(img.pixel(20, 14), white);
  EXPECT_EQ(img.pixel(19, 15), white);
  EXPECT_EQ(img.pixel(15, 12), white);  // no fill
  EXPECT_EQ(img.pixel(30, 2), qRgb(0, 0, 200));
  EXPECT_EQ(img.pixel(30, 7), qRgb(0, 0, 200));
  EXPECT_EQ(img.pixel(30, 8), white);
  EXPECT_EQ(img.pixel(22, 30), qRgb(0, 200, 0));
  EXPECT_EQ(img.pixel(28, 30), white);
  // The ellipse: its top middle is red-ish, its centre untouched.
  EXPECT_GT(qRed(img.pixel(9, 20)), 200);
  EXPECT_EQ(img.pixel(9, 27), white);
}

}  // namespace
