// The strict reader of a scan-pattern image (the bytes of a QSP file or of
// the device's scan-pattern reply) into the sensor model. Every test refuses
// the whole image; nothing is repaired. On refusal the model keeps what was
// built so far, until the next load clears it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/kernel/ScanPatternImage.h"
#include "sensor/SensorModel.h"

namespace sensor {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kImageHeadSize = sizeof(scanimage::ImageHead);
inline constexpr std::size_t kDeviceHeadMinSize = 85;
inline constexpr std::uint8_t kImageFormat = scanimage::kFormat;

// The whole load: head and section bounds, section 1, ring, geometry and
// positions, series type, section 2 by its series, section 3. Clears `m` first.
bool LoadScanPattern(Bytes image, ScanPattern& m);

// Section 1 into m.head (then ValidateDeviceHead).
bool ReadDeviceHead(Bytes section, ScanPattern& m);
bool ValidateDeviceHead(const DeviceHead& head);

// Section-2 readers, one per BeamTableForm; each makes the beams and sets
// the frame length.
bool ReadBeamTable(Bytes section, ScanPattern& m);      // BlockR7A2
bool ReadBeamTableR7C1(Bytes section, ScanPattern& m);  // BlockR7C1
bool ReadBeamTableR7D1(Bytes section, ScanPattern& m);  // Code
bool ReadBeamTableR7J0(Bytes section, ScanPattern& m);  // CodeR7J0
bool ReadBeamTableR7E1(Bytes section, ScanPattern& m);  // EntryBlock
bool ReadBeamTableR8A1(Bytes section, ScanPattern& m);  // EntryR8A1
// The reader of the model's series (its traits' form); false for none.
bool ReadBeamTableOfSeries(Bytes section, ScanPattern& m);

// Section 3: the scan groups, then DropUngroupedBeams.
bool ReadScanGroups(Bytes section, ScanPattern& m);

}  // namespace sensor
