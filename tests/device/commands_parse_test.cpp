// Touch-point replies parsed from hand-written reports, and the commands'
// behaviour on a device that is not open.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DeviceIds.h"
#include "device/HidDevice.h"
#include "support/ManualClock.h"
#include "support/ScriptedPort.h"

namespace {

using namespace dev;
using testsupport::ManualClock;
using testsupport::Report;
using testsupport::ScriptedPort;

// A 64-byte report from hex text ("D1 B0 0C ..."), the rest zero.
Report FromHex(const std::string& hex) {
  Report r{};
  std::size_t n = 0;
  // The step is 1 for a space and 2 for a byte, so the loop header has none. It ends when the
  // report is full or fewer than two characters remain.
  for (std::size_t i = 0; i + 1 < hex.size() && n < r.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    r[n++] = static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return r;
}

// Holds the parse result together with the storage its list points into. A copy of this struct
// would still point into the original's storage, so it is passed around by unique_ptr.
struct Parsed {
  bool ok = false;
  TouchPointList list{};
  std::vector<TouchPoint> storage = std::vector<TouchPoint>(42);
  std::vector<TouchPoint> Points() const {
    std::vector<TouchPoint> out;
    // Follows the links from head and copies each point, which gives the tests list order rather
    // than storage order.
    for (const TouchPoint* p = list.head; p; p = p->next) out.push_back(*p);
    return out;
  }
};

std::unique_ptr<Parsed> Parse(const Report& r, std::size_t storagePoints = 42) {
  auto p = std::make_unique<Parsed>();
  p->list.storage = p->storage.data();
  // The size is in bytes, not points, and has to fit 16 bits.
  p->list.storageSize = static_cast<std::uint16_t>(storagePoints * sizeof(TouchPoint));
  p->list.head = &p->storage[0];  // must be emptied by the parse
  // The leading D1 is skipped, so the parser sees the format byte first and at most 63 bytes.
  p->ok = ParseTouchPoints(r.data() + 1, r.size() - 1, p->list);
  return p;
}

// Short format, count 12 but room for 9; range X 0x8000, range Y 4000.
const Report kShortTwelve = FromHex(
    "D1 B0 0C 00 80 A0 0F"
    " 01 01 00 01 10 00  02 01 00 02 20 00  03 01 00 03 30 00"
    " 04 01 00 04 40 00  05 01 00 05 50 00  06 01 00 06 60 00"
    " 07 01 00 07 70 00  08 02 00 08 80 00  09 01 00 09 90 00");

// Long format, count 7 but room for 5; A = -2, B = 300, ranges 0x7FFF, 0x1000.
const Report kLongSeven = FromHex(
    "D1 B1 07 FE FF 2C 01 FF 7F 00 10"
    " 01 01 10 00 20 00 FF FF 03 00"
    " 02 00 11 00 21 00 04 00 05 00"
    " 03 02 12 00 22 00 00 80 02 00"
    " 04 00 13 00 23 00 10 00 10 00"
    " 05 01 14 00 24 00 01 00 01 00");

// The count byte says 12, but after the 7-byte head 57 of the 64 bytes remain, and at 6 bytes a
// point only 9 fit. Each point is put in front of the list, hence the reverse order.
TEST(ParseTouchPoints, ShortFormatStopsAtNineInReverseOrder) {
  const auto p = Parse(kShortTwelve);
  ASSERT_TRUE(p->ok);
  const auto pts = p->Points();
  ASSERT_EQ(pts.size(), 9u);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const std::uint8_t id = static_cast<std::uint8_t>(9 - i);  // last in the reply comes first
    EXPECT_EQ(pts[i].id, id);
    EXPECT_EQ(pts[i].x, id * 0x100);
    EXPECT_EQ(pts[i].y, id * 0x10);
    EXPECT_EQ(pts[i].area, 0);
    EXPECT_EQ(pts[i].width, 0);
  }
  // Index 1 is the point with id 8, the only one whose status byte is 2.
  EXPECT_EQ(pts[1].status, 2);
  EXPECT_EQ(p->list.rangeX, 0x8000);
  EXPECT_EQ(p->list.rangeY, 4000);
  // The ranges are kept unsigned, while the two values come from the same bytes read as signed and
  // divided by 4: 0x8000 is -32768 and gives -8192, and 4000 gives 1000.
  EXPECT_EQ(p->list.valueA, -8192);
  EXPECT_EQ(p->list.valueB, 1000);
}

// The long head takes 11 bytes and each point 10, so the remaining 53 bytes hold 5 points although
// the count says 7. Here the two signed values are sent in the reply and not derived from the
// ranges.
TEST(ParseTouchPoints, LongFormatStopsAtFiveWithSignedAreas) {
  const auto p = Parse(kLongSeven);
  ASSERT_TRUE(p->ok);
  const auto pts = p->Points();
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(p->list.valueA, -2);
  EXPECT_EQ(p->list.valueB, 300);
  EXPECT_EQ(p->list.rangeX, 0x7FFF);
  EXPECT_EQ(p->list.rangeY, 0x1000);
  // Area is width times height, both read as signed 16-bit numbers. Point 3 has 0x8000 and 2,
  // which gives -65536 and needs 32 bits; point 1 has 0xFFFF and 3, which gives -3.
  const std::int32_t areas[] = {1, 256, 2 * -32768, 20, -3};  // reverse order
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pts[i].id, 5 - i);
    EXPECT_EQ(pts[i].x, 0x14 - i);
    EXPECT_EQ(pts[i].y, 0x24 - i);
    EXPECT_EQ(pts[i].area, areas[i]) << i;
  }
  // The stored width stays unsigned even though the area took it as -1.
  EXPECT_EQ(pts[4].width, 0xFFFF);
  EXPECT_EQ(pts[4].height, 3);
}

