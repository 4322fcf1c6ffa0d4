// Hostile clipboard requests of other clients: after each, a stroke still draws and a send still delivers.
#include "X11TestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"
#include "send/PadPng.h"
#include "send/SendSequence.h"
#include "support/Controls.h"
#include "support/FreezeWatch.h"
#include "target/TargetLock.h"

#include <QFile>
#include <QMetaEnum>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace inkvane;
using namespace inkvane::test;

// Sends malformed or badly timed selection requests to the clipboard's owner in this process, then
// checks that the program still works. Each row puts a picture on the clipboard, lets request()
// issue what its kind names, and then draws with strokeDraws() and delivers with send(). The main
// window and the conversation window are made once in initTestCase and shared by the rows, so
// damage done by one row can show in later ones. The metatype lets a signal spy hold the outcome
// of a send as a QVariant.
Q_DECLARE_METATYPE(inkvane::SendSequence::Outcome)

class TestX11HostileClipboard : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    // The order matters: the form works on the desktop, so that is opened first, and the form must
    // be on screen before the conversation window is activated for it to lock on to. The rows
    // start only once the lock holds and the form has moved below that window.
    void initTestCase()
    {
        QVERIFY(openDesktop());
        m_form = std::make_unique<Form1>(*m_desktop);
        // The unique_ptr owns the form, so closing it must not delete it as well.
        m_form->setAttribute(Qt::WA_DeleteOnClose, false);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_keys = m_dir.filePath(QStringLiteral("keys"));
        m_png = m_dir.filePath(QStringLiteral("paste.png"));
        m_chat = std::make_unique<TestWindow>(QStringList{"--utf8", "与 好友 聊天中", "--geometry", "420x200+40+40",
                                                          "--keylog", m_keys, "--paste-to", m_png});
        QVERIFY(m_chat->id());
        QVERIFY(m_desktop->requestActivation(m_chat->id()));
        QTRY_VERIFY_WITH_TIMEOUT(m_form->lock().isLocked(), 3000);
        // Docked beneath the conversation window, where a stroke reaches the pad.
        QTRY_VERIFY_WITH_TIMEOUT(m_form->frameGeometry().top() > 240, 3000);
    }

    void cleanupTestCase()
    {
        m_form.reset();
        m_chat.reset();
    }

    // Each row is one request that no well-behaved client makes, or one made
    // at an awkward moment; "waitMs" lets the owner's patience with a stalled
    // transfer run out before the stroke and the send.
    void hostileRequests_data()
    {
        // The kind is more than a label: request() picks its branch by the exact text, and
        // hostileRequests() looks for parts of it to decide on a large picture. A changed kind has
        // to be changed in those places too.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("a target nobody offers") << "unknown target" << 0;
        QTest::newRow("MULTIPLE without a property") << "multiple, no property" << 0;
        QTest::newRow("MULTIPLE naming a property that is not there") << "multiple, missing list" << 0;
        QTest::newRow("MULTIPLE with an odd number of atoms") << "multiple, odd list" << 0;
        QTest::newRow("MULTIPLE as bytes") << "multiple, bytes" << 0;
        QTest::newRow("MULTIPLE of MULTIPLE, None and unknown pairs") << "multiple, nested" << 0;
        QTest::newRow("MULTIPLE of 2000 PNG pairs") << "multiple, many" << 0;
        QTest::newRow("a requestor that never existed") << "no requestor" << 0;
        QTest::newRow("requestor destroyed in the middle of a transfer in pieces") << "destroyed mid-transfer" << 0;
        QTest::newRow("a transfer in pieces never read") << "pieces never read" << 0;
        QTest::newRow("a time before the clipboard was taken") << "stale time" << 0;
        QTest::newRow("requestor: the main window") << "main window" << 0;
        QTest::newRow("requestor: the clipboard's own window") << "own window" << 0;
        QTest::newRow("requestor: the clipboard's own window, its time property")
            << "own window, time property" << 0;
        // Before, the dropped transfer took the owner's window its events, and the next send froze.
        QTest::newRow("requestor: the clipboard's own window, past the stall time") << "own window" << 11000;
    }

    void hostileRequests()
    {
        QFETCH(QString, kind);
        QFETCH(int, waitMs);
        ++m_round;
        // The clipboard holds a picture of the pad after a send; "in pieces" needs a large one.
        const bool large = kind.contains(QLatin1String("pieces")) || kind.contains(QLatin1String("mid-transfer"))
            || kind.startsWith(QLatin1String("own window")) || kind == QLatin1String("main window");
        // The large picture is offered directly, so that a PNG transfer lasts long enough to be
        // disturbed. The other kinds use what a real send leaves on the clipboard.
        if (large) {
            const QImage picture = noisePicture(900, 700, 7);
            QVERIFY(m_desktop->offerPicture(picture));
            m_desktop->providePicturePng(encodePadPng(picture));
        } else {
            QVERIFY(send());
        }
        const WindowId owner = m_probe.selectionOwner("CLIPBOARD");
        QVERIFY(owner != 0);
        // Taken before the first hostile request, as the state to compare with afterwards.
        const std::uint32_t ownerMasks = m_probe.allEventMasks(owner);
        {
            // The braces end this watch before the next one starts. Its 20 s leave room for the
            // longest wait of 11 s.
            FreezeWatch watch("while hostile requests come in", std::chrono::seconds(20));
            request(kind, owner);
            if (waitMs > 0)
                QTest::qWait(waitMs);
        }
        // A transfer in pieces is driven by property events on the requestor's window. When the
        // requestor is the owner's own window, ending that transfer must not switch off the events
        // the owner needs for itself, so this one bit must be as it was.
        QCOMPARE(m_probe.allEventMasks(owner) & XCB_EVENT_MASK_PROPERTY_CHANGE,
                 ownerMasks & XCB_EVENT_MASK_PROPERTY_CHANGE);

        FreezeWatch watch("a stroke and a send after hostile requests", std::chrono::seconds(30));
        // Each row draws 7 pixels further right, x = 27 in round 1 and x = 125 in round 15. On
        // pixels already black from an earlier row, strokeDraws() would succeed without drawing
        // anything.
        const QPoint from(20 + 7 * m_round, 10), to(20 + 7 * m_round, 40);
        QVERIFY2(strokeDraws(from, to), "the stroke did not draw");
        QVERIFY(send());
        // send() removed the old file first, so this is the picture just delivered, with the new
        // stroke in it.
        QCOMPARE(loadPng(m_png), m_form->pad().persistentImage().convertToFormat(QImage::Format_RGB32));
    }

