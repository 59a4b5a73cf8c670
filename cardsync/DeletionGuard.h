#pragma once

// The check a plan passes before anything is sent or written, against the sync that would empty
// one side because the other was emptied (a phone reset, a server restored from an old backup,
// an account made anew, the book's entries deleted by another program).
//
// A plan is refused when it would remove every synced entry from the book, or delete every
// synced card on the server, or more than a quarter of them where that is more than five
// (kMaxShareDenominator, kFreeCount). Entries and cards that are gone on both sides, or that come
// back as another, do not count. Allowed deletions (--allow-deletions) pass whatever they are.
#include "SyncPlan.h"

#include <cstddef>
#include <string>

namespace cardsync {

class DeletionGuard {
public:
    static constexpr std::size_t kFreeCount = 5;
    static constexpr std::size_t kMaxShareDenominator = 4; // more than 1/4 is too many

    // Throws SyncRefused with the counts and the address book.
    static void check(const SyncPlan& plan, const std::string& addressBook);

    // Whether removing `removed` of `synced` is too many.
    static bool isTooMany(std::size_t removed, std::size_t synced);
};

} // namespace cardsync
