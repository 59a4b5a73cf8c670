// A telephone number is found however it is written, in either number field, through the indexes
// both stores keep on the number's key, also when another program wrote it.
#include "PgConnection.h"
#include "PhoneNumberKey.h"
#include "RunCommand.h"
#include "ServerFixture.h"
#include "ServerSchema.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "TableFixture.h"
#include "TableSchema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two ways of writing a number, and whether they must lead to the same key.
struct Writing {
    std::string a, b;
    bool sameNumber;
};

// A single leading 0 is the trunk prefix and does not count, even in 0112. Two zeros stand for +,
// so 00212 555 11 22 begins with country code 212 and is not the number 0212 555 11 22.
const std::vector<Writing> kWritings = {
    {"0532 123 45 67", "+90 (532) 123-45-67", true},
    {"0532 123 45 67", "0090 532 1234567", true},
    {"0532 123 45 67", "532.123.45.67", true},
    {"0532 123 45 67", "0532/123 45 67", true},
    {"(0212) 555 11 22", "212-555-1122", true},
    {"+49 30 1234567", "0049 (30) 1234567", true}, // another country's code is kept ...
    {"+49 30 1234567", "030 1234567", false},      // ... and not taken for the trunk
    {"0532 123 45 67", "0532 123 45 68", false},
    {"+90 212 555 11 22", "90 212 555 11 22", false}, // a country code needs its + or 00
    {"0212 555 11 22", "00212 555 11 22", false},
    {"112", "0112", true},
};

// Keeps the order of the rows, so comparing the result checks the order of a lookup as well as its
// content.
std::vector<std::string> firstNamesOf(const std::vector<engine::Row>& rows)
{
    std::vector<std::string> names;
    for (const engine::Row& row : rows)
        names.push_back(row.values[0]);
    return names;
}

// What the check says of the number keys (rows another program added lack an order key, too,
// until a writable opening).
std::vector<std::string> numberKeyProblems(engine::Store& table)
{
    std::vector<std::string> problems;
    for (const std::string& problem : table.check()) {
        if (problem.find("number") != std::string::npos)
            problems.push_back(problem);
    }
    return problems;
}

// Makes an SQL literal of text that contains no quote itself, as is the case for the numbers in
// kWritings.
std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The people a lookup is tried on: two numbers each, written as people write them.
const std::vector<std::vector<std::string>> kPeople = {
    {"Mehmet", "Yılmaz", "0532 123 45 67", ""},
    {"Ayşe", "Öztürk", "(0212) 555 11 22", "+90 532 123 4567"},
    {"Işıl", "Kaya", "", "0090-532-123-45-67"},
    {"Zeki", "Aydın", "0533 123 45 67", "+49 30 1234567"},
};

} // namespace

TEST(PhoneNumberKey, SqlAndProgramGiveTheSameKeyForEveryWriting)
{
    // The key is a plain SQL expression over a literal, so an empty database in memory is enough
    // to evaluate it.
    engine::SqliteConnection memory(":memory:", engine::SqliteConnection::Mode::ReadWrite);
    auto sqliteKey = [&](const std::string& number) {
        engine::SqliteStatement statement(memory,
                                          "SELECT " + engine::phoneNumberKeySql(quoted(number)));
        statement.step();
        return statement.textAt(0);
    };
    std::string postgresQuery;
    for (const Writing& writing : kWritings) {
        SCOPED_TRACE(writing.a + " / " + writing.b);
        const std::string a = engine::phoneNumberKey(writing.a);
        const std::string b = engine::phoneNumberKey(writing.b);
        // The pair is judged by the program's keys; the two checks below then hold SQLite to the
        // same keys.
        EXPECT_EQ(a == b, writing.sameNumber) << a << " / " << b;
        EXPECT_EQ(sqliteKey(writing.a), a);
        EXPECT_EQ(sqliteKey(writing.b), b);
        // Collects one SELECT per number, joined by UNION ALL, each comparing the server's key
        // with the program's. The server is thus asked once, after the loop, for all of them.
        for (const std::string& number : {writing.a, writing.b}) {
            postgresQuery += (postgresQuery.empty() ? "SELECT " : " UNION ALL SELECT ") +
                             engine::phoneNumberKeySql(quoted(number)) + " = " +
                             quoted(engine::phoneNumberKey(number));
        }
    }
    TestServer& server = TestServer::shared();
    std::string database = server.createDatabase();
    std::string answers = server.psql(database, postgresQuery);
    server.dropDatabase(database);
    // psql prints a boolean as t or f. Finding no f is not enough, since a null prints as neither
    // and a failed query gives no rows; so the t's are counted too: 11 pairs make 22.
    EXPECT_EQ(answers.find('f'), std::string::npos) << answers;
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 't'),
              static_cast<long>(2 * kWritings.size()));
}

