// Reading QD files: images written by hand from the format, a recorder's file
// read back whole, and the refusals of files that do not hold together.
#include "sensor/QdFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "platform/ReadDataFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sensor::QdFile;
using sensor::QdResult;

// Overwrites two bytes in place and never grows the vector, so at + 2 must already lie within it.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) { dev::StoreU16(b.data() + at, v); }
void Put32(Bytes& b, std::size_t at, std::uint32_t v) { dev::StoreU32(b.data() + at, v); }

// The smallest file: head 7, 0, one section; entry (12, 10); the frames section alone.
Bytes EmptyFile() { return {7, 0, 1, 0, 12, 0, 0, 0, 10, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// Text section "AB", device information, frames with two records (3 and 0 data bytes).
Bytes ThreeSectionFile() {
  Bytes f = {7, 0, 3, 0};
  // Zeroed room for three eight-byte table entries. They are filled in last, once the sections
  // have been appended and their offsets are known.
  f.resize(4 + 3 * 8);
  const std::size_t text = f.size();
  // Kind 1, then one line: its byte length 6 counts the terminating NUL, so "AB" takes three
  // two-byte characters.
  for (int b : std::initializer_list<int>{1, 0, 6, 0, 'A', 0, 'B', 0, 0, 0}) f.push_back(static_cast<std::uint8_t>(b));
  const std::size_t info = f.size();
  f.push_back(2);
  f.push_back(0);
  for (int i = 0; i < 43; ++i) f.push_back(static_cast<std::uint8_t>(0x30 + i));
  const std::size_t frames = f.size();
  // Kind 7 and eight zero bytes form a ten-byte section head; the frame records follow it
  // directly. Each record has 30 fixed bytes, 14 here and 16 of status, before its data.
  for (int b : std::initializer_list<int>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0}) f.push_back(static_cast<std::uint8_t>(b));
  // Frame 1: stamp 0x01020304, length 3, mode 0x55, status 0xA0.., data 9 8 7.
  for (int b : std::initializer_list<int>{4, 3, 2, 1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0x55})
    f.push_back(static_cast<std::uint8_t>(b));
  for (int i = 0; i < 16; ++i) f.push_back(static_cast<std::uint8_t>(0xA0 + i));
  for (int b : std::initializer_list<int>{9, 8, 7}) f.push_back(static_cast<std::uint8_t>(b));
  // Frame 2: stamp 5, no data.
  for (int b : std::initializer_list<int>{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF})
    f.push_back(static_cast<std::uint8_t>(b));
  for (int i = 0; i < 16; ++i) f.push_back(0xFF);
  const std::size_t end = f.size();
  // Each entry is an offset from the start of the file and a length that includes the two kind
  // bytes. The layout comes out as text (28, 10), information (38, 45) and frames (83, 73), 156
  // bytes in all. The refusal cases patch fixed positions, so a change to any section here moves
  // their targets.
  Put32(f, 4, static_cast<std::uint32_t>(text));
  Put32(f, 8, static_cast<std::uint32_t>(info - text));
  Put32(f, 12, static_cast<std::uint32_t>(info));
  Put32(f, 16, 45);
  Put32(f, 20, static_cast<std::uint32_t>(frames));
  Put32(f, 24, static_cast<std::uint32_t>(end - frames));
  return f;
}

TEST(QdFile, ReadsHandWrittenFiles) {
  QdFile q;
  ASSERT_EQ(q.Parse(EmptyFile()), QdResult::Ok);
  EXPECT_EQ(q.Kinds(), std::vector<sensor::QdSectionKind>{sensor::QdFrames});
  EXPECT_TRUE(q.Frames().empty());
  EXPECT_FALSE(q.HasDevInfo());
  EXPECT_FALSE(q.HasDevConfig());

  // The vector passed in is gone after this statement, yet the frame data is read through a.data
  // further down, so the reader has to keep the bytes alive itself.
  ASSERT_EQ(q.Parse(ThreeSectionFile()), QdResult::Ok);
  EXPECT_EQ(q.TextLines(), std::vector<std::u16string>{u"AB"});
  ASSERT_TRUE(q.HasDevInfo());
  EXPECT_EQ(q.DevInfo().serialNumber[0], 0x30);
  EXPECT_EQ(static_cast<std::uint8_t>(q.DevInfo().serialNumber[14]), 0x30 + 14);
  ASSERT_EQ(q.Frames().size(), 2u);
  const sensor::QdFrame& a = q.Frames()[0];
  EXPECT_EQ(a.timeStamp, 0x01020304u);
  EXPECT_EQ(a.length, 3);
  EXPECT_EQ(a.scanMode, 0x55);
  EXPECT_EQ(a.status[0], 0xA0);
  EXPECT_EQ(a.status[15], 0xAF);
  EXPECT_EQ(Bytes(a.data, a.data + 3), (Bytes{9, 8, 7}));
  EXPECT_EQ(q.Frames()[1].timeStamp, 5u);
  EXPECT_EQ(q.Frames()[1].length, 0);
}

TEST(QdFile, ReadsTheConfigurationImage) {
  auto cfg = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig('A', *cfg);
  // With a null destination the encoder only returns the size, which sizes the buffer for the
  // second call.
  Bytes image(static_cast<std::size_t>(dev::EncodeDevConfig(*cfg, nullptr)));
  dev::EncodeDevConfig(*cfg, image.data());
  Bytes f = {7, 0, 2, 0};
  f.resize(4 + 16);
  // Two table entries end at 4 + 16 = 20, where the configuration section starts; its image
  // follows the two kind bytes, at 22.
  Put32(f, 4, 20);
  Put32(f, 8, static_cast<std::uint32_t>(2 + image.size()));
  f.push_back(3);
  f.push_back(0);
  f.insert(f.end(), image.begin(), image.end());
  // Taken before the resize below, so the offset is where the ten bytes of the empty frames
  // section will begin.
  Put32(f, 12, static_cast<std::uint32_t>(f.size()));
  Put32(f, 16, 10);
  f.resize(f.size() + 10);
  f[f.size() - 10] = 7;
  QdFile q;
  ASSERT_EQ(q.Parse(f), QdResult::Ok);
  ASSERT_TRUE(q.HasDevConfig());
  // Compares the whole object, so any padding bytes have to match too.
  EXPECT_EQ(std::memcmp(&q.DevConfig(), cfg.get(), sizeof(dev::DevConfig)), 0);

  // An image whose marker is not the configuration's.
  Bytes spoilt = f;
  spoilt[22] = 0;
  // The same reader has just accepted a good file, so this also checks that a refusal drops the
  // configuration held from before.
  EXPECT_EQ(q.Parse(spoilt), QdResult::BadDevConfig);
  EXPECT_FALSE(q.HasDevConfig());
}

TEST(QdFile, RefusesFilesThatDoNotHoldTogether) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
    QdResult want;
  };
  // Positions refer to the three-section file. Table entries start at 4, 12 and 20, each an offset
  // followed by a length; the text section's kind is at 28, its line length at 30 and its NUL at
  // 36; the information kind is at 38 and the first frame at 93, with its length 8 bytes in. In
  // the wrapping case 0xFFFFFFF0 + 73 is 57 in 32 bits, which would look like an end inside the
  // file.
  const std::vector<Case> cases = {
      {"empty", [](Bytes& f) { f.clear(); }, QdResult::TooShort},
      {"head only", [](Bytes& f) { f.resize(3); }, QdResult::TooShort},
      {"format 6", [](Bytes& f) { f[0] = 6; }, QdResult::BadFormat},
      {"byte 1 set", [](Bytes& f) { f[1] = 1; }, QdResult::BadFormat},
      {"table past the end", [](Bytes& f) { Put16(f, 2, 0x4000); }, QdResult::TooShort},
      {"section past the end", [](Bytes& f) { Put32(f, 24, 0x1000); }, QdResult::BadTable},
      {"offset wraps", [](Bytes& f) { Put32(f, 20, 0xFFFFFFF0u); }, QdResult::BadTable},
      {"offset inside the table", [](Bytes& f) { Put32(f, 4, 8); }, QdResult::BadTable},
      {"length 1", [](Bytes& f) { Put32(f, 8, 1); }, QdResult::BadTable},
      {"sections overlap", [](Bytes& f) { Put32(f, 12, 34); }, QdResult::BadTable},
      {"kind 9", [](Bytes& f) { f[28] = 9; }, QdResult::BadKind},
      {"kind twice", [](Bytes& f) { f[38] = 1; }, QdResult::BadKind},
      {"no frames", [](Bytes& f) { Put16(f, 2, 2); }, QdResult::NoFrames},
      {"odd line length", [](Bytes& f) { f[30] = 5; }, QdResult::BadTextLines},
      {"line past its section", [](Bytes& f) { f[30] = 8; }, QdResult::BadTextLines},
      {"line without its NUL", [](Bytes& f) { f[36] = 'C'; }, QdResult::BadTextLines},
      {"short information", [](Bytes& f) { Put32(f, 16, 44); }, QdResult::BadDevInfo},
      {"frame past its section", [](Bytes& f) { f[93 + 8] = 200; }, QdResult::BadFrames},
      {"frames head cut", [](Bytes& f) { Put32(f, 24, 9); }, QdResult::BadFrames},
  };
  for (const Case& c : cases) {
    // A new file for each case keeps one case's damage out of the next.
    Bytes f = ThreeSectionFile();
    c.spoil(f);
    QdFile q;
    EXPECT_EQ(q.Parse(f), c.want) << c.name;
    // Some cases fail only after a valid table, such as the overlong frame, so these checks show
    // that nothing half-read stays visible.
    EXPECT_TRUE(q.Kinds().empty()) << c.name;
    EXPECT_TRUE(q.Frames().empty()) << c.name;
  }
}

TEST(QdFile, LoadReportsAFileThatCannotBeRead) {
  QdFile q;
  // The directory must not exist, so that the failure comes from reading and not from parsing.
  EXPECT_EQ(q.Load("/nonexistent/dir/x.qd", plat::ReadDataFile), QdResult::Unreadable);
}

}  // namespace
