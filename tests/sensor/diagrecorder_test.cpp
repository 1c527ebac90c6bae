/*
 * Exercises the diagnosis recorder through the bytes it saves and the results its calls return.
 * The fixture gives each test a folder of its own, builds frames over storage it keeps alive, and
 * reads saved files back for comparison. A file is a 4-byte head (format word, section count), a
 * table of 8-byte {offset, length} entries and then the sections, each opening with a 2-byte code.
 * Init must come before anything is added or saved. The last two tests cover the system lines,
 * first as formatted text and then as stored by the recorder.
 */
#include "sensor/DiagRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/Utilities.h"
#include "platform/ReplaceFile.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sensor::DiagRecorder;

namespace {

// A file that cannot be opened reads as empty, so a missing file shows up as a mismatch in the
// comparison that follows.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}

// Hands out preset facts, so the expected lines don't depend on the machine that runs the tests.
class FakeSystem : public dev::SystemInfo {
 public:
  dev::SystemFacts facts;
  dev::SystemFacts Read() const override { return facts; }
};

class DiagRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs out of each other's folders.
    dir_ = fs::temp_directory_path() / ("diagrec-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The folder may have lost its write permission, which would stop the removal. The error_code
    // overloads keep a failed clean-up from throwing out of TearDown.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  // The helper returns a value, so it can only use EXPECT: after a failed save the test goes on
  // with whatever the file holds, or with no bytes.
  Bytes Save(DiagRecorder& r, const char* name = "out.qd") {
    EXPECT_TRUE(r.SaveToFile(dir_ / name, plat::ReplaceFile));
    return ReadFile(dir_ / name);
  }

  // A frame whose data storage lives in the fixture.
  dev::FrameData Frame(std::uint32_t stamp, std::uint8_t mode, std::uint8_t statusBase, Bytes data) {
    // The frame points into this buffer. When storage_ grows, the inner vectors are moved and keep
    // their heap buffers, so frames made earlier stay valid until the fixture goes.
    storage_.push_back(std::move(data));
    Bytes& d = storage_.back();
    dev::FrameData f{};
    f.timeStamp = stamp;
    f.length = static_cast<std::uint16_t>(d.size());
    f.scanMode = mode;
    // Status bytes count up from statusBase, so a shifted or swapped byte shows in the comparison.
    for (std::size_t i = 0; i < dev::kFrameStatusBytes; ++i) f.status[i] = static_cast<std::uint8_t>(statusBase + i);
    f.capacity = static_cast<std::uint16_t>(d.size());
    f.data = d.data();
    f.writePos = d.data() + d.size();
    return f;
  }

  fs::path dir_;
  std::vector<Bytes> storage_;
};

// Kinds of the table's sections, checked to lie back to back after the table.
std::vector<int> SectionKinds(const Bytes& file) {
  std::vector<int> kinds;
  if (file.size() < 4) return kinds;
  // The section count is the second word of the file. With n entries the first section must start
  // at 4 + 8n, for example at 52 for six sections.
  const std::size_t n = dev::LoadU16(&file[2]);
  std::size_t expected = 4 + 8 * n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t offset = dev::LoadU32(&file[4 + 8 * i]);
    const std::uint32_t length = dev::LoadU32(&file[8 + 8 * i]);
    EXPECT_EQ(offset, expected) << "section " << i;
    // An offset without room for a section code ends the walk before anything is read past the end
    // of the file.
    if (offset + 2 > file.size()) break;
    kinds.push_back(dev::LoadU16(&file[offset]));
    expected = offset + length;
  }
  // The last section must end exactly at the end of the file, so trailing bytes fail the check as
  // well.
  EXPECT_EQ(expected, file.size());
  return kinds;
}

}  // namespace

