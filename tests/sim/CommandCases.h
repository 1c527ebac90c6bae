// The device command suite: every command through the real HidDevice against
// the simulated frame, with the requests' significant bytes checked against
// hand-written hex. Run in process and again over a socket pair.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceIds.h"
#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/HidDevice.h"
#include "sim/SimFrame.h"
#include "support/ManualClock.h"

namespace cmdcases {

using namespace dev;
using sim::Fault;
using sim::FaultKind;
using sim::Report;
using sim::SimulatedFrame;
using sim::Stage;

// What the commands of one case fill.
struct Outputs {
  DevInfo info{};
  DevConfig cfg{};
  DevConfig cfg2{};
  DevStatus status{};
  // Holds whatever number a case wants to keep: a size returned by the device, or the progress
  // count in the restart cases.
  std::int32_t size = 0;
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint8_t> buffer2;
  // Backing store for frame.data. PrepareFrame stores a pointer into this object, as PrepareList
  // does for points, so an Outputs must stay at one address from setup to check, and a capacity
  // above 512 would overrun it.
  std::array<std::uint8_t, 512> frameStorage{};
  FrameData frame{};
  std::array<TouchPoint, 16> points{};
  TouchPointList list{};
  // Starts at a value no case expects, so a command that leaves it untouched shows up in the
  // comparison.
  std::uint16_t detail = 0xFFFF;
  std::vector<DevResult> more;        // results of the commands after the first
  std::vector<std::uint32_t> sleeps;  // waits on the manual clock (in process)
};

struct CommandCase {
  // Not owned, so it must outlive the case; the table uses string literals.
  const char* name;
  // Configures the frame before it is connected (faults, objects, hooks).
  std::function<void(SimulatedFrame&, HidDevice&, Outputs&)> setup;
  // The returned result is compared with want. A case that issues further commands puts their
  // results into Outputs::more and compares them in check.
  std::function<DevResult(HidDevice&, Outputs&)> run;
  DevResult want;
  // Runs after the link is finished: the frame's log is settled then.
  std::function<void(const SimulatedFrame&, const HidDevice&, const Outputs&)> check;
  // RunCase does not look at this flag. Whoever loops over the table has to leave such cases out
  // when the link's CanTimeOut() is false.
  bool needsTimeouts = false;  // a failed write or a time-out: in process only
};

// How a case reaches its frame.
class Link {
 public:
  virtual ~Link() = default;
  // Also decides in RunCase whether the frame gets the manual clock or none.
  virtual bool CanTimeOut() const = 0;
  // Gives the device a port factory that reaches the frame.
  virtual void Connect(HidDevice& dev, const std::shared_ptr<SimulatedFrame>& frame) = 0;
  // Ends the connection; the frame is no longer in use afterwards.
  virtual void Finish(HidDevice& dev) = 0;
};

class InProcessLink final : public Link {
 public:
  bool CanTimeOut() const override { return true; }
  void Connect(HidDevice& dev, const std::shared_ptr<SimulatedFrame>& frame) override {
    // The lambda holds its own shared pointer, so the frame lives as long as the factory. The path
    // is ignored: whatever device is opened, the port leads to this frame.
    dev.SetPortFactory([frame](const std::filesystem::path&) { return sim::ConnectPort(frame); });
  }
  void Finish(HidDevice& dev) override { dev.Close(); }
};

inline std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// The significant bytes of a request: a command packet as "id value command
// last", a frame request with its capacity, mark, mode and status, a data
// packet as "id sequence count", an end packet by its mark.
inline std::string Sig(const Report& r) {
  // Numbers are printed in wire order, low byte first: "40 11000000 26" is data packet 17 with
  // 0x26 = 38 bytes, the count being the last of the 64 bytes.
  const std::uint8_t* b = r.data();
  const std::uint8_t id = b[0];
  if (id == 0x40) return "40 " + Hex(b + 1, 4) + " " + Hex(b + 63, 1);
  if (id == 4) return Hex(b, 4);
  // For these packets the id is also the length in use, so the last byte sits at id - 1. Byte 5
  // tells where the command byte is, and bytes 1 to 4 hold the value: "11 09000000 A0 FF" has id
  // 17, value 9 and command A0.
  if (id == 17 || id == 27 || id == 37) {
    const std::uint8_t pos = b[5];
    // A frame request is recognised by its command B4 at position 27. It has more fields between
    // the position and the command, so it is tested before the general form, which would drop
    // them.
    if (id == 37 && pos == 27 && b[27] == 0xB4)
      return Hex(b, 1) + " " + Hex(b + 1, 4) + " " + Hex(b + 5, 1) + " " + Hex(b + 6, 2) + " " + Hex(b + 8, 1) + " " +
             Hex(b + 9, 1) + " " + Hex(b + 10, 16) + " " + Hex(b + 27, 1) + " " + Hex(b + 36, 1);
    // The position comes from the packet, so it is checked against the packet's length before it
    // is used as an index.
    if (pos < id) return Hex(b, 1) + " " + Hex(b + 1, 4) + " " + Hex(b + pos, 1) + " " + Hex(b + id - 1, 1);
  }
  // The question mark keeps an unknown or malformed packet from matching an expected signature
  // while its id still appears in the failure text.
  return "?" + Hex(b, 1);
}

inline std::vector<std::string> Sigs(const SimulatedFrame& f) {
  std::vector<std::string> out;
  for (const Report& r : f.m_log.requests) out.push_back(Sig(r));
  return out;
}

inline std::u16string CommandPath() {
  // Built from the same id constants as the product, so the path names the main device whatever
  // those ids are. The text is plain ASCII, which makes the character by character widening to
  // UTF-16 correct.
  const std::string s = std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kMainProductText + "&mi_00#hidraw0";
  return std::u16string(s.begin(), s.end());
}

// By default the fault fits any stage and any value and strikes once; the cases for endless
// replies pass times = -1. What param means depends on the kind: a byte count for ShortRead, such
// as 40, or a delay in milliseconds for LateReply, such as 499.
inline Fault MakeFault(FaultKind kind, std::uint8_t command, Stage stage = Stage::Any,
                       std::optional<std::uint32_t> value = std::nullopt, std::uint32_t param = 0, int times = 1) {
  Fault f;
  f.kind = kind;
  f.command = command;
  f.stage = stage;
  f.value = value;
  f.param = param;
  f.times = times;
  return f;
}

// A fixed generator: equal size and seed give equal bytes, so a check can rebuild the image
// instead of carrying it over from the run.
inline std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t s = seed;
  for (auto& b : v) {
    s = s * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    // With seed 3 the first state is 3310558080 and the first byte 0x53. The unsigned arithmetic
    // wraps by definition.
    b = static_cast<std::uint8_t>(s >> 16);
  }
  return v;
}

