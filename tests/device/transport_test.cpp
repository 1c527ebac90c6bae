/*
 * Tests the 64-byte report exchange of a HID device against a scripted port that hands back queued
 * replies and records packets and time-outs. The first tests pin the bytes of a command packet,
 * whose filler comes from a generator seeded with the clock. Block transfers then run from a
 * table: a case lists the replies to feed in and the result, progress, packets and time-outs to
 * expect. A manual clock stands still unless told otherwise, so expected packets can be rebuilt
 * byte for byte. The last tests cover empty replies and a removal during a transfer.
 */
#include "device/HidDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ManualClock.h"
#include "support/ScriptedPort.h"

namespace {

using namespace dev;
using testsupport::MakeReport;
using testsupport::ManualClock;
using testsupport::Report;
using testsupport::ScriptedPort;

constexpr std::uint8_t kCmd = 0xB3;

TEST(BuildCommandPacket, HandComputedBytesForSeedOne) {
  // Seed 1 gives the generator outputs 41, 18467, 6334, 26500, 19169, ...
  // each taken mod 12 plus 5 for a 17-byte packet.
  std::uint8_t buf[64];
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  BuildCommandPacket(buf, 17, 0xB1, 0x11223344u, 1);
  // Byte 0 is the length, bytes 1 to 4 the value with its low byte first, and byte 5 the index of
  // the command byte. The fifth output, 19169, is 5 mod 12, and 5 more gives the 0x0A in byte 5;
  // 0xB1 accordingly sits at index 10. The last byte is 0xFF.
  const std::uint8_t want[17] = {0x11, 0x44, 0x33, 0x22, 0x11, 0x0A, 0x09, 0x0B, 0x0B,
                                 0x0F, 0xB1, 0x0A, 0x0A, 0x06, 0x08, 0x06, 0xFF};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(buf[i], want[i]) << "byte " << i;
  for (int i = 17; i < 64; ++i) EXPECT_EQ(buf[i], 0xEE) << "byte " << i << " is not part of the packet";
}

// The command's index must stay within 10 and length - 2, clear of the leading fields and the end
// byte; for 17 bytes that is 10 to 15. The two counters make sure that both limits were really
// reached, so the range checks do not pass by luck of the seeds.
TEST(BuildCommandPacket, InvariantsForEveryLengthAndManySeeds) {
  int clampedLow = 0, clampedHigh = 0;
  for (std::uint32_t length : {17u, 27u, 37u, 64u}) {
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
      std::uint8_t buf[64] = {};
      BuildCommandPacket(buf, length, kCmd, 0xA1B2C3D4u, seed * 7919u);
      ASSERT_EQ(buf[0], length);
      ASSERT_EQ(buf[1], 0xD4);
      ASSERT_EQ(buf[2], 0xC3);
      ASSERT_EQ(buf[3], 0xB2);
      ASSERT_EQ(buf[4], 0xA1);
      const std::uint32_t p = buf[5];
      ASSERT_GE(p, 10u);
      ASSERT_LE(p, length - 2);
      clampedLow += p == 10;
      clampedHigh += p == length - 2;
      ASSERT_EQ(buf[p], kCmd);
      ASSERT_EQ(buf[length - 1], 0xFF);
      for (std::uint32_t i = 6; i < length - 1; ++i) {
        // The command byte 0xB3 is 179 and lies outside the filler's range of 5 to length - 1.
        if (i == p) continue;
        ASSERT_GE(buf[i], 5u) << length << "/" << seed << "/" << i;
        ASSERT_LE(buf[i], length - 1) << length << "/" << seed << "/" << i;
      }
    }
  }
  EXPECT_GT(clampedLow, 0);
  EXPECT_GT(clampedHigh, 0);
}

// Only 17, 27, 37 and 64 are valid lengths. For others the buffer must keep its 0xEE marks; the
// null call has no check of its own and passes by returning.
TEST(BuildCommandPacket, RefusesNullBufferAndOtherLengths) {
  BuildCommandPacket(nullptr, 37, kCmd, 0, 5);
  for (std::uint32_t length : {0u, 16u, 20u, 63u, 65u}) {
    std::uint8_t buf[64];
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    BuildCommandPacket(buf, length, kCmd, 0, 5);
    for (std::uint8_t b : buf) ASSERT_EQ(b, 0xEE) << length;
  }
}

