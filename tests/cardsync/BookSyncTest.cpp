// Two-way sync of a phone book file with a Radicale address book that the test starts, checked
// on the server's side by another client (vdirsyncer and vobject) and on the book's side by
// reading the book.
#include "BookSync.h"
#include "AddressBook.h"
#include "CardSamples.h"
#include "DeletionGuard.h"
#include "HttpClient.h"
#include "PhoneBook.h"
#include "RunCommand.h"
#include "ServerFixture.h"
#include "ServerReader.h"
#include "SyncNoticePrinter.h"
#include "SyncRefused.h"
#include "SyncUndo.h"
#include "TableFile.h"
#include "TempDir.h"
#include "TestRadicale.h"

#include "LockHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using cardsync::SyncNotice;
using Kind = cardsync::SyncNotice::Kind;
using Entries = std::map<std::string, std::vector<std::string>>; // AD -> SOYAD, TELEFON1, TELEFON2

// Puts together a vCard 3.0 with CRLF line ends. The texts go in unescaped, so a comma, semicolon
// or line break in a value would change the card's structure, and extra must be whole lines that
// each end in CRLF, as it stands right before END:VCARD. With uid "deniz", family "Aydın" and
// given "Deniz" the card has N:Aydın;Deniz;;; and FN:Deniz Aydın.
std::string card30(const std::string& uid, const std::string& family, const std::string& given,
                   const std::vector<std::string>& tels, const std::string& extra = {})
{
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + family + ";" +
                       given + ";;;\r\nFN:" + given + " " + family + "\r\n";
    for (const std::string& tel : tels)
        card += "TEL;TYPE=CELL:" + tel + "\r\n";
    return card + extra + "END:VCARD\r\n";
}

class BookSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::TableFile::create(m_dir.path(), PhoneBook::TableName, PhoneBook::StoreFields());
    }

    std::unique_ptr<engine::TableFile> open()
    {
        return engine::TableFile::open(m_dir.path(), PhoneBook::TableName, {});
    }

    cardsync::SyncReport sync(cardsync::SyncOptions options = {})
    {
        auto book = open();
        return cardsync::BookSync(*book, m_addressBook, options).run();
    }

    // The guard's refusal of a sync: {entries it would remove, cards it would delete, synced};
    // all 0 when it was not refused.
    std::vector<std::size_t> refusal()
    {
        try {
            sync();
        } catch (const cardsync::SyncRefused& refused) {
            EXPECT_EQ(refused.addressBook, m_addressBook.url());
            return {refused.entriesToRemove, refused.cardsToDelete, refused.synced};
        }
        return {0, 0, 0};
    }

    cardsync::UndoReport undo()
    {
        auto book = open();
        return cardsync::SyncUndo(*book, m_addressBook).run();
    }

    // The card's text on the server, by the given name another client reads in it.
    carddav::Card cardOf(const std::string& given)
    {
        const std::string uid = "UID:" + cardsThere()[given].uid;
        std::vector<std::string> hrefs;
        for (const carddav::CardRef& ref : m_addressBook.list())
            hrefs.push_back(ref.href);
        for (carddav::Card& card : m_addressBook.fetch(hrefs)) {
            const std::size_t at = card.data.find(uid);
            if (at != std::string::npos && std::isspace(card.data[at + uid.size()]))
                return card;
        }
        ADD_FAILURE() << "no card for " << given;
        return {};
    }

    void addNumbered(int count)
    {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({"Kişi " + std::to_string(i), "Soyad", "0532 " + std::to_string(i), ""});
        add(rows);
    }

    void removeCards(std::size_t count)
    {
        std::vector<carddav::CardRef> cards = m_addressBook.list();
        for (std::size_t i = 0; i < count && i < cards.size(); ++i)
            m_addressBook.remove(cards[i].href, cards[i].etag);
    }

    // Reads the book by column position: AD is the key, then SOYAD, TELEFON1 and TELEFON2. Two
    // rows with the same AD would fall together in the map, so its size counts different first
    // names.
    Entries entries()
    {
        Entries out;
        auto book = open();
        book->scan([&](const engine::Row& row) {
            out[row.values[0]] = {row.values[1], row.values[2], row.values[3]};
        });
        return out;
    }

    // Each row must give its values in the order in which entries() reads them: AD, SOYAD,
    // TELEFON1, TELEFON2.
    void add(const std::vector<std::vector<std::string>>& rows)
    {
        auto book = open();
        for (const auto& row : rows)
            book->insert(row);
    }

    // Plain SQL through the sqlite3 shell, as another program of the book.
    void shell(const std::string& sql)
    {
        // The book is an SQLite file named after its table, so the shell opens it by path. The
        // change bypasses TableFile altogether, and the next sync has to notice it all the same.
        runCommand({"sqlite3", "-batch", (m_dir / PhoneBook::TableName).string(), sql});
    }

    // The address book as another client reads it: given name -> the card.
    std::map<std::string, ReadCard> cardsThere()
    {
        std::map<std::string, ReadCard> out;
        for (ReadCard& card : readByAnotherClient(m_server, m_server.bookUrl())) {
            // Must come before the assignment below, which would silently replace the first card
            // of that name.
            EXPECT_FALSE(out.contains(card.given)) << "two cards for " << card.given;
            // The key is still intact here: std::move is only a cast, and the card is emptied by
            // the assignment, after operator[] has looked the name up.
            out[card.given] = std::move(card);
        }
        return out;
    }

    // The argument is the file name's stem, which need not be the UID inside the card:
    // hrefOf("ayse") finds ayse.vcf, although that card's UID is 3f1b-ayse.
    std::string hrefOf(const std::string& uid) { return m_addressBook.hrefFor(uid + ".vcf"); }

    static void expectQuiet(const cardsync::SyncReport& report)
    {
        EXPECT_EQ(report.line(),
                  "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
        EXPECT_EQ(report.notices, (std::vector<SyncNotice>{}));
    }

    // The order of these members matters: the client takes its user and password from the server,
    // and the address book takes the client and the server's URL. Destruction runs the other way
    // round, so the server outlives both of its users.
    TempDir m_dir;
    TestRadicale m_server;
    carddav::HttpClient m_http{{m_server.user(), m_server.password()}};
    carddav::AddressBook m_addressBook{m_http, m_server.bookUrl()};
};

