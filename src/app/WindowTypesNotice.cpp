#include "WindowTypesNotice.h"

#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace inkvane {

namespace {

// Waits on the main window for its first show, then opens the box once.
class FirstShow final : public QObject {
public:
    FirstShow(QWidget &window, const QStringList &problems)
        : QObject(&window)
        , m_window(window)
        , m_problems(problems)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Show) {
            m_window.removeEventFilter(this);
            // After the show has been handled, so the box comes up over the window.
            QTimer::singleShot(0, &m_window, [window = &m_window, problems = m_problems] {
                auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Inkvane"),
                                            windowTypesNoticeText(), QMessageBox::Ok, window);
                box->setObjectName(QLatin1String(windowTypesNoticeName));
                box->setInformativeText(windowTypesNoticeDetails(problems));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::NonModal);
                box->show();
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget &m_window;
    QStringList m_problems;
};

} // namespace

QString windowTypesNoticeText()
{
    return QStringLiteral("窗口类型文件中有错误，未能使用其中的全部窗口类型；内置的窗口类型照常可用。\n"
                          "The window types file has errors, so not all of its window types are used; "
                          "the built-in window types work as ever.");
}

QString windowTypesNoticeDetails(const QStringList &problems)
{
    QStringList lines;
    for (const QString &problem : problems) {
        // The reader's lines begin with the program's name, as on stderr; the box says it in its title.
        lines << (problem.startsWith(QLatin1String("inkvane: ")) ? problem.mid(9) : problem);
    }
    return lines.join(QLatin1Char('\n'));
}

void noticeWindowTypeProblems(QWidget &mainWindow, const QStringList &problems)
{
    if (!problems.isEmpty())
        new FirstShow(mainWindow, problems);
}

} // namespace inkvane
