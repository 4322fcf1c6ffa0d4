// Pointer to pixel: the time from an XTest motion until the segment it draws can be read from the X screen.
//
//   pointer_latency [--samples N] [--rounds R] [--starts S] [--maximised] [--load] [--raw FILE] PROGRAM_A PROGRAM_B
//
// Starts both programs and waits for each window to be mapped and exposed (and, with
// --maximised, for the window manager to maximise it). Then, for R rounds, it raises
// one window and the other in turn, A B then B A, and in each turn takes N samples:
// it drags the pointer with the left button held in rows of 8-px steps across the
// window's lower part, and for each step reads the pixel in the middle of the next
// segment, sends the motion and reads the pixel again until it changes. Then it stops
// both and starts them again, S times in all. Turns of a fraction of a second keep the
// two under the same conditions while the machine's speed drifts, and the new starts
// let where the system happens to place a process weigh on both alike. The first
// samples of each turn are a warm-up and not counted.
//
// With --load a spinning child runs on every CPU meanwhile; each ends itself after the
// run's time bound and is stopped by its process id when the run ends.
//
// Prints a line per program and a "result:" line: the medians and 90th percentiles in
// microseconds, and A/B of each; beside them the program's own CPU time per sample
// (its threads' run time over its turns, warm-up included), which the machine's noise
// moves much less.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WarmUpSamples = 5; // of each block
constexpr int StepPx = 8;
constexpr int RowPx = 2;
constexpr auto SampleTimeout = std::chrono::milliseconds(250);
constexpr int BoundSeconds = 240; // the whole run, and each load child's life

Clock::time_point runDeadline;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "pointer_latency: %s\n", what);
    std::printf("result: failed\n");
    std::exit(1);
}

void sleepMs(double ms)
{
    usleep(useconds_t(ms * 1000));
}

struct Display {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t wmState = 0;
    xcb_atom_t maxVert = 0;
    xcb_atom_t maxHorz = 0;
    xcb_atom_t activeWindow = 0;
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        fail("intern_atom failed");
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

Display connect()
{
    Display d;
    d.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(d.c))
        fail("no X display");
    d.root = xcb_setup_roots_iterator(xcb_get_setup(d.c)).data->root;
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_request_check(d.c, xcb_change_window_attributes_checked(d.c, d.root, XCB_CW_EVENT_MASK, mask));
    d.wmState = atom(d.c, "_NET_WM_STATE");
    d.maxVert = atom(d.c, "_NET_WM_STATE_MAXIMIZED_VERT");
    d.maxHorz = atom(d.c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    d.activeWindow = atom(d.c, "_NET_ACTIVE_WINDOW");
    return d;
}

void drainEvents(const Display &d)
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(d.c))
        std::free(event);
}

