// pelinta-branch-bench: the phone book on a server 50 ms away, as a branch office reaches its
// head office's: every program talks to the server through a DelayingProxy (25 ms each way), and
// each benchmark reports its time and the round trips it took ("round_trips", per operation).
// Needs $PELINTA_BENCH_PGSOCKET, the server's Unix socket; bench/branch.sh starts a server of its
// own and runs this.
//
//   open        ServerStore::open, as the program starts
//   step        next(), through the read-ahead
//   keystroke   a case-ignoring prefix search on first names, one Locate per letter typed
//   edit        what TTable::Edit asks of the store: the lock, then the record read again
//   post        what TTable::Post asks: the update under the lock and the unlock
//   import      10,000 entries from a CSV file, all or nothing (StoreImport)
//   copy        10,000 entries from a table file, all or nothing (as pelinta-table copy)
#include "CsvWriter.h"
#include "DelayingProxy.h"
#include "PgConnection.h"
#include "PhoneBook.h"
#include "ServerStore.h"
#include "StoreImport.h"
#include "StoreLocation.h"
#include "TableFile.h"
#include "TableGenerator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::int64_t kEntries = 10'000;
constexpr auto kOneWay = std::chrono::milliseconds(25);
const std::string kDatabase = "pelinta_branch";

class Branch {
public:
    static Branch& instance()
    {
        static Branch branch;
        return branch;
    }

    std::string direct(const std::string& database) const
    {
        return "host=" + m_socket.parent_path().string() +
               " port=" + m_socket.extension().string().substr(1) +
               " user=postgres dbname=" + database;
    }
    std::string distant() const
    {
        return "host=127.0.0.1 port=" + std::to_string(m_proxy->port()) +
               " user=postgres sslmode=disable dbname=" + kDatabase;
    }
    std::unique_ptr<engine::ServerStore> open(const std::string& table = "telefon") const
    {
        return engine::ServerStore::open(distant(), table);
    }
    std::int64_t roundTrips() const { return m_proxy->roundTrips(); }
    const std::filesystem::path& csv() const { return m_csv; }
    const std::filesystem::path& fileBook() const { return m_fileBook; }

    // An empty table `name`, made directly (not through the line).
    void makeEmpty(const std::string& name) const
    {
        engine::StoreLocation location = engine::StoreLocation::server(direct(kDatabase));
        location.remove(name + ".db");
        location.create(name + ".db", PhoneBook::StoreFields());
    }

private:
    Branch()
    {
        const char* socket = std::getenv("PELINTA_BENCH_PGSOCKET");
        if (!socket || !*socket)
            throw std::runtime_error("set PELINTA_BENCH_PGSOCKET to a server's Unix socket");
        m_socket = socket;
        engine::PgConnection admin(direct("postgres"));
        admin.execScript("DROP DATABASE IF EXISTS " + kDatabase + " WITH (FORCE)");
        admin.execScript("CREATE DATABASE " + kDatabase);
        tools::TableGenerator::generate(engine::StoreLocation::server(direct(kDatabase)), kEntries,
                                        1);
        std::string work =
            (std::filesystem::temp_directory_path() / "pelinta-branch.XXXXXX").string();
        if (!::mkdtemp(work.data()))
            throw std::runtime_error("cannot make a working directory");
        m_work = work;
        std::filesystem::create_directories(m_work / "book");
        m_fileBook = m_work / "book";
        tools::TableGenerator::generate(engine::StoreLocation::directory(m_fileBook), kEntries, 2);
        m_csv = m_work / "import.csv";
        std::ofstream out(m_csv);
        exchange::CsvWriter writer(out, exchange::CsvWriter::Values::Raw);
        engine::TableFile::open(m_fileBook, PhoneBook::TableName, {.readOnly = true})
            ->scan([&](const engine::Row& row) {
                writer.write({row.values[0], row.values[1], row.values[2], row.values[3], {}});
            });
        m_proxy = std::make_unique<bench::DelayingProxy>(m_socket.string(), kOneWay);
    }
    ~Branch() { std::filesystem::remove_all(m_work); }

    std::filesystem::path m_socket, m_work, m_fileBook, m_csv;
    std::unique_ptr<bench::DelayingProxy> m_proxy;
};

