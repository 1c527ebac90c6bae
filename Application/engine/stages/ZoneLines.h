// The zone grid's columns and rows as lines with a flag byte each: a column
// is read from its cell in the first row, a row from its cell in the first
// column (the third family's cells: a column flag, a row flag and the image
// offset of the cell's record).
#pragma once
#include <cstdint>

#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/EngineState.h"

namespace engine {

template <typename Cell>
class ZoneLinesOf {
 public:
  ZoneLinesOf(EngineStateCore& s, const std::uint8_t* image)
      : a_(StateArena(s)),
        image_(image),
        flags_(Ref<std::uint8_t>(s.zoneFlagsFirst).off),
        flagsEnd_(Ref<std::uint8_t>(s.zoneFlagsEnd).off),
        cellsAt_(Ref<std::uint8_t>(s.zoneCellsFirst).off),
        columns_(s.zoneColumns),
        rows_(s.zoneRows) {}
  // False without a zone grid.
  bool Ready() const { return flags_ != 0 && cellsAt_ != 0; }
  void ClearFlags() {
    for (std::uint32_t at = flags_; at < flagsEnd_; ++at) a_.Base()[at] = 0;
  }
  std::int32_t Count(int axis) const { return axis == 0 ? columns_ : rows_; }
  std::uint8_t& Flag(int axis, std::int32_t i) {
    const Cell& c = CellOf(axis, i);
    return *a_.At(axis == 0 ? Ref<std::uint8_t>(c.columnFlag) : Ref<std::uint8_t>(c.rowFlag));
  }
  // The line's x range (a column) or y range (a row).
  void Range(int axis, std::int32_t i, std::int32_t& from, std::int32_t& to) const {
    // The reader checked that every cell's record lies inside the table block.
    const auto& rec = *reinterpret_cast<const scanimage::ZoneCellRecord*>(
        image_ + static_cast<std::uint32_t>(CellOf(axis, i).record));
    from = static_cast<std::int16_t>(axis == 0 ? rec.left : rec.top);
    to = static_cast<std::int16_t>(axis == 0 ? rec.right : rec.bottom);
  }

 private:
  const Cell& CellOf(int axis, std::int32_t i) const {
    const auto* cells = reinterpret_cast<const Cell*>(a_.Base() + cellsAt_);
    return cells[axis == 0 ? i : i * columns_];
  }

  EngineArena& a_;
  const std::uint8_t* image_;
  const std::uint32_t flags_, flagsEnd_, cellsAt_;
  const std::int32_t columns_, rows_;
};

}  // namespace engine
