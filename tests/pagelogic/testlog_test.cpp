// Test logs: file names, scores and whole-file bytes against hand-written
// expectations, unsafe serial numbers, and where the file goes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pagelogic/TestLog.h"
#include "platform/ReplaceFile.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs and the BOM as they are on disk. A file that cannot be opened
// gives an empty vector and no failure, so callers must check the size before they index.
std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The expected file: FF FE, then each unit low byte first.
std::vector<std::uint8_t> Utf16File(std::u16string_view text) {
  std::vector<std::uint8_t> b{0xFF, 0xFE};
  for (char16_t c : text) {
    // U+4EA7, for example, becomes A7 4E.
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

class TestLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the tests of this fixture apart. The seed can be the same in two runs,
    // which is why leftovers are removed before the folder is made.
    dir_ = fs::temp_directory_path() / ("testlog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The common starting point: a test changes only the fields it is about, on its own copy. The
  // language is left at its default, which the expected bytes show to be English.
  static ui::TestLogRecord PassRecord() {
    ui::TestLogRecord r;
    r.serial = u"A1B2C3";
    r.result = 1;                     // PASS
    // Read as a signed 32-bit number this is -2147483647, the value the expected files carry.
    r.firmwareVersion = 0x80000001u;  // printed signed
    r.badCells = 0;
    r.totalCells = 40;
    r.logText = u"A1B2C3\r\n    Product SN: A1B2C3";
    return r;
  }
  fs::path dir_;
  // Month, day, hour, minute and second are single digits on purpose: the file name and the time
  // stamp must both pad them with a zero.
  const ui::LogTime time_{2026, 3, 7, 9, 5, 1};
};

TEST_F(TestLogTest, PassLogNameAndBytes) {
  const std::vector<fs::path> folders{dir_ / "prog" / "log"};
  // Neither "prog" nor "log" exists yet, so WriteTestLog has to make the whole chain of folders.
  // The elapsed time 1234567 ms is what gives the score of 99 below.
  const fs::path written = ui::WriteTestLog(folders, PassRecord(), time_, 1234567, plat::ReplaceFile);
  EXPECT_EQ(written, dir_ / "prog" / "log" / "20260307090501-A1B2C3-PASS.log");
  const std::vector<std::uint8_t> bytes = ReadAll(written);
  // The first bytes by hand: BOM, "Se".
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6)),
            (std::vector<std::uint8_t>{0xFF, 0xFE, 0x53, 0x00, 0x65, 0x00}));
  // The header lines end in CR LF and an empty line separates them from the log text, which
  // follows unchanged with no line end added.
  EXPECT_EQ(bytes, Utf16File(u"Serial Number: A1B2C3\r\n"
                             u"Test Time Stamp: 2026-03-07 09:05:01\r\n"
                             u"Firmware Version: -2147483647\r\n"
                             u"Score: 99\r\n"
                             u"Result: PASS\r\n"
                             u"\r\n"
                             u"A1B2C3\r\n    Product SN: A1B2C3"));
}

TEST_F(TestLogTest, ChineseLabelsKeepTheEnglishResultWord) {
  ui::TestLogRecord r = PassRecord();
  r.language = ui::ViewLanguage::Chinese;
  r.result = 4;
  r.logText.clear();  // an ERROR page gives the log no lines
  // The labels follow the language, but the result word stays English, as it does in the file
  // name. With no log text the file ends right after the empty line.
  EXPECT_EQ(ui::TestLogBytes(r, time_, 0), Utf16File(u"\u4ea7\u54c1\u5e8f\u5217\u53f7: A1B2C3\r\n"
                                                     u"\u6d4b\u8bd5\u65f6\u95f4: 2026-03-07 09:05:01\r\n"
                                                     u"Firmware\u7248\u672c\u53f7: -2147483647\r\n"
                                                     u"\u6027\u80fd\u8bc4\u5206: 0\r\n"
                                                     u"\u7ed3\u8bba: ERROR\r\n\r\n"));
  EXPECT_EQ(ui::TestLogFileName(time_, r.serial, 4), "20260307090501-A1B2C3-ERROR.log");
}

