// The settings file of the user's own window types: what it yields and what it refuses.
#include "target/WindowTypesFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#endif

using namespace inkvane;

namespace {

// Handed to each parse and read below as the names a user's type may not take. The comparison sets
// case aside but covers the whole name: "[qq群]" is refused, while "[rtx2]" passes although it
// begins like "RTX".
const QStringList builtIns{QStringLiteral("QQ"), QStringLiteral("QQ群"), QStringLiteral("TM"), QStringLiteral("RTX")};

// A type as one line of text, to compare whole tables at a glance.
QString describe(const UserWindowType &t)
{
    // The paste-only flag is looked at first, so "none" wins whatever the send key holds. A
    // missing key gives "-", which keeps a type without a send line apart from one that says "send
    // = Ctrl+Enter".
    QString send = t.pasteOnly ? QStringLiteral("none")
                   : !t.sendKey ? QStringLiteral("-")
                   : *t.sendKey == KeyString::Enter ? QStringLiteral("Enter")
                                                    : QStringLiteral("Ctrl+Enter");
    // Passing the four strings in one arg() call fills the places in a single pass, so a "%1"
    // inside a name or title would stay as it is. Title parts are joined with "+": "Element
    // chats|与+ - Element|element|Ctrl+Enter" has the two parts "与" and " - Element".
    return QStringLiteral("%1|%2|%3|%4").arg(t.name, t.titleParts.join(QLatin1Char('+')), t.windowClass, send);
}

} // namespace

// Checks the parser, the matching rule and the file reader without a main window. Qt Test runs the
// private slots in the order declared, and a slot whose name ends in _data supplies the rows for
// its namesake.
class WindowTypesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void files_data();
    void files();
    void everyRepeatIsFoundAmongManyTypes();
    void matching_data();
    void matching();
    void fileInTheUsersConfigurationFolder();
    void unreadableFiles();
    void placesThatAreNoFile_data();
    void placesThatAreNoFile();
};

