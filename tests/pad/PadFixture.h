// A shown pad with pointer events sent to it, alone or inside a main window on a fake desktop.
#pragma once

#include "app/Form1.h"
#include "pad/Pad.h"
#include "support/Controls.h"
#include "support/FakeDesktop.h"
#include "target/TargetLock.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QtTest>

#include <functional>

namespace inkvane::test {

// Sends mouse events to a pad and plays scripts of them.
class PadDriver {
public:
    explicit PadDriver(Pad &pad)
        : m_pad(pad)
        , setSize([&pad](int size) { pad.setPenSize(size); })
    {
    }

    // Positions are in the pad's drawing coordinates, inside its border.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button)
    {
        if (type == QEvent::MouseButtonPress)
            held |= button;
        if (type == QEvent::MouseButtonRelease)
            held &= ~Qt::MouseButtons(button);
        const QPointF local = at + QPointF(m_pad.contentsRect().topLeft());
        QMouseEvent event(type, local, m_pad.mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(&m_pad, &event);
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

    // Plays a script like "size 3; press L 10,10; move 20,10; release L 20,10"; "eraser",
    // "pen" and "undo" switch the mode or take back as the pad's own calls do.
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
                setSize(words[1].toInt());
            else if (words[0] == QLatin1String("eraser") || words[0] == QLatin1String("pen"))
                m_pad.setPenMode(words[0] == QLatin1String("pen"));
            else if (words[0] == QLatin1String("undo"))
                m_pad.undo();
        }
    }

    QImage image() const { return m_pad.persistentImage(); }

private:
    Pad &m_pad;
    Qt::MouseButtons held;

public:
    // What a script's "size N" does; on a lone pad it sets the pen size.
    std::function<void(int)> setSize;
};

struct PadHolder {
    Pad pad;
};

// A pad alone, as large as the main window's opening pad.
struct PadFixture : PadHolder, PadDriver {
    PadFixture()
        : PadDriver(pad)
    {
        pad.resize(475, 103);
        pad.show();
        (void)QTest::qWaitForWindowExposed(&pad);
    }
};

// A shown main window on a fake desktop, its pad driven through its events and its size list.
struct FormHolder {
    FakeDesktop desktop;
    Form1 form{desktop};
};

struct FormFixture : FormHolder, PadDriver {
    FormFixture()
        : PadDriver(form.pad())
    {
        setSize = [this](int size) { control<QComboBox>(form, "cboPenSize")->setCurrentIndex(size - 1); };
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        (void)QTest::qWaitForWindowExposed(&form);
    }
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
