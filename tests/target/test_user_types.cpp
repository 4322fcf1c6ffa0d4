// Window types of the user's own in the main window: the entries of the type list and what locks, against a fake desktop.
#include "app/Form1.h"
#include "app/WindowTypesNotice.h"
#include "pad/Pad.h"
#include "send/SendSequence.h"
#include "support/Controls.h"
#include "support/FakeDesktop.h"
#include "support/FreezeWatch.h"
#include "target/TargetLock.h"

#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#endif

using namespace inkvane;
using inkvane::test::control;
using inkvane::test::FakeDesktop;

namespace {

const QStringList builtIns{QStringLiteral("QQ"), QStringLiteral("QQ群"), QStringLiteral("TM"), QStringLiteral("RTX")};

// A configuration folder of the test's own, holding the settings file as given.
struct ConfigFolder {
    // A name with Chinese characters: the problems name it in UTF-8 on stderr and in the box.
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/墨迹-XXXXXX")};
    QString path;
    // "-" for no file, "dir" for a folder where the file belongs.
    explicit ConfigFolder(const QByteArray &file)
    {
#ifdef Q_OS_WIN
        // Windows has no XDG_CONFIG_HOME: Qt's test mode gives the tests a
        // configuration folder of their own beside the user's.
        QStandardPaths::setTestModeEnabled(true);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir(folder + QStringLiteral("/inkvane")).removeRecursively();
        path = folder + QStringLiteral("/inkvane/window-types.conf");
        QDir().mkpath(folder + QStringLiteral("/inkvane"));
#else
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        path = home.filePath(QStringLiteral("inkvane/window-types.conf"));
        QDir().mkpath(home.filePath(QStringLiteral("inkvane")));
#endif
        if (file == "dir") {
            QDir().mkpath(path);
        } else if (file != "-") {
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(file);
        }
    }
};

// What the program writes to stderr while it lives.
class Stderr {
public:
    Stderr()
    {
#ifdef Q_OS_UNIX
        std::fflush(stderr);
        if (m_file.open()) {
            m_saved = dup(2);
            dup2(m_file.handle(), 2);
        }
#endif
    }
    ~Stderr() { take(); }
    QStringList take()
    {
#ifdef Q_OS_UNIX
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
            m_file.seek(0);
            m_lines = QString::fromUtf8(m_file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
#endif
        return m_lines;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QStringList m_lines;
};

// The message boxes of the window types file that are open now.
QList<QMessageBox *> notices()
{
    QList<QMessageBox *> out;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->objectName() == QLatin1String(windowTypesNoticeName) && box->isVisible())
            out << box;
    }
    return out;
}

// Runs the event loop until what was posted before this call has run.
void handlePosted()
{
    bool reached = false;
    QTimer::singleShot(0, [&] { reached = true; });
    QTRY_VERIFY_WITH_TIMEOUT(reached, 5000);
}

// The main window with its timers stopped, so that the test runs each tick itself.
struct Fixture {
    FakeDesktop desktop;
    Form1 form{desktop};
    QComboBox *types = control<QComboBox>(form, "cboWndType");
    QComboBox *sendKeys = control<QComboBox>(form, "cboSendType");
    Fixture()
    {
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        control<QTimer>(form, "Timer1")->stop();
        control<QTimer>(form, "Timer2")->stop();
    }
    QStringList entries() const
    {
        QStringList out;
        for (int i = 0; i < types->count(); ++i)
            out << types->itemText(i);
        return out;
    }
    // Brings each window to the front for one detection tick; the first that locks, or 0.
    WindowId firstLocked(const QStringList &windows)
    {
        WindowId id = 100;
        for (const QString &window : windows) {
            const QStringList parts = window.split(QLatin1Char('|'));
            desktop.addWindow(++id, parts.value(0));
            desktop.windows[id].classNames = parts.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            desktop.foreground = id;
            form.Timer1_Timer();
            if (form.lock().isLocked())
                return form.lock().window();
        }
        return 0;
    }
};

} // namespace

class UserTypesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsFiles_data();
    void settingsFiles();
    void pasteOnlyTypeSendsNoKey();
    void userTypeLocksDocksSendsAndResets();
    void aRefusedFileIsToldOnceTheWindowShows_data();
    void aRefusedFileIsToldOnceTheWindowShows();
    void classIsReadOnlyWhenTheForegroundChanges();
    void neverLocksOntoItsOwnWindows_data();
    void neverLocksOntoItsOwnWindows();
    void classOfAReusedIdIsReadAfresh_data();
    void classOfAReusedIdIsReadAfresh();
    void startsWhileTheFileIsSwappedForAPipe();
};

