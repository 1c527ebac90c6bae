// The Configuration page's logic against simulated frames: export, the two
// kinds of import with their pauses and mode switches, batch passes over
// plug-ins and a removal in the middle of a write, and what a failed read or
// load must never write.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "PageTestSupport.h"
#include "platform/ReadDataFile.h"
#include "platform/ReplaceFile.h"
#include "pagelogic/ConfigPageLogic.h"
#include "support/ManualClock.h"
#include "pagelogic/PanelMessages.h"
#include "pagelogic/ProgressModel.h"
#include "strings/StringTables.h"

namespace {

namespace fs = std::filesystem;
using config::ConfigPageLogic;
using config::PageStatus;
using Entry = std::shared_ptr<ui::TouchDevice>;
using namespace pagetest;

// Everything the import threads report, in order.
class RecordingSink final : public config::ImportSink {
 public:
  void ReportStart(std::uint32_t id) override { Add("start " + std::to_string(id)); }
  void ReportSuccess(std::uint32_t id) override { Add("success " + std::to_string(id)); }
  void ReportFailure(std::uint32_t id) override { Add("failure " + std::to_string(id)); }
  // Kept out of the event list: how often the loop reports a percentage depends on timing, and the
  // tests compare whole lists.
  void SetPercent(int percent) override { lastPercent_.store(percent); }
  void Finish() override { Add("finish"); }
  void ShowStatus(PageStatus s) override { Add("status " + std::to_string(s.id) + "/" + std::to_string(s.kind)); }
  void DeviceWritten(const Entry& e, const dev::ShortSettings& settings) override {
    // Add takes mu_ itself and std::mutex is not recursive, so the lock below may be taken only
    // once Add has returned. The event is therefore visible before the settings are; read
    // Settings() after the import thread was joined.
    Add("written " + std::string(1, static_cast<char>(e->m_seriesLetter)));
    std::lock_guard lock(mu_);
    settings_ = settings;
  }

