#pragma once

#include "Origin.h"

#include <stdexcept>
#include <string>

namespace exchange {

// A file that cannot be read as a whole: malformed, undecodable or unreadable. An import that
// meets one changes nothing. what() is "<file>:<line>: <problem>".
class ExchangeError : public std::runtime_error {
public:
    ExchangeError(Origin origin, const std::string& problem);

    const Origin& origin() const { return m_origin; }
    const std::string& problem() const { return m_problem; }

private:
    Origin m_origin;
    std::string m_problem;
};

} // namespace exchange
