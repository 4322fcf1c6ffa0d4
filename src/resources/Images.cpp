#include "Images.h"

// The images are compiled in as XPM data: making them reads no file and needs
// no image-format plugin.
#include "eraser.xpm"
#include "hand.xpm"
#include "inkvane-128.xpm"
#include "inkvane-16.xpm"
#include "inkvane-32.xpm"
#include "inkvane-48.xpm"
#include "inkvane-64.xpm"
#include "pen.xpm"

namespace inkvane {

QIcon pencilIcon()
{
    QIcon icon;
    for (const char *const *image : {inkvane_icon_16, inkvane_icon_32, inkvane_icon_48, inkvane_icon_64, inkvane_icon_128})
        icon.addPixmap(QPixmap(image));
    return icon;
}

QPixmap penCursorImage()
{
    return QPixmap(pen_cursor);
}

QPixmap eraserCursorImage()
{
    return QPixmap(eraser_cursor);
}

QPixmap handPointerImage()
{
    return QPixmap(hand_pointer);
}

} // namespace inkvane
