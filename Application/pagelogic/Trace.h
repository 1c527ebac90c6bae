// Developer traces: off by default, to stderr when PELMORIX_TRACE is set.
#pragma once

namespace ui {
void Trace(const char* line);
}
