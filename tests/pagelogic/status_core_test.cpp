// The Status and About pages' Qt-free side: report and summary texts, the
// status line formats, the saved file's bytes, the service command table, the
// Identify stamp and the records the resets write.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/Utilities.h"
#include "pagelogic/ResetRecords.h"
#include "pagelogic/ServiceCommands.h"
#include "pagelogic/StatusReport.h"
#include "strings/StringTables.h"

namespace {
using ui::BoundedText;

// Lays the words out low byte first, the order in which AppendStatusLines reads them back.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return out;
}

// Gives the bytes 0, 1, 2 and so on, so a swapped or skipped byte shows up in the expected text.
std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

// A complete input with 15 status words, 60 bytes. Some of them have the top bit set, so that the
// hex of the report and the signed decimals of the summary look clearly different.
ui::StatusReportInput SampleInput() {
  ui::StatusReportInput in;
  in.serialNo = u"SIM-R7A2-00001";
  in.orderNo = u"ORD-R7A2-000";
  in.info.maxTouches = 10;
  dev::StoreField(in.info, &dev::DevInfo::manufactureDate, std::uint32_t{20240115});
  in.info.usbFirmwareVersion = 2;
  in.info.seriesLetter = 'A';
  dev::StoreField(in.info, &dev::DevInfo::firmwareVersion, std::uint32_t{107});
  dev::StoreField(in.info, &dev::DevInfo::imageSignature, std::uint32_t{0x00014615});
  in.qcfDate = 20230901;
  in.qspVersion = 0x1A2B3C4D;
  in.hasStatus = true;
  in.status = Words(
      {0x00000000, 0xFFFFFFFF, 0x80000001, 0x0000000A, 0x12345678, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xDEADBEEF});
  return in;
}

// The language must be set before the labels are loaded, since LoadReportLabels uses the current
// one. The setting outlives the call.
ui::ReportLabels English() {
  ui::SetCurrentLangId(ui::kLangEnglishUs);
  return ui::LoadReportLabels();
}

TEST(StatusReportText, GoldenReportAndSummary) {
  const ui::StatusReport r = ui::BuildStatusReport(SampleInput(), English());
  EXPECT_EQ(r.report,
            u"Product SN: SIM-R7A2-00001\r\n"
            u"Max Touch: 10\r\n"
            u"Manufacture Date: 20240115\r\n"
            u"USB Firmware: 2\r\n"
            u"Firmware Ver: 107\r\n"
            u"Hardware Ver: A\r\n"
            u"QCF Ver: 20230901\r\n"
            u"QTS Ver: 1.4.6.15\r\n"
            u"QSP Ver: 1a.2b.3c.4d\r\n"
            u"Status Code:\r\n"
            u"00000000 FFFFFFFF 80000001 0000000A 12345678\r\n"
            u"00000005 00000006 00000007 00000008 00000009\r\n"
            u"0000000A 0000000B 0000000C 0000000D DEADBEEF");
  EXPECT_EQ(r.summary,
            u"SIM-R7A2-00001-ORD-R7A2-000-10-20240115-107-83477"
            u"-0--1--2147483647-10-305419896-5-6-7-8-9-10-11-12-13--559038737");
}

TEST(StatusReportText, FailedReadsShowZerosAndNoStatusLines) {
  ui::StatusReportInput in = SampleInput();
  in.qcfDate = 0;
  in.qspVersion = 0;
  // The status bytes of the sample are still there, so it is the flag, not an empty buffer, that
  // leaves the lines out.
  in.hasStatus = false;
  dev::StoreField(in.info, &dev::DevInfo::manufactureDate, std::uint32_t{0xFFFFFFFE});  // stays signed
  const ui::StatusReport r = ui::BuildStatusReport(in, English());
  EXPECT_NE(r.report.find(u"Manufacture Date: -2\r\n"), std::u16string::npos);
  EXPECT_NE(r.report.find(u"QCF Ver: 0\r\nQTS Ver: 1.4.6.15\r\nQSP Ver: 00.00.00.00\r\n"), std::u16string::npos);
  EXPECT_TRUE(r.report.ends_with(u"Status Code:\r\n"));
  // The double dash is the separator followed by the signed date -2.
  EXPECT_EQ(r.summary, u"SIM-R7A2-00001-ORD-R7A2-000-10--2-107-83477");
}

