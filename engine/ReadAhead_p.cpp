/*
 * Hands out the kept rows one by one, each becoming the place the next call must continue from; a
 * turn or jump misses.
 */
#include "ReadAhead_p.h"

namespace engine {

std::optional<Row> ReadAhead::take(const Row& from, bool forward)
{
    if (m_forward != forward || m_fromId != from.id || m_rows.empty())
        return std::nullopt;
    Row row = std::move(m_rows.front());
    m_rows.pop_front();
    m_fromId = row.id;
    return row;
}

void ReadAhead::startAfter(const Row& answer, bool forward)
{
    m_rows.clear();
    m_forward = forward;
    m_fromId = answer.id;
}

} // namespace engine
