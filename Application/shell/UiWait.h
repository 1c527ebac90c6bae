// Waits of the UI thread that keep the program's windows answering: while a
// page waits for its lock or for one of its threads, posted messages, paints
// and the workers' requests are still handled.
#pragma once
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "pagelogic/AutoResetEvent.h"

namespace ui {

// Takes the event, handling events meanwhile.
void WaitPumping(AutoResetEvent& event);
// Joins the thread (when joinable), handling events meanwhile. done() says
// whether the thread has finished its work, so the join does not block long.
// A handler run during the wait may join the thread itself.
void JoinPumping(std::thread& thread, const std::function<bool()>& done);
// Runs `step` on a thread of its own that holds `lock` for it, and returns
// when it has ended, handling events meanwhile: the windows keep painting
// through a long device step, and a handler that waits for the lock then (a
// removal) has it once the step is over. The step touches no widget and
// nothing the UI thread's handlers change.
void RunPumping(AutoResetEvent& lock, const std::function<void()>& step);
// The same, for a step with a result.
template <typename F>
auto RunPumping(AutoResetEvent& lock, F&& step)
    -> std::enable_if_t<!std::is_void_v<std::invoke_result_t<F&>>, std::invoke_result_t<F&>> {
  std::optional<std::invoke_result_t<F&>> result;
  RunPumping(lock, std::function<void()>([&] { result.emplace(step()); }));
  return std::move(*result);
}

}  // namespace ui
