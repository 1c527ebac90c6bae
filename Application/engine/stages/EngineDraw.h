// The engines' diagnostic picture of a frame in the display list: zone
// cells, touch rectangles and the Shadows of the groups the candidate stage
// takes up. Each step draws nothing below its detail level.
#pragma once
#include <concepts>
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/ShadowExtract.h"

namespace engine {

namespace colour {
inline constexpr std::uint32_t kDeviceCell = 0xD0FFFF00u;
inline constexpr std::uint32_t kDeviceAndResultCell = 0xD000FF00u;
inline constexpr std::uint32_t kOwnCell = 0x50A0A0A0u;
inline constexpr std::uint32_t kTouchRect = 0xFF00FF00u;
inline constexpr std::uint32_t kShadowWeak2 = 0x9FFF0000u;
inline constexpr std::uint32_t kShadow2 = 0x9F000000u;
inline constexpr std::uint32_t kShadowWeak = 0x1FFF0000u;
inline constexpr std::uint32_t kShadow = 0x1F000000u;
inline constexpr std::uint32_t kOpenEnd = 0x08FF0000u;
}  // namespace colour

// Level 4: the zone cells re-derived from the active area, in the device or
// own zone mask's colour (engine A's form). L is the engine's layout: its
// State and Cell (with its mask bit), Core(state), and the state's
// DeviceZoneMask and OwnZoneMask.
template <typename L>
void DrawZoneGridCells(const typename L::State& st, drawing::DisplayList& list) {
  const EngineStateCore& s = L::Core(st);
  if (list.detailLevel != 4 || !Ref<std::uint8_t>(s.zoneCellsFirst)) return;
  const auto* cells = reinterpret_cast<const typename L::Cell*>(reinterpret_cast<const std::uint8_t*>(&s) -
                                                                static_cast<std::uint32_t>(s.self) +
                                                                Ref<std::uint8_t>(s.zoneCellsFirst).off);
  const std::int32_t columns = s.zoneColumns, rows = s.zoneRows;
  const std::int32_t ax = s.activeX, ay = s.activeY, aw = s.activeWidth, ah = s.activeHeight;
  // Cells exist only for a grid of at least one column and row.
  const std::int32_t cw = aw / columns, ch = ah / rows;
  const std::uint32_t device = L::DeviceZoneMask(st), own = L::OwnZoneMask(st);
  for (std::int32_t k = 0; k < columns * rows; ++k) {
    const std::int32_t r = k / columns, c = k % columns;
    const std::int32_t x0 = ax + c * cw, y0 = ay + r * ch;
    const std::int32_t x1 = c + 1 == columns ? ax + aw : x0 + cw;
    const std::int32_t y1 = r + 1 == rows ? ay + ah : y0 + ch;
    const std::uint32_t bit = cells[k].mask;
    const std::uint32_t c2 = (bit & device) != 0 ? colour::kDeviceCell : (bit & own) != 0 ? colour::kOwnCell : 0;
    if (c2 != 0) list.AddRect(Low16(x0), Low16(y0), Low16(x1), Low16(y1), c2);
  }
}

// Which rectangle stands for a zone cell at level 4: the record's own
// (engine H's form), the cell's share of the grid rectangle (engine C's) or
// the area the cell's beams scan (engine G's).
enum class CellRect : std::uint8_t { Record, Grid, ScanArea };

// What DrawZoneRecordCells reads of a layout: the State and Cell (with its
// record's image offset), Core(state), the state's DeviceZoneMask(w) and
// ResultZoneMask(w), and kCellRect.
template <typename L>
concept ZoneRecordLayout = requires(const typename L::State& st, int w) {
  typename L::Cell;
  { L::Core(st) } -> std::convertible_to<const EngineStateCore&>;
  { L::DeviceZoneMask(st, w) } -> std::convertible_to<std::uint32_t>;
  { L::ResultZoneMask(st, w) } -> std::convertible_to<std::uint32_t>;
  { L::kCellRect } -> std::convertible_to<CellRect>;
};

// Level 4: each cell's 128-bit mask from its record in the image, drawn as
// the layout's kCellRect.
template <ZoneRecordLayout L>
void DrawZoneRecordCells(const typename L::State& st, const std::uint8_t* image, drawing::DisplayList& list) {
  using Cell = typename L::Cell;
  const EngineStateCore& s = L::Core(st);
  if (list.detailLevel != 4 || !Ref<std::uint8_t>(s.zoneCellsFirst)) return;
  const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(&s) - static_cast<std::uint32_t>(s.self);
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneCellsFirst).off, end = Ref<std::uint8_t>(s.zoneCellsEnd).off;
  std::int32_t k = 0;
  for (std::uint32_t at = first; at + sizeof(Cell) <= end; at += sizeof(Cell), ++k) {
    const auto& cell = *reinterpret_cast<const Cell*>(base + at);
    // The reader checked that every cell's record lies inside the table block.
    const auto& rec = *reinterpret_cast<const scanimage::ZoneCellRecord*>(image +
                                                                          static_cast<std::uint32_t>(cell.record));
    bool device = false, result = false;
    for (int w = 0; w < 4; ++w) {
      const std::uint32_t mask = rec.mask[w];
      device = device || (mask & L::DeviceZoneMask(st, w)) != 0;
      result = result || (mask & L::ResultZoneMask(st, w)) != 0;
    }
    const std::uint32_t c = device   ? (result ? colour::kDeviceAndResultCell : colour::kDeviceCell)
                            : result ? colour::kOwnCell
                                     : 0;
    if (c == 0) continue;
    if constexpr (L::kCellRect == CellRect::Grid) {
      // A grid exists only with at least one column and one row.
      const std::int32_t columns = s.zoneColumns, rows = s.zoneRows;
      const std::int32_t ax = s.activeX, ay = s.activeY, aw = s.activeWidth, ah = s.activeHeight;
      const std::int32_t cw = aw / columns, ch = ah / rows;
      const std::int32_t r = k / columns, col = k % columns;
      const std::int32_t x0 = ax + col * cw, y0 = ay + r * ch;
      const std::int32_t x1 = col + 1 == columns ? ax + aw : x0 + cw;
      const std::int32_t y1 = r + 1 == rows ? ay + ah : y0 + ch;
      list.AddRect(Low16(x0), Low16(y0), Low16(x1), Low16(y1), c);
    } else if constexpr (L::kCellRect == CellRect::ScanArea) {
      // The area the cell's beams scan rather than the cell itself.
      list.AddRect(rec.scanLeft, rec.scanTop, rec.scanRight, rec.scanBottom, c);
    } else {
      list.AddRect(rec.left, rec.top, rec.right, rec.bottom, c);
    }
  }
}
// Level 2 or more: the MaxContacts text, then the rectangle, in record
// order or, with byLeftEdge, in the sorted list's order (engine B's).
void DrawTouchRects(EngineStateCore& s, drawing::DisplayList& list, bool byLeftEdge = false);
// The quad's four corners as the display list takes them.
drawing::PackedQuad Corners(const ShadowQuad& q);
// One rectangle with its MaxContacts in decimal at its top left.
void DrawTouchRect(drawing::DisplayList& list, std::int16_t left, std::int16_t top, std::int16_t right,
                   std::int16_t bottom, std::uint8_t maxContacts, std::uint32_t textColour, std::uint32_t rectColour);
