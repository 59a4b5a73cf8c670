// Files that are not what the program expects, met at opening: each gives a clear error or the
// required behaviour, never a crash or a hang, and no file is changed unless a change was asked
// for. (The engine's statuses for missing files and foreign layouts are in the engine's tests.)
#include "EDBEngineError.h"
#include "TempDir.h"
#include "TestPhoneBook.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file's bytes and its modification time to the nanosecond.
struct Snapshot {
    std::string bytes;
    std::int64_t mtime = -1;
    bool operator==(const Snapshot&) const = default;

    static Snapshot of(const fs::path& file)
    {
        Snapshot snapshot;
        struct stat info;
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            snapshot.bytes = bytesOf(file);
            snapshot.mtime = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        }
        return snapshot;
    }
};

// The user's columns exactly as stored, bytes included, read by another tool.
std::string userColumns(const fs::path& file)
{
    return runSqliteShell(file, "SELECT hex(AD), hex(SOYAD), hex(TELEFON1), hex(TELEFON2) FROM "
                                "telefon ORDER BY _id;");
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// A whole phone book with a few entries, made by the program.
void makeTable(const fs::path& directory)
{
    phonebook::create(
        directory,
        {{"Ali", "Kaya", "0212", ""}, {"Veli", "Demir", "0312", "0532"}, {"Zeynep", "Ak", "", ""}});
}

// Rows another tool adds to a table the program made.
void addForeignRow(const fs::path& directory, const std::string& valuesSql)
{
    makeTable(directory);
    runSqliteShell(directory / PhoneBook::TableName,
                   "INSERT INTO telefon (AD, SOYAD, TELEFON1, TELEFON2) VALUES " + valuesSql + ";");
}

// Opens the table as the main window does and reads it every way there is without changing it;
// an Edit left without typing is cancelled. Returns the first error's message, or "" when the
// table opened, with what it showed in `seen`.
std::string openAndBrowse(const fs::path& directory, std::vector<std::vector<std::string>>& seen)
{
    TTable table;
    try {
        phonebook::open(table, directory);
        while (!table.Eof()) {
            seen.push_back(phonebook::shown(table));
            table.Next();
        }
        table.Last();
        while (!table.Bof())
            table.Prior();
        table.Locate("AD", "a", loCaseInsensitive | loPartialKey);
        table.Locate("SOYAD", "zz", loCaseInsensitive | loPartialKey);
        table.Refresh();
        if (table.CanModify() && !table.IsEmpty()) {
            table.Edit();
            table.Cancel();
        }
        table.Close();
    } catch (const EDatabaseError& error) {
        std::string message = error.what();
        return message.substr(0, message.find('\r'));
    }
    return "";
}

struct Case {
    const char* name;
    std::function<void(const fs::path& directory)> make;
    // The first line of the error at opening, or "" when the table must open.
    const char* error;
    // For a table that opens: a check of what it showed; "" when right.
    std::function<std::string(const std::vector<std::vector<std::string>>& seen)> shows;
    bool unprivileged = false;
};

std::string showsEntry(const std::vector<std::vector<std::string>>& seen,
                       const std::vector<std::string>& expected)
{
    for (const auto& values : seen) {
        if (values == expected)
            return "";
    }
    return "the entry " + expected[0] + " was not shown as expected";
}

} // namespace

