#pragma once

// One simulated program of the office benchmark: its own TTable on the shared server table, used
// as a person uses the windows. It searches (a Locate per keystroke, as the search window does),
// steps through entries, edits one field of an entry and posts it, and now and then closes the
// program and starts it again. A person pauses between all of these; a fast session pauses for a
// share of a person's pauses, or not at all.
//
// Every edit writes a tag unique to the run, session and post into TELEFON1 or TELEFON2, keeps
// the other fields as Edit read them and posts, so that PostAudit can follow each entry's history.
#include "SessionLog.h"

#include "TTable.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

struct OfficeEntry {
    std::string firstName;
    std::string surname;
};

struct SessionPlan {
    int number = 0;
    // The share of a person's pauses this session makes: 1 for a person, 0 for none at all.
    double pace = 1;
    std::string conninfo;
    std::string tableName; // as TTable names it, with the extension
    std::chrono::steady_clock::time_point deadline;
    // Calls begun before this point (everyone arriving and opening at once) are not timed; their
    // refusals, errors and posts still count.
    std::chrono::steady_clock::time_point measuredFrom;
    const std::vector<OfficeEntry>* entries = nullptr;
    // The first hotEntries of entries are the ones everyone keeps changing: half of all edits go
    // to them, so sessions meet each other's locks.
    std::size_t hotEntries = 0;
    std::uint64_t seed = 0;
    // Names the run in the tags, so that no tag repeats one that an earlier run left behind.
    std::string run;
};

class OfficeSession {
public:
    explicit OfficeSession(SessionPlan plan);

    // Runs until the plan's deadline, then closes the table.
    SessionLog run();

private:
    enum class Outcome { Done, Refused, Failed };
    using Milliseconds = std::chrono::milliseconds;

    template <typename Call> Outcome timed(Operation operation, Call&& call);
    void addLatency(Operation operation, std::chrono::steady_clock::time_point begin);
    void open();
    void doTask();
    void search();
    void browse();
    void edit();
    void restart();
    void editFound();
    const OfficeEntry& entryToEdit();
    std::vector<std::string> currentValues() const;
    std::string nextTag();
    void think(Milliseconds least, Milliseconds most);
    bool pastDeadline() const;
    std::size_t below(std::size_t bound);

    SessionPlan m_plan;
    TTable m_table;
    SessionLog m_log;
    std::mt19937_64 m_random;
    int m_posts = 0;
};

} // namespace bench
