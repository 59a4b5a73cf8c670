#pragma once

// Registers the storage engine's benchmarks for every table size of BenchTables:
//   Open          open the table and read the first record
//   Memory        resident memory of a fresh process after opening and using the table
//   Next, Prior   one step in first-name order
//   Locate        the fold-index search, per field, prefix length and hit or miss; counters
//                 median_us (all calls), worst_us (the slowest prefix's median), max_call_us
//   LocateByScan  the plain scan from the first record, same prefixes: the oracle
//   Update, UpdateKey, Insert, Remove   one durable write
// Each runs on the table files, and on the server's tables when BenchTables names a server
// (names ending in "/server").
namespace bench {

void registerTableBenchmarks();

} // namespace bench
