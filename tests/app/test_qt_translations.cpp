// Qt's own dialogs in the user's language: the translations the program loads (on Windows, those its package carries).
#include "app/QtTranslations.h"

#include <QApplication>
#include <QColorDialog>
#include <QTest>
#include <QTranslator>

using namespace inkvane;

class QtTranslationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourDialogFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh_CN") << "zh_CN" << "选择颜色";
        QTest::newRow("zh_TW") << "zh_TW" << "選擇顏色";
        QTest::newRow("de_DE") << "de_DE" << "Farbauswahl";
    }
    void colourDialogFollowsTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, title);
        // On Windows the folder beside the test program has none; the package's come from here.
        const QString folder = qEnvironmentVariable("INKVANE_QT_TRANSLATIONS", qtTranslationsFolder());
        QTranslator translator;
        QVERIFY2(loadQtTranslations(translator, QLocale(locale), folder),
                 qPrintable(QStringLiteral("no Qt translation for %1 in %2").arg(locale, folder)));
        QVERIFY(QApplication::installTranslator(&translator));
        QCOMPARE(QColorDialog().windowTitle(), title);
        QApplication::removeTranslator(&translator);
        QCOMPARE(QColorDialog().windowTitle(), QStringLiteral("Select Color"));
    }
};

QTEST_MAIN(QtTranslationsTest)
#include "test_qt_translations.moc"
