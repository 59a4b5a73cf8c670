#include "PhoneNumberKey.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

constexpr std::array<char, 6> kSeparators{' ', '.', '-', '/', '(', ')'};

// A leading prefix and what stands for it in the key; the first that matches applies.
struct Prefix {
    std::string_view written;
    std::string_view keyed;
};
// Longer prefixes stand before the shorter ones they begin with: were "0" first, "0049301234"
// would lose one zero. Keying "00" as itself changes nothing but keeps "0" from matching.
constexpr std::array<Prefix, 5> kPrefixes{{
    {"+90", ""},
    {"0090", ""},
    {"+", "00"},
    {"00", "00"},
    {"0", ""},
}};

std::string sqlLiteral(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

} // namespace

std::string phoneNumberKeySql(std::string_view operand)
{
    std::string bare(operand);
    for (char separator : kSeparators)
        bare = "replace(" + bare + ", " + sqlLiteral(std::string_view(&separator, 1)) + ", '')";
    std::string sql = "(CASE";
    for (const Prefix& prefix : kPrefixes) {
        const std::string length = std::to_string(prefix.written.size());
        sql += " WHEN substr(" + bare + ", 1, " + length + ") = " + sqlLiteral(prefix.written) +
               " THEN ";
        // substr counts from 1, so what follows "+90" starts at 4.
        std::string rest =
            "substr(" + bare + ", " + std::to_string(prefix.written.size() + 1) + ")";
        sql += prefix.keyed.empty() ? rest : sqlLiteral(prefix.keyed) + " || " + rest;
    }
    return sql + " ELSE " + bare + " END)";
}

std::string phoneNumberKey(std::string_view number)
{
    // SQLite's substr() reads a text only up to a NUL byte, and PostgreSQL's texts hold none: the
    // number ends there for both.
    number = number.substr(0, number.find('\0'));
    std::string bare;
    for (char c : number) {
        if (std::find(kSeparators.begin(), kSeparators.end(), c) == kSeparators.end())
            bare += c;
    }
    for (const Prefix& prefix : kPrefixes) {
        if (bare.starts_with(prefix.written))
            return std::string(prefix.keyed) + bare.substr(prefix.written.size());
    }
    return bare;
}

} // namespace engine
