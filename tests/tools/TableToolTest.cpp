// pelinta-table, run as a separate program on phone books in temporary directories. HOME points
// into the temporary directory too, so nothing here can reach a real phone book.
#include "Collation.h"
#include "ExportWatch.h"
#include "PhoneBook.h"
#include "TableFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The export tests that call posix_spawn themselves hand this on, so those children get the test's
// own environment. runProgram builds a small environment instead.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What one finished run left behind. The status stays -1 when the program could not be started and
// is set to -1 when a signal ended it, so a crash can never pass for one of the exit codes 0, 1 or
// 2 the tests expect.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
    long peakKb = 0; // the program's peak resident memory
};

// Reads in binary mode, so line ends and control bytes reach the comparison unchanged. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A newline at the very end adds no empty line: "a\nb\n" gives two lines and an empty text gives
// none. The tests rely on this to take the number of lines as the number of entries.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Splits at each tab and keeps empty fields, the last one too, which reading with getline would
// lose. "Zeki\tAydın\t\t" gives four fields, the last two empty; a line without a tab gives one
// field, the line itself.
std::vector<std::string> fieldsOf(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

// Gives each test a temporary root of its own, with "data" for the phone book and "home" for the
// program's HOME. Tests put their scratch files in the root, next to "data", so the book's
// directory holds only what the program or the engine put there.
class TableToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X in place. That is why the pattern is a
        // modifiable string, and why it holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "pelinta-tools-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_dir = m_root / "data";
        // The directory is made but no table in it: the program refuses a --dir that does not
        // exist, and some tests need to see the table being created.
        fs::create_directories(m_dir);
        fs::create_directories(m_root / "home");
    }

    void TearDown() override { fs::remove_all(m_root); }

    // Runs `program` (looked up in PATH) with `arguments`; the environment is PATH, HOME in the
    // temporary directory, and `environment`.
    Result runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::vector<std::string> environment = {})
    {
        // Output goes to files, not pipes, so a program that prints a lot cannot block on a full
        // pipe while the test waits for it to end. Each run truncates both files, so they are read
        // into the Result before the next run.
        fs::path outFile = m_root / "stdout", errFile = m_root / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // By convention the first argument is the program's own name; the real arguments start
        // after it.
        std::vector<std::string> argumentStrings{program};
        argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
        // The child sees only the entries collected here. Variables set where the tests run, such
        // as XDG_DATA_HOME or an import limit, cannot change a result.
        environment.push_back(
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        // A HOME given by the caller wins; otherwise the one in the temporary directory is added.
        if (std::none_of(environment.begin(), environment.end(),
                         [](const std::string& entry) { return entry.starts_with("HOME="); }))
            environment.push_back("HOME=" + (m_root / "home").string());
        // The pointers lead into the strings' own buffers, so neither list of strings may change
        // from here until the program has been started. A null pointer ends each array, as the
        // exec family requires.
        std::vector<char*> argv, envp;
        for (std::string& argument : argumentStrings)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        Result result;
        pid_t pid = 0;
        // posix_spawnp returns the error number itself, so the check below looks at its result and
        // not at errno.
        int error =
            posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // An ASSERT returns from the function without a value and does not compile in one that
        // returns a Result. So this is an EXPECT, followed by an explicit return that leaves the
        // status at -1.
        EXPECT_EQ(error, 0) << "cannot start " << program;
        if (error != 0)
            return result;
        int status = 0;
        // wait4 waits for the child as waitpid does and also fills in the resource use of this one
        // child, which the memory tests need. getrusage would mix it with the children that ran
        // before.
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        // WEXITSTATUS has a meaning only after a normal exit, so an end by a signal is mapped to
        // -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.peakKb = usage.ru_maxrss;
        result.out = readFile(outFile);
        result.err = readFile(errFile);
        return result;
    }

    // For tests that choose the directory or the environment themselves. toolInDir is the shorter
    // way for those that use the fixture's data directory.
    Result tool(std::vector<std::string> arguments, std::vector<std::string> environment = {})
    {
        return runProgram(PELINTA_TABLE_PATH, arguments, std::move(environment));
    }

    Result toolInDir(std::vector<std::string> arguments)
    {
        // The option goes before the command, so toolInDir({"find", "AD", "x"}) runs with "--dir
        // DIR find AD x".
        arguments.insert(arguments.begin(), {"--dir", m_dir.string()});
        return tool(std::move(arguments));
    }

    fs::path table() const { return m_dir / PhoneBook::TableName; }

    // The program creates the table, then the engine inserts the rows inside the test process.
    // This way a test can store values, such as control characters, without passing them through
    // the import it may be testing. A row holds AD, SOYAD, TELEFON1 and TELEFON2, in that order.
    void makeTable(const std::vector<std::vector<std::string>>& rows)
    {
        ASSERT_EQ(toolInDir({"create"}).status, 0);
        auto file = engine::TableFile::open(m_dir, PhoneBook::TableName);
        for (const auto& row : rows)
            file->insert(row);
    }

    fs::path m_root;
    fs::path m_dir;
};

