// Every device command against the simulated frame in process; the frame's
// own request checks; frames built from a series name.
#include <gtest/gtest.h>

#include <set>

#include "CommandCases.h"
#include "sim/ScanPatternGen.h"

namespace {

using namespace cmdcases;

// One link serves the whole table, so a case runs on whatever state the cases before it left. The
// set gathers the results the cases want, while RunCase is given each case to carry out. The list
// at the end therefore pins the table's coverage: dropping the only case for a result, or adding
// one with a new result, fails here.
TEST(CommandSuite, InProcessReachesEveryResult) {
  InProcessLink link;
  std::set<int> reached;
  for (const CommandCase& cc : AllCommandCases()) {
    RunCase(link, cc);
    reached.insert(cc.want);
  }
  EXPECT_EQ(reached, (std::set<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 16}));
}

// ---- the frame's own checks: a malformed request must be seen

Report Packet(std::uint8_t length, std::uint8_t command, std::uint32_t value, std::uint32_t seed = 99) {
  Report r{};
  BuildCommandPacket(r.data(), length, command, value, seed);
  return r;
}

// The report is taken by value, so the caller's packet stays as it was and calls can be nested to
// change several bytes.
Report WithByte(Report r, std::size_t pos, std::uint8_t v) {
  r[pos] = v;
  return r;
}

// Byte 0 is the report id, bytes 1 to 4 the sequence number and byte 63 the count. That leaves
// bytes 5 to 62 for data, 58 in all, which is why a count of 58 is accepted below and 59 is not.
Report DataPacketOf(std::uint32_t seq, std::uint8_t count) {
  Report r{};
  r[0] = 0x40;
  StoreU32(r.data() + 1, seq);
  r[63] = count;
  return r;
}

// A frame request as the device command builds it, with byte `pos` replaced.
Report FrameRequest(std::uint32_t value) {
  Report r = Packet(37, CmdFrameData, value);
  // Byte 5 gives the position of the command byte, so this line and the write to r[27] must change
  // together. In the cases below, value 0xFFFFFFFF has to come before chunk 0.
  r[5] = 27;
  r[8] = 0x7B;
  r[27] = 0xB4;
  return r;
}

TEST(SimulatedFrameChecks, FindsEveryKindOfMalformedRequest) {
  const Report good = Packet(17, CmdSetMode, 9);
  const std::uint8_t pos = good[5];
  // Picks a filler byte that is not the command itself; overwriting the command would trip a
  // different check from the one the filler rows are after.
  std::uint8_t fillerPos = 6;
  while (fillerPos == pos) ++fillerPos;
  struct Case {
    const char* name;
    std::vector<Report> reports;
    bool malformed;
  };
  // Positions follow from the length: for L = 17 the last byte is 16, and filler may run from 5 to
  // 16, so 4 and 17 sit just outside. Rows with several reports depend on their order, as the
  // fault lies in what came before: a data packet of 10 ends the transfer, so the next one is
  // malformed.
  const Case cases[] = {
      {"well formed", {good, Packet(27, CmdFirmware, 0), Packet(37, CmdDevInfo, 0), FrameRequest(0xFFFFFFFF)}, false},
      {"command position 9", {WithByte(good, 5, 9)}, true},
      {"command position L-1", {WithByte(good, 5, 16)}, true},
      {"last byte not FF", {WithByte(good, 16, 0xFE)}, true},
      {"filler below 5", {WithByte(good, fillerPos, 4)}, true},
      {"filler above L-1", {WithByte(good, fillerPos, 17)}, true},
      {"read command in a short command", {Packet(17, CmdDevInfo, 0)}, true},
      {"write of a read-only object", {Packet(27, CmdDevStatus, 0)}, true},
      {"unknown report id", {WithByte(good, 0, 0x55)}, true},
      {"chunk skipped", {Packet(37, CmdDevInfo, 0), Packet(37, CmdDevInfo, 2)}, true},
      {"data packet outside a write", {DataPacketOf(0, 58)}, true},
      {"data packet out of sequence", {Packet(27, CmdFirmware, 0), DataPacketOf(1, 58)}, true},
      {"data packet after a short one", {Packet(27, CmdFirmware, 0), DataPacketOf(0, 10), DataPacketOf(1, 10)}, true},
      {"data packet count 59", {Packet(27, CmdFirmware, 0), DataPacketOf(0, 59)}, true},
      {"short settings not 18 bytes",
       {Packet(27, CmdShortSettings, 0), DataPacketOf(0, 17),
        WithByte(WithByte(WithByte(WithByte(Report{}, 0, 4), 1, 'E'), 2, 'O'), 3, 'D')},
       true},
      {"frame request without its mark", {WithByte(FrameRequest(0xFFFFFFFF), 8, 0x7A)}, true},
      {"frame chunk without a header", {FrameRequest(0)}, true},
      {"frame chunk skipped", {FrameRequest(0xFFFFFFFF), FrameRequest(1)}, true},
      {"SSP step out of order", {Packet(37, CmdDevStatus, 0), Packet(37, CmdSspInit, 0)}, true},
      {"touch request with a value", {Packet(37, CmdTouchPoints, 3)}, true},
  };
  for (const Case& c : cases) {
    // A new frame for each row keeps logged violations and half-done transfers from leaking into
    // the next. Write still returns 64 for a malformed report; only the log shows the fault.
    SimulatedFrame frame;
    for (const Report& r : c.reports) EXPECT_EQ(frame.Write(r.data(), 500), 64) << c.name;
    EXPECT_EQ(!frame.m_log.violations.empty(), c.malformed) << c.name;
  }
}

