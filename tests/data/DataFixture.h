#pragma once

#include "PhoneBook.h"
#include "Exception.h"
#include "TDataLink.h"
#include "TDataSource.h"
#include "TTable.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// A control stand-in: remembers every notification it hears and shows one field, the way a
// data-aware text would.
class RecordingLink : public TDataLink {
public:
    explicit RecordingLink(std::string fieldName = "AD") : m_fieldName(std::move(fieldName)) {}

    void StateChanged() override { log.push_back("state"); }
    void RecordChanged() override
    {
        log.push_back("record");
        shown =
            DataSet() && DataSet()->Active() ? DataSet()->FieldByName(m_fieldName).AsString() : "";
    }
    void FieldChanged(TField& field) override { log.push_back("field:" + field.FieldName()); }
    void UpdateData() override
    {
        log.push_back("update");
        if (pendingText) {
            DataSet()->FieldByName(m_fieldName).SetAsString(*pendingText);
            pendingText.reset();
        }
    }

    std::vector<std::string> takeLog() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::string shown;
    // Text "typed" into the control, written into its field on the next update request.
    std::optional<std::string> pendingText;

private:
    std::string m_fieldName;
};

// A phone book in a temporary directory, opened through a TTable with a data source and a link,
// as the main window opens it.
class DataFixture : public ::testing::Test {
protected:
    void createTable(const std::vector<std::vector<std::string>>& rows)
    {
        engine::TableFile::create(
            dir.path(), PhoneBook::TableName,
            {{"AD", 100}, {"SOYAD", 100}, {"TELEFON1", 100}, {"TELEFON2", 100}});
        auto file = engine::TableFile::open(dir.path(), PhoneBook::TableName);
        for (const auto& row : rows)
            file->insert(row);
    }

    void configure(TTable& table)
    {
        table.DatabaseName = dir.str();
        table.TableName = PhoneBook::TableName;
        table.IndexFieldNames = "AD";
    }

    void openWith(const std::vector<std::string>& firstNames)
    {
        std::vector<std::vector<std::string>> rows;
        for (const std::string& name : firstNames)
            rows.push_back({name, "Soyad " + name, "0212 " + name, ""});
        createTable(rows);
        configure(Table1);
        DataSource1.SetDataSet(&Table1);
        link.SetDataSource(&DataSource1);
        Table1.Open();
        link.takeLog();
    }

    std::string current() { return Table1.FieldByName("AD").AsString(); }

    std::vector<std::string> storedFirstNames()
    {
        auto file = engine::TableFile::open(dir.path(), PhoneBook::TableName, {true, false});
        std::vector<std::string> names;
        for (auto row = file->first(); row; row = file->next(*row))
            names.push_back(row->values[0]);
        return names;
    }

    TempDir dir;
    TTable Table1;
    TDataSource DataSource1;
    RecordingLink link;
};

// Runs `action` and returns the message of the EDatabaseError it raises ("" when none).
template <typename Action> std::string errorOf(Action&& action)
{
    try {
        action();
    } catch (const EDatabaseError& error) {
        return error.what();
    }
    return {};
}
