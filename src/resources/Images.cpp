#include "Images.h"

#include <QString>

// The resources live in the static core library, so they are registered by name.
static void ensureResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(inkvane);
        return true;
    }();
    (void)loaded;
}

namespace inkvane {

QIcon pencilIcon()
{
    ensureResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/inkvane/inkvane-%1.xpm").arg(size), QSize(size, size));
    return icon;
}

QPixmap penCursorImage()
{
    ensureResources();
    return QPixmap(QStringLiteral(":/inkvane/pen.xpm"));
}

QPixmap eraserCursorImage()
{
    ensureResources();
    return QPixmap(QStringLiteral(":/inkvane/eraser.xpm"));
}

QPixmap handPointerImage()
{
    ensureResources();
    return QPixmap(QStringLiteral(":/inkvane/hand.xpm"));
}

} // namespace inkvane
