/*
 * Starts test windows in child processes and looks at or changes the X server over a separate xcb
 * connection, with helpers for log files, stderr and pictures. TestWindow learns its window's id
 * from the child's standard output, while WineWindow follows its child through a log file that it
 * polls. XProbe takes such ids and works on one shared connection and root window. Xlib-style
 * buffering matters there: requests wait in xcb's output buffer until a flush or a reply, so many
 * methods end with a round trip to have the server act before they return. A keysym must be moved
 * before it can be restored, and the two steps share m_moved.
 */
#include "X11TestKit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace inkvane::test {

// With the variable unset the program name is empty, the process does not start and id() stays 0.
TestWindow::TestWindow(const QStringList &arguments) : TestWindow(qEnvironmentVariable("INKVANE_TESTWIN"), arguments) {}

QString gtkClient()
{
    return qEnvironmentVariable("INKVANE_GTKCLIENT");
}

TestWindow::TestWindow(const QString &program, const QStringList &arguments)
{
    // Only stderr is passed through to the test's own; stdout stays readable here because the
    // window id arrives on it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(5000))
        return;
    // Output is gathered until a newline, since the id may arrive in parts. Up to 150 waits of 100
    // ms allow about 15 s in all.
    QByteArray line;
    // A GTK client in Python takes longer to come up than the C window.
    for (int i = 0; i < 150 && !line.contains('\n'); ++i) {
        // A false return means either 100 ms without output or the end of the process. The state
        // tells them apart, so a slow client gets another round and a dead one ends the loop.
        if (!m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running)
            break;
        line += m_process.readAllStandardOutput();
    }
    // All the output read must form one decimal number: "4194307" and a newline gives 4194307.
    // Anything else, or no output, parses to 0.
    m_id = line.trimmed().toULongLong();
}

TestWindow::~TestWindow()
{
    kill();
}

void TestWindow::kill()
{
    // Makes a repeated call harmless, as when a test calls kill() and the destructor follows.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The polite request comes first, so the client can leave its event loop; after 5 s without an
    // exit it is ended by force. Each wait also lets QProcess collect the finished child.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString onDriveZ(const QString &path)
{
    // The replacement edits a string in place, so it works on a copy: /tmp/a.log becomes
    // Z:\tmp\a.log. The path should be absolute, as it is joined directly to the drive.
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

WineWindow::WineWindow(const QString &prefix, const QString &log, const QStringList &arguments) : m_log(log)
{
    // Setting a process environment replaces the inherited one entirely, so it starts from the
    // system's. Otherwise wine would lose variables such as PATH and DISPLAY.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The constructor does not wait for the start; shown() is what tells when the window is there.
    // The test's own arguments follow the log option.
    m_process.start(QStringLiteral("wine"),
                    QStringList{qEnvironmentVariable("INKVANE_WINE_TESTWIN"), QStringLiteral("--log"), onDriveZ(log)}
                        + arguments);
}

WineWindow::~WineWindow()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool WineWindow::shown(int timeoutMs) const
{
    // Rereads the whole log on every poll. A log not yet created reads as no lines, so it only
    // means waiting on. The event loop of the test keeps running meanwhile.
    return QTest::qWaitFor([this] { return !readLines(m_log).filter(QStringLiteral("hwnd ")).isEmpty(); },
                           timeoutMs);
}

QStringList WineWindow::keysAndReads() const
{
    QStringList events;
    // Written in text mode: lines end in CR LF.
    for (const QString &raw : readLines(m_log)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("down ")) || line.startsWith(QLatin1String("pasted ")))
            events << line;
    }
    return events;
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the piece after the last newline and blank lines too, so an index
    // in the list need not be a line number in the file.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList readEvents(const QString &path)
{
    QStringList events;
    for (const QString &line : readLines(path))
        events << line.section(QLatin1Char('\t'), 0, 0);
    return events;
}

XProbe::XProbe()
{
    int screen = 0;
    // A null display name means the one in DISPLAY, and xcb fills in the screen number that it
    // names.
    m_c = xcb_connect(nullptr, &screen);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
    // The screens can only be reached by stepping an iterator from the first: for ":0.1" screen is
    // 1 and one step leads to the second screen's root.
    for (; screen > 0; --screen)
        xcb_screen_next(&it);
    m_root = it.data->root;
}

XProbe::~XProbe()
{
    xcb_disconnect(m_c);
}

xcb_atom_t XProbe::atom(const char *name)
{
    // The 0 for only_if_exists makes the server create an unknown name, so XCB_NONE comes back
    // only when there is no reply. Nothing is cached: each call is a round trip.
    auto *r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

bool XProbe::managed(WindowId window)
{
    constexpr std::uint32_t normalState = 1; // ICCCM's NormalState
    const auto w = static_cast<xcb_window_t>(window);
    const xcb_atom_t wmState = atom("WM_STATE");
    // WM_STATE is both the property's name and its type. It holds the state and an icon window;
    // only the first value is checked, hence at least 4 bytes.
    auto *state = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, wmState, wmState, 0, 2), nullptr);
    const bool normal = state && xcb_get_property_value_length(state) >= 4
        && *static_cast<std::uint32_t *>(xcb_get_property_value(state)) == normalState;
    std::free(state);
    auto *extents = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, w, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    // The extents are four 32-bit numbers, left, right, top and bottom, so 16 bytes. A missing
    // property, or one of another type, has length 0 and fails the test.
    const bool framed = extents && xcb_get_property_value_length(extents) == 16;
    std::free(extents);
    return normal && framed;
}

