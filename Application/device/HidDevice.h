// One attached frame: the open command interface, the 64-byte report
// primitives, the request packets and the two block transfers the device
// commands rest on.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "device/Clock.h"
#include "device/DevCommands.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "device/DevResult.h"
#include "device/InterfaceKind.h"
#include "device/ReportPort.h"

namespace dev {

// The cancel value of a frame that is being removed.
inline constexpr std::uint8_t kCancelRemoved = 255;
// Report ids.
inline constexpr std::uint8_t kShortCommandId = 17;  // no reply expected
inline constexpr std::uint8_t kWriteRequestId = 27;  // opens a chunked write
inline constexpr std::uint8_t kReadRequestId = 37;   // asks for one chunk or the size
inline constexpr std::uint8_t kDataPacketId = 0x40;
inline constexpr std::uint8_t kEndPacketId = 4;
inline constexpr std::uint8_t kAckPacketId = 6;
inline constexpr std::uint8_t kReplyPacketId = 0xD1;

enum AckCode : std::uint8_t {
  AckReady = 0xE4,  // value 4
  AckChunk = 0xE5,  // value = sequence | kChunkAckMark
  AckEnd = 0xE6,    // value = size, in the answer to a size query
  AckDone = 0xE7,   // byte 2 = error byte of an SSP step
};

inline constexpr std::size_t kMaxChunk = 58;
inline constexpr std::uint32_t kSizeQueryMark = 0xFFFFFFFFu;
inline constexpr std::uint32_t kReadyValue = 4;
inline constexpr std::uint32_t kChunkAckMark = 0xF00000u;
inline constexpr std::uint32_t kEndPacketMark = 0x444F4504u;  // 04 'E' 'O' 'D'

// Time-outs and pauses of the protocol, in ms.
inline constexpr std::uint32_t kReplyTimeoutMs = 500;
inline constexpr std::uint32_t kWriteTimeoutMs = 500;
inline constexpr std::uint32_t kReadyTimeoutMs = 20000;
inline constexpr std::uint32_t kEndTimeoutMs = 5000;
inline constexpr std::uint32_t kReadyPauseMs = 200;
// A block read gives up after this many data replies without data in a row.
inline constexpr int kMaxEmptyReplies = 16;

// Layouts of the 64-byte reports. Multi-byte fields are byte arrays read
// through the ByteOrder helpers.
#pragma pack(push, 1)
struct DataPacket {
  std::uint8_t reportId;     // kDataPacketId
  std::uint8_t sequence[4];  // u32, from 0 within one write
  std::uint8_t data[kMaxChunk];
  std::uint8_t count;  // valid bytes in data
};
struct EndPacket {
  std::uint8_t mark[4];  // u32 kEndPacketMark
  std::uint8_t rest[60];
};
struct AckPacket {
  std::uint8_t reportId;  // kAckPacketId
  std::uint8_t code;      // AckCode
  std::uint8_t value[4];  // u32; byte 0 is the error byte of AckDone
  std::uint8_t rest[58];
};
struct ReplyPacket {
  std::uint8_t reportId;  // kReplyPacketId
  std::uint8_t head[4];
  std::uint8_t data[kMaxChunk];
  std::uint8_t count;  // valid bytes in data, at most kMaxChunk
};
#pragma pack(pop)
static_assert(sizeof(DataPacket) == kReportSize && offsetof(DataPacket, sequence) == 1 &&
              offsetof(DataPacket, data) == 5 && offsetof(DataPacket, count) == 63);
static_assert(sizeof(EndPacket) == kReportSize && offsetof(EndPacket, rest) == 4);
static_assert(sizeof(AckPacket) == kReportSize && offsetof(AckPacket, code) == 1 && offsetof(AckPacket, value) == 2 &&
              offsetof(AckPacket, rest) == 6);
static_assert(sizeof(ReplyPacket) == kReportSize && offsetof(ReplyPacket, head) == 1 &&
              offsetof(ReplyPacket, data) == 5 && offsetof(ReplyPacket, count) == 63);

// Fills a command packet of length 17, 27, 37 or 64 into buf (64 bytes):
// [0] length, [1-4] value, [5] command position P (10..length-2), [P] command,
// [length-1] 0xFF, every other byte below length a filler in 5..length-1 drawn
// from a generator seeded with `seed`. Bytes from length on are left as they
// are. A null buffer or another length writes nothing.
void BuildCommandPacket(std::uint8_t* buf, std::uint32_t length, std::uint8_t command, std::uint32_t value,
                        std::uint32_t seed);
// The same seeded with the millisecond clock (GetMilliseconds).
void BuildCommandPacket(std::uint8_t* buf, std::uint32_t length, std::uint8_t command, std::uint32_t value);

// Makes the report port of a node path found by discovery: the shell's
// factory opens a hidraw node, a test's or a demo's hands out simulated
// frames. Null when the node cannot be opened.
using PortFactory = std::function<std::unique_ptr<ReportPort>(const std::filesystem::path& node)>;

// A transfer's counters at one moment.
struct TransferProgress {
  std::int32_t done = 0;
  std::int32_t total = 0;
};

class HidDevice {
 public:
  explicit HidDevice(Clock& clock = SystemClock(), Sleeper& sleeper = SystemSleeper());
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;
  ~HidDevice();

