#include "TableGenerator.h"

#include "NameGenerator.h"
#include "PhoneBook.h"
#include "TableFile.h"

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

void TableGenerator::generate(const std::filesystem::path& directory, std::int64_t count,
                              std::uint64_t seed, const std::function<void(std::int64_t)>& progress)
{
    PhoneBook::Create(directory);
    // From here on the file is ours: a half-filled table must not be left behind.
    try {
        std::unique_ptr<engine::TableFile> table =
            engine::TableFile::open(directory, PhoneBook::TableName);
        fill(*table, count, seed, progress);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(directory / PhoneBook::TableName, ignored);
        throw;
    }
}

} // namespace tools
