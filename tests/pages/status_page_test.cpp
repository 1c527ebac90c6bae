// The Status page in the main dialog over a simulated frame: when it reads
// the frame, the report it shows, copy and save, and every service command
// with what reaches the frame.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qrencode.h>

#include "device/ByteOrder.h"
#include "pages/QRCodeDlg.h"
#include "held_request.h"
#include "statuspages_fixture.h"

namespace {
using statustest::PagesFixture;

// A frame with every value of the report known.
void ScriptFrame(PagesFixture& f) {
  // The state is filled before the fixture starts, because the page already reads the frame while
  // it starts.
  sim::SimFrameState& st = f.frame().m_state;
  std::memcpy(st.info.serialNumber, "PX7A2-000000017", 15);
  std::memcpy(st.info.orderNumber, "ORD-00042-AB", 12);
  dev::StoreField(st.info, &dev::DevInfo::manufactureDate, std::uint32_t{20240115});
  st.info.usbFirmwareVersion = 2;
  dev::StoreField(st.info, &dev::DevInfo::firmwareVersion, std::uint32_t{107});
  // The QTS version is printed from this word's hex digits: 0x00014615 becomes 1.4.6.15. The
  // summary gives the same word in decimal, 83477.
  dev::StoreField(st.info, &dev::DevInfo::imageSignature, std::uint32_t{0x00014615});
  st.info.maxTouches = 10;
  // A 40-byte scan pattern (its length at byte 2) whose second section at 39
  // holds no whole word: the version is the CRC's start value.
  st.scanPattern.assign(40, 0);
  // Section two starts at 39 in a pattern of 40 bytes, which leaves one byte. With no full word to
  // run over, the CRC stays at 0xFFFFFFFF and is shown as ff.ff.ff.ff.
  dev::StoreU32(st.scanPattern.data() + 2, 40);
  dev::StoreU32(st.scanPattern.data() + 14, 39);
  auto cfg = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig('A', *cfg);
  // This date is what the report shows as the QCF version.
  dev::StoreField(*cfg, &dev::DevConfig::Date, std::uint32_t{20230901});
  f.SetConfig(0, *cfg);
  st.status.clear();
  // The fifteen status words include values with the top bit set, because the report prints them
  // as unsigned hex and the summary as signed decimals. Each word is split low byte first:
  // 0x12345678 becomes 78 56 34 12.
  for (std::uint32_t w : {0x00000000u, 0xFFFFFFFFu, 0x80000001u, 0x0000000Au, 0x12345678u, 5u, 6u, 7u, 8u, 9u, 10u, 11u,
                          12u, 13u, 0xDEADBEEFu})
    for (int i = 0; i < 4; ++i) st.status.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

// The status words stand five to a row, and lines are separated by CR LF with none after the last.
// That makes 13 lines with 12 line ends, a count the later size checks rely on.
const char16_t kGolden[] =
    u"Product SN: PX7A2-000000017\r\n"
    u"Max Touch: 10\r\n"
    u"Manufacture Date: 20240115\r\n"
    u"USB Firmware: 2\r\n"
    u"Firmware Ver: 107\r\n"
    u"Hardware Ver: A\r\n"
    u"QCF Ver: 20230901\r\n"
    u"QTS Ver: 1.4.6.15\r\n"
    u"QSP Ver: ff.ff.ff.ff\r\n"
    u"Status Code:\r\n"
    u"00000000 FFFFFFFF 80000001 0000000A 12345678\r\n"
    u"00000005 00000006 00000007 00000008 00000009\r\n"
    u"0000000A 0000000B 0000000C 0000000D DEADBEEF";

TEST(StatusPage, GoldenReportSummaryAndTheReadsBehindThem) {
  PagesFixture f;
  ScriptFrame(f);
  f.Start();
  EXPECT_EQ(f.status->Report(), kGolden);
  // The summary joins its values with hyphens, so a negative status word follows a double hyphen:
  // 0xFFFFFFFF appears as --1 and 0x80000001 as --2147483647.
  EXPECT_EQ(f.status->Summary(),
            u"PX7A2-000000017-ORD-00042-AB-10-20240115-107-83477"
            u"-0--1--2147483647-10-305419896-5-6-7-8-9-10-11-12-13--559038737");
  // The suggested file name is the serial number alone.
  EXPECT_EQ(f.status->FileName(), QStringLiteral("PX7A2-000000017"));
  auto* edit = qobject_cast<QPlainTextEdit*>(ui::FindControl(f.status, ui::CDlgStatue::kIdReport));
  // The edit hands its text back with bare LF line ends, so the expected text is converted before
  // comparing.
  EXPECT_EQ(edit->toPlainText(), QString::fromUtf16(kGolden).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

  // Information, scan pattern size and image, record, status size and words, in that order.
  std::vector<std::uint8_t> commands;
  // The log is reduced to command bytes so that the order of the reads can be compared without
  // their contents.
  for (const sim::Report& r : f.frame().m_log.requests) commands.push_back(statustest::CommandOf(r));
  // From the report's own information read (the entry's came first).
  const auto last = std::find(commands.rbegin(), commands.rend(), dev::CmdDevInfo);
  ASSERT_NE(last, commands.rend());
  // The base of a reverse iterator points one past its element, so stepping back one gives the
  // same request going forwards. The assertion before it rules out the case where nothing was
  // found.
  const auto first = last.base() - 1;
  std::vector<std::uint8_t> order;
  // Repeats in a row are folded into one, since a value read in two steps, such as a size and then
  // its data, sends the same command more than once.
  for (auto it = first; it != commands.end(); ++it)
    if (order.empty() || order.back() != *it) order.push_back(*it);
  EXPECT_EQ(order,
            (std::vector<std::uint8_t>{dev::CmdDevInfo, dev::CmdScanPattern, dev::CmdDevConfig, dev::CmdDevStatus}));
  EXPECT_TRUE(f.frame().m_log.violations.empty());
}

// Only the information read is essential. When the later reads get no reply, the report is still
// built, with zeros or nothing in the places they would have filled.
TEST(StatusPage, FailedReadsAfterTheInformationShowZerosAndNoStatusLines) {
  PagesFixture f;
  ScriptFrame(f);
  for (std::uint8_t cmd : {dev::CmdScanPattern, dev::CmdDevConfig, dev::CmdDevStatus})
    f.frame().m_state.faults.push_back({sim::FaultKind::NoReply, cmd, sim::Stage::Request, std::nullopt, 0, -1});
  f.Start();
  const std::u16string& r = f.status->Report();
  // The QTS version survives because it comes from the information, while the QCF and QSP versions
  // depend on the reads that failed.
  EXPECT_NE(r.find(u"QCF Ver: 0\r\nQTS Ver: 1.4.6.15\r\nQSP Ver: 00.00.00.00\r\nStatus Code:\r\n"),
            std::u16string::npos);
  EXPECT_TRUE(r.ends_with(u"Status Code:\r\n"));
  // With no status words the summary simply ends after the image signature, without a trailing
  // hyphen.
  EXPECT_EQ(f.status->Summary(), u"PX7A2-000000017-ORD-00042-AB-10-20240115-107-83477");
}

TEST(StatusPage, ReadsWhenShownOnDeviceChangesWhileShownAndOnEveryLanguageChange) {
  PagesFixture f;
  ScriptFrame(f);
  f.Start();
  // Counting information requests counts the report builds, as each build starts with one.
  auto infoReads = [&] { return f.Requests(0, dev::CmdDevInfo); };
  const std::size_t atStart = infoReads();
  EXPECT_GE(atStart, 2u);  // the entry's own read, then the report's

  f.SelectTab(1);  // hidden
  EXPECT_FALSE(f.status->IsShown());
  ui::PostPanelMessage(f.status, ui::WM_DEV_CHANGED, 0, 0);
  // The message is only posted, so it has to be delivered before the count means anything;
  // otherwise the unchanged count would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(infoReads(), atStart);

  // A language change rebuilds even while hidden, with the new labels.
  f.dlg->OnLanguageCommand(32770);
  QCoreApplication::processEvents();
  // Exactly one more read, although the page is still hidden: unlike a device change, a language
  // change is not put off until the page is shown.
  EXPECT_EQ(infoReads(), atStart + 1);
  // The escapes spell the Chinese label for the product serial number, so the report itself was
  // rebuilt and not just the page's captions.
  EXPECT_TRUE(f.status->Report().starts_with(u"\u4EA7\u54C1\u5E8F\u5217\u53F7: PX7A2-000000017\r\n"));

  f.SelectTab(0);
  EXPECT_TRUE(f.status->IsShown());
  // Showing the page reads the frame once more, which also covers the device change that was
  // skipped while it was hidden.
  EXPECT_EQ(infoReads(), atStart + 2);
  ui::PostPanelMessage(f.status, ui::WM_DEV_CHANGED, 0, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(infoReads(), atStart + 3);
}

// The first report succeeds and the fault is added afterwards, so the test sees an existing report
// being cleared and not one that was never built.
TEST(StatusPage, FailedInformationReadEmptiesTheReportAndSaysSo) {
  PagesFixture f;
  ScriptFrame(f);
  f.Start();
  ASSERT_EQ(f.status->Report(), kGolden);
  f.frame().m_state.faults.push_back(
      {sim::FaultKind::NoReply, dev::CmdDevInfo, sim::Stage::Request, std::nullopt, 0, -1});
  f.status->BuildStatusReport();
  // Lets queued events run before the status line is checked.
  QCoreApplication::processEvents();
  // No earlier report under this selection's name.
  EXPECT_EQ(f.status->Report(), u"");
  EXPECT_EQ(f.status->Summary(), u"");
  EXPECT_TRUE(
      qobject_cast<QPlainTextEdit*>(ui::FindControl(f.status, ui::CDlgStatue::kIdReport))->toPlainText().isEmpty());
  EXPECT_EQ(f.dlg->StatusLine().Id(), 2109u);
  EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusError);
}

// Having no frame is treated differently from a failed read: a failed read clears the report,
// while here a rebuild returns with the old report and the edit's text unchanged.
TEST(StatusPage, WithoutAFrameTheReportStays) {
  PagesFixture f;
  ScriptFrame(f);
  f.Start();
  ASSERT_EQ(f.status->Report(), kGolden);

  // Removing the last frame leaves the last report on the page.
  ASSERT_TRUE(f.Remove(0));
  QCoreApplication::processEvents();
  f.status->BuildStatusReport();
  EXPECT_EQ(f.status->Report(), kGolden);
  // The golden text has 335 units; without its 12 carriage returns the edit holds 323.
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(ui::FindControl(f.status, ui::CDlgStatue::kIdReport))->toPlainText().size(),
            static_cast<qsizetype>(std::u16string(kGolden).size() - 12));  // 12 line ends without their CR
}

TEST(StatusPage, SaveWritesByteOrderMarkAndUtf16ReplacingALongerFile) {
  PagesFixture f;
  ScriptFrame(f);
  f.Start();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("PX7A2-000000017.txt"));
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old file is much longer than the report, so any bytes left behind by a save that does
    // not truncate would show up in the size check. The enclosing block closes the file before the
    // page writes to it.
    old.write(QByteArray(5000, 'x'));
  }
  auto* open = qobject_cast<QPushButton*>(ui::FindControl(f.status, ui::CDlgStatue::kIdOpenLocation));
  // There is no saved file to show yet, so the button is disabled until a save succeeds.
  EXPECT_FALSE(open->isEnabled());

