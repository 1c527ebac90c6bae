// The simulated frame's protocol side: a responder behind ReportPort that
// checks every request it receives and answers the whole command set from its
// own state, with faults injected on request. It runs in process (a test
// calls it as a port) or on its own thread behind a socket pair, so the real
// hidraw port code carries the reports.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/Clock.h"
#include "device/DevRecords.h"
#include "device/ReportPort.h"
#include "sim/FingerModel.h"

namespace sim {

using Report = std::array<std::uint8_t, dev::kReportSize>;

enum class FaultKind : std::uint8_t {
  NoReply,        // the answer never comes
  LateReply,      // the answer comes after `param` ms
  WrongReportId,  // byte 0 of the answer becomes `param`
  WrongAckCode,   // byte 1 of the answer becomes `param`
  WrongAckValue,  // bytes 2-5 of the answer become the u32 `param`
  Count59,        // byte 63 of the answer becomes 59
  EarlyEnd,       // an AckEnd (value 0) in place of the answer
  ForeignReport,  // a report with id `param` comes before the answer
  EmptyReply,     // a data reply without data in place of the answer
  ShortRead,      // only `param` bytes of the answer arrive
  SetByte,        // byte (param >> 8) of the answer becomes (param & 0xFF)
  FailWrite,      // the host's write of the request fails; nothing is received
};

// Which report of a command a fault strikes.
enum class Stage : std::uint8_t {
  Any,
  Request,     // a command packet: short, write or read request, frame header request
  FrameChunk,  // a frame request for data chunk `value`
  Data,        // a data packet of a chunked write; the value is its sequence number
  End,         // the end packet of a chunked write
};

struct Fault {
  FaultKind kind = FaultKind::NoReply;
  std::uint8_t command = 0;  // 0: any command
  Stage stage = Stage::Any;
  std::optional<std::uint32_t> value;  // request value or sequence number; none: any
  std::uint32_t param = 0;
  int times = 1;  // -1: every matching report
};

// One touch of a scripted touch-point reply.
struct SimTouch {
  std::uint8_t id = 0;
  std::uint8_t status = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;   // long format only
  std::uint16_t height = 0;  // long format only
};

// Touch-point replies in the short (0xB0) and long (0xB1) format. `count`
// (when not negative) replaces the number of touches in the count byte;
// touches beyond the format's room are not written.
Report ShortTouchReply(std::uint16_t rangeX, std::uint16_t rangeY, const std::vector<SimTouch>& touches,
                       int count = -1);
Report LongTouchReply(std::int16_t valueA, std::int16_t valueB, std::uint16_t rangeX, std::uint16_t rangeY,
                      const std::vector<SimTouch>& touches, int count = -1);

// Fills one raw frame (the finger model, or a test's own frames).
using FrameSource = std::function<void(SimFrame& frame)>;

// What the frame answers from. Objects are read back byte for byte.
struct SimFrameState {
  dev::DevInfo info{};
  std::vector<std::uint8_t> status;       // the status block (60 bytes unless a test cuts it)
  std::vector<std::uint8_t> configImage;  // what a configuration write stores
  std::vector<std::uint8_t> scanPattern;  // what a scan-pattern write stores
  FrameSource frameSource;                // none: a fixed frame of 100 bytes
  // Called with the engine's answer that each frame's header request carries
  // (its scan-mode byte and 16 status bytes), before the frame is made.
  std::function<void(const ScanRequest&)> onScanRequest;
  std::deque<Report> touchReplies;           // handed out in order; then an empty short reply
  std::optional<std::uint32_t> sspFailStep;  // the step value that reports sspError
  std::uint8_t sspError = 0;
  std::vector<Fault> faults;                           // the first that matches a report strikes
  std::function<void(const Report&)> onRequest;        // called with every report received
  std::function<void(std::uint32_t value)> onRestart;  // called with every restart command's value
  std::function<void(std::uint32_t mode)> onSetMode;   // called with every mode command's value
  bool recordRequests = true;
};

// What the frame received.
struct SimFrameLog {
  std::vector<Report> requests;  // every report, when recorded
  std::vector<std::uint32_t> modes;
  std::vector<std::uint32_t> restarts;
  std::vector<std::uint32_t> sspSteps;
  std::vector<std::vector<std::uint8_t>> firmwareImages;
  std::vector<std::vector<std::uint8_t>> shortSettings;
  std::uint32_t framesSent = 0;
  std::vector<std::string> violations;  // malformed requests; a test expects none
};

class SimulatedFrame final : public dev::ReportPort {
 public:
  // Waiting for an answer (and a late one) passes through `sleeper` when
  // given, so a manual clock sees the time-outs.
  explicit SimulatedFrame(dev::Sleeper* sleeper = nullptr);

