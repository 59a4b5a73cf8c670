#pragma once

#include "Notice.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace exchange {

// How an import went: the counts for the closing line, what users should hear about, and the
// entry to show afterwards.
struct ImportSummary {
    std::size_t added = 0;
    std::size_t replaced = 0;
    std::size_t skipped = 0; // duplicates kept out and entries without a name
    std::vector<Notice> notices;
    std::optional<std::string> firstImported; // first name of the first entry added or replaced

    // "N added, M replaced, K skipped"
    std::string line() const;
};

} // namespace exchange
