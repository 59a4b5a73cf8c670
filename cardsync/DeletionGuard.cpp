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
    throw SyncRefused(isTooMany(entries, synced) ? entries : 0,
                      isTooMany(cards, synced) ? cards : 0, synced, addressBook);
}

} // namespace cardsync
