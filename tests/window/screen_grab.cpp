// Saves the one window on an otherwise black X screen as a PNG, once it has been fully painted.
// Usage: nivlo_screen_grab OUTPUT.png [TIMEOUT_SECONDS]
#include <algorithm>
#include <cstdio>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QThread>

namespace {

// The smallest rectangle holding every pixel that is not the black of the empty screen.
QRect painted_area(const QImage& image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] & 0xFFFFFFu) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: nivlo_screen_grab OUTPUT.png [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const int timeout_ms = (args.size() == 3 ? args[2].toInt() : 20) * 1000;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "nivlo_screen_grab: no screen\n");
        return 1;
    }

    // The window is ready when something is on the screen and two grabs a moment apart agree:
    // a window still painting, or still being mapped, changes between them.
    QElapsedTimer clock;
    clock.start();
    QImage previous;
    while (clock.elapsed() < timeout_ms) {
        const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area = painted_area(image);
        if (area.isValid() && area.width() > 100 && area.height() > 100 && image == previous) {
            if (!image.copy(area).save(args[1], "PNG")) {
                std::fprintf(stderr, "nivlo_screen_grab: cannot write %s\n", qPrintable(args[1]));
                return 1;
            }
            std::printf("%s: %dx%d\n", qPrintable(args[1]), area.width(), area.height());
            return 0;
        }
        previous = image;
        QThread::msleep(500);
    }
    std::fprintf(stderr, "nivlo_screen_grab: no finished window appeared within the time limit\n");
    return 1;
}
