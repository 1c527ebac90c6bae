// Files the user chooses as data: a FIFO or a device node is refused at once (a plain open of a FIFO without a writer never returns),
// and a file larger than its format allows is refused before it is read,
// through each loader with the text its page shows.
#include "platform/ReadDataFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/ConfigFile.h"
#include "config/ConfigXml.h"
#include "device/DevConfig.h"
#include "pagelogic/UpdateRun.h"
#include "sensor/QdFile.h"

namespace {

namespace fs = std::filesystem;
using dev::FileRead;

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pelmorix_readXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    fifo_ = dir_ / "import.fifo";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file of `size` bytes that takes no room (nothing of it is ever read).
  fs::path Sparse(const std::string& name, std::uint64_t size) {
    const fs::path p = dir_ / name;
    std::ofstream(p).close();
    fs::resize_file(p, size);
    return p;
  }

  // Runs `load` and expects it back within a second; a load that hangs on
  // the FIFO is released by opening its other end, so the test still ends.
  void WithinASecond(const std::function<void()>& load) {
    auto done = std::async(std::launch::async, load);
    if (done.wait_for(std::chrono::seconds(1)) == std::future_status::ready) return done.get();
    ADD_FAILURE() << "the load did not return within a second";
    const int writer = ::open(fifo_.c_str(), O_WRONLY);
    if (writer >= 0) ::close(writer);
    done.get();
  }

  fs::path dir_, fifo_;
};

TEST_F(DataFiles, TheReaderTakesOnlyRegularFilesWithinTheLimit) {
  std::ofstream(dir_ / "five") << "12345";
  struct Case {
    const char* what;
    fs::path path;
    std::uint64_t limit;
    FileRead want;
  };
  const Case cases[] = {
      {"a regular file", dir_ / "five", 5, FileRead::Ok},
      {"one byte over the limit", dir_ / "five", 4, FileRead::TooLarge},
      {"an empty file", Sparse("empty", 0), 0, FileRead::Ok},
      {"a FIFO without a writer", fifo_, 100, FileRead::NotAFile},
      {"a device node", "/dev/zero", 100, FileRead::NotAFile},
      {"a folder", dir_, 100, FileRead::Unreadable},
      {"a missing file", dir_ / "missing", 100, FileRead::Unreadable},
      {"a huge file", Sparse("huge", std::uint64_t{1} << 40), std::uint64_t{1} << 32, FileRead::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> out{9};
    WithinASecond([&] { EXPECT_EQ(plat::ReadDataFile(c.path, c.limit, out), c.want); });
    if (c.want == FileRead::Ok) EXPECT_EQ(out.size(), fs::file_size(c.path));
    else EXPECT_TRUE(out.empty());
  }
}

TEST_F(DataFiles, EachLoaderRefusesAFifoAndAnOversizedFileAtOnce) {
  const fs::path qcf = Sparse("big.qcf", config::kMaxDocumentSize + 4);
  const fs::path qts = Sparse("big.qts", std::uint64_t{1} << 31);
  const fs::path qsp = Sparse("big.qsp", std::uint64_t{1} << 31);
  const fs::path qd = Sparse("big.qd", (std::uint64_t{1} << 32) + 1);
  for (const fs::path& refused : {fifo_, qcf}) {
    auto cfg = std::make_unique<dev::DevConfig>();
    dev::MakeDefaultDevConfig('A', *cfg);
    WithinASecond([&] { EXPECT_FALSE(config::LoadConfigFile(refused, *cfg, plat::ReadDataFile)) << refused; });
  }
  ui::UpdateImages images;
  for (const fs::path& refused : {fifo_, qts}) {
    WithinASecond([&] {
      const ui::ImageCheck c = ui::LoadQtsFile(refused, images, plat::ReadDataFile);
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(c.statusId, ui::kIdTextQtsDamaged) << refused;
    });
  }
  for (const fs::path& refused : {fifo_, qsp}) {
    WithinASecond([&] {
      const ui::ImageCheck c = ui::LoadQspFile(refused, images, plat::ReadDataFile);
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(c.statusId, ui::kIdTextQspDamaged) << refused;
    });
  }
  for (const fs::path& refused : {fifo_, qd}) {
    sensor::QdFile file;
    WithinASecond([&] { EXPECT_EQ(file.Load(refused, plat::ReadDataFile), sensor::QdResult::Unreadable) << refused; });
  }
  EXPECT_TRUE(images.qts.empty() && images.qsp.empty());
}

}  // namespace
