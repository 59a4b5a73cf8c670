#include "SyncPlan.h"

#include <algorithm>

namespace cardsync {

std::size_t SyncPlan::count(Action::Kind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(actions.begin(), actions.end(),
                      [kind](const Action& action) { return action.kind == kind; }));
}

bool SyncPlan::writesThere() const
{
    return std::any_of(actions.begin(), actions.end(), [](const Action& action) {
        return action.kind == Action::Kind::SendCard || action.kind == Action::Kind::ChangeCard ||
               action.kind == Action::Kind::DeleteCard || action.kind == Action::Kind::KeepCopy;
    });
}

} // namespace cardsync
