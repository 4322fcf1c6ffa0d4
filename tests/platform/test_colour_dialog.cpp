// The colour dialog as the desktop opens it: on black, custom colours black, every time.
#include "platform/NullDesktop.h"

#include <QApplication>
#include <QColorDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace inkvane;

namespace {

// What the dialog showed when it opened.
struct Opening {
    QColor current;
    QList<QColor> customColours;
};

// Opens the dialog through the desktop; once it shows, records it and lets `act` close it.
std::optional<QColor> openDialog(Desktop &desktop, QWidget &owner, Opening &seen,
                                 const std::function<void(QColorDialog &)> &act)
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        seen.current = dialog->currentColor();
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            seen.customColours << QColorDialog::customColor(i);
        act(*dialog);
    });
    poll.start();
    // A dialog that never shows must not hang the test.
    QTimer::singleShot(5000, [] {
        if (auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    return desktop.chooseColor(&owner);
}

void confirm(QColorDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Return); }

} // namespace

class ColourDialogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensOnBlackEveryTime_data();
    void opensOnBlackEveryTime();
};

void ColourDialogTest::opensOnBlackEveryTime_data()
{
    // What the user did in an earlier opening, before the one that is checked.
    QTest::addColumn<QString>("before");
    QTest::newRow("first opening") << QString();
    QTest::newRow("after red was chosen") << "red";
    QTest::newRow("after a custom colour was set") << "custom";
    QTest::newRow("after a cancel on red") << "cancel";
}

void ColourDialogTest::opensOnBlackEveryTime()
{
    QFETCH(QString, before);
    NullDesktop desktop;
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    Opening earlier;
    if (before == QLatin1String("red")) {
        const auto chosen = openDialog(desktop, owner, earlier, [](QColorDialog &dialog) {
            dialog.setCurrentColor(Qt::red);
            confirm(dialog);
        });
        QCOMPARE(chosen, std::optional<QColor>(QColor(Qt::red)));
    } else if (before == QLatin1String("custom")) {
        openDialog(desktop, owner, earlier, [](QColorDialog &dialog) {
            QColorDialog::setCustomColor(3, Qt::green);
            dialog.reject();
        });
    } else if (before == QLatin1String("cancel")) {
        const auto chosen = openDialog(desktop, owner, earlier, [](QColorDialog &dialog) {
            dialog.setCurrentColor(Qt::red);
            dialog.reject();
        });
        QCOMPARE(chosen, std::nullopt);
    }

    // Confirmed at once, the dialog gives the black it opened on.
    Opening seen;
    const auto chosen = openDialog(desktop, owner, seen, confirm);
    QVERIFY2(seen.current.isValid(), "the colour dialog did not show");
    QCOMPARE(seen.current, QColor(Qt::black));
    QCOMPARE(seen.customColours, QList<QColor>(QColorDialog::customCount(), QColor(Qt::black)));
    QCOMPARE(chosen, std::optional<QColor>(QColor(Qt::black)));
}

QTEST_MAIN(ColourDialogTest)
#include "test_colour_dialog.moc"
