/*
 * Checks what opening a table reads, announces and refuses. OpeningTest runs on both stores, while
 * OpeningFileTest and OpeningServerTest each run on the one store whose layouts and messages they
 * build by hand. Open notifies the attached links, and an error thrown by a link passes out
 * through Open and leaves the table closed; BindingLink plays such a control.
 */
#include "DataFixture.h"
#include "PhoneBook.h"

#include "EDBEngineError.h"
#include "EngineError.h"
#include "TSession.h"
#include "Unprivileged.h"

#include <unistd.h>

namespace {

// A control that looks its field up when the table opens, as every bound control does.
class BindingLink : public TDataLink {
public:
    BindingLink(std::string name, std::string fieldName)
        : m_name(std::move(name)), m_fieldName(std::move(fieldName))
    {
    }

    void StateChanged() override
    {
        // Closing sends this notification too, when the table has no fields left; without the
        // check the lookup would then fail and throw.
        if (!Active())
            return;
        if (!DataSet()->FindField(m_fieldName))
            throw EDatabaseError(TTable::FieldNotFoundMessage(m_name, m_fieldName));
    }

private:
    // Used only to begin the message, as in "DBText2: Field 'SOYAD' not found".
    std::string m_name;
    std::string m_fieldName;
};

// Our table layout, written by hand without one of its parts.
std::string handMadeTable(const std::string& columns, const std::string& key)
{
    // `key` follows the last column directly, so it is either empty or begins with its own comma,
    // as ", UNIQUE(AD)" does; `columns` must not end with one.
    return "CREATE TABLE telefon (" + columns +
           ", _id INTEGER PRIMARY KEY, _key BLOB, _fold_AD TEXT, _stamp INTEGER NOT NULL "
           "DEFAULT 0" +
           key +
           ");"
           "CREATE TABLE pelinta_meta (name TEXT PRIMARY KEY, value TEXT);"
           "INSERT INTO pelinta_meta VALUES ('format', '1');";
}

} // namespace

using OpeningTest = StoresFixture;
using OpeningFileTest = StoresFixture;
using OpeningServerTest = StoresFixture;

TEST_P(OpeningTest, OpeningReadsTheFileDefinitionsAndAnnouncesTheState)
{
    openWith({"Ali", "Veli"});
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_TRUE(Table1.CanModify());
    // The checks below index up to element 3, so a shorter list must end the test here.
    ASSERT_EQ(Table1.FieldDefs.size(), 4u);
    EXPECT_EQ(Table1.FieldDefs[3].Name, "TELEFON2");
    EXPECT_EQ(Table1.FieldDefs[3].Size, 100);
    ASSERT_EQ(Table1.IndexDefs.size(), 1u);
    EXPECT_TRUE(Table1.IndexDefs[0].Has(ixUnique));
    EXPECT_EQ(Table1.IndexName(), Table1.IndexDefs[0].Name);
    EXPECT_EQ(Table1.FieldByName("soyad").AsString(), "Soyad Ali") << "names ignore case";

    Table1.Close();
    // Closing announces the state alone, with no record notification.
    EXPECT_EQ(link.takeLog(), std::vector<std::string>{"state"});
    EXPECT_EQ(Table1.State(), dsInactive);
    EXPECT_TRUE(Table1.Fields().empty());
}

TEST_P(OpeningFileTest, MissingDirectoryOrFileIsAnEngineErrorAndTheTableStaysClosed)
{
    // The first directory does not exist. The second does, but createTable was not called, so it
    // holds no table file.
    struct Case {
        std::string directory;
        std::string expected;
    } cases[] = {
        {dir.str() + "/nowhere", "Directory does not exist.\r\n" + dir.str() + "/nowhere"},
        {dir.str(), "Table does not exist.\r\n" + dir.str() + "/telefon.db"},
    };
    for (const Case& c : cases) {
        TTable table;
        configure(table);
        // Must come after configure, which sets DatabaseName to the fixture's own directory.
        table.DatabaseName = c.directory;
        // Catches EDBEngineError itself, because errorOf would accept the more general
        // EDatabaseError as well.
        try {
            table.Open();
            ADD_FAILURE() << "opened " << c.directory;
        } catch (const EDBEngineError& error) {
            EXPECT_EQ(std::string(error.what()), c.expected);
        }
        EXPECT_FALSE(table.Active());
    }
}

