// The desktop operations by which the program reaches other applications' windows, the clipboard and the keyboard.
#pragma once

#include "MonitorArea.h"
#include "WindowId.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace inkvane {

// The key strings the program types: "^v", "{enter}" and "^{enter}".
enum class KeyString { CtrlV, Enter, CtrlEnter };

// What became of the picture offered last on the clipboard, as the program of one window sees it.
enum class ClipboardPicture {
    Refused,   // the clipboard is not ours with it, or its PNG could not be made
    Waiting,   // on the clipboard; that program has not read it to the end yet
    Read,      // that program has read it to the end
    TakenOver, // another program took the clipboard before that program read it
};

// One backend of the desktop. Window geometry is in Qt's logical pixels, as
// QRectF/QPointF so that no device pixel is lost at fractional scales.
// Every call on a foreign window may find that window gone: it then fails
// cleanly (an empty optional or false), never with an error line or a crash.
class Desktop {
public:
    virtual ~Desktop() = default;

    // The window the user works in; 0 when there is none; empty when the query failed.
    virtual std::optional<WindowId> foregroundWindow() = 0;
    // The first 255 bytes of the window's UTF-8 title, an incomplete character at the
    // cut dropped; empty when the title cannot be read (a window without a title gives "").
    virtual std::optional<QString> windowTitle(WindowId window) = 0;
    // The names of the window's class: on X11 the WM_CLASS instance and class
    // names, on Windows the window class name; none when it has no class;
    // empty when the window is gone.
    virtual std::optional<QStringList> windowClassNames(WindowId window) = 0;
    // The window's outer rectangle, frame included; empty when the window is gone.
    virtual std::optional<QRectF> windowRect(WindowId window) = 0;
    virtual bool windowExists(WindowId window) = 0;
    // Puts the outer top-left corner of the window (frame included) on the point;
    // the window keeps its size, stacking and activation.
    virtual bool moveWindowFrame(WindowId window, QPointF topLeft) = 0;
    // Puts the window above the sibling in the stacking order, activating
    // neither; false when either is gone or the desktop cannot do it so.
    virtual bool stackAbove(WindowId window, WindowId sibling) = 0;
    // Every monitor with its work area; empty when they are not known.
    virtual std::vector<MonitorArea> monitorAreas() = 0;

    // The top-level windows on the screen of the window's own program: those of the
    // same process (or, where no process can be told, the same connection) and those
    // transient for the window; the window itself among them. Empty when the window
    // is gone or nothing can be told.
    virtual std::vector<WindowId> programWindows(WindowId window) = 0;

    // Raises the window and asks for its activation; false when the window is gone.
    // The window is never left "above" other windows.
    virtual bool requestActivation(WindowId window) = 0;
    // True when the window is the active window and the input focus is inside it.
    virtual bool isActiveWindow(WindowId window) = 0;
    // True while the user holds Shift, Control, Alt or Super.
    virtual bool modifiersHeld() = 0;
    // Types the keys, but only when the target is the active window with the input
    // focus at the moment of typing; false (and nothing typed) otherwise. Does not
    // wait for the keys to be processed.
    virtual bool typeKeysInto(WindowId target, KeyString keys) = 0;

    // A colour chosen in the colour dialog, modal to the owner; empty when cancelled.
    virtual std::optional<QColor> chooseColor(QWidget *owner) = 0;
    // Opens an http or https address in the default browser; false for anything else.
    virtual bool openUrl(const QUrl &address) = 0;
    virtual void clearClipboard() = 0;
    // Puts the image on the clipboard, offered also as the given PNG bytes;
    // true when the program then owns the clipboard with that image.
    virtual bool putImageOnClipboard(const QImage &image, const QByteArray &png) = 0;

    // Takes the clipboard for the picture at once; its PNG follows through
    // providePicturePng, and a program that asks for it meanwhile is answered
    // then. False when the clipboard could not be taken.
    virtual bool offerPicture(const QImage &picture) = 0;
    // The PNG of the picture offered last; empty when it could not be made.
    virtual void providePicturePng(const QByteArray &png) = 0;
    // What became of the offered picture, for the program of the given window.
    virtual ClipboardPicture clipboardPicture(WindowId reader) = 0;
    // Called from the event loop whenever clipboardPicture may say something new;
    // replaces the one set before (an empty function sets none).
    virtual void setClipboardWatcher(std::function<void()> changed) = 0;
};

} // namespace inkvane
