#pragma once

// Checks every post the office benchmark's sessions made against the table, before and after.
//
// Each post changed one field of one entry and kept the others as Edit read them, under the
// entry's record lock. The locks put the stored posts of one entry in a line: each began after
// the one before it had written and let go of the lock. So, for every entry, taking its stored
// posts in the order they began:
//   1. each post's Edit read exactly what the previous stored post wrote (the first one, the
//      entry as it was before the run); otherwise the previous post's change was silently
//      overwritten with values its writer never saw;
//   2. the table ends with exactly what the last stored post wrote; otherwise that post is lost;
//   3. no refused post's tag shows anywhere: a refused post must not have been written.
// A post whose outcome is unknown (it failed for another reason) may or may not have been
// written: its values are accepted in its place, and not required.
#include "SessionLog.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Every entry of the table, first name -> values in the table's field order.
using TableSnapshot = std::map<std::string, std::vector<std::string>>;

struct AuditResult {
    std::size_t entries = 0; // entries that some post was made to
    std::size_t stored = 0;
    std::size_t refused = 0;
    std::size_t unknown = 0;
    std::size_t lost = 0;              // entries whose stored row is not their last post's
    std::size_t overwritten = 0;       // stored posts whose Edit missed an earlier stored post
    std::size_t refusedButStored = 0;  // refused posts whose values were written anyway
    std::vector<std::string> examples; // the first few problems, described

    bool clean() const { return lost == 0 && overwritten == 0 && refusedButStored == 0; }
};

class PostAudit {
public:
    PostAudit(const TableSnapshot& before, const TableSnapshot& after);

    AuditResult check(std::vector<PostRecord> posts) const;

private:
    void checkEntry(const std::string& firstName, const std::vector<const PostRecord*>& history,
                    AuditResult& result) const;
    void checkRefused(const std::vector<PostRecord>& posts, AuditResult& result) const;

    const TableSnapshot& m_before;
    const TableSnapshot& m_after;
};

} // namespace bench