TEST_F(TableToolTest, CreateMakesAnEmptyTableOnlyItsOwnerCanRead)
{
    Result created = toolInDir({"create"});
    ASSERT_EQ(created.status, 0) << created.err;

    struct stat info {};
    ASSERT_EQ(::stat(table().c_str(), &info), 0);
    // The mask 07777 keeps the set-user, set-group and sticky bits as well as the permissions, so
    // a stray special bit fails the test too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // An empty book is no failure: list prints nothing and still ends with 0.
    Result listed = toolInDir({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
}

TEST_F(TableToolTest, CreateMakesAMissingDirectoryForItsOwnerOnly)
{
    ::mode_t before = ::umask(0);
    const fs::path nested = m_root / "b" / "x";
    Result created = tool({"--dir", nested.string(), "create"});
    ::umask(before);
    ASSERT_EQ(created.status, 0) << created.err;
    for (const fs::path& directory : {m_root / "b", nested}) {
        struct stat info {};
        ASSERT_EQ(::stat(directory.c_str(), &info), 0) << directory;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << directory;
    }
    EXPECT_EQ(tool({"--dir", nested.string(), "list"}).status, 0);

    // A file where the directory would go is no directory to make.
    std::ofstream(m_root / "plain") << "x";
    Result refused = tool({"--dir", (m_root / "plain" / "x").string(), "create"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("pelinta-table: cannot make the directory"), std::string::npos)
        << refused.err;
}

// Every count the tool prints names one thing in the singular.
TEST_F(TableToolTest, SummariesOfOneSpeakOfOne)
{
    const std::string oneEntry = (m_root / "one").string(), copied = (m_root / "copied").string();
    fs::create_directories(oneEntry);
    fs::create_directories(copied);
    Result generated = tool({"--dir", oneEntry, "generate", "1"});
    EXPECT_EQ(generated.out, "generated 1 entry in " + oneEntry + "/telefon.db\n") << generated.err;
    Result copy = tool({"copy", "--from", oneEntry, "--to", copied});
    EXPECT_TRUE(copy.out.starts_with("copied 1 entry from ")) << copy.out << copy.err;
    EXPECT_EQ(tool({"--dir", oneEntry, "generate", "2"}).status, 2) << "never over a book";

    makeTable({{"Ali", "", "1", ""}});
    ASSERT_EQ(runProgram("sqlite3", {table().string(),
                                     "INSERT INTO telefon (AD, SOYAD) VALUES ('Ayşe', 'Demir')"})
                  .status,
              0);
    Result check = toolInDir({"check"});
    EXPECT_NE(check.out.find("1 row has stale order keys"), std::string::npos) << check.out;
    EXPECT_NE(check.err.find(": 1 problem in "), std::string::npos) << check.err;

    // 1,001 warnings: the first 1,000 are printed and one is counted.
    fs::path csv = m_root / "empty-names.csv";
    {
        std::ofstream out(csv);
        out << "AD,SOYAD,TELEFON1,TELEFON2\n";
        for (int i = 0; i < 1001; ++i)
            out << ",,1,\n";
    }
    Result imported = toolInDir({"import", csv.string()});
    EXPECT_NE(imported.err.find(": 1 more warning or note left out\n"), std::string::npos)
        << imported.err.substr(imported.err.size() > 300 ? imported.err.size() - 300 : 0);
}

// Each command takes the options it uses and refuses every other one, --dir and --database
// included for copy, which names its phone books itself.
TEST_F(TableToolTest, EveryCommandRefusesTheOptionsItDoesNotUse)
{
    const std::vector<std::vector<std::string>> options = {
        {"--dir", m_dir.string()},
        {"--database", "dbname=x"},
        {"--seed", "1"},
        {"--from", "a"},
        {"--to", "b"},
        {"--format", "csv"},
        {"--encoding", "utf-8"},
        {"--on-duplicate", "skip"},
        {"--vcard-version", "3.0"},
        {"--number-types", "cell,home"},
        {"--url", "https://x/"},
        {"--user", "u"},
        {"--raw"},
    };
    struct Command {
        std::vector<std::string> words;
        std::set<std::string> takes;
    };
    const std::set<std::string> book = {"--dir", "--database"};
    auto with = [&](std::set<std::string> more) {
        more.insert(book.begin(), book.end());
        return more;
    };
    const Command commands[] = {
        {{"create"}, book},
        {{"list"}, book},
        {{"find", "AD", "a"}, book},
        {{"check"}, book},
        {{"generate", "1"}, with({"--seed"})},
        {{"import", "x.csv"}, with({"--format", "--encoding", "--on-duplicate"})},
        {{"export"}, with({"--format", "--vcard-version", "--number-types", "--raw"})},
        {{"sync"}, with({"--url", "--user"})},
        {{"copy"}, {"--from", "--to"}},
    };
    for (const Command& command : commands) {
        for (const std::vector<std::string>& option : options) {
            if (command.takes.contains(option[0]))
                continue;
            std::vector<std::string> arguments = option;
            if (option[0] != "--dir" && option[0] != "--database" &&
                !command.takes.contains("--from"))
                arguments.insert(arguments.begin(), {"--dir", (m_root / "nowhere").string()});
            arguments.insert(arguments.end(), command.words.begin(), command.words.end());
            if (command.words[0] == "copy")
                arguments.insert(arguments.end(), {"--from", "A", "--to", "B"});
            SCOPED_TRACE(command.words[0] + " " + option[0]);
            Result result = tool(arguments);
            EXPECT_EQ(result.status, 2) << result.out;
            EXPECT_TRUE(result.err.starts_with("pelinta-table: ")) << result.err;
            EXPECT_NE(result.err.find(option[0]), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("Try 'pelinta-table --help'"), std::string::npos)
                << result.err;
        }
    }
    EXPECT_FALSE(fs::exists(m_root / "nowhere")) << "nothing ran";
    EXPECT_FALSE(fs::exists("A")) << "nothing ran";

    // Options whose use depends on another option's value.
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"export", "--format", "csv", "--vcard-version", "3.0"},
         "--vcard-version and --number-types are only for export --format vcard"},
        {{"export", "--format", "csv", "--number-types", "cell,home"},
         "--vcard-version and --number-types are only for export --format vcard"},
        {{"export", "--format", "vcard", "--number-types", "cell"},
         "--number-types takes two kinds, for TELEFON1 and TELEFON2"},
        {{"export", "--format", "vcard", "--number-types", "cell,mobile"},
         "--number-types takes two kinds"},
        {{"export", "--format", "vcard", "--raw"}, "--raw is only for export --format csv"},
        {{"import", "--format", "vcard", "--encoding", "windows-1254", "x.vcf"},
         "--encoding is only for CSV files"},
    };
    makeTable({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Result result = toolInDir(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(TableToolTest, CreateAndGenerateNeverOverwriteAFile)
{
    // Two kinds of file times two commands. The second file is no table at all, which shows that
    // the refusal depends on the name being taken and not on the content being valid.
    for (const char* existing : {"a phone book", "some other file"}) {
        SCOPED_TRACE(existing);
        // On the first pass there is nothing to remove, which fs::remove reports by its result and
        // not as an error.
        fs::remove(table());
        if (std::string(existing) == "a phone book")
            makeTable({{"Ayşe", "Yılmaz", "0532 123 45 67", ""}});
        else
            std::ofstream(table()) << "precious";
        // The bytes are compared, not the entries, so even a rewrite that keeps the same entries
        // would show.
        std::string before = readFile(table());

        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"create"}, {"generate", "10"}}) {
            Result result = toolInDir(command);
            EXPECT_EQ(result.status, 2);
            EXPECT_NE(result.err.find("pelinta-table: Table already exists."), std::string::npos)
                << result.err;
            EXPECT_EQ(readFile(table()), before);
        }
    }
}

// Uses tool() without --dir, since the program has to work out the directory from its environment.
// An XDG_DATA_HOME that is empty or relative counts as not set, as the XDG base directory
// specification asks.
TEST_F(TableToolTest, DataDirectoryDefaultsToXdgDataHomeThenHome)
{
    struct Case {
        std::vector<std::string> environment;
        fs::path expected;
    };
    fs::path xdg = m_root / "xdg", home = m_root / "home";
    const Case cases[] = {
        {{"XDG_DATA_HOME=" + xdg.string()}, xdg / "Pelinta"},
        {{}, home / ".local/share/Pelinta"},
        {{"XDG_DATA_HOME="}, home / ".local/share/Pelinta"},
        {{"XDG_DATA_HOME=relative/path"}, home / ".local/share/Pelinta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.string());
        // Three cases expect the same path below HOME. Both trees are cleared so that a table from
        // one case cannot make the next one pass, or make create refuse.
        fs::remove_all(xdg);
        fs::remove_all(home);
        // Only the expected directory is made, and the table must then appear in just that place.
        fs::create_directories(c.expected);
        Result result = tool({"create"}, c.environment);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::exists(c.expected / PhoneBook::TableName));
    }
}

TEST_F(TableToolTest, GenerateMakesUniqueEntriesListedInFirstNameOrder)
{
    constexpr int kEntries = 3000;
    Result generated = toolInDir({"generate", std::to_string(kEntries)});
    ASSERT_EQ(generated.status, 0) << generated.err;
    Result listed = toolInDir({"list"});
    ASSERT_EQ(listed.status, 0) << listed.err;

    std::vector<std::string> entries = lines(listed.out);
    ASSERT_EQ(entries.size(), static_cast<size_t>(kEntries));
    // Accepts two ways of writing a number, such as "0532 123 45 67" and "(0212) 555 12 34".
    // regex_match must cover the whole field, so text before or after the number fails.
    const std::regex phone(R"(0\d{3} \d{3} \d{2} \d{2}|\(0\d{3}\) \d{3} \d{2} \d{2})");
    engine::Collation& collation = engine::Collation::instance();
    std::set<std::string> names;
    std::string previousKey;
    for (const std::string& entry : entries) {
        std::vector<std::string> fields = fieldsOf(entry);
        ASSERT_EQ(fields.size(), 4u) << entry;
        // insert reports false in its second value when the name is already in the set, which is
        // how a duplicate shows.
        EXPECT_TRUE(names.insert(fields[0]).second) << "duplicate " << fields[0];
        EXPECT_TRUE(std::regex_match(fields[2], phone)) << entry;
        // The second number may be missing; the first one, checked above, may not.
        EXPECT_TRUE(fields[3].empty() || std::regex_match(fields[3], phone)) << entry;
        std::string key = collation.sortKey(fields[0]);
        // Sort keys are made to be compared byte by byte, which is what std::string does. The
        // comparison is strict, so two names with equal keys fail as well. The empty start value
        // is smaller than any key that is not empty, so the first entry needs no special case.
        EXPECT_LT(previousKey, key) << "out of order at " << fields[0];
        previousKey = key;
    }
}

TEST_F(TableToolTest, GenerateGivesTheSameEntriesForTheSameSeed)
{
    // Removes the old table first, because generate refuses to write over one. The seed option
    // ends up last: {"--seed", "7"} runs "--dir DIR generate 500 --seed 7", so this also shows
    // that an option may follow the command's own arguments.
    auto generate = [this](std::vector<std::string> seed) {
        fs::remove(table());
        seed.insert(seed.begin(), {"--dir", m_dir.string(), "generate", "500"});
        EXPECT_EQ(tool(seed).status, 0);
        return toolInDir({"list"}).out;
    };
    std::string byDefault = generate({});
    EXPECT_EQ(generate({}), byDefault);
    // Both spellings of the option, with a space and with an equals sign, have to give the same
    // book. The last check shows that the seed is really used and not merely accepted.
    std::string seven = generate({"--seed", "7"});
    EXPECT_EQ(generate({"--seed=7"}), seven);
    EXPECT_NE(seven, byDefault);
}

TEST_F(TableToolTest, FindPrintsTheFirstMatchInFirstNameOrderIgnoringCase)
{
    // The rows are deliberately not in first name order, so a find that went by order of insertion
    // would give other answers in the cases below.
    makeTable({
        {"Mehmet", "Yılmaz", "0532 123 45 67", ""},
        {"Ayşe", "Öztürk", "(0212) 555 12 34", ""},
        {"ayşe nur", "Kaya", "0544 000 00 01", ""},
        {"İsmail", "Şahin", "0505 111 22 33", ""},
        {"Işıl", "Özdemir", "0533 444 55 66", "0212 777 88 99"},
        {"Zeki", "Aydın", "", ""},
        {"Sinan", "Kaya", "", ""},
    });
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string ad; // AD of the entry printed
    };
    // Some cases tell close answers apart. "ayşe " with its space passes over "Ayşe" and finds
    // "ayşe nur". "kaya" fits both "ayşe nur" and "Sinan", and the earlier first name wins. "0212"
    // in TELEFON2 finds Işıl, not Ayşe, whose 0212 number is in TELEFON1. "Mehmet Ali" is longer
    // than the stored name, so it is no prefix of it, and "*" is plain text, not a wildcard.
    const Case cases[] = {
        {{"AD", "meh"}, 0, "Mehmet"},
        {{"ad", "AYŞE"}, 0, "Ayşe"},
        {{"AD", "ayşe "}, 0, "ayşe nur"},
        {{"AD", "ismail"}, 0, "İsmail"}, // typed without the Turkish dot
        {{"AD", "IŞI"}, 0, "Işıl"},      // and with a plain capital I
        {{"AD", "aySe"}, 1, ""},         // s and ş are different letters
        {{"SOYAD", "kaya"}, 0, "ayşe nur"},
        {{"SOYAD", "Ö"}, 0, "Ayşe"}, // the first by first name, not the smallest surname
        {{"soyad", "aydın"}, 0, "Zeki"},
        {{"TELEFON2", "0212"}, 0, "Işıl"},
        {{"AD", "Mehmet Ali"}, 1, ""},
        {{"AD", "*"}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        Result result = toolInDir({"find", c.arguments[0], c.arguments[1]});
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.status == 0) {
            // One line is printed even when several entries match, and the line must exist before
            // its first field is read.
            ASSERT_EQ(lines(result.out).size(), 1u) << result.out;
            EXPECT_EQ(fieldsOf(lines(result.out)[0])[0], c.ad);
        } else {
            // No match is status 1 with a message on stderr, kept apart from status 2 for errors.
            // stdout stays empty, so a script reading it gets no false entry.
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("no entry whose"), std::string::npos) << result.err;
        }
    }
}

