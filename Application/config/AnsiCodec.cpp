#include "config/AnsiCodec.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace config {
namespace {

std::atomic<CodePage> g_filePage{CodePage::Western};

const char* IconvName(CodePage page) {
  switch (page) {
    case CodePage::SimplifiedChinese: return "CP936";
    case CodePage::Korean: return "CP949";
    case CodePage::Western: break;
  }
  return "CP1252";
}

bool IsAscii(const auto& text) {
  for (auto c : text) {
    if (static_cast<std::uint32_t>(c) >= 0x80) return false;
  }
  return true;
}

// One conversion descriptor, closed on every path.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in` to `out`; at a sequence it cannot convert it appends
  // `replacement` and skips `skip(in, left)` input bytes.
  template <typename Skip>
  void Run(const char* in, std::size_t inLeft, std::string& out, std::string_view replacement,
           Skip skip) {
    char buffer[256];
    while (inLeft > 0) {
      char* inPtr = const_cast<char*>(in);
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      const int err = errno;
      in = inPtr;
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (r != static_cast<std::size_t>(-1)) break;
      if (err == E2BIG) continue;
      // EILSEQ or EINVAL (a sequence cut at the end): replace and go on.
      const std::size_t n = std::min(inLeft, skip(in, inLeft));
      out.append(replacement);
      in += n;
      inLeft -= n;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  iconv_t cd_;
};

}  // namespace

CodePage CodePageForLanguage(std::uint16_t langId) {
  const unsigned primary = langId & 0x3FFu;
  const unsigned sub = langId >> 10;
  if (primary == 0x04 && (sub == 0x02 || sub == 0x04)) return CodePage::SimplifiedChinese;
  if (primary == 0x12) return CodePage::Korean;
  return CodePage::Western;
}

void SetFileCodePage(CodePage page) { g_filePage.store(page, std::memory_order_relaxed); }

CodePage FileCodePage() { return g_filePage.load(std::memory_order_relaxed); }

std::string EncodeAnsi(std::u16string_view text, CodePage page) {
  std::string out;
  out.reserve(text.size());
  if (IsAscii(text)) {
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return out;
  }
  std::string utf16;
  utf16.reserve(text.size() * 2);
  for (char16_t c : text) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  Converter conv(IconvName(page), "UTF-16LE");
  if (!conv.ok()) return std::string(text.size(), '?');
  // Skip one character: a surrogate pair when one starts here, else one unit.
  conv.Run(utf16.data(), utf16.size(), out, "?", [](const char* p, std::size_t left) {
    const auto unit = [p](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(p[i]) |
                                   (static_cast<unsigned char>(p[i + 1]) << 8));
    };
    if (left >= 4 && (unit(0) & 0xFC00u) == 0xD800u && (unit(2) & 0xFC00u) == 0xDC00u) return std::size_t{4};
    return std::size_t{2};
  });
  return out;
}

std::u16string DecodeAnsi(std::string_view text, CodePage page) {
  std::u16string out;
  if (IsAscii(text)) {
    out.reserve(text.size());
    for (char c : text) out.push_back(static_cast<char16_t>(c));
    return out;
  }
  std::string utf16;
  Converter conv("UTF-16LE", IconvName(page));
  if (!conv.ok()) return std::u16string(text.size(), u'?');
  conv.Run(text.data(), text.size(), utf16, std::string_view("?\0", 2),
           [](const char*, std::size_t) { return std::size_t{1}; });
  out.reserve(utf16.size() / 2);
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                        (static_cast<unsigned char>(utf16[i + 1]) << 8)));
  }
  return out;
}

}  // namespace config
