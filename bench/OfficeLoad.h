#pragma once

// An office at full load: N programs on one server table at once, each a process of its own
// with its own connection (OfficeSession), for a set time; then every post they made is checked
// against the table (PostAudit).
//
// Processes rather than threads: every real program is one, the data layer keeps per-process
// state (the session, the engine's start), and on a small machine one process of many threads
// would share one allocator and one scheduler entity among all simulated programs. The sessions
// are forked after the table was read, so they share the list of entries without copying it.
#include "OfficeSession.h"
#include "PostAudit.h"
#include "SessionLog.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct OfficeSettings {
    int sessions = 50;
    double seconds = 120;      // measured, after the warm-up
    double warmUpSeconds = 15; // everyone arrives and opens the table; not timed
    double fastShare = 0.1;    // of the sessions, those faster than a person
    // A fast session's pauses as a share of a person's: a tenth is someone who knows the book by
    // heart; 0 never pauses, and measures what the machine can carry rather than an office.
    double fastPace = 0.1;
    std::size_t hotEntries = 100;
    std::int64_t entries = 100'000; // the size of the generated table used
    std::uint64_t seed = 1;
};

struct OfficeResult {
    SessionLog log;       // every session's
    SessionLog personLog; // the sessions that pause as a person does
    SessionLog fastLog;   // the sessions faster than a person
    AuditResult audit;
    int fastSessions = 0;
    int sessionsFailed = 0; // ended abnormally or left no log
    double seconds = 0;     // from the start until the last session ended
    double clientCpuSeconds = 0;
};

class OfficeLoad {
public:
    explicit OfficeLoad(OfficeSettings settings);

    // Runs the sessions against the server in $PELINTA_BENCH_SERVER; throws on a table that
    // cannot be read.
    OfficeResult run();

private:
    TableSnapshot snapshot();
    std::vector<OfficeEntry> entriesOf(const TableSnapshot& table) const;
    std::vector<int> startSessions(const std::vector<OfficeEntry>& entries,
                                   const std::string& logDirectory, int fastSessions,
                                   std::chrono::steady_clock::time_point measuredFrom,
                                   std::chrono::steady_clock::time_point deadline) const;
    void collect(const std::vector<int>& pids, const std::string& logDirectory,
                 OfficeResult& result) const;

    OfficeSettings m_settings;
    int m_surnameField = -1;
};

} // namespace bench
