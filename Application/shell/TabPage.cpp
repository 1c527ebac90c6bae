/*
 * Gives a tab page its link to the main dialog: status reports go up as posted messages, and
 * language changes come down through customEvent to OnPanelMessage and then to OnLanguageChanged.
 * The dialog is looked up on each use, so a page that is not yet placed finds none.
 */
#include "shell/TabPage.h"

#include <QComboBox>
#include <QKeyEvent>

#include "shell/Controls.h"
#include "shell/PelmorixPanelDlg.h"
#include "strings/StringTables.h"

namespace ui {

TabPage::TabPage(const char* objectName, bool keepsLangId, QWidget* parent)
    : QWidget(parent), keepsLangId_(keepsLangId) {
  setObjectName(QString::fromLatin1(objectName));
}

QWidget* TabPage::MainDialog() const {
  QWidget* top = window();
  // Without a parent, window() returns the widget itself.
  return top == this ? nullptr : top;
}

QComboBox* TabPage::DeviceCombo() const { return qobject_cast<QComboBox*>(FindControl(MainDialog(), kIdDeviceCombo)); }

std::shared_ptr<TouchDevice> TabPage::SelectedDevice() const {
  const auto* dlg = qobject_cast<const CPelmorixPanelDlg*>(MainDialog());
  return dlg == nullptr ? nullptr : dlg->Devices().Selected();
}

void TabPage::ShowStatus(std::uint32_t stringId, std::uint8_t kind, std::intptr_t lParam) const {
  PostPanelMessage(MainDialog(), WM_SHOW_STATUS, StatusCode(stringId, kind), lParam);
}

void TabPage::customEvent(QEvent* event) {
  if (const auto* e = dynamic_cast<const PanelEvent*>(event)) OnPanelMessage(*e);
  else QWidget::customEvent(event);
}

void TabPage::OnPanelMessage(const PanelEvent& e) {
  // An override that does not call this one loses the language handling below.
  if (e.message() != WM_LANGUAGE_CHANGED) return;
  const auto langId = static_cast<std::uint16_t>(e.wParam());
  if (keepsLangId_) langId_ = langId;
  // The current language is switched before the hook runs, so an override reloads its texts under
  // the new one.
  SetCurrentLangId(langId);
  OnLanguageChanged();
}

void TabPage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();  // inside a page these end nothing
      return;
    default: QWidget::keyPressEvent(event);
  }
}

}  // namespace ui
