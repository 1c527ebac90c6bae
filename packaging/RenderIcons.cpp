// Writes the program's window icon (ui::ProgramIconPixmap, the same drawing
// the program shows) as the hicolor PNGs that the package installs:
//   render_icons <icons folder>         writes <folder>/<N>x<N>/apps/<id>.png
//   render_icons --check <icons folder> compares them with the drawing, and
//                                       fails when one is missing or differs
// scripts/render-icons.sh runs the first; the test packaging_icons_match the
// second, so the committed PNGs follow a change of the drawing.
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "shell/ProgramIcon.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString IconFile(const QString& folder, int size) {
  return QStringLiteral("%1/%2x%2/apps/" PELMORIX_APP_ID ".png").arg(folder).arg(size);
}

bool Same(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 || std::abs(qBlue(p) - qBlue(q)) > 1 ||
          std::abs(qAlpha(p) - qAlpha(q)) > 1)
        return false;
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const bool check = argc == 3 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--check");
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] <icons folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
  int bad = 0;
  for (int size : kSizes) {
    const QImage drawn = ui::ProgramIconPixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QString file = IconFile(folder, size);
    if (check) {
      const QImage stored = QImage(file).convertToFormat(QImage::Format_ARGB32);
      if (stored.isNull() || !Same(drawn, stored)) {
        std::fprintf(stderr, "%s is not the program's icon at %d px: run scripts/render-icons.sh\n", qPrintable(file),
                     size);
        ++bad;
      }
    } else if (!drawn.save(file, "PNG")) {
      std::fprintf(stderr, "could not write %s\n", qPrintable(file));
      ++bad;
    }
  }
  if (check && bad == 0) std::printf("the %zu icon sizes match the program's icon\n", std::size(kSizes));
  return bad == 0 ? 0 : 1;
}