class FileNumberLookupTest : public TableFixture {
protected:
    // The table is closed on return, so what the tests do next through the sqlite3 shell meets no
    // opening of ours.
    void fill()
    {
        auto table = open();
        for (const auto& person : kPeople)
            table->insert(person);
    }

    // Runs the sqlite3 program on the table's file, standing in for another program that knows
    // nothing of the engine.
    std::string shell(const std::string& sql)
    {
        return runCommand({"sqlite3", "-batch", file().string(), sql});
    }

    // How SQLite answers the very query the store asks.
    std::string queryPlan()
    {
        engine::SqliteConnection db(file(), engine::SqliteConnection::Mode::ReadOnly);
        engine::TableLayout layout = engine::TableSchema::read(db, "telefon", file());
        // The condition comes from the layout read from this very file, so the plan shows what its
        // indexes can do for the lookup.
        engine::SqliteStatement plan(db, "EXPLAIN QUERY PLAN SELECT _id FROM telefon WHERE " +
                                             layout.numberCondition());
        std::string steps;
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail, which names the index a step
        // uses.
        while (plan.step())
            steps += plan.textAt(3) + "\n";
        return steps;
    }
};

TEST_F(FileNumberLookupTest, FindsEveryEntryWithTheNumberInOrderWhoeverWroteIt)
{
    fill();
    // Rows another program adds have no order key until the engine makes one.
    shell("INSERT INTO telefon (AD, TELEFON1) VALUES ('Ahmet', '+905321234567');"
          "UPDATE telefon SET TELEFON1 = '5331234567' WHERE AD = 'Işıl';");
    // Opened read-only, the store cannot write the missing order key into Ahmet's row, yet he must
    // still come first.
    auto table = open({.readOnly = true});
    // Ayşe and Işıl have this number in the second field, Ahmet and Mehmet in the first.
    EXPECT_EQ(firstNamesOf(table->findByNumber("0532 123 45 67")),
              (std::vector<std::string>{"Ahmet", "Ayşe", "Işıl", "Mehmet"}));
    // Işıl's first number was changed by the shell above, so she is found under both of her
    // numbers.
    EXPECT_EQ(firstNamesOf(table->findByNumber("+90 533 123 45 67")),
              (std::vector<std::string>{"Işıl", "Zeki"}));
    EXPECT_EQ(firstNamesOf(table->findByNumber("0049 30 1234567")),
              (std::vector<std::string>{"Zeki"}));
    // One digit short: a lookup wants the whole number, not its beginning.
    EXPECT_TRUE(table->findByNumber("0532 123 45 6").empty());
    EXPECT_TRUE(table->findByNumber("").empty()) << "empty fields are no number";

    const std::string plan = queryPlan();
    // Either field may hold the number, so the plan has to use both indexes; with only one of them
    // the other field would be read row by row.
    EXPECT_NE(plan.find("_telefon_number_TELEFON1"), std::string::npos) << plan;
    EXPECT_NE(plan.find("_telefon_number_TELEFON2"), std::string::npos) << plan;
}

