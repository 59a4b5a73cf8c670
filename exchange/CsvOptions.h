#pragma once

namespace exchange {

// How to read a CSV file where guessing is not wanted.
struct CsvOptions {
    enum class Encoding {
        Detect, // UTF-8 when the file is valid UTF-8 (a byte order mark is skipped), else
                // Windows-1254
        Utf8,
        Windows1254 // the Turkish Windows code page
    };

    Encoding encoding = Encoding::Detect;
    char delimiter = 0; // ',' or ';'; 0 picks the one the header line uses more
};

} // namespace exchange
