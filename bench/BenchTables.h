#pragma once

// The generated phone books the benchmarks run on, made once and kept in a cache directory
// ($PELINTA_BENCH_DIR, else bench-data in the build directory) for later runs: <dir>/<size>/.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace bench {

class BenchTables {
public:
    static const std::vector<std::int64_t>& sizes();
    static std::filesystem::path cacheDirectory();
    static std::filesystem::path directoryFor(std::int64_t size);

    struct Generation {
        bool ok = false;
        double seconds = 0;
        long peakResidentKb = 0; // of the generating process
    };
    // Generates a phone book of `size` entries in `directory`, in a child process, and measures it.
    static Generation generateMeasured(const std::filesystem::path& directory, std::int64_t size);

    // Generates the tables that are not in the cache yet, each in a child process so that the
    // generator's memory does not show in the figures of this one. Returns false on failure.
    static bool prepare();
};

} // namespace bench
