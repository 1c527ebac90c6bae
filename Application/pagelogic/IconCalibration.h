// Icon calibration by touch, apart from its widgets: the targets of the
// ticked sides, the sampler that the touch reader feeds and the dialog's
// timer drives, and the input of the coefficient maths.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "calibration/CalMath.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"

namespace ui {

// One side to calibrate: its first icon is touched in step 0, its last in step 1.
struct IconTarget {
  std::uint8_t side = 0;  // side code, the slot of the working record
  std::uint8_t step = 0;
  std::array<std::uint32_t, 2> promptId{};
  std::array<std::uint16_t, 2> x{};  // touch units
  std::array<std::uint16_t, 2> y{};
};

struct IconTargets {
  std::array<IconTarget, 4> items{};
  std::size_t count = 0;
};
// The ticked sides in the order left, right, top, bottom.
IconTargets ListIconTargets(std::uint8_t sideFlags);

// The bar fills by this much per tick while a touch is held; past this it is taken.
inline constexpr int kBarStep = 2;
inline constexpr int kBarFull = 99;
inline constexpr std::uint32_t kTextCalibrating = 293;
inline constexpr std::uint32_t kTextCalibrated = 280;

// What one tick of timer 1 did.
enum class TickOutcome : std::uint8_t {
  Idle,       // no touch held: the bar is back at 0
  Sampling,   // the touch was stored and the bar rose
  NextStep,   // a step was taken: a new prompt, waiting for the finger to lift
  Completed,  // the last step was taken
};

// Under one mutex: the touch reader adds readings on its thread, the
// dialog's timer ticks on the UI thread.
class IconSampler {
 public:
  explicit IconSampler(std::uint8_t sideFlags);

  // One good reading of device `deviceIndex` (the points linked from `head`).
  void AddTouchSample(const dev::TouchPoint* head, std::uint8_t deviceIndex, std::uint16_t rangeX,
                      std::uint16_t rangeY);
  TickOutcome Tick();

  // Snapshots, under the mutex.
  int Bar() const;
  std::uint32_t Prompt() const;  // the current target's prompt of its step; 0 without targets
  bool SampleActive() const;
  bool WaitingForRelease() const;
  bool Completed() const;
  IconTargets Targets() const;
  // The ranges of the sample that took the last step.
  std::uint16_t RangeX() const;
  std::uint16_t RangeY() const;

 private:
  struct Sample {
    bool active = false;
    bool taken = false;
    bool waitForRelease = false;
    std::uint8_t deviceIndex = 0;
    std::uint8_t id = 0;
    std::uint16_t rangeX = 0;
    std::uint16_t rangeY = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
  };
  std::uint32_t PromptLocked() const;

  mutable std::mutex m_hSampleMutex;
  IconTargets m_aTargets;
  std::size_t m_nCurrent = 0;
  int bar_ = 0;
  bool completed_ = false;
  std::uint16_t lastRangeX_ = 0;
  std::uint16_t lastRangeY_ = 0;
  Sample sample_;
};

// The maths' input for one target over its side block: the block's head, the
// ranges, both touches and the nominal centres of the first and the last
// icon. Values beyond the maths' 16-bit signed fields are held at 32767.
cal::IconCalInput BuildIconCalInput(const dev::ButtonRect& block, const IconTarget& target, std::uint16_t rangeX,
                                    std::uint16_t rangeY);
// The end of a run: the calibration bit in the working record's function
// bits, and each target's side block gets its coefficients.
void ApplyIconCalibration(const IconTargets& targets, std::uint16_t rangeX, std::uint16_t rangeY, dev::DevConfig& work);

}  // namespace ui
