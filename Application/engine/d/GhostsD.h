// Engine D's touch point of a TouchCandidate and the scan mode it asks the
// device for in the next frame.
#pragma once
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/ScanSections.h"
#include "engine/d/StateD.h"

namespace engine::d {

#pragma pack(push, 1)
struct TouchPointD {
  Le<std::int16_t> x, y;
  Le<std::int16_t> width, height;  // of the box
  Le<std::uint32_t> area;
};
#pragma pack(pop)
static_assert(sizeof(TouchPointD) == 12);

// The deep-beam test of the ghost stage: beams above 76 under the closed
// Shadows a Candidate alone holds (DeepBeamD.cpp instantiates it).
struct DeepD {
  static constexpr std::uint8_t kDeepDegree = 76;
  static constexpr bool kDeepOwnClosedOnly = true;
  // A Shadow starts at its first 16-byte beam entry; the index is the u16 at +14.
  static constexpr std::uint32_t kBeamEntryBytes = longform::kEntry;
  static constexpr std::uint32_t kBeamIndexAt = longform::kIndexAt;
  static constexpr std::uint16_t kBeamIndexMask = 0xFFFF;
};

// The crossings of the centre lines of the Shadows the Candidate alone
// holds, weighted with the box centre, then pulled toward a border the box
// reaches; false when no two lines cross inside the box.
bool ComputeTouchPoint(const Candidate& c, TouchPointD& p, EngineState& st);
// The groups of the next frame: rotating base sets without a touch, fewer
// groups where touches are well covered, all of them unless a Track moves fast.
void ChooseScanMode(EngineState& st);
// The beams under the used Shadows of the taken groups keep their references.
void MarkBeamsUsed(EngineState& st, const std::uint8_t* image);

}  // namespace engine::d
