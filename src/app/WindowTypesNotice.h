// Tells the user in a small message box, once the main window first shows, why window types of the settings file were not used.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace inkvane {

// The box's object name, by which it can be found among the top-level widgets.
inline constexpr char windowTypesNoticeName[] = "windowTypesNotice";

// Once the main window has first shown, opens a modeless box over it naming the
// file and listing the problems (each naming the file and the line). Nothing
// for no problems. The program goes on meanwhile with what could be used.
void noticeWindowTypeProblems(QWidget &mainWindow, const QStringList &problems);

// The box's texts: a heading in Chinese and English, then the problems as the file's reader gave them.
QString windowTypesNoticeText();
QString windowTypesNoticeDetails(const QStringList &problems);

} // namespace inkvane