TEST_F(BookSyncTest, FirstSyncPairsByFirstNameAndCarriesTheRestBothWays)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""},                        // only here
         {"Ayşe Nur", "Yılmaz", "0532 111 22 33", "(0212) 444 55 66"}, // the same numbers
         {"Deniz", "Aydın", "0533 000 00 02", ""},                     // there too, another number
         {"Zeki", "", "0212 000 00 03", "0212 000 00 04"}});           // only here
    m_addressBook.create("ayse.vcf", crlf(kRichCard30));
    m_addressBook.create("deniz.vcf", card30("deniz", "Aydın", "Deniz", {"0533 999 99 99"}));
    m_addressBook.create("emre.vcf", card30("emre", "Şahin", "Emre", {"+90 505 000 00 05"},
                                            "EMAIL:emre@example.org\r\n"));
    m_addressBook.create("nameless.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:nameless\r\nFN:\r\n"
                                         "N:;;;;\r\nTEL:0500\r\nEND:VCARD\r\n");

    cardsync::SyncReport report = sync();
    EXPECT_EQ(report.line(),
              "3 cards added, 0 changed, 0 removed; 2 entries added, 1 changed, 0 removed");

    Entries here = entries();
    EXPECT_EQ(here["Deniz"], (std::vector<std::string>{"Aydın", "0533 999 99 99", ""}))
        << "the card wins";
    EXPECT_EQ(here["Deniz (2)"], (std::vector<std::string>{"Aydın", "0533 000 00 02", ""}))
        << "and the book's version is kept";
    EXPECT_EQ(here["Emre"], (std::vector<std::string>{"Şahin", "+90 505 000 00 05", ""}));
    EXPECT_EQ(here["Ayşe Nur"],
              (std::vector<std::string>{"Yılmaz", "0532 111 22 33", "(0212) 444 55 66"}))
        << "the same numbers, written otherwise, are no change";
    EXPECT_EQ(here.size(), 6u);

    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there.size(), 7u);
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 01");
    EXPECT_EQ(there["Zeki"].tels, "0212 000 00 03, 0212 000 00 04");
    EXPECT_EQ(there["Deniz (2)"].tels, "0533 000 00 02");
    EXPECT_EQ(there["Ayşe"].uid, "3f1b-ayse") << "the paired card is left as it was";
    EXPECT_EQ(there["Ayşe"].tels, "+90 532 111 22 33, 0212 444 55 66, 0216 777 88 99");
    std::vector<SyncNotice> notices = report.notices; // in the order the server lists the cards
    std::sort(notices.begin(), notices.end(),
              [](const SyncNotice& a, const SyncNotice& b) { return a.kind < b.kind; });
    EXPECT_EQ(notices,
              (std::vector<SyncNotice>{{Kind::CardNameless, {}, hrefOf("nameless")},
                                       {Kind::DiffersAtFirstSync, "Deniz", {}, "Deniz (2)"}}));

    expectQuiet(sync());
}

