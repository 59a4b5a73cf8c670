#pragma once

#include "PhoneBook.h"
#include "TTable.h"
#include "TableFile.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// The program's table, made and opened the way the main window opens it.
namespace phonebook {

inline void create(const std::filesystem::path& directory,
                   const std::vector<std::vector<std::string>>& rows = {})
{
    ::PhoneBook::Create(directory);
    auto file = engine::TableFile::open(directory, ::PhoneBook::TableName);
    for (const auto& row : rows)
        file->insert(row);
}

inline void open(TTable& table, const std::filesystem::path& directory)
{
    ::PhoneBook::Configure(table, directory);
    table.Open();
}

// Writes all four fields of the record buffer (edit or insert state).
inline void type(TTable& table, const std::vector<std::string>& values)
{
    for (size_t i = 0; i < values.size() && i < engine::kPhoneBookFields.size(); ++i)
        table.FieldByName(std::string(engine::kPhoneBookFields[i])).SetAsString(values[i]);
}

inline std::vector<std::string> shown(const TTable& table)
{
    std::vector<std::string> values;
    for (std::string_view name : engine::kPhoneBookFields)
        values.push_back(table.FieldByName(std::string(name)).AsString());
    return values;
}

// Every stored row, in the table's order, read through a fresh opening of the engine.
inline std::vector<engine::Row> storedRows(const std::filesystem::path& directory)
{
    auto file = engine::TableFile::open(directory, ::PhoneBook::TableName);
    std::vector<engine::Row> rows;
    for (auto row = file->first(); row; row = file->next(*row))
        rows.push_back(*row);
    return rows;
}

// Where the process-level tests keep their tables: a memory file system when there is one. A
// killed process leaves its writes in the page cache either way, so what these tests prove does
// not depend on the disk, and commits there cost no flush.
inline std::filesystem::path fastScratch()
{
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

} // namespace phonebook
