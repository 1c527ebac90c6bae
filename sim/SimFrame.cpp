/*
 * Plays the device end of a report protocol in memory, so host code can run without hardware.
 * Write passes a report to Receive, which parses it, picks a fault to inject, logs it and lets
 * Respond change the state and queue answers; Read takes those answers one at a time, spending
 * their delays on the injected sleepers. SimFrameServer drives the same Receive and TakeAnswer
 * pair from a thread behind a socket. Protocol breaches are logged as violations, and many are
 * still answered. MakeSeriesFrame fills a frame's state for a named series, and ConnectPort wraps
 * a frame as a port.
 */
#include "sim/SimFrame.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include <sys/socket.h>
#include <unistd.h>

#include "device/ByteOrder.h"
#include "device/DevCommands.h"
#include "device/DevConfig.h"
#include "device/DevConfigCodec.h"
#include "device/HidDevice.h"
#include "sim/ScanPatternGen.h"

namespace sim {
namespace {

using dev::LoadU32;
using dev::StoreU16;
using dev::StoreU32;

constexpr std::size_t kChunk = dev::kMaxChunk;
constexpr std::uint8_t kForeignReportId = 0x02;  // an input report of another collection
constexpr std::size_t kDefaultFrameBytes = 100;

// The code sits in byte 1 and the value in bytes 2 to 5, the places the WrongAckCode and
// WrongAckValue faults overwrite in Queue.
Report Ack(std::uint8_t code, std::uint32_t value) {
  Report r{};
  r[0] = dev::kAckPacketId;
  r[1] = code;
  StoreU32(r.data() + 2, value);
  return r;
}

// Data starts at byte 5 and its length goes in byte 63, so at most 58 bytes fit between them; the
// block and frame readers cap theirs at kChunk. A null pointer with a count of 0 is valid, as the
// EmptyReply fault needs.
Report DataReply(const std::uint8_t* data, std::size_t count) {
  Report r{};
  r[0] = dev::kReplyPacketId;
  if (count) std::memcpy(r.data() + 5, data, count);
  r[63] = static_cast<std::uint8_t>(count);
  return r;
}

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// A mismatch makes Parse reject the report, so it gets no answer. CmdFrameData in the frame layout
// never gets this far; in the ordinary layout it passes here and ends as a violation in Respond.
bool CommandFits(std::uint8_t id, std::uint8_t cmd) {
  using namespace dev;
  switch (id) {
    case kShortCommandId: return cmd == CmdSetMode || cmd == CmdRestart;
    case kWriteRequestId:
      return cmd == CmdDevConfig || cmd == CmdShortSettings || cmd == CmdScanPattern || cmd == CmdFirmware;
    case kReadRequestId:
      return cmd == CmdDevInfo || cmd == CmdScanPattern || cmd == CmdDevConfig || cmd == CmdFrameData ||
             cmd == CmdTouchPoints || cmd == CmdDevStatus || cmd == CmdSspInit;
    default: return false;
  }
}

// Writes 6 bytes, or 10 when wide; the strides passed to TouchReply have to match these sizes.
void PutTouch(Report& r, std::size_t pos, const SimTouch& t, bool wide) {
  r[pos] = t.id;
  r[pos + 1] = t.status;
  StoreU16(r.data() + pos + 2, t.x);
  StoreU16(r.data() + pos + 4, t.y);
  if (wide) {
    StoreU16(r.data() + pos + 6, t.width);
    StoreU16(r.data() + pos + 8, t.height);
  }
}

Report TouchReply(std::uint8_t format, std::size_t first, std::size_t stride, std::size_t room,
                  const std::vector<SimTouch>& touches, int count) {
  Report r{};
  r[0] = dev::kReplyPacketId;
  r[1] = format;
  // A count of 0 or more is reported as given, even if it disagrees with the list; a negative one
  // reports the list's size. Only the first `room` touches are written either way.
  r[2] = static_cast<std::uint8_t>(count >= 0 ? count : static_cast<int>(touches.size()));
  for (std::size_t i = 0; i < touches.size() && i < room; ++i)
    PutTouch(r, first + i * stride, touches[i], format == dev::kTouchFormatLong);
  return r;
}

}  // namespace

// The header fills bytes 0 to 6 and touches follow in steps of 6, so the third starts at 7 + 2 * 6
// = 19.
Report ShortTouchReply(std::uint16_t rangeX, std::uint16_t rangeY, const std::vector<SimTouch>& touches, int count) {
  Report r = TouchReply(dev::kTouchFormatShort, 7, 6, dev::kMaxShortTouchPoints, touches, count);
  StoreU16(r.data() + 3, rangeX);
  StoreU16(r.data() + 5, rangeY);
  return r;
}

// Two signed values come before the ranges, which moves the first touch to byte 11; with 10 bytes
// a touch the third starts at 31.
Report LongTouchReply(std::int16_t valueA, std::int16_t valueB, std::uint16_t rangeX, std::uint16_t rangeY,
                      const std::vector<SimTouch>& touches, int count) {
  Report r = TouchReply(dev::kTouchFormatLong, 11, 10, dev::kMaxLongTouchPoints, touches, count);
  dev::StoreI16(r.data() + 3, valueA);
  dev::StoreI16(r.data() + 5, valueB);
  StoreU16(r.data() + 7, rangeX);
  StoreU16(r.data() + 9, rangeY);
  return r;
}

// What Parse makes of a report. Strike matches faults on command, stage and value, and Respond
// chooses the handler from the same fields.
struct SimulatedFrame::Request {
  std::uint8_t id = 0;
  std::uint8_t command = 0;
  Stage stage = Stage::Any;
  std::uint32_t value = 0;
  bool frame = false;  // a request of the frame stream
};

SimulatedFrame::SimulatedFrame(dev::Sleeper* sleeper) : sleeper_(sleeper), infoBytes_(dev::kDevInfoSize) {
  lastChunk_.fill(-1);
  SetControllers(2, 3);
}

// Rebuilds the whole status image from zeros, so any other status byte has to be set after this
// call. Found and expected counts are made equal.
void SimulatedFrame::SetControllers(std::uint8_t em, std::uint8_t pd) {
  m_state.status.assign(dev::kDevStatusSize, 0);
  m_state.status[offsetof(dev::DevStatus, emFound)] = em;
  m_state.status[offsetof(dev::DevStatus, emExpected)] = em;
  m_state.status[offsetof(dev::DevStatus, pdFound)] = pd;
  m_state.status[offsetof(dev::DevStatus, pdExpected)] = pd;
}

void SimulatedFrame::Wait(std::uint32_t ms) {
  if (sleeper_ && ms) sleeper_->SleepMs(ms);
}

// Keeps the addresses of both objects, so they must outlive the pacing. An interval of 0 turns
// pacing off, and the reset lets the next frame header go out without a wait.
void SimulatedFrame::PaceFrames(dev::Clock& clock, dev::Sleeper& sleeper, std::uint32_t intervalMs) {
  paceClock_ = &clock;
  paceSleeper_ = &sleeper;
  frameIntervalMs_ = intervalMs;
  lastScanEnd_.reset();
}

// Returns how long the next frame header must wait for a scan to end. With an interval of 10 and
// the last end at 100, a request at 127 is 27 late: the end moves to 127 - 7 = 120 and nothing is
// waited. A request at 124 then moves the end to 130 and waits 6.
std::uint32_t SimulatedFrame::FrameWait() {
  if (paceClock_ == nullptr || frameIntervalMs_ == 0) return 0;
  const std::uint32_t now = paceClock_->NowMs();
  if (!lastScanEnd_) {
    lastScanEnd_ = now;
    return 0;
  }
  // The frame scans all the time: a late request gets the last scan that ended.
  const std::uint32_t since = now - *lastScanEnd_;
  if (since >= frameIntervalMs_) {
    // Subtracting the remainder keeps scan ends on the same grid of intervals, so a late request
    // does not shift the rhythm.
    lastScanEnd_ = now - since % frameIntervalMs_;
    return 0;
  }
  *lastScanEnd_ += frameIntervalMs_;
  return frameIntervalMs_ - since;
}

void SimulatedFrame::Violation(std::string text) { m_log.violations.push_back(std::move(text)); }

// Without a queued answer the whole timeout is spent before failing, as on a silent device.
// Returns the answer's length, which a ShortRead fault can make smaller than a report; bytes of
// the buffer beyond it are left as they were.
int SimulatedFrame::Read(std::uint8_t* buf64, std::uint32_t timeoutMs) {
  if (closed_ || !buf64) return -1;
  Answer a;
  if (!TakeAnswer(a)) {
    Wait(timeoutMs);
    return -1;
  }
  // A reply later than the wait is dropped, as the port drains it.
  if (std::uint64_t{a.delayMs} + a.paceMs > timeoutMs) {
    Wait(timeoutMs);
    return -1;
  }
  Wait(a.delayMs);
  // A nonzero pace comes only from FrameWait, which returns 0 until PaceFrames has set the clock
  // and this sleeper together.
  if (a.paceMs != 0) paceSleeper_->SleepMs(a.paceMs);
  std::memcpy(buf64, a.data.data(), static_cast<std::size_t>(a.length));
  return a.length;
}

int SimulatedFrame::Write(const std::uint8_t* buf64, std::uint32_t) {
  if (closed_ || !buf64) return -1;
  return Receive(buf64) ? static_cast<int>(dev::kReportSize) : -1;
}

// Answers leave in the order they were queued. A new request does not clear unread ones, so a host
// that skips a reply reads it after its next request.
bool SimulatedFrame::TakeAnswer(Answer& out) {
  if (answerHead_ == answers_.size()) return false;
  out = answers_[answerHead_++];
  // Emptied: the room is kept, so a frame's replies allocate nothing.
  if (answerHead_ == answers_.size()) {
    answers_.clear();
    answerHead_ = 0;
  }
  return true;
}

// Returns false for a report that must not be acted on. Wrong filler, a wrong last byte or a
// missing frame mark is only logged, and the request is still served.
bool SimulatedFrame::Parse(const std::uint8_t* r, Request& req) {
  using namespace dev;
  req.id = r[0];
  if (req.id == kDataPacketId || req.id == kEndPacketId) {
    // The mark is compared over the first four bytes, the report id included.
    if (req.id == kEndPacketId && LoadU32(r) != kEndPacketMark) {
      Violation("end packet without its mark");
      return false;
    }
    if (!writeOpen_) {
      Violation(req.id == kDataPacketId ? "data packet outside a write" : "end packet outside a write");
      return false;
    }
    req.command = writeCommand_;
    req.stage = req.id == kDataPacketId ? Stage::Data : Stage::End;
    req.value = req.id == kDataPacketId ? LoadU32(r + 1) : 0;
    return true;
  }
  if (req.id != kShortCommandId && req.id != kWriteRequestId && req.id != kReadRequestId) {
    Violation("unknown report id " + Hex(req.id));
    return false;
  }
  // The report id doubles as the report's length, so the bounds on the command position and the
  // filler follow from it.
  const std::uint32_t length = req.id;
  const std::uint32_t pos = r[5];
  if (pos < 10 || pos > length - 2) {
    Violation("report " + std::to_string(length) + ": command position " + std::to_string(pos));
    return false;
  }
  req.command = r[pos];
  req.value = LoadU32(r + 1);
  req.stage = Stage::Request;
  if (req.id == kReadRequestId && pos == kFrameCommandPos && req.command == CmdFrameData) {
    // Capacity, mode and status stand where other requests have filler.
    req.frame = true;
    if (req.value != kFrameHeaderValue) req.stage = Stage::FrameChunk;
    if (r[8] != kFrameMark) Violation("frame request without its mark: " + Hex(r[8]));
    if (r[36] != 0xFF) Violation("frame request: byte 36 = " + Hex(r[36]));
    return true;
  }
  if (r[length - 1] != 0xFF) Violation("report " + std::to_string(length) + ": last byte " + Hex(r[length - 1]));
  // Filler has to lie between 5 and length - 1. The loop stops at the first bad byte, so one
  // report logs at most one filler violation.
  for (std::uint32_t i = 6; i < length - 1; ++i) {
    if (i == pos) continue;
    if (r[i] < 5 || r[i] > length - 1) {
      Violation("report " + std::to_string(length) + ": filler byte " + std::to_string(i) + " = " + Hex(r[i]));
      break;
    }
  }
  if (!CommandFits(req.id, req.command)) {
    Violation("report " + std::to_string(length) + ": command " + Hex(req.command));
    return false;
  }
  return true;
}

// The first fault in list order that matches wins. A command of 0, Stage::Any or an unset value
// matches anything; times of 0 means spent and a negative one never runs out.
std::optional<Fault> SimulatedFrame::Strike(const Request& req) {
  for (Fault& f : m_state.faults) {
    if (f.times == 0) continue;
    if (f.command != 0 && f.command != req.command) continue;
    if (f.stage != Stage::Any && f.stage != req.stage) continue;
    if (f.value && *f.value != req.value) continue;
    if (f.times > 0) --f.times;
    return f;
  }
  return std::nullopt;
}

// The chosen fault stays in fault_ while the request is handled, because Queue applies it to the
// answer. A rejected report is still recorded and counts as written, so the host notices only that
// no reply comes.
bool SimulatedFrame::Receive(const std::uint8_t* r) {
  Request req;
  const bool ok = Parse(r, req);
  fault_ = ok ? Strike(req) : std::nullopt;
  // Returning before Respond leaves the state as if the report had never arrived, so a repeat of
  // it is in sequence. The fault itself has already used up one of its times.
  if (fault_ && fault_->kind == FaultKind::FailWrite) return false;
  Report copy;
  std::memcpy(copy.data(), r, copy.size());
  if (m_state.recordRequests) m_log.requests.push_back(copy);
  if (m_state.onRequest) m_state.onRequest(copy);
  if (ok) Respond(req, r);
  return true;
}

// Handlers change their state before they call this, so a fault here loses or spoils the reply but
// not the effect of the request: after NoReply on an end packet the new image is already stored.
void SimulatedFrame::Queue(const Report& answer, std::uint32_t paceMs) {
  Answer a;
  a.data = answer;
  a.paceMs = paceMs;
  if (fault_) {
    const std::uint32_t p = fault_->param;
    switch (fault_->kind) {
      case FaultKind::NoReply: return;
      case FaultKind::LateReply: a.delayMs = p; break;
      case FaultKind::WrongReportId: a.data[0] = static_cast<std::uint8_t>(p); break;
      case FaultKind::WrongAckCode: a.data[1] = static_cast<std::uint8_t>(p); break;
      case FaultKind::WrongAckValue: StoreU32(a.data.data() + 2, p); break;
      case FaultKind::Count59: a.data[63] = 59; break;
      case FaultKind::EarlyEnd: a.data = Ack(dev::AckEnd, 0); break;
      // The foreign report goes into the queue ahead of the real answer, so the host must skip it
      // to reach its reply.
      case FaultKind::ForeignReport: {
        Answer foreign;
        foreign.data[0] = p ? static_cast<std::uint8_t>(p) : kForeignReportId;
        foreign.data[1] = dev::kTouchFormatShort;
        answers_.push_back(foreign);
        break;
      }
      case FaultKind::EmptyReply: a.data = DataReply(nullptr, 0); break;
      case FaultKind::ShortRead: a.length = static_cast<int>(std::min<std::uint32_t>(p, dev::kReportSize)); break;
      // The parameter packs position and value: 0x0503 sets byte 5 to 3. The modulo keeps the
      // position inside the report.
      case FaultKind::SetByte: a.data[(p >> 8) % dev::kReportSize] = static_cast<std::uint8_t>(p); break;
      case FaultKind::FailWrite: break;
    }
  }
  answers_.push_back(a);
}

// The info struct is copied into infoBytes_ on each call, so edits to m_state.info show in the
// next read. The reference stays tied to the frame's own buffers.
const std::vector<std::uint8_t>& SimulatedFrame::ObjectBytes(std::uint8_t command) {
  switch (command) {
    case dev::CmdDevInfo: std::memcpy(infoBytes_.data(), &m_state.info, dev::kDevInfoSize); return infoBytes_;
    case dev::CmdDevStatus: return m_state.status;
    case dev::CmdDevConfig: return m_state.configImage;
    default: return m_state.scanPattern;
  }
}

// Data and end packets are handled first because they continue an open write; anything else closes
// it, and its collected bytes are never stored.
void SimulatedFrame::Respond(const Request& req, const std::uint8_t* r) {
  using namespace dev;
  if (req.stage == Stage::Data) return AcceptData(r);
  if (req.stage == Stage::End) return FinishWrite();
  // Any other request leaves a write the host gave up on.
  writeOpen_ = false;
  if (req.frame) {
    // Called before AnswerFrame asks the source for a frame, so the scan mode and status of this
    // request can shape the frame it gets. Chunk requests skip it.
    if (req.stage == Stage::Request && m_state.onScanRequest) {
      ScanRequest answer;
      answer.scanMode = r[9];
      std::memcpy(answer.status.data(), r + 10, answer.status.size());
      m_state.onScanRequest(answer);
    }
    return AnswerFrame(req);
  }
  // Mode and restart commands queue no answer; a host that waits for one runs into its timeout.
  if (req.id == kShortCommandId) {
    (req.command == CmdSetMode ? m_log.modes : m_log.restarts).push_back(req.value);
    if (req.command != CmdSetMode && m_state.onRestart) m_state.onRestart(req.value);
    if (req.command == CmdSetMode && m_state.onSetMode) m_state.onSetMode(req.value);
    return;
  }
  // Opening a write discards the bytes and sequence of an earlier one, so a retried transfer
  // starts afresh.
  if (req.id == kWriteRequestId) {
    if (req.value != 0) Violation("write request value " + Hex(req.value));
    writeOpen_ = true;
    writeCommand_ = req.command;
    nextSequence_ = 0;
    lastChunkShort_ = false;
    writeData_.clear();
    return Queue(Ack(AckReady, kReadyValue));
  }
  switch (req.command) {
    case CmdDevStatus:
      if (req.value == 0) sspNext_ = 0;  // a status read opens every SSP initialisation
      [[fallthrough]];
    case CmdDevInfo:
    case CmdScanPattern:
    case CmdDevConfig: return AnswerBlockRead(req, ObjectBytes(req.command));
    case CmdTouchPoints: {
      if (req.value != 0) Violation("touch-point request value " + Hex(req.value));
      Report reply = ShortTouchReply(0, 0, {});
      if (!m_state.touchReplies.empty()) {
        reply = m_state.touchReplies.front();
        m_state.touchReplies.pop_front();
      }
      return Queue(reply);
    }
    case CmdSspInit: return AnswerSsp(req);
    default: Violation("frame request without its layout");
  }
}

// Chunk 0 may be asked for at any time and restarts the read; another chunk must follow the last
// one asked for on the same command, so even a repeat of chunk 3 is logged. The data is sent
// regardless, and a chunk past the end gets an end acknowledgement.
void SimulatedFrame::AnswerBlockRead(const Request& req, const std::vector<std::uint8_t>& object) {
  if (req.value == dev::kSizeQueryMark) return Queue(Ack(dev::AckEnd, static_cast<std::uint32_t>(object.size())));
  std::int64_t& last = lastChunk_[req.command];
  if (req.value != 0 && static_cast<std::int64_t>(req.value) != last + 1)
    Violation("chunk " + std::to_string(req.value) + " after chunk " + std::to_string(last));
  last = req.value;
  // Widened to 64 bits because a large chunk number times kChunk could wrap and land back inside
  // the object.
  const std::uint64_t offset = std::uint64_t{req.value} * kChunk;
  if (offset >= object.size()) return Queue(Ack(dev::AckEnd, 0));
  Queue(DataReply(object.data() + offset, std::min<std::size_t>(kChunk, object.size() - offset)));
}

// A header request makes a new frame and keeps it in frame_, and the chunk requests after it read
// from that copy. Making another frame between chunks would mix two scans.
void SimulatedFrame::AnswerFrame(const Request& req) {
  if (req.stage == Stage::Request) {
    if (m_state.frameSource) {
      m_state.frameSource(frame_);
    } else {
      // Without a source the data is a fixed ramp, 1, 4, 7 and so on, wrapping to 0 at index 85,
      // while the time stamp grows by 10 a frame.
      frame_.timeStamp += 10;
      frame_.data.resize(kDefaultFrameBytes);
      for (std::size_t i = 0; i < frame_.data.size(); ++i) frame_.data[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    ++m_log.framesSent;
    frameOpen_ = true;
    frameChunk_ = -1;
    Report h{};
    h[0] = dev::kReplyPacketId;
    h[5] = dev::kFrameMark;
    h[6] = frame_.scanMode;
    StoreU32(h.data() + 9, frame_.timeStamp);
    std::memcpy(h.data() + 13, frame_.status.data(), frame_.status.size());
    h[63] = 28;
    // Only the header is paced; the chunks of a frame that has been scanned follow at once.
    return Queue(h, FrameWait());
  }
  if (!frameOpen_) Violation("frame chunk " + std::to_string(req.value) + " without a header");
  // Only a header resets the chunk count, so unlike a block read a second request for chunk 0 is a
  // violation.
  if (static_cast<std::int64_t>(req.value) != frameChunk_ + 1)
    Violation("frame chunk " + std::to_string(req.value) + " after chunk " + std::to_string(frameChunk_));
  frameChunk_ = req.value;
  const std::uint64_t offset = std::uint64_t{req.value} * kChunk;
  if (offset >= frame_.data.size()) return Queue(Ack(dev::AckEnd, 0));
  Queue(DataReply(frame_.data.data() + offset, std::min<std::size_t>(kChunk, frame_.data.size() - offset)));
}

// Checks the order of the initialisation steps: the em ones first with bit 7 set, then the pd ones
// from 0. With em 2 and pd 3 the steps due are 0x80, 0x81, 0, 1, 2. A status too short to hold a
// count gives 0 for it.
void SimulatedFrame::AnswerSsp(const Request& req) {
  const auto& s = m_state.status;
  const std::uint32_t em = s.size() > 12 ? s[12] : 0;
  const std::uint32_t pd = s.size() > 16 ? s[16] : 0;
  if (sspNext_ >= em + pd) {
    Violation("SSP step " + Hex(req.value) + " beyond the controllers");
  } else {
    const std::uint32_t expected = sspNext_ < em ? (sspNext_ | 0x80u) : sspNext_ - em;
    if (req.value != expected) Violation("SSP step " + Hex(req.value) + " where " + Hex(expected) + " was due");
  }
  // Advances after a wrong step too, so the next one is judged by its place in the sequence.
  ++sspNext_;
  m_log.sspSteps.push_back(req.value);
  const std::uint8_t error = m_state.sspFailStep && *m_state.sspFailStep == req.value ? m_state.sspError : 0;
  Queue(Ack(dev::AckDone, error));
}

void SimulatedFrame::AcceptData(const std::uint8_t* r) {
  const std::uint32_t seq = LoadU32(r + 1);
  std::size_t count = r[63];
  if (seq != nextSequence_)
    Violation("data packet " + std::to_string(seq) + " where " + std::to_string(nextSequence_) + " was due");
  if (count == 0 || count > kChunk) Violation("data packet count " + std::to_string(count));
  if (lastChunkShort_) Violation("data packet after a short one");
  // Capped before the copy, since the count comes from the host and could reach past the end of
  // the report.
  count = std::min(count, kChunk);
  writeData_.insert(writeData_.end(), r + 5, r + 5 + count);
  lastChunkShort_ = count < kChunk;
  // Continues from the number received rather than the one due, so a single gap logs a single
  // violation.
  nextSequence_ = seq + 1;
  Queue(Ack(dev::AckChunk, seq | dev::kChunkAckMark));
}

// Replaces the stored object only now, so a write given up halfway leaves the old configuration or
// scan pattern readable.
void SimulatedFrame::FinishWrite() {
  switch (writeCommand_) {
    case dev::CmdDevConfig: m_state.configImage = writeData_; break;
    case dev::CmdScanPattern: m_state.scanPattern = writeData_; break;
    case dev::CmdFirmware: m_log.firmwareImages.push_back(writeData_); break;
    // Only short settings reach this case, as CommandFits admits just four write commands. A wrong
    // size is logged and the bytes are kept for inspection.
    default:
      if (writeData_.size() != dev::kShortSettingsWireSize)
        Violation("short settings of " + std::to_string(writeData_.size()) + " bytes");
      m_log.shortSettings.push_back(writeData_);
  }
  writeOpen_ = false;
  Queue(Ack(dev::AckDone, 0));
}

SimFrameServer::SimFrameServer(SimulatedFrame& frame) : frame_(frame) {}

// The thread has to be joined before the member is destroyed, or the program would terminate.
SimFrameServer::~SimFrameServer() { Stop(); }

// Returns the host's end of the pair, which the caller must close, or -1 on failure. Sequenced
// packets keep message boundaries, so one receive yields one report. Call Stop before starting
// again: assigning over a joinable thread terminates the program.
int SimFrameServer::Start() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  fd_ = fds[0];
  thread_ = std::thread([this] { Run(); });
  return fds[1];
}

// The frame's callbacks run on this thread. Delays are slept in full in real time, so a late reply
// arrives late here instead of being dropped as in Read, and a FailWrite fault shows only as a
// missing answer.
void SimFrameServer::Run() {
  std::uint8_t buf[dev::kReportSize];
  for (;;) {
    // Clears the previous report, so a short one is padded with zeros and not with old bytes.
    std::memset(buf, 0, sizeof buf);
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the host's end is closed, or Stop
    if (n != static_cast<ssize_t>(dev::kReportSize))
      frame_.m_log.violations.push_back("report of " + std::to_string(n) + " bytes");
    frame_.Receive(buf);
    SimulatedFrame::Answer a;
    while (frame_.TakeAnswer(a)) {
      if (a.delayMs + a.paceMs) std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs + a.paceMs));
      if (::send(fd_, a.data.data(), static_cast<std::size_t>(a.length), MSG_NOSIGNAL) < 0) return;
    }
  }
}