TEST(SimulatedFrameChecks, ClosedFrameRefusesAndTimesOutThroughTheSleeper) {
  testsupport::ManualClock clock;
  SimulatedFrame frame(&clock);
  std::uint8_t buf[64];
  EXPECT_EQ(frame.Read(buf, 500), -1);
  EXPECT_EQ(clock.Sleeps(), std::vector<std::uint32_t>{500});
  frame.Close();
  const Report r = Packet(17, CmdSetMode, 9);
  EXPECT_EQ(frame.Write(r.data(), 500), -1);
  EXPECT_TRUE(frame.m_log.modes.empty());
  frame.Reopen();
  EXPECT_EQ(frame.Write(r.data(), 500), 64);
  // Exactly one mode shows that the write refused while closed was not kept and replayed after
  // Reopen.
  EXPECT_EQ(frame.m_log.modes, std::vector<std::uint32_t>{9});
}

// ---- frames of a series

struct Opened {
  // Members are destroyed in reverse order, so the device goes before the clock and series it was
  // built on. Keep dev last.
  testsupport::ManualClock clock;
  sim::SeriesFrame series;
  std::unique_ptr<HidDevice> dev;
};

std::unique_ptr<Opened> OpenSeries(std::string_view name) {
  auto o = std::make_unique<Opened>();
  auto made = sim::MakeSeriesFrame(name);
  if (!made) return nullptr;
  o->series = *made;
  o->dev = std::make_unique<HidDevice>(o->clock, o->clock);
  o->dev->SetPortFactory([frame = o->series.frame](const std::filesystem::path&) { return sim::ConnectPort(frame); });
  std::u16string path = CommandPath();
  // The factory ignores the path, so the same text opens every series; the name given to
  // MakeSeriesFrame decides which frame answers.
  if (o->dev->Open("sim:R7A2", path.data()) != 0) return nullptr;
  return o;
}

TEST(SeriesFrame, AnswersWithItsSeriesState) {
  for (const char* name : {"R7A2", "R7C1", "R8A1"}) {
    SCOPED_TRACE(name);
    auto o = OpenSeries(name);
    ASSERT_NE(o, nullptr);
    HidDevice& d = *o->dev;
    DevInfo info;
    ASSERT_EQ(d.GetDevInfo(info), ResOk);
    EXPECT_EQ(info.seriesLetter, name[2]);
    EXPECT_EQ(std::string(info.serialNumber, 8), std::string("SIM-") + name);

    DevConfig cfg, want;
    ASSERT_EQ(d.GetDevConfig(cfg), ResOk);
    MakeDefaultDevConfig(name[2], want);
    EXPECT_EQ(std::memcmp(&cfg, &want, sizeof cfg), 0);

    // The frame offers each series at its largest size.
    const auto desc = sim::DescribeSeries(name, *sim::LargestShape(name));
    ASSERT_TRUE(desc);
    EXPECT_GE(desc->beams.size(), 3800u);
    const std::vector<std::uint8_t> pattern = sim::BuildScanPattern(*desc);
    std::int32_t size = 0;
    // A null buffer with size 0 asks only for the size; the second call then fills a buffer of
    // exactly that length.
    ASSERT_EQ(d.GetScanPattern(nullptr, size), ResOk);
    ASSERT_EQ(size, static_cast<std::int32_t>(pattern.size()));
    std::vector<std::uint8_t> read(pattern.size());
    ASSERT_EQ(d.GetScanPattern(read.data(), size), ResOk);
    EXPECT_TRUE(read == pattern);

    std::vector<std::uint8_t> storage(10240);
    FrameData frame{};
    frame.data = storage.data();
    frame.capacity = static_cast<std::uint16_t>(storage.size());
    ASSERT_EQ(d.GetFrameData(frame), ResOk);
    EXPECT_EQ(frame.length, o->series.fingers->BeamCount());

    const std::uint8_t em = o->series.frame->m_state.status[12];
    const std::uint8_t pd = o->series.frame->m_state.status[16];
    EXPECT_GT(em, 0);
    EXPECT_GT(pd, 0);
    std::uint16_t detail = 1;
    EXPECT_EQ(d.InitSsp(&detail), ResOk);
    // InitSsp must log one step for each unit counted in the two status bytes, so counts of 3 and
    // 2 would need 5 steps. The checks above that both are non-zero keep this from passing on an
    // empty log.
    EXPECT_EQ(o->series.frame->m_log.sspSteps.size(), std::size_t{em} + pd);
    EXPECT_TRUE(o->series.frame->m_log.violations.empty());
  }
  EXPECT_FALSE(sim::MakeSeriesFrame("R7Z9"));
}

}  // namespace
