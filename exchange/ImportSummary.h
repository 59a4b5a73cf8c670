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
    // Notices kept; past these only counted, so that an import of millions of faulty entries
    // does not keep millions of warnings.
    static constexpr std::size_t kMaxNotices = 1000;

    std::size_t added = 0;
    std::size_t replaced = 0;
    std::size_t skipped = 0; // duplicates kept out and entries without a name
    std::vector<Notice> notices;
    std::size_t noticesLeftOut = 0;           // past kMaxNotices
    std::optional<std::string> firstImported; // first name of the first entry added or replaced

    void addNotice(Notice notice);
    // "N added, M replaced, K skipped"
    std::string line() const;
};

} // namespace exchange
