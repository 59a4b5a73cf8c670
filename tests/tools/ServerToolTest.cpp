// pelinta-table on a phone book on the test run's PostgreSQL server, and copies between stores.
// Every command must give on the server what it gives on a file.
#include "ExportWatch.h"
#include "PgConnection.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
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

// Runs the tool with HOME in `home` and the variables in `environment` ("NAME=value");
// standard error joins the output.
Result tool(const fs::path& home, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment = {})
{
    std::string command = "env -i PATH=/usr/bin:/bin HOME=" + quoted(home.string());
    for (const std::string& variable : environment)
        command += " " + quoted(variable);
    command += " " + quoted(PELINTA_TABLE_PATH);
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
        for (const std::string& role : m_roles)
            TestServer::shared().psql("postgres", "DROP ROLE IF EXISTS " + role);
    }

    // A connection string for a fresh database, as postgres or as `user`.
    std::string newDatabase(const std::string& user = "postgres")
    {
        m_databases.push_back(TestServer::shared().createDatabase());
        return TestServer::shared().conninfo(m_databases.back(), user);
    }
    static std::string databaseOf(const std::string& conninfo)
    {
        size_t name = conninfo.find("dbname=") + 7;
        return conninfo.substr(name, conninfo.find(' ', name) - name);
    }
    // SQL through psql as postgres, in the database that `conninfo` names.
    static std::string sql(const std::string& conninfo, const std::string& text)
    {
        return TestServer::shared().psql(databaseOf(conninfo), text);
    }
    // A role that logs in without a password and may create tables in the public schema of
    // `conninfo`'s database; gone at the end of the test.
    std::string newRole(const std::string& conninfo, const std::string& name)
    {
        std::string role = name + "_" + std::to_string(::getpid());
        TestServer::shared().psql("postgres", "CREATE ROLE " + role + " LOGIN");
        m_roles.push_back(role);
        sql(conninfo, "GRANT CREATE ON SCHEMA public TO " + role);
        return role;
    }
    // Adds entries of the given first names, through the tool's import, to the phone book that
    // the options `target` name.
    Result importNames(const std::vector<std::string>& target,
                       const std::vector<std::string>& names)
    {
        fs::path csv = dir.path() / "names.csv";
        {
            std::ofstream out(csv);
            out << "AD,SOYAD,TELEFON1,TELEFON2\n";
            for (const std::string& name : names)
                out << name << ",Soyadı,,\n";
        }
        std::vector<std::string> arguments = target;
        arguments.insert(arguments.end(), {"import", csv.string()});
        return tool(dir.path(), arguments);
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
    std::vector<std::string> m_roles;
};

