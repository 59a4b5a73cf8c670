#pragma once

#include <string>

namespace cardsync {

// Text kept in the ledger's settings, a record a line and its fields between tabs.
class LedgerText {
public:
    // The field with its backslashes, tabs, line breaks and NULs escaped, so that it takes
    // neither a line nor a tab of the record.
    static std::string field(const std::string& field);
};

} // namespace cardsync
