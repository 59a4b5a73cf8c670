// What the server store must do beyond the behaviour tests that both stores share: agree with the
// engine's own collation and folding, whoever wrote the rows.
#include "Collation.h"
#include "EngineError.h"
#include "PasswordList.h"
#include "RandomTurkishText.h"
#include "ServerFixture.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unicode/utf8.h>
#include <unistd.h>

using ServerStoreTest = ServerFixture;

// The server orders by its ICU collation and searches by its own fold; both must give exactly
// what the engine's collation and the plain walk give.
TEST_F(ServerStoreTest, OrderAndSearchAgreeWithTheEngineOnARandomTable)
{
    RandomTurkishText random(20261216, "é");
    auto table = open();
    auto load = table->startBulkLoad();
    for (int i = 0; i < 400; ++i) {
        std::vector<std::string> row = {random.next(6), random.next(5), "", ""};
        if (!load->contains(row[0]))
            load->insert(row);
    }
    load->commit();

    std::vector<std::string> names = firstNames(*table);
    ASSERT_GT(names.size(), 300u);
    const engine::Collation& collation = engine::Collation::instance();
    for (size_t i = 1; i < names.size(); ++i) {
        ASSERT_LT(collation.sortKey(names[i - 1]), collation.sortKey(names[i]))
            << "'" << names[i - 1] << "' before '" << names[i] << "'";
    }
    for (int query = 0; query < 300; ++query) {
        std::string prefix = random.next(4);
        int field = query % 2;
        auto fast = table->locate(field, prefix, {true, true});
        auto oracle = table->locateByScan(field, prefix, {true, true});
        ASSERT_EQ(fast.has_value(), oracle.has_value()) << "prefix '" << prefix << "'";
        if (fast) {
            EXPECT_EQ(fast->id, oracle->id) << "prefix '" << prefix << "'";
        }
    }
}

// An accent weighs less than a letter in the server's order, so "Âdem" stands among the names
// that begin with "ad"; the engine's fold keeps the accent and passes it over for the next one.
TEST_F(ServerStoreTest, SearchGoesPastACandidateThatTheEngineRefuses)
{
    auto table = open();
    for (const char* name : {"Âdem", "Âdil", "Adnan", "Bora"})
        table->insert({name, "", "", ""});
    auto found = table->locate(0, "ad", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Adnan");
    EXPECT_FALSE(table->locate(0, "adx", {true, true}));
}

TEST_F(ServerStoreTest, RowsWrittenWithPlainSqlAreNormalizedFoldedAndUnique)
{
    // "Çiğdem" and "İsmail" with combining marks, as some keyboards and tools send them.
    psql("INSERT INTO telefon (ad, soyad) VALUES "
         "(U&'C\\0327ig\\0306dem', U&'Is\\0327\\0131k'), (U&'I\\0307SMAI\\0307L', 'Kaya')");
    auto table = open();
    EXPECT_EQ(firstNames(*table), (std::vector<std::string>{"Çiğdem", "İSMAİL"}));

    auto found = table->locate(1, "IŞI", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Çiğdem");
    found = table->locate(0, "ism", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "İSMAİL");

    try {
        table->insert({"Çiğdem", "", "", ""});
        ADD_FAILURE() << "a second Çiğdem was stored";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.status(), engine::Status::KeyViolation);
    }
    EXPECT_EQ(psql("SELECT count(*) FROM telefon WHERE ad IS NFC NORMALIZED"), "2\n");
}

TEST_F(ServerStoreTest, ABulkLoadThatFailsLeavesNothing)
{
    auto table = open();
    {
        auto load = table->startBulkLoad();
        load->insert({"Ali", "", "", ""});
        EXPECT_THROW(load->insert({"Ali", "", "", ""}), engine::EngineError);
    }
    EXPECT_TRUE(table->isEmpty());
    table->insert({"Veli", "", "", ""});
    EXPECT_EQ(firstNames(*table), std::vector<std::string>{"Veli"});
}

// The server's text holds no NUL, and libpq would send a value only up to its first: an insert,
// an update, a copy or an import's bulk load (and so the sync's writes) with one is refused,
// naming the field, and nothing is stored, neither cut nor whole.
TEST_F(ServerStoreTest, AValueWithANulIsRefusedNeverCut)
{
    using namespace std::string_literals;
    auto table = open();
    const std::int64_t ali = table->insert({"Ali", "", "", ""}).id;
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"insert",
         [&] {
             table->insert({"Nul\0Name"s, "", "", ""});
         }},
        {"update",
         [&] {
             table->update(ali, {"Ali", "Ka\0ya"s, "", ""});
         }},
        {"TELEFON1",
         [&] {
             table->lockRecord(ali);
             table->update(ali, {"Ali", "", "0532\0 111"s, ""});
         }},
        {"TELEFON2",
         [&] {
             auto load = table->startBulkLoad();
             load->insert({"Can", "", "", ""});
             load->insert({"Cem", "", "", "0212\0"s});
             load->commit();
         }},
    };
    for (const auto& [field, write] : writes) {
        SCOPED_TRACE(field);
        try {
            write();
            ADD_FAILURE() << "stored";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(error.status(), engine::Status::ServerError);
            EXPECT_NE(error.stack().back().context.find("holds a NUL character"), std::string::npos)
                << error.stack().back().context;
        }
        table->unlockRecord(ali);
        EXPECT_EQ(psql("SELECT ad || '|' || coalesce(soyad, '') || '|' || coalesce(telefon1, '') "
                       "FROM telefon"),
                  "Ali||\n");
    }
}