TEST(BuildCommandPacket, SameMillisecondSameFiller) {
  std::uint8_t a[64] = {}, b[64] = {}, c[64] = {};
  BuildCommandPacket(a, 64, kCmd, 9, 123456);
  BuildCommandPacket(b, 64, kCmd, 9, 123456);
  BuildCommandPacket(c, 64, kCmd, 9, 123457);
  EXPECT_EQ(0, std::memcmp(a, b, 64));
  EXPECT_NE(0, std::memcmp(a, c, 64));

  // The device seeds from its clock: two requests in one millisecond match.
  ManualClock clock(777);
  HidDevice device(clock, clock);
  auto port = std::make_unique<ScriptedPort>();
  // The pointer is taken before the port moves into the device, which owns it from then on, so p
  // may be used only while the device lives.
  ScriptedPort* p = port.get();
  device.AttachPort(std::move(port));
  ASSERT_EQ(device.SendCommandPacket(37, kCmd, 1), ResOk);
  ASSERT_EQ(device.SendCommandPacket(37, kCmd, 1), ResOk);
  ASSERT_EQ(p->writes.size(), 2u);
  EXPECT_EQ(p->writes[0], p->writes[1]);
  Report want{};
  // The packet fills 37 bytes, but the port gets a full 64-byte report, whose tail must be zero.
  BuildCommandPacket(want.data(), 37, kCmd, 1, 777);
  EXPECT_EQ(p->writes[0], want);
  EXPECT_EQ(p->writeTimeouts, (std::vector<std::uint32_t>{500, 500}));

  // A length no request has is refused before anything is written.
  EXPECT_EQ(device.SendCommandPacket(20, kCmd, 1), ResWriteFailed);
  EXPECT_EQ(p->writes.size(), 2u);
}

// The counts describe the latest call and are not running totals: after 64 and then 20 bytes
// BytesRead gives 20, not 84. The short read is counted even though ReadReply reports it as
// failed.
TEST(HidDeviceReports, NoPortFailsAndCountsAreKept) {
  HidDevice device;
  std::uint8_t buf[64] = {};
  EXPECT_EQ(device.ReadReport(buf, 500), -1);
  EXPECT_EQ(device.WriteReport(buf), -1);
  auto port = std::make_unique<ScriptedPort>();
  port->PushReply(MakeReport({0xD1}), 64);
  port->PushReply(MakeReport({0xD1}), 20);
  ScriptedPort* p = port.get();
  device.AttachPort(std::move(port));
  EXPECT_EQ(device.ReadReport(buf, 5000), 64);
  EXPECT_EQ(device.BytesRead(), 64u);
  EXPECT_EQ(device.ReadReply(buf, 20000), ResReadFailed) << "a short report is a failed read";
  EXPECT_EQ(device.BytesRead(), 20u);
  EXPECT_EQ(device.ReadReport(buf, 500), -1);  // nothing queued: time-out
  EXPECT_EQ(p->readTimeouts, (std::vector<std::uint32_t>{5000, 20000, 500}));
  EXPECT_EQ(device.WriteReport(buf), 64);
  EXPECT_EQ(device.BytesWritten(), 64u);
}

// ---- the block transfer table ----

using Reply = ScriptedPort::Reply;

// An acknowledge has 6 in byte 0, its code in byte 1 and the value in bytes 2 to 5, low byte
// first: 0x12345 becomes 45 23 01 00.
Reply Ack(std::uint8_t code, std::uint32_t value) {
  return {MakeReport(
      {6, code, std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)})};
}
// A data reply whose bytes continue the pattern i & 0xFF from `start`.
Reply Data(std::uint8_t count, int start = 0) {
  Report r{};
  r[0] = 0xD1;
  // All 58 payload bytes are filled even when count is smaller, so a transfer that copies more
  // than count puts visible bytes into the caller's buffer.
  for (int j = 0; j < 58; ++j) r[5 + j] = std::uint8_t(start + j);
  r[63] = count;
  return {r};
}
Reply Other(std::uint8_t id) { return {MakeReport({id, 0xE6})}; }
Reply Fail() { return {Report{}, -1}; }
// The content is a valid AckEnd, so only the length of 32 can make the read fail.
Reply Short() { return {MakeReport({6, AckEnd}), 32}; }

