/*
 * Gathers two touches for each ticked side, one on its first icon and one on its last, and turns
 * them into coefficients in the working record. AddTouchSample folds readings into one shared
 * sample; Tick copies that sample into the current target while the bar fills, then moves on to
 * the next step or target. After a step that is not the last, the sample is cleared and waits for
 * the finger to lift, so one long touch cannot serve two steps. ApplyIconCalibration needs the
 * targets and ranges of a completed run.
 */
#include "pagelogic/IconCalibration.h"

#include <algorithm>

#include "device/ByteOrder.h"
#include "pagelogic/ShortcutIcons.h"

namespace ui {

namespace {

constexpr std::uint8_t kReleased = 2;

// First and second prompt per side code.
constexpr std::uint32_t kPrompts[4][2] = {{272, 273}, {276, 277}, {274, 275}, {278, 279}};

const dev::TouchPoint* HeldPoint(const dev::TouchPoint* head, std::uint8_t id) {
  for (const dev::TouchPoint* p = head; p != nullptr; p = p->next)
    if (p->id == id && p->status != kReleased) return p;
  return nullptr;
}

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
std::int16_t Held16(std::int32_t v) { return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767)); }

// The sum is formed in 32 bits, so two large edges cannot overflow; 10 and 15 give 12.
std::int16_t Centre(std::int16_t a, std::int16_t b) { return static_cast<std::int16_t>((std::int32_t{a} + b) / 2); }

}  // namespace

IconTargets ListIconTargets(std::uint8_t sideFlags) {
  IconTargets out;
  for (std::uint8_t flag : kSideFlagOrder) {
    if ((sideFlags & flag) == 0) continue;
    IconTarget& t = out.items[out.count++];
    t.side = SideCodeOfFlag(flag);
    t.promptId = {kPrompts[t.side][0], kPrompts[t.side][1]};
  }
  return out;
}

IconSampler::IconSampler(std::uint8_t sideFlags) : m_aTargets(ListIconTargets(sideFlags)) {}

void IconSampler::AddTouchSample(const dev::TouchPoint* head, std::uint8_t deviceIndex, std::uint16_t rangeX,
                                 std::uint16_t rangeY) {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  Sample& s = sample_;
  if (!s.active) {
    if (s.waitForRelease) {
      // A frame may drop a lifted contact instead of reporting it released
      // once: a reading without the finger held also ends the wait.
      if (HeldPoint(head, s.id) == nullptr) s.waitForRelease = false;
      // The reading that ends the wait is dropped too, so a new touch starts with a later reading.
      return;
    }
    for (const dev::TouchPoint* p = head; p != nullptr; p = p->next) {
      if (p->status == kReleased) continue;
      // The first contact in list order that is not released becomes the sample. Its ranges are
      // fixed here; later readings change x and y alone.
      s = Sample{true, true, false, deviceIndex, p->id, rangeX, rangeY, p->x, p->y};
      return;
    }
    return;
  }
  if (deviceIndex != s.deviceIndex) return;
  if (const dev::TouchPoint* p = HeldPoint(head, s.id)) {
    // Moves halfway to the new reading, which damps jitter: 100 followed by 200 and 200 gives 150,
    // then 175.
    s.x = (s.x + p->x) / 2;
    s.y = (s.y + p->y) / 2;
  } else {
    s.active = false;  // the finger was lifted
    s.taken = false;
  }
}

TickOutcome IconSampler::Tick() {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  if (completed_) return TickOutcome::Completed;
  Sample& s = sample_;
  // Lifting the finger early loses the bar's progress but not the step, which the next touch
  // starts again. Without targets the sampler stays here and never completes.
  if (m_nCurrent >= m_aTargets.count || !(s.active && s.taken)) {
    bar_ = 0;
    return TickOutcome::Idle;
  }
  IconTarget& t = m_aTargets.items[m_nCurrent];
  // The bar goes 0, 2, ... 100 over 50 storing ticks; the 51st takes the step, keeping the
  // position the 50th stored.
  if (bar_ <= kBarFull) {
    t.x[t.step] = static_cast<std::uint16_t>(s.x);
    t.y[t.step] = static_cast<std::uint16_t>(s.y);
    bar_ += kBarStep;
    return TickOutcome::Sampling;
  }
  lastRangeX_ = s.rangeX;
  lastRangeY_ = s.rangeY;
  if (t.step == 0) t.step = 1;
  else ++m_nCurrent;
  if (m_nCurrent < m_aTargets.count) {
    bar_ = 0;
    s.active = false;
    s.taken = false;
    s.waitForRelease = true;  // the next touch has to be a new one
    return TickOutcome::NextStep;
  }
  completed_ = true;
  return TickOutcome::Completed;
}

