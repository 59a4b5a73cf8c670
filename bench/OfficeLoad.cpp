/*
 * Runs the whole benchmark from one parent process: it reads the table, forks a child for each
 * session, waits for them and has the posts they report audited. A child's memory is its own after
 * the fork, so results come back as log files in a temporary directory. The order in run()
 * matters. The first snapshot gives the audit its starting point and sets m_surnameField, which
 * entriesOf() needs; the second must wait until collect() has seen the sessions end.
 */
#include "OfficeLoad.h"

#include "BenchTables.h"
#include "Store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The child saves and collect() loads through this one function, so the session number alone ties
// a log to its process.
fs::path logFile(const std::string& directory, int session)
{
    return fs::path(directory) / ("session-" + std::to_string(session));
}

std::string makeLogDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, which is why the pattern
    // is a writable string and is itself the result.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelinta-office.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a directory for the session logs");
    return pattern;
}

double cpuSeconds(const struct rusage& usage)
{
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs in the forked child: never returns.
[[noreturn]] void runSession(const SessionPlan& plan, const fs::path& log)
{
    int code = 0;
    // A failure becomes exit code 1, by which collect() knows not to look for a log.
    try {
        OfficeSession(plan).run().save(log);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pelinta-office-bench: session %d: %s\n", plan.number, error.what());
        code = 1;
    }
    // Leaves without running exit handlers or static destructors, which would act on state
    // inherited from the parent.
    std::_Exit(code);
}

} // namespace

OfficeLoad::OfficeLoad(OfficeSettings settings) : m_settings(settings)
{
}

OfficeResult OfficeLoad::run()
{
    TableSnapshot before = snapshot();
    std::vector<OfficeEntry> entries = entriesOf(before);
    OfficeResult result;
    // Rounded to the nearest whole session: 0.1 of 50 gives 5, 0.1 of 4 gives none.
    result.fastSessions = static_cast<int>(std::lround(m_settings.fastShare * m_settings.sessions));
    std::string logDirectory = makeLogDirectory();
    auto toDuration = [](double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    // Both ends of the measured time are fixed before the first fork, so all sessions share them
    // however late each one starts. With the defaults they lie 15 s and 135 s from now.
    Clock::time_point measuredFrom = Clock::now() + toDuration(m_settings.warmUpSeconds);
    std::vector<int> pids = startSessions(entries, logDirectory, result.fastSessions, measuredFrom,
                                          measuredFrom + toDuration(m_settings.seconds));
    collect(pids, logDirectory, result);
    // Leaves the warm-up out but includes what sessions still finish after the deadline, so it can
    // exceed m_settings.seconds.
    result.seconds = std::chrono::duration<double>(Clock::now() - measuredFrom).count();
    fs::remove_all(logDirectory);
    TableSnapshot after = snapshot();
    result.audit = PostAudit(before, after).check(result.log.posts());
    return result;
}

// The whole table, read in one snapshot on a connection of its own that is closed again before
// any session is forked.
TableSnapshot OfficeLoad::snapshot()
{
    std::unique_ptr<engine::Store> store = BenchTable{StoreKind::Server, m_settings.entries}.open();
    int key = store->fieldIndex(engine::kKeyField);
    m_surnameField = store->fieldIndex("SOYAD");
    if (key < 0 || m_surnameField < 0)
        throw std::runtime_error("the table has no AD or SOYAD field");
    TableSnapshot table;
    store->scan([&](const engine::Row& row) {
        // If a first name occurs twice, emplace keeps the row scanned first.
        table.emplace(row.values[static_cast<std::size_t>(key)], row.values);
    });
    return table;
}

// In an order of their own, so that the hot entries at the front are spread over the alphabet.
std::vector<OfficeEntry> OfficeLoad::entriesOf(const TableSnapshot& table) const
{
    std::vector<OfficeEntry> entries;
    entries.reserve(table.size());
    for (const auto& [firstName, values] : table)
        entries.push_back({firstName, values[static_cast<std::size_t>(m_surnameField)]});
    // Sessions draw an index below the number of entries, which needs at least one.
    if (entries.empty())
        throw std::runtime_error("the table is empty");
    // The map hands the names over sorted, so the same seed and the same names lead to the same
    // hot entries again.
    std::shuffle(entries.begin(), entries.end(), std::mt19937_64(m_settings.seed));
    return entries;
}

// Returns the process ids in session order: collect() takes the index in this list as the session
// number.
std::vector<int> OfficeLoad::startSessions(const std::vector<OfficeEntry>& entries,
                                           const std::string& logDirectory, int fastSessions,
                                           Clock::time_point measuredFrom,
                                           Clock::time_point deadline) const
{
    std::vector<int> pids;
    // Wall-clock time, because a steady clock may start over at a reboot and tags of an earlier
    // run could then come up again.
    std::string run = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    // Empties the stdio buffers first, so that no child inherits pending output and writes it a
    // second time.
    std::fflush(nullptr);
    for (int i = 0; i < m_settings.sessions; ++i) {
        SessionPlan plan;
        plan.number = i;
        // The fast sessions are the lowest numbers, 0 to 4 when there are five; collect() sorts
        // the logs by the same test.
        plan.pace = i < fastSessions ? m_settings.fastPace : 1.0;
        plan.conninfo = BenchTables::serverConnection();
        plan.tableName = BenchTable{StoreKind::Server, m_settings.entries}.fileName();
        plan.measuredFrom = measuredFrom;
        plan.deadline = deadline;
        // The pointer stays good in the child, whose address space is a copy of the parent's.
        plan.entries = &entries;
        plan.hotEntries = m_settings.hotEntries;
        // Neighbouring sessions get different seeds, and runs do not overlap: seed 1 starts at
        // 1,000,003 and seed 2 at 2,000,006.
        plan.seed = m_settings.seed * 1'000'003 + static_cast<std::uint64_t>(i);
        plan.run = run;
        pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("cannot start session " + std::to_string(i));
        if (pid == 0)
            runSession(plan, logFile(logDirectory, i));
        pids.push_back(pid);
    }
    return pids;
}

// Waits in the order of starting. A session that ends before its turn keeps its exit status until
// it is waited for, and wait4 also reports that child's own CPU time.
void OfficeLoad::collect(const std::vector<int>& pids, const std::string& logDirectory,
                         OfficeResult& result) const
{
    for (std::size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        struct rusage usage = {};
        ::wait4(pids[i], &status, 0, &usage);
        result.clientCpuSeconds += cpuSeconds(usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++result.sessionsFailed;
            continue;
        }
        // Loading comes before any merging, so a log that cannot be read adds nothing to the
        // result but a failed session.
        try {
            SessionLog log = SessionLog::load(logFile(logDirectory, static_cast<int>(i)));
            // merge() empties the posts out of its argument, and each log goes into two totals:
            // its group's and the overall one.
            SessionLog copy = log;
            (static_cast<int>(i) < result.fastSessions ? result.fastLog : result.personLog)
                .merge(std::move(copy));
            result.log.merge(std::move(log));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "pelinta-office-bench: %s\n", error.what());
            ++result.sessionsFailed;
        }
    }
}

} // namespace bench
