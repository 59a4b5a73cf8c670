#include "BenchTables.h"

#include "NameGenerator.h"
#include "PhoneBook.h"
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

bool generateInChild(const fs::path& directory, std::int64_t size, struct rusage* usage = nullptr)
{
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        try {
            tools::TableGenerator::generate(engine::StoreLocation::directory(directory), size,
                                            tools::NameGenerator::kDefaultSeed);
            std::_Exit(0);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "pelinta-bench: %s\n", error.what());
            std::_Exit(1);
        }
    }
    int status = 0;
    struct rusage ignored;
    ::wait4(pid, &status, 0, usage ? usage : &ignored);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

BenchTables::Generation BenchTables::generateMeasured(const fs::path& directory, std::int64_t size)
{
    Generation generation;
    struct rusage usage = {};
    auto start = std::chrono::steady_clock::now();
    generation.ok = generateInChild(directory, size, &usage);
    generation.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    generation.peakResidentKb = usage.ru_maxrss;
    return generation;
}

const std::vector<std::int64_t>& BenchTables::sizes()
{
    static const std::vector<std::int64_t> all = {1'000, 100'000, 1'000'000};
    return all;
}

fs::path BenchTables::cacheDirectory()
{
    const char* configured = std::getenv("PELINTA_BENCH_DIR");
    return configured && *configured ? fs::path(configured) : fs::path(PELINTA_BENCH_DEFAULT_DIR);
}

fs::path BenchTables::directoryFor(std::int64_t size)
{
    return cacheDirectory() / std::to_string(size);
}

bool BenchTables::prepare()
{
    for (std::int64_t size : sizes()) {
        fs::path final = directoryFor(size);
        if (fs::exists(final / PhoneBook::TableName))
            continue;
        // Generated aside and moved into place, so an interrupted run leaves no half table.
        fs::path partial = cacheDirectory() / (std::to_string(size) + ".partial");
        fs::remove_all(partial);
        fs::create_directories(partial);
        std::fprintf(stderr, "pelinta-bench: generating %lld entries in %s ...\n",
                     static_cast<long long>(size), final.c_str());
        auto start = std::chrono::steady_clock::now();
        if (!generateInChild(partial, size))
            return false;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "pelinta-bench: generated %lld entries in %.1f s\n",
                     static_cast<long long>(size), took.count());
        fs::remove_all(final);
        fs::rename(partial, final);
    }
    return true;
}

} // namespace bench