// One group's Shadows by level; writes the corners into the group's outline.
void DrawShadowQuads(ScanGroup& g, EngineStateCore& s, drawing::DisplayList& list);

// Where the copies' DrawGroupShadows differ: the second family outlines the
// Shadows at level 3 as at level 4, and engine B draws its kind-0 groups
// (axis 0, as kinds 2 and 3) like kind 2.
// With onCopy the drawing works on a copy of the group's frame quad, so that
// the work buffer is the same at every detail level. Engine C draws its
// kind-7 corner groups and leaves the high ends of the corner kinds undrawn.
// Engine D fills its Shadows without outlining them at any level.
struct ShadowDrawStyle {
  bool outlineAtLevel3 = false;
  bool kindZeroAsTwo = false;
  bool onCopy = false;
  bool drawsKind7 = false;
  bool skipsCornerHighEnds = false;
  bool fillsOnly = false;
};
// What the drawing reads of a Shadow, whichever copy's record it is.
struct ShadowLook {
  std::int16_t low1 = 0, low2 = 0, high1 = 0, high2 = 0;
  std::uint8_t flags = 0;
  std::uint16_t blockedCount = 0;
};
template <typename Sh>
ShadowLook LookOf(const Sh& sh) {
  return {sh.low1, sh.low2, sh.high1, sh.high2, sh.flags, static_cast<std::uint16_t>(sh.blockedCount)};
}
// The kind the drawing takes a group as, and whether it draws the group at
// this level at all.
bool ShadowKindDrawn(std::uint8_t& kind, ShadowDrawStyle style, int level);
// One Shadow of a group drawn by its quad and kind.
void DrawOneShadow(ShadowQuad& q, std::uint8_t kind, const ShadowLook& sh, ShadowDrawStyle style, EngineStateCore& s,
                   drawing::DisplayList& list);
// The Shadows of one group given by its quad, kind and Shadow array (of any
// copy's record Sh with the edges, flags and beam count).
template <typename Sh>
void DrawShadowArray(ShadowQuad& q, std::uint8_t kind, const Sh* first, std::int32_t count, ShadowDrawStyle style,
                     EngineStateCore& s, drawing::DisplayList& list) {
  if (!ShadowKindDrawn(kind, style, list.detailLevel) || first == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) DrawOneShadow(q, kind, LookOf(first[i]), style, s, list);
}
// DrawGroupShadows over any copy's group record G (its kind, Shadow count,
// first and last Shadow and frame quad `outlineRecord`) and Shadow record Sh.
template <typename G, typename Sh = Shadow>
void DrawGroupShadowsOf(G& g, ShadowDrawStyle style, EngineStateCore& s, drawing::DisplayList& list) {
  const Sh* first = Ref<Shadow>(g.lastShadow) ? StateArena(s).At(Ref<Sh>{Ref<Shadow>(g.firstShadow).off}) : nullptr;
  ShadowQuad copy = g.outlineRecord;
  DrawShadowArray(style.onCopy ? copy : g.outlineRecord, g.kind, first, static_cast<std::uint16_t>(g.shadowCount),
                  style, s, list);
}

}  // namespace engine
