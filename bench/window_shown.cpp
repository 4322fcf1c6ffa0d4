// Starts a program and times it until its first top-level window is mapped and exposed, then reads its memory.
//
//   window_shown [--runs N] [--settle-ms MS] [--companion PROGRAM] [--versus PROGRAM] -- program [args...]
//
// Watches the root window on an own xcb connection: every new top-level gets
// StructureNotify and Exposure selected, and the first Expose after a MapNotify
// ends the clock; the CPU time its threads have run by then is read at once.
// Prints one line per run and a line of medians (the first run warms the
// caches and is left out of the medians when there are more).
// A companion runs meanwhile, so that PSS and the private pages do not depend
// on whether some other process happens to map the same libraries; its words
// are split at spaces ("bare_window --captions"). With --versus the two programs
// start in turn, A B then B A, and the result adds the other's medians and the
// median of the ratios pair by pair, which holds while the machine's speed drifts.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double shownMs = -1;
    double cpuMs = -1; // run time of its threads until then, which noise moves less
    int seenLate = 0;  // shown before its events could be watched
    long rssKb = -1;
    long pssKb = -1;
    long privateKb = -1; // pages of its own alone: Private_Clean + Private_Dirty
};

long fieldKb(const std::string &path, const std::string &field)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return -1;
}

// Milliseconds that the process's live threads have run on a CPU.
double cpuMs(pid_t pid)
{
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *dir = opendir(tasks.c_str())) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            double thread = 0;
            if (in >> thread)
                ns += thread;
        }
        closedir(dir);
    }
    return ns / 1e6;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Run once(char **command, int settleMs)
{
    Run run;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window_shown: no X display\n");
        std::exit(1);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t rootMask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, rootMask));

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    std::set<xcb_window_t> mapped;
    const auto deadline = start + std::chrono::seconds(20);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (run.shownMs < 0 && Clock::now() < deadline) {
        xcb_generic_event_t *event;
        while (run.shownMs < 0 && (event = xcb_poll_for_event(c))) {
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (created->parent == root) {
                    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
                    xcb_change_window_attributes(c, created->window, XCB_CW_EVENT_MASK, mask);
                    // A program quicker than this loop may have shown the window before the mask
                    // took: then its map and expose are gone, and now is when it is seen shown.
                    auto *attributes = xcb_get_window_attributes_reply(
                        c, xcb_get_window_attributes(c, created->window), nullptr);
                    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
                        && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
                        run.shownMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                        run.cpuMs = cpuMs(pid);
                        ++run.seenLate;
                    }
                    std::free(attributes);
                }
                break;
            }
            case XCB_MAP_NOTIFY:
                mapped.insert(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
                break;
            case XCB_EXPOSE:
                if (mapped.count(reinterpret_cast<xcb_expose_event_t *>(event)->window)) {
                    run.shownMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    run.cpuMs = cpuMs(pid);
                }
                break;
            default:
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            break;
        poll(&fd, 1, 50);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            xcb_disconnect(c);
            return run;
        }
    }
    xcb_disconnect(c);
    if (run.shownMs >= 0) {
        usleep(useconds_t(settleMs) * 1000);
        const std::string proc = "/proc/" + std::to_string(pid);
        run.rssKb = fieldKb(proc + "/status", "VmRSS:");
        run.pssKb = fieldKb(proc + "/smaps_rollup", "Pss:");
        const long clean = fieldKb(proc + "/smaps_rollup", "Private_Clean:");
        const long dirty = fieldKb(proc + "/smaps_rollup", "Private_Dirty:");
        if (clean >= 0 && dirty >= 0)
            run.privateKb = clean + dirty;
    }
    stop(pid);
    return run;
}

