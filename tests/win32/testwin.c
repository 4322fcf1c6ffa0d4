/* A conversation window of the tests: a top-level window with an edit control
 * that logs the keys it receives and, on Ctrl+V, saves what the clipboard holds
 * as CF_BITMAP, CF_DIB and the registered "PNG" format.
 *
 *   inkvane_testwin_win32.exe [--title T] [--rect X,Y,W,H] [--log FILE] [--paste PREFIX]
 *                             [--read-delay MS] [--watch 1]
 *
 * The log (UTF-8, one line each): "hwnd 0x..." once the window is shown, then
 * "down XX" and "up XX" with each key's virtual-key code in hex, and after a
 * Ctrl+V "pasted bitmap=B dib=D png=P" (1 where the format was there and saved
 * as PREFIX-bitmap.bmp, PREFIX-dib.bmp, PREFIX.png). --read-delay reads the
 * clipboard that long after the Ctrl+V instead of at once; --watch reads it
 * (and logs "pasted ...") whenever it changes, as a clipboard tool does.
 * Arguments are read through the wide API, so a Chinese title arrives whatever
 * the ANSI code page. */
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static FILE *logFile;
static const wchar_t *pastePrefix;
static WNDPROC editProc;
static HWND edit;
static UINT readDelayMs;
#define READ_TIMER 1

static void logLine(const char *format, ...)
{
    if (!logFile)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(logFile, format, args);
    va_end(args);
    fputc('\n', logFile);
    fflush(logFile);
}

static FILE *openWithSuffix(const wchar_t *suffix)
{
    wchar_t path[MAX_PATH * 2];
    if (_snwprintf(path, sizeof path / sizeof path[0], L"%ls%ls", pastePrefix, suffix) < 0)
        return NULL;
    path[sizeof path / sizeof path[0] - 1] = 0;
    return _wfopen(path, L"wb");
}

/* A BMP file of a packed DIB (header, masks or colours, pixels). */
static int saveDib(const wchar_t *suffix, const BYTE *dib, SIZE_T size)
{
    if (size < sizeof(BITMAPINFOHEADER))
        return 0;
    const BITMAPINFOHEADER *h = (const BITMAPINFOHEADER *)dib;
    DWORD extra = 0;
    if (h->biSize == sizeof(BITMAPINFOHEADER) && h->biCompression == BI_BITFIELDS)
        extra = 3 * sizeof(DWORD);
    DWORD colours = h->biClrUsed;
    if (colours == 0 && h->biBitCount <= 8)
        colours = 1u << h->biBitCount;
    BITMAPFILEHEADER file = {0};
    file.bfType = 0x4D42;
    file.bfSize = (DWORD)(sizeof file + size);
    file.bfOffBits = (DWORD)(sizeof file + h->biSize + extra + colours * sizeof(RGBQUAD));
    FILE *out = openWithSuffix(suffix);
    if (!out)
        return 0;
    const int ok = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(dib, size, 1, out) == 1;
    return fclose(out) == 0 && ok;
}

