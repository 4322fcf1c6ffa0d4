// A bare Qt 6 window of 475×130, the reference for Inkvane's start-up time, memory and idle CPU.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

// Plain buttons and lists that show the same captions as Inkvane's main window, where Inkvane has them.
void addCaptions(QWidget &window)
{
    struct Caption {
        const char16_t *text;
        QRect geometry;
    };
    const Caption buttons[] = {{u"颜色", {216, 3, 41, 20}}, {u"清除", {256, 3, 41, 20}},
                               {u"橡皮", {296, 3, 41, 20}}, {u"重置窗体", {336, 3, 65, 20}},
                               {u"发送", {400, 3, 57, 20}}, {u"?", {456, 3, 17, 20}}};
    for (const Caption &caption : buttons)
        (new QPushButton(QString::fromUtf16(caption.text), &window))->setGeometry(caption.geometry);
    const Caption lists[] = {{u"1", {3, 3, 41, 20}}, {u"Ctrl+Enter", {47, 3, 89, 20}}, {u"QQ", {140, 3, 72, 20}}};
    for (const Caption &caption : lists) {
        auto *list = new QComboBox(&window);
        list->addItem(QString::fromUtf16(caption.text));
        list->setGeometry(caption.geometry);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(475, 130);
    // With --captions it shows Inkvane's title, buttons and lists.
    if (app.arguments().contains(QStringLiteral("--captions"))) {
        window.setWindowTitle(QStringLiteral("Inkvane v1.1"));
        addCaptions(window);
    }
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