// A command line from words split at spaces; the strings live in words.
std::vector<char *> commandOf(std::vector<std::string> &words, const char *line)
{
    std::istringstream split(line);
    for (std::string word; split >> word;)
        words.push_back(word);
    std::vector<char *> command;
    for (std::string &word : words)
        command.push_back(word.data());
    command.push_back(nullptr);
    return command;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    int settleMs = 1000;
    const char *companion = nullptr;
    const char *versus = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--settle-ms") && i + 1 < argc)
            settleMs = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--companion") && i + 1 < argc)
            companion = argv[++i];
        else if (!std::strcmp(argv[i], "--versus") && i + 1 < argc)
            versus = argv[++i];
        else if (!std::strcmp(argv[i], "--")) {
            ++i;
            break;
        } else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: window_shown [--runs N] [--settle-ms MS] [--companion 'PROGRAM ARGS'] "
                             "[--versus 'PROGRAM ARGS'] -- program [args...]\n");
        return 2;
    }
    pid_t companionPid = -1;
    if (companion) {
        std::vector<std::string> words;
        std::vector<char *> command = commandOf(words, companion);
        companionPid = fork();
        if (companionPid == 0) {
            execvp(command[0], command.data());
            _exit(127);
        }
        usleep(1000000);
    }
    std::vector<std::string> versusWords;
    std::vector<char *> versusCommand;
    if (versus)
        versusCommand = commandOf(versusWords, versus);
    std::vector<double> shown, cpu, rss, pss, own, otherShown, otherCpu, otherRss, shownRatios, cpuRatios, rssRatios;
    for (int r = 0; r < runs; ++r) {
        Run run;
        Run other;
        if (versus && r % 2 == 1) {
            other = once(versusCommand.data(), settleMs);
            run = once(argv + i, settleMs);
        } else {
            run = once(argv + i, settleMs);
            if (versus)
                other = once(versusCommand.data(), settleMs);
        }
        std::printf("run %d: shown_ms=%.1f cpu_ms=%.1f rss_kb=%ld pss_kb=%ld private_kb=%ld", r, run.shownMs, run.cpuMs,
                    run.rssKb, run.pssKb, run.privateKb);
        if (versus)
            std::printf(" versus_shown_ms=%.1f versus_cpu_ms=%.1f versus_rss_kb=%ld", other.shownMs, other.cpuMs,
                        other.rssKb);
        if (run.seenLate || other.seenLate)
            std::printf(" seen_late=%d", run.seenLate + other.seenLate);
        std::printf("\n");
        if (run.shownMs < 0 || (versus && other.shownMs < 0)) {
            std::printf("result: failed\n");
            if (companionPid > 0)
                stop(companionPid);
            return 1;
        }
        if (r == 0 && runs > 1)
            continue;
        shown.push_back(run.shownMs);
        cpu.push_back(run.cpuMs);
        rss.push_back(double(run.rssKb));
        pss.push_back(double(run.pssKb));
        own.push_back(double(run.privateKb));
        if (versus) {
            otherShown.push_back(other.shownMs);
            otherCpu.push_back(other.cpuMs);
            otherRss.push_back(double(other.rssKb));
            shownRatios.push_back(run.shownMs / other.shownMs);
            cpuRatios.push_back(run.cpuMs / other.cpuMs);
            rssRatios.push_back(double(run.rssKb) / double(other.rssKb));
        }
    }
    if (companionPid > 0)
        stop(companionPid);
    std::printf("result: shown_ms=%.1f cpu_ms=%.1f rss_kb=%.0f pss_kb=%.0f private_kb=%.0f", median(shown), median(cpu),
                median(rss), median(pss), median(own));
    if (versus)
        std::printf(" versus_shown_ms=%.1f versus_cpu_ms=%.1f versus_rss_kb=%.0f shown_ratio=%.3f cpu_ratio=%.3f "
                    "rss_ratio=%.3f",
                    median(otherShown), median(otherCpu), median(otherRss), median(shownRatios), median(cpuRatios),
                    median(rssRatios));
    std::printf("\n");
    return 0;
}
