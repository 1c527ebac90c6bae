// Writes a scan-pattern image from a series description: the image head,
// section 1 (device head and board triplets), section 2 in the series' form
// (SeriesForms.h: blocks of u32 codes, entries of two words, or a u16 code
// table) and section 3 (geometry head in device units, cosine and angle
// tables, one zone-cell record per cell, the scan groups in the short form,
// or the long form with band edges, and a beam-cluster block when the
// description has clusters).
#pragma once
#include <cstdint>
#include <vector>

#include "sim/SeriesDescription.h"

namespace sim {

// Empty when the description's series has no section-2 writer here, or when
// its addresses or sizes do not fit the series' code fields and the image's
// own fields (a code that aliases another element, or a type-3 or type-5
// beam whose receiver is not on the board facing its emitter, is never
// written).
std::vector<std::uint8_t> BuildScanPattern(const SeriesDescription& desc);

// The tables the engines look angles and lengths up in.
std::uint16_t CosineEntry(int degrees);      // round(16384 cos k°), k = 0..45
std::uint8_t AngleIndexEntry(int ratio256);  // round(atan(r / 256) in degrees), r = 0..251

}  // namespace sim