TEST_F(TableToolTest, FindTelefonPrintsEveryEntryWithTheNumberHoweverWritten)
{
    // The same number is stored in two notations and two fields: Mehmet has it as "0532 123 45 67"
    // in TELEFON1, Ayşe as "+90 532 123 4567" in TELEFON2. One search must find both.
    makeTable({
        {"Mehmet", "Yılmaz", "0532 123 45 67", ""},
        {"Ayşe", "Öztürk", "(0212) 555 12 34", "+90 532 123 4567"},
        {"Zeki", "Aydın", "", ""},
    });
    struct Case {
        std::string number;
        int status;
        std::vector<std::string> ads;
    };
    const Case cases[] = {
        {"05321234567", 0, {"Ayşe", "Mehmet"}},
        {"0090 (532) 123-45-67", 0, {"Ayşe", "Mehmet"}},
        {"212.555.12.34", 0, {"Ayşe"}},
        {"0532 123 45 6", 1, {}},
        {"yok", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Result result = toolInDir({"find", "telefon", c.number});
        EXPECT_EQ(result.status, c.status) << result.err;
        std::vector<std::string> ads;
        for (const std::string& line : lines(result.out))
            ads.push_back(fieldsOf(line)[0]);
        // Compares the order too: Ayşe comes before Mehmet although she was inserted after him.
        EXPECT_EQ(ads, c.ads);
        if (c.status == 1) {
            EXPECT_EQ(result.err, "pelinta-table: no entry has the number '" + c.number + "'\n");
        } else if (c.status == 2) {
            EXPECT_NE(result.err.find("'yok' is no telephone number"), std::string::npos);
        }
    }
}

TEST_F(TableToolTest, ListKeepsEveryEntryOnOneLine)
{
    // One value for each character that would spoil the output: a tab would add a field, a newline
    // would add a line. The backslash is doubled so that a stored backslash followed by "t" can
    // still be told from an escaped tab.
    makeTable({{"Ali", "Tab\there", "line\nbreak", "back\\slash"}});
    Result listed = toolInDir({"list"});
    EXPECT_EQ(listed.out, "Ali\tTab\\there\tline\\nbreak\tback\\\\slash\n");
}

TEST_F(TableToolTest, FailuresGiveOneClearLineAndStatusTwo)
{
    makeTable({});
    fs::create_directories(m_root / "garbage");
    std::ofstream(m_root / "garbage" / PhoneBook::TableName) << std::string(4096, 'x');
    fs::create_directories(m_root / "other");
    ASSERT_EQ(runProgram("sqlite3", {(m_root / "other" / PhoneBook::TableName).string(),
                                     "CREATE TABLE telefon (AD TEXT, SOYAD TEXT)"})
                  .status,
              0);
    fs::create_directories(m_root / "empty");
    std::string missing = (m_root / "missing").string(), garbage = (m_root / "garbage").string(),
                other = (m_root / "other").string(), empty = (m_root / "empty").string(),
                dir = m_dir.string();

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--dir", missing, "list"}, "Directory does not exist. " + missing},
        {{"--dir", missing, "generate", "5"}, "Directory does not exist. " + missing},
        {{"--dir", empty, "list"}, "Table does not exist. " + empty + "/telefon.db"},
        {{"--dir", empty, "check"}, "Table does not exist."},
        {{"--dir", empty, "find", "AD", "a"}, "Table does not exist."},
        {{"--dir", garbage, "list"}, "File is not a phone book table. " + garbage},
        {{"--dir", garbage, "check"}, "File is not a phone book table."},
        {{"--dir", other, "list"}, "File is not a phone book table."},
        {{"--dir", dir, "find", "ADRES", "x"}, "field 'ADRES' not found"},
        {{"--dir", dir}, "no command given"},
        {{"--dir", dir, "lst"}, "unknown command 'lst'"},
        {{"--dir", dir, "find", "AD"},
         "usage: pelinta-table [--dir DIR | --database CONNINFO] find FIELD TEXT"},
        {{"--dir", dir, "list", "extra"},
         "usage: pelinta-table [--dir DIR | --database CONNINFO] list"},
        {{"--dir", missing, "generate", "-5"}, "invalid number of entries '-5'"},
        {{"--dir", missing, "generate", "12x"}, "invalid number of entries '12x'"},
        {{"--dir", missing, "generate", "--seed", "x", "5"}, "invalid seed 'x'"},
        {{"--dir", dir, "--seed", "3", "list"}, "--seed is only for generate"},
        {{"--dir", dir, "--encoding", "utf-8", "list"},
         "--encoding and --on-duplicate are only for import"},
        {{"--dir", dir, "--format", "csv", "check"}, "--format is only for import and export"},
        {{"--dir"}, "option --dir needs a value"},
        {{"--dir", dir, "--verbose", "list"}, "unknown option '--verbose'"},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& argument : c.arguments)
            command += argument + " ";
        SCOPED_TRACE(command);
        Result result = tool(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        std::vector<std::string> errorLines = lines(result.err);
        ASSERT_FALSE(errorLines.empty());
        EXPECT_TRUE(errorLines[0].starts_with("pelinta-table: ")) << errorLines[0];
        EXPECT_NE(errorLines[0].find(c.message), std::string::npos) << errorLines[0];
    }
    EXPECT_FALSE(fs::exists(m_root / "missing"));
}