TEST_F(BookSyncTest, LaterChangesAndDeletionsGoBothWaysKeepingWhatTheBookDoesNotShow)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}, {"Can", "Ak", "0532 000 00 09", ""}});
    m_addressBook.create("ayse.vcf", crlf(kRichCard30));
    m_addressBook.create("deniz.vcf", card30("deniz", "Aydın", "Deniz", {"0533 999 99 99"}));
    sync();

    // Here, by another program: a changed number, a new entry, a deleted one.
    shell("UPDATE telefon SET TELEFON1 = '0532 000 00 11' WHERE AD = 'Ali';"
          "INSERT INTO telefon (AD, SOYAD) VALUES ('Gül', 'Er');"
          "DELETE FROM telefon WHERE AD = 'Can';");
    // There: the rich card's first number changed, Deniz deleted.
    std::vector<carddav::Card> rich = m_addressBook.fetch({hrefOf("ayse")});
    std::string changed = rich.front().data;
    changed.replace(changed.find("+90 532 111 22 33"), 17, "+90 532 111 22 44");
    m_addressBook.update(rich.front().href, rich.front().etag, changed);
    std::vector<carddav::Card> deniz = m_addressBook.fetch({hrefOf("deniz")});
    m_addressBook.remove(deniz.front().href, deniz.front().etag);

    EXPECT_EQ(sync().line(),
              "1 card added, 1 changed, 1 removed; 0 entries added, 1 changed, 1 removed");

    Entries here = entries();
    EXPECT_EQ(here["Ayşe Nur"][1], "+90 532 111 22 44");
    EXPECT_FALSE(here.contains("Deniz"));
    EXPECT_FALSE(here.contains("Can"));
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 11");
    EXPECT_TRUE(there.contains("Gül"));
    EXPECT_FALSE(there.contains("Can"));

    // Now the rich card changes here: only its names and that number may change there.
    shell("UPDATE telefon SET SOYAD = 'Yıldız', TELEFON1 = '0532 111 22 55' WHERE AD = 'Ayşe Nur'");
    sync();
    ReadCard ayse = cardsThere()["Ayşe Nur"];
    EXPECT_EQ(ayse.family, "Yıldız");
    EXPECT_EQ(ayse.fn, "Ayşe Nur Yıldız");
    EXPECT_EQ(ayse.tels, "0532 111 22 55, 0212 444 55 66, 0216 777 88 99");
    EXPECT_EQ(ayse.others,
              "PRODID,ADR,CATEGORIES,EMAIL,EMAIL,NOTE,PHOTO,X-ABLABEL,X-SOCIALPROFILE");
    expectQuiet(sync());
}

TEST_F(BookSyncTest, BothSidesChangedTheCardWinsAndTheBooksVersionIsKept)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    sync();
    shell("UPDATE telefon SET TELEFON1 = '0532 000 00 02' WHERE AD = 'Ali'");
    std::vector<carddav::Card> cards = m_addressBook.fetch({m_addressBook.list().front().href});
    std::string text = cards.front().data;
    text.replace(text.find("0532 000 00 01"), 14, "0532 000 00 03");
    m_addressBook.update(cards.front().href, cards.front().etag, text);

    cardsync::SyncReport report = sync();
    EXPECT_EQ(report.notices,
              (std::vector<SyncNotice>{{Kind::ChangedOnBothSides, "Ali", {}, "Ali (2)"}}));
    Entries here = entries();
    EXPECT_EQ(here["Ali"][1], "0532 000 00 03");
    EXPECT_EQ(here["Ali (2)"][1], "0532 000 00 02");
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 03");
    EXPECT_EQ(there["Ali (2)"].tels, "0532 000 00 02");
    expectQuiet(sync());
}

