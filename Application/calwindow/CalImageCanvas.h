// The calibration window's canvas on a QImage, and the region copies between
// its background and picture images. Use ARGB32_Premultiplied images of the
// area's size.
#pragma once
#include <QImage>
#include <QPainter>
#include <functional>

#include "calibration/CalCanvas.h"

namespace cal {

// Paints on `target` from construction to destruction (one painter per image
// at a time).
class CalImageCanvas final : public CalCanvas {
 public:
  explicit CalImageCanvas(QImage& target);
  ~CalImageCanvas() override;
  CalImageCanvas(const CalImageCanvas&) = delete;
  CalImageCanvas& operator=(const CalImageCanvas&) = delete;

  bool IsActive() const { return painter_.isActive(); }
  // Copies `region` of `source` to the same place, untransformed and unblended.
  void CopyFrom(const QImage& source, const CalBox& region);

  void Reset() override;
  void SetSmoothing(bool highQuality) override;
  void Translate(float dx, float dy) override;
  void Rotate(float degrees) override;
  void ResetTransform() override;
  void DrawLine(CalColor pen, float width, float x1, float y1, float x2, float y2) override;
  void DrawEllipse(CalColor pen, float width, CalBoxF box) override;
  void DrawArc(CalColor pen, float width, CalBoxF box, float startDeg, float sweepDeg) override;
  void DrawRect(CalColor pen, float width, CalBox box) override;
  void FillRect(CalColor fill, CalBox box) override;
  void FillRectDiagonal(CalBox box, std::span<const CalGradientStop> stops) override;
  void FillEllipseGradient(CalBoxF box, CalColor centre, CalColor surround) override;
  void DrawText(std::u16string_view text, const CalTextStyle& style, CalBoxF layout) override;

 private:
  void UsePen(CalColor pen, float width);
  QPainter painter_;
};

// Restore copies from the background image into the picture canvas; Present
// hands the region to the window (for example to schedule its repaint).
class CalImageBlitter final : public CalBlitter {
 public:
  using PresentFn = std::function<void(const CalBox&)>;
  CalImageBlitter(CalImageCanvas& picture, const QImage& background, PresentFn present);
  void Restore(const CalBox& region) override;
  void Present(const CalBox& region) override;

 private:
  CalImageCanvas& picture_;
  const QImage& background_;
  PresentFn present_;
};

}  // namespace cal