TEST(StatusReportText, LabelsFollowTheCurrentLanguage) {
  ui::SetCurrentLangId(ui::kLangKorean);
  const ui::StatusReport r = ui::BuildStatusReport(SampleInput(), ui::LoadReportLabels());
  EXPECT_TRUE(r.report.starts_with(u"\uC81C\uD488 \uC77C\uB828\uBC88\uD638: SIM-R7A2-00001\r\n"));
  // The language is global to the process, so it is set back for the tests that follow. The check
  // above is an EXPECT, which lets this line run even if it fails.
  ui::SetCurrentLangId(ui::kLangEnglishUs);
}

// A length that divides by four is shown as little-endian words, five to a line, and also goes
// into the summary. Other lengths are shown as bytes in their stored order, in groups of four, and
// add nothing to the summary. So the bytes 00 01 02 03 read 03020100 in the 40-byte case but
// 00010203 in the 22-byte case.
TEST(StatusReportText, StatusFormats) {
  const struct {
    std::vector<std::uint8_t> bytes;
    std::u16string lines;
    std::u16string summary;
  } cases[] = {
      {Words({0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10}),  // 28 bytes: the last line keeps its blank
       u"0000000A 0000000B 0000000C 0000000D 0000000E\r\n0000000F 00000010 ", u"-10-11-12-13-14-15-16"},
      {Words({1, 2, 3, 4, 0xFFFFFFFE}), u"00000001 00000002 00000003 00000004 FFFFFFFE", u"-1-2-3-4--2"},  // 20
      {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, u"AABBCCDD EEFF", u""},                                       // 6
      {Counting(22), u"00010203 04050607 08090A0B 0C0D0E0F 10111213\r\n1415", u""},
      {Counting(40),
       u"03020100 07060504 0B0A0908 0F0E0D0C 13121110\r\n"  // 10 words, no trailing break
       u"17161514 1B1A1918 1F1E1D1C 23222120 27262524",
       u"-50462976-117835012-185207048-252579084-319951120-387323156-454695192-522067228-589439264-656811300"},
      {{}, u"", u""},
  };
  for (const auto& c : cases) {
    BoundedText report, summary;
    // For the empty case data() may be null, so the length of 0 must be enough to keep the bytes
    // from being read.
    ui::AppendStatusLines(c.bytes.data(), c.bytes.size(), report, summary);
    EXPECT_EQ(report.Text(), c.lines) << c.bytes.size();
    EXPECT_EQ(summary.Text(), c.summary) << c.bytes.size();
  }
}

// The capacity counts the terminating 0, so 8 leaves 7 characters. A refused piece changes
// nothing, and a shorter one may still go in afterwards: "efgh" would make 8, "efg" makes exactly
// 7.
TEST(StatusReportText, PiecesThatDoNotFitAreLeftOutWhole) {
  BoundedText t(8);  // 7 characters
  EXPECT_TRUE(t.Append(std::u16string_view(u"abcd")));
  EXPECT_FALSE(t.Append(std::u16string_view(u"efgh")));
  EXPECT_TRUE(t.Append(std::u16string_view(u"efg")));
  EXPECT_FALSE(t.Append(std::u16string_view(u"h")));
  EXPECT_EQ(t.Text(), u"abcdefg");

  // A label too long for the report leaves its line out; the rest still comes.
  ui::ReportLabels labels = English();
  // The serial line takes 28 characters, and 1000 more would pass the limit of 1023. The line is
  // dropped whole, and the shorter ones after it still find room.
  labels.maxTouch = std::u16string(1000, u'x');
  const ui::StatusReport r = ui::BuildStatusReport(SampleInput(), labels);
  EXPECT_LE(r.report.size(), 1023u);
  EXPECT_EQ(r.report.find(u"xxx"), std::u16string::npos);
  EXPECT_NE(r.report.find(u"Status Code:\r\n00000000 "), std::u16string::npos);
}

