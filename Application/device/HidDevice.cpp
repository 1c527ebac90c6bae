/*
 * Carries the 64-byte report protocol between the program and a frame. Command packets are built
 * with seeded filler and sent through WriteReport, answers come back through ReadReport, and both
 * take the port lock for one report at a time. ReadBlock and WriteBlock string these into
 * transfers in which every packet is answered before the next goes out. They add to the progress
 * counters and watch the cancel flag but reset neither, so a command has to call BeginTransfer
 * first. Nothing here holds the lock across a whole transfer.
 */
#include "device/HidDevice.h"

#include <algorithm>
#include <cstring>

#include "device/ByteOrder.h"
#include "device/Utilities.h"

namespace dev {
namespace {

// The classic linear congruential generator, local to each packet so threads
// share no state and one millisecond always gives the same filler.
class PacketFiller {
 public:
  explicit PacketFiller(std::uint32_t seed) : state_(seed) {}
  // The multiplication wraps modulo 2^32. Bits 16 to 30 are returned because the low bits of such
  // a generator repeat after short periods.
  std::uint32_t Next() {
    state_ = state_ * 214013u + 2531011u;
    return (state_ >> 16) & 0x7FFFu;
  }

 private:
  std::uint32_t state_;
};

// Leaves byte 0 alone. For length 17 each value is Next() % 12 + 5, which lies in 5..16.
template <std::uint32_t kLength>
void FillPacket(std::uint8_t* buf, std::uint32_t seed) {
  PacketFiller filler(seed);
  for (std::uint32_t i = 1; i < kLength; ++i) buf[i] = static_cast<std::uint8_t>(filler.Next() % (kLength - 5) + 5);
}

bool IsCommandLength(std::uint32_t length) { return length == 17 || length == 27 || length == 37 || length == 64; }

bool IsAck(const std::uint8_t* r, std::uint8_t code) { return r[0] == kAckPacketId && r[1] == code; }

}  // namespace

void BuildCommandPacket(std::uint8_t* buf, std::uint32_t length, std::uint8_t command, std::uint32_t value,
                        std::uint32_t seed) {
  if (!buf || !IsCommandLength(length)) return;
  buf[0] = static_cast<std::uint8_t>(length);
  // One loop per length, so each filler byte divides by a constant.
  switch (length) {
    case 17: FillPacket<17>(buf, seed); break;
    case 27: FillPacket<27>(buf, seed); break;
    case 37: FillPacket<37>(buf, seed); break;
    default: FillPacket<64>(buf, seed); break;
  }
  // Byte 5 already holds a random filler; clamping makes it a usable command position. From 10 up
  // it stays clear of the value and of itself, and up to length - 2 clear of the end mark. For
  // length 17, a filler of 7 becomes 10 and 16 becomes 15.
  buf[5] = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(buf[5], 10, length - 2));
  buf[buf[5]] = command;
  // The value, like the command and the end mark, goes in after the filler, which would otherwise
  // overwrite it.
  StoreU32(buf + 1, value);
  buf[length - 1] = 0xFF;
}

void BuildCommandPacket(std::uint8_t* buf, std::uint32_t length, std::uint8_t command, std::uint32_t value) {
  BuildCommandPacket(buf, length, command, value, static_cast<std::uint32_t>(GetMilliseconds()));
}

HidDevice::HidDevice(Clock& clock, Sleeper& sleeper) : clock_(&clock), sleeper_(&sleeper) {}

HidDevice::~HidDevice() = default;