void UserTypesTest::settingsFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("added");   // the entries after the four built-in ones
    QTest::addColumn<QString>("chosen");      // the entry chosen before the windows come
    QTest::addColumn<QStringList>("windows"); // "title|class,names", one after another in front
    QTest::addColumn<int>("locked");          // which of them locks, 1-based; 0 none
    QTest::addColumn<QString>("sendKey");     // the send key shown once the entry is chosen
    QTest::addColumn<int>("stderrLines");

    const QStringList aliceThenSignal{"Alice|firefox,Firefox", "Alice|signal,Signal"};
    QTest::newRow("no file") << QByteArray("-") << QStringList() << "QQ"
                             << QStringList{"Alice|signal", "与 好友 聊天中|x"} << 2 << "Ctrl+Enter" << 0;
    QTest::newRow("title rule") << QByteArray("[Pidgin]\ntitle = Pidgin\n") << QStringList{"Pidgin"} << "Pidgin"
                                << QStringList{"Alice|pidgin", "Alice - Pidgin|x"} << 2 << "Ctrl+Enter" << 0;
    QTest::newRow("class rule") << QByteArray("[Signal]\nclass = signal\n") << QStringList{"Signal"} << "Signal"
                                << aliceThenSignal << 2 << "Ctrl+Enter" << 0;
    QTest::newRow("class rule, case aside") << QByteArray("[Signal]\nclass = SIGNAL\n") << QStringList{"Signal"}
                                            << "Signal" << aliceThenSignal << 2 << "Ctrl+Enter" << 0;
    QTest::newRow("both must hold")
        << QByteArray("[Element]\ntitle = Element\nclass = element\n") << QStringList{"Element"} << "Element"
        << QStringList{"Element|firefox", "Bob|element", "Bob - Element|element"} << 3 << "Ctrl+Enter" << 0;
    QTest::newRow("send key") << QByteArray("[Signal]\nclass = signal\nsend = Enter\n") << QStringList{"Signal"}
                              << "Signal" << aliceThenSignal << 2 << "Enter" << 0;
    QTest::newRow("built-in still works beside") << QByteArray("[Signal]\nclass = signal\nsend = Enter\n")
                                                 << QStringList{"Signal"} << "QQ"
                                                 << QStringList{"Alice|signal", "与 好友 聊天中|x"} << 2
                                                 << "Ctrl+Enter" << 0;
    QTest::newRow("several, in file order") << QByteArray("[Zulu]\nclass = z\n[Alpha]\nclass = a\n")
                                            << QStringList{"Zulu", "Alpha"} << "Alpha"
                                            << QStringList{"x|z", "x|a"} << 2 << "Ctrl+Enter" << 0;
    QTest::newRow("refused: no condition") << QByteArray("[Any]\nsend = Enter\n[Signal]\nclass = signal\n")
                                           << QStringList{"Signal"} << "Signal" << aliceThenSignal << 2
                                           << "Ctrl+Enter" << 1;
    QTest::newRow("refused: duplicate") << QByteArray("[Signal]\nclass = signal\n[Signal]\nclass = firefox\n")
                                        << QStringList{"Signal"} << "Signal" << aliceThenSignal << 2 << "Ctrl+Enter"
                                        << 1;
    QTest::newRow("refused: a built-in's name") << QByteArray("[QQ]\nclass = signal\n") << QStringList() << "QQ"
                                                << QStringList{"Alice|signal"} << 0 << "Ctrl+Enter" << 1;
    QTest::newRow("unreadable") << QByteArray("dir") << QStringList() << "QQ"
                                << QStringList{"Alice|signal", "与 好友 聊天中|x"} << 2 << "Ctrl+Enter" << 1;
    QTest::newRow("unknown key") << QByteArray("[Signal]\ntitle = Alice\nclas = signal\n") << QStringList() << "QQ"
                                 << QStringList{"Alice|firefox", "与 好友 聊天中|x"} << 2 << "Ctrl+Enter" << 1;
}

void UserTypesTest::settingsFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, added);
    QFETCH(QString, chosen);
    QFETCH(QStringList, windows);
    QFETCH(int, locked);
    QFETCH(QString, sendKey);
    QFETCH(int, stderrLines);

    ConfigFolder config(file);
    Stderr errors;
    Fixture f;
    const QStringList printed = errors.take();
    QCOMPARE(f.entries(), builtIns + added);
    QCOMPARE(f.types->currentText(), QStringLiteral("QQ"));
