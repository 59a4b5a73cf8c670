#include "PhoneChoice.h"

#include "Text.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace exchange {

void PhoneChoice::offer(std::string_view number, Kind kind, int preference)
{
    const std::string_view trimmedNumber = text::trimmed(number);
    if (trimmedNumber.empty())
        return;
    m_candidates.push_back({std::string(trimmedNumber), kind, preference, m_candidates.size()});
}

std::pair<std::string, std::string> PhoneChoice::bestTwo() const
{
    std::vector<const Candidate*> ranked;
    for (const Candidate& c : m_candidates)
        ranked.push_back(&c);
    const auto key = [](const Candidate* c) {
        return std::make_tuple(c->preference > 0 ? c->preference : INT_MAX, c->kind, c->order);
    };
    std::sort(ranked.begin(), ranked.end(),
              [&key](const Candidate* a, const Candidate* b) { return key(a) < key(b); });

    std::pair<std::string, std::string> best;
    for (const Candidate* c : ranked) {
        if (best.first.empty())
            best.first = c->number;
        else if (c->number != best.first) {
            best.second = c->number;
            break;
        }
    }
    return best;
}

} // namespace exchange
