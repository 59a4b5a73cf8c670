// pelinta-sync-bench: a sync of a thousand entries each way with a Radicale the benchmark starts
// itself (Debian's radicale on loopback, its storage in a temporary folder), the new cards put
// there as another program on the server would. What it times is the sync alone; each run checks
// that every entry and every card made it.
//
//     pelinta-sync-bench [--benchmark_filter=Up]
//
// Most of the time is the server's: every new card is a PUT of its own, which Radicale takes
// tens of milliseconds for.
#include "AddressBook.h"
#include "BookSync.h"
#include "HttpClient.h"
#include "PhoneBook.h"
#include "TableFile.h"
#include "TempDir.h"
#include "TestRadicale.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

std::string cardText(const std::string& uid, const std::string& given, const std::string& tel)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:Şahin;" + given +
           ";;;\r\nFN:" + given + " Şahin\r\nTEL;TYPE=CELL:" + tel + "\r\nEMAIL:" + uid +
           "@example.org\r\nEND:VCARD\r\n";
}

std::string countsOf(long up, long down)
{
    return std::to_string(up) + (up == 1 ? " card" : " cards") + " added, 0 changed, 0 removed; " +
           std::to_string(down) + (down == 1 ? " entry" : " entries") +
           " added, 0 changed, 0 removed";
}

// Both sides as a first sync finds them: `up` entries only in the book, `down` cards only on
// the server.
struct Sides {
    TestRadicale server;
    TempDir dir;
    std::unique_ptr<engine::TableFile> book;

    Sides(long up, long down)
    {
        engine::TableFile::create(dir.path(), PhoneBook::TableName, PhoneBook::StoreFields());
        book = engine::TableFile::open(dir.path(), PhoneBook::TableName, {});
        for (long i = 0; i < up; ++i)
            book->insert({"Burada " + std::to_string(i), "Kaya",
                          "0532 100 " + std::to_string(1000 + i), ""});
        for (long i = 0; i < down; ++i) {
            const std::string uid = "orada-" + std::to_string(i);
            std::ofstream(server.bookFolder() / (uid + ".vcf")) << cardText(
                uid, "Orada " + std::to_string(i), "0533 200 " + std::to_string(1000 + i));
        }
    }
};

void firstSync(benchmark::State& state)
{
    const long up = state.range(0), down = state.range(1);
    for (auto _ : state) {
        state.PauseTiming();
        auto sides = std::make_unique<Sides>(up, down);
        carddav::HttpClient http({sides->server.user(), sides->server.password()});
        carddav::AddressBook addressBook(http, sides->server.bookUrl());
        state.ResumeTiming();

        const std::string line = cardsync::BookSync(*sides->book, addressBook).run().line();

        state.PauseTiming();
        if (line != countsOf(up, down))
            state.SkipWithError(("the sync did " + line).c_str());
        else if (addressBook.list().size() != static_cast<std::size_t>(up + down))
            state.SkipWithError("the address book does not hold every card");
        sides.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(firstSync)
    ->Name("ThousandEachWay")
    ->Args({1000, 1000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(firstSync)
    ->Name("Up")
    ->Args({1000, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(firstSync)
    ->Name("Down")
    ->Args({0, 1000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();
