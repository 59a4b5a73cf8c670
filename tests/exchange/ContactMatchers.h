/*
 * Converts contacts to and from plain arrays of four strings and prints them, so that tests can
 * compare a reader's results by value and see readable failures.
 */
#pragma once

#include "Contact.h"

#include <array>
#include <ostream>
#include <string>
#include <vector>

// An entry's four fields, for comparing what a reader found with what a test expects.
using Fields = std::array<std::string, 4>;

inline Fields fieldsOf(const exchange::Contact& c)
{
    return {c.ad, c.soyad, c.telefon1, c.telefon2};
}

// Keeps order and duplicates, so comparing two lists checks both.
inline std::vector<Fields> fieldsOf(const std::vector<exchange::Contact>& contacts)
{
    std::vector<Fields> out;
    for (const exchange::Contact& c : contacts)
        out.push_back(fieldsOf(c));
    return out;
}

// Leaves origin at its default, as Fields has no place for it.
inline exchange::Contact contactOf(const Fields& f)
{
    exchange::Contact c;
    c.ad = f[0];
    c.soyad = f[1];
    c.telefon1 = f[2];
    c.telefon2 = f[3];
    return c;
}

namespace exchange {
// Stands in the namespace of Contact because GoogleTest finds PrintTo by argument-dependent
// lookup.
inline void PrintTo(const Contact& c, std::ostream* out)
{
    *out << "{" << c.ad << " | " << c.soyad << " | " << c.telefon1 << " | " << c.telefon2 << " @ "
         << c.origin.describe() << "}";
}
} // namespace exchange
