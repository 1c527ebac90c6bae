/*
 * Checks named POSIX shared-memory sections, first through the section maker itself and then
 * through two display lists that share a name. A test either lets Create make the section or
 * plants one of that name beforehand, then looks under /dev/shm for its existence, size and mode.
 * The view from Create goes back to Destroy with the same name and size, and its created flag
 * tells whether the name disappears with it. Planted sections are closed and unlinked by the test.
 */
#include "platform/SharedSections.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "drawing/DisplayList.h"

namespace {

constexpr std::size_t kSize = 65536;

// Names of this test run only, so nothing depends on what else the machine holds.
std::string UniqueName(const char* what) { return "PolygonMemFile-test-" + std::to_string(::getpid()) + "-" + what; }

bool Exists(const std::string& name, struct stat* out = nullptr) {
  struct stat st {};
  const bool found = ::stat(("/dev/shm/" + name).c_str(), &st) == 0;
  if (out != nullptr) *out = st;
  return found;
}

// A section of this name made by someone else, of `size` bytes and `mode`.
int HoldForeignSection(const std::string& name, off_t size, mode_t mode = 0600) {
  // O_EXCL makes a name that already exists fail here instead of being opened with its old size
  // and mode.
  const int fd = ::shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
  // shm_open cuts the mode by the umask: with 022, a requested 0666 would become 0644 and the mode
  // comparison of the "open" case would fail. fchmod sets it exactly.
  if (fd >= 0 && (::fchmod(fd, mode) != 0 || ::ftruncate(fd, size) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TEST(PosixSections, ANewSectionIsPrivateAndFullSizeAndGoesWithItsMaker) {
  drawing::SectionMaker& maker = plat::PosixSections();
  const std::string name = UniqueName("life");
  const drawing::SectionView v = maker.Create(name, kSize);
  ASSERT_NE(v.view, nullptr);
  EXPECT_TRUE(v.created);
  struct stat st {};
  ASSERT_TRUE(Exists(name, &st));
  EXPECT_EQ(st.st_size, static_cast<off_t>(kSize));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::memset(v.view, 0x5A, kSize);  // the whole view is writable
  maker.Destroy(name, v, kSize);
  EXPECT_FALSE(Exists(name));
}

TEST(PosixSections, ASectionAlreadyHeldIsSharedOnlyWhenOursAndFullSize) {
  drawing::SectionMaker& maker = plat::PosixSections();
  {
    const std::string name = UniqueName("held");
    const int fd = HoldForeignSection(name, kSize);
    ASSERT_GE(fd, 0);
    const drawing::SectionView v = maker.Create(name, kSize);
    EXPECT_NE(v.view, nullptr);
    EXPECT_FALSE(v.created);
    maker.Destroy(name, v, kSize);
    EXPECT_TRUE(Exists(name));  // never removed by a sharer
    ::close(fd);
    ::shm_unlink(("/" + name).c_str());
  }
  struct Case {
    const char* what;
    off_t size;
    mode_t mode;
  };
  // Each case breaks one condition against the wanted 65536 bytes and 0600: too small, too large,
  // or open to other users. The refused section must keep its size and mode.
  for (const Case c : {Case{"small", 4096, 0600}, Case{"large", 131072, 0600}, Case{"open", 65536, 0666}}) {
    const std::string name = UniqueName(c.what);
    const int fd = HoldForeignSection(name, c.size, c.mode);
    ASSERT_GE(fd, 0) << c.what;
    EXPECT_EQ(maker.Create(name, kSize).view, nullptr) << c.what;
    struct stat st {};
    EXPECT_TRUE(Exists(name, &st)) << c.what;
    EXPECT_EQ(st.st_size, c.size) << c.what;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.what;
    ::close(fd);
    ::shm_unlink(("/" + name).c_str());
  }
}

TEST(PosixSections, TwoListsOfOneNameShareItAndTheOneThatMadeItRemovesIt) {
  const std::string name = UniqueName("two");
  auto first = std::make_unique<drawing::DisplayList>(plat::PosixSections(), name);
  auto second = std::make_unique<drawing::DisplayList>(plat::PosixSections(), name);
  EXPECT_TRUE(first->hasSection());
  EXPECT_TRUE(second->hasSection());
  // The sharer goes first, so the name must outlive it and vanish with the maker.
  second.reset();
  EXPECT_TRUE(Exists(name));
  first.reset();
  EXPECT_FALSE(Exists(name));
}
