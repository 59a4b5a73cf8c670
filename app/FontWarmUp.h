#pragma once

#include <thread>

// Reads the system's font configuration on a thread of its own while the windows are being
// made. Fontconfig parses its configuration and font caches the first time a font is looked up,
// and resolves a family that is not installed through a slow search for the best stand-in; done
// here, in parallel with making the windows and opening the table, neither waits on the first
// painting of the main window. Qt's font database is thread-safe and keeps what was read.
class FontWarmUp {
public:
    // Starts the thread; the application object must exist.
    FontWarmUp();
    // Waits for the thread.
    ~FontWarmUp();

    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread m_thread;
};