// A load asks the server for its first lookups, then reads every stored first name at once: the
// answers are the same either way, for names stored before, sent in this load's batches, or
// still waiting in its current one.
TEST_F(ServerStoreTest, ALoadAnswersWhetherANameIsStoredAlikeBeforeAndAfterReadingThemAll)
{
    auto table = open();
    {
        auto before = table->startBulkLoad();
        for (int i = 0; i < 200; ++i)
            before->insert({"Kayıtlı " + std::to_string(i), "", "", ""});
        before->insert({"Şule", "", "", ""});
        before->commit();
    }
    auto load = table->startBulkLoad();
    for (int i = 0; i < 1200; ++i) // one batch sent, the rest waiting
        load->insert({"Yeni " + std::to_string(i), "", "", ""});
    for (int i = 0; i < 250; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(load->contains("Kayıtlı " + std::to_string(i % 200)));
        EXPECT_TRUE(load->contains("Yeni " + std::to_string(i * 4 % 1200)));
        EXPECT_FALSE(load->contains("Yok " + std::to_string(i)));
        EXPECT_FALSE(load->contains("kayıtlı " + std::to_string(i % 200))) << "case counts";
    }
    EXPECT_TRUE(load->contains("S\xCC\xA7ule")) << "decomposed, the stored Şule";
    for (int i = 0; i < 1000; ++i) // a batch sent after all were read
        load->insert({"Sonra " + std::to_string(i), "", "", ""});
    EXPECT_TRUE(load->contains("Yeni 1100"));
    EXPECT_TRUE(load->contains("Sonra 10"));
    load->commit();
    EXPECT_EQ(psql("SELECT count(*) FROM telefon"), "2401\n");
}