// The shutdown wakes a receive that is blocking the thread, and the descriptor is closed only
// after the join, so the thread cannot use a number the system has handed out again. A second call
// does nothing.
void SimFrameServer::Stop() {
  if (thread_.joinable()) {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Close drops only this port's share of the frame; other holders can go on inspecting it. Reads
// and writes after that fail at once, without spending the timeout.
class SharedFramePort final : public dev::ReportPort {
 public:
  explicit SharedFramePort(std::shared_ptr<SimulatedFrame> frame) : frame_(std::move(frame)) {}
  int Read(std::uint8_t* buf64, std::uint32_t timeoutMs) override {
    return frame_ ? frame_->Read(buf64, timeoutMs) : -1;
  }
  int Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) override {
    return frame_ ? frame_->Write(buf64, timeoutMs) : -1;
  }
  void Close() override { frame_.reset(); }

 private:
  std::shared_ptr<SimulatedFrame> frame_;
};

// Pads with the character '0' and adds no terminator: SIM-R7A2- in a 12-byte field becomes
// SIM-R7A2-000. Longer text is cut to the field.
void PutText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, '0', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Counts distinct board ids over all sides, so boards that share an id count once. The cap keeps
// the result within a status byte.
std::uint8_t BoardCount(const SeriesDescription& d, bool emitters) {
  std::set<std::uint8_t> boards;
  for (const auto& side : d.elements)
    for (const SimElement& e : side)
      if (e.emitter == emitters) boards.insert(e.boardId);
  return static_cast<std::uint8_t>(std::min<std::size_t>(boards.size(), 255));
}

}  // namespace

