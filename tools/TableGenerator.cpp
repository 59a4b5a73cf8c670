#include "TableGenerator.h"

#include "NameGenerator.h"
#include "PhoneBook.h"
#include "TableFile.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace tools {
namespace {

void fill(engine::TableFile& table, std::int64_t count, std::uint64_t seed,
          const std::function<void(std::int64_t)>& progress)
{
    NameGenerator names(seed);
    std::vector<std::vector<std::string>> batch;
    for (std::int64_t written = 0; written < count;) {
        std::int64_t size = std::min(TableGenerator::kBatchRows, count - written);
        batch.clear();
        for (std::int64_t i = 0; i < size; ++i)
            batch.push_back(names.next());
        table.insertMany(batch);
        written += size;
        if (progress)
            progress(written);
    }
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
