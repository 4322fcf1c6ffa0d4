#include "SendSequence.h"

namespace inkvane {

SendSequence::SendSequence(Desktop &desktop, const ClipboardPicture &picture, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_picture(picture)
{
    m_poll.setInterval(pollIntervalMs);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &SendSequence::poll);
}

void SendSequence::start(WindowId target, bool targetAsked, std::function<KeyString()> sendKey)
{
    m_busy = true;
    m_target = target;
    m_sendKey = std::move(sendKey);
    if (!targetAsked) {
        finish(Outcome::TargetGone);
        return;
    }
    m_activationClock.start();
    m_modifierClock.invalidate();
    // The first look happens from the event loop, after the clipboard owner
    // has had a chance to answer.
    m_poll.start();
}

void SendSequence::poll()
{
    if (!m_desktop.windowExists(m_target)) {
        finish(Outcome::TargetGone);
        return;
    }
    if (m_picture.state() == ClipboardPicture::State::Refused) {
        finish(Outcome::ClipboardRefused);
        return;
    }
    if (!m_modifierClock.isValid()) {
        if (!m_desktop.isActiveWindow(m_target)) {
            if (m_activationClock.elapsed() >= activationDeadlineMs)
                finish(Outcome::NotActivated);
            return;
        }
        m_modifierClock.start();
    }
    // The keys wait for the picture; it is usually ready long before the target is active.
    if (m_picture.state() != ClipboardPicture::State::Placed) {
        if (m_activationClock.elapsed() >= pictureDeadlineMs)
            finish(Outcome::ClipboardRefused);
        return;
    }
    // A modifier the user still holds would turn Ctrl+V into another shortcut.
    if (m_desktop.modifiersHeld()) {
        if (m_modifierClock.elapsed() >= modifierDeadlineMs)
            finish(Outcome::ModifiersHeld);
        return;
    }
    // The send key is read once the paste has gone out.
    if (typeIntoTarget(KeyString::CtrlV) && typeIntoTarget(m_sendKey ? m_sendKey() : KeyString::CtrlEnter))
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
    m_sendKey = nullptr;
    Q_EMIT finished(outcome);
}

} // namespace inkvane
