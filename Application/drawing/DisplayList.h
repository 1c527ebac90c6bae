// The engines' drawing list: the diagnostic picture of one frame as lines,
// two-armed marks, filled triangles, short texts and one trace per track, all
// carved from the list's own pool and gone at the next Clear. The list also
// holds a named shared-memory section for as long as it exists.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/Pools.h"
#include "drawing/SectionMaker.h"

namespace drawing {

// A packed point: x in bits 0-15, y in bits 16-31, both signed 16-bit.
constexpr std::uint32_t PackPoint(std::int16_t x, std::int16_t y) {
  return static_cast<std::uint16_t>(x) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
}
constexpr std::int16_t PointX(std::uint32_t p) { return static_cast<std::int16_t>(p & 0xFFFFu); }
constexpr std::int16_t PointY(std::uint32_t p) { return static_cast<std::int16_t>(p >> 16); }

// Four packed corner points P0..P3 of a shadow quad: P0-P1 its first edge,
// P2-P3 its second.
using PackedQuad = std::array<std::uint32_t, 4>;

struct DisplayLine {
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t colour;  // ARGB
  DisplayLine* next;
};

// A segment from (x + dx1, y + dy1) to (x + dx2, y + dy2).
struct DisplayArm {
  std::int32_t x, y, dx1, dy1, dx2, dy2;
  std::uint32_t colour;
  DisplayArm* next;
};

struct DisplayTriangle {
  std::uint32_t p0, p1, p2;
  std::uint32_t colour;
  DisplayTriangle* next;
};

inline constexpr std::size_t kDisplayTextUnits = 64;

struct DisplayText {
  std::int32_t x, y;
  std::uint32_t colour;
  std::uint8_t zero;
  char16_t text[kDisplayTextUnits + 1];  // NUL-terminated
  DisplayText* next;
};

struct TracePathPoint {
  std::int16_t x, y;
  std::uint16_t intervalMs;
  TracePathPoint* next;
};

struct TraceOutlinePoint {
  std::int16_t x, y;
  TraceOutlinePoint* next;
};

// One per track drawn in this frame. Rings point to their newest node, whose
// link leads to the oldest; an empty ring is null.
struct TouchTrace {
  const void* key;  // the engine's track record, compared by identity only
  std::uint8_t id;
  std::uint8_t state;
  TracePathPoint* path;
  TraceOutlinePoint* outline;
  TouchTrace* next;
};

inline constexpr std::size_t kSectionSize = 0x10000;
inline constexpr const char* kSectionName = "PolygonMemFile";

class DisplayList {
 public:
  // The section comes from `sections` (the platform's shared memory in the
  // program, a fake in tests); the list keeps it until Release.
  explicit DisplayList(SectionMaker& sections, std::string sectionName = kSectionName);
  ~DisplayList();
  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;

  // Empties every list, forgets the current trace and resets the pool; keeps
  // the arena figures and the detail level.
  void Clear();

  // Texts are cut at 64 characters (or at an embedded NUL).
  void AddText(std::u16string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour);
  // Lines P1->P0, then P2->P3.
  void AddQuadEdges(const PackedQuad& quad, std::uint32_t colour);
  // Triangles (P0, P1, P2), then (P0, P2, P3).
  void FillQuad(const PackedQuad& quad, std::uint32_t colour);
  // (x1,y1)-(x2,y1), (x2,y1)-(x2,y2), (x2,y2)-(x1,y2), (x1,y2)-(x1,y1), one block.
  void AddRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint32_t colour);
  // One line per vertex of a ring, from each vertex to the next, starting at
  // the ring entry; nothing for fewer than two vertices. `next(v)` gives the
  // vertex after v, `point(v)` its packed point; V{} is "no vertex".
  template <typename V, typename Next, typename Point>
  void AddPolygon(V entry, Next next, Point point, std::uint32_t colour);
  void AddArm(std::int32_t x, std::int32_t y, std::int32_t dx1, std::int32_t dy1, std::int32_t dx2, std::int32_t dy2,
              std::uint32_t colour);
  void AddTriangle(std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t colour);

  // The trace of a key: found (left as it is) or new at the head; it becomes
  // the current trace.
  TouchTrace* GetTouchTrace(const void* key, std::uint8_t id, std::uint8_t state);
  // Append to the current trace's rings; nothing without a current trace.
  void AddPathPoint(std::int16_t x, std::int16_t y, std::uint16_t intervalMs);
  void AddOutlinePoint(std::int16_t x, std::int16_t y);

  // Unmaps and removes the section and frees every chunk; also done by the destructor.
  void Release();

  // Arena figures, written by the engines at detail level 4.
  std::int32_t arenaCapacity = 0;
  std::int32_t arenaReserved = 0;
  std::int32_t arenaInUse = 0;
  std::uint8_t detailLevel = 0;  // 0..4

  std::int32_t lineCount() const { return lineCount_; }
  std::int32_t armCount() const { return armCount_; }
  std::int32_t triangleCount() const { return triangleCount_; }
  const DisplayLine* lines() const { return lines_.first; }
  const DisplayArm* arms() const { return arms_.first; }
  const DisplayTriangle* triangles() const { return triangles_.first; }
  const DisplayText* texts() const { return texts_.first; }
  const TouchTrace* traces() const { return traces_; }
  TouchTrace* currentTrace() const { return current_; }
  dev::BlockPool& pool() { return pool_; }
  bool hasSection() const { return section_.view != nullptr; }
  const std::string& sectionName() const { return sectionName_; }

 private:
  template <typename T>
  struct List {
    T* first = nullptr;
    T* last = nullptr;
    void Append(T* r) {
      r->next = nullptr;
      if (last != nullptr) {
        last->next = r;
      } else {
        first = r;
      }
      last = r;
    }
  };

  template <typename T>
  T* New(std::size_t count = 1);
  void AppendLines(DisplayLine* block, std::size_t count);
  void ForgetRecords();

  std::int32_t lineCount_ = 0;
  std::int32_t armCount_ = 0;
  std::int32_t triangleCount_ = 0;
  List<DisplayLine> lines_;
  List<DisplayArm> arms_;
  List<DisplayTriangle> triangles_;
  List<DisplayText> texts_;
  TouchTrace* current_ = nullptr;
  TouchTrace* traces_ = nullptr;
  dev::BlockPool pool_{dev::kPoolChunkSize};
  SectionMaker* sections_;
  std::string sectionName_;
  SectionView section_;
};

template <typename T>
T* DisplayList::New(std::size_t count) {
  return static_cast<T*>(pool_.Alloc(sizeof(T) * count));
}

template <typename V, typename Next, typename Point>
void DisplayList::AddPolygon(V entry, Next next, Point point, std::uint32_t colour) {
  if (entry == V{}) return;
  std::size_t n = 1;
  for (V v = next(entry); v != entry && v != V{}; v = next(v)) ++n;
  if (n < 2) return;
  auto* block = New<DisplayLine>(n);
  V v = entry;
  for (std::size_t i = 0; i < n; ++i) {
    const V w = next(v);
    block[i] = DisplayLine{point(v), point(w == V{} ? entry : w), colour, nullptr};
    v = w;
  }
  AppendLines(block, n);
}

}  // namespace drawing
