/*
 * Measures the storage engine with Google Benchmark, for each size and kind of store that
 * BenchTables lists. registerTableBenchmarks pairs each table with the functions below under names
 * such as "Open/" plus its suffix; nothing is measured until the caller runs them. The step,
 * search and write benchmarks share the tables that openTable keeps open, so each write benchmark
 * has to leave its table as it found it. Opening, memory and generation stay apart from those,
 * with a new handle, a child process and a separate directory.
 */
#include "TableBenchmarks.h"

#include "BenchTables.h"
#include "Collation.h"
#include "PhoneBook.h"
#include "Store.h"
#include "TableFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

using engine::Row;
using Clock = std::chrono::steady_clock;

// What people type into the search window: the beginnings of common names (hits at every size)
// and beginnings that no entry has (misses), eight and five per length.
struct PrefixSet {
    // BM_Locate turns this name into an index through the store's fieldIndex, and registerLocates
    // puts it into the benchmark's name.
    const char* field;
    std::vector<std::vector<std::string>> hits;   // [length - 1]
    std::vector<std::vector<std::string>> misses; // [length - 1]
};

// Each list of hits has eight entries and each list of misses five, and must keep to that:
// registerLocates works out the iterations of every length from the first list's size. Length
// counts characters, not bytes, so "ş" has length 1, and "ayşe " reaches 5 with its closing space.
const PrefixSet kFirstNamePrefixes = {
    "AD",
    {
        {"m", "a", "e", "z", "h", "ş", "i", "ö"},
        {"me", "ay", "fa", "ze", "ha", "mu", "is", "öz"},
        {"meh", "ayş", "fat", "mus", "ahm", "hüs", "ism", "zey"},
        {"mehm", "ayşe", "fatm", "must", "ahme", "hüse", "isma", "zeyn"},
        {"mehme", "ayşe ", "fatma", "musta", "ahmet", "hüsey", "ismai", "zeyne"},
    },
    {
        {"x", "q", "w", "ğ", "j"},
        {"mx", "aq", "zz", "öö", "şş"},
        {"mhm", "ayx", "zzz", "qwe", "ğğğ"},
        {"mehx", "ayşx", "fatq", "xxxx", "ismx"},
        {"mehmx", "ayşeq", "fatmx", "qwert", "ismaq"},
    },
};

const PrefixSet kSurnamePrefixes = {
    "SOYAD",
    {
        {"y", "k", "d", "ş", "ç", "ö", "a", "i"},
        {"yı", "ka", "de", "şa", "çe", "öz", "ay", "ar"},
        {"yıl", "kay", "dem", "şah", "çel", "özt", "ayd", "özd"},
        {"yılm", "kaya", "demi", "şahi", "çeli", "öztü", "aydı", "özde"},
        {"yılma", "kılıç", "demir", "şahin", "çelik", "öztür", "aydın", "özdem"},
    },
    {
        {"x", "q", "w", "ğ", "j"},
        {"yx", "kq", "zz", "öö", "şş"},
        {"yıx", "kaq", "zzz", "qwe", "ğğğ"},
        {"yılx", "kayq", "demx", "xxxx", "şahq"},
        {"yılmx", "kayaq", "demiq", "qwert", "şahix"},
    },
};

// One open table per size and store, shared by the benchmarks, as the program keeps its table
// open.
engine::Store& openTable(const BenchTable& bench)
{
    // The map owns the stores until the process exits, so the references handed out stay valid
    // from one benchmark to the next.
    static std::map<std::pair<StoreKind, std::int64_t>, std::unique_ptr<engine::Store>> tables;
    // For a pair not seen before, operator[] puts in an empty pointer, which the next lines fill;
    // later callers get the same store. Callers come here before their timed loop, which keeps the
    // opening out of their figures.
    std::unique_ptr<engine::Store>& table = tables[{bench.kind, bench.size}];
    if (!table)
        table = bench.open();
    return *table;
}