TEST_F(DiagRecorderTest, InitOnlyWritesTheTwentyTwoByteFileAndNothingWorksBeforeInit) {
  DiagRecorder r;
  const std::uint8_t status[4] = {1, 2, 3, 4};
  dev::DevInfo info{};
  dev::DevConfig cfg{};
  // Before Init each setter and adder refuses even valid input, and a save returns false without
  // creating a file.
  EXPECT_FALSE(r.SetScanPattern(status, 4));
  EXPECT_FALSE(r.SetDevStatus(status, 4));
  EXPECT_FALSE(r.SetDevInfo(&info));
  EXPECT_FALSE(r.SetDevConfig(&cfg));
  EXPECT_FALSE(r.AddTextLine(u"x"));
  EXPECT_FALSE(r.AddFrame(Frame(1, 0, 0, {1})));
  EXPECT_FALSE(r.SaveToFile(dir_ / "none.qd", plat::ReplaceFile));
  EXPECT_FALSE(fs::exists(dir_ / "none.qd"));

  ASSERT_TRUE(r.Init());
  // The frame section is written even with no frames: head {7, 1 section}, one entry {offset 12,
  // length 10}, then code 7 and eight zero bytes, which makes 4 + 8 + 10 = 22 bytes.
  const Bytes expected = {0x07, 0x00, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
                          0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Save(r), expected);

  // Init again drops what was added.
  ASSERT_TRUE(r.AddTextLine(u"abc"));
  ASSERT_TRUE(r.SetDevStatus(status, 4));
  ASSERT_TRUE(r.Init());
  EXPECT_EQ(Save(r), expected);
}

