// The Diagnosis page with its thread on a simulated frame: the whole command
// sequence of a recording, the file it saves, and every way a recording ends.
// Widgets stay hidden: painting would start Qt's own raster threads.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <iterator>

#include "device/DevConfigCodec.h"
#include "diagpage_fixture.h"
#include "platform/ReadDataFile.h"
#include "sensor/QdFile.h"
#include "strings/Language.h"

// Qt is not instrumented; its queued events carry the thread's requests.
extern "C" [[gnu::used]] const char* __tsan_default_suppressions() {
  // The ThreadSanitizer runtime looks this function up by name and reads one suppression per line
  // of the returned string. Nothing in the program calls it, hence the attribute that keeps it
  // from being dropped.
  return "race:libQt6Gui.so.6\nrace:libQt6Core.so.6\nrace:libQt6Widgets.so.6\n";
}

namespace {
using diagtest::DiagPageFixture;
using diagtest::PumpUntil;
using Page = ui::CDlgCalibrate;
using Tokens = std::vector<std::string>;

// The size check is not fatal, so a record comes back even when decoding fails; the test is then
// already marked as failed.
std::unique_ptr<dev::DevConfig> DecodeConfig(const std::vector<std::uint8_t>& image) {
  auto cfg = std::make_unique<dev::DevConfig>();
  EXPECT_GT(dev::DecodeDevConfig(image.data(), image.size(), cfg.get()), 0);
  return cfg;
}

// The frame's configuration with AxisMask and AreaMask set, so clearing them shows.
void SetMaskBits(sim::SimulatedFrame& frame) {
  // Works on the decoded record and encodes it again, so the image stays one that the page can
  // read. Call it before the dialog starts and before the image is copied for a later comparison.
  auto cfg = DecodeConfig(frame.m_state.configImage);
  dev::StoreField(*cfg, &dev::DevConfig::FunSettings,
                  dev::LoadField(*cfg, &dev::DevConfig::FunSettings) | dev::FunBit::AxisMask | dev::FunBit::AreaMask);
  // With a null destination EncodeDevConfig just returns the size; the image is resized to that
  // before the second call writes into it.
  frame.m_state.configImage.resize(static_cast<std::size_t>(dev::EncodeDevConfig(*cfg, nullptr)));
  dev::EncodeDevConfig(*cfg, frame.m_state.configImage.data());
}

// The frame header requests: (mode byte, first status byte) each carried.
std::vector<std::pair<int, int>> CarriedBytes(const sim::SimulatedFrame& frame) {
  // The command byte sits at the offset given by byte 5. The value in bytes 1 to 4 tells header
  // requests from other frame data requests, which are skipped, so there is one pair for each
  // header asked for.
  std::vector<std::pair<int, int>> out;
  for (const sim::Report& r : frame.m_log.requests)
    if (r[0] == dev::kReadRequestId && r[r[5]] == dev::CmdFrameData &&
        dev::LoadU32(r.data() + 1) == dev::kFrameHeaderValue)
      out.emplace_back(r[9], r[10]);
  return out;
}

TEST(DiagnosisPage, LeftAloneRecordsThreeThousandFramesInTheCommandOrderAndSavesThem) {
  DiagPageFixture f;
  sim::SimulatedFrame& frame = f.Frame();
  diagtest::NumberedFrames(frame);
  SetMaskBits(frame);
  // Copied after SetMaskBits, so this is the record the page will read, and the one it has to
  // write back.
  const std::vector<std::uint8_t> configBefore = frame.m_state.configImage;
  f.Start();
  frame.m_log = {};  // what the dialog's arrival asked is not ours

  f.Click(Page::kIdStart);
  EXPECT_EQ(f.Button(Page::kIdStart)->text(), "Stop");
  EXPECT_EQ(f.Label(Page::kIdText)->text(), f.Text(ui::kIdTextGenerating));
  EXPECT_FALSE(f.Button(Page::kIdSaveAs)->isEnabled());
  ASSERT_TRUE(f.WaitIdle());

  EXPECT_EQ(f.Button(Page::kIdStart)->text(), "Start");
  EXPECT_EQ(f.Label(Page::kIdText)->text(), "Diagnosis report file is generated");
  EXPECT_TRUE(f.Button(Page::kIdSaveAs)->isEnabled());
  EXPECT_FALSE(f.Button(Page::kIdOpenLocation)->isEnabled());
  // Progress updates can still be queued when the thread is joined, so events are handled until
  // the bar arrives. The result is not used, since the next line reports a bar that never got
  // there.
  PumpUntil([&] { return f.Bar()->value() == 3000; });
  EXPECT_EQ(f.Bar()->value(), 3000);

  // Preparation reads, live settings, raw-frame mode, frames, write-back, normal mode.
  EXPECT_EQ(diagtest::CommandLog(frame),
            (Tokens{"B2r", "B1r", "B3r", "B8r", "B3r", "B5w", "A0:0B", "A0:09", "B4r", "B3w", "A0:0F"}));
  EXPECT_EQ(frame.m_log.modes, (std::vector<std::uint32_t>{0x0B, 0x09, 0x0F}));
  EXPECT_TRUE(frame.m_log.violations.empty());
  // CommandLog joins repeats, so the one B4r above covers the whole run of frames; their number
  // has to be checked here.
  EXPECT_EQ(frame.m_log.framesSent, 3000u);
  // Live settings without the two mask bits; the record written back is the one read.
  ASSERT_EQ(frame.m_log.shortSettings.size(), 1u);
  // The expected settings are computed from the untouched record, apart from what the page sent,
  // and compared in wire form.
  dev::ShortSettings expected{};
  dev::MakeShortSettings(*DecodeConfig(configBefore), expected);
  // Shows that the bits were set to begin with; otherwise clearing them on the next line would
  // prove nothing.
  EXPECT_NE(expected.FunSettings & 0x300u, 0u);
  expected.FunSettings &= ~0x300u;
  std::vector<std::uint8_t> wire(dev::kShortSettingsWireSize);
  dev::EncodeShortSettings(expected, wire.data());
  EXPECT_EQ(frame.m_log.shortSettings[0], wire);
  EXPECT_EQ(frame.m_state.configImage, configBefore);
  // Each request carries the mode and status of the reply before it; 0xFF at first.
  const auto carried = CarriedBytes(frame);
  ASSERT_EQ(carried.size(), 3000u);
  EXPECT_EQ(carried[0], std::make_pair(0xFF, 0xFF));
  EXPECT_EQ(carried[1], std::make_pair(0, 0));
  // The last request, number 2999, carries what reply 2998 held: 2998 & 0xFF = 2998 - 11 * 256 =
  // 182.
  EXPECT_EQ(carried[2999], std::make_pair(2998 & 0xFF, 2998 & 0xFF));

  // Save As offers the serial number and writes the file.
  f.chosen = QString::fromStdString((f.dir / "report.qd").string());
  // The path is set before the click because the replaced save dialog returns it while the click
  // is being handled.
  f.Click(Page::kIdSaveAs);
  ASSERT_EQ(f.offeredNames.size(), 1u);
  EXPECT_EQ(f.offeredNames[0], f.dlg->DeviceCombo()->itemText(0));
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextSaved, ui::kStatusInfo));
  EXPECT_TRUE(f.Button(Page::kIdOpenLocation)->isEnabled());
  f.Click(Page::kIdOpenLocation);
  EXPECT_EQ(f.revealed, std::vector<QString>{f.chosen});

  // The file read back: head, sections in their order, what the frame holds, every frame.
  std::ifstream in(f.dir / "report.qd", std::ios::binary);
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  // Fatal, because the lines below read the first four bytes directly.
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(dev::LoadU16(bytes.data() + 2), 6);
  sensor::QdFile qd;
  ASSERT_EQ(qd.Parse(bytes), sensor::QdResult::Ok);
  using K = sensor::QdSectionKind;
  EXPECT_EQ(qd.Kinds(), (std::vector<K>{sensor::QdScanPattern, sensor::QdDevStatus, sensor::QdTextLines,
                                        sensor::QdDevInfo, sensor::QdDevConfig, sensor::QdFrames}));
  const auto pattern = qd.Section(sensor::QdScanPattern);
  EXPECT_EQ(std::vector<std::uint8_t>(pattern.begin(), pattern.end()), frame.m_state.scanPattern);
  const auto status = qd.Section(sensor::QdDevStatus);
  EXPECT_EQ(std::vector<std::uint8_t>(status.begin(), status.end()), frame.m_state.status);
  EXPECT_EQ(status.size(), 60u);
  EXPECT_EQ(std::memcmp(&qd.DevInfo(), &frame.m_state.info, dev::kDevInfoSize), 0);
  // The file has the record as it was read, mask bits included, and not the changed settings that
  // were live during the recording.
  EXPECT_EQ(std::memcmp(&qd.DevConfig(), DecodeConfig(configBefore).get(), sizeof(dev::DevConfig)), 0);
  EXPECT_EQ(qd.TextLines().size(), 4u);
  ASSERT_EQ(qd.Frames().size(), 3000u);
  // First, second and last frame. For i = 2999 the stamp is 1000 + 29990 = 30990 and the other
  // bytes are 2999 & 0xFF = 183.
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2999}}) {
    const sensor::QdFrame& fr = qd.Frames()[i];
    const auto n = static_cast<std::uint8_t>(i);
    EXPECT_EQ(fr.timeStamp, 1000 + 10 * i);
    EXPECT_EQ(fr.scanMode, n);
    EXPECT_EQ(fr.status[15], n);
    ASSERT_EQ(fr.length, 200);
    EXPECT_EQ(std::vector<std::uint8_t>(fr.data, fr.data + 200), std::vector<std::uint8_t>(200, n));
  }
}

