// The Configuration page in the main dialog over simulated frames: its
// buttons' states, export then import into another frame, Save As, and a
// batch import over plug, unplug and plug with a frame pulled out mid-write.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <unistd.h>

#include <algorithm>

#include "configpage_fixture.h"
#include "held_request.h"
#include "pagelogic/PageTestSupport.h"
#include "shell/DeviceList.h"
#include "shell/DlgProgress.h"
#include "strings/StringTables.h"

// The main dialog draws its icon when it is made, and the dialogs paint;
// Qt's raster engine passes that work to Qt's own pooled threads through code
// the race detector cannot see into (Qt is not instrumented). Reports with
// Qt's own frames in them are not this test's: the page's threads reach Qt
// only through its thread-safe posting calls.
extern "C" [[gnu::used]] const char* __tsan_default_suppressions() {
  return "race:libQt6Gui.so.6\nrace:libQt6Core.so.6\n";
}

namespace {

namespace fs = std::filesystem;
using config::CDlgSettings;
using namespace pagetest;

constexpr std::uintptr_t kNoDevice = 0x9F0002, kExported = 0xEB0000, kSaved = 0xF00000, kImported = 0xE90000,
                         kImportFailed = 0xE80002;

QString PathText(CDlgSettings* page) {
  return qobject_cast<QLineEdit*>(ui::FindControl(page, CDlgSettings::kIdPath))->text();
}

fs::path TempDir() {
  const fs::path d = fs::temp_directory_path() / ("config-page-ui-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

TEST(ConfigPage, ImportNeedsSomethingToWriteAndADevice) {
  PageFixture f("R7A2", {});
  for (int id : {CDlgSettings::kIdImport, CDlgSettings::kIdBatchImport, CDlgSettings::kIdOpenFileLocation})
    EXPECT_FALSE(f.Button(id)->isEnabled()) << id;
  const fs::path file = TempDir() / "chosen.qcf";
  CDlgSettings::FileUi fileUi;
  fileUi.chooseOpen = [&](QWidget*) { return std::optional<fs::path>(file); };
  f.page->SetFileUi(fileUi);
  f.Button(CDlgSettings::kIdBrowse)->click();
  EXPECT_TRUE(f.Button(CDlgSettings::kIdImport)->isEnabled());
  EXPECT_TRUE(f.Button(CDlgSettings::kIdBatchImport)->isEnabled());
  EXPECT_EQ(PathText(f.page), QString::fromStdString(file.string()));

  // No frame: Import says so and opens nothing.
  bool opened = false;
  f.ClickRunning(CDlgSettings::kIdImport, [&] { opened = true; });
  EXPECT_FALSE(opened);
  EXPECT_EQ(f.PageCodes(), (std::vector<std::uintptr_t>{kNoDevice}));
  // Batch Import opens the dialog anyway and waits for a frame until Finish.
  f.ClickRunning(CDlgSettings::kIdBatchImport, [&] {
    opened = true;
    ui::CDlgProgress* p = f.page->Progress();
    EXPECT_TRUE(p->IsBatch());
    QTest::qWait(20);  // it waits for a frame
    EXPECT_TRUE(p->isVisible());
    qobject_cast<QPushButton*>(ui::FindControl(p, ui::CDlgProgress::kIdFinish))->click();
  });
  EXPECT_TRUE(opened);
  EXPECT_EQ(f.page->Progress(), nullptr);
  EXPECT_EQ(f.PageCodes(), (std::vector<std::uintptr_t>{kNoDevice}));
}

TEST(ConfigPage, ExportThenImportIntoAnotherFrameKeepsItsBackup) {
  PageFixture f("R7A2,R7C1", {0, 1});
  const dev::DevConfig a = DistinctRecord('A', 12), c = DistinctRecord('C', 70);
  f.Frame(0).m_state.configImage = Encoded(a);
  f.Frame(1).m_state.configImage = Encoded(c);
  ASSERT_EQ(f.dlg->DeviceCombo()->count(), 2);
  ASSERT_NE(f.Select('A'), nullptr);

  f.Button(CDlgSettings::kIdExport)->click();
  EXPECT_EQ(PathText(f.page), QString::fromUtf16(ui::GetLangString(179)));
  EXPECT_TRUE(f.Button(CDlgSettings::kIdImport)->isEnabled());

  const std::shared_ptr<ui::TouchDevice> target = f.Select('C');
  ASSERT_NE(target, nullptr);
  target->m_tuningDirty = 1;
  f.Button(CDlgSettings::kIdImport)->click();  // closes by itself
  EXPECT_EQ(f.page->Progress(), nullptr);
  EXPECT_EQ(f.PageCodes(), (std::vector<std::uintptr_t>{kExported, kImported}));

  dev::DevConfig want = OverTheWire(a);
  std::memcpy(want.ConfigBackup, c.ConfigBackup, sizeof want.ConfigBackup);
  want.ConfigBackupLength = c.ConfigBackupLength;
  config::StampRecord(want, u"Settings_V7.0.1.0802_WIN", kStampDate, kStampTime);
  EXPECT_TRUE(SameRecord(f.Stored(1), OverTheWire(want)));
  QCoreApplication::processEvents();
  EXPECT_EQ(target->m_tuningDirty, 0);
  EXPECT_EQ(target->m_shortSettings.SmoothQuality, a.SmoothQuality);
}

// Export's read and Save As's read run on a worker: the window keeps
// answering while the frame takes its time.
TEST(ConfigPage, ExportAndSaveAsReadTheFrameOffTheUiThread) {
  PageFixture f("R7A2", {0});
  CDlgSettings::FileUi fileUi;
  bool asked = false;
  fileUi.chooseSave = [&](QWidget*, const QString&) {
    asked = true;
    return std::optional<fs::path>();
  };
  f.page->SetFileUi(fileUi);
  for (const int id : {CDlgSettings::kIdExport, CDlgSettings::kIdSaveAs}) {
    HeldRequest held(f.Frame(0), {dev::CmdDevConfig});
    f.Button(id)->click();
    EXPECT_TRUE(held.UiAnswered()) << id;
  }
  EXPECT_TRUE(asked);  // the read succeeded
  EXPECT_EQ(f.PageCodes(), (std::vector<std::uintptr_t>{kExported}));
}

// The frame pulled out while Export reads it: the page's removal waits for
// the read, then goes through; the read ends either way.
TEST(ConfigPage, AFramePulledOutDuringExportsReadIsLetGoAfterIt) {
  PageFixture f("R7A2", {0});
  HeldRequest held(f.Frame(0), {dev::CmdDevConfig});
  held.whileHeld = [&] { f.Unplug(0); };
  f.Button(CDlgSettings::kIdExport)->click();
  EXPECT_TRUE(held.UiAnswered());
  EXPECT_EQ(f.dlg->DeviceCombo()->count(), 0);
  // (The dialog says "No Device Found" too.)
  const std::vector<std::uintptr_t> codes = f.PageCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kExported) + std::count(codes.begin(), codes.end(), 0xEA0002), 1);
}

// The progress dialog's text as each one came up.
class OpenedTexts final : public QObject {
 public:
  std::vector<QString> texts;

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (auto* d = qobject_cast<ui::CDlgProgress*>(obj); d && e->type() == QEvent::Show)
      texts.push_back(qobject_cast<QLabel*>(ui::FindControl(d, ui::CDlgProgress::kIdText))->text());
    return false;
  }
};

