// One send from the click to the last key: activation, the picture on the clipboard, the paste and send keys.
#pragma once

#include "platform/Desktop.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <functional>

namespace inkvane {

// Keys go only into the verified target: the sequence lets the event loop run
// (so the clipboard keeps answering paste requests) until the target is the
// active window, and types nothing when it is gone, never becomes active, or
// the picture is not on the clipboard. Ctrl+V goes out as soon as the target
// is active; the PNG is made in a worker meanwhile, and the clipboard answers
// the paste when it is ready. The send key waits until the target's program
// has read the picture to the end, so that a program that reads the
// clipboard in the background does not send the message before the picture
// is in; when nobody reads it, the user's text is not sent on its own.
// Many messengers confirm a pasted picture in a window of their own: when the
// target's program opens a new window (of its process, or transient for the
// target) shortly after the read, the send key goes into that window once it
// is the active window, and nowhere else; else into the target.
class SendSequence final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Typed,              // Ctrl+V, and the send key once the target's program had read the picture
        TypedAfterTakeOver, // Ctrl+V, and the send key a moment after another program took the clipboard
        TypedIntoConfirmation, // Ctrl+V, and the send key into the window the target's program opened for it
        ConfirmationNotActive, // Ctrl+V; the target's program opened a window that did not become active in time
        Pasted,             // Ctrl+V alone, as the window type asks
        TargetGone,         // the target no longer exists (no key after that)
        NotActivated,       // the target did not become active in time, or lost the focus
        ClipboardRefused,   // the clipboard did not take the picture, or its PNG could not be made
        NotRead,            // Ctrl+V went out, but the target's program did not read the picture in time
        ModifiersHeld,      // the user kept holding a modifier key
    };
    Q_ENUM(Outcome)

    // How long each wait may last, and how often the sequence looks.
    struct Deadlines {
        int activationMs = 1000; // from the click until the target is active
        int modifierMs = 1000;   // from then until the user lets go of the modifiers
        int readMs = 3000;       // from Ctrl+V until the target's program has read the picture
        int takeOverMs = 300;    // from another program's taking the clipboard until the send key
        int pollMs = 1;          // while waiting for the activation; the read is announced
        int confirmationMs = 500; // from the read until the target's program has opened no window for it
    };

    explicit SendSequence(Desktop &desktop, QObject *parent = nullptr);
    SendSequence(Desktop &desktop, Deadlines deadlines, QObject *parent = nullptr);

    // The key typed after the paste, read when it is typed.
    void setSendKey(KeyString key) { m_sendKey = key; }
    KeyString sendKey() const { return m_sendKey; }
    // Ctrl+V alone, no send key: the user confirms or sends in the messenger.
    void setPasteOnly(bool pasteOnly) { m_pasteOnly = pasteOnly; }
    bool pasteOnly() const { return m_pasteOnly; }

    bool busy() const { return m_busy; }
    // Starts making the PNG of the drawing as it is now, in a worker, so that a
    // send of the same picture has it at once. While one is under way, the
    // drawing is asked for again once it is done, and only then copied.
    void preparePng(std::function<QImage()> drawing);
    // Starts a send of the picture into the target: asks for the target's
    // activation, then empties the clipboard and starts placing the picture on
    // it. False, with nothing done, while an earlier send still waits.
    bool start(WindowId target, const QImage &picture);

Q_SIGNALS:
    void finished(inkvane::SendSequence::Outcome outcome);

private:
    enum class Stage { Activating, Reading, Confirming };

    void copyPadToClipboard(const QImage &picture);
    void encoded();
    void prepared();
    void providePng(const QByteArray &png);
    void poll();
    void look();
    void waitForActivation();
    void waitForTheRead();
    // After the read: a window the target's program opens for it, or the target itself.
    void startConfirming(int deadlineMs);
    void waitForAConfirmation();
    // Types into the target; on failure the sequence ends, and false comes back.
    bool typeIntoTarget(KeyString keys);
    void finish(Outcome outcome);

    Desktop &m_desktop;
    const Deadlines m_deadlines;
    QTimer m_poll;
    QElapsedTimer m_activationClock;
    QElapsedTimer m_modifierClock;
    QElapsedTimer m_readClock;     // from Ctrl+V
    QElapsedTimer m_confirmClock;  // from the read, or from the moment the clipboard was seen taken
    QElapsedTimer m_newWindowClock; // from the moment a new window of the target's program was seen
    int m_confirmMs = 0;
    std::vector<WindowId> m_programWindows; // the target program's windows before the Ctrl+V
    QFutureWatcher<QByteArray> m_encoder;
    QImage m_prepared; // the picture whose PNG m_preparedPng makes
    QFuture<QByteArray> m_preparedPng;
    QFutureWatcher<QByteArray> m_preparing; // while the PNG made ahead is under way
    std::function<QImage()> m_nextToPrepare; // the drawing to make ahead after it, when it changed meanwhile
    Stage m_stage = Stage::Activating;
    WindowId m_target = 0;
    KeyString m_sendKey = KeyString::CtrlEnter;
    bool m_pasteOnly = false;
    bool m_takenOver = false; // the send key goes out without a read seen
    bool m_busy = false;
    bool m_polling = false;
    bool m_awaitingPng = false; // the picture offered last still waits for its PNG
};

} // namespace inkvane
