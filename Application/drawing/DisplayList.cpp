/*
 * Builds one frame's drawing as linked lists of records taken from a block pool. The Add methods
 * allocate records, fill them and append them in call order, while new traces go to the head of
 * their own list. No record is freed singly: Clear and Release first forget all the lists and then
 * reset or free the pool, so a record pointer held outside is dead afterwards. GetTouchTrace has
 * to choose the current trace before path or outline points can be added.
 */
#include "drawing/DisplayList.h"

#include <utility>

namespace drawing {

DisplayList::DisplayList(SectionMaker& sections, std::string sectionName)
    : sections_(&sections), sectionName_(std::move(sectionName)) {
  section_ = sections_->Create(sectionName_, kSectionSize);
}

DisplayList::~DisplayList() { Release(); }

// May run twice, as it does when the destructor follows an explicit call: section_ is emptied
// after Destroy, so the section is given back once.
void DisplayList::Release() {
  if (section_.view != nullptr) {
    sections_->Destroy(sectionName_, section_, kSectionSize);
    section_ = {};
  }
  ForgetRecords();
  pool_.Release();
}

void DisplayList::ForgetRecords() {
  lineCount_ = armCount_ = triangleCount_ = 0;
  lines_ = {};
  arms_ = {};
  triangles_ = {};
  texts_ = {};
  traces_ = nullptr;
  // The current trace lives in the pool being reset or freed: a point appended
  // before the next GetTouchTrace must not land in memory reused or gone.
  current_ = nullptr;
}

void DisplayList::Clear() {
  ForgetRecords();
  pool_.Reset();
}

// The block is one allocation, but each line gets its own link, so a reader walks single lines and
// needn't know about blocks.
void DisplayList::AppendLines(DisplayLine* block, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) lines_.Append(&block[i]);
  lineCount_ += static_cast<std::int32_t>(count);
}

void DisplayList::AddText(std::u16string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour) {
  // New only casts pool memory to the type and runs no constructor, so the fields have to be set
  // here.
  auto* t = New<DisplayText>();
  t->x = x;
  t->y = y;
  t->colour = colour;
  t->zero = 0;
  std::size_t n = 0;
  while (n < text.size() && n < kDisplayTextUnits && text[n] != u'\0') {
    t->text[n] = text[n];
    ++n;
  }
  // n is at most 64 here, the index of the array's extra last unit.
  t->text[n] = u'\0';
  texts_.Append(t);
}

void DisplayList::AddQuadEdges(const PackedQuad& q, std::uint32_t colour) {
  auto* block = New<DisplayLine>(2);
  block[0] = DisplayLine{q[1], q[0], colour, nullptr};
  block[1] = DisplayLine{q[2], q[3], colour, nullptr};
  AppendLines(block, 2);
}

void DisplayList::FillQuad(const PackedQuad& q, std::uint32_t colour) {
  AddTriangle(q[0], q[1], q[2], colour);
  AddTriangle(q[0], q[2], q[3], colour);
}

void DisplayList::AddRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint32_t colour) {
  const std::uint32_t p11 = PackPoint(x1, y1);
  const std::uint32_t p21 = PackPoint(x2, y1);
  const std::uint32_t p22 = PackPoint(x2, y2);
  const std::uint32_t p12 = PackPoint(x1, y2);
  auto* block = New<DisplayLine>(4);
  block[0] = DisplayLine{p11, p21, colour, nullptr};
  block[1] = DisplayLine{p21, p22, colour, nullptr};
  block[2] = DisplayLine{p22, p12, colour, nullptr};
  block[3] = DisplayLine{p12, p11, colour, nullptr};
  AppendLines(block, 4);
}

void DisplayList::AddArm(std::int32_t x, std::int32_t y, std::int32_t dx1, std::int32_t dy1, std::int32_t dx2,
                         std::int32_t dy2, std::uint32_t colour) {
  auto* a = New<DisplayArm>();
  *a = DisplayArm{x, y, dx1, dy1, dx2, dy2, colour, nullptr};
  arms_.Append(a);
  ++armCount_;
}

void DisplayList::AddTriangle(std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t colour) {
  auto* t = New<DisplayTriangle>();
  *t = DisplayTriangle{p0, p1, p2, colour, nullptr};
  triangles_.Append(t);
  ++triangleCount_;
}

// A linear search on the key. For a key that already has a trace, the id and state passed in are
// ignored.
TouchTrace* DisplayList::GetTouchTrace(const void* key, std::uint8_t id, std::uint8_t state) {
  TouchTrace* t = traces_;
  while (t != nullptr && t->key != key) t = t->next;
  if (t == nullptr) {
    t = New<TouchTrace>();
    *t = TouchTrace{key, id, state, nullptr, nullptr, traces_};
    traces_ = t;
  }
  current_ = t;
  return t;
}

namespace {

// Appends a node to a ring that points to its newest node.
template <typename Node>
void AppendToRing(Node*& newest, Node* node) {
  if (newest == nullptr) {
    // A lone node links to itself, so newest->next is the oldest node from the start. After A, B
    // and C the links run C to A to B to C, with `newest` at C.
    node->next = node;
  } else {
    node->next = newest->next;
    newest->next = node;
  }
  newest = node;
}

}  // namespace

void DisplayList::AddPathPoint(std::int16_t x, std::int16_t y, std::uint16_t intervalMs) {
  if (current_ == nullptr) return;
  auto* p = New<TracePathPoint>();
  *p = TracePathPoint{x, y, intervalMs, nullptr};
  AppendToRing(current_->path, p);
}

void DisplayList::AddOutlinePoint(std::int16_t x, std::int16_t y) {
  if (current_ == nullptr) return;
  auto* p = New<TraceOutlinePoint>();
  *p = TraceOutlinePoint{x, y, nullptr};
  AppendToRing(current_->outline, p);
}

}  // namespace drawing