TEST_F(TableToolTest, HelpPrintsUsage)
{
    // Help that was asked for goes to stdout with status 0, while a wrong command line gives
    // status 2 and writes to stderr.
    Result result = tool({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with(
        "Usage: pelinta-table [--dir DIR | --database CONNINFO] COMMAND [ARGS]"));
    for (const char* command :
         {"create", "list", "find FIELD TEXT", "check", "generate N", "copy --from"})
        EXPECT_NE(result.out.find(command), std::string::npos) << command;
}

TEST_F(TableToolTest, CheckReportsStaleKeysLeftByAnotherToolUntilTheEngineRepairsThem)
{
    makeTable({{"Mehmet", "Yılmaz", "0532 123 45 67", ""}, {"Zeki", "Kaya", "", ""}});
    std::string version = engine::Collation::instance().version();
    Result fresh = toolInDir({"check"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.out, "ok\ncollator " + version + "\n");

    // The stock shell knows nothing of the order keys and leaves them NULL.
    ASSERT_EQ(runProgram("sqlite3", {table().string(),
                                     "INSERT INTO telefon (AD, SOYAD) VALUES ('Ayşe', 'Demir')"})
                  .status,
              0);
    Result stale = toolInDir({"check"});
    EXPECT_EQ(stale.status, 1);
    EXPECT_NE(stale.out.find("1 row has stale order keys"), std::string::npos) << stale.out;
    EXPECT_EQ(toolInDir({"check"}).status, 1) << "check must not repair what it checks";

    // Any writable opening (here: list) rebuilds the keys, and the new entry takes its place.
    Result listed = toolInDir({"list"});
    ASSERT_EQ(lines(listed.out).size(), 3u);
    EXPECT_EQ(fieldsOf(lines(listed.out)[0])[0], "Ayşe");
    Result repaired = toolInDir({"check"});
    EXPECT_EQ(repaired.status, 0) << repaired.out;
    EXPECT_TRUE(repaired.out.starts_with("ok\n"));
}

} // namespace

// Contacts in and out: what export writes, an independent parser reads back as what the book
// holds, and an import either takes every entry or changes nothing.
TEST_F(TableToolTest, ImportedContactsComeBackOutThroughAnIndependentParser)
{
    ASSERT_EQ(toolInDir({"create"}).status, 0);
    // All the samples go into one import. The directory gives them in no fixed order, so which
    // entry wins among equal first names may vary; the test therefore compares with what list
    // prints afterwards and not with fixed text.
    std::vector<std::string> import = {"import"};
    for (const fs::directory_entry& sample : fs::directory_iterator(PELINTA_EXCHANGE_SAMPLES))
        import.push_back(sample.path().string());
    Result imported = toolInDir(import);
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The pattern asks for at least one added entry and leaves the other numbers open, so samples
    // can be added without changing the test. Nothing can be replaced, as skipping is the default
    // for names already present.
    EXPECT_TRUE(std::regex_match(imported.out, std::regex("[1-9][0-9]* added, 0 replaced, [0-9]+ "
                                                          "skipped\n")))
        << imported.out;
    // This listing is what both exports are measured against. It escapes control characters and
    // backslashes, and a CSV export may put an apostrophe before a value, so the samples must hold
    // no values that need either.
    std::vector<std::string> listed = lines(toolInDir({"list"}).out);

    fs::path csv = m_root / "out.csv", vcf = m_root / "out.vcf";
    ASSERT_EQ(toolInDir({"export", "--format", "csv", csv.string()}).status, 0);
    ASSERT_EQ(
        toolInDir({"export", "--format=vcard", "--vcard-version", "3.0", vcf.string()}).status, 0);
    // Python's csv module, and python3-vobject for the cards: one line per entry, tab-separated.
    Result fromCsv =
        runProgram("/usr/bin/python3", {"-c",
                                        "import csv,sys\n"
                                        "rows = list(csv.DictReader(open(sys.argv[1], newline='', "
                                        "encoding='utf-8')))\n"
                                        "for r in rows: print('\\t'.join(r[k] for k in "
                                        "('AD','SOYAD','TELEFON1','TELEFON2')))",
                                        csv.string()});
    ASSERT_EQ(fromCsv.status, 0) << fromCsv.err;
    // DictReader finds the columns by the names in the header. The lines must match in order as
    // well as in content.
    EXPECT_EQ(lines(fromCsv.out), listed);
    Result fromVcf =
        runProgram("/usr/bin/python3",
                   {"-c",
                    "import vobject,sys\n"
                    "for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):\n"
                    "  print(c.version.value + '\\t' + c.n.value.given + '\\t' + c.n.value.family)",
                    vcf.string()});
    ASSERT_EQ(fromVcf.status, 0) << fromVcf.err;
    std::vector<std::string> cards = lines(fromVcf.out);
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(cards.size(), listed.size());
    for (size_t i = 0; i < cards.size(); ++i) {
        std::vector<std::string> entry = fieldsOf(listed[i]);
        // A card's N property puts the family name first, but vobject hands out both parts by
        // name. The script prints the given name first, to match AD and SOYAD in the listing.
        EXPECT_EQ(cards[i], "3.0\t" + entry[0] + "\t" + entry[1]);
    }
}

TEST_F(TableToolTest, AMalformedFileAmongSeveralChangesNothing)
{
    ASSERT_EQ(toolInDir({"create"}).status, 0);
    // The good file comes first on the command line. An import that stored file by file would have
    // added Ali before it reached the bad one.
    fs::path good = m_root / "good.vcf", bad = m_root / "bad.vcf";
    std::ofstream(good)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kaya;Ali;;;\r\nTEL:0532\r\nEND:VCARD\r\n";
    std::ofstream(bad) << "BEGIN:VCARD\nVERSION:3.0\nN:Işık;Ayşe;;;\n";
    std::string before = readFile(m_dir / PhoneBook::TableName);
    Result result = toolInDir({"import", good.string(), bad.string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(bad.string() + ":1:"), std::string::npos) << result.err;
    // The file's bytes are compared, so entries added and then deleted again would show as well.
    EXPECT_EQ(readFile(m_dir / PhoneBook::TableName), before);
}

// The book has "Ali Eski" and the file brings "Ali Yeni". Without an option the old entry stays,
// "replace" puts the new one in its place, and "number" keeps both, storing the new one as "Ali
// (2)".
TEST_F(TableToolTest, AFirstNameAlreadyInTheBookIsSkippedReplacedOrNumbered)
{
    struct Case {
        std::vector<std::string> option;
        std::string summary;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{}, "0 added, 0 replaced, 1 skipped\n", {"Ali\tEski\t1\t"}},
        {{"--on-duplicate", "replace"}, "0 added, 1 replaced, 0 skipped\n", {"Ali\tYeni\t2\t"}},
        {{"--on-duplicate=number"},
         "1 added, 0 replaced, 0 skipped\n",
         {"Ali\tEski\t1\t", "Ali (2)\tYeni\t2\t"}},
    };
    fs::path csv = m_root / "new.csv";
    std::ofstream(csv) << "AD,SOYAD,TELEFON1,TELEFON2\r\nAli,Yeni,2,\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        // Each case starts from a fresh book. Otherwise the entry replaced or numbered in one case
        // would change the counts of the next.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::path seed = m_root / "seed.csv";
        std::ofstream(seed) << "AD,SOYAD,TELEFON1,TELEFON2\nAli,Eski,1,\n";
        ASSERT_EQ(toolInDir({"create"}).status, 0);
        ASSERT_EQ(toolInDir({"import", seed.string()}).status, 0);
        std::vector<std::string> arguments = {"import"};
        arguments.insert(arguments.end(), c.option.begin(), c.option.end());
        arguments.push_back(csv.string());
        Result result = toolInDir(arguments);
        EXPECT_EQ(result.out, c.summary) << result.err;
        EXPECT_EQ(lines(toolInDir({"list"}).out), c.listed);
    }
}

