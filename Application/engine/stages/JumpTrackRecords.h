// The records and Track states the third family's copies D, F and G share.
#pragma once
#include <cstdint>

#include "engine/kernel/Record.h"

namespace engine {

// The Track states and flags.
namespace jump_track {
inline constexpr std::uint8_t kNew = 0;
inline constexpr std::uint8_t kSeen = 1;
inline constexpr std::uint8_t kConfirmed = 2;  // waiting for an id
inline constexpr std::uint8_t kDown = 3;       // with an id
inline constexpr std::uint8_t kLifted = 4;     // 4-6: lifted by the tracker
inline constexpr std::uint8_t kReleased = 7;   // 7-9
inline constexpr std::uint8_t kDropped = 255;
inline constexpr std::uint8_t kNoId = 0;
inline constexpr std::uint32_t kTouching = 0x0001;
inline constexpr std::uint32_t kConfirmedNow = 0x4000;
inline constexpr std::uint32_t kLeftAnchor = 0x8000;
inline constexpr std::uint8_t kNoHistory = 255;   // the output filter not started
inline constexpr std::uint8_t kJumpWaits = 0x80;  // in the history count: an output jump waits
inline constexpr std::uint8_t kIncomplete = 64;   // a path node's flags byte from here on
}  // namespace jump_track

#pragma pack(push, 1)
// A cell of a list of records (a cluster's members, a Track's rectangles).
struct ListCell {
  Le<std::uint32_t> item;
  LeRef<ListCell> next;
};

// The path node of copies F and G (12 bytes): one raw position, how long it
// stood and over how many frames.
struct PathNode {
  Le<std::int16_t> x, y;
  Le<std::uint16_t> duration;
  Le<std::uint8_t> flags;   // the Track's flags byte when made
  Le<std::uint8_t> repeat;  // frames merged into it
  LeRef<PathNode> next;
};
#pragma pack(pop)
static_assert(sizeof(ListCell) == 8);
static_assert(sizeof(PathNode) == 12);

}  // namespace engine
