/*
 * Collects the numbers offered for one contact and ranks them only when asked. bestTwoOffers()
 * does the choosing and returns places in the order of offering; bestTwo() turns those places back
 * into text, so the two cannot disagree.
 */
#include "PhoneChoice.h"

#include "Text.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace exchange {

void PhoneChoice::offer(std::string_view number, Kind kind, int preference)
{
    const std::size_t order = m_offered++;
    const std::string_view trimmedNumber = text::trimmed(number);
    if (trimmedNumber.empty())
        return;
    m_candidates.push_back({std::string(trimmedNumber), kind, preference, order});
}

std::pair<std::string, std::string> PhoneChoice::bestTwo() const
{
    const auto [first, second] = bestTwoOffers();
    const auto numberOf = [this](std::optional<std::size_t> offer) {
        for (const Candidate& c : m_candidates) {
            if (offer && c.order == *offer)
                return c.number;
        }
        return std::string();
    };
    return {numberOf(first), numberOf(second)};
}

std::pair<std::optional<std::size_t>, std::optional<std::size_t>> PhoneChoice::bestTwoOffers() const
{
    std::vector<const Candidate*> ranked;
    for (const Candidate& c : m_candidates)
        ranked.push_back(&c);
    // Unpreferred numbers get INT_MAX and so rank behind preferred ones: a work number with
    // preference 1 beats a mobile number with 0. `order` is unique, so no two keys tie and the
    // sort has one possible result.
    const auto key = [](const Candidate* c) {
        return std::make_tuple(c->preference > 0 ? c->preference : INT_MAX, c->kind, c->order);
    };
    std::sort(ranked.begin(), ranked.end(),
              [&key](const Candidate* a, const Candidate* b) { return key(a) < key(b); });

    const Candidate* first = nullptr;
    // Repeats of the first number are passed over. The trimmed texts are compared exactly, so "555
    // 1" and "5551" count as two numbers.
    for (const Candidate* c : ranked) {
        if (!first)
            first = c;
        else if (c->number != first->number)
            return {first->order, c->order};
    }
    if (first)
        return {first->order, std::nullopt};
    return {};
}

} // namespace exchange
