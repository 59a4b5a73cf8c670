#pragma once

#include "Exception.h"
#include "PhoneBook.h"
#include "ServerStore.h"
#include "TDataLink.h"
#include "TDataSource.h"
#include "TTable.h"
#include "TableFile.h"
#include "TempDir.h"
#include "TestServer.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

enum class StoreKind { File, Server };

inline void PrintTo(StoreKind kind, std::ostream* out)
{
    *out << (kind == StoreKind::Server ? "server" : "file");
}

// A phone book opened through a TTable with a data source and a link, as the main window opens
// it: in a table file in a temporary directory, or (StoresFixture) on a PostgreSQL server in a
// database of its own.
class DataFixture : public ::testing::Test {
protected:
    ~DataFixture() override
    {
        if (m_database.empty())
            return;
        TestServer::shared().dropDatabase(m_database);
        TestServer::shared().psql("postgres", "DROP ROLE IF EXISTS " + readerRole());
    }

    virtual StoreKind storeKind() const { return StoreKind::File; }
    bool onServer() const { return storeKind() == StoreKind::Server; }

    void createTable(const std::vector<std::vector<std::string>>& rows)
    {
        const std::vector<engine::FieldInfo> fields = PhoneBook::StoreFields();
        if (onServer())
            engine::ServerStore::create(conninfo(), "telefon", fields);
        else
            engine::TableFile::create(dir.path(), PhoneBook::TableName, fields);
        auto store = openStore();
        for (const auto& row : rows)
            store->insert(row);
    }

    std::unique_ptr<engine::Store> openStore(bool readOnly = false)
    {
        if (onServer())
            return engine::ServerStore::open(conninfo(), "telefon", {readOnly, false});
        return engine::TableFile::open(dir.path(), PhoneBook::TableName, {readOnly, false});
    }

    void configure(TTable& table)
    {
        table.DatabaseName = dir.str();
        table.TableName = PhoneBook::TableName;
        table.IndexFieldNames = "AD";
        if (onServer())
            table.ServerConnection = conninfo(m_reader ? readerRole() : "postgres");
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
        auto store = openStore(true);
        std::vector<std::string> names;
        for (auto row = store->first(); row; row = store->next(*row))
            names.push_back(row->values[0]);
        return names;
    }

    // What the engine's errors name as the table, and as the holder of its record locks.
    std::string tableContext()
    {
        return onServer() ? openStore(true)->description() : dir.str() + "/telefon.db";
    }
    std::string lockContext()
    {
        return onServer() ? openStore(true)->description() : dir.str() + "/telefon.lck";
    }

    // Runs SQL as another program would: the stock sqlite3 shell on the file, psql on the server.
    std::string runAsAnotherProgram(const std::string& sql)
    {
        if (onServer())
            return TestServer::shared().psql(database(), sql);
        return runSqliteShell(dir / PhoneBook::TableName, sql);
    }

    // Runs `body` as someone who may only read the phone book: the unprivileged user nobody on
    // a file it does not own, a role granted nothing but SELECT on the server.
    std::string runAsReader(const std::function<std::string()>& body)
    {
        if (!onServer()) {
            makeReachableByOthers(dir.path());
            std::filesystem::permissions(dir / PhoneBook::TableName, std::filesystem::perms(0644));
            return runAsUnprivileged(body);
        }
        runAsAnotherProgram("CREATE ROLE " + readerRole() + " LOGIN; GRANT SELECT ON telefon TO " +
                            readerRole() + ";");
        m_reader = true;
        std::string failure = body();
        m_reader = false;
        return failure;
    }

    TempDir dir;
    TTable Table1;
    TDataSource DataSource1;
    RecordingLink link;

    std::string conninfo(const std::string& user = "postgres")
    {
        return TestServer::shared().conninfo(database(), user);
    }

private:
    const std::string& database()
    {
        if (m_database.empty())
            m_database = TestServer::shared().createDatabase();
        return m_database;
    }
    std::string readerRole() { return database() + "_reader"; }

    std::string m_database;
    bool m_reader = false;
};

// The behaviour tests, run once for each store.
class StoresFixture : public DataFixture, public ::testing::WithParamInterface<StoreKind> {
protected:
    StoreKind storeKind() const override { return GetParam(); }
};

inline std::string storeName(const ::testing::TestParamInfo<StoreKind>& info)
{
    return info.param == StoreKind::Server ? "Server" : "File";
}

// Runs a behaviour test suite against both stores.
#define PELINTA_ON_BOTH_STORES(suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Stores, suite, ::testing::Values(StoreKind::File, StoreKind::Server), \
                             storeName)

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
