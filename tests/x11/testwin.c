/* A plain xcb top-level window for the X11 tests: titled as real clients title
 * their windows, logging the keys it receives and pasting the clipboard on Ctrl+V.
 *
 *   inkvane_testwin [title options] [--repeat N] [--geometry WxH+X+Y]
 *                   [--keylog FILE [--keycodes]] [--paste-to FILE [--log-picture]]
 *                   [--wm-class TEXT | --no-wm-class] [--no-focus-on-map]
 *
 * Title options (TEXT takes \xHH and \\ escapes, so any byte can be given):
 *   --utf8 TEXT           _NET_WM_NAME as UTF8_STRING, and WM_NAME as Xlib sets it
 *   --wmname-string TEXT  WM_NAME alone, type STRING (Latin-1 bytes)
 *   --wmname-ctext TEXT   WM_NAME alone, COMPOUND_TEXT converted from UTF-8 by Xlib
 *   --wmname-utf8 TEXT    WM_NAME alone, type UTF8_STRING
 *   --netwmname-raw TEXT  _NET_WM_NAME alone, the bytes as given
 *   --no-title            no title property (the default)
 * --repeat N repeats the title text N times (for titles longer than argv allows).
 * --wm-class TEXT sets WM_CLASS to the bytes as given (with \x00 between and after
 * the names); the default is "inkvane_testwin", "InkvaneTestwin".
 * --no-focus-on-map asks the window manager not to focus the window as it maps it.
 *
 * Ctrl+V reads the clipboard as image/png into the --paste-to file; with
 * --log-picture the keylog gets a line "picture" (or "no picture") when it is in;
 * --log-times adds the monotonic time in ms to each keylog line, after a tab.
 *
 * Prints the window id in decimal once the window is mapped; exits on SIGTERM.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum title_kind { TITLE_NONE, TITLE_UTF8, TITLE_STRING, TITLE_CTEXT, TITLE_WM_UTF8, TITLE_NET_RAW };

static int stop_pipe[2] = {-1, -1};
static int log_keycodes = 0; /* --keycodes: each key line ends in "@" and its keycode */

static void on_term(int sig)
{
    (void)sig;
    const char byte = 1;
    ssize_t ignored = write(stop_pipe[1], &byte, 1);
    (void)ignored;
}

static void die(const char *what)
{
    fprintf(stderr, "inkvane_testwin: %s\n", what);
    exit(2);
}

/* Decodes \xHH and \\ escapes; returns the length, the bytes in *out. */
static size_t unescape(const char *in, char **out)
{
    size_t n = strlen(in), len = 0;
    char *bytes = malloc(n + 1);
    if (!bytes)
        die("out of memory");
    for (size_t i = 0; i < n; ++i) {
        if (in[i] == '\\' && i + 1 < n && in[i + 1] == '\\') {
            bytes[len++] = '\\';
            ++i;
        } else if (in[i] == '\\' && i + 3 < n && in[i + 1] == 'x') {
            char hex[3] = {in[i + 2], in[i + 3], 0};
            bytes[len++] = (char)strtol(hex, NULL, 16);
            i += 3;
        } else {
            bytes[len++] = in[i];
        }
    }
    bytes[len] = 0;
    *out = bytes;
    return len;
}

static xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    if (!r)
        die("cannot intern an atom");
    xcb_atom_t atom = r->atom;
    free(r);
    return atom;
}

static void set_property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                         const char *bytes, size_t len)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, (uint32_t)len, bytes);
}

