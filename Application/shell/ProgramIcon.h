// The program icon, drawn rather than loaded: a frame with its beam grid.
#pragma once
#include <QIcon>
#include <QPixmap>

namespace ui {
QPixmap ProgramIconPixmap(int size);
QIcon ProgramIcon();
}  // namespace ui
