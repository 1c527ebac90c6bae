/*
 * Shows a text as a QR symbol in a frameless dialog. SetQrText encodes the text and sizes the
 * window, and must succeed before the dialog is run. Picture draws the symbol on demand and keeps
 * the image until m_drawn is cleared, so repeated paints only copy it. A new module size therefore
 * has to clear the flag, resize the window and ask for a repaint.
 */
#include "pages/QRCodeDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace ui {

CQRCodeDlg::CQRCodeDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("QRCodeDlg"));
  setAttribute(Qt::WA_OpaquePaintEvent);  // the picture covers every pixel
}

bool CQRCodeDlg::SetQrText(std::u16string_view text) {
  if (text.empty()) return false;
  m_moduleSize = kQrStartModuleSize;
  m_pQrCode = EncodeQrText(text);
  m_drawn = false;
  if (m_pQrCode) Place();
  return m_pQrCode.has_value();
}

const QImage& CQRCodeDlg::Picture() {
  if (m_drawn || !m_pQrCode) return bitmap_;
  const int s = m_moduleSize;
  const int side = QrImageSide(m_pQrCode->width, s);
  bitmap_ = QImage(side, side, QImage::Format_RGB32);
  bitmap_.fill(QColor(0xFF, 0xFF, 0xFF));
  QPainter p(&bitmap_);
  // The quiet zone shifts each module right and down: with s = 8, column 3 starts (3 +
  // kQrQuietModules) * 8 pixels from the left edge. Light modules need no drawing, as the image is
  // already white.
  for (int r = 0; r < m_pQrCode->width; ++r)
    for (int c = 0; c < m_pQrCode->width; ++c)
      if (m_pQrCode->Dark(r, c))
        p.fillRect((c + kQrQuietModules) * s, (r + kQrQuietModules) * s, s, s, QColor(0, 0, 0));
  m_drawn = true;
  return bitmap_;
}

void CQRCodeDlg::Place() {
  if (!m_pQrCode) return;
  const int side = QrImageSide(m_pQrCode->width, m_moduleSize);
  setFixedSize(side, side);
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    // A picture larger than the available area gets a negative offset and overhangs both edges
    // equally: 1200 pixels on a height of 1040 start at -80.
    move(area.x() + (area.width() - side) / 2, area.y() + (area.height() - side) / 2);
  }
}

void CQRCodeDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Picture());
}

void CQRCodeDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QDialog::mouseDoubleClickEvent(event);
  m_moduleSize = NextQrModuleSize(m_moduleSize);
  m_drawn = false;
  Place();
  update();
}

void CQRCodeDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) return reject();
  QDialog::mouseReleaseEvent(event);
}

void CQRCodeDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: reject(); return;
    default: QDialog::keyPressEvent(event);
  }
}

}  // namespace ui