// Bytes 58 apart differ by 150 modulo 256, so a chunk taken from a neighbouring chunk's offset
// does not match.
std::uint8_t WriteByte(int i) { return std::uint8_t(i * 7 + 3); }

// What the test expects on the wire.
struct Sent {
  enum Kind { Cmd, DataPkt, End } kind;
  std::uint32_t a = 0;  // Cmd: length; DataPkt: sequence
  std::uint32_t b = 0;  // Cmd: value; DataPkt: byte count
};
Sent Req(std::uint32_t length, std::uint32_t value) { return {Sent::Cmd, length, value}; }
Sent Chunk(std::uint32_t seq, std::uint32_t n) { return {Sent::DataPkt, seq, n}; }
const Sent kEnd{Sent::End};

// Seeds the filler of the expected requests. This works for writes too, as their single request
// goes out before the pause that could move the clock.
constexpr std::uint32_t kStartMs = 5000;

Report Expected(const Sent& s) {
  Report r{};
  switch (s.kind) {
    case Sent::Cmd: BuildCommandPacket(r.data(), s.a, kCmd, s.b, kStartMs); break;
    case Sent::DataPkt:
      r[0] = 0x40;
      r[1] = std::uint8_t(s.a);
      r[2] = std::uint8_t(s.a >> 8);
      r[3] = std::uint8_t(s.a >> 16);
      r[4] = std::uint8_t(s.a >> 24);
      // Sequence numbers count chunks of 58 bytes, so sequence 3 starts at offset 174. Payload
      // bytes beyond the count stay zero and are compared as well.
      for (std::uint32_t j = 0; j < s.b; ++j) r[5 + j] = WriteByte(int(s.a * 58 + j));
      r[63] = std::uint8_t(s.b);
      break;
    case Sent::End:
      r[0] = 0x04;
      r[1] = 0x45;
      r[2] = 0x4F;
      r[3] = 0x44;
      break;
  }
  return r;
}

enum class Op { SizeQuery, Read, Write };

// One transfer with its script and its expected trace. Replies are used up in order, and a read
// with none left times out. The sent list holds only packets the port accepted, so a refused one
// is missing from it. Timeouts lists the waits of the reads in order; for a write these are 20000
// for the ready acknowledge, 500 per chunk and 5000 for the end.
struct TransferCase {
  const char* name;
  Op op;
  std::int32_t size;  // asked size, or length written
  std::vector<Reply> replies;
  DevResult want;
  std::int32_t wantSize;  // size after a read (asked size for a write)
  std::int32_t wantDone;  // progress done afterwards (total is 1000)
  std::vector<Sent> sent;
  std::vector<std::uint32_t> timeouts;
  bool cancel = false;
  // Index of the first write to fail, counted from 0; the largest size_t value means that none
  // does.
  std::size_t failWriteAt = static_cast<std::size_t>(-1);
  bool nullData = false;
};

// A chunk is acknowledged with this mark combined with its sequence number: chunk 1 must be
// answered with 0xF00001, and a bare 3 for chunk 3 is a bad value.
constexpr std::uint32_t kChunkMark = 0xF00000;