TEST_F(TableToolTest, ExportThenImportIntoAnEmptyBookGivesTheSameEntries)
{
    ASSERT_EQ(toolInDir({"create"}).status, 0);
    fs::path seed = m_root / "seed.csv";
    // The values hold what the two formats treat as special: commas, semicolons, quotes, a line
    // break and a backslash. The doubled quotes in the second row stand for real quotes around
    // "tırnak", and the line break is part of a surname, so the file has more lines than entries.
    std::ofstream(seed) << "AD,SOYAD,TELEFON1,TELEFON2\r\n"
                           "\"Çağrı, Şükrü\",\"Öğüt; İnce\",\"0532 1\",\"0212 2\"\r\n"
                           "Işıl,\"iki\nsatır\",\"\"\"tırnak\"\"\",0\r\n"
                           "ılgaz,Ünal,+90 (532) 3,x\\y\r\n";
    ASSERT_EQ(toolInDir({"import", seed.string()}).status, 0);
    std::string listed = toolInDir({"list"}).out;
    ASSERT_EQ(lines(listed).size(), 3u);
    for (const char* format : {"vcard", "csv"}) {
        SCOPED_TRACE(format);
        // The import below is given no --format, so the program has to find out by itself what
        // kind of file it reads.
        fs::path exported = m_root / (std::string("book.") + format);
        ASSERT_EQ(toolInDir({"export", "--format", format, exported.string()}).status, 0);
        // A second, empty book for each format: in the first book all three names exist already
        // and would be skipped.
        fs::path other = m_root / (std::string("other-") + format);
        fs::create_directories(other);
        ASSERT_EQ(tool({"--dir", other.string(), "create"}).status, 0);
        Result imported = tool({"--dir", other.string(), "import", exported.string()});
        EXPECT_EQ(imported.out, "3 added, 0 replaced, 0 skipped\n") << imported.err;
        // Compares the whole listing, so a changed value, a lost one or a different order all
        // fail.
        EXPECT_EQ(tool({"--dir", other.string(), "list"}).out, listed);
    }
}

