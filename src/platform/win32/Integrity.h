// Whether keys typed by the program would reach a window: the integrity levels of Windows.
#pragma once

#include <windows.h>

#include <optional>

namespace inkvane::win32 {

// The mandatory integrity level of the process that owns the window (a
// SECURITY_MANDATORY_*_RID value); empty when it cannot be read.
std::optional<DWORD> integrityOfWindow(HWND window);
std::optional<DWORD> integrityOfThisProcess();

// User Interface Privilege Isolation drops, without any error, the input that a
// process sends to a window of a process with a higher integrity level (a
// messenger started "as administrator", say): SendInput still reports every key
// as inserted. So the level is compared before typing, and a target whose level
// is higher, or cannot be read (Windows refuses a medium process even the query
// on an elevated one), gets no keys.
bool keysWouldReach(HWND window);

} // namespace inkvane::win32
