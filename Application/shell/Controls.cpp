/*
 * Tags widgets with a numeric id, finds them again by it, and turns dialog-unit layouts into
 * pixels for a given font.
 */
#include "shell/Controls.h"

#include <QFontMetrics>
#include <QVariant>

namespace ui {

void SetControlId(QWidget* w, int id) { w->setProperty(kControlIdProperty, id); }

int ControlId(const QWidget* w) {
  const QVariant v = w->property(kControlIdProperty);
  // An untagged widget reads as 0, so 0 cannot serve as an id: FindControl would return the first
  // untagged widget.
  return v.isValid() ? v.toInt() : 0;
}

QWidget* FindControl(const QWidget* root, int id) {
  if (root == nullptr) return nullptr;
  if (ControlId(root) == id) return const_cast<QWidget*>(root);
  for (QWidget* w : root->findChildren<QWidget*>())
    if (ControlId(w) == id) return w;
  return nullptr;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics fm(font);
  const int advance = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // An advance of 400 pixels gives 400 / 26 = 15, then (15 + 1) / 2 = 8 pixels.
  return {AverageCharWidth(advance), fm.height()};
}

QRect DluRect(int x, int y, int w, int h, DialogBaseUnits b) {
  return {DluToPxX(x, b), DluToPxY(y, b), DluToPxX(w, b), DluToPxY(h, b)};
}

}  // namespace ui
