// What a series type changes outside its engine, one row per type. The
// sensor model, its reader, the view and the verdict read these rows; none of
// them names a series type itself.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sensor {

// The series type code of the scan pattern's device head (byte 13 of
// section 1). The head keeps whatever byte it read; a code without a row
// reads the Unknown row.
enum class SeriesType : std::uint8_t {
  Unknown = 0,
  R7A2 = 1,
  R7C1 = 2,
  R7D1 = 3,
  R7E1 = 4,
  R7F1 = 5,
  R7E2 = 6,
  R7G0 = 7,
  R8A1 = 8,
  R7J0 = 9,
};

// The section-2 form each series writes its beams in; each has its reader.
enum class BeamTableForm : std::uint8_t {
  None,        // no reader: the image is refused
  BlockR7A2,   // blocks of 32-bit codes, 8-bit board ids
  BlockR7C1,   // blocks of 32-bit codes, 4-bit board ids
  Code,        // one drive pair, then a u16 code per beam
  CodeR7J0,    // two spare bytes, then the codes; addresses must be unique
  EntryBlock,  // blocks of long entries naming both ends
  EntryR8A1,   // one entry per beam
};

// How a node's board position becomes its chip, channel and role.
enum class Numbering : std::uint8_t {
  None,                 // no address: every node a receiver without one
  SecondPartEmits,      // eight channels a chip; the ring's second part emits
  SixPerReceiver,       // like it, with six receivers a chip
  EveryEighthReceives,  // one part; every eighth element receives
  ByFrameSize,          // one part; chips by frame size and board id
  BoardVariant,         // the board id's high nibble names the board's variant
};

// Which way a board's elements count from its number.
enum class BoardOrder : std::uint8_t {
  Ascending,
  SecondPartReversed,  // the ring's second part counts down
  Reversed,
};

// Which board label carries the USB mark.
enum class UsbLabel : std::uint8_t { None, Last, First };

struct SeriesTraits {
  SeriesType type = SeriesType::Unknown;  // the row's own code: rows stand in code order
  std::string_view name;                  // ASCII: the caption's and the simulated frame's series name
  // A frame's reading of one beam.
  std::uint8_t readingBytes = 0;  // 1, or 2 (little-endian); 0: no reading is read
  bool zeroIsUnmeasured = false;  // a zero byte means the beam was not measured
  // The engine's beam states: 6 bytes with a 16-bit reference, else 4.
  bool wideBeamStates = false;
  BeamTableForm beamTable = BeamTableForm::None;
  Numbering numbering = Numbering::None;
  BoardOrder boardOrder = BoardOrder::SecondPartReversed;
  // A node's beam list sorts by the signed distance, else by its size.
  bool signedBeamKey = false;
  // The head's odd-element flags disable every other element of a side.
  bool oddElementFlags = false;
  // Receivers are kept at least six elements apart where they can be.
  bool thinsReceivers = false;
  // Cells of the zone grid; 0: no grid.
  std::uint8_t zoneCells = 0;
  // The engine reads section 3 more strictly (short groups only, a sub-beam
  // run only after a full step, at most zoneCells zone records), and so
  // does the reader.
  bool strictGroups = false;
  UsbLabel usbLabel = UsbLabel::None;
  char defaultConfigLetter = 'A';  // the configuration an engine gets without one
};