TEST(DiagnosisPage, FailedReadsCountAsAttemptsButAreNotRecorded) {
  DiagPageFixture f;
  // The last value is how often the fault strikes: five requests go unanswered here, while -1 in
  // other tests lets it go on without end.
  f.Frame().m_state.faults.push_back({sim::FaultKind::NoReply, dev::CmdFrameData, sim::Stage::Request, {}, 0, 5});
  f.Start();
  f.Click(Page::kIdStart);
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Frame().m_log.framesSent, 3000u);
  ASSERT_NE(f.page->Recorder(), nullptr);
  // 3000 attempts less 5 without a reply. The page does not add attempts to make up for lost ones,
  // as the unchanged count of 3000 above shows.
  EXPECT_EQ(f.page->Recorder()->frameCount(), 2995);
  EXPECT_EQ(f.Button(Page::kIdStart)->text(), "Start");
}

TEST(DiagnosisPage, UnreadableConfigurationLeavesTheSettingsAloneAndRecordsTheSeriesDefaults) {
  DiagPageFixture f;
  // Set before Start and without a limit, so the configuration can be read neither when the dialog
  // opens the frame nor when the page prepares.
  f.Frame().m_state.faults.push_back({sim::FaultKind::NoReply, dev::CmdDevConfig, sim::Stage::Any, {}, 0, -1});
  f.Start();
  f.Frame().m_log = {};
  f.Click(Page::kIdStart);
  ASSERT_TRUE(f.WaitIdle());
  // Requests are logged even when no reply comes, so B3r still appears. Compared with a normal
  // recording B5w, the A0 commands and B3w are missing: with no record read there is nothing to
  // put back, so nothing is changed.
  EXPECT_EQ(diagtest::CommandLog(f.Frame()), (Tokens{"B2r", "B1r", "B3r", "B8r", "B3r", "B4r"}));
  EXPECT_TRUE(f.Frame().m_log.modes.empty());
  EXPECT_TRUE(f.Frame().m_log.shortSettings.empty());

  f.chosen = QString::fromStdString((f.dir / "defaults.qd").string());
  f.Click(Page::kIdSaveAs);
  sensor::QdFile qd;
  ASSERT_EQ(qd.Load(f.dir / "defaults.qd", plat::ReadDataFile), sensor::QdResult::Ok);
  auto defaults = std::make_unique<dev::DevConfig>();
  // The frame's information can still be read, and its series letter chooses which defaults are
  // expected in the file.
  dev::MakeDefaultDevConfig(static_cast<char>(f.Frame().m_state.info.seriesLetter), *defaults);
  // The file holds the record as its image decodes (the backup area comes back empty).
  std::vector<std::uint8_t> image(static_cast<std::size_t>(dev::EncodeDevConfig(*defaults, nullptr)));
  dev::EncodeDevConfig(*defaults, image.data());
  EXPECT_EQ(std::memcmp(&qd.DevConfig(), DecodeConfig(image).get(), sizeof(dev::DevConfig)), 0);
  EXPECT_EQ(qd.Frames().size(), 3000u);
}