// The 32-bit number at offset 14 tells where the second section starts. The version is the CRC of
// the whole words from there to the end of the image; one to three bytes left over are ignored.
TEST(StatusReportText, QspVersionFromTheSecondSection) {
  std::vector<std::uint8_t> image(40, 0x5A);
  dev::StoreU32(image.data() + 14, 24);  // 16 bytes from 24: four words
  EXPECT_EQ(ui::QspVersionOf(image.data(), image.size()), dev::Crc32Words(image.data() + 24, 4));
  dev::StoreU32(image.data() + 14, 26);  // 14 bytes: three whole words
  EXPECT_EQ(ui::QspVersionOf(image.data(), image.size()), dev::Crc32Words(image.data() + 26, 3));
  dev::StoreU32(image.data() + 14, 39);  // no whole word: the CRC's start value
  EXPECT_EQ(ui::QspVersionOf(image.data(), image.size()), 0xFFFFFFFFu);
  // A start at or past the end of the 40 bytes gives 0. This differs from a start at 39, which is
  // inside the image but holds no whole word and gives the CRC's start value.
  for (std::uint32_t outside : {40u, 41u, 0xFFFFFFFFu}) {
    dev::StoreU32(image.data() + 14, outside);
    EXPECT_EQ(ui::QspVersionOf(image.data(), image.size()), 0u) << outside;
  }
  // The offset field covers bytes 14 to 17, so an image needs at least 18 bytes before it can be
  // read.
  EXPECT_EQ(ui::QspVersionOf(image.data(), 17), 0u);
  EXPECT_EQ(ui::QspVersionOf(nullptr, 40), 0u);
}

TEST(StatusReportFile, ByteOrderMarkThenUtf16LittleEndianCutAt1023) {
  EXPECT_EQ(ui::StatusFileBytes(u"A:\r\n\uD55C"),
            (std::vector<std::uint8_t>{0xFF, 0xFE, 0x41, 0x00, 0x3A, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x5C, 0xD5}));
  EXPECT_EQ(ui::StatusFileBytes(u""), (std::vector<std::uint8_t>{0xFF, 0xFE}));
  const std::vector<std::uint8_t> cut = ui::StatusFileBytes(std::u16string(1500, u'Z'));
  // The mark takes 2 bytes and the 1023 units 2046, so a full file has 2048 bytes.
  ASSERT_EQ(cut.size(), 2u + 2 * 1023);
  EXPECT_EQ(cut[cut.size() - 2], 0x5A);
  EXPECT_EQ(cut[cut.size() - 1], 0x00);
}

// The match is exact: a blank before or after, another case, a missing "!" or a doubled text all
// give None. Two of the twelve texts lead to the same command, ServicingEditor, so there are
// eleven commands.
TEST(ServiceCommands, TheTwelveTextsExactlyAndNothingElse) {
  using ui::ServiceCommand;
  const struct {
    const char16_t* text;
    ServiceCommand command;
  } cases[] = {
      {u"Kzwoplu!", ServiceCommand::RestartPlain},
      {u"Vomquiznafe!", ServiceCommand::RestartBulk},
      {u"JaxoniteWY!", ServiceCommand::RestartHid},
      {u"GlimvarPodex!", ServiceCommand::RestartMouse},
      {u"FlundiCavex!", ServiceCommand::MouseProtocol},
      {u"BrowdeTK!", ServiceCommand::ServicingEditor},
      {u"DwqTN!", ServiceCommand::ServicingEditor},
      {u"ZVW!", ServiceCommand::QrCode},
      {u"HimpoLan!", ServiceCommand::ResetKeepBackup},
      {u"YulbaNosTef!", ServiceCommand::ResetNewBackup},
      {u"MepGhu!", ServiceCommand::StoreBackup},
      {u"CrodfinUX!", ServiceCommand::BootLoader},
      {u"", ServiceCommand::None},
      {u"Kzwoplu! ", ServiceCommand::None},
      {u" Kzwoplu!", ServiceCommand::None},
      {u"kzwoplu!", ServiceCommand::None},
      {u"KZWOPLU!", ServiceCommand::None},
      {u"Kzwoplu", ServiceCommand::None},
      {u"ZVW!ZVW!", ServiceCommand::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::ParseServiceCommand(c.text), c.command)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));

  EXPECT_EQ(ui::RestartTargetOf(ServiceCommand::RestartPlain), dev::RebootPlain);
  EXPECT_EQ(ui::RestartTargetOf(ServiceCommand::RestartBulk), dev::RebootBulkProtocol);
  EXPECT_EQ(ui::RestartTargetOf(ServiceCommand::RestartHid), dev::RebootHidProtocol);
  EXPECT_EQ(ui::RestartTargetOf(ServiceCommand::RestartMouse), dev::RebootMouseProtocol);
  EXPECT_EQ(ui::RestartTargetOf(ServiceCommand::BootLoader), dev::RebootLoader);
  // The target is optional: a command that maps to no restart target gives an empty result, and
  // callers must test for it before using the value.
  EXPECT_FALSE(ui::RestartTargetOf(ServiceCommand::MouseProtocol));
  EXPECT_FALSE(ui::RestartTargetOf(ServiceCommand::None));
}

