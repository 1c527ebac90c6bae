// The 8-bit code page of the texts in configuration files. Files written on
// Windows carry names in the legacy code page of the user's language, so the
// same page is used here, picked from the UI language and settable.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "device/CodePageConverter.h"

namespace config {

enum class CodePage : std::uint16_t {
  Western = 1252,
  SimplifiedChinese = 936,
  Korean = 949,
};

// Simplified Chinese (PRC, Singapore) gives 936, Korean 949, anything else 1252.
CodePage CodePageForLanguage(std::uint16_t langId);

// The page the file and text forms use; process-wide, 1252 until set. The
// shell sets it from the UI language; tests set it directly.
void SetFileCodePage(CodePage page);
CodePage FileCodePage();

// The converter behind EncodeAnsi and DecodeAnsi; process-wide, none until
// set (then only ASCII passes, every other character becoming '?'). The shell
// sets the platform's; tests set it directly. It must outlive its use.
void SetCodePageConverter(const dev::CodePageConverter* converter);

// UTF-16 to the page; a character the page cannot hold (or a lone surrogate)
// becomes '?'.
std::string EncodeAnsi(std::u16string_view text, CodePage page);

// The page to UTF-16; a byte sequence the page does not define becomes '?'.
std::u16string DecodeAnsi(std::string_view text, CodePage page);

}  // namespace config