// A record with something in every part the image carries.
inline DevConfig SampleConfig() {
  DevConfig cfg;
  MakeDefaultDevConfig('D', cfg);
  MakeDefaultCalRect(cfg);
  cfg.SensitivityGrade = 7;
  cfg.TouchRectCount = 1;
  cfg.TouchRects[0].MaxContacts = 4;
  // Comes after the edits so that they are in place when the backup is made. Setups and checks
  // each build their own sample and compare it bytewise, so this function must give the same
  // record on every call.
  StoreConfigBackup(cfg);
  return cfg;
}

// The frame source of the frame cases: a 100-byte frame with a known header.
inline void KnownFrame(sim::SimFrame& f) {
  f.timeStamp = 0x12345678;
  f.scanMode = 0x21;
  // Status bytes count up from 0 and data bytes count down from 200 to 101, so a byte stored at
  // the wrong place or a chunk taken twice shows in the comparison. At 58 bytes a chunk the data
  // arrives as 58 + 42.
  for (std::size_t i = 0; i < f.status.size(); ++i) f.status[i] = static_cast<std::uint8_t>(i);
  f.data.resize(100);
  for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>(200 - i);
}

inline void PrepareFrame(Outputs& o, std::uint16_t capacity) {
  o.frame.data = o.frameStorage.data();
  o.frame.capacity = capacity;
  // Mode 05 and a status of FF bytes are what the header request must carry. The frame answers
  // with mode 21 and status 00 to 0F, so the signatures show which of the two a later request
  // used.
  o.frame.scanMode = 0x05;
  std::memset(o.frame.status, 0xFF, sizeof o.frame.status);
}

inline void PrepareList(Outputs& o) {
  o.list.storage = o.points.data();
  // The size is in bytes, not in points.
  o.list.storageSize = static_cast<std::uint16_t>(sizeof o.points);
}

inline std::vector<std::uint8_t> ImageOf(const DevConfig& cfg) {
  // The encoder is called twice: with a null target it just returns the length, then it fills a
  // buffer of that length.
  std::vector<std::uint8_t> v(static_cast<std::size_t>(EncodeDevConfig(cfg, nullptr)));
  EncodeDevConfig(cfg, v.data());
  return v;
}

