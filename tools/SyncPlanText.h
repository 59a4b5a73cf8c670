#pragma once

// The words of a dry run: one line per action of a sync's plan, such as `remove entry "Ali" (its
// card is gone from the server)`. The names as they are; whoever prints them makes them safe for
// a terminal.
#include "SyncPlan.h"

#include <string>

namespace tools {

class SyncPlanText {
public:
    static std::string worded(const cardsync::SyncPlan::Action& action);
};

} // namespace tools
