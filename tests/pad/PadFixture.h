// A shown main window on a fake desktop, with pointer events sent to its pad.
#pragma once

#include "app/Form1.h"
#include "pad/Pad.h"
#include "support/FakeDesktop.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QtTest>

namespace inkvane::test {

struct PadFixture {
    FakeDesktop desktop;
    Form1 form{desktop};
    Qt::MouseButtons held;

    PadFixture()
    {
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        (void)QTest::qWaitForWindowExposed(&form);
    }

    // Positions are in the pad's drawing coordinates, inside its border.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button)
    {
        if (type == QEvent::MouseButtonPress)
            held |= button;
        if (type == QEvent::MouseButtonRelease)
            held &= ~Qt::MouseButtons(button);
        const QPointF local = at + QPointF(form.pic1->contentsRect().topLeft());
        QMouseEvent event(type, local, form.pic1->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(form.pic1, &event);
    }
    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseButtonPress, at, button); }
    void move(QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton); }
    // A move with the left button held that reaches the pad without a press on it.
    void drag(QPointF at)
    {
        const Qt::MouseButtons before = held;
        held = Qt::LeftButton;
        send(QEvent::MouseMove, at, Qt::NoButton);
        held = before;
    }
    void release(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonRelease, at, button);
    }

    // Plays a script like "press L 10,10; move 20,10; release L 20,10".
    void play(const QString &script)
    {
        for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList words = step.simplified().split(QLatin1Char(' '));
            const auto point = [](const QString &text) {
                const QStringList xy = text.split(QLatin1Char(','));
                return QPointF(xy.value(0).toDouble(), xy.value(1).toDouble());
            };
            const auto button = [](const QString &text) {
                return text == QLatin1String("R") ? Qt::RightButton
                       : text == QLatin1String("M") ? Qt::MiddleButton
                                                    : Qt::LeftButton;
            };
            if (words[0] == QLatin1String("press"))
                press(point(words[2]), button(words[1]));
            else if (words[0] == QLatin1String("release"))
                release(point(words[2]), button(words[1]));
            else if (words[0] == QLatin1String("move"))
                move(point(words[1]));
            else if (words[0] == QLatin1String("drag"))
                drag(point(words[1]));
            else if (words[0] == QLatin1String("size"))
                form.cboPenSize->setCurrentIndex(words[1].toInt() - 1);
        }
    }

    QImage image() const { return form.pic1->persistentImage(); }
};

inline int countPixels(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

inline QRect boundsOf(const QImage &image, QRgb colour)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace inkvane::test
