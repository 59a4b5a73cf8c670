#include "DeletionGuard.h"

#include "SyncRefused.h"

namespace cardsync {

bool DeletionGuard::isTooMany(std::size_t removed, std::size_t synced)
{
    if (removed == 0)
        return false;
    if (removed >= synced)
        return true;
    return removed > kFreeCount && removed * kMaxShareDenominator > synced;
}

void DeletionGuard::check(const SyncPlan& plan, const std::string& addressBook)
{
    using Kind = SyncPlan::Action::Kind;
    const std::size_t entries = plan.count(Kind::RemoveEntry);
    const std::size_t cards = plan.count(Kind::DeleteCard);
    const std::size_t synced = plan.syncedEntries;
    if (!isTooMany(entries, synced) && !isTooMany(cards, synced))
        return;
    std::string what;
    if (isTooMany(entries, synced))
        what = "remove " + std::to_string(entries) + " of the " + std::to_string(synced) +
               " synced entries from the phone book, since their cards are gone from " +
               addressBook;
    if (isTooMany(cards, synced))
        what += std::string(what.empty() ? "" : ", and ") + "delete " + std::to_string(cards) +
                " of the " + std::to_string(synced) + " synced cards in " + addressBook +
                ", since their entries are gone from the phone book";
    throw SyncRefused("refusing to sync: it would " + what +
                      ". Nothing was changed on either side. If that is meant, run the sync "
                      "again with --allow-deletions; --dry-run shows what it would do");
}

} // namespace cardsync
