#pragma once

#include "SyncNotice.h"

#include <stdexcept>

namespace cardsync {

// A sync or an undo that stopped on something the user is to be told of (one of the catalogue's
// kinds for it, with what it names). The book is as it was; what went to the server is found
// again by the next sync.
class SyncFailed : public std::runtime_error {
public:
    explicit SyncFailed(SyncNotice notice)
        : std::runtime_error("the sync stopped"), m_notice(std::move(notice))
    {
    }

    const SyncNotice& notice() const { return m_notice; }

private:
    SyncNotice m_notice;
};

} // namespace cardsync
