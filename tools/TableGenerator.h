#pragma once

// Fills a new phone book with NameGenerator's entries in one bulk load, so that a table of a
// million entries takes seconds.
#include "PhoneBook.h"
#include "StoreLocation.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tools {

class TableGenerator {
public:
    static constexpr std::int64_t kProgressRows = 50000;

    // Creates the phone book at `location` (never overwriting anything) with `count` entries
    // made from `seed`. When anything fails, the new table is removed again and
    // the engine's error is passed on. `progress`, when given, hears the number written so far
    // after every kProgressRows entries and at the end. `fileName` names another table than
    // the phone book's own (benchmarks keep several sizes side by side on one server).
    static void generate(const engine::StoreLocation& location, std::int64_t count,
                         std::uint64_t seed, const std::function<void(std::int64_t)>& progress = {},
                         const std::string& fileName = PhoneBook::TableName);
};

} // namespace tools
