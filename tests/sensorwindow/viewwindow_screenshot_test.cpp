// Pictures of the Sensors Performance window (screenshots/ in the build
// directory) over a simulated frame in each language: no device, a finger
// on the frame, a frame with dead beams (FAIL), a frame whose reads fail
// (ERROR), and the finger traces.
#include <QDir>
#include <QTest>

#include "strings/StringTables.h"
#include "viewwindow_fixture.h"

namespace {

using viewtest::PumpUntil;
using viewtest::WindowRig;

struct Language {
  const char* name;
  std::uint16_t id;
};
const Language kLanguages[] = {{"en", ui::kLangEnglishUs}, {"zh_CN", ui::kLangChinese}, {"ko", ui::kLangKorean}};

void Save(WindowRig& w, const QString& name) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  QCoreApplication::processEvents();
  ASSERT_TRUE(w.window->grab().save(dir + "/" + name + ".png")) << name.toStdString();
}

TEST(ViewScreenshots, IdleFingerFailErrorAndTracesInEachLanguage) {
  for (const Language& l : kLanguages) {
    const QString lang = QString::fromLatin1(l.name);
    {
      WindowRig w("R7A2", 0xFF, 0, l.id, false);
      w.window->show();
      QTest::qWait(50);
      Save(w, "sensors_idle_" + lang);
    }
    {
      const auto d = sim::DescribeSeries("R7A2");
      WindowRig w("R7A2", 0xFF, 0, l.id, true);
      w.window->show();
      // The finger comes once the engine has settled: one lying there from the
      // first frame would be learned into the references.
      ASSERT_TRUE(w.Settle());
      w.rig.frame.fingers->SetFingers({{d->geometry.activeX + d->geometry.activeWidth * 0.4,
                                        d->geometry.activeY + d->geometry.activeHeight * 0.5, 250}});
      // Cells whose every beam the finger covers read as dark ones, and the
      // view marks them as it would a broken element.
      ASSERT_TRUE(w.WaitFrames(10));
      Save(w, "sensors_finger_" + lang);
    }
    {
      WindowRig w("R8A1", 0xFF, 0, l.id, true, [](viewtest::SessionRig& r) {
        sim::FingerModelOptions o;
        for (std::uint16_t b = 300; b < 340; ++b) o.deadBeams.push_back(b);
        auto model = std::make_shared<sim::FingerModel>(*sim::DescribeSeries("R8A1"), o);
        r.Sim().m_state.frameSource = [model](sim::SimFrame& f) { model->NextFrame(f); };
      });
      w.window->show();
      ASSERT_TRUE(w.WaitFrames(200));
      EXPECT_EQ(w.window->ResultForLog(), ui::kResultFail);
      Save(w, "sensors_fail_" + lang);
    }
    {
      WindowRig w("R7A2", 0xFF, 0, l.id, true, [](viewtest::SessionRig& r) {
        r.Sim().m_state.faults.push_back(
            {sim::FaultKind::FailWrite, dev::CmdFrameData, sim::Stage::Request, dev::kFrameHeaderValue, 0, -1});
      });
      w.window->show();
      ASSERT_TRUE(PumpUntil([&] { return w.window->Session().state() == ui::kRunFailed; }));
      QTest::qWait(50);
      EXPECT_EQ(w.window->ResultForLog(), ui::kResultError);
      Save(w, "sensors_error_" + lang);
    }
    {
      WindowRig w("R7A2", 0xFF, 0, l.id, false);
      const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
      QPointingDevice* touch = device.get();
      w.window->show();
      w.Key(Qt::Key_Space);
      w.Key(Qt::Key_G);
      QTest::touchEvent(w.window.get(), touch).press(0, QPoint(300, 300)).press(1, QPoint(700, 400)).commit();
      for (int i = 1; i <= 20; ++i)
        QTest::touchEvent(w.window.get(), touch)
            .move(0, QPoint(300 + 10 * i, 300 + 5 * i))
            .move(1, QPoint(700 - 8 * i, 400 + 6 * i))
            .commit();
      Save(w, "sensors_traces_" + lang);
    }
  }
}

}  // namespace