  // The fixture's dialogs answer with this path instead of opening a file dialog, and record what
  // they were asked.
  f.dialogs.savePath = path;
  QTest::mouseClick(qobject_cast<QPushButton*>(ui::FindControl(f.status, ui::CDlgStatue::kIdSaveAs)), Qt::LeftButton);
  ASSERT_EQ(f.dialogs.asked.size(), 1u);
  EXPECT_EQ(f.dialogs.asked[0].defaultName, QStringLiteral("PX7A2-000000017"));
  EXPECT_EQ(f.dialogs.asked[0].filter, QStringLiteral("Text Documents (*.txt)"));
  EXPECT_EQ(f.dialogs.asked[0].suffix, QStringLiteral("txt"));

  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  // Two bytes of mark and 335 units of two bytes each make 672 bytes, far below the 5000 that were
  // there.
  ASSERT_EQ(bytes.size(), static_cast<qsizetype>(2 + 2 * std::u16string(kGolden).size()));
  // FF FE marks little-endian UTF-16. The lengths are given explicitly because the zero bytes
  // would otherwise end the expected text early.
  EXPECT_EQ(bytes.left(16), QByteArray("\xFF\xFE"
                                       "P\0r\0o\0d\0u\0c\0t\0",
                                       16));
  // "...017\r\nMax": the line end stays CR LF.
  EXPECT_EQ(bytes.mid(2 + 2 * 26, 10), QByteArray("7\0\r\0\n\0M\0a\0", 10));
  // The file ends with the last digits of DEADBEEF, with no line end or terminator added.
  EXPECT_EQ(bytes.right(4), QByteArray("E\0F\0", 4));
  EXPECT_EQ(f.status->SavedPath(), path);
  EXPECT_TRUE(open->isEnabled());
  QCoreApplication::processEvents();
  EXPECT_EQ(f.dlg->StatusLine().Id(), 244u);

  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_EQ(f.dialogs.shownInFolder, std::vector<QString>{path});

