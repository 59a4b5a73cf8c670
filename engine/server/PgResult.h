#pragma once

#include <cstdint>
#include <string>

struct pg_result;

namespace engine {

// One answer of the server, owned: the rows a statement returned, read as text.
class PgResult {
public:
    explicit PgResult(pg_result* result) : m_result(result) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    // Rows touched by an INSERT, UPDATE or DELETE.
    std::int64_t affected() const;
    bool isNull(int row, int column) const;
    // A NULL reads as the empty string.
    std::string text(int row, int column) const;
    std::int64_t int64(int row, int column) const;
    bool boolean(int row, int column) const;

private:
    pg_result* m_result;
};

} // namespace engine