#ifdef Q_OS_UNIX
    // What goes to stderr is caught only where its descriptor can be redirected.
    QCOMPARE(printed.size(), stderrLines);
#else
    Q_UNUSED(stderrLines);
#endif
    for (const QString &line : printed)
        QVERIFY2(line.startsWith(QStringLiteral("inkvane: ") + QDir::toNativeSeparators(config.path)), qPrintable(line));

    f.types->setCurrentText(chosen);
    QCOMPARE(f.sendKeys->currentText(), sendKey);
    const WindowId first = f.firstLocked(windows);
    QCOMPARE(first, locked ? WindowId(100 + locked) : WindowId(0));
    if (file != "-" && file != "dir") {
        QFile again(config.path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), file);
    }
}

// "send = none": the paste alone while the type is chosen, the send key list unused; another type sends again.
void UserTypesTest::pasteOnlyTypeSendsNoKey()
{
    ConfigFolder config("[Gajim]\nclass = gajim\nsend = none\n");
    Fixture f;
    f.types->setCurrentText(QStringLiteral("Gajim"));
    QVERIFY(!f.sendKeys->isEnabled());
    f.desktop.addWindow(7, QStringLiteral("Alice"), QRectF(120, 80, 400, 300));
    f.desktop.windows[7].classNames = QStringList{"gajim", "Gajim"};
    f.desktop.foreground = 7;
    f.form.Timer1_Timer();
    QVERIFY(f.form.lock().isLocked());
    control<QPushButton>(f.form, "btnSend")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.form.sendSequence().busy(), 5000);
    QTest::qWait(100);
    QCOMPARE(f.desktop.typed, QStringList({"^v"}));

    f.types->setCurrentText(QStringLiteral("QQ"));
    QVERIFY(f.sendKeys->isEnabled());
    f.desktop.typed.clear();
    control<QPushButton>(f.form, "btnSend")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.form.sendSequence().busy(), 5000);
    QCOMPARE(f.desktop.typed, QStringList({"^v", "^{enter}"}));
}

void UserTypesTest::userTypeLocksDocksSendsAndResets()
{
    ConfigFolder config("[Signal]\nclass = signal\nsend = Enter\n");
    Fixture f;
    f.types->setCurrentText(QStringLiteral("Signal"));
    f.desktop.addWindow(7, QStringLiteral("Alice"), QRectF(120, 80, 400, 300));
    f.desktop.windows[7].classNames = QStringList{"signal", "Signal"};
    f.desktop.foreground = 7;
    f.form.Timer1_Timer();
    QVERIFY(f.form.lock().isLocked());
    QCOMPARE(f.form.lock().window(), WindowId(7));

    f.form.Timer2_Timer();
    QCOMPARE(f.desktop.moves.value(0), QPointF(120, 380));

    f.form.pad().press(Qt::LeftButton, QPointF(10, 10));
    f.form.pad().release(Qt::LeftButton);
    control<QPushButton>(f.form, "btnSend")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.form.sendSequence().busy(), 5000);
    QCOMPARE(f.desktop.typed, QStringList({"^v", "{enter}"}));
    QCOMPARE(f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32),
             f.form.pad().persistentImage().convertToFormat(QImage::Format_RGB32));

    control<QPushButton>(f.form, "cmdResetWnd")->click();
    QVERIFY(!f.form.lock().isLocked());
    f.desktop.addWindow(8, QStringLiteral("Bob"));
    f.desktop.windows[8].classNames = QStringList{"firefox"};
    f.desktop.foreground = 8;
    f.form.Timer1_Timer();
    QVERIFY(!f.form.lock().isLocked());
    QCOMPARE(f.form.lock().window(), WindowId(8));
}

void UserTypesTest::aRefusedFileIsToldOnceTheWindowShows_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("told"); // what the box names after the file; empty: no box
    QTest::newRow("no file") << QByteArray("-") << QStringList();
    QTest::newRow("a good file") << QByteArray("[Signal]\nclass = signal\n") << QStringList();
    QTest::newRow("unknown key") << QByteArray("[Signal]\ntitle = Alice\nclas = signal\n")
                                 << QStringList{":3: unknown key \"clas\""};
    QTest::newRow("two types left out")
        << QByteArray("[Any]\nsend = Enter\n[QQ]\nclass = qq\n[Signal]\nclass = signal\n")
        << QStringList{":1: window type \"Any\" is not used", ":3: window type \"QQ\" is not used"};
    QTest::newRow("unreadable") << QByteArray("dir") << QStringList{": is not a file"};
}

