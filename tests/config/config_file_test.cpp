// Saving and loading QCF files: the bytes on disk, non-ASCII paths, and saves
// that fail without harming the old file (also when running as root).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ConfigTestSupport.h"
#include "config/ConfigFile.h"
#include "config/ConfigText.h"
#include "config/ConfigXml.h"
#include "platform/ReadDataFile.h"
#include "platform/ReplaceFile.h"

namespace {

namespace fs = std::filesystem;
using configtest::FirstDifference;
using configtest::MakeGoldenRecord;
using configtest::ReadBytes;
using configtest::WriteBytes;
using dev::DevConfig;

// Runs saving and loading against real files in a folder made for each test, with the platform's
// own read and replace functions passed in. The tests compare saved bytes with the golden file and
// loaded records with the golden record, then look at what is left in the folder. Failure cases
// check that the old file or the record in memory is unchanged. The fixture holds the file code
// page at Western for the test's whole life, as the golden bytes are expected in that page.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep tests that run in parallel out of each other's folders.
    dir_ = fs::temp_directory_path() / ("config-file-" + std::to_string(::getpid()) + "-" + info->name());
    // A folder left by an earlier run with the same process id would upset ExpectOnly.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken write permission from the folder, and its entries cannot be removed
    // until that is back. The error code overloads keep cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Nothing but `names` is left in the folder (no temporary file).
  void ExpectOnly(std::initializer_list<std::string> names) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      ++n;
      EXPECT_NE(std::find(names.begin(), names.end(), entry.path().filename().string()), names.end()) << entry.path();
    }
    // File names in a folder are unique, so the right count together with the membership check
    // means that nothing is extra and nothing is missing. The caller must not list a name twice.
    EXPECT_EQ(n, names.size());
  }

  fs::path dir_;
  configtest::CodePageScope page_{config::CodePage::Western};
};

TEST_F(ConfigFileTest, SaveWritesTheGoldenBytesToANonAsciiPathAndLoadsThemBack) {
  const fs::path path = dir_ / u8"配置-конфиг.qcf";
  ASSERT_TRUE(config::SaveConfigFile(MakeGoldenRecord(), path, plat::ReplaceFile));
  EXPECT_EQ(ReadBytes(path), ReadBytes(configtest::GoldenPath()));
  ExpectOnly({path.filename().string()});

  // Loading fills an existing record. The two fields changed here must be overwritten from the
  // file, while the bytes the file does not carry already hold the golden pattern, so the full
  // comparison can succeed.
  DevConfig cfg = MakeGoldenRecord();
  cfg.ReportProtocol = 7;
  cfg.CalRects[1].MonitorId = 99;
  ASSERT_TRUE(config::LoadConfigFile(path, cfg, plat::ReadDataFile));
  EXPECT_EQ(FirstDifference(cfg, MakeGoldenRecord()), "");
}

