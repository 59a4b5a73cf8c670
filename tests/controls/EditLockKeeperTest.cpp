// The window keeps an open edit's record locked however long the person types, on a server that
// ends sessions idle for 3 s: the keeper renews the lock while the table is in edit state, and
// only then.
#include "DataFixture.h"
#include "LockHolder.h"
#include "TEditLockKeeper.h"

#include <QTest>

namespace {

class EditLockKeeperTest : public DataFixture {
protected:
    StoreKind storeKind() const override { return StoreKind::Server; }
};

} // namespace

TEST_F(EditLockKeeperTest, AnOpenEditKeepsItsRecordOnAServerThatEndsIdleSessions)
{
    createTable({{"Ali", "", "", ""}});
    runAsAnotherProgram("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET idle_session_timeout "
                        "= ''3s''', current_database()); END $$");
    configure(Table1);
    Table1.Open();
    TDataSource source;
    source.SetDataSet(&Table1);
    TEditLockKeeper keeper;
    keeper.SetDataSource(&source);
    EXPECT_FALSE(keeper.IsKeeping());

    Table1.Edit();
    EXPECT_TRUE(keeper.IsKeeping());
    QTest::qWait(7000);
    auto other = openStore();
    EXPECT_TRUE(lockRefused(*other, other->first()->id)) << "the record is still the editor's";
    Table1.FieldByName("SOYAD").SetAsString("Sabırlı");
    Table1.Post();
    EXPECT_FALSE(keeper.IsKeeping());
    EXPECT_EQ(runAsAnotherProgram("SELECT soyad FROM telefon"), "Sabırlı\n");
}
