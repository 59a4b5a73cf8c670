#pragma once

#include <stdexcept>

namespace cardsync {

// A sync that was not begun because its plan failed a check: nothing was sent or written.
// what() says why and how to go on.
class SyncRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace cardsync
