// Engine E's records: its state (the shared core, then its own constants,
// the free-id ring and the cluster records), the scan-group record and the
// cluster state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/ScanSections.h"

namespace engine {
struct Shadow;
}

namespace engine::e {

using engine::Shadow;
// The second family's 76-byte group record.
using ScanGroup = engine::WideningGroup;

#pragma pack(push, 1)
// One cluster of the cluster block: its run of passing frames and its kind.
struct ClusterState {
  Le<std::uint8_t> run;
  Le<std::uint8_t> kind;
};

// The core holds the geometry, the frame clock, the unit constants, the size
// limits (minArea, maxArea), the blocking level (detectionLevel), the quick
// touch-down (sizeSwitch) and the re-touch distance (releasedPointDistance);
// engine E's own fields follow it.
struct EngineState {
  EngineStateCore core;
  Le<std::uint16_t> minShadowWidth;
  Le<std::uint16_t> shadowWidening;
  Le<std::uint16_t> tenUnit;
  Le<std::uint16_t> pathB, pathC, pathE, pathF;
  Le<std::uint16_t> stillDistance;
  Le<std::uint8_t> ringRead, ringFree;
  LeRef<std::uint8_t> ring;  // none when it did not fit
  LeRef<CalAreaB> calAreas;
  Le<std::uint32_t> groupBlock;                     // image offset of the group block: cluster offsets count from it
  Le<std::uint32_t> clusterBlock;                   // image offset of its cluster count; 0 without a sound block
  LeRef<ClusterState> clustersFirst, clustersLast;  // none unless built
};
#pragma pack(pop)

static_assert(sizeof(ClusterState) == 2);
static_assert(offsetof(EngineState, core) == 0);
static_assert(offsetof(EngineState, ringRead) == sizeof(EngineStateCore) + 16);
static_assert(sizeof(EngineState) == 240);

// The core's group slots hold engine E's records.
inline Ref<ScanGroup> FirstGroup(const EngineState& s, int axis) {
  return Ref<ScanGroup>{s.core.firstGroup[axis].Off()};
}

}  // namespace engine::e
