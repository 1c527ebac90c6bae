// The Advanced page's file checks on hand-made files: QTS names, CRC, sizes and
// compatibility bits, QSP sizes, and files that cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pagelogic/UpdateRun.h"
#include "platform/ReadDataFile.h"
#include "updatefiles_fixture.h"

namespace {

using toolstest::QtsBytes;
using toolstest::QtsName;
using toolstest::TempDir;

TEST(UpdateFiles, TheCrcOfTheFileRuleMatchesItsHandVectors) {
  // Known values of the word CRC, so the names below rest on more than the code.
  EXPECT_EQ(toolstest::ReferenceCrc({0, 0, 0, 0}), 0xC704DD7Bu);
  // These bytes are the word 0x12345678 with the low byte first. The all-zero vectors give the
  // same CRC in either byte order, so this one alone pins the order down.
  EXPECT_EQ(toolstest::ReferenceCrc({0x78, 0x56, 0x34, 0x12}), 0xDF8A8A2Bu);
  // The same 1856 zero bytes open the table of the next test, where this value is spelled out in
  // the file name.
  EXPECT_EQ(toolstest::ReferenceCrc(std::vector<std::uint8_t>(1856, 0)), 0x1AA75393u);
}

TEST(UpdateFiles, QtsFileTable) {
  TempDir dir;
  const std::vector<std::uint8_t> image = QtsBytes(1860, 0x12345678);
  const std::string name = QtsName(image);  // upper-case CRC + "ABCD"
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string wrongCrc = name;
  // The digit is swapped for another valid one, so the name keeps its 12 characters and only the
  // CRC comparison can refuse it.
  wrongCrc[0] = wrongCrc[0] == '0' ? '1' : '0';
  const std::vector<std::uint8_t> zeros(1856, 0);

  struct Case {
    const char* what;
    std::string file;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::uint32_t status;
  };
  // Status 220 is for a name that is not 12 characters long once the last extension is cut, 221
  // for fewer than 1856 bytes, 222 for a CRC that differs and 223 for success. The short images
  // carry their own correct CRC, so only their size can refuse them. Where 8 CRC digits are
  // followed by ".ABC.qts", cutting ".qts" leaves 12 characters, which shows that the last four
  // may be anything; ".bak.qts" leaves 16.
  std::vector<Case> cases = {
      {"1856 zero bytes under their CRC", "1aa75393ABCD.qts", zeros, true, 223},
      {"upper-case CRC", name + ".qts", image, true, 223},
      {"lower-case CRC", lower + ".qts", image, true, 223},
      {"no extension: the whole name counts", name, image, true, 223},
      {"cut at the last dot only", name.substr(0, 8) + ".ABC.qts", image, true, 223},
      {"a dot in the folder is not the name's", "dir.with.dots/" + name, image, true, 223},
      {"11 characters", name.substr(0, 11) + ".qts", image, false, 220},
      {"13 characters", name + "E.qts", image, false, 220},
      {"two extensions", name + ".bak.qts", image, false, 220},
      {"wrong CRC", wrongCrc + ".qts", image, false, 222},
      {"1852 bytes", QtsName(QtsBytes(1852, 0)) + ".qts", QtsBytes(1852, 0), false, 221},
      {"1855 bytes", QtsName(QtsBytes(1855, 0)) + ".qts", QtsBytes(1855, 0), false, 221},
      {"1856 bytes", QtsName(QtsBytes(1856, 0)) + ".qts", QtsBytes(1856, 0), true, 223},
      {"empty", "000000000000.qts", {}, false, 221},
  };
  // Each of the eight digits counts, not only the first.
  for (std::size_t i = 0; i < 8; ++i) {
    std::string digit = name;
    // Picking '1' when the digit is already '0' makes sure that the name really changes.
    digit[i] = digit[i] == '0' ? '1' : '0';
    cases.push_back({"wrong CRC digit", digit + ".qts", image, false, 222});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.file);
    ui::UpdateImages images;
    const ui::ImageCheck r = ui::LoadQtsFile(dir.Write(c.file, c.bytes), images, plat::ReadDataFile);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.statusId, c.status);
    // A refused file leaves no image behind, so later steps cannot pick up bytes that failed a
    // check.
    EXPECT_EQ(images.qts, c.ok ? c.bytes : std::vector<std::uint8_t>{});
  }
}