// The rows show two degrees of failure. A refused type (no condition, repeated or built-in name)
// is left out with one problem, and the other types stay. A fault in the text itself (unknown key,
// bad value, bad bytes) leaves the whole file without types and gives a single problem.
void WindowTypesTest::files_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("types");
    // Each problem as "line: words it must hold"; line 0 for none.
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("no file content") << QByteArray() << QStringList() << QStringList();
    QTest::newRow("title rule") << QByteArray("[Pidgin]\ntitle = Pidgin\n")
                                << QStringList{"Pidgin|Pidgin||-"} << QStringList();
    QTest::newRow("class rule") << QByteArray("[Signal]\nclass = signal\n")
                                << QStringList{"Signal||signal|-"} << QStringList();
    // One header line ends in CR LF, keys and the send value come in mixed case, and "#" and ";"
    // both start a comment. Two title lines add up to two parts, and the quotes keep the space in
    // front of "- Element", which trimming would otherwise take.
    QTest::newRow("both, several titles, send key, comments")
        << QByteArray("# mine\n\n; also a comment\n[ Element chats ]\r\n  Title = 与\ntitle=\" - Element\"\n"
                      "CLASS = element\nsend = ctrl+enter\n")
        << QStringList{"Element chats|与+ - Element|element|Ctrl+Enter"} << QStringList();
    // The byte order mark has to be dropped before the first line is examined, or that line would
    // not begin with "[". The types come out as b, a, so the result is not sorted.
    QTest::newRow("file order kept, BOM") << QByteArray("\xEF\xBB\xBF[b]\ntitle=x\n[a]\nclass=y\nsend=Enter\n")
                                          << QStringList{"b|x||-", "a||y|Enter"} << QStringList();
    QTest::newRow("no send key: Ctrl+V alone") << QByteArray("[Gajim]\nclass = gajim\nsend = None\n")
                                               << QStringList{"Gajim||gajim|none"} << QStringList();
    // The problem carries the line of the type's header, 1, because the lack of a condition
    // belongs to the type as a whole. The type after it is still taken.
    QTest::newRow("refused: no condition") << QByteArray("[Empty]\nsend = Enter\n[Ok]\ntitle = t\n")
                                           << QStringList{"Ok|t||-"} << QStringList{"1:Empty neither"};
    QTest::newRow("refused: duplicate name, case aside")
        << QByteArray("[Chat]\ntitle = a\n[chat]\ntitle = b\n") << QStringList{"Chat|a||-"}
        << QStringList{"3:chat earlier line 1"};
    // Names, keys and values lose the white space around them, Unicode's too (an ideographic space).
    QTest::newRow("white space of every kind trimmed")
        << QByteArray("[\xE3\x80\x80\xE5\x90\x8D\xC2\xA0]\n\tTITLE\xE2\x80\x83=\xE3\x80\x80"
                      "\xE4\xB8\x8E\xE2\x80\xAF\n"
                      "title = \"\xE3\x80\x80x \"\n")
        << QStringList{"\xE5\x90\x8D|\xE4\xB8\x8E+\xE3\x80\x80x ||-"} << QStringList();
    // Case-folded: a KELVIN SIGN is a "k", an "\xC3\x84" an "\xC3\xA4".
    QTest::newRow("refused: duplicate name, Unicode case aside")
        << QByteArray("[k]\ntitle = a\n[\xE2\x84\xAA]\ntitle = b\n[\xC3\x84rger]\ntitle = c\n[\xC3\xA4RGER]\ntitle = d\n")
        << QStringList{"k|a||-", "\xC3\x84rger|c||-"}
        << QStringList{"3:earlier line 1", "7:earlier line 5"};
    QTest::newRow("refused: built-in names") << QByteArray("[QQ]\ntitle = a\n[qq群]\nclass = b\n[rtx2]\nclass=c\n")
                                             << QStringList{"rtx2||c|-"}
                                             << QStringList{"1:QQ built-in", "3:qq群 built-in"};
    // The good title line does not save the type. Kept without its misspelled class line, it would
    // match on "Alice" alone and so take in windows that the user meant to exclude.
    QTest::newRow("unknown key") << QByteArray("[Signal]\ntitle = Alice\nclas = signal\n") << QStringList()
                                 << QStringList{"3:unknown key \"clas\" no window type"};
    QTest::newRow("bad send key") << QByteArray("[a]\ntitle=x\nsend = Return\n") << QStringList()
                                  << QStringList{"3:Return"};
    QTest::newRow("none and a send key") << QByteArray("[a]\ntitle=x\nsend = none\nsend = Enter\n") << QStringList()
                                         << QStringList{"4:one send key"};
    QTest::newRow("key before any type") << QByteArray("title = x\n[a]\ntitle=y\n") << QStringList()
                                         << QStringList{"1:before the first"};
    QTest::newRow("empty value") << QByteArray("[a]\ntitle =\n") << QStringList() << QStringList{"2:no value"};
    // Quotes protect white space but do not make an empty value acceptable. An empty title part
    // would be contained in any title.
    QTest::newRow("empty quoted value") << QByteArray("[a]\ntitle = \"\"\n") << QStringList()
                                        << QStringList{"2:no value"};
    QTest::newRow("two classes") << QByteArray("[a]\nclass = x\nclass = y\n") << QStringList()
                                 << QStringList{"3:second"};
    QTest::newRow("not a line of the format") << QByteArray("[a]\ntitle = x\njust words\n") << QStringList()
                                              << QStringList{"3:expected"};
    QTest::newRow("unclosed name") << QByteArray("[a\ntitle = x\n") << QStringList() << QStringList{"1:\"]\""};
    QTest::newRow("empty name") << QByteArray("[ ]\ntitle = x\n") << QStringList() << QStringList{"1:needs a name"};
    QTest::newRow("not UTF-8") << QByteArray("[a]\ntitle = \xff\xfe\n") << QStringList()
                               << QStringList{"2:not UTF-8"};
    // The length is passed explicitly because a QByteArray built from a plain C string would end
    // at the NUL and the row would test nothing. The NUL is reported in the same words as invalid
    // UTF-8.
    QTest::newRow("NUL byte") << QByteArray("[a]\ntitle = x\0y\n", 17) << QStringList() << QStringList{"2:not UTF-8"};
    QTest::newRow("not UTF-8: a character cut at the line's end")
        << QByteArray("[a]\ntitle = x\n[b]\ntitle = \xe4\xb8\n[c]\ntitle = y\n") << QStringList()
        << QStringList{"4:not UTF-8"};
    QTest::newRow("not UTF-8 after a fault: the fault is told") << QByteArray("[a]\njust words\ntitle = \xff\n")
                                                                << QStringList() << QStringList{"2:expected"};
    QTest::newRow("refusal, then an error: one line") << QByteArray("[QQ]\ntitle=x\n[b]\nfoo=1\n") << QStringList()
                                                      << QStringList{"4:unknown key"};
}