void UserTypesTest::aRefusedFileIsToldOnceTheWindowShows()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, told);
    ConfigFolder config(file);
    Fixture f;
    handlePosted();
    QVERIFY2(notices().isEmpty(), "the box came before the window showed");

    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    handlePosted();
    const QList<QMessageBox *> shown = notices();
    if (told.isEmpty()) {
        QVERIFY(shown.isEmpty());
        return;
    }
    QCOMPARE(shown.size(), 1);
    QMessageBox *box = shown.first();
    // Over the main window, which goes on taking input meanwhile.
    QCOMPARE(box->parentWidget(), &f.form);
    QVERIFY(!box->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(box->text().contains(QStringLiteral("窗口类型文件")));
    QVERIFY(box->text().contains(QStringLiteral("window types file")));
    const QStringList details = box->informativeText().split(QLatin1Char('\n'));
    QCOMPARE(details.size(), told.size());
    for (qsizetype i = 0; i < told.size(); ++i) {
        QVERIFY2(details[i].startsWith(QDir::toNativeSeparators(config.path) + told[i]), qPrintable(details[i]));
    }
    // The built-in types work meanwhile.
    QCOMPARE(f.entries().mid(0, 4), builtIns);
    QCOMPARE(f.firstLocked({QStringLiteral("与 好友 聊天中|x")}), WindowId(101));

    // Once: neither a second show nor a later one opens it again.
    box->close();
    f.form.hide();
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    handlePosted();
    QVERIFY(notices().isEmpty());
}

void UserTypesTest::classIsReadOnlyWhenTheForegroundChanges()
{
    ConfigFolder config("[Signal]\nclass = signal\n[Pidgin]\ntitle = Pidgin\n");
    Fixture f;
    f.desktop.addWindow(7, QStringLiteral("Alice"));
    f.desktop.addWindow(8, QStringLiteral("Bob"));
    const auto classReads = [&f] { return f.desktop.callsStartingWith(QStringLiteral("windowClassNames")).size(); };
    const auto ticks = [&f](WindowId front, int n) {
        f.desktop.foreground = front;
        for (int i = 0; i < n; ++i)
            f.form.Timer1_Timer();
    };
    // A built-in type and a type of titles alone never ask for the class.
    ticks(7, 3);
    f.types->setCurrentText(QStringLiteral("Pidgin"));
    ticks(8, 3);
    QCOMPARE(classReads(), 0);
    // A class rule asks once per change of the foreground window.
    f.types->setCurrentText(QStringLiteral("Signal"));
    ticks(7, 4);
    QCOMPARE(classReads(), 1);
    ticks(8, 4);
    QCOMPARE(classReads(), 2);
    ticks(7, 1);
    QCOMPARE(classReads(), 3);
    QVERIFY(!f.form.lock().isLocked());
}

void UserTypesTest::neverLocksOntoItsOwnWindows_data()
{
    // Which window is in front, under the title the desktop reports, and whether it locks.
    QTest::addColumn<QString>("front");
    QTest::addColumn<bool>("locks");
    QTest::newRow("the main window") << "main" << false;
    QTest::newRow("the About window") << "about" << false;
    QTest::newRow("another program's window of the same title") << "stranger" << true;
}

void UserTypesTest::neverLocksOntoItsOwnWindows()
{
    QFETCH(QString, front);
    QFETCH(bool, locks);
    // Types that a user could write and that match the program's own titles.
    ConfigFolder config("[Vane]\ntitle = Inkvane\n[About]\ntitle = 关于\n");
    Fixture f;
    QWidget *shown = nullptr;
    f.types->setCurrentText(front == QLatin1String("about") ? QStringLiteral("About") : QStringLiteral("Vane"));
    if (front == QLatin1String("main")) {
        shown = &f.form;
    } else if (front == QLatin1String("about")) {
        control<QPushButton>(f.form, "btnAbout")->click();
        shown = f.form.aboutWindow();
    }
    WindowId id = 4242;
    QString title = QStringLiteral("Inkvane v1.1");
    if (shown) {
        shown->show();
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        id = shown->winId();
        title = shown->windowTitle();
    }
    f.desktop.addWindow(id, title);
    f.desktop.foreground = id;
    f.form.Timer1_Timer();
    QCOMPARE(f.form.lock().isLocked(), locks);
    if (auto *about = f.form.aboutWindow())
        about->close();
}

