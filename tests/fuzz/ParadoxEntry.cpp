#include "FuzzEntry.h"
#include "ImportFuzz.h"

// The bytes as the old program's table imported with the format named, so that a broken header
// still reaches our header checks and pxlib rather than the CSV reader.
int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    static const ImportFuzz fuzz("TELEFON.DB", {.format = exchange::Format::Paradox, .csv = {}});
    fuzz.run(data, size);
    return 0;
}
