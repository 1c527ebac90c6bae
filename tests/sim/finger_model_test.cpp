// The finger model: baselines, noise, warm-up, frame headers, and which beams
// a disc dims and by how much.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/FingerModel.h"

namespace {

sim::SeriesDescription Frame() { return sim::DescribeR7A2(); }

// Without noise a beam that no finger touches reads exactly its baseline, which the strict
// comparisons in the disc test rely on.
sim::FingerModelOptions Quiet() {
  sim::FingerModelOptions o;
  o.noise = 0;
  o.warmUpFrames = 3;
  return o;
}

// Afterwards the frame holds the last warm-up reading, or is untouched if the model was already
// warm, so callers draw one more frame before checking.
void SkipWarmUp(sim::FingerModel& f, sim::SimFrame& frame) {
  while (!f.WarmedUp()) f.NextFrame(frame);
}

}  // namespace

TEST(FingerModel, WithoutFingersEveryBeamReadsItsBaseline) {
  const sim::SeriesDescription d = Frame();
  sim::FingerModelOptions o;
  // A dead beam reads 0 whatever its baseline, so beam 5 is left out of the noise check below.
  o.deadBeams = {5};
  sim::FingerModel f(d, o);
  sim::SimFrame frame;
  std::uint32_t last = 0;
  std::vector<int> warm;
  for (std::uint32_t k = 0; k < o.warmUpFrames; ++k) {
    f.NextFrame(frame);
    warm.push_back(frame.data[0]);
    EXPECT_GT(frame.timeStamp, last);
    last = frame.timeStamp;
  }
  // Warm-up rises towards the baseline.
  EXPECT_LT(warm.front(), f.Baseline(0) / 2);
  EXPECT_LT(warm.front(), warm.back());
  for (int n = 0; n < 20; ++n) {
    f.NextFrame(frame);
    EXPECT_EQ(frame.timeStamp, last + o.intervalMs);
    last = frame.timeStamp;
    ASSERT_EQ(frame.data.size(), d.beams.size());
    EXPECT_EQ(frame.status, o.status);
    EXPECT_EQ(frame.scanMode, o.scanMode);
    for (std::size_t i = 0; i < d.beams.size(); ++i) {
      if (i == 5) {
        EXPECT_EQ(frame.data[i], 0);
        continue;
      }
      EXPECT_GE(f.Baseline(i), 150);
      EXPECT_LE(f.Baseline(i), 230);
      EXPECT_LE(std::abs(int(frame.data[i]) - int(f.Baseline(i))), o.noise) << i;
    }
  }
  // Baselines differ between beams and stay put between frames.
  sim::FingerModel again(d, o);
  // A second model built from the same description and options must agree, although the first has
  // already produced many frames.
  EXPECT_EQ(again.Baseline(7), f.Baseline(7));
  EXPECT_NE(f.Baseline(0), f.Baseline(1));
}

TEST(FingerModel, OneFingerDimsExactlyTheBeamsItsDiscCrosses) {
  const sim::SeriesDescription d = Frame();
  sim::FingerModel f(d, Quiet());
  const double u = d.geometry.unit;
  const sim::Finger finger{d.geometry.rowsXMin + 20.3 * u, d.geometry.rowsYMin + 11.6 * u, 1.7 * u};
  f.SetFingers({finger});
  sim::SimFrame frame;
  SkipWarmUp(f, frame);
  f.NextFrame(frame);
  int dimmed = 0;
  for (std::size_t i = 0; i < d.beams.size(); ++i) {
    const sim::SimBeam& b = d.beams[i];
    const bool crossed = f.Coverage(i, finger) > 0;
    EXPECT_EQ(frame.data[i] < f.Baseline(i), crossed) << i;
    // Even a dimmed beam stays above 0, the reading of a dead one.
    EXPECT_TRUE(frame.data[i] <= f.Baseline(i) && frame.data[i] > 0);
    dimmed += crossed;
    // Straight beams between A and B: a vertical band of width u at the element.
    if (b.emitter.side == sim::Side::B && b.receiver.side == sim::Side::A && b.emitter.index == b.receiver.index) {
      const double centre = d.geometry.rowsXMin + (b.emitter.index + 0.5) * u;
      EXPECT_EQ(crossed, std::abs(finger.x - centre) < finger.radius + u / 2) << i;
    }
    if (b.emitter.side == sim::Side::D && b.receiver.side == sim::Side::C && b.emitter.index == b.receiver.index) {
      const double centre = d.geometry.rowsYMin + (b.emitter.index + 0.5) * u;
      // This checks Coverage against plain geometry. In units, the finger is at 11.6 and reaches
      // 1.7 + 0.5 = 2.2: element 9, centred at 9.5, is 2.1 away and crossed; element 14, at 14.5,
      // is 2.9 away and is not.
      EXPECT_EQ(crossed, std::abs(finger.y - centre) < finger.radius + u / 2) << i;
    }
  }
  EXPECT_GT(dimmed, 8);
  EXPECT_LT(dimmed, static_cast<int>(d.beams.size()) / 4);
}

TEST(FingerModel, ACoveredBeamReadsAtMostAQuarter) {
  const sim::SeriesDescription d = Frame();
  sim::FingerModel f(d);  // with noise
  const double u = d.geometry.unit;
  // Centred on straight beam 10 (B10 > A10), wider than the band.
  const sim::Finger finger{d.geometry.rowsXMin + 10.5 * u, 0, 1.2 * u};
  f.SetFingers({finger});
  EXPECT_DOUBLE_EQ(f.Coverage(10, finger), 1.0);
  EXPECT_GT(f.Coverage(9, finger), 0.0);
  EXPECT_LT(f.Coverage(9, finger), 1.0);
  sim::SimFrame frame;
  SkipWarmUp(f, frame);
  for (int n = 0; n < 10; ++n) {
    f.NextFrame(frame);
    // Multiplying avoids the rounding of a division: with a baseline of 203, a reading of 50
    // passes (200) and 51 fails (204).
    EXPECT_LE(frame.data[10] * 4, f.Baseline(10));
    EXPECT_GT(frame.data[10], 0);
    EXPECT_GT(frame.data[9], frame.data[10]);
  }
  // The finger lifted: back at the baseline.
  f.SetFingers({});
  f.NextFrame(frame);
  // Only one frame is drawn after the lift, so recovery has to be immediate; the margin of 2
  // counts leaves room for the noise.
  EXPECT_LE(std::abs(int(frame.data[10]) - int(f.Baseline(10))), 2);
}
