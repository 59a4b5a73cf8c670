#include "TableGenerator.h"

#include "NameGenerator.h"
#include "PhoneBook.h"

#include <system_error>
#include <vector>

namespace tools {
namespace {

// One transaction for the whole table, fed one entry at a time: memory stays flat however many
// entries are asked for.
void fill(engine::Store& table, std::int64_t count, std::uint64_t seed,
          const std::function<void(std::int64_t)>& progress)
{
    NameGenerator names(seed);
    std::unique_ptr<engine::BulkLoad> load = table.startBulkLoad();
    for (std::int64_t written = 1; written <= count; ++written) {
        load->insert(names.next());
        if (progress && (written % TableGenerator::kProgressRows == 0 || written == count))
            progress(written);
    }
    load->commit();
}

} // namespace

void TableGenerator::generate(const engine::StoreLocation& location, std::int64_t count,
                              std::uint64_t seed, const std::function<void(std::int64_t)>& progress,
                              const std::string& fileName)
{
    location.create(fileName, PhoneBook::StoreFields());
    // From here on the table is ours: a half-filled table must not be left behind.
    try {
        fill(*location.open(fileName), count, seed, progress);
    } catch (...) {
        location.remove(fileName);
        throw;
    }
}

} // namespace tools
