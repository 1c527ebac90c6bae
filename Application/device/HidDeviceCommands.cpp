// The device commands of HidDevice, each over the transport's primitives.
#include <cstring>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/Discovery.h"
#include "device/HidDevice.h"

namespace dev {
namespace {

// Reports a frame stream may take beyond its data replies (foreign reports,
// replies without data) before it gives up.
constexpr std::int32_t kFrameSpareReports = 16;
// Applies to one controller step, so a run over several controllers can take a multiple of this.
constexpr std::uint32_t kSspStepTimeoutMs = 20000;
constexpr std::int32_t kSspStatusMinSize = 20;
// Base value that the failed result is or-ed into: ResReadFailed (4) gives 0xE004.
constexpr std::uint16_t kSspReadFailed = 0xE000;
constexpr std::uint16_t kSspStatusErrors = 0xE100;
constexpr std::int32_t kSspDoneProgress = 100;
// These first bytes are enough for DecodeDevConfig to tell the length of the whole image.
constexpr std::int32_t kConfigProbeSize = 4;

// The default also covers RebootCloseOnly, but Restart skips the send for that target.
std::uint32_t RestartValue(RebootTarget target) {
  switch (target) {
    case RebootHidProtocol: return 1;
    case RebootBulkProtocol: return 0;
    case RebootMouseProtocol: return 4;
    case RebootLoader: return 0xBD;
    default: return 6;  // every other target is a plain restart
  }
}

std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }

}  // namespace

// Decodes the header and links the points it can store into a list. The nodes live in the caller's
// storage, so the list is valid only as long as that is. Without storage the ranges are still
// filled in and the result is true, with a null head. An unknown format or a cut-off header gives
// false, also with a null head.
bool ParseTouchPoints(const std::uint8_t* reply, std::size_t size, TouchPointList& list) {
  list.head = nullptr;
  if (!reply || size == 0) return false;
  // Offsets below are report positions; `reply` starts at report byte 1.
  auto at = [reply](std::size_t reportPos) { return reply + reportPos - 1; };
  const std::uint8_t format = reply[0];
  std::size_t first, stride, limit;
  if (format == kTouchFormatShort) {
    if (size < 6) return false;
    list.rangeX = LoadU16(at(3));
    list.rangeY = LoadU16(at(5));
    // The short format carries only the ranges, so these two are derived as a quarter of them: a
    // range of 4096 gives 1024.
    list.valueA = static_cast<std::int16_t>(list.rangeX) / 4;
    list.valueB = static_cast<std::int16_t>(list.rangeY) / 4;
    first = 7;
    stride = 6;
    limit = kMaxShortTouchPoints;
  } else if (format == kTouchFormatLong) {
    if (size < 10) return false;
    list.valueA = LoadI16(at(3));
    list.valueB = LoadI16(at(5));
    list.rangeX = LoadU16(at(7));
    list.rangeY = LoadU16(at(9));
    first = 11;
    stride = 10;
    limit = kMaxLongTouchPoints;
  } else {
    return false;
  }
  const std::size_t count = *at(2);
  const std::size_t room = list.storage ? list.storageSize / sizeof(TouchPoint) : 0;
  // The count comes from the device, so the format's limit and the room in the storage bound it as
  // well.
  for (std::size_t i = 0; i < count && i < limit && i < room; ++i) {
    const std::size_t pos = first + i * stride;
    // `pos` counts from report byte 1, so pos - 1 is the offset into `reply`. The 63 bytes after
    // the report id have room for nine short entries (the tenth would end at 66) or five long
    // ones.
    if (pos - 1 + stride > size) break;
    const std::uint8_t* e = at(pos);
    TouchPoint& p = list.storage[i];
    p.id = e[0];
    p.status = e[1];
    p.x = LoadU16(e + 2);
    p.y = LoadU16(e + 4);
    if (format == kTouchFormatLong) {
      p.width = LoadU16(e + 6);
      p.height = LoadU16(e + 8);
      p.area = std::int32_t{static_cast<std::int16_t>(p.width)} * static_cast<std::int16_t>(p.height);
    } else {
      p.width = 0;
      p.height = 0;
      p.area = 0;
    }
    // Prepending makes the last decoded point the head, so the list runs opposite to the report's
    // order.
    p.next = list.head;
    list.head = &p;
  }
  return true;
}