void WindowTypesTest::files()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, types);
    QFETCH(QStringList, problems);
    // This path is not opened: the parser gets the text itself and uses the path for the start of
    // each problem.
    const QString path = QStringLiteral("/home/u/.config/inkvane/window-types.conf");
    const WindowTypesFile file = parseWindowTypes(text, path, builtIns);
    QStringList got;
    for (const UserWindowType &t : file.types)
        got << describe(t);
    QCOMPARE(got, types);
    // A failed QCOMPARE returns from the test function, so the loop below can index file.problems
    // without running past its end.
    QCOMPARE(file.problems.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i) {
        const QString line = problems[i].section(QLatin1Char(':'), 0, 0);
        const QString &problem = file.problems[i];
        QVERIFY2(problem.startsWith(QStringLiteral("inkvane: %1:%2: ").arg(QDir::toNativeSeparators(path), line)), qPrintable(problem));
        // Each problem must fit on one line, since the window shows them separated by line breaks
        // and stderr gets one line for each.
        QVERIFY2(!problem.contains(QLatin1Char('\n')), qPrintable(problem));
        // The words are looked up one by one, so neither their order nor the text between them is
        // checked. "1:Empty neither" asks for "Empty" and "neither" anywhere in the problem.
        for (const QString &word : problems[i].section(QLatin1Char(':'), 1).split(QLatin1Char(' ')))
            QVERIFY2(problem.contains(word), qPrintable(problem + QStringLiteral(" lacks ") + word));
    }
}

void WindowTypesTest::everyRepeatIsFoundAmongManyTypes()
{
    // Thousands of names, then each again in other case (half of them not plain ASCII):
    // every repeat is found and told with the line where its name first stands.
    constexpr int n = 5000;
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += "[Name" + QByteArray::number(i) + (i % 2 ? "\xC3\x84" : "") + "]\ntitle = x\n";
    // The repeats run backwards, so the line each one points to falls while its own line rises. A
    // result that merely paired the two halves in order would be caught.
    for (int i = n - 1; i >= 0; --i)
        text += "[nAME" + QByteArray::number(i) + (i % 2 ? "\xC3\xA4" : "") + "]\ntitle = y\n";
    const WindowTypesFile file = parseWindowTypes(text, QStringLiteral("t.conf"), builtIns);
    QCOMPARE(file.types.size(), n);
    // The last index, 4999, is odd, hence the "Ä". The name keeps the spelling of its first
    // appearance, not a folded one.
    QCOMPARE(file.types.name(n - 1), QStringLiteral("Name%1\u00C4").arg(n - 1));
    QCOMPARE(file.problems.size(), n);
    for (int k = 0; k < n; ++k) {
        const int i = n - 1 - k;
        const QString expected = QStringLiteral("t.conf:%1: window type \"nAME%2%3\" is not used: a window type of "
                                                "that name comes earlier, at line %4")
                                     .arg(2 * n + 2 * k + 1)
                                     .arg(i)
                                     .arg(i % 2 ? QStringLiteral("\u00E4") : QString())
                                     .arg(2 * i + 1);
        // Compared at the end, because the program's own prefix comes before the path.
        QVERIFY2(file.problems[k].endsWith(expected), qPrintable(file.problems[k]));
    }
}

// A class rule holds if it equals one of the window's class names, case aside; a title rule holds
// if each part occurs somewhere in the title, case counted. When a type has both, both must hold.
void WindowTypesTest::matching_data()
{
    QTest::addColumn<QStringList>("titleParts");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("classNames");
    QTest::addColumn<bool>("matches");
    const QStringList signal{QStringLiteral("signal"), QStringLiteral("Signal")};
    QTest::newRow("class: instance") << QStringList() << "signal" << "Alice" << QStringList{"signal", "Foo"} << true;
    QTest::newRow("class: class name") << QStringList() << "signal" << "Alice" << QStringList{"x", "Signal"} << true;
    QTest::newRow("class: case aside") << QStringList() << "SIGNAL" << "Alice" << signal << true;
    // "sig" and, in the next row, "signal-desktop" rule out a match by substring in either
    // direction.
    QTest::newRow("class: exact, not a part") << QStringList() << "sig" << "Alice" << signal << false;
    QTest::newRow("class: longer") << QStringList() << "signal-desktop" << "Alice" << signal << false;
    // Without class names a class rule fails rather than being passed over, so a window whose
    // class could not be read does not match.
    QTest::newRow("class: none read") << QStringList() << "signal" << "Alice" << QStringList() << false;
    // An empty windowClass means no condition on the class, which is why the empty list of class
    // names does no harm here.
    QTest::newRow("titles: all, any order") << QStringList{"b", "a"} << "" << "xaxbx" << QStringList() << true;
    QTest::newRow("titles: one missing") << QStringList{"a", "c"} << "" << "xaxbx" << QStringList() << false;
    QTest::newRow("titles: case counts") << QStringList{"Alice"} << "" << "alice" << QStringList() << false;
    QTest::newRow("both hold") << QStringList{"Alice"} << "signal" << "Alice" << signal << true;
    QTest::newRow("both, class differs") << QStringList{"Alice"} << "element" << "Alice" << signal << false;
    QTest::newRow("both, title differs") << QStringList{"Bob"} << "signal" << "Alice" << signal << false;
}