// Round trips per operation, counted over the timed part only.
class RoundTrips {
public:
    void begin() { m_started = Branch::instance().roundTrips(); }
    void end() { m_total += Branch::instance().roundTrips() - m_started; }
    void report(benchmark::State& state, double operationsPerIteration = 1) const
    {
        state.counters["round_trips"] =
            benchmark::Counter(static_cast<double>(m_total) / operationsPerIteration,
                               benchmark::Counter::kAvgIterations);
    }

private:
    std::int64_t m_started = 0, m_total = 0;
};

void BM_Open(benchmark::State& state)
{
    RoundTrips trips;
    for (auto _ : state) {
        trips.begin();
        auto store = Branch::instance().open();
        trips.end();
        state.PauseTiming();
        store.reset();
        // The proxy takes in the closing message in its own time: not counted as the next open's.
        std::this_thread::sleep_for(2 * kOneWay);
        state.ResumeTiming();
    }
    trips.report(state);
}

void BM_Step(benchmark::State& state)
{
    auto store = Branch::instance().open();
    std::optional<engine::Row> row = store->first();
    RoundTrips trips;
    for (auto _ : state) {
        trips.begin();
        row = store->next(*row);
        if (!row)
            row = store->first();
        trips.end();
    }
    trips.report(state);
}

void BM_Keystroke(benchmark::State& state)
{
    auto store = Branch::instance().open();
    std::optional<engine::Row> row = store->first();
    RoundTrips trips;
    constexpr int kLetters = 4;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 37 && row; ++i)
            row = store->next(*row);
        if (!row)
            row = store->first();
        const std::string name = row->values[0];
        state.ResumeTiming();
        trips.begin();
        for (int letters = 1; letters <= kLetters; ++letters)
            benchmark::DoNotOptimize(store->locate(0, name.substr(0, letters), {true, true}));
        trips.end();
    }
    trips.report(state, kLetters);
}

void BM_Edit(benchmark::State& state)
{
    auto store = Branch::instance().open();
    std::optional<engine::Row> row = store->first();
    RoundTrips trips;
    for (auto _ : state) {
        trips.begin();
        store->lockRecord(row->id);
        benchmark::DoNotOptimize(store->byId(row->id));
        trips.end();
        state.PauseTiming();
        store->unlockRecord(row->id);
        row = store->next(*row);
        if (!row)
            row = store->first();
        state.ResumeTiming();
    }
    trips.report(state);
}

void BM_Post(benchmark::State& state)
{
    auto store = Branch::instance().open();
    std::optional<engine::Row> row = store->first();
    RoundTrips trips;
    std::int64_t post = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store->lockRecord(row->id);
        std::optional<engine::Row> read = store->byId(row->id);
        read->values[3] = "post " + std::to_string(++post);
        state.ResumeTiming();
        trips.begin();
        store->updateAndUnlock(read->id, read->values);
        trips.end();
        state.PauseTiming();
        row = store->next(*row);
        if (!row)
            row = store->first();
        state.ResumeTiming();
    }
    trips.report(state);
}

void BM_Import(benchmark::State& state)
{
    RoundTrips trips;
    for (auto _ : state) {
        state.PauseTiming();
        Branch::instance().makeEmpty("telefon_import");
        auto store = Branch::instance().open("telefon_import");
        state.ResumeTiming();
        trips.begin();
        exchange::ImportSummary summary =
            exchange::StoreImport::run(*store, {Branch::instance().csv()}, {});
        trips.end();
        if (summary.added != kEntries)
            state.SkipWithError("not every entry was imported");
    }
    trips.report(state);
}

void BM_Copy(benchmark::State& state)
{
    RoundTrips trips;
    for (auto _ : state) {
        state.PauseTiming();
        Branch::instance().makeEmpty("telefon_copy");
        auto to = Branch::instance().open("telefon_copy");
        auto from = engine::TableFile::open(Branch::instance().fileBook(), PhoneBook::TableName,
                                            {.readOnly = true});
        state.ResumeTiming();
        trips.begin();
        auto load = to->startBulkLoad();
        from->scan([&](const engine::Row& row) { load->insert(row.values); });
        load->commit();
        trips.end();
    }
    trips.report(state);
}

} // namespace

BENCHMARK(BM_Open)->Name("open")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Step)->Name("step")->Unit(benchmark::kMillisecond)->Iterations(320);
BENCHMARK(BM_Keystroke)->Name("keystroke")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Edit)->Name("edit")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Post)->Name("post")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Import)->Name("import/10k")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Copy)->Name("copy/10k")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
