// The program's images, compiled in: the window icon and the pointer images.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace inkvane {

// The pencil in every size the program holds (16, 32, 48, 64 and 128 px).
QIcon pencilIcon();
QPixmap penCursorImage();
QPixmap eraserCursorImage();
QPixmap handPointerImage();

} // namespace inkvane