TEST(DiagnosisPage, ATabSwitchStopsAndJoinsAndTheRecordingCanBeSaved) {
  DiagPageFixture f;
  // Called before Start because HoldAt must not run beside the recording thread. The thread will
  // stop in its 20th frame pause, which gives the test a fixed point to act at.
  f.sleeper.HoldAt(20);
  f.Start();
  f.Click(Page::kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return f.sleeper.Held(); }));

  auto* tabs = qobject_cast<QTabWidget*>(ui::FindControl(f.dlg.get(), ui::kIdTab));
  tabs->setCurrentIndex(0);             // WM_PAGE_HIDDEN is posted
  // Without this the page would wait for a thread that sits in its held pause until the sleeper's
  // 60 s bound runs out. The timer has to be set before events are handled, since the join starts
  // inside that call.
  f.sleeper.ReleaseWhenPumped(f.page);  // handled inside the page's join
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.page->IsRecording());
  EXPECT_FALSE(f.page->HasThread());
  EXPECT_EQ(f.Button(Page::kIdStart)->text(), "Start");
  EXPECT_EQ(f.Label(Page::kIdText)->text(), "Diagnosis report file is generated");
  EXPECT_TRUE(f.Button(Page::kIdSaveAs)->isEnabled());
  // Stopped, not removed: the frame gets its settings and mode back.
  const Tokens log = diagtest::CommandLog(f.Frame());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(Tokens(log.end() - 3, log.end()), (Tokens{"B4r", "B3w", "A0:0F"}));
  const int recorded = f.page->Recorder()->frameCount();
  // Twenty frames were in before the hold. The thread may take some more before it sees the stop,
  // so just a range can be checked.
  EXPECT_GE(recorded, 20);
  EXPECT_LT(recorded, 3000);

  f.chosen = QString::fromStdString((f.dir / "stopped.qd").string());
  f.Click(Page::kIdSaveAs);
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextSaved, ui::kStatusInfo));
  sensor::QdFile qd;
  ASSERT_EQ(qd.Load(f.dir / "stopped.qd", plat::ReadDataFile), sensor::QdResult::Ok);
  EXPECT_EQ(static_cast<int>(qd.Frames().size()), recorded);
}