TEST_F(FileNumberLookupTest, OtherProgramsNumbersGetTheirKeysAndWrongKeysAreReported)
{
    fill();
    shell("INSERT INTO telefon (AD, TELEFON1, TELEFON2) VALUES ('Ahmet', '+905321234567', '');"
          "UPDATE telefon SET TELEFON2 = NULL WHERE AD = 'Ayşe';"
          "UPDATE telefon SET TELEFON1 = '0 212 555 11 22' WHERE AD = 'Mehmet';");
    {
        auto table = open({.readOnly = true});
        EXPECT_EQ(firstNamesOf(table->findByNumber("02125551122")),
                  (std::vector<std::string>{"Ayşe", "Mehmet"}));
        EXPECT_EQ(firstNamesOf(table->findByNumber("05321234567")),
                  (std::vector<std::string>{"Ahmet", "Işıl"}));
        EXPECT_TRUE(numberKeyProblems(*table).empty());
    }
    // The engine's own change that keeps the key, and its change of the number's key.
    {
        auto table = open();
        auto zeki = table->byKey("Zeki");
        ASSERT_TRUE(zeki);
        table->update(zeki->id, {"Zeki", "Aydın", "+90 533 123 45 67", "0049 30 7654321"});
        EXPECT_EQ(firstNamesOf(table->findByNumber("05331234567")),
                  (std::vector<std::string>{"Zeki"}));
        EXPECT_EQ(firstNamesOf(table->findByNumber("+49 30 7654321")),
                  (std::vector<std::string>{"Zeki"}));
        EXPECT_TRUE(table->findByNumber("+49 30 1234567").empty());
        EXPECT_TRUE(numberKeyProblems(*table).empty());
    }
    // A number with a NUL byte in it (an import keeps one): its key is the same whoever writes
    // it, the engine or another program, both with and without a prefix.
    for (const std::string& number :
         {std::string("0532 1\0 99", 10), std::string("532 1\0 99", 9)}) {
        SCOPED_TRACE(number.size());
        const engine::Row row =
            open()->insert({"Nul" + std::to_string(number.size()), "", number, ""});
        engine::SqliteConnection db(file(), engine::SqliteConnection::Mode::ReadWrite);
        engine::SqliteStatement insert(db,
                                       "INSERT INTO telefon (AD, TELEFON1) VALUES ('Other', ?1)");
        insert.bindText(1, number).step();
        engine::SqliteStatement keys(db, "SELECT count(DISTINCT _number_TELEFON1) FROM telefon "
                                         "WHERE AD IN ('Other', ?1)");
        keys.bindText(1, row.values[0]);
        ASSERT_TRUE(keys.step());
        EXPECT_EQ(keys.int64At(0), 1);
        engine::SqliteStatement(db, "DELETE FROM telefon WHERE AD = 'Other'").step();
    }
    EXPECT_TRUE(numberKeyProblems(*open({.readOnly = true})).empty());
    shell("UPDATE telefon SET _number_TELEFON1 = '1' WHERE AD = 'Zeki'");
    EXPECT_EQ(numberKeyProblems(*open({.readOnly = true})),
              (std::vector<std::string>{"1 row has stale telephone number keys"}));
}

TEST_F(FileNumberLookupTest, ABulkLoadLeavesTheKeysOfOtherProgramsRowsKept)
{
    for (bool intoEmpty : {true, false}) {
        SCOPED_TRACE(intoEmpty ? "into an empty table" : "into one with entries");
        shell("DELETE FROM telefon");
        if (!intoEmpty)
            fill();
        {
            auto table = open();
            auto load = table->startBulkLoad();
            load->insert({"Bora", "Er", "0532 123 45 67", ""});
            load->commit();
        }
        shell("INSERT INTO telefon (AD, TELEFON2) VALUES ('Can', '532 123 45 67')");
        auto table = open({.readOnly = true});
        EXPECT_EQ(firstNamesOf(table->findByNumber("05321234567")),
                  intoEmpty ? (std::vector<std::string>{"Bora", "Can"})
                            : (std::vector<std::string>{"Ayşe", "Bora", "Can", "Işıl", "Mehmet"}));
        EXPECT_EQ(firstNames(*table).front(), intoEmpty ? "Bora" : "Ayşe")
            << "the row the shell added is in its place";
        EXPECT_TRUE(numberKeyProblems(*table).empty());
        EXPECT_NE(queryPlan().find("_telefon_number_TELEFON1"), std::string::npos);
    }
}

