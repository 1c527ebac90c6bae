#include "platform/HidrawPort.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <poll.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using plat::HidrawPort;
using Report = std::array<std::uint8_t, 64>;

Report Tagged(std::uint8_t tag) {
  Report r{};
  r[0] = 0xD1;
  r[1] = tag;
  r[63] = tag;
  return r;
}

// The port on one end of a SOCK_SEQPACKET pair, the frame's side on the other.
class SocketPairPort : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    port_ = std::make_unique<HidrawPort>(sv[0]);
    peer_ = sv[1];
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
  }
  void PeerSend(const Report& r) { ASSERT_EQ(::send(peer_, r.data(), r.size(), 0), 64); }
  Report PeerReceive() {
    Report r{};
    EXPECT_EQ(::recv(peer_, r.data(), r.size(), 0), 64);
    return r;
  }
  std::unique_ptr<HidrawPort> port_;
  int peer_ = -1;
};

TEST_F(SocketPairPort, ReportsKeepTheirBoundaries) {
  PeerSend(Tagged(1));
  PeerSend(Tagged(2));
  Report got{};
  ASSERT_EQ(port_->Read(got.data(), 100), 64);
  EXPECT_EQ(got, Tagged(1));
  ASSERT_EQ(port_->Read(got.data(), 100), 64);
  EXPECT_EQ(got, Tagged(2));
  const Report out = Tagged(9);
  ASSERT_EQ(port_->Write(out.data(), 100), 64);
  EXPECT_EQ(PeerReceive(), out);
}

TEST_F(SocketPairPort, LateReplyIsNeverDeliveredToALaterRead) {
  Report got{};
  EXPECT_EQ(port_->Read(got.data(), 20), -1);  // the frame is late
  PeerSend(Tagged(1));                         // ... and answers after the time-out
  // The next exchange: a request, then its own answer.
  const Report request = Tagged(0x25);
  ASSERT_EQ(port_->Write(request.data(), 100), 64);
  EXPECT_EQ(PeerReceive(), request);
  PeerSend(Tagged(2));
  ASSERT_EQ(port_->Read(got.data(), 100), 64);
  EXPECT_EQ(got, Tagged(2));
}

TEST_F(SocketPairPort, LateReplyIsDiscardedByAReadWithoutRequest) {
  Report got{};
  EXPECT_EQ(port_->Read(got.data(), 20), -1);
  PeerSend(Tagged(1));
  EXPECT_EQ(port_->Read(got.data(), 20), -1) << "the late reply was drained, not delivered";
  // Replies to a new request are delivered again.
  const Report request = Tagged(0x25);
  ASSERT_EQ(port_->Write(request.data(), 100), 64);
  PeerSend(Tagged(3));
  ASSERT_EQ(port_->Read(got.data(), 100), 64);
  EXPECT_EQ(got, Tagged(3));
}

// The frame's late answer comes only after the port could have written its
// next request. The port holds the request back until that answer is in and
// dropped, so the request still gets its own reply.
TEST_F(SocketPairPort, ReplyLaterThanTheNextRequestIsDroppedNotDelivered) {
  Report got{};
  EXPECT_EQ(port_->Read(got.data(), 250), -1);
  bool requestCameFirst = false;
  Report seen{};
  std::thread frame([&] {
    pollfd p{peer_, POLLIN, 0};
    requestCameFirst = ::poll(&p, 1, 10) > 0;  // a port that did not wait has written by now
    PeerSend(Tagged(1));                       // the answer to the abandoned request
    seen = PeerReceive();
    PeerSend(Tagged(2));
  });
  const Report request = Tagged(0x25);
  ASSERT_EQ(port_->Write(request.data(), 100), 64);
  ASSERT_EQ(port_->Read(got.data(), 1000), 64);
  frame.join();
  EXPECT_FALSE(requestCameFirst);
  EXPECT_EQ(seen, request);
  EXPECT_EQ(got, Tagged(2));
}