// Looks at raw bytes, padding included, so it holds only if the whole record was cleared and not
// merely its fields.
inline bool AllZero(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// The 16 status bytes of a frame request in hex, two digits each.
inline const std::string kStatusFF = std::string(32, 'F');

inline std::vector<CommandCase> AllCommandCases() {
  using V = std::vector<std::string>;
  // The cases run after this function has returned, so their lambdas capture rows and helpers by
  // value. The hooks that capture the device by reference are made in setup, for a device that
  // lives until the end of RunCase.
  std::vector<CommandCase> c;
  auto none = [](SimulatedFrame&, HidDevice&, Outputs&) {};

  // ---- modes and restarts: the value mapping and the short command's bytes
  struct ModeRow {
    std::uint8_t mode;
    const char* sig;
  };
  // In these rows the value sent is 8 plus the low three bits of the mode: 1 gives 09, 3 gives 0B,
  // 0 gives 08, and both 7 and 255 give 0F.
  for (const ModeRow& m :
       {ModeRow{1, "11 09000000 A0 FF"}, ModeRow{3, "11 0B000000 A0 FF"}, ModeRow{255, "11 0F000000 A0 FF"},
        ModeRow{7, "11 0F000000 A0 FF"}, ModeRow{0, "11 08000000 A0 FF"}}) {
    c.push_back({"SetMode", none,
                 [mode = m.mode](HidDevice& d, Outputs&) { return d.SetMode(static_cast<DeviceMode>(mode)); }, ResOk,
                 [sig = std::string(m.sig)](const SimulatedFrame& f, const HidDevice&, const Outputs&) {
                   EXPECT_EQ(Sigs(f), V{sig});
                 }});
  }
  c.push_back({"SetMode write fails",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.m_state.faults = {MakeFault(FaultKind::FailWrite, CmdSetMode)};
               },
               [](HidDevice& d, Outputs&) { return d.SetMode(ModeNormal); }, ResWriteFailed,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs&) { EXPECT_TRUE(f.m_log.modes.empty()); },
               true});
  struct RestartRow {
    std::uint8_t target;
    std::vector<std::string> sigs;
  };
  // Targets 9 and 254 have no value of their own and are sent like target 3, as 06. Target 255
  // sends nothing at all, yet the device is closed afterwards as in the other rows.
  for (const RestartRow& r : {RestartRow{0, {"11 01000000 AF FF"}}, RestartRow{1, {"11 00000000 AF FF"}},
                              RestartRow{2, {"11 04000000 AF FF"}}, RestartRow{3, {"11 06000000 AF FF"}},
                              RestartRow{6, {"11 BD000000 AF FF"}}, RestartRow{9, {"11 06000000 AF FF"}},
                              RestartRow{254, {"11 06000000 AF FF"}}, RestartRow{255, {}}}) {
    c.push_back({"Restart", none,
                 [t = r.target](HidDevice& d, Outputs& o) {
                   // Starts a transfer of 77 so that the effect on progress can be seen: done is
                   // 77 after a restart that was sent and 0 for target 255. It is read before the
                   // next command can change it.
                   d.BeginTransfer(77);
                   d.Restart(static_cast<RebootTarget>(t));
                   o.size = d.Progress().done;
                   // Closed now: the next command finds no device.
                   return d.SetMode(ModeNormal);
                 },
                 ResNotOpen,
                 [r](const SimulatedFrame& f, const HidDevice& d, const Outputs& o) {
                   EXPECT_EQ(Sigs(f), r.sigs);
                   EXPECT_EQ(d.Kind(), IfaceNone);
                   EXPECT_FALSE(d.HasPort());
                   EXPECT_EQ(o.size, r.sigs.empty() ? 0 : 77);
                 }});
  }

  // ---- device information
  auto infoSetup = [](SimulatedFrame& f, HidDevice&, Outputs& o) {
    std::memcpy(f.m_state.info.serialNumber, "SN0123456789ABC", 15);
    std::memcpy(f.m_state.info.orderNumber, "ORDER-000042", 12);
    f.m_state.info.seriesLetter = 'C';
    f.m_state.info.maxTouches = 20;
    StoreField(f.m_state.info, &DevInfo::firmwareVersion, std::uint32_t{0x01020304});
    std::memset(&o.info, 'X', sizeof o.info);  // stale bytes the read must not keep
  };
  c.push_back({"GetDevInfo", infoSetup, [](HidDevice& d, Outputs& o) { return d.GetDevInfo(o.info); }, ResOk,
               [](const SimulatedFrame& f, const HidDevice& d, const Outputs& o) {
                 EXPECT_EQ(Sigs(f), V{"25 00000000 B1 FF"});
                 EXPECT_EQ(std::memcmp(&o.info, &f.m_state.info, sizeof o.info), 0);
                 EXPECT_EQ(o.info.seriesLetter, 'C');
                 // The 43 bytes of the record fit into one reply, which holds up to 58, so a
                 // single request brings done up to total.
                 EXPECT_EQ(d.Progress().done, 43);
                 EXPECT_EQ(d.Progress().total, 43);
               }});
  c.push_back({"GetDevInfo ended early",
               [infoSetup](SimulatedFrame& f, HidDevice& d, Outputs& o) {
                 // Fills the output with stale bytes first; the check then shows that a reply
                 // which ends too soon leaves zeros, neither old content nor part of a record.
                 infoSetup(f, d, o);
                 f.m_state.faults = {MakeFault(FaultKind::EarlyEnd, CmdDevInfo)};
               },
               [](HidDevice& d, Outputs& o) { return d.GetDevInfo(o.info); }, ResShortReply,
               [](const SimulatedFrame&, const HidDevice&, const Outputs& o) {
                 EXPECT_TRUE(AllZero(&o.info, sizeof o.info));
               }});
  c.push_back({"GetDevInfo foreign reply",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 // A reply with a foreign report id ends this command. Reading a frame differs:
                 // there a foreign report that comes before the real one is skipped.
                 f.m_state.faults = {MakeFault(FaultKind::WrongReportId, CmdDevInfo, Stage::Any, {}, 0x07)};
               },
               [](HidDevice& d, Outputs& o) { return d.GetDevInfo(o.info); }, ResAborted, nullptr});
  c.push_back(
      {"GetDevInfo count 59",
       [](SimulatedFrame& f, HidDevice&, Outputs&) { f.m_state.faults = {MakeFault(FaultKind::Count59, CmdDevInfo)}; },
       [](HidDevice& d, Outputs& o) { return d.GetDevInfo(o.info); }, ResAborted, nullptr});
  c.push_back({"GetDevInfo short read",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.m_state.faults = {MakeFault(FaultKind::ShortRead, CmdDevInfo, Stage::Any, {}, 40)};
               },
               [](HidDevice& d, Outputs& o) { return d.GetDevInfo(o.info); }, ResReadFailed, nullptr});
  c.push_back(
      {"GetDevInfo no reply",
       [](SimulatedFrame& f, HidDevice&, Outputs&) { f.m_state.faults = {MakeFault(FaultKind::NoReply, CmdDevInfo)}; },
       [](HidDevice& d, Outputs& o) { return d.GetDevInfo(o.info); }, ResReadFailed,
       [](const SimulatedFrame&, const HidDevice&, const Outputs& o) {
         // One wait of 500 ms and no second attempt. The manual clock records the wait instead of
         // spending it.
         EXPECT_EQ(o.sleeps, std::vector<std::uint32_t>{500});
       },
       true});
  c.push_back({"GetDevInfo write fails",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.m_state.faults = {MakeFault(FaultKind::FailWrite, CmdDevInfo)};
               },
               [](HidDevice& d, Outputs& o) { return d.GetDevInfo(o.info); }, ResWriteFailed, nullptr, true});

  // ---- configuration record
  c.push_back({"GetDevConfig",
               [](SimulatedFrame& f, HidDevice&, Outputs&) { f.m_state.configImage = ImageOf(SampleConfig()); },
               [](HidDevice& d, Outputs& o) { return d.GetDevConfig(o.cfg); }, ResOk,
               [](const SimulatedFrame& f, const HidDevice& d, const Outputs& o) {
                 const DevConfig want = SampleConfig();
                 EXPECT_EQ(std::memcmp(&o.cfg, &want, sizeof want), 0);
                 // The probe reads chunk 0, the read starts again from chunk 0.
                 const V sigs = Sigs(f);
                 ASSERT_GE(sigs.size(), 3u);
                 EXPECT_EQ(sigs[0], "25 00000000 B3 FF");
                 EXPECT_EQ(sigs[1], "25 00000000 B3 FF");
                 EXPECT_EQ(sigs[2], "25 01000000 B3 FF");
                 EXPECT_EQ(d.Progress().total, static_cast<std::int32_t>(f.m_state.configImage.size()));
               }});
  // The image starts with its length in two bytes, low byte first, followed by the marker B2 00.
  struct ImageRow {
    const char* name;
    std::vector<std::uint8_t> image;
    DevResult want;
  };
  // Lengths 3, 4 and 20 are refused although the last image really has its 20 bytes. The marker
  // row claims 0x40 = 64 bytes but holds four, so ResBadFormat shows that the marker is judged
  // before the missing data. Three bytes are too few for the probe itself.
  for (const ImageRow& r : {ImageRow{"GetDevConfig length 4", {0x04, 0x00, 0xB2, 0x00}, ResBadImage},
                            ImageRow{"GetDevConfig length 3", {0x03, 0x00, 0xB2, 0x00}, ResBadImage},
                            ImageRow{"GetDevConfig length 20",
                                     {0x14, 0x00, 0xB2, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                     ResBadImage},
                            ImageRow{"GetDevConfig marker", {0x40, 0x00, 0xB3, 0x00}, ResBadFormat},
                            ImageRow{"GetDevConfig probe short", {0x40, 0x00, 0xB2}, ResShortReply}}) {
    c.push_back({r.name,
                 [image = r.image](SimulatedFrame& f, HidDevice&, Outputs& o) {
                   f.m_state.configImage = image;
                   // Filled with a non-zero byte so that the zeros found by the check must come
                   // from the failed read.
                   std::memset(&o.cfg, 0x77, sizeof o.cfg);
                 },
                 [](HidDevice& d, Outputs& o) { return d.GetDevConfig(o.cfg); }, r.want,
                 [](const SimulatedFrame&, const HidDevice&, const Outputs& o) {
                   EXPECT_TRUE(AllZero(&o.cfg, sizeof o.cfg));
                 }});
  }
  c.push_back(
      {"GetDevConfig truncated",
       [](SimulatedFrame& f, HidDevice&, Outputs&) {
         f.m_state.configImage = ImageOf(SampleConfig());
         // The length in the header is now one more than the bytes the frame can deliver, so the
         // fault appears at the end of the read, after most of the record has arrived.
         f.m_state.configImage.resize(f.m_state.configImage.size() - 1);
       },
       [](HidDevice& d, Outputs& o) { return d.GetDevConfig(o.cfg); }, ResBadImage,
       [](const SimulatedFrame&, const HidDevice&, const Outputs& o) { EXPECT_TRUE(AllZero(&o.cfg, sizeof o.cfg)); }});
  c.push_back({"GetDevConfig endless empty replies",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.m_state.configImage = ImageOf(SampleConfig());
                 // Every reply is empty and none ends the transfer, so without a limit of its own
                 // the read would loop for ever.
                 f.m_state.faults = {MakeFault(FaultKind::EmptyReply, CmdDevConfig, Stage::Any, {}, 0, -1)};
               },
               [](HidDevice& d, Outputs& o) { return d.GetDevConfig(o.cfg); }, ResAborted,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs&) {
                 EXPECT_EQ(f.m_log.requests.size(), 17u);  // the read gives up on the 17th empty reply
               }});
  c.push_back({"SetDevConfig then GetDevConfig reads back identical", none,
               [](HidDevice& d, Outputs& o) {
                 const DevConfig cfg = SampleConfig();
                 const DevResult r = d.SetDevConfig(cfg);
                 // The second command's result goes to more, as want covers just the write.
                 o.more.push_back(d.GetDevConfig(o.cfg));
                 return r;
               },
               ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                 const DevConfig want = SampleConfig();
                 EXPECT_EQ(o.more, std::vector<DevResult>{ResOk});
                 EXPECT_EQ(std::memcmp(&o.cfg, &want, sizeof want), 0);
                 EXPECT_EQ(f.m_state.configImage, ImageOf(want));
                 const V sigs = Sigs(f);
                 // Rounds up to packets of 58 bytes. The log holds the write request at index 0,
                 // the data packets at 1 to chunks, and the end packet at chunks + 1; the requests
                 // of the read follow, which is why the size is checked with "at least".
                 const std::size_t chunks = (f.m_state.configImage.size() + 57) / 58;
                 ASSERT_GE(sigs.size(), chunks + 2);
                 EXPECT_EQ(sigs[0], "1B 00000000 B3 FF");
                 EXPECT_EQ(sigs[1], "40 00000000 3A");
                 EXPECT_EQ(sigs[chunks + 1], "04454F44");
               }});

  // ---- chunked write: every acknowledge rule
  struct WriteRow {
    const char* name;
    Fault fault;
    DevResult want;
  };
  // A chunked write waits for an acknowledgement after the request, after each data packet and
  // after the end packet; each row spoils one of them. The result depends on the stage: a foreign
  // report gives ResNoAck after the request but ResAborted at the end, and a wrong code gives
  // ResAborted except at the end, where E6 gives ResBadAckValue.
  for (const WriteRow& r : {
           WriteRow{"write: ready value", MakeFault(FaultKind::WrongAckValue, CmdShortSettings, Stage::Request, {}, 5),
                    ResBadAckValue},
           WriteRow{"write: first reply not an ack",
                    MakeFault(FaultKind::WrongReportId, CmdShortSettings, Stage::Request, {}, 0xD1), ResNoAck},
           WriteRow{"write: first reply a chunk ack",
                    MakeFault(FaultKind::WrongAckCode, CmdShortSettings, Stage::Request, {}, 0xE5), ResAborted},
           WriteRow{"write: chunk ack value", MakeFault(FaultKind::WrongAckValue, CmdShortSettings, Stage::Data, 0u, 0),
                    ResBadAckValue},
           WriteRow{"write: chunk ack code",
                    MakeFault(FaultKind::WrongAckCode, CmdShortSettings, Stage::Data, 0u, 0xE7), ResAborted},
           WriteRow{"write: end not done", MakeFault(FaultKind::WrongAckCode, CmdShortSettings, Stage::End, {}, 0xE6),
                    ResBadAckValue},
           WriteRow{"write: end reply foreign",
                    MakeFault(FaultKind::WrongReportId, CmdShortSettings, Stage::End, {}, 0xD1), ResAborted},
       }) {
    c.push_back({r.name, [fault = r.fault](SimulatedFrame& f, HidDevice&, Outputs&) { f.m_state.faults = {fault}; },
                 [](HidDevice& d, Outputs&) {
                   ShortSettings s{};
                   s.SmoothQuality = 3;
                   return d.SetShortSettings(s);
                 },
                 r.want, nullptr});
  }
  c.push_back({"SetShortSettings", none,
               [](HidDevice& d, Outputs&) {
                 ShortSettings s{};
                 s.SmoothQuality = 3;
                 s.SensitivityGrade = 9;
                 return d.SetShortSettings(s);
               },
               ResOk,
               [](const SimulatedFrame& f, const HidDevice& d, const Outputs&) {
                 ShortSettings s{};
                 s.SmoothQuality = 3;
                 s.SensitivityGrade = 9;
                 std::vector<std::uint8_t> wire(kShortSettingsWireSize);
                 EncodeShortSettings(s, wire.data());
                 ASSERT_EQ(f.m_log.shortSettings.size(), 1u);
                 EXPECT_EQ(f.m_log.shortSettings[0], wire);
                 // The settings take 18 bytes on the wire, so one data packet with count 0x12 is
                 // enough, and progress ends at the same 18.
                 EXPECT_EQ(Sigs(f), (V{"1B 00000000 B5 FF", "40 00000000 12", "04454F44"}));
                 EXPECT_EQ(d.Progress().done, 18);
               }});

  // ---- scan pattern
  struct ProbeRow {
    std::uint32_t size;
    DevResult want;
  };
  // The accepted sizes run from 6 up to and including 0x200000, which is 2 MiB. The size is handed
  // back even when it is refused; 0xFFFFFFFF arrives as -1, hence the cast in the check.
  for (const ProbeRow& r : {ProbeRow{5, ResBadSize}, ProbeRow{6, ResOk}, ProbeRow{0x200000, ResOk},
                            ProbeRow{0x200001, ResBadSize}, ProbeRow{0xFFFFFFFF, ResBadSize}}) {
    c.push_back({"GetScanPattern probe",
                 [size = r.size](SimulatedFrame& f, HidDevice&, Outputs&) {
                   f.m_state.scanPattern = {7, 0, 0, 0, 0, 0, 9, 9};
                   // The size field starts at offset 2. The pattern really has eight bytes
                   // whatever the field says, which does no harm here: a call without a buffer
                   // sends one request and reads no further.
                   StoreU32(f.m_state.scanPattern.data() + 2, size);
                 },
                 [](HidDevice& d, Outputs& o) { return d.GetScanPattern(nullptr, o.size); }, r.want,
                 [size = r.size](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                   EXPECT_EQ(static_cast<std::uint32_t>(o.size), size);
                   EXPECT_EQ(Sigs(f), V{"25 00000000 B2 FF"});
                 }});
  }
  c.push_back({"GetScanPattern probe short",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 // The size field takes bytes 2 to 5, so with five bytes its last one is missing.
                 f.m_state.scanPattern = {7, 0, 6, 0, 0};
               },
               [](HidDevice& d, Outputs& o) { return d.GetScanPattern(nullptr, o.size); }, ResShortReply, nullptr});
  c.push_back({"SetScanPattern 59 bytes", none,
               [](HidDevice& d, Outputs&) {
                 // One byte more than a packet holds, which gives the counts 3A and 01 below. The
                 // pattern has arbitrary bytes where the size field lies and is still accepted, so
                 // writing does not depend on that field.
                 const auto image = Pattern(59, 3);
                 return d.SetScanPattern(image.data(), 59);
               },
               ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs&) {
                 EXPECT_EQ(f.m_state.scanPattern, Pattern(59, 3));
                 EXPECT_EQ(Sigs(f), (V{"1B 00000000 B2 FF", "40 00000000 3A", "40 01000000 01", "04454F44"}));
               }});
  c.push_back({"2 MiB scan pattern reads back identical",
               [](SimulatedFrame& f, HidDevice&, Outputs& o) {
                 // Each direction takes 36158 packets (36157 full ones and one of 46 bytes), so
                 // the requests are not recorded and this case has no signatures to check.
                 f.m_state.recordRequests = false;
                 o.buffer = Pattern(kMaxScanPatternSize, 11);
                 // The probe after the write takes the size from this field, so it has to match
                 // the image for the read to fetch all of it.
                 StoreU32(o.buffer.data() + 2, kMaxScanPatternSize);
               },
               [](HidDevice& d, Outputs& o) {
                 const DevResult w = d.SetScanPattern(o.buffer.data(), static_cast<std::int32_t>(o.buffer.size()));
                 std::int32_t size = 0;
                 o.more.push_back(d.GetScanPattern(nullptr, size));
                 // The buffer must have the probed size before the second call fills it. A
                 // negative size is raised to 0, since the cast would turn it into a huge
                 // allocation.
                 o.buffer2.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
                 o.more.push_back(d.GetScanPattern(o.buffer2.data(), size));
                 o.size = size;
                 return w;
               },
               ResOk,
               [](const SimulatedFrame&, const HidDevice& d, const Outputs& o) {
                 EXPECT_EQ(o.more, (std::vector<DevResult>{ResOk, ResOk}));
                 EXPECT_EQ(o.size, static_cast<std::int32_t>(kMaxScanPatternSize));
                 EXPECT_TRUE(o.buffer2 == o.buffer);
                 EXPECT_EQ(d.Progress().done, static_cast<std::int32_t>(kMaxScanPatternSize));
               }});

  // ---- status
  c.push_back({"GetDevStatus size query", none,
               [](HidDevice& d, Outputs& o) { return d.GetDevStatus(nullptr, o.size); }, ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                 // A call without a buffer asks for the size with the value FFFFFFFF, whereas a
                 // data read starts at chunk 0.
                 EXPECT_EQ(o.size, 60);
                 EXPECT_EQ(Sigs(f), V{"25 FFFFFFFF B8 FF"});
               }});
  c.push_back({"GetDevStatus size beyond the record",
               [](SimulatedFrame& f, HidDevice&, Outputs&) { f.m_state.status.resize(61); },
               [](HidDevice& d, Outputs& o) { return d.GetDevStatus(nullptr, o.size); }, ResBadSize,
               [](const SimulatedFrame&, const HidDevice&, const Outputs& o) { EXPECT_EQ(o.size, 61); }});
  c.push_back({"GetDevStatus size query answered by data",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.m_state.faults = {MakeFault(FaultKind::WrongReportId, CmdDevStatus, Stage::Any, {}, 0xD1)};
               },
               [](HidDevice& d, Outputs& o) { return d.GetDevStatus(nullptr, o.size); }, ResAborted, nullptr});
  c.push_back({"GetDevStatus words",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 StoreU32(f.m_state.status.data(), 0x00000104);
                 StoreU32(f.m_state.status.data() + 4, 0x80000001);
               },
               [](HidDevice& d, Outputs& o) {
                 // A read may ask for less than the whole record; eight bytes cover the first two
                 // words. The later call with 61 asks for more than the record has and must fail.
                 o.size = 8;
                 const DevResult r = d.GetDevStatus(&o.status, o.size);
                 std::int32_t tooBig = 61;
                 o.more.push_back(d.GetDevStatus(&o.status, tooBig));
                 return r;
               },
               ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                 EXPECT_EQ(o.size, 8);
                 EXPECT_EQ(LoadField(o.status, &DevStatus::errorBits), 0x104u);
                 EXPECT_EQ(LoadField(o.status, &DevStatus::messageBits), 0x80000001u);
                 EXPECT_EQ(o.more, std::vector<DevResult>{ResBadSize});
                 EXPECT_EQ(Sigs(f), V{"25 00000000 B8 FF"});  // the oversized read sent nothing
               }});

  // ---- frames
  auto frameSetup = [](std::uint16_t capacity, std::vector<Fault> faults) {
    // Returns a setup function for the given capacity and faults. Both are captured by value
    // because that function runs long after this call, and some cases call it at once and then
    // change what it prepared.
    return [capacity, faults](SimulatedFrame& f, HidDevice&, Outputs& o) {
      f.m_state.frameSource = KnownFrame;
      f.m_state.faults = faults;
      PrepareFrame(o, capacity);
    };
  };
  auto getFrame = [](HidDevice& d, Outputs& o) { return d.GetFrameData(o.frame); };
  c.push_back({"GetFrameData", frameSetup(256, {}), getFrame, ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                 // The header request carries the caller's mode and status, the chunk requests
                 // those from the header reply. Capacity 256 appears as 0001, low byte first.
                 // Chunks 0 and 1 bring the 100 bytes; the request for chunk 2 learns that the
                 // frame has ended.
                 EXPECT_EQ(Sigs(f), (V{"25 FFFFFFFF 1B 0001 7B 05 " + kStatusFF + " B4 FF",
                                       "25 00000000 1B 0001 7B 21 000102030405060708090A0B0C0D0E0F B4 FF",
                                       "25 01000000 1B 0001 7B 21 000102030405060708090A0B0C0D0E0F B4 FF",
                                       "25 02000000 1B 0001 7B 21 000102030405060708090A0B0C0D0E0F B4 FF"}));
                 EXPECT_EQ(o.frame.timeStamp, 0x12345678u);
                 EXPECT_EQ(o.frame.scanMode, 0x21);
                 EXPECT_EQ(o.frame.status[15], 15);
                 ASSERT_EQ(o.frame.length, 100);
                 // writePos points just past the last stored byte.
                 EXPECT_EQ(o.frame.writePos, o.frame.data + 100);
                 for (int i = 0; i < 100; ++i) EXPECT_EQ(o.frameStorage[i], 200 - i) << i;
               }});
  c.push_back({"GetFrameData exactly full", frameSetup(100, {}), getFrame, ResOk, nullptr});
  // The first 58 bytes fit. The next 42 would make 100, one too many, so that chunk is refused as
  // a whole and length stays at 58.
  c.push_back({"GetFrameData beyond capacity", frameSetup(99, {}), getFrame, ResBadSize,
               [](const SimulatedFrame&, const HidDevice&, const Outputs& o) { EXPECT_EQ(o.frame.length, 58); }});
  c.push_back({"GetFrameData header mark 7A",
               frameSetup(256, {MakeFault(FaultKind::SetByte, CmdFrameData, Stage::Request, {}, 0x0500 | 0x7A)}),
               getFrame, ResBadFormat, nullptr});
  // Here the header reply itself carries another id, which ends the read. The next case instead
  // puts an extra report in front of an intact header.
  c.push_back({"GetFrameData header not a reply",
               frameSetup(256, {MakeFault(FaultKind::WrongReportId, CmdFrameData, Stage::Request, {}, 0x06)}), getFrame,
               ResAborted, nullptr});
  c.push_back({"GetFrameData foreign report before the header skipped",
               frameSetup(256, {MakeFault(FaultKind::ForeignReport, CmdFrameData, Stage::Request, {}, 0x02)}),
               [](HidDevice& d, Outputs& o) {
                 const DevResult r = d.GetFrameData(o.frame);
                 // If the extra report had left a reply unread, this call would take the wrong
                 // one. It reuses the same FrameData and ends with length 100 again, so a read
                 // starts from the beginning of the buffer. Two reads of four requests make the 8
                 // below.
                 o.more.push_back(d.GetFrameData(o.frame));  // still in step with the frame
                 return r;
               },
               ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                 EXPECT_EQ(o.more, std::vector<DevResult>{ResOk});
                 EXPECT_EQ(f.m_log.requests.size(), 8u);
                 EXPECT_EQ(o.frame.timeStamp, 0x12345678u);
                 ASSERT_EQ(o.frame.length, 100);
                 for (int i = 0; i < 100; ++i) EXPECT_EQ(o.frameStorage[i], 200 - i) << i;
               }});
  // 28 bytes are the shortest header accepted; this case and the next stand on either side of that
  // limit.
  c.push_back({"GetFrameData header of 27 bytes",
               frameSetup(256, {MakeFault(FaultKind::ShortRead, CmdFrameData, Stage::Request, {}, 27)}), getFrame,
               ResBadSize, nullptr});
  c.push_back({"GetFrameData header of 28 bytes",
               frameSetup(256, {MakeFault(FaultKind::ShortRead, CmdFrameData, Stage::Request, {}, 28)}), getFrame,
               ResOk, nullptr});
  // Too large a count gives ResBadSize here, unlike the information read, where it gives
  // ResAborted.
  c.push_back({"GetFrameData count 59",
               frameSetup(256, {MakeFault(FaultKind::Count59, CmdFrameData, Stage::FrameChunk, 1u)}), getFrame,
               ResBadSize, nullptr});
  c.push_back({"GetFrameData foreign report skipped",
               frameSetup(256, {MakeFault(FaultKind::ForeignReport, CmdFrameData, Stage::FrameChunk, 1u, 0x02)}),
               getFrame, ResOk, [](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                 EXPECT_EQ(o.frame.length, 100);
                 EXPECT_EQ(f.m_log.requests.size(), 4u);  // no request was sent for the foreign report
                 for (int i = 0; i < 100; ++i) EXPECT_EQ(o.frameStorage[i], 200 - i) << i;
               }});
  // At chunk 2 all 100 bytes have arrived and the reply should announce the end. Another
  // acknowledge code must not pass for it, even though the data is complete.
  c.push_back({"GetFrameData other ack in the stream",
               frameSetup(256, {MakeFault(FaultKind::WrongAckCode, CmdFrameData, Stage::FrameChunk, 2u, 0xE7)}),
               getFrame, ResAborted, nullptr});
  c.push_back({"GetFrameData without storage takes an empty reply",
               [frameSetup](SimulatedFrame& f, HidDevice& d, Outputs& o) {
                 // The returned setup is called on the spot, and data is set to null after it
                 // because PrepareFrame has just pointed it at the storage. The empty reply needs
                 // no room and passes; the first reply with data exceeds the capacity of 0.
                 frameSetup(0, {MakeFault(FaultKind::EmptyReply, CmdFrameData, Stage::FrameChunk, 0u)})(f, d, o);
                 o.frame.data = nullptr;
               },
               getFrame, ResBadSize,
               [](const SimulatedFrame&, const HidDevice&, const Outputs& o) {
                 EXPECT_EQ(o.frame.length, 0);
                 EXPECT_EQ(o.frame.writePos, nullptr);
               }});
  c.push_back({"GetFrameData endless empty replies",
               frameSetup(256, {MakeFault(FaultKind::EmptyReply, CmdFrameData, Stage::FrameChunk, {}, 0, -1)}),
               getFrame, ResAborted, [](const SimulatedFrame& f, const HidDevice&, const Outputs&) {
                 EXPECT_EQ(f.m_log.requests.size(), 1u + 5 + 16);  // header, ceil(256 / 58) + 16 chunk requests
               }});
  c.push_back({"GetFrameData cancelled",
               [frameSetup](SimulatedFrame& f, HidDevice& d, Outputs& o) {
                 frameSetup(256, {})(f, d, o);
                 // Sets the cancel flag while the request for chunk 0 is being handled; the header
                 // request does not match, as its value is FFFFFFFF. That chunk is still received
                 // and stored, 58 bytes, and the flag is noticed before the next request, so two
                 // requests are logged.
                 f.m_state.onRequest = [&d](const Report& r) {
                   if (r[0] == 37 && r[1] == 0) d.SetCancel();
                 };
               },
               getFrame, ResAborted,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                 EXPECT_EQ(f.m_log.requests.size(), 2u);
                 EXPECT_EQ(o.frame.length, 58);
               }});
  c.push_back(
      {"GetFrameData cancelled before the header",
       [frameSetup](SimulatedFrame& f, HidDevice& d, Outputs& o) {
         frameSetup(256, {})(f, d, o);
         // Setup runs before the device is opened, so the flag has to survive Open and the start
         // of the command.
         d.SetCancel();
       },
       getFrame, ResAborted,
       [](const SimulatedFrame& f, const HidDevice&, const Outputs&) { EXPECT_TRUE(f.m_log.requests.empty()); }});
  c.push_back({"GetFrameData no reply",
               frameSetup(256, {MakeFault(FaultKind::NoReply, CmdFrameData, Stage::FrameChunk, 0u)}), getFrame,
               ResReadFailed, nullptr, true});
  c.push_back({"GetFrameData write fails",
               frameSetup(256, {MakeFault(FaultKind::FailWrite, CmdFrameData, Stage::FrameChunk, 1u)}), getFrame,
               ResWriteFailed, nullptr, true});

  // ---- touch points
  auto touchSetup = [](Report reply, std::vector<Fault> faults) {
    return [reply, faults](SimulatedFrame& f, HidDevice&, Outputs& o) {
      // One reply is queued, so a second request in the same case gets an empty one.
      f.m_state.touchReplies = {reply};
      f.m_state.faults = faults;
      PrepareList(o);
    };
  };
  auto getTouches = [](HidDevice& d, Outputs& o) { return d.GetTouchPoints(o.list); };
  const Report longReply = sim::LongTouchReply(4, 5, 0x7FFF, 0x4000,
                                               {{1, 1, 100, 200, 10, 12}, {2, 2, 300, 400, 3, 4}});
  c.push_back({"GetTouchPoints", touchSetup(longReply, {}), getTouches, ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs& o) {
                 EXPECT_EQ(Sigs(f), V{"25 00000000 B6 FF"});
                 ASSERT_NE(o.list.head, nullptr);
                 // Each point is put in front of the list, so the last one in the reply becomes
                 // the head.
                 EXPECT_EQ(o.list.head->id, 2);
                 // The area is width times height: 3 x 4 = 12 for the head and 10 x 12 = 120 for
                 // the point behind it.
                 EXPECT_EQ(o.list.head->area, 12);
                 ASSERT_NE(o.list.head->next, nullptr);
                 EXPECT_EQ(o.list.head->next->x, 100);
                 EXPECT_EQ(o.list.head->next->area, 120);
                 EXPECT_EQ(o.list.valueA, 4);
                 EXPECT_EQ(o.list.rangeY, 0x4000);
               }});
  // A foreign report id gives ResWrongReply in this command, not ResAborted as in the others.
  c.push_back({"GetTouchPoints wrong report",
               touchSetup(longReply, {MakeFault(FaultKind::WrongReportId, CmdTouchPoints, Stage::Any, {}, 0x06)}),
               getTouches, ResWrongReply, nullptr});
  c.push_back({"GetTouchPoints unknown format",
               touchSetup(longReply, {MakeFault(FaultKind::SetByte, CmdTouchPoints, Stage::Any, {}, 0x01B2)}),
               getTouches, ResBadFormat, nullptr});
  c.push_back({"GetTouchPoints late within the wait",
               touchSetup(longReply, {MakeFault(FaultKind::LateReply, CmdTouchPoints, Stage::Any, {}, 499)}),
               getTouches, ResOk,
               [](const SimulatedFrame&, const HidDevice&, const Outputs& o) {
                 // The reply comes 1 ms before the 500 ms limit and is accepted; the time waited
                 // is the delay, not the full limit.
                 EXPECT_EQ(o.sleeps, std::vector<std::uint32_t>{499});
                 EXPECT_NE(o.list.head, nullptr);
               },
               true});
  c.push_back({"GetTouchPoints late past the wait is never taken for the next",
               touchSetup(longReply, {MakeFault(FaultKind::LateReply, CmdTouchPoints, Stage::Any, {}, 501)}),
               [](HidDevice& d, Outputs& o) {
                 const DevResult r = d.GetTouchPoints(o.list);
                 o.more.push_back(d.GetTouchPoints(o.list));  // gets its own (empty) reply
                 return r;
               },
               ResReadFailed,
               [](const SimulatedFrame&, const HidDevice&, const Outputs& o) {
                 EXPECT_EQ(o.more, std::vector<DevResult>{ResOk});
                 EXPECT_EQ(o.list.head, nullptr);
                 EXPECT_EQ(o.sleeps, std::vector<std::uint32_t>{500});
               },
               true});

  // ---- firmware
  c.push_back({"WriteFirmware", none,
               [](HidDevice& d, Outputs&) {
                 const auto image = Pattern(1024, 5);
                 return d.WriteFirmware(image.data(), 1024);
               },
               ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs&) {
                 ASSERT_EQ(f.m_log.firmwareImages.size(), 1u);
                 EXPECT_EQ(f.m_log.firmwareImages[0], Pattern(1024, 5));
                 const V sigs = Sigs(f);
                 // The request, 18 data packets and the end packet. Packet numbers start at 0, so
                 // the last data packet, at index 18, has number 0x11 = 17.
                 ASSERT_EQ(sigs.size(), 1u + 18 + 1);
                 EXPECT_EQ(sigs[0], "1B 00000000 BE FF");
                 EXPECT_EQ(sigs[18], "40 11000000 26");  // 17 x 58 + 38
               }});
  c.push_back({"WriteFirmware 1023 bytes", none,
               [](HidDevice& d, Outputs&) {
                 const auto image = Pattern(1023, 5);
                 return d.WriteFirmware(image.data(), 1023);
               },
               ResBadImage,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs&) { EXPECT_TRUE(Sigs(f).empty()); }});
  c.push_back({"WriteFirmware cancelled between chunks",
               [](SimulatedFrame& f, HidDevice& d, Outputs&) {
                 f.m_state.onRequest = [&d](const Report& r) {
                   // Packet number 3 is the fourth one. It is still acknowledged and counted,
                   // giving 4 x 58 = 232 bytes, then the loop stops. No end packet is sent, so the
                   // frame takes over no image.
                   if (r[0] == 0x40 && r[1] == 3) d.SetCancel();
                 };
               },
               [](HidDevice& d, Outputs&) {
                 const auto image = Pattern(4096, 5);
                 return d.WriteFirmware(image.data(), 4096);
               },
               ResAborted,
               [](const SimulatedFrame& f, const HidDevice& d, const Outputs&) {
                 EXPECT_EQ(f.m_log.requests.size(), 1u + 4);
                 EXPECT_TRUE(f.m_log.firmwareImages.empty());
                 EXPECT_EQ(d.Progress().done, 4 * 58);
               }});

  // ---- SSP initialisation
  auto ssp = [](HidDevice& d, Outputs& o) { return d.InitSsp(&o.detail); };
  c.push_back(
      {"InitSsp 2 EM and 3 PD", [](SimulatedFrame& f, HidDevice&, Outputs&) { f.SetControllers(2, 3); }, ssp, ResOk,
       [](const SimulatedFrame& f, const HidDevice& d, const Outputs& o) {
         // The EM steps are numbered from 0x80 and run first, then the PD steps from 0; progress
         // counts steps, not bytes.
         EXPECT_EQ(f.m_log.sspSteps, (std::vector<std::uint32_t>{0x80, 0x81, 0, 1, 2}));
         // The status is read before the steps because it tells how many controllers there are.
         // Its 60 bytes need two requests, 58 + 2.
         EXPECT_EQ(Sigs(f), (V{"25 00000000 B8 FF", "25 01000000 B8 FF", "25 80000000 B9 FF", "25 81000000 B9 FF",
                               "25 00000000 B9 FF", "25 01000000 B9 FF", "25 02000000 B9 FF"}));
         EXPECT_EQ(o.detail, 0);
         EXPECT_EQ(d.Progress().done, 5);
         EXPECT_EQ(d.Progress().total, 5);
       }});
  c.push_back({"InitSsp error at the second PD step",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.SetControllers(2, 3);
                 f.m_state.sspFailStep = 1;
                 f.m_state.sspError = 0x05;
               },
               ssp, ResSspFailed,
               [](const SimulatedFrame& f, const HidDevice& d, const Outputs& o) {
                 // The detail has the step in its high byte and the error in its low byte: step 1
                 // and error 05 give 0x0105. The failing step is in the frame's log but not in
                 // progress, so four steps were seen and three are done.
                 EXPECT_EQ(o.detail, 0x0105);
                 EXPECT_EQ(f.m_log.sspSteps, (std::vector<std::uint32_t>{0x80, 0x81, 0, 1}));
                 EXPECT_EQ(d.Progress().done, 3);
               }});
  c.push_back({"InitSsp error at an EM step",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.SetControllers(2, 3);
                 f.m_state.sspFailStep = 0x81;
                 f.m_state.sspError = 0x3C;
               },
               ssp, ResSspFailed,
               [](const SimulatedFrame&, const HidDevice&, const Outputs& o) { EXPECT_EQ(o.detail, 0x813C); }});
  c.push_back({"InitSsp status with errors",
               [](SimulatedFrame& f, HidDevice&, Outputs&) { f.m_state.status[1] = 0x10; }, ssp, ResReadFailed,
               [](const SimulatedFrame& f, const HidDevice& d, const Outputs& o) {
                 EXPECT_EQ(o.detail, 0xE100);
                 EXPECT_TRUE(f.m_log.sspSteps.empty());
                 EXPECT_EQ(d.Progress().done, 100);
                 EXPECT_EQ(d.Progress().total, 100);
               }});
  c.push_back({"InitSsp status of 19 bytes",
               [](SimulatedFrame& f, HidDevice&, Outputs&) { f.m_state.status.resize(19); }, ssp, ResShortReply,
               [](const SimulatedFrame& f, const HidDevice& d, const Outputs& o) {
                 EXPECT_EQ(o.detail, 0xE008);
                 EXPECT_TRUE(f.m_log.sspSteps.empty());
                 EXPECT_EQ(d.Progress().done, 100);
                 EXPECT_EQ(d.Progress().total, 100);
               }});
  c.push_back({"InitSsp status of 20 bytes runs the steps",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.SetControllers(1, 1);
                 // The shortest status that is accepted, one byte above the case before. The steps
                 // that run, one EM and one PD, show that the controller counts lie within these
                 // first 20 bytes.
                 f.m_state.status.resize(20);
               },
               ssp, ResOk,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs&) {
                 EXPECT_EQ(f.m_log.sspSteps, (std::vector<std::uint32_t>{0x80, 0}));
               }});
  c.push_back({"InitSsp status read fails",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.m_state.faults = {MakeFault(FaultKind::WrongReportId, CmdDevStatus, Stage::Any, {}, 0x02)};
               },
               ssp, ResAborted,
               [](const SimulatedFrame&, const HidDevice&, const Outputs& o) { EXPECT_EQ(o.detail, 0xE001); }});
  c.push_back({"InitSsp step not an ack",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 // Strikes at the second EM step. A reply that is no acknowledgement gives
                 // ResAborted; one that is, but does not say the step is done, gives
                 // ResBadAckValue in the next case.
                 f.m_state.faults = {MakeFault(FaultKind::WrongReportId, CmdSspInit, Stage::Any, 0x81u, 0xD1)};
               },
               ssp, ResAborted, nullptr});
  c.push_back({"InitSsp step not done",
               [](SimulatedFrame& f, HidDevice&, Outputs&) {
                 f.m_state.faults = {MakeFault(FaultKind::WrongAckCode, CmdSspInit, Stage::Any, 0u, 0xE6)};
               },
               ssp, ResBadAckValue, nullptr});
  c.push_back({"InitSsp cancelled before a step",
               [](SimulatedFrame& f, HidDevice& d, Outputs&) {
                 f.m_state.onRequest = [&d](const Report& r) {
                   // Cancels during the first EM step; the status requests before it have values 0
                   // and 1 and do not match. The step under way is completed, and the next one is
                   // not sent.
                   if (r[0] == 37 && r[1] == 0x80) d.SetCancel();
                 };
               },
               ssp, ResAborted,
               [](const SimulatedFrame& f, const HidDevice&, const Outputs&) {
                 EXPECT_EQ(f.m_log.sspSteps, std::vector<std::uint32_t>{0x80});
               }});
  c.push_back(
      {"InitSsp step times out",
       [](SimulatedFrame& f, HidDevice&, Outputs&) { f.m_state.faults = {MakeFault(FaultKind::NoReply, CmdSspInit)}; },
       ssp, ResReadFailed,
       [](const SimulatedFrame&, const HidDevice&, const Outputs& o) {
         // A step may take up to 20 seconds, forty times the wait for an ordinary reply.
         EXPECT_EQ(o.sleeps, std::vector<std::uint32_t>{20000});
       },
       true});
  return c;
}