// Polls `query` (as postgres, in the database `postgres`) until it gives `expected`.
bool eventually(const std::string& query, const std::string& expected)
{
    for (int i = 0; i < 500; ++i) {
        if (TestServer::shared().psql("postgres", query) == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

TEST_F(ServerToolTest, EveryCommandGivesOnTheServerWhatItGivesOnAFile)
{
    std::string server = newDatabase();
    ASSERT_EQ(onFile("book", {"generate", "300"}).status, 0);
    Result generated = onServer(server, {"generate", "300"});
    ASSERT_EQ(generated.status, 0) << generated.out;
    // The first entry's number, written with the country code instead of the trunk's 0.
    const std::string listed = onFile("book", {"list"}).out;
    const size_t numberStart = listed.find('\t', listed.find('\t') + 1) + 1;
    std::string firstNumber =
        listed.substr(numberStart, listed.find('\t', numberStart) - numberStart);
    firstNumber = "+90 " + firstNumber.erase(firstNumber.find('0'), 1);

    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"find", "AD", "işı"},
        {"find", "soyad", "ÖZ"},
        {"find", "AD", "qqq"},
        {"find", "telefon", firstNumber},
        {"find", "telefon", "0000"},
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

// Without --dir or --database the tool works on the phone book that the program would show
// (PhoneBook::ServerConnection): on the server that PELINTA_DATABASE names, else the one in the
// first line of the user's Pelinta/database setting, else the file in the data directory.
// --database and --dir win over both.
TEST_F(ServerToolTest, WithoutDirOrDatabaseTheToolFindsTheBookAsTheProgramDoes)
{
    std::string first = newDatabase(), second = newDatabase();
    fs::path data = dir.path() / ".local/share/Pelinta";
    fs::create_directories(data);
    for (const auto& [target, name] :
         {std::pair{"--database=" + first, "Birinci"}, std::pair{"--database=" + second, "İkinci"},
          std::pair{"--dir=" + data.string(), "Dosya"}}) {
        ASSERT_EQ(tool(dir.path(), {target, "create"}).status, 0);
        Result imported = importNames({target}, {name});
        ASSERT_EQ(imported.status, 0) << imported.out;
    }
    const std::string onFirst = "Birinci\tSoyadı\t\t\n", onSecond = "İkinci\tSoyadı\t\t\n",
                      inTheFile = "Dosya\tSoyadı\t\t\n";

    fs::path setting = dir.path() / ".config/Pelinta/database";
    fs::path xdgSetting = dir.path() / "xdg/Pelinta/database";
    fs::create_directories(setting.parent_path());
    fs::create_directories(xdgSetting.parent_path());
    struct Case {
        const char* what;
        std::string setting; // the first line of ~/.config/Pelinta/database; none when empty
        std::vector<std::string> environment;
        std::vector<std::string> options;
        std::string listed;
    };
    const std::string variable = "PELINTA_DATABASE=" + first;
    const Case cases[] = {
        {"neither: the file", "", {}, {}, inTheFile},
        {"the variable", "", {variable}, {}, onFirst},
        {"the setting", second, {}, {}, onSecond},
        {"the setting under XDG_CONFIG_HOME",
         "",
         {"XDG_CONFIG_HOME=" + (dir / "xdg").string()},
         {},
         onFirst},
        {"both: the variable wins", second, {variable}, {}, onFirst},
        {"an empty variable is none", second, {"PELINTA_DATABASE="}, {}, onSecond},
        {"--database wins", "", {variable}, {"--database", second}, onSecond},
        {"--database wins over both", first, {variable}, {"--database", second}, onSecond},
        {"--dir wins", "", {variable}, {"--dir", data.string()}, inTheFile},
        {"--dir wins over both", second, {variable}, {"--dir", data.string()}, inTheFile},
    };
    std::ofstream(xdgSetting) << first << "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(setting);
        if (!c.setting.empty())
            std::ofstream(setting) << c.setting << "\nignored\n";
        std::vector<std::string> arguments = c.options;
        arguments.push_back("list");
        Result listed = tool(dir.path(), arguments, c.environment);
        EXPECT_EQ(listed.status, 0) << listed.out;
        EXPECT_EQ(listed.out, c.listed);
    }

    // Every command goes there, create and generate too.
    std::string third = newDatabase();
    Result created = tool(dir.path(), {"create"}, {"PELINTA_DATABASE=" + third});
    ASSERT_EQ(created.status, 0) << created.out;
    EXPECT_NE(created.out.find("created table telefon, database " + databaseOf(third)),
              std::string::npos)
        << created.out;
    EXPECT_EQ(sql(third, "SELECT count(*) FROM telefon"), "0\n");

    // A setting that cannot be read is an error, as in the program, unless it is not needed.
    fs::remove(setting);
    fs::create_directory(setting);
    Result unreadable = tool(dir.path(), {"list"});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_NE(unreadable.out.find("pelinta-table: Cannot read the phone book's server setting: " +
                                  setting.string()),
              std::string::npos)
        << unreadable.out;
    EXPECT_EQ(tool(dir.path(), {"--dir", data.string(), "list"}).out, inTheFile);
    EXPECT_EQ(tool(dir.path(), {"--database", first, "list"}).out, onFirst);
    EXPECT_EQ(tool(dir.path(), {"list"}, {variable}).out, onFirst);
    Result copied = tool(dir.path(), {"copy", "--from", data.string(), "--to", third});
    EXPECT_EQ(copied.status, 0) << copied.out;
}

// A copy that fails after it made its target removes that target again, on a server or in a
// directory; a target that was there before it stays, empty as it was.
TEST_F(ServerToolTest, ACopyThatFailsRemovesTheTargetItMadeAndNoOther)
{
    // Two first names that are one once brought to NFC, as another program may have written
    // them into the file: every target refuses the second.
    ASSERT_EQ(onFile("book", {"create"}).status, 0);
    runSqliteShell(dir.path() / "book/telefon.db",
                   "INSERT INTO telefon (AD, SOYAD) VALUES ('Ali', 'Önce'), ('Ayşe', 'Yılmaz'), "
                   "('Ays\xCC\xA7"
                   "e', 'Kaya'), ('Zeki', 'Sonra');");
    std::string listed = onFile("book", {"list"}).out;
    ASSERT_EQ(std::count(listed.begin(), listed.end(), '\n'), 4) << listed;
    std::string book = (dir.path() / "book").string(), copy = (dir.path() / "copy").string();
    std::string made = newDatabase(), existing = newDatabase();
    ASSERT_EQ(onServer(existing, {"create"}).status, 0);
    fs::create_directories(dir.path() / "copy-existing");
    ASSERT_EQ(onFile("copy-existing", {"create"}).status, 0);

    for (const std::string& target :
         {made, copy, existing, (dir.path() / "copy-existing").string()}) {
        SCOPED_TRACE(target);
        Result failed = tool(dir.path(), {"copy", "--from", book, "--to", target});
        EXPECT_EQ(failed.status, 2);
        EXPECT_NE(failed.out.find("Key violation."), std::string::npos) << failed.out;
    }
    EXPECT_EQ(sql(made, "SELECT to_regclass('telefon') IS NULL, "
                        "to_regprocedure('telefon_nfc()') IS NULL"),
              "t|t\n");
    EXPECT_FALSE(fs::exists(dir.path() / "copy/telefon.db"));
    for (const std::vector<std::string>& existingBook :
         {std::vector<std::string>{"--database", existing},
          {"--dir", (dir.path() / "copy-existing").string()}}) {
        std::vector<std::string> arguments = existingBook;
        arguments.push_back("list");
        Result listed = tool(dir.path(), arguments);
        EXPECT_EQ(listed.status, 0) << listed.out;
        EXPECT_EQ(listed.out, "");
    }

    // Once the source is right, the same copies go through.
    runSqliteShell(dir.path() / "book/telefon.db", "DELETE FROM telefon WHERE AD = 'Ayşe';");
    for (const std::string& target : {made, copy, existing}) {
        Result copied = tool(dir.path(), {"copy", "--from", book, "--to", target});
        EXPECT_EQ(copied.status, 0) << copied.out;
    }
}

// The session of the copy's target is cut by the server's administrator mid-copy: after the
// target was made and the load begun, while the copy waits for the source, which the test keeps
// locked. The table the copy made goes; one that was there before stays.
TEST_F(ServerToolTest, ACopyWhoseSessionIsCutRemovesTheTargetItMade)
{
    std::string source = newDatabase();
    ASSERT_EQ(onServer(source, {"generate", "2500"}).status, 0);
    for (bool existedBefore : {false, true}) {
        SCOPED_TRACE(existedBefore ? "a target that existed before" : "a target the copy made");
        std::string target = newDatabase();
        if (existedBefore) {
            ASSERT_EQ(onServer(target, {"create"}).status, 0);
        }
        engine::PgConnection holder(source);
        holder.execScript("BEGIN; LOCK TABLE telefon IN ACCESS EXCLUSIVE MODE");
        std::future<Result> copying = std::async(std::launch::async, [&] {
            return tool(dir.path(), {"copy", "--from", source, "--to", target});
        });
        bool waiting = eventually("SELECT count(*) FROM pg_stat_activity WHERE datname = '" +
                                      databaseOf(source) + "' AND wait_event_type = 'Lock'",
                                  "1\n");
        EXPECT_TRUE(waiting) << "the copy never waited for the source";
        EXPECT_EQ(sql(target, "SELECT to_regclass('telefon') IS NOT NULL"), "t\n");
        EXPECT_EQ(TestServer::shared().psql(
                      "postgres", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                  "WHERE datname = '" +
                                      databaseOf(target) + "' AND xact_start IS NOT NULL"),
                  "1\n")
            << "the copy's load had not begun";
        holder.execScript("COMMIT");
        Result cut = copying.get();
        EXPECT_EQ(cut.status, 2);
        EXPECT_NE(cut.out.find("Connection to the database server lost."), std::string::npos)
            << cut.out;
        EXPECT_EQ(sql(target, "SELECT to_regclass('telefon') IS NULL"),
                  existedBefore ? "f\n" : "t\n");
        if (existedBefore) {
            EXPECT_EQ(onServer(target, {"list"}).out, "");
        }
    }
}

// The target is made but cannot be opened (here an event trigger of the database's owner spoils
// the new table at once): the copy still removes what it made.
TEST_F(ServerToolTest, ACopyWhoseNewTargetCannotBeOpenedRemovesIt)
{
    ASSERT_EQ(onFile("book", {"generate", "10"}).status, 0);
    std::string target = newDatabase();
    sql(target, "CREATE FUNCTION spoil() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
                "ALTER TABLE telefon RENAME COLUMN ad TO isim; END $$; "
                "CREATE EVENT TRIGGER spoil ON ddl_command_end WHEN TAG IN ('CREATE TRIGGER') "
                "EXECUTE FUNCTION spoil()");
    Result failed =
        tool(dir.path(), {"copy", "--from", (dir.path() / "book").string(), "--to", target});
    EXPECT_EQ(failed.status, 2);
    EXPECT_NE(failed.out.find("File is not a phone book table."), std::string::npos) << failed.out;
    EXPECT_EQ(sql(target, "SELECT to_regclass('telefon') IS NULL"), "t\n");
}

// When what the copy made cannot be removed either (the server is gone), the copy says so.
TEST_F(ServerToolTest, ACopyThatCannotRemoveWhatItMadeSaysSo)
{
    TestServer server; // stopped mid-copy
    std::string sourceName = server.createDatabase(), targetName = server.createDatabase();
    std::string source = server.conninfo(sourceName), target = server.conninfo(targetName);
    ASSERT_EQ(onServer(source, {"generate", "100"}).status, 0);
    engine::PgConnection holder(source);
    holder.execScript("BEGIN; LOCK TABLE telefon IN ACCESS EXCLUSIVE MODE");
    std::future<Result> copying = std::async(std::launch::async, [&] {
        return tool(dir.path(), {"copy", "--from", source, "--to", target});
    });
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting =
            server.psql("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = '" +
                                        sourceName + "' AND wait_event_type = 'Lock'") == "1\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(waiting) << "the copy never waited for the source";
    server.halt();
    Result failed = copying.get();
    server.resume();
    EXPECT_EQ(failed.status, 2);
    EXPECT_NE(failed.out.find("pelinta-table: cannot remove table telefon on the server, which "
                              "this copy made\n"),
              std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("Connection to the database server lost."), std::string::npos)
        << failed.out;
    EXPECT_EQ(server.psql(targetName, "SELECT count(*) FROM telefon"), "0\n");
}

// A second phone book in a schema where another role made one: the schema's pelinta_fold,
// which that role owns, is used as it is, never replaced; one that folds otherwise is refused.
TEST_F(ServerToolTest, ABookByAnotherRoleInTheSameSchemaUsesItsFoldFunction)
{
    std::string database = newDatabase();
    std::string first = newRole(database, "first_owner"),
                second = newRole(database, "second_owner");
    std::string asFirst = TestServer::shared().conninfo(databaseOf(database), first);
    std::string asSecond = TestServer::shared().conninfo(databaseOf(database), second);
    const std::string foldFunction =
        "SELECT pg_get_userbyid(proowner), md5(pg_get_functiondef(oid)) FROM pg_proc "
        "WHERE proname = 'pelinta_fold'";

    // The first role's book is given up; the schema keeps its fold function.
    ASSERT_EQ(onServer(asFirst, {"create"}).status, 0);
    std::string before = sql(database, foldFunction);
    ASSERT_EQ(before.substr(0, first.size() + 1), first + "|");
    sql(database, "DROP TABLE telefon, telefon_locks; DROP FUNCTION telefon_nfc()");

    ASSERT_EQ(onFile("book", {"generate", "300"}).status, 0);
    Result copied =
        tool(dir.path(), {"copy", "--from", (dir.path() / "book").string(), "--to", asSecond});
    ASSERT_EQ(copied.status, 0) << copied.out;
    EXPECT_EQ(sql(database, foldFunction), before);
    EXPECT_EQ(sql(database, "SELECT tableowner FROM pg_tables WHERE tablename = 'telefon'"),
              second + "\n");
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"find", "soyad", "ÖZ"}, {"find", "SOYAD", "ış"}, {"list"}}) {
        EXPECT_EQ(onServer(asSecond, command).out, onFile("book", command).out) << command.back();
    }

    // A pelinta_fold of the same name that folds otherwise: a clear error, nothing made.
    sql(database, "DROP TABLE telefon, telefon_locks; DROP FUNCTION telefon_nfc(); "
                  "ALTER FUNCTION pelinta_fold(text) RENAME TO pelinta_fold_kept; "
                  "CREATE FUNCTION pelinta_fold(t text) RETURNS text LANGUAGE sql IMMUTABLE "
                  "STRICT PARALLEL SAFE RETURN lower(t); "
                  "ALTER FUNCTION pelinta_fold(text) OWNER TO " +
                      first);
    std::string other = sql(database, foldFunction);
    Result refused = onServer(asSecond, {"create"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.out.find("The function public.pelinta_fold(text), owned by " + first +
                               ", differs from this version of Pelinta's"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(sql(database, foldFunction), other);
    EXPECT_EQ(sql(database, "SELECT to_regclass('telefon') IS NULL"), "t\n");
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

    std::vector<std::string> argv = {
        PELINTA_TABLE_PATH,         "--database", server, "export", "--format", "vcard",
        (out / "book.vcf").string()};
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
    const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                      environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // Held still once the first entries are in the temporary file, while another connection
    // ends its session on the server; then let go, it meets the loss mid-scan.
    EXPECT_TRUE(stopWhenExportBegins(pid, out)) << "the export never began";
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