// A single import opens saying what it does first, the frame being there; a
// batch import asks for a frame.
TEST(ConfigPage, ASingleImportOpensWithItsFirstStepABatchAsksForAFrame) {
  PageFixture f("R7A2", {0});
  f.Button(CDlgSettings::kIdExport)->click();
  OpenedTexts opened;
  qApp->installEventFilter(&opened);
  f.Button(CDlgSettings::kIdImport)->click();  // closes by itself
  f.ClickRunning(CDlgSettings::kIdBatchImport, [&] {
    qobject_cast<QPushButton*>(ui::FindControl(f.page->Progress(), ui::CDlgProgress::kIdFinish))->click();
  });
  qApp->removeEventFilter(&opened);
  EXPECT_EQ(opened.texts,
            (std::vector<QString>{QString::fromUtf16(ui::GetLangString(config::kTextUpdating)),
                                  QString::fromUtf16(ui::GetLangString(ui::CDlgProgress::kTextWaiting))}));
}

TEST(ConfigPage, SaveAsOffersTheSerialNumberAndShowsTheFile) {
  PageFixture f("R7A2", {0});
  const fs::path file = TempDir() / "saved.qcf";
  fs::remove(file);
  QString offered;
  std::optional<fs::path> answer;  // the first run is cancelled
  std::vector<fs::path> shown;
  CDlgSettings::FileUi fileUi;
  fileUi.chooseSave = [&](QWidget*, const QString& name) {
    offered = name;
    return answer;
  };
  fileUi.showInFileManager = [&](const fs::path& p) { shown.push_back(p); };
  f.page->SetFileUi(fileUi);

  f.Button(CDlgSettings::kIdSaveAs)->click();
  EXPECT_EQ(offered, f.dlg->DeviceCombo()->currentText());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(f.Button(CDlgSettings::kIdOpenFileLocation)->isEnabled());

  answer = file;
  f.Button(CDlgSettings::kIdSaveAs)->click();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(PathText(f.page), QString::fromStdString(file.string()));
  EXPECT_TRUE(f.Button(CDlgSettings::kIdImport)->isEnabled());
  ASSERT_TRUE(f.Button(CDlgSettings::kIdOpenFileLocation)->isEnabled());
  f.Button(CDlgSettings::kIdOpenFileLocation)->click();
  EXPECT_EQ(shown, std::vector<fs::path>{file});
  EXPECT_EQ(f.PageCodes(), (std::vector<std::uintptr_t>{kSaved}));
  fs::remove(file);
}