// Indexed by the type code; row 0 is Unknown.
inline constexpr auto kSeriesTraits = std::to_array<SeriesTraits>({
    {.type = SeriesType::Unknown, .name = "R7??"},
    {.type = SeriesType::R7A2,
     .name = "R7A2",
     .readingBytes = 1,
     .zeroIsUnmeasured = true,
     .beamTable = BeamTableForm::BlockR7A2,
     .numbering = Numbering::SecondPartEmits,
     .oddElementFlags = true,
     .zoneCells = 28,
     .usbLabel = UsbLabel::Last},
    {.type = SeriesType::R7C1,
     .name = "R7C1",
     .readingBytes = 1,
     .zeroIsUnmeasured = true,
     .beamTable = BeamTableForm::BlockR7C1,
     .numbering = Numbering::SecondPartEmits,
     .oddElementFlags = true,
     .zoneCells = 28,
     .usbLabel = UsbLabel::Last},
    {.type = SeriesType::R7D1,
     .name = "R7D1",
     .readingBytes = 1,
     .beamTable = BeamTableForm::Code,
     .numbering = Numbering::EveryEighthReceives,
     .boardOrder = BoardOrder::Ascending,
     .defaultConfigLetter = 'D'},
    {.type = SeriesType::R7E1,
     .name = "R7E1",
     .readingBytes = 1,
     .zeroIsUnmeasured = true,
     .beamTable = BeamTableForm::EntryBlock,
     .numbering = Numbering::BoardVariant,
     .boardOrder = BoardOrder::Reversed,
     .zoneCells = 128,
     .usbLabel = UsbLabel::First},
    {.type = SeriesType::R7F1,
     .name = "R7F1",
     .readingBytes = 2,
     .wideBeamStates = true,
     .beamTable = BeamTableForm::Code,
     .numbering = Numbering::EveryEighthReceives,
     .boardOrder = BoardOrder::Ascending},
    {.type = SeriesType::R7E2,
     .name = "R7E2",
     .readingBytes = 1,
     .zeroIsUnmeasured = true,
     .beamTable = BeamTableForm::EntryBlock,
     .numbering = Numbering::BoardVariant,
     .boardOrder = BoardOrder::Reversed,
     .oddElementFlags = true,
     .thinsReceivers = true,
     .zoneCells = 128,
     .usbLabel = UsbLabel::First},
    {.type = SeriesType::R7G0,
     .name = "R7G0",
     .readingBytes = 1,
     .zeroIsUnmeasured = true,
     .beamTable = BeamTableForm::BlockR7A2,
     .numbering = Numbering::SecondPartEmits,
     .oddElementFlags = true,
     .zoneCells = 28,
     .strictGroups = true,
     .usbLabel = UsbLabel::Last},
    {.type = SeriesType::R8A1,
     .name = "R8A1",
     .readingBytes = 1,
     .zeroIsUnmeasured = true,
     .beamTable = BeamTableForm::EntryR8A1,
     .numbering = Numbering::SixPerReceiver,
     .oddElementFlags = true,
     .zoneCells = 128},
    {.type = SeriesType::R7J0,
     .name = "R7J0",
     .readingBytes = 1,
     .beamTable = BeamTableForm::CodeR7J0,
     .numbering = Numbering::ByFrameSize,
     .signedBeamKey = true},
});
inline constexpr std::size_t kSeriesTypeCount = kSeriesTraits.size();

// The row of `type`; the Unknown row for a code past the table.
constexpr const SeriesTraits& TraitsOf(SeriesType type) {
  const auto code = static_cast<std::size_t>(type);
  return kSeriesTraits[code < kSeriesTypeCount ? code : 0];
}

// A code the table has a row for, other than Unknown.
constexpr bool IsKnownSeries(SeriesType type) {
  const auto code = static_cast<std::size_t>(type);
  return code >= 1 && code < kSeriesTypeCount;
}

// A new row that leaves out what every series must say stops the build.
constexpr bool RowsComplete() {
  for (std::size_t code = 1; code < kSeriesTypeCount; ++code) {
    const SeriesTraits& t = kSeriesTraits[code];
    if (static_cast<std::size_t>(t.type) != code || t.name.empty() || (t.readingBytes != 1 && t.readingBytes != 2) ||
        t.beamTable == BeamTableForm::None)
      return false;
    if (t.strictGroups && t.zoneCells == 0) return false;
  }
  return true;
}
static_assert(RowsComplete());

}  // namespace sensor