  // A place that cannot be written: 245, and the old path stays usable.
  f.dialogs.savePath = dir.filePath(QStringLiteral("missing/dir/report.txt"));
  f.status->OnBnClickedSaveAs();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.dlg->StatusLine().Id(), 245u);
  EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusError);

  // Cancel: nothing at all.
  f.dialogs.savePath.clear();
  const QString before = f.status->SavedPath();
  f.status->OnBnClickedSaveAs();
  EXPECT_EQ(f.status->SavedPath(), before);
}

TEST(StatusPage, CopyPutsTheReportOnTheClipboard) {
  PagesFixture f;
  ScriptFrame(f);
  f.Start();
  QTest::mouseClick(qobject_cast<QPushButton*>(ui::FindControl(f.status, ui::CDlgStatue::kIdCopy)), Qt::LeftButton);
  // The clipboard gets the report with its CR LF line ends, not the LF text that the edit would
  // return.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf16(kGolden));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.dlg->StatusLine().Id(), 242u);
  EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusInfo);
}

// ---- Service commands ----

TEST(ServiceCommandField, RestartsAskFirstAndSendTheirValue) {
  // Each row pairs the text typed into the command field with the question it must raise and the
  // value the frame must receive after Yes.
  const struct {
    const char* text;
    const char* question;
    std::uint32_t value;
  } cases[] = {
      {"Kzwoplu!", "Command Received: Restarting device...", 6},
      {"Vomquiznafe!", "Command Received: Restarting device...", 0},
      {"JaxoniteWY!", "Command Received: Restarting device...", 1},
      {"GlimvarPodex!", "Command Received: Restarting device...", 4},
      {"CrodfinUX!", "Restart to factory interface?", 0xBD},
  };
  for (const auto& c : cases) {
    for (bool yes : {false, true}) {
      // Every combination gets its own fixture, because a restart changes the state of the entry
      // and would affect the next case.
      PagesFixture f;
      f.Start();
      // Drops the reads made while the page started, so the log holds what the command itself
      // caused.
      f.ClearLogs();
      f.dialogs.answers = {yes ? QMessageBox::Yes : QMessageBox::No};
      f.Type(QString::fromLatin1(c.text));
      // A recognised command is removed from the field whichever way the question is answered.
      EXPECT_TRUE(f.CommandText().isEmpty()) << c.text;
      ASSERT_EQ(f.dialogs.boxes.size(), 1u) << c.text;
      EXPECT_EQ(f.dialogs.boxes[0].text, QString::fromLatin1(c.question));
      EXPECT_TRUE(f.dialogs.boxes[0].caption.isEmpty());
      EXPECT_EQ(f.dialogs.boxes[0].icon, QMessageBox::Question);
      EXPECT_EQ(f.dialogs.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
      if (yes) {
        EXPECT_EQ(f.frame().m_log.restarts, std::vector<std::uint32_t>{c.value}) << c.text;
        // Once the restart has gone out, the entry's device no longer reports an interface.
        EXPECT_EQ(f.Entry(0)->m_pHidDevice->Kind(), dev::IfaceNone);
      } else {
        EXPECT_TRUE(f.frame().m_log.restarts.empty()) << c.text;
      }
    }
  }
}

// The commands talk to the frame on a worker: the window keeps answering
// while the frame takes its time.
TEST(ServiceCommandField, CommandsTalkToTheFrameOffTheUiThread) {
  const struct {
    const char* text;
    std::uint8_t command;
  } cases[] = {
      {"Kzwoplu!", dev::CmdRestart},       {"FlundiCavex!", dev::CmdDevConfig}, {"HimpoLan!", dev::CmdDevConfig},
      {"YulbaNosTef!", dev::CmdDevConfig}, {"MepGhu!", dev::CmdDevConfig},
  };
  for (const auto& c : cases) {
    PagesFixture f;
    f.Start();
    f.ClearLogs();
    // The hold is set up before the text is typed, so it catches the command's first matching
    // request at the frame. While it lasts, the window must still answer.
    pagetest::HeldRequest held(f.frame(), {c.command});
    f.Type(QString::fromLatin1(c.text));
    EXPECT_TRUE(held.UiAnswered()) << c.text;
    ASSERT_FALSE(f.dialogs.boxes.empty()) << c.text;
    // A slow frame must not be taken for a failed one, so the last box may be anything but an
    // error.
    EXPECT_NE(f.dialogs.boxes.back().icon, QMessageBox::Critical) << c.text;
  }
}

TEST(ServiceCommandField, OtherTextsDoNothing) {
  PagesFixture f;
  f.Start();
  f.ClearLogs();
  // The whole text has to match exactly. A trailing space, another case, a missing exclamation
  // mark or an extra character makes it ordinary text, which stays in the field and sends nothing.
  for (const char* text : {"Kzwoplu! ", "kzwoplu!", "ZVW", "MEPGHU!", "Kzwoplu!x"}) {
    f.Type(QString::fromLatin1(text));
    EXPECT_EQ(f.CommandText(), QString::fromLatin1(text));
  }
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_TRUE(f.frame().m_log.requests.empty());
}

TEST(ServiceCommandField, NoFrameRestartsNothingAndResetsSayNoDevice) {
  // The empty list gives a fixture without any frame.
  PagesFixture f("");
  f.Start();
  f.Type(QStringLiteral("Kzwoplu!"));
  // The question comes before the check for a frame, and the Yes that follows has nothing to
  // restart, so no second box appears.
  EXPECT_EQ(f.dialogs.boxes.size(), 1u);  // the question only
  f.dialogs.boxes.clear();
  const struct {
    const char* text;
    const char* caption;
  } resets[] = {
      {"HimpoLan!", "Reset to Default Config"}, {"YulbaNosTef!", "Reset to Default Config/Backup"}, {"MepGhu!", ""}};
  for (const auto& c : resets) {
    f.dialogs.boxes.clear();
    f.Type(QString::fromLatin1(c.text));
    // The resets ask no question, so the error is their single box, under the same caption that
    // their result would carry.
    ASSERT_EQ(f.dialogs.boxes.size(), 1u) << c.text;
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("No device is detected!"));
    EXPECT_EQ(f.dialogs.boxes[0].caption, QString::fromLatin1(c.caption));
    EXPECT_EQ(f.dialogs.boxes[0].icon, QMessageBox::Critical);
  }
  f.dialogs.boxes.clear();
  f.Type(QStringLiteral("FlundiCavex!"));
  // This command asks first, so the error is the second box; its text differs from that of the
  // resets.
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(f.dialogs.boxes[1].text, QStringLiteral("Error!"));
}