// Guards against replacing the division with a right shift, which would round down: -1 would
// become -1 instead of 0, and -5 would become -2 instead of -1.
TEST(ParseTouchPoints, RangesDivideTowardZero) {
  struct Case {
    const char* hex;
    std::int32_t a, b;
  } cases[] = {
      {"D1 B0 00 FF FF FD FF", 0, 0},    // -1 / 4, -3 / 4
      {"D1 B0 00 FB FF FC FF", -1, -1},  // -5 / 4, -4 / 4
      {"D1 B0 00 FF 7F 07 00", 8191, 1},
  };
  for (const Case& c : cases) {
    const auto p = Parse(FromHex(c.hex));
    ASSERT_TRUE(p->ok) << c.hex;
    EXPECT_EQ(p->list.valueA, c.a) << c.hex;
    EXPECT_EQ(p->list.valueB, c.b) << c.hex;
    // The count is 0, so the head that Parse set beforehand must have been cleared.
    EXPECT_EQ(p->list.head, nullptr);
  }
}

// Full storage is not an error. The first two points of the reply are kept, ids 1 and 2, and come
// out as 2, 1; with no storage at all the parse still succeeds with an empty list.
TEST(ParseTouchPoints, SmallStorageStopsEarly) {
  const auto p = Parse(kShortTwelve, 2);
  ASSERT_TRUE(p->ok);
  const auto pts = p->Points();
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].id, 2);
  EXPECT_EQ(pts[1].id, 1);
  const auto none = Parse(kShortTwelve, 0);
  EXPECT_TRUE(none->ok);
  EXPECT_EQ(none->list.head, nullptr);
}

// Neighbours of the two known formats B0 and B1 are refused, and the head set beforehand is
// cleared on this path as well.
TEST(ParseTouchPoints, UnknownFormatIsRefusedWithEmptyList) {
  for (const char* hex : {"D1 B2 01 00 10 00 10 01 01 00 01 00 01", "D1 00", "D1 AF 03"}) {
    const auto p = Parse(FromHex(hex));
    EXPECT_FALSE(p->ok) << hex;
    EXPECT_EQ(p->list.head, nullptr) << hex;
  }
}

TEST(ParseTouchPoints, ShortReplyBufferReadsNoFurther) {
  // Only the head and one whole point lie inside the 13 bytes given.
  TouchPointList list{};
  TouchPoint storage[9];
  list.storage = storage;
  // Nine points would fit here, so only the reply length limits the parse.
  list.storageSize = sizeof storage;
  // 12 bytes after the D1 are the 6-byte head and one 6-byte point.
  EXPECT_TRUE(ParseTouchPoints(kShortTwelve.data() + 1, 12, list));
  ASSERT_NE(list.head, nullptr);
  EXPECT_EQ(list.head->id, 1);
  EXPECT_EQ(list.head->next, nullptr);
  // One byte less than the head needs, so the reply is refused.
  EXPECT_FALSE(ParseTouchPoints(kShortTwelve.data() + 1, 5, list));
}

