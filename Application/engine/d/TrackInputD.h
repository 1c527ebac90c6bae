// What engine D's tracker reads of the frame's localisation: the candidate
// record and the touch point record a finished TouchCandidate points to.
#pragma once
#include <cstdint>

#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"

namespace engine::d {

struct TouchPointD;

#pragma pack(push, 1)
// A TouchCandidate is a finished Candidate: its area word points to its
// touch point, and its two list words, emptied by then, hold the tracker's
// pair list and assigned pair.
struct CandidateD {
  Le<std::uint8_t> misses;  // bits 6 and 7: found on one axis only
  Le<std::uint8_t> strong;
  Le<std::uint8_t> exclusive;
  Le<std::uint8_t> marks;
  LeRef<Polygon> polygon;
  Le<std::uint32_t> area;    // a TouchCandidate: its TouchPointD
  Le<std::uint32_t> shadows;  // a TouchCandidate: its pair list
  Le<std::uint32_t> pieces;   // a TouchCandidate: its assigned pair
  LeRef<CandidateD> next;
};

struct TouchPointD {
  Le<std::int16_t> x, y;
  Le<std::int16_t> width, height;
  Le<std::uint32_t> area;
};
#pragma pack(pop)

static_assert(sizeof(CandidateD) == 24);
static_assert(sizeof(TouchPointD) == 12);

}  // namespace engine::d