// Starts the program and returns its first top-level window once it is mapped and exposed.
xcb_window_t startAndWait(const Display &d, const char *program, pid_t &pid)
{
    drainEvents(d);
    pid = fork();
    if (pid == 0) {
        execlp(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    std::set<xcb_window_t> mapped;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    pollfd fd{xcb_get_file_descriptor(d.c), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(d.c)) {
            xcb_window_t shown = 0;
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (created->parent == d.root) {
                    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
                    xcb_change_window_attributes(d.c, created->window, XCB_CW_EVENT_MASK, mask);
                    xcb_flush(d.c);
                }
                break;
            }
            case XCB_MAP_NOTIFY:
                mapped.insert(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
                break;
            case XCB_EXPOSE: {
                const xcb_window_t window = reinterpret_cast<xcb_expose_event_t *>(event)->window;
                if (mapped.count(window))
                    shown = window;
                break;
            }
            default:
                break;
            }
            std::free(event);
            if (shown)
                return shown;
        }
        if (xcb_connection_has_error(d.c))
            fail("the X connection broke");
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            fail("the program ended before showing a window");
        poll(&fd, 1, 50);
    }
    fail("the program showed no window within 20 s");
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        sleepMs(100);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

Area areaOf(const Display &d, xcb_window_t window)
{
    auto *geometry = xcb_get_geometry_reply(d.c, xcb_get_geometry(d.c, window), nullptr);
    auto *origin = xcb_translate_coordinates_reply(d.c, xcb_translate_coordinates(d.c, window, d.root, 0, 0), nullptr);
    if (!geometry || !origin)
        fail("the window's geometry could not be read");
    const Area area{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    std::free(geometry);
    std::free(origin);
    return area;
}

void maximise(const Display &d, xcb_window_t window)
{
    const Area before = areaOf(d, window);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = d.wmState;
    message.data.data32[0] = 1; // add
    message.data.data32[1] = d.maxVert;
    message.data.data32[2] = d.maxHorz;
    message.data.data32[3] = 1; // from an application
    xcb_send_event(d.c, 0, d.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(d.c);
    for (int i = 0; i < 300; ++i) {
        const Area now = areaOf(d, window);
        if (now.width > 2 * before.width && now.height > 2 * before.height)
            return;
        sleepMs(10);
    }
    fail("the window was not maximised");
}

std::uint32_t pixelAt(const Display &d, int x, int y)
{
    auto *reply = xcb_get_image_reply(
        d.c, xcb_get_image(d.c, XCB_IMAGE_FORMAT_Z_PIXMAP, d.root, std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
        nullptr);
    if (!reply)
        fail("get_image failed");
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(reply), std::min<int>(4, xcb_get_image_data_length(reply)));
    std::free(reply);
    return pixel & 0xffffff;
}

void fake(const Display &d, std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0)
{
    xcb_test_fake_input(d.c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? d.root : XCB_NONE,
                        std::int16_t(x), std::int16_t(y), 0);
    xcb_flush(d.c);
}

// Where the next sample's segment starts, from the top left of the dragged part of the window.
struct Cursor {
    int row = 0;
    int column = 0;
};

// Drags across the area in rows, from the cursor on, until enough samples are taken;
// microseconds per sample. The cursor moves on past the segments it drew.
std::vector<double> drag(const Display &d, Area area, int samples, int &misses, Cursor &cursor)
{
    std::vector<double> taken;
    const int left = area.x + 20;
    const int right = area.x + area.width - 20;
    while (int(taken.size()) < samples + WarmUpSamples) {
        const int y = area.y + 40 + cursor.row;
        if (y >= area.y + area.height - 10)
            fail("the window is too small for the samples asked for");
        if (Clock::now() > runDeadline)
            fail("the run's time bound passed");
        fake(d, XCB_MOTION_NOTIFY, 0, left + cursor.column, y);
        sleepMs(5);
        fake(d, XCB_BUTTON_PRESS, 1);
        sleepMs(10);
        int x = left + cursor.column;
        for (; x + StepPx <= right && int(taken.size()) < samples + WarmUpSamples; x += StepPx) {
            const int middle = x + StepPx / 2;
            const std::uint32_t before = pixelAt(d, middle, y);
            const auto start = Clock::now();
            fake(d, XCB_MOTION_NOTIFY, 0, x + StepPx, y);
            std::optional<Clock::time_point> changed;
            while (!changed && Clock::now() - start < SampleTimeout) {
                if (pixelAt(d, middle, y) != before)
                    changed = Clock::now();
            }
            if (changed)
                taken.push_back(std::chrono::duration<double, std::micro>(*changed - start).count());
            else if (++misses > samples / 4 + 10)
                fail("the pixels do not change on most motions: does the program draw?");
            // A short rest, so that each motion finds the program idle.
            sleepMs(1.5 + (x % 5) * 0.25);
        }
        fake(d, XCB_BUTTON_RELEASE, 1);
        sleepMs(5);
        // The next segment starts a step on, where the pointer did not rest, or on the next row.
        cursor.column = x + StepPx - left;
        if (left + cursor.column + StepPx > right) {
            cursor.column = 0;
            cursor.row += RowPx;
        }
    }
    taken.erase(taken.begin(), taken.begin() + WarmUpSamples);
    return taken;
}

// Asks the window manager to raise and activate the window, as a pager does.
void raise(const Display &d, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = d.activeWindow;
    message.data.data32[0] = 2; // from a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(d.c, 0, d.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(d.c);
}

// Nanoseconds that the process's live threads have run on a CPU.
double cpuNs(pid_t pid)
{
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *dir = opendir(tasks.c_str())) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            if (FILE *in = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r")) {
                double ns = 0;
                if (std::fscanf(in, "%lf", &ns) == 1)
                    total += ns;
                std::fclose(in);
            }
        }
        closedir(dir);
    }
    return total;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[index];
}

std::vector<pid_t> startLoad()
{
    std::vector<pid_t> children;
    const long cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    for (long i = 0; i < cpus; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(BoundSeconds); // ends itself should the parent never stop it
            volatile std::uint64_t spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            children.push_back(pid);
    }
    return children;
}

void stopLoad(const std::vector<pid_t> &children)
{
    for (pid_t pid : children)
        kill(pid, SIGKILL);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
}

// What this run started, stopped by process id however it ends.
std::vector<pid_t> loadChildren;
pid_t running[2] = {-1, -1};

