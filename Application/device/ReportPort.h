// The 64-byte report channel to one frame interface. HidDevice runs over any
// implementation: hidraw on Linux, a scripted port in tests, the simulated frame.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dev {

inline constexpr std::size_t kReportSize = 64;

class ReportPort {
 public:
  virtual ~ReportPort() = default;
  // Reads one report into buf64 (64 bytes) within timeoutMs. Returns the byte
  // count, or -1 on time-out, failure or a closed port. A reply that arrives
  // after its time-out must never be delivered to a later Read.
  virtual int Read(std::uint8_t* buf64, std::uint32_t timeoutMs) = 0;
  // Writes one 64-byte report. Returns the byte count, or -1.
  virtual int Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) = 0;
  // The caller gave up on a request whose answer it has not read (it stopped
  // skipping foreign reports, say). That answer may still come: the port
  // treats it as it treats a time-out's late reply, waiting for it at most
  // windowMs before the next transfer and dropping it. A port whose replies
  // cannot arrive late ignores this.
  virtual void ExpectLateReply(std::uint32_t windowMs) { (void)windowMs; }
  // Releases the channel; later reads and writes fail.
  virtual void Close() = 0;
};

}  // namespace dev
