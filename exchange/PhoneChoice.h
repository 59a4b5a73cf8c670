#pragma once

// Picks the two numbers an entry keeps out of all that a contact has: preferred numbers first
// (the lower preference value first), then mobile, home and work numbers, then the rest (fax,
// pager, untyped ...); among equals the one met first. A number already chosen is not chosen
// twice.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exchange {

class PhoneChoice {
public:
    enum class Kind { Mobile, Home, Work, Other }; // in order of choice

    // `preference` 0 means not preferred; 1 is the most preferred.
    void offer(std::string_view number, Kind kind, int preference = 0);

    // TELEFON1 and TELEFON2; empty when there are fewer numbers.
    std::pair<std::string, std::string> bestTwo() const;
    // Which offers give bestTwo(): their places in the order offered, counting from 0 and
    // counting blank numbers too, so that a caller can find the lines they came from.
    std::pair<std::optional<std::size_t>, std::optional<std::size_t>> bestTwoOffers() const;

private:
    struct Candidate {
        std::string number;
        Kind kind;
        int preference;
        std::size_t order;
    };
    std::vector<Candidate> m_candidates;
    std::size_t m_offered = 0;
};

} // namespace exchange