TEST_P(OpeningFileTest, FileWithoutAKeyOnAdOrWithoutAFieldIsRefused)
{
    // configure gives every table the same file name, so each faulty layout gets a directory of
    // its own and DatabaseName chooses between them.
    std::filesystem::create_directory(dir / "nokey");
    std::filesystem::create_directory(dir / "nosoyad");
    runSqliteShell(dir / "nokey/telefon.db",
                   handMadeTable("AD TEXT, SOYAD TEXT, TELEFON1 TEXT, TELEFON2 TEXT", ""));
    runSqliteShell(dir / "nosoyad/telefon.db",
                   handMadeTable("AD TEXT, TELEFON1 TEXT, TELEFON2 TEXT", ", UNIQUE(AD)"));

    TTable table;
    configure(table);
    table.DatabaseName = dir.str() + "/nokey";
    EXPECT_EQ(errorOf([&] { table.Open(); }), "'Table1' has no index for fields 'AD'");
    EXPECT_FALSE(table.Active());

    table.DatabaseName = dir.str() + "/nosoyad";
    TDataSource source;
    source.SetDataSet(&table);
    // adText finds AD and lets the opening go on; surnameText then throws, which is why the
    // message names DBText2.
    BindingLink adText("DBText1", "AD"), surnameText("DBText2", "SOYAD");
    adText.SetDataSource(&source);
    surnameText.SetDataSource(&source);
    EXPECT_EQ(errorOf([&] { table.Open(); }), "DBText2: Field 'SOYAD' not found");
    EXPECT_FALSE(table.Active());
}

TEST_P(OpeningTest, ReadOnlyBookOpensWithoutAWordAndRefusesChanges)
{
    createTable({{"Ali", "", "", ""}, {"Veli", "", "", ""}});
    // The body reports through its returned text, where "" means success and anything else names
    // the step that failed.
    std::string failure = runAsReader([&]() -> std::string {
        TTable table;
        // Has to be called inside the body: on the server, runAsReader switches to the reader role
        // only while the body runs, and configure picks the role at that moment.
        configure(table);
        table.Open();
        if (table.CanModify())
            return "can modify";
        table.Next();
        if (table.FieldByName("AD").AsString() != "Veli")
            return "stepping failed";
        for (auto change : {&TTable::Edit, &TTable::Insert}) {
            std::string message = errorOf([&] { (table.*change)(); });
            if (message != "Cannot modify a read-only dataset")
                return "change not refused: " + message;
        }
        return table.State() == dsBrowse ? "" : "left browse state";
    });
    EXPECT_EQ(failure, "");
}

TEST_P(OpeningServerTest, MissingTableOrServerIsAnEngineErrorWithTheServersWords)
{
    createTable({});
    TTable table;
    configure(table);
    table.TableName = "adresler.db";
    // The first 23 characters are the 21 of the status text plus CR LF; the rest is the server's
    // wording and is not compared.
    EXPECT_EQ(errorOf([&] { table.Open(); }).substr(0, 23), "Table does not exist.\r\n");
    EXPECT_FALSE(table.Active());

    TempDir nowhere;
    // libpq takes a host that begins with a slash as a socket directory. This one is empty, so the
    // connection fails and the path appears in the message.
    table.ServerConnection = "host=" + nowhere.str() + " dbname=telefon";
    std::string message = errorOf([&] { table.Open(); });
    EXPECT_TRUE(message.starts_with("Cannot connect to the database server.\r\n")) << message;
    EXPECT_NE(message.find(nowhere.str()), std::string::npos) << "the server's words: " << message;

    // A keyword without "=" already fails when libpq parses the string, before it tries to
    // connect.
    table.ServerConnection = "dbname=telefon port";
    message = errorOf([&] { table.Open(); });
    EXPECT_NE(message.find("missing \"=\""), std::string::npos) << message;
}