// The two counters are separate atomics, so a progress loop may for a moment pair the new done
// with the old total.
void HidDevice::BeginTransfer(std::int32_t total) {
  m_progressDone.store(0, std::memory_order_relaxed);
  m_progressTotal.store(total, std::memory_order_relaxed);
  ClearCancel();
}

void HidDevice::SetCancel() {
  std::uint8_t none = 0;
  // Only 0 turns into 1. A removal mark already set makes the exchange fail and stays.
  m_cancel.compare_exchange_strong(none, 1, std::memory_order_relaxed);
}

void HidDevice::ClearCancel() {
  // A removal may mark the device at any moment; that mark is never undone here.
  std::uint8_t cancel = m_cancel.load(std::memory_order_relaxed);
  // A failed exchange reloads `cancel`, so a removal that lands after the load is seen by the next
  // test and ends the loop with the mark intact.
  while (cancel != kCancelRemoved && !m_cancel.compare_exchange_weak(cancel, 0, std::memory_order_relaxed)) {
  }
}

// Unlike BeginTransfer this leaves the cancel flag alone, so a command can change its total midway
// without losing a cancel.
void HidDevice::SetProgress(std::int32_t done, std::int32_t total) {
  m_progressDone.store(done, std::memory_order_relaxed);
  m_progressTotal.store(total, std::memory_order_relaxed);
}

// Releases the old port first, so every failure path leaves the device without one. The lock is
// held while the factory runs, and a command from another thread waits for the outcome.
int HidDevice::Open(const std::filesystem::path& node, char16_t* interfacePath) {
  const std::lock_guard<std::mutex> lock(portLock_);
  m_hFile.reset();
  // A new interface is not the frame that went.
  std::uint8_t removed = kCancelRemoved;
  // The acquire side pairs with the release store in MarkRemoved. Only the removal mark is cleared
  // here; an ordinary cancel stays set until the next BeginTransfer.
  m_cancel.compare_exchange_strong(removed, 0, std::memory_order_acq_rel, std::memory_order_acquire);
  const InterfaceKind kind = ClassifyInterfacePath(interfacePath);
  m_kind = kind;
  if (kind == IfaceNone || kind == IfaceDriverTouch) return 1;
  if (!portFactory_) return 1;
  m_hFile = portFactory_(node);
  return m_hFile ? 0 : 1;
}

bool HidDevice::HasPort() const {
  const std::lock_guard<std::mutex> lock(portLock_);
  return m_hFile != nullptr;
}

// Skips what Open does besides storing the port: no path is classified, and a removal mark is not
// cleared, so writes to the new port would still be refused.
void HidDevice::AttachPort(std::unique_ptr<ReportPort> port, InterfaceKind kind) {
  const std::lock_guard<std::mutex> lock(portLock_);
  m_hFile = std::move(port);
  m_kind = kind;
}

void HidDevice::Close() {
  // Cleared before waiting for the lock, so new commands are refused with ResNotOpen while a read
  // in progress finishes. A command already past that check finds no port afterwards and fails on
  // its next report.
  m_kind = IfaceNone;
  const std::lock_guard<std::mutex> lock(portLock_);
  if (m_hFile) {
    m_hFile->Close();
    m_hFile.reset();
  }
}

void HidDevice::Restart(RebootTarget target) {
  // A closed device gets nothing: its port may be gone or belong to another
  // frame. Without a port the write itself fails, under the port lock.
  if (target != RebootCloseOnly && m_kind != IfaceNone) {
    CompleteProgress();
    (void)SendCommandPacket(kShortCommandId, CmdRestart, RestartValue(target));
  }
  Close();
}