TEST(ServiceCommandField, MouseProtocolWritesByte78AndResetsTheTuning) {
  PagesFixture f;
  f.Start();
  // The mark is set beforehand so that clearing it can be observed.
  f.Entry(0)->m_tuningDirty = 1;
  f.ClearLogs();
  f.Type(QStringLiteral("FlundiCavex!"));
  // No answer is scripted, and the question counts as Yes: the second box and the write below
  // follow from it.
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("Set report protocol to mouse?"));
  EXPECT_EQ(f.dialogs.boxes[1].text, QStringLiteral("OK!"));
  EXPECT_EQ(f.dialogs.boxes[1].icon, QMessageBox::Information);
  EXPECT_EQ(f.ConfigWrites(), 1u);
  const auto cfg = f.Config();
  ASSERT_TRUE(cfg);
  // The record is read as raw bytes, since what matters is the position the frame sees, whatever
  // the field is called.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(cfg.get())[78], 4);
  EXPECT_EQ(f.Entry(0)->m_tuningDirty, 0);
  dev::ShortSettings expected{};
  // The entry's short settings must match the record now in the frame. They are derived again from
  // that record and compared byte for byte.
  dev::MakeShortSettings(*cfg, expected);
  EXPECT_EQ(std::memcmp(&expected, &f.Entry(0)->m_shortSettings, sizeof expected), 0);

  // A record that cannot be read is not written.
  f.ClearLogs();
  f.frame().m_state.faults.push_back(
      {sim::FaultKind::NoReply, dev::CmdDevConfig, sim::Stage::Request, std::nullopt, 0, -1});
  f.Type(QStringLiteral("FlundiCavex!"));
  // The question is still asked; the failed read is reported in the second box, and the write is
  // skipped so that no half-known record reaches the frame.
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(f.dialogs.boxes[1].text, QStringLiteral("Failed to retrieve config of device!"));
  EXPECT_EQ(f.dialogs.boxes[1].icon, QMessageBox::Critical);
  EXPECT_EQ(f.ConfigWrites(), 0u);
}

