/*
 * Stateless helpers for checksums, time stamps, directories and paths, 0-terminated UTF-16 text,
 * IPv4 parsing, tracing and UTF-8/UTF-16 conversion. Two things outlive a call: the CRC table,
 * built at compile time and only read, and the trace switch, read once from the environment. Bad
 * input shows in the return value or as a replacement character. The char16_t helpers write
 * through bare pointers and rely on the caller for enough room.
 */
#include "device/Utilities.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "device/ByteOrder.h"
#include "device/Clock.h"

namespace dev {
namespace {

constexpr std::uint32_t kCrcPoly = 0x04C11DB7u;

// Entry i is byte i shifted through the top of the register eight times. For i = 1 the bit reaches
// bit 31 after seven shifts, and the eighth drops it and XORs in the polynomial, so t[1] is
// 0x04C11DB7.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ kCrcPoly : (r << 1);
    t[i] = r;
  }
  return t;
}
constexpr auto kCrcTable = MakeCrcTable();

}  // namespace

// The count is in words, so 4 * count bytes must be readable. A count of 0 returns the start value
// 0xFFFFFFFF.
std::uint32_t Crc32Words(const void* words, std::size_t count) {
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const std::uint8_t*>(words);
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    // Feeding a whole word MSB first equals XOR-ing it in and shifting out 32 bits.
    crc ^= LoadU32(p);
    for (int k = 0; k < 4; ++k) crc = (crc << 8) ^ kCrcTable[crc >> 24];
  }
  return crc;
}

// Packing as a decimal number drops leading zeros: 09:05:03 gives 90503. tm_year counts from 1900
// and tm_mon from 0, hence the two offsets in the date.
std::uint32_t GetDateTimeStamp(const std::tm& local, std::uint32_t* date) {
  if (date) {
    *date = static_cast<std::uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
  }
  return static_cast<std::uint32_t>(local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec);
}

std::uint32_t GetDateTimeStamp(std::uint32_t* date) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the local struct, so no static buffer is shared between threads.
  localtime_r(&now, &local);
  return GetDateTimeStamp(local, date);
}

bool EnsureDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  // create_directory makes one level only, so the parent must exist. Errors stay in ec; the second
  // look decides, which also gives true when another process made the directory in between.
  if (!std::filesystem::is_directory(path, ec)) std::filesystem::create_directory(path, ec);
  return std::filesystem::is_directory(path, ec);
}

void StripLastPathComponent(char16_t* path, char16_t separator) {
  if (!path) return;
  std::size_t len = 0;
  while (path[len] != 0) ++len;
  // The test also decrements, so i runs from len - 1 down to 1 and an empty text never enters the
  // loop.
  for (std::size_t i = len; i-- > 1;) {
    if (path[i] == separator) {
      path[i] = 0;
      return;
    }
  }
}

void CopyLowerCase(const char16_t* src, char16_t* dst) {
  if (!src || !dst) return;
  std::size_t i = 0;
  for (; src[i] != 0; ++i) {
    // Read before the write to the same index, which is what lets dst equal src.
    const char16_t c = src[i];
    dst[i] = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  }
  dst[i] = 0;
}

// A first call with a null dst gives the size to provide: "ab" returns 3.
std::size_t CopyWideText(const char16_t* src, char16_t* dst) {
  if (!src) return 0;
  std::size_t len = 0;
  while (src[len] != 0) ++len;
  if (dst) {
    for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
    dst[len] = 0;
  }
  return len + 1;
}

// The parts 1, 2, 3 and 4 give 0x01020304. Four zero parts also give 0, so a caller can't tell
// them from a failure.
std::uint32_t ParseIPv4Text(const char* text) {
  if (!text) return 0;
  constexpr std::size_t kMaxPart = 31;
  char part[kMaxPart + 1];
  std::size_t partLen = 0;
  std::uint32_t result = 0;
  int parts = 0;
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c != '.' && c != 0) {
      // Keeps the last byte of the buffer for the 0 that strtoul needs.
      if (partLen == kMaxPart) return 0;
      part[partLen++] = c;
      continue;
    }
    if (partLen > 0) {
      part[partLen] = 0;
      // strtoul reads the leading digits; "-1" wraps to a huge value and fails below.
      const unsigned long value = std::strtoul(part, nullptr, 10);
      if (value > 255) return 0;
      result = (result << 8) + static_cast<std::uint32_t>(value);
      partLen = 0;
      if (++parts == 4) return result;
    }
    if (c == 0) return 0;
  }
}

std::int32_t GetMilliseconds() { return static_cast<std::int32_t>(SystemClock().NowMs()); }

bool TraceEnabled() {
  // Read at the first call only; changing the variable later has no effect.
  static const bool enabled = std::getenv("PELMORIX_TRACE") != nullptr;
  return enabled;
}

void Trace(std::string_view text) {
  if (!TraceEnabled()) return;
  // The view need not be 0-terminated, so the precision carries its length.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

bool Utf8ToUtf16(std::string_view s, std::u16string& out) {
  out.clear();
  bool valid = true;
  // Enough for every input: no sequence yields more units than it has bytes.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0u) == 0x80u;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    static constexpr char32_t kMinOf[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMinOf[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      valid = false;
      out.push_back(u'\uFFFD');
      // Moves on by one byte, so decoding can pick up again at the next one: E2 82 cut short gives
      // two U+FFFD.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return valid;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  Utf8ToUtf16(s, out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // The bounds test comes before the look ahead, so a high surrogate at the very end counts as
    // lone.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}


}  // namespace dev
