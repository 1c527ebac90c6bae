#include "platform/SharedSections.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {
namespace {

class PosixSectionMaker final : public drawing::SectionMaker {
 public:
  drawing::SectionView Create(const std::string& name, std::size_t size) override {
    const std::string path = "/" + name;
    drawing::SectionView section;
    int fd = ::shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      section.created = true;
      if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        ::shm_unlink(path.c_str());
        return {};
      }
    } else {
      // Someone holds the name already (another list, another process or a
      // crashed run): share it as a named section is shared, but only our own
      // and only at full size, so a mapping never reaches past its end.
      if (errno != EEXIST) return {};
      fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0) return {};
      struct stat st {};
      if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0 ||
          st.st_size != static_cast<off_t>(size)) {
        ::close(fd);
        return {};
      }
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
      // A section that can't be mapped is not kept.
      if (section.created) ::shm_unlink(path.c_str());
      return {};
    }
    section.view = view;
    return section;
  }

  void Destroy(const std::string& name, const drawing::SectionView& section, std::size_t size) override {
    ::munmap(section.view, size);
    if (section.created) ::shm_unlink(("/" + name).c_str());
  }
};

}  // namespace

drawing::SectionMaker& PosixSections() {
  static PosixSectionMaker maker;
  return maker;
}

}  // namespace plat
