// A calibration session over fake monitors and a fake window that records
// what the session asks of it, with touch reports built by hand.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "RecordingCanvas.h"
#include "calibration/CalSession.h"
#include "support/ManualClock.h"

namespace caltest {

struct Contact {
  std::uint8_t id;
  std::uint8_t status;  // 2 = released
  std::uint16_t x;
  std::uint16_t y;
};

// One touch-point report: the contacts are linked in the order given (the
// device layer has already reversed the reply's order).
struct Report {
  Report(std::uint16_t rangeX, std::uint16_t rangeY, std::initializer_list<Contact> contacts)
      : points(contacts.size()) {
    list.rangeX = rangeX;
    list.rangeY = rangeY;
    std::size_t i = 0;
    for (const Contact& c : contacts) {
      points[i] = dev::TouchPoint{c.x, c.y, 0, 0, 0, c.id, c.status, nullptr};
      if (i > 0) points[i - 1].next = &points[i];
      ++i;
    }
    list.head = points.empty() ? nullptr : points.data();
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  std::vector<dev::TouchPoint> points;
  dev::TouchPointList list{};
};

class FakeHost final : public cal::CalWindowHost {
 public:
  bool Create(const cal::CalBox& area) override {
    log.push_back("create");
    created = area;
    return createOk;
  }
  void Place(const cal::CalBox& area) override {
    log.push_back("place");
    placed.push_back(area);
    window = area;
  }
  void Move(std::int32_t x, std::int32_t y) override {
    window.x = x;
    window.y = y;
  }
  void Draw(const std::function<void(cal::CalCanvas&, cal::CalBlitter&)>& draw) override { draw(canvas, canvas); }
  void FreePictures() override { log.push_back("free"); }
  void Show() override { log.push_back("show"); }
  void HideAndPostClose() override {
    log.push_back("hide");
    ++closeRequests;
  }
  void StopTimer() override { log.push_back("stop"); }
  void SetCursor(cal::CalCursor shape) override { cursor = shape; }
  void NotifyClosed(std::uint8_t state) override { closed.push_back(state); }

  bool createOk = true;
  cal::CalBox created{};
  cal::CalBox window{};
  std::vector<cal::CalBox> placed;
  std::vector<std::string> log;
  int closeRequests = 0;
  std::vector<int> closed;
  cal::CalCursor cursor = cal::CalCursor::Arrow;
  RecordingCanvas canvas;
};

inline std::u16string TextOf(std::uint32_t id) {
  switch (id) {
    case cal::kTextComplete: return u"done";
    case cal::kTextPrompt: return u"prompt";
    case cal::kTextTarget: return u"Target";
    case cal::kTextFullScreen: return u"Full screen";
    case cal::kTextNextScreen: return u"Next screen";
    default: return u"?";
  }
}

inline cal::CalScreen Screen(std::int32_t x, std::int32_t y, std::int32_t w = 1920, std::int32_t h = 1080,
                             std::u16string name = u"") {
  return cal::CalScreen{x, y, w, h, 0, std::move(name)};
}

struct SessionFixture {
  SessionFixture() : session(clock, TextOf) {}

  bool Open(const std::vector<cal::CalScreen>& screens) { return session.Open(screens, host); }

  void Feed(std::uint8_t key, std::uint16_t rx, std::uint16_t ry, std::initializer_list<Contact> contacts) {
    Report r(rx, ry, contacts);
    session.FeedTouch(r.list, key);
  }
  // A tick 33 ms after the last.
  void Tick() {
    clock.Advance(cal::kCalTickMs);
    session.Tick();
  }

  // Device `key` presses the due target with contact 1 at (x, y) and holds it
  // (reporting every tick) until the target is accepted or `ticks` run out;
  // then lifts. True when the target was accepted.
  bool Hold(std::uint8_t key, std::uint16_t rx, std::uint16_t ry, std::uint16_t x, std::uint16_t y, int ticks = 60) {
    const cal::CalBox area = session.Area();
    const std::uint8_t index = session.TargetIndex();
    bool accepted = false;
    for (int i = 0; i < ticks && !accepted; ++i) {
      Feed(key, rx, ry, {{1, 1, x, y}});
      Tick();
      accepted = session.TargetIndex() != index || !(session.Area() == area) || session.State() != cal::CalRunning;
    }
    Feed(key, rx, ry, {});
    return accepted;
  }
  // The four targets of the area, one touch each.
  void CompleteArea(std::uint8_t key, std::uint16_t rx, std::uint16_t ry, const std::uint16_t (&xs)[4],
                    const std::uint16_t (&ys)[4]) {
    for (int t = 0; t < 4; ++t) Hold(key, rx, ry, xs[t], ys[t]);
  }

  testsupport::ManualClock clock{50000};
  FakeHost host;
  cal::CalSession session;
};

}  // namespace caltest
