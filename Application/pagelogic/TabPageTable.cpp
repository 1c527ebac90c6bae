/*
 * Tests a tab mask against each row's bit and returns the matching row numbers; 0x05 gives 0 and
 * 2.
 */
#include "pagelogic/TabPageTable.h"

namespace ui {

std::vector<std::size_t> RowsForTabMask(std::uint8_t tabMask) {
  static constexpr TabPageTable kRows = EmptyTabPageTable();
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < kRows.size(); ++i)
    if (tabMask & kRows[i].maskBit) rows.push_back(i);
  return rows;
}

}  // namespace ui
