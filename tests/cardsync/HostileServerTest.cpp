// pelinta-table sync against a server that answers as a faulty or hostile one would: one bad
// card is one skipped card, named in a notice, and the rest of the book syncs; a rerun changes
// nothing more, and once the server is mended the card comes in.
#include "AddressBook.h"
#include "BookSync.h"
#include "CardEdit.h"
#include "HostileCardDav.h"
#include "HttpClient.h"
#include "PhoneBook.h"
#include "RunCommand.h"
#include "TableFile.h"
#include "TempDir.h"
#include "ToolCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string card(const std::string& given, const std::string& family, const std::string& tel,
                 const std::string& extra = {})
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + given + "\r\nN:" + family + ";" + given +
           ";;;\r\nFN:" + given + " " + family + "\r\nTEL;TYPE=CELL:" + tel + "\r\n" + extra +
           "END:VCARD\r\n";
}

// A photo of `bytes` bytes of base64 text, folded as a phone writes it.
std::string photo(std::size_t bytes)
{
    std::string text = "PHOTO;ENCODING=b;TYPE=JPEG:";
    const std::string line(74, 'A');
    for (std::size_t written = 0; written < bytes; written += line.size())
        text += line + "\r\n ";
    return text + "AA==\r\n";
}

const HostileCardDav::Cards kGoodCards = {{"ali.vcf", card("Ali", "Kaya", "0532 1")},
                                          {"gul.vcf", card("Gül", "Arslan", "0533 2")}};

class HostileServerTest : public ::testing::Test {
protected:
    // A new server, and a new phone book synced with it.
    void start(HostileCardDav::Cards cards, const std::string& faults)
    {
        cards.insert(kGoodCards.begin(), kGoodCards.end());
        m_server.reset();
        m_server.emplace(cards, faults);
        m_dir.emplace();
        const fs::path& root = m_dir->path();
        fs::create_directories(root / "data");
        fs::create_directories(root / "home" / ".config" / "Pelinta");
        const fs::path netrc = root / "home" / ".netrc";
        std::ofstream(netrc) << "machine 127.0.0.1 login ayse password any\n";
        fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(root / "home" / ".config" / "Pelinta" / "carddav")
            << "url = " << m_server->bookUrl() << "\nuser = ayse\n";
        engine::TableFile::create(root / "data", PhoneBook::TableName, PhoneBook::StoreFields());
    }

    // The tool's output, standard error included, and its exit status, as "...\nexit 0\n".
    std::string sync()
    {
        const fs::path& root = m_dir->path();
        return runCommandWithStatus(toolCommand(root / "home", root / "data", {"sync"}));
    }

    // First name -> surname.
    std::map<std::string, std::string> entries()
    {
        const fs::path& root = m_dir->path();
        std::map<std::string, std::string> out;
        engine::TableFile::open(root / "data", PhoneBook::TableName, {})
            ->scan([&](const engine::Row& row) { out[row.values[0]] = row.values[1]; });
        return out;
    }

    std::unique_ptr<engine::Store> book()
    {
        return engine::TableFile::open(m_dir->path() / "data", PhoneBook::TableName, {});
    }

    // First name -> surname, of the cards the server holds; a name twice is a duplicate.
    std::multimap<std::string, std::string> cardsThere()
    {
        carddav::HttpClient http({"ayse", "any"});
        carddav::AddressBook addressBook(http, m_server->bookUrl());
        std::vector<std::string> hrefs;
        for (const carddav::CardRef& ref : addressBook.list())
            hrefs.push_back(ref.href);
        std::multimap<std::string, std::string> out;
        for (const carddav::Card& got : addressBook.fetch(hrefs)) {
            const auto entry = exchange::CardEdit::entryOf(got.data);
            out.emplace(entry->contact.ad, entry->contact.soyad);
        }
        return out;
    }

    static std::size_t occurrences(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++count;
        return count;
    }

    std::optional<TempDir> m_dir;
    std::optional<HostileCardDav> m_server;
};

const std::string kQuiet =
    "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\nexit 0\n";

