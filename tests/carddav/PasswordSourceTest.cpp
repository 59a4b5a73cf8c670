#include "PasswordSource.h"
#include "CardDavError.h"
#include "NetrcFile.h"
#include "TempDir.h"
#include "TerminalPrompt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using carddav::CardDavError;
using carddav::NetrcFile;

namespace {

std::filesystem::path writeNetrc(const TempDir& dir, const std::string& text, mode_t mode = 0600)
{
    const std::filesystem::path file = dir / "netrc";
    std::ofstream(file) << text;
    ::chmod(file.c_str(), mode);
    return file;
}

} // namespace

TEST(NetrcFile, OnlyTheEntryForThisMachineAndLoginCounts)
{
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"machine dav.example.org login ayse password s3cret\n", "s3cret"},
             {"machine other.org login ayse password no\n"
              "machine dav.example.org\n  login ayse\n  password \"two words\"\n",
              "two words"},
             {"machine dav.example.org login veli password no\n", std::nullopt},
             {"machine other.org login ayse password no\n", std::nullopt},
             {"default login ayse password no\n", std::nullopt},
             {"macdef init\nmachine dav.example.org login ayse password no\n\n"
              "machine dav.example.org login ayse password yes\n",
              "yes"},
             {"machine dav.example.org login ayse\n", std::nullopt},
             {"", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        EXPECT_EQ(NetrcFile::password(writeNetrc(dir, c.text), "dav.example.org", "ayse"),
                  c.expected);
    }
    EXPECT_EQ(NetrcFile::password("/nonexistent/.netrc", "dav.example.org", "ayse"), std::nullopt);
}

TEST(NetrcFile, APasswordOthersMayReadIsRefused)
{
    TempDir dir;
    const auto file = writeNetrc(dir, "machine dav.example.org login ayse password s3cret\n", 0644);
    try {
        NetrcFile::password(file, "dav.example.org", "ayse");
        FAIL() << "a readable .netrc was used";
    } catch (const CardDavError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.kind(), CardDavError::Kind::NoPassword);
        EXPECT_NE(message.find("mode 0644"), std::string::npos) << message;
        EXPECT_NE(message.find("chmod 600"), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
    // A file without this entry keeps its own business.
    EXPECT_EQ(NetrcFile::password(file, "other.org", "ayse"), std::nullopt);
}

TEST(PasswordSource, NetrcFirstThenTheTerminalElseAClearError)
{
    TempDir dir;
    const auto netrc = writeNetrc(dir, "machine dav.example.org login ayse password s3cret\n");
    const carddav::PasswordSource source(
        {.secretService = false, .netrc = netrc, .terminal = "/nonexistent/tty", .notice = {}});
    EXPECT_EQ(source.passwordFor("https://DAV.example.org:8443/ayse/book/", "ayse"), "s3cret");
    try {
        source.passwordFor("https://dav.example.org/", "veli");
        FAIL() << "a password came from nowhere";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.kind(), CardDavError::Kind::NoPassword);
        EXPECT_NE(std::string(error.what()).find("no terminal"), std::string::npos) << error.what();
    }
}

namespace {

// A child on a pseudo-terminal of its own asks for a password; the test types on the other side.
class PromptOnPty {
public:
    // `ownInterruptHandler`: the child handles SIGINT itself, as a program may.
    explicit PromptOnPty(bool ownInterruptHandler)
    {
        int report[2];
        if (::pipe(report) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            ::close(report[0]);
            child(report[1], ownInterruptHandler);
        }
        ::close(report[1]);
        m_report = report[0];
    }

    ~PromptOnPty()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_master);
        ::close(m_report);
    }

    // What the terminal shows until `text` appears (or 10 s pass).
    std::string waitFor(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_screen.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, 100) == 1) {
                char buffer[256];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                m_screen.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return m_screen;
    }

    bool echoes() const
    {
        termios mode{};
        ::tcgetattr(m_master, &mode);
        return (mode.c_lflag & ECHO) != 0;
    }

    void type(const std::string& keys)
    {
        EXPECT_EQ(::write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The child's report, once it has ended.
    std::string report()
    {
        std::string text;
        char buffer[256];
        ssize_t n = 1;
        while (n > 0) {
            pollfd ready{m_report, POLLIN, 0};
            if (::poll(&ready, 1, 30'000) != 1) {
                ADD_FAILURE() << "the prompt still waits; the terminal shows: " << m_screen;
                ::kill(m_pid, SIGKILL);
            }
            n = ::read(m_report, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
        }
        ::waitpid(m_pid, &m_status, 0);
        m_pid = -1;
        return text;
    }

    int status() const { return m_status; }

private:
    static volatile std::sig_atomic_t s_interrupts;

    [[noreturn]] static void child(int report, bool ownInterruptHandler)
    {
        if (ownInterruptHandler)
            std::signal(SIGINT, [](int) { s_interrupts = s_interrupts + 1; });
        std::string result;
        try {
            const auto password = carddav::TerminalPrompt::askPassword("Password: ");
            result = "answer:" + password.value_or("(none)");
        } catch (const CardDavError& error) {
            result = std::string("error:") + error.what();
        }
        termios mode{};
        const int tty = ::open("/dev/tty", O_RDWR);
        ::tcgetattr(tty, &mode);
        result += (mode.c_lflag & ECHO) ? " echo:on" : " echo:off";
        result += " handler:" + std::to_string(s_interrupts);
        (void)!::write(report, result.data(), result.size());
        ::_exit(0);
    }

    int m_master = -1;
    int m_report = -1;
    pid_t m_pid = -1;
    int m_status = 0;
    std::string m_screen;
};

volatile std::sig_atomic_t PromptOnPty::s_interrupts = 0;

} // namespace

TEST(TerminalPrompt, ThePasswordIsNotShownAndEchoComesBack)
{
    PromptOnPty pty(false);
    ASSERT_NE(pty.waitFor("Password: ").find("Password: "), std::string::npos);
    EXPECT_FALSE(pty.echoes());
    pty.type("s3cret pw\n");
    EXPECT_EQ(pty.report(), "answer:s3cret pw echo:on handler:0");
    EXPECT_EQ(pty.waitFor("s3cret").find("s3cret"), std::string::npos);
}

TEST(TerminalPrompt, EchoComesBackWhenTheAskingIsInterrupted)
{
    {
        PromptOnPty pty(true);
        pty.waitFor("Password: ");
        pty.type("abc\x03");
        EXPECT_EQ(pty.report(), "error:no password was typed: interrupted echo:on handler:1");
    }
    {
        PromptOnPty pty(false);
        pty.waitFor("Password: ");
        pty.type("abc\x03");
        EXPECT_EQ(pty.report(), "");
        EXPECT_TRUE(WIFSIGNALED(pty.status()) && WTERMSIG(pty.status()) == SIGINT);
        EXPECT_TRUE(pty.echoes());
    }
}