TEST(UpdateFiles, CompatibilityBitsComeFromBits20To25OfTheWordAt1852) {
  TempDir dir;
  // The word is 0xC2AFFFFF. Bits 0 to 19 and the top two are set around the field, so a wrong
  // shift or a missing mask gives something other than 0x2A.
  const std::vector<std::uint8_t> image = QtsBytes(1856, (0x2Au << 20) | 0xC00FFFFFu);
  ui::UpdateImages images;
  ASSERT_TRUE(ui::LoadQtsFile(dir.Write(QtsName(image) + ".qts", image), images, plat::ReadDataFile).ok);
  EXPECT_EQ(images.qtsCompat, 0x2A);

  // Each tested letter needs its bit, in either case; other letters are not tested.
  const struct {
    char letter;
    int bit;
  } letters[] = {{'E', 5}, {'L', 4}, {'M', 3}, {'D', 2}, {'C', 1}, {'G', 0}};
  for (const auto& l : letters) {
    SCOPED_TRACE(l.letter);
    const auto lower = static_cast<std::uint8_t>(std::tolower(l.letter));
    // One bit alone is enough for its letter, and all the others together are not: 'L' is accepted
    // with 0x10 and refused with 0x2F.
    EXPECT_TRUE(ui::QtsMeantFor(static_cast<std::uint8_t>(1u << l.bit), static_cast<std::uint8_t>(l.letter)));
    EXPECT_TRUE(ui::QtsMeantFor(static_cast<std::uint8_t>(1u << l.bit), lower));
    EXPECT_FALSE(
        ui::QtsMeantFor(static_cast<std::uint8_t>(0x3F & ~(1u << l.bit)), static_cast<std::uint8_t>(l.letter)));
    EXPECT_FALSE(ui::QtsMeantFor(static_cast<std::uint8_t>(0x3F & ~(1u << l.bit)), lower));
  }
  // Letters outside the table pass even with no bit set, and so does a zero byte.
  for (char other : {'A', 'F', 'J', 'a', '?', '\0'}) EXPECT_TRUE(ui::QtsMeantFor(0, static_cast<std::uint8_t>(other)));
}

TEST(UpdateFiles, AnUnreadableQtsIsRefusedWithATextAndDropsTheLoadedImage) {
  TempDir dir;
  const std::vector<std::uint8_t> image = QtsBytes(1856, 0);
  ui::UpdateImages images;
  ASSERT_TRUE(ui::LoadQtsFile(dir.Write(QtsName(image) + ".qts", image), images, plat::ReadDataFile).ok);
  // The added X makes a name of 13 characters that does not exist. The answer is the text for a
  // damaged file and not 220, so a failed read is reported ahead of the name's length.
  const ui::ImageCheck missing = ui::LoadQtsFile(dir.path / (QtsName(image) + "X.qts"), images, plat::ReadDataFile);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.statusId, ui::kIdTextQtsDamaged);
  // The same images object was loaded successfully above, so this shows that a failed load drops
  // the earlier image instead of keeping it.
  EXPECT_TRUE(images.qts.empty());
}

// A file too large for any frame, or a folder, chosen as either image: refused
// from what the file system says of it, without reading it, with a text. The
// bound is far above what that takes, so no timing decides the test.
TEST(UpdateFiles, AHugeFileOrAFolderIsRefusedAtOnceWithAText) {
  TempDir dir;
  const std::filesystem::path huge = dir.path / "0123456789AB.qts";
  // resize_file works only on an existing file, so an empty one is made and closed first.
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, std::uint64_t{1} << 30);  // 1 GiB that takes no room
  const std::filesystem::path folder = dir.path / "000000000000.qts";
  // The folder's name has the right length for a firmware image, so the name gives no reason to
  // refuse it.
  std::filesystem::create_directories(folder);
  using Loader = ui::ImageCheck (*)(const std::filesystem::path&, ui::UpdateImages&, dev::FileReader);
  // Both loaders have the same signature, so one table can run them through the same checks.
  const struct {
    const char* what;
    Loader load;
    std::filesystem::path path;
    std::uint32_t text;
  } cases[] = {
      {"a huge firmware image", ui::LoadQtsFile, huge, ui::kIdTextQtsDamaged},
      {"a folder as firmware image", ui::LoadQtsFile, folder, ui::kIdTextQtsDamaged},
      {"a huge scan pattern", ui::LoadQspFile, huge, ui::kIdTextQspDamaged},
      {"a folder as scan pattern", ui::LoadQspFile, folder, ui::kIdTextQspDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::UpdateImages images;
    const auto start = std::chrono::steady_clock::now();
    const ui::ImageCheck r = c.load(c.path, images, plat::ReadDataFile);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.statusId, c.text);
  }
}

