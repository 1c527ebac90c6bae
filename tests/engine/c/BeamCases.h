// One beam through a policy's TrackBeam against the word and degree written
// by hand: the rule tables of engines C and D.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

#include "engine/stages/BeamTracker.h"

namespace beamcases {

// A beam word from its fields.
constexpr std::uint32_t Word(std::uint32_t ref, std::uint32_t floor, std::uint32_t counter, std::uint32_t flags) {
  return flags | counter << 16 | floor << 8 | ref;
}

struct BeamCase {
  const char* name;
  std::uint32_t word;
  std::int32_t reading;
  engine::BeamContext context;
  std::uint32_t want;
  std::uint8_t degree;
};

template <typename P>
void ExpectBeamCase(const BeamCase& c) {
  const engine::BeamOutcome out = engine::TrackBeam<P>(c.word, c.reading, c.context);
  EXPECT_EQ(out.word, c.want) << std::hex << out.word;
  EXPECT_EQ(out.degree, c.degree);
}

}  // namespace beamcases
