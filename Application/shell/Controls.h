// Controls carry their numeric id as a property, so code and tests find them by id;
// dialog layouts are given in dialog units of the dialog font.
#pragma once
#include <QFont>
#include <QRect>
#include <QWidget>

#include "shell/DialogUnits.h"

namespace ui {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdTab = 1000;
constexpr int kIdIcon = 1004;
constexpr int kIdSeparator = 1005;
constexpr int kIdDeviceCombo = 1006;
constexpr int kIdStatus = 1007;
constexpr int kIdLanguageLink = 1066;

inline constexpr char kControlIdProperty[] = "controlId";

void SetControlId(QWidget* w, int id);
int ControlId(const QWidget* w);
// The descendant of root with this id (root itself counts), or none.
QWidget* FindControl(const QWidget* root, int id);

DialogBaseUnits BaseUnitsOf(const QFont& font);
QRect DluRect(int x, int y, int w, int h, DialogBaseUnits base);

}  // namespace ui