TEST_F(HostileServerTest, OneBadCardIsOneSkippedCardAndTheRestOfTheBookSyncs)
{
    struct Case {
        std::string what;
        HostileCardDav::Cards cards; // besides Ali's and Gül's
        std::string faults;
        std::string notice; // in the first sync's output, `times` times
        std::size_t times;
        std::map<std::string, std::string> entries;
        std::optional<std::string> mended = std::nullopt; // faults once the server is mended
        std::map<std::string, std::string> entriesMended = {};
    };
    const std::map<std::string, std::string> good = {{"Ali", "Kaya"}, {"Gül", "Arslan"}};
    const std::vector<Case> cases = {
        {"an ETag with a line break",
         {{"bad.vcf", card("Bekir", "Er", "0534 3")}},
         R"({"etags": {"bad.vcf": "\"x\ny\""}})",
         "bad.vcf: the server gives the card an empty ETag or one that is not one line",
         1,
         good,
         "{}",
         {{"Ali", "Kaya"}, {"Bekir", "Er"}, {"Gül", "Arslan"}}},
        {"an empty ETag",
         {{"bad.vcf", card("Bekir", "Er", "0534 3")}},
         R"({"etags": {"bad.vcf": ""}})",
         "bad.vcf: the server gives the card an empty ETag",
         1,
         good,
         "{}",
         {{"Ali", "Kaya"}, {"Bekir", "Er"}, {"Gül", "Arslan"}}},
        {"hrefs outside the collection",
         {},
         R"({"listed": ["/u/other/x.vcf", "http://evil.invalid/u/book/y.vcf",
                        "/u/book/%2e%2e/z.vcf", "/u/book/sub/w.vcf", "/u/book/./"]})",
         "the card is not in the address book's collection",
         4,
         good},
        {"cards larger than a card may be, and one larger than libxml2's text bound",
         {{"big.vcf", card("Büyük", "Boy", "0535 4", photo(std::size_t{40} << 20))},
          {"foto.vcf", card("Foto", "Çeken", "0536 5", photo(std::size_t{12} << 20))}},
         "{}",
         "big.vcf: the card is larger than the 32 MiB a card may have",
         1,
         {{"Ali", "Kaya"}, {"Foto", "Çeken"}, {"Gül", "Arslan"}}},
        {"cards not asked for and a second answer for one",
         {},
         R"({"multigetExtra": [{"href": "/u/book/gul.vcf", "data": )" +
             HostileCardDav::json(card("Mallory", "Gül", "0666")) +
             R"(}, {"href": "/u/book/intruder.vcf", "data": )" +
             HostileCardDav::json(card("Intruder", "X", "0667")) + "}]}",
         "",
         0,
         good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.cards, c.faults);

        const std::string first = sync();
        EXPECT_TRUE(first.ends_with("exit 0\n")) << first;
        EXPECT_EQ(occurrences(first, "skipped "), c.times) << first;
        if (!c.notice.empty()) {
            EXPECT_EQ(occurrences(first, c.notice), c.times) << first;
        }
        EXPECT_EQ(entries(), c.entries);

        const std::string again = sync();
        EXPECT_TRUE(again.ends_with(kQuiet)) << again;
        EXPECT_EQ(entries(), c.entries) << "a skipped card is never taken for a deleted one";

        if (!c.mended)
            continue;
        m_server->setFaults(*c.mended);
        sync();
        EXPECT_EQ(entries(), c.entriesMended);
        EXPECT_EQ(sync(), kQuiet);
    }
}

// A second card with the UID of a synced card that is still there is a card of its own: it never
// takes the place of the first in the ledger, and a rerun finds nothing more to do.
TEST_F(HostileServerTest, ASecondCardWithTheUidOfAnotherIsACardOfItsOwn)
{
    start({}, "{}");
    sync();
    carddav::HttpClient http({"ayse", "any"});
    carddav::AddressBook(http, m_server->bookUrl())
        .create("ali-copy.vcf", card("Ali", "Kopya", "0532 9"));

    const std::string second = sync();
    EXPECT_NE(second.find("is named \"Ali\" like another entry: added as \"Ali (2)\""),
              std::string::npos)
        << second;
    EXPECT_EQ(entries(), (std::map<std::string, std::string>{
                             {"Ali", "Kaya"}, {"Ali (2)", "Kopya"}, {"Gül", "Arslan"}}));
    EXPECT_EQ(sync(), kQuiet);
}

// A server that stores a card rewritten (REV added, parameters in upper case, so a new ETag)
// does not make the next syncs send it again: the card still holds the entry as it is.
TEST_F(HostileServerTest, ACardTheServerRewritesIsNotSentAgain)
{
    start({}, R"({"rewriteOnPut": true})");
    engine::TableFile::open(m_dir->path() / "data", PhoneBook::TableName, {})
        ->insert({"Zeynep", "Demir", "0532 3", "0212 4"});
    EXPECT_EQ(sync(), "1 card added, 0 changed, 0 removed; 2 entries added, 0 changed, 0 removed\n"
                      "exit 0\n");
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        EXPECT_EQ(sync(),
                  "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\n"
                  "exit 0\n");
    }
    EXPECT_EQ(entries().size(), 3u);
}