static void set_title(Display *dpy, xcb_connection_t *c, xcb_window_t w, enum title_kind kind,
                      const char *bytes, size_t len)
{
    xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    xcb_atom_t net_wm_name = intern(c, "_NET_WM_NAME");
    switch (kind) {
    case TITLE_NONE:
        break;
    case TITLE_UTF8:
    case TITLE_CTEXT: {
        if (kind == TITLE_UTF8)
            set_property(c, w, net_wm_name, utf8, bytes, len);
        /* WM_NAME as Xlib writes it: STRING when Latin-1 will do, else COMPOUND_TEXT. */
        char *list[] = {(char *)bytes};
        XTextProperty text;
        if (Xutf8TextListToTextProperty(dpy, list, 1, kind == TITLE_UTF8 ? XStdICCTextStyle : XCompoundTextStyle,
                                        &text) < 0)
            die("Xlib cannot convert the title");
        set_property(c, w, XCB_ATOM_WM_NAME, (xcb_atom_t)text.encoding, (const char *)text.value, text.nitems);
        XFree(text.value);
        break;
    }
    case TITLE_STRING:
        set_property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, bytes, len);
        break;
    case TITLE_WM_UTF8:
        set_property(c, w, XCB_ATOM_WM_NAME, utf8, bytes, len);
        break;
    case TITLE_NET_RAW:
        set_property(c, w, net_wm_name, utf8, bytes, len);
        break;
    }
}

static int is_modifier_keysym(xcb_keysym_t sym)
{
    return (sym >= XK_Shift_L && sym <= XK_Hyper_R) || sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch
        || sym == XK_Num_Lock;
}

/* With --log-times every keylog line ends in a tab and the monotonic time in ms. */
static int log_times = 0;

static void end_line(char *line, size_t size)
{
    size_t used = strlen(line);
    if (log_times) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        snprintf(line + used, size - used, "\t%.3f\n", (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6);
    } else {
        snprintf(line + used, size - used, "\n");
    }
}

static void log_key(const char *file, xcb_key_symbols_t *symbols, const xcb_key_press_event_t *key)
{
    const int shift = key->state & XCB_MOD_MASK_SHIFT;
    xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, key->detail, shift ? 1 : 0);
    if (sym == XCB_NO_SYMBOL)
        sym = xcb_key_symbols_get_keysym(symbols, key->detail, 0);
    if (is_modifier_keysym(sym))
        return;
    const char *name = XKeysymToString(sym);
    char line[128];
    char code[8] = "";
    if (log_keycodes)
        snprintf(code, sizeof code, "@%u", (unsigned)key->detail);
    snprintf(line, sizeof line - 32, "%s%s%s%s%s%s", (key->state & XCB_MOD_MASK_CONTROL) ? "ctrl+" : "",
             shift ? "shift+" : "", (key->state & XCB_MOD_MASK_1) ? "alt+" : "",
             (key->state & XCB_MOD_MASK_4) ? "super+" : "", name ? name : "NoSymbol", code);
    end_line(line, sizeof line);
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

/* The paste in progress: the clipboard read as image/png on this window's own
 * connection, without waiting for it, pieces (INCR) included. The file appears
 * complete (renamed from a .part file) once the last byte is in, and the
 * keylog gets a "picture" line at that moment, among the keys. */
struct paste {
    const char *file, *keylog;
    xcb_atom_t clipboard, png, incr, property;
    int active, in_pieces;
    xcb_timestamp_t started;
    char *data;
    size_t size;
};

static void log_line(const char *file, const char *line)
{
    if (!file)
        return;
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

static void paste_done(struct paste *p, int ok)
{
    if (ok) {
        char part[4096];
        snprintf(part, sizeof part, "%s.part", p->file);
        FILE *f = fopen(part, "wb");
        if (f) {
            if (p->size)
                fwrite(p->data, 1, p->size, f);
            fclose(f);
            rename(part, p->file);
        }
    }
    char line[64];
    snprintf(line, sizeof line, "%s", ok ? "picture" : "no picture");
    end_line(line, sizeof line);
    log_line(p->keylog, line);
    free(p->data);
    p->data = NULL;
    p->size = 0;
    p->active = p->in_pieces = 0;
}

/* Takes the property's value (and deletes it); 0 when it has none. */
static int take_property(xcb_connection_t *c, xcb_window_t w, struct paste *p, xcb_atom_t *type, size_t *length)
{
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        c, xcb_get_property(c, 1, w, p->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x7fffffff), NULL);
    if (!r)
        return 0;
    *type = r->type;
    *length = (size_t)xcb_get_property_value_length(r);
    if (r->type != p->incr && *length) {
        char *grown = realloc(p->data, p->size + *length);
        if (!grown)
            die("out of memory");
        memcpy(grown + p->size, xcb_get_property_value(r), *length);
        p->data = grown;
        p->size += *length;
    }
    free(r);
    return 1;
}