// The frame's record with a backup of a record that differs from it.
void GiveBackup(PagesFixture& f, std::unique_ptr<dev::DevConfig>& read) {
  // The record is handed back to the caller, which later compares its backup bytes with those in
  // the frame.
  read = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig('A', *read);
  read->SmoothQuality = 17;
  // The order matters: the backup is taken while the value is 17, and the change to 33 comes
  // after. With 255 in the defaults, a test can tell from one number whether a record came from
  // the backup, the current record or the defaults.
  dev::StoreConfigBackup(*read);  // the backup holds 17
  read->SmoothQuality = 33;       // the current record 33
  f.SetConfig(0, *read);
}

TEST(ServiceCommandField, ResetsAndBackupsWriteStampedRecords) {
  // Keeping the backup: the series defaults with the frame's own backup.
  {
    PagesFixture f;
    std::unique_ptr<dev::DevConfig> read;
    GiveBackup(f, read);
    f.Start();
    f.Entry(0)->m_tuningDirty = 1;
    f.ClearLogs();
    // This reset has to read the frame first, because the backup it keeps exists nowhere else.
    f.Type(QStringLiteral("HimpoLan!"));
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("OK!"));
    EXPECT_EQ(f.dialogs.boxes[0].caption, QStringLiteral("Reset to Default Config"));
    EXPECT_EQ(f.dialogs.boxes[0].icon, QMessageBox::Information);
    const auto cfg = f.Config();
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->SmoothQuality, 255);  // the defaults'
    // The stored backup is compared in its encoded form, so it must be carried over untouched and
    // not decoded and encoded again with a different result.
    EXPECT_EQ(std::memcmp(cfg->ConfigBackup, read->ConfigBackup, sizeof cfg->ConfigBackup), 0);
    EXPECT_EQ(dev::LoadField(*cfg, &dev::DevConfig::ConfigBackupLength),
              dev::LoadField(*read, &dev::DevConfig::ConfigBackupLength));
    // The editor field is stamped with this program's own text, which shows that the written
    // record passed through the stamping step.
    EXPECT_EQ(std::u16string(cfg->Editor), u"Settings_V7.0.1.0802_WIN");
    EXPECT_EQ(f.Entry(0)->m_tuningDirty, 1);  // left as it was
    // Waits go through the fixture's clock, which records them, so the pauses of the command can
    // be checked. At least two of them must be of length 30.
    std::vector<std::uint32_t> sleeps = f.clock.Sleeps();
    EXPECT_GE(std::count(sleeps.begin(), sleeps.end(), 30u), 2);
  }
  // New backup: the defaults, stored as their own backup too.
  {
    PagesFixture f;
    std::unique_ptr<dev::DevConfig> read;
    GiveBackup(f, read);
    f.Start();
    f.ClearLogs();
    f.Type(QStringLiteral("YulbaNosTef!"));
    // Both the record and its backup are made from the defaults, so the old contents are not
    // needed and a frame with an unreadable record could still be reset.
    EXPECT_EQ(f.Requests(0, dev::CmdDevConfig, dev::kReadRequestId), 0u);  // nothing read
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].caption, QStringLiteral("Reset to Default Config/Backup"));
    const auto cfg = f.Config();
    ASSERT_TRUE(cfg);
    auto backup = std::make_unique<dev::DevConfig>();
    // A result above zero means the backup could be decoded. The length comes from the record,
    // since the encoded backup need not fill its field.
    ASSERT_GT(dev::DecodeDevConfig(cfg->ConfigBackup, dev::LoadField(*cfg, &dev::DevConfig::ConfigBackupLength),
                                   backup.get()),
              0);
    EXPECT_EQ(backup->SmoothQuality, 255);
    // The backup carries the stamp as well, so the record was stamped before it was stored as its
    // own backup.
    EXPECT_EQ(std::u16string(backup->Editor), u"Settings_V7.0.1.0802_WIN");
  }
  // Backup of the current record.
  {
    PagesFixture f;
    std::unique_ptr<dev::DevConfig> read;
    GiveBackup(f, read);
    f.Start();
    f.ClearLogs();
    f.Type(QStringLiteral("MepGhu!"));
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(f.dialogs.boxes[0].caption.isEmpty());
    const auto cfg = f.Config();
    ASSERT_TRUE(cfg);
    // The current settings stay at 33. What changes is the backup, which goes from 17 to 33.
    EXPECT_EQ(cfg->SmoothQuality, 33);
    auto backup = std::make_unique<dev::DevConfig>();
    ASSERT_GT(dev::DecodeDevConfig(cfg->ConfigBackup, dev::LoadField(*cfg, &dev::DevConfig::ConfigBackupLength),
                                   backup.get()),
              0);
    EXPECT_EQ(backup->SmoothQuality, 33);
  }
  // A failed write says "Error!"; a failed read writes nothing.
  {
    PagesFixture f;
    f.Start();
    f.ClearLogs();
    // This fault lets the request through and fails the data of the write, so the command gets as
    // far as writing.
    f.frame().m_state.faults.push_back(
        {sim::FaultKind::FailWrite, dev::CmdDevConfig, sim::Stage::Data, std::nullopt, 0, -1});
    f.Type(QStringLiteral("YulbaNosTef!"));
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("Error!"));
    // A failed write differs from a success in its text but not in its icon, while a failed read
    // is reported with another text altogether.
    EXPECT_EQ(f.dialogs.boxes[0].icon, QMessageBox::Information);
    f.ClearLogs();
    // Assigning the list replaces the write fault, so that this time the read is what fails.
    f.frame().m_state.faults = {{sim::FaultKind::NoReply, dev::CmdDevConfig, sim::Stage::Request, std::nullopt, 0, -1}};
    f.Type(QStringLiteral("HimpoLan!"));
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("Failed to retrieve config of device!"));
    EXPECT_EQ(f.dialogs.boxes[0].caption, QStringLiteral("Reset to Default Config"));
    EXPECT_EQ(f.ConfigWrites(), 0u);
  }
}