TEST(BadInputTest, EachBadFileGivesItsErrorOrBehaviourAndStaysAsItWas)
{
    const std::string longValue(100000, 'u');
    const std::string control = std::string("a\x01\tb\nc\r\x1b[31m\x7f", 13);
    const Case cases[] = {
        {"empty file", [](const fs::path& d) { writeFile(d / PhoneBook::TableName, ""); },
         "File is not a phone book table.", nullptr},
        {"shorter than a header",
         [](const fs::path& d) {
             writeFile(d / PhoneBook::TableName, std::string("SQLite format 3\0", 16));
         },
         "File is not a phone book table.", nullptr},
        {"random bytes",
         [](const fs::path& d) { writeFile(d / PhoneBook::TableName, randomBytes(8192, 1)); },
         "File is not a phone book table.", nullptr},
        {"random bytes behind a SQLite header",
         [](const fs::path& d) {
             writeFile(d / PhoneBook::TableName,
                       std::string("SQLite format 3\0", 16) + randomBytes(8176, 2));
         },
         "File is not a phone book table.", nullptr},
        {"truncated in the middle",
         [](const fs::path& d) {
             makeTable(d);
             fs::resize_file(d / PhoneBook::TableName, fs::file_size(d / PhoneBook::TableName) / 2);
         },
         "Table is corrupt.", nullptr},
        {"a torn b-tree whose rows cannot be found by their ids",
         [](const fs::path& d) {
             fs::copy_file(fs::path(PELINTA_FUZZ_CORPUS) / "torn-btree-rowids-out-of-order.db",
                           d / PhoneBook::TableName);
         },
         "Table is corrupt.", nullptr},
        {"another program's database",
         [](const fs::path& d) {
             runSqliteShell(d / PhoneBook::TableName,
                            "CREATE TABLE telefon (a, b); INSERT INTO telefon "
                            "VALUES (1, 2);");
         },
         "File is not a phone book table.", nullptr},
        {"a directory", [](const fs::path& d) { fs::create_directory(d / PhoneBook::TableName); },
         "File is not a phone book table.", nullptr},
        {"a symbolic link loop",
         [](const fs::path& d) {
             fs::create_symlink(d / PhoneBook::TableName, d / PhoneBook::TableName);
         },
         "Permission denied.", nullptr},
        {"a symbolic link to a directory",
         [](const fs::path& d) {
             fs::create_directory(d / "elsewhere");
             fs::create_directory_symlink(d / "elsewhere", d / PhoneBook::TableName);
         },
         "File is not a phone book table.", nullptr},
        {"control characters written by another tool",
         [&](const fs::path& d) {
             addForeignRow(d, "('Ctl', CAST(X'610109620A630D1B5B33316D7F' AS TEXT), '', '')");
         },
         "",
         [&](const auto& seen) {
             return showsEntry(seen, {"Ctl", control, "", ""});
         }},
        {"invalid UTF-8 written by another tool",
         [](const fs::path& d) {
             addForeignRow(d, "(CAST(X'C328FF41' AS TEXT), CAST(X'E282' AS TEXT), '', '')");
         },
         "",
         [](const auto& seen) {
             // Each bad sequence reads as U+FFFD.
             return showsEntry(seen, {"\xEF\xBF\xBD(\xEF\xBF\xBD"
                                      "A",
                                      "\xEF\xBF\xBD", "", ""});
         }},
        {"values of 100,000 characters written by another tool",
         [&](const fs::path& d) {
             addForeignRow(d, "('Uzun', printf('%.100000c', 'u'), printf('%.100000c', 'u'), '')");
         },
         "",
         [&](const auto& seen) {
             std::string cut = longValue.substr(0, 100);
             return showsEntry(seen, {"Uzun", cut, cut, ""});
         }},
        {"a file that may only be read",
         [](const fs::path& d) {
             makeTable(d);
             fs::permissions(d / PhoneBook::TableName, fs::perms(0644));
         },
         "",
         [](const auto& seen) {
             return showsEntry(seen, {"Veli", "Demir", "0312", "0532"});
         },
         true},
        {"a directory that may only be read",
         [](const fs::path& d) {
             makeTable(d);
             fs::permissions(d / PhoneBook::TableName, fs::perms(0666));
             fs::permissions(d, fs::perms(0555));
         },
         "",
         [](const auto& seen) {
             return showsEntry(seen, {"Ali", "Kaya", "0212", ""});
         },
         true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir / PhoneBook::TableName;
        c.make(dir.path());
        if (!*c.error && !c.unprivileged && c.shows) {
            // Another tool's rows get their order keys at the first opening, and only those: the
            // text stays byte for byte as that tool wrote it.
            std::string written = userColumns(file);
            std::vector<std::vector<std::string>> ignored;
            ASSERT_EQ(openAndBrowse(dir.path(), ignored), "");
            EXPECT_EQ(userColumns(file), written);
        }
        Snapshot before = Snapshot::of(file);
        std::string failure;
        if (c.unprivileged) {
            makeReachableByOthers(dir.path());
            failure = runAsUnprivileged([&]() -> std::string {
                std::vector<std::vector<std::string>> seen;
                std::string error = openAndBrowse(dir.path(), seen);
                if (!error.empty())
                    return "refused: " + error;
                return c.shows(seen);
            });
        } else {
            std::vector<std::vector<std::string>> seen;
            std::string error = openAndBrowse(dir.path(), seen);
            EXPECT_EQ(error, c.error);
            if (error.empty() && c.shows)
                failure = c.shows(seen);
        }
        EXPECT_EQ(failure, "");
        EXPECT_TRUE(Snapshot::of(file) == before) << "the file was changed";
        EXPECT_FALSE(fs::exists(dir / "telefon.db-journal"));
        fs::permissions(dir.path(), fs::perms(0755));
    }
}

// A value longer than its field, once the user changes the entry, is stored cut to the field.
TEST(BadInputTest, EditingAnOverlongValueStoresItCut)
{
    TempDir dir;
    addForeignRow(dir.path(), "('Uzun', printf('%.100000c', 'u'), '', '')");
    TTable table;
    phonebook::open(table, dir.path());
    ASSERT_TRUE(table.Locate("AD", "Uzun", 0));
    table.Edit();
    table.FieldByName("TELEFON1").SetAsString("0212");
    table.Post();
    table.Close();
    EXPECT_EQ(runSqliteShell(dir / PhoneBook::TableName,
                             "SELECT length(SOYAD), TELEFON1 FROM telefon WHERE AD = 'Uzun';"),
              "100|0212\n");
}