// The version is taken out of the label text whatever the language around it. If no usable version
// is found, the fallback passed in decides the name: the editor's fallback brings a version of its
// own, while the reset's gives the bare "Settings_WIN". The lower-case "v7.0.1" counts as not
// found.
TEST(ConfigStamp, EditorNameFromTheVersionText) {
  EXPECT_EQ(ui::SettingsEditorName(u"Software Ver: V7.0.1.0802", ui::kResetStampFallback), u"Settings_V7.0.1.0802_WIN");
  EXPECT_EQ(ui::SettingsEditorName(u"\u8F6F\u4EF6\u7248\u672C: V7.0.1.0802", ui::kEditorStampFallback),
            u"Settings_V7.0.1.0802_WIN");
  EXPECT_EQ(ui::SettingsEditorName(u"Software Ver: V8.0", ui::kEditorStampFallback), u"Settings_V7.0.1.0624_WIN");
  EXPECT_EQ(ui::SettingsEditorName(u"v7.0.1", ui::kResetStampFallback), u"Settings_WIN");
  for (std::uint16_t lang : {ui::kLangEnglishUs, ui::kLangChinese, ui::kLangKorean}) {
    // The program's own version label is translated, yet the stamp must come out the same in every
    // language.
    ui::SetCurrentLangId(lang);
    EXPECT_EQ(ui::ProgramEditorName(ui::kResetStampFallback), u"Settings_V7.0.1.0802_WIN") << lang;
  }
  ui::SetCurrentLangId(ui::kLangEnglishUs);

  auto cfg = std::make_unique<dev::DevConfig>();
  // The field is filled with non-zero bytes first, so a missing terminator or an uncleared last
  // unit would show. Editor holds 32 units, the last one kept for the 0.
  std::memset(cfg->Editor, 0x41, sizeof cfg->Editor);
  ui::ApplyStamp(*cfg, {u"Settings_V7.0.1.0802_WIN", 20240301, 134501});
  EXPECT_EQ(std::u16string(cfg->Editor), u"Settings_V7.0.1.0802_WIN");
  EXPECT_EQ(cfg->Editor[31], 0);
  EXPECT_EQ(dev::LoadField(*cfg, &dev::DevConfig::Date), 20240301u);
  EXPECT_EQ(dev::LoadField(*cfg, &dev::DevConfig::Time), 134501u);
  ui::ApplyStamp(*cfg, {std::u16string(40, u'n'), 0, 0});  // cut to 31 units and the 0
  EXPECT_EQ(std::u16string(cfg->Editor), std::u16string(31, u'n'));
}

// ---- Records of the resets ----

