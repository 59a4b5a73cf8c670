/*
 * Checks the arguments before the tables are prepared, so a mistyped option ends the program
 * early, then runs the benchmarks.
 */
#include "BenchTables.h"
#include "TableBenchmarks.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!bench::BenchTables::prepare())
        return 1;
    bench::registerTableBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
