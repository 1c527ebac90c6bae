// The status summary as a QR code: a borderless modal window the size of the
// symbol and its quiet zone, centred on the screen. A left double-click
// doubles the module size (back to 8 after 128); a right click, Esc and
// Enter close it.
#pragma once
#include <QDialog>
#include <QImage>
#include <optional>
#include <string_view>

#include "pagelogic/QrSymbol.h"

namespace ui {

class CQRCodeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CQRCodeDlg(QWidget* parent = nullptr);

  // False for an empty text or one no symbol holds; then the window is not to be run.
  bool SetQrText(std::u16string_view text);

  int ModuleSize() const { return m_moduleSize; }
  const std::optional<QrSymbol>& Symbol() const { return m_pQrCode; }
  // The picture for the current module size (white, black modules), drawn when needed.
  const QImage& Picture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Sizes the window to the picture and centres it on its screen.
  void Place();

  std::optional<QrSymbol> m_pQrCode;
  int m_moduleSize = kQrStartModuleSize;
  bool m_drawn = false;
  QImage bitmap_;
};

}  // namespace ui
