// The send into real conversation windows (the tests' xcb window and a GTK 3 text view that reads the
// clipboard in the background): the picture arrives whole, and the send key only after it.
#include "FormSend.h"
#include "X11TestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"
#include "send/SendSequence.h"
#include "target/TargetLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

Q_DECLARE_METATYPE(inkvane::SendSequence::Outcome)

namespace {

enum class Client { Xcb, Gtk };

std::unique_ptr<TestWindow> chatWindow(Client client, const QString &keys, const QString &png,
                                       const QStringList &more = {})
{
    QStringList options = {"--utf8", QStringLiteral("与 好友 聊天中"), "--geometry", "420x260+300+80",
                           "--keylog", keys, "--paste-to", png};
    if (client == Client::Xcb)
        options << "--log-picture";
    options << more;
    return client == Client::Gtk ? std::make_unique<TestWindow>(gtkClient(), options)
                                 : std::make_unique<TestWindow>(options);
}

// The files of one test row, and a window beside the client whose keys must stay none.
struct Row {
    explicit Row(const QTemporaryDir &dir)
        : tag(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')),
          keys(dir.filePath(tag + ".keys")), bystanderKeys(dir.filePath(tag + ".bystander")),
          png(dir.filePath(tag + ".png")),
          bystander({"--utf8", "记事本", "--geometry", "300x200+700+500", "--keylog", bystanderKeys})
    {
    }
    QString tag, keys, bystanderKeys, png;
    TestWindow bystander;
};

// A small picture with one black dot.
QImage dottedPicture()
{
    QImage picture(300, 120, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(5, 5, qRgb(0, 0, 0));
    return picture;
}

const char *nameOf(SendSequence::Outcome outcome)
{
    return QMetaEnum::fromType<SendSequence::Outcome>().valueToKey(int(outcome));
}

} // namespace

class TestSendClients : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(openDesktop());
        if (gtkClient().isEmpty())
            QSKIP("no GTK test client given (INKVANE_GTKCLIENT)");
    }

    // A drawing on a small and on a maximised pad, into each client.
    void thePictureComesBeforeTheSendKey_data()
    {
        QTest::addColumn<Client>("client");
        QTest::addColumn<bool>("maximised");
        QTest::addRow("xcb window, small pad") << Client::Xcb << false;
        QTest::addRow("xcb window, maximised pad") << Client::Xcb << true;
        QTest::addRow("GTK window, small pad") << Client::Gtk << false;
        QTest::addRow("GTK window, maximised pad") << Client::Gtk << true;
    }

    void thePictureComesBeforeTheSendKey()
    {
        QFETCH(Client, client);
        QFETCH(bool, maximised);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString keys = m_dir.filePath(tag + ".keys");
        const QString png = m_dir.filePath(tag + ".png");
        Form1 form(*m_desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        if (maximised)
            form.showMaximized();
        else
            form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto chat = chatWindow(client, keys, png);
        QVERIFY(chat->id());
        QVERIFY(m_desktop->requestActivation(chat->id()));
        QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 3000);
        QTest::qWait(100); // the maximised window settles
        const QImage drawn = drawAcross(form);
        const auto ended = clickSend(form, 6000);
        QVERIFY(ended);
        const SendSequence::Outcome outcome = *ended;
        if (outcome == SendSequence::Outcome::NotActivated)
            QSKIP("the window manager did not activate the target");
        QCOMPARE(nameOf(outcome), nameOf(SendSequence::Outcome::Typed));
        QTRY_COMPARE_WITH_TIMEOUT(readEvents(keys), QStringList({"ctrl+v", "picture", "ctrl+Return"}), 3000);
        QCOMPARE(loadPng(png), drawn);
    }

    // The read comes late or never, the clipboard is taken, the target goes:
    // the send key goes out only when the picture is in or no longer ours to watch.
    void whenTheReadDoesNotCome_data()
    {
        QTest::addColumn<QStringList>("clientOptions");
        QTest::addColumn<QString>("happening"); // "", "take", "close"
        QTest::addColumn<SendSequence::Outcome>("outcome");
        QTest::addColumn<QStringList>("events");
        using O = SendSequence::Outcome;
        QTest::addRow("reads within the deadline") << QStringList({"--read-delay", "250"}) << QString()
                                                   << O::Typed << QStringList({"ctrl+v", "picture", "ctrl+Return"});
        QTest::addRow("reads after the deadline") << QStringList({"--read-delay", "1500"}) << QString()
                                                  << O::NotRead << QStringList({"ctrl+v", "picture"});
        QTest::addRow("never reads") << QStringList({"--never-read"}) << QString() << O::NotRead
                                     << QStringList({"ctrl+v"});
        QTest::addRow("another program takes the clipboard") << QStringList({"--never-read"}) << QStringLiteral("take")
                                                             << O::TypedAfterTakeOver
                                                             << QStringList({"ctrl+v", "ctrl+Return"});
        QTest::addRow("the target closes before it reads") << QStringList({"--read-delay", "1500"})
                                                           << QStringLiteral("close") << O::TargetGone << QStringList();
    }