TEST_P(OpeningServerTest, TableWithoutAKeyOnAdOrWithoutAFieldIsRefused)
{
    runAsAnotherProgram(
        "CREATE TABLE nokey (ad varchar(100), soyad varchar(100), telefon1 varchar(100), "
        "telefon2 varchar(100), _id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY);"
        "CREATE TABLE nosoyad (ad varchar(100) UNIQUE, telefon1 varchar(100), "
        "telefon2 varchar(100), _id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY);");
    TTable table;
    configure(table);
    // The table has a primary key on _id, but that does not stand in for an index on AD.
    table.TableName = "nokey.db";
    EXPECT_EQ(errorOf([&] { table.Open(); }), "'Table1' has no index for fields 'AD'");

    table.TableName = "nosoyad.db";
    TDataSource source;
    source.SetDataSet(&table);
    BindingLink surnameText("DBText2", "SOYAD");
    surnameText.SetDataSource(&source);
    EXPECT_EQ(errorOf([&] { table.Open(); }), "DBText2: Field 'SOYAD' not found");
    EXPECT_FALSE(table.Active());
}

// The person is asked again after every answer the server refuses, until it takes one or the
// person gives up; the passwords given stay with the session for later openings.
TEST_P(OpeningServerTest, APasswordIsAskedForUntilTheServerTakesItOrThePersonGivesUp)
{
    createTable({{"Ali", "Kaya", "", ""}});
    // Roles belong to the whole server and not to one database, so the process id keeps test
    // processes from sharing a name.
    const std::string role = "pw_" + std::to_string(::getpid());
    runAsAnotherProgram("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role +
                        " LOGIN PASSWORD 'doğru' IN ROLE password_users; GRANT ALL ON telefon TO " +
                        role);
    TSession& session = Session();
    // The session is shared by the whole program, so passwords left in it could answer before the
    // handler is asked.
    session.RemoveAllPasswords();
    std::vector<std::string> answers;
    int asked = 0;
    // Returning true means a password was added and the opening should try again; false gives up.
    session.OnPassword = [&](TSession& asking) {
        ++asked;
        if (answers.empty())
            return false;
        asking.AddPassword(answers.front());
        answers.erase(answers.begin());
        return true;
    };

    TTable table;
    configure(table);
    table.ServerConnection = conninfo(role);
    answers = {"yanlış"};
    try {
        table.Open();
        ADD_FAILURE() << "opened with a wrong password";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.ErrorCode(), 0x2902);
        EXPECT_EQ(std::string(error.what()).find("yanlış"), std::string::npos) << error.what();
    }
    // The first call hands over the wrong password, the second finds no answers left and gives up.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(table.Active());

    asked = 0;
    // Asked once for the wrong password and once for the right one, again two calls, but this time
    // the table opens.
    answers = {"hâlâ yanlış", "doğru"};
    table.Open();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(table.FieldByName("AD").AsString(), "Ali");
    EXPECT_TRUE(table.CanModify());

    TTable again;
    configure(again);
    again.ServerConnection = conninfo(role);
    asked = 0;
    again.Open();
    EXPECT_EQ(asked, 0) << "the session's passwords are offered first";

    // The handler refers to this test's local variables, so it must not outlive them.
    session.OnPassword = nullptr;
    session.RemoveAllPasswords();
    table.Close();
    again.Close();
    // PostgreSQL refuses to drop a role that still holds privileges; DROP OWNED takes back the
    // grant on telefon first.
    runAsAnotherProgram("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

PELINTA_ON_BOTH_STORES(OpeningTest);
// These tests write SQLite files or expect file paths in messages, so they have no server run.
INSTANTIATE_TEST_SUITE_P(Stores, OpeningFileTest, ::testing::Values(StoreKind::File), storeName);
INSTANTIATE_TEST_SUITE_P(Stores, OpeningServerTest, ::testing::Values(StoreKind::Server),
                         storeName);
