#pragma once

// Tells a file's format from its first bytes, whatever its name: a Paradox table by its header,
// vCard by BEGIN:VCARD at the start (after a byte order mark and blank lines), and anything
// else is taken for CSV, whose reader then says what it lacks.
#include "Format.h"

#include <string_view>

namespace exchange {

class FormatDetector {
public:
    static Format detect(std::string_view bytes);
};

} // namespace exchange
