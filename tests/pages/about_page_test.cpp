// The About page in the main dialog over a simulated frame: its texts and the
// factory reset's branches, down to what the frame holds afterwards.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "held_request.h"
#include "statuspages_fixture.h"

namespace {
using statustest::PagesFixture;

// A record whose backup holds another record (SmoothQuality 17 there, 33 here).
std::unique_ptr<dev::DevConfig> WithBackup(char series) {
  auto cfg = std::make_unique<dev::DevConfig>();
  dev::MakeDefaultDevConfig(series, *cfg);
  cfg->SmoothQuality = 17;
  cfg->ReportProtocol = 2;
  // The order matters: the backup is taken while the fields hold 17 and 2, and the two lines after
  // it change just the live fields. A test that finds 17 afterwards knows it came from the backup,
  // while 33 means the record was left alone.
  dev::StoreConfigBackup(*cfg);
  cfg->SmoothQuality = 33;
  cfg->ReportProtocol = 1;
  return cfg;
}

// Compares the whole backup array, so bytes past the stored length count too, and then the length
// itself.
bool SameBackup(const dev::DevConfig& a, const dev::DevConfig& b) {
  return std::memcmp(a.ConfigBackup, b.ConfigBackup, sizeof a.ConfigBackup) == 0 &&
         dev::LoadField(a, &dev::DevConfig::ConfigBackupLength) ==
             dev::LoadField(b, &dev::DevConfig::ConfigBackupLength);
}

// Sends the press alone, with no release. Callers look at the frame and the status line straight
// afterwards, so the reset has to be finished by the time this returns.
void PressResetLink(PagesFixture& f) {
  QTest::mousePress(ui::FindControl(f.about, ui::CDlgAbout::kIdResetLink), Qt::LeftButton, {}, QPoint(5, 5));
  QCoreApplication::processEvents();
}

TEST(AboutPage, TextsInEachLanguage) {
  PagesFixture f;
  // Starts in Korean (language id 0x412), so the later switch to English (0x409) has to replace a
  // text the label already shows.
  f.Start(0x412);
  auto* version = qobject_cast<QLabel*>(ui::FindControl(f.about, ui::CDlgAbout::kIdVersion));
  EXPECT_EQ(version->text(), QStringLiteral("\uC18C\uD504\uD2B8\uC6E8\uC5B4 \uBC84\uC804: V7.0.1.0802"));
  f.dlg->OnLanguageCommand(32769);
  QCoreApplication::processEvents();
  EXPECT_EQ(version->text(), QStringLiteral("Software Ver: V7.0.1.0802"));
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(ui::FindControl(f.about, ui::CDlgAbout::kIdText))->toPlainText(),
            QStringLiteral("Voltarim"));
  EXPECT_EQ(f.about->LangId(), 0x409);
}

TEST(AboutPage, ValidBackupIsWrittenBackAndStaysAsItWas) {
  PagesFixture f;
  const auto stored = WithBackup('A');
  f.SetConfig(0, *stored);
  f.Start();
  // Set by hand so that the check for 0 below proves the reset cleared it.
  f.Entry(0)->m_tuningDirty = 1;
  // Drops what Start sent, so that the single configuration write counted below can only be the
  // reset's.
  f.ClearLogs();
  PressResetLink(f);

  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("Reset to factory settings?"));
  EXPECT_EQ(f.dialogs.boxes[0].caption, QStringLiteral("factory reset"));
  EXPECT_EQ(f.dialogs.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(f.dialogs.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(f.ConfigWrites(), 1u);
  const auto cfg = f.Config();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->SmoothQuality, 17);  // the backup's
  EXPECT_EQ(cfg->ReportProtocol, 2);
  EXPECT_TRUE(SameBackup(*cfg, *stored));
  EXPECT_EQ(std::u16string(cfg->Editor), u"Settings_V7.0.1.0802_WIN");
  EXPECT_EQ(f.Entry(0)->m_tuningDirty, 0);
  // The entry's short settings must follow the record the frame holds now, not the one from before
  // the reset. memcmp takes in the whole struct, so this one starts zeroed instead of with
  // leftover stack bytes.
  dev::ShortSettings expected{};
  dev::MakeShortSettings(*cfg, expected);
  EXPECT_EQ(std::memcmp(&expected, &f.Entry(0)->m_shortSettings, sizeof expected), 0);
  EXPECT_EQ(f.dlg->StatusLine().Id(), 248u);
  EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusInfo);
}

