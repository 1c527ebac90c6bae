/*
 * Turns a scan group's Shadows and the touch rectangles into fills, edges, triangles and text in
 * the display list. ShadowKindDrawn settles once per group whether it is drawn and as which kind;
 * DrawOneShadow then runs for each Shadow on one shared quad. SetCorners writes the coordinates
 * that depend on the Shadow and relies on the others being preset, while DrawOpenEnd may overwrite
 * some for the faint area. Sharing the quad works because DrawOpenEnd changes only coordinates
 * that SetCorners writes again for the same kind.
 */
#include "engine/stages/EngineDraw.h"

#include "drawing/DisplayList.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/ShadowExtract.h"

namespace engine {

drawing::PackedQuad Corners(const ShadowQuad& q) {
  return {drawing::PackPoint(q.p0x, q.p0y), drawing::PackPoint(q.p1x, q.p1y), drawing::PackPoint(q.p2x, q.p2y),
          drawing::PackPoint(q.p3x, q.p3y)};
}

namespace {

// The coordinates a Shadow gives the outline; the others are preset by kind.
void SetCorners(ShadowQuad& q, std::uint8_t kind, const ShadowLook& sh) {
  const std::int16_t l1 = sh.low1, l2 = sh.low2, h1 = sh.high1, h2 = sh.high2;
  // The corners run round the outline as low2, low1, high1, high2, so p0 and p3 lie on side 2 and
  // p1 and p2 on side 1. Each kind leaves four coordinates untouched.
  switch (kind) {
    case 1:
    case 2:
    case 3: q.p0x = l2, q.p1x = l1, q.p2x = h1, q.p3x = h2; break;
    case 4:
    case 5:
    case 6: q.p0y = l2, q.p1y = l1, q.p2y = h1, q.p3y = h2; break;
    case 7: q.p0y = l2, q.p1x = l1, q.p2x = h1, q.p3y = h2; break;
    case 9: q.p0y = l2, q.p1x = l1, q.p2x = h1, q.p3y = h2; break;
    case 10: q.p0x = l2, q.p1y = l1, q.p2y = h1, q.p3x = h2; break;
    default: break;
  }
}

std::int16_t Min16(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
std::int16_t Max16(std::int16_t a, std::int16_t b) { return a > b ? a : b; }

// The faint area beyond an open end (level 4).
void DrawOpenEnd(ShadowQuad& q, std::uint8_t kind, const ShadowLook& sh, bool low, ShadowDrawStyle style,
                 const EngineStateCore& s, drawing::DisplayList& list) {
  const std::int16_t l1 = sh.low1, l2 = sh.low2, h1 = sh.high1, h2 = sh.high2;
  const std::int16_t ya = s.outerYa, yb = s.outerYb, xb = s.outerXb;
  // Captures q by reference, so it fills with the corners a case has assigned just before the
  // call.
  auto fill = [&] { list.FillQuad(Corners(q), colour::kOpenEnd); };
  if (!low && style.skipsCornerHighEnds && (kind == 7 || kind == 10)) return;
  switch (kind) {
    case 1:
    case 2:
      // Only the open edge moves to the row limit; the opposite edge stays, so the faint area also
      // covers the Shadow's own span.
      if (low) q.p0x = q.p1x = s.rowXMin, q.p2x = h1, q.p3x = h2;
      else q.p1x = l1, q.p0x = l2, q.p2x = q.p3x = s.rowXMax;
      return fill();
    case 3:
      // No row limit here: the slanted edge is squared off at its outermost point. With low1 100
      // and low2 120, both low corners get x 100.
      if (low) q.p0x = q.p1x = Min16(l1, l2), q.p2x = h1, q.p3x = h2;
      else q.p1x = l1, q.p0x = l2, q.p2x = q.p3x = Max16(h1, h2);
      return fill();
    case 4:
    case 5:
      if (low) q.p0y = q.p1y = s.rowYMin, q.p2y = h1, q.p3y = h2;
      else q.p1y = l1, q.p0y = l2, q.p2y = q.p3y = s.rowYMax;
      return fill();
    case 6:
      if (low) q.p0y = q.p1y = Min16(l1, l2), q.p2y = h1, q.p3y = h2;
      else q.p1y = l1, q.p0y = l2, q.p2y = q.p3y = Max16(h1, h2);
      return fill();
    case 7:
      // The corner of the two first side lines, its low edge and the corner.
      if (low)
        list.AddTriangle(drawing::PackPoint(q.p0x, q.p1y), drawing::PackPoint(l1, q.p1y), drawing::PackPoint(q.p0x, l2),
                         colour::kOpenEnd);
      return;
    case 9:
      if (low) {
        // p1 lies as far from low1 in x as yb lies from low2 in y, but not below xb. With low1
        // 300, low2 100, yb 40 and xb 200 it gets 240; with low1 220 the sum is 160 and xb wins.
        q.p2x = l1, q.p3y = l2, q.p1x = Max16(Low16(l1 + yb - l2), xb), q.p0y = yb;
        return fill();
      }
      q.p1x = h1, q.p0y = h2, q.p2x = xb;
      list.AddTriangle(drawing::PackPoint(q.p1x, q.p1y), drawing::PackPoint(q.p2x, q.p2y),
                       drawing::PackPoint(q.p0x, q.p0y), colour::kOpenEnd);
      return;
    case 10:
      if (low) {
        q.p1y = yb, q.p2y = l1, q.p3x = l2;
        list.AddTriangle(drawing::PackPoint(q.p1x, q.p1y), drawing::PackPoint(q.p2x, q.p2y),
                         drawing::PackPoint(q.p3x, q.p3y), colour::kOpenEnd);
        return;
      }
      // The same construction from ya: with ya 10, high1 80 and high2 100, p3x becomes 30. When
      // high2 is below high1, ya is the floor.
      q.p1y = h1, q.p0x = h2, q.p2y = ya, q.p3x = Max16(Low16(ya + h2 - h1), ya);
      return fill();
    default: return;
  }
}

}  // namespace

void DrawShadowQuads(ScanGroup& g, EngineStateCore& s, drawing::DisplayList& list) {
  // The default style writes into the group's own outline, skips kinds 0 and 7, and outlines at
  // levels 2 and 4 but not 3.
  DrawGroupShadowsOf(g, ShadowDrawStyle{}, s, list);
}

bool ShadowKindDrawn(std::uint8_t& kind, ShadowDrawStyle style, int level) {
  // Changes the caller's kind, which must then be used for the corners too. Level 2 still rejects
  // such a group, as it takes only kinds 1 and 4.
  if (kind == 0 && style.kindZeroAsTwo) kind = 2;
  if (level < 2 || (kind == 7 && !style.drawsKind7) || kind == 8 || kind < 1 || kind > 10) return false;
  return level != 2 || kind == 1 || kind == 4;
}

void DrawOneShadow(ShadowQuad& q, std::uint8_t kind, const ShadowLook& sh, ShadowDrawStyle style, EngineStateCore& s,
                   drawing::DisplayList& list) {
  const int level = list.detailLevel;
  const bool weak = (sh.flags & shadowflag::kWeak) != 0;
  // A Shadow without blocked beams gets no body, yet its open end can still be drawn below.
  if (sh.blockedCount != 0) {
    SetCorners(q, kind, sh);
    const drawing::PackedQuad corners = Corners(q);
    if (level == 2) {
      const std::uint32_t c = weak ? colour::kShadowWeak2 : colour::kShadow2;
      list.FillQuad(corners, c);
      if (!style.fillsOnly) list.AddQuadEdges(corners, c);
    } else {
      const std::uint32_t c = weak ? colour::kShadowWeak : colour::kShadow;
      list.FillQuad(corners, c);
      if (!style.fillsOnly && (level == 4 || style.outlineAtLevel3)) list.AddQuadEdges(corners, c);
    }
  }
  if (level != 4) return;
  if ((sh.flags & shadowflag::kOpenLow) != 0) {
    // Needed again because the body step may have been skipped, leaving the previous Shadow's
    // coordinates in q. With both flags set, only the low end is drawn.
    SetCorners(q, kind, sh);
    DrawOpenEnd(q, kind, sh, true, style, s, list);
  } else if ((sh.flags & shadowflag::kOpenHigh) != 0) {
    SetCorners(q, kind, sh);
    DrawOpenEnd(q, kind, sh, false, style, s, list);
  }
}

void DrawTouchRects(EngineStateCore& s, drawing::DisplayList& list, bool byLeftEdge) {
  if (list.detailLevel < 2) return;
  EngineArena& a = StateArena(s);
  if (byLeftEdge) {
    for (const TouchRectArea* r = a.At(Ref<TouchRectArea>(s.sortedTouchRects)); r != nullptr;
         r = a.At(Ref<TouchRectArea>(r->next)))
      DrawTouchRect(list, r->left, r->top, r->right, r->bottom, r->maxContacts, colour::kTouchRect, colour::kTouchRect);
    return;
  }
  const TouchRectArea* areas = a.At(Ref<TouchRectArea>(s.touchRectAreas));
  if (areas == nullptr) return;
  const std::int32_t first = s.touchRectStart, count = s.touchRectCount;
  // The count serves as the exclusive end index: start 2 and count 5 draw records 2, 3 and 4.
  for (std::int32_t i = first; i < count; ++i) {
    const TouchRectArea& r = areas[i];
    DrawTouchRect(list, r.left, r.top, r.right, r.bottom, r.maxContacts, colour::kTouchRect, colour::kTouchRect);
  }
}

void DrawTouchRect(drawing::DisplayList& list, std::int16_t left, std::int16_t top, std::int16_t right,
                   std::int16_t bottom, std::uint8_t maxContacts, std::uint32_t textColour, std::uint32_t rectColour) {
  std::uint32_t v = maxContacts;
  char16_t digits[4], text[4];
  int n = 0;
  // Runs at least once, so 0 gives "0". Digits come out lowest first (42 gives '2', '4') and are
  // reversed below; an 8-bit value needs at most three of the four places.
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int k = 0; k < n; ++k) text[k] = digits[n - 1 - k];
  list.AddText(std::u16string_view(text, static_cast<std::size_t>(n)), left, top, textColour);
  list.AddRect(left, top, right, bottom, rectColour);
}

}  // namespace engine
