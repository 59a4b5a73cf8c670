// pelinta-table, run as a separate program on phone books in temporary directories. HOME points
// into the temporary directory too, so nothing here can reach a real phone book.
#include "Collation.h"
#include "PhoneBook.h"
#include "TableFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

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

class TableToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pelinta-tools-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_dir = m_root / "data";
        fs::create_directories(m_dir);
        fs::create_directories(m_root / "home");
    }

    void TearDown() override { fs::remove_all(m_root); }

    // Runs `program` (looked up in PATH) with `arguments`; the environment is PATH, HOME in the
    // temporary directory, and `environment`.
    Result runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::vector<std::string> environment = {})
    {
        fs::path outFile = m_root / "stdout", errFile = m_root / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> argumentStrings{program};
        argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
        environment.push_back(
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        if (std::none_of(environment.begin(), environment.end(),
                         [](const std::string& entry) { return entry.starts_with("HOME="); }))
            environment.push_back("HOME=" + (m_root / "home").string());
        std::vector<char*> argv, envp;
        for (std::string& argument : argumentStrings)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        Result result;
        pid_t pid = 0;
        int error =
            posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << "cannot start " << program;
        if (error != 0)
            return result;
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(outFile);
        result.err = readFile(errFile);
        return result;
    }

    Result tool(std::vector<std::string> arguments, std::vector<std::string> environment = {})
    {
        return runProgram(PELINTA_TABLE_PATH, arguments, std::move(environment));
    }

    Result toolInDir(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--dir", m_dir.string()});
        return tool(std::move(arguments));
    }

    fs::path table() const { return m_dir / PhoneBook::TableName; }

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
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    Result listed = toolInDir({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
}

TEST_F(TableToolTest, CreateAndGenerateNeverOverwriteAFile)
{
    for (const char* existing : {"a phone book", "some other file"}) {
        SCOPED_TRACE(existing);
        fs::remove(table());
        if (std::string(existing) == "a phone book")
            makeTable({{"Ayşe", "Yılmaz", "0532 123 45 67", ""}});
        else
            std::ofstream(table()) << "precious";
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
        fs::remove_all(xdg);
        fs::remove_all(home);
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
    const std::regex phone(R"(0\d{3} \d{3} \d{2} \d{2}|\(0\d{3}\) \d{3} \d{2} \d{2})");
    engine::Collation& collation = engine::Collation::instance();
    std::set<std::string> names;
    std::string previousKey;
    for (const std::string& entry : entries) {
        std::vector<std::string> fields = fieldsOf(entry);
        ASSERT_EQ(fields.size(), 4u) << entry;
        EXPECT_TRUE(names.insert(fields[0]).second) << "duplicate " << fields[0];
        EXPECT_TRUE(std::regex_match(fields[2], phone)) << entry;
        EXPECT_TRUE(fields[3].empty() || std::regex_match(fields[3], phone)) << entry;
        std::string key = collation.sortKey(fields[0]);
        EXPECT_LT(previousKey, key) << "out of order at " << fields[0];
        previousKey = key;
    }
}

TEST_F(TableToolTest, GenerateGivesTheSameEntriesForTheSameSeed)
{
    auto generate = [this](std::vector<std::string> seed) {
        fs::remove(table());
        seed.insert(seed.begin(), {"--dir", m_dir.string(), "generate", "500"});
        EXPECT_EQ(tool(seed).status, 0);
        return toolInDir({"list"}).out;
    };
    std::string byDefault = generate({});
    EXPECT_EQ(generate({}), byDefault);
    std::string seven = generate({"--seed", "7"});
    EXPECT_EQ(generate({"--seed=7"}), seven);
    EXPECT_NE(seven, byDefault);
}

TEST_F(TableToolTest, FindPrintsTheFirstMatchInFirstNameOrderIgnoringCase)
{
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
            ASSERT_EQ(lines(result.out).size(), 1u) << result.out;
            EXPECT_EQ(fieldsOf(lines(result.out)[0])[0], c.ad);
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("no entry whose"), std::string::npos) << result.err;
        }
    }
}

TEST_F(TableToolTest, ListKeepsEveryEntryOnOneLine)
{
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
        {{"--dir", missing, "create"}, "Directory does not exist. " + missing},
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
    EXPECT_NE(stale.out.find("1 rows have stale order keys"), std::string::npos) << stale.out;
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
    std::vector<std::string> import = {"import"};
    for (const fs::directory_entry& sample : fs::directory_iterator(PELINTA_EXCHANGE_SAMPLES))
        import.push_back(sample.path().string());
    Result imported = toolInDir(import);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_TRUE(std::regex_match(imported.out, std::regex("[1-9][0-9]* added, 0 replaced, [0-9]+ "
                                                          "skipped\n")))
        << imported.out;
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
    ASSERT_EQ(cards.size(), listed.size());
    for (size_t i = 0; i < cards.size(); ++i) {
        std::vector<std::string> entry = fieldsOf(listed[i]);
        EXPECT_EQ(cards[i], "3.0\t" + entry[0] + "\t" + entry[1]);
    }
}

TEST_F(TableToolTest, AMalformedFileAmongSeveralChangesNothing)
{
    ASSERT_EQ(toolInDir({"create"}).status, 0);
    fs::path good = m_root / "good.vcf", bad = m_root / "bad.vcf";
    std::ofstream(good)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kaya;Ali;;;\r\nTEL:0532\r\nEND:VCARD\r\n";
    std::ofstream(bad) << "BEGIN:VCARD\nVERSION:3.0\nN:Işık;Ayşe;;;\n";
    std::string before = readFile(m_dir / PhoneBook::TableName);
    Result result = toolInDir({"import", good.string(), bad.string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(bad.string() + ":1:"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(m_dir / PhoneBook::TableName), before);
}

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
    std::ofstream(seed) << "AD,SOYAD,TELEFON1,TELEFON2\r\n"
                           "\"Çağrı, Şükrü\",\"Öğüt; İnce\",\"0532 1\",\"0212 2\"\r\n"
                           "Işıl,\"iki\nsatır\",\"\"\"tırnak\"\"\",0\r\n"
                           "ılgaz,Ünal,+90 (532) 3,x\\y\r\n";
    ASSERT_EQ(toolInDir({"import", seed.string()}).status, 0);
    std::string listed = toolInDir({"list"}).out;
    ASSERT_EQ(lines(listed).size(), 3u);
    for (const char* format : {"vcard", "csv"}) {
        SCOPED_TRACE(format);
        fs::path exported = m_root / (std::string("book.") + format);
        ASSERT_EQ(toolInDir({"export", "--format", format, exported.string()}).status, 0);
        fs::path other = m_root / (std::string("other-") + format);
        fs::create_directories(other);
        ASSERT_EQ(tool({"--dir", other.string(), "create"}).status, 0);
        Result imported = tool({"--dir", other.string(), "import", exported.string()});
        EXPECT_EQ(imported.out, "3 added, 0 replaced, 0 skipped\n") << imported.err;
        EXPECT_EQ(tool({"--dir", other.string(), "list"}).out, listed);
    }
}