// On success the progress jumps to the total of 1000; on failure it stays at the bytes moved so
// far, such as 58 when the second read fails. A read changes the caller's size only on success:
// 300 asked and AckEnd after 58 + 42 gives 100, while an aborted read leaves 300. A cancel is
// looked at before data packets and block requests, but not for a size query.
std::vector<TransferCase> Cases() {
  // The value a size query sends where a block read sends its chunk index.
  const std::uint32_t Q = 0xFFFFFFFF;
  const std::vector<std::uint32_t> r1 = {500}, r2 = {500, 500}, r3 = {500, 500, 500};
  return {
      // size query
      {"size query AckEnd value 0", Op::SizeQuery, 77, {Ack(AckEnd, 0)}, ResOk, 0, 1000, {Req(37, Q)}, r1},
      {"size query value", Op::SizeQuery, 0, {Ack(AckEnd, 0x00012345)}, ResOk, 0x12345, 1000, {Req(37, Q)}, r1},
      {"size query ignores cancel", Op::SizeQuery, 0, {Ack(AckEnd, 60)}, ResOk, 60, 1000, {Req(37, Q)}, r1, true},
      {"size query ReplyPacket", Op::SizeQuery, 5, {Data(4)}, ResAborted, 5, 0, {Req(37, Q)}, r1},
      {"size query other ack", Op::SizeQuery, 5, {Ack(AckDone, 6)}, ResAborted, 5, 0, {Req(37, Q)}, r1},
      {"size query silent", Op::SizeQuery, 5, {}, ResReadFailed, 5, 0, {Req(37, Q)}, r1},
      {"size query short", Op::SizeQuery, 5, {Short()}, ResReadFailed, 5, 0, {Req(37, Q)}, r1},
      {"size query write fails", Op::SizeQuery, 5, {Ack(AckEnd, 1)}, ResWriteFailed, 5, 0, {}, {}, false, 0},
      // block read
      {"read whole block", Op::Read, 100, {Data(58, 0), Data(42, 58)}, ResOk, 100, 1000, {Req(37, 0), Req(37, 1)}, r2},
      {"read AckEnd after 100 of 300",
       Op::Read,
       300,
       {Data(58, 0), Data(42, 58), Ack(AckEnd, 0)},
       ResOk,
       100,
       1000,
       {Req(37, 0), Req(37, 1), Req(37, 2)},
       r3},
      {"read count cut to what is missing",
       Op::Read,
       100,
       {Data(58, 0), Data(58, 58)},
       ResOk,
       100,
       1000,
       {Req(37, 0), Req(37, 1)},
       r2},
      {"read count 59", Op::Read, 300, {Data(58, 0), Data(59, 58)}, ResAborted, 300, 58, {Req(37, 0), Req(37, 1)}, r2},
      {"read size 0 sends nothing", Op::Read, 0, {}, ResOk, 0, 1000, {}, {}},
      {"read negative size sends nothing", Op::Read, -5, {}, ResOk, 0, 1000, {}, {}},
      {"read other ack", Op::Read, 300, {Ack(AckReady, 4)}, ResAborted, 300, 0, {Req(37, 0)}, r1},
      {"read other report", Op::Read, 300, {Other(0x55)}, ResAborted, 300, 0, {Req(37, 0)}, r1},
      {"read cancelled before first request", Op::Read, 300, {Data(58)}, ResAborted, 300, 0, {}, {}, true},
      {"read fails", Op::Read, 300, {Data(58, 0), Fail()}, ResReadFailed, 300, 58, {Req(37, 0), Req(37, 1)}, r2},
      {"read short report", Op::Read, 300, {Short()}, ResReadFailed, 300, 0, {Req(37, 0)}, r1},
      {"read write fails", Op::Read, 300, {Data(58, 0)}, ResWriteFailed, 300, 58, {Req(37, 0)}, r1, false, 1},
      // chunked write
      {"write 58 bytes",
       Op::Write,
       58,
       {Ack(AckReady, 4), Ack(AckChunk, kChunkMark | 0), Ack(AckDone, 0)},
       ResOk,
       58,
       1000,
       {Req(27, 0), Chunk(0, 58), kEnd},
       {20000, 500, 5000}},
      {"write 59 bytes",
       Op::Write,
       59,
       {Ack(AckReady, 4), Ack(AckChunk, kChunkMark | 0), Ack(AckChunk, kChunkMark | 1), Ack(AckDone, 0)},
       ResOk,
       59,
       1000,
       {Req(27, 0), Chunk(0, 58), Chunk(1, 1), kEnd},
       {20000, 500, 500, 5000}},
      {"write 0 bytes",
       Op::Write,
       0,
       {Ack(AckReady, 4), Ack(AckDone, 0)},
       ResOk,
       0,
       1000,
       {Req(27, 0), kEnd},
       {20000, 5000}},
      {"write sequence 3 answered 0x000003",
       Op::Write,
       4 * 58,
       {Ack(AckReady, 4), Ack(AckChunk, kChunkMark | 0), Ack(AckChunk, kChunkMark | 1), Ack(AckChunk, kChunkMark | 2),
        Ack(AckChunk, 3)},
       ResBadAckValue,
       4 * 58,
       3 * 58,
       {Req(27, 0), Chunk(0, 58), Chunk(1, 58), Chunk(2, 58), Chunk(3, 58)},
       {20000, 500, 500, 500, 500}},
      {"write first reply ReplyPacket", Op::Write, 10, {Data(10)}, ResNoAck, 10, 0, {Req(27, 0)}, {20000}},
      {"write first reply AckChunk", Op::Write, 10, {Ack(AckChunk, 4)}, ResAborted, 10, 0, {Req(27, 0)}, {20000}},
      {"write AckReady value 5", Op::Write, 10, {Ack(AckReady, 5)}, ResBadAckValue, 10, 0, {Req(27, 0)}, {20000}},
      {"write first reply silent", Op::Write, 10, {}, ResReadFailed, 10, 0, {Req(27, 0)}, {20000}},
      {"write chunk reply not AckChunk",
       Op::Write,
       10,
       {Ack(AckReady, 4), Ack(AckDone, 0)},
       ResAborted,
       10,
       0,
       {Req(27, 0), Chunk(0, 10)},
       {20000, 500}},
      {"write chunk reply ReplyPacket",
       Op::Write,
       10,
       {Ack(AckReady, 4), Data(3)},
       ResAborted,
       10,
       0,
       {Req(27, 0), Chunk(0, 10)},
       {20000, 500}},
      {"write chunk reply silent",
       Op::Write,
       10,
       {Ack(AckReady, 4)},
       ResReadFailed,
       10,
       0,
       {Req(27, 0), Chunk(0, 10)},
       {20000, 500}},
      {"write end reply not AckDone",
       Op::Write,
       10,
       {Ack(AckReady, 4), Ack(AckChunk, kChunkMark), Ack(AckChunk, kChunkMark)},
       ResBadAckValue,
       10,
       10,
       {Req(27, 0), Chunk(0, 10), kEnd},
       {20000, 500, 5000}},
      {"write end reply not an ack",
       Op::Write,
       10,
       {Ack(AckReady, 4), Ack(AckChunk, kChunkMark), Data(0)},
       ResAborted,
       10,
       10,
       {Req(27, 0), Chunk(0, 10), kEnd},
       {20000, 500, 5000}},
      {"write end reply silent",
       Op::Write,
       10,
       {Ack(AckReady, 4), Ack(AckChunk, kChunkMark)},
       ResReadFailed,
       10,
       10,
       {Req(27, 0), Chunk(0, 10), kEnd},
       {20000, 500, 5000}},
      {"write cancelled before first chunk",
       Op::Write,
       10,
       {Ack(AckReady, 4)},
       ResAborted,
       10,
       0,
       {Req(27, 0)},
       {20000},
       true},
      {"write request fails", Op::Write, 10, {}, ResWriteFailed, 10, 0, {}, {}, false, 0},
      {"write chunk fails", Op::Write, 10, {Ack(AckReady, 4)}, ResWriteFailed, 10, 0, {Req(27, 0)}, {20000}, false, 1},
      {"write end fails",
       Op::Write,
       10,
       {Ack(AckReady, 4), Ack(AckChunk, kChunkMark)},
       ResWriteFailed,
       10,
       10,
       {Req(27, 0), Chunk(0, 10)},
       {20000, 500},
       false,
       2},
      {"write without data", Op::Write, 10, {}, ResBadSize, 10, 0, {}, {}, false, static_cast<std::size_t>(-1), true},
  };
}

