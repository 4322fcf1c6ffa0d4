// Puts a picture on the clipboard, encoding its PNG once in a worker thread.
#pragma once

#include "platform/Desktop.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>

namespace inkvane {

// The PNG of a large pad takes longer than a frame to encode, so it is made in
// a worker while the event loop goes on; the picture is placed on the
// clipboard, with that PNG, as soon as it is ready.
class ClipboardPicture final : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Encoding, Placed, Refused };

    explicit ClipboardPicture(Desktop &desktop, QObject *parent = nullptr);

    // Starts on a new picture; one still being encoded is dropped.
    void put(const QImage &picture);
    State state() const { return m_state; }

    static QByteArray encodePng(const QImage &picture);

private:
    void encoded();

    Desktop &m_desktop;
    QFutureWatcher<QByteArray> m_watcher;
    QImage m_picture;
    State m_state = State::Idle;
};

} // namespace inkvane