// Imports within limits: past them the book is left as it was, with a message that says why;
// just within them, everything is imported; and memory follows the files' size, not their count
// of entries. The limits are lowered through the environment, as a user may, on the same path the
// built-in ones take.
TEST_F(TableToolTest, AnImportPastItsLimitsIsRefusedAndChangesNothing)
{
    // The one entry has a name that neither file uses. It gives the refused imports something to
    // spoil and does not collide in the accepted one.
    makeTable({{"Zeki", "Öz", "1", ""}});
    const std::string before = readFile(table());
    const fs::path csv = m_root / "three.csv", vcf = m_root / "two.vcf";
    std::ofstream(csv) << "AD,SOYAD\nAli,Er\nCan,Su\nEce,Ak\n";
    std::ofstream(vcf) << "BEGIN:VCARD\nVERSION:3.0\nN:Ay;Işık;;;\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:3.0\nN:Su;Ümit;;;\nEND:VCARD\n";
    const std::string bytes = std::to_string(fs::file_size(csv));
    // The byte limit is for all files together. The files have 30 and 97 bytes, so the sum is 127
    // and one less is 126. The first file fits into 126 with ease, which is why that error must
    // name the second one.
    const std::string both = std::to_string(fs::file_size(csv) + fs::file_size(vcf));
    const std::string bothLess = std::to_string(fs::file_size(csv) + fs::file_size(vcf) - 1);
    struct Case {
        std::vector<std::string> environment;
        std::vector<std::string> files;
        std::string error;
    };
    const Case cases[] = {
        {{"PELINTA_IMPORT_MAX_ENTRIES=2"},
         {csv.string()},
         csv.string() + ":4: too many entries: an import takes at most 2 entries from all its "
                        "files together"},
        {{"PELINTA_IMPORT_MAX_ENTRIES=4"},
         {csv.string(), vcf.string()},
         vcf.string() + ":5: too many entries: an import takes at most 4 entries from all its "
                        "files together"},
        {{"PELINTA_IMPORT_MAX_BYTES=" + std::to_string(fs::file_size(csv) - 1)},
         {csv.string()},
         csv.string() + ": too large: an import reads at most " +
             std::to_string(fs::file_size(csv) - 1) + " bytes from all its files together"},
        {{"PELINTA_IMPORT_MAX_BYTES=" + bothLess},
         {csv.string(), vcf.string()},
         vcf.string() + ": too large: an import reads at most " + bothLess +
             " bytes from all its files together"},
        {{"PELINTA_IMPORT_MAX_ENTRIES=many"},
         {csv.string()},
         "invalid PELINTA_IMPORT_MAX_ENTRIES 'many'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> arguments = {"--dir", m_dir.string(), "import"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        Result refused = tool(arguments, c.environment);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        ASSERT_FALSE(lines(refused.err).empty());
        // The first line is compared whole, so it also shows that the limit named is the one set
        // in the environment.
        EXPECT_EQ(lines(refused.err)[0], "pelinta-table: " + c.error);
        EXPECT_EQ(readFile(table()), before);
    }

    // Just within both limits; a limit above the built-in one changes nothing.
    Result within = tool({"--dir", m_dir.string(), "import", csv.string(), vcf.string()},
                         {"PELINTA_IMPORT_MAX_ENTRIES=5", "PELINTA_IMPORT_MAX_BYTES=" + both});
    EXPECT_EQ(within.status, 0) << within.err;
    // Five entries with a limit of 5 and 127 bytes with a limit of 127: a value equal to the limit
    // is still allowed.
    EXPECT_EQ(within.out, "5 added, 0 replaced, 0 skipped\n");
    // The names are in the book by now and would be skipped, so the next import needs an empty one
    // to count three as added.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    makeTable({});
    Result above = tool({"--dir", m_dir.string(), "import", csv.string()},
                        {"PELINTA_IMPORT_MAX_ENTRIES=99999999999"});
    EXPECT_EQ(above.out, "3 added, 0 replaced, 0 skipped\n") << above.err;
}

TEST_F(TableToolTest, AnImportPastTheBuiltInSizeIsRefusedUnread)
{
    makeTable({});
    const std::string before = readFile(table());
    const fs::path big = m_root / "big.csv";
    // resize_file needs an existing file, so an empty one is made first.
    std::ofstream(big).close();
    // One byte past the built-in limit of 1 GiB, the smallest size that must be refused.
    fs::resize_file(big, (std::uintmax_t{1} << 30) + 1); // sparse: no disk, no time
    Result refused = toolInDir({"import", big.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "pelinta-table: " + big.string() +
                               ": too large: an import reads at most 1 GiB (1073741824 bytes) "
                               "from all its files together\n");
    // The peak has to stay below 100 MB for a file of more than 1 GiB, so the program must have
    // decided by the size without loading the content.
    EXPECT_LT(refused.peakKb, 100 * 1024) << "the file was read";
    EXPECT_EQ(readFile(table()), before);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under AddressSanitizer, while Clang is asked through __has_feature. That
// question has an #if of its own, because a preprocessor without __has_feature could not parse the
// call even behind a defined() test on the same line.
#define PELINTA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELINTA_SANITIZED 1
#endif
#endif

TEST_F(TableToolTest, AnImportOfManyTinyEntriesTakesAboutItsFilesSizeInMemory)
{
#ifdef PELINTA_SANITIZED
    // GTEST_SKIP returns from the test, so nothing below runs in such a build.
    GTEST_SKIP() << "the sanitizers' shadow memory hides the program's own";
#endif
    makeTable({});
    // Half a million one-letter lines, 1 MB: kept as entries they once took some 200 MB.
    const fs::path csv = m_root / "letters.csv";
    {
        // The block closes the stream before the import starts. Without that, the last part could
        // still be in the buffer and the count would be wrong.
        std::ofstream out(csv, std::ios::binary);
        out << "AD\n";
        // The letters repeat after 26, so the book gets 26 names and the other 499974 lines are
        // duplicates. The cost measured is therefore that of reading many entries, not of storing
        // them.
        for (int i = 0; i < 500'000; ++i)
            out << static_cast<char>('a' + i % 26) << '\n';
    }
    Result imported = toolInDir({"import", csv.string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "26 added, 0 replaced, 499974 skipped\n");
    // Twice the file's size plus 50 MB for the program itself. The file has 1000003 bytes, which
    // allows 1953 + 51200 = 53153 KB.
    const long allowedKb = static_cast<long>(2 * fs::file_size(csv) / 1024) + 50 * 1024;
    EXPECT_LT(imported.peakKb, allowedKb);
}

// Exports: private, whole, and safe to open in a spreadsheet.
TEST_F(TableToolTest, AnExportIsItsOwnersOnlyWhateverTheUmask)
{
    makeTable({{"Ali", "Er", "1", ""}});
    const fs::path out = m_root / "out";
    fs::create_directories(out);
    // An older export that others may read. The new one must not take over its permissions;
    // book.vcard does not exist at first, so the first pass covers both a replaced and a new file.
    std::ofstream(out / "book.csv") << "an older export";
    fs::permissions(out / "book.csv", fs::perms(0644));
    // With a mask of 0 the system takes no permission away, so only the mode the program asks for
    // keeps others out. The second mask, 022, is a common default.
    for (mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        for (const char* format : {"csv", "vcard"}) {
            const fs::path target = out / (std::string("book.") + format);
            // The child inherits the mask. It is put back as soon as the program has ended, so the
            // rest of the test process does not run with it.
            const mode_t previous = ::umask(mask);
            Result exported = toolInDir({"export", "--format", format, target.string()});
            ::umask(previous);
            ASSERT_EQ(exported.status, 0) << exported.err;
            struct stat info {};
            ASSERT_EQ(::stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u) << format;
        }
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(out))
            names.insert(entry.path().filename().string());
        // Just the two targets may be there: a temporary file left beside them would show as a
        // third name.
        EXPECT_EQ(names, (std::set<std::string>{"book.csv", "book.vcard"}));
    }
    EXPECT_EQ(readFile(out / "book.csv"), "AD,SOYAD,TELEFON1,TELEFON2\r\nAli,Er,1,\r\n");
}

TEST_F(TableToolTest, AFailedOrInterruptedExportLeavesNoFileBehind)
{
    const fs::path out = m_root / "out";
    // The directory takes the very name the export is going to write to.
    fs::create_directories(out / "book.csv");
    // The book is this large so that its export is still running when it is stopped further down.
    ASSERT_EQ(toolInDir({"generate", "20000"}).status, 0);
    auto namesInOut = [&] {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(out))
            names.insert(entry.path().filename().string());
        return names;
    };

    // A target that is a directory cannot be replaced: the export is written, then removed.
    Result onADirectory = toolInDir({"export", "--format", "csv", (out / "book.csv").string()});
    EXPECT_EQ(onADirectory.status, 2);
    EXPECT_EQ(onADirectory.err, "pelinta-table: cannot put '" + (out / "book.csv").string() +
                                    "' in place: Is a directory\n");
    // Only the directory is left, so the temporary file written beside it has been removed.
    EXPECT_EQ(namesInOut(), std::set<std::string>{"book.csv"});

    // A directory that does not exist gets no file, nor itself.
    Result nowhere =
        toolInDir({"export", "--format", "csv", (m_root / "missing" / "book.csv").string()});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_NE(nowhere.err.find("cannot create a file in '" + (m_root / "missing").string() +
                               "': No such file or directory"),
              std::string::npos)
        << nowhere.err;
    EXPECT_FALSE(fs::exists(m_root / "missing"));

    // Ended by a signal half-way: the temporary file goes with it.
    fs::remove_all(out / "book.csv");
    // The output directory is empty now, so whatever name appears in it comes from this export.
    const fs::path target = out / "book.vcf";
    std::vector<std::string> argv = {PELINTA_TABLE_PATH, "--dir", m_dir.string(), "export",
                                     "--format",         "vcard", target.string()};
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // Started directly, because runProgram returns only when the program has ended and this one
    // must be caught while it works.
    ASSERT_EQ(::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ), 0);
    // Stopped once the first entries are in the temporary file.
    EXPECT_TRUE(stopWhenExportBegins(pid, out)) << "the export never began";
    // The process is stopped here, so the directory holds still while it is looked at, and the one
    // name in it is the unfinished file. The SIGTERM sent next stays pending until SIGCONT lets
    // the process run again, which is why both are sent.
    EXPECT_EQ(namesInOut().size(), 1u);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The program has to end by the signal itself, so that a shell or script waiting for it sees
    // the interruption. An ordinary exit after cleaning up would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Neither the temporary file nor an incomplete target may remain.
    EXPECT_EQ(namesInOut(), std::set<std::string>{});
}

TEST_F(TableToolTest, CsvExportsKeepSpreadsheetsFromEvaluatingValuesUnlessRaw)
{
    // Each value, and what a spreadsheet is given of it; the first names keep the order.
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"@SUM(1+1)*cmd|' /C calc'!A0", "'@SUM(1+1)*cmd|' /C calc'!A0"},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "'\rCR"},
        {"+90 505, dahili 12", "'+90 505, dahili 12"},
        {"+90 532 111 22 33", "+90 532 111 22 33"},
        {"+1 (555) 123-4567", "+1 (555) 123-4567"},
        {"-", "-"},
        {"+", "+"},
        {"0532.111.22.33", "0532.111.22.33"},
        {"'kept", "'kept"},
        {"Ayşe", "Ayşe"},
    };
    std::vector<std::vector<std::string>> rows;
    // The names run from "Kişi a" to "Kişi n" for the 14 values, so list order and table order
    // agree. One letter is added per value, so the scheme has room for 26. Each value is stored as
    // surname and as first number, to show that names and numbers are treated alike.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string name = "Kişi " + std::string(1, static_cast<char>('a' + i));
        rows.push_back({name, cells[i].first, cells[i].first, ""});
    }
    makeTable(rows);
    // Python's csv module reads the file; each row comes back as its cells' UTF-8 in hex.
    const std::string reader = "import csv,sys\n"
                               "for r in csv.reader(open(sys.argv[1], newline='', "
                               "encoding='utf-8'), strict=True):\n"
                               "  print(' '.join(c.encode('utf-8').hex() for c in r))";
    // Does in C++ what the Python reader does: hex pairs within a cell, a space between cells.
    // Some values contain a tab or a carriage return, and in hex these cannot disturb the
    // comparison by lines. An empty last cell leaves a space at the end of the row, just as join
    // does in Python.
    auto hexRow = [](const std::vector<std::string>& row) {
        std::string out;
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += i ? " " : "";
            // The loop variable is unsigned so that the bytes of UTF-8 letters print as two
            // digits. A negative char would be widened to something like ffffffc3.
            for (unsigned char c : row[i]) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                out += hex;
            }
        }
        return out;
    };
    // Without --raw the second value of each pair is expected, with it the first one, exactly as
    // stored.
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "--raw" : "guarded");
        const fs::path csv = m_root / (raw ? "raw.csv" : "guarded.csv");
        std::vector<std::string> arguments = {"export", "--format", "csv", csv.string()};
        if (raw)
            arguments.push_back("--raw");
        Result exported = toolInDir(arguments);
        ASSERT_EQ(exported.status, 0) << exported.err;
        // The reader runs in strict mode, in which Python raises an error for bad CSV instead of
        // guessing. A quoting mistake therefore shows as a failed status.
        Result parsed = runProgram("/usr/bin/python3", {"-c", reader, csv.string()});
        ASSERT_EQ(parsed.status, 0) << parsed.err;
        // The header row is expected unchanged in both modes.
        std::vector<std::string> expected = {hexRow({"AD", "SOYAD", "TELEFON1", "TELEFON2"})};
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string& cell = raw ? cells[i].first : cells[i].second;
            expected.push_back(hexRow({rows[i][0], cell, cell, ""}));
        }
        EXPECT_EQ(lines(parsed.out), expected);
    }
    // --raw has a meaning only for CSV, so with vcard it is an error and not silently ignored.
    Result rawVcard = toolInDir({"export", "--format", "vcard", "--raw"});
    EXPECT_EQ(rawVcard.status, 2);
    EXPECT_NE(rawVcard.err.find("--raw is only for export --format csv"), std::string::npos);
}

