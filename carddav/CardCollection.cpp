#include "CardCollection.h"

#include "CardDavError.h"

namespace carddav {

void CardCollection::eachCard(const std::function<void(CardRef&&)>& take)
{
    for (CardRef& card : list())
        take(std::move(card));
}

std::vector<CardWritten> CardCollection::write(const std::vector<CardWrite>& writes)
{
    std::vector<CardWritten> outcomes;
    outcomes.reserve(writes.size());
    for (const CardWrite& write : writes) {
        CardWritten outcome;
        try {
            switch (write.kind) {
            case CardWrite::Kind::Create:
                outcome.card = create(write.href, write.vcard);
                break;
            case CardWrite::Kind::Update:
                outcome.card = {write.href, update(write.href, write.etag, write.vcard)};
                break;
            case CardWrite::Kind::Remove:
                remove(write.href, write.etag);
                outcome.card = {write.href, {}};
                break;
            }
        } catch (const CardDavError&) {
            outcome.error = std::current_exception();
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace carddav
