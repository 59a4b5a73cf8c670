/*
 * Passes each input unchanged to fuzzTableFile and returns its result.
 */
#include "FuzzEntry.h"
#include "TableFuzz.h"

int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    return fuzzTableFile(data, size);
}
