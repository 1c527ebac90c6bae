// A report port that answers from a script: queued replies are handed out one
// per Read, an empty queue is a time-out. Every written report and every
// time-out asked for is recorded. A request given up on (ExpectLateReply) is
// handled as the hidraw port does: its answer arrives within the window, so
// the next transfer first drops every reply still queued. Used from one
// thread at a time.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "device/ReportPort.h"

namespace testsupport {

using Report = std::array<std::uint8_t, dev::kReportSize>;

// A report from its leading bytes, the rest zero.
inline Report MakeReport(std::initializer_list<std::uint8_t> head) {
  Report r{};
  std::copy_n(head.begin(), std::min(head.size(), r.size()), r.begin());
  return r;
}

class ScriptedPort final : public dev::ReportPort {
 public:
  struct Reply {
    Report data{};
    int result = static_cast<int>(dev::kReportSize);  // what Read returns; -1 for a failed read
  };

  void PushReply(const Report& r, int result = static_cast<int>(dev::kReportSize)) { replies.push_back({r, result}); }
  void PushReply(std::initializer_list<std::uint8_t> head) { PushReply(MakeReport(head)); }
  void PushReadFailure() { replies.push_back({Report{}, -1}); }
  // Write attempts from this index on (counted from 0) fail.
  void FailWritesFrom(std::size_t index) { failWritesFrom = index; }

  int Read(std::uint8_t* buf64, std::uint32_t timeoutMs) override {
    readTimeouts.push_back(timeoutMs);
    Settle();
    if (closed || replies.empty()) return -1;
    const Reply r = replies.front();
    replies.pop_front();
    if (r.result > 0) std::memcpy(buf64, r.data.data(), dev::kReportSize);
    return r.result;
  }

  int Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) override {
    writeTimeouts.push_back(timeoutMs);
    Settle();
    if (closed || writeTimeouts.size() - 1 >= failWritesFrom) return -1;
    Report r;
    std::memcpy(r.data(), buf64, dev::kReportSize);
    writes.push_back(r);
    if (onWrite) onWrite(r, *this);
    return static_cast<int>(dev::kReportSize);
  }

  void ExpectLateReply(std::uint32_t windowMs) override {
    lateWindows.push_back(windowMs);
    late = true;
  }

  void Close() override { closed = true; }

  // Called after each successful write, e.g. to queue the answer to it.
  std::function<void(const Report&, ScriptedPort&)> onWrite;

  std::deque<Reply> replies;
  std::vector<Report> writes;                // the reports that went out
  std::vector<std::uint32_t> readTimeouts;   // one per Read call
  std::vector<std::uint32_t> writeTimeouts;  // one per Write attempt
  std::vector<std::uint32_t> lateWindows;    // one per ExpectLateReply
  std::size_t droppedReplies = 0;            // replies dropped as late
  std::size_t failWritesFrom = static_cast<std::size_t>(-1);
  bool closed = false;
  bool late = false;  // the next transfer drops what is queued

 private:
  void Settle() {
    if (!late) return;
    late = false;
    droppedReplies += replies.size();
    replies.clear();
  }
};

}  // namespace testsupport
