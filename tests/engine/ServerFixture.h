#pragma once

#include "PhoneBook.h"
#include "ServerStore.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A fresh phone book table in a database of its own on the test run's PostgreSQL server.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::ServerStore::create(conninfo(), "telefon", PhoneBook::StoreFields());
    }

    void TearDown() override { server().dropDatabase(m_database); }

    static TestServer& server() { return TestServer::shared(); }
    std::string conninfo() const { return server().conninfo(m_database); }
    const std::string& database() const { return m_database; }
    std::unique_ptr<engine::ServerStore> open(engine::OpenOptions options = {})
    {
        return engine::ServerStore::open(conninfo(), "telefon", options);
    }
    // Plain SQL through psql, as another client of the server.
    std::string psql(const std::string& sql) { return server().psql(m_database, sql); }

    static std::vector<std::string> firstNames(engine::Store& table)
    {
        std::vector<std::string> names;
        for (auto row = table.first(); row; row = table.next(*row))
            names.push_back(row->values[0]);
        return names;
    }

private:
    std::string m_database = server().createDatabase();
};
