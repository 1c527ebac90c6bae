/*
 * Converts text between UTF-16 and an 8-bit code page, guided by two process-wide atomics: the
 * file's page and an optional converter. Pure ASCII text, and any text while no converter is set,
 * is handled here one unit at a time; everything else goes to the converter together with the page
 * number.
 */
#include "config/AnsiCodec.h"

#include <atomic>

namespace config {
namespace {

std::atomic<CodePage> g_filePage{CodePage::Western};
std::atomic<const dev::CodePageConverter*> g_converter{nullptr};

bool IsAscii(const auto& text) {
  for (auto c : text) {
    if (static_cast<std::uint32_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

CodePage CodePageForLanguage(std::uint16_t langId) {
  // A Windows language id holds the primary language in its low 10 bits and the sublanguage above
  // them: 0x0804 splits into 0x04 and 0x02 and gives 936, while 0x0404 has sublanguage 0x01 and
  // falls through to Western.
  const unsigned primary = langId & 0x3FFu;
  const unsigned sub = langId >> 10;
  if (primary == 0x04 && (sub == 0x02 || sub == 0x04)) return CodePage::SimplifiedChinese;
  if (primary == 0x12) return CodePage::Korean;
  return CodePage::Western;
}

void SetFileCodePage(CodePage page) { g_filePage.store(page, std::memory_order_relaxed); }

CodePage FileCodePage() { return g_filePage.load(std::memory_order_relaxed); }

void SetCodePageConverter(const dev::CodePageConverter* converter) {
  g_converter.store(converter, std::memory_order_relaxed);
}

std::string EncodeAnsi(std::u16string_view text, CodePage page) {
  const dev::CodePageConverter* converter = g_converter.load(std::memory_order_relaxed);
  if (!IsAscii(text) && converter != nullptr) return converter->Encode(text, static_cast<std::uint16_t>(page));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // One '?' per character: a surrogate pair is one.
    if ((c & 0xFC00u) == 0xD800u && i + 1 < text.size() && (text[i + 1] & 0xFC00u) == 0xDC00u) ++i;
    out.push_back('?');
  }
  return out;
}

std::u16string DecodeAnsi(std::string_view text, CodePage page) {
  const dev::CodePageConverter* converter = g_converter.load(std::memory_order_relaxed);
  if (!IsAscii(text) && converter != nullptr) return converter->Decode(text, static_cast<std::uint16_t>(page));
  std::u16string out;
  out.reserve(text.size());
  // Without a converter each byte from 0x80 up becomes its own '?', so a two-byte character gives
  // two.
  for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?');
  return out;
}

}  // namespace config
