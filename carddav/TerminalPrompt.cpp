#include "TerminalPrompt.h"

#include "CardDavError.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace carddav {
namespace {

constexpr int kInterruptCheckMs = 100;

constexpr std::size_t kMaxAnswerBytes = 4096;
constexpr std::array<int, 4> kStoppingSignals{SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// What a signal handler needs to put the terminal back; one prompt at a time.
int g_terminal = -1;
termios g_saved{};
std::array<struct sigaction, kStoppingSignals.size()> g_previous{};
volatile std::sig_atomic_t g_interrupted = 0;

std::size_t signalIndex(int signal)
{
    for (std::size_t i = 0; i < kStoppingSignals.size(); ++i) {
        if (kStoppingSignals[i] == signal)
            return i;
    }
    return 0;
}

// Puts the terminal back and lets the signal do what it did before: it is blocked while this
// runs, and delivered again to the old action as soon as this returns.
void restoreOnSignal(int signal)
{
    const int saved = errno;
    ::tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
    ::sigaction(signal, &g_previous[signalIndex(signal)], nullptr);
    g_interrupted = 1;
    ::raise(signal);
    errno = saved;
}

class EchoOff {
public:
    explicit EchoOff(int terminal) : m_active(::tcgetattr(terminal, &g_saved) == 0)
    {
        if (!m_active)
            return;
        g_terminal = terminal;
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = restoreOnSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kStoppingSignals.size(); ++i)
            ::sigaction(kStoppingSignals[i], &action, &g_previous[i]);
        termios quiet = g_saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL | ICANON;
        ::tcsetattr(terminal, TCSAFLUSH, &quiet);
    }

    ~EchoOff()
    {
        if (!m_active)
            return;
        ::tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
        if (!g_interrupted) {
            for (std::size_t i = 0; i < kStoppingSignals.size(); ++i)
                ::sigaction(kStoppingSignals[i], &g_previous[i], nullptr);
        }
        g_terminal = -1;
    }

    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active;
};

struct Terminal {
    int fd;
    ~Terminal()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void notAnswered(const std::string& why)
{
    throw CardDavError(CardDavError::Kind::NoPassword, "", 0, "no password was typed: " + why);
}

} // namespace

std::optional<std::string> TerminalPrompt::askPassword(const std::string& prompt,
                                                       const std::string& terminal)
{
    Terminal tty{::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)};
    if (tty.fd < 0 || !::isatty(tty.fd))
        return std::nullopt;
    std::string answer;
    {
        EchoOff quiet(tty.fd);
        writeAll(tty.fd, prompt);
        while (true) {
            // A signal can come between the test of the flag and a blocking read, and the read
            // would then wait for a line that never comes; waiting in short polls closes that gap.
            if (g_interrupted)
                notAnswered("interrupted");
            pollfd ready{tty.fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, kInterruptCheckMs);
            if (polled == 0 || (polled < 0 && errno == EINTR))
                continue;
            char c = 0;
            const ssize_t n = ::read(tty.fd, &c, 1);
            if (g_interrupted)
                notAnswered("interrupted");
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                notAnswered("the terminal closed");
            if (c == '\n' || c == '\r')
                break;
            if (answer.size() == kMaxAnswerBytes)
                notAnswered("the line is too long for a password");
            answer += c;
        }
    }
    return answer;
}

} // namespace carddav
