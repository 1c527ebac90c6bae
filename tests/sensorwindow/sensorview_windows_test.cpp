// The Sensors Performance view of every simulated series laid out for the
// windows it meets (a small laptop, a 1280 x 800 screen, a full-HD one) and
// drawn through the core painter onto QImages with two fingers on the frame,
// as the window draws it. Every primitive must lie inside the window, the
// level bars must show a level, and the texts must keep clear of the bars;
// the pictures are saved for a reviewer in each language.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "device/DevConfig.h"
#include "pagelogic/SensorPainter.h"
#include "pagelogic/ViewSession.h"
#include "sensor/SensorView.h"
#include "sensorwindow/SensorImageCanvas.h"
#include "sim/SeriesDescription.h"
#include "sim/SimFrame.h"
#include "strings/StringTables.h"
#include "support/FakeSections.h"
#include "support/ManualClock.h"
#include "sim_frame_data.h"

namespace {

using sensor::ViewRect;

struct WindowSize {
  const char* name;
  std::int32_t width, height;
};
// Client areas of a maximised window on each screen.
constexpr WindowSize kSizes[] = {{"1024x600", 1024, 600}, {"1280x760", 1280, 760}, {"1920x1080", 1920, 1080}};
// Pictures are kept of the smallest and the largest.
bool Saved(const WindowSize& s) { return s.width != 1280; }

struct Language {
  const char* tag;
  std::uint16_t id;
};
constexpr Language kLanguages[] = {{"en", ui::kLangEnglishUs}, {"zh", ui::kLangChinese}, {"ko", ui::kLangKorean}};

const char* const kSeries[] = {"R8A1", "R7F1", "R7G0", "R7A2", "R7C1", "R7D1", "R7E1", "R7E2", "R7J0"};

// The README's two fingers: x, y and radius as shares of the touch area.
struct Share {
  double x, y, r;
};
constexpr Share kFingers[] = {{0.3, 0.4, 0.06}, {0.7, 0.6, 0.06}};

bool Inside(const ViewRect& r, const ViewRect& window) {
  return r.left >= window.left && r.top >= window.top && r.right <= window.right && r.bottom <= window.bottom &&
         r.left <= r.right && r.top <= r.bottom;
}

bool Overlap(const ViewRect& a, const ViewRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Describe(const ViewRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// Paints through to a QImage canvas and keeps what reaches past the window,
// the texts' own extents and the green level bars.
class CheckingCanvas final : public ui::ViewCanvas {
 public:
  CheckingCanvas(ui::ViewCanvas& inner, ViewRect window) : inner_(inner), window_(window) {}

  std::vector<std::string> outside;
  struct Placed {
    std::u16string text;
    ui::ViewFont font;
    ViewRect rect;  // where its pixels go
  };
  std::vector<Placed> texts;
  std::vector<ViewRect> verdictBoxes;  // the only outlines drawn with a 2-pixel pen
  std::vector<ViewRect> greens;

  void Fill(ui::ViewColor colour, const ViewRect& r) override {
    Check("fill", r);
    if (colour == ui::viewcolor::kGreen) greens.push_back(r);
    inner_.Fill(colour, r);
  }
  void Frame(ui::ViewColor pen, std::int32_t width, const ViewRect& r) override {
    // The pen is centred on the edge pixels.
    const std::int32_t out = width / 2;
    Check("frame", {r.left - out, r.top - out, r.right + out, r.bottom + out});
    if (width == 2) verdictBoxes.push_back(r);
    inner_.Frame(pen, width, r);
  }
  void Line(ui::ViewColor pen, std::int32_t width, std::int32_t x1, std::int32_t y1, std::int32_t x2,
            std::int32_t y2) override {
    Check("line", {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    inner_.Line(pen, width, x1, y1, x2, y2);
  }
  void Ellipse(ui::ViewColor pen, std::int32_t width, const ViewRect& r) override {
    Check("ellipse", r);
    inner_.Ellipse(pen, width, r);
  }
  void Text(std::u16string_view text, ui::ViewFont font, ui::ViewColor colour, const ViewRect& r,
            unsigned flags) override {
    // A one-line text centred across a box narrower than itself spills out on both sides.
    ViewRect ink = r;
    if ((flags & ui::kTextWrap) == 0 && text.find(u'\n') == std::u16string_view::npos) {
      const std::int32_t w = inner_.TextWidth(text, font);
      if ((flags & ui::kTextCentre) != 0) {
        const std::int32_t middle = (r.left + r.right) / 2;
        ink.left = std::min(r.left, middle - w / 2);
        ink.right = std::max(r.right, middle + (w + 1) / 2);
      } else {
        ink.right = std::max(r.right, r.left + w);
      }
      if ((flags & (ui::kTextMiddle | ui::kTextBottom)) == 0) ink.bottom = r.top + inner_.LineHeight(font);
    }
    Check("text \"" + Utf8(text) + "\"", ink);
    texts.push_back({std::u16string(text), font, ink});
    inner_.Text(text, font, colour, r, flags);
  }
  std::int32_t LineHeight(ui::ViewFont font) override { return inner_.LineHeight(font); }
  std::int32_t TextWidth(std::u16string_view text, ui::ViewFont font) override { return inner_.TextWidth(text, font); }
  std::int32_t WrappedHeight(std::u16string_view text, ui::ViewFont font, std::int32_t width) override {
    return inner_.WrappedHeight(text, font, width);
  }
  ui::ViewSize PictureSize() override { return inner_.PictureSize(); }
  void Picture(const ViewRect& r) override {
    Check("picture", r);
    inner_.Picture(r);
  }

  static std::string Utf8(std::u16string_view s) { return QString::fromStdU16String(std::u16string(s)).toStdString(); }

 private:
  void Check(const std::string& what, const ViewRect& r) {
    if (!Inside(r, window_)) outside.push_back(what + " " + Describe(r));
  }
  ui::ViewCanvas& inner_;
  ViewRect window_;
};

// One series laid out for one window, with the engine run over frames from
// the simulated frame: fingers land once the engine has settled.
class SeriesInWindow {
 public:
  SeriesInWindow(const std::string& series, const WindowSize& size)
      : series_(series), size_(size), view_(sections_), frame_(sim::MakeSeriesFrame(series)) {
    if (!frame_) return;
    view_.InitView(size.width, size.height - 10);
    view_.SetViewMode(sensor::kViewModeSensors);
    info_ = frame_->frame->m_state.info;
    dev::MakeDefaultDevConfig(static_cast<char>(info_.seriesLetter), config_);
    const std::vector<std::uint8_t>& image = frame_->frame->m_state.scanPattern;
    loaded_ = ui::LoadViewFor(view_, size.width, size.height, info_, config_, image.data(),
                              static_cast<std::int32_t>(image.size()), rotated_);
    if (!loaded_) return;
    view_.SetViewState(2);
    view_.host().ConfigureEngine(&config_);
    status_.assign(frame_->frame->m_state.status.begin(), frame_->frame->m_state.status.end());
  }

  bool loaded() const { return loaded_; }
  bool rotated() const { return rotated_; }
  const sensor::SensorView& view() const { return view_; }

  // `settle` frames without a finger, then `touched` with the two fingers.
  void Run(int settle, int touched) {
    const std::optional<sim::FrameShape> shape = sim::LargestShape(series_);
    const sim::SimGeometry g = sim::DescribeSeries(series_, *shape)->geometry;
    sim::SimFrame raw;
    for (int i = 0; i < settle + touched; ++i) {
      if (i == settle) {
        std::vector<sim::Finger> fingers;
        for (const Share& f : kFingers)
          fingers.push_back({g.activeX + f.x * g.activeWidth, g.activeY + f.y * g.activeHeight, f.r * g.activeWidth});
        frame_->fingers->SetFingers(fingers);
      }
      frame_->fingers->NextFrame(raw);
      dev::FrameData fd = testsupport::FrameDataOf(raw, storage_);
      view_.PushFrame(fd, 0);
      view_.UpdateElementLevels();
      view_.host().ProcessFrame();
    }
  }

  dev::DevStatus Status() const {
    dev::DevStatus s{};
    std::memcpy(&s, status_.data(), std::min(status_.size(), sizeof s));
    return s;
  }
  const dev::DevInfo& info() const { return info_; }

 private:
  std::string series_;
  WindowSize size_;
  testsupport::FakeSections sections_;
  sensor::SensorView view_;
  std::optional<sim::SeriesFrame> frame_;
  dev::DevInfo info_{};
  dev::DevConfig config_{};
  std::vector<std::uint8_t> status_;
  std::vector<std::uint8_t> storage_;
  bool loaded_ = false;
  bool rotated_ = false;
};

std::string SavePath(const std::string& name) {
  QDir().mkpath(QStringLiteral(PELMORIX_SCREENSHOT_DIR));
  return std::string(PELMORIX_SCREENSHOT_DIR "/") + name + ".png";
}

class SensorViewInWindows : public ::testing::TestWithParam<const char*> {};

TEST_P(SensorViewInWindows, LiesInsideTheWindowAndShowsItsLevels) {
  const std::string series = GetParam();
  for (const WindowSize& size : kSizes) {
    SCOPED_TRACE(series + " at " + size.name);
    SeriesInWindow s(series, size);
    ASSERT_TRUE(s.loaded());
    s.Run(60, 40);
    const ViewRect window{0, 0, size.width, size.height};
    const ui::EvalInput input = ui::EvalInputOf(s.view(), s.rotated());
    for (const Language& lang : kLanguages) {
      SCOPED_TRACE(lang.tag);
      testsupport::ManualClock clock(5000);
      ui::SensorEvaluator eval;
      ui::VerdictJudge judge(clock);
      const ui::ErrorThresholds t{2, 2};
      ui::SensorViewPainter painter(ui::ViewLanguageOf(lang.id));
      QImage image(size.width, size.height, QImage::Format_RGB32);
      ui::SensorImageCanvas qt(image);
      CheckingCanvas c(qt, window);
      c.Fill(ui::viewcolor::kButtonFace, window);
      painter.DrawLayout(c, input, size.width, size.height, s.info());
      painter.DrawStatus(c, s.Status());
      const std::size_t layoutTexts = c.texts.size();
      const ui::FrameEvaluation& e = eval.Evaluate(input, t);
      const ui::ViewResult verdict = judge.Judge(e, t);
      painter.DrawFrame(c, e, verdict);

      for (const std::string& o : c.outside) ADD_FAILURE() << "outside the window: " << o;

      // Every level bar shows a level; each side's bars run along its whole
      // length, and the two fingers shorten some of them.
      ASSERT_FALSE(e.levelBars.empty());
      for (const ViewRect& r : e.levelBars)
        EXPECT_TRUE(r.right > r.left && r.bottom > r.top) << "a level bar without a level " << Describe(r);
      bool dimmed = false;
      for (int side = 0; side < 4; ++side) {
        const ui::EvalSide& es = input.sides[static_cast<std::size_t>(side)];
        if (es.bar == nullptr || es.bar->Cells().empty()) continue;
        const ViewRect bar = es.bar->rect;
        const bool across = side == 1 || side == 3;
        std::int32_t from = across ? bar.right : bar.bottom, to = across ? bar.left : bar.top;
        std::int32_t shortest = bar.right - bar.left + bar.bottom - bar.top, longest = 0;
        for (const ViewRect& r : e.levelBars) {
          if (!Inside(r, bar)) continue;
          from = std::min(from, across ? r.left : r.top);
          to = std::max(to, across ? r.right : r.bottom);
          const std::int32_t length = across ? r.bottom - r.top : r.right - r.left;
          shortest = std::min(shortest, length);
          longest = std::max(longest, length);
        }
        const std::int32_t along = across ? bar.right - bar.left : bar.bottom - bar.top;
        EXPECT_GE(to - from, along * 9 / 10)
            << "side " << side << " bars " << from << ".." << to << " of " << Describe(bar);
        dimmed = dimmed || longest - shortest >= 3;
      }
      EXPECT_TRUE(dimmed) << "no finger shows in the level bars";

      // The texts keep clear of the bars, the marks past them and the controller boxes.
      std::vector<ViewRect> keepClear;
      for (int side = 0; side < 4; ++side) {
        const ui::EvalSide& es = input.sides[static_cast<std::size_t>(side)];
        if (es.bar != nullptr && !es.bar->Cells().empty()) keepClear.push_back(es.bar->rect);
      }
      for (const auto& row : painter.controllers())
        for (const ui::ControllerBox& b : row) keepClear.push_back(b.rect);
      for (std::size_t i = 0; i < c.texts.size(); ++i) {
        const CheckingCanvas::Placed& p = c.texts[i];
        // The count labels and "USB" belong on the bars' marks.
        if (i < layoutTexts && (p.text == u"USB" || std::all_of(p.text.begin(), p.text.end(),
                                                                [](char16_t ch) { return ch >= u'0' && ch <= u'9'; })))
          continue;
        for (const ViewRect& k : keepClear)
          EXPECT_FALSE(Overlap(p.rect, k))
              << "\"" << CheckingCanvas::Utf8(p.text) << "\" " << Describe(p.rect) << " over " << Describe(k);
      }
      // The lines of the two columns keep clear of each other (the title's
      // line box reaches past the result column's first line, its letters do not).
      for (std::size_t i = 0; i < c.texts.size(); ++i) {
        const CheckingCanvas::Placed& a = c.texts[i];
        const bool mark = i < layoutTexts &&
                          (a.text == u"USB" || std::all_of(a.text.begin(), a.text.end(),
                                                           [](char16_t ch) { return ch >= u'0' && ch <= u'9'; }));
        if (mark || a.font == ui::ViewFont::Bold36 || a.font == ui::ViewFont::Bold24) continue;
        for (std::size_t j = i + 1; j < c.texts.size(); ++j) {
          const CheckingCanvas::Placed& b = c.texts[j];
          if (b.font == ui::ViewFont::Bold36 || b.font == ui::ViewFont::Bold24 || b.font == ui::ViewFont::Bold48)
            continue;
          EXPECT_FALSE(Overlap(a.rect, b.rect))
              << "\"" << CheckingCanvas::Utf8(a.text) << "\" " << Describe(a.rect) << " over \""
              << CheckingCanvas::Utf8(b.text) << "\" " << Describe(b.rect);
        }
      }

      // Every line of the device messages comes into the picture; where the
      // column is short, a page a second (three more seconds here).
      {
        std::set<std::u16string> drawn;
        for (const CheckingCanvas::Placed& p : c.texts) drawn.insert(p.text);
        QImage scratch(size.width, size.height, QImage::Format_RGB32);
        for (int page = 0; page < 3; ++page) {
          ui::SensorImageCanvas q(scratch);
          CheckingCanvas more(q, window);
          painter.DrawStatus(more, s.Status());
          for (const std::string& o : more.outside) ADD_FAILURE() << "outside the window: " << o;
          for (const CheckingCanvas::Placed& p : more.texts) drawn.insert(p.text);
        }
        const std::u16string log = painter.LogText();
        for (std::size_t at = 0; at < log.size();) {
          const std::size_t end = std::min(log.find(u"\r\n", at), log.size());
          const std::u16string line = log.substr(at, end - at);
          at = end + 2;
          EXPECT_TRUE(line.empty() || drawn.count(line) != 0)
              << "never shown: \"" << CheckingCanvas::Utf8(line) << "\"";
        }
      }

      // The verdict box keeps clear of them too.
      ASSERT_EQ(c.verdictBoxes.size(), 1u);
      for (const ViewRect& k : keepClear)
        EXPECT_FALSE(Overlap(c.verdictBoxes[0], k))
            << "the verdict box " << Describe(c.verdictBoxes[0]) << " over " << Describe(k);

      if (Saved(size)) {
        EXPECT_TRUE(image.save(
            QString::fromStdString(SavePath("sensorview_" + series + "_" + size.name + "_" + lang.tag)), "PNG", 90));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Series, SensorViewInWindows, ::testing::ValuesIn(kSeries));

}  // namespace
