// Qt's own texts (the colour dialog's) in the user's language, from Qt's translations where they are installed.
#pragma once

#include <QLocale>
#include <QString>

class QTranslator;

namespace inkvane {

// Where Qt's translations are: Qt's own folder on Linux (qt6-translations-l10n);
// on Windows the folder "translations" beside the program, where its package puts them.
QString qtTranslationsFolder();

// Loads Qt's translation ("qtbase") for the locale's languages from the folder;
// true when one was found.
bool loadQtTranslations(QTranslator &translator, const QLocale &locale = QLocale(),
                        const QString &folder = qtTranslationsFolder());

} // namespace inkvane
