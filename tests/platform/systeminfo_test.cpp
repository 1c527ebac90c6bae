// The system information reader: its parsers on written texts, and the
// reader itself against this machine.
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/Utilities.h"

namespace fs = std::filesystem;

namespace {

class SystemInfoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps the folders of parallel runs apart.
    dir_ = fs::temp_directory_path() / ("sysinfo-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code, a failed removal doesn't throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

}  // namespace

TEST(LinuxSystemInfo, ParsesOsReleaseKernelMachineAndText) {
  struct OsCase {
    const char* text;
    const char* name;
  };
  // The value may be double-quoted, single-quoted or bare, a trailing carriage return is dropped
  // and \" becomes a plain quote. The key must match from the start of its line, so XPRETTY_NAME
  // gives an empty name.
  const OsCase os[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=Arch\r\n", "Arch"},
      {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"", "Say \"hi\""},
      {"NAME=Only\nXPRETTY_NAME=No\n", ""},
      {"", ""},
  };
  for (const auto& c : os) EXPECT_EQ(plat::OsReleasePrettyName(c.text), c.name) << c.text;

  struct KernelCase {
    const char* release;
    bool ok;
    int major, minor;
  };
  // Both numbers are required: "6" fails and leaves major at 0, not at the 6 already in the text.
  // Whatever follows the minor number is ignored, as in "6.18.44-fc-v3296", which gives 6 and 18.
  const KernelCase kernels[] = {
      {"6.1.0-18-amd64", true, 6, 1},
      {"5.15.0", true, 5, 15},
      {"6.18.44-fc-v3296", true, 6, 18},
      {"4.9", true, 4, 9},
      {"6", false, 0, 0},
      {"x.1", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : kernels) {
    int major = 0;
    int minor = 0;
    EXPECT_EQ(plat::ParseKernelVersion(c.release, major, minor), c.ok) << c.release;
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
  }

  for (const char* m : {"x86_64", "aarch64", "ppc64le", "riscv64", "s390x", "loongarch64"})
    EXPECT_TRUE(plat::IsNative64(m)) << m;
  // armv8l counts as 32-bit although the processor behind it may be a 64-bit one.
  for (const char* m : {"i686", "armv7l", "armv8l", "riscv32", ""}) EXPECT_FALSE(plat::IsNative64(m)) << m;
}

TEST_F(SystemInfoFiles, SmallFileReadsStopAtTheirBound) {
  const std::string head = "PRETTY_NAME=\"Big\"\n";
  {
    // Both streams live in this inner block, so they are flushed and closed before the files are
    // read back.
    std::ofstream big(dir_ / "big", std::ios::binary);
    // The file is longer than three times the bound, so the read must be cut to exactly the bound.
    // The name sits at the start and survives the cut.
    big << head << std::string(3 * plat::kMaxSmallFileBytes, '#');
    std::ofstream small(dir_ / "small", std::ios::binary);
    small << head;
  }
  const std::string text = plat::ReadSmallFile(dir_ / "big");
  EXPECT_EQ(text.size(), plat::kMaxSmallFileBytes);
  EXPECT_EQ(plat::OsReleasePrettyName(text), "Big");
  EXPECT_EQ(plat::ReadSmallFile(dir_ / "small"), head);
  EXPECT_EQ(plat::ReadSmallFile(dir_ / "missing"), "");
}

TEST(LinuxSystemInfo, LocalTimeAndTheRealProvider) {
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = oldTz != nullptr ? oldTz : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // 1709802300 is 19789 whole days plus 32700 seconds, which is 09:05:00. The fields match this
  // only because TZ is set to UTC above.
  const dev::LocalTime t = plat::ToLocalTime(1709802300);  // 2024-03-07 09:05:00 UTC
  EXPECT_EQ((std::array<int, 6>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::array<int, 6>{2024, 3, 7, 9, 5, 0}));
  // An unset TZ and an empty one mean different zones, so an unset one is removed again rather
  // than set to "".
  if (oldTz != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();

  const dev::SystemFacts f = plat::LinuxSystemInfo().Read();
  char host[256] = {};
  // The zeroed buffer and the size less one keep the name terminated even if it is cut.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(f.hostName, dev::Utf8ToUtf16(host));
  EXPECT_EQ(f.native64, sizeof(void*) == 8);
  EXPECT_TRUE(f.hasProgramVersion);
  EXPECT_GT(f.time.year, 2000);
  std::ifstream osr("/etc/os-release");
  if (osr) {
    const std::string text((std::istreambuf_iterator<char>(osr)), {});
    EXPECT_EQ(f.osName, dev::Utf8ToUtf16(plat::OsReleasePrettyName(text)));
  }
}
