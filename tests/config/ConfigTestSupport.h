// Shared fixtures of the configuration file tests: the record behind the
// golden file, file helpers and a record comparison that names the first
// differing byte.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/AnsiCodec.h"
#include "device/ByteOrder.h"
#include "device/DevConfig.h"
#include "platform/IconvCodePages.h"

namespace configtest {

using dev::StoreField;

// Builds by hand the device record that the golden file stands for, and gives the tests the means
// to compare it with what saving and loading produce. Small setters fill the parts of the record,
// and MakeGoldenRecord runs them over zeroed memory so that it yields the same bytes on each call.
// FirstDifference then compares two such records byte by byte. Two pieces of process-wide state
// matter here: the code page converter, installed while static objects are initialised, and the
// file code page, which CodePageScope swaps for the length of a scope.
inline std::filesystem::path GoldenPath() { return std::filesystem::path(CONFIG_TEST_DATA_DIR) / "golden.qcf"; }

// Binary mode keeps the CR LF line ends that the golden comparison and GoldenText depend on. A
// file that cannot be opened reads as an empty string.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held, so a test can write the same path twice. No error is reported.
inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns the golden file from its second line on: the search finds the first CR LF, and the 2
// steps over those two bytes.
inline std::string GoldenText() {
  const std::string file = ReadBytes(GoldenPath());
  return file.substr(file.find("\r\n") + 2);
}

// Writes a UTF-16 name into a 32-unit field (the rest stays as it is).
inline void PutName(void* field, std::u16string_view name) {
  // Going through a byte pointer means the field needs no particular alignment. For a six-unit
  // name the units land at bytes 0 to 11 and the terminator at 12 and 13, so a 32-unit field takes
  // at most 31 units of text.
  auto* p = static_cast<std::uint8_t*>(field);
  for (std::size_t i = 0; i < name.size(); ++i) dev::StoreU16(p + 2 * i, name[i]);
  dev::StoreU16(p + 2 * name.size(), 0);
}

// The name area serves two purposes: SetKeys puts raw key bytes into it and SetMessage a UTF-16
// name. An entry therefore gets one or the other, since a second call overwrites the start of the
// first one's data.
inline std::uint8_t* Area(dev::ButtonInfo& b) {
  return reinterpret_cast<std::uint8_t*>(&b) + offsetof(dev::ButtonInfo, Name);
}

// The order is left, top, right, bottom, unlike SetTouch. The key configuration goes into one
// byte, so it must lie within 0 to 255.
inline void SetBox(dev::ButtonInfo& b, int left, int top, int right, int bottom, int keyConfig) {
  StoreField(b, &dev::ButtonInfo::Left, static_cast<std::int16_t>(left));
  StoreField(b, &dev::ButtonInfo::Top, static_cast<std::int16_t>(top));
  StoreField(b, &dev::ButtonInfo::Right, static_cast<std::int16_t>(right));
  StoreField(b, &dev::ButtonInfo::Bottom, static_cast<std::int16_t>(bottom));
  b.KeyConfig = static_cast<std::uint8_t>(keyConfig);
}

// Writes just the first three bytes of the name area; the bytes after them keep what they held,
// which is zero in a freshly cleared record.
inline void SetKeys(dev::ButtonInfo& b, int k1, int k2, int k3) {
  Area(b)[0] = static_cast<std::uint8_t>(k1);
  Area(b)[1] = static_cast<std::uint8_t>(k2);
  Area(b)[2] = static_cast<std::uint8_t>(k3);
}

// The three numbers are stored as int without narrowing, so values such as 655360 or -1 go in
// whole.
inline void SetMessage(dev::ButtonInfo& b, std::u16string_view name, int msgId, int wParam, int lParam) {
  PutName(Area(b), name);
  StoreField(b, &dev::ButtonInfo::MsgId, msgId);
  StoreField(b, &dev::ButtonInfo::WPARAM, wParam);
  StoreField(b, &dev::ButtonInfo::LPARAM, lParam);
}

// Plain ints let the tables below be written without casts. The braces fill the members by
// position, so reordering them would silently change the golden record.
struct SideHead {
  int areaId, pos, row, col, buttonWidth, buttonHeight, rectWidth, rectHeight;
  int cx, cy, hdx, hdy, vdx, vdy;
};

// Fills the head of a side and leaves its Buttons alone, so it can run before or after SetBox.
// Each cast keeps just the low bits, so the caller must stay within the field's range, such as
// -32768 to 32767 for the coordinates.
inline void SetSide(dev::ButtonRect& s, const SideHead& h) {
  using R = dev::ButtonRect;
  s.AreaId = static_cast<std::uint8_t>(h.areaId);
  s.ButtonPos = static_cast<std::uint8_t>(h.pos);
  s.ButtonRow = static_cast<std::uint8_t>(h.row);
  s.ButtonCol = static_cast<std::uint8_t>(h.col);
  StoreField(s, &R::ButtonWidth, static_cast<std::uint16_t>(h.buttonWidth));
  StoreField(s, &R::ButtonHeight, static_cast<std::uint16_t>(h.buttonHeight));
  StoreField(s, &R::RectWidth, static_cast<std::uint16_t>(h.rectWidth));
  StoreField(s, &R::RectHeight, static_cast<std::uint16_t>(h.rectHeight));
  StoreField(s, &R::TouchCoordinateX, static_cast<std::int16_t>(h.cx));
  StoreField(s, &R::TouchCoordinateY, static_cast<std::int16_t>(h.cy));
  StoreField(s, &R::TouchHorCoordinateDx, static_cast<std::int16_t>(h.hdx));
  StoreField(s, &R::TouchHorCoordinateDy, static_cast<std::int16_t>(h.hdy));
  StoreField(s, &R::TouchVerCoordinateDx, static_cast<std::int16_t>(h.vdx));
  StoreField(s, &R::TouchVerCoordinateDy, static_cast<std::int16_t>(h.vdy));
}

// Filled by position like SideHead. The first member is unsigned so that a value with the top bit
// set fits in braces without a narrowing error.
struct CalValues {
  std::uint32_t ip;
  int tuio, flash, protocol, touchRectId, monitorId, rotate;
  int mvx, mvy, mvw, mvh, vcx, vcy, vcw, vch;
  int sl, sr, st, sb;
  int cx, cy, hdx, hdy, vdx, vdy;
};

// The ports are cast to an unsigned 16-bit type, so 0x8D05 stays 36101 rather than turning
// negative. The monitor and virtual rectangles pass as full ints, while the four stretch values
// must fit a signed byte, -128 to 127.
inline void SetCal(dev::CalRect& r, const CalValues& v) {
  using C = dev::CalRect;
  StoreField(r, &C::IP, v.ip);
  StoreField(r, &C::TUIO, static_cast<std::uint16_t>(v.tuio));
  StoreField(r, &C::FLASH, static_cast<std::uint16_t>(v.flash));
  r.Protocol = static_cast<std::uint8_t>(v.protocol);
  r.TouchRectId = static_cast<std::uint8_t>(v.touchRectId);
  r.MonitorId = static_cast<std::uint8_t>(v.monitorId);
  r.MonitorRotate = static_cast<std::uint8_t>(v.rotate);
  StoreField(r, &C::MonitorVirtualX, v.mvx);
  StoreField(r, &C::MonitorVirtualY, v.mvy);
  StoreField(r, &C::MonitorVirtualWidth, v.mvw);
  StoreField(r, &C::MonitorVirtualHeight, v.mvh);
  StoreField(r, &C::VirtualCoordrdinateX, v.vcx);
  StoreField(r, &C::VirtualCoordrdinateY, v.vcy);
  StoreField(r, &C::VirtualCoordinateWidth, v.vcw);
  StoreField(r, &C::VirtualCoordinateHeight, v.vch);
  r.StretchLeft = static_cast<std::int8_t>(v.sl);
  r.StretchRight = static_cast<std::int8_t>(v.sr);
  r.StretchTop = static_cast<std::int8_t>(v.st);
  r.StretchBottom = static_cast<std::int8_t>(v.sb);
  StoreField(r, &C::TouchCoordinateX, static_cast<std::int16_t>(v.cx));
  StoreField(r, &C::TouchCoordinateY, static_cast<std::int16_t>(v.cy));
  StoreField(r, &C::TouchHorCoordinateDx, static_cast<std::int16_t>(v.hdx));
  StoreField(r, &C::TouchHorCoordinateDy, static_cast<std::int16_t>(v.hdy));
  StoreField(r, &C::TouchVerCoordinateDx, static_cast<std::int16_t>(v.vdx));
  StoreField(r, &C::TouchVerCoordinateDy, static_cast<std::int16_t>(v.vdy));
}

// Takes left, right, top, bottom: both horizontal edges come first, which differs from SetBox.
inline void SetTouch(dev::TouchRect& r, int left, int right, int top, int bottom, int maxContacts) {
  using T = dev::TouchRect;
  StoreField(r, &T::Left, static_cast<std::int16_t>(left));
  StoreField(r, &T::Right, static_cast<std::int16_t>(right));
  StoreField(r, &T::Top, static_cast<std::int16_t>(top));
  StoreField(r, &T::Bottom, static_cast<std::int16_t>(bottom));
  r.MaxContacts = static_cast<std::uint8_t>(maxContacts);
}

// The record that tests/config/data/golden.qcf was written from. Bytes that
// the file does not carry are filled with a pattern, so a reader or writer
// that touches them shows.
inline dev::DevConfig MakeGoldenRecord() {
  using D = dev::DevConfig;
  dev::DevConfig c;
  // Clears padding and unused array entries too. FirstDifference looks at every byte, so leftover
  // stack contents would show up as false differences.
  std::memset(&c, 0, sizeof c);
  PutName(reinterpret_cast<std::uint8_t*>(&c) + offsetof(D, Editor), u"Settings_V7.0.1.0624_WIN");
  StoreField(c, &D::Date, 20240305u);
  StoreField(c, &D::Time, 140709u);
  c.ReportProtocol = 1;
  c.SmoothQuality = 255;
  c.SensitivityGrade = 3;
  c.SensitivityGradeEx = 7;
  StoreField(c, &D::MaxPointSizeMM, std::uint16_t{2500});
  StoreField(c, &D::MinPointSizeMM, std::uint16_t{12});
  StoreField(c, &D::ErrorLedSumParam, std::uint16_t{300});
  StoreField(c, &D::ErrorLedGroupParam, std::uint16_t{40});
  c.ErrorAxisValueLimit = 5;
  c.MaxContactsLimit = 10;
  StoreField(c, &D::DeadContactsKillTime, std::uint16_t{16});
  // The top bit is set, so code that took the value for a signed number would show.
  StoreField(c, &D::FunSettings, 0x80500F45u);
  StoreField(c, &D::ExpandSettings, std::uint16_t{0x000A});
  StoreField(c, &D::IP, 0xC0A8010Au);
  StoreField(c, &D::TUIO, std::uint16_t{0x8D05});
  StoreField(c, &D::FLASH, std::uint16_t{3000});

  // Two entries are filled and the count says so; entries past the count stay zero.
  c.CalRectCount = 2;
  SetCal(c.CalRects[0], {0x7F000001u, 0x8D05, 0x8BB8, 69, 0, 1,    0,     -1920, 0,      1920, 1080, -1920, 0,
                         3840,        1080,   15,     -3, 0, -128, 16384, 16384, -16384, 0,    0,    16384});
  // Covers the ends of the ranges: 127 for a signed byte and -32768 and 32767 for 16-bit
  // coordinates, where the entry before it has -128.
  SetCal(c.CalRects[1], {0x0A000102u, 8080,  0x7FFF, 2, 1,  2, 3,      0,     -1080, 2560, 1440, 0, 0,
                         32767,       32767, 127,    1, -1, 2, -32768, 32767, 100,   -100, -7,   8});
  c.TouchRectCount = 2;
  SetTouch(c.TouchRects[0], 0, 16383, 0, 16383, 10);
  // Edges need not be ordered: here bottom lies far below top, and the values must still come back
  // as they are.
  SetTouch(c.TouchRects[1], -100, 32767, 200, -32768, 255);

  c.ButtonRectCount = 4;
  dev::ButtonRect* s = c.ButtonRects;
  // Row times column gives the number of entries filled for each side: 1 x 3 = 3 here, then 2 x 1
  // = 2, 0 x 5 = 0 and 1 x 2 = 2.
  SetSide(s[0], {0, 0, 1, 3, 60, 50, 80, 600, 10, 20, -30, 40, 50, -60});
  SetBox(s[0].Buttons[0], 0, 0, 60, 50, 0x11);
  SetKeys(s[0].Buttons[0], 67, 0, 0);
  // In this record a KeyConfig whose low hex digit is 1 goes with key bytes, and one ending in 2,
  // 4 or 6 with a name.
  SetBox(s[0].Buttons[1], 0, 50, 60, 100, 0xF1);
  SetKeys(s[0].Buttons[1], 17, 18, 46);
  SetBox(s[0].Buttons[2], 0, 100, 60, 150, 0x02);
  SetMessage(s[0].Buttons[2], u"Caf\u00E9", 0, 1, -1);
  SetSide(s[1], {1, 1, 2, 1, 90, 40, 1000, 70, 0, -1, 32767, 0, 0, -32768});
  SetBox(s[1].Buttons[0], 100, 0, 190, 40, 0x04);
  // The ampersand and angle brackets have to be escaped in XML, so this name tests both directions
  // of that.
  SetMessage(s[1].Buttons[0], u"Notes & <Tools>", 273, 40001, 0);
  SetBox(s[1].Buttons[1], 190, 0, 280, 40, 0x00);
  // Zero rows with five columns make a side without buttons, which must still keep its own head
  // values.
  SetSide(s[2], {2, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  SetSide(s[3], {3, 3, 1, 2, 120, 45, 240, 45, 1, 2, 3, 4, 5, 6});
  SetBox(s[3].Buttons[0], 0, 0, 120, 45, 0xA1);
  SetKeys(s[3].Buttons[0], 68, 0, 0);
  SetBox(s[3].Buttons[1], 120, 0, 240, 45, 0x06);
  SetMessage(s[3].Buttons[1], u"Volume", 0, 0, 655360);

  // Not in the file.
  c.Reserved94[0] = 0x94;
  c.Reserved94[1] = 0x95;
  c.Reserved2315 = 0x23;
  // The cast wraps at 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, the pattern repeats only
  // after 256 bytes, which makes shifted data visible.
  for (std::size_t i = 0; i < dev::kConfigBackupSize; ++i) c.ConfigBackup[i] = static_cast<std::uint8_t>(i * 7);
  StoreField(c, &D::ConfigBackupLength, std::uint16_t{1234});
  c.Reserved15726[0] = 0xAB;
  c.Reserved15726[1] = 0xCD;
  return c;
}

// "" when equal, else the offset of the first differing byte.
inline std::string FirstDifference(const dev::DevConfig& a, const dev::DevConfig& b) {
  // Compares raw memory, padding included, so both records must come from fully initialised bytes.
  const auto* pa = reinterpret_cast<const std::uint8_t*>(&a);
  const auto* pb = reinterpret_cast<const std::uint8_t*>(&b);
  for (std::size_t i = 0; i < sizeof(dev::DevConfig); ++i) {
    if (pa[i] != pb[i]) {
      return "first difference at byte " + std::to_string(i) + ": " + std::to_string(pa[i]) + " vs " +
             std::to_string(pb[i]);
    }
  }
  return "";
}

// The core converts code pages through what it is handed; the tests hand it
// the platform's iconv converter before any test runs, as the program does.
inline const bool kIconvCodePagesSet = (config::SetCodePageConverter(&plat::IconvCodePages()), true);

// Sets the file code page for one test and puts the previous one back.
class CodePageScope {
 public:
  // The old page is read in the initialiser, before the body sets the new one; the other way round
  // the old page would be lost.
  explicit CodePageScope(config::CodePage page) : old_(config::FileCodePage()) { config::SetFileCodePage(page); }
  // Runs on early exits as well, such as a failed ASSERT, so the page does not leak into the next
  // test. Nested scopes unwind in reverse order.
  ~CodePageScope() { config::SetFileCodePage(old_); }
  // A copy would put the old page back a second time, possibly after someone else had set another.
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

 private:
  config::CodePage old_;
};

}  // namespace configtest
