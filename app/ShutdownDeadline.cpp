#include "ShutdownDeadline.h"

#include <cstdio>
#include <cstdlib>

ShutdownDeadline::~ShutdownDeadline()
{
    {
        std::lock_guard lock(m_mutex);
        m_isCancelled = true;
    }
    m_cancelled.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void ShutdownDeadline::start(std::chrono::milliseconds limit, int exitCode)
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this, limit, exitCode] {
        std::unique_lock lock(m_mutex);
        if (m_cancelled.wait_for(lock, limit, [this] { return m_isCancelled; }))
            return;
        // Exit handlers could wait on the very thread that is stuck: leave without them.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    });
}