// The port lock is held for the whole wait, so a Close or a write from another thread waits until
// this read returns. A failed read leaves the last byte count as it was.
int HidDevice::ReadReport(std::uint8_t* buf64, std::uint32_t timeoutMs) {
  const std::lock_guard<std::mutex> lock(portLock_);
  if (!m_hFile || !buf64) return -1;
  const int n = m_hFile->Read(buf64, timeoutMs);
  if (n < 0) return -1;
  m_bytesRead.store(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
  return n;
}

int HidDevice::WriteReport(const std::uint8_t* buf64) {
  const std::lock_guard<std::mutex> lock(portLock_);
  if (!m_hFile || !buf64) return -1;
  // A frame on its way out gets nothing more, whatever command asks.
  if (m_cancel.load(std::memory_order_relaxed) == kCancelRemoved) return -1;
  const int n = m_hFile->Write(buf64, kWriteTimeoutMs);
  if (n < 0) return -1;
  m_bytesWritten.store(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
  return n;
}

// A cancel or a removal that lands between the check before a packet and
// its write makes the port refuse it: that is still the cancel, whatever
// moment the other thread chose.
DevResult HidDevice::WriteRefused() const { return Cancelled() ? ResAborted : ResWriteFailed; }

DevResult HidDevice::SendCommandPacket(std::uint8_t length, std::uint8_t command, std::uint32_t value) {
  // A length the packet builder refuses would go out as an all-zero report.
  if (!IsCommandLength(length)) return ResWriteFailed;
  // The builder leaves bytes from length on untouched, yet all 64 go out. Starting from zero keeps
  // stray stack contents out of the report.
  std::uint8_t report[kReportSize] = {};
  BuildCommandPacket(report, length, command, value, clock_->NowMs());
  return WriteReport(report) == static_cast<int>(kReportSize) ? ResOk : ResWriteFailed;
}

DevResult HidDevice::ReadReply(std::uint8_t* buf64, std::uint32_t timeoutMs) {
  return ReadReport(buf64, timeoutMs) == static_cast<int>(kReportSize) ? ResOk : ResReadFailed;
}

DevResult HidDevice::QuerySize(std::uint8_t command, std::int32_t& size) {
  // Answered at once by the device, so the cancel flag is not consulted.
  if (SendCommandPacket(kReadRequestId, command, kSizeQueryMark) != ResOk) return ResWriteFailed;
  std::uint8_t reply[kReportSize];
  if (ReadReply(reply, kReplyTimeoutMs) != ResOk) return ResReadFailed;
  if (!IsAck(reply, AckEnd)) return ResAborted;
  // A size above 0x7FFFFFFF comes out negative, so callers must check the range before using it.
  size = static_cast<std::int32_t>(LoadU32(reply + 2));
  CompleteProgress();
  return ResOk;
}

// Requests chunk after chunk until `size` bytes are in or the device says the object has ended.
// For 130 bytes, chunks 0, 1 and 2 add 58, 58 and 14 when the replies are full. On a failure
// `size` keeps the requested count, and the buffer may hold the part already read.
DevResult HidDevice::ReadBlock(std::uint8_t command, std::uint8_t* buf, std::int32_t& size) {
  if (!buf) return QuerySize(command, size);
  const std::int32_t asked = size;
  if (asked <= 0) {
    size = 0;
    CompleteProgress();
    return ResOk;
  }
  std::int32_t received = 0;
  int emptyInRow = 0;
  for (std::uint32_t chunk = 0; received < asked; ++chunk) {
    if (Cancelled()) return ResAborted;
    if (SendCommandPacket(kReadRequestId, command, chunk) != ResOk) return WriteRefused();
    std::uint8_t reply[kReportSize];
    if (ReadReply(reply, kReplyTimeoutMs) != ResOk) return ResReadFailed;
    if (reply[0] == kAckPacketId) {
      if (reply[1] != AckEnd) return ResAborted;
      // The object ended before the requested count. That is still ResOk, so a caller that needs
      // every byte must compare `size` afterwards.
      size = received;
      CompleteProgress();
      return ResOk;
    }
    if (reply[0] != kReplyPacketId) return ResAborted;
    const std::uint8_t count = reply[offsetof(ReplyPacket, count)];
    if (count > kMaxChunk) return ResAborted;
    // A frame answering with empty replies for ever would keep the read going.
    if (count == 0) {
      // Sixteen empty replies in a row are tolerated and the seventeenth ends the read; a reply
      // with data starts the count again.
      if (++emptyInRow > kMaxEmptyReplies) return ResAborted;
      continue;
    }
    emptyInRow = 0;
    const std::int32_t n = std::min<std::int32_t>(count, asked - received);
    std::memcpy(buf + received, reply + offsetof(ReplyPacket, data), static_cast<std::size_t>(n));
    received += n;
    AddProgress(n);
  }
  size = received;
  CompleteProgress();
  return ResOk;
}

// Opens the write, waits up to 20 seconds for the ready answer, sends the data in numbered chunks
// and closes with an end packet. A length of 0 passes through the same handshake without data
// packets.
DevResult HidDevice::WriteBlock(std::uint8_t command, const std::uint8_t* data, std::int32_t length) {
  if (length > 0 && !data) return ResBadSize;
  if (SendCommandPacket(kWriteRequestId, command, 0) != ResOk) return ResWriteFailed;
  std::uint8_t reply[kReportSize];
  if (ReadReply(reply, kReadyTimeoutMs) != ResOk) return ResReadFailed;
  if (reply[0] != kAckPacketId) return ResNoAck;
  if (reply[1] != AckReady) return ResAborted;
  if (LoadU32(reply + 2) != kReadyValue) return ResBadAckValue;
  sleeper_->SleepMs(kReadyPauseMs);

  std::int32_t sent = 0;
  for (std::uint32_t seq = 0; sent < length; ++seq) {
    if (Cancelled()) return ResAborted;
    // With 130 bytes the packets carry 58, 58 and 14, numbered 0, 1 and 2. The acknowledgements
    // must then hold 0xF00000, 0xF00001 and 0xF00002.
    const std::int32_t n = std::min<std::int32_t>(static_cast<std::int32_t>(kMaxChunk), length - sent);
    std::uint8_t packet[kReportSize] = {};
    packet[0] = kDataPacketId;
    StoreU32(packet + offsetof(DataPacket, sequence), seq);
    std::memcpy(packet + offsetof(DataPacket, data), data + sent, static_cast<std::size_t>(n));
    packet[offsetof(DataPacket, count)] = static_cast<std::uint8_t>(n);
    if (WriteReport(packet) != static_cast<int>(kReportSize)) return WriteRefused();
    if (ReadReply(reply, kReplyTimeoutMs) != ResOk) return ResReadFailed;
    if (!IsAck(reply, AckChunk)) return ResAborted;
    if (LoadU32(reply + 2) != (seq | kChunkAckMark)) return ResBadAckValue;
    sent += n;
    AddProgress(n);
  }

  // From here the cancel flag is not consulted: all chunks have been acknowledged and only the
  // closing exchange remains.
  std::uint8_t end[kReportSize] = {};
  StoreU32(end, kEndPacketMark);
  if (WriteReport(end) != static_cast<int>(kReportSize)) return ResWriteFailed;
  if (ReadReply(reply, kEndTimeoutMs) != ResOk) return ResReadFailed;
  if (reply[0] != kAckPacketId) return ResAborted;
  if (reply[1] != AckDone) return ResBadAckValue;
  CompleteProgress();
  return ResOk;
}

}  // namespace dev
