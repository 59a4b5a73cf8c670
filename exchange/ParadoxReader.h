#pragma once

// Reads the old Windows program's table, a Paradox telefon.db, with pxlib: every record that is
// not deleted, in the order of the file, its alpha fields AD, SOYAD, TELEFON1 and TELEFON2
// converted from the code page the header names (1254, Turkish Windows, or 857, Turkish DOS;
// other code pages the C library knows work too; a header without one is read as 1254).
// The file is checked (ParadoxHeader) before pxlib sees it. Throws ExchangeError for a file that
// is not such a table, is damaged, is protected by a password, or holds bytes its code page has
// no character for.
#include "ReadResult.h"

#include <string>
#include <string_view>

namespace exchange {

class ParadoxReader {
public:
    // Hands each record's entry on as it is read.
    static void read(std::string_view bytes, const std::string& fileName, ReadHandler& handler);
    static ReadResult read(std::string_view bytes, const std::string& fileName);
};

} // namespace exchange
