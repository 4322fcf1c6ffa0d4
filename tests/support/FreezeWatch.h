// Ends a test program with one line when the thread it watches stays blocked past a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace inkvane::test {

// While it lives, a second thread waits for its end; a program frozen in a
// blocking call would otherwise show only as the harness's time-out.
class FreezeWatch {
public:
    FreezeWatch(const char *what, std::chrono::seconds limit)
        : m_thread([this, what, limit] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fprintf(stderr, "FAIL! the program froze: %s\n", what);
                std::fflush(stderr);
                std::_Exit(1);
            }
        })
    {
    }
    ~FreezeWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    FreezeWatch(const FreezeWatch &) = delete;
    FreezeWatch &operator=(const FreezeWatch &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace inkvane::test