std::unique_ptr<dev::ReportPort> ConnectPort(std::shared_ptr<SimulatedFrame> frame) {
  return std::make_unique<SharedFramePort>(std::move(frame));
}

// Returns nothing for a series without a shape or description. The sleeper serves fault delays on
// its own, but frames are paced only when a clock is given as well.
std::optional<SeriesFrame> MakeSeriesFrame(std::string_view series, dev::Sleeper* sleeper, dev::Clock* clock) {
  // Realistic frames: each series at its largest faithful size.
  const std::optional<FrameShape> shape = LargestShape(series);
  const std::optional<SeriesDescription> desc = shape ? DescribeSeries(series, *shape) : std::nullopt;
  if (!desc || series.size() < 3) return std::nullopt;
  SeriesFrame out;
  out.frame = std::make_shared<SimulatedFrame>(sleeper);
  SimFrameState& st = out.frame->m_state;
  const std::string name(series);
  // The third character picks the default configuration, 'A' for R7A2, which is why shorter names
  // are refused above.
  const char letter = name[2];

  dev::DevInfo& info = st.info;
  PutText(info.serialNumber, sizeof info.serialNumber, "SIM-" + name + "-");
  PutText(info.orderNumber, sizeof info.orderNumber, "ORD-" + name + "-");
  dev::StoreField(info, &dev::DevInfo::manufactureDate, std::uint32_t{20240115});
  info.usbFirmwareVersion = 2;
  info.seriesLetter = static_cast<std::uint8_t>(letter);
  dev::StoreField(info, &dev::DevInfo::firmwareVersion, std::uint32_t{107});
  dev::StoreField(info, &dev::DevInfo::imageSignature, std::uint32_t{0x00014615});  // 1.4.6, 2014-06-15
  info.maxTouches = 10;

  out.frame->SetControllers(BoardCount(*desc, true), BoardCount(*desc, false));

  dev::DevConfig cfg;
  dev::MakeDefaultDevConfig(letter, cfg);
  // Encoding into a null pointer yields the size, and the second call fills the buffer made from
  // it.
  st.configImage.resize(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
  dev::EncodeDevConfig(cfg, st.configImage.data());

  st.scanPattern = BuildScanPattern(*desc);
  out.fingers = std::make_shared<FingerModel>(*desc);
  // Both callbacks share ownership of the model, so it outlives the returned SeriesFrame if the
  // frame does, and finger changes made through out.fingers reach the frames that follow.
  st.frameSource = [model = out.fingers](SimFrame& frame) { model->NextFrame(frame); };
  st.onScanRequest = [model = out.fingers](const ScanRequest& r) { model->Honour(r); };
  if (clock != nullptr && sleeper != nullptr) out.frame->PaceFrames(*clock, *sleeper, FingerModelOptions{}.intervalMs);
  return out;
}

}  // namespace sim