TEST(DiagnosisPage, UnpluggingDuringTheRecordingEndsItWithoutRestoring) {
  DiagPageFixture f;
  f.sleeper.HoldAt(20);
  f.Start();
  // The shared pointer keeps the entry alive after the dialog has dropped it from the list, so its
  // device can still be asked whether it was removed.
  std::shared_ptr<ui::TouchDevice> entry = ui::DeviceOfItem(f.dlg->DeviceCombo(), 0);
  f.Click(Page::kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return f.sleeper.Held(); }));

  // The thread holds the page lock in its frame pause; the removal waits for it.
  f.sleeper.ReleaseWhenPumped(f.page);
  // Read while the thread is held in its pause, so no request can be added to the log at the same
  // moment.
  const std::size_t before = f.Frame().m_log.requests.size();
  f.dlg->OnDeviceChange(plat::DeviceEvent{plat::DeviceEvent::Removal, f.frames.Path(0), f.frames.Node(0)});
  EXPECT_TRUE(entry->m_pHidDevice->Removed());
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Button(Page::kIdStart)->text(), "Start");
  EXPECT_EQ(f.Label(Page::kIdText)->text(), "Diagnosis report file is generated");
  EXPECT_TRUE(f.Button(Page::kIdSaveAs)->isEnabled());
  // After the removal nothing more reached the frame: no write-back, no mode.
  EXPECT_EQ(f.Frame().m_log.requests.size(), before);
  // The closing 0x0F of a complete recording is missing.
  EXPECT_EQ(f.Frame().m_log.modes, (std::vector<std::uint32_t>{0x0B, 0x09}));
  // Exactly the frames read before the held pause: reads tried after the removal add nothing.
  EXPECT_EQ(f.page->Recorder()->frameCount(), 20);

  f.chosen = QString::fromStdString((f.dir / "unplugged.qd").string());
  f.Click(Page::kIdSaveAs);
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextSaved, ui::kStatusInfo));

  // With no frame left Start says so.
  f.Click(Page::kIdStart);
  // Start is refused at once, so there is no thread to wait for.
  EXPECT_FALSE(f.page->IsRecording());
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextNoDevice, ui::kStatusError));
}

