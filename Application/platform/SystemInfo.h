// This computer's facts for the diagnosis file: host name, /etc/os-release,
// uname, the program's build version and the local time.
#pragma once
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "device/SystemInfo.h"

namespace plat {

const dev::SystemInfo& LinuxSystemInfo();

// Pieces of the reader.
// PRETTY_NAME of an os-release text, unquoted; empty when there is none.
std::string OsReleasePrettyName(std::string_view osRelease);
// Major and minor of a kernel release such as "6.1.0-18-amd64".
bool ParseKernelVersion(std::string_view release, int& major, int& minor);
bool IsNative64(std::string_view machine);
dev::LocalTime ToLocalTime(std::time_t t);
// At most the first kMaxSmallFileBytes of a file such as os-release; empty
// when it can't be read.
inline constexpr std::size_t kMaxSmallFileBytes = 65536;
std::string ReadSmallFile(const std::filesystem::path& path);

}  // namespace plat
