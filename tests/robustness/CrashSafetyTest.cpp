// A writer killed at any moment must never cost a post that had returned, never leave half of
// one, and never leave a file that fails SQLite's own integrity check.
#include "ChildProcess.h"
#include "TempDir.h"
#include "TestPhoneBook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr int kEditedRows = 8;
constexpr int kDefaultKills = 100;

// All four fields of one version of an entry, long enough that a post spans several pages.
std::vector<std::string> entryValues(const std::string& ad, int version)
{
    std::string v = std::to_string(version);
    std::string padding(60, static_cast<char>('a' + version % 26));
    return {ad, ad + " s#" + v + "# " + padding, ad + " t#" + v + "# " + padding,
            ad + " u#" + v + "# " + padding};
}

// The version whose four fields a stored row holds, or -1 when they are not one version's.
int versionOf(const std::vector<std::string>& values)
{
    const std::string& surname = values.at(1);
    size_t at = surname.find('#');
    if (at == std::string::npos)
        return -1;
    int version = std::atoi(surname.c_str() + at + 1);
    return entryValues(values.at(0), version) == values ? version : -1;
}

std::string editedName(int k)
{
    return "e" + std::to_string(k);
}

// Posts new entries and changes through the data layer, forever; every post that returned is
// reported before the next one starts.
void postUntilKilled(const std::filesystem::path& directory, int run, int reportFd)
{
    TTable table;
    phonebook::open(table, directory);
    writeAll(reportFd, "R\n");
    std::mt19937 random(static_cast<unsigned>(run));
    for (int n = 0;; ++n) {
        if (n % 2 == 0) {
            std::string ad = "c" + std::to_string(run) + "-" + std::to_string(n);
            table.Insert();
            phonebook::type(table, entryValues(ad, 0));
            table.Post();
            writeAll(reportFd, "I " + ad + "\n");
        } else {
            std::string ad = editedName(static_cast<int>(random() % kEditedRows));
            if (!table.Locate("AD", ad, 0))
                throw std::runtime_error("lost " + ad);
            table.Edit();
            int version = versionOf(phonebook::shown(table)) + 1;
            phonebook::type(table, entryValues(ad, version));
            table.Post();
            writeAll(reportFd, "E " + ad + " " + std::to_string(version) + "\n");
        }
    }
}

int killRuns()
{
    const char* value = std::getenv("PELINTA_KILL_RUNS");
    return value ? std::max(1, std::atoi(value)) : kDefaultKills;
}

} // namespace

TEST(CrashSafetyTest, KilledWriterNeverLosesOrTearsAReturnedPost)
{
    TempDir dir{phonebook::fastScratch()};
    std::vector<std::vector<std::string>> initial;
    for (int k = 0; k < kEditedRows; ++k)
        initial.push_back(entryValues(editedName(k), 0));
    phonebook::create(dir.path(), initial);

    std::map<std::string, int> reportedVersion; // the newest returned post of each entry
    for (int k = 0; k < kEditedRows; ++k)
        reportedVersion[editedName(k)] = 0;
    std::mt19937 random(20240601);
    int runs = killRuns(), hotJournals = 0, returnedPosts = 0;
    for (int run = 0; run < runs; ++run) {
        ChildProcess child =
            ChildProcess::start([&](int reportFd) { postUntilKilled(dir.path(), run, reportFd); });
        // One kill in ten may land while the child still opens the table; the rest in the middle
        // of its posts.
        if (run % 10 != 0) {
            ASSERT_EQ(child.readLine(), "R") << "run " << run;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
        child.kill(SIGKILL);
        std::string reports = child.readAll();
        int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "run " << run << ": the writer stopped on its own: " << reports;

        std::istringstream lines(reports);
        std::string kind, ad;
        while (lines >> kind) {
            if (kind == "R")
                continue;
            lines >> ad;
            int version = 0;
            if (kind == "E")
                lines >> version;
            else
                ASSERT_EQ(kind, "I") << reports;
            reportedVersion[ad] = version;
            ++returnedPosts;
        }

        auto journal = dir / "telefon.db-journal";
        if (std::filesystem::exists(journal) && std::filesystem::file_size(journal) > 0)
            ++hotJournals;

        // The next opening rolls a torn transaction back; what it finds must be whole.
        auto file = engine::TableFile::open(dir.path(), PhoneBook::TableName);
        ASSERT_EQ(file->check(), std::vector<std::string>{}) << "after run " << run;
        std::map<std::string, int> stored;
        for (auto row = file->first(); row; row = file->next(*row)) {
            int version = versionOf(row->values);
            ASSERT_GE(version, 0) << "half a post in " << row->values[0] << " after run " << run;
            stored[row->values[0]] = version;
        }
        for (const auto& [name, version] : reportedVersion) {
            ASSERT_TRUE(stored.contains(name)) << "lost " << name << " after run " << run;
            // A post may have landed without being reported; never the other way round.
            ASSERT_GE(stored[name], version) << name << " after run " << run;
        }
        for (const auto& [name, version] : stored) {
            ASSERT_TRUE(reportedVersion.contains(name) ||
                        name.rfind("c" + std::to_string(run) + "-", 0) == 0)
                << "unexpected entry " << name;
            reportedVersion.try_emplace(name, version);
        }
    }
    // Figures for the record, not conditions: timing decides how often a kill lands mid-commit.
    RecordProperty("kills", runs);
    RecordProperty("returned_posts", returnedPosts);
    RecordProperty("hot_journals", hotJournals);
    std::printf("%d kills, %d returned posts, %d hot journals left behind\n", runs, returnedPosts,
                hotJournals);
}
