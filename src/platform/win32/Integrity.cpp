/*
 * Compares the integrity level of this process with that of a window's owner. The path runs from
 * window to process id, process handle, token and finally the level. A failure at any step yields
 * an empty result, which keysWouldReach() turns into a no.
 */
#include "Integrity.h"

#include <memory>
#include <vector>

namespace inkvane::win32 {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::optional<DWORD> integrityOfToken(HANDLE token)
{
    DWORD size = 0;
    // This call is expected to fail: without a buffer it only reports the size needed.
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size < sizeof(TOKEN_MANDATORY_LABEL))
        return std::nullopt;
    // The SID that the label points to lies in this same buffer, so the buffer must outlive the
    // reading of the level.
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size))
        return std::nullopt;
    const auto *label = reinterpret_cast<const TOKEN_MANDATORY_LABEL *>(buffer.data());
    PSID sid = label->Label.Sid;
    if (!sid || !IsValidSid(sid))
        return std::nullopt;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0)
        return std::nullopt;
    // The level is the last part of the SID: S-1-16-8192 gives 8192.
    return *GetSidSubAuthority(sid, count - 1);
}

std::optional<DWORD> integrityOfProcess(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::nullopt;
    const OwnedHandle owned(token);
    return integrityOfToken(token);
}

} // namespace

std::optional<DWORD> integrityOfWindow(HWND window)
{
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(window, &processId) || processId == 0)
        return std::nullopt;
    if (processId == GetCurrentProcessId())
        return integrityOfThisProcess();
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return std::nullopt;
    const OwnedHandle owned(process);
    return integrityOfProcess(process);
}

std::optional<DWORD> integrityOfThisProcess()
{
    // GetCurrentProcess() returns a pseudo handle that needs no closing, hence no OwnedHandle.
    return integrityOfProcess(GetCurrentProcess());
}

bool keysWouldReach(HWND window)
{
    const std::optional<DWORD> own = integrityOfThisProcess();
    const std::optional<DWORD> target = integrityOfWindow(window);
    // Equal levels pass; a target at 12288 is out of reach from 8192.
    return own && target && *target <= *own;
}

} // namespace inkvane::win32