// The same, but the phone's change comes between the plan and the sync's PUT (the server answers
// 412): the card is read again and the sync ends where the one above does, with nothing left for
// the next. Many cards go in the same sync, overlapping.
TEST_F(BookSyncTest, ACardChangedBetweenThePlanAndItsPutEndsAsIfChangedBefore)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    addNumbered(30);
    sync();
    shell("UPDATE telefon SET TELEFON1 = '0532 000 00 02' WHERE AD = 'Ali';"
          "UPDATE telefon SET SOYAD = 'Değişti' WHERE AD LIKE 'Kişi 1%';");
    add({{"Yeni", "Kişi", "0532 5", ""}});

    auto book = open();
    cardsync::BookSync sync1(*book, m_addressBook);
    cardsync::SyncPlan plan = sync1.plan();
    const carddav::Card ali = cardOf("Ali");
    std::string text = ali.data;
    text.replace(text.find("0532 000 00 01"), 14, "0532 000 00 03");
    m_addressBook.update(ali.href, ali.etag, text);
    const cardsync::SyncReport report = sync1.carryOut(std::move(plan));
    book.reset();

    EXPECT_EQ(report.line(),
              "2 cards added, 11 changed, 0 removed; 1 entry added, 1 changed, 0 removed");
    EXPECT_EQ(report.notices, (std::vector<SyncNotice>{
                                  {SyncNotice::Kind::ChangedOnBothSides, "Ali", {}, "Ali (2)"}}));
    Entries here = entries();
    EXPECT_EQ(here["Ali"][1], "0532 000 00 03");
    EXPECT_EQ(here["Ali (2)"][1], "0532 000 00 02");
    EXPECT_EQ(here["Kişi 10"][0], "Değişti");
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there.size(), 33u);
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 03");
    EXPECT_EQ(there["Ali (2)"].tels, "0532 000 00 02");
    EXPECT_EQ(there["Kişi 19"].family, "Değişti");
    expectQuiet(sync());
}

TEST_F(BookSyncTest, AnEntryBeingEditedIsLeftForTheNextSync)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    sync();
    std::vector<carddav::Card> cards = m_addressBook.fetch({m_addressBook.list().front().href});
    std::string text = cards.front().data;
    text.replace(text.find("0532 000 00 01"), 14, "0532 000 00 07");
    m_addressBook.update(cards.front().href, cards.front().etag, text);

    std::int64_t id = open()->byKey("Ali")->id;
    pid_t holder = startLockHolder([this] { return open(); }, id);
    ASSERT_GT(holder, 0);
    cardsync::SyncReport report = sync();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(report.notices, (std::vector<SyncNotice>{{Kind::EntryBeingEdited, "Ali"}}));
    EXPECT_EQ(entries()["Ali"][1], "0532 000 00 01");

    EXPECT_EQ(sync().line(),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 1 changed, 0 removed");
    EXPECT_EQ(entries()["Ali"][1], "0532 000 00 07");
}

// Someone begins to edit two entries after the plan was made and before the book is written:
// neither the card's change nor its deletion is written over the edit; the next sync does it.
TEST_F(BookSyncTest, AnEditBegunBetweenThePlanAndTheWriteIsNotOverwritten)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""},
         {"Can", "Ak", "0532 000 00 09", ""},
         {"Ece", "Er", "0532 000 00 05", ""}});
    sync();
    std::map<std::string, carddav::Card> cards;
    for (carddav::Card& card :
         m_addressBook.fetch({hrefOf(cardsThere()["Ali"].uid), hrefOf(cardsThere()["Can"].uid)}))
        cards[card.data.find("Ali") != std::string::npos ? "Ali" : "Can"] = card;
    std::string text = cards["Ali"].data;
    text.replace(text.find("0532 000 00 01"), 14, "0532 000 00 07");
    m_addressBook.update(cards["Ali"].href, cards["Ali"].etag, text);
    m_addressBook.remove(cards["Can"].href, cards["Can"].etag);

    auto book = open();
    cardsync::BookSync sync(*book, m_addressBook);
    cardsync::SyncPlan plan = sync.plan();
    std::vector<pid_t> holders;
    for (const char* name : {"Ali", "Can"}) {
        holders.push_back(startLockHolder([this] { return open(); }, book->byKey(name)->id));
        ASSERT_GT(holders.back(), 0);
    }
    cardsync::SyncReport report = sync.carryOut(std::move(plan));
    for (pid_t holder : holders) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
    EXPECT_EQ(report.line(),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    EXPECT_EQ(report.notices, (std::vector<SyncNotice>{{Kind::EditBegunDuringSync, "Ali"},
                                                       {Kind::EditBegunDuringSync, "Can"}}));
    EXPECT_EQ(entries()["Ali"][1], "0532 000 00 01");
    EXPECT_TRUE(entries().contains("Can"));

    EXPECT_EQ(this->sync().line(),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 1 changed, 1 removed");
    EXPECT_EQ(entries()["Ali"][1], "0532 000 00 07");
    EXPECT_FALSE(entries().contains("Can"));
    expectQuiet(this->sync());
}

// A number that another program stored with a line break: the card is sent without it, and no
// line of it becomes a property of the card.
TEST_F(BookSyncTest, ALineBreakInAStoredNumberAddsNoPropertyToTheCard)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    m_addressBook.create("ayse.vcf", crlf(kRichCard30));
    sync();
    shell("UPDATE telefon SET TELEFON1 = '0532' || char(13, 10) || 'EMAIL:x@evil.invalid' "
          "WHERE AD = 'Ali';"
          "UPDATE telefon SET TELEFON2 = '0212' || char(10) || 'X-EVIL:1' WHERE AD = 'Ayşe Nur';"
          "INSERT INTO telefon (AD, SOYAD, TELEFON1) VALUES ('Can', 'Ak', '0505' || char(13) || "
          "'EMAIL:y@evil.invalid');");
    cardsync::SyncReport report = sync();
    EXPECT_EQ(kindsOf(report.notices), std::vector<Kind>(3, Kind::ValueLeftOut));
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 01");
    EXPECT_EQ(there["Ali"].others, "");
    EXPECT_EQ(there["Can"].tels, "");
    EXPECT_EQ(there["Can"].others, "");
    EXPECT_EQ(there["Ayşe"].tels, "+90 532 111 22 33, 0212 444 55 66, 0216 777 88 99");
    EXPECT_EQ(there["Ayşe"].others,
              "PRODID,ADR,CATEGORIES,EMAIL,EMAIL,NOTE,PHOTO,X-ABLABEL,X-SOCIALPROFILE");
    EXPECT_EQ(entries()["Ali"][1], "0532\r\nEMAIL:x@evil.invalid") << "the book keeps its value";
}

