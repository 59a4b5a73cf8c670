#pragma once

// How a test's failure shows a sync's notice: its kind's number and what it names.
#include "SyncNotice.h"

#include <ostream>
#include <vector>

namespace cardsync {

inline void PrintTo(const SyncNotice& notice, std::ostream* out)
{
    *out << "{kind " << static_cast<int>(notice.kind) << ", entry \"" << notice.entry
         << "\", href \"" << notice.href << "\", detail \"" << notice.detail << "\"}";
}

inline std::vector<SyncNotice::Kind> kindsOf(const std::vector<SyncNotice>& notices)
{
    std::vector<SyncNotice::Kind> kinds;
    for (const SyncNotice& notice : notices)
        kinds.push_back(notice.kind);
    return kinds;
}

} // namespace cardsync