TEST_F(TableToolTest, ControlCharactersFromTheBookOrAFileArePrintedEscaped)
{
    // Covers an escape sequence, a bell, a delete character and the two UTF-8 bytes of U+009B, a
    // control character beyond ASCII. The last literal is split because a hex escape takes in all
    // hex digits that follow, and the "2" would become part of it.
    makeTable({{"Kötü\x1b[31mAd", "Zil\x07", "\x7f\x01",
                "\xc2\x9b"
                "2J"}});
    // Only the control characters are escaped, as \x and two digits per byte. The letters ö and ü,
    // which also take two bytes each, stay readable.
    const std::string printed = "Kötü\\x1b[31mAd\tZil\\x07\t\\x7f\\x01\t\\xc2\\x9b2J\n";
    Result listed = toolInDir({"list"});
    EXPECT_EQ(listed.out, printed);
    Result found = toolInDir({"find", "AD", "kötü"});
    EXPECT_EQ(found.out, printed);
    // The text searched for comes back in the message, so it has to be escaped there just like
    // values from the book.
    Result notFound = toolInDir({"find", "AD", "yok\x1b]0;x\x07"});
    EXPECT_EQ(notFound.err, "pelinta-table: no entry whose AD begins with 'yok\\x1b]0;x\\x07'\n");

    // A notice quoting a file's header, and an error quoting a file's line.
    const fs::path csv = m_root / "header.csv", vcf = m_root / "line.vcf";
    // The second column's name is quoted and contains a line break. The break must appear as \n,
    // or the notice would run over two lines.
    std::ofstream(csv) << "AD,\"Not\x1b]0;pwned\x07\nline\"\nAli,x\n";
    Result noted = toolInDir({"import", csv.string()});
    // An unknown column is only noted on stderr; the import itself goes through and ends with 0.
    EXPECT_EQ(noted.status, 0) << noted.err;
    EXPECT_EQ(noted.err, "pelinta-table: " + csv.string() +
                             ":1: note: columns ignored: Not\\x1b]0;pwned\\x07\\nline\n");
    // The second line is no property, so the error quotes it as found. Both escape sequences must
    // arrive as text.
    std::ofstream(vcf) << "BEGIN:VCARD\n\x1b[2J\x1b[H\nEND:VCARD\n";
    Result refused = toolInDir({"import", vcf.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "pelinta-table: " + vcf.string() +
                               ":2: expected a property such as \"TEL:...\", found "
                               "\"\\x1b[2J\\x1b[H\"\n");
}

TEST_F(TableToolTest, AnExportFollowsLinksAndWritesPipesAndDevicesStraight)
{
    makeTable({{"Ali", "Er", "1", ""}});
    const std::string csv = "AD,SOYAD,TELEFON1,TELEFON2\r\nAli,Er,1,\r\n";
    const fs::path out = m_root / "out";
    fs::create_directories(out / "real");
    std::ofstream(out / "real" / "book.csv") << "older";
    fs::create_symlink(out / "real" / "book.csv", out / "link.csv");

    // The file a link names is replaced; the link stays a link.
    Result linked = toolInDir({"export", "--format", "csv", (out / "link.csv").string()});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(out / "link.csv"));
    // Writing beside the link and renaming over it would leave the old text in the real file, so
    // this shows that the link was followed first.
    EXPECT_EQ(readFile(out / "real" / "book.csv"), csv);
    EXPECT_EQ(fs::status(out / "real" / "book.csv").permissions(), fs::perms(0600));

    // A device: nothing is made beside it, and it stays what it was.
    Result toNull = toolInDir({"export", "--format", "vcard", "/dev/null"});
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    // Had the export been put in place by a rename, /dev/null would now be an ordinary file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A pipe, read by another program as the export writes it.
    const fs::path fifo = out / "pipe";
    // The pipe has a name in the output directory, so the program meets it as an ordinary path and
    // has to look at what kind of file it is.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path copied = m_root / "copied.csv";
    pid_t reader = 0;
    // The word "sh" fills $0, so the two paths become $1 and $2. Passed this way they are not
    // parsed by the shell and need no escaping.
    std::vector<std::string> argv = {"/bin/sh", "-c",          "cat \"$1\" > \"$2\"",
                                     "sh",      fifo.string(), copied.string()};
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // The reader is started first and not waited for: opening a pipe for writing blocks until
    // somebody opens it for reading, and runProgram returns only when the export has ended.
    ASSERT_EQ(::posix_spawn(&reader, "/bin/sh", nullptr, nullptr, pointers.data(), environ), 0);
    Result piped = toolInDir({"export", "--format", "csv", fifo.string()});
    // cat ends when the export closes its side of the pipe. Waiting for it makes sure the copy is
    // complete before it is compared.
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(readFile(copied), csv);
    // The pipe must still be a pipe, not a regular file that has taken its name.
    EXPECT_TRUE(fs::is_fifo(fifo));
}
