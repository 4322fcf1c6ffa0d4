// One send from the click to the last key: activation, the picture on the clipboard, the paste and send keys.
#pragma once

#include "platform/Desktop.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QTimer>

namespace inkvane {

// Keys go only into the verified target: the sequence lets the event loop run
// (so the clipboard keeps answering paste requests) until the target is the
// active window, and types nothing when it is gone, never becomes active, or
// the picture is not on the clipboard. The PNG of a large pad takes longer
// than a frame to encode, so it is made in a worker meanwhile.
class SendSequence final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Typed,            // Ctrl+V and the send key went into the target
        TargetGone,       // the target no longer exists
        NotActivated,     // the target did not become active in time
        ClipboardRefused, // the clipboard did not take the picture
        PictureNotReady,  // the picture's PNG was not ready in time
        ModifiersHeld,    // the user kept holding a modifier key
    };
    Q_ENUM(Outcome)

    // How long each wait may last, counted from the click, and how often the sequence looks.
    struct Deadlines {
        int activationMs = 1000; // until the target is active
        int modifierMs = 1000;   // from then until the user lets go of the modifiers
        int pictureMs = 10000;   // until the picture is on the clipboard
        int pollMs = 10;
    };

    explicit SendSequence(Desktop &desktop, QObject *parent = nullptr);
    SendSequence(Desktop &desktop, Deadlines deadlines, QObject *parent = nullptr);

    // The key typed after the paste, read when it is typed.
    void setSendKey(KeyString key) { m_sendKey = key; }
    KeyString sendKey() const { return m_sendKey; }

    bool busy() const { return m_busy; }
    // Starts a send of the picture into the target: asks for the target's
    // activation, then empties the clipboard and starts placing the picture on
    // it. False, with nothing done, while an earlier send still waits.
    bool start(WindowId target, const QImage &picture);

Q_SIGNALS:
    void finished(inkvane::SendSequence::Outcome outcome);

private:
    enum class Picture { Encoding, Placed, Refused };

    void copyPadToClipboard(const QImage &picture);
    void encoded();
    void poll();
    // Types into the target; on failure the sequence ends, and false comes back.
    bool typeIntoTarget(KeyString keys);
    void finish(Outcome outcome);

    Desktop &m_desktop;
    const Deadlines m_deadlines;
    QTimer m_poll;
    QElapsedTimer m_activationClock;
    QElapsedTimer m_modifierClock;
    QFutureWatcher<QByteArray> m_encoder;
    QImage m_picture; // kept only while its PNG is being made
    Picture m_pictureState = Picture::Refused;
    WindowId m_target = 0;
    KeyString m_sendKey = KeyString::CtrlEnter;
    bool m_busy = false;
};

} // namespace inkvane
