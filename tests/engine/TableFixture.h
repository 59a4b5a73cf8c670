#pragma once

#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A fresh phone book in a temporary directory.
class TableFixture : public ::testing::Test {
protected:
    static std::vector<engine::FieldInfo> phoneBookFields()
    {
        return {{"AD", 100}, {"SOYAD", 100}, {"TELEFON1", 100}, {"TELEFON2", 100}};
    }

    void SetUp() override
    {
        engine::TableFile::create(dir.path(), "telefon.db", phoneBookFields());
    }

    std::unique_ptr<engine::TableFile> open(engine::OpenOptions options = {})
    {
        return engine::TableFile::open(dir.path(), "telefon.db", options);
    }

    std::filesystem::path file() const { return dir / "telefon.db"; }

    // First names in the table's order.
    static std::vector<std::string> firstNames(engine::TableFile& table)
    {
        std::vector<std::string> names;
        for (auto row = table.first(); row; row = table.next(*row))
            names.push_back(row->values[0]);
        return names;
    }

    TempDir dir;
};
