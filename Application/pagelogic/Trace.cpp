/*
 * Writes one line to stderr and flushes it, if the variable was non-empty at the first call.
 */
#include "pagelogic/Trace.h"

#include <cstdio>
#include <cstdlib>

namespace ui {
void Trace(const char* line) {
  static const bool on = [] {
    const char* v = std::getenv("PELMORIX_TRACE");
    return v != nullptr && *v != '\0';
  }();
  if (!on) return;
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}
}  // namespace ui