TEST_F(DiagRecorderTest, FullFileMatchesTheLayoutByteForByte) {
  DiagRecorder r;
  ASSERT_TRUE(r.Init());
  const std::uint8_t pattern[3] = {0xAA, 0xBB, 0xCC};
  const std::uint8_t status[8] = {0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00};
  dev::DevInfo info{};
  std::uint8_t infoBytes[43];
  // The 43 values run from 0x30 to 0x5A without repeating, so the section shows any byte that is
  // lost or out of place.
  for (int i = 0; i < 43; ++i) infoBytes[i] = static_cast<std::uint8_t>(0x30 + i);
  std::memcpy(&info, infoBytes, 43);
  dev::DevConfig cfg{};
  cfg.ReportProtocol = 1;
  // Four different bytes make the byte order visible: the image must hold 44 33 22 11.
  dev::StoreField(cfg, &dev::DevConfig::FunSettings, std::uint32_t{0x11223344});
  cfg.MaxContactsLimit = 10;

  ASSERT_TRUE(r.SetScanPattern(pattern, 3));
  ASSERT_TRUE(r.SetDevStatus(status, 8));
  ASSERT_TRUE(r.AddTextLine(u"abc"));
  ASSERT_TRUE(r.AddTextLine(u"\u8BA1"));
  ASSERT_TRUE(r.SetDevInfo(&info));
  ASSERT_TRUE(r.SetDevConfig(&cfg));
  // A frame of length 0 is valid and yields a record of 30 bytes with no data after it.
  ASSERT_TRUE(r.AddFrame(Frame(0x01020304, 5, 0x40, {})));
  ASSERT_TRUE(r.AddFrame(Frame(0xA0B0C0D0, 6, 0x50, {0x10, 0x20})));
  ASSERT_TRUE(r.AddFrame(Frame(7, 0xFF, 0x60, {0xE1, 0xE2, 0xE3})));

  Bytes e;
  // Head: format 7, 0, six sections; table {offset, length}.
  Append(e, {0x07, 0x00, 0x06, 0x00});
  // Each offset is the previous offset plus its length: 52 + 5 = 57, 57 + 10 = 67, and so on to
  // 163 + 105 = 268, the file size.
  Append(e, {0x34, 0, 0, 0, 0x05, 0, 0, 0});  // 5 scan pattern at 52, 5 bytes
  Append(e, {0x39, 0, 0, 0, 0x0A, 0, 0, 0});  // 4 status at 57, 10 bytes
  // The code takes 2 bytes, "abc" 2 + 8 and the single character 2 + 4, where both text lengths
  // include the NUL.
  Append(e, {0x43, 0, 0, 0, 0x12, 0, 0, 0});  // 1 text at 67, 18 bytes
  Append(e, {0x55, 0, 0, 0, 0x2D, 0, 0, 0});  // 2 information at 85, 45 bytes
  Append(e, {0x82, 0, 0, 0, 0x21, 0, 0, 0});  // 3 configuration at 130, 33 bytes
  // The fixed part is 10 bytes, and three records of 30 bytes carry 0, 2 and 3 bytes of data: 10 +
  // 90 + 5 = 105.
  Append(e, {0xA3, 0, 0, 0, 0x69, 0, 0, 0});  // 7 frames at 163, 105 bytes
  // Section 5.
  Append(e, {0x05, 0x00, 0xAA, 0xBB, 0xCC});
  // Section 4.
  Append(e, {0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00});
  // Section 1: {byte length with NUL, text, NUL} per line.
  Append(e,
         {0x01, 0x00, 0x08, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00, 0x00, 0x04, 0x00, 0xA1, 0x8B, 0x00, 0x00});
  // Section 2.
  Append(e, {0x02, 0x00});
  for (int i = 0; i < 43; ++i) e.push_back(static_cast<std::uint8_t>(0x30 + i));
  // Section 3: the configuration image: head of 28 bytes (length 31, marker,
  // protocol, function bits, the rest 0), then tag 4 {4, 1, 10}.
  Append(e, {0x03, 0x00, 0x1F, 0x00, 0xB2, 0x01, 0x44, 0x33, 0x22, 0x11});
  e.insert(e.end(), 20, 0x00);
  Append(e, {0x04, 0x01, 0x0A});
  // Section 7: code, two zero words, then {stamp, 0, length, 0 0 0, mode, 16 status} + data.
  Append(e, {0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  Append(e, {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0x05});
  for (int i = 0; i < 16; ++i) e.push_back(static_cast<std::uint8_t>(0x40 + i));
  Append(e, {0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0, 0x02, 0x00, 0, 0, 0, 0x06});
  for (int i = 0; i < 16; ++i) e.push_back(static_cast<std::uint8_t>(0x50 + i));
  Append(e, {0x10, 0x20});
  Append(e, {0x07, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0x03, 0x00, 0, 0, 0, 0xFF});
  for (int i = 0; i < 16; ++i) e.push_back(static_cast<std::uint8_t>(0x60 + i));
  Append(e, {0xE1, 0xE2, 0xE3});
  // Guards the hand-made expectation itself, so that a slip in it isn't taken for a recorder
  // error.
  ASSERT_EQ(e.size(), 268u);

  const Bytes first = Save(r, "a.qd");
  EXPECT_EQ(first, e);
  // Section 3 is what the configuration encoder makes.
  Bytes image(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
  dev::EncodeDevConfig(cfg, image.data());
  // The section starts at 130 and its code takes 2 bytes, so the 31-byte image lies from 132 up to
  // 163.
  EXPECT_EQ(Bytes(first.begin() + 132, first.begin() + 163), image);
  // Saving again (into a kept buffer) writes the same bytes; a save replaces the file.
  EXPECT_EQ(Save(r, "b.qd"), e);
  EXPECT_EQ(Save(r, "a.qd"), e);
  // The section writers work the same way: given null they return the length that the table
  // carries.
  EXPECT_EQ(r.WriteTextSection(nullptr), 18u);
  EXPECT_EQ(r.WriteDevInfoSection(nullptr), 45u);
  EXPECT_EQ(r.WriteFrameSection(nullptr), 105u);
}

TEST_F(DiagRecorderTest, SectionsWithoutDataAreLeftOutOfTheTable) {
  const std::uint8_t bytes[4] = {9, 8, 7, 6};
  dev::DevInfo info{};
  dev::DevConfig cfg{};
  // A failed ASSERT leaves only this lambda, not the test around it. No frames are added, yet kind
  // 7 is expected in every case because the frame section is written regardless.
  auto fill = [&](DiagRecorder& r) {
    ASSERT_TRUE(r.Init());
    ASSERT_TRUE(r.SetScanPattern(bytes, 4));
    ASSERT_TRUE(r.SetDevStatus(bytes, 4));
    ASSERT_TRUE(r.AddTextLine(u"line"));
    ASSERT_TRUE(r.SetDevInfo(&info));
    ASSERT_TRUE(r.SetDevConfig(&cfg));
  };
  struct Case {
    const char* what;
    // Each drop calls a setter again with nothing usable. That must discard the copy stored by
    // fill, not keep it, and the section then disappears from the table.
    void (*drop)(DiagRecorder&, const std::uint8_t*);
    std::vector<int> kinds;
  };
  const Case cases[] = {
      {"nothing dropped", [](DiagRecorder&, const std::uint8_t*) {}, {5, 4, 1, 2, 3, 7}},
      {"empty status", [](DiagRecorder& r, const std::uint8_t* b) { r.SetDevStatus(b, 0); }, {5, 1, 2, 3, 7}},
      {"negative status size", [](DiagRecorder& r, const std::uint8_t* b) { r.SetDevStatus(b, -3); }, {5, 1, 2, 3, 7}},
      {"no status data", [](DiagRecorder& r, const std::uint8_t*) { r.SetDevStatus(nullptr, 4); }, {5, 1, 2, 3, 7}},
      {"empty scan pattern", [](DiagRecorder& r, const std::uint8_t* b) { r.SetScanPattern(b, 0); }, {4, 1, 2, 3, 7}},
      {"negative scan pattern size",
       [](DiagRecorder& r, const std::uint8_t* b) { r.SetScanPattern(b, -1); },
       {4, 1, 2, 3, 7}},
      {"no information", [](DiagRecorder& r, const std::uint8_t*) { r.SetDevInfo(nullptr); }, {5, 4, 1, 3, 7}},
      {"no configuration", [](DiagRecorder& r, const std::uint8_t*) { r.SetDevConfig(nullptr); }, {5, 4, 1, 2, 7}},
  };
  for (const auto& c : cases) {
    // A fresh recorder per case keeps one drop from affecting the next.
    DiagRecorder r;
    fill(r);
    c.drop(r, bytes);
    EXPECT_EQ(SectionKinds(Save(r)), c.kinds) << c.what;
  }
  // A replaced copy holds the new bytes.
  DiagRecorder r;
  fill(r);
  const std::uint8_t other[2] = {0x55, 0x66};
  ASSERT_TRUE(r.SetDevStatus(other, 2));
  const Bytes file = Save(r);
  // Entry 1 is the status, because the scan pattern takes entry 0. Its offset is at byte 12 and
  // its length at byte 16; the length is 4, the code plus the two new bytes.
  const std::uint32_t at = dev::LoadU32(&file[4 + 8 * 1]);
  EXPECT_EQ(dev::LoadU32(&file[8 + 8 * 1]), 4u);
  EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 4), (Bytes{0x04, 0x00, 0x55, 0x66}));
}

TEST_F(DiagRecorderTest, TextLinesCarryTheirByteLengthAndRefuseWhatTheFieldCannotHold) {
  DiagRecorder r;
  ASSERT_TRUE(r.Init());
  EXPECT_FALSE(r.AddTextLine(u""));
  EXPECT_FALSE(r.AddTextLine(std::u16string_view(u"\0abc", 4)));  // empty up to its NUL
  EXPECT_TRUE(r.AddTextLine(std::u16string_view(u"ab\0cd", 5)));  // cut at the NUL
  // The length field is 16 bits wide and counts bytes including the NUL. The longest line has
  // 32766 units, giving 2 x 32767 = 65534 (0xFFFE); one more unit would need 65536, which doesn't
  // fit.
  const std::u16string longest(sensor::kMaxTextLineUnits, u'x');
  EXPECT_TRUE(r.AddTextLine(longest));
  EXPECT_FALSE(r.AddTextLine(longest + u'x'));
  // Only the two accepted lines count; refused ones leave nothing behind.
  EXPECT_EQ(r.lineCount(), 2);

  Bytes section(r.WriteTextSection(nullptr));
  ASSERT_EQ(section.size(), 2u + (2 + 6) + (2 + 2 * 32767));
  r.WriteTextSection(section.data());
  EXPECT_EQ(Bytes(section.begin(), section.begin() + 10),
            (Bytes{0x01, 0x00, 0x06, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00}));
  // The second line's length follows the section code (2 bytes) and the first line (2 + 6), hence
  // offset 10.
  EXPECT_EQ(dev::LoadU16(&section[10]), 0xFFFEu);
  EXPECT_EQ(dev::LoadU16(&section[section.size() - 2]), 0u);
}

TEST_F(DiagRecorderTest, TheFrameAfterTheLimitIsRefusedAndNotStored) {
  DiagRecorder r;
  ASSERT_TRUE(r.Init());
  const dev::FrameData f = Frame(1, 2, 3, {0xAB, 0xCD});
  for (int i = 0; i < sensor::kMaxDiagFrames; ++i) ASSERT_TRUE(r.AddFrame(f)) << i;
  const std::size_t full = r.WriteFrameSection(nullptr);
  // Each record takes 30 bytes plus 2 of data, so 3000 of them and the fixed 10 bytes make 96010.
  EXPECT_EQ(full, 10u + 3000u * 32u);
  EXPECT_FALSE(r.AddFrame(f));
  EXPECT_EQ(r.frameCount(), 3000);
  EXPECT_EQ(r.WriteFrameSection(nullptr), full);
  // A file with a single section has 12 bytes before it: the 4-byte head and one table entry.
  EXPECT_EQ(Save(r).size(), 12u + full);
}

// The save writes the records in batches straight from the stored frames:
// every record, across the batch seams, as the section writer lays them out.
TEST_F(DiagRecorderTest, AFullRecordingSavesEveryRecordInOrder) {
  DiagRecorder r;
  ASSERT_TRUE(r.Init());
  for (int i = 0; i < sensor::kMaxDiagFrames; ++i) {
    const auto b = static_cast<std::uint8_t>(i);
    // The stamp identifies each record even after b wraps at 256. Data lengths cycle from 0 to 6,
    // so records differ in size and a lost or repeated one shifts everything behind it.
    ASSERT_TRUE(r.AddFrame(Frame(static_cast<std::uint32_t>(i), b, b, Bytes(static_cast<std::size_t>(i % 7), b))));
  }
  Bytes section(r.WriteFrameSection(nullptr));
  r.WriteFrameSection(section.data());
  const Bytes saved = Save(r);
  ASSERT_EQ(saved.size(), 12u + section.size());
  // The frame section is the only one, so it fills the file from byte 12 to the end.
  EXPECT_TRUE(std::equal(section.begin(), section.end(), saved.end() - static_cast<std::ptrdiff_t>(section.size())));
}

TEST_F(DiagRecorderTest, FramesWhoseDataCannotBeReadAreRefused) {
  DiagRecorder r;
  ASSERT_TRUE(r.Init());
  dev::FrameData f = Frame(1, 2, 3, {1, 2, 3});
  f.capacity = 2;  // length beyond the storage
  EXPECT_FALSE(r.AddFrame(f));
  f = Frame(1, 2, 3, {1, 2, 3});
  // Length 3 with no data pointer is refused, unlike a frame whose length is 0.
  f.data = nullptr;
  EXPECT_FALSE(r.AddFrame(f));
  EXPECT_EQ(r.frameCount(), 0);
}

TEST_F(DiagRecorderTest, FailedSavesReturnFalse) {
  DiagRecorder r;
  ASSERT_TRUE(r.Init());
  ASSERT_TRUE(r.AddTextLine(u"abc"));
  // The write fails for want of space.
  EXPECT_FALSE(r.SaveToFile("/dev/full", plat::ReplaceFile));
  // The folder does not exist.
  EXPECT_FALSE(r.SaveToFile(dir_ / "missing" / "x.qd", plat::ReplaceFile));
  // A read-only folder (root writes there anyway).
  if (::geteuid() != 0) {
    const fs::path ro = dir_ / "ro";
    fs::create_directories(ro);
    // Without write permission no new entry can be made in the folder, so neither the target nor a
    // temporary file can appear there.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(r.SaveToFile(ro / "x.qd", plat::ReplaceFile));
    // The permission is given back so that TearDown can remove the folder.
    fs::permissions(ro, fs::perms::owner_all);
  }
  // The recorder still saves afterwards.
  EXPECT_EQ(Save(r).size(), 12u + 8u + 12u + 10u);
}

TEST_F(DiagRecorderTest, AFailedSaveKeepsTheOldFileWhole) {
  const fs::path path = dir_ / "old.qd";
  { std::ofstream(path, std::ios::binary) << "old diagnosis"; }
  DiagRecorder r;
  ASSERT_TRUE(r.Init());
  // The pattern is twice the 4096-byte limit set below, so the write can start but not finish.
  const std::vector<std::uint8_t> pattern(8192, 0x5A);
  ASSERT_TRUE(r.SetScanPattern(pattern.data(), static_cast<int>(pattern.size())));

  // A file size limit binds root as well: the write fails part way.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered; the copied hard limit stays, which lets the process raise the
  // soft one again.
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the recorder can report.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is held until the limit and the handler are restored, so a failing check doesn't
  // print while the limit still applies.
  const bool ok = r.SaveToFile(path, plat::ReplaceFile);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  const Bytes kept = ReadFile(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old diagnosis");
  // One entry means that the failed save left no partial file beside the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // With room again the same recorder replaces it.
  EXPECT_EQ(Save(r, "old.qd").size(), 4u + 2u * 8u + (2u + 8192u) + 10u);
}

// ---- System lines ----

TEST(SystemInfoLines, FormatsTheFourLinesWithTheirFixedLabels) {
  dev::SystemFacts f;
  f.hostName = u"bench-7";
  f.osName = u"Debian GNU/Linux 12 (bookworm)";
  f.osMajor = 6;
  f.osMinor = 1;
  f.native64 = true;
  f.hasProgramVersion = true;
  // The fourth part of the version is padded to four digits, 23 becoming 0023, while the other
  // parts and the time fields are printed without padding.
  f.programVersion = {7, 0, 1, 23};
  f.time = {2024, 3, 7, 9, 5, 0};
  auto lines = sensor::SystemInfoLines(f);
  EXPECT_EQ(lines[0], u"\u8BA1\u7B97\u673A\u540D:bench-7");
  EXPECT_EQ(lines[1], u"\u64CD\u4F5C\u7CFB\u7EDF:Debian GNU/Linux 12 (bookworm)(6.1 64 \u4F4D)");
  EXPECT_EQ(lines[2], u"\u9A71\u52A8\u7248\u672C:7.0.1.0023");
  EXPECT_EQ(lines[3], u"time:2024/3/7 9:5:0");

  // Unknown system, 32 bits, no version, and a host name cut at 255 characters.
  f.osName.clear();
  // The minor number is printed as a whole number, so 5 and 10 give 5.10.
  f.osMajor = 5;
  f.osMinor = 10;
  f.native64 = false;
  f.hasProgramVersion = false;
  f.hostName = std::u16string(300, u'h');
  f.time = {1999, 12, 31, 23, 59, 58};
  lines = sensor::SystemInfoLines(f);
  EXPECT_EQ(lines[0], u"\u8BA1\u7B97\u673A\u540D:" + std::u16string(255, u'h'));
  // An empty system name is replaced by a fixed word, while the version and the bit width still
  // follow.
  EXPECT_EQ(lines[1], u"\u64CD\u4F5C\u7CFB\u7EDF:\u672A\u77E5(5.10 32 \u4F4D)");
  // Without a program version the line keeps its label and is still there, so the count stays at
  // four.
  EXPECT_EQ(lines[2], u"\u9A71\u52A8\u7248\u672C:");
  EXPECT_EQ(lines[3], u"time:1999/12/31 23:59:58");
}

TEST_F(DiagRecorderTest, AddSystemInfoAddsTheFourLinesInOrder) {
  FakeSystem sys;
  sys.facts.hostName = u"h";
  sys.facts.time = {2024, 1, 2, 3, 4, 5};
  DiagRecorder r;
  EXPECT_FALSE(r.AddSystemInfo(sys));
  ASSERT_TRUE(r.Init());
  ASSERT_TRUE(r.AddSystemInfo(sys));
  EXPECT_EQ(r.lineCount(), 4);
  Bytes section(r.WriteTextSection(nullptr));
  r.WriteTextSection(section.data());
  std::vector<std::u16string> got;
  // The walk starts behind the section code and steps over each length word and its text. The
  // first line has 6 units and a NUL, 14 bytes, so the next one starts at 2 + 2 + 14 = 18.
  for (std::size_t at = 2; at + 2 <= section.size();) {
    const std::size_t bytes = dev::LoadU16(&section[at]);
    std::u16string text;
    // The stored length includes the NUL, so the loop stops one unit early and leaves it out of
    // the text.
    for (std::size_t i = 0; i + 1 < bytes / 2; ++i)
      text.push_back(static_cast<char16_t>(dev::LoadU16(&section[at + 2 + 2 * i])));
    got.push_back(text);
    at += 2 + bytes;
  }
  // The expectation comes from the same formatter, so this test covers storage and order; the
  // wording is checked in the test before it.
  const auto expected = sensor::SystemInfoLines(sys.facts);
  EXPECT_EQ(got, std::vector<std::u16string>(expected.begin(), expected.end()));
}