// Runs one case on a fresh frame: the frame must have seen no malformed request.
inline void RunCase(Link& link, const CommandCase& cc) {
  SCOPED_TRACE(cc.name);
  testsupport::ManualClock clock;
  // In process the frame's waits pass through the manual clock.
  auto frame = std::make_shared<SimulatedFrame>(link.CanTimeOut() ? &clock : nullptr);
  HidDevice dev(clock, clock);
  // Kept on the heap at a fixed address, because setup stores pointers into this object that run
  // and check use later.
  auto out = std::make_unique<Outputs>();
  // Faults and hooks must be in place before the link connects the device, since a link may start
  // to use the frame at that point.
  if (cc.setup) cc.setup(*frame, dev, *out);
  link.Connect(dev, frame);
  std::u16string path = CommandPath();
  ASSERT_EQ(dev.Open("/dev/hidraw0", path.data()), 0);
  const DevResult got = cc.run(dev, *out);
  // Must come before the log is read and check is called: until then the frame may still be in
  // use.
  link.Finish(dev);
  out->sleeps = clock.Sleeps();
  EXPECT_EQ(got, cc.want);
  if (cc.check) cc.check(*frame, dev, *out);
  // Collected into one string so that a failure shows all of them. They are checked for cases that
  // expect an error as well: a failing command must still send well-formed requests.
  std::string violations;
  for (const std::string& v : frame->m_log.violations) violations += v + "; ";
  EXPECT_EQ(violations, "");
}

}  // namespace cmdcases