// A timer syncs every quarter of an hour: one that finds nothing to do must not write to the
// book, or it rewrites the file (and waits for the disk) for nothing.
TEST_F(BookSyncTest, ASyncWithNothingToDoLeavesTheFileAsItWas)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    sync();
    const auto bytes = [&] {
        std::ifstream file(m_dir / PhoneBook::TableName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string before = bytes();
    expectQuiet(sync());
    EXPECT_TRUE(bytes() == before) << "the quiet sync wrote to the file";
    EXPECT_FALSE(std::filesystem::exists(m_dir / (std::string(PhoneBook::TableName) + "-journal")));
}

TEST(DeletionGuard, RefusesEverythingOrMoreThanAQuarterWhenThatIsMoreThanFive)
{
    struct Case {
        std::size_t removed, synced;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{{0, 0, false},
                                           {0, 20, false},
                                           {1, 1, true},
                                           {3, 3, true},
                                           {20, 20, true},
                                           {5, 8, false},
                                           {6, 8, true},
                                           {5, 20, false},
                                           {6, 23, true},
                                           {6, 24, false},
                                           {25, 100, false},
                                           {26, 100, true}}) {
        SCOPED_TRACE(std::to_string(c.removed) + " of " + std::to_string(c.synced));
        EXPECT_EQ(cardsync::DeletionGuard::isTooMany(c.removed, c.synced), c.refused);
    }
}

// Twenty entries synced, and then every card deleted on the server: the sync refuses to empty
// the book, and touches neither side, until it is told to go on.
// SQLite gives a row added after a removal the removed row's id. The person added is a new card,
// and the removed one's card, with what the book does not show, is deleted rather than taken
// over by the newcomer: whether another program or the book's own store removes and adds, and in
// a book whose bookkeeping was made before removals moved cards.
TEST_F(BookSyncTest, AnEntryAddedUnderARemovedEntrysIdGetsACardOfItsOwn)
{
    add({{"Ali", "Kaya", "0532 111 22 33", ""}});
    const std::string oldRemovalTrigger =
        "DROP TRIGGER _telefon_sync_removed; CREATE TRIGGER _telefon_sync_removed AFTER DELETE ON "
        "telefon BEGIN INSERT INTO pelinta_sync_log (entry) VALUES (OLD._id); END;";
    for (const std::string how : {"shell", "store", "old trigger"}) {
        SCOPED_TRACE(how);
        const std::string gone = "Eski " + how, added = "Yeni " + how;
        add({{gone, "Er", "0533 000 00 01", ""}});
        sync();
        carddav::Card card = cardOf(gone);
        const std::size_t end = card.data.find("END:VCARD");
        m_addressBook.update(card.href, card.etag,
                             card.data.insert(end, "EMAIL:eski@example.org\r\n"));
        sync();
        if (how == "old trigger") {
            shell(oldRemovalTrigger);
            expectQuiet(sync()); // which gives the book the trigger of today
        }

        std::int64_t goneId = 0, addedId = 0;
        if (how == "store") {
            auto book = open();
            goneId = book->byKey(gone)->id;
            book->remove(goneId);
            addedId = book->insert({added, "Su", "0544 000 00 02", ""}).id;
        } else {
            goneId = open()->byKey(gone)->id;
            shell("DELETE FROM telefon WHERE ad = '" + gone +
                  "'; INSERT INTO telefon (ad, soyad, "
                  "telefon1) VALUES ('" +
                  added + "', 'Su', '0544 000 00 02')");
            addedId = open()->byKey(added)->id;
        }
        ASSERT_EQ(addedId, goneId) << "the id was not reused, so this shows nothing";

        EXPECT_EQ(sync().line(),
                  "1 card added, 0 changed, 1 removed; 0 entries added, 0 changed, 0 removed");
        const auto there = cardsThere();
        EXPECT_FALSE(there.contains(gone));
        ASSERT_TRUE(there.contains(added));
        EXPECT_EQ(there.at(added).others.find("EMAIL"), std::string::npos)
            << "the newcomer took over the removed person's card";
        expectQuiet(sync());
    }
}

TEST_F(BookSyncTest, AnEmptiedAddressBookDoesNotEmptyThePhoneBook)
{
    addNumbered(20);
    sync();
    removeCards(20);

    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(refusal(), (std::vector<std::size_t>{20, 0, 20}));
        EXPECT_EQ(entries().size(), 20u);
        EXPECT_TRUE(m_addressBook.list().empty()) << "nothing sent either";
    }
    EXPECT_EQ(sync({.allowDeletions = true}).line(),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 20 removed");
    EXPECT_TRUE(entries().empty());
    expectQuiet(sync());
}

TEST_F(BookSyncTest, AnEmptiedPhoneBookDoesNotEmptyTheAddressBook)
{
    addNumbered(20);
    sync();
    shell("DELETE FROM telefon");

    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(refusal(), (std::vector<std::size_t>{0, 20, 20}));
        EXPECT_EQ(cardsThere().size(), 20u);
        EXPECT_TRUE(entries().empty());
    }
    EXPECT_EQ(sync({.allowDeletions = true}).line(),
              "0 cards added, 0 changed, 20 removed; 0 entries added, 0 changed, 0 removed");
    EXPECT_TRUE(m_addressBook.list().empty());
    expectQuiet(sync());
}

