// A frame's allowance of work, in steps of about ten instructions.
#pragma once
#include <cstdint>

namespace engine {

// Crowded glass (a palm, a sleeve, things lying on it) can cast more
// Shadows than touches ever do, and the crossing, refinement and ghost
// passes grow with their products. Each engine spends steps as it works and,
// once they are spent, handles the rest of the frame as one whose records
// find no room: the frame ends in bounded time and the next one runs as
// usual.
class FrameSteps {
 public:
  explicit constexpr FrameSteps(std::uint32_t steps) : left_(steps) {}
  constexpr void Spend(std::uint32_t n) { left_ = n < left_ ? left_ - n : 0; }
  constexpr bool Spent() const { return left_ == 0; }
  constexpr std::uint32_t Left() const { return left_; }

 private:
  std::uint32_t left_;
};

// A stage run on its own, outside a frame: no allowance to spend.
inline constexpr std::uint32_t kNoStepLimit = 0xFFFFFFFFu;

}  // namespace engine
