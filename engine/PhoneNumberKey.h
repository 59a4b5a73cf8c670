#pragma once

// One telephone number is written many ways: "+90 (532) 123-45-67", "0090 532 123 45 67",
// "0532.123.45.67", "532 1234567". Its key is the same for all of them: the separators people put
// between groups of digits (space, dot, dash, slash, parentheses) are dropped, and a leading +90
// or 0090 (the country code) or 0 (the trunk prefix) is taken off, leaving the national number.
// Other countries' numbers keep their code, "+" written as "00", so that "+49 30 1234" and
// "0049 30 1234" meet.
//
// Both stores keep each number's key in an indexed column of its own, so that a number written by
// any program, the sqlite3 shell or psql included, is found through an index: the server computes
// the column from an SQL expression of the number (a stored generated column); into the file the
// engine writes the key computed here, and a trigger fills it from the same expression for rows
// that other programs write. The expression is plain SQL that SQLite and PostgreSQL read alike
// (replace, substr, CASE) and is built here only, so that it and the key computed here stay the
// same rule.
#include <string>
#include <string_view>

namespace engine {

// The key as an SQL expression of `operand` (a column or a parameter); NULL stays NULL.
std::string phoneNumberKeySql(std::string_view operand);

// The same key computed here, for a number given by the user. A number ends at a NUL byte, as
// the expression reads an operand that substr(operand, 1) has cut there (see TableSchema).
std::string phoneNumberKey(std::string_view number);

} // namespace engine
