// The program's six pages, made once by the composition root: each page and
// the windows and dialogs it opens are put together here, so the shell itself
// depends on none of them.
#pragma once
#include "pagelogic/TabPageTable.h"
#include "pages/CalibrationPage.h"
#include "pages/DlgShutcutConfig.h"

namespace ui {

// The six page objects, in row order.
TabPageTable InitTabPages();
// Deletes the page objects still in the table (a second instance never shows them).
void DeleteTabPages(TabPageTable& pages);

// The Calibration page's hook: runs the editor over the page's device and
// record and closes it on a removal. underPageLock: the page's lock.
cal::ShortcutEditorHook MakeShortcutEditorHook(ShortcutEditorServices services);

}  // namespace ui