// Replaces the value of one element of the QCF text.
std::string WithValue(std::string text, const std::string& element, int value) {
  // The key includes the opening quote, so the value starts right behind it. For SmoothQuality the
  // search text is <SmoothQuality Value=" and everything up to the next quote is replaced,
  // whatever its length. An element that is missing gives an empty text.
  const std::string key = "<" + element + " Value=\"";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find('"', at + key.size());
  return text.replace(at + key.size(), end - at - key.size(), std::to_string(value));
}

TEST(ServiceCommandField, ServicingEditorMergesTheEditedTextAndStampsIt) {
  // Both commands open the editor and are expected to behave alike.
  for (const char* text : {"BrowdeTK!", "DwqTN!"}) {
    PagesFixture f;
    f.Start();
    f.Entry(0)->m_tuningDirty = 1;
    std::string shown;
    // The callback stands in for the editor: it gets the page as parent and the record as text,
    // and returns the edited text, or no value for Cancel.
    f.status->SetServicingEditor([&](QWidget* parent, const std::string& t) -> std::optional<std::string> {
      EXPECT_EQ(parent, f.status);
      shown = t;
      return WithValue(t, "SmoothQuality", 77);
    });
    f.ClearLogs();
    f.Type(QString::fromLatin1(text));
    EXPECT_TRUE(shown.starts_with("<Identify>")) << shown.substr(0, 40);
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("OK!"));
    const auto cfg = f.Config();
    ASSERT_TRUE(cfg);
    // One value was changed in the text, and it has to arrive in the frame's record through the
    // merge.
    EXPECT_EQ(cfg->SmoothQuality, 77);
    EXPECT_EQ(std::u16string(cfg->Editor), u"Settings_V7.0.1.0802_WIN");
    // Here the tuning mark is cleared, unlike in the reset that keeps the backup, which leaves it
    // set.
    EXPECT_EQ(f.Entry(0)->m_tuningDirty, 0);
  }
}

