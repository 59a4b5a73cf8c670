#pragma once

#include <cstddef>
#include <string>

namespace exchange {

// Where an entry or a problem was found, for messages: a line of a text file, or a record of a
// table file. Numbers count from 1; 0 means the file as a whole.
struct Origin {
    enum class Unit { Line, Record };

    std::string file;
    std::size_t number = 0;
    Unit unit = Unit::Line;

    // "contacts.vcf:12", "telefon.db, record 3", or just the file name.
    std::string describe() const;
};

} // namespace exchange
