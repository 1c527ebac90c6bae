// The finger model's 16-bit readings, and the engine's answer handed back to
// the frame: only the zone cells and groups asked for are measured, the
// header echoes the answer, through the model and through the frame's own
// requests; a series whose device takes no answer is not changed by one.
#include <gtest/gtest.h>

#include <cmath>

#include "CommandCases.h"
#include "device/ByteOrder.h"
#include "sim/FingerModel.h"
#include "sim/SimFrame.h"

namespace {

using sim::ScanAnswer;

sim::FingerModelOptions Quiet() {
  sim::FingerModelOptions o;
  o.noise = 0;
  o.warmUpFrames = 0;
  return o;
}

int Reading(const sim::SimFrame& f, std::size_t beam, int bytes) {
  return bytes == 2 ? dev::LoadU16(f.data.data() + 2 * beam) : f.data[beam];
}

TEST(SixteenBitReadings, SameLightInSixteenthsWithNoiseInItsOwnCounts) {
  const sim::SeriesDescription d8 = sim::DescribeR7A2();
  sim::SeriesDescription d16 = d8;
  d16.readingBytes = 2;
  sim::FingerModel m8(d8, Quiet()), m16(d16, Quiet());
  const sim::Finger finger{0, 0, 60};
  m8.SetFingers({finger});
  m16.SetFingers({finger});
  sim::SimFrame f8, f16;
  m8.NextFrame(f8);
  m16.NextFrame(f16);
  ASSERT_EQ(f16.data.size(), 2 * d16.beams.size());
  int dimmed = 0;
  for (std::size_t i = 0; i < d16.beams.size(); ++i) {
    const int r = Reading(f16, i, 2);
    EXPECT_EQ(r / 16, f8.data[i]) << i;
    if (m16.Coverage(i, finger) > 0.5) {
      EXPECT_LE(r, 16 * m16.Baseline(i) * 6 / 10) << i;
      ++dimmed;
    }
  }
  EXPECT_GT(dimmed, 4);

  sim::FingerModelOptions noisy = Quiet();
  noisy.noise = 5;
  sim::FingerModel n16(d16, noisy);
  bool differs = false;
  for (int frame = 0; frame < 5; ++frame) {
    n16.NextFrame(f16);
    for (std::size_t i = 0; i < d16.beams.size(); ++i) {
      const int off = Reading(f16, i, 2) - 16 * n16.Baseline(i);
      EXPECT_LE(std::abs(off), 5) << i;
      differs = differs || off != 0;
    }
  }
  EXPECT_TRUE(differs);
}

// A frame with cells and groups on both axes, and the request asking for
// cell k alone in each answer's form.
struct AnswerCase {
  const char* name;
  ScanAnswer answer;
  sim::SeriesDescription (*describe)(const sim::FrameShape&);
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

sim::ScanRequest CellOnly(ScanAnswer answer, int k, std::uint8_t level = 7) {
  sim::ScanRequest r;
  r.status.fill(0);
  if (answer == ScanAnswer::StatusWord) {
    dev::StoreU32(r.status.data(), std::uint32_t{level} << 29 | 2u << k);
  } else {
    r.scanMode = 0xFF;
    r.status[k / 8] = static_cast<std::uint8_t>(1u << (k % 8));
  }
  return r;
}

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, OnlyTheRequestedCellIsLitAndTheHeaderEchoesTheRequest) {
  sim::SeriesDescription d = GetParam().describe({});
  d.answer = GetParam().answer;
  const std::vector<sim::SimZoneCell> cells = sim::ZoneCells(d.geometry);
  ASSERT_GE(cells.size(), 12u);
  sim::FingerModel model(d, Quiet());
  sim::SimFrame frame;

  const int k = d.geometry.zoneColumns + 2;  // second row, third column
  const sim::SimZoneCell& c = cells[static_cast<std::size_t>(k)];
  const sim::ScanRequest request = CellOnly(d.answer, k);
  model.Honour(request);
  model.NextFrame(frame);
  if (d.answer == ScanAnswer::StatusWord) {
    EXPECT_EQ(dev::LoadU32(frame.status.data()), dev::LoadU32(request.status.data()));
    EXPECT_EQ(frame.scanMode, sim::FingerModelOptions{}.scanMode);
  } else {
    EXPECT_EQ(frame.scanMode, request.scanMode);
    EXPECT_EQ(frame.status, request.status);
  }

  // The status word's device scans the first group of each axis over every
  // cell; the cells narrow the others.
  std::vector<bool> everyCell(d.beams.size(), false);
  if (d.answer == ScanAnswer::StatusWord) {
    bool first[2] = {true, true};
    for (const sim::SimGroup& g : d.groups) {
      if (g.axis < 2 && first[g.axis])
        for (std::uint16_t ref : g.refs) everyCell[ref & 0x3FFF] = true;
      if (g.axis < 2) first[g.axis] = false;
    }
  }
  // A disc inside the cell: every beam that crosses it is measured; one
  // beyond the cell's scan area meets beams that are not.
  const double cx = (c.left + c.right) / 2.0, cy = (c.top + c.bottom) / 2.0;
  const sim::Finger inside{cx, cy, std::min(c.right - c.left, c.bottom - c.top) / 3.0};
  const sim::Finger far{cells.back().left + 10.0, cells.back().top + 10.0, 10};
  int lit = 0, dark = 0, farDark = 0;
  for (std::size_t i = 0; i < d.beams.size(); ++i) {
    const bool measured = frame.data[i] != 0;
    EXPECT_EQ(measured, model.Measured(i)) << i;
    if (everyCell[i]) {
      EXPECT_TRUE(measured) << i;
      continue;
    }
    (measured ? lit : dark)++;
    if (model.Coverage(i, inside) > 0) {
      EXPECT_TRUE(measured) << i;
    }
    if (!measured) {
      EXPECT_EQ(model.Coverage(i, inside), 0) << i;
      farDark += model.Coverage(i, far) > 0;
    }
  }
  EXPECT_GT(lit, 10);
  EXPECT_GT(dark, lit);
  EXPECT_GT(farDark, 0);

  // Everything asked for: every beam measured again.
  model.Honour(sim::ScanRequest{});
  model.NextFrame(frame);
  for (std::size_t i = 0; i < d.beams.size(); ++i) EXPECT_NE(frame.data[i], 0) << i;
}

// The groups the answer leaves out are not measured: a level below the
// axis-1 groups' for the status word, the axis-0 bit for the scan mode.
TEST_P(Answers, GroupsLeftOutAreNotMeasured) {
  sim::SeriesDescription d = GetParam().describe({});
  d.answer = GetParam().answer;
  const bool statusWord = d.answer == ScanAnswer::StatusWord;
  for (sim::SimGroup& g : d.groups) g.level = statusWord ? (g.axis == 0 ? 1 : 3) : (g.axis == 0 ? 0x01 : 0x10);
  sim::FingerModel model(d, Quiet());
  sim::ScanRequest r;
  if (statusWord) dev::StoreU32(r.status.data(), 2u << 29 | 0x1FFFFFFE);
  else r.scanMode = 0x03;
  model.Honour(r);
  sim::SimFrame frame;
  model.NextFrame(frame);
  int axis0 = 0, axis1 = 0;
  for (const sim::SimGroup& g : d.groups)
    for (std::uint16_t ref : g.refs) {
      const bool measured = frame.data[ref & 0x3FFF] != 0;
      EXPECT_EQ(measured, g.axis == 0) << "group kind " << int(g.kind);
      (g.axis == 0 ? axis0 : axis1)++;
    }
  EXPECT_GT(axis0, 0);
  EXPECT_GT(axis1, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, Answers,
                         ::testing::Values(AnswerCase{"StatusWord", ScanAnswer::StatusWord, sim::DescribeR7A2},
                                           AnswerCase{"ModeAndMask", ScanAnswer::ModeAndMask, sim::DescribeR8A1},
                                           AnswerCase{"R7E1", ScanAnswer::ModeAndMask, sim::DescribeR7E1},
                                           AnswerCase{"R7E2", ScanAnswer::ModeAndMask, sim::DescribeR7E2}),
                         [](const auto& info) { return std::string(info.param.name); });

// R7E2's own levels: the straight group of each axis on the nibble's bit 0,
// the slanted pairs on the next bits. Scan mode 0x33 (engine D's base set)
// scans the straight groups and the shallowest pair of each axis only.
TEST(Answers, R7E2ScansTheGroupsItsScanModeNames) {
  const sim::SeriesDescription d = sim::DescribeR7E2();
  std::uint8_t levels[2] = {0, 0};
  for (const sim::SimGroup& g : d.groups) levels[g.axis] |= g.level;
  EXPECT_EQ(levels[0], 0x0F);
  EXPECT_EQ(levels[1], 0xF0);
  sim::FingerModel model(d, Quiet());
  sim::ScanRequest r;
  r.scanMode = 0x33;
  model.Honour(r);
  sim::SimFrame frame;
  model.NextFrame(frame);
  EXPECT_EQ(frame.scanMode, 0x33);
  int scanned = 0, left = 0;
  for (const sim::SimGroup& g : d.groups) {
    const bool named = (g.level & 0x33) != 0;
    (named ? scanned : left)++;
    for (std::uint16_t ref : g.refs) EXPECT_EQ(frame.data[ref & 0x3FFF] != 0, named) << "group level " << int(g.level);
  }
  EXPECT_EQ(scanned, 6);
  EXPECT_GT(left, 0);
}

// The existing series take no answer: a request leaves their frames as they were.
TEST(Answers, ASeriesThatTakesNoneIsUnchanged) {
  const sim::SeriesDescription d = sim::DescribeR8A1();
  sim::FingerModel asked(d), plain(d);
  asked.Honour(CellOnly(ScanAnswer::ModeAndMask, 3));
  sim::SimFrame a, p;
  for (int i = 0; i < 3; ++i) {
    asked.NextFrame(a);
    plain.NextFrame(p);
    EXPECT_EQ(a.data, p.data);
    EXPECT_EQ(a.status, p.status);
    EXPECT_EQ(a.scanMode, p.scanMode);
  }
}

// Through the frame's own protocol: the request's mode and status bytes reach
// the model, the data comes in the series' reading bytes.
TEST(Answers, TheFrameRequestCarriesTheAnswerToTheFrame) {
  sim::SeriesDescription d = sim::DescribeR8A1();
  d.answer = ScanAnswer::ModeAndMask;
  d.readingBytes = 2;
  for (sim::SimGroup& g : d.groups) g.level = 0x01;
  auto model = std::make_shared<sim::FingerModel>(d, Quiet());
  auto frame = std::make_shared<sim::SimulatedFrame>();
  frame->m_state.frameSource = [model](sim::SimFrame& f) { model->NextFrame(f); };
  frame->m_state.onScanRequest = [model](const sim::ScanRequest& r) { model->Honour(r); };
  testsupport::ManualClock clock;
  dev::HidDevice dev(clock, clock);
  dev.SetPortFactory([frame](const std::filesystem::path&) { return sim::ConnectPort(frame); });
  std::u16string path = cmdcases::CommandPath();
  ASSERT_EQ(dev.Open("sim", path.data()), 0);

  std::vector<std::uint8_t> storage(2 * d.beams.size() + 64);
  dev::FrameData f{};
  f.data = storage.data();
  f.capacity = static_cast<std::uint16_t>(storage.size());
  const sim::ScanRequest request = CellOnly(ScanAnswer::ModeAndMask, 5);
  f.scanMode = 0x11;
  std::copy(request.status.begin(), request.status.end(), f.status);
  ASSERT_EQ(dev.GetFrameData(f), dev::ResOk);
  ASSERT_EQ(f.length, 2 * d.beams.size());
  EXPECT_EQ(f.scanMode, 0x11);
  EXPECT_TRUE(std::equal(request.status.begin(), request.status.end(), f.status));
  int lit = 0;
  for (std::size_t i = 0; i < d.beams.size(); ++i) {
    const bool measured = dev::LoadU16(storage.data() + 2 * i) != 0;
    EXPECT_EQ(measured, model->Measured(i));
    lit += measured;
  }
  EXPECT_GT(lit, 0);
  EXPECT_LT(lit, static_cast<int>(d.beams.size()));

  // The frame thread sends 0xFF: everything.
  f.scanMode = 0xFF;
  std::fill(std::begin(f.status), std::end(f.status), 0xFF);
  ASSERT_EQ(dev.GetFrameData(f), dev::ResOk);
  for (std::size_t i = 0; i < d.beams.size(); ++i) EXPECT_NE(dev::LoadU16(storage.data() + 2 * i), 0) << i;
  EXPECT_TRUE(frame->m_log.violations.empty());
}

}  // namespace
