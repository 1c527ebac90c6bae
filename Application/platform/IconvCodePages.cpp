/*
 * Converts between UTF-16 strings and legacy code pages through iconv, replacing what cannot be
 * converted by a question mark instead of failing. Encode and Decode each open their own
 * Converter, pass the text through Run as bytes, and differ in the replacement and in how far they
 * skip after an error. The shared converter object keeps no state, so calls do not disturb each
 * other.
 */
#include "platform/IconvCodePages.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace plat {
namespace {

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
  void Run(const char* in, std::size_t inLeft, std::string& out, std::string_view replacement, Skip skip) {
    char buffer[256];
    while (inLeft > 0) {
      char* inPtr = const_cast<char*>(in);
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      // Saved at once, since the append below may change errno.
      const int err = errno;
      in = inPtr;
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (r != static_cast<std::size_t>(-1)) break;
      // Only the buffer was full: 300 ASCII letters going to UTF-16LE fill the 256 bytes after 128
      // letters, and the next round goes on with the remaining 172.
      if (err == E2BIG) continue;
      // EILSEQ or EINVAL (a sequence cut at the end): replace and go on.
      const std::size_t n = std::min(inLeft, skip(in, inLeft));
      out.append(replacement);
      in += n;
      inLeft -= n;
      // Puts the descriptor back into its initial state, so the bytes after the gap are read
      // afresh.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  iconv_t cd_;
};

std::string IconvName(std::uint16_t codePage) { return "CP" + std::to_string(codePage); }

class IconvConverter final : public dev::CodePageConverter {
 public:
  std::string Encode(std::u16string_view text, std::uint16_t codePage) const override {
    std::string out;
    out.reserve(text.size());
    const std::string name = IconvName(codePage);
    std::string utf16;
    utf16.reserve(text.size() * 2);
    // Split by hand, low byte first, to match "UTF-16LE" whatever the machine's byte order.
    for (char16_t c : text) {
      utf16.push_back(static_cast<char>(c & 0xFF));
      utf16.push_back(static_cast<char>(c >> 8));
    }
    Converter conv(name.c_str(), "UTF-16LE");
    // An unknown page still gives a result of the same length, one question mark for each UTF-16
    // unit.
    if (!conv.ok()) return std::string(text.size(), '?');
    // Skip one character: a surrogate pair when one starts here, else one unit.
    conv.Run(utf16.data(), utf16.size(), out, "?", [](const char* p, std::size_t left) {
      const auto unit = [p](std::size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(p[i]) | (static_cast<unsigned char>(p[i + 1]) << 8));
      };
      // The units D83D DE00 form one character, so 4 bytes are skipped and one question mark is
      // written, not two. The length test comes first so that unit(2) never reads past the end.
      if (left >= 4 && (unit(0) & 0xFC00u) == 0xD800u && (unit(2) & 0xFC00u) == 0xDC00u) return std::size_t{4};
      return std::size_t{2};
    });
    return out;
  }

  std::u16string Decode(std::string_view text, std::uint16_t codePage) const override {
    std::u16string out;
    const std::string name = IconvName(codePage);
    std::string utf16;
    Converter conv("UTF-16LE", name.c_str());
    if (!conv.ok()) return std::u16string(text.size(), u'?');
    // The length is given explicitly because the replacement is one UTF-16LE unit whose high byte
    // is zero; without it the view would stop at the NUL. Skipping one byte lets the byte after a
    // bad one be decoded on its own.
    conv.Run(text.data(), text.size(), utf16, std::string_view("?\0", 2),
             [](const char*, std::size_t) { return std::size_t{1}; });
    out.reserve(utf16.size() / 2);
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                          (static_cast<unsigned char>(utf16[i + 1]) << 8)));
    }
    return out;
  }
};

}  // namespace

const dev::CodePageConverter& IconvCodePages() {
  static const IconvConverter converter;
  return converter;
}

}  // namespace plat