// New cards go to the server overlapping, up to four at a time, each with If-None-Match; a server
// too busy (503, 429) gets fewer at a time, after the wait it asks for, and every card is still
// made once.
TEST_F(HostileServerTest, UploadsOverlapAndABusyServerGetsFewerAtATime)
{
    struct Case {
        std::string busy;
        double wait; // seconds the retry waits at least
    };
    const std::vector<Case> cases = {
        {R"({"status": 503, "count": 1, "retryAfter": "1", "after": 2})", 1.0},
        {R"({"status": 429, "count": 1, "after": 2})", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy);
        start({}, "{}");
        sync();
        m_server->setFaults(R"({"slowWrites": 0.2, "busy": )" + c.busy + "}");
        for (int i = 0; i < 12; ++i)
            book()->insert({"Kişi " + std::to_string(i), "Soyad", "0532 " + std::to_string(i), ""});

        EXPECT_EQ(sync(),
                  "12 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\n"
                  "exit 0\n");
        const std::vector<HostileCardDav::Write> writes = m_server->writes();
        ASSERT_EQ(writes.size(), 13u);
        int mostInFlight = 0;
        for (const HostileCardDav::Write& write : writes) {
            EXPECT_EQ(write.method, "PUT");
            EXPECT_EQ(write.precondition, "If-None-Match");
            mostInFlight = std::max(mostInFlight, write.inFlight);
        }
        EXPECT_GE(mostInFlight, 2) << "the uploads overlap";
        EXPECT_LE(mostInFlight, 4);

        const auto busy = std::find_if(writes.begin(), writes.end(), [](const auto& write) {
            return write.status == 503 || write.status == 429;
        });
        ASSERT_NE(busy, writes.end());
        // Requests the client began before it read the busy answer may still come after it; from
        // the retry on, after the wait, half as many are in flight.
        std::vector<HostileCardDav::Write> later(writes.begin(), writes.end());
        std::sort(later.begin(), later.end(),
                  [](const auto& a, const auto& b) { return a.arrived < b.arrived; });
        const auto retry = std::find_if(later.begin(), later.end(), [&](const auto& write) {
            return write.name == busy->name && write.arrived > busy->answered;
        });
        ASSERT_NE(retry, later.end());
        EXPECT_EQ(retry->status, 201);
        EXPECT_GE(retry->seconds - busy->seconds, c.wait);
        ASSERT_GE(later.end() - retry, 4);
        for (auto write = retry; write != retry + 4; ++write)
            EXPECT_LE(write->inFlight, 2) << "after a busy answer, half as many at a time";

        EXPECT_EQ(cardsThere().size(), 14u);
        EXPECT_EQ(sync(), kQuiet);
        EXPECT_EQ(entries().size(), 14u);
    }
}

// A sync whose uploads the server fails partway leaves the book as it was; the rerun finds the
// cards already made and makes none twice, on either side.
TEST_F(HostileServerTest, AnUploadCutPartwayConvergesOnRerunWithoutDuplicates)
{
    start({}, "{}");
    sync();
    m_server->setFaults(
        R"({"slowWrites": 0.05, "busy": {"status": 500, "count": 1000, "after": 5}})");
    for (int i = 0; i < 12; ++i)
        book()->insert({"Kişi " + std::to_string(i), "Soyad", "0532 " + std::to_string(i), ""});

    const std::string cut = sync();
    EXPECT_FALSE(cut.ends_with("exit 0\n")) << cut;
    EXPECT_NE(cut.find("HTTP 500"), std::string::npos) << cut;
    EXPECT_LE(m_server->writes().size(), 5u + 4u) << "no new upload starts after a failed one";
    const std::size_t made = cardsThere().size();
    EXPECT_GE(made, 2u + 5u);

    m_server->setFaults("{}");
    const std::string rerun = sync();
    EXPECT_TRUE(rerun.starts_with(std::to_string(14 - made) + " cards added")) << rerun;
    EXPECT_EQ(sync(), kQuiet);
    const auto cards = cardsThere();
    EXPECT_EQ(cards.size(), 14u);
    for (const auto& [name, surname] : cards)
        EXPECT_EQ(cards.count(name), 1u) << name;
    EXPECT_EQ(entries().size(), 14u);
}

