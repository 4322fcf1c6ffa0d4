// Ctrl+V and Enter under the keyboard layouts users have, set while the backend runs.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

namespace {

bool setLayout(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0;
}

} // namespace

class TestX11Layouts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-version")}) != 0)
            QSKIP("setxkbmap is not installed");
        QVERIFY(setLayout({"-layout", "us"}));
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
        QVERIFY(m_dir.isValid());
    }

    void cleanupTestCase() { setLayout({"-layout", "us"}); }

    // Each row changes the layout under the running backend (one for all rows),
    // and the first send after it is checked: the test window logs the keysym its own core mapping
    // gives and the keycode. Where the layout has no Latin v, the key that
    // clients take for the shortcut is the one of v in another group, else the
    // physical V key.
    void ctrlVFollowsTheLayout_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QString>("xmodmap"); // a change of the mapping after the layout, or empty
        QTest::addColumn<QString>("ctrlV");   // empty: no key at all

        // In this order: us first, so the change to dvorak comes after a send under us.
        QTest::newRow("us") << QStringList{"-layout", "us"} << QString() << QStringLiteral("ctrl+v@55");
        QTest::newRow("us(dvorak), changed while running")
            << QStringList{"-layout", "us", "-variant", "dvorak"} << QString() << QStringLiteral("ctrl+v@60");
        QTest::newRow("de") << QStringList{"-layout", "de"} << QString() << QStringLiteral("ctrl+v@55");
        QTest::newRow("fr") << QStringList{"-layout", "fr"} << QString() << QStringLiteral("ctrl+v@55");
        QTest::newRow("ru,us with ru active") << QStringList{"-layout", "ru,us"} << QString()
                                              << QStringLiteral("ctrl+Cyrillic_em@55");
        QTest::newRow("ru alone") << QStringList{"-layout", "ru"} << QString() << QStringLiteral("ctrl+Cyrillic_em@55");
        // The physical V key gives x and no key gives v: Control with it would cut, not paste.
        QTest::newRow("no v, the V key gives x") << QStringList{"-layout", "us"} << QStringLiteral("keycode 55 = x X")
                                                 << QString();
        QTest::newRow("back to us(dvorak)")
            << QStringList{"-layout", "us", "-variant", "dvorak"} << QString() << QStringLiteral("ctrl+v@60");
    }

    void ctrlVFollowsTheLayout()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, xmodmap);
        QFETCH(QString, ctrlV);
        const QString log = m_dir.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag()));
        // The window starts under the new layout, so its own mapping is current.
        QVERIFY(setLayout(layout));
        if (!xmodmap.isEmpty()) {
            if (QProcess::execute(QStringLiteral("xmodmap"), {QStringLiteral("-version")}) != 0)
                QSKIP("xmodmap is not installed");
            QCOMPARE(QProcess::execute(QStringLiteral("xmodmap"), {QStringLiteral("-e"), xmodmap}), 0);
        }
        TestWindow window({"--utf8", "layouts", "--keylog", log, "--keycodes", "--geometry", "300x200+100+100"});
        QVERIFY(window.id());
        QVERIFY(m_desktop->requestActivation(window.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(window.id()));

        // Where no key pastes, the call says so and types nothing; Enter still goes.
        QCOMPARE(m_desktop->typeKeysInto(window.id(), KeyString::CtrlV), !ctrlV.isEmpty());
        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::Enter));
        const QStringList expected = ctrlV.isEmpty() ? QStringList{QStringLiteral("Return@36")}
                                                     : QStringList{ctrlV, QStringLiteral("Return@36")};
        QTRY_COMPARE(readLines(log), expected);
        QCOMPARE(m_probe.keysDown(), QList<int>());
    }

private:
    std::unique_ptr<X11Desktop> m_desktop;
    XProbe m_probe;
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestX11Layouts)
#include "tst_x11_layouts.moc"
