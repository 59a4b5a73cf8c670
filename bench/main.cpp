#include "BenchTables.h"
#include "TableBenchmarks.h"
#include "ToolBenchmarks.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!bench::BenchTables::prepare())
        return 1;
    bench::registerTableBenchmarks();
    bench::registerToolBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
