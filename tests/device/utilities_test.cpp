/*
 * Checks the free helper functions in dev: checksum, date stamp, folder creation, path and text
 * handling, address parsing and the millisecond clock. The tests share no state. Most compare
 * fixed inputs with worked results, while the large checksum test compares against the slow
 * BitwiseCrc above it.
 */
#include "device/Utilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Bit-serial reference: per bit, shift left and XOR the polynomial when the
// bit shifted out differs from the data bit.
std::uint32_t BitwiseCrc(const std::vector<std::uint32_t>& words) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint32_t w : words) {
    // Each word goes in from bit 31 down, as a whole number, so the order of its bytes in memory
    // plays no part here.
    for (int bit = 31; bit >= 0; --bit) {
      // The top bit has to be read before the shift below drops it.
      const bool out = (crc >> 31) != 0;
      const bool in = ((w >> bit) & 1u) != 0;
      crc <<= 1;
      if (out != in) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

TEST(Crc32Words, KnownVectors) {
  EXPECT_EQ(dev::Crc32Words(nullptr, 0), 0xFFFFFFFFu);
  const unsigned char zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(dev::Crc32Words(zero, 1), 0xC704DD7Bu);
  // The word 0x12345678 as stored little-endian, at an odd address.
  const unsigned char buf[5] = {0xAA, 0x78, 0x56, 0x34, 0x12};
  // buf + 1 skips 0xAA and makes the address odd, so this fails if the function needs aligned
  // input or reads the bytes high end first.
  EXPECT_EQ(dev::Crc32Words(buf + 1, 1), 0xDF8A8A2Bu);
}

TEST(Crc32Words, MatchesBitSerialOverTwoMegabytes) {
  std::vector<std::uint32_t> words(2 * 1024 * 1024 / 4);
  // A fixed seed gives the same 524288 words on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& w : words) w = rng();
  std::vector<unsigned char> bytes(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(words[i] >> (8 * b));
  EXPECT_EQ(dev::Crc32Words(bytes.data(), words.size()), BitwiseCrc(words));
}

TEST(GetDateTimeStamp, DecimalDateAndTime) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so these fields mean 5 March 2024.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  std::uint32_t date = 0;
  // The time is packed as decimal digits: 7 * 10000 + 8 * 100 + 9 = 70809. The date works the same
  // way: 2024 * 10000 + 3 * 100 + 5.
  EXPECT_EQ(dev::GetDateTimeStamp(t, &date), 70809u);
  EXPECT_EQ(date, 20240305u);
  EXPECT_EQ(dev::GetDateTimeStamp(t, nullptr), 70809u);
  // The live form gives a plausible stamp.
  std::uint32_t today = 0;
  EXPECT_LT(dev::GetDateTimeStamp(&today), 240000u);
  EXPECT_GT(today, 20240000u);
}

TEST(EnsureDirectory, ReportsWhetherTheFolderExists) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const auto base = std::filesystem::temp_directory_path() / ("pelmorix_util_" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  ASSERT_TRUE(dev::EnsureDirectory(base));
  EXPECT_TRUE(std::filesystem::is_directory(base));
  EXPECT_TRUE(dev::EnsureDirectory(base));  // already there
  const auto file = base / "file";
  // The temporary stream closes at the end of this statement, so the file exists before the next
  // check.
  std::ofstream(file) << "x";
  EXPECT_FALSE(dev::EnsureDirectory(file));              // a file is in the way
  EXPECT_FALSE(dev::EnsureDirectory(base / "a" / "b"));  // parent missing
  std::filesystem::remove_all(base);
}

TEST(StripLastPathComponent, CutsAtLastSeparatorAfterIndexZero) {
  struct Case {
    std::u16string in, out;
    char16_t sep;
  };
  // A separator at index 0 is not a place to cut, so "\x" stays whole, while the trailing one in
  // "a\" is removed.
  const Case cases[] = {
      {u"C:\\a\\b.exe", u"C:\\a", u'\\'},    {u"\\x", u"\\x", u'\\'}, {u"name", u"name", u'\\'}, {u"a\\", u"a", u'\\'},
      {u"/usr/bin/tool", u"/usr/bin", u'/'}, {u"", u"", u'\\'},
  };
  for (const auto& c : cases) {
    std::u16string buf = c.in;
    dev::StripLastPathComponent(buf.data(), c.sep);
    // The cut is made by writing a terminator into the buffer; buf keeps its old size, so the
    // result is read back through c_str().
    EXPECT_EQ(std::u16string(buf.c_str()), c.out);
  }
  dev::StripLastPathComponent(nullptr);
}

TEST(CopyLowerCase, LowersOnlyAsciiCapitals) {
  // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so a range that is one too wide shows
  // up; U+00C4 is a capital outside ASCII and must stay.
  const char16_t src[] = u"VID_3C5A&Pid_\u00C4Z@[";
  char16_t dst[sizeof(src) / sizeof(src[0]) + 4];
  std::fill(std::begin(dst), std::end(dst), u'#');
  dev::CopyLowerCase(src, dst);
  EXPECT_EQ(std::u16string(dst), u"vid_3c5a&pid_\u00C4z@[");
  char16_t inPlace[] = u"ABC";
  dev::CopyLowerCase(inPlace, inPlace);
  EXPECT_EQ(std::u16string(inPlace), u"abc");
}

TEST(CopyWideText, CountsAndCopies) {
  // The count includes the terminator, 5 + 1 = 6, and a null destination only asks for the count.
  EXPECT_EQ(dev::CopyWideText(u"hello", nullptr), 6u);
  char16_t dst[8];
  std::fill(std::begin(dst), std::end(dst), u'#');
  EXPECT_EQ(dev::CopyWideText(u"hello", dst), 6u);
  EXPECT_EQ(std::u16string(dst), u"hello");
  EXPECT_EQ(dst[6], u'#');
  EXPECT_EQ(dev::CopyWideText(u"", dst), 1u);
  EXPECT_EQ(dst[0], 0);
  // A null source gives 0, which tells it apart from the empty string's 1.
  EXPECT_EQ(dev::CopyWideText(nullptr, dst), 0u);
}

TEST(ParseIPv4Text, Table) {
  struct Case {
    const char* text;
    std::uint32_t want;
  };
  // A part of 32 characters is refused even though its value is 0; one of 31 characters is still
  // read, here as 7.
  const std::string long32 = "1." + std::string(32, '0') + ".1.1";
  const std::string ok31 = "1." + std::string(30, '0') + "7.1.1";  // 31 characters
  // The first part lands in the top byte, empty parts are skipped, and 0 is the answer for text
  // that is refused.
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001u},
      {"1..2.3.4", 0x01020304u},
      {".1.2.3.4", 0x01020304u},
      {"1.2.3.4.5", 0x01020304u},
      {"1.2.3.4.999", 0x01020304u},  // text after the fourth part is ignored
      {"1.2.3", 0u},
      {"256.1.1.1", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"1a.2.3.4", 0x01020304u},  // leading digits
      {"-1.2.3.4", 0u},           // wraps above 255
      {long32.c_str(), 0u},
      {ok31.c_str(), 0x01070101u},
      {"", 0u},
      {nullptr, 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(dev::ParseIPv4Text(c.text), c.want) << (c.text ? c.text : "(null)");
}

TEST(GetMilliseconds, Monotonic) {
  // Unsigned 32-bit subtraction gives the right gap even if the counter wraps between the calls,
  // while a step backwards would give a huge number.
  const auto a = static_cast<std::uint32_t>(dev::GetMilliseconds());
  const auto b = static_cast<std::uint32_t>(dev::GetMilliseconds());
  EXPECT_LT(b - a, 1000u);
}

}  // namespace

TEST(Utf8ToUtf16, ReplacesEachBadByteAndSaysWhetherAllWasValid) {
  // In the split literal below, the break after \xFF keeps the following b from being read as
  // another hex digit of the escape.
  const struct {
    const char* in;
    std::u16string out;
    bool valid;
  } cases[] = {
      {"ab", u"ab", true},
      {"\xE8\xAE\xA1", u"\u8BA1", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"a\xFF"
       "b\xE8\xAE",
       u"a\uFFFDb\uFFFD\uFFFD", false},                          // stray byte, cut-short sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},            // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    // Old content shows that the call replaces the string and does not append to it.
    std::u16string out = u"stale";
    EXPECT_EQ(dev::Utf8ToUtf16(c.in, out), c.valid) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}
