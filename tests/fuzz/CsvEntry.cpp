#include "FuzzEntry.h"
#include "ImportFuzz.h"

// The bytes as a .csv file imported as the windows import it: the format told from the content
// (all that is neither vCard nor a Paradox table is CSV), the encoding and the delimiter guessed.
int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    static const ImportFuzz fuzz("contacts.csv", {});
    fuzz.run(data, size);
    return 0;
}
