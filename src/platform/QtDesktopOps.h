// The desktop operations that Qt does on every platform: colour dialog, web address, clipboard.
#pragma once

#include "Desktop.h"

namespace inkvane {

// The base of every backend: the operations written once on Qt.
class QtDesktopOps : public Desktop {
public:
    std::optional<QColor> chooseColor(QWidget *owner) override;
    bool openUrl(const QUrl &address) override;
    void clearClipboard() override;
    bool putImageOnClipboard(const QImage &image, const QByteArray &png) override;
};

} // namespace inkvane
