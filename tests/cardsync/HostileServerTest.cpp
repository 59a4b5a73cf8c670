// pelinta-table sync against a server that answers as a faulty or hostile one would: one bad
// card is one skipped card, named in a notice, and the rest of the book syncs; a rerun changes
// nothing more, and once the server is mended the card comes in.
#include "AddressBook.h"
#include "BookSync.h"
#include "HostileCardDav.h"
#include "HttpClient.h"
#include "PhoneBook.h"
#include "RunCommand.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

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
        return runCommand({"sh", "-c", "\"$@\"; echo exit $?", "sh", "env", "-i",
                           "PATH=/usr/bin:/bin", "HOME=" + (root / "home").string(),
                           PELINTA_TABLE_PATH, "--dir", (root / "data").string(), "sync"});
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
