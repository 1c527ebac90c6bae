// The dialogs and the touch reader that the shortcut-icon editor opens and
// runs, handed to it as its services.
#pragma once
#include "device/Clock.h"
#include "pages/DlgShutcutConfig.h"

namespace ui {

// Sets the message dialog, the icon calibration and the touch reader;
// `sleeper` paces the reader after a failed reading.
void AddShortcutDialogs(ShortcutEditorServices& services, dev::Sleeper& sleeper = dev::SystemSleeper());

}  // namespace ui
