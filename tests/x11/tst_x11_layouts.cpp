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
        QTest::addColumn<QString>("ctrlV");

        // In this order: us first, so the change to dvorak comes after a send under us.
        QTest::newRow("us") << QStringList{"-layout", "us"} << QStringLiteral("ctrl+v@55");
        QTest::newRow("us(dvorak), changed while running")
            << QStringList{"-layout", "us", "-variant", "dvorak"} << QStringLiteral("ctrl+v@60");
        QTest::newRow("de") << QStringList{"-layout", "de"} << QStringLiteral("ctrl+v@55");
        QTest::newRow("fr") << QStringList{"-layout", "fr"} << QStringLiteral("ctrl+v@55");
        QTest::newRow("ru,us with ru active") << QStringList{"-layout", "ru,us"} << QStringLiteral("ctrl+Cyrillic_em@55");
        QTest::newRow("ru alone") << QStringList{"-layout", "ru"} << QStringLiteral("ctrl+Cyrillic_em@55");
        QTest::newRow("back to us(dvorak)")
            << QStringList{"-layout", "us", "-variant", "dvorak"} << QStringLiteral("ctrl+v@60");
    }

    void ctrlVFollowsTheLayout()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, ctrlV);
        const QString log = m_dir.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag()));
        // The window starts under the new layout, so its own mapping is current.
        QVERIFY(setLayout(layout));
        TestWindow window({"--utf8", "layouts", "--keylog", log, "--keycodes", "--geometry", "300x200+100+100"});
        QVERIFY(window.id());
        QVERIFY(m_desktop->requestActivation(window.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(window.id()));

        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::CtrlV));
        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::Enter));
        QTRY_COMPARE(readLines(log), (QStringList{ctrlV, QStringLiteral("Return@36")}));
        QCOMPARE(m_probe.keysDown(), QList<int>());
    }

private:
    std::unique_ptr<X11Desktop> m_desktop;
    XProbe m_probe;
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestX11Layouts)
#include "tst_x11_layouts.moc"
