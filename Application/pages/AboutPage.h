// The About page: the program's version, a fixed text, and the "factory
// reset" link that writes the selected frame's factory configuration into it
// (its own backup when that is usable, else the series defaults).
#pragma once
#include <QLabel>
#include <cstdint>
#include <memory>

#include "pagelogic/AutoResetEvent.h"
#include "pagelogic/TouchDevice.h"
#include "shell/TabPage.h"

class QPlainTextEdit;

namespace ui {

class PageDialogs;

// A link that acts on the left button's press; its own activation does nothing.
class PressLink : public QLabel {
  Q_OBJECT
 public:
  explicit PressLink(const QString& text, QWidget* parent = nullptr);
 signals:
  void pressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class CDlgAbout : public TabPage {
  Q_OBJECT
 public:
  static constexpr int kIdVersion = 1068;
  static constexpr int kIdResetLink = 1037;
  static constexpr int kIdText = 1026;

  explicit CDlgAbout(PageDialogs* dialogs = nullptr, QWidget* parent = nullptr);

  // Asks, then writes the factory record to the selected frame and reports
  // the outcome on the status line.
  void FactoryReset();

 protected:
  void OnPanelMessage(const PanelEvent& e) override;
  void OnLanguageChanged() override;

 private:
  std::shared_ptr<TouchDevice> SelectedFrame() const;
  void UpdateTexts();

  PageDialogs& dialogs_;
  QLabel* version_ = nullptr;
  PressLink* link_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  AutoResetEvent m_hLock{true};
  // Removals seen so far: a reset whose question saw one writes nothing.
  std::uint64_t removals_ = 0;
};

}  // namespace ui