// The limit each loader hands the reader: the largest image a frame takes.
std::uint64_t g_limit = 0;
dev::FileRead NoteLimit(const std::filesystem::path&, std::uint64_t limit, std::vector<std::uint8_t>&) {
  // The reader's result has no room for the limit, so it is passed out through g_limit. Returning
  // TooLarge makes the loader stop there, and the files named below need not exist.
  g_limit = limit;
  return dev::FileRead::TooLarge;
}

TEST(UpdateFiles, TheReaderIsAskedForNoMoreThanAFrameTakes) {
  ui::UpdateImages images;
  EXPECT_EQ(ui::LoadQtsFile("x.qts", images, NoteLimit).statusId, ui::kIdTextQtsDamaged);
  // That is 60817408 bytes, which still fits in 32-bit unsigned arithmetic.
  EXPECT_EQ(g_limit, 1048576u * 58u);  // 2^20 acknowledged chunks of 58 bytes
  EXPECT_EQ(ui::LoadQspFile("x.qsp", images, NoteLimit).statusId, ui::kIdTextQspDamaged);
  EXPECT_EQ(g_limit, 0x200000u);  // the largest scan pattern a frame answers for
}

TEST(UpdateFiles, ReadOnlyFilesLoad) {
  TempDir dir;
  const std::vector<std::uint8_t> image = QtsBytes(1856, 0);
  const std::filesystem::path qts = dir.Write(QtsName(image) + ".qts", image);
  const std::filesystem::path qsp = dir.Write("p.qsp", std::vector<std::uint8_t>(31, 1));
  // The mode is set after the files are written. For a user other than root, a reader that opened
  // them for writing as well would now fail.
  ASSERT_EQ(::chmod(qts.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(qsp.c_str(), 0444), 0);
  ui::UpdateImages images;
  EXPECT_TRUE(ui::LoadQtsFile(qts, images, plat::ReadDataFile).ok);
  EXPECT_TRUE(ui::LoadQspFile(qsp, images, plat::ReadDataFile).ok);
}

TEST(UpdateFiles, QspMustBeLongerThan30Bytes) {
  TempDir dir;
  // 30 bytes is the last size refused and 31 the first accepted; the status is 224 for a refusal
  // and 225 for success.
  const struct {
    std::size_t size;
    bool ok;
    std::uint32_t status;
  } cases[] = {{0, false, 224}, {30, false, 224}, {31, true, 225}, {4096, true, 225}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ui::UpdateImages images;
    // The 40 bytes of 9 differ from each row's own content, so a loader that kept or appended to
    // the old image would be noticed.
    images.qsp.assign(40, 9);  // an earlier image goes either way
    const std::vector<std::uint8_t> bytes(c.size, 0x5A);
    const ui::ImageCheck r = ui::LoadQspFile(dir.Write("p" + std::to_string(c.size) + ".qsp", bytes), images,
                                             plat::ReadDataFile);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.statusId, c.status);
    EXPECT_EQ(images.qsp, c.ok ? bytes : std::vector<std::uint8_t>{});
  }
  ui::UpdateImages images;
  // A missing scan pattern gets the same number as one that is too short.
  EXPECT_EQ(ui::LoadQspFile(dir.path / "missing.qsp", images, plat::ReadDataFile).statusId, 224u);
}

}  // namespace
