#include "SyncPlanText.h"

namespace tools {
namespace {

using Kind = cardsync::SyncPlan::Action::Kind;

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

} // namespace

std::string SyncPlanText::worded(const cardsync::SyncPlan::Action& action)
{
    const std::string name = action.values.ad.empty() ? std::string("?") : quoted(action.values.ad);
    const std::string href = action.card ? action.card->href : std::string();
    switch (action.kind) {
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

} // namespace tools
