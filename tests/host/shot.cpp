// corvane_shot: the end-to-end check's eyes.
//   corvane_shot grab WINDOW_ID OUT.png      screenshot of one X window
//   corvane_shot cover SECONDS               a window named "cover" over the
//                                            screen's top-left corner
//   corvane_shot compare SHOT.png REF.png [SCALE]
//       finds the picture in the screenshot, scales it back, crops it to
//       240 x 240 and compares it with the headless runner's picture
//       (256 or 240 wide); exit 0 when they match, 1 when not, 2 on errors.
#include <QGuiApplication>
#include <QRasterWindow>
#include <QTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

bool close_enough(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 10 && std::abs(qGreen(a) - qGreen(b)) <= 10 &&
           std::abs(qBlue(a) - qBlue(b)) <= 10;
}

// Mismatching pixels of the 240 x 240 picture at (left, top), every step-th.
int mismatches(const QImage& shot, const QImage& ref, int left, int top, int scale, int step) {
    int bad = 0;
    for (int y = 0; y < 240; y += step)
        for (int x = 0; x < 240; x += step) {
            QRgb s = shot.pixel(left + x * scale + scale / 2, top + y * scale + scale / 2);
            if (!close_enough(s, ref.pixel(x, y))) ++bad;
        }
    return bad;
}

int grab(const char* window, const char* out) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 2;
    QPixmap shot = screen->grabWindow(static_cast<WId>(std::strtoull(window, nullptr, 0)));
    if (shot.isNull() || !shot.save(out)) return 2;
    return 0;
}

int compare(const char* shot_path, const char* ref_path, int scale) {
    QImage shot(shot_path), ref(ref_path);
    if (shot.isNull() || ref.isNull()) {
        std::fprintf(stderr, "cannot read %s or %s\n", shot_path, ref_path);
        return 2;
    }
    if (ref.width() == 256) ref = ref.copy(8, 0, 240, 240);
    if (ref.width() != 240 || ref.height() != 240) {
        std::fprintf(stderr, "reference is %dx%d\n", ref.width(), ref.height());
        return 2;
    }
    shot = shot.convertToFormat(QImage::Format_RGB32);
    ref = ref.convertToFormat(QImage::Format_RGB32);
    const int size = 240 * scale;
    if (shot.width() < size || shot.height() < size) {
        std::fprintf(stderr, "screenshot %dx%d is smaller than the picture\n", shot.width(), shot.height());
        return 1;
    }
    // A blank window is no picture at all.
    QRgb first = shot.pixel(shot.width() / 2, shot.height() / 2);
    bool varied = false;
    for (int y = 0; y < shot.height() && !varied; y += 3)
        for (int x = 0; x < shot.width() && !varied; x += 3) varied = shot.pixel(x, y) != first;
    if (!varied) {
        std::fprintf(stderr, "screenshot is blank\n");
        return 1;
    }
    int best = 1 << 30, best_left = 0, best_top = 0;
    for (int top = 0; top + size <= shot.height(); ++top)
        for (int left = 0; left + size <= shot.width(); ++left) {
            int bad = mismatches(shot, ref, left, top, scale, 12);
            if (bad < best) best = bad, best_left = left, best_top = top;
        }
    int bad = mismatches(shot, ref, best_left, best_top, scale, 1);
    std::printf("picture at %d,%d: %d of 57600 pixels differ\n", best_left, best_top, bad);
    // Mostly black test screens differ in few pixels even when their texts
    // differ, so next to none may.
    return bad <= 57600 / 2000 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string_view(argv[1]) == "grab") {
        QGuiApplication app(argc, argv);
        return grab(argv[2], argv[3]);
    }
    if (argc >= 3 && std::string_view(argv[1]) == "cover") {
        QGuiApplication app(argc, argv);
        QRasterWindow cover;
        cover.setTitle("cover");
        cover.setGeometry(0, 0, 900, 900);
        cover.show();
        QTimer::singleShot(std::atoi(argv[2]) * 1000, &app, &QGuiApplication::quit);
        return app.exec();
    }
    if (argc >= 4 && std::string_view(argv[1]) == "compare") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return compare(argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : 3);
    }
    std::fputs("usage: corvane_shot grab WINDOW_ID OUT.png | cover SECONDS | compare SHOT.png REF.png [SCALE]\n", stderr);
    return 2;
}
