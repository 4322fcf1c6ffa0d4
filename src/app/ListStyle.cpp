#include "ListStyle.h"

#include <QApplication>
#include <QPointer>
#include <QStyleOption>

namespace inkvane {

namespace {

// The lists are 20 pixels high and as narrow as 41: the arrow gets 13 pixels,
// the frame 2 on every side, and the entry all that is left.
constexpr int arrowWidth = 13;
constexpr int frame = 2;

} // namespace

QRect ListStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                                const QWidget *widget) const
{
    if (control == CC_ComboBox && option) {
        const QRect box = option->rect;
        if (part == SC_ComboBoxArrow) {
            const QRect arrow(box.right() - frame - arrowWidth + 1, box.top() + frame, arrowWidth,
                              box.height() - 2 * frame);
            return visualRect(option->direction, box, arrow);
        }
        if (part == SC_ComboBoxEditField) {
            const QRect field(box.left() + frame, box.top() + frame, box.width() - 2 * frame - arrowWidth,
                              box.height() - 2 * frame);
            return visualRect(option->direction, box, field);
        }
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
}

ListStyle *ListStyle::instance()
{
    // Made again for a new application (the tests make more than one in a process).
    static QPointer<ListStyle> style;
    if (!style) {
        style = new ListStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace inkvane
