// An engine's stages over engine B's strip of hand-written groups (engines E
// and F): every beam word and degree cleared after Create, beams painted by
// hand, and a group's Shadows as edges to compare.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ImageB.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/EngineTypes.h"
#include "support/CraftedCandidates.h"

namespace imageb {

inline constexpr std::uint32_t kStable = 0xC0000000u;
inline constexpr std::uint32_t kUnstable = 0xE0000000u;

struct Edges {
  std::int16_t low1, low2, high1, high2;
  std::uint8_t flags;
  std::uint16_t count;
  bool operator==(const Edges&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Edges& e) {
  return o << "{" << e.low1 << ", " << e.low2 << ", " << e.high1 << ", " << e.high2 << ", 0x" << std::hex
           << int(e.flags) << std::dec << ", " << e.count << "}";
}

inline void ExpectEdges(const std::vector<Edges>& got, const std::vector<Edges>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << what << " #" << i;
}

// Engine: a SmallEngine with its Configure (the engine's test fixture).
template <typename Engine>
struct StripStages : Engine {
  explicit StripStages(const Layout& l) {
    this->image = Image(l);
    EXPECT_EQ(this->Create(), 0);
    this->St().core.frameData = engine::Ref<std::uint8_t>(this->h.current->data);
    for (std::uint32_t b = 0; b < this->St().core.totalBeams; ++b) {
      this->SetWord(b, 0);
      Data()[b] = 0;
    }
  }
  std::uint8_t* Data() { return this->Arena().At(engine::Ref<std::uint8_t>(this->St().core.frameData)); }
  engine::EngineStateCore& Core() { return this->St().core; }
  // From beam `first` on: '#' stable blocked, 'u' unstable blocked, '.' clear;
  // blocked beams get degree 128, clear ones 0.
  void Paint(std::uint32_t first, const std::string& beams, const std::vector<std::pair<int, int>>& degrees = {}) {
    for (std::size_t i = 0; i < beams.size(); ++i) {
      const char c = beams[i];
      this->SetWord(first + static_cast<std::uint32_t>(i), c == '#' ? kStable : c == 'u' ? kUnstable : 0);
      Data()[first + i] = (c == '#' || c == 'u') ? 128 : 0;
    }
    for (const auto& [beam, degree] : degrees)
      Data()[first + static_cast<std::uint32_t>(beam)] = static_cast<std::uint8_t>(degree);
  }
  engine::Polygon* Rect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    return support::RectPolygon(Core(), x0, y0, x1, y1);
  }
};

}  // namespace imageb
