// The compact wire image of a DevConfig: a 28-byte head, the used calibration
// and touch rectangles, then tagged fields (short form {tag, L8} below 0x80,
// long form {tag, L16} from 0x80) in the order 1, 4, 2, 3, 0x80, 0x81.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/DevConfig.h"

namespace dev {

inline constexpr std::uint8_t kImageMarker = 0xB2;
inline constexpr std::size_t kImageHeadSize = 28;

enum ImageTag : std::uint8_t {
  TagErrorLimits = 1,
  TagDeadContacts = 2,
  TagIdentify = 3,
  TagMaxContacts = 4,
  TagButtonRects = 0x80,
  TagBackup = 0x81,
};

// Largest image the encoder can produce (every count and name at its bound).
inline constexpr std::size_t kMaxImageSize = 16384;

// Returns the image length; writes the image to `out` when it is not null
// (the buffer must hold that many bytes). Counts, sides and names beyond what
// the record can hold are clamped, so the image always decodes.
int EncodeDevConfig(const DevConfig& cfg, std::uint8_t* out);

// Returns -1 for a malformed image, 0 when the marker is not 0xB2, the total
// length from the head when `cfg` is null (3 bytes suffice), else 15728 after
// decoding into `cfg`, which the caller clears first. Reads no byte beyond
// min(avail, the image's own total length).
int DecodeDevConfig(const std::uint8_t* image, std::size_t avail, DevConfig* cfg);

// True when `entry` (one of cfg's icon entries) needs no pool name of its
// own: a key combination, or a message entry whose name equals that of an
// earlier message entry.
bool IsIconNameShared(const DevConfig& cfg, const ButtonInfo& entry);

// Byte offset of the first even position in the pool where `nameBytes` bytes
// of `name` (with its 0 unit) match, or -1.
int FindInStringPool(const std::uint8_t* pool, std::size_t poolSize, const char16_t* name, std::size_t nameBytes);

}  // namespace dev