struct Records {
  // The quality of 3, the grade of 9 and the old date mark the record read from the frame. A test
  // can then tell from a value in the result whether it came from that record, from a backup, from
  // the defaults or from the stamp.
  Records() {
    dev::MakeDefaultDevConfig('A', *read);
    read->SmoothQuality = 3;
    read->SensitivityGrade = 9;
    dev::StoreField(*read, &dev::DevConfig::Date, std::uint32_t{20200101});
  }
  // Puts an encoded image of `image` into the read record's backup area.
  void BackupOf(const dev::DevConfig& image) {
    // With a null buffer the encoder just returns the length, so the size is checked before
    // anything is written. The limit is 2047, one less than the backup area holds.
    const int n = dev::EncodeDevConfig(image, nullptr);
    ASSERT_LE(n, 2047);
    // Clears what an earlier, longer backup may have left behind the new image.
    std::memset(read->ConfigBackup, 0, sizeof read->ConfigBackup);
    dev::EncodeDevConfig(image, read->ConfigBackup);
    dev::StoreField(*read, &dev::DevConfig::ConfigBackupLength, static_cast<std::uint16_t>(n));
  }
  // Compares the whole area and not just the used length, so stray writes behind the image are
  // noticed too.
  bool BackupUnchanged() const {
    return std::memcmp(out->ConfigBackup, read->ConfigBackup, sizeof out->ConfigBackup) == 0 &&
           dev::LoadField(*out, &dev::DevConfig::ConfigBackupLength) ==
               dev::LoadField(*read, &dev::DevConfig::ConfigBackupLength);
  }
  std::unique_ptr<dev::DevConfig> read = std::make_unique<dev::DevConfig>();
  std::unique_ptr<dev::DevConfig> out = std::make_unique<dev::DevConfig>();
  const ui::Stamp stamp{u"Settings_V7.0.1.0802_WIN", 20240301, 120000};
};

// The decoded image must replace the settings (42 instead of the 3 that was read) but neither the
// frame's backup nor its length. The stamp has to be applied after decoding, or the editor name
// and date of the saved image would win.
TEST(FactoryResetRecord, ValidBackupIsDecodedOverTheRecordAndTheBackupStays) {
  Records r;
  auto saved = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig('A', *saved);
  saved->SmoothQuality = 42;
  saved->ReportProtocol = 2;
  // The saved image has a backup of its own: decoding it must not replace the frame's.
  auto inner = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig('C', *inner);
  dev::StoreConfigBackup(*inner);
  std::memcpy(saved->ConfigBackup, inner->ConfigBackup, sizeof saved->ConfigBackup);
  saved->ConfigBackupLength = inner->ConfigBackupLength;
  r.BackupOf(*saved);

  EXPECT_EQ(ui::BuildFactoryResetRecord(*r.read, 'A', r.stamp, *r.out), ui::FactorySource::Backup);
  EXPECT_EQ(r.out->SmoothQuality, 42);
  EXPECT_EQ(r.out->ReportProtocol, 2);
  EXPECT_EQ(r.out->SensitivityGrade, saved->SensitivityGrade);
  EXPECT_TRUE(r.BackupUnchanged());
  EXPECT_EQ(std::u16string(r.out->Editor), u"Settings_V7.0.1.0802_WIN");
  EXPECT_EQ(dev::LoadField(*r.out, &dev::DevConfig::Date), 20240301u);
}

// A usable length is 1 to 2047: 0, 2048 and 65535 are turned down. The "not an image" case has a
// good length but bytes that do not decode. In each case the result is the series' defaults, and
// the unusable backup is still carried over unchanged.
TEST(FactoryResetRecord, UnusableBackupGivesSeriesDefaultsWithOneCalRectAndKeepsTheBackup) {
  const struct {
    const char* what;
    std::uint16_t length;
    bool garble;
    char series;
  } cases[] = {
      {"empty", 0, false, 'A'},         {"2048", 2048, false, 'A'},  {"65535", 0xFFFF, false, 'A'},
      {"not an image", 100, true, 'A'}, {"series D", 0, false, 'D'}, {"series d", 0, false, 'd'},
  };
  for (const auto& c : cases) {
    Records r;
    // Both fills are non-zero, so a backup area that was cleared would not pass as unchanged.
    std::memset(r.read->ConfigBackup, c.garble ? 0x11 : 0x77, sizeof r.read->ConfigBackup);
    dev::StoreField(*r.read, &dev::DevConfig::ConfigBackupLength, c.length);
    EXPECT_EQ(ui::BuildFactoryResetRecord(*r.read, c.series, r.stamp, *r.out), ui::FactorySource::SeriesDefaults)
        << c.what;

    auto expected = std::make_unique<dev::DevConfig>();
    dev::MakeDefaultDevConfig(c.series, *expected);
    // The factory defaults are the plain defaults plus one calibration rectangle, so that second
    // step is needed here too; the plain record has none.
    dev::MakeDefaultCalRect(*expected);
    EXPECT_EQ(r.out->CalRectCount, 1) << c.what;
    EXPECT_EQ(dev::LoadField(r.out->CalRects[0], &dev::CalRect::MonitorVirtualWidth), 1920);
    EXPECT_EQ(dev::LoadField(r.out->CalRects[0], &dev::CalRect::MonitorVirtualHeight), 1080);
    EXPECT_EQ(dev::LoadField(*r.out, &dev::DevConfig::FunSettings),
              dev::LoadField(*expected, &dev::DevConfig::FunSettings))
        << c.what;
    // Everything from the function switches up to the backup is the defaults'.
    constexpr std::size_t from = offsetof(dev::DevConfig, FunSettings);
    constexpr std::size_t to = offsetof(dev::DevConfig, ConfigBackup);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(r.out.get()) + from,
                          reinterpret_cast<const char*>(expected.get()) + from, to - from),
              0)
        << c.what;
    EXPECT_TRUE(r.BackupUnchanged()) << c.what;
    EXPECT_EQ(std::u16string(r.out->Editor), u"Settings_V7.0.1.0802_WIN");
  }
  // The two series D get their own switches.
  auto d = std::make_unique<dev::DevConfig>(), a = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig('D', *d);
  dev::MakeDefaultDevConfig('A', *a);
  EXPECT_NE(d->FunSettings, a->FunSettings);
}

