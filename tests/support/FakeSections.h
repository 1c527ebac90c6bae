// A section maker for tests: plain memory instead of a named section, with a
// record of what was asked for, so no test depends on a machine-wide name.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "drawing/SectionMaker.h"

namespace testsupport {

class FakeSections : public drawing::SectionMaker {
 public:
  struct Call {
    std::string name;
    std::size_t size;
    bool operator==(const Call&) const = default;
  };

  // Off: Create hands out no view, as when the name is held by a stranger.
  bool available = true;
  std::vector<Call> creates;
  std::vector<Call> destroys;
  std::vector<std::string> log;  // "create <name>" and "destroy <name>" in call order
  int open = 0;                  // views handed out and not yet destroyed

  drawing::SectionView Create(const std::string& name, std::size_t size) override {
    creates.push_back({name, size});
    log.push_back("create " + name);
    if (!available) return {};
    views_.push_back(std::make_unique<std::byte[]>(size));
    ++open;
    return {views_.back().get(), true};
  }
  void Destroy(const std::string& name, const drawing::SectionView& section, std::size_t size) override {
    destroys.push_back({name, size});
    log.push_back("destroy " + name);
    for (auto& v : views_)
      if (v.get() == section.view) {
        v.reset();
        --open;
      }
  }

 private:
  std::vector<std::unique_ptr<std::byte[]>> views_;
};

}  // namespace testsupport