// Replies are matched by packet type only, so a late reply that comes behind
// a report of another collection must be dropped as well: the whole window
// goes, not just its first report.
TEST_F(SocketPairPort, LateReplyBehindAForeignReportIsDroppedToo) {
  Report got{};
  EXPECT_EQ(port_->Read(got.data(), 400), -1);
  PeerSend(Tagged(0x77));  // another collection's report
  std::thread frame([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PeerSend(Tagged(1));  // the answer to the timed-out read
  });
  const Report request = Tagged(0x25);
  ASSERT_EQ(port_->Write(request.data(), 100), 64);
  frame.join();
  EXPECT_EQ(PeerReceive(), request);
  PeerSend(Tagged(2));
  ASSERT_EQ(port_->Read(got.data(), 1000), 64);
  EXPECT_EQ(got, Tagged(2));
}

// Time-outs beyond what poll takes in one call still wait for the report,
// and a hang-up still ends them at once.
TEST_F(SocketPairPort, AnyTimeOutWaitsForTheReport) {
  for (const std::uint32_t timeoutMs : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    std::thread frame([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      PeerSend(Tagged(3));
    });
    Report got{};
    EXPECT_EQ(port_->Read(got.data(), timeoutMs), 64) << timeoutMs;
    EXPECT_EQ(got, Tagged(3));
    frame.join();
  }
  std::thread frame([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(peer_);
    peer_ = -1;
  });
  const auto start = std::chrono::steady_clock::now();
  Report got{};
  EXPECT_EQ(port_->Read(got.data(), 0xFFFFFFFFu), -1);
  frame.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A late answer that never comes holds the next request back one window only.
TEST_F(SocketPairPort, MissingLateReplyHoldsTheNextRequestOneWindow) {
  Report got{};
  EXPECT_EQ(port_->Read(got.data(), 20), -1);
  const auto start = std::chrono::steady_clock::now();
  const Report request = Tagged(0x26);
  ASSERT_EQ(port_->Write(request.data(), 100), 64);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));  // poll rounds to the tick
  EXPECT_EQ(PeerReceive(), request);
  PeerSend(Tagged(3));
  ASSERT_EQ(port_->Read(got.data(), 100), 64);
  EXPECT_EQ(got, Tagged(3));
}

TEST_F(SocketPairPort, HangUpFailsAtOnce) {
  PeerSend(Tagged(4));
  ::close(peer_);
  peer_ = -1;
  Report got{};
  ASSERT_EQ(port_->Read(got.data(), 500), 64) << "what was queued before the hang-up is still read";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port_->Read(got.data(), 500), -1);
  const Report out = Tagged(5);
  EXPECT_EQ(port_->Write(out.data(), 500), -1);  // no SIGPIPE either
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(SocketPairPort, ClosedPortIsOneState) {
  EXPECT_TRUE(port_->IsOpen());
  port_->Close();
  EXPECT_EQ(port_->Fd(), -1);
  EXPECT_FALSE(port_->IsOpen());
  Report r{};
  EXPECT_EQ(port_->Read(r.data(), 10), -1);
  EXPECT_EQ(port_->Write(r.data(), 10), -1);
  port_->Close();  // twice is harmless
  EXPECT_EQ(port_->Fd(), -1);
}

TEST(HidrawPortOpen, ExclusiveAndFailedOpenLeavesItClosed) {
  HidrawPort missing;
  EXPECT_FALSE(missing.Open("/nonexistent/hidraw99"));
  EXPECT_EQ(missing.Fd(), -1);

  char name[] = "/tmp/pelmorix_hidrawXXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  HidrawPort first, second;
  ASSERT_TRUE(first.Open(name));
  EXPECT_GE(first.Fd(), 0);
  EXPECT_FALSE(second.Open(name)) << "a node another holder has open is refused";
  EXPECT_EQ(second.Fd(), -1);
  first.Close();
  EXPECT_TRUE(second.Open(name));
  ::unlink(name);
}

}  // namespace