// Entries go to the server in batches: what is still waiting is known to contains(), and a
// clash with a stored entry, found only when its batch is sent, still leaves nothing behind.
TEST_F(ServerStoreTest, ABulkLoadSentInBatchesIsStillAllOrNothing)
{
    auto table = open();
    table->insert({"Veli", "Eski", "", ""});
    const int count = 2500;
    auto name = [](int i) { return "Kişi " + std::to_string(i); };
    {
        auto load = table->startBulkLoad();
        for (int i = 0; i < count; ++i)
            load->insert({name(i), "", "", ""});
        EXPECT_TRUE(load->contains(name(10)));   // sent with the first batch
        EXPECT_TRUE(load->contains(name(2400))); // still waiting
        EXPECT_FALSE(load->contains(name(count)));
        load->replace({name(2400), "Yeni", "", ""});
        load->commit();
    }
    EXPECT_EQ(psql("SELECT count(*), max(soyad) FROM telefon"),
              std::to_string(count + 1) + "|Yeni\n");

    auto clash = [&] {
        auto load = table->startBulkLoad();
        for (int i = 0; i < 1500; ++i)
            load->insert({"Yeni " + std::to_string(i), "", "", ""});
        load->insert({"Veli", "", "", ""});
        load->commit();
    };
    try {
        clash();
        ADD_FAILURE() << "a first name stored before was taken again";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.status(), engine::Status::KeyViolation);
    }
    EXPECT_EQ(psql("SELECT count(*) FROM telefon"), std::to_string(count + 1) + "\n");
}

// A role that must give a scram-sha-256 password (see test-postgres.sh) and may read the table.
class ServerPasswordTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        psql("CREATE ROLE " + m_role + " LOGIN PASSWORD '" + kPassword +
             "' IN ROLE password_users; GRANT SELECT ON telefon TO " + m_role);
    }
    void TearDown() override
    {
        ServerFixture::TearDown();
        server().psql("postgres", "DROP ROLE IF EXISTS " + m_role);
    }

    std::string roleConninfo() const { return server().conninfo(database(), m_role); }
    const std::string& role() const { return m_role; }
    std::unique_ptr<engine::ServerStore> openAsRole(engine::PasswordList* passwords)
    {
        return engine::ServerStore::open(roleConninfo(), "telefon", {}, passwords);
    }

    static constexpr const char* kPassword = "Gizli şifre 7";

private:
    std::string m_role = "reader_" + std::to_string(::getpid());
};

// Passwords are held for the server (role, host, port) that asked for them, and offered to it
// alone: the right password held for another role, or another port, is never sent.
TEST_F(ServerPasswordTest, HeldPasswordsAreTriedUntilOneIsAcceptedButOnlyWhereTheyWereTyped)
{
    engine::PasswordList asked;
    EXPECT_THROW(openAsRole(&asked), engine::EngineError);
    const std::string here = asked.asking();
    ASSERT_EQ(here.substr(0, here.find('@')), role());
    const std::string otherRole = "postgres" + here.substr(here.find('@'));
    const std::string otherPort = here.substr(0, here.rfind(':')) + ":5433";

    struct Case {
        std::vector<std::pair<std::string, std::string>> held; // server, password
        bool opens;
    };
    const Case cases[] = {
        {{}, false},
        {{{here, "wrong"}}, false},
        {{{here, "wrong"}, {here, kPassword}}, true},
        {{{here, kPassword}}, true},
        {{{otherRole, kPassword}}, false},
        {{{otherPort, kPassword}}, false},
    };
    for (const Case& c : cases) {
        engine::PasswordList passwords;
        for (const auto& [server, password] : c.held)
            passwords.add(server, password);
        SCOPED_TRACE(::testing::PrintToString(c.held));
        try {
            auto table = openAsRole(&passwords);
            EXPECT_TRUE(c.opens);
            EXPECT_TRUE(table->isReadOnly());
        } catch (const engine::EngineError& error) {
            EXPECT_FALSE(c.opens);
            ASSERT_EQ(error.status(), engine::Status::PasswordRequired) << error.what();
            // The server's words, without our diagnostics and without any password.
            for (const engine::ErrorEntry& entry : error.stack()) {
                EXPECT_EQ(entry.context.find("28P01"), std::string::npos) << entry.context;
                EXPECT_EQ(entry.context.find("LOCATION"), std::string::npos) << entry.context;
                EXPECT_EQ(entry.context.find("wrong"), std::string::npos) << entry.context;
                EXPECT_EQ(entry.context.find(kPassword), std::string::npos) << entry.context;
            }
        }
    }
}

