// How the simulated frame writes each series type's image: one row per type
// code. This is the fixture's own account of the forms, kept apart from the
// reader's series traits, so that a wrong row on either side shows as an
// image the reader refuses or misreads instead of agreeing with itself.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

// The section-2 form of the series' beams.
enum class TableForm : std::uint8_t {
  BlockR7A2,   // blocks of 32-bit codes, 8-bit board ids
  BlockR7C1,   // blocks of 32-bit codes, 4-bit board ids
  Entry,       // one entry per beam
  Code,        // one drive pair and a u16 code per beam
  CodeR7J0,    // two spare bytes, then the R7J0 codes
  EntryBlock,  // blocks of long entries
};

// What a series' beam codes name of each end: the width of each address
// field (a board width of 0: the board is not compared) and whether an
// all-ones board id matches any board.
struct EndCode {
  int boardBits, chipBits, channelBits;
  bool boardWildcard;
};
struct CodeRules {
  EndCode emitter, receiver;
  bool namesPart;  // the code says which ring part the end lies in
};

struct SeriesForm {
  TableForm table;
  CodeRules codes;
  bool longGroups;  // section 3 in the long group form, with no cluster block
};

inline std::optional<SeriesForm> FormOf(std::uint8_t seriesType) {
  constexpr SeriesForm kBlockA2{TableForm::BlockR7A2, {{8, 5, 3, true}, {8, 5, 3, true}, false}, false};
  constexpr SeriesForm kBlockC1{TableForm::BlockR7C1, {{4, 3, 3, false}, {4, 3, 3, false}, false}, false};
  // The receiver lies on the board facing the emitter (all ones: any), chip 0.
  constexpr SeriesForm kCode{TableForm::Code, {{3, 3, 7, false}, {8, 0, 3, true}, false}, false};
  constexpr SeriesForm kCodeJ0{TableForm::CodeR7J0, {{0, 5, 3, false}, {0, 3, 3, false}, false}, false};
  constexpr SeriesForm kEntryBlock{TableForm::EntryBlock, {{3, 3, 3, false}, {3, 3, 3, false}, true}, true};
  constexpr SeriesForm kEntry{TableForm::Entry, {{4, 4, 3, false}, {4, 4, 3, false}, false}, false};
  constexpr auto kForms = std::to_array<std::optional<SeriesForm>>({
      std::nullopt,  // 0: no series
      kBlockA2,      // 1 R7A2
      kBlockC1,      // 2 R7C1
      kCode,         // 3 R7D1
      kEntryBlock,   // 4 R7E1
      kCode,         // 5 R7F1
      kEntryBlock,   // 6 R7E2
      kBlockA2,      // 7 R7G0
      kEntry,        // 8 R8A1
      kCodeJ0,       // 9 R7J0
  });
  return seriesType < kForms.size() ? kForms[seriesType] : std::nullopt;
}

}  // namespace sim
