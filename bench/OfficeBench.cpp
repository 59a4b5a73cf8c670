// pelinta-office-bench: an office of 50, 100 and 200 programs on one server table at once, at a
// person's pace and faster, then a check that no post was lost. Needs $PELINTA_BENCH_SERVER (see
// BenchTables); bench/office.sh starts a server of its own and runs it.
//
//   pelinta-office-bench [benchmark flags] [--sessions=50,100,200] [--seconds=120]
//                        [--warm-up=15] [--fast-share=0.1] [--fast-pace=0.1] [--hot=100]
//                        [--entries=100000] [--seed=1]
//
// The programs arrive within the first two seconds and open the table together; calls begun in
// the warm-up are not timed, so that the figures are those of an office at work.
//
// Exits with 1 when a check found a lost or overwritten post, or a session died.
#include "BenchTables.h"
#include "OfficeLoad.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench::Operation;

// `settings` is the common pattern for all runs; main() copies it for each entry of `sessions` and
// sets the number of sessions in the copy.
struct Options {
    std::vector<int> sessions = {50, 100, 200};
    bench::OfficeSettings settings;
};

// Carries the verdict from the benchmark functions, which return nothing, to main()'s exit code.
// It starts true, and once false it stays so.
bool allClean = true;

// Returns what follows "name=", or nothing when the argument is another one. For
// "--sessions=50,100" and "--sessions" the length is 10, character 10 is "=", and the result is
// "50,100".
std::optional<std::string> valueOf(const char* argument, const char* name)
{
    std::size_t length = std::strlen(name);
    // Equal first characters prove that the argument is at least `length` long, so reading
    // argument[length] reaches its terminator at worst. The test for "=" also rejects longer names
    // that merely begin alike.
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=')
        return std::nullopt;
    return std::string(argument + length + 1);
}

// "50,100,200" gives three numbers. An empty list gives none, which parse() then refuses; an empty
// item, as in "50,,100", makes stoi throw.
std::vector<int> numbers(const std::string& list)
{
    std::vector<int> out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(std::stoi(item));
    return out;
}

// Throws std::invalid_argument (from the conversions) on a malformed number.
bool parse(int argc, char** argv, Options& options)
{
    bench::OfficeSettings& s = options.settings;
    for (int i = 1; i < argc; ++i) {
        if (auto v = valueOf(argv[i], "--sessions"))
            options.sessions = numbers(*v);
        else if (auto v = valueOf(argv[i], "--seconds"))
            s.seconds = std::stod(*v);
        else if (auto v = valueOf(argv[i], "--warm-up"))
            s.warmUpSeconds = std::stod(*v);
        else if (auto v = valueOf(argv[i], "--fast-share"))
            s.fastShare = std::stod(*v);
        else if (auto v = valueOf(argv[i], "--fast-pace"))
            s.fastPace = std::stod(*v);
        else if (auto v = valueOf(argv[i], "--hot"))
            s.hotEntries = std::stoul(*v);
        else if (auto v = valueOf(argv[i], "--entries"))
            s.entries = std::stoll(*v);
        else if (auto v = valueOf(argv[i], "--seed"))
            s.seed = std::stoull(*v);
        else {
            // The library has already taken its own flags out of argv, so what matches no name
            // here belongs to neither side.
            std::fprintf(stderr, "pelinta-office-bench: unknown argument %s\n", argv[i]);
            return false;
        }
    }
    // Checked after all arguments, so their order does not matter. The share is a fraction from 0
    // to 1; a warm-up of 0 is allowed, but the timed part must have a length.
    return !options.sessions.empty() && s.seconds > 0 && s.warmUpSeconds >= 0 && s.fastShare >= 0 &&
           s.fastShare <= 1 && s.fastPace >= 0;
}