// The timeout applies to each wait, not to the whole: two windows at 15000 ms may take 45 s,
// counting the last wait for the active window.
QString XProbe::settleNewWindows(const QList<WindowId> &windows, int timeoutMs)
{
    for (const WindowId window : windows) {
        if (!QTest::qWaitFor([&] { return managed(window); }, timeoutMs))
            return QStringLiteral("waited %1 ms for the window manager to take up window 0x%2 "
                                  "(WM_STATE NormalState and _NET_FRAME_EXTENTS)")
                .arg(timeoutMs)
                .arg(window, 0, 16);
    }
    // A window manager that focuses new windows does so for the last one mapped. One that
    // does not leaves the active window alone: then the wait ends with the active window
    // unchanged for a while, which is all there is to wait for.
    if (windows.isEmpty())
        return {};
    const WindowId last = windows.last();
    QElapsedTimer unchanged;
    unchanged.start();
    WindowId seen = activeWindow();
    // Ends at once when the last window is active, or else after more than 3 s without a change.
    // Each change restarts that clock, and timeoutMs must be longer than the 3 s for the quiet
    // period to count.
    const bool settled = QTest::qWaitFor(
        [&] {
            const WindowId now = activeWindow();
            if (now != seen) {
                seen = now;
                unchanged.restart();
            }
            return now == last || unchanged.elapsed() > 3000;
        },
        timeoutMs);
    if (!settled)
        return QStringLiteral("waited %1 ms for the active window to be window 0x%2 or to stay the same for 3 s; "
                              "it is 0x%3")
            .arg(timeoutMs)
            .arg(last, 0, 16)
            .arg(seen, 0, 16);
    return {};
}

// Climbs from parent to parent until the next step would be the root. For a client inside a frame
// it gives the frame, for an unframed window the window itself, and for the root the root, whose
// parent is XCB_NONE.
xcb_window_t XProbe::topLevelOf(xcb_window_t window)
{
    for (;;) {
        auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        // No reply means that the window does not exist, or went away during the climb.
        if (!tree)
            return XCB_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == m_root || parent == XCB_NONE)
            return window;
        window = parent;
    }
}

std::optional<QRect> XProbe::frameRect(WindowId window)
{
    const xcb_window_t top = topLevelOf(static_cast<xcb_window_t>(window));
    if (top == XCB_NONE)
        return std::nullopt;
    auto *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, top), nullptr);
    if (!g)
        return std::nullopt;
    // The position is relative to the root, as the window is its direct child, and already marks
    // the border's outer corner. The size leaves the border out: 800 wide with a border of 1 gives
    // 802.
    const QRect rect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return rect;
}