TEST_F(ConfigFileTest, IconEntriesWithEmptyNamesReadBackThroughTheFileAndTheText) {
  DevConfig record = MakeGoldenRecord();
  // The name areas of a broadcast and a window entry hold nothing.
  std::memset(configtest::Area(record.ButtonRects[0].Buttons[2]), 0, sizeof(dev::ButtonInfo::Name));
  std::memset(configtest::Area(record.ButtonRects[1].Buttons[0]), 0, sizeof(dev::ButtonInfo::Name));
  // What the next import starts from: other names and another protocol.
  DevConfig other = record;
  // If loading skipped an empty name attribute instead of clearing the field, these names would
  // survive and the comparison would point at them.
  configtest::PutName(configtest::Area(other.ButtonRects[0].Buttons[2]), u"x");
  configtest::PutName(configtest::Area(other.ButtonRects[1].Buttons[0]), u"y");
  other.ReportProtocol = 9;

  const fs::path path = dir_ / "empty-names.qcf";
  ASSERT_TRUE(config::SaveConfigFile(record, path, plat::ReplaceFile));
  const std::string bytes = ReadBytes(path);
  // An empty name is written as an empty attribute, not left out, so the reader can tell that it
  // has to clear the name.
  EXPECT_NE(bytes.find(R"(KeyConfig="2" MsgName="" WPARAM="1" LPARAM="-1" />)"), std::string::npos);
  EXPECT_NE(bytes.find(R"(KeyConfig="4" WndName="" MsgId="273" WPARAM="40001" LPARAM="0" />)"), std::string::npos);
  DevConfig fromFile = other;
  ASSERT_TRUE(config::LoadConfigFile(path, fromFile, plat::ReadDataFile));
  EXPECT_EQ(FirstDifference(fromFile, record), "");

  const auto text = config::ConfigToText(record);
  ASSERT_TRUE(text.has_value());
  // The text form must clear the names too, so it starts from the same differing record.
  DevConfig fromText = other;
  ASSERT_TRUE(config::ConfigFromText(*text, fromText));
  EXPECT_EQ(FirstDifference(fromText, record), "");
}

TEST_F(ConfigFileTest, AByteOrderMarkBeforeTheDocumentIsSkipped) {
  const fs::path path = dir_ / "bom.qcf";
  // The three bytes are the UTF-8 form of the mark.
  WriteBytes(path, "\xEF\xBB\xBF" + ReadBytes(configtest::GoldenPath()));
  DevConfig cfg = MakeGoldenRecord();
  cfg.ReportProtocol = 7;
  ASSERT_TRUE(config::LoadConfigFile(path, cfg, plat::ReadDataFile));
  EXPECT_EQ(FirstDifference(cfg, MakeGoldenRecord()), "");

  // Only at the very start: a mark after the first byte is no XML.
  WriteBytes(path, " \xEF\xBB\xBF" + ReadBytes(configtest::GoldenPath()));
  EXPECT_FALSE(config::LoadConfigFile(path, cfg, plat::ReadDataFile));
}

TEST_F(ConfigFileTest, SaveOverAnOldFileKeepsItsModeAndFollowsALink) {
  const fs::path real = dir_ / "real.qcf";
  const fs::path link = dir_ / "link.qcf";
  WriteBytes(real, "old");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink(real, link);
  // Saving goes through the link: the link itself must survive and the file it points to must get
  // the new bytes.
  ASSERT_TRUE(config::SaveConfigFile(MakeGoldenRecord(), link, plat::ReplaceFile));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), ReadBytes(configtest::GoldenPath()));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permission bits to compare with 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ExpectOnly({"real.qcf", "link.qcf"});
}

TEST_F(ConfigFileTest, UnreadableOrMalformedFilesLeaveTheRecordUnchanged) {
  // The cut file starts as a valid document and ends early, and the large one is a single byte
  // over the size limit.
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"empty.qcf", ""},
      {"text.qcf", "this is no configuration"},
      {"cut.qcf", ReadBytes(configtest::GoldenPath()).substr(0, 4000)},
      {"large.qcf", std::string(config::kMaxDocumentSize + 1, ' ')},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    WriteBytes(dir_ / f.name, f.bytes);
    DevConfig cfg = MakeGoldenRecord();
    // Differs from the golden 255, so a load that stored values before it noticed the fault would
    // be caught.
    cfg.SmoothQuality = 1;
    const DevConfig before = cfg;
    EXPECT_FALSE(config::LoadConfigFile(dir_ / f.name, cfg, plat::ReadDataFile));
    EXPECT_EQ(FirstDifference(cfg, before), "");
  }
  DevConfig cfg = MakeGoldenRecord();
  EXPECT_FALSE(config::LoadConfigFile(dir_ / "missing.qcf", cfg, plat::ReadDataFile));
  // A folder given as the path must fail like a missing file.
  EXPECT_FALSE(config::LoadConfigFile(dir_, cfg, plat::ReadDataFile));
  EXPECT_EQ(FirstDifference(cfg, MakeGoldenRecord()), "");
}

