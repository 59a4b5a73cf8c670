/*
 * Locates the benchmark phone books from a kind and a size, and generates those that are not
 * ready. tables() fixes the list on its first call, from sizes() and the server setting; prepare()
 * walks it and stops at the first failure. Both kinds are generated through generateInChild(),
 * which reports success by the child's exit status. A file table counts as ready once its file
 * stands in the final directory, while a server table has its rows counted and is analysed before
 * use.
 */
#include "BenchTables.h"

#include "EngineError.h"
#include "NameGenerator.h"
#include "PgConnection.h"
#include "PhoneBook.h"
#include "Store.h"
#include "TableGenerator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {
namespace {

namespace fs = std::filesystem;

// Forks, generates in the child and waits for it. Returns true when the child ended by itself with
// status 0; `usage`, when given, receives the child's resource figures.
bool generateInChild(const engine::StoreLocation& location, const std::string& fileName,
                     std::int64_t size, struct rusage* usage = nullptr)
{
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        try {
            tools::TableGenerator::generate(location, size, tools::NameGenerator::kDefaultSeed, {},
                                            fileName);
            // _Exit skips the static destructors and atexit handlers copied from the parent, which
            // has its own run of them to come.
            std::_Exit(0);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "pelinta-bench: %s\n", error.what());
            std::_Exit(1);
        }
    }
    int status = 0;
    struct rusage ignored;
    ::wait4(pid, &status, 0, usage ? usage : &ignored);
    // The exit status has a meaning only for a normal exit, so that is tested first; a child
    // killed by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A generated table holds exactly `size` entries: an interrupted generation leaves fewer or
// none, and is made again.
bool isComplete(engine::Store& table, std::int64_t size)
{
    // Reads the whole table to count it, so the check takes longer as the table grows. A surplus
    // of rows fails it as well as a shortage.
    std::int64_t count = 0;
    table.scan([&](const engine::Row&) { ++count; });
    return count == size;
}

// The server's autovacuum looks at a new table only after a while; until then the planner knows
// nothing of its values, and chooses plans (a search by surname that sorts thousands of rows)
// that no table in use would get. The figures are of the table as it is used, analysed.
void analyze(const BenchTable& table)
{
    engine::PgConnection db(BenchTables::serverConnection());
    db.execScript("ANALYZE " +
                  db.identifier(engine::StoreLocation::serverTableName(table.fileName())));
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock never steps back, so setting the system time during a generation cannot
    // distort the figure.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// On the server all sizes share one connection and differ by table name; as files they share one
// table name and differ by directory. location() and fileName() therefore have to be used
// together.
engine::StoreLocation BenchTable::location() const
{
    if (kind == StoreKind::Server)
        return engine::StoreLocation::server(BenchTables::serverConnection());
    return engine::StoreLocation::directory(BenchTables::directoryFor(size));
}

std::string BenchTable::fileName() const
{
    if (kind == StoreKind::Server) {
        std::string name = BenchTables::sizeName(size);
        // Lower-cases the size, so 1,000,000 becomes "1M" and then "telefon_1m.db". The cast
        // matters because tolower is undefined for a negative char.
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "telefon_" + name + ".db";
    }
    return PhoneBook::TableName;
}

std::string BenchTable::suffix() const
{
    return BenchTables::sizeName(size) + (kind == StoreKind::Server ? "/server" : "");
}

std::unique_ptr<engine::Store> BenchTable::open() const
{
    return location().open(fileName());
}

BenchTables::Generation BenchTables::generateMeasured(const fs::path& directory, std::int64_t size)
{
    Generation generation;
    // Zeroed so that a failed fork, which never fills it, reports a peak of 0.
    struct rusage usage = {};
    auto start = std::chrono::steady_clock::now();
    generation.ok = generateInChild(engine::StoreLocation::directory(directory),
                                    PhoneBook::TableName, size, &usage);
    generation.seconds = secondsSince(start);
    generation.peakResidentKb = usage.ru_maxrss;
    return generation;
}

const std::vector<std::int64_t>& BenchTables::sizes()
{
    static const std::vector<std::int64_t> all = {1'000, 100'000, 1'000'000};
    return all;
}

const std::vector<BenchTable>& BenchTables::tables()
{
    // Built once, so a change to the server variable after the first call no longer alters the
    // list.
    static const std::vector<BenchTable> all = [] {
        std::vector<BenchTable> tables;
        for (std::int64_t size : sizes())
            tables.push_back({StoreKind::File, size});
        if (!serverConnection().empty()) {
            for (std::int64_t size : sizes())
                tables.push_back({StoreKind::Server, size});
        }
        return tables;
    }();
    return all;
}

std::string BenchTables::sizeName(std::int64_t size)
{
    // The larger unit is tried first: 1,000,000 gives "1M", 100,000 gives "100k" and 999 stays
    // "999". The division drops any remainder.
    return size >= 1'000'000 ? std::to_string(size / 1'000'000) + "M"
           : size >= 1'000   ? std::to_string(size / 1'000) + "k"
                             : std::to_string(size);
}