// The layouts of older files: without number keys at all, and with indexes on the key's
// expression over each number.
struct OlderLayout {
    const char* name;
    bool expressionIndexes;
};

class OlderFileNumberLookupTest : public FileNumberLookupTest,
                                  public ::testing::WithParamInterface<OlderLayout> {
protected:
    // Takes the file back to the older layout, with the rows it holds.
    void makeOlder()
    {
        std::string sql =
            "DROP TRIGGER _telefon_number_added; DROP TRIGGER _telefon_number_changed;"
            "DROP INDEX _telefon_number_TELEFON1; DROP INDEX _telefon_number_TELEFON2;"
            "ALTER TABLE telefon DROP COLUMN _number_TELEFON1;"
            "ALTER TABLE telefon DROP COLUMN _number_TELEFON2;";
        if (GetParam().expressionIndexes) {
            for (const char* field : {"TELEFON1", "TELEFON2"}) {
                sql += "CREATE INDEX _telefon_number_" + std::string(field) + " ON telefon (" +
                       engine::phoneNumberKeySql(std::string("\"") + field + "\"") + ");";
            }
        }
        shell(sql);
    }
};

TEST_P(OlderFileNumberLookupTest, IsAnsweredAsItIsAndGetsTheKeysAtItsFirstWritableOpening)
{
    fill();
    makeOlder();
    // A row the shell writes while the file is still old.
    shell("INSERT INTO telefon (AD, TELEFON2) VALUES ('Deniz', '0 532 123 45 67')");
    const std::vector<std::string> owners = {"Ayşe", "Deniz", "Işıl", "Mehmet"};
    const std::string listKeys = "SELECT name FROM pragma_table_info('telefon') WHERE name LIKE "
                                 "'\\_number%' ESCAPE '\\' UNION ALL SELECT name FROM "
                                 "sqlite_schema WHERE name LIKE '%number%' ORDER BY 1";
    const std::string before = shell(listKeys);
    {
        auto table = open({.readOnly = true});
        EXPECT_EQ(firstNamesOf(table->findByNumber("05321234567")), owners);
        EXPECT_TRUE(numberKeyProblems(*table).empty());
    }
    EXPECT_EQ(shell(listKeys), before) << "a read-only opening changes nothing";
    const std::string plan = queryPlan();
    if (GetParam().expressionIndexes)
        EXPECT_NE(plan.find("_telefon_number_TELEFON2"), std::string::npos) << plan;
    else
        EXPECT_NE(plan.find("SCAN"), std::string::npos) << plan;

    EXPECT_EQ(firstNamesOf(open()->findByNumber("05321234567")), owners);
    EXPECT_EQ(shell(listKeys), "_number_TELEFON1\n_number_TELEFON2\n_telefon_number_TELEFON1\n"
                               "_telefon_number_TELEFON2\n_telefon_number_added\n"
                               "_telefon_number_changed\n");
    EXPECT_EQ(shell("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%replace(%' AND type = "
                    "'index'"),
              "0\n")
        << "no index on the expression is left";
    const std::string newPlan = queryPlan();
    EXPECT_NE(newPlan.find("_telefon_number_TELEFON1 (_number_TELEFON1=?)"), std::string::npos)
        << newPlan;
    EXPECT_NE(newPlan.find("_telefon_number_TELEFON2 (_number_TELEFON2=?)"), std::string::npos)
        << newPlan;
    // Rows the shell writes now are found at once, through the key columns.
    shell("INSERT INTO telefon (AD, TELEFON1) VALUES ('Ece', '+90 532 123 45 67')");
    EXPECT_EQ(firstNamesOf(open({.readOnly = true})->findByNumber("05321234567")),
              (std::vector<std::string>{"Ayşe", "Deniz", "Ece", "Işıl", "Mehmet"}));
    EXPECT_TRUE(numberKeyProblems(*open({.readOnly = true})).empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, OlderFileNumberLookupTest,
                         ::testing::Values(OlderLayout{"WithoutNumberIndexes", false},
                                           OlderLayout{"WithExpressionIndexes", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class ServerNumberLookupTest : public ServerFixture {
protected:
    void TearDown() override
    {
        // The database goes first: PostgreSQL refuses to drop a role that still has rights on a
        // table. Hence also the connection to the postgres database, and IF EXISTS, as not every
        // test creates the role.
        ServerFixture::TearDown();
        server().psql("postgres", "DROP ROLE IF EXISTS " + clerk());
    }

    // A role of its own per database, so that runs side by side do not meet.
    std::string clerk() const { return database() + "_clerk"; }

    std::string queryPlan()
    {
        engine::PgConnection db(conninfo());
        engine::ServerLayout layout = engine::ServerSchema::read(db, "telefon");
        // On a table of a few rows the planner would read it all even with good indexes, so
        // sequential scans are discouraged here. The condition takes the number as a parameter,
        // which is why the query is prepared first and then explained with a value.
        return psql("SET enable_seqscan = off; PREPARE q(text) AS SELECT _id FROM telefon WHERE " +
                    layout.numberCondition() + "; EXPLAIN EXECUTE q('05321234567');");
    }
};

TEST_F(ServerNumberLookupTest, FindsEveryEntryWithTheNumberInOrderWhoeverWroteIt)
{
    {
        auto table = open();
        for (const auto& person : kPeople)
            table->insert(person);
    }
    psql("INSERT INTO telefon (ad, telefon1) VALUES ('Ahmet', '+905321234567');"
         "UPDATE telefon SET telefon1 = '5331234567' WHERE ad = 'Işıl';");
    // The same expectations as for the file store: Ahmet's row and Işıl's new number were written
    // by psql, not by the engine.
    auto table = open({.readOnly = true});
    EXPECT_EQ(firstNamesOf(table->findByNumber("0532 123 45 67")),
              (std::vector<std::string>{"Ahmet", "Ayşe", "Işıl", "Mehmet"}));
    EXPECT_EQ(firstNamesOf(table->findByNumber("+90 533 123 45 67")),
              (std::vector<std::string>{"Işıl", "Zeki"}));
    EXPECT_TRUE(table->findByNumber("0532 123 45 6").empty());

    const std::string plan = queryPlan();
    // One index for each number field, as the number may be in either.
    EXPECT_NE(plan.find("telefon_number_telefon1"), std::string::npos) << plan;
    EXPECT_NE(plan.find("telefon_number_telefon2"), std::string::npos) << plan;
}

TEST_F(ServerNumberLookupTest, AnOlderTableGetsItsNumberKeysFromItsOwnerOnly)
{
    // Dropping the key columns takes the indexes on them along. The new role may log in and change
    // rows, but does not own the table, and only an owner can alter it.
    psql("ALTER TABLE telefon DROP COLUMN _number_telefon1, DROP COLUMN _number_telefon2;"
         "CREATE ROLE " +
         clerk() + " LOGIN; GRANT SELECT, INSERT, UPDATE, DELETE ON telefon TO " + clerk());
    const std::string listIndexes =
        "SELECT relname FROM pg_class WHERE relname LIKE 'telefon_number_%' ORDER BY relname";
    psql("INSERT INTO telefon (ad, telefon2) VALUES ('Deniz', '0 532 123 45 67')");
    // The clerk's opening is not read-only, so it must get by without the key columns instead of
    // failing on the attempt to add them.
    EXPECT_EQ(firstNamesOf(
                  engine::ServerStore::open(server().conninfo(database(), clerk()), "telefon", {})
                      ->findByNumber("05321234567")),
              (std::vector<std::string>{"Deniz"}))
        << "found by reading the whole table";
    EXPECT_EQ(psql(listIndexes), "") << "only the table's owner may change it";
    // Opening as the owner brings the keys back, also for Deniz's row, which was written while the
    // columns were gone.
    EXPECT_EQ(firstNamesOf(open()->findByNumber("05321234567")),
              (std::vector<std::string>{"Deniz"}));
    EXPECT_EQ(psql(listIndexes), "telefon_number_telefon1\ntelefon_number_telefon2\n");
}
