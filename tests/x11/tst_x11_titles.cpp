// Window titles as the X11 backend reads them from real windows.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <QTest>

#include <clocale>
#include <memory>

using namespace inkvane;
using namespace inkvane::test;

// Starts windows with chosen property bytes and compares the title and class names that X11Desktop
// reads back. The data functions pair window arguments with expected text, and the tests share one
// connection opened in initTestCase(). A live window that lacks the property gives an engaged but
// empty result, while a vanished window or impossible id gives nullopt. Titles are held to 255
// bytes of UTF-8, and a character split by that limit is dropped whole.
class TestX11Titles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
    }

    void title_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");

        const QString chat = QStringLiteral("与 好友 聊天中");
        // 1 + 100 * 3 bytes: the cut at 255 falls inside the 85th Chinese character.
        const QString longChinese = QStringLiteral("a") + QString(100, QChar(0x804A));
        // 1 + 84 * 3 = 253 bytes; the two bytes left of the 85th character must vanish, not turn
        // into a replacement character.
        const QString cutChinese = QStringLiteral("a") + QString(84, QChar(0x804A));

        QTest::newRow("_NET_WM_NAME Chinese") << QStringList{"--utf8", chat} << chat;
        // The doubled backslash hands the window the text \xe9, not the byte itself. Escapes are
        // needed for zero bytes too, which a command-line argument cannot carry.
        QTest::newRow("WM_NAME STRING Latin-1") << QStringList{"--wmname-string", "caf\\xe9"} << QStringLiteral("café");
        QTest::newRow("WM_NAME COMPOUND_TEXT Chinese") << QStringList{"--wmname-ctext", chat} << chat;
        QTest::newRow("WM_NAME UTF8_STRING") << QStringList{"--wmname-utf8", "Привет"} << QStringLiteral("Привет");
        QTest::newRow("no title") << QStringList{"--no-title"} << QString();
        QTest::newRow("long _NET_WM_NAME cut inside a character") << QStringList{"--utf8", longChinese} << cutChinese;
        QTest::newRow("long COMPOUND_TEXT cut inside a character") << QStringList{"--wmname-ctext", longChinese} << cutChinese;
        // The limit counts UTF-8 bytes, not the property's own: é is one byte in Latin-1 but two
        // in UTF-8, so 127 of them make 254 and a 128th would need 256.
        QTest::newRow("long Latin-1 cut inside a character")
            << QStringList{"--wmname-string", "\\xe9", "--repeat", "300"} << QString(127, QChar(0xE9));
        // 85 * 3 = 255, so here the limit falls exactly between two characters and nothing is
        // dropped.
        QTest::newRow("megabyte _NET_WM_NAME")
            << QStringList{"--utf8", "聊", "--repeat", "350000"} << QString(85, QChar(0x804A));
        QTest::newRow("megabyte COMPOUND_TEXT")
            << QStringList{"--wmname-ctext", "聊", "--repeat", "500000"} << QString(85, QChar(0x804A));
        QTest::newRow("megabyte STRING") << QStringList{"--wmname-string", "x", "--repeat", "1048576"} << QString(255, 'x');
        // The byte ff can never occur in UTF-8, and c3 lacks its continuation byte. Each becomes
        // one U+FFFD, and the parenthesis after c3 survives.
        QTest::newRow("invalid UTF-8") << QStringList{"--netwmname-raw", "ab\\xff\\xc3(cd"}
                                       << QStringLiteral("ab\uFFFD\uFFFD(cd");
        // 254 + 2 = 256 bytes, so the cut leaves e8 alone at the end. It is dropped as a split
        // character, unlike the bad bytes in the middle of the row above.
        QTest::newRow("invalid UTF-8 at the cut")
            << QStringList{"--netwmname-raw", QString(254, 'a') + "\\xe8\\x81"}
            << QString(254, 'a');
        QTest::newRow("embedded zero byte") << QStringList{"--netwmname-raw", "abc\\x00def"} << QStringLiteral("abc");
        QTest::newRow("embedded zero byte in STRING")
            << QStringList{"--wmname-string", "caf\\xe9\\x00x"} << QStringLiteral("café");
    }

    void title()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        TestWindow window(arguments);
        QVERIFY(window.id() != 0);
        // Capturing starts once the window is up, so the check below concerns the title read and
        // not the start of the window.
        StderrCapture errors;
        const std::optional<QString> title = m_desktop->windowTitle(window.id());
        QCOMPARE(errors.take(), QByteArray());
        QVERIFY(title.has_value());
        QCOMPARE(*title, expected);
        QVERIFY(title->toUtf8().size() <= 255);
    }

    // COMPOUND_TEXT needs a UTF-8 locale for the conversion; the caller's stays as it was.
    void compoundTextUnderCLocale()
    {
        TestWindow window({"--wmname-ctext", QStringLiteral("与好友聊天中")});
        QVERIFY(window.id() != 0);
        // Copied into a string because a later setlocale() call may overwrite the buffer it
        // returns.
        const std::string before = std::setlocale(LC_CTYPE, nullptr);
        QVERIFY(std::setlocale(LC_CTYPE, "C"));
        const std::optional<QString> title = m_desktop->windowTitle(window.id());
        const std::string during = std::setlocale(LC_CTYPE, nullptr);
        // Restored before the comparisons: a failing QCOMPARE returns at once and would leave the
        // C locale to the tests that follow.
        std::setlocale(LC_CTYPE, before.c_str());
        QCOMPARE(title, std::optional<QString>(QStringLiteral("与好友聊天中")));
        QCOMPARE(during, std::string("C"));
    }

    void windowClass_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("instance and class") << QStringList{"--wm-class", "signal\\x00Signal\\x00"}
                                            << QStringList{"signal", "Signal"};
        QTest::newRow("the test window's own") << QStringList() << QStringList{"inkvane_testwin", "InkvaneTestwin"};
        QTest::newRow("last zero missing") << QStringList{"--wm-class", "a\\x00b"} << QStringList{"a", "b"};
        QTest::newRow("instance only") << QStringList{"--wm-class", "solo\\x00"} << QStringList{"solo"};
        // Empty names are left out, so the class moves up to the front and a list of one does not
        // tell which of the two it holds.
        QTest::newRow("empty instance") << QStringList{"--wm-class", "\\x00Klass\\x00"} << QStringList{"Klass"};
        QTest::newRow("UTF-8") << QStringList{"--wm-class", "微信\\x00WeChat\\x00"} << QStringList{"微信", "WeChat"};
        QTest::newRow("Latin-1") << QStringList{"--wm-class", "caf\\xe9\\x00K\\x00"}
                                 << QStringList{QStringLiteral("café"), "K"};
        QTest::newRow("no WM_CLASS") << QStringList{"--no-wm-class"} << QStringList();
    }

    void windowClass()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        TestWindow window(arguments);
        QVERIFY(window.id() != 0);
        QCOMPARE(m_desktop->windowClassNames(window.id()), std::optional<QStringList>(expected));
    }

    void vanishedWindow()
    {
        TestWindow window({"--utf8", "gone soon"});
        QVERIFY(window.id() != 0);
        // Read once while the window lives, so a title remembered from this call would show up as
        // a wrong answer after the kill.
        QCOMPARE(m_desktop->windowTitle(window.id()), std::optional<QString>(QStringLiteral("gone soon")));
        window.kill();
        QTRY_VERIFY(!m_desktop->windowExists(window.id()));
        StderrCapture errors;
        QCOMPARE(m_desktop->windowTitle(window.id()), std::nullopt);
        QCOMPARE(m_desktop->windowTitle(0), std::nullopt);
        // X ids fit in 32 bits; 1 << 40 does not, and its low 32 bits are zero. It must be refused
        // like the zero id.
        QCOMPARE(m_desktop->windowTitle(WindowId{1} << 40), std::nullopt);
        QCOMPARE(m_desktop->windowClassNames(window.id()), std::nullopt);
        QCOMPARE(m_desktop->windowClassNames(0), std::nullopt);
        QCOMPARE(errors.take(), QByteArray());
    }

private:
    std::unique_ptr<X11Desktop> m_desktop;
};

QTEST_MAIN(TestX11Titles)
#include "tst_x11_titles.moc"