TEST(ServiceCommandField, ServicingEditorCancelBadTextAndNoEditor) {
  PagesFixture f;
  f.Start();
  f.ClearLogs();
  f.Type(QStringLiteral("BrowdeTK!"));  // no editor in this build: nothing
  EXPECT_TRUE(f.dialogs.boxes.empty());
  // Without an editor the command stops before reading the record.
  EXPECT_TRUE(f.frame().m_log.requests.empty());

  // No value means the user cancelled, which is not an error: no box and no write.
  f.status->SetServicingEditor([](QWidget*, const std::string&) { return std::optional<std::string>{}; });
  f.Type(QStringLiteral("BrowdeTK!"));
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_EQ(f.ConfigWrites(), 0u);

  // The text is cut off inside a tag, so it cannot be parsed; the command reports the error and
  // writes nothing.
  f.status->SetServicingEditor([](QWidget*, const std::string&) { return std::optional<std::string>("<no"); });
  f.Type(QStringLiteral("BrowdeTK!"));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("Error!"));
  EXPECT_EQ(f.ConfigWrites(), 0u);
}

TEST(ServiceCommandField, ARemovalWhileTheEditorOrAQuestionIsOpenWritesNothing) {
  // Two frames. The selected one goes while the editor is open, and the other
  // becomes selected: nothing is written to either.
  PagesFixture f("R7A2,R7C1");
  f.Start();
  // Which of the two frames is selected at the start is not assumed but looked up, and all later
  // steps use the indices found here.
  const std::size_t sel = ui::SelectedDevice(f.dlg->DeviceCombo()) == f.Entry(0) ? 0 : 1;
  const std::size_t other = 1 - sel;
  auto arrive = [&](std::size_t i) {
    f.dlg->OnDeviceChange(plat::DeviceEvent{plat::DeviceEvent::Arrival, f.frames.Path(i), f.frames.Node(i)});
    // The frame is opened and first read on a worker; its entry comes after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.dlg->Devices().PendingArrivals() == 0; }, 5000));
  };
  f.status->SetServicingEditor([&](QWidget*, const std::string& t) -> std::optional<std::string> {
    // The frame is removed from inside the callback, that is, while the command is waiting for the
    // editor. The text goes back unchanged, so the removal is the single reason for the write to
    // fail.
    EXPECT_TRUE(f.Remove(sel));
    return t;
  });
  f.ClearLogs();
  f.Type(QStringLiteral("DwqTN!"));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("Error!"));
  // The selection has moved to the remaining frame. A command that looked up the selected device
  // again after the editor closed would write one frame's record into the other.
  ASSERT_EQ(ui::SelectedDevice(f.dlg->DeviceCombo()), f.Entry(other));
  EXPECT_EQ(f.ConfigWrites(0), 0u);
  EXPECT_EQ(f.ConfigWrites(1), 0u);

  // It comes back and is selected; the other one goes while the question is open.
  arrive(sel);
  ASSERT_EQ(ui::SelectedDevice(f.dlg->DeviceCombo()), f.Entry(sel));
  f.ClearLogs();
  // This callback runs while the question is open. The frame removed is not the selected one,
  // which is still connected, and yet the restart must not be sent.
  f.dialogs.during = [&] { EXPECT_TRUE(f.Remove(other)); };
  f.Type(QStringLiteral("Kzwoplu!"));
  EXPECT_TRUE(f.frame(0).m_log.restarts.empty());
  EXPECT_TRUE(f.frame(1).m_log.restarts.empty());

  // The selected one goes while the question is open.
  arrive(other);
  ASSERT_EQ(ui::SelectedDevice(f.dlg->DeviceCombo()), f.Entry(other));
  f.ClearLogs();
  f.dialogs.during = [&] { EXPECT_TRUE(f.Remove(other)); };
  f.Type(QStringLiteral("FlundiCavex!"));
  EXPECT_EQ(f.ConfigWrites(0), 0u);
  EXPECT_EQ(f.ConfigWrites(1), 0u);
  // The question and then the error: the answer was Yes, but the frame it was meant for had gone.
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(f.dialogs.boxes[1].text, QStringLiteral("Error!"));
}

// ---- QR window ----

// The symbol libqrencode makes of the text with the window's parameters.
std::vector<std::uint8_t> Oracle(const std::string& text, int* width) {
  // Version 0 lets the library choose the smallest symbol that fits. The other arguments ask for
  // error correction level M, 8-bit data and case kept as it is.
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (code == nullptr) return {};
  *width = code->width;
  // The library returns one byte per module, row by row. They are copied out before the symbol is
  // freed.
  std::vector<std::uint8_t> out(code->data, code->data + code->width * code->width);
  QRcode_free(code);
  return out;
}

