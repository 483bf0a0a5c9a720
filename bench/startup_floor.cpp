// The floor of the start-up benchmark: the least a Qt Widgets tray program
// does before it can quit (a main window and a tray icon), then quits. With
// the file named in TESSAL_FLOOR_MARK it writes "started" there once both are
// shown, before its event loop runs: the moment the program logs
// "app: started", so the benchmark times the two to the same point.
// With --idle it is the idle floor instead: a bare event loop with a tray
// icon and no window, running until it is ended.
#include <QApplication>
#include <QMainWindow>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool idle = argc > 1 && std::strcmp(argv[1], "--idle") == 0;
    QApplication app(argc, argv);
    if (idle) {
        QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_ComputerIcon));
        tray.show();
        return app.exec();
    }
    QMainWindow window;
    window.show();
    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.show();
    if (const char* mark = std::getenv("TESSAL_FLOOR_MARK")) {
        if (std::FILE* file = std::fopen(mark, "w")) {
            std::fputs("started\n", file);
            std::fclose(file);
        }
    }
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