// Keeps the fraction: 1,500 ns gives 1.5.
double microseconds(Clock::duration elapsed)
{
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

// Takes its own copy because nth_element reorders the values. For an even count it gives the upper
// of the two middle values: {4, 1, 3, 2} has its middle at index 2, which yields 3. No values give
// 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    auto middle = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The second number in statm is the resident set in pages. With pages of 4,096 bytes each counts
// as 4 kB, so 500 pages give 2,000. The result is 0 when the file cannot be opened or parsed.
long residentKilobytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The store goes out of scope at the end of each iteration, so the figure covers closing the table
// as well as opening it and reading one record.
void BM_Open(benchmark::State& state, BenchTable bench)
{
    // Called ahead of the loop so that whatever the first call has to set up does not land in the
    // first iteration.
    engine::Collation::instance();
    for (auto _ : state) {
        auto table = bench.open();
        benchmark::DoNotOptimize(table->first());
    }
}

// In a child process, so that neither the other benchmarks nor the other sizes' tables count:
// resident memory before opening, and after opening, 1,000 steps and a few searches.
void BM_Memory(benchmark::State& state, std::int64_t size)
{
    long before = 0, after = 0;
    for (auto _ : state) {
        int channel[2];
        if (::pipe(channel) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        // fork copies the stdio buffers too. Emptying them first leaves the child no pending
        // output that could appear a second time.
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            // Comes before the first figure, so memory taken here counts as "before" and not as
            // growth caused by the table.
            engine::Collation::instance();
            long figures[2] = {residentKilobytes(), 0};
            auto table =
                engine::TableFile::open(BenchTables::directoryFor(size), PhoneBook::TableName);
            std::optional<Row> row = table->first();
            // Ends early when the table has no further record, so a small table takes fewer than
            // 1,000 steps.
            for (int i = 0; i < 1000 && row; ++i)
                row = table->next(*row);
            for (const char* prefix : {"m", "ayşe", "xq"}) {
                table->locate(0, prefix, {.caseInsensitive = true, .partialKey = true});
                table->locate(1, prefix, {.caseInsensitive = true, .partialKey = true});
            }
            // Read while the table is still open, so what the store holds is part of the figure.
            figures[1] = residentKilobytes();
            bool written = ::write(channel[1], figures, sizeof figures) == sizeof figures;
            // _Exit runs no destructors or exit handlers, so the child does not close the stores
            // it inherited from openTable or finish the parent's benchmark run.
            std::_Exit(written ? 0 : 1);
        }
        ::close(channel[1]);
        long figures[2] = {0, 0};
        // The parent has closed its own writing end by now. If the child dies before it writes,
        // the pipe has no writer left and read returns 0 instead of waiting forever.
        bool read = ::read(channel[0], figures, sizeof figures) == sizeof figures;
        ::close(channel[0]);
        ::waitpid(pid, nullptr, 0);
        if (!read) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        before = figures[0];
        after = figures[1];
    }
    state.counters["rss_before_kB"] = static_cast<double>(before);
    state.counters["rss_after_kB"] = static_cast<double>(after);
    // The child starts with pages it shares with the parent, and these are in both figures; the
    // difference leaves them out.
    state.counters["growth_kB"] = static_cast<double>(after - before);
}

// Bulk creation: a fresh phone book of `size` entries, its speed, its size and its memory.
void BM_Generate(benchmark::State& state, std::int64_t size)
{
    namespace fs = std::filesystem;
    fs::path directory = BenchTables::cacheDirectory() / ("generate-" + std::to_string(size));
    for (auto _ : state) {
        // Clears what an interrupted run may have left, so that generation starts from an empty
        // directory.
        fs::remove_all(directory);
        fs::create_directories(directory);
        BenchTables::Generation generation = BenchTables::generateMeasured(directory, size);
        if (!generation.ok) {
            state.SkipWithError("generating the table failed");
            break;
        }
        // The benchmark is registered with UseManualTime, so this is the time reported; deleting
        // and creating directories stays out of it. 100,000 entries in 0.5 s come out as 200,000
        // entries per second.
        state.SetIterationTime(generation.seconds);
        state.counters["entries_per_s"] = static_cast<double>(size) / generation.seconds;
        // Counts the file named PhoneBook::TableName alone, not other files in the directory.
        state.counters["bytes_per_entry"] =
            static_cast<double>(fs::file_size(directory / PhoneBook::TableName)) /
            static_cast<double>(size);
        state.counters["peak_rss_MB"] = static_cast<double>(generation.peakResidentKb) / 1024.0;
    }
    // Reached after a failed generation too, since that leaves the loop with break rather than
    // return.
    fs::remove_all(directory);
}

// Walks on from the record reached in the previous iteration, so the steps spread over the table
// instead of repeating one place. The table needs at least one entry, because the row is
// dereferenced without a check.
void BM_Step(benchmark::State& state, BenchTable bench, bool forward)
{
    engine::Store& table = openTable(bench);
    std::optional<Row> row = forward ? table.first() : table.last();
    for (auto _ : state) {
        std::optional<Row> following = forward ? table.next(*row) : table.prior(*row);
        // At the end of the table the walk starts again from the other side. That iteration times
        // both the step that found nothing and the jump back.
        if (!following)
            following = forward ? table.first() : table.last();
        row = std::move(following);
    }
}

// Each prefix is searched the same number of times, in turn; every call is timed on its own.
void BM_Locate(benchmark::State& state, BenchTable bench, const PrefixSet* set, int length,
               bool hits, bool byScan)
{
    engine::Store& table = openTable(bench);
    int field = table.fieldIndex(set->field);
    // The lists are indexed from 0, so length 3 is found at index 2.
    const std::vector<std::string>& prefixes =
        (hits ? set->hits : set->misses)[static_cast<size_t>(length - 1)];
    // One list of times per prefix, so that a single slow prefix can be told from the rest; a
    // median over all calls would hide it.
    std::vector<std::vector<double>> samples(prefixes.size());
    size_t next = 0, found = 0, calls = 0;
    for (auto _ : state) {
        const std::string& prefix = prefixes[next];
        auto start = Clock::now();
        std::optional<Row> row =
            byScan
                ? table.locateByScan(field, prefix, {.caseInsensitive = true, .partialKey = true})
                : table.locate(field, prefix, {.caseInsensitive = true, .partialKey = true});
        // The clock is read before the sample is stored, so growth of the vector is not part of
        // the sample.
        samples[next].push_back(microseconds(Clock::now() - start));
        found += row ? 1 : 0;
        ++calls;
        next = (next + 1) % prefixes.size();
    }
    std::vector<double> all;
    double worst = 0, longest = 0;
    for (const std::vector<double>& perPrefix : samples) {
        all.insert(all.end(), perPrefix.begin(), perPrefix.end());
        // A prefix whose turn never came has no samples and is left out. For the others the median
        // is compared, so one disturbed call raises max_call_us but hardly worst_us.
        if (!perPrefix.empty())
            worst = std::max(worst, median(perPrefix));
        for (double sample : perPrefix)
            longest = std::max(longest, sample);
    }
    state.counters["median_us"] = median(all);
    state.counters["worst_us"] = worst;
    state.counters["max_call_us"] = longest;
    // The share of calls that found an entry, from 0 to 1, not their number.
    state.counters["found"] = calls ? static_cast<double>(found) / static_cast<double>(calls) : 0;
    if (hits != (found == calls))
        state.SkipWithError(hits ? "a prefix meant to hit found nothing"
                                 : "a prefix meant to miss found an entry");
}

// Numbers of entries spread over the table, each written another way than it is stored (the
// country code for the trunk's 0, dashes for spaces), or numbers nobody has.
std::vector<std::string> numbersToFind(engine::Store& table, std::int64_t size, bool hits)
{
    constexpr int kNumbers = 50;
    std::vector<std::string> numbers;
    for (int i = 0; i < kNumbers; ++i) {
        if (!hits) {
            // Seven digits follow the prefix for every i: the first is 1000000 and the last, for i
            // = 49, is 1000000 + 388031 = 1388031.
            numbers.push_back("0599 " + std::to_string(1'000'000 + i * 7919));
            continue;
        }
        // Spreads the ids evenly from 1 upwards. For 1,000 entries i = 1 gives 1 + 999 / 50 = 20
        // and i = 49 gives 1 + 48951 / 50 = 980. An id without a row is skipped, so fewer than 50
        // numbers may come back.
        std::optional<Row> row = table.byId(1 + (size - 1) * i / kNumbers);
        if (!row)
            continue;
        // Falls back to the second number field when the first is empty; an entry with neither is
        // skipped.
        std::string number = row->values[2].empty() ? row->values[3] : row->values[2];
        if (number.empty())
            continue;
        // Drops the first 0, which must exist. "0532 123 45 67" becomes "532 123 45 67", then
        // "532-123-45-67", and is searched as "+90 532-123-45-67".
        number.erase(number.find('0'), 1);
        std::replace(number.begin(), number.end(), ' ', '-');
        numbers.push_back("+90 " + number);
    }
    return numbers;
}

// Who called: each number looked up in turn, every call timed on its own.
void BM_FindByNumber(benchmark::State& state, BenchTable bench, bool hits)
{
    engine::Store& table = openTable(bench);
    const std::vector<std::string> numbers = numbersToFind(table, bench.size, hits);
    std::vector<double> samples;
    size_t next = 0, found = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // A number counts once however many entries share it.
        found += table.findByNumber(numbers[next]).empty() ? 0 : 1;
        samples.push_back(microseconds(Clock::now() - start));
        next = (next + 1) % numbers.size();
    }
    state.counters["median_us"] = median(samples);
    state.counters["max_call_us"] = *std::max_element(samples.begin(), samples.end());
    if (hits != (found == samples.size()))
        state.SkipWithError(hits ? "a number meant to be found was not"
                                 : "a number nobody has was found");
}

