// What the engine host and the engines exchange: result codes, the frame
// pair and the handle layouts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"

namespace drawing {
class DisplayList;  // what ProcessFrame draws into
}

namespace engine {

namespace result {
inline constexpr std::uint8_t kOk = 0;
inline constexpr std::uint8_t kBadMarker = 3;  // scan-pattern marker wrong
inline constexpr std::uint8_t kMalformed = 4;  // scan pattern malformed
inline constexpr std::uint8_t kNoMemory = 5;   // work buffer exhausted
inline constexpr std::uint8_t kParamsMarker = 101;
inline constexpr std::uint8_t kParamsInvalid = 102;
inline constexpr std::uint8_t kParamsCounts = 103;
inline constexpr std::uint8_t kParamsNoRoom = 104;
inline constexpr std::uint8_t kNoCandidateA = 105;
inline constexpr std::uint8_t kNoCandidateH = 106;
inline constexpr std::uint8_t kMostlyDark = 107;
}  // namespace result

inline constexpr std::uint8_t kFrameMarker = 0x7B;

#pragma pack(push, 1)
// A frame: this head, then one intensity byte per beam.
struct EngineFrame {
  Le<std::uint8_t> marker;
  Le<std::uint8_t> scanMode;
  Le<std::uint16_t> beamCount;
  Le<std::uint32_t> timeStamp;
  Le<std::uint32_t> status[4];
  LeRef<std::uint8_t> data;  // the intensity bytes after this head
};
#pragma pack(pop)
static_assert(sizeof(EngineFrame) == 28);
static_assert(offsetof(EngineFrame, beamCount) == 2);
static_assert(offsetof(EngineFrame, timeStamp) == 4);
static_assert(offsetof(EngineFrame, status) == 8);
static_assert(offsetof(EngineFrame, data) == 24);

inline std::uint8_t* FrameBytes(EngineFrame* f) { return reinterpret_cast<std::uint8_t*>(f) + sizeof(EngineFrame); }

// StatusWord: bits 29-31 the scan level, bits 1-28 the zone cells.
namespace status_word {
inline constexpr std::uint32_t kLevelMask = 0xE0000000u;
inline constexpr std::uint32_t kZoneMask = 0x1FFFFFFEu;
inline constexpr std::uint32_t kAllCellsLevel0 = 0x1FFFFFFEu;
inline constexpr std::uint32_t kEverything = 0xFFFFFFFFu;
inline constexpr std::uint32_t kAllCellsLevel0Bit0 = 0x1FFFFFFFu;
}  // namespace status_word

// The host's large handle layout (engine A and the other large-layout engines).
struct EngineHandleLarge {
  std::uint8_t engineBytes[8];
  std::uint8_t deviceByte32;
  std::uint8_t deviceByte33;
  std::uint8_t maxTouches;
  std::uint8_t section2Head[4];  // bytes 0-3 of the section-2 head
  std::uint8_t flags;            // bit 0: an extra word block per section-2 block
  const std::uint8_t* image;
  std::int32_t imageLength;  // the image buffer's length; nothing past it is read
  std::uint8_t* tail;        // the handle's own last 64 bytes
  void* state;
  const std::uint8_t* params;
  std::int32_t paramsLength;  // the parameter block buffer's length
  EngineFrame* current;
  EngineFrame* spare;
  std::uint32_t blockRecords;  // buffer offset of the section-2 block records
  std::uint8_t tailBytes[64];
};

// The handle layout of engine H.
struct EngineHandleH {
  std::uint8_t maxTouches;
  std::uint8_t section2Head[3];  // bytes 1-3 of the section-2 head
  std::uint8_t engineBytes[12];
  const std::uint8_t* image;
  std::int32_t imageLength;  // the image buffer's length; nothing past it is read
  std::uint32_t block64;     // buffer offset of the 64-byte block
  void* state;
  const std::uint8_t* params;
  std::int32_t paramsLength;  // the parameter block buffer's length
  EngineFrame* current;
  EngineFrame* spare;
  std::uint8_t reserveCount;     // 64-byte reserve blocks (low 8 bits of the count)
  std::uint32_t reserve;         // buffer offset of the reserve
  std::uint32_t firstBlockHead;  // image offsets into section 2
  std::uint32_t firstBeamEntry;
};

// The host's small handle layout (engines B, E and F, which have no FeedFrame).
struct EngineHandleSmall {
  std::uint8_t engineBytes[8];
  std::uint8_t deviceByte32;
  std::uint8_t deviceByte33;
  std::uint8_t maxTouches;
  std::uint8_t engineByte;
  const std::uint8_t* image;
  std::int32_t imageLength;  // the image buffer's length; nothing past it is read
  std::uint8_t* tail;        // the handle's own last 64 bytes
  void* state;
  std::uint8_t section2Head[2];    // section 2's two head bytes, kept for the host
  std::uint16_t section2Words[2];  // a four-byte head's first two bytes, one a word
  std::uint32_t beamList;          // image offset of the section-2 beam list
  const std::uint8_t* params;
  std::int32_t paramsLength;  // the parameter block buffer's length
  EngineFrame* current;
  EngineFrame* spare;
  std::uint8_t tailBytes[64];
};

}  // namespace engine
