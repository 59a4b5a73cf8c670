#include "SyncPlan.h"

#include <algorithm>

namespace cardsync {

std::size_t SyncPlan::count(Action::Kind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(actions.begin(), actions.end(),
                      [kind](const Action& action) { return action.kind == kind; }));
}

} // namespace cardsync