// A change of a telephone number (order keys unchanged) or of the first name (keys recomputed
// and the row moved in the order), alternating with the original so the table stays as it was.
void BM_Update(benchmark::State& state, BenchTable bench, bool changeKey)
{
    engine::Store& table = openTable(bench);
    std::optional<Row> row = table.byId(bench.size / 2);
    if (!row) {
        state.SkipWithError("no entry to change");
        return;
    }
    // Both versions are prepared before the loop, so the timed part is the update call and not the
    // building of strings.
    std::vector<std::string> original = row->values, changed = row->values;
    if (changeKey)
        changed[0] += " (iş)";
    else
        changed[2] = "0500 000 00 00";
    bool toggled = false;
    for (auto _ : state) {
        // The first iteration writes the changed values and the second the original ones, so
        // consecutive writes always differ from what is stored.
        toggled = !toggled;
        table.update(row->id, toggled ? changed : original);
    }
    // After an odd number of iterations the table still holds the changed values. This write,
    // outside the timing, puts the original back for the benchmarks that share the table.
    if (toggled)
        table.update(row->id, original);
}

// Insert of a new entry, or removal of one; the opposite write is done outside the timing.
void BM_InsertRemove(benchmark::State& state, BenchTable bench, bool timeInsert)
{
    engine::Store& table = openTable(bench);
    // One value for each field, in the table's field order.
    std::vector<std::string> entry = {"Bench Deneme", "Yeni", "0532 000 00 00", ""};
    for (auto _ : state) {
        if (timeInsert) {
            Row row = table.insert(entry);
            // Removing the entry at once keeps the table at the same size for each insert that is
            // timed. The id comes from the row that insert returned.
            state.PauseTiming();
            table.remove(row.id);
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            Row row = table.insert(entry);
            state.ResumeTiming();
            table.remove(row.id);
        }
    }
}

