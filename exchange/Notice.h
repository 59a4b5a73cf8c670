#pragma once

#include "Origin.h"

#include <string>

namespace exchange {

// Something a user should hear about an import that did not stop it: a warning when data was
// changed or left out (a value cut, an entry skipped), a note when nothing was lost that
// mattered to the phone book (columns it has no field for).
struct Notice {
    enum class Level { Note, Warning };

    Level level = Level::Warning;
    Origin origin;
    std::string text;

    // "contacts.csv:4: warning: ..."
    std::string describe() const;
};

} // namespace exchange
