/*
 * Gives each test a temporary directory with an empty phone book in it, created by SetUp before
 * the test body runs, so that open() finds a table at once and can be called again to see what an
 * earlier handle left.
 */
#pragma once

#include "PhoneBook.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A fresh phone book in a temporary directory.
class TableFixture : public ::testing::Test {
protected:
    static std::vector<engine::FieldInfo> phoneBookFields() { return PhoneBook::StoreFields(); }

    void SetUp() override
    {
        engine::TableFile::create(dir.path(), PhoneBook::TableName, phoneBookFields());
    }

    std::unique_ptr<engine::TableFile> open(engine::OpenOptions options = {})
    {
        return engine::TableFile::open(dir.path(), PhoneBook::TableName, options);
    }

    std::filesystem::path file() const { return dir / PhoneBook::TableName; }

    // First names in the table's order.
    static std::vector<std::string> firstNames(engine::TableFile& table)
    {
        std::vector<std::string> names;
        // next() takes the row itself as its position, and an empty result ends the walk.
        for (auto row = table.first(); row; row = table.next(*row))
            names.push_back(row->values[0]);
        return names;
    }

    // Outlives the table handles in a test's local variables, which are destroyed before the
    // fixture.
    TempDir dir;
};
