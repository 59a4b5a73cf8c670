#include "FuzzEntry.h"
#include "ImportFuzz.h"

// The bytes as a .vcf file imported with the format named, as `pelinta-table import --format
// vcard` does: every input reaches the vCard reader, whatever its first line.
int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    static const ImportFuzz fuzz("contacts.vcf", {.format = exchange::Format::VCard, .csv = {}});
    fuzz.run(data, size);
    return 0;
}