// Interface paths in the shape discovery builds them.
std::u16string PathOf(const std::string& ids, const std::string& tail) {
  const std::string s = "vid_" + ids + tail;
  return std::u16string(s.begin(), s.end());
}

// Open returns 0 when a port was obtained and 1 otherwise. The kind is stored either way, as the
// driver touch case shows: it is recognised but refused before the factory is asked.
TEST(HidDeviceOpen, ClassifiesStoresKindAndOpensThroughTheFactory) {
  struct Case {
    std::u16string path;
    InterfaceKind kind;
    int result;
    bool factoryCalled;
  };
  const std::string main = std::string(ids::kMainVendorText) + "&pid_" + ids::kMainProductText;
  const std::string bulk = std::string(ids::kThirdVendorText) + "&pid_" + ids::kBulkProductText;
  const Case cases[] = {
      {PathOf(main, "&mi_00#hidraw0"), IfaceHidCommand, 0, true},
      {PathOf(bulk, "&mi_00#hidraw1"), IfaceBulkCommand, 0, true},
      {PathOf(bulk, "&mi_01#hidraw2"), IfaceDriverTouch, 1, false},
      {u"vid_0000&pid_0000&mi_00#hidraw3", IfaceNone, 1, false},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    HidDevice dev(clock, clock);
    // Stays empty unless the factory runs, so it shows both whether it was called and with which
    // node.
    std::filesystem::path asked;
    dev.SetPortFactory([&](const std::filesystem::path& node) -> std::unique_ptr<ReportPort> {
      asked = node;
      return std::make_unique<ScriptedPort>();
    });
    // Open lowers the path in place, so it needs a writable copy of the table's text.
    std::u16string path = c.path;
    EXPECT_EQ(dev.Open("/dev/hidraw9", path.data()), c.result);
    EXPECT_EQ(dev.Kind(), c.kind);
    EXPECT_EQ(dev.HasPort(), c.result == 0);
    EXPECT_EQ(!asked.empty(), c.factoryCalled);
    if (c.factoryCalled) {
      EXPECT_EQ(asked, "/dev/hidraw9");
    }
  }
}

TEST(HidDeviceOpen, LowerCasesThePathAndFailsWithoutAPort) {
  ManualClock clock;
  HidDevice dev(clock, clock);
  std::string s = std::string("VID_") + ids::kMainVendorText + "&PID_" + ids::kMainProductText + "&MI_00#HIDRAW0";
  // The cast is needed because toupper is undefined for negative char values.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::u16string path(s.begin(), s.end());
  // Classification comes before the port is looked for, so the kind is set and the path lowered
  // although Open fails.
  EXPECT_EQ(dev.Open("/dev/hidraw0", path.data()), 1);  // no factory
  EXPECT_EQ(dev.Kind(), IfaceHidCommand);
  EXPECT_EQ(path.find(u'V'), std::u16string::npos);
  // A factory that returns null counts as a failed open, and no port is kept.
  dev.SetPortFactory([](const std::filesystem::path&) { return std::unique_ptr<ReportPort>(); });
  EXPECT_EQ(dev.Open("/dev/hidraw0", path.data()), 1);
  EXPECT_FALSE(dev.HasPort());
  // A null path fails as well and resets the kind left by the earlier calls.
  EXPECT_EQ(dev.Open("/dev/hidraw0", nullptr), 1);
  EXPECT_EQ(dev.Kind(), IfaceNone);
}