// Within the bound a deletion goes through; past it nothing happens, not even the changes that
// came with it.
TEST_F(BookSyncTest, DeletionsWithinTheBoundGoThroughAndBeyondItNothingDoes)
{
    addNumbered(24);
    sync();
    removeCards(6);
    EXPECT_EQ(sync().line(),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 6 removed");

    removeCards(6); // 6 of the 18 left
    shell("INSERT INTO telefon (AD) VALUES ('Yeni')");
    EXPECT_EQ(refusal(), (std::vector<std::size_t>{6, 0, 18}));
    EXPECT_EQ(entries().size(), 19u);
    EXPECT_EQ(m_addressBook.list().size(), 12u) << "the new entry was not sent either";
}

// Deletions let through with --allow-deletions, on either side, are put back by an undo: the
// entries, and the cards as the text they had, with everything the book does not show.
TEST_F(BookSyncTest, UndoPutsBackWhatASyncRemovedOnEitherSide)
{
    addNumbered(7);
    m_addressBook.create("ayse.vcf", crlf(kRichCard30));
    sync();
    const Entries synced = entries();

    removeCards(8);
    sync({.allowDeletions = true});
    ASSERT_TRUE(entries().empty());
    EXPECT_EQ(undo().line(), "undone: 8 entries and 0 cards put back; 0 could not be");
    EXPECT_EQ(entries(), synced);
    EXPECT_EQ(sync().line(),
              "8 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    expectQuiet(sync());

    const std::string richNow = cardOf("Ayşe Nur").data;
    shell("DELETE FROM telefon");
    sync({.allowDeletions = true});
    ASSERT_TRUE(m_addressBook.list().empty());
    EXPECT_EQ(undo().line(), "undone: 0 entries and 8 cards put back; 0 could not be");
    EXPECT_EQ(cardOf("Ayşe Nur").data, richNow) << "the card's whole text";
    EXPECT_EQ(sync().line(),
              "0 cards added, 0 changed, 0 removed; 8 entries added, 0 changed, 0 removed");
    EXPECT_EQ(entries(), synced);
    expectQuiet(sync());

    EXPECT_TRUE(undo().nothingToUndo) << "each sync is undone once";
}

// What a sync overwrote comes back where nothing changed it since; the rest is named.
TEST_F(BookSyncTest, UndoPutsBackWhatASyncOverwroteUnlessItChangedSince)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""},
         {"Can", "Ak", "0532 000 00 02", ""},
         {"Ece", "Er", "0532 000 00 03", ""}});
    sync();
    // Ali's card changes on the phone, Can's entry and Ece's entry here.
    carddav::Card ali = cardOf("Ali");
    std::string text = ali.data;
    text.replace(text.find("0532 000 00 01"), 14, "0532 000 00 11");
    m_addressBook.update(ali.href, ali.etag, text);
    const std::string canBefore = cardOf("Can").data;
    shell("UPDATE telefon SET TELEFON1 = '0532 000 00 22' WHERE AD = 'Can';"
          "UPDATE telefon SET TELEFON1 = '0532 000 00 33' WHERE AD = 'Ece';");
    EXPECT_EQ(sync().line(),
              "0 cards added, 2 changed, 0 removed; 0 entries added, 1 changed, 0 removed");
    // Ece's card changes again on the phone before the undo.
    carddav::Card ece = cardOf("Ece");
    text = ece.data;
    text.replace(text.find("0532 000 00 33"), 14, "0532 000 00 99");
    m_addressBook.update(ece.href, ece.etag, text);

    cardsync::UndoReport report = undo();
    EXPECT_EQ(report.line(), "undone: 1 entry and 1 card put back; 1 could not be");
    EXPECT_EQ(report.notices,
              (std::vector<SyncNotice>{{Kind::CardChangedSince, {}, cardOf("Ece").href}}));
    EXPECT_EQ(entries()["Ali"][1], "0532 000 00 01");
    EXPECT_EQ(cardOf("Can").data, canBefore);

    // The next sync carries what came back to the other side.
    sync();
    EXPECT_EQ(cardsThere()["Ali"].tels, "0532 000 00 01");
    EXPECT_EQ(entries()["Can"][1], "0532 000 00 02");
    EXPECT_EQ(entries()["Ece"][1], "0532 000 00 99");
    expectQuiet(sync());
}

