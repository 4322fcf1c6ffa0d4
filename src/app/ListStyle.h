// The drawing of the toolbar's drop-down lists: a narrow arrow, so the selected entry shows whole.
#pragma once

#include <QProxyStyle>

namespace inkvane {

// The application's style with a narrower arrow and thinner margins for
// drop-down lists; everything else is drawn as the application's style draws it.
class ListStyle final : public QProxyStyle {
    Q_OBJECT
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override;

    // The one instance, living as long as the application; widgets do not own their style.
    static ListStyle *instance();

private:
    ListStyle() = default;
};

} // namespace inkvane