    void whenTheReadDoesNotCome()
    {
        QFETCH(QStringList, clientOptions);
        QFETCH(QString, happening);
        QFETCH(SendSequence::Outcome, outcome);
        QFETCH(QStringList, events);
        const Row row(m_dir);
        auto chat = chatWindow(Client::Gtk, row.keys, row.png, clientOptions);
        QVERIFY(row.bystander.id() && chat->id());
        const QImage picture = dottedPicture();

        SendSequence send(*m_desktop, SendSequence::Deadlines{1500, 1000, 800, 200, 10});
        QSignalSpy done(&send, &SendSequence::finished);
        QVERIFY(send.start(chat->id(), picture));
        std::unique_ptr<QProcess> taker;
        if (!happening.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(readEvents(row.keys).contains(QStringLiteral("ctrl+v")) || !done.isEmpty(), 3000);
            if (happening == QLatin1String("take")) {
                // xclip stays in the background as the owner until it loses the clipboard.
                taker = std::make_unique<QProcess>();
                taker->start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i"});
                taker->write("text of another program");
                taker->closeWriteChannel();
            } else {
                chat->kill();
            }
        }
        QVERIFY(done.wait(5000));
        const auto ended = done.first().first().value<SendSequence::Outcome>();
        if (ended == SendSequence::Outcome::NotActivated)
            QSKIP("the window manager did not activate the target");
        QCOMPARE(nameOf(ended), nameOf(outcome));
        // Whatever the client does later, no key follows; the bystander got none at all.
        m_desktop->requestActivation(row.bystander.id());
        QTest::qWait(1200);
        if (happening != QLatin1String("close"))
            QCOMPARE(readEvents(row.keys).filter(QStringLiteral("Return")), events.filter(QStringLiteral("Return")));
        if (happening.isEmpty())
            QCOMPARE(readEvents(row.keys), events);
        QCOMPARE(readLines(row.bystanderKeys), QStringList());
        // Take the clipboard back, so that a background xclip ends.
        m_desktop->offerPicture(picture);
        m_desktop->providePicturePng(QByteArray());
    }

    // A messenger that confirms a pasted picture in a dialog of its own, opened a
    // while after the read: the send key goes into the dialog, whose default
    // button sends; a dialog that never takes the focus gets nothing, and nor does
    // any other window.
    void aConfirmationDialogTakesTheSendKey_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("unfocused");
        QTest::addColumn<SendSequence::Outcome>("outcome");
        QTest::addColumn<QStringList>("events");
        using O = SendSequence::Outcome;
        const QStringList confirmed{"ctrl+v", "picture", "dialog opened", "dialog Return", "confirmed", "dialog closed"};
        QTest::addRow("dialog at once") << 0 << false << O::TypedIntoConfirmation << confirmed;
        QTest::addRow("dialog after 50 ms") << 50 << false << O::TypedIntoConfirmation << confirmed;
        QTest::addRow("dialog after 400 ms") << 400 << false << O::TypedIntoConfirmation << confirmed;
        QTest::addRow("dialog that takes no focus")
            << 0 << true << O::ConfirmationNotActive << QStringList{"ctrl+v", "picture", "dialog opened"};
    }

    void aConfirmationDialogTakesTheSendKey()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, unfocused);
        QFETCH(SendSequence::Outcome, outcome);
        QFETCH(QStringList, events);
        const Row row(m_dir);
        QStringList options{"--confirm-after", QString::number(afterMs)};
        if (unfocused)
            options << "--confirm-unfocused";
        auto chat = chatWindow(Client::Gtk, row.keys, row.png, options);
        QVERIFY(row.bystander.id() && chat->id());
        const QImage picture = dottedPicture();

        // Deadlines long enough for a busy machine: the dialog may come 1.5 s after the read.
        SendSequence send(*m_desktop, SendSequence::Deadlines{1500, 1000, 3000, 200, 10, 1500});
        send.setSendKey(KeyString::Enter);
        QSignalSpy done(&send, &SendSequence::finished);
        QVERIFY(send.start(chat->id(), picture));
        QVERIFY(done.wait(8000));
        const auto ended = done.first().first().value<SendSequence::Outcome>();
        if (ended == SendSequence::Outcome::NotActivated && !readEvents(row.keys).contains(QStringLiteral("ctrl+v")))
            QSKIP("the window manager did not activate the target");
        QCOMPARE(nameOf(ended), nameOf(outcome));
        if (outcome == SendSequence::Outcome::TypedIntoConfirmation)
            QTRY_COMPARE_WITH_TIMEOUT(readEvents(row.keys), events, 3000);
        // Nothing more comes, into the program's windows or any other.
        QTest::qWait(1000);
        QCOMPARE(readEvents(row.keys), events);
        QCOMPARE(readLines(row.bystanderKeys), QStringList());
    }
};

QTEST_MAIN(TestSendClients)
#include "tst_send_clients.moc"