// A dry run says what the sync would do, one line an action, and does none of it.
TEST_F(BookSyncTest, ADryRunPrintsThePlanAndChangesNothing)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}, {"Can", "Ak", "0532 000 00 09", ""}});
    sync();
    shell("UPDATE telefon SET TELEFON1 = '0532 000 00 11' WHERE AD = 'Ali';"
          "INSERT INTO telefon (AD, SOYAD) VALUES ('Gül', 'Er');");
    m_addressBook.create("deniz.vcf", card30("deniz", "Aydın", "Deniz", {"0533 999 99 99"}));
    const Entries before = entries();

    cardsync::SyncReport report = sync({.dryRun = true});
    using Action = cardsync::SyncPlan::Action;
    std::map<Action::Kind, std::string> plan; // the kind -> the entry and the card
    for (const Action& action : report.plan)
        plan[action.kind] = action.values.ad + " " + (action.card ? action.card->href : "");
    EXPECT_EQ(plan, (std::map<Action::Kind, std::string>{
                        {Action::Kind::AddEntry, "Deniz " + hrefOf("deniz")},
                        {Action::Kind::ChangeCard, "Ali " + hrefOf(cardsThere()["Ali"].uid)},
                        {Action::Kind::SendCard, "Gül "}}));
    EXPECT_EQ(report.plan.size(), 3u);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(cardsThere().size(), 3u);
    EXPECT_EQ(cardsThere()["Ali"].tels, "0532 000 00 01");

    EXPECT_EQ(sync().line(),
              "1 card added, 1 changed, 0 removed; 1 entry added, 0 changed, 0 removed");
}

// A card the sync cannot take is told of once, not at every sync (the timer's syncs would repeat
// it every quarter of an hour), and again once it changes.
TEST_F(BookSyncTest, ASkippedCardIsToldOfOnceUntilItChanges)
{
    const std::string nameless = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:nameless\r\nN:;;;;\r\nFN: \r\n"
                                 "TEL:0532 000 00 07\r\nEND:VCARD\r\n";
    const carddav::CardRef ref = m_addressBook.create("nameless.vcf", nameless);
    cardsync::SyncReport first = sync();
    EXPECT_EQ(first.notices, (std::vector<SyncNotice>{{Kind::CardNameless, {}, ref.href}}));
    expectQuiet(sync());

    m_addressBook.update(ref.href, ref.etag,
                         std::string(nameless).replace(nameless.find("07"), 2, "08"));
    cardsync::SyncReport changed = sync();
    EXPECT_EQ(changed.notices, (std::vector<SyncNotice>{{Kind::CardNameless, {}, ref.href}}));
    expectQuiet(sync());
    EXPECT_TRUE(entries().empty());
}