  // One 64-byte report within timeoutMs (500, 5000 or 20000); returns the
  // byte count or -1. Without a port, -1.
  int ReadReport(std::uint8_t* buf64, std::uint32_t timeoutMs);
  // One 64-byte report, waited for at most 500 ms; returns the byte count or -1.
  int WriteReport(const std::uint8_t* buf64);

  // Builds a command packet in a clean report (seeded from the clock) and
  // writes it: ResOk, or ResWriteFailed unless all 64 bytes went out.
  DevResult SendCommandPacket(std::uint8_t length, std::uint8_t command, std::uint32_t value);
  // A block transfer's packet the port did not take: ResAborted once the
  // cancel flag is set, else ResWriteFailed.
  DevResult WriteRefused() const;
  // Reads one reply: ResOk for a full 64-byte report, else ResReadFailed.
  DevResult ReadReply(std::uint8_t* buf64, std::uint32_t timeoutMs);

  // With a buffer: reads up to `size` bytes of object `command` and leaves
  // the count read in `size`. With a null buffer: asks the device for the
  // object's size and returns it in `size`.
  DevResult ReadBlock(std::uint8_t command, std::uint8_t* buf, std::int32_t& size);
  // Writes `length` bytes of object `command` in acknowledged chunks.
  DevResult WriteBlock(std::uint8_t command, const std::uint8_t* data, std::int32_t length);

  // Device commands (HidDeviceCommands.cpp). Every one returns ResNotOpen
  // while Kind() is 0 unless said otherwise; those that set progress begin a
  // transfer (BeginTransfer), so a cancel set between two commands is not
  // seen by the second. The one exception is the removal mark: it stays
  // until the next Open, and nothing more is written to the frame.

  // The factory Open makes its port with.
  void SetPortFactory(PortFactory factory) { portFactory_ = std::move(factory); }
  // Classifies interfacePath (lower-casing it in place) and keeps the kind
  // (Kind()) even when it refuses; kinds 0 and 3 are refused. Then opens `node`
  // through the port factory. 0 on success, 1 on failure (no port then).
  int Open(const std::filesystem::path& node, char16_t* interfacePath);
  // Forgets the kind and releases the port.
  void Close();
  // Sends the restart value of `target` (nothing for RebootCloseOnly, nor on
  // a closed device), ignoring a failed write, then closes.
  void Restart(RebootTarget target);
  // The 43-byte information block, cleared first; fewer bytes: ResShortReply.
  DevResult GetDevInfo(DevInfo& info);
  // Reads and decodes the configuration record; on every failure it is all zero.
  DevResult GetDevConfig(DevConfig& cfg);
  // With a null buffer: the image size into `size` (kept even when out of
  // range, ResBadSize). With a buffer: reads `size` bytes.
  DevResult GetScanPattern(std::uint8_t* buf, std::int32_t& size);
  // With a null record: the status size into `size`. Else reads `size`
  // bytes into the record. A size beyond the record gives ResBadSize.
  DevResult GetDevStatus(DevStatus* status, std::int32_t& size);
  // One raw frame into the caller's storage. Sets no progress; stops with
  // ResAborted before a request once a cancel is set.
  DevResult GetFrameData(FrameData& frame);
  DevResult GetTouchPoints(TouchPointList& list);
  DevResult SetDevConfig(const DevConfig& cfg);
  DevResult SetShortSettings(const ShortSettings& settings);
  DevResult SetScanPattern(const std::uint8_t* image, std::int32_t length);
  // An image shorter than 1024 bytes is refused with ResBadImage, even closed.
  DevResult WriteFirmware(const std::uint8_t* image, std::int32_t length);
  // Runs the SSP initialisation of every controller the status reports found.
  // `detail` (when given) is 0 on success, 0xE000 | r for a failed status read,
  // 0xE100 for status errors, (step value << 8) | error for a failed step.
  DevResult InitSsp(std::uint16_t* detail = nullptr);
  DevResult SetMode(DeviceMode mode);

