// Waits of the UI thread that keep the program's windows answering: while a
// page waits for its lock or for one of its threads, posted messages, paints
// and the workers' requests are still handled.
#pragma once
#include <functional>
#include <thread>

#include "pagelogic/AutoResetEvent.h"

namespace ui {

// Takes the event, handling events meanwhile.
void WaitPumping(AutoResetEvent& event);
// Joins the thread (when joinable), handling events meanwhile. done() says
// whether the thread has finished its work, so the join does not block long.
void JoinPumping(std::thread& thread, const std::function<bool()>& done);

}  // namespace ui