static void paste_start(xcb_connection_t *c, xcb_window_t w, struct paste *p, xcb_timestamp_t time)
{
    /* A paste that was never answered does not block the next one. */
    if (p->active && time - p->started < 2000)
        return;
    free(p->data);
    p->data = NULL;
    p->size = 0;
    p->in_pieces = 0;
    p->started = time;
    p->active = 1;
    xcb_delete_property(c, w, p->property);
    xcb_convert_selection(c, w, p->clipboard, p->png, p->property, time);
    xcb_flush(c);
}

static void paste_notified(xcb_connection_t *c, xcb_window_t w, struct paste *p, xcb_selection_notify_event_t *e)
{
    if (!p->active || e->selection != p->clipboard || e->target != p->png)
        return;
    xcb_atom_t type = XCB_NONE;
    size_t length = 0;
    if (e->property == XCB_NONE || !take_property(c, w, p, &type, &length)) {
        paste_done(p, 0);
        return;
    }
    xcb_flush(c);
    if (type == p->incr)
        p->in_pieces = 1; /* the pieces follow as new values of the property */
    else
        paste_done(p, type == p->png);
}

static void paste_property(xcb_connection_t *c, xcb_window_t w, struct paste *p, xcb_property_notify_event_t *e)
{
    if (!p->in_pieces || e->atom != p->property || e->state != XCB_PROPERTY_NEW_VALUE)
        return;
    xcb_atom_t type = XCB_NONE;
    size_t length = 0;
    if (!take_property(c, w, p, &type, &length)) {
        paste_done(p, 0);
        return;
    }
    xcb_flush(c);
    if (length == 0)
        paste_done(p, 1);
}

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "C.UTF-8");
    enum title_kind kind = TITLE_NONE;
    const char *title_arg = NULL, *keylog = NULL, *paste_file = NULL, *class_arg = NULL;
    int no_class = 0;
    int no_focus_on_map = 0;
    int log_picture = 0;
    long repeat = 1;
    unsigned width = 300, height = 200;
    int x = 0, y = 0, positioned = 0;

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : NULL;
        enum title_kind k = TITLE_NONE;
        if (!strcmp(a, "--utf8"))
            k = TITLE_UTF8;
        else if (!strcmp(a, "--wmname-string"))
            k = TITLE_STRING;
        else if (!strcmp(a, "--wmname-ctext"))
            k = TITLE_CTEXT;
        else if (!strcmp(a, "--wmname-utf8"))
            k = TITLE_WM_UTF8;
        else if (!strcmp(a, "--netwmname-raw"))
            k = TITLE_NET_RAW;
        if (k != TITLE_NONE) {
            if (!next)
                die("a title option needs its text");
            kind = k;
            title_arg = next;
            ++i;
        } else if (!strcmp(a, "--no-title")) {
            kind = TITLE_NONE;
        } else if (!strcmp(a, "--repeat") && next) {
            repeat = strtol(next, NULL, 10);
            ++i;
        } else if (!strcmp(a, "--geometry") && next) {
            if (sscanf(next, "%ux%u+%d+%d", &width, &height, &x, &y) != 4)
                die("--geometry wants WxH+X+Y");
            positioned = 1;
            ++i;
        } else if (!strcmp(a, "--keylog") && next) {
            keylog = next;
            ++i;
        } else if (!strcmp(a, "--wm-class") && next) {
            class_arg = next;
            ++i;
        } else if (!strcmp(a, "--no-wm-class")) {
            no_class = 1;
        } else if (!strcmp(a, "--no-focus-on-map")) {
            no_focus_on_map = 1;
        } else if (!strcmp(a, "--log-times")) {
            log_times = 1;
        } else if (!strcmp(a, "--log-picture")) {
            log_picture = 1;
        } else if (!strcmp(a, "--keycodes")) {
            log_keycodes = 1;
        } else if (!strcmp(a, "--paste-to") && next) {
            paste_file = next;
            ++i;
        } else {
            fprintf(stderr, "inkvane_testwin: unknown option '%s'\n", a);
            return 2;
        }
    }

    if (pipe(stop_pipe) != 0)
        die("no pipe");
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    signal(SIGCHLD, SIG_IGN);

    /* Plain xcb: an Xlib connection would turn on XKB and miss MappingNotify. */
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        die("cannot open the display");
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                                                        | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_EXPOSURE
                                                        | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, (int16_t)x, (int16_t)y, (uint16_t)width,
                      (uint16_t)height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

    if (title_arg) {
        char *piece;
        size_t piece_len = unescape(title_arg, &piece);
        size_t len = piece_len * (size_t)(repeat > 0 ? repeat : 1);
        char *bytes = malloc(len + 1);
        if (!bytes)
            die("out of memory");
        for (long r = 0; r < (repeat > 0 ? repeat : 1); ++r)
            memcpy(bytes + (size_t)r * piece_len, piece, piece_len);
        bytes[len] = 0;
        /* Xlib only converts the title text, on a connection of its own. */
        Display *dpy = XOpenDisplay(NULL);
        if (!dpy)
            die("cannot open the display");
        set_title(dpy, c, w, kind, bytes, len);
        XCloseDisplay(dpy);
        free(bytes);
        free(piece);
    }

    xcb_icccm_wm_hints_t hints;
    memset(&hints, 0, sizeof hints);
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(c, w, &hints);
    if (positioned) {
        xcb_size_hints_t size;
        memset(&size, 0, sizeof size);
        xcb_icccm_size_hints_set_position(&size, 1, x, y);
        xcb_icccm_size_hints_set_size(&size, 1, (int32_t)width, (int32_t)height);
        xcb_icccm_size_hints_set_win_gravity(&size, XCB_GRAVITY_NORTH_WEST);
        xcb_icccm_set_wm_normal_hints(c, w, &size);
    }
    if (class_arg) {
        char *klass;
        size_t klass_len = unescape(class_arg, &klass);
        xcb_icccm_set_wm_class(c, w, (uint32_t)klass_len, klass);
        free(klass);
    } else if (!no_class) {
        const char klass[] = "inkvane_testwin\0InkvaneTestwin";
        xcb_icccm_set_wm_class(c, w, sizeof klass, klass);
    }
    const uint32_t pid = (uint32_t)getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (no_focus_on_map) {
        /* A user time of 0 asks the window manager not to focus the window when it maps it. */
        const uint32_t never = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &never);
    }

    if (keylog) {
        int fd = open(keylog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    struct paste paste = {paste_file, log_picture ? keylog : NULL, intern(c, "CLIPBOARD"), intern(c, "image/png"), intern(c, "INCR"),
                          intern(c, "_INKVANE_TESTWIN_PASTE"), 0, 0, 0, NULL, 0};
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    xcb_map_window(c, w);
    xcb_flush(c);

    struct pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    int announced = 0;
    for (;;) {
        xcb_generic_event_t *event;
        while ((event = xcb_poll_for_event(c))) {
            switch (event->response_type & 0x7F) {
            case XCB_MAP_NOTIFY:
                if (!announced) {
                    printf("%u\n", (unsigned)w);
                    fflush(stdout);
                    announced = 1;
                }
                break;
            case XCB_KEY_PRESS: {
                xcb_key_press_event_t *key = (xcb_key_press_event_t *)event;
                if (keylog)
                    log_key(keylog, symbols, key);
                if (paste_file && (key->state & XCB_MOD_MASK_CONTROL)
                    && xcb_key_symbols_get_keysym(symbols, key->detail, 0) == XK_v)
                    paste_start(c, w, &paste, key->time);
                break;
            }
            case XCB_SELECTION_NOTIFY:
                paste_notified(c, w, &paste, (xcb_selection_notify_event_t *)event);
                break;
            case XCB_PROPERTY_NOTIFY:
                paste_property(c, w, &paste, (xcb_property_notify_event_t *)event);
                break;
            case XCB_MAPPING_NOTIFY:
                xcb_refresh_keyboard_mapping(symbols, (xcb_mapping_notify_event_t *)event);
                break;
            default:
                break;
            }
            free(event);
        }
        if (xcb_connection_has_error(c))
            break;
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            break;
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return 0;
}