// Reads straight into `info`, so after a failure midway the record may hold the bytes that had
// arrived.
DevResult HidDevice::GetDevInfo(DevInfo& info) {
  std::memset(&info, 0, sizeof info);
  if (m_kind == IfaceNone) return ResNotOpen;
  BeginTransfer(static_cast<std::int32_t>(kDevInfoSize));
  std::int32_t size = static_cast<std::int32_t>(kDevInfoSize);
  const DevResult r = ReadBlock(CmdDevInfo, Bytes(&info), size);
  if (r != ResOk) return r;
  // A block cut short would leave the series letter and the versions zero.
  return size < static_cast<std::int32_t>(kDevInfoSize) ? ResShortReply : ResOk;
}

// Reads the object twice: a 4-byte probe to learn the length, then the whole image from chunk 0
// again. Only a complete image that decodes to a full record reaches the caller.
DevResult HidDevice::GetDevConfig(DevConfig& cfg) {
  std::memset(&cfg, 0, sizeof cfg);
  if (m_kind == IfaceNone) return ResNotOpen;
  // The length is not known yet, so this total holds for the probe only; SetProgress puts in the
  // real one.
  BeginTransfer(0xFFFF);
  std::uint8_t probe[kConfigProbeSize] = {};
  std::int32_t size = kConfigProbeSize;
  DevResult r = ReadBlock(CmdDevConfig, probe, size);
  if (r != ResOk) return r;
  if (size < kConfigProbeSize) return ResShortReply;
  // Without a target record the decoder returns the length of the whole image; 0 means that the
  // format was not recognised.
  const int total = DecodeDevConfig(probe, kConfigProbeSize, nullptr);
  if (total == 0) return ResBadFormat;
  // An image with nothing beyond its head is no record: written back, its
  // zeros would wipe the frame's settings.
  if (total < 0 || total <= kConfigProbeSize) return ResBadImage;

  // The cancel flag stays as it is: a removal during the probe still counts.
  SetProgress(0, total);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(total));
  size = total;
  r = ReadBlock(CmdDevConfig, image.data(), size);
  if (r != ResOk) return r;
  // An image ended early would lose its tail fields (icons, backup) silently.
  if (size < total) return ResBadImage;
  const int decoded = DecodeDevConfig(image.data(), static_cast<std::size_t>(size), &cfg);
  if (decoded == static_cast<int>(sizeof(DevConfig))) return ResOk;
  // A failed decode may have filled part of the record, so it is cleared again.
  std::memset(&cfg, 0, sizeof cfg);
  return decoded == 0 ? ResBadFormat : ResBadImage;
}

// Meant to be called twice: first with a null buffer for the size, then with a buffer of at least
// `size` bytes, because ReadBlock is bounded by that number alone.
DevResult HidDevice::GetScanPattern(std::uint8_t* buf, std::int32_t& size) {
  if (m_kind == IfaceNone) return ResNotOpen;
  if (buf) {
    BeginTransfer(size);
    return ReadBlock(CmdScanPattern, buf, size);
  }
  BeginTransfer(static_cast<std::int32_t>(kScanPatternProbeSize));
  std::uint8_t probe[kScanPatternProbeSize] = {};
  std::int32_t got = static_cast<std::int32_t>(kScanPatternProbeSize);
  const DevResult r = ReadBlock(CmdScanPattern, probe, got);
  if (r != ResOk) return r;
  if (got < static_cast<std::int32_t>(kScanPatternProbeSize)) return ResShortReply;
  // The image's total length sits in bytes 2 to 5 of its head, so the probe has to cover at least
  // six bytes.
  const std::uint32_t total = LoadU32(probe + 2);
  size = static_cast<std::int32_t>(total);
  return total < kScanPatternProbeSize || total > kMaxScanPatternSize ? ResBadSize : ResOk;
}