// Tells what the window manager has published on the root, which can differ from the server's
// input focus in focusWindow(). A missing or malformed property gives 0.
WindowId XProbe::activeWindow()
{
    auto *r = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    WindowId active = 0;
    if (r && xcb_get_property_value_length(r) == 4)
        active = *static_cast<xcb_window_t *>(xcb_get_property_value(r));
    std::free(r);
    return active;
}

WindowId XProbe::focusWindow()
{
    auto *r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
    // The answer need not be a window: the protocol uses 0 for no focus and 1 for a focus that
    // follows the pointer's root.
    const WindowId focus = r ? r->focus : 0;
    std::free(r);
    return focus;
}

QStringList XProbe::netWmState(WindowId window)
{
    QStringList names;
    auto *r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, static_cast<xcb_window_t>(window),
                                                           atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!r)
        return names;
    const auto *atoms = static_cast<xcb_atom_t *>(xcb_get_property_value(r));
    // The length is in bytes and an atom takes 4, so 12 bytes are three states. The request reads
    // at most 64 atoms.
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
        auto *n = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atoms[i]), nullptr);
        if (n) {
            // The name in the reply has no terminating zero, so its length must be passed along.
            names << QString::fromLatin1(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
            std::free(n);
        }
    }
    std::free(r);
    return names;
}

// Looks for the frame rather than the client, since only direct children of the root appear in its
// list. A larger index is nearer the top. A window that is gone has XCB_NONE as its top level,
// which matches no child.
int XProbe::stackingIndex(WindowId window)
{
    const xcb_window_t top = topLevelOf(static_cast<xcb_window_t>(window));
    auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
    if (!tree)
        return -1;
    int index = -1;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (children[i] == top)
            index = i;
    }
    std::free(tree);
    return index;
}

void XProbe::setFocus(WindowId window)
{
    xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window), XCB_CURRENT_TIME);
    // The focus itself is of no interest here. The server handles one connection's requests in
    // order, so this reply proves that those before it were processed. The same call ends many
    // methods below.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

