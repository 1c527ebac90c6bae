// The progress dialog's bar, without the dialog: what one timer tick does with
// the reported state. Workers report from any thread; Tick and Reset belong to
// the thread that owns the bar. Time only passes through ticks, so the period
// each tick returns is the whole clock.
#pragma once
#include <atomic>
#include <cstdint>

namespace ui {

// One tick's outcome: the bar's position from now on, the timer's period from
// now on, and whether the dialog ends (always with result 1).
struct ProgressTick {
  int bar;
  int intervalMs;
  bool end;
};

class ProgressModel {
 public:
  static constexpr int kCreepIntervalMs = 150;
  static constexpr int kTransferIntervalMs = 500;
  static constexpr int kBarMax = 100;
  // Without a percentage the bar creeps up to here and waits.
  static constexpr int kCreepLimit = 15;
  // The bar may run at most this far ahead of a reported percentage.
  static constexpr int kMaxLead = 9;

  // Any thread.
  void Start();                  // a step begins: percent 0, running
  void Result();                 // a step ended (success or failure): percent 100, not running
  void SetPercent(int percent);  // the transfer's progress, clamped to 0..100
  // The sequence is over (the opener after its last step, or the Finish button):
  // the dialog ends at the first tick that finds no step running.
  void Finish();

  int Percent() const { return percent_.load(std::memory_order_relaxed); }
  bool Running() const { return running_.load(std::memory_order_relaxed) != 0; }
  bool Done() const { return done_.load(std::memory_order_relaxed) != 0; }

  // Owner thread: one tick with the bar at bar. Ending puts the model back in
  // its start state, so a dialog run again starts from 0 at the creep period.
  ProgressTick Tick(int bar);
  int IntervalMs() const { return intervalMs_; }
  int Creep() const { return creep_; }

  // Owner thread: percent 0, idle, not done, nothing crept, creep period.
  void Reset();

  // The percentage of a transfer's counters: done * 100 / total, or 100 when
  // done >= total or total is 0.
  static int TransferPercent(std::int32_t done, std::int32_t total);

 private:
  std::atomic<std::uint8_t> percent_{0};
  std::atomic<std::uint8_t> running_{0};
  std::atomic<std::uint8_t> done_{0};
  int creep_ = 0;
  int intervalMs_ = kCreepIntervalMs;
};

}  // namespace ui
