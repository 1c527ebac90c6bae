// The Sensors Performance window's second display: the touches the desktop
// delivers to the window, one coloured trace per finger, the box of every
// finger down and a marker with the number of fingers down. UI thread only.
#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class QTouchEvent;

namespace ui {

inline constexpr std::array<QRgb, 11> kTraceColors = {0xFE434343, 0xFE980000, 0xFE3C78D8, 0xFE6AA84F,
                                                      0xFEFF9900, 0xFEFF00FF, 0xFE0000FF, 0xFE6D9EEB,
                                                      0xFEFFFF00, 0xFE9900FF, 0xFE000000};
inline constexpr int kTraceFirstColor = 5;  // where a redraw starts the cycle
inline constexpr int kTracePenWidth = 4;
inline constexpr QRgb kTraceBackground = 0xFFF0F0F0;
inline constexpr QRgb kTraceBoxColor = 0x96969696;
inline constexpr QRgb kTraceGridColor = 0xFF7F7F7F;
inline constexpr QRgb kTraceMarkerFill = 0xFF00FFFF;
inline constexpr QRgb kTraceMarkerOutline = 0xFF969696;
inline constexpr int kTraceDefaultGrid = 30;  // pixels, when the screen's size gives none usable

// Pixels in 5 mm of a screen `pixels` wide and `millimetres` wide; 30 when
// that is unknown (0 or less) or above 100.
int GridSpacing(int pixels, double millimetres);

struct TouchContact {
  QPoint current;
  QPoint previous;
  QSize size;
  QRgb color = 0xFF000000;
  int id = 0;
  QRect refresh;
  bool ended = false;
};

class FingerTraces {
 public:
  // Remakes the images at `size` and redraws; nothing when the size is the same.
  void Layout(QSize size, bool grid, int gridSpacing);
  // Clears the traces and every contact; the colours start again at index 5.
  void Redraw(bool grid, int gridSpacing);
  // One touch message: the rectangles of the window to refresh.
  std::vector<QRect> OnTouch(const QTouchEvent& event);

  const QImage& Composition() const { return compose_; }
  const QImage& TraceImage() const { return trace_; }
  const std::vector<TouchContact>& Contacts() const { return active_; }
  int TouchCount() const { return touchCount_; }
  const QString& MarkerText() const { return markerText_; }
  QRect MarkerRect() const { return marker_; }

 private:
  QRgb NextColor();
  std::vector<QRect> Draw();
  void DrawMarker(QImage& image) const;

  QSize size_;
  QImage trace_;
  QImage compose_;
  std::vector<TouchContact> active_;  // newest first
  int colorIndex_ = kTraceFirstColor;
  int touchCount_ = 0;
  QString markerText_ = QStringLiteral("0");
  QRect marker_;
  QRect markerRefresh_;
};

}  // namespace ui
