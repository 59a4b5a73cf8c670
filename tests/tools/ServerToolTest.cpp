// pelinta-table on a phone book on the test run's PostgreSQL server, and copies between stores.
// Every command must give on the server what it gives on a file.
#include "TestServer.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
};

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the tool with HOME and XDG directories in `home`; standard error joins the output.
Result tool(const fs::path& home, const std::vector<std::string>& arguments)
{
    std::string command = "env -i PATH=/usr/bin:/bin HOME=" + quoted(home.string()) + " " +
                          quoted(PELINTA_TABLE_PATH);
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    Result result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ServerToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "book");
        fs::create_directories(dir.path() / "copy");
    }
    void TearDown() override
    {
        for (const std::string& database : m_databases)
            TestServer::shared().dropDatabase(database);
    }

    std::string newDatabase()
    {
        m_databases.push_back(TestServer::shared().createDatabase());
        return TestServer::shared().conninfo(m_databases.back());
    }
    const std::string& lastDatabase() const { return m_databases.back(); }
    Result onFile(const std::string& directory, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--dir", (dir.path() / directory).string()});
        return tool(dir.path(), arguments);
    }
    Result onServer(const std::string& conninfo, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--database", conninfo});
        return tool(dir.path(), arguments);
    }

    TempDir dir;

private:
    std::vector<std::string> m_databases;
};

} // namespace

TEST_F(ServerToolTest, EveryCommandGivesOnTheServerWhatItGivesOnAFile)
{
    std::string server = newDatabase();
    ASSERT_EQ(onFile("book", {"generate", "300"}).status, 0);
    Result generated = onServer(server, {"generate", "300"});
    ASSERT_EQ(generated.status, 0) << generated.out;

    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"find", "AD", "işı"},
        {"find", "soyad", "ÖZ"},
        {"find", "AD", "qqq"},
        {"export", "--format", "csv"},
        {"export", "--format", "vcard"},
    };
    for (const std::vector<std::string>& command : commands) {
        Result file = onFile("book", command);
        Result onTheServer = onServer(server, command);
        EXPECT_EQ(onTheServer.status, file.status) << command.front() << " " << onTheServer.out;
        if (command.front() != "find" || file.status == 0) {
            EXPECT_EQ(onTheServer.out, file.out) << command.front();
        }
    }
    Result checked = onServer(server, {"check"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out, "ok\n");
    EXPECT_EQ(onServer(server, {"create"}).status, 2) << "an existing table is never replaced";
}

TEST_F(ServerToolTest, CopyMovesABookEitherWayAllOrNothing)
{
    std::string server = newDatabase();
    ASSERT_EQ(onFile("book", {"generate", "200"}).status, 0);
    std::string book = (dir.path() / "book").string(), copy = (dir.path() / "copy").string();

    Result up = tool(dir.path(), {"copy", "--from", book, "--to", server});
    ASSERT_EQ(up.status, 0) << up.out;
    Result down = tool(dir.path(), {"copy", "--from", server, "--to", copy});
    ASSERT_EQ(down.status, 0) << down.out;
    EXPECT_EQ(onFile("copy", {"list"}).out, onFile("book", {"list"}).out);
    EXPECT_EQ(onServer(server, {"list"}).out, onFile("book", {"list"}).out);

    // A target with entries is refused and left as it was, either way.
    for (const auto& [from, to] : {std::pair{book, server}, std::pair{server, copy}}) {
        Result refused = tool(dir.path(), {"copy", "--from", from, "--to", to});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.out.find("has entries"), std::string::npos) << refused.out;
    }
    EXPECT_EQ(onServer(server, {"list"}).out, onFile("book", {"list"}).out);

    // A source that cannot be read leaves no target behind.
    std::string empty = newDatabase();
    Result missing = tool(dir.path(), {"copy", "--from", book + "/nowhere", "--to", empty});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(onServer(empty, {"list"}).out.find("Table does not exist."), std::string::npos);
}

TEST_F(ServerToolTest, AMalformedOrUnreachableServerIsOneLineWithTheServersWords)
{
    Result malformed = tool(dir.path(), {"--database", "dbname=telefon port", "list"});
    EXPECT_EQ(malformed.status, 2);
    EXPECT_NE(malformed.out.find("missing \"=\" after \"port\""), std::string::npos)
        << malformed.out;
    Result unreachable =
        tool(dir.path(), {"--database", "host=" + dir.path().string() + " dbname=x", "list"});
    EXPECT_EQ(unreachable.status, 2);
    EXPECT_NE(unreachable.out.find("Cannot connect to the database server."), std::string::npos)
        << unreachable.out;
    EXPECT_EQ(tool(dir.path(), {"--dir", "/tmp", "--database", "dbname=x", "list"}).status, 2);
}

TEST_F(ServerToolTest, AnExportCutOffByTheServerLeavesNoFileBehind)
{
    std::string server = newDatabase();
    const std::string database = lastDatabase();
    Result generated = onServer(server, {"generate", "20000"});
    ASSERT_EQ(generated.status, 0) << generated.out;
    const fs::path out = dir.path() / "out", errors = dir.path() / "errors";
    fs::create_directories(out);
    auto namesInOut = [&] {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(out))
            names.insert(entry.path().filename().string());
        return names;
    };

    std::vector<std::string> argv = {PELINTA_TABLE_PATH, "--database", server, "export",
                                     "--format", "vcard", (out / "book.vcf").string()};
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string()};
    std::vector<char*> argvPointers, environmentPointers;
    for (std::string& argument : argv)
        argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr,
                                      argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // Held still once the first entries are in the temporary file, while another connection
    // ends its session on the server; then let go, it meets the loss mid-scan.
    bool begun = false;
    for (int i = 0; i < 60'000 && !begun; ++i) {
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
            std::error_code ignored;
            if (entry.path().filename().string().starts_with(".pelinta-export-") &&
                fs::file_size(entry.path(), ignored) > 0)
                begun = true;
        }
        if (begun)
            ::kill(pid, SIGSTOP);
        else
            ::usleep(1000);
    }
    EXPECT_TRUE(begun) << "the export never began";
    EXPECT_EQ(TestServer::shared().psql(database,
                                        "SELECT count(pg_terminate_backend(pid)) FROM "
                                        "pg_stat_activity WHERE datname = current_database() "
                                        "AND pid <> pg_backend_pid()"),
              "1\n");
    ::kill(pid, SIGCONT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    std::ifstream in(errors);
    std::ostringstream message;
    message << in.rdbuf();
    EXPECT_TRUE(message.str().starts_with("pelinta-table: Connection to the database server lost."))
        << message.str();
    EXPECT_EQ(namesInOut(), std::set<std::string>{}) << message.str();
}