void stopLoadAtExit()
{
    stopLoad(loadChildren);
    loadChildren.clear();
}

void stopAllAtExit()
{
    for (pid_t &pid : running) {
        if (pid > 0)
            stop(pid);
        pid = -1;
    }
    stopLoadAtExit();
}

void onSignal(int)
{
    for (pid_t pid : loadChildren)
        kill(pid, SIGKILL);
    for (pid_t pid : running) {
        if (pid > 0)
            kill(pid, SIGKILL);
    }
    _exit(143);
}

std::string baseName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

int main(int argc, char **argv)
{
    int samples = 60;
    int rounds = 5;
    int starts = 4;
    bool maximised = false;
    bool load = false;
    const char *raw = nullptr;
    std::vector<const char *> programs;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--samples") && i + 1 < argc)
            samples = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--starts") && i + 1 < argc)
            starts = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--maximised"))
            maximised = true;
        else if (!std::strcmp(argv[i], "--load"))
            load = true;
        else if (!std::strcmp(argv[i], "--raw") && i + 1 < argc)
            raw = argv[++i];
        else
            programs.push_back(argv[i]);
    }
    if (programs.size() != 2) {
        std::fprintf(stderr, "usage: pointer_latency [--samples N] [--rounds R] [--starts S] [--maximised] [--load] "
                             "[--raw FILE] PROGRAM_A PROGRAM_B\n");
        return 2;
    }
    runDeadline = Clock::now() + std::chrono::seconds(BoundSeconds - 10);
    const Display d = connect();
    if (!xcb_get_extension_data(d.c, &xcb_test_id)->present)
        fail("the X server has no XTEST");
    std::atexit(stopAllAtExit);
    if (load) {
        // The children are all forked before the handler may read the list.
        loadChildren = startLoad();
        sleepMs(500);
    }
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);

    std::vector<double> taken[2];
    int misses[2] = {0, 0};
    double cpuUs[2] = {0, 0}; // the program's own CPU time over its turns
    for (int start = 0; start < starts; ++start) {
        xcb_window_t windows[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (start % 2 == 0) ? turn : 1 - turn;
            windows[which] = startAndWait(d, programs[which], running[which]);
            sleepMs(300); // the rest of the start-up, the timers' first ticks
            if (maximised)
                maximise(d, windows[which]);
        }
        Cursor cursors[2];
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const int which = (round % 2 == start % 2) ? turn : 1 - turn;
                raise(d, windows[which]);
                sleepMs(150); // raised, exposed and repainted
                const double before = cpuNs(running[which]);
                const auto got = drag(d, areaOf(d, windows[which]), samples, misses[which], cursors[which]);
                cpuUs[which] += (cpuNs(running[which]) - before) / 1000;
                taken[which].insert(taken[which].end(), got.begin(), got.end());
                drainEvents(d);
            }
        }
        stopAllAtExit();
    }
    stopAllAtExit();

    if (raw) {
        if (FILE *out = std::fopen(raw, "w")) {
            for (int which = 0; which < 2; ++which)
                for (double us : taken[which])
                    std::fprintf(out, "%s %.1f\n", baseName(programs[which]).c_str(), us);
            std::fclose(out);
        }
    }
    double median[2];
    double p90[2];
    for (int which = 0; which < 2; ++which) {
        median[which] = percentile(taken[which], 0.5);
        p90[which] = percentile(taken[which], 0.9);
        std::printf("latency program=%s window=%s load=%d samples=%zu misses=%d median_us=%.1f p90_us=%.1f "
                    "cpu_us_per_sample=%.1f\n",
                    baseName(programs[which]).c_str(), maximised ? "maximised" : "small", load ? 1 : 0,
                    taken[which].size(), misses[which], median[which], p90[which],
                    cpuUs[which] / double(std::max<std::size_t>(1, taken[which].size())));
    }
    if (taken[0].empty() || taken[1].empty())
        fail("no samples");
    const double cpuA = cpuUs[0] / double(taken[0].size());
    const double cpuB = cpuUs[1] / double(taken[1].size());
    std::printf("result: a_median_us=%.1f a_p90_us=%.1f b_median_us=%.1f b_p90_us=%.1f median_ratio=%.3f "
                "p90_ratio=%.3f a_cpu_us=%.1f b_cpu_us=%.1f misses=%d\n",
                median[0], p90[0], median[1], p90[1], median[0] / median[1], p90[0] / p90[1], cpuA, cpuB,
                misses[0] + misses[1]);
    return 0;
}