// The reset's read and write run on a worker: the window keeps answering
// while the frame takes its time.
TEST(AboutPage, TheResetTalksToTheFrameOffTheUiThread) {
  PagesFixture f;
  f.SetConfig(0, *WithBackup('A'));
  f.Start();
  f.ClearLogs();
  {
    // The hold lasts for this block; the write count and the status are checked once it has gone.
    pagetest::HeldRequest held(f.frame(), {dev::CmdDevConfig});
    PressResetLink(f);
    EXPECT_TRUE(held.UiAnswered());
  }
  EXPECT_EQ(f.ConfigWrites(), 1u);
  EXPECT_EQ(f.dlg->StatusLine().Id(), 248u);
}

TEST(AboutPage, UnusableBackupGivesTheSeriesDefaultsAndKeepsTheBackup) {
  const struct {
    const char* what;
    char letter;
    std::uint16_t length;
    std::uint8_t fill;
  } cases[] = {
      {"no backup", 'A', 0, 0},
      {"undecodable", 'A', 200, 0x33},
      {"series D", 'D', 0, 0},
      {"series d", 'd', 0, 0},
  };
  for (const auto& c : cases) {
    PagesFixture f;
    const char letter = c.letter;
    // The frame must report the same letter the expected defaults are made for, because
    // FunSettings is compared with MakeDefaultDevConfig(letter).
    f.frame().m_state.info.seriesLetter = static_cast<std::uint8_t>(letter);
    auto stored = WithBackup(letter);
    // Overwrites the good backup from WithBackup. With length 0 there is nothing to restore; with
    // length 200 and 0x33 throughout there is something, but it does not decode.
    std::memset(stored->ConfigBackup, c.fill, sizeof stored->ConfigBackup);
    dev::StoreField(*stored, &dev::DevConfig::ConfigBackupLength, c.length);
    f.SetConfig(0, *stored);
    const auto asStored = f.Config();  // what a read gives
    ASSERT_TRUE(asStored);
    f.Start();
    f.ClearLogs();
    PressResetLink(f);

    const auto cfg = f.Config();
    ASSERT_TRUE(cfg) << c.what;
    auto defaults = std::make_unique<dev::DevConfig>();
    dev::MakeDefaultDevConfig(letter, *defaults);
    EXPECT_EQ(dev::LoadField(*cfg, &dev::DevConfig::FunSettings),
              dev::LoadField(*defaults, &dev::DevConfig::FunSettings))
        << c.what;
    // Neither the live 33 nor the 17 of the overwritten backup, so the value can only come from
    // the defaults.
    EXPECT_EQ(cfg->SmoothQuality, 255) << c.what;
    EXPECT_EQ(cfg->CalRectCount, 1) << c.what;
    EXPECT_EQ(dev::LoadField(cfg->CalRects[0], &dev::CalRect::VirtualCoordinateWidth), 1920);
    EXPECT_EQ(dev::LoadField(cfg->CalRects[0], &dev::CalRect::VirtualCoordinateHeight), 1080);
    // Compared with the earlier reading and not with *stored, so both sides have come back from
    // the frame in the same way.
    EXPECT_TRUE(SameBackup(*cfg, *asStored)) << c.what;
    EXPECT_EQ(f.dlg->StatusLine().Id(), 248u);
  }
}

