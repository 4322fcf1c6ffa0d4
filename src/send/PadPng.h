// The PNG of a pad picture: a palette PNG when the picture has few colours, fast deflate.
#pragma once

#include <QByteArray>
#include <QImage>

namespace inkvane {

// The exact pixels of the picture as PNG bytes; empty when the encoding failed.
QByteArray encodePadPng(const QImage &picture);

} // namespace inkvane