fs::path BenchTables::cacheDirectory()
{
    // A variable that is set but empty counts as unset.
    const char* configured = std::getenv("PELINTA_BENCH_DIR");
    return configured && *configured ? fs::path(configured) : fs::path(PELINTA_BENCH_DEFAULT_DIR);
}

fs::path BenchTables::directoryFor(std::int64_t size)
{
    return cacheDirectory() / std::to_string(size);
}

std::string BenchTables::serverConnection()
{
    const char* configured = std::getenv("PELINTA_BENCH_SERVER");
    return configured ? configured : "";
}

bool BenchTables::prepare()
{
    for (const BenchTable& table : tables()) {
        if (!(table.kind == StoreKind::File ? prepareFile(table.size) : prepareServer(table.size)))
            return false;
    }
    return true;
}

bool BenchTables::prepareFile(std::int64_t size)
{
    fs::path final = directoryFor(size);
    if (fs::exists(final / PhoneBook::TableName))
        return true;
    // Generated aside and moved into place, so an interrupted run leaves no half table.
    fs::path partial = cacheDirectory() / (std::to_string(size) + ".partial");
    // Clears what an interrupted run left here. The filesystem calls in this method throw on
    // failure instead of returning false.
    fs::remove_all(partial);
    fs::create_directories(partial);
    std::fprintf(stderr, "pelinta-bench: generating %lld entries in %s ...\n",
                 static_cast<long long>(size), final.c_str());
    auto start = std::chrono::steady_clock::now();
    if (!generateInChild(engine::StoreLocation::directory(partial), PhoneBook::TableName, size))
        return false;
    std::fprintf(stderr, "pelinta-bench: generated %lld entries in %.1f s\n",
                 static_cast<long long>(size), secondsSince(start));
    // A directory cannot be renamed onto one that has content, so whatever stands at the final
    // path goes first. Reaching this point means it held no table file.
    fs::remove_all(final);
    fs::rename(partial, final);
    return true;
}

bool BenchTables::prepareServer(std::int64_t size)
{
    BenchTable table{StoreKind::Server, size};
    try {
        // The opened store is a temporary that ends with this condition, so it is closed before
        // the table is analysed or removed, and before the fork below.
        if (isComplete(*table.open(), size)) {
            analyze(table);
            return true;
        }
        table.location().remove(table.fileName());
    } catch (const engine::EngineError& error) {
        // A missing table is the normal first run and goes on to generation; any other engine
        // error ends the preparation.
        if (error.status() != engine::Status::TableMissing) {
            std::fprintf(stderr, "pelinta-bench: %s\n", error.what());
            return false;
        }
    }
    std::fprintf(stderr, "pelinta-bench: generating %lld entries on the server ...\n",
                 static_cast<long long>(size));
    auto start = std::chrono::steady_clock::now();
    if (!generateInChild(table.location(), table.fileName(), size))
        return false;
    std::fprintf(stderr, "pelinta-bench: generated %lld entries on the server in %.1f s\n",
                 static_cast<long long>(size), secondsSince(start));
    try {
        // The rows were written by the child; the statistics are gathered here on a new
        // connection, as for a table that was already complete.
        analyze(table);
    } catch (const engine::EngineError& error) {
        std::fprintf(stderr, "pelinta-bench: %s\n", error.what());
        return false;
    }
    return true;
}

} // namespace bench