// libpq's own ways to give a password still work without anyone being asked.
TEST_F(ServerPasswordTest, PgpasswordAndThePasswordFileNeedNoDialog)
{
    ::setenv("PGPASSWORD", kPassword, 1);
    EXPECT_NO_THROW(openAsRole(nullptr));
    ::unsetenv("PGPASSWORD");

    TempDir home;
    std::filesystem::path passfile = home.path() / "pgpass";
    {
        std::ofstream out(passfile);
        out << "*:*:*:*:" << std::string(kPassword) << "\n";
    }
    std::filesystem::permissions(passfile, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    ::setenv("PGPASSFILE", passfile.c_str(), 1);
    EXPECT_NO_THROW(openAsRole(nullptr));
    ::unsetenv("PGPASSFILE");
}

// A refusal that is not about the password is reported as it is, however many passwords are held.
TEST_F(ServerPasswordTest, OtherRefusalsAreNotTakenForAWrongPassword)
{
    engine::PasswordList passwords;
    EXPECT_THROW(openAsRole(&passwords), engine::EngineError);
    passwords.add(kPassword);
    std::string conninfo = roleConninfo() + " dbname=no_such_database";
    try {
        engine::ServerStore::open(conninfo, "telefon", {}, &passwords);
        FAIL() << "opened a database that does not exist";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.status(), engine::Status::ServerUnreachable);
        EXPECT_NE(std::string(error.stack().back().context).find("no_such_database"),
                  std::string::npos);
    }
}

// The server's fold must be the engine's, code point for code point, or a search on the server
// misses names that the same search finds in a file.
TEST_F(ServerStoreTest, TheServersFoldIsTheEnginesForEveryCodePoint)
{
    std::string text;
    for (char32_t c = 0x21; c < 0x30000; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF))
            continue;
        char buffer[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
        text.append(buffer, static_cast<size_t>(length));
        text += ' ';
    }
    std::string nfc = engine::Collation::normalized(text);
    std::string ours = engine::Collation::folded(nfc);
    std::string servers =
        server().psql(database(), "SELECT pelinta_fold(normalize($$" + nfc + "$$, NFC))");
    servers.pop_back(); // psql's line end
    std::istringstream oursWords(ours), serversWords(servers), originals(nfc);
    std::string our, their, original;
    int differences = 0;
    while (originals >> original) {
        oursWords >> our;
        serversWords >> their;
        if (our != their && ++differences <= 10)
            ADD_FAILURE() << "'" << original << "' folds to '" << our << "' here, '" << their
                          << "' on the server";
    }
    EXPECT_EQ(differences, 0);
}

// Another role that may create tables in the schema, as the owners of two phone books would be.
class ServerSecondBookTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        psql("CREATE ROLE " + m_role + " LOGIN; GRANT CREATE ON SCHEMA public TO " + m_role);
    }
    void TearDown() override
    {
        ServerFixture::TearDown();
        server().psql("postgres", "DROP ROLE IF EXISTS " + m_role);
    }

    std::string roleConninfo() const { return server().conninfo(database(), m_role); }
    static void createAs(const std::string& conninfo, const std::string& name)
    {
        std::vector<engine::FieldInfo> fields;
        for (const TFieldDef& def : PhoneBook::FieldDefs())
            fields.push_back({def.Name, def.Size});
        engine::ServerStore::create(conninfo, name, fields);
    }
    void createAsRole(const std::string& name) { createAs(roleConninfo(), name); }
    std::string foldFunctions()
    {
        return psql("SELECT p.oid, p.proname, pg_get_userbyid(p.proowner), "
                    "pg_get_functiondef(p.oid) FROM pg_proc p "
                    "WHERE p.proname LIKE 'pelinta\\_fold%' ORDER BY p.proname");
    }

    const std::string m_role = "second_owner_" + std::to_string(::getpid());
};

