#include "SendSequence.h"

#include "send/PadPng.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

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
    connect(&m_preparing, &QFutureWatcher<QByteArray>::finished, this, &SendSequence::prepared);
}

bool SendSequence::start(WindowId target, const QImage &picture)
{
    // A second click while a send still waits does not type the keys twice.
    if (m_busy)
        return false;
    m_busy = true;
    m_target = target;
    m_stage = Stage::Activating;
    const bool asked = m_desktop.requestActivation(target);
    copyPadToClipboard(picture);
    if (!asked) {
        finish(Outcome::TargetGone);
        return true;
    }
    m_activationClock.start();
    m_modifierClock.invalidate();
    m_takenOver = false;
    m_poll.setInterval(m_deadlines.pollMs);
    // The clipboard tells at once when the picture has been read; the timer keeps the deadlines.
    m_desktop.setClipboardWatcher([this] {
        if (m_busy && m_stage != Stage::Activating)
            poll();
    });
    // The first look happens from the event loop, after the clipboard owner
    // has had a chance to answer.
    m_poll.start();
    return true;
}

void SendSequence::preparePng(std::function<QImage()> drawing)
{
    // One PNG is made ahead at a time. A drawing that changes meanwhile waits
    // for it, and is read only once that is done: quick strokes do not queue a
    // copy of the whole pad each, nor keep one waiting beside the pad.
    if (m_preparing.isRunning()) {
        m_nextToPrepare = std::move(drawing);
        return;
    }
    m_prepared = drawing();
    m_preparedPng = QtConcurrent::run([copy = m_prepared] { return encodePadPng(copy); });
    m_preparing.setFuture(m_preparedPng);
}

void SendSequence::prepared()
{
    if (m_nextToPrepare)
        preparePng(std::exchange(m_nextToPrepare, nullptr));
}

void SendSequence::copyPadToClipboard(const QImage &picture)
{
    // The clipboard is ours with the picture at once; its PNG follows from the worker.
    m_desktop.offerPicture(picture);
    m_awaitingPng = true;
    // The worker gets its own copy; the pad may go on drawing meanwhile. The PNG
    // made beforehand serves when the picture has not changed since; the
    // comparison is the worker's too, so the paste does not wait for it. A new
    // future replaces the watched one, so a result for an earlier picture is dropped.
    m_encoder.setFuture(QtConcurrent::run([copy = picture, prepared = m_prepared, png = m_preparedPng]() mutable {
        // One key means the very same pixels; else they are compared.
        if (!prepared.isNull() && (prepared.cacheKey() == copy.cacheKey() || prepared == copy)) {
            png.waitForFinished();
            if (png.resultCount() > 0)
                return png.result();
        }
        return encodePadPng(copy);
    }));
}

void SendSequence::encoded()
{
    providePng(m_encoder.future().resultCount() > 0 ? m_encoder.result() : QByteArray());
}

void SendSequence::providePng(const QByteArray &png)
{
    // Once for each picture offered; a watcher may announce a future again.
    if (!m_awaitingPng)
        return;
    m_awaitingPng = false;
    m_desktop.providePicturePng(png);
}

void SendSequence::poll()
{
    // The clipboard's watcher may call in while a look is under way.
    if (m_polling || !m_busy)
        return;
    m_polling = true;
    look();
    m_polling = false;
}

void SendSequence::look()
{
    if (!m_desktop.windowExists(m_target)) {
        finish(Outcome::TargetGone);
        return;
    }
    if (m_stage == Stage::Activating)
        waitForActivation();
    else
        waitForTheRead();
}

void SendSequence::waitForActivation()
{
    if (m_desktop.clipboardPicture(m_target) == ClipboardPicture::Refused) {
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
    // A modifier the user still holds would turn Ctrl+V into another shortcut.
    if (m_desktop.modifiersHeld()) {
        if (m_modifierClock.elapsed() >= m_deadlines.modifierMs)
            finish(Outcome::ModifiersHeld);
        return;
    }
    // What the target's program shows now; a window it opens later is new.
    m_programWindows = m_pasteOnly ? std::vector<WindowId>() : m_desktop.programWindows(m_target);
    // The paste goes out at once, whether the PNG is ready or not.
    if (!typeIntoTarget(KeyString::CtrlV))
        return;
    if (m_pasteOnly) {
        finish(Outcome::Pasted);
        return;
    }
    m_stage = Stage::Reading;
    // The clipboard announces the read; the timer only keeps the deadlines now.
    m_poll.setInterval(std::max(m_deadlines.pollMs, 10));
    m_readClock.start();
    waitForTheRead();
}

void SendSequence::waitForTheRead()
{
    if (m_stage == Stage::Confirming) {
        waitForAConfirmation();
        return;
    }
    switch (m_desktop.clipboardPicture(m_target)) {
    case ClipboardPicture::Read:
        startConfirming(m_deadlines.confirmationMs);
        return;
    case ClipboardPicture::Refused:
        finish(Outcome::ClipboardRefused);
        return;
    case ClipboardPicture::TakenOver:
        // Whoever holds the clipboard now answers the paste; its read cannot be
        // watched, so the target's program gets a moment for it.
        m_takenOver = true;
        startConfirming(std::max(m_deadlines.takeOverMs, m_deadlines.confirmationMs));
        return;
    case ClipboardPicture::Waiting:
        if (m_readClock.elapsed() >= m_deadlines.readMs)
            finish(Outcome::NotRead);
        return;
    }
}

void SendSequence::startConfirming(int deadlineMs)
{
    m_stage = Stage::Confirming;
    m_confirmMs = deadlineMs;
    m_confirmClock.start();
    m_newWindowClock.invalidate();
    waitForAConfirmation();
}

void SendSequence::waitForAConfirmation()
{
    std::vector<WindowId> opened;
    for (const WindowId window : m_desktop.programWindows(m_target)) {
        if (std::find(m_programWindows.begin(), m_programWindows.end(), window) == m_programWindows.end())
            opened.push_back(window);
    }
    if (!opened.empty() || m_newWindowClock.isValid()) {
        // A window the program opened for the picture takes the key, once it
        // is the active one, the same check as for the target; else nothing does.
        if (!m_newWindowClock.isValid())
            m_newWindowClock.start();
        for (const WindowId window : opened) {
            if (m_desktop.isActiveWindow(window) && m_desktop.typeKeysInto(window, m_sendKey)) {
                finish(Outcome::TypedIntoConfirmation);
                return;
            }
        }
        if (opened.empty() || m_newWindowClock.elapsed() >= m_deadlines.activationMs)
            finish(Outcome::ConfirmationNotActive);
        return;
    }
    if (m_confirmClock.elapsed() >= m_confirmMs && typeIntoTarget(m_sendKey))
        finish(m_takenOver ? Outcome::TypedAfterTakeOver : Outcome::Typed);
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
    m_desktop.setClipboardWatcher({});
    m_busy = false;
    Q_EMIT finished(outcome);
}

} // namespace inkvane
