/*
 * Fills one dev::SystemFacts from gethostname, os-release, uname, the build's version macro and
 * the clock. The reader hands raw text to the small parsers, which hold no state and can be called
 * on their own. A source that fails leaves its fields empty or at their defaults, so the read has
 * no error result.
 */
#include "platform/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <fstream>

#include "device/Utilities.h"

namespace plat {

// Does not stop at the first match, so the last PRETTY_NAME line wins. Inside double quotes a
// backslash is dropped and the next character kept; inside single quotes it stays literal.
std::string OsReleasePrettyName(std::string_view text) {
  std::string name;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    constexpr std::string_view kKey = "PRETTY_NAME=";
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string_view v = line.substr(kKey.size());
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    name.clear();
    if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
      const char quote = v.front();
      v.remove_prefix(1);
      if (!v.empty() && v.back() == quote) v.remove_suffix(1);
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && quote == '"' && i + 1 < v.size()) ++i;
        name.push_back(v[i]);
      }
    } else {
      name.assign(v);
    }
  }
  return name;
}

// Writes major and minor only when both parse, so a failure leaves the caller's values.
// "6.1.0-18-amd64" gives 6 and 1; the rest is ignored.
bool ParseKernelVersion(std::string_view release, int& major, int& minor) {
  const char* p = release.data();
  const char* end = p + release.size();
  int a = 0;
  int b = 0;
  auto r = std::from_chars(p, end, a);
  if (r.ec != std::errc{} || r.ptr == end || *r.ptr != '.') return false;
  r = std::from_chars(r.ptr + 1, end, b);
  if (r.ec != std::errc{}) return false;
  major = a;
  minor = b;
  return true;
}

bool IsNative64(std::string_view machine) {
  // "x86_64" and "aarch64" contain "64"; the two names compared whole are 64-bit machines without
  // it.
  return machine.find("64") != std::string_view::npos || machine == "s390x" || machine == "alpha";
}

std::string ReadSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(kMaxSmallFileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short file sets the stream's fail state, but gcount still holds the bytes read.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

dev::LocalTime ToLocalTime(std::time_t t) {
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

class LinuxSystem final : public dev::SystemInfo {
 public:
  dev::SystemFacts Read() const override {
    dev::SystemFacts f;
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte stays 0, because a truncated name may come back without a terminator.
    if (::gethostname(host, sizeof host - 1) == 0) f.hostName = dev::Utf8ToUtf16(host);
    std::string os = ReadSmallFile("/etc/os-release");
    if (os.empty()) os = ReadSmallFile("/usr/lib/os-release");
    f.osName = dev::Utf8ToUtf16(OsReleasePrettyName(os));
    utsname u{};
    if (::uname(&u) == 0) {
      ParseKernelVersion(u.release, f.osMajor, f.osMinor);
      f.native64 = IsNative64(u.machine);
    }
#ifdef PELMORIX_PROGRAM_VERSION
    f.hasProgramVersion = true;
    f.programVersion = {PELMORIX_PROGRAM_VERSION};
#endif
    f.time = ToLocalTime(std::time(nullptr));
    return f;
  }
};

}  // namespace

const dev::SystemInfo& LinuxSystemInfo() {
  static const LinuxSystem system;
  return system;
}

}  // namespace plat
