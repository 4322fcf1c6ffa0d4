#include "SendSequence.h"

#include "send/PadPng.h"

#include <QtConcurrent/QtConcurrentRun>

namespace inkvane {

SendSequence::SendSequence(Desktop &desktop, QObject *parent)
    : SendSequence(desktop, Deadlines(), parent)
{
}

SendSequence::SendSequence(Desktop &desktop, Deadlines deadlines, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_deadlines(deadlines)
{
    m_poll.setInterval(m_deadlines.pollMs);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &SendSequence::poll);
    connect(&m_encoder, &QFutureWatcher<QByteArray>::finished, this, &SendSequence::encoded);
}

bool SendSequence::start(WindowId target, const QImage &picture)
{
    // A second click while a send still waits does not type the keys twice.
    if (m_busy)
        return false;
    m_busy = true;
    m_target = target;
    const bool asked = m_desktop.requestActivation(target);
    copyPadToClipboard(picture);
    if (!asked) {
        finish(Outcome::TargetGone);
        return true;
    }
    m_activationClock.start();
    m_modifierClock.invalidate();
    // The first look happens from the event loop, after the clipboard owner
    // has had a chance to answer.
    m_poll.start();
    return true;
}

void SendSequence::copyPadToClipboard(const QImage &picture)
{
    m_desktop.clearClipboard();
    m_picture = picture;
    m_pictureState = Picture::Encoding;
    // The worker gets its own copy; the pad may go on drawing meanwhile. A new
    // future replaces the watched one, so a result for an earlier picture is dropped.
    m_encoder.setFuture(QtConcurrent::run([copy = picture] { return encodePadPng(copy); }));
}

void SendSequence::encoded()
{
    const QByteArray png = m_encoder.future().resultCount() > 0 ? m_encoder.result() : QByteArray();
    const bool placed = m_desktop.putImageOnClipboard(m_picture, png);
    m_picture = QImage();
    m_pictureState = placed ? Picture::Placed : Picture::Refused;
}

void SendSequence::poll()
{
    if (!m_desktop.windowExists(m_target)) {
        finish(Outcome::TargetGone);
        return;
    }
    if (m_pictureState == Picture::Refused) {
        finish(Outcome::ClipboardRefused);
        return;
    }
    if (!m_modifierClock.isValid()) {
        if (!m_desktop.isActiveWindow(m_target)) {
            if (m_activationClock.elapsed() >= m_deadlines.activationMs)
                finish(Outcome::NotActivated);
            return;
        }
        m_modifierClock.start();
    }
    // The keys wait for the picture; it is usually ready long before the target is active.
    if (m_pictureState != Picture::Placed) {
        if (m_activationClock.elapsed() >= m_deadlines.pictureMs)
            finish(Outcome::PictureNotReady);
        return;
    }
    // A modifier the user still holds would turn Ctrl+V into another shortcut.
    if (m_desktop.modifiersHeld()) {
        if (m_modifierClock.elapsed() >= m_deadlines.modifierMs)
            finish(Outcome::ModifiersHeld);
        return;
    }
    // The send key is read once the paste has gone out.
    if (typeIntoTarget(KeyString::CtrlV) && typeIntoTarget(m_sendKey))
        finish(Outcome::Typed);
}

bool SendSequence::typeIntoTarget(KeyString keys)
{
    if (m_desktop.typeKeysInto(m_target, keys))
        return true;
    finish(m_desktop.windowExists(m_target) ? Outcome::NotActivated : Outcome::TargetGone);
    return false;
}

void SendSequence::finish(Outcome outcome)
{
    m_poll.stop();
    m_busy = false;
    Q_EMIT finished(outcome);
}

} // namespace inkvane