// The record is not cleared first: when the device sends fewer bytes than asked, the rest keeps
// its old contents, and `size` tells how much is new.
DevResult HidDevice::GetDevStatus(DevStatus* status, std::int32_t& size) {
  if (m_kind == IfaceNone) return ResNotOpen;
  constexpr std::int32_t kRecord = static_cast<std::int32_t>(kDevStatusSize);
  BeginTransfer(size);
  if (status) {
    // Has to come before the read, since ReadBlock writes up to `size` bytes into the record.
    if (size > kRecord) return ResBadSize;
    return ReadBlock(CmdDevStatus, Bytes(status), size);
  }
  const DevResult r = ReadBlock(CmdDevStatus, nullptr, size);
  if (r != ResOk) return r;
  // The caller reads that many bytes into a status record next.
  return size < 0 || size > kRecord ? ResBadSize : ResOk;
}

DevResult HidDevice::SendFrameRequest(const FrameData& frame, std::uint32_t value) {
  // A read request whose filler carries the caller's capacity, mode and status.
  std::uint8_t report[kReportSize] = {};
  BuildCommandPacket(report, kReadRequestId, CmdFrameData, value, clock_->NowMs());
  // The builder put the command at a random position in 10..35. Pointing byte 5 at a fixed place
  // leaves the bytes before it free for the fields below, and the builder's own command byte then
  // counts as filler.
  report[5] = kFrameCommandPos;
  StoreU16(report + 6, frame.capacity);
  report[8] = kFrameMark;
  report[9] = frame.scanMode;
  std::memcpy(report + 10, frame.status, kFrameStatusBytes);
  // Written after the fields, so that none of them can overwrite the command.
  report[kFrameCommandPos] = CmdFrameData;
  return WriteReport(report) == static_cast<int>(kReportSize) ? ResOk : ResWriteFailed;
}

// Hands `result` back unchanged, so a caller can give up and return in one statement. The lock and
// the null test are needed because Close may release the port from another thread.
DevResult HidDevice::AbandonFrameRequest(DevResult result) {
  const std::lock_guard<std::mutex> lock(portLock_);
  if (m_hFile) m_hFile->ExpectLateReply(kReplyTimeoutMs);
  return result;
}

DevResult HidDevice::ReadFrameReply(std::uint8_t* reply, std::int32_t& reportsLeft) {
  // A foreign report is not the answer: read again for the same request, so
  // the stream never falls one reply behind.
  for (;;) {
    // The budget is shared by the whole frame and every read here takes one from it, data replies
    // included. Without it a steady flow of foreign reports would keep the loop going, as each one
    // starts a new wait.
    if (--reportsLeft < 0) return AbandonFrameRequest(ResAborted);
    const int n = ReadReport(reply, kReplyTimeoutMs);
    if (n < 0) return AbandonFrameRequest(ResReadFailed);
    // A report was taken from the port, though a short one, so no late answer is announced.
    if (n != static_cast<int>(kReportSize)) return ResReadFailed;
    if (reply[0] == kReplyPacketId || reply[0] == kAckPacketId) return ResOk;
  }
}

