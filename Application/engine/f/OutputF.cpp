/*
 * Runs the touch output by building a short-lived Filter over the State, image and display list
 * for each call and handing the Track to it. Nothing may be kept in the Filter between calls; what
 * lasts lives in the Track and the State. OutputF.h is included for the template bodies of the
 * layout's step hooks, which the Filter needs where it is instantiated.
 */
#include "engine/f/OutputF.h"

#include "engine/f/EngineF.h"
#include "engine/f/PoliciesF.h"

namespace engine::f {

namespace {
using Filter = PathFilterOf<TrackLayoutF>;
}  // namespace

void EngineF::FilterPoints(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter(s, image, list).FilterPoints();
  // Drawn after filtering, so the crosses show this frame's output.
  if (list != nullptr) DrawTracks(s, *list);
}
void EngineF::EmitOutputPoint(std::int32_t x, std::int32_t y, TrackF& t, State& s, drawing::DisplayList* list) {
  // No image is passed, so nothing reached from emitting a point may read it.
  Filter(s, nullptr, list).EmitOutputPoint(x, y, t);
}
// TrackLayoutF::OutputStep supplies the step. With limit 6, px = 10, qx = 0 and sx = 1 on a level
// line, qx moves to 4 and sx to 2; a held Track then emits a second point at 3.
void EngineF::ApplyOutputStep(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter(s, image, list).ApplyOutputStep(t);
}
void EngineF::FilterStep(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter(s, image, list).FilterStep(t);
}
void EngineF::CatchUp(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter(s, image, list).CatchUp(t);
}
void EngineF::CheckJumpPoint(const PathNodeF& node, TrackF& t, State& s, const std::uint8_t* image,
                             drawing::DisplayList* list) {
  Filter(s, image, list).CheckJumpPoint(node, t);
}
void EngineF::FeedPathNode(const PathNodeF& node, TrackF& t, State& s, const std::uint8_t* image,
                           drawing::DisplayList* list) {
  Filter(s, image, list).FeedPathNode(node, t);
}
void EngineF::ContinueOutput(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter(s, image, list).ContinueOutput(t);
}
void EngineF::StartOutput(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter(s, image, list).StartOutput(t);
}
void EngineF::ReleaseOutput(TrackF& t, State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  Filter(s, image, list).ReleaseOutput(t);
}

}  // namespace engine::f