void UserTypesTest::classOfAReusedIdIsReadAfresh_data()
{
    // Steps: "id|title|class" brings that window to the front for one tick (the id
    // given to a new window when it was used before), "0" leaves nothing in front,
    // "reset" presses the reset button. The last step's window must not lock.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("target closed while locked, reset")
        << QStringList{"7|Alice|signal", "reset", "7|Alice|firefox"};
    QTest::newRow("nothing in front between") << QStringList{"7|Bob|signal", "0", "7|Alice|firefox"};
    QTest::newRow("new title, no tick between") << QStringList{"7|Bob|signal", "7|Alice|firefox"};
    QTest::newRow("another type chosen meanwhile")
        << QStringList{"7|Bob|signal", "type QQ", "0", "type Signal", "7|Alice|firefox"};
}

void UserTypesTest::classOfAReusedIdIsReadAfresh()
{
    QFETCH(QStringList, steps);
    ConfigFolder config("[Signal]\ntitle = Alice\nclass = signal\n");
    Fixture f;
    f.types->setCurrentText(QStringLiteral("Signal"));
    for (const QString &step : steps) {
        if (step == QLatin1String("reset")) {
            control<QPushButton>(f.form, "cmdResetWnd")->click();
            continue;
        }
        if (step.startsWith(QLatin1String("type "))) {
            f.types->setCurrentText(step.mid(5));
            continue;
        }
        const QStringList parts = step.split(QLatin1Char('|'));
        const WindowId id = parts.value(0).toULongLong();
        if (id != 0) {
            f.desktop.addWindow(id, parts.value(1));
            f.desktop.windows[id].classNames = QStringList{parts.value(2)};
        }
        f.desktop.foreground = id;
        f.form.Timer1_Timer();
    }
    QVERIFY(!f.form.lock().isLocked());
    QCOMPARE(f.form.lock().window(), WindowId(7));
}

// Another program renames a named pipe and a file into the file's place, in
// turns, while the main window starts: every start ends, and either takes the
// file's type or says in one line that a pipe stood there.
void UserTypesTest::startsWhileTheFileIsSwappedForAPipe()
{
#ifndef Q_OS_UNIX
    QSKIP("named pipes in a folder are the Unix desktop's");
#else
    // The file is there from the start; the swaps replace it at once each time.
    ConfigFolder config("[Signal]\nclass = signal\n");
    const QByteArray target = QFile::encodeName(config.path);
    const QByteArray pipe = target + ".pipe";
    const QByteArray file = target + ".file";
    // Stopped and joined however the test ends.
    struct Swapper {
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread thread;
        ~Swapper()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } swapper;
    swapper.thread = std::thread([&] {
        while (!swapper.stop) {
            if (::mkfifo(pipe.constData(), 0600) == 0)
                ::rename(pipe.constData(), target.constData());
            QFile out(QFile::decodeName(file));
            if (out.open(QIODevice::WriteOnly)) {
                out.write("[Signal]\nclass = signal\n");
                out.close();
                ::rename(file.constData(), target.constData());
            }
            ++swapper.swaps;
        }
    });
    int withType = 0, withLine = 0;
    for (int start = 0; start < 20; ++start) {
        test::FreezeWatch watch("the main window's start with a named pipe for the file", std::chrono::seconds(30));
        Stderr errors;
        Fixture f;
        // The program's own lines; Qt's warnings may come between them.
        const QStringList printed = errors.take().filter(QRegularExpression(QStringLiteral("^inkvane: ")));
        if (f.entries() == builtIns + QStringList{QStringLiteral("Signal")} && printed.isEmpty()) {
            ++withType;
        } else {
            QCOMPARE(f.entries(), builtIns);
            QCOMPARE(printed.size(), 1);
            QVERIFY2(printed[0].contains(QStringLiteral("a named pipe")), qPrintable(printed[0]));
            ++withLine;
        }
    }
    const int swaps = swapper.swaps;
    qInfo("20 starts during %d swaps: %d with the type, %d with the line about the pipe", swaps, withType, withLine);
#endif
}

QTEST_MAIN(UserTypesTest)
#include "test_user_types.moc"
