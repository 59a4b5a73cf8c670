#include "EntryValues.h"

namespace cardsync {

EntryValues EntryValues::ofRow(const std::vector<std::string>& row)
{
    const auto field = [&row](std::size_t i) { return i < row.size() ? row[i] : std::string(); };
    return {field(0), field(1), field(2), field(3)};
}

std::vector<std::string> EntryValues::row() const
{
    return {ad, soyad, telefon1, telefon2};
}

} // namespace cardsync