// A second client changes Ali's card between the plan and the sync's PUT or DELETE of it (the
// server answers 412). The card is read again and settled in the same sync, as a conflict only
// when its text really changed; a rerun then has nothing left to do.
TEST_F(HostileServerTest, ACardChangedBetweenThePlanAndItsWriteIsSettledInTheSameSync)
{
    using Names = std::map<std::string, std::string>;
    using Cards = std::multimap<std::string, std::string>;
    struct Case {
        std::string what;
        bool deleteHere; // else Ali's surname changes here to "Çelik"
        std::string secondActor;
        Names entries;
        Cards cards;
        std::string notice; // empty: none
    };
    const std::string changed =
        R"({"data": )" + HostileCardDav::json(card("Ali", "Yıldız", "0532 7")) + "}";
    const std::vector<Case> cases = {
        {"changed here, the same text stored again there",
         false,
         R"({"touch": true})",
         {{"Ali", "Çelik"}, {"Gül", "Arslan"}},
         {{"Ali", "Çelik"}, {"Gül", "Arslan"}},
         ""},
        {"changed on both sides",
         false,
         changed,
         {{"Ali", "Yıldız"}, {"Ali (2)", "Çelik"}, {"Gül", "Arslan"}},
         {{"Ali", "Yıldız"}, {"Ali (2)", "Çelik"}, {"Gül", "Arslan"}},
         "\"Ali\" changed on both sides: the server's card is kept, and this book's version as "
         "\"Ali (2)\""},
        {"changed here, deleted there",
         false,
         R"({"delete": true})",
         {{"Ali", "Çelik"}, {"Gül", "Arslan"}},
         {{"Ali", "Çelik"}, {"Gül", "Arslan"}},
         "\"Ali\" was changed here and deleted on the server: it is sent again as a new card"},
        {"deleted here, the same text stored again there",
         true,
         R"({"touch": true})",
         {{"Gül", "Arslan"}},
         {{"Gül", "Arslan"}},
         ""},
        {"deleted here, changed there",
         true,
         changed,
         {{"Ali", "Yıldız"}, {"Gül", "Arslan"}},
         {{"Ali", "Yıldız"}, {"Gül", "Arslan"}},
         "\"Ali\" was deleted here and changed on the server: it is back"},
        {"deleted on both sides",
         true,
         R"({"delete": true})",
         {{"Gül", "Arslan"}},
         {{"Gül", "Arslan"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start({}, "{}");
        sync();
        m_server->setFaults(R"({"secondActor": {"ali.vcf": )" + c.secondActor + "}}");
        {
            auto store = book();
            const engine::Row ali = *store->byKey("Ali");
            if (c.deleteHere)
                store->remove(ali.id);
            else
                store->update(ali.id, {"Ali", "Çelik", "0532 1", ""});
        }

        const std::string out = sync();
        EXPECT_TRUE(out.ends_with("exit 0\n")) << out;
        EXPECT_EQ(out.find("for the next sync"), std::string::npos) << out;
        if (c.notice.empty())
            EXPECT_EQ(out.find("\""), std::string::npos) << out;
        else
            EXPECT_NE(out.find(c.notice), std::string::npos) << out;
        EXPECT_EQ(entries(), c.entries);
        EXPECT_EQ(cardsThere(), c.cards);
        EXPECT_EQ(sync(), kQuiet);
        EXPECT_EQ(entries(), c.entries);
        EXPECT_EQ(cardsThere(), c.cards);
    }
}

// An answer past the client's bound is asked for again in halves, down to one card; a card whose
// answer alone is past it is skipped with a notice, and the rest of the book syncs.
TEST(HostileServerFetch, AnAnswerPastTheBoundIsAskedForInHalvesDownToOneCard)
{
    HostileCardDav::Cards cards;
    for (int i = 0; i < 12; ++i)
        cards["c" + std::to_string(i) + ".vcf"] =
            card("Ad" + std::to_string(i), "Soyad", "0532 " + std::to_string(i));
    cards["big.vcf"] = card("Büyük", "Kart", "0532 99", photo(40'000));
    HostileCardDav server(cards, "{}");
    carddav::HttpClient::Options options;
    options.maxAnswerBytes = 16 << 10; // a few small cards at a time; the big one alone is past it
    carddav::HttpClient http({"ayse", "any"}, options);
    carddav::AddressBook addressBook(http, server.bookUrl());

    std::vector<std::string> hrefs;
    for (const carddav::CardRef& ref : addressBook.list())
        hrefs.push_back(ref.href);
    std::size_t tooLarge = 0, whole = 0;
    for (const carddav::Card& got : addressBook.fetch(hrefs)) {
        if (got.tooLarge) {
            ++tooLarge;
            EXPECT_TRUE(got.href.ends_with("/big.vcf")) << got.href;
        } else if (got.data.find("BEGIN:VCARD") != std::string::npos) {
            ++whole;
        }
    }
    EXPECT_EQ(tooLarge, 1u);
    EXPECT_EQ(whole, 12u);

    TempDir dir;
    engine::TableFile::create(dir.path(), PhoneBook::TableName, PhoneBook::StoreFields());
    auto book = engine::TableFile::open(dir.path(), PhoneBook::TableName, {});
    const cardsync::SyncReport report = cardsync::BookSync(*book, addressBook).run();
    ASSERT_EQ(report.notices.size(), 1u);
    EXPECT_EQ(report.notices.front().kind, cardsync::SyncNotice::Kind::CardAnswerTooLarge);
    EXPECT_TRUE(report.notices.front().href.ends_with("/big.vcf")) << report.notices.front().href;
    EXPECT_EQ(report.entriesAdded, 12u);
}

} // namespace