int IconSampler::Bar() const {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  return bar_;
}

// The caller holds the mutex, which is not recursive. After the last step m_nCurrent equals count,
// so the index is held at the last target, whose second prompt stays up.
std::uint32_t IconSampler::PromptLocked() const {
  if (m_aTargets.count == 0) return 0;
  const IconTarget& t = m_aTargets.items[std::min(m_nCurrent, m_aTargets.count - 1)];
  return t.promptId[t.step];
}

std::uint32_t IconSampler::Prompt() const {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  return PromptLocked();
}

bool IconSampler::SampleActive() const {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  return sample_.active;
}

bool IconSampler::WaitingForRelease() const {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  return sample_.waitForRelease;
}

bool IconSampler::Completed() const {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  return completed_;
}

IconTargets IconSampler::Targets() const {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  return m_aTargets;
}

std::uint16_t IconSampler::RangeX() const {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  return lastRangeX_;
}

std::uint16_t IconSampler::RangeY() const {
  const std::lock_guard<std::mutex> lock(m_hSampleMutex);
  return lastRangeY_;
}

cal::IconCalInput BuildIconCalInput(const dev::ButtonRect& block, const IconTarget& target, std::uint16_t rangeX,
                                    std::uint16_t rangeY) {
  cal::IconCalInput in{};
  in.AreaId = block.AreaId;
  in.ButtonPos = block.ButtonPos;
  in.ButtonRow = block.ButtonRow;
  in.ButtonCol = block.ButtonCol;
  in.RectWidth = dev::LoadField(block, &dev::ButtonRect::RectWidth);
  in.RectHeight = dev::LoadField(block, &dev::ButtonRect::RectHeight);
  in.rangeWidth = Held16(rangeX);
  in.rangeHeight = Held16(rangeY);
  in.touchedFirstX = Held16(target.x[0]);
  in.touchedLastX = Held16(target.x[1]);
  in.touchedFirstY = Held16(target.y[0]);
  in.touchedLastY = Held16(target.y[1]);
  // A block with no icons or too many is refused by the maths; the index only stays in the record.
  const int icons = block.ButtonRow * block.ButtonCol;
  // A 2 x 5 block gives index 9; a block without icons gives 0 and one with too many the last
  // slot, so the index stays inside Buttons.
  const std::size_t last = static_cast<std::size_t>(std::clamp(icons - 1, 0, static_cast<int>(kMaxIcons) - 1));
  const dev::ButtonInfo& first = block.Buttons[0];
  const dev::ButtonInfo& lastIcon = block.Buttons[last];
  using BI = dev::ButtonInfo;
  in.nominalFirstX = Centre(dev::LoadField(first, &BI::Left), dev::LoadField(first, &BI::Right));
  in.nominalLastX = Centre(dev::LoadField(lastIcon, &BI::Left), dev::LoadField(lastIcon, &BI::Right));
  in.nominalFirstY = Centre(dev::LoadField(first, &BI::Top), dev::LoadField(first, &BI::Bottom));
  in.nominalLastY = Centre(dev::LoadField(lastIcon, &BI::Top), dev::LoadField(lastIcon, &BI::Bottom));
  return in;
}

void ApplyIconCalibration(const IconTargets& targets, std::uint16_t rangeX, std::uint16_t rangeY,
                          dev::DevConfig& work) {
  work.FunSettings = work.FunSettings | dev::FunBit::CalButton;
  for (std::size_t i = 0; i < targets.count; ++i) {
    const IconTarget& t = targets.items[i];
    if (t.side >= dev::kMaxButtonRects) continue;
    dev::ButtonRect& block = work.ButtonRects[t.side];
    // The input is complete, nominal centres included, before the maths writes into the same
    // block.
    cal::ComputeIconRectCoefficients(BuildIconCalInput(block, t, rangeX, rangeY), block);
  }
}

}  // namespace ui
