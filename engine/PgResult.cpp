/*
 * Owns one libpq result and converts its text-format cells to C++ values, with rows and columns
 * counted from zero.
 */
#include "PgResult.h"

#include <libpq-fe.h>

#include <string>
#include <utility>

namespace engine {

PgResult::~PgResult()
{
    PQclear(m_result);
}

// The source is left null, which PQclear ignores, so the result is freed once.
PgResult::PgResult(PgResult&& other) noexcept : m_result(std::exchange(other.m_result, nullptr))
{
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

int PgResult::rows() const
{
    return PQntuples(m_result);
}

std::int64_t PgResult::affected() const
{
    const char* count = PQcmdTuples(m_result);
    // Commands that count no rows give an empty string, on which stoll would throw.
    return *count ? std::stoll(count) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

std::string PgResult::text(int row, int column) const
{
    return std::string(PQgetvalue(m_result, row, column),
                       static_cast<size_t>(PQgetlength(m_result, row, column)));
}

std::int64_t PgResult::int64(int row, int column) const
{
    // A NULL cell reads as an empty string and makes stoll throw, so test isNull() first.
    return std::stoll(PQgetvalue(m_result, row, column));
}

bool PgResult::boolean(int row, int column) const
{
    return PQgetvalue(m_result, row, column)[0] == 't';
}

} // namespace engine