// Takes the first three fields, the averages over 1, 5 and 15 minutes, and leaves the rest of the
// line unread. When the file cannot be read the result is just the two separating spaces.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Goes to stderr, apart from the library's own results on stdout, so that output in a
// machine-readable format stays parseable.
void printReport(const bench::OfficeSettings& settings, const bench::OfficeResult& result,
                 const std::string& loadBefore)
{
    const bench::SessionLog& log = result.log;
    const bench::AuditResult& audit = result.audit;
    std::fprintf(stderr,
                 "\noffice: %d sessions (%d fast, pausing %.2f of a person), %.0f s after %.0f s "
                 "of warm-up, %lld entries, "
                 "%zu hot; load average before %s\n",
                 settings.sessions, result.fastSessions, settings.fastPace, settings.seconds,
                 settings.warmUpSeconds, static_cast<long long>(settings.entries),
                 settings.hotEntries, loadBefore.c_str());
    std::fprintf(stderr, "  %zu operations in %.1f s: %.1f/s; %zu refused, %zu errors\n",
                 log.operations(), result.seconds, double(log.operations()) / result.seconds,
                 log.refusals(), log.errors());
    // The column widths here must match those of the row format in the loop below.
    std::fprintf(stderr, "  %-8s %9s %9s %9s %9s %14s %14s\n", "", "count", "p50 ms", "p99 ms",
                 "max ms", "person p99 ms", "fast p99 ms");
    for (Operation op :
         {Operation::Open, Operation::Locate, Operation::Step, Operation::Edit, Operation::Post}) {
        // The 1.0 percentile serves as the maximum. The last two columns split the p99 between
        // sessions at a person's pace and fast ones, since the joint figure can hide a difference
        // between them.
        std::fprintf(stderr, "  %-8s %9zu %9.2f %9.2f %9.1f %14.2f %14.2f\n",
                     bench::operationName(op), log.count(op), log.percentileMs(op, 0.5),
                     log.percentileMs(op, 0.99), log.percentileMs(op, 1.0),
                     result.personLog.percentileMs(op, 0.99),
                     result.fastLog.percentileMs(op, 0.99));
    }
    for (const auto& [message, times] : log.errorMessages())
        std::fprintf(stderr, "  error x%zu: %s\n", times, message.c_str());
    // Printed even when all is well, so that zeros under lost and overwritten can be read against
    // the number of posts stored.
    std::fprintf(stderr,
                 "  posts: %zu stored, %zu refused, %zu unknown, on %zu entries; "
                 "lost %zu, overwritten %zu, refused but stored %zu\n",
                 audit.stored, audit.refused, audit.unknown, audit.entries, audit.lost,
                 audit.overwritten, audit.refusedButStored);
    for (const std::string& example : audit.examples)
        std::fprintf(stderr, "  problem: %s\n", example.c_str());
    std::fprintf(stderr, "  sessions' CPU %.1f s; %d sessions failed\n", result.clientCpuSeconds,
                 result.sessionsFailed);
}

// Puts the main figures into the library's own output, where they can be compared between runs.
// They are plain values: the rate is already divided by the seconds and needs no rate flag.
void setCounters(benchmark::State& state, const bench::OfficeResult& result)
{
    const bench::SessionLog& log = result.log;
    state.counters["ops/s"] = double(log.operations()) / result.seconds;
    state.counters["locate_p50_ms"] = log.percentileMs(Operation::Locate, 0.5);
    state.counters["locate_p99_ms"] = log.percentileMs(Operation::Locate, 0.99);
    state.counters["post_p50_ms"] = log.percentileMs(Operation::Post, 0.5);
    state.counters["post_p99_ms"] = log.percentileMs(Operation::Post, 0.99);
    state.counters["open_p50_ms"] = log.percentileMs(Operation::Open, 0.5);
    state.counters["open_p99_ms"] = log.percentileMs(Operation::Open, 0.99);
    state.counters["refused"] = double(log.refusals());
    state.counters["errors"] = double(log.errors());
    state.counters["posts"] = double(result.audit.stored);
    state.counters["lost"] = double(result.audit.lost);
    // Sums two kinds of problem that the report lists apart: 2 overwritten and 1 refused but
    // stored show as 3.
    state.counters["overwritten"] =
        double(result.audit.overwritten + result.audit.refusedButStored);
}

void runOffice(benchmark::State& state, bench::OfficeSettings settings)
{
    for (auto _ : state) {
        // Read before the run, because the office itself raises the load; a high value points to
        // other work on the machine.
        std::string load = loadAverage();
        bench::OfficeResult result;
        try {
            result = bench::OfficeLoad(settings).run();
        } catch (const std::exception& error) {
            // A run that throws has no figures to report. It is marked as failed in the library's
            // output and turns the exit code to 1, while the remaining session counts still run.
            state.SkipWithError(error.what());
            allClean = false;
            return;
        }
        // Required by UseManualTime(): the time shown is the one the office reports, not the wall
        // time around run().
        state.SetIterationTime(result.seconds);
        setCounters(state, result);
        printReport(settings, result, load);
        // Joined with the old value, so that a good run cannot cancel an earlier bad one.
        allClean = allClean && result.audit.clean() && result.sessionsFailed == 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before parse(), which treats any library flag still in argv as unknown.
    benchmark::Initialize(&argc, argv);
    Options options;
    try {
        // Exit code 2 means the call itself was unusable; 1 is kept for a failed preparation or a
        // failed check.
        if (!parse(argc, argv, options))
            return 2;
    } catch (const std::exception&) {
        std::fprintf(stderr, "pelinta-office-bench: a malformed number\n");
        return 2;
    }
    if (bench::BenchTables::serverConnection().empty()) {
        std::fprintf(stderr, "pelinta-office-bench: set PELINTA_BENCH_SERVER to a connection "
                             "string (bench/office.sh starts a server)\n");
        return 2;
    }
    // Done once, before any run, so that generating the table falls outside the figures.
    if (!bench::BenchTables::prepareServer(options.settings.entries))
        return 1;
    for (int sessions : options.sessions) {
        bench::OfficeSettings settings = options.settings;
        // Replaces whatever the common settings held. The registration keeps its own copy, so this
        // local may end with the loop pass.
        settings.sessions = sessions;
        std::string name = "Office/sessions:" + std::to_string(sessions);
        // One iteration, because a run already has a fixed length; left to itself the library
        // chooses how often to repeat. Registering runs nothing yet.
        benchmark::RegisterBenchmark(name.c_str(), runOffice, settings)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Meaningful only after the benchmarks have run. If a filter leaves out every run, the flag is
    // still true and the code is 0.
    return allClean ? 0 : 1;
}