TEST(BlockTransfer, Table) {
  for (const TransferCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ManualClock clock(kStartMs);
    HidDevice device(clock, clock);
    auto port = std::make_unique<ScriptedPort>();
    ScriptedPort* p = port.get();
    for (const Reply& r : c.replies) p->replies.push_back(r);
    p->FailWritesFrom(c.failWriteAt);
    device.AttachPort(std::move(port));
    // The total is unlike any size in the table, so a progress of 1000 can only come from
    // completion and not from counting bytes.
    device.BeginTransfer(1000);
    if (c.cancel) device.SetCancel();

    std::int32_t size = c.size;
    // Larger than the biggest read of 300, so that bytes written past the end show up as lost 0xEE
    // marks.
    std::vector<std::uint8_t> buf(400, 0xEE);
    std::vector<std::uint8_t> data(400);
    for (int i = 0; i < 400; ++i) data[i] = WriteByte(i);
    DevResult got = ResOk;
    switch (c.op) {
      case Op::SizeQuery: got = device.ReadBlock(kCmd, nullptr, size); break;
      case Op::Read: got = device.ReadBlock(kCmd, buf.data(), size); break;
      case Op::Write: got = device.WriteBlock(kCmd, c.nullData ? nullptr : data.data(), c.size); break;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(size, c.wantSize);
    EXPECT_EQ(device.Progress().done, c.wantDone);
    ASSERT_EQ(p->writes.size(), c.sent.size());
    for (std::size_t i = 0; i < c.sent.size(); ++i) EXPECT_EQ(p->writes[i], Expected(c.sent[i])) << "packet " << i;
    EXPECT_EQ(p->readTimeouts, c.timeouts);
    for (std::uint32_t t : p->writeTimeouts) EXPECT_EQ(t, 500u);
    if (c.op == Op::Read && got == ResOk) {
      for (int i = 0; i < size; ++i) ASSERT_EQ(buf[i], std::uint8_t(i)) << i;
      // Matters most for the case where 58 + 58 bytes arrive for a size of 100: the surplus 16
      // must not reach the buffer.
      for (int i = std::max(size, 0); i < 400; ++i) ASSERT_EQ(buf[i], 0xEE) << i;
    }
    // The pause follows a valid AckReady and precedes the first chunk.
    const bool ready = c.op == Op::Write && !c.replies.empty() && c.replies[0].data[1] == AckReady &&
                       c.replies[0].data[2] == 4 && c.failWriteAt != 0;
    // The cancelled write expects the pause as well, so the cancel takes effect after it. A ready
    // acknowledge with value 5 ends the write without a pause.
    EXPECT_EQ(clock.Sleeps(), ready ? std::vector<std::uint32_t>{200} : std::vector<std::uint32_t>{});
  }
}

TEST(BlockTransfer, DataPacketBytes) {
  // 59 bytes: the second packet carries one byte, sequence 1.
  ManualClock clock(kStartMs);
  HidDevice device(clock, clock);
  auto port = std::make_unique<ScriptedPort>();
  ScriptedPort* p = port.get();
  for (const Reply& r : {Ack(AckReady, 4), Ack(AckChunk, 0xF00000), Ack(AckChunk, 0xF00001), Ack(AckDone, 0)})
    p->replies.push_back(r);
  // The pause comes after the ready acknowledge and before the first chunk.
  p->onWrite = [&](const Report& r, ScriptedPort&) {
    // Checked at the moment of the write, because the recorded lists alone would not show whether
    // the pause came before or after the first data packet.
    if (r[0] == 0x40) {
      EXPECT_EQ(clock.Sleeps().size(), 1u);
    }
  };
  device.AttachPort(std::move(port));
  std::vector<std::uint8_t> data(59);
  for (int i = 0; i < 59; ++i) data[i] = std::uint8_t(0x80 + i);
  ASSERT_EQ(device.WriteBlock(kCmd, data.data(), 59), ResOk);
  ASSERT_EQ(p->writes.size(), 4u);
  // Byte 58 of the data is 0x80 + 58 = 0xBA, the only payload of the second packet.
  const Report second = MakeReport({0x40, 0x01, 0x00, 0x00, 0x00, 0xBA});
  Report want = second;
  want[63] = 0x01;
  EXPECT_EQ(p->writes[2], want);
  EXPECT_EQ(p->writes[1][0], 0x40);
  EXPECT_EQ(p->writes[1][5], 0x80);
  EXPECT_EQ(p->writes[1][62], 0xB9);
  EXPECT_EQ(p->writes[1][63], 58);
  EXPECT_EQ(p->writes[3], MakeReport({0x04, 0x45, 0x4F, 0x44}));
}

// A data reply with count 0 is accepted up to 16 times. With 16 of them the 17th request, index
// 16, brings the 10 bytes. With 17 the transfer gives up on the last empty one and does not ask
// for the data queued behind it.
TEST(BlockTransfer, EmptyRepliesAreBounded) {
  for (int empties : {16, 17}) {
    ManualClock clock;
    HidDevice device(clock, clock);
    auto port = std::make_unique<ScriptedPort>();
    ScriptedPort* p = port.get();
    for (int i = 0; i < empties; ++i) p->replies.push_back(Data(0));
    p->replies.push_back(Data(10));
    device.AttachPort(std::move(port));
    std::uint8_t buf[10];
    std::int32_t size = 10;
    const DevResult r = device.ReadBlock(kCmd, buf, size);
    if (empties == 16) {
      EXPECT_EQ(r, ResOk);
      EXPECT_EQ(size, 10);
      EXPECT_EQ(p->writes.size(), 17u);
      // Empty replies still move the chunk index on.
      EXPECT_EQ(p->writes.back()[1], 16);
    } else {
      EXPECT_EQ(r, ResAborted);
      EXPECT_EQ(p->writes.size(), 17u);
    }
  }
}


// The port of a frame pulled out during a transfer: the packet it is given
// at `at` (counted from 0) fails as the removal is marked, after the check
// the transfer makes before each packet.
class PulledPort final : public ReportPort {
 public:
  PulledPort(HidDevice& device, std::size_t at) : device_(device), at_(at) {}
  int Read(std::uint8_t* buf64, std::uint32_t timeoutMs) override { return inner.Read(buf64, timeoutMs); }
  int Write(const std::uint8_t* buf64, std::uint32_t timeoutMs) override {
    // Compares before counting, so 0 means the first packet. The refused packet is not passed on
    // and is missing from inner.writes.
    if (writes_++ == at_) {
      // The mark must be set before the failure is returned, since the transfer can tell a removal
      // from an ordinary write error only if the mark is there when it handles the -1.
      device_.MarkRemoved();
      return -1;
    }
    return inner.Write(buf64, timeoutMs);
  }
  void Close() override { inner.Close(); }
  ScriptedPort inner;

 private:
  HidDevice& device_;
  std::size_t at_;
  std::size_t writes_ = 0;
};

// Whenever the removal lands, the transfer ends as cancelled, not as a
// failed write.
TEST(BlockTransfer, APacketRefusedForARemovalEndsAsCancelled) {
  for (const Op op : {Op::Read, Op::Write}) {
    SCOPED_TRACE(op == Op::Read ? "read" : "write");
    ManualClock clock(kStartMs);
    HidDevice device(clock, clock);
    // Index 2 is the third packet. A read has then sent the requests for chunks 0 and 1; a write
    // has sent its request and chunk 0, so the acknowledge queued for chunk 1 is left over.
    auto port = std::make_unique<PulledPort>(device, 2);
    PulledPort* p = port.get();
    if (op == Op::Read) {
      p->inner.replies = {Data(58, 0), Data(58, 58)};
    } else {
      p->inner.replies = {Ack(AckReady, 4), Ack(AckChunk, kChunkMark | 0), Ack(AckChunk, kChunkMark | 1)};
    }
    device.AttachPort(std::move(port));
    std::vector<std::uint8_t> buf(400, 0);
    // Takes six chunks (five carry 290 bytes), so both transfers are still under way at the third
    // packet.
    std::int32_t size = 300;
    const DevResult r = op == Op::Read ? device.ReadBlock(kCmd, buf.data(), size)
                                       : device.WriteBlock(kCmd, buf.data(), size);
    // The same -1 without a removal gives ResWriteFailed in the table above.
    EXPECT_EQ(r, ResAborted);
    EXPECT_EQ(p->inner.writes.size(), 2u);
  }
}

}  // namespace
