// Finds a window's control by its object name, failing the test when it is missing.
#pragma once

#include <QObject>
#include <QString>
#include <QTest>

namespace inkvane::test {

template <typename T>
T *control(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        QTest::qFail(qPrintable(QStringLiteral("no control named %1").arg(QLatin1String(name))), __FILE__, __LINE__);
    return found;
}

} // namespace inkvane::test
