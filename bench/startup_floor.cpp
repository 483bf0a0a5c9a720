// The floor of the start-up benchmark: the least a Qt Widgets tray program
// does before it can quit (a main window and a tray icon), then quits.
// With --idle it is the idle floor instead: a bare event loop with a tray
// icon and no window, running until it is ended.
#include <QApplication>
#include <QMainWindow>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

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
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