// A sync killed half-way through sending new cards: the book is as it was, and the next sync
// ends where an uncut one would have, with every entry once on each side.
TEST_F(BookSyncTest, ASyncCutHalfWayAndRunAgainLeavesNoDuplicates)
{
    // Large enough that the sync can be caught while it is still sending cards.
    constexpr int kEntries = 200;
    {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < kEntries; ++i)
            rows.push_back(
                {"Kişi " + std::to_string(i), "Soyad", "0532 000 " + std::to_string(1000 + i), ""});
        add(rows);
    }
    // A card that should become an entry. Its absence from the book after the kill shows that the
    // cut sync had not yet written there.
    m_addressBook.create("server-only.vcf", card30("server-only", "Er", "Gül", {"0505"}));
    // The child works on copies of the fixture's objects, but on the same book file and the same
    // server.
    pid_t child = ::fork();
    if (child == 0) {
        // Nothing may be thrown out of this block: the child would unwind into the test framework
        // and go on as a second test run. _exit then skips the destructors, so the child does not
        // clean up the folder and server that the parent still uses.
        try {
            sync();
        } catch (...) {
        }
        ::_exit(0);
    }
    // Waits for 100 cards. One of them is server-only.vcf, so the child has sent at least 99 of
    // its 200 by then.
    while (m_addressBook.list().size() < kEntries / 2)
        ::usleep(20'000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A finished sync would leave 201 cards, the 200 entries and server-only; with that many the
    // test would not have cut anything.
    EXPECT_LT(m_addressBook.list().size(), kEntries + 1u) << "cut before the end";
    EXPECT_FALSE(entries().contains("Gül")) << "nothing reached the book";

    // Has to recognise the cards that the killed sync had already sent. Taking them for new ones
    // would give "(2)" entries or second cards, and the counts below would pass 201.
    sync();
    EXPECT_EQ(m_addressBook.list().size(), kEntries + 1u);
    EXPECT_EQ(entries().size(), kEntries + 1u);
    // Besides the count, cardsThere() reports two cards with the same given name.
    EXPECT_EQ(cardsThere().size(), kEntries + 1u);
    expectQuiet(sync());
}

// The same on a server: the log is filled whoever writes, a role with no rights on it included.
class ServerBookSyncTest : public ServerFixture {
protected:
    // Roles belong to the whole PostgreSQL server, and one that still has rights on a table cannot
    // be dropped. So the fixture's own tear-down goes first, and the role is dropped from the
    // postgres database. IF EXISTS covers a test that ended before creating it.
    void TearDown() override
    {
        ServerFixture::TearDown();
        server().psql("postgres", "DROP ROLE IF EXISTS " + clerk());
    }

    // Derived from the database's name, because role names are shared by all databases of a
    // server.
    std::string clerk() const { return database() + "_clerk"; }

    cardsync::SyncReport sync()
    {
        auto book = open();
        return cardsync::BookSync(*book, m_addressBook).run();
    }

    TestRadicale m_server;
    carddav::HttpClient m_http{{m_server.user(), m_server.password()}};
    carddav::AddressBook m_addressBook{m_http, m_server.bookUrl()};
};

TEST_F(ServerBookSyncTest, ChangesByAnyRoleAreSyncedBothWays)
{
    {
        auto book = open();
        book->insert({"Ali", "Kaya", "0532 000 00 01", ""});
        book->insert({"Can", "Ak", "0532 000 00 09", ""});
    }
    m_addressBook.create("deniz.vcf", card30("deniz", "Aydın", "Deniz", {"0533 999 99 99"}));
    EXPECT_EQ(sync().line(),
              "2 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed");

    psql("CREATE ROLE " + clerk() + " LOGIN; GRANT SELECT, INSERT, UPDATE, DELETE ON telefon TO " +
         clerk());
    server().psql(database(),
                  "UPDATE telefon SET telefon1 = '0532 000 00 11' WHERE ad = 'Ali';"
                  "DELETE FROM telefon WHERE ad = 'Can';",
                  clerk());
    EXPECT_EQ(sync().line(),
              "0 cards added, 1 changed, 1 removed; 0 entries added, 0 changed, 0 removed");

    std::map<std::string, ReadCard> there;
    for (ReadCard& card : readByAnotherClient(m_server, m_server.bookUrl()))
        there[card.given] = card;
    EXPECT_EQ(there.size(), 2u);
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 11");
    EXPECT_TRUE(there.contains("Deniz"));
    EXPECT_EQ(firstNames(*open()), (std::vector<std::string>{"Ali", "Deniz"}));
    // A sync with nothing to do makes no new version of the ledger's settings.
    const std::string versions = "SELECT string_agg(name || ' ' || xmin::text, ',' ORDER BY name) "
                                 "FROM telefon_sync_settings";
    const std::string before = psql(versions);
    EXPECT_EQ(sync().line(),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    EXPECT_EQ(psql(versions), before);
}

} // namespace
