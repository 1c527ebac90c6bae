// Named shared-memory sections as the display list sees them: it asks for one
// when it is made and gives it back on release. The operating system's maker
// lives in the platform layer; tests pass their own.
#pragma once
#include <cstddef>
#include <string>

namespace drawing {

// A mapped view of a named section; `created` when this maker made the name
// (and so removes it again), not when it opened one that already existed.
struct SectionView {
  void* view = nullptr;
  bool created = false;
};

// Makes and removes the named section; the list only holds what it is given.
class SectionMaker {
 public:
  virtual ~SectionMaker() = default;
  // A view of `size` bytes of the named section; no view when it can't be had.
  virtual SectionView Create(const std::string& name, std::size_t size) = 0;
  virtual void Destroy(const std::string& name, const SectionView& section, std::size_t size) = 0;
};

}  // namespace drawing
