// Hides or deletes a test's own Qt window on Wayland without racing Qt's frame-callback thread.
#pragma once

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

#include <memory>
#include <utility>

namespace inkvane::test {

// Qt's Wayland client before 6.5 (Debian 12 has 6.4) destroys a window's pending
// frame callback when the window is hidden, while its frame thread may be
// destroying the same callback as it arrives: a double destroy that aborts in
// libwayland. A test window is closed within moments of its last paint, when a
// callback is most likely in flight; here the callback is let in first. An
// update request is delivered only once the pending callback has been handled;
// the second round covers a paint that the first one's delivery may have made.
inline void letFrameCallbackArrive([[maybe_unused]] QWidget *widget)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (!widget || !widget->isVisible() || QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
    QWindow *window = widget->windowHandle();
    if (!window)
        return;
    class UpdateSeen : public QObject {
    public:
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::UpdateRequest)
                seen = true;
            return false;
        }
    } watch;
    window->installEventFilter(&watch);
    for (int round = 0; round < 2; ++round) {
        watch.seen = false;
        window->requestUpdate();
        // A compositor that sends no callbacks for a window it does not show
        // has none in flight either: then the wait ends at its deadline.
        if (!QTest::qWaitFor([&] { return watch.seen; }, 2000))
            break;
    }
    window->removeEventFilter(&watch);
#endif
}

// Lets its top-level window's frame callback arrive before the widget goes.
struct SettledDelete {
    void operator()(QWidget *widget) const
    {
        letFrameCallbackArrive(widget);
        delete widget;
    }
};

template<typename W = QWidget>
using SettledWidget = std::unique_ptr<W, SettledDelete>;

template<typename W, typename... Args>
SettledWidget<W> makeSettled(Args &&...args)
{
    return SettledWidget<W>(new W(std::forward<Args>(args)...));
}

// For a window on the stack: declared after it, lets its callback arrive
// before the window goes at the end of the scope.
class SettleOnExit {
public:
    explicit SettleOnExit(QWidget &widget) : m_widget(widget) {}
    ~SettleOnExit() { letFrameCallbackArrive(&m_widget); }
    SettleOnExit(const SettleOnExit &) = delete;
    SettleOnExit &operator=(const SettleOnExit &) = delete;

private:
    QWidget &m_widget;
};

} // namespace inkvane::test
