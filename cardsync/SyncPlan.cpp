#include "SyncPlan.h"

#include <algorithm>

namespace cardsync {

std::string SyncPlan::Action::line() const
{
    const std::string name = values.ad.empty() ? std::string("?") : quotedName(values.ad);
    const std::string href = card ? card->href : std::string();
    switch (kind) {
    case Kind::AddEntry:
        return "add entry " + name + " from the card " + href;
    case Kind::ChangeEntry:
        return "change entry " + name + " as the card " + href + " has it";
    case Kind::RemoveEntry:
        return "remove entry " + name + " (its card is gone from the server)";
    case Kind::RecordCard:
        return "note that entry " + name + " and the card " + href + " agree";
    case Kind::ForgetCard:
        return "forget the card of entry " + name;
    case Kind::SendCard:
        return "put a new card for entry " + name;
    case Kind::ChangeCard:
        return "change the card " + href + " to hold entry " + name;
    case Kind::DeleteCard:
        return "delete the card " + href + " (entry " + name + " was deleted here)";
    case Kind::KeepCopy:
        return "keep this book's version as entry " + name + " with a card of its own";
    }
    return {};
}

std::size_t SyncPlan::count(Action::Kind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(actions.begin(), actions.end(),
                      [kind](const Action& action) { return action.kind == kind; }));
}

} // namespace cardsync
