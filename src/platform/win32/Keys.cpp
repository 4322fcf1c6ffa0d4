/*
 * Builds the input events for a key string and checks for held modifiers. It sends nothing itself:
 * the caller gets the whole sequence to insert in one go.
 */
#include "Keys.h"

#include <array>

namespace inkvane::win32 {

namespace {

INPUT keyEvent(WORD virtualKey, bool release)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    // Programs that look at the scan code see the key's usual one.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Control goes down first and comes up last, so that it covers the key. Ctrl+Enter gives four
// events, plain Enter two, and each press has its release, leaving no key stuck.
void chord(std::vector<INPUT> &events, bool withControl, WORD virtualKey)
{
    if (withControl)
        events.push_back(keyEvent(VK_CONTROL, false));
    events.push_back(keyEvent(virtualKey, false));
    events.push_back(keyEvent(virtualKey, true));
    if (withControl)
        events.push_back(keyEvent(VK_CONTROL, true));
}

} // namespace

std::vector<INPUT> keyEventsFor(KeyString keys)
{
    std::vector<INPUT> events;
    switch (keys) {
    case KeyString::CtrlV:
        chord(events, true, 'V');
        break;
    case KeyString::Enter:
        chord(events, false, VK_RETURN);
        break;
    case KeyString::CtrlEnter:
        chord(events, true, VK_RETURN);
        break;
    }
    return events;
}

bool modifierKeyHeld()
{
    constexpr std::array<int, 5> modifiers = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN};
    for (const int key : modifiers) {
        // The high bit means the key is down now; the other bits are masked out.
        if (GetAsyncKeyState(key) & 0x8000)
            return true;
    }
    return false;
}

} // namespace inkvane::win32
