// An edit on a shared phone book whose session is lost while the person types: the server ends
// it (an administrator, a restart, idle_session_timeout), and in the meantime another program or
// person takes the record's lock, posts a change to it, or writes it with plain SQL. Whatever
// happens, the post or deletion that follows never writes over the other's change or under the
// other's lock, however often it is tried: it is refused with a clear error, the state and the
// typed values stay, and once the other lets go, Cancel, Refresh and a new edit store it.
#include "DataFixture.h"
#include "LockHolder.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace {

enum class Other { HoldsLock, PostsAndLetsGo, WritesWithSql, DeletesWithSql };
enum class Act { Post, Delete };

struct Interleaving {
    const char* name;
    bool sessionEnded; // A's session is ended before the other acts
    Other other;
    Act act;
    const char* refusal;
    const char* storedAfter; // the record's "SOYAD|TELEFON2" after the refusals; "" when gone
};

const char* const kLocked = "Record locked by another user.";
const char* const kChanged = "Record changed by another user.";
const char* const kDeleted = "Record deleted by another user.";

const Interleaving kInterleavings[] = {
    {"PostWhileAnotherHoldsTheLock", true, Other::HoldsLock, Act::Post, kLocked, "Kaya|"},
    {"PostAfterAnotherPosted", true, Other::PostsAndLetsGo, Act::Post, kChanged, "Yeni|B1"},
    {"PostAfterAnSqlWrite", true, Other::WritesWithSql, Act::Post, kChanged, "Kaya|B1"},
    {"PostAfterAnSqlWriteInTheSameSession", false, Other::WritesWithSql, Act::Post, kChanged,
     "Kaya|B1"},
    {"PostAfterAnSqlDelete", true, Other::DeletesWithSql, Act::Post, kDeleted, ""},
    {"DeleteWhileAnotherHoldsTheLock", true, Other::HoldsLock, Act::Delete, kLocked, "Kaya|"},
    {"DeleteAfterAnotherPosted", true, Other::PostsAndLetsGo, Act::Delete, kChanged, "Yeni|B1"},
    {"DeleteAfterAnSqlWrite", true, Other::WritesWithSql, Act::Delete, kChanged, "Kaya|B1"},
};

class ServerLostUpdateTest : public DataFixture,
                             public ::testing::WithParamInterface<Interleaving> {
protected:
    StoreKind storeKind() const override { return StoreKind::Server; }

    void SetUp() override
    {
        createTable({{"Ahmet", "Kaya", "0532 111", ""}, {"Zeynep", "Demir", "", ""}});
        configure(Table1);
        Table1.Open();
        ahmet = openStore()->byKey("Ahmet")->id;
    }

    // Ends every session on the phone book's database but psql's own, and waits until they are
    // gone: the program's session, as the server's administrator would.
    void endProgramSessions()
    {
        runAsAnotherProgram("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                            "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }

    void otherActs(Other other)
    {
        switch (other) {
        case Other::HoldsLock:
            holder = startLockHolder([this] { return openStore(); }, ahmet);
            ASSERT_GT(holder, 0);
            break;
        case Other::PostsAndLetsGo:
            ASSERT_EQ(postAsAnotherProgram([this] { return openStore(); }, ahmet,
                                           {"Ahmet", "Yeni", "0532 111", "B1"}),
                      engine::Status::Ok);
            break;
        case Other::WritesWithSql:
            runAsAnotherProgram("UPDATE telefon SET telefon2 = 'B1' WHERE ad = 'Ahmet'");
            break;
        case Other::DeletesWithSql:
            runAsAnotherProgram("DELETE FROM telefon WHERE ad = 'Ahmet'");
            break;
        }
    }

    // A killed holder's session ends, and its lease with it, once the server learns of it, a
    // moment later.
    void letGo()
    {
        if (holder <= 0)
            return;
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        holder = -1;
        auto probe = openStore();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lockRefused(*probe, ahmet) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    void TearDown() override { letGo(); }

    std::string storedAhmet()
    {
        std::string row = runAsAnotherProgram(
            "SELECT soyad || '|' || coalesce(telefon2, '') FROM telefon WHERE ad = 'Ahmet'");
        return row.empty() ? row : row.substr(0, row.size() - 1);
    }

    std::string field(const char* name) { return Table1.FieldByName(name).AsString(); }

    std::int64_t ahmet = 0;
    pid_t holder = -1;
};

} // namespace

TEST_P(ServerLostUpdateTest, NeverWritesOverAnothersChangeOrUnderAnothersLock)
{
    const Interleaving& c = GetParam();
    Table1.Edit();
    Table1.FieldByName("TELEFON2").SetAsString("A1");
    if (c.sessionEnded)
        endProgramSessions();
    ASSERT_NO_FATAL_FAILURE(otherActs(c.other));

    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        std::string message = errorOf([&] {
            if (c.act == Act::Post)
                Table1.Post();
            else
                Table1.Delete();
        });
        EXPECT_EQ(message.substr(0, std::string(c.refusal).size()), c.refusal) << message;
        EXPECT_EQ(Table1.State(), dsEdit);
        EXPECT_EQ(field("TELEFON2"), "A1") << "the typed value stays";
        EXPECT_EQ(storedAhmet(), c.storedAfter);
    }

    // Once the other has let go, the person starts again from what is stored now.
    letGo();
    Table1.Cancel();
    Table1.Refresh();
    if (std::string(c.storedAfter).empty()) {
        EXPECT_EQ(field("AD"), "Zeynep");
        return;
    }
    ASSERT_EQ(field("AD"), "Ahmet");
    Table1.Edit();
    Table1.FieldByName("TELEFON1").SetAsString("A2");
    Table1.Post();
    EXPECT_EQ(runAsAnotherProgram("SELECT telefon1 FROM telefon WHERE ad = 'Ahmet'"), "A2\n");
    EXPECT_EQ(storedAhmet(), c.storedAfter) << "the other's change is kept";
}

INSTANTIATE_TEST_SUITE_P(Interleavings, ServerLostUpdateTest, ::testing::ValuesIn(kInterleavings),
                         [](const auto& info) { return std::string(info.param.name); });
