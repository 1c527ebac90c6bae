// The Diagnosis page's rules without widgets or threads.
#include "pagelogic/DiagnosisRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "DeviceIds.h"
#include "platform/ReadDataFile.h"
#include "platform/ReplaceFile.h"
#include "sensor/QdFile.h"

#include "sim/SimFrame.h"
#include "support/ManualClock.h"

namespace {

TEST(DiagnosisRun, FileNameIsTheSerialWithNothingThatMakesAPath) {
  EXPECT_EQ(ui::DiagFileName(u"SN0123456789ABC"), u"SN0123456789ABC");
  EXPECT_EQ(ui::DiagFileName(u"SN0123456789ABCDEF"), u"SN0123456789ABC");  // 15 at most
  // The slash, the backslash and the control character each become one underscore, while the dots
  // stay. The literal is split because \x takes every hex digit that follows, so "\x01c" would be
  // the single character 0x1C.
  EXPECT_EQ(ui::DiagFileName(u"../a\\b\x01"
                             u"c"),
            u".._a_b_c");
  EXPECT_EQ(ui::DiagFileName(u""), u"");
  EXPECT_EQ(ui::DiagFileName(nullptr), u"");
}

TEST(DiagnosisRun, WithoutTheSensorsGroupControlsMoveByPartsOfItsHeight) {
  // a = 40 + 2: the group grows by a, the notice by 4/5, the buttons 3/5, the text 2/5.
  constexpr ui::DiagShifts d = ui::ShiftsWithoutSensors(40);
  EXPECT_EQ(d.group, 42);
  // Integer division drops the fraction: 42 * 4 / 5 is 33.6 and gives 33, 3/5 is 25.2 and gives
  // 25, 2/5 is 16.8 and gives 16. Rounding to the nearest would give 34 and 17.
  EXPECT_EQ(d.notice, 33);
  EXPECT_EQ(d.buttons, 25);
  EXPECT_EQ(d.text, 16);
}

class NoSystem : public dev::SystemInfo {
 public:
  // Empty facts keep the result the same on every machine. The recorder still gets its four system
  // lines, which the line count below relies on.
  dev::SystemFacts Read() const override { return {}; }
};

TEST(DiagnosisRun, PreparationNeedsPatternAndInformationButNotTheStatus) {
  struct Case {
    const char* name;
    std::uint8_t failing;
    bool ok;
    bool status;
  };
  const Case cases[] = {
      {"all readable", 0, true, true},
      {"status unreadable", dev::CmdDevStatus, true, false},
      {"pattern unreadable", dev::CmdScanPattern, false, false},
      {"information unreadable", dev::CmdDevInfo, false, false},
  };
  for (const Case& c : cases) {
    testsupport::ManualClock clock;
    auto series = sim::MakeSeriesFrame("R8A1", &clock);
    ASSERT_TRUE(series);
    if (c.failing != 0)
      series->frame->m_state.faults.push_back({sim::FaultKind::NoReply, c.failing, sim::Stage::Any, {}, 0, -1});
    ui::TouchDevice device;
    device.m_seriesLetter = 'A';
    device.m_pHidDevice = std::make_unique<dev::HidDevice>(clock, clock);
    device.m_pHidDevice->SetPortFactory([&](const std::filesystem::path&) { return sim::ConnectPort(series->frame); });
    const std::string text = std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kMainProductText +
                             "&mi_00#hidraw0";
    std::u16string path(text.begin(), text.end());
    ASSERT_EQ(device.m_pHidDevice->Open("sim", path.data()), 0);
    ui::DiagnosisState s;
    s.recorder = std::make_unique<sensor::DiagRecorder>();  // an earlier recording, lost either way
    s.recorder->Init();
    s.recorder->AddTextLine(u"earlier");
    EXPECT_EQ(ui::PrepareDiagnosis(s, device, NoSystem()), c.ok) << c.name;
    EXPECT_EQ(s.recorder != nullptr, c.ok) << c.name;
    // After a failed preparation there is no recorder to save, so the two rows with ok == false
    // end here.
    if (!s.recorder) continue;
    // A recorder that had survived preparation would also hold the "earlier" line added above, so
    // the count shows that it was replaced.
    EXPECT_EQ(s.recorder->lineCount(), 4) << c.name;  // the system lines alone
    // The process id keeps test runs side by side apart. The rows can share the name, as each
    // removes its file before the next one saves.
    const auto file = std::filesystem::temp_directory_path() / ("diagrun-" + std::to_string(::getpid()) + ".qd");
    ASSERT_TRUE(s.recorder->SaveToFile(file, plat::ReplaceFile));
    sensor::QdFile qd;
    ASSERT_EQ(qd.Load(file, plat::ReadDataFile), sensor::QdResult::Ok);
    std::filesystem::remove(file);
    EXPECT_EQ(qd.Has(sensor::QdDevStatus), c.status) << c.name;
    EXPECT_TRUE(qd.Has(sensor::QdScanPattern) && qd.HasDevInfo() && qd.HasDevConfig()) << c.name;
  }
}

}  // namespace