// Asks for the header first and then for chunk after chunk until the device answers with the end
// code. The frame's length and write position advance with each stored chunk, so after a failure
// they describe the part that arrived.
DevResult HidDevice::GetFrameData(FrameData& frame) {
  if (m_kind == IfaceNone) return ResNotOpen;
  const std::uint32_t capacity = frame.data ? frame.capacity : 0;
  // Rounds up to whole chunks and adds the spare: a capacity of 1000 gives 18 + 16 = 34 reports.
  // Without storage only the spare remains.
  std::int32_t reportsLeft = static_cast<std::int32_t>((capacity + kMaxChunk - 1) / kMaxChunk) + kFrameSpareReports;

  if (Cancelled()) return ResAborted;
  if (SendFrameRequest(frame, kFrameHeaderValue) != ResOk) return ResWriteFailed;
  std::uint8_t reply[kReportSize] = {};
  int n = 0;
  // A foreign report is not the header's answer either: giving up on it would
  // leave the answer queued for the next frame, one reply behind from then on.
  for (;;) {
    std::memset(reply, 0, sizeof reply);  // a short header must not keep a skipped report's bytes
    n = ReadReport(reply, kReplyTimeoutMs);
    if (n < 0) return AbandonFrameRequest(ResReadFailed);
    if (reply[0] == kReplyPacketId || reply[0] == kAckPacketId) break;
    // Only foreign reports cost budget here; the header itself is free.
    if (--reportsLeft < 0) return AbandonFrameRequest(ResAborted);
  }
  if (reply[0] != kReplyPacketId) return ResAborted;
  if (reply[5] != kFrameMark) return ResBadFormat;
  if (n < 28) return ResBadSize;
  frame.timeStamp = LoadU32(reply + 9);
  // The header's mode and status replace the caller's in `frame`, so the chunk requests below send
  // back what the device has just reported.
  frame.scanMode = reply[6];
  std::memcpy(frame.status, reply + 13, kFrameStatusBytes);
  frame.length = 0;
  frame.writePos = frame.data;

  for (std::uint32_t chunk = 0;; ++chunk) {
    if (Cancelled() || reportsLeft <= 0) return ResAborted;
    if (SendFrameRequest(frame, chunk) != ResOk) return ResWriteFailed;
    const DevResult r = ReadFrameReply(reply, reportsLeft);
    if (r != ResOk) return r;
    // The end code is the normal way out, with the number of bytes stored in `frame.length`.
    if (reply[0] == kAckPacketId) return reply[1] == AckEnd ? ResOk : ResAborted;
    const std::uint32_t count = reply[offsetof(ReplyPacket, count)];
    // Data beyond the capacity is refused, not clipped as in ReadBlock. With a capacity of 100, a
    // second chunk of 58 would reach 116, so the frame fails with 58 bytes stored.
    if (count > kMaxChunk || frame.length + count > capacity) return ResBadSize;
    if (count == 0) continue;  // a caller without storage may still get empty replies
    std::memcpy(frame.writePos, reply + offsetof(ReplyPacket, data), count);
    frame.writePos += count;
    frame.length = static_cast<std::uint16_t>(frame.length + count);
  }
}

// One request and one reply, without BeginTransfer: the progress of another command and an
// ordinary cancel stay as they are.
DevResult HidDevice::GetTouchPoints(TouchPointList& list) {
  if (m_kind == IfaceNone) return ResNotOpen;
  if (SendCommandPacket(kReadRequestId, CmdTouchPoints, 0) != ResOk) return ResWriteFailed;
  std::uint8_t reply[kReportSize];
  if (ReadReply(reply, kReplyTimeoutMs) != ResOk) return ResReadFailed;
  if (reply[0] != kReplyPacketId) return ResWrongReply;
  return ParseTouchPoints(reply + 1, kReportSize - 1, list) ? ResOk : ResBadFormat;
}

DevResult HidDevice::SetDevConfig(const DevConfig& cfg) {
  if (m_kind == IfaceNone) return ResNotOpen;
  // The first call, without a buffer, only measures; the second fills a vector of exactly that
  // length.
  const int length = EncodeDevConfig(cfg, nullptr);
  BeginTransfer(length);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(length));
  EncodeDevConfig(cfg, image.data());
  return WriteBlock(CmdDevConfig, image.data(), length);
}

DevResult HidDevice::SetShortSettings(const ShortSettings& settings) {
  if (m_kind == IfaceNone) return ResNotOpen;
  BeginTransfer(static_cast<std::int32_t>(kShortSettingsWireSize));
  std::uint8_t wire[kShortSettingsWireSize] = {};
  EncodeShortSettings(settings, wire);
  return WriteBlock(CmdShortSettings, wire, static_cast<std::int32_t>(kShortSettingsWireSize));
}