TEST(DiagnosisPage, ASecondStartDiscardsTheFirstAndALanguageChangeKeepsStop) {
  DiagPageFixture f;
  f.Start();
  f.Click(Page::kIdStart);
  ASSERT_TRUE(f.WaitIdle());
  // Valid until the next Start, which replaces the recorder; it is not used after that.
  const sensor::DiagRecorder* first = f.page->Recorder();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->frameCount(), 3000);

  // HoldAt counts from the pauses already made, so this is the 10th of the second recording
  // although the first one ran through its own.
  f.sleeper.HoldAt(10);
  f.Click(Page::kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return f.sleeper.Held(); }));
  // The language changes while the thread is held, so the new caption has to come from the running
  // state: the button must read Stop in the new language, not Start.
  f.dlg->OnLanguageCommand(ui::LanguageTable[1].commandId);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.Button(Page::kIdStart)->text(), QString::fromUtf8("停止"));
  EXPECT_TRUE(f.Label(Page::kIdText)->text().isEmpty());
  f.sleeper.ReleaseWhenPumped(f.page);
  f.Click(Page::kIdStart);  // Stop
  // No WaitIdle is needed, because the Stop click joins the thread before it returns.
  EXPECT_FALSE(f.page->HasThread());
  EXPECT_EQ(f.Button(Page::kIdStart)->text(), QString::fromUtf8("开始"));
  ASSERT_NE(f.page->Recorder(), nullptr);
  EXPECT_GE(f.page->Recorder()->frameCount(), 10);
  // Fewer than 3000 shows that this is the second recording; the first one had them all.
  EXPECT_LT(f.page->Recorder()->frameCount(), 3000);
}

TEST(DiagnosisPage, APreparationThatFailsSaysSoAndRecordsNothing) {
  DiagPageFixture f;
  // The scan pattern is asked for during preparation, before any mode is set. It never answers, so
  // the page gives up with the frame still in its normal state.
  f.Frame().m_state.faults.push_back({sim::FaultKind::NoReply, dev::CmdScanPattern, sim::Stage::Any, {}, 0, -1});
  f.Start();
  f.Click(Page::kIdStart);
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextInitFailed, ui::kStatusError));
  EXPECT_EQ(f.Button(Page::kIdStart)->text(), "Start");
  EXPECT_FALSE(f.Button(Page::kIdSaveAs)->isEnabled());
  EXPECT_EQ(f.Frame().m_log.framesSent, 0u);
  EXPECT_TRUE(f.Frame().m_log.modes.empty());
  // A failed preparation leaves no recorder at all, not an empty one, so code that uses Recorder()
  // has to expect null.
  EXPECT_EQ(f.page->Recorder(), nullptr);
}

