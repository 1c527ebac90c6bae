// Engine D's point filter: each Track's raw path points into output points.
// Unreliable points wait a short latency window, the last four are smoothed,
// a touch near its start is averaged inside a dead band that shrinks with
// speed, and the output follows quadratic curves to the moving target; a
// quick re-tap snaps to the remembered tap.
#pragma once
#include <cstdint>

#include "engine/d/StateD.h"
#include "engine/d/TrackD.h"

namespace drawing {
class DisplayList;
}

namespace engine::d {

inline constexpr std::uint16_t kLatencyMs = 40;    // unreliable points wait at most this long
inline constexpr std::uint16_t kStartWaitMs = 50;  // before the first of them starts the filter
inline constexpr std::uint16_t kStillAverageMs = 100;
inline constexpr std::uint16_t kStillAveragePoints = 60;

// The filter's view of one frame: the state, the image's tables for the
// vector lengths, the drawing.
struct FilterFrameD {
  EngineState& s;
  const std::uint8_t* image;
  drawing::DisplayList* list;
};

void EmitPoint(FilterFrameD& f, TrackD& t, std::int32_t x, std::int32_t y);
void AdvanceCurve(FilterFrameD& f, TrackD& t, std::int32_t step);
void UpdateCurve(FilterFrameD& f, TrackD& t, std::int32_t x, std::int32_t y);
void AverageStart(FilterFrameD& f, TrackD& t, std::int32_t x, std::int32_t y);
void SmoothPoint(FilterFrameD& f, TrackD& t, std::int32_t x, std::int32_t y, std::uint16_t interval);
void FinishTouch(FilterFrameD& f, TrackD& t);
// Every Track's path; then each Track in state 3 or more off the icons points
// (listOrRects) to this frame's first output point.
void FilterPoints(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
// Level 2 or more, per Track: crosses at the running curve's three points,
// at a pending jump's prediction and at the base position.
inline constexpr std::uint32_t kCurveEndColour = 0xFF0000FFu;
inline constexpr std::uint32_t kCurveControlColour = 0xFFFFFF00u;
inline constexpr std::uint32_t kJumpColour = 0xFF00FFFFu;
void DrawPointMarks(EngineState& s, drawing::DisplayList* list);

}  // namespace engine::d