TEST(HidDeviceClosed, EveryCommandAnswersNotOpenWithoutTouchingThePort) {
  ManualClock clock;
  HidDevice dev(clock, clock);
  auto port = std::make_unique<ScriptedPort>();
  // Ownership goes to the device, so this pointer is valid only until the device drops the port.
  ScriptedPort* p = port.get();
  dev.AttachPort(std::move(port), IfaceNone);  // a stale port of a device that was closed
  std::size_t writes = 0;                      // counted outside: the restart frees the port
  p->onWrite = [&writes](const Report&, ScriptedPort&) { ++writes; };
  std::vector<std::uint8_t> image(2048, 0x5A);
  DevInfo info;
  DevConfig cfg;
  std::int32_t size = 0;
  DevStatus status;
  std::uint8_t data[64];
  FrameData frame{};
  frame.data = data;
  frame.capacity = sizeof data;
  TouchPointList list{};
  std::uint16_t detail = 0;
  EXPECT_EQ(dev.GetDevInfo(info), ResNotOpen);
  EXPECT_EQ(dev.GetDevConfig(cfg), ResNotOpen);
  EXPECT_EQ(dev.GetScanPattern(nullptr, size), ResNotOpen);
  EXPECT_EQ(dev.GetDevStatus(&status, size), ResNotOpen);
  EXPECT_EQ(dev.GetFrameData(frame), ResNotOpen);
  EXPECT_EQ(dev.GetTouchPoints(list), ResNotOpen);
  EXPECT_EQ(dev.SetDevConfig(cfg), ResNotOpen);
  // The setters get ordinary arguments, so the closed state is the reason for the refusal.
  EXPECT_EQ(dev.SetShortSettings(ShortSettings{}), ResNotOpen);
  EXPECT_EQ(dev.SetScanPattern(image.data(), 100), ResNotOpen);
  EXPECT_EQ(dev.SetMode(ModeNormal), ResNotOpen);
  EXPECT_EQ(dev.InitSsp(&detail), ResNotOpen);
  // InitSsp fills in its detail value even when it is refused for a closed device.
  EXPECT_EQ(detail, 0xE003);
  // The length check comes first, even on a closed device.
  EXPECT_EQ(dev.WriteFirmware(image.data(), 1023), ResBadImage);
  // 1024 bytes pass the length check that 1023 failed, so the open check is reached.
  EXPECT_EQ(dev.WriteFirmware(image.data(), 1024), ResNotOpen);
  // These two checks have to stay before Restart, which frees the port and leaves p dangling.
  // Afterwards only the outside counter can be read.
  EXPECT_TRUE(p->writeTimeouts.empty());
  EXPECT_TRUE(p->readTimeouts.empty());
  dev.Restart(RebootPlain);
  EXPECT_EQ(writes, 0u);
  EXPECT_FALSE(dev.HasPort());
}

// A removal marks the device while a page's worker may still be between two
// commands: its next commands must not reach the frame, and the mark must
// outlive them, where a plain cancel is cleared by the next command.
TEST(HidDeviceRemoved, TheMarkOutlivesCommandsAndNothingMoreIsWritten) {
  ManualClock clock;
  HidDevice dev(clock, clock);
  auto port = std::make_unique<ScriptedPort>();
  ScriptedPort* p = port.get();
  dev.AttachPort(std::move(port), IfaceHidCommand);
  std::size_t writes = 0;
  p->onWrite = [&writes](const Report&, ScriptedPort&) { ++writes; };

  // Unlike the closed device above, the kind stays IfaceHidCommand, so the mark alone must hold
  // the commands back.
  dev.MarkRemoved();
  DevInfo info;
  DevConfig cfg;
  std::int32_t size = 0;
  DevStatus status;
  // Only failure is required, not a particular result code.
  EXPECT_NE(dev.GetDevInfo(info), ResOk);
  EXPECT_NE(dev.GetDevConfig(cfg), ResOk);
  EXPECT_NE(dev.GetScanPattern(nullptr, size), ResOk);
  // Gives GetDevStatus the size of a whole record, so that a wrong size is not what makes it fail.
  size = static_cast<std::int32_t>(sizeof status);
  EXPECT_NE(dev.GetDevStatus(&status, size), ResOk);
  EXPECT_NE(dev.SetShortSettings(ShortSettings{}), ResOk);
  EXPECT_NE(dev.SetMode(ModeNormal), ResOk);
  dev.Restart(RebootPlain);
  EXPECT_EQ(writes, 0u);
  // Still set after seven calls, none of which cleared it.
  EXPECT_TRUE(dev.Removed());

  // A plain cancel belongs to one command: the next one clears it and writes.
  HidDevice other(clock, clock);
  auto port2 = std::make_unique<ScriptedPort>();
  std::size_t writes2 = 0;
  port2->onWrite = [&writes2](const Report&, ScriptedPort&) { ++writes2; };
  other.AttachPort(std::move(port2), IfaceHidCommand);
  // Set before the command starts, which is the point at which a plain cancel is forgotten.
  other.SetCancel();
  (void)other.GetDevInfo(info);
  EXPECT_FALSE(other.Cancelled());
  // The one write proves that the command went ahead despite the earlier cancel.
  EXPECT_EQ(writes2, 1u);
}

}  // namespace
