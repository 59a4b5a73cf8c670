#pragma once

// The rows a step read beyond the one it answered with. Each question to a store costs more than
// a row (a read transaction on a file, a round trip to a server), so a step asks for a few rows
// in its direction and the following steps in that direction are answered from the rest. Others'
// changes show at the latest when those run out, or at once after clear().
#include "Store.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace engine {

class ReadAhead {
public:
    // Rows a step asks for: the one it answers with and those read ahead.
    static constexpr int kRows = 16;

    // The row after `from` in that direction, when the last step read it ahead.
    std::optional<Row> take(const Row& from, bool forward);
    // Starts keeping the rows that a step read after `answer` in its direction (add them next).
    void startAfter(const Row& answer, bool forward);
    void add(Row row) { m_rows.push_back(std::move(row)); }
    void clear() { m_rows.clear(); }

private:
    std::deque<Row> m_rows; // the rows after m_fromId in the direction of the last step
    std::int64_t m_fromId = 0;
    bool m_forward = true;
};

} // namespace engine
