#include "CompoundText.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#include <cstring>
#include <string>

namespace inkvane::x11 {

namespace {

bool isUtf8Locale(const char *name)
{
    if (!name)
        return false;
    const std::string n(name);
    return n.find("UTF-8") != std::string::npos || n.find("utf8") != std::string::npos
        || n.find("utf-8") != std::string::npos || n.find("UTF8") != std::string::npos;
}

// Puts LC_CTYPE on a UTF-8 locale while it lives, unless it already is one.
class Utf8CType {
public:
    Utf8CType()
    {
        const char *current = std::setlocale(LC_CTYPE, nullptr);
        if (isUtf8Locale(current))
            return;
        m_saved = current ? current : "C";
        m_switched = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    }
    ~Utf8CType()
    {
        if (m_switched)
            std::setlocale(LC_CTYPE, m_saved.c_str());
    }
    Utf8CType(const Utf8CType &) = delete;
    Utf8CType &operator=(const Utf8CType &) = delete;

private:
    std::string m_saved;
    bool m_switched = false;
};

} // namespace

std::optional<QByteArray> compoundTextToUtf8(Display *display, QByteArrayView bytes)
{
    if (!display)
        return std::nullopt;
    if (bytes.isEmpty())
        return QByteArray();
    const Utf8CType locale;

    // Xlib reads the value as a C string list and wants a writable buffer.
    QByteArray value(bytes.data(), bytes.size());
    XTextProperty property;
    property.value = reinterpret_cast<unsigned char *>(value.data());
    property.encoding = XInternAtom(display, "COMPOUND_TEXT", False);
    property.format = 8;
    property.nitems = static_cast<unsigned long>(value.size());

    char **list = nullptr;
    int count = 0;
    // A positive result counts characters that had no conversion and were replaced.
    const int status = Xutf8TextPropertyToTextList(display, &property, &list, &count);
    if (status < 0 || !list)
        return std::nullopt;
    QByteArray utf8 = count > 0 && list[0] ? QByteArray(list[0], static_cast<qsizetype>(std::strlen(list[0])))
                                           : QByteArray();
    XFreeStringList(list);
    return utf8;
}

} // namespace inkvane::x11