private:
    void request(const QString &kind, WindowId owner)
    {
        const WindowId requestor = m_probe.createHiddenWindow();
        const xcb_atom_t atomPair = m_probe.atom("ATOM_PAIR");
        // Packs names into the 32-bit list that MULTIPLE expects, 4 bytes each. A null name
        // becomes 0, which is None in X.
        const auto atoms = [this](const QList<const char *> &names) {
            QByteArray bytes;
            for (const char *name : names) {
                const std::uint32_t a = name ? m_probe.atom(name) : 0;
                bytes.append(reinterpret_cast<const char *>(&a), 4);
            }
            return bytes;
        };
        if (kind == QLatin1String("unknown target")) {
            m_probe.convertClipboard(requestor, "_INKVANE_NO_SUCH_TARGET", "P");
        } else if (kind == QLatin1String("multiple, no property")) {
            // MULTIPLE reads its list of pairs from the property, so with none given there is no
            // list to answer.
            m_probe.convertClipboard(requestor, "MULTIPLE", nullptr);
        } else if (kind == QLatin1String("multiple, missing list")) {
            m_probe.convertClipboard(requestor, "MULTIPLE", "_INKVANE_NOT_SET");
        } else if (kind == QLatin1String("multiple, odd list")) {
            // Three atoms make one full pair and a TARGETS that has no property to go to.
            m_probe.setRawProperty(requestor, m_probe.atom("L"), atomPair, 32, atoms({"image/png", "P1", "TARGETS"}));
            m_probe.convertClipboard(requestor, "MULTIPLE", "L");
        } else if (kind == QLatin1String("multiple, bytes")) {
            // The text is 24 bytes long, which would also fit three pairs of 32-bit atoms. Only
            // the format 8 shows that it is no atom list; the length does not.
            m_probe.setRawProperty(requestor, m_probe.atom("L"), atomPair, 8, QByteArray("image/png P1 TARGETS P2 "));
            m_probe.convertClipboard(requestor, "MULTIPLE", "L");
        } else if (kind == QLatin1String("multiple, nested")) {
            // Four pairs: MULTIPLE aimed at the property that holds this list, a PNG with None as
            // its property, an unknown target, and last a proper TIMESTAMP.
            m_probe.setRawProperty(requestor, m_probe.atom("L"), atomPair, 32,
                                   atoms({"MULTIPLE", "L", "image/png", nullptr, "_INKVANE_NO_SUCH_TARGET", "P3",
                                          "TIMESTAMP", "P4"}));
            m_probe.convertClipboard(requestor, "MULTIPLE", "L");
        } else if (kind == QLatin1String("multiple, many")) {
            // Each turn adds two pairs, so the list has 2000 pairs in 16,000 bytes, half of them
            // for the PNG. They all write to the same two properties.
            QList<const char *> pairs;
            for (int i = 0; i < 1000; ++i)
                pairs << "image/png" << "P1" << "TARGETS" << "P2";
            m_probe.setRawProperty(requestor, m_probe.atom("L"), atomPair, 32, atoms(pairs));
            m_probe.convertClipboard(requestor, "MULTIPLE", "L");
        } else if (kind == QLatin1String("no requestor")) {
            // An id of this connection that was never made into a window.
            m_probe.convertClipboard(requestor + 77, "image/png", "P");
        } else if (kind == QLatin1String("destroyed mid-transfer")) {
            m_probe.convertClipboard(requestor, "image/png", "P");
            // Runs the event loop briefly so that the owner can begin its answer before the window
            // disappears.
            QTest::qWait(20);
            m_probe.destroyWindow(requestor);
        } else if (kind == QLatin1String("pieces never read")) {
            // The requestor stays alive but never deletes the property, which is the sign the
            // owner waits for before it sends the next piece.
            m_probe.convertClipboard(requestor, "image/png", "P");
        } else if (kind == QLatin1String("stale time")) {
            const xcb_timestamp_t now = m_probe.serverTime();
            // Server time counts milliseconds, so this is 100 s back: 250000 becomes 150000. With
            // a smaller value the unsigned subtraction would wrap, and 0 would mean CurrentTime,
            // so 1 is used instead.
            m_probe.convertClipboard(requestor, "image/png", "P", now > 100000 ? now - 100000 : 1);
        } else if (kind == QLatin1String("main window")) {
            m_probe.convertClipboard(m_form->winId(), "image/png", "_INKVANE_TEST_P");
        } else if (kind == QLatin1String("own window")) {
            // The owner is its own requestor here, and the second request can arrive while the PNG
            // is still being transferred.
            m_probe.convertClipboard(owner, "image/png", "_INKVANE_TEST_P");
            m_probe.convertClipboard(owner, "TARGETS", "_INKVANE_TEST_T");
        } else if (kind == QLatin1String("own window, time property")) {
            // Both requests name the same property, so MULTIPLE would look for its list where the
            // PNG answer is written.
            m_probe.convertClipboard(owner, "image/png", "_INKVANE_CLIPBOARD");
            m_probe.convertClipboard(owner, "MULTIPLE", "_INKVANE_CLIPBOARD");
        } else {
            // QFAIL returns from request() only. The row is marked as failed, but
            // hostileRequests() carries on.
            QFAIL(qPrintable(QStringLiteral("no such request: %1").arg(kind)));
        }
    }

    // A stroke of the real pointer through the server; true once the pad shows it.
    // The moves wait until the press is drawn: a window manager that takes the
    // button for its click-to-focus lets the press through, but not what comes
    // while it holds the button.
    bool strokeDraws(QPoint from, QPoint to)
    {
        Pad &pad = m_form->pad();
        // Positions in the pad's image count from its contents area, while the fake pointer needs
        // screen coordinates.
        const QPoint origin = pad.mapToGlobal(pad.contentsRect().topLeft());
        const auto black = [&pad](QPoint at) { return pad.persistentImage().pixel(at) == qRgb(0, 0, 0); };
        m_probe.fakeMotion(origin + from);
        m_probe.fakeButton(1, true);
        m_probe.sync();
        const bool pressed = QTest::qWaitFor([&] { return black(from); }, 5000);
        // The last step lands exactly on the end point. From y = 10 to 40 the moves go to 15, 20,
        // 25, 30, 35 and 40, and 25 is the middle checked below.
        for (int i = 1; i <= 6; ++i)
            m_probe.fakeMotion(origin + from + (to - from) * i / 6);
        // Released even if the press was never drawn, so that the button is not held down into the
        // next row.
        m_probe.fakeButton(1, false);
        m_probe.sync();
        // The pad must also have finished the stroke, because a send follows at once.
        return pressed && QTest::qWaitFor([&] { return black((from + to) / 2) && black(to) && !pad.isDrawing(); }, 5000);
    }

    // Clicks send and waits until the picture is in the conversation window and both keys have gone.
    bool send()
    {
        // With the old file gone, a readable PNG can only come from this send.
        QFile::remove(m_png);
        const qsizetype keysBefore = readLines(m_keys).size();
        QSignalSpy done(&m_form->sendSequence(), &SendSequence::finished);
        test::control<QPushButton>(*m_form, "btnSend")->click();
        if (!done.wait(6000)) {
            qWarning("the send did not end");
            return false;
        }
        const auto outcome = done.first().first().value<SendSequence::Outcome>();
        // Only Typed counts. No other program is meant to take the clipboard here, so even a send
        // that typed its keys after a take-over is a failure.
        if (outcome != SendSequence::Outcome::Typed) {
            qWarning("the send ended %s", QMetaEnum::fromType<SendSequence::Outcome>().valueToKey(int(outcome)));
            return false;
        }
        // The conversation window is another process and may log the keys and write its file after
        // the send has finished. The log keeps growing over the rows, so two new lines are
        // awaited: with 4 before, 6. A missing or unreadable file loads as a null image and keeps
        // the wait going.
        return QTest::qWaitFor([&] { return readLines(m_keys).size() >= keysBefore + 2 && !loadPng(m_png).isNull(); },
                               5000);
    }

    std::unique_ptr<Form1> m_form;
    std::unique_ptr<TestWindow> m_chat;
    QString m_keys;
    QString m_png;
    int m_round = 0;
    XProbe m_probe;
};

QTEST_MAIN(TestX11HostileClipboard)
#include "tst_x11_hostile_clipboard.moc"