// Registers a benchmark for each combination of field, method, length and hit or miss. The prefix
// sets are passed by address, which works because they live as long as the program, while the
// benchmarks run only later.
void registerLocates(const BenchTable& bench)
{
    const bool large = bench.size >= 1'000'000;
    for (const PrefixSet* set : {&kFirstNamePrefixes, &kSurnamePrefixes}) {
        // The scan reads up to the whole table; over a connection that is the oracle's cost,
        // not the store's, so it is measured on the file only.
        for (bool byScan : {false, true}) {
            if (byScan && bench.kind == StoreKind::Server)
                continue;
            for (int length = 1; length <= 5; ++length) {
                for (bool hits : {true, false}) {
                    // Gives names such as "Locate/AD/len3/hit/" followed by the table's suffix,
                    // which a filter on the command line can pick out.
                    std::string name = std::string(byScan ? "LocateByScan/" : "Locate/") +
                                       set->field + "/len" + std::to_string(length) +
                                       (hits ? "/hit/" : "/miss/") + bench.suffix();
                    size_t prefixes = (hits ? set->hits : set->misses)[0].size();
                    // The scan: once per prefix at the largest size, a few rounds below it; the
                    // index search gets many rounds.
                    int rounds = byScan ? (large ? 1 : 3) : (large ? 20 : 100);
                    // The iteration count is a multiple of the number of prefixes, so each prefix
                    // gets exactly `rounds` calls. Eight hits on a table of a million entries make
                    // 8 * 20 = 160 index searches but only 8 scans.
                    benchmark::RegisterBenchmark(name.c_str(), BM_Locate, bench, set, length, hits,
                                                 byScan)
                        ->Iterations(static_cast<benchmark::IterationCount>(prefixes) * rounds)
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
}

} // namespace

void registerTableBenchmarks()
{
    for (const BenchTable& bench : BenchTables::tables()) {
        std::string suffix = bench.suffix();
        const bool onFile = bench.kind == StoreKind::File;
        benchmark::RegisterBenchmark(("Open/" + suffix).c_str(), BM_Open, bench)
            ->Unit(benchmark::kMillisecond);
        // BM_Memory opens the table's file directly, so it has no meaning for a table on the
        // server.
        if (onFile) {
            benchmark::RegisterBenchmark(("Memory/" + suffix).c_str(), BM_Memory, bench.size)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("Next/" + suffix).c_str(), BM_Step, bench, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Prior/" + suffix).c_str(), BM_Step, bench, false)
            ->Unit(benchmark::kMicrosecond);
        registerLocates(bench);
        // With the 50 numbers of a full list, 1,000 iterations look up each number 20 times.
        for (bool hits : {true, false}) {
            benchmark::RegisterBenchmark(
                ("FindByNumber/" + std::string(hits ? "hit/" : "miss/") + suffix).c_str(),
                BM_FindByNumber, bench, hits)
                ->Iterations(1000)
                ->Unit(benchmark::kMicrosecond);
        }
        // Generation builds a whole table each time, so one iteration has to do, and smaller sizes
        // are left out.
        if (onFile && bench.size >= 100'000) {
            benchmark::RegisterBenchmark(("Generate/" + suffix).c_str(), BM_Generate, bench.size)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("Update/" + suffix).c_str(), BM_Update, bench, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("UpdateKey/" + suffix).c_str(), BM_Update, bench, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Insert/" + suffix).c_str(), BM_InsertRemove, bench, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Remove/" + suffix).c_str(), BM_InsertRemove, bench, false)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace bench