  // ---- What the shell and the pages read and set; any thread unless said.

  // The open interface's kind; IfaceNone once closed or restarted.
  InterfaceKind Kind() const { return m_kind.load(std::memory_order_relaxed); }
  // Progress of the running (or last) transfer, as the progress loops read it.
  TransferProgress Progress() const {
    return {m_progressDone.load(std::memory_order_relaxed), m_progressTotal.load(std::memory_order_relaxed)};
  }
  // Done 0 of `total`, and an ordinary cancel cleared (the removal mark stays).
  void BeginTransfer(std::int32_t total);
  // An ordinary cancel: the running read, write or SSP initialisation stops
  // before its next packet with ResAborted. The next command clears it.
  void SetCancel();
  void ClearCancel();
  // The frame is going: the running transfer stops, and the mark outlives
  // every later command (nothing more is written) until the next Open.
  // Released, so an Open that clears the mark also sees what its remover
  // did before (an arrival's worker tells by that that it was cancelled).
  void MarkRemoved() { m_cancel.store(kCancelRemoved, std::memory_order_release); }
  bool Cancelled() const { return m_cancel.load(std::memory_order_relaxed) != 0; }
  bool Removed() const { return m_cancel.load(std::memory_order_relaxed) == kCancelRemoved; }
  // Byte counts of the last completed read and write.
  std::uint32_t BytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }
  std::uint32_t BytesWritten() const { return m_bytesWritten.load(std::memory_order_relaxed); }
  // Whether a port is attached (taken under the port lock).
  bool HasPort() const;

  // Test seam: attaches `port` as Open would, under the port lock, with
  // `kind` (IfaceNone: a stale port of a closed device).
  void AttachPort(std::unique_ptr<ReportPort> port, InterfaceKind kind = IfaceHidCommand);

 protected:
  Clock* clock_;
  Sleeper* sleeper_;

 private:
  void SetProgress(std::int32_t done, std::int32_t total);
  // One request of the frame stream: chunk value k (or the header mark).
  DevResult SendFrameRequest(const FrameData& frame, std::uint32_t value);
  // Reads until a report that belongs to the current frame request. A short
  // report is read but fails; no report at all abandons the request.
  DevResult ReadFrameReply(std::uint8_t* reply, std::int32_t& reportsLeft);
  // Gives up on a frame request whose answer was not read: the port drops
  // that answer should it still come, so the next request gets its own.
  DevResult AbandonFrameRequest(DevResult result);

  PortFactory portFactory_;
  // Close may come from another thread than a worker's command: the port is
  // never released under a read or write.
  mutable std::mutex portLock_;

  DevResult QuerySize(std::uint8_t command, std::int32_t& size);
  void AddProgress(std::int32_t n) { m_progressDone.fetch_add(n, std::memory_order_relaxed); }
  void CompleteProgress() {
    m_progressDone.store(m_progressTotal.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }

  std::unique_ptr<ReportPort> m_hFile;  // the open interface; null when closed
  std::atomic<std::uint32_t> m_bytesWritten{0};
  std::atomic<std::uint32_t> m_bytesRead{0};
  std::atomic<std::int32_t> m_progressDone{0};   // bytes (or steps) done
  std::atomic<std::int32_t> m_progressTotal{0};  // bytes (or steps) to do
  std::atomic<std::uint8_t> m_cancel{0};         // non-zero: stop before the next packet
  std::atomic<InterfaceKind> m_kind{IfaceNone};  // kind of the open interface; 0 when not open
};

}  // namespace dev
