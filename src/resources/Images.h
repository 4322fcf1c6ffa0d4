// The program's images from its resources: the window icon and the pointer images.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace inkvane {

QIcon windowIcon();
QPixmap penCursorImage();
QPixmap eraserCursorImage();
QPixmap handPointerImage();

} // namespace inkvane
