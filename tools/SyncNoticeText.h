#pragma once

// The words of everything a sync or an undo tells its user: each kind of notice, and the
// deletion guard's refusal, worded in one place. The words hold names and hrefs as they are;
// whoever prints them makes them safe for a terminal.
#include "SyncNotice.h"
#include "SyncRefused.h"

#include <string>

namespace tools {

class SyncNoticeText {
public:
    // "\"Ali\" changed on both sides: the server's card is kept, and this book's version as
    // \"Ali (2)\""
    static std::string worded(const cardsync::SyncNotice& notice);
    // "refusing to sync: it would remove 20 of the 20 synced entries ...", with how to go on.
    static std::string worded(const cardsync::SyncRefused& refusal);
};

} // namespace tools