TEST_F(ConfigFileTest, TargetsThatCannotBeReplacedFailAndStayAsTheyWere) {
  // Each of these holds even for root.
  const fs::path plain = dir_ / "plain";
  WriteBytes(plain, "a regular file");
  // The parent of the target is a regular file, so nothing can be created below it.
  EXPECT_FALSE(config::SaveConfigFile(MakeGoldenRecord(), plain / "under-a-file.qcf", plat::ReplaceFile));
  EXPECT_EQ(ReadBytes(plain), "a regular file");

  const fs::path folder = dir_ / "folder.qcf";
  fs::create_directory(folder);
  EXPECT_FALSE(config::SaveConfigFile(MakeGoldenRecord(), folder, plat::ReplaceFile));
  EXPECT_TRUE(fs::is_directory(folder));

  // Root could rename a file over a device node, so the next check makes sure that it is still a
  // character device.
  EXPECT_FALSE(config::SaveConfigFile(MakeGoldenRecord(), "/dev/full", plat::ReplaceFile));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  ExpectOnly({"plain", "folder.qcf"});
}

TEST_F(ConfigFileTest, FailedWriteKeepsTheOldFileWhole) {
  const fs::path path = dir_ / "old.qcf";
  const std::string old = "<QaloConfigFile>old</QaloConfigFile>";
  WriteBytes(path, old);

  // A file size limit binds root as well: the write of the temporary file
  // fails part way.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Lowers just the soft limit; with the hard limit untouched, the old value can be restored
  // without privileges. The document must be longer than 4096 bytes for the write to fail.
  small.rlim_cur = 4096;
  // Going over the limit raises SIGXFSZ, which would end the process by default. Ignored, it lets
  // the write return an error instead, so this has to come before the limit is lowered.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after limit and handler are restored, so that the test's own
  // output is not subject to the limit.
  const bool saved_ok = config::SaveConfigFile(MakeGoldenRecord(), path, plat::ReplaceFile);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadBytes(path), old);
  ExpectOnly({"old.qcf"});
}

TEST_F(ConfigFileTest, AFileNamedLikeATemporaryIsLeftAlone) {
  const fs::path path = dir_ / "kept.qcf";
  // A save that used a fixed name of target plus .tmp would overwrite or remove this file.
  const fs::path other = dir_ / "kept.qcf.tmp";
  WriteBytes(other, "somebody else's");
  ASSERT_TRUE(config::SaveConfigFile(MakeGoldenRecord(), path, plat::ReplaceFile));
  EXPECT_EQ(ReadBytes(path), ReadBytes(configtest::GoldenPath()));
  EXPECT_EQ(ReadBytes(other), "somebody else's");
  ExpectOnly({"kept.qcf", "kept.qcf.tmp"});
}

TEST_F(ConfigFileTest, ReadOnlyTargetOrFolderFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write read-only files and folders";
  const fs::path path = dir_ / "read-only.qcf";
  WriteBytes(path, "old");
  ::chmod(path.c_str(), 0444);
  // Renaming over a file needs permission on the folder, not on the file, so this failure depends
  // on the target's own mode being respected.
  EXPECT_FALSE(config::SaveConfigFile(MakeGoldenRecord(), path, plat::ReplaceFile));
  EXPECT_EQ(ReadBytes(path), "old");

  ::chmod(path.c_str(), 0644);
  ::chmod(dir_.c_str(), 0555);
  // Now the file is writable but the folder is not, so no temporary can be created there. The save
  // must fail rather than fall back to writing in place.
  EXPECT_FALSE(config::SaveConfigFile(MakeGoldenRecord(), path, plat::ReplaceFile));
  EXPECT_EQ(ReadBytes(path), "old");
  ::chmod(dir_.c_str(), 0755);
  ExpectOnly({"read-only.qcf"});
}

}  // namespace
