// Base of the main dialog's tab pages: follows language changes, keeps Enter
// and Esc from ending the program, and reports through the status line.
#pragma once
#include <QWidget>
#include <cstdint>
#include <memory>

#include "shell/PanelEvent.h"

class QComboBox;

namespace ui {

struct TouchDevice;

class TabPage : public QWidget {
  Q_OBJECT
 public:
  // keepsLangId: whether the page keeps the language it was given (the Status page does not).
  explicit TabPage(const char* objectName, bool keepsLangId = true, QWidget* parent = nullptr);

  std::uint16_t LangId() const { return langId_; }

  // The main dialog (the page's top-level window), or none before the page is placed.
  QWidget* MainDialog() const;
  // The main dialog's device combo box (control 1006), or none.
  QComboBox* DeviceCombo() const;
  // The device list's selected entry, or none (also before the page is placed).
  std::shared_ptr<TouchDevice> SelectedDevice() const;
  // Posts WM_SHOW_STATUS to the main dialog.
  void ShowStatus(std::uint32_t stringId, std::uint8_t kind, std::intptr_t lParam) const;

 protected:
  void customEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // Every private message the page receives; the default follows language changes.
  virtual void OnPanelMessage(const PanelEvent& e);
  // After a language change: reload the page's texts.
  virtual void OnLanguageChanged() {}

 private:
  bool keepsLangId_;
  std::uint16_t langId_ = 0;
};

}  // namespace ui
