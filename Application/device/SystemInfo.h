// What the diagnosis file says about the computer it was recorded on. The
// core reads it through SystemInfo (the platform's reader in the program, a
// fake in tests).
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace dev {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct SystemFacts {
  std::u16string hostName;
  std::u16string osName;  // the distribution's name; empty when unknown
  int osMajor = 0;        // kernel version
  int osMinor = 0;
  bool native64 = false;
  bool hasProgramVersion = false;
  std::array<std::uint16_t, 4> programVersion{};
  LocalTime time;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual SystemFacts Read() const = 0;
};

}  // namespace dev
