// The QCF document: writer bytes against the hand-written golden file, the
// reader's rules and refusals, merging, and a round trip over random records.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "ConfigTestSupport.h"
#include "config/ConfigXml.h"
#include "device/ByteOrder.h"

namespace {

using configtest::FirstDifference;
using configtest::MakeGoldenRecord;
using dev::DevConfig;
using dev::LoadField;
using dev::StoreField;

// Writes the record into a fresh document and returns its printed bytes. Names depend on the
// current code page, so a test that compares them byte for byte sets the page first.
std::string Print(const DevConfig& cfg, bool withComment) {
  TiXmlDocument doc;
  config::WriteConfigXml(cfg, doc, withComment);
  return config::PrintConfigDocument(doc);
}

// Parses and reads in one step. A document that is not well-formed fails the test by itself, so a
// typing error in a test document cannot pass for a refusal by ReadConfigXml.
bool Read(const std::string& text, DevConfig& cfg) {
  TiXmlDocument doc;
  if (!config::ParseConfigDocument(text, doc)) {
    ADD_FAILURE() << "not well-formed: " << text;
    return false;
  }
  return config::ReadConfigXml(cfg, doc);
}

TEST(ConfigXmlWriter, GoldenRecordGivesTheGoldenFileByteForByte) {
  configtest::CodePageScope page(config::CodePage::Western);
  const std::string golden = configtest::ReadBytes(configtest::GoldenPath());
  // Stops early with a clear message when no golden bytes were read, instead of reporting the
  // whole document as a difference.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(Print(MakeGoldenRecord(), true), golden);
}

// With no touch rectangles the writer still emits one element, with Id 255. The reader skips that
// Id and therefore arrives at a count of 0. The rectangles already stored in the target keep their
// contents, which is why the record that was written and the one read back agree.
TEST(ConfigXmlWriter, EmptyTouchTableGetsOnePlaceholderThatReadsBackAsNothing) {
  DevConfig cfg = MakeGoldenRecord();
  cfg.TouchRectCount = 0;
  const std::string text = Print(cfg, false);
  const std::string expected =
      "    <TouchRectInfo Count=\"0\">\r\n"
      "        <TouchRect Id=\"255\">\r\n"
      "            <Left Value=\"0\" />\r\n"
      "            <Right Value=\"0\" />\r\n"
      "            <Top Value=\"0\" />\r\n"
      "            <Bottom Value=\"0\" />\r\n"
      "            <MaxContacts Value=\"0\" />\r\n"
      "        </TouchRect>\r\n"
      "    </TouchRectInfo>\r\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;

  DevConfig back = MakeGoldenRecord();
  ASSERT_TRUE(Read(text, back));
  EXPECT_EQ(back.TouchRectCount, 0);
  EXPECT_EQ(FirstDifference(back, cfg), "");
}

// Unlike the touch table, these two get no placeholder. Each search string includes the start of
// the following line, so it matches only if the element closes itself and nothing stands between
// it and its neighbour.
TEST(ConfigXmlWriter, EmptyCalibrationAndIconTablesHaveNoChildren) {
  DevConfig cfg = MakeGoldenRecord();
  cfg.CalRectCount = 0;
  cfg.ButtonRectCount = 0;
  const std::string text = Print(cfg, false);
  EXPECT_NE(text.find("    <CalRectInfo Count=\"0\" />\r\n    <TouchRectInfo"), std::string::npos);
  EXPECT_NE(text.find("    <ButtonRectInfo Count=\"0\" />\r\n</QaloConfigFile>\r\n"), std::string::npos);
}

// Counts occurrences by searching again one character after each hit, so overlapping matches would
// count too.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The writer must not trust the counts in the record, since they decide how far it walks through
// fixed tables. 200 and 255 rectangles become 32, and 9 sides become 4. The printed Count has to
// be the clamped one as well, because the reader refuses a CalRectInfo count of 33.
TEST(ConfigXmlWriter, CorruptedCountsAreClampedAndTheDocumentStillReads) {
  DevConfig cfg = MakeGoldenRecord();
  cfg.CalRectCount = 200;
  cfg.TouchRectCount = 255;
  cfg.ButtonRectCount = 9;
  for (auto& side : cfg.ButtonRects) {
    // Rows times columns gives 65025 entries, far beyond the 32 slots of a side, so each side is
    // cut to 32 and the document holds 128.
    side.ButtonRow = 255;
    side.ButtonCol = 255;
  }
  const std::string text = Print(cfg, false);
  EXPECT_NE(text.find("<CalRectInfo Count=\"32\">"), std::string::npos);
  EXPECT_NE(text.find("<TouchRectInfo Count=\"32\">"), std::string::npos);
  EXPECT_NE(text.find("<ButtonRectInfo Count=\"4\">"), std::string::npos);
  // The blank before Id keeps the enclosing CalRectInfo tag out of the count.
  EXPECT_EQ(CountOf(text, "<CalRect Id="), 32);
  EXPECT_EQ(CountOf(text, "<TouchRect Id="), 32);
  EXPECT_EQ(CountOf(text, "<ButtonRect Id="), 4);
  EXPECT_EQ(CountOf(text, "<ButtonInfo Id="), 4 * 32);

  DevConfig back = MakeGoldenRecord();
  EXPECT_TRUE(Read(text, back));
  EXPECT_EQ(back.CalRectCount, 32);
  EXPECT_EQ(back.TouchRectCount, 32);
  EXPECT_EQ(back.ButtonRectCount, 4);
}

// Fills both name fields to the last unit, leaving no terminator to stop at. The writer has to
// stop by itself after 31 units, the longest name that leaves room for a terminating 0.
TEST(ConfigXmlWriter, UnterminatedNamesAreCutAt31Units) {
  DevConfig cfg = MakeGoldenRecord();
  auto* editor = reinterpret_cast<std::uint8_t*>(&cfg) + offsetof(DevConfig, Editor);
  // Entry 2 of side 0 is a broadcast entry in the golden record, so its name is printed as
  // MsgName.
  auto* name = configtest::Area(cfg.ButtonRects[0].Buttons[2]);
  // The units are stored through byte pointers, two bytes apart, because the name areas are
  // addressed as raw bytes of the record.
  for (std::size_t i = 0; i < dev::kNameUnits; ++i) {
    dev::StoreU16(editor + 2 * i, u'E');
    dev::StoreU16(name + 2 * i, u'N');
  }
  const std::string text = Print(cfg, false);
  EXPECT_NE(text.find("<Editor Value=\"" + std::string(31, 'E') + "\" />"), std::string::npos);
  EXPECT_NE(text.find("MsgName=\"" + std::string(31, 'N') + "\" "), std::string::npos);
}

// ---- reader

struct ReadCase {
  // Shown as the trace when the case fails.
  const char* what;
  std::string document;
  // The result ReadConfigXml must return. The record is compared with the expected one in either
  // case.
  bool ok;
  std::function<void(DevConfig&)> change;  // applied to the golden record: the expected result
};

// The root decides which rules apply. Key modifiers are read only below it, while the older switch
// elements still work under it as long as FunSettings is absent.
std::string Root(const std::string& inner) { return "<QaloConfigFile>" + inner + "</QaloConfigFile>"; }

void SetFun(DevConfig& c, std::uint32_t v) { StoreField(c, &DevConfig::FunSettings, v); }
std::uint32_t Fun(const DevConfig& c) { return LoadField(c, &DevConfig::FunSettings); }
void SetExpand(DevConfig& c, std::uint16_t v) { StoreField(c, &DevConfig::ExpandSettings, v); }
std::uint16_t Expand(const DevConfig& c) { return LoadField(c, &DevConfig::ExpandSettings); }

// The coordinates a ButtonInfo must have, matching SetBox(..., 1, 2, 3, 4, ...) in the expected
// records. The trailing blank lets further attributes be appended directly.
const char kBox[] = R"(Left="1" Top="2" Right="3" Bottom="4" )";

// Each case pairs a document with the change it should make to the golden record, whose
// FunSettings is 0x80500F45 and whose ExpandSettings is 0x000A. Expected words follow from these
// two values, so a change to the golden record has to be carried over here.
std::vector<ReadCase> RuleCases() {
  // The lambdas capture this by value because they run after the function has returned.
  const std::uint32_t fun = 0x80500F45u;
  return {
      {"only ReportProtocol changes only that byte", "<QaloConfigFile><ReportProtocol Value=\"3\"/></QaloConfigFile>",
       true, [](DevConfig& c) { c.ReportProtocol = 3; }},
      {"simple values are stored truncated to their width",
       "<QaloConfigFile><SmoothQuality Value=\"257\"/><MaxPointSizeMM Value=\"-1\"/></QaloConfigFile>", true,
       [](DevConfig& c) {
         // 257 is 0x101, and only the low byte 0x01 fits. In the 16-bit field below, -1 becomes
         // 0xFFFF. Neither value is refused.
         c.SmoothQuality = 1;
         StoreField(c, &DevConfig::MaxPointSizeMM, std::uint16_t{0xFFFF});
       }},
      {"FunSettings child: 0 clears, 1 sets, 2 clears, name does not matter",
       R"(<QaloConfigFile><FunSettings><CalCoord Id="11" Switch="0"/><Palm Id="1" Switch="1"/><X Id="20" Switch="2"/></FunSettings></QaloConfigFile>)",
       true, [fun](DevConfig& c) { SetFun(c, (fun & ~(1u << 11) & ~(1u << 20)) | (1u << 1)); }},
      {"FunSettings Hex then children",
       R"(<QaloConfigFile><FunSettings Hex="00000001"><A Id="11" Switch="1"/></FunSettings></QaloConfigFile>)", true,
       [](DevConfig& c) { SetFun(c, 0x801); }},
      {"FunSettings bit is Id mod 32",
       R"(<QaloConfigFile><FunSettings Hex="0"><A Id="33" Switch="1"/></FunSettings></QaloConfigFile>)", true,
       [](DevConfig& c) { SetFun(c, 0x2); }},
      {"Hex with 0x prefix and blanks", R"(<QaloConfigFile><FunSettings Hex=" 0x1F"/></QaloConfigFile>)", true,
       [](DevConfig& c) { SetFun(c, 0x1F); }},
      {"Hex without a digit keeps the word", R"(<QaloConfigFile><FunSettings Hex="zz"/></QaloConfigFile>)", true,
       [](DevConfig&) {}},
      {"ExpandSettings child: 0 clears, 1 sets, 2 clears",
       R"(<QaloConfigFile><ExpandSettings><a Id="1" Switch="0"/><b Id="0" Switch="1"/><c Id="3" Switch="2"/></ExpandSettings></QaloConfigFile>)",
       true, [](DevConfig& c) { SetExpand(c, 0x1); }},
      {"ExpandSettings Id 16-31 changes nothing, Hex keeps 16 bits",
       R"(<QaloConfigFile><ExpandSettings Hex="12345"><a Id="16" Switch="1"/><b Id="31" Switch="0"/></ExpandSettings></QaloConfigFile>)",
       true, [](DevConfig& c) { SetExpand(c, 0x2345); }},
      {"older bits: 0 clears, 1 sets, 2 keeps",
       R"(<CalCoord Switch="0"/><Mouse Switch="1"/><Palm Switch="2"/><AxisMask Switch="7"/>)", true,
       [fun](DevConfig& c) { SetFun(c, (fun & ~(1u << 11)) | (1u << 1)); }},
      {"older bits also under the root when FunSettings is absent", Root(R"(<CalCoord Switch="0"/>)"), true,
       [fun](DevConfig& c) { SetFun(c, fun & ~(1u << 11)); }},
      {"older RButton clears FunSettings bit 0 and ExpandSettings bit 1", R"(<RButton Switch="0"/>)", true,
       [fun](DevConfig& c) {
         // One element acts on two words: bit 0 goes from FunSettings, and bit 1 from
         // ExpandSettings, which takes 0x000A to 0x0008.
         SetFun(c, fun & ~1u);
         SetExpand(c, 0x8);
       }},
      {"older LButton sets ExpandSettings bit 0, LUP is no older element", R"(<LButton Switch="1"/><LUP Switch="0"/>)",
       true, [](DevConfig& c) { SetExpand(c, 0xB); }},
      {"TUIO Port 40000 Switch 1 gives 0x9C40, IP read as dotted text",
       R"(<QaloConfigFile><TUIO Switch="1" IP="10.1.2.3" Port="40000"/></QaloConfigFile>)", true,
       [](DevConfig& c) {
         // The switch is bit 15 of the same word as the port. 40000 is 0x9C40 and already has that
         // bit, so Switch 1 leaves the number as it is.
         StoreField(c, &DevConfig::TUIO, std::uint16_t{0x9C40});
         // The first number of the dotted address goes into the highest byte.
         StoreField(c, &DevConfig::IP, 0x0A010203u);
       }},
      {"TUIO Switch 0 clears, unreadable IP gives 0",
       R"(<QaloConfigFile><TUIO Switch="0" IP="router" Port="1"/></QaloConfigFile>)", true,
       [](DevConfig& c) {
         // Clearing bit 15 leaves the bare port. An address that is not dotted text is stored as 0
         // and does not cause a refusal.
         StoreField(c, &DevConfig::TUIO, std::uint16_t{1});
         StoreField(c, &DevConfig::IP, 0u);
       }},
      {"TUIO Switch 2 keeps the switch, no IP keeps the address",
       R"(<QaloConfigFile><TUIO Switch="2" Port="5"/></QaloConfigFile>)", true,
       [](DevConfig& c) { StoreField(c, &DevConfig::TUIO, std::uint16_t{0x8005}); }},
      {"FLASH Switch 1 sets, 0 clears, 2 keeps", R"(<QaloConfigFile><FLASH Switch="1" Port="-1"/></QaloConfigFile>)",
       true, [](DevConfig& c) { StoreField(c, &DevConfig::FLASH, std::uint16_t{0xFFFF}); }},
      {"FLASH Switch 2 keeps", R"(<QaloConfigFile><FLASH Switch="2" Port="7"/></QaloConfigFile>)", true,
       [](DevConfig& c) { StoreField(c, &DevConfig::FLASH, std::uint16_t{7}); }},
      {"CalRect TUIO Switch 2 and FLASH Switch 0 clear, 1 sets",
       R"(<QaloConfigFile><CalRectInfo Count="3"><CalRect Id="0"><TUIO Switch="2" Port="3333"/><FLASH Switch="0" Port="3000"/></CalRect><CalRect Id="1"><TUIO Switch="1" IP="1.2.3.4" Port="8080"/><Protocol Value="9"/></CalRect></CalRectInfo></QaloConfigFile>)",
       true,
       [](DevConfig& c) {
         // This count comes from the Count attribute, although the document has only two CalRect
         // elements.
         c.CalRectCount = 3;
         // Inside a CalRect, Switch 2 clears bit 15, while the TUIO element directly under the
         // root would keep it. The rectangle has no IP attribute, so its address stays.
         StoreField(c.CalRects[0], &dev::CalRect::TUIO, std::uint16_t{3333});
         StoreField(c.CalRects[0], &dev::CalRect::FLASH, std::uint16_t{3000});
         // 8080 is 0x1F90, and with the switch bit the word becomes 0x9F90.
         StoreField(c.CalRects[1], &dev::CalRect::TUIO, std::uint16_t{0x8000 | 8080});
         StoreField(c.CalRects[1], &dev::CalRect::IP, 0x01020304u);
         c.CalRects[1].Protocol = 9;
       }},
      {"touch rectangles are re-indexed, 255 skipped",
       R"(<QaloConfigFile><TouchRectInfo Count="9"><TouchRect Id="5"><Left Value="5"/></TouchRect><TouchRect Id="255"><Left Value="99"/></TouchRect><TouchRect Id="2"><Top Value="2"/></TouchRect></TouchRectInfo></QaloConfigFile>)",
       true,
       [](DevConfig& c) {
         // Here the Count of 9 is ignored and the stored rectangles are counted. Of three
         // elements, the one with Id 255 is skipped, which leaves 2.
         c.TouchRectCount = 2;
         // Id 5 lands in slot 0 and Id 2 in slot 1: the order in the document decides, not the Id.
         // Edges that are not mentioned keep their old values.
         StoreField(c.TouchRects[0], &dev::TouchRect::Left, std::int16_t{5});
         StoreField(c.TouchRects[1], &dev::TouchRect::Top, std::int16_t{2});
       }},
      {"key entry: modifiers 1 set, 0 clear, other values and text keep; name area cleared",
       Root(
           R"(<ButtonRectInfo Count="4"><ButtonRect Id="0"><ButtonInfo Id="2" )" + std::string(kBox) +
           R"(KeyConfig="65" CTRL="1" ALT="0" SHIFT="x" WIN="2" Key1="7" Key2="8" Key3="265"/></ButtonRect></ButtonRectInfo>)"),
       true,
       [](DevConfig& c) {
         dev::ButtonInfo& b = c.ButtonRects[0].Buttons[2];
         // The entry held a name before. Keys use the same area, so it must be cleared first and
         // the keys set afterwards.
         std::memset(configtest::Area(b), 0, 64);
         // KeyConfig 65 is 0x41. CTRL 1 sets 0x10 and ALT 0 clears 0x40, which gives 0x11; the
         // text in SHIFT and the 2 in WIN change nothing.
         configtest::SetBox(b, 1, 2, 3, 4, 0x11);
         // Key3 is 265, or 0x109, and keeps only its low byte, 9.
         configtest::SetKeys(b, 7, 8, 9);
       }},
      {"older form reads no modifiers",
       (std::string(R"(<ButtonRectInfo Count="1"><ButtonRect Id="0"><ButtonInfo Id="0" )") + kBox +
        R"(KeyConfig="1" CTRL="1" Key1="7" Key2="0" Key3="0"/></ButtonRect></ButtonRectInfo>)"),
       true,
       [](DevConfig& c) {
         c.ButtonRectCount = 1;
         // The document has no root, so CTRL is ignored and KeyConfig stays 0x01 instead of
         // becoming 0x11.
         configtest::SetBox(c.ButtonRects[0].Buttons[0], 1, 2, 3, 4, 0x01);
         configtest::SetKeys(c.ButtonRects[0].Buttons[0], 7, 0, 0);
       }},
      {"window entry with a 31-character name over a key entry",
       Root(
           R"(<ButtonRectInfo Count="4"><ButtonRect Id="0"><ButtonInfo Id="1" )" + std::string(kBox) +
           R"(KeyConfig="4" WndName="abcdefghijklmnopqrstuvwxyz01234" MsgId="-2" WPARAM="3" LPARAM="4"/></ButtonRect></ButtonRectInfo>)"),
       true,
       [](DevConfig& c) {
         dev::ButtonInfo& b = c.ButtonRects[0].Buttons[1];
         std::memset(configtest::Area(b), 0, 64);
         configtest::SetBox(b, 1, 2, 3, 4, 0x04);
         // 31 characters is the longest accepted name; the refusal cases below cover 32.
         configtest::SetMessage(b, u"abcdefghijklmnopqrstuvwxyz01234", -2, 3, 4);
       }},
      {"side head values as signed 16-bit, absent ButtonRectInfo keeps the sides",
       Root(
           R"(<ButtonRectInfo Count="2"><ButtonRect Id="3"><TouchCoordinateX Value="65535"/></ButtonRect></ButtonRectInfo>)"),
       true,
       [](DevConfig& c) {
         // Count and Id are independent: side 3 is written although the count says 2.
         c.ButtonRectCount = 2;
         // 65535 does not fit a signed 16-bit field as it stands and wraps to -1.
         StoreField(c.ButtonRects[3], &dev::ButtonRect::TouchCoordinateX, std::int16_t{-1});
       }},
  };
}

// Both records start as golden copies; one gets the document, the other the hand-written change.
// Comparing the records also exposes a stray write to a field that the document does not mention.
TEST(ConfigXmlReader, RulesChangeExactlyTheirFields) {
  for (const ReadCase& c : RuleCases()) {
    SCOPED_TRACE(c.what);
    DevConfig actual = MakeGoldenRecord();
    DevConfig expected = MakeGoldenRecord();
    c.change(expected);
    EXPECT_EQ(Read(c.document, actual), c.ok);
    EXPECT_EQ(FirstDifference(actual, expected), "");
  }
}

// The check applies to the count already in the record, whatever the document contains. Five is
// one above the number of sides, so it is reset to 0 and not clamped to 4.
TEST(ConfigXmlReader, SideCountAbove4InTheRecordBecomes0EvenWithoutIconTable) {
  DevConfig cfg = MakeGoldenRecord();
  cfg.ButtonRectCount = 5;
  ASSERT_TRUE(Read("<QaloConfigFile><ReportProtocol Value=\"1\"/></QaloConfigFile>", cfg));
  EXPECT_EQ(cfg.ButtonRectCount, 0);
}

TEST(ConfigXmlReader, OlderRButtonSetsBothBits) {
  DevConfig cfg = MakeGoldenRecord();
  // In the golden record both bits are already set, so setting them again would prove nothing.
  // Starting from 0 makes them visible.
  SetFun(cfg, 0);
  SetExpand(cfg, 0);
  ASSERT_TRUE(Read(R"(<RButton Switch="1"/>)", cfg));
  EXPECT_EQ(Fun(cfg), 1u);
  EXPECT_EQ(Expand(cfg), 2u);
}

TEST(ConfigXmlReader, AtMost32TouchRectanglesAreStoredAndTheRestIgnored) {
  std::string inner = R"(<TouchRectInfo Count="0">)";
  for (int i = 0; i < 32; ++i)
    inner += "<TouchRect Id=\"" + std::to_string(i) + "\"><MaxContacts Value=\"" + std::to_string(i) +
             "\"/></TouchRect>";
  // This 33rd element has no Id, which would normally be a refusal. The document is still
  // accepted, so the reader stops looking at elements once the table is full.
  inner += R"(<TouchRect><MaxContacts Value="99"/></TouchRect></TouchRectInfo>)";
  DevConfig cfg = MakeGoldenRecord();
  ASSERT_TRUE(Read(Root(inner), cfg));
  EXPECT_EQ(cfg.TouchRectCount, 32);
  // The last slot must hold its own value, 31, and not the 99 of the surplus element.
  EXPECT_EQ(cfg.TouchRects[31].MaxContacts, 31);
}

// Each case breaks one rule in an otherwise readable document. Some numbers probe the conversion:
// 4294967297 would wrap to a valid count of 1 in 32 bits, and 2147483648 is one past the largest
// int. Only the return value is checked here; that a refusal leaves the record untouched is tested
// through ConfigFromText.
TEST(ConfigXmlReader, RefusalsReturnFalse) {
  const std::string info = R"(<ButtonRectInfo Count="1"><ButtonRect Id="0">)";
  // Left open on purpose: each case adds its own attributes and closes the tag.
  const std::string entry = std::string(R"(<ButtonInfo Id="0" )") + kBox;
  const std::string end = "</ButtonRect></ButtonRectInfo>";
  const struct {
    const char* what;
    std::string inner;
  } cases[] = {
      {"missing Value", "<ReportProtocol/>"},
      {"Value not a number", R"(<SmoothQuality Value="abc"/>)"},
      {"FunSettings child without Switch", R"(<FunSettings><A Id="1"/></FunSettings>)"},
      {"FunSettings child without Id", R"(<FunSettings><A Switch="1"/></FunSettings>)"},
      {"FunSettings negative Id", R"(<FunSettings><A Id="-1" Switch="1"/></FunSettings>)"},
      {"ExpandSettings negative Id", R"(<ExpandSettings><A Id="-32" Switch="1"/></ExpandSettings>)"},
      {"older bit without Switch", R"(<Mouse Id="1"/>)"},
      {"TUIO without Port", R"(<TUIO Switch="1" IP="1.2.3.4"/>)"},
      {"TUIO without Switch", R"(<TUIO Port="1"/>)"},
      {"FLASH without Switch", R"(<FLASH Port="1"/>)"},
      {"CalRectInfo without Count", R"(<CalRectInfo/>)"},
      {"CalRectInfo Count 33", R"(<CalRectInfo Count="33"/>)"},
      {"CalRectInfo Count -1", R"(<CalRectInfo Count="-1"/>)"},
      {"CalRectInfo Count past the int range", R"(<CalRectInfo Count="4294967297"/>)"},
      {"Value past the int range", R"(<ReportProtocol Value="2147483648"/>)"},
      {"CalRect Id 32", R"(<CalRectInfo Count="1"><CalRect Id="32"/></CalRectInfo>)"},
      {"CalRect Id -1", R"(<CalRectInfo Count="1"><CalRect Id="-1"/></CalRectInfo>)"},
      {"CalRect without Id", R"(<CalRectInfo Count="1"><CalRect/></CalRectInfo>)"},
      {"CalRect TUIO without Port",
       R"(<CalRectInfo Count="1"><CalRect Id="0"><TUIO Switch="1"/></CalRect></CalRectInfo>)"},
      {"CalRect value without Value", R"(<CalRectInfo Count="1"><CalRect Id="0"><MonitorId/></CalRect></CalRectInfo>)"},
      {"TouchRectInfo without Count", R"(<TouchRectInfo><TouchRect Id="0"/></TouchRectInfo>)"},
      {"TouchRect without Id", R"(<TouchRectInfo Count="1"><TouchRect/></TouchRectInfo>)"},
      {"TouchRect Id -1", R"(<TouchRectInfo Count="1"><TouchRect Id="-1"/></TouchRectInfo>)"},
      {"ButtonRectInfo without Count", R"(<ButtonRectInfo/>)"},
      {"ButtonRectInfo Count 5", R"(<ButtonRectInfo Count="5"/>)"},
      {"ButtonRectInfo Count -1", R"(<ButtonRectInfo Count="-1"/>)"},
      {"ButtonRect Id 4", R"(<ButtonRectInfo Count="1"><ButtonRect Id="4"/></ButtonRectInfo>)"},
      {"ButtonRect Id -1", R"(<ButtonRectInfo Count="1"><ButtonRect Id="-1"/></ButtonRectInfo>)"},
      {"ButtonInfo Id 32", info + R"(<ButtonInfo Id="32" Left="1" Top="2" Right="3" Bottom="4" KeyConfig="0"/>)" + end},
      {"ButtonInfo Id -1", info + R"(<ButtonInfo Id="-1" Left="1" Top="2" Right="3" Bottom="4" KeyConfig="0"/>)" + end},
      {"ButtonInfo without KeyConfig", info + entry + "/>" + end},
      {"ButtonInfo without Left", info + R"(<ButtonInfo Id="0" Top="2" Right="3" Bottom="4" KeyConfig="0"/>)" + end},
      {"key entry without Key3", info + entry + R"(KeyConfig="1" Key1="1" Key2="2"/>)" + end},
      {"broadcast without MsgName", info + entry + R"(KeyConfig="2" WPARAM="0" LPARAM="0"/>)" + end},
      {"broadcast without LPARAM", info + entry + R"(KeyConfig="2" MsgName="a" WPARAM="0"/>)" + end},
      {"broadcast name of 32 characters",
       info + entry + R"(KeyConfig="2" MsgName="abcdefghijklmnopqrstuvwxyz012345" WPARAM="0" LPARAM="0"/>)" + end},
      {"window without MsgId", info + entry + R"(KeyConfig="4" WndName="w" WPARAM="0" LPARAM="0"/>)" + end},
      {"side head without Value", info + "<ButtonRow/>" + end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DevConfig cfg = MakeGoldenRecord();
    EXPECT_FALSE(Read(Root(c.inner), cfg));
  }
}

// ---- round trip

// A random record whose file fields hold what the file can carry: counts in
// range, names of 1-31 characters of the code page, name areas with 0 after
// the name or keys.
DevConfig RandomRecord(std::mt19937& rng) {
  DevConfig c;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&c);
  // Fills reserved bytes and unused slots as well, so a read that touches them shows up in the
  // comparison. The lines below then replace what the file could not carry.
  for (std::size_t i = 0; i < sizeof c; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
  c.CalRectCount = static_cast<std::uint8_t>(rng() % 33);
  c.TouchRectCount = static_cast<std::uint8_t>(rng() % 33);
  c.ButtonRectCount = static_cast<std::uint8_t>(rng() % 5);
  // Includes the characters XML has to escape, blanks that may fall at either end of a name, and
  // letters beyond ASCII that exist in the Western page.
  static const std::u16string alphabet =
      u"ABCXYZabcxyz0189 !\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~\u00A0\u00E9\u00FC\u00DF\u00FF\u20AC";
  for (auto& side : c.ButtonRects) {
    // Rows and columns run from 0 to 6, so a side may have no entries at all or 36, which is past
    // the 32 slots and exercises the cut.
    side.ButtonRow = static_cast<std::uint8_t>(rng() % 7);
    side.ButtonCol = static_cast<std::uint8_t>(rng() % 7);
    for (auto& b : side.Buttons) {
      std::uint8_t* area = configtest::Area(b);
      // The reader zeroes this area before storing a name or keys, so random bytes left behind
      // them could not come back.
      std::memset(area, 0, 64);
      // KeyConfig keeps its random value, so the kinds occur as chance decides.
      switch (dev::IconKindOf(b.KeyConfig)) {
        case dev::IconKind::KeyCombination:
          configtest::SetKeys(b, static_cast<int>(rng()), static_cast<int>(rng()), static_cast<int>(rng()));
          break;
        case dev::IconKind::Broadcast:
        case dev::IconKind::Window: {
          // The length is 1 to 31 units, which leaves the last unit as the terminator.
          std::u16string name(1 + rng() % 31, u' ');
          for (auto& ch : name) ch = alphabet[rng() % alphabet.size()];
          configtest::PutName(area, name);
          break;
        }
        case dev::IconKind::None: break;
      }
    }
  }
  return c;
}

// `into` with every field the file carries taken from `from`.
DevConfig WithFileFields(DevConfig into, const DevConfig& from) {
  auto copy = [](auto& dst, const auto& src, std::size_t offset, std::size_t size) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(&dst) + offset, reinterpret_cast<const std::uint8_t*>(&src) + offset,
                size);
  };
  // Copies two runs of neighbouring fields and leaves out what precedes FunSettings as well as the
  // stretch from Reserved94 up to IP. This depends on the order of the members in DevConfig.
  copy(into, from, offsetof(DevConfig, FunSettings),
       offsetof(DevConfig, Reserved94) - offsetof(DevConfig, FunSettings));
  copy(into, from, offsetof(DevConfig, IP), offsetof(DevConfig, CalRects) - offsetof(DevConfig, IP));
  // Slots beyond the count are not in the file and keep the target's contents.
  std::memcpy(into.CalRects, from.CalRects, sizeof(dev::CalRect) * from.CalRectCount);
  std::memcpy(into.TouchRects, from.TouchRects, sizeof(dev::TouchRect) * from.TouchRectCount);
  for (std::size_t s = 0; s < from.ButtonRectCount; ++s) {
    copy(into.ButtonRects[s], from.ButtonRects[s], 0, dev::kButtonRectHeadSize);
    // The same limit the writer uses: 6 rows of 6 give 36, cut to 32; a zero in either gives no
    // entries.
    const std::size_t entries = std::min<std::size_t>(
        std::size_t{from.ButtonRects[s].ButtonRow} * from.ButtonRects[s].ButtonCol, 32);
    for (std::size_t e = 0; e < entries; ++e) {
      dev::ButtonInfo& dst = into.ButtonRects[s].Buttons[e];
      const dev::ButtonInfo& src = from.ButtonRects[s].Buttons[e];
      copy(dst, src, 0, offsetof(dev::ButtonInfo, Reserved9));
      // Copied for each kind, even one that stores nothing there, since the area is zero in the
      // source and must come back as zero.
      copy(dst, src, offsetof(dev::ButtonInfo, Name), sizeof src.Name);
      switch (dev::IconKindOf(src.KeyConfig)) {
        // A window entry carries MsgId in addition to the eight bytes starting at LPARAM, hence
        // the fallthrough. For a broadcast entry the target keeps its own MsgId.
        case dev::IconKind::Window: copy(dst, src, offsetof(dev::ButtonInfo, MsgId), 4); [[fallthrough]];
        case dev::IconKind::Broadcast: copy(dst, src, offsetof(dev::ButtonInfo, LPARAM), 8); break;
        default: break;
      }
    }
  }
  return into;
}

// Writer and reader share the document object directly, with no printing or parsing in between.
// The fixed seed lets a failing pass be repeated, and the trace gives its index.
TEST(ConfigXmlRoundTrip, RandomRecordsComeBackInEveryFileField) {
  configtest::CodePageScope page(config::CodePage::Western);
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    const DevConfig original = RandomRecord(rng);
    // The target is random too, so a field that the reader forgets is unlikely to match by
    // accident.
    DevConfig other = RandomRecord(rng);
    // Must be computed before the read, which overwrites the target.
    const DevConfig expected = WithFileFields(other, original);
    TiXmlDocument doc;
    config::WriteConfigXml(original, doc, true);
    ASSERT_TRUE(config::ReadConfigXml(other, doc));
    ASSERT_EQ(FirstDifference(other, expected), "");
  }
}

}  // namespace
