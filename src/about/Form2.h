// The About window: name, version, freeware notice, the maker's web page link and OK; it keeps its own state.
#pragma once

#include "platform/Desktop.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace inkvane {

class Form2 final : public QWidget {
    Q_OBJECT
public:
    explicit Form2(Desktop &desktop);

    // Event handlers.
    void Label4_MouseMove();
    void Form_MouseMove();
    void Label4_Click();
    void Command1_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void setLinkLook(const QColor &colour, bool underline);

    // The hot spot of the hand pointer: the tip of its index finger.
    static constexpr int handHotSpotX = 6;
    static constexpr int handHotSpotY = 0;

    Desktop &m_desktop;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *Command1 = nullptr;
    QLabel *Picture1 = nullptr;
};

} // namespace inkvane