TEST(ResetRecords, KeepingTheBackupNewBackupAndBackupOfCurrent) {
  Records r;
  // The largest valid length, with the one byte behind it filled as well. The backup must be
  // carried over as raw bytes, whether or not it can be decoded.
  std::memset(r.read->ConfigBackup, 0x5C, sizeof r.read->ConfigBackup);  // all 2,048 bytes
  dev::StoreField(*r.read, &dev::DevConfig::ConfigBackupLength, std::uint16_t{2047});

  ui::BuildResetKeepingBackup('C', *r.read, r.stamp, *r.out);
  EXPECT_TRUE(r.BackupUnchanged());
  // Unlike the factory reset, this reset adds no calibration rectangle.
  EXPECT_EQ(r.out->CalRectCount, 0);
  EXPECT_EQ(r.out->SmoothQuality, 255);
  EXPECT_EQ(std::u16string(r.out->Editor), u"Settings_V7.0.1.0802_WIN");

  // The new backup decodes back to the record, stamp included.
  auto decoded = std::make_unique<dev::DevConfig>();
  // The stamp must be in the record before it is encoded; stamped afterwards, the new backup would
  // decode with the old editor name and date.
  ui::BuildResetWithNewBackup('C', r.stamp, *r.out);
  const std::uint16_t n = dev::LoadField(*r.out, &dev::DevConfig::ConfigBackupLength);
  ASSERT_GT(n, 0);
  ASSERT_GT(dev::DecodeDevConfig(r.out->ConfigBackup, n, decoded.get()), 0);
  EXPECT_EQ(std::u16string(decoded->Editor), u"Settings_V7.0.1.0802_WIN");
  EXPECT_EQ(decoded->SmoothQuality, 255);
  EXPECT_EQ(dev::LoadField(*decoded, &dev::DevConfig::Date), 20240301u);

  // This one works in place: the record read keeps its settings and gets the stamp and a backup of
  // itself, replacing the 0x5C bytes.
  ui::BuildBackupOfCurrent(*r.read, r.stamp);
  const std::uint16_t m = dev::LoadField(*r.read, &dev::DevConfig::ConfigBackupLength);
  // Clears the result of the first decode, so the values checked below must come from the second
  // backup.
  std::memset(decoded.get(), 0, sizeof *decoded);
  ASSERT_GT(dev::DecodeDevConfig(r.read->ConfigBackup, m, decoded.get()), 0);
  EXPECT_EQ(decoded->SmoothQuality, 3);
  EXPECT_EQ(decoded->SensitivityGrade, 9);
  // The record was dated 20200101, so the new date shows that the stamp was applied before the
  // encoding here as well.
  EXPECT_EQ(dev::LoadField(*decoded, &dev::DevConfig::Date), 20240301u);
}

}  // namespace