// The schema's pelinta_fold belongs to the role that made the first book (postgres here); the
// second book, made by another role, uses it as it is.
TEST_F(ServerSecondBookTest, ASecondBookByAnotherRoleUsesTheSchemasFoldFunction)
{
    std::string before = foldFunctions();
    createAsRole("rehber");
    EXPECT_EQ(foldFunctions(), before) << "neither replaced nor made again";
    EXPECT_EQ(psql("SELECT tableowner FROM pg_tables WHERE tablename = 'rehber'"), m_role + "\n");

    auto book = engine::ServerStore::open(roleConninfo(), "rehber");
    EXPECT_FALSE(book->isReadOnly());
    book->insert({"Işıl", "IŞIKLI", "", ""});
    book->insert({"Ömer", "Sönmez", "", ""});
    auto found = book->locate(1, "ışık", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Işıl");
    EXPECT_EQ(book->check(), std::vector<std::string>{});
    // The first book is as it was.
    EXPECT_TRUE(open()->isEmpty());
}

// A pelinta_fold(text) that is not ours, in the schema where the book would go, is never trusted
// with the book's searches, however little it differs; nor is it replaced, not even by a
// superuser, who could. The same function written out again differently, as the server itself
// prints it, is ours.
TEST_F(ServerSecondBookTest, AFoldFunctionThatIsNotOursIsRefusedWithAClearError)
{
    psql("ALTER FUNCTION pelinta_fold(text) RENAME TO pelinta_fold_kept");
    std::string ours = psql("SELECT pg_get_functiondef('pelinta_fold_kept(text)'::regprocedure)");
    auto ourAs = [&ours](const std::string& from, const std::string& to) {
        std::string sql = ours;
        sql.replace(sql.find("pelinta_fold_kept"), std::string("pelinta_fold_kept").size(),
                    "pelinta_fold");
        if (!from.empty())
            sql.replace(sql.find(from), from.size(), to);
        return sql;
    };
    const std::string properties = "IMMUTABLE PARALLEL SAFE STRICT";
    ASSERT_NE(ours.find(properties), std::string::npos) << ours;
    struct Case {
        const char* what;
        std::string sql;
    };
    const Case cases[] = {
        {"another body",
         "CREATE FUNCTION pelinta_fold(t text) RETURNS text LANGUAGE sql IMMUTABLE STRICT "
         "PARALLEL SAFE RETURN lower(t)"},
        {"the body as a string",
         "CREATE FUNCTION pelinta_fold(t text) RETURNS text LANGUAGE sql IMMUTABLE STRICT "
         "PARALLEL SAFE AS $$ SELECT pelinta_fold_kept(t) $$"},
        {"not strict", ourAs(properties, "IMMUTABLE PARALLEL SAFE")},
        {"security definer", ourAs(properties, properties + " SECURITY DEFINER")},
        {"a setting of its own", ourAs(properties, properties + " SET search_path = public")},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psql("DROP FUNCTION IF EXISTS pelinta_fold(text); " + c.sql);
        std::string before = foldFunctions();
        for (const std::string& as : {roleConninfo(), conninfo()}) {
            std::string name = "rehber_" + std::to_string(++made);
            try {
                createAs(as, name);
                ADD_FAILURE() << "a book was made on a fold function that is not ours";
            } catch (const engine::EngineError& error) {
                std::string words = error.stack().back().context;
                EXPECT_NE(words.find("public.pelinta_fold(text), owned by postgres, differs"),
                          std::string::npos)
                    << words;
                EXPECT_NE(error.stack().front().context.find("table " + name), std::string::npos)
                    << error.stack().front().context;
            }
            EXPECT_EQ(psql("SELECT to_regclass('" + name + "') IS NULL"), "t\n");
            EXPECT_EQ(foldFunctions(), before);
        }
    }

    psql("DROP FUNCTION pelinta_fold(text); " + ourAs("", ""));
    createAsRole("rehber");
    auto book = engine::ServerStore::open(roleConninfo(), "rehber");
    book->insert({"Işıl", "IŞIKLI", "", ""});
    EXPECT_TRUE(book->locate(1, "ışık", {true, true}));
}