  // ReportPort: a write is one request received, a read the next answer.
  int Read(std::uint8_t* buf64, std::uint32_t timeoutMs) override;
  int Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) override;
  void Close() override { closed_ = true; }
  void Reopen() { closed_ = false; }

  // Status with the given controller counts (found = expected), no errors.
  void SetControllers(std::uint8_t em, std::uint8_t pd);

  // Takes one request (false: a fault made the host's write fail, nothing
  // was received); its answers queue up for Read or TakeAnswer.
  bool Receive(const std::uint8_t* report64);
  struct Answer {
    Report data{};
    int length = static_cast<int>(dev::kReportSize);
    std::uint32_t delayMs = 0;
    std::uint32_t paceMs = 0;  // waiting for the scan in progress, through the pace sleeper
  };
  // Frames at the frame's own pace: a frame's header comes when the scan in
  // progress ends, one every `intervalMs` (without: at once, as before).
  void PaceFrames(dev::Clock& clock, dev::Sleeper& sleeper, std::uint32_t intervalMs);
  bool TakeAnswer(Answer& out);

  SimFrameState m_state;
  SimFrameLog m_log;

 private:
  struct Request;
  bool Parse(const std::uint8_t* r, Request& req);
  std::optional<Fault> Strike(const Request& req);
  void Violation(std::string text);
  void Respond(const Request& req, const std::uint8_t* r);
  void Queue(const Report& answer, std::uint32_t paceMs = 0);
  std::uint32_t FrameWait();
  void AnswerBlockRead(const Request& req, const std::vector<std::uint8_t>& object);
  void AnswerFrame(const Request& req);
  void AnswerSsp(const Request& req);
  void AcceptData(const std::uint8_t* r);
  void FinishWrite();
  const std::vector<std::uint8_t>& ObjectBytes(std::uint8_t command);
  void Wait(std::uint32_t ms);

  dev::Sleeper* sleeper_;
  dev::Clock* paceClock_ = nullptr;
  dev::Sleeper* paceSleeper_ = nullptr;
  std::uint32_t frameIntervalMs_ = 0;
  std::optional<std::uint32_t> lastScanEnd_;  // when the last frame handed out was scanned
  std::vector<Answer> answers_;               // from answerHead_ on, in order
  std::size_t answerHead_ = 0;
  bool closed_ = false;
  // Chunked write in progress.
  bool writeOpen_ = false;
  std::uint8_t writeCommand_ = 0;
  std::uint32_t nextSequence_ = 0;
  bool lastChunkShort_ = false;
  std::vector<std::uint8_t> writeData_;
  // Block reads: the last chunk asked per command, -1 before the first.
  std::array<std::int64_t, 256> lastChunk_;
  // Frame stream.
  SimFrame frame_;
  std::vector<std::uint8_t> infoBytes_;
  std::optional<Fault> fault_;  // the fault striking the request being answered
  bool frameOpen_ = false;
  std::int64_t frameChunk_ = -1;
  std::uint32_t sspNext_ = 0;
};

// The frame on its own thread behind one end of a SOCK_SEQPACKET pair; the
// host adopts the other end (plat::HidrawPort(fd)). Touch the frame's state
// and log only before Start and after Stop.
class SimFrameServer {
 public:
  explicit SimFrameServer(SimulatedFrame& frame);
  SimFrameServer(const SimFrameServer&) = delete;
  SimFrameServer& operator=(const SimFrameServer&) = delete;
  ~SimFrameServer();
  // The host's end (the caller owns it from now on), or -1 on failure.
  int Start();
  // Ends the thread (also ended when the host closes its end) and joins it.
  void Stop();

 private:
  void Run();
  SimulatedFrame& frame_;
  int fd_ = -1;
  std::thread thread_;
};

// A port on a shared simulated frame, to hand out through a port factory.
std::unique_ptr<dev::ReportPort> ConnectPort(std::shared_ptr<SimulatedFrame> frame);

// A simulated frame of a series ("R7A2", "R7C1", "R8A1", "R7F1", "R7D1", "R7J0", "R7G0"): its information
// block (series letter = third character of the name), a status with an EM
// controller per emitter board and a PD controller per receiver board, the
// default configuration of that letter,
// the generated scan pattern, and frames from a finger model of the series,
// which honours the answers the frame requests carry as the series' device does.
struct SeriesFrame {
  std::shared_ptr<SimulatedFrame> frame;
  std::shared_ptr<FingerModel> fingers;  // set fingers here to touch the frame
};
// With `clock` its frames come at the finger model's pace (through `sleeper`).
std::optional<SeriesFrame> MakeSeriesFrame(std::string_view series, dev::Sleeper* sleeper = nullptr,
                                           dev::Clock* clock = nullptr);

}  // namespace sim
