// The main window's send as the tests of real conversation windows do it: a stroke across the pad, a click, the outcome.
#pragma once

#include "app/Form1.h"
#include "pad/Pad.h"
#include "send/SendSequence.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace inkvane::test {

// Draws a stroke across the pad; the pad as it then shows.
inline QImage drawAcross(Form1 &form)
{
    const QSize padSize = form.pad().persistentImage().size();
    form.pic1_MouseDown(Qt::LeftButton, QPointF(10, 10));
    form.pic1_MouseMove(Qt::LeftButton, QPointF(padSize.width() - 20, padSize.height() - 12));
    form.pic1_MouseUp(Qt::LeftButton);
    return form.pad().persistentImage().convertToFormat(QImage::Format_RGB32);
}

// Clicks "发送" and waits for the send to end; empty when it did not end in time.
inline std::optional<SendSequence::Outcome> clickSend(Form1 &form, int timeoutMs)
{
    QSignalSpy done(&form.sendSequence(), &SendSequence::finished);
    form.btnSend_Click();
    if (!done.wait(timeoutMs))
        return std::nullopt;
    return done.first().first().value<SendSequence::Outcome>();
}

} // namespace inkvane::test
