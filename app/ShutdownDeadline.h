#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends the process if its teardown outlasts a deadline. On a busy machine Qt's Wayland platform
// can wait for ever in its shutdown, for its event thread, after the last window has closed: the
// program would then live on with no window. By the time the deadline is started everything the
// program keeps has been written and closed, so ending it there loses nothing.
class ShutdownDeadline {
public:
    ShutdownDeadline() = default;
    // Cancels the deadline if it has not passed, and waits for its thread.
    ~ShutdownDeadline();

    ShutdownDeadline(const ShutdownDeadline&) = delete;
    ShutdownDeadline& operator=(const ShutdownDeadline&) = delete;

    // From now on the process ends with exitCode once limit has passed, unless this object is
    // destroyed first. Starts once; later calls are ignored.
    void start(std::chrono::milliseconds limit, int exitCode);

private:
    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    bool m_isCancelled = false;
    std::thread m_thread;
};
