/*
 * Runs a calibration from opening the window to handing out the results. Open sorts the screens
 * and builds the first area, FeedTouch keeps the averaged position of the held contact, and Tick
 * draws, which advances the target animation, before RunTargets reacts to it. After the fourth
 * target HandOver writes a CalRect and NextArea moves to an unused monitor or ends the run. The
 * entry points take lock_, while helpers such as NextArea, FullScreen and Skip expect it to be
 * held. A non-null host_ means the window is open, and results outlive Close only when the run
 * completed.
 */
#include "calibration/CalSession.h"

#include <cstring>
#include <utility>

#include "device/ByteOrder.h"

namespace cal {
namespace {

constexpr std::uint8_t kReleased = 2;  // contact status
constexpr std::uint8_t kCalProtocol = 5;

std::int64_t CornerKey(std::int32_t x, std::int32_t y) {
  // 64-bit: the squares of far-away corners do not fit 32 bits.
  return static_cast<std::int64_t>(x) * x + static_cast<std::int64_t>(y) * y;
}

std::int64_t Gap(std::int32_t p, std::int32_t start, std::int32_t length) {
  if (p < start) return static_cast<std::int64_t>(start) - p;
  const std::int64_t end = static_cast<std::int64_t>(start) + length;
  return p > end ? p - end : 0;
}

// The right and bottom edges are outside, so a point on the seam of two adjacent monitors belongs
// to only one of them. The sums are 64-bit because position plus size can overflow int32.
bool Contains(const CalMonitor& m, std::int32_t x, std::int32_t y) {
  return x >= m.x && static_cast<std::int64_t>(x) < static_cast<std::int64_t>(m.x) + m.width && y >= m.y &&
         static_cast<std::int64_t>(y) < static_cast<std::int64_t>(m.y) + m.height;
}

std::int32_t Quarter(std::int32_t side, int quarters) {
  // Single precision and truncated, as the targets have always been placed.
  return static_cast<std::int32_t>(static_cast<float>(side) * static_cast<float>(quarters) * 0.25f);
}

}  // namespace

std::uint32_t HitTestCalBorder(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const std::int32_t m = kResizeMargin;
  std::uint32_t vertical = HitNone;
  if (y < m) {
    vertical = HitTop;
  } else if (y >= height - m) {
    vertical = HitBottom;
  }
  if (x < m) return HitLeft | vertical;
  if (x >= width - m) return HitRight | vertical;
  return vertical != HitNone ? vertical : HitInside;
}

CalSession::CalSession(dev::Clock& clock, CalTextSource texts) : clock_(clock), texts_(std::move(texts)) {}

// ---- opening and the monitors ----

bool CalSession::Open(const std::vector<CalScreen>& screens, CalWindowHost& host) {
  std::lock_guard lock(lock_);
  if (host_ != nullptr) return false;
  FreeLists();
  for (const CalScreen& s : screens) {
    if (s.width > 0 && s.height > 0) AddMonitor(s);
  }
  // Numbered only after all insertions, because sorted insertion shifts earlier entries.
  for (std::size_t i = 0; i < monitors_.size(); ++i) monitors_[i].number = static_cast<std::uint8_t>(i);
  const CalMonitor* first = FindMonitor(0, 0, false);
  if (first == nullptr || !host.Create({first->x, first->y, first->width, first->height})) {
    FreeLists();
    return false;
  }
  // host_ must be set before NextArea, since BuildArea does nothing without it. The window is
  // shown only after the first area has been placed and drawn.
  host_ = &host;
  closing_ = false;
  messageShown_ = false;
  dragFlags_ = HitNone;
  NextArea();
  state_ = CalRunning;
  host.Show();
  return true;
}

void CalSession::AddMonitor(const CalScreen& s) {
  CalMonitor m;
  m.rotation = s.rotation;
  m.x = s.x;
  m.y = s.y;
  m.width = s.width;
  m.height = s.height;
  m.name = s.name.substr(0, kMonitorNameMax);
  // Keeps the list sorted by the squared distance of each origin from (0, 0): monitors at x = 0,
  // 1920 and -1280 with y = 0 end up in the order 0, -1280, 1920.
  const std::int64_t key = CornerKey(m.x, m.y);
  auto at = monitors_.begin();
  while (at != monitors_.end() && CornerKey(at->x, at->y) <= key) ++at;  // equal keys stay in front
  monitors_.insert(at, std::move(m));
}

// Returns a monitor containing the point at once, otherwise the one with the smallest horizontal
// plus vertical gap, and the earlier one on a tie. Null means the list is empty or, with skipUsed,
// that no unused monitor is left. The pointer stays valid until monitors_ changes.
CalMonitor* CalSession::FindMonitor(std::int32_t x, std::int32_t y, bool skipUsed) {
  CalMonitor* best = nullptr;
  std::int64_t bestGap = 0;
  for (CalMonitor& m : monitors_) {
    if (skipUsed && m.useCount != 0) continue;
    if (Contains(m, x, y)) return &m;
    const std::int64_t gap = Gap(x, m.x, m.width) + Gap(y, m.y, m.height);
    if (best == nullptr || gap < bestGap) {
      best = &m;
      bestGap = gap;
    }
  }
  return best;
}

// ---- areas ----

void CalSession::NextArea() {
  CalMonitor* m = FindMonitor(0, 0, true);
  if (m == nullptr) {
    // With no monitor left, area_ and the controls stay as they are, so Tick can show the closing
    // text in the last area's label.
    state_ = CalComplete;
    messageShown_ = false;
    return;
  }
  area_ = {m->x, m->y, m->width, m->height};
  ++m->useCount;
  BuildArea();
}

void CalSession::ResetTouch() {
  areaLocked_ = false;
  touchHeld_ = false;
  newPoint_ = false;
  targetIndex_ = 0;
}

// Starts the current area over with fresh controls, the first target and no locked device;
// finished CalRects in results_ are untouched. For 1920 x 1080 the targets stand at (480, 270),
// (1440, 270), (480, 810) and (1440, 810), matching the index order of CalInput.
void CalSession::BuildArea() {
  if (host_ == nullptr) return;
  controls_ = CalControls{};
  ResetTouch();
  host_->Place(area_);
  const std::int32_t w = area_.w;
  const std::int32_t h = area_.h;
  const std::u16string target = texts_(kTextTarget);
  for (int i = 0; i < 4; ++i)
    controls_.targets[i].Init(Quarter(w, i % 2 == 0 ? 1 : 3), Quarter(h, i < 2 ? 1 : 3), target);
  controls_.targets[0].shown = 1;
  // The buttons only note their action: it rebuilds the controls, which must
  // not happen while the release is being handed to them.
  controls_.buttons[0].Init(texts_(kTextFullScreen), w - 350, h - 45, [this] { pending_ = Pending::FullScreen; });
  controls_.buttons[1].Init(texts_(kTextNextScreen), w - 190, h - 45, [this] { pending_ = Pending::NextScreen; });
  controls_.label.Init(texts_(kTextPrompt), w / 2 - 200, h / 2 - 32);
  host_->Draw([&](CalCanvas& c, CalBlitter& b) { RedrawCalWindow(controls_, c, b, w, h); });
}

void CalSession::FreeArea() {
  if (host_ != nullptr) host_->FreePictures();
  controls_ = CalControls{};
}

void CalSession::FreeLists() {
  results_.clear();
  monitors_.clear();
}

// ---- touches ----

bool CalSession::FeedTouch(const dev::TouchPointList& report, std::uint8_t key) {
  std::lock_guard lock(lock_);
  // False tells the caller that no window is open; with one open the report counts as taken, even
  // when it is ignored.
  if (host_ == nullptr) return false;
  const std::int32_t k = key;
  if (areaLocked_ && k != deviceKey_) return true;
  if (touchHeld_) {
    if (!areaLocked_ && k != deviceKey_) return true;
    for (const dev::TouchPoint* p = report.head; p != nullptr; p = p->next) {
      if (p->id != contactId_ || p->status == kReleased) continue;
      // Each report moves the stored point halfway to the new one: 1000 followed by 1100 twice
      // gives 1050, then 1075. This smooths jitter while later positions weigh most.
      rawX_ = (rawX_ + static_cast<std::int16_t>(p->x)) / 2;
      rawY_ = (rawY_ + static_cast<std::int16_t>(p->y)) / 2;
      return true;
    }
    // The held contact was released or is absent from the report. Another contact in the same
    // report is not adopted; that takes the next report.
    touchHeld_ = false;
    newPoint_ = false;
    return true;
  }
  for (const dev::TouchPoint* p = report.head; p != nullptr; p = p->next) {
    if (p->status == kReleased) continue;
    contactId_ = p->id;
    rawX_ = static_cast<std::int16_t>(p->x);
    rawY_ = static_cast<std::int16_t>(p->y);
    touchHeld_ = true;
    newPoint_ = true;
    if (!areaLocked_) {
      rangeWidth_ = static_cast<std::int16_t>(report.rangeX);
      rangeHeight_ = static_cast<std::int16_t>(report.rangeY);
      deviceKey_ = k;
    }
    return true;
  }
  return true;
}

CalResult* CalSession::GetResult(std::int32_t key, bool create) {
  for (const std::unique_ptr<CalResult>& r : results_) {
    if (r->key == key) return r.get();
  }
  if (!create) return nullptr;
  auto r = std::make_unique<CalResult>();
  r->key = key;
  // The range is taken only when the entry is created, so a device keeps the range of its first
  // recorded area in later ones.
  r->input.rangeWidth = rangeWidth_;
  r->input.rangeHeight = rangeHeight_;
  results_.insert(results_.begin(), std::move(r));
  return results_.front().get();
}

// ---- the tick ----

void CalSession::Tick() {
  std::lock_guard lock(lock_);
  if (host_ == nullptr || closing_) return;
  // Drawing comes first because it steps the targets: one that turns Done in this tick is picked
  // up by RunTargets right away.
  host_->Draw([this](CalCanvas& c, CalBlitter& b) { UpdateCalWindow(controls_, c, b); });
  if (state_ == CalRunning) RunTargets();

  // Completion takes two stages: one tick sets the text and notes the time, and later ticks close
  // once more than kCloseDelayMs has passed. Cancelling closes without a message. Setting closing_
  // stops further ticks from posting the close again.
  if (state_ == CalComplete && !messageShown_) {
    messageShown_ = true;
    messageTime_ = clock_.NowMs();
    controls_.label.SetText(texts_(kTextComplete));
  } else if ((state_ == CalComplete && clock_.NowMs() - messageTime_ > kCloseDelayMs) || state_ == CalCancelled) {
    closing_ = true;
    host_->HideAndPostClose();
  }
}

// Sets Pressed or Waiting according to the touch, while CalTarget::Animate turns a full-size
// Pressed target Done after 31 steps. Lifting early puts the target back to Waiting. Once Done is
// seen with the contact still held, the averaged point is recorded, and clearing newPoint_ means
// the contact must be lifted before the next target can start.
void CalSession::RunTargets() {
  CalTarget& t = controls_.targets[targetIndex_];
  if (touchHeld_ && newPoint_) {
    if (t.state == CalTargetState::Done) {
      areaLocked_ = true;
      if (targetIndex_ < 3) {
        CalResult* r = GetResult(deviceKey_, true);
        r->input.x[targetIndex_] = static_cast<std::int16_t>(rawX_);
        r->input.y[targetIndex_] = static_cast<std::int16_t>(rawY_);
        ++targetIndex_;
        controls_.targets[targetIndex_].shown = 1;
        newPoint_ = false;  // the next target needs a new touch
      } else {
        HandOver();
      }
    } else if (t.state != CalTargetState::Pressed) {
      t.state = CalTargetState::Pressed;
    }
  } else if (t.state != CalTargetState::Waiting) {
    t.state = CalTargetState::Waiting;
  }
}

void CalSession::HandOver() {
  // The centre decides the monitor, since dragging may have moved or resized the area across
  // screens.
  const CalMonitor* m = FindMonitor(area_.x + area_.w / 2, area_.y + area_.h / 2, false);
  CalResult* r = GetResult(deviceKey_, false);
  if (m != nullptr && r != nullptr) {
    CalInput& in = r->input;
    in.index = r->count;
    in.areaX = area_.x;
    in.areaY = area_.y;
    in.areaWidth = area_.w;
    in.areaHeight = area_.h;
    in.stretchLeft = in.stretchRight = in.stretchTop = in.stretchBottom = 0;
    in.monitorIndex = m->number;
    in.rotation = static_cast<std::uint8_t>(m->rotation / 90);
    in.monitorX = m->x;
    in.monitorY = m->y;
    in.monitorWidth = m->width;
    in.monitorHeight = m->height;
    in.x[3] = static_cast<std::int16_t>(rawX_);
    in.y[3] = static_cast<std::int16_t>(rawY_);
    // A device without a usable coordinate range would get a mapping of
    // zeros, and a full table has no slot left: neither makes a CalRect.
    if (in.rangeWidth > 0 && in.rangeHeight > 0 && r->count < dev::kMaxCalRects) {
      BuildCalRect(in, r->rects[r->count]);
      ++r->count;
      r->monitorName = m->name;
    }
  }
  NextArea();
}

// ---- keys, buttons and the mouse ----

void CalSession::OnKey(CalKey key) {
  if (key == CalKey::Enter) {
    SkipToNextScreen();
  } else if (key == CalKey::Escape) {
    Abort();
  }
}

void CalSession::SkipToNextScreen() {
  std::lock_guard lock(lock_);
  Skip();
}

void CalSession::Skip() {
  if (host_ == nullptr || state_ != CalRunning) return;
  NextArea();  // the area in progress gives no CalRect; finished ones stay
}

void CalSession::OnFullScreenClicked() {
  std::lock_guard lock(lock_);
  FullScreen();
}

void CalSession::FullScreen() {
  // Only while running: after the end the area shows the closing message.
  if (host_ == nullptr || state_ != CalRunning) return;
  const CalMonitor* m = FindMonitor(area_.x + area_.w / 2, area_.y + area_.h / 2, false);
  if (m == nullptr) return;
  area_ = {m->x, m->y, m->width, m->height};
  BuildArea();
}

void CalSession::OnMouseDown(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(lock_);
  if (host_ == nullptr) return;
  // The edges at press time are the fixed reference for the whole drag, because area_ itself
  // changes with the moves.
  dragLeft_ = area_.x;
  dragTop_ = area_.y;
  dragRight_ = area_.x + area_.w;
  dragBottom_ = area_.y + area_.h;
  pressX_ = x;
  pressY_ = y;
  dragFlags_ = HitNone;
  bool onButton = false;
  for (CalButton& b : controls_.buttons) onButton = b.OnMouseDown(x, y) || onButton;
  // Once the calibration has ended the window only waits to close.
  if (onButton || state_ != CalRunning) return;
  dragFlags_ = HitTestCalBorder(x, y, area_.w, area_.h);
}

void CalSession::OnMouseMove(std::int32_t x, std::int32_t y, std::int32_t screenX, std::int32_t screenY) {
  std::lock_guard lock(lock_);
  if (host_ == nullptr) return;
  if (dragFlags_ == HitInside) {
    area_.x = screenX - pressX_;
    area_.y = screenY - pressY_;
    host_->Move(area_.x, area_.y);
    if (state_ != CalRunning) return;
    // Points already touched belong to the old position, so the area restarts at the first target.
    // The targets are not initialised again, so they fade out and regrow from their current look.
    ResetTouch();
    for (int i = 0; i < 4; ++i) {
      CalTarget& t = controls_.targets[i];
      t.shown = i == 0 ? 1 : 0;
      t.state = CalTargetState::Waiting;
      t.dirty = 1;
    }
    return;
  }
  if (dragFlags_ != HitNone) {
    bool changed = false;
    // "Left, else right" and "top, else bottom": a press flags at most one of each.
    if ((dragFlags_ & HitLeft) != 0) {
      // The opposite edge stays put: with dragRight_ at 1000 and the cursor at 300, x becomes 300
      // and w 700. A move that would make the side shorter than kMinAreaSide leaves it at its last
      // size.
      if (dragRight_ - screenX >= kMinAreaSide) {
        area_.x = screenX;
        area_.w = dragRight_ - screenX;
        changed = true;
      }
    } else if ((dragFlags_ & HitRight) != 0) {
      if (screenX - dragLeft_ >= kMinAreaSide) {
        area_.w = screenX - dragLeft_;
        changed = true;
      }
    }
    if ((dragFlags_ & HitTop) != 0) {
      if (dragBottom_ - screenY >= kMinAreaSide) {
        area_.y = screenY;
        area_.h = dragBottom_ - screenY;
        changed = true;
      }
    } else if ((dragFlags_ & HitBottom) != 0) {
      if (screenY - dragTop_ >= kMinAreaSide) {
        area_.h = screenY - dragTop_;
        changed = true;
      }
    }
    if (changed) BuildArea();
    return;
  }
  bool overButton = false;
  for (CalButton& b : controls_.buttons) {
    b.OnMouseMove(x, y);
    overButton = overButton || b.Contains(x, y);
  }
  if (overButton) return;
  const std::uint32_t hit = HitTestCalBorder(x, y, area_.w, area_.h);
  CalCursor shape = CalCursor::Arrow;
  if (hit == (HitLeft | HitTop) || hit == (HitRight | HitBottom)) {
    shape = CalCursor::SizeNwSe;
  } else if (hit == (HitLeft | HitBottom) || hit == (HitRight | HitTop)) {
    shape = CalCursor::SizeNeSw;
  } else if (hit == HitLeft || hit == HitRight) {
    shape = CalCursor::SizeWe;
  } else if (hit == HitTop || hit == HitBottom) {
    shape = CalCursor::SizeNs;
  }
  host_->SetCursor(shape);
}

void CalSession::OnMouseUp(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(lock_);
  if (host_ == nullptr) return;
  dragFlags_ = HitNone;
  pending_ = Pending::None;
  for (CalButton& b : controls_.buttons) b.OnMouseUp(x, y);
  // The action runs after the loop, when no button is still handling the release, and is cleared
  // so that it runs once.
  const Pending action = std::exchange(pending_, Pending::None);
  if (action == Pending::FullScreen) {
    FullScreen();
  } else if (action == Pending::NextScreen) {
    Skip();
  }
}

// ---- the end ----

void CalSession::Abort() {
  std::lock_guard lock(lock_);
  // Only marks the end and leaves the closing to Tick. Close then drops the results, even if the
  // run had already completed.
  state_ = CalCancelled;
}

void CalSession::Discard() {
  std::lock_guard lock(lock_);
  state_ = CalCancelled;
  if (host_ == nullptr) FreeLists();
}

void CalSession::Close() {
  std::uint8_t state = 0;
  CalWindowHost* host = nullptr;
  {
    std::lock_guard lock(lock_);
    if (host_ == nullptr) return;
    host = host_;
    host->StopTimer();
    FreeArea();
    host_ = nullptr;  // from here on a feed finds no window
    closing_ = false;
    dragFlags_ = HitNone;
    if (state_ != CalComplete) FreeLists();
    state = state_;
  }
  // Called without lock_ so that the receiver can call back into the session, for example to take
  // the result.
  host->NotifyClosed(state);
}

// Copies the result without removing it, and works after Close as long as the run completed. All
// kMaxCalRects slots are written, so rectangles left in the record by an earlier calibration
// disappear. IP, TUIO and FLASH of each used rectangle come from the record itself.
bool CalSession::TakeResult(dev::DevConfig& record, std::uint8_t key, std::u16string* monitorName) {
  std::lock_guard lock(lock_);
  const CalResult* found = nullptr;
  for (const std::unique_ptr<CalResult>& r : results_) {
    if (r->key == key && r->count > 0) {
      found = r.get();
      break;
    }
  }
  if (found == nullptr) return false;
  record.CalRectCount = found->count;
  const std::uint32_t ip = dev::LoadField(record, &dev::DevConfig::IP);
  const std::uint16_t tuio = dev::LoadField(record, &dev::DevConfig::TUIO);
  const std::uint16_t flash = dev::LoadField(record, &dev::DevConfig::FLASH);
  for (std::size_t i = 0; i < dev::kMaxCalRects; ++i) {
    dev::CalRect rect = found->rects[i];  // slots beyond the count are zero
    if (i < found->count) {
      dev::StoreField(rect, &dev::CalRect::IP, ip);
      dev::StoreField(rect, &dev::CalRect::TUIO, tuio);
      dev::StoreField(rect, &dev::CalRect::FLASH, flash);
      rect.Protocol = kCalProtocol;
    }
    std::memcpy(&record.CalRects[i], &rect, sizeof rect);
  }
  if (monitorName != nullptr) *monitorName = found->monitorName;
  return true;
}

// ---- snapshots ----

bool CalSession::IsOpen() const {
  std::lock_guard lock(lock_);
  return host_ != nullptr;
}

std::uint8_t CalSession::State() const {
  std::lock_guard lock(lock_);
  return state_;
}

CalBox CalSession::Area() const {
  std::lock_guard lock(lock_);
  return area_;
}

std::vector<CalMonitor> CalSession::Monitors() const {
  std::lock_guard lock(lock_);
  return monitors_;
}

std::uint8_t CalSession::TargetIndex() const {
  std::lock_guard lock(lock_);
  return targetIndex_;
}

bool CalSession::AreaLocked() const {
  std::lock_guard lock(lock_);
  return areaLocked_;
}

// The copied buttons carry their onClick, which still refers to this session; running one would
// set pending_ outside the lock.
CalControls CalSession::Controls() const {
  std::lock_guard lock(lock_);
  return controls_;
}

std::vector<CalResult> CalSession::Results() const {
  std::lock_guard lock(lock_);
  std::vector<CalResult> out;
  for (const std::unique_ptr<CalResult>& r : results_) out.push_back(*r);
  return out;
}

}  // namespace cal
