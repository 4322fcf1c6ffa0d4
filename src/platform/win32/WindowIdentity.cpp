/*
 * Packs a window handle and its creating thread into one id, and unpacks it again with a check
 * that the same window still stands.
 */
#include "WindowIdentity.h"

#include <cstdint>

namespace inkvane::win32 {

namespace {

std::uint32_t threadPart(WindowId window) { return static_cast<std::uint32_t>(window >> 32); }

} // namespace

WindowId windowIdOf(HWND window)
{
    if (!window)
        return 0;
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
    // Thread 0x1A2C with handle 0x00050B3E gives 0x00001A2C00050B3E.
    return (static_cast<WindowId>(thread) << 32) | handle;
}

HWND handleOf(WindowId window)
{
    // Window handles are 32-bit values, sign-extended in a 64-bit process.
    const auto handle = static_cast<std::int32_t>(static_cast<std::uint32_t>(window));
    // Handle 0xFFFF0010 becomes 0xFFFFFFFFFFFF0010 in a 64-bit process; zero extension would name
    // a different pointer value.
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle));
}

HWND liveHandle(WindowId window)
{
    const HWND handle = handleOf(window);
    if (!handle || !IsWindow(handle))
        return nullptr;
    const std::uint32_t thread = threadPart(window);
    if (thread != 0 && GetWindowThreadProcessId(handle, nullptr) != thread)
        return nullptr;
    return handle;
}

} // namespace inkvane::win32
