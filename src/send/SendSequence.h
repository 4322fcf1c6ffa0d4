// The wait between asking for the target's activation and typing the paste and send keys.
#pragma once

#include "platform/Desktop.h"
#include "send/ClipboardPicture.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace inkvane {

// Keys go only into the verified target: the sequence lets the event loop run
// (so the clipboard keeps answering paste requests) until the target is the
// active window, and types nothing when it is gone, never becomes active, or
// the picture was not placed on the clipboard.
class SendSequence final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Typed,            // Ctrl+V and the send key went into the target
        TargetGone,       // the target no longer exists
        NotActivated,     // the target did not become active in time
        ClipboardRefused, // the picture could not be placed on the clipboard
        ModifiersHeld,    // the user kept holding a modifier key
    };
    Q_ENUM(Outcome)

    static constexpr int activationDeadlineMs = 1000;
    static constexpr int modifierDeadlineMs = 1000;
    static constexpr int pictureDeadlineMs = 10000;
    static constexpr int pollIntervalMs = 10;

    // The picture is the one being put on the clipboard for this send.
    SendSequence(Desktop &desktop, const ClipboardPicture &picture, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    // Starts waiting for the target and the picture; sendKey is read when the keys are typed.
    void start(WindowId target, bool targetAsked, std::function<KeyString()> sendKey);

Q_SIGNALS:
    void finished(inkvane::SendSequence::Outcome outcome);

private:
    void poll();
    // Types into the target; on failure the sequence ends, and false comes back.
    bool typeIntoTarget(KeyString keys);
    void finish(Outcome outcome);

    Desktop &m_desktop;
    const ClipboardPicture &m_picture;
    QTimer m_poll;
    QElapsedTimer m_activationClock;
    QElapsedTimer m_modifierClock;
    WindowId m_target = 0;
    std::function<KeyString()> m_sendKey;
    bool m_busy = false;
};

} // namespace inkvane