DevResult HidDevice::SetScanPattern(const std::uint8_t* image, std::int32_t length) {
  if (m_kind == IfaceNone) return ResNotOpen;
  BeginTransfer(length);
  return WriteBlock(CmdScanPattern, image, length);
}

DevResult HidDevice::WriteFirmware(const std::uint8_t* image, std::int32_t length) {
  // Checked before anything else, so a refused image touches neither the progress nor the device.
  if (length < kMinFirmwareSize) return ResBadImage;
  if (m_kind == IfaceNone) return ResNotOpen;
  BeginTransfer(length);
  return WriteBlock(CmdFirmware, image, length);
}

// Reads the status to learn how many controllers of the two groups were found, then starts them
// one by one and stops at the first failure. `detail` stays 0 when a step is cancelled, times out
// or gets the wrong answer, so the return value has to be checked too.
DevResult HidDevice::InitSsp(std::uint16_t* detail) {
  std::uint16_t scratch = 0;
  std::uint16_t& out = detail ? *detail : scratch;
  out = 0;
  auto statusFailed = [&](DevResult r) {
    // No step will run, so the progress is set to finished.
    SetProgress(kSspDoneProgress, kSspDoneProgress);
    out = static_cast<std::uint16_t>(kSspReadFailed | r);
    return r;
  };
  if (m_kind == IfaceNone) return statusFailed(ResNotOpen);

  BeginTransfer(static_cast<std::int32_t>(kDevStatusSize));
  std::uint8_t status[kDevStatusSize] = {};
  std::int32_t size = static_cast<std::int32_t>(kDevStatusSize);
  const DevResult r = ReadBlock(CmdDevStatus, status, size);
  if (r != ResOk) return statusFailed(r);
  // Without the controller counts no step could run; that is no success.
  if (size < kSspStatusMinSize) return statusFailed(ResShortReply);
  if (LoadU32(status + offsetof(DevStatus, errorBits)) != 0) {
    SetProgress(kSspDoneProgress, kSspDoneProgress);
    out = kSspStatusErrors;
    return ResReadFailed;
  }

  const std::uint8_t em = status[offsetof(DevStatus, emFound)];
  const std::uint8_t pd = status[offsetof(DevStatus, pdFound)];
  // One unit per controller replaces the byte count of the status read. With none found the loop
  // is skipped and the result is ResOk.
  SetProgress(0, em + pd);
  for (std::uint32_t step = 0; step < static_cast<std::uint32_t>(em + pd); ++step) {
    // Bit 7 marks the first group, and the second counts from 0 again. With em = 2 and pd = 3 the
    // values are 0x80, 0x81, 0, 1 and 2.
    const std::uint32_t value = step < em ? (step | 0x80u) : step - em;
    if (Cancelled()) return ResAborted;
    if (SendCommandPacket(kReadRequestId, CmdSspInit, value) != ResOk) return ResWriteFailed;
    std::uint8_t reply[kReportSize];
    if (ReadReply(reply, kSspStepTimeoutMs) != ResOk) return ResReadFailed;
    if (reply[0] != kAckPacketId) return ResAborted;
    if (reply[1] != AckDone) return ResBadAckValue;
    const std::uint8_t error = reply[offsetof(AckPacket, value)];
    if (error != 0) {
      // The step value goes in the high byte: error 5 at step 0x81 gives 0x8105.
      out = static_cast<std::uint16_t>((value << 8) | error);
      return ResSspFailed;
    }
    AddProgress(1);
  }
  CompleteProgress();
  return ResOk;
}

// No reply is read, so ResOk means only that the packet went out. The cancel flag is not cleared;
// an ordinary cancel does not stop this write, a removal does.
DevResult HidDevice::SetMode(DeviceMode mode) {
  if (m_kind == IfaceNone) return ResNotOpen;
  CompleteProgress();
  // Bit 3 is always set and the mode fills the three bits below it: mode 2 is sent as 10.
  return SendCommandPacket(kShortCommandId, CmdSetMode, 8u | (mode & 7u));
}

}  // namespace dev
