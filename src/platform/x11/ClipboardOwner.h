// The owner of the X11 clipboard: offers the pad picture to other programs from a window of its own.
#pragma once

#include "platform/Desktop.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

class QTimer;

#include <memory>

namespace inkvane::x11 {

// Holds CLIPBOARD on an own connection, served from the Qt event loop. It
// offers only what it can give truly: the picture as image/png and image/bmp,
// and the clipboard's own targets (TARGETS, TIMESTAMP, MULTIPLE, SAVE_TARGETS).
// The clipboard can be taken before the PNG exists: a request for it waits
// until the bytes come. It notes which programs have read the picture to the
// end (large pictures go in pieces) and when another program takes the clipboard.
class ClipboardOwner final : public QObject {
    Q_OBJECT
public:
    // Connects to the display named by DISPLAY; empty when it cannot be reached.
    static std::unique_ptr<ClipboardOwner> open();
    // Hands the picture to a running clipboard manager, so that it outlives the program.
    ~ClipboardOwner() override;

    ClipboardOwner(const ClipboardOwner &) = delete;
    ClipboardOwner &operator=(const ClipboardOwner &) = delete;

    // Takes the clipboard for the picture; requests for its PNG wait for providePng.
    // False when the server gave the clipboard to someone else.
    bool offer(const QImage &picture);
    // The PNG of the picture offered last; empty when it could not be made, and
    // the requests that waited for it are refused.
    void providePng(const QByteArray &png);
    // What became of the offered picture, for the program that owns the window.
    ClipboardPicture pictureFor(WindowId reader);
    // Gives the picture to the clipboard manager, waiting at most the time for it;
    // true when a manager confirmed that it keeps a copy.
    bool handOver(int timeoutMs);

Q_SIGNALS:
    // A program finished reading the picture, or the clipboard was taken over.
    void changed();

private:
    struct Impl;
    explicit ClipboardOwner(std::unique_ptr<Impl> impl);
    // Handles what the server sent; readEvents then signals a change.
    void readEvents();
    void drainEvents();
    void sweep();
    void keepSweeping();
    std::unique_ptr<Impl> m;
    QTimer *m_sweeper = nullptr;
};

} // namespace inkvane::x11
