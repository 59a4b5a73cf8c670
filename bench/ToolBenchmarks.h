#pragma once

// Registers benchmarks of pelinta-table itself, run as a user runs it, a fresh process each time:
//   ToolGenerate/<tool>/100k   `generate 100000` into an empty directory
//   ToolImport/<tool>/100k     `import` of a 100,000-card vCard file into a new, empty book
//   ToolImport/<tool>/100k/into100k   the same into a book of 100,000 entries generated with
//                                     another seed (of whose first names the cards share 43 %)
// <tool> is "this", the tool of this build, and, when $PELINTA_BENCH_BASELINE_TABLE names another
// build's pelinta-table, "baseline": the two side by side in one run, for instance with
//   --benchmark_filter=Tool --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
namespace bench {

void registerToolBenchmarks();

} // namespace bench