TEST(DiagnosisPage, SaveAsCancelledFailedAndWithoutARecording) {
  DiagPageFixture f;
  f.Start();
  // Nothing recorded yet.
  f.chosen = QString::fromStdString((f.dir / "none.qd").string());
  // The slot is called directly because click() does nothing on a disabled button. This checks
  // that the handler itself copes with having no recording.
  f.page->OnBnClickedSaveAs();
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextSaveFailed, ui::kStatusError));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "none.qd"));

  f.Click(Page::kIdStart);
  ASSERT_TRUE(f.WaitIdle());
  // An empty name means the dialog was cancelled, which gives a warning; a file that cannot be
  // written gives an error.
  f.chosen.clear();
  f.Click(Page::kIdSaveAs);
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextNotSaved, ui::kStatusWarning));
  // The directory "missing" is never created, so the file cannot be opened for writing.
  f.chosen = QString::fromStdString((f.dir / "missing" / "x.qd").string());
  f.Click(Page::kIdSaveAs);
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextSaveFailed, ui::kStatusError));
  EXPECT_FALSE(f.Button(Page::kIdOpenLocation)->isEnabled());
  // The button is still disabled after the failed save, so the click must not reach the file
  // manager.
  f.Click(Page::kIdOpenLocation);
  EXPECT_TRUE(f.revealed.empty());
}

// A recording belongs to the frame it was made on: with another frame
// selected the page offers no Save As for it, with its own frame again it
// does; once that frame is unplugged its frames can be saved whatever is
// selected.
TEST(DiagnosisPage, ARecordingIsNotOfferedForAnotherFrame) {
  DiagPageFixture f(0xFF, "R7A2,R8A1");
  f.Start();
  QComboBox* combo = f.dlg->DeviceCombo();
  // Used both as the item in the list and as the number of the simulated frame to unplug, so the
  // list must show the frames in the order of the fixture. With two items the other one is 1 -
  // recorded.
  const int recorded = combo->currentIndex();
  f.Click(Page::kIdStart);
  ASSERT_TRUE(f.WaitIdle());
  const QString generated = f.Text(ui::kIdTextGenerated);
  struct Step {
    int item;  // selected; -1: the recorded frame unplugged
    bool offered;
  };
  // The other frame is selected again before the last step, so the unplugged frame is not the
  // selected one. That the recording is offered then follows from the removal and not from the
  // selection.
  for (const Step step : {Step{1 - recorded, false}, Step{recorded, true}, Step{1 - recorded, false}, Step{-1, true}}) {
    SCOPED_TRACE(step.item);
    if (step.item >= 0) combo->setCurrentIndex(step.item);
    else
      f.dlg->OnDeviceChange(plat::DeviceEvent{plat::DeviceEvent::Removal,
                                              f.frames.Path(static_cast<std::size_t>(recorded)),
                                              f.frames.Node(static_cast<std::size_t>(recorded))});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Button(Page::kIdSaveAs)->isEnabled(), step.offered);
    EXPECT_EQ(f.Label(Page::kIdText)->text(), step.offered ? generated : QString());
    // The bar goes with the offer: full for the recording's own frame, 0 for the other.
    EXPECT_EQ(f.Bar()->value(), step.offered ? ui::kDiagFrameAttempts : 0);
  }
  // The recorded frame has left the list, yet the save below must still work from the frames kept
  // in memory.
  EXPECT_EQ(combo->count(), 1);
  f.chosen = QString::fromStdString((f.dir / "gone.qd").string());
  f.Click(Page::kIdSaveAs);
  EXPECT_EQ(f.Status(), std::make_pair(ui::kIdTextSaved, ui::kStatusInfo));
}

// A stand-in for the Sensors Performance window: records what it is told.
class RecordingView final : public QDialog {
 public:
  using QDialog::QDialog;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> got;

