// The six pages of the main dialog, in tab order, and which of them a tab mask creates.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace ui {

class TabPage;

struct TabPageInfo {
  std::int32_t insertPos;
  std::int32_t templateId;
  std::int32_t captionId;
  TabPage* page;  // owned by the table's user; the main dialog deletes it
  std::uint8_t maskBit;
  std::uint8_t created;
};

constexpr std::size_t kTabPageCount = 6;
using TabPageTable = std::array<TabPageInfo, kTabPageCount>;

enum TabRow : std::size_t { kRowCalibration, kRowDiagnosis, kRowAdvanced, kRowConfiguration, kRowStatus, kRowAbout };

// The rows with no page objects yet.
constexpr TabPageTable EmptyTabPageTable() {
  return {{
      {0, 137, 143, nullptr, 0x01, 0},
      {1, 131, 144, nullptr, 0x02, 0},
      {3, 138, 145, nullptr, 0x04, 0},
      {4, 132, 146, nullptr, 0x08, 0},
      {5, 139, 147, nullptr, 0x10, 0},
      {6, 136, 148, nullptr, 0x20, 0},
  }};
}

// Row numbers of the pages a tab mask creates, in tab order.
std::vector<std::size_t> RowsForTabMask(std::uint8_t tabMask);

}  // namespace ui