void WindowTypesTest::matching()
{
    QFETCH(QStringList, titleParts);
    QFETCH(QString, windowClass);
    QFETCH(QString, title);
    QFETCH(QStringList, classNames);
    QFETCH(bool, matches);
    // The name and the send key are the same in each row, so the result rests on the titles and
    // the class.
    const UserWindowType type{QStringLiteral("t"), titleParts, windowClass, std::nullopt};
    QCOMPARE(userTypeMatches(type, title, classNames), matches);
}

void WindowTypesTest::fileInTheUsersConfigurationFolder()
{
    // Found through XDG_CONFIG_HOME, read and left exactly as it was.
#ifdef Q_OS_WIN
    QSKIP("XDG_CONFIG_HOME is a Unix desktop's; on Windows the file is in the user's local application data");
#endif
    QTemporaryDir home;
    // Must come before windowTypesPath(), whose result is expected under this folder. The variable
    // stays set for the rest of the process; the tests that follow pass their own paths and do not
    // depend on it.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString path = windowTypesPath();
    QCOMPARE(path, home.filePath(QStringLiteral("inkvane/window-types.conf")));
    // Not even the inkvane folder exists at this point, so a missing folder is as quiet as a
    // missing file.
    QCOMPARE(readWindowTypes(path, builtIns).problems, QStringList()); // no file: nothing to say

    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("inkvane"))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The third line is a fault on purpose: the reader is shown to leave the file alone even when
    // it rejects it.
    const QByteArray text("[Signal]\nclass = signal\nbogus line\n");
    file.write(text);
    file.close();
    // Taken after close(), when the buffered text has reached the file; an earlier time could
    // differ from the later one without the reader having written anything.
    const QDateTime written = QFileInfo(path).lastModified();
    const WindowTypesFile read = readWindowTypes(path, builtIns);
    QVERIFY(read.types.isEmpty());
    QCOMPARE(read.problems.size(), 1);
    QVERIFY2(read.problems[0].startsWith(QStringLiteral("inkvane: %1:3: ").arg(QDir::toNativeSeparators(path))), qPrintable(read.problems[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
    // The contents alone would not show a rewrite with the same bytes; the modification time can.
    QCOMPARE(QFileInfo(path).lastModified(), written);
}

void WindowTypesTest::unreadableFiles()
{
    QTemporaryDir dir;
    // Gives the single problem of a read that yielded no types. With any other outcome it gives
    // "?", which fails the checks below and shows up in their messages.
    const auto problemOf = [](const QString &path) {
        const WindowTypesFile read = readWindowTypes(path, builtIns);
        return read.types.isEmpty() && read.problems.size() == 1 ? read.problems[0] : QStringLiteral("?");
    };
    // A folder where the file belongs.
    const QString folder = dir.filePath(QStringLiteral("window-types.conf"));
    QVERIFY(QDir().mkpath(folder));
    // The path is followed directly by a colon and a space, with no line number, since no line was
    // read.
    QVERIFY2(problemOf(folder).startsWith(QStringLiteral("inkvane: %1: ").arg(QDir::toNativeSeparators(folder))), qPrintable(problemOf(folder)));

    // Far too large to be a list of window types.
    const QString large = dir.filePath(QStringLiteral("large.conf"));
    QFile big(large);
    QVERIFY(big.open(QIODevice::WriteOnly));
    // 2 << 20 is 2,097,152 bytes. They form one long comment line, which would parse without a
    // problem, so the complaint can come only from the size.
    big.write(QByteArray(2 << 20, '#'));
    big.close();
    QVERIFY2(problemOf(large).contains(QStringLiteral("larger")), qPrintable(problemOf(large)));

    // A file without read permission; root reads it anyway.
#ifdef Q_OS_UNIX
    if (geteuid() == 0)
        QSKIP("running as root, which reads a file whatever its permissions");
#else
    // Ends the test here on Windows; the folder and the size have been checked by then.
    QSKIP("Windows keeps read permission in access control lists, which Qt does not set");
#endif
    const QString locked = dir.filePath(QStringLiteral("locked.conf"));
    QFile file(locked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[a]\ntitle = x\n");
    file.close();
    // Removes every permission, after the text has been written. The temporary folder can still be
    // cleared, because deleting a file on Unix depends on the rights to its folder.
    QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    QVERIFY2(problemOf(locked).contains(QStringLiteral("cannot be read")), qPrintable(problemOf(locked)));
}

// What may stand where the file belongs: each opens at once and gives its one line,
// and a link to a real file is read through.
void WindowTypesTest::placesThatAreNoFile_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("words"); // empty: read as a file of window types
    QTest::newRow("named pipe") << "fifo" << "not a file but a named pipe";
    // /dev/null would read as an empty file, which gives no problem at all, so the kind of the
    // place has to be examined and not just its contents.
    QTest::newRow("device") << "device" << "not a file but a device";
    QTest::newRow("folder") << "folder" << "not a file but a folder";
    QTest::newRow("link to itself") << "self loop" << "loop of symbolic links";
    QTest::newRow("links in a circle") << "loop" << "loop of symbolic links";
    QTest::newRow("link to nothing") << "dangling" << "symbolic link to nothing";
    // The one row that must succeed: refusing links altogether would pass the rows above but fail
    // here.
    QTest::newRow("link to a file") << "link to file" << "";
}

void WindowTypesTest::placesThatAreNoFile()
{
#ifndef Q_OS_UNIX
    QSKIP("named pipes, devices and symbolic links in a folder are the Unix desktop's");
#else
    QFETCH(QString, place);
    QFETCH(QString, words);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("window-types.conf"));
    // mkfifo and symlink take bytes in the file system's encoding, so the Qt paths are converted
    // once for all the branches.
    const QByteArray name = QFile::encodeName(path);
    const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("other.conf")));
    if (place == QLatin1String("fifo")) {
        // The owner may read and write the pipe, so a refusal comes from its being a pipe and not
        // from its permissions.
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (place == QLatin1String("device")) {
        // A link stands in place of a device node, which an ordinary user may not create. The
        // reader has to see through it to the device.
        QCOMPARE(::symlink("/dev/null", name.constData()), 0);
    } else if (place == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (place == QLatin1String("self loop")) {
        QCOMPARE(::symlink(name.constData(), name.constData()), 0);
    } else if (place == QLatin1String("loop")) {
        // symlink() does not need its target to exist, so the first link can be made before the
        // second closes the circle.
        QCOMPARE(::symlink(other.constData(), name.constData()), 0);
        QCOMPARE(::symlink(name.constData(), other.constData()), 0);
    } else if (place == QLatin1String("dangling")) {
        // other.conf is not created in this branch, which leaves the link pointing at nothing.
        QCOMPARE(::symlink(other.constData(), name.constData()), 0);
    } else {
        QFile file(QFile::decodeName(other));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Pidgin]\ntitle = Pidgin\n");
        file.close();
        QCOMPARE(::symlink(other.constData(), name.constData()), 0);
    }
    // A read that blocked would never come back: it runs aside, watched.
    auto read = std::async(std::launch::async, [&path] { return readWindowTypes(path, builtIns); });
    // Opening a named pipe for reading normally waits for a writer, and here none would come. The
    // limit turns such a wait into a failed test.
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Unblocks the reader (a writer comes), so that the test can end.
        QFile writer(path);
        // QFAIL returns from the function, and the destructor of a future from std::async waits
        // for its task. Without a writer the reader would stay blocked and the test would hang
        // there instead of failing.
        writer.open(QIODevice::WriteOnly);
        QFAIL("the read did not come back");
    }
    const WindowTypesFile result = read.get();
    if (words.isEmpty()) {
        QCOMPARE(result.problems, QStringList());
        QCOMPARE(result.types.size(), 1);
        return;
    }
    QVERIFY(result.types.isEmpty());
    QCOMPARE(result.problems.size(), 1);
    // No line number follows the path, as the problem is the place itself and not a line in it.
    QVERIFY2(result.problems[0].startsWith(QStringLiteral("inkvane: %1: ").arg(path)), qPrintable(result.problems[0]));
    // The expected text is searched for as one phrase, unlike in files(), where the words are
    // looked up separately.
    QVERIFY2(result.problems[0].contains(words), qPrintable(result.problems[0]));
#endif
}

// The tests parse text and read files, so an application object without a GUI is enough and no
// display is needed.
QTEST_GUILESS_MAIN(WindowTypesTest)
#include "test_window_types.moc"
