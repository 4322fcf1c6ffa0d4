/*
 * Picks the platform's folder of Qt translations and loads the matching one into the caller's
 * translator, which the caller then installs.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace inkvane {

QString qtTranslationsFolder()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

bool loadQtTranslations(QTranslator &translator, const QLocale &locale, const QString &folder)
{
    // For a German (Austria) locale this tries qtbase_de_AT.qm before qtbase_de.qm.
    return translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder);
}

} // namespace inkvane