void ExpectPictureOf(const QImage& img, const std::vector<std::uint8_t>& modules, int width, int s) {
  // A border of two modules on each side adds four to the width, so a symbol 25 modules wide at
  // size 8 gives 29 * 8 = 232 pixels.
  ASSERT_EQ(img.width(), (width + 4) * s);
  ASSERT_EQ(img.height(), (width + 4) * s);
  // Rows and columns start at -2 so that the border is checked too; it must be white.
  for (int r = -2; r < width + 2; ++r)
    for (int c = -2; c < width + 2; ++c) {
      const bool inside = r >= 0 && c >= 0 && r < width && c < width;
      // The test for being inside comes first, because a border position would give an index
      // outside the symbol. The lowest bit of a module's byte tells whether it is dark.
      const bool dark = inside && (modules[static_cast<std::size_t>(r * width + c)] & 1);
      const QRgb want = dark ? 0xFF000000u : 0xFFFFFFFFu;
      // Both corners of the module's square.
      ASSERT_EQ(img.pixel((c + 2) * s, (r + 2) * s), want) << r << "," << c;
      // With size 8 the module at row 0 and column 0 covers pixels 16 to 23, so this checks 23 and
      // the line before it 16. A module drawn one pixel too small or shifted is noticed.
      ASSERT_EQ(img.pixel((c + 2) * s + s - 1, (r + 2) * s + s - 1), want) << r << "," << c;
    }
}

TEST(QrWindow, TheSummaryCommandShowsLibqrencodesSymbolAndDoubleClicksCycleTheSize) {
  PagesFixture f;
  ScriptFrame(f);
  f.Start();
  const std::string summary(f.status->Summary().begin(), f.status->Summary().end());
  int width = 0;
  const std::vector<std::uint8_t> modules = Oracle(summary, &width);
  ASSERT_GT(width, 0);

  bool seen = false;
  // The timer has to be set before the command is typed: the window is modal and typing does not
  // return until it closes, so these checks run inside its event loop.
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<ui::CQRCodeDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    // A failed assertion in the callback leaves the callback and not the test; the flag lets the
    // test notice that the window never came.
    seen = true;
    EXPECT_EQ(w->ModuleSize(), 8);
    EXPECT_EQ(w->width(), (width + 4) * 8);
    ExpectPictureOf(w->Picture(), modules, width, 8);
    // Each double click doubles the module size, and after 128 it starts again at 8, the size the
    // window opened with.
    const int sizes[] = {16, 32, 64, 128, 8};
    for (int s : sizes) {
      QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(3, 3));
      EXPECT_EQ(w->ModuleSize(), s);
    }
    // Back at the first size the picture must be right again, so it is redrawn from the symbol at
    // each size.
    ExpectPictureOf(w->Picture(), modules, width, 8);
    // A right click closes the window. Without it the typing below would not return.
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(3, 3));
  });
  f.Type(QStringLiteral("ZVW!"));
  EXPECT_TRUE(seen);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QrWindow, NoWindowWithoutASummaryOrForATextNoSymbolHolds) {
  PagesFixture f("");
  f.Start();
  bool opened = false;
  // If a window does open, this closes it, so that the test fails on the flag instead of waiting
  // forever.
  QTimer::singleShot(0, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      opened = true;
      w->close();
    }
  });
  f.Type(QStringLiteral("ZVW!"));
  // With no modal window there is no inner event loop, so the timer gets its turn here.
  QCoreApplication::processEvents();
  EXPECT_FALSE(opened);

  ui::CQRCodeDlg dlg;
  // An empty text is refused, which is also why a missing summary opens no window.
  EXPECT_FALSE(dlg.SetQrText(u""));
  EXPECT_FALSE(dlg.SetQrText(std::u16string(2332, u'a')));  // beyond version 40-M's 2,331 bytes
  EXPECT_TRUE(dlg.SetQrText(std::u16string(2331, u'a')));
  EXPECT_EQ(dlg.Symbol()->version, 40);
  // Units beyond Latin-1 are encoded by their low byte.
  ASSERT_TRUE(dlg.SetQrText(u"\u0141B"));
  int width = 0;
  // The low byte of U+0141 is 0x41, the letter A, so the symbol must equal the one for AB.
  EXPECT_EQ(dlg.Symbol()->modules, Oracle("AB", &width));
  // U+0100 has a low byte of zero, and the text must be refused rather than encoded as a lone A.
  EXPECT_FALSE(dlg.SetQrText(u"A\u0100B"));  // its low byte would end the text
}

TEST(QrWindow, EscapeAndEnterClose) {
  // Return is the key of the main block and Enter that of the number pad; Qt reports them as
  // different keys, so both are tried.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    ui::CQRCodeDlg dlg;
    ASSERT_TRUE(dlg.SetQrText(u"PX7A2-000000017"));
    // The window is shown without an event loop of its own, so the test goes on and can send the
    // key itself.
    dlg.show();
    QTest::keyClick(&dlg, key);
    EXPECT_FALSE(dlg.isVisible()) << key;
  }
}

}  // namespace
