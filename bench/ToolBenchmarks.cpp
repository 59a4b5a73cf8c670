#include "ToolBenchmarks.h"

#include "BenchTables.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kEntries = 100'000;

struct Tool {
    std::string name;
    fs::path program;
};

// Runs the program with its output thrown away; true when it ended with status 0.
bool runQuietly(const fs::path& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> kept = arguments;
    for (std::string& argument : kept)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path scratchFor(const Tool& tool)
{
    return BenchTables::cacheDirectory() / ("tool-" + tool.name);
}

// The cards every import reads: the generated 100,000-entry book, exported by this build's tool.
fs::path cardsFile()
{
    static const fs::path file = [] {
        fs::path cards = BenchTables::cacheDirectory() / "tool-100k.vcf";
        if (!fs::exists(cards)) {
            fs::path partial = cards;
            partial += ".partial";
            runQuietly(PELINTA_TABLE_PATH, {"--dir", BenchTables::directoryFor(kEntries).string(),
                                            "export", "--format", "vcard", partial.string()});
            fs::rename(partial, cards);
        }
        return cards;
    }();
    return file;
}

void freshDirectory(const fs::path& directory)
{
    fs::remove_all(directory);
    fs::create_directories(directory);
}

// Each iteration times one run of the tool; what it starts from is made untimed.
void BM_ToolGenerate(benchmark::State& state, Tool tool)
{
    const fs::path directory = scratchFor(tool);
    for (auto _ : state) {
        state.PauseTiming();
        freshDirectory(directory);
        state.ResumeTiming();
        if (!runQuietly(tool.program,
                        {"--dir", directory.string(), "generate", std::to_string(kEntries)})) {
            state.SkipWithError("generate failed");
            break;
        }
    }
    fs::remove_all(directory);
}

// Into a new book, or into one that holds 100,000 entries already (whose indexes the import then
// keeps up entry by entry; a card whose first name is there is skipped).
void BM_ToolImport(benchmark::State& state, Tool tool, bool intoEntries)
{
    const fs::path directory = scratchFor(tool);
    const fs::path cards = cardsFile();
    const std::vector<std::string> makeBook =
        intoEntries
            ? std::vector<std::string>{"--dir", directory.string(),      "generate", "--seed",
                                       "1",     std::to_string(kEntries)}
            : std::vector<std::string>{"--dir", directory.string(), "create"};
    for (auto _ : state) {
        state.PauseTiming();
        freshDirectory(directory);
        bool created = runQuietly(tool.program, makeBook);
        state.ResumeTiming();
        if (!created ||
            !runQuietly(tool.program, {"--dir", directory.string(), "import", cards.string()})) {
            state.SkipWithError("import failed");
            break;
        }
    }
    fs::remove_all(directory);
}

std::vector<Tool> tools()
{
    std::vector<Tool> all = {{"this", PELINTA_TABLE_PATH}};
    const char* baseline = std::getenv("PELINTA_BENCH_BASELINE_TABLE");
    if (baseline && *baseline)
        all.push_back({"baseline", baseline});
    return all;
}

} // namespace

void registerToolBenchmarks()
{
    const std::string size = "/" + BenchTables::sizeName(kEntries);
    for (const Tool& tool : tools()) {
        benchmark::RegisterBenchmark(("ToolGenerate/" + tool.name + size).c_str(), BM_ToolGenerate,
                                     tool)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        for (bool intoEntries : {false, true}) {
            const std::string into = intoEntries ? "/into100k" : "";
            benchmark::RegisterBenchmark(("ToolImport/" + tool.name + size + into).c_str(),
                                         BM_ToolImport, tool, intoEntries)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace bench
