#pragma once

// The generated phone books the benchmarks run on, made once and kept for later runs: table
// files in a cache directory ($PELINTA_BENCH_DIR, else bench-data in the build directory),
// <dir>/<size>/, and, when $PELINTA_BENCH_SERVER holds a libpq connection string, one table per
// size on that server (telefon_1k, telefon_100k, telefon_1m).
#include "StoreLocation.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bench {

enum class StoreKind { File, Server };

// One generated phone book: a size in one store.
struct BenchTable {
    StoreKind kind;
    std::int64_t size;

    engine::StoreLocation location() const;
    std::string fileName() const;
    // "1M", or "1M/server": the part of a benchmark's name after the operation.
    std::string suffix() const;
    std::unique_ptr<engine::Store> open() const;
};

class BenchTables {
public:
    static const std::vector<std::int64_t>& sizes();
    // The file tables, then the server's when one is configured.
    static const std::vector<BenchTable>& tables();
    static std::filesystem::path cacheDirectory();
    static std::filesystem::path directoryFor(std::int64_t size);
    // Empty when no server is configured.
    static std::string serverConnection();
    static std::string sizeName(std::int64_t size);

    struct Generation {
        bool ok = false;
        double seconds = 0;
        long peakResidentKb = 0; // of the generating process
    };
    // Generates a phone book of `size` entries in `directory`, in a child process, and measures it.
    static Generation generateMeasured(const std::filesystem::path& directory, std::int64_t size);

    // Generates the tables that are not there yet, each in a child process so that the
    // generator's memory does not show in the figures of this one. Returns false on failure.
    static bool prepare();
    // The same for the server's table of `size` entries alone.
    static bool prepareServer(std::int64_t size);

private:
    static bool prepareFile(std::int64_t size);
};

} // namespace bench