TEST(TestLogScore, Table) {
  struct Row {
    std::uint8_t result;
    std::uint16_t total, bad;
    std::uint32_t ms, score;
  };
  // The rows for results 0, 2 and 3 fit 75 plus 20 times the share of good cells: 10 bad of 100
  // gives 75 + 18 = 93. A total of 0 gives 75 and must not divide. Result 1 ignores the cells and
  // fits the milliseconds modulo 5: remainder 0 gives 100, 1 or 2 gives 99, 3 or 4 gives 98, so
  // 1238 gives 98. Result 4 scores 0.
  const Row rows[] = {
      {3, 100, 10, 0, 93}, {3, 0, 0, 0, 75},     {3, 100, 0, 0, 95}, {3, 100, 100, 0, 75}, {2, 100, 10, 0, 93},
      {0, 100, 50, 0, 85}, {1, 100, 90, 5, 100}, {1, 0, 0, 10, 100}, {1, 0, 0, 7, 99},     {1, 0, 0, 16, 99},
      {1, 0, 0, 9, 98},    {1, 0, 0, 1238, 98},  {4, 100, 0, 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ui::LogScore(r.result, r.total, r.bad, r.ms), r.score)
        << int{r.result} << " " << r.total << "/" << r.bad << " ms " << r.ms;
  }
  EXPECT_EQ(ui::LogResultWord(2), "FAIL");
  EXPECT_EQ(ui::LogResultWord(0), "FAIL");
}

TEST_F(TestLogTest, UnsafeSerialsStayInsideTheLogFolder) {
  // Both kinds of slash and the control character become underscores, while the accented letter
  // and the space stay, as UTF-8. The literal is split after \x01 because the following "c" is a
  // hex digit and would be read as part of the escape.
  EXPECT_EQ(ui::LogFileSerial(u"../../x/y"), ".._.._x_y");
  EXPECT_EQ(ui::LogFileSerial(u"a\\b\x01"
                              u"c\u00e9 d"),
            "a_b_c\xC3\xA9 d");
  // The explicit length 5 puts the zero character inside the string; without it the literal would
  // already end there and the cut would go untested.
  EXPECT_EQ(ui::LogFileSerial(std::u16string(u"ab\0cd", 5)), "ab");
  ui::TestLogRecord r = PassRecord();
  r.serial = u"../../x/y";
  r.result = 3;
  const std::vector<fs::path> folders{dir_ / "log"};
  const fs::path written = ui::WriteTestLog(folders, r, time_, 0, plat::ReplaceFile);
  EXPECT_EQ(written, dir_ / "log" / "20260307090501-.._.._x_y-FAIL.log");
  EXPECT_TRUE(fs::is_regular_file(written));
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  // The log itself keeps the serial as the device gave it.
  const std::vector<std::uint8_t> bytes = ReadAll(written);
  // Utf16File puts the BOM in front, so this is compared from the very first byte of the file.
  const std::vector<std::uint8_t> head = Utf16File(u"Serial Number: ../../x/y\r\n");
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
}

TEST_F(TestLogTest, NoSerialNoFile) {
  ui::TestLogRecord r = PassRecord();
  r.serial.clear();
  const std::vector<fs::path> folders{dir_ / "log"};
  // An empty path is how WriteTestLog reports that nothing was written. The serial is checked
  // before any folder is made, so "log" must not appear either.
  EXPECT_TRUE(ui::WriteTestLog(folders, r, time_, 0, plat::ReplaceFile).empty());
  EXPECT_FALSE(fs::exists(dir_ / "log"));
}