  std::vector<std::string> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits (at most 10 s) until `n` events with this prefix were reported.
  bool WaitFor(const std::string& prefix, std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      std::size_t k = 0;
      for (const auto& e : events_) k += e.rfind(prefix, 0) == 0 ? 1 : 0;
      return k >= n;
    });
  }
  int LastPercent() const { return lastPercent_.load(); }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  dev::ShortSettings Settings() const {
    std::lock_guard lock(mu_);
    return settings_;
  }

 private:
  void Add(std::string e) {
    {
      // The inner scope frees mu_ before the notify, so a woken waiter does not run straight into
      // a lock still held here.
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  dev::ShortSettings settings_{};
  std::atomic<int> lastPercent_{-1};
};

class PageLogicTest : public ::testing::Test {
 protected:
  // Frame 0 is R7A2, 1 is R7C1 and 2 is R8A1; the expected events below show frame 1 as series C
  // and frame 2 as series A.
  PageLogicTest()
      : frames_("R7A2,R7C1,R8A1", &clock_), logic_(sleeper_, plat::ReplaceFile, plat::ReadDataFile, FixedStamp) {}

  void SetUp() override {
    ui::SetCurrentLangId(ui::kLangEnglishUs);
    dir_ = fs::temp_directory_path() / ("config-page-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Stop comes before the join because a batch waits for plug-ins until it is stopped.
    // joinable() is asked because a test may have joined already or started no import, and joining
    // such a thread throws. Handlers and directory go last, when no import can still use them.
    logic_.StopImport();
    if (logic_.LoopThread().joinable()) logic_.LoopThread().join();
    for (std::size_t i = 0; i < frames_.Count(); ++i) Frame(i).m_state.onRequest = nullptr;
    fs::remove_all(dir_);
  }

  sim::SimulatedFrame& Frame(std::size_t i) { return *frames_.Frame(i).frame; }
  // Sets the simulated frame's image directly, without a request through the entry, so a test can
  // change the record behind the page's back.
  void Store(std::size_t i, const dev::DevConfig& cfg) { Frame(i).m_state.configImage = Encoded(cfg); }
  dev::DevConfig Stored(std::size_t i) { return Decoded(Frame(i).m_state.configImage); }

  // An opened entry of frame i, as the device list makes it.
  Entry Attach(std::size_t i) {
    // Each call makes a new entry, also for a frame that already has one. The batch tests use this
    // for a frame that is plugged in again.
    auto e = std::make_shared<ui::TouchDevice>();
    e->m_pHidDevice = std::make_unique<dev::HidDevice>(clock_, clock_);
    e->m_pHidDevice->SetPortFactory([this](const fs::path& node) { return frames_.Connect(node); });
    std::u16string path = frames_.Path(i);
    EXPECT_EQ(e->m_pHidDevice->Open(frames_.Node(i), path.data()), 0);
    dev::DevInfo info{};
    EXPECT_EQ(e->m_pHidDevice->GetDevInfo(info), dev::ResOk);
    ui::FillFromDevInfo(*e, info);
    e->m_state = ui::DeviceOpened;
    e->m_tuningDirty = 1;
    return e;
  }
  PageStatus Export(const Entry& e) {
    const ui::EventGuard lock(logic_.PageLock());
    return logic_.Export(e);
  }
  // One single import, to its end.
  void ImportInto(const Entry& e) {
    logic_.StartImport(false, e, sink_);
    // The join returns because a single import ends by itself. A batch joined like this without
    // StopImport would wait for its next plug-in.
    logic_.LoopThread().join();
  }
  fs::path WriteFile(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone gets its path. Binary mode keeps the bytes as given, "\r\n" and
    // byte-order mark included.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // What a stamped record of this program carries.
  static dev::DevConfig Stamped(dev::DevConfig cfg) {
    config::StampRecord(cfg, u"Settings_V7.0.1.0802_WIN", kStampDate, kStampTime);
    return cfg;
  }
  static void FailConfigReads(sim::SimulatedFrame& f) {
    // Add this again before each read that has to fail, as the test of failed reads does for Save
    // As and for Export.
    f.m_state.faults.push_back(
        sim::Fault{sim::FaultKind::NoReply, dev::CmdDevConfig, sim::Stage::Request, std::nullopt, 0, 1});
  }

  // Members are built in this order and destroyed in reverse: frames_ takes the address of clock_,
  // and logic_ is given sleeper_, so both must stand before their users.
  testsupport::ManualClock clock_{5000};
  RecordingSleeper sleeper_;
  simframes::SimulatedFrames frames_;
  ConfigPageLogic logic_;
  RecordingSink sink_;
  fs::path dir_;
};

TEST(ConfigPageStamp, EditorNameFromTheVersionText) {
  // The third text has a V only in "Ver", not in front of its number, and so gives the fallback.
  // In the last row "Settings_" takes 9 units and leaves 22 for the version, which pushes "_WIN"
  // out altogether.
  const struct {
    std::u16string_view text, fallback, want;
  } cases[] = {
      {u"Software Ver: V7.0.1.0802", config::kEditorFallback, u"Settings_V7.0.1.0802_WIN"},
      {u"\u8F6F\u4EF6\u7248\u672C: V7.0.1.0802", config::kEditorFallback, u"Settings_V7.0.1.0802_WIN"},
      {u"Software Ver: 7.0.1", config::kEditorFallback, u"Settings_V7.0.1.0624_WIN"},
      {u"", u"Settings_WIN", u"Settings_WIN"},
      // Cut to the 31 units the record holds.
      {u"V7.0.1.0802-with-a-long-tail", u"", u"Settings_V7.0.1.0802-with-a-lon"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::EditorNameFrom(c.text, c.fallback), c.want);

  dev::DevConfig cfg;
  // A fill that is neither zero nor part of the stamp shows afterwards which bytes were cleared,
  // which were written and which were left alone.
  std::memset(&cfg, 0x5A, sizeof cfg);
  config::StampRecord(cfg, u"Settings_V7.0.1.0802_WIN", 20240506, 123456);
  EXPECT_EQ(EditorOf(cfg), u"Settings_V7.0.1.0802_WIN");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&cfg);
  // The name has 24 units, so its 48 bytes end where this loop starts. The field runs to byte 64:
  // 32 units, the last one left for the terminator.
  for (std::size_t i = 2 * 24; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;  // the field's rest is cleared
  // Date and time, little-endian at 64 and 68.
  const std::uint8_t stamp[] = {0x7A, 0xD8, 0x34, 0x01, 0x40, 0xE2, 0x01, 0x00};
  // 20240506 is 0x0134D87A and 123456 is 0x0001E240, each stored lowest byte first. Byte 72,
  // checked next, is the first one behind the stamp.
  EXPECT_EQ(std::memcmp(bytes + 64, stamp, sizeof stamp), 0);
  EXPECT_EQ(bytes[72], 0x5A);
}

TEST_F(PageLogicTest, MemoryImportKeepsTheTargetsOwnBackupAndStampsTheRecord) {
  const dev::DevConfig a = DistinctRecord('A', 11);
  const dev::DevConfig c = DistinctRecord('C', 77);
  Store(0, a);
  Store(1, c);
  const Entry from = Attach(0);
  const Entry to = Attach(1);
  const PageStatus exported = Export(from);
  EXPECT_EQ(exported.id, 235u);
  EXPECT_EQ(exported.kind, ui::kStatusInfo);
  EXPECT_TRUE(logic_.ExportHeld());
  EXPECT_TRUE(logic_.CanImport());

  ImportInto(to);
  // The expected record is the source's, stamped, with the backup bytes and their length put back
  // from the target. Hence 11 in ReportProtocol but 77 in the backup below.
  dev::DevConfig want = Stamped(OverTheWire(a));
  std::memcpy(want.ConfigBackup, c.ConfigBackup, sizeof want.ConfigBackup);
  want.ConfigBackupLength = c.ConfigBackupLength;
  EXPECT_TRUE(SameRecord(Stored(1), OverTheWire(want)));
  EXPECT_EQ(Stored(1).ReportProtocol, 11);
  EXPECT_EQ(Stored(1).ConfigBackup[0], 77);
  EXPECT_TRUE(SameRecord(Stored(0), OverTheWire(a)));  // the source is only read
  // No 500 ms wait comes first here, as it does before each pass of a batch.
  EXPECT_EQ(sleeper_.Sleeps(), (std::vector<std::uint32_t>{50, 50, 50}));
  EXPECT_EQ(sink_.Events(),
            (std::vector<std::string>{"start 180", "written C", "success 182", "status 233/0", "finish"}));
  // An import from memory writes without switching the frame's mode; the import from a file in the
  // next test does switch it.
  EXPECT_EQ(Frame(1).m_log.modes.size(), 0u);
  dev::ShortSettings s{};
  dev::MakeShortSettings(want, s);
  const dev::ShortSettings got = sink_.Settings();
  EXPECT_EQ(std::memcmp(&s, &got, sizeof s), 0);
}

TEST_F(PageLogicTest, FileImportIntoAnUnreadableFrameMergesTheSeriesDefaultsBetweenModeSwitches) {
  RequestTags tags;
  tags.Watch(Frame(1));
  Store(1, DistinctRecord('C', 40));
  const Entry to = Attach(1);
  // The fault is set after Attach, so the read that goes unanswered is the import's own. With the
  // frame's record out of reach, the series defaults become the base for the merge.
  FailConfigReads(Frame(1));
  logic_.ChooseImportFile(WriteFile("part.qcf",
                                    "<QaloConfigFile>\r\n"
                                    "    <ReportProtocol Value=\"3\" />\r\n"
                                    "    <SensitivityGrade Value=\"9\" />\r\n"
                                    "</QaloConfigFile>\r\n"));
  EXPECT_FALSE(logic_.ExportHeld());
  ImportInto(to);

  dev::DevConfig want;
  dev::MakeDefaultDevConfig('C', want);
  want.ReportProtocol = 3;
  want.SensitivityGrade = 9;
  want = Stamped(want);
  // The defaults hold no backup, so none is expected in the frame either: the 40 it was stored
  // with cannot be carried over when it could not be read.
  EXPECT_EQ(want.ConfigBackupLength, 0);
  EXPECT_TRUE(SameRecord(Stored(1), OverTheWire(want)));
  // The order is the point: the one write has to lie between the two mode switches.
  EXPECT_EQ(tags.Tags(), (std::vector<std::string>{"mode 8", "write", "mode 15"}));
  EXPECT_EQ(sleeper_.Sleeps(), (std::vector<std::uint32_t>{100, 100, 100, 100}));
  EXPECT_EQ(sink_.Events(),
            (std::vector<std::string>{"start 180", "written C", "success 182", "status 233/0", "finish"}));
}

TEST_F(PageLogicTest, FileImportMergesOnlyWhatTheFileHoldsIntoTheFramesOwnRecord) {
  const dev::DevConfig own = DistinctRecord('A', 5);
  Store(2, own);
  const Entry to = Attach(2);
  // With a byte-order mark, as an editor saves it.
  logic_.ChooseImportFile(
      WriteFile("smooth.qcf", "\xEF\xBB\xBF<QaloConfigFile><SmoothQuality Value=\"200\"/></QaloConfigFile>"));
  ImportInto(to);
  dev::DevConfig want = own;
  // One field from the file plus the stamp is all that may differ from the frame's own record.
  want.SmoothQuality = 200;
  EXPECT_TRUE(SameRecord(Stored(2), OverTheWire(Stamped(want))));  // its own backup kept too
}

TEST_F(PageLogicTest, AFileThatFailsToLoadWritesNothingAndTheSingleImportEnds) {
  // One file is empty, the other well formed but with a value that is no number. Both must end in
  // the same failure.
  const std::string broken[] = {"", "<QaloConfigFile><ReportProtocol Value=\"x\"/></QaloConfigFile>"};
  for (const std::string& bytes : broken) {
    SCOPED_TRACE(bytes);
    RequestTags tags;
    tags.Watch(Frame(1));
    const Entry to = Attach(1);
    const std::vector<std::uint8_t> before = Frame(1).m_state.configImage;
    logic_.ChooseImportFile(WriteFile("bad.qcf", bytes));
    logic_.StartImport(false, to, sink_);
    ASSERT_TRUE(sink_.WaitFor("finish", 1));
    logic_.LoopThread().join();
    EXPECT_TRUE(logic_.LoopDone());
    EXPECT_EQ(Frame(1).m_state.configImage, before);
    // Not even a mode switch was sent, so the file is found unusable before the frame is touched.
    EXPECT_TRUE(tags.Tags().empty());
    EXPECT_EQ(sink_.Events(), (std::vector<std::string>{"start 180", "failure 193", "status 232/2", "finish"}));
    // Each round compares the complete list, and WaitFor would otherwise be satisfied by the
    // previous round's "finish".
    sink_.Clear();
  }
  // A file that is not there at all.
  logic_.ChooseImportFile(dir_ / "missing.qcf");
  ImportInto(Attach(1));
  EXPECT_EQ(sink_.Events(), (std::vector<std::string>{"start 180", "failure 193", "status 232/2", "finish"}));
}

TEST_F(PageLogicTest, FailedReadsNeverPutAZeroRecordInMemory) {
  const dev::DevConfig a = DistinctRecord('A', 21);
  Store(0, a);
  const Entry good = Attach(0);
  const Entry bad = Attach(1);
  ASSERT_EQ(Export(good).id, 235u);

  // Save As cannot read: nothing is saved and memory keeps the export.
  FailConfigReads(Frame(1));
  PageStatus failure{};
  {
    const ui::EventGuard lock(logic_.PageLock());
    EXPECT_FALSE(logic_.ReadForSave(bad, failure));
  }
  EXPECT_EQ(failure.id, 234u);
  EXPECT_EQ(failure.kind, ui::kStatusError);
  EXPECT_TRUE(logic_.ExportHeld());
  EXPECT_TRUE(SameRecord(logic_.Record(), OverTheWire(a)));

  // An import now writes that export, never zeros.
  const Entry target = Attach(2);
  ImportInto(target);
  dev::DevConfig written = Stored(2);
  EXPECT_EQ(written.ReportProtocol, 21);
  // Both fields carry the 21 given to DistinctRecord; a record zeroed by the failed read would
  // show 0 in them.
  EXPECT_EQ(dev::LoadField(written, &dev::DevConfig::FunSettings), 0x00500F45u + 21);

  // Export cannot read: memory keeps its record but offers nothing to import.
  FailConfigReads(Frame(1));
  const PageStatus s = Export(bad);
  EXPECT_EQ(s.id, 234u);
  EXPECT_EQ(s.kind, ui::kStatusError);
  // Unlike the failed Save As above, a failed Export withdraws the offer to import, although the
  // old record stays in memory.
  EXPECT_FALSE(logic_.ExportHeld());
  EXPECT_FALSE(logic_.CanImport());
  EXPECT_EQ(logic_.Record().ReportProtocol, 21);

  PageStatus none{};
  // Without an entry both calls report 159 instead of the 234 of a failed read.
  EXPECT_EQ(Export(nullptr).id, 159u);
  EXPECT_FALSE(logic_.ReadForSave(nullptr, none));
  EXPECT_EQ(none.id, 159u);
}

TEST_F(PageLogicTest, SaveMakesTheFileWhatImportReads) {
  const dev::DevConfig a = DistinctRecord('A', 33);
  Store(0, a);
  const Entry e = Attach(0);
  PageStatus failure{};
  {
    const ui::EventGuard lock(logic_.PageLock());
    ASSERT_TRUE(logic_.ReadForSave(e, failure));
  }
  const fs::path file = dir_ / "saved.qcf";
  const PageStatus saved = logic_.SaveTo(file);
  EXPECT_EQ(saved.id, 240u);
  EXPECT_EQ(logic_.SavedPath(), file);
  EXPECT_EQ(logic_.ImportPath(), file);
  // Saving ends the hold on the exported record and makes the saved file the import path, so the
  // next import takes the file and not memory.
  EXPECT_FALSE(logic_.ExportHeld());
  EXPECT_TRUE(fs::exists(file));
  // The folder is not created. The failed save gives 241 and leaves the path of the last good save
  // in place.
  EXPECT_EQ(logic_.SaveTo(dir_ / "no-such-folder" / "x.qcf").id, 241u);
  EXPECT_EQ(logic_.SavedPath(), file);
}

TEST_F(PageLogicTest, TheLoopFeedsTheWritesPercentageFromTheFramesCounters) {
  const Entry from = Attach(0);
  const Entry to = Attach(1);
  ASSERT_EQ(Export(from).id, 235u);
  // At the second data packet of the write the loop must show that transfer's
  // share, not a step's 0 or 100.
  std::atomic<int> seen{-1}, want{-1};
  int packets = 0;
  RequestTags tags;
  tags.Watch(Frame(1), [&](const sim::Report& r) {
    // The first test keeps other reports from being counted, since ++packets runs only for data
    // packets. The handler then holds the write at its second packet, so the counters stand still
    // while it waits. The percentage must come from another thread than the one writing, or the
    // wait runs into its 10 s limit.
    if (r[0] != dev::kDataPacketId || ++packets != 2) return;
    dev::HidDevice& hid = *to->m_pHidDevice;
    want = ui::ProgressModel::TransferPercent(hid.Progress().done, hid.Progress().total);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink_.LastPercent() != want && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    seen = sink_.LastPercent();
  });
  ImportInto(to);
  EXPECT_GT(want.load(), 0);
  EXPECT_LT(want.load(), 100);
  EXPECT_EQ(seen.load(), want.load());
}

TEST_F(PageLogicTest, BatchWritesEachPlugInOnceAndSurvivesARemovalMidWrite) {
  const Entry from = Attach(0);
  ASSERT_EQ(Export(from).id, 235u);
  // No frame selected at the start: the first pass waits for a plug-in.
  logic_.StartImport(true, nullptr, sink_);

  Entry b = Attach(1);
  RequestTags tagsB;
  tagsB.Watch(Frame(1), [&](const sim::Report& r) {
    // Pulled out after the first packet of the write: the device list cancels it.
    if (r[0] == dev::kDataPacketId) b->m_pHidDevice->MarkRemoved();
  });
  const std::vector<std::uint8_t> bBefore = Frame(1).m_state.configImage;
  logic_.DeviceArrived(b);
  // Waiting for the status lets the failed pass end before the next frame arrives, which fixes the
  // order of events.
  ASSERT_TRUE(sink_.WaitFor("status", 1));

  Entry c = Attach(2);
  logic_.DeviceArrived(c);
  ASSERT_TRUE(sink_.WaitFor("status", 2));
  logic_.DeviceArrived(c);  // the same plug-in again: no second write
  // A frame plugged in again is a new entry: it is written again.
  Entry c2 = Attach(2);
  // Frame 2 already holds the exported record from the first pass. Storing a different one makes
  // the comparison at the end prove that the second entry was really written.
  Store(2, DistinctRecord('A', 99));
  logic_.DeviceArrived(c2);
  ASSERT_TRUE(sink_.WaitFor("status", 3));
  // A batch does not end by itself, so it must be stopped before the join. Ended this way it
  // reports no "finish", as the list below shows.
  logic_.StopImport();
  logic_.LoopThread().join();
  EXPECT_TRUE(logic_.LoopDone());

  EXPECT_EQ(sink_.Events(), (std::vector<std::string>{"start 180", "failure 193", "status 232/2",               //
                                                      "start 180", "written A", "success 182", "status 233/0",  //
                                                      "start 180", "written A", "success 182", "status 233/0"}));
  // The write cut short leaves the frame's old image whole, and the single "write" tag shows that
  // it was not tried again.
  EXPECT_EQ(Frame(1).m_state.configImage, bBefore);
  EXPECT_EQ(tagsB.Tags(), (std::vector<std::string>{"write"}));
  EXPECT_EQ(Stored(2).ReportProtocol, Stored(0).ReportProtocol);
  // Each pass waited for its frame to settle first.
  EXPECT_EQ(sleeper_.Sleeps(), (std::vector<std::uint32_t>{500, 50, 50, 50, 500, 50, 50, 50, 500, 50, 50, 50}));
}

TEST_F(PageLogicTest, BatchWritesAnEntryOnceWhereverItsArrivalIsReportedAgain) {
  const Entry from = Attach(0);
  ASSERT_EQ(Export(from).id, 235u);
  enum class Again { WhileQueued, DuringItsPass, AfterItsPass, SelectedAtStart };
  for (const Again again : {Again::WhileQueued, Again::DuringItsPass, Again::AfterItsPass, Again::SelectedAtStart}) {
    SCOPED_TRACE(static_cast<int>(again));
    sink_.Clear();
    // A new entry for every round, because one written in an earlier round would count as already
    // done.
    const Entry a = Attach(2);
    RequestTags tagsA;
    bool reported = false;
    tagsA.Watch(Frame(2), [&](const sim::Report& r) {
      // A write has several data packets; the flag makes the first one alone report the arrival.
      // DeviceArrived is called from inside the write here, so it must not wait for that pass to
      // end.
      if (again != Again::DuringItsPass || reported || r[0] != dev::kDataPacketId) return;
      reported = true;
      logic_.DeviceArrived(a);
    });
    if (again == Again::SelectedAtStart) {
      // The selected entry gets its pass without any arrival. The one reported later must still be
      // recognised as the same plug-in.
      logic_.StartImport(true, a, sink_);
    } else {
      logic_.StartImport(true, nullptr, sink_);
      // The page lock keeps the loop from taking the first arrival before the second.
      const ui::EventGuard lock(logic_.PageLock());
      logic_.DeviceArrived(a);
      if (again == Again::WhileQueued) logic_.DeviceArrived(a);
    }
    ASSERT_TRUE(sink_.WaitFor("status", 1));
    if (again == Again::AfterItsPass || again == Again::SelectedAtStart) logic_.DeviceArrived(a);
    // A frame of another series plugged in last: a second pass of `a` would come before its own.
    logic_.DeviceArrived(Attach(1));
    // Waiting for C by name keeps a wrong second pass of `a` from passing as the second status and
    // stopping the batch too early.
    ASSERT_TRUE(sink_.WaitFor("written C", 1));
    ASSERT_TRUE(sink_.WaitFor("status", 2));
    logic_.StopImport();
    logic_.LoopThread().join();
    // tagsA and the lambda's captures end with this round, so the handler is removed while they
    // still exist. The join above makes sure that no import is calling it.
    Frame(2).m_state.onRequest = nullptr;
    EXPECT_EQ(sink_.Events(), (std::vector<std::string>{"start 180", "written A", "success 182", "status 233/0",  //
                                                        "start 180", "written C", "success 182", "status 233/0"}));
    EXPECT_EQ(tagsA.Tags(), (std::vector<std::string>{"write"}));
  }
}

TEST_F(PageLogicTest, FinishEndsABatchThatWaitsAndFramesInRemovalGetNoPass) {
  const Entry from = Attach(0);
  ASSERT_EQ(Export(from).id, 235u);
  logic_.StartImport(true, from, sink_);
  ASSERT_TRUE(sink_.WaitFor("status", 1));
  {
    // A frame queued, then pulled out before its pass could start.
    const ui::EventGuard lock(logic_.PageLock());
    Entry gone = Attach(1);
    logic_.DeviceArrived(gone);
    // The state is set first because DropRemovedDevices is told nothing else about which entry has
    // gone. The page lock, held throughout, keeps the loop from taking it in between.
    gone->m_state = ui::DeviceRemoving;
    logic_.DropRemovedDevices();
  }
  logic_.StopImport();
  logic_.LoopThread().join();
  // The dropped frame leaves no trace, not even a failure, and the waiting batch ends without
  // "finish".
  EXPECT_EQ(sink_.Events(), (std::vector<std::string>{"start 180", "written A", "success 182", "status 233/0"}));
  // No pass without a batch: an arrival then is nothing to the page.
  logic_.DeviceArrived(Attach(1));
  EXPECT_TRUE(logic_.LoopDone());
}

}  // namespace
