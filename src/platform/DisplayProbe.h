// Tells whether the X display can be reached, and turns Qt's failure to reach it into one clear line.
#pragma once

#include <string>
#include <thread>

namespace inkvane {

// True when DISPLAY names something to connect to; otherwise false with a
// one-line reason. Opens no connection.
bool displayIsNamed(std::string &reason);

// True when DISPLAY names an X server that accepts a connection; otherwise
// false with a one-line reason.
bool canReachXDisplay(std::string &reason);

// Made once, to live while the QApplication is made. It looks for the X display on a
// thread of its own meanwhile, so that the start does not wait for it; when the
// display cannot be reached, the program ends at once with status 1 and one
// line on stderr, "inkvane: " and the reason, whatever Qt has got to. Qt's
// messages meanwhile are held back and passed on when it ends, so that a
// failure to reach the display shows that line alone.
class DisplayStartGuard {
public:
    DisplayStartGuard();
    ~DisplayStartGuard();
    DisplayStartGuard(const DisplayStartGuard &) = delete;
    DisplayStartGuard &operator=(const DisplayStartGuard &) = delete;

private:
    std::thread m_probe;
};

} // namespace inkvane
