/*
 * Owns one libpq result, freed exactly once, and converts its text-format cells to C++ values on
 * request.
 */
#include "PgResult.h"

#include "LibPq.h"

#include <string>
#include <utility>

namespace engine {
namespace {

const LibPq& pq()
{
    return LibPq::instance();
}

} // namespace

PgResult::~PgResult()
{
    pq().PQclear(m_result);
}

// The source is left null, which PQclear ignores.
PgResult::PgResult(PgResult&& other) noexcept : m_result(std::exchange(other.m_result, nullptr))
{
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    // Self-assignment would otherwise keep a pointer just freed.
    if (this != &other) {
        pq().PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

int PgResult::rows() const
{
    return pq().PQntuples(m_result);
}

std::int64_t PgResult::affected() const
{
    const char* count = pq().PQcmdTuples(m_result);
    // Commands that count no rows, such as SET, give "", on which stoll would throw.
    return *count ? std::stoll(count) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return pq().PQgetisnull(m_result, row, column) != 0;
}

std::string PgResult::text(int row, int column) const
{
    // NULL also reads as ""; only isNull() tells them apart.
    return std::string(pq().PQgetvalue(m_result, row, column),
                       static_cast<size_t>(pq().PQgetlength(m_result, row, column)));
}

std::int64_t PgResult::int64(int row, int column) const
{
    // Throws std::invalid_argument on NULL, whose text is empty.
    return std::stoll(pq().PQgetvalue(m_result, row, column));
}

bool PgResult::boolean(int row, int column) const
{
    // The server writes "t" or "f"; NULL reads as false.
    return pq().PQgetvalue(m_result, row, column)[0] == 't';
}

} // namespace engine
