// corvane: the desktop program. Starts the toolkit and hands over to the
// program's entry with the image path from the command line.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

const char* const USAGE =
    "Usage: corvane [IMAGE.nes]\n"
    "Plays an iNES cartridge image; without one, asks for it in a file dialog.\n";

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvane");
    QApplication::setQuitOnLastWindowClosed(false);

    std::wstring command_line;
    if (argc > 1) command_line = QString::fromLocal8Bit(argv[1]).toStdWString();
    return WinMain(nullptr, nullptr, command_line.data(), SW_SHOW);
}