void XProbe::fakeKey(xcb_keysym_t keysym, bool press)
{
    // The table is read anew for each key, so a mapping changed by moveKeysym() counts at once.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // Only the keycode is sent, without modifiers: a keysym in the shifted column needs Shift
    // pressed by the caller. A keysym on no key sends nothing.
    if (codes && codes[0] != XCB_NO_SYMBOL)
        xcb_test_fake_input(m_c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(codes);
    xcb_key_symbols_free(symbols);
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

void XProbe::fakeMotion(QPoint at)
{
    // The detail 0 makes the coordinates absolute; 1 would make them relative to the pointer. They
    // must fit into 16 bits.
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<std::int16_t>(at.x()),
                        static_cast<std::int16_t>(at.y()), 0);
    xcb_flush(m_c);
}

void XProbe::fakeButton(int button, bool press)
{
    xcb_test_fake_input(m_c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_c);
}

void XProbe::sync()
{
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

QList<int> XProbe::keysDown()
{
    QList<int> down;
    auto *r = xcb_query_keymap_reply(m_c, xcb_query_keymap(m_c), nullptr);
    if (!r)
        return down;
    for (int code = 0; code < 256; ++code) {
        // The reply is a bit map of 32 bytes, one bit per keycode: keycode 38 is bit 6 of byte 4.
        if (r->keys[code / 8] & (1u << (code % 8)))
            down << code;
    }
    std::free(r);
    return down;
}

WindowId XProbe::createChild(WindowId parent)
{
    const xcb_window_t child = xcb_generate_id(m_c);
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, child, static_cast<xcb_window_t>(parent), 5, 5, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(m_c, child);
    // The window must exist on the server before its id is given out, since a request from another
    // connection could otherwise overtake its creation.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    return child;
}

bool XProbe::grabKeyboard()
{
    // The asynchronous modes keep keyboard and pointer events flowing during the grab. If another
    // client holds the keyboard, the status is not success and the result is false.
    auto *r = xcb_grab_keyboard_reply(m_c, xcb_grab_keyboard(m_c, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                             XCB_GRAB_MODE_ASYNC), nullptr);
    const bool grabbed = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    return grabbed;
}

void XProbe::ungrabKeyboard()
{
    xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

WindowId XProbe::createWmCheck()
{
    const xcb_window_t check = xcb_generate_id(m_c);
    // An input-only window of one pixel that is never mapped can still carry properties. The one
    // set next names the window itself, and its round trip covers the creation too. The root's
    // property is left to the caller.
    xcb_create_window(m_c, 0, check, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    setProperty(check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
    return check;
}

void XProbe::destroyWindow(WindowId window)
{
    xcb_destroy_window(m_c, static_cast<xcb_window_t>(window));
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

// The values go out in format 32, where the length counts values and not bytes.
void XProbe::setProperty(WindowId window, const char *name, xcb_atom_t type, const QList<std::uint32_t> &values)
{
    if (values.isEmpty())
        xcb_delete_property(m_c, static_cast<xcb_window_t>(window), atom(name));
    else
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), atom(name), type, 32,
                            values.size(), values.data());
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

void XProbe::setRawProperty(WindowId window, xcb_atom_t property, xcb_atom_t type, int format, const QByteArray &bytes)
{
    // The protocol counts units of the format: 12 bytes in format 32 are 3 units, and a remainder
    // is dropped. The format is a divisor, so it must be 8, 16 or 32; wider units are read in this
    // machine's byte order.
    const auto units = static_cast<std::uint32_t>(bytes.size() / (format / 8));
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), property, type,
                        static_cast<std::uint8_t>(format), units, bytes.constData());
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

void XProbe::deleteProperty(WindowId window, xcb_atom_t property)
{
    xcb_delete_property(m_c, static_cast<xcb_window_t>(window), property);
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

void XProbe::setRootProperty(const char *name, xcb_atom_t type, const QList<std::uint32_t> &values)
{
    if (values.isEmpty())
        xcb_delete_property(m_c, m_root, atom(name));
    else
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom(name), type, 32, values.size(), values.data());
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

QList<xcb_keysym_t> XProbe::keysymsOf(xcb_keycode_t keycode)
{
    QList<xcb_keysym_t> keysyms;
    auto *r = xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, keycode, 1), nullptr);
    if (!r)
        return keysyms;
    // Remembered as a side effect: setKeysyms() sends rows of this width, so a mapping has to be
    // read before one is written.
    m_keysymsPerKeycode = r->keysyms_per_keycode;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(r);
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r); ++i)
        keysyms << syms[i];
    std::free(r);
    return keysyms;
}

// The list must hold at least m_keysymsPerKeycode entries, because xcb reads that many from its
// data. The checked request waits for the server's verdict, so a refusal shows up as false.
bool XProbe::setKeysyms(xcb_keycode_t keycode, const QList<xcb_keysym_t> &keysyms)
{
    const auto cookie = xcb_change_keyboard_mapping_checked(m_c, 1, keycode, m_keysymsPerKeycode, keysyms.data());
    xcb_generic_error_t *error = xcb_request_check(m_c, cookie);
    std::free(error);
    return !error;
}

bool XProbe::moveKeysym(xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(m_c);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // Of several keys with the keysym only the first is used. No real key has keycode 0, so it
    // stands for none found.
    const xcb_keycode_t from = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (from == 0)
        return false;
    Moved moved;
    moved.from = from;
    // The key's whole row is kept, so moving the keysym of a letter takes its shifted form along.
    moved.original = keysymsOf(from);
    // The highest keycode without any symbol takes the keysym.
    for (int code = setup->max_keycode; code >= setup->min_keycode && moved.to == 0; --code) {
        const QList<xcb_keysym_t> syms = keysymsOf(static_cast<xcb_keycode_t>(code));
        if (std::all_of(syms.begin(), syms.end(), [](xcb_keysym_t s) { return s == XCB_NO_SYMBOL; }))
            moved.to = static_cast<xcb_keycode_t>(code);
    }
    // The scan read other rows after the original and updated the width each time. The row is
    // written only if it still has that width.
    if (moved.to == 0 || moved.original.size() != m_keysymsPerKeycode)
        return false;
    // The new key is filled before the old one is emptied, so the keysym is never without a key in
    // between.
    if (!setKeysyms(moved.to, moved.original)
        || !setKeysyms(moved.from, QList<xcb_keysym_t>(m_keysymsPerKeycode, XCB_NO_SYMBOL)))
        return false;
    // Recorded only once both writes succeeded. There is room for one move, so restore it before
    // moving another keysym.
    m_moved = moved;
    return true;
}

bool XProbe::restoreKeysym()
{
    if (!m_moved)
        return false;
    // The same order as in the move: the old key gets its row back first, then the borrowed one is
    // emptied, which is how it was found.
    const bool ok = setKeysyms(m_moved->from, m_moved->original)
        && setKeysyms(m_moved->to, QList<xcb_keysym_t>(m_keysymsPerKeycode, XCB_NO_SYMBOL));
    // Forgotten even after a failure, so a second call returns false without touching the mapping.
    m_moved.reset();
    return ok;
}

StderrCapture::StderrCapture()
{
    // Text buffered before the capture belongs to the old stderr and must leave before the
    // descriptor changes.
    std::fflush(stderr);
    char path[] = "/tmp/inkvane-stderr.XXXXXX";
    m_file = mkstemp(path);
    if (m_file < 0)
        return;
    // The open descriptor keeps the file usable without a name, and it vanishes when closed, even
    // if the test crashes.
    unlink(path);
    m_saved = dup(STDERR_FILENO);
    // Redirecting the descriptor rather than the stream also catches direct writes to it and child
    // processes that inherit it. m_saved keeps the way back.
    dup2(m_file, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    take();
}

QByteArray StderrCapture::take()
{
    // Covers a capture that never began and one already ended, so the destructor can call this
    // after the test did.
    if (m_saved < 0)
        return {};
    // This flush must come before stderr is put back, or the last buffered text would miss the
    // file.
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    m_saved = -1;
    QByteArray text;
    // Both descriptors share one file position, which the writes left at the end, so reading has
    // to go back to the start.
    lseek(m_file, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(m_file, buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    close(m_file);
    m_file = -1;
    return text;
}

QImage noisePicture(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The same seed gives the same pixels, so a test can build the picture again to compare.
    // Random pixels hardly compress: 400 by 300 stays near 360 kB as a PNG.
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QImage loadPng(const QString &path)
{
    QImage image;
    image.load(path, "PNG");
    // Images of different formats do not compare equal in Qt, so the format is brought to that of
    // noisePicture(). A null image stays null.
    return image.convertToFormat(QImage::Format_RGB32);
}

WindowId XProbe::createHiddenWindow()
{
    const xcb_window_t w = xcb_generate_id(m_c);
    xcb_create_window(m_c, 0, w, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    sync();
    return w;
}

void XProbe::convertClipboard(WindowId requestor, const char *target, const char *property, xcb_timestamp_t time)
{
    xcb_convert_selection(m_c, static_cast<xcb_window_t>(requestor), atom("CLIPBOARD"), atom(target),
                          property ? atom(property) : XCB_NONE, time);
    // Waits only until the server has handled the request; the owner's answer may come later.
    sync();
}

std::uint32_t XProbe::allEventMasks(WindowId window)
{
    auto *r = xcb_get_window_attributes_reply(
        m_c, xcb_get_window_attributes(m_c, static_cast<xcb_window_t>(window)), nullptr);
    const std::uint32_t masks = r ? r->all_event_masks : 0;
    std::free(r);
    return masks;
}

xcb_timestamp_t XProbe::serverTime()
{
    const xcb_window_t w = xcb_generate_id(m_c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_c, 0, w, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    // X has no request for the time, but a property change is reported with its timestamp.
    // Appending zero bytes changes no data and still causes that event.
    xcb_change_property(m_c, XCB_PROP_MODE_APPEND, w, atom("_INKVANE_TEST_TIME"), XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_c);
    xcb_timestamp_t time = 0;
    // Blocks until the event arrives and discards other events of this connection on the way. A
    // broken connection gives null, which ends the loop with time 0.
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_c)) {
        // The mask removes the top bit, which marks events sent by another client.
        const bool stamp = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<xcb_property_notify_event_t *>(event)->window == w;
        if (stamp)
            time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        std::free(event);
        if (stamp)
            break;
    }
    xcb_destroy_window(m_c, w);
    xcb_flush(m_c);
    return time;
}

WindowId XProbe::selectionOwner(const char *selection)
{
    auto *r = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, atom(selection)), nullptr);
    const WindowId owner = r ? r->owner : 0;
    std::free(r);
    return owner;
}

std::optional<QList<std::optional<QByteArray>>> XProbe::readMultiple(const QList<QByteArray> &targets)
{
    const xcb_window_t w = xcb_generate_id(m_c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_c, 0, w, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    QList<xcb_atom_t> pairs;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        pairs << atom(targets[i].constData());
        // Each target gets a property of its own, numbered by its place, so answers cannot
        // overwrite each other even if a target is listed twice.
        pairs << atom(QByteArray("_INKVANE_TEST_MULTIPLE_" + QByteArray::number(i)).constData());
    }
    const xcb_atom_t request = atom("_INKVANE_TEST_MULTIPLE");
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, request, atom("ATOM_PAIR"), 32, pairs.size(), pairs.data());
    xcb_convert_selection(m_c, w, atom("CLIPBOARD"), atom("MULTIPLE"), request, XCB_CURRENT_TIME);
    xcb_flush(m_c);
    // The owner may be this very process: its event loop must keep running.
    bool answered = false, refused = false;
    // Polling with short waits, 1000 times 5 ms or about 5 s, instead of blocking in xcb.
    for (int i = 0; i < 1000 && !answered; ++i) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                answered = true;
                // A notification without a property means that the owner refused the request as a
                // whole, or that there is no owner.
                refused = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property == XCB_NONE;
            }
            std::free(event);
        }
        if (!answered)
            QTest::qWait(5);
    }
    std::optional<QList<std::optional<QByteArray>>> result;
    if (answered && !refused) {
        auto *list = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, request, atom("ATOM_PAIR"), 0, 1024), nullptr);
        // The owner hands the pair list back with the same length, three targets being six atoms
        // or 24 bytes. For any other shape the result stays empty, as after a timeout.
        if (list && list->format == 32 && xcb_get_property_value_length(list) == int(pairs.size() * 4)) {
            const auto *answer = static_cast<const xcb_atom_t *>(xcb_get_property_value(list));
            result.emplace();
            for (qsizetype i = 0; i < targets.size(); ++i) {
                // Pair i has its target at 2 * i and its property after it; the owner replaces the
                // property by None for a target it could not convert.
                if (answer[2 * i + 1] == XCB_NONE) {
                    result->append(std::nullopt);
                    continue;
                }
                // The length is counted in units of 4 bytes, so this reads up to 64 MiB.
                auto *data = xcb_get_property_reply(
                    m_c, xcb_get_property(m_c, 0, w, answer[2 * i + 1], XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
                result->append(data ? std::optional<QByteArray>(QByteArray(
                                          static_cast<const char *>(xcb_get_property_value(data)),
                                          xcb_get_property_value_length(data)))
                                    : std::nullopt);
                std::free(data);
            }
        }
        std::free(list);
    }
    // Destroying the window also removes the properties with the answers, so they need no deletion
    // of their own.
    xcb_destroy_window(m_c, w);
    xcb_flush(m_c);
    return result;
}

} // namespace inkvane::test
