#pragma once

#include "Origin.h"

#include <string>

namespace exchange {

// One phone book entry as read from or written to a file: the table's four fields in UTF-8, and
// where it was read from. Readers fill the fields as the file has them; the limits of the table
// (100 characters, a first name as key) are the importer's business.
struct Contact {
    std::string ad;       // first name
    std::string soyad;    // surname
    std::string telefon1; // first telephone number
    std::string telefon2; // second telephone number
    Origin origin;

    bool operator==(const Contact& other) const
    {
        return ad == other.ad && soyad == other.soyad && telefon1 == other.telefon1 &&
               telefon2 == other.telefon2;
    }
};

} // namespace exchange