/* CF_BITMAP, as a program that takes the device-dependent bitmap sees it, as 32-bit BMP. */
static int saveBitmap(HBITMAP bitmap)
{
    BITMAP info;
    if (!GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return 0;
    const SIZE_T pixels = (SIZE_T)info.bmWidth * (SIZE_T)info.bmHeight * 4;
    BYTE *dib = calloc(1, sizeof(BITMAPINFOHEADER) + pixels);
    if (!dib)
        return 0;
    BITMAPINFOHEADER *h = (BITMAPINFOHEADER *)dib;
    h->biSize = sizeof *h;
    h->biWidth = info.bmWidth;
    h->biHeight = info.bmHeight;
    h->biPlanes = 1;
    h->biBitCount = 32;
    h->biCompression = BI_RGB;
    HDC dc = GetDC(NULL);
    const int lines = GetDIBits(dc, bitmap, 0, (UINT)info.bmHeight, dib + sizeof *h, (BITMAPINFO *)h, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    const int ok = lines == info.bmHeight && saveDib(L"-bitmap.bmp", dib, sizeof *h + pixels);
    free(dib);
    return ok;
}

static int saveGlobal(UINT format, int asDib)
{
    HANDLE data = GetClipboardData(format);
    if (!data)
        return 0;
    const SIZE_T size = GlobalSize(data);
    const BYTE *bytes = GlobalLock(data);
    if (!bytes)
        return 0;
    int ok = 0;
    if (asDib) {
        ok = saveDib(L"-dib.bmp", bytes, size);
    } else {
        FILE *out = openWithSuffix(L".png");
        if (out) {
            ok = fwrite(bytes, size, 1, out) == 1;
            ok = fclose(out) == 0 && ok;
        }
    }
    GlobalUnlock(data);
    return ok;
}

static void savePaste(HWND owner)
{
    int bitmap = 0, dib = 0, png = 0;
    /* The clipboard may be busy for a moment while its owner renders. */
    for (int attempt = 0; attempt < 50 && !OpenClipboard(owner); ++attempt)
        Sleep(20);
    HBITMAP handle = (HBITMAP)GetClipboardData(CF_BITMAP);
    if (handle)
        bitmap = saveBitmap(handle);
    dib = saveGlobal(CF_DIB, 1);
    png = saveGlobal(RegisterClipboardFormatW(L"PNG"), 0);
    CloseClipboard();
    logLine("pasted bitmap=%d dib=%d png=%d", bitmap, dib, png);
}

static LRESULT CALLBACK editHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        logLine("down %02X", (unsigned)wParam);
        if (wParam == 'V' && (GetKeyState(VK_CONTROL) & 0x8000) && pastePrefix) {
            if (readDelayMs)
                SetTimer(GetParent(window), READ_TIMER, readDelayMs, NULL);
            else
                savePaste(window);
        }
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        logLine("up %02X", (unsigned)wParam);
        break;
    default:
        break;
    }
    return CallWindowProcW(editProc, window, message, wParam, lParam);
}

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        MoveWindow(edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        SetFocus(edit);
        return 0;
    case WM_TIMER:
        if (wParam == READ_TIMER) {
            KillTimer(window, READ_TIMER);
            savePaste(window);
        }
        return 0;
    case WM_CLIPBOARDUPDATE:
        if (pastePrefix)
            savePaste(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    (void)previous;
    (void)commandLine;
    (void)show;
    const wchar_t *title = L"\u4e0e \u597d\u53cb \u804a\u5929\u4e2d";
    int x = 100, y = 100, w = 400, h = 300;
    int watch = 0;
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i + 1 < argc; i += 2) {
        if (!wcscmp(argv[i], L"--title"))
            title = argv[i + 1];
        else if (!wcscmp(argv[i], L"--rect"))
            swscanf(argv[i + 1], L"%d,%d,%d,%d", &x, &y, &w, &h);
        else if (!wcscmp(argv[i], L"--log"))
            logFile = _wfopen(argv[i + 1], L"w");
        else if (!wcscmp(argv[i], L"--paste"))
            pastePrefix = argv[i + 1];
        else if (!wcscmp(argv[i], L"--read-delay"))
            readDelayMs = (UINT)_wtoi(argv[i + 1]);
        else if (!wcscmp(argv[i], L"--watch"))
            watch = _wtoi(argv[i + 1]);
    }

    WNDCLASSW wc = {0};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = L"InkvaneTestConversation";
    if (!RegisterClassW(&wc))
        return 1;
    HWND window = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, x, y, w, h, NULL, NULL, instance, NULL);
    if (!window)
        return 1;
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 0, 0,
                           w, h, window, NULL, instance, NULL);
    editProc = (WNDPROC)SetWindowLongPtrW(edit, GWLP_WNDPROC, (LONG_PTR)editHook);
    if (watch)
        AddClipboardFormatListener(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetFocus(edit);
    logLine("hwnd 0x%llx", (unsigned long long)(ULONG_PTR)window);

    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (logFile)
        fclose(logFile);
    LocalFree(argv);
    return 0;
}
