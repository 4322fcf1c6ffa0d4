// A bare Qt 6 window of 475×130, the reference for Inkvane's start-up time, memory and idle CPU.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(475, 130);
    window.show();
    // With --two-timers it wakes as Inkvane does, every 300 ms for two empty ticks.
    QTimer first;
    QTimer second;
    if (app.arguments().contains(QStringLiteral("--two-timers"))) {
        for (QTimer *timer : {&first, &second}) {
            timer->setInterval(300);
            QObject::connect(timer, &QTimer::timeout, [] {});
            timer->start();
        }
    }
    return app.exec();
}