// Two logs of the same second, device and result have one name: the second
// replaces the first whole, leaving none of its tail.
TEST_F(TestLogTest, SameNameTwiceKeepsOnlyTheSecond) {
  const std::vector<fs::path> folders{dir_ / "log"};
  ui::TestLogRecord r = PassRecord();
  // The first text has to be the longer one: only then would writing over the old file in place
  // leave a tail behind.
  r.logText = u"a much longer first log text that must not survive";
  const fs::path first = ui::WriteTestLog(folders, r, time_, 0, plat::ReplaceFile);
  r.logText = u"short";
  const fs::path second = ui::WriteTestLog(folders, r, time_, 0, plat::ReplaceFile);
  EXPECT_EQ(first, second);
  // The files were written with 0 ms and the comparison uses 100 ms. Both give a passed test the
  // score 100, so the bytes are equal.
  EXPECT_EQ(ReadAll(second), ui::TestLogBytes(r, time_, 100));
}

TEST_F(TestLogTest, FolderThatCannotBeMadeFallsBackAndAFailedWriteLeavesNothing) {
  // The temporary stream closes at the end of the statement, so the file exists before the folders
  // are tried. A regular file cannot be a parent folder, so making "blocker/log" must fail.
  std::ofstream(dir_ / "blocker") << "x";  // a file where the program folder's "log" would go
  const std::vector<fs::path> folders{dir_ / "blocker" / "log", dir_ / "data" / "log"};
  const fs::path written = ui::WriteTestLog(folders, PassRecord(), time_, 0, plat::ReplaceFile);
  EXPECT_EQ(written.parent_path(), dir_ / "data" / "log");

  const std::vector<fs::path> one{dir_ / "other"};
  // Stands in for plat::ReplaceFile and reports failure without touching the disk.
  auto refuse = [](const fs::path&, const void*, std::size_t) { return false; };
  EXPECT_TRUE(ui::WriteTestLog(one, PassRecord(), time_, 0, refuse).empty());
  // is_empty throws for a path that does not exist, so this also needs the folder to have been
  // made before the write was refused.
  EXPECT_TRUE(fs::is_empty(dir_ / "other"));
}

TEST(TestLogFolders, ProgramFolderThenUserData) {
  // The order matters: WriteTestLog turns to a later folder when an earlier one cannot be made, so
  // the program's own folder is preferred.
  EXPECT_EQ(ui::TestLogFolders("/opt/p/bin", "/home/u/.local/share/pelmorix-panel"),
            (std::vector<fs::path>{"/opt/p/bin/log", "/home/u/.local/share/pelmorix-panel/log"}));
  // A relative or empty folder is no place to look for a log.
  EXPECT_EQ(ui::TestLogFolders("/opt/p/bin", "relative"), (std::vector<fs::path>{"/opt/p/bin/log"}));
  // An empty program folder is left out as well, or its log folder would be a bare relative "log".
  EXPECT_EQ(ui::TestLogFolders("", "/d"), (std::vector<fs::path>{"/d/log"}));
  EXPECT_EQ(ui::TestLogFolders("", ""), (std::vector<fs::path>{}));
  // Installed, the program's folder is the package's, even where root may write it.
  EXPECT_EQ(ui::TestLogFolders("/usr/bin", "/root/.local/share/pelmorix-panel", true),
            (std::vector<fs::path>{"/root/.local/share/pelmorix-panel/log"}));
}

TEST(TestLogPlaceText, BesideTheProgramInTheDataFolderOrNone) {
  EXPECT_EQ(ui::TestLogPlaceText("/opt/p/bin/log/x-PASS.log", "/opt/p/bin"), ui::kTextLogBesideProgram);
  EXPECT_EQ(ui::TestLogPlaceText("/home/u/.local/share/pelmorix-panel/log/x-PASS.log", "/opt/p/bin"),
            ui::kTextLogInDataFolder);
  // With no program folder known, a written log counts as being in the data folder. The empty path
  // in the next check is what WriteTestLog returns when it wrote nothing.
  EXPECT_EQ(ui::TestLogPlaceText("/d/log/x-PASS.log", ""), ui::kTextLogInDataFolder);
  EXPECT_EQ(ui::TestLogPlaceText("", "/opt/p/bin"), ui::kTextLogNotWritten);
}

}  // namespace
