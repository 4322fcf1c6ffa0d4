// A bare Qt 6 window of 475×130, the reference for Inkvane's start-up time and memory.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(475, 130);
    window.show();
    return app.exec();
}
