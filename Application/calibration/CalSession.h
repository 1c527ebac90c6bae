// The calibration procedure over every monitor, without a window system: the
// monitors and their order, the area (always the window's rectangle), the
// touches fed by the page's polling thread, the target progress, the
// per-device results and the close. The window is a CalWindowHost that only
// converts events into the calls below and puts the pictures on screen.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calibration/CalControls.h"
#include "calibration/CalMath.h"
#include "device/Clock.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"

namespace cal {

// Texts of the window, looked up each time an area is built or the final message shown.
inline constexpr std::uint32_t kTextComplete = 149;
inline constexpr std::uint32_t kTextPrompt = 150;
inline constexpr std::uint32_t kTextTarget = 151;
inline constexpr std::uint32_t kTextFullScreen = 155;
inline constexpr std::uint32_t kTextNextScreen = 156;

inline constexpr std::int32_t kResizeMargin = 7;
inline constexpr std::int32_t kMinAreaSide = 100;
inline constexpr std::uint32_t kCalTickMs = 33;
inline constexpr std::uint32_t kCloseDelayMs = 2500;
inline constexpr std::size_t kMonitorNameMax = 127;  // characters kept of a monitor's name

enum CalResultState : std::uint8_t { CalRunning = 0, CalComplete = 1, CalCancelled = 3 };

// Drag flags, and what HitTestCalBorder answers.
enum CalHit : std::uint32_t { HitNone = 0, HitInside = 1, HitLeft = 2, HitRight = 4, HitTop = 8, HitBottom = 16 };

enum class CalCursor : std::uint8_t { Arrow, SizeNwSe, SizeNeSw, SizeWe, SizeNs };
enum class CalKey : std::uint8_t { Enter, Escape, Other };

// One display as the desktop reports it, in native pixels, in enumeration order.
struct CalScreen {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t rotation = 0;  // degrees: 0, 90, 180, 270
  std::u16string name;
};

struct CalMonitor {
  std::uint8_t useCount = 0;  // 1 once it has been an area
  std::uint8_t number = 0;    // position in the sorted list
  std::int32_t rotation = 0;  // degrees
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::u16string name;
};

// What one device has calibrated so far.
struct CalResult {
  std::int32_t key = 0;
  std::uint8_t count = 0;
  dev::CalRect rects[dev::kMaxCalRects]{};
  CalInput input{};            // the area in progress
  std::u16string monitorName;  // of the last finished area
};

// The window side of a session. Every call comes from the UI thread, most of
// them while the session holds its lock: none may call back into the session.
class CalWindowHost {
 public:
  virtual ~CalWindowHost() = default;
  // Makes the (hidden) window over `area`; false when it cannot be made.
  virtual bool Create(const CalBox& area) = 0;
  // Puts the window top-most onto `area` with a background of the area's
  // size already drawn and a picture to compose on.
  virtual void Place(const CalBox& area) = 0;
  // Moves the window, keeping its size and pictures.
  virtual void Move(std::int32_t x, std::int32_t y) = 0;
  // Runs `draw` with the picture being composed and the blitter between the pictures.
  virtual void Draw(const std::function<void(CalCanvas&, CalBlitter&)>& draw) = 0;
  virtual void FreePictures() = 0;
  // Shows the window and starts the tick every kCalTickMs.
  virtual void Show() = 0;
  // Hides the window; Close() follows later on the UI thread, not from inside this call.
  virtual void HideAndPostClose() = 0;
  virtual void StopTimer() = 0;
  virtual void SetCursor(CalCursor shape) = 0;
  // The closing notice to the owner: posted, never handled inside this call.
  virtual void NotifyClosed(std::uint8_t state) = 0;
};

// Looks a text up by its id in the current language.
using CalTextSource = std::function<std::u16string(std::uint32_t id)>;

// HitTestCalBorder of a width x height area: HitInside or edge flags.
std::uint32_t HitTestCalBorder(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

class CalSession {
 public:
  CalSession(dev::Clock& clock, CalTextSource texts);
  CalSession(const CalSession&) = delete;
  CalSession& operator=(const CalSession&) = delete;

  // UI thread. Frees an earlier run's results, lists the monitors, makes the
  // window on the first area and starts. False (nothing left open) without a
  // monitor or a window.
  bool Open(const std::vector<CalScreen>& screens, CalWindowHost& host);
  // Polling thread: one touch-point report of device `key`. False only when
  // no window is open.
  bool FeedTouch(const dev::TouchPointList& report, std::uint8_t key);
  // After the close: the device's CalRects into `record` (count and the whole
  // table, with the record's TUIO address, TUIO, FLASH and protocol 5); false
  // when it has none.
  bool TakeResult(dev::DevConfig& record, std::uint8_t key, std::u16string* monitorName = nullptr);

  // UI thread, from the window.
  void Tick();
  void OnKey(CalKey key);
  // Window coordinates (native pixels); the move also takes the cursor's
  // screen position.
  void OnMouseDown(std::int32_t x, std::int32_t y);
  void OnMouseMove(std::int32_t x, std::int32_t y, std::int32_t screenX, std::int32_t screenY);
  void OnMouseUp(std::int32_t x, std::int32_t y);
  void SkipToNextScreen();
  void OnFullScreenClicked();
  // The window's posted close: the handle is cleared first, then the timer
  // stops, the pictures go, the lists too unless complete, and the owner is told.
  void Close();
  // Sets the state to cancelled; the window closes at its next tick (or at
  // once through Close()).
  void Abort();
  // Program exit: cancelled, and the lists of a finished run freed.
  void Discard();

  bool IsOpen() const;
  std::uint8_t State() const;
  // Snapshots for tests and the window.
  CalBox Area() const;
  std::vector<CalMonitor> Monitors() const;
  std::uint8_t TargetIndex() const;
  bool AreaLocked() const;
  CalControls Controls() const;
  std::vector<CalResult> Results() const;

 private:
  enum class Pending : std::uint8_t { None, FullScreen, NextScreen };

  void AddMonitor(const CalScreen& s);
  CalMonitor* FindMonitor(std::int32_t x, std::int32_t y, bool skipUsed);
  void NextArea();
  void BuildArea();
  void ResetTouch();
  void RunTargets();
  void HandOver();
  void Skip();
  void FullScreen();
  CalResult* GetResult(std::int32_t key, bool create);
  void FreeLists();
  void FreeArea();

  dev::Clock& clock_;
  CalTextSource texts_;
  // Guards everything below; lives as long as the session, so a feed racing
  // the close finds the window gone instead of a destroyed lock.
  mutable std::mutex lock_;

  CalWindowHost* host_ = nullptr;  // set while a window is open
  bool closing_ = false;           // hidden, the close posted
  CalControls controls_;
  CalBox area_{};
  std::int32_t dragLeft_ = 0, dragTop_ = 0, dragRight_ = 0, dragBottom_ = 0, pressX_ = 0, pressY_ = 0;
  std::uint32_t dragFlags_ = HitNone;
  Pending pending_ = Pending::None;
  std::uint8_t state_ = CalCancelled;
  bool messageShown_ = false;
  std::uint32_t messageTime_ = 0;

  bool areaLocked_ = false;
  bool touchHeld_ = false;
  bool newPoint_ = false;
  std::int32_t deviceKey_ = 0;
  std::uint8_t contactId_ = 0;
  std::uint8_t targetIndex_ = 0;
  std::int32_t rawX_ = 0, rawY_ = 0;
  std::int16_t rangeWidth_ = 0, rangeHeight_ = 0;

  std::vector<std::unique_ptr<CalResult>> results_;  // newest first
  std::vector<CalMonitor> monitors_;                 // by x*x + y*y of the top-left corner
};

}  // namespace cal
