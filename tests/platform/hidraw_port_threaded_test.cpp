// HidDevice over a HidrawPort whose far end is a small frame on its own thread.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "device/ByteOrder.h"
#include "device/HidDevice.h"
#include "platform/HidrawPort.h"
#include "support/FrameReplies.h"
#include "support/ManualClock.h"

namespace {

using namespace dev;

// Answers read requests from `object` and acknowledges a chunked write into `written`.
void ServeFrame(int fd, const std::vector<std::uint8_t>& object, std::vector<std::uint8_t>& written) {
  std::uint8_t in[64];
  while (::recv(fd, in, sizeof in, 0) == 64) {
    std::uint8_t out[64] = {};
    if (in[0] == kReadRequestId) {
      const std::uint32_t value = LoadU32(in + 1);
      if (value == kSizeQueryMark) {
        out[0] = kAckPacketId;
        out[1] = AckEnd;
        StoreU32(out + 2, static_cast<std::uint32_t>(object.size()));
      } else {
        const std::size_t at = std::size_t{value} * kMaxChunk;
        const std::size_t n = at < object.size() ? std::min(kMaxChunk, object.size() - at) : 0;
        out[0] = kReplyPacketId;
        std::copy_n(object.begin() + static_cast<std::ptrdiff_t>(std::min(at, object.size())), n, out + 5);
        out[63] = static_cast<std::uint8_t>(n);
      }
    } else if (in[0] == kWriteRequestId) {
      out[0] = kAckPacketId;
      out[1] = AckReady;
      StoreU32(out + 2, kReadyValue);
    } else if (in[0] == kDataPacketId) {
      written.insert(written.end(), in + 5, in + 5 + std::min<int>(in[63], 58));
      out[0] = kAckPacketId;
      out[1] = AckChunk;
      StoreU32(out + 2, LoadU32(in + 1) | kChunkAckMark);
    } else if (LoadU32(in) == kEndPacketMark) {
      out[0] = kAckPacketId;
      out[1] = AckDone;
    } else {
      continue;
    }
    if (::send(fd, out, sizeof out, MSG_NOSIGNAL) != 64) return;
  }
}

TEST(HidDeviceOverSocketPair, SizeQueryBlockReadAndChunkedWrite) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  std::vector<std::uint8_t> object(300);
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::uint8_t>(i * 13);
  std::vector<std::uint8_t> written;
  std::thread frame([&] {
    ServeFrame(sv[1], object, written);
    ::close(sv[1]);
  });

  testsupport::ManualClock clock;
  HidDevice device(clock, clock);
  device.AttachPort(std::make_unique<plat::HidrawPort>(sv[0]));

  std::int32_t size = 0;
  ASSERT_EQ(device.ReadBlock(0xB2, nullptr, size), ResOk);
  ASSERT_EQ(size, 300);
  std::vector<std::uint8_t> got(300);
  device.BeginTransfer(300);
  ASSERT_EQ(device.ReadBlock(0xB2, got.data(), size), ResOk);
  EXPECT_EQ(size, 300);
  EXPECT_EQ(got, object);
  EXPECT_EQ(device.Progress().done, 300);

  std::vector<std::uint8_t> data(125);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xFF - i);
  ASSERT_EQ(device.WriteBlock(0xB3, data.data(), 125), ResOk);

  device.Close();  // the frame sees the hang-up and stops
  frame.join();
  EXPECT_EQ(written, data);
}

// The frame floods the header request of its first frame with reports of
// another collection, so the stream gives up, and sends the header's answer
// only after the next request could have gone out. That answer is dropped;
// the next frame gets its own.
TEST(HidDeviceOverSocketPair, AbandonedFrameAnswerIsDroppedNotTakenByTheNextFrame) {
  using namespace testsupport;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  const int peer = sv[1];
  bool requestCameFirst = false;
  std::thread frame([&] {
    auto send = [&](const Report& r) { return ::send(peer, r.data(), r.size(), MSG_NOSIGNAL) == 64; };
    Report in{};
    if (::recv(peer, in.data(), in.size(), 0) != 64) return;
    for (int i = 0; i < 40; ++i) send(ForeignReport());
    pollfd p{peer, POLLIN, 0};
    requestCameFirst = ::poll(&p, 1, 20) > 0;  // a port that did not wait has written by now
    send(FrameHeader(0x100));                  // the abandoned request's answer
    while (::recv(peer, in.data(), in.size(), 0) == 64) {
      if (!IsFrameRequest(in)) continue;
      const std::uint32_t value = RequestValue(in);
      send(value == kFrameHeaderValue ? FrameHeader(0x200) : value == 0 ? FrameChunk(30, 0x40) : FrameEnd());
    }
    ::close(peer);
  });

  testsupport::ManualClock clock;
  HidDevice device(clock, clock);
  device.AttachPort(std::make_unique<plat::HidrawPort>(sv[0]));
  std::vector<std::uint8_t> storage(58);
  auto read = [&](FrameData& f) {
    f = FrameData{};
    f.data = storage.data();
    f.capacity = static_cast<std::uint16_t>(storage.size());
    return device.GetFrameData(f);
  };
  FrameData f{};
  const DevResult first = read(f);
  const DevResult second = read(f);
  device.Close();  // the frame sees the hang-up and stops
  frame.join();
  EXPECT_EQ(first, ResAborted);
  ASSERT_EQ(second, ResOk);
  EXPECT_FALSE(requestCameFirst);
  EXPECT_EQ(f.timeStamp, 0x200u);
  ASSERT_EQ(f.length, 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(storage[i], 0x40 + i) << i;
}

}  // namespace