TEST(ConfigPage, BatchImportOverPlugUnplugAndPlugSkipsAFramePulledOutMidWrite) {
  PageFixture f("R7A2,R7C1,R8A1", {0});
  f.Frame(0).m_state.configImage = Encoded(DistinctRecord('A', 44));
  f.Button(CDlgSettings::kIdExport)->click();
  ASSERT_EQ(f.PageCodes(), (std::vector<std::uintptr_t>{kExported}));
  f.statuses.codes.clear();

  RequestTags tags2;
  std::atomic<bool> pullOut{true};
  f.ClickRunning(CDlgSettings::kIdBatchImport, [&] {
    // The selected frame first, then each one plugged in.
    ASSERT_TRUE(PumpUntil([&] { return f.PageCodes().size() == 1; }));
    f.Plug(1);
    ASSERT_TRUE(PumpUntil([&] { return f.PageCodes().size() == 2; }));
    f.Unplug(1);

    f.Plug(2);
    const std::shared_ptr<ui::TouchDevice> pulled = ui::SelectedDevice(f.dlg->DeviceCombo());
    ui::CPelmorixPanelDlg* dlg = f.dlg.get();
    plat::DeviceEvent removal{plat::DeviceEvent::Removal, f.frames.Path(2), f.frames.Node(2)};
    tags2.Watch(f.Frame(2), [&, pulled, dlg, removal](const sim::Report& r) {
      if (r[0] != dev::kDataPacketId || !pullOut.exchange(false)) return;
      QMetaObject::invokeMethod(
          dlg, [dlg, removal] { dlg->OnDeviceChange(removal); }, Qt::QueuedConnection);
      // The device list cancels the transfer before the page lets go of it.
      while (!pulled->m_pHidDevice->Removed()) std::this_thread::yield();
    });
    ASSERT_TRUE(PumpUntil([&] { return f.PageCodes().size() == 3; }));
    ASSERT_TRUE(PumpUntil([&] { return f.dlg->DeviceCombo()->count() == 1; }));

    f.Plug(2);  // back in: a new plug-in, written in full
    ASSERT_TRUE(PumpUntil([&] { return f.PageCodes().size() == 4; }));
    f.page->Progress()->Finish();
  });
  EXPECT_EQ(f.page->Progress(), nullptr);
  EXPECT_EQ(f.PageCodes(), (std::vector<std::uintptr_t>{kImported, kImported, kImportFailed, kImported}));
  EXPECT_EQ(tags2.Tags(), (std::vector<std::string>{"write", "write"}));
  EXPECT_EQ(f.Stored(1).ReportProtocol, 44);
  EXPECT_EQ(f.Stored(2).ReportProtocol, 44);
  EXPECT_EQ(f.Stored(2).SmoothQuality, 45);
}

}  // namespace
