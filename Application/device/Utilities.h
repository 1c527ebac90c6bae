// Small helpers shared by the device link, the file formats and the pages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace dev {

// CRC-32 (poly 0x04C11DB7, init 0xFFFFFFFF, no reflection, no final XOR) over
// `count` 32-bit words, each fed from its most significant bit down. The words
// are read little-endian from `words`, which needs no particular alignment, so
// a file or device image buffer can be passed as it is.
std::uint32_t Crc32Words(const void* words, std::size_t count);

// Local time as hhmmss; the date yyyymmdd goes to `date` when it is not null.
std::uint32_t GetDateTimeStamp(std::uint32_t* date);
// The same from a given broken-down local time.
std::uint32_t GetDateTimeStamp(const std::tm& local, std::uint32_t* date);

// Creates the directory when nothing (or something else) is there. Returns
// whether a directory exists at `path` afterwards.
bool EnsureDirectory(const std::filesystem::path& path);

// Cuts a 0-terminated path at its last separator, searched from the end down to
// index 1; a path with no separator after its first unit stays as it is.
void StripLastPathComponent(char16_t* path, char16_t separator = u'\\');

// Copies a 0-terminated text with only A-Z lowered, ending with a 0 unit.
// `dst` may equal `src` (lowering in place).
void CopyLowerCase(const char16_t* src, char16_t* dst);

// Returns the number of units before the 0 unit plus one; copies them and the
// 0 unit when `dst` is not null. A null source counts as nothing (0).
std::size_t CopyWideText(const char16_t* src, char16_t* dst);

// Dotted IPv4 text to an address (first part in the top byte); 0 for text
// that is not an address. Empty parts are skipped, text after the fourth part
// is ignored.
std::uint32_t ParseIPv4Text(const char* text);

// Milliseconds of the monotonic clock, low 32 bits.
std::int32_t GetMilliseconds();

// Debug trace: off unless the environment variable PELMORIX_TRACE is set, then
// each text goes to stderr as one line.
bool TraceEnabled();
void Trace(std::string_view text);

// UTF-8 to UTF-16 into `out` (replaced). Each byte that starts no valid sequence
// (overlong, surrogate, beyond U+10FFFF, cut short) becomes U+FFFD; the result says
// whether the whole text was valid.
bool Utf8ToUtf16(std::string_view in, std::u16string& out);
std::u16string Utf8ToUtf16(std::string_view in);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in);

}  // namespace dev
