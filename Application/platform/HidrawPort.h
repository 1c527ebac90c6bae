// The report port of a hidraw node (or any descriptor that keeps 64-byte
// message boundaries, such as a SOCK_SEQPACKET socket).
#pragma once
#include <filesystem>

#include "device/HidDevice.h"
#include "device/ReportPort.h"

namespace plat {

class HidrawPort final : public dev::ReportPort {
 public:
  HidrawPort() = default;
  // Adopts an open descriptor.
  explicit HidrawPort(int fd);
  HidrawPort(const HidrawPort&) = delete;
  HidrawPort& operator=(const HidrawPort&) = delete;
  ~HidrawPort() override;

  // Opens the node for reading and writing, exclusively: a node another
  // process holds locked is refused. Closes any earlier descriptor first.
  bool Open(const std::filesystem::path& node);

  // Waits for a report at most timeoutMs (any length). A hang-up or a failed
  // read gives -1 at once. A time-out leaves the port marked: before its next
  // transfer the port drops every report that arrives within one more window
  // of the same length (the late reply may come behind reports of other
  // collections), so a reply is never taken for a later request. That costs
  // one reply window after a time-out, which is rare.
  int Read(std::uint8_t* buf64, std::uint32_t timeoutMs) override;
  // The time-out covers waiting until the descriptor can take the report (a
  // hidraw node always can, so it is not asked). A hidraw write itself then
  // blocks for the kernel's own USB time-out, which user space cannot shorten.
  int Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) override;
  // A request was given up on unanswered: the next transfer first drops every
  // report that arrives within windowMs (the abandoned answer may come behind
  // reports of other collections). That costs one whole window, only after a
  // request was abandoned.
  void ExpectLateReply(std::uint32_t windowMs) override;
  void Close() override;

  int Fd() const { return fd_; }  // -1 when closed
  bool IsOpen() const { return fd_ >= 0; }

 private:
  // Waits for `events` until the time-out; false on time-out or hang-up.
  bool WaitFor(short events, std::uint32_t timeoutMs, bool& timedOut);
  // After a time-out: waits for the late reply and drops it.
  void SettleLateReply();

  int fd_ = -1;
  bool socket_ = false;
  bool hidraw_ = false;             // always writable: no wait before a write
  bool late_ = false;               // a read timed out or a request was abandoned; its reply may still arrive
  std::uint32_t lateWindowMs_ = 0;  // how long it may still take
};

// What a device opens its node with: a HidrawPort on the node, none when it
// cannot be opened.
dev::PortFactory HidrawPortFactory();

}  // namespace plat