 protected:
  // Qt hands application-defined events to customEvent whether they were sent or posted, so got
  // keeps both kinds in the order of their delivery.
  void customEvent(QEvent* event) override {
    if (const auto* e = dynamic_cast<const ui::PanelEvent*>(event)) got.emplace_back(e->message(), e->wParam());
  }
};

TEST(DiagnosisPage, ViewStopsTheRecordingAndTheOpenWindowHearsOfArrivalsAndRemovals) {
  DiagPageFixture f(0xFF, "R7A2,R8A1");
  // Frame 1 is left out at start-up so that it can arrive later, while the window is open.
  f.source.present = {0};
  f.Start();
  std::vector<RecordingView*> made;
  std::vector<std::uint16_t> langs;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> heard;
  f.page->SetViewFactory([&](QWidget* parent, QComboBox* combo, std::uint16_t langId) -> std::unique_ptr<QDialog> {
    EXPECT_EQ(combo, f.dlg->DeviceCombo());
    langs.push_back(langId);
    auto view = std::make_unique<RecordingView>(parent);
    made.push_back(view.get());
    // Fires once the window's own event loop runs. With the view as context the call is dropped if
    // the view is destroyed first.
    QTimer::singleShot(0, view.get(), [&, v = view.get()] {
      // Read before the removal, after which item 0 would no longer be this device.
      const std::uint8_t index = ui::DeviceOfItem(f.dlg->DeviceCombo(), 0)->m_index;
      f.dlg->OnDeviceChange(plat::DeviceEvent{plat::DeviceEvent::Arrival, f.frames.Path(1), f.frames.Node(1)});
      f.dlg->OnDeviceChange(plat::DeviceEvent{plat::DeviceEvent::Removal, f.frames.Path(0), f.frames.Node(0)});
      // The removal is sent, so it is there before the arrival, which is posted on twice.
      EXPECT_EQ(v->got, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{ui::WM_DEV_REMOVED, index}}));
      // The arrival is made on a worker and then posted, so it needs events handled here before it
      // can be seen.
      PumpUntil([&] { return v->got.size() >= 2; });
      // Copied out before the window is closed, since the view may be gone once the click returns.
      heard = v->got;
      // Ends the window's event loop; without it the View click would never return.
      v->done(0);
    });
    return view;
  });

  f.sleeper.HoldAt(5);
  f.Click(Page::kIdStart);
  ASSERT_TRUE(PumpUntil([&] { return f.sleeper.Held(); }));
  f.sleeper.ReleaseWhenPumped(f.page);
  // Returns after the whole visit: the recording is stopped and joined, the window opened, the
  // timer above run and the window closed.
  f.Click(Page::kIdView);
  EXPECT_FALSE(f.page->IsRecording());
  EXPECT_FALSE(f.page->HasThread());
  EXPECT_EQ(langs, std::vector<std::uint16_t>{ui::kLangEnglishUs});
  ASSERT_EQ(made.size(), 1u);
  // Fatal, because the next line reads the second entry.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].first, ui::WM_DEV_ARRIVED);
}

TEST(DiagnosisPage, WithoutTheSensorsGroupViewIsHiddenAndDoesNothing) {
  // The mask lacks the two upper bits of the default 0xFF, and with them the page's sensors group.
  DiagPageFixture f(0x3F);
  f.Start();
  int made = 0;
  f.page->SetViewFactory([&](QWidget*, QComboBox*, std::uint16_t) -> std::unique_ptr<QDialog> {
    ++made;
    return nullptr;
  });
  // isHidden() is true for a widget hidden on purpose. isVisible() would prove nothing, as no
  // window is shown in these tests.
  EXPECT_TRUE(f.Button(Page::kIdView)->isHidden());
  EXPECT_TRUE(ui::FindControl(f.page, Page::kIdSensorsGroup)->isHidden());
  // Called past the hidden button, so the handler has to check for itself; the factory must not
  // even be asked.
  f.page->OnBnClickedView();
  EXPECT_EQ(made, 0);
}

}  // namespace