TEST(AboutPage, FailuresCancelAndNoDevice) {
  // Unreadable record: nothing written, the frame's backup is never erased.
  {
    PagesFixture f;
    f.SetConfig(0, *WithBackup('A'));
    const std::vector<std::uint8_t> image = f.frame().m_state.configImage;
    f.Start();
    f.ClearLogs();
    // Added after Start, so that only the reset meets it. The last field is how many times the
    // fault strikes; -1 sets no limit, so a retry cannot get through.
    f.frame().m_state.faults.push_back(
        {sim::FaultKind::NoReply, dev::CmdDevConfig, sim::Stage::Request, std::nullopt, 0, -1});
    PressResetLink(f);
    EXPECT_EQ(f.ConfigWrites(), 0u);
    EXPECT_EQ(f.frame().m_state.configImage, image);
    EXPECT_EQ(f.dlg->StatusLine().Id(), 249u);
    EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusError);
  }
  // The write fails: 249.
  {
    PagesFixture f;
    f.Start();
    f.ClearLogs();
    // This fault sits at the data stage, not at the request stage as above, so the reset gets past
    // its read and fails in the write.
    f.frame().m_state.faults.push_back(
        {sim::FaultKind::FailWrite, dev::CmdDevConfig, sim::Stage::Data, std::nullopt, 0, -1});
    PressResetLink(f);
    EXPECT_EQ(f.dlg->StatusLine().Id(), 249u);
  }
  // Cancel: not even a read.
  {
    PagesFixture f;
    f.Start();
    f.ClearLogs();
    // Has to be set, since the tests that give no answer see the reset go ahead.
    f.dialogs.answers = {QMessageBox::Cancel};
    PressResetLink(f);
    EXPECT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(f.frame().m_log.requests.empty());
  }
  // No frame: 159, and no question.
  {
    PagesFixture f("");
    f.Start();
    QCoreApplication::processEvents();
    // Calls the reset directly instead of pressing the link, to reach its own branch for no
    // selected device.
    f.about->FactoryReset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.dialogs.boxes.empty());
    EXPECT_EQ(f.dlg->StatusLine().Id(), 159u);
    EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusError);
  }
}

TEST(AboutPage, ARemovalWhileTheQuestionIsOpenWritesNothing) {
  // The selected frame goes, and the other one becomes selected.
  {
    PagesFixture f("R7A2,R7C1");
    f.Start();
    // Does not assume which of the two frames the dialog selects. If it is entry 1, sel is 1 and 1
    // - sel is 0, the other frame.
    const std::size_t sel = ui::SelectedDevice(f.dlg->DeviceCombo()) == f.Entry(0) ? 0 : 1;
    f.ClearLogs();
    // Runs while the question is open, so the reset carries on with a device list that has changed
    // since it asked.
    f.dialogs.during = [&] { EXPECT_TRUE(f.Remove(sel)); };
    PressResetLink(f);
    EXPECT_EQ(f.ConfigWrites(0), 0u);
    EXPECT_EQ(f.ConfigWrites(1), 0u);
    // The frame that takes over the selection must not even be read: the user agreed to reset the
    // other one.
    EXPECT_TRUE(f.frame(1 - sel).m_log.requests.empty());
    EXPECT_EQ(f.dlg->StatusLine().Id(), 159u);
  }
  // The last frame goes.
  {
    PagesFixture f;
    f.Start();
    f.ClearLogs();
    f.dialogs.during = [&] { EXPECT_TRUE(f.Remove(0)); };
    PressResetLink(f);
    EXPECT_EQ(f.ConfigWrites(0), 0u);
  }
  // Another frame goes: the selected one is not written either.
  {
    PagesFixture f("R7A2,R7C1");
    f.Start();
    const std::size_t sel = ui::SelectedDevice(f.dlg->DeviceCombo()) == f.Entry(0) ? 0 : 1;
    f.ClearLogs();
    f.dialogs.during = [&] { EXPECT_TRUE(f.Remove(1 - sel)); };
    PressResetLink(f);
    EXPECT_EQ(f.ConfigWrites(sel), 0u);
    // The selected frame is still there, so the status is 249, as for a failed read or write, and
    // not the 159 of a missing device.
    EXPECT_EQ(f.dlg->StatusLine().Id(), 249u);
  }
}

}  // namespace
